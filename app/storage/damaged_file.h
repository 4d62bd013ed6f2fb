#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace maralen {

// What the stores do with a file they find damaged: it is renamed out of
// the way to "<file>.corrupt-<time>" (its companions, named by their
// suffixes, go with it under the same stamp), so that the next write does
// not destroy what may still be recovered from it, and a warning says what
// was found and where the file now is.
class DamagedFile {
 public:
  DamagedFile() = delete;

  // The name the file now has, or nothing when it could not be moved.
  // Companions that are not there are skipped; one that cannot be moved
  // stays where it is (the warning of reportMoved names the file only).
  static std::optional<QString> moveAside(const QString& path, const QStringList& companionSuffixes = {});

  // "<tag> the <what> is damaged (<size> bytes, <problem>); it is kept as
  // <aside> and <fresh>".
  static void reportMoved(const char* tag, const QString& what, qint64 size, const QString& problem,
                          const QString& aside, const QString& fresh);
};

}  // namespace maralen
