#pragma once

#include <QHash>
#include <QString>

#include <cstdint>

namespace maralen {

// The process's conversions of Cyrillic texts into the tote script, each
// computed once and served from here afterwards. Views convert at every
// rebuild, so without it every frame would convert again. Bounded: above
// its limits it is emptied wholesale (a screenful refills it at once), so
// a long run that shows many distinct texts does not grow without end.
// UI thread only.
class ToteCache {
 public:
  static constexpr int kEntryLimit = 20'000;
  // Code units held in keys and values together.
  static constexpr qsizetype kUnitLimit = qsizetype(8) << 20;

  // Kz2ToteService::kz2tote of `source`.
  static QString convert(const QString& source);

  static int size();
  // How many conversions were computed rather than served.
  static std::uint64_t conversions();

 private:
  QHash<QString, QString> entries_;
  qsizetype units_ = 0;
  std::uint64_t conversions_ = 0;
};

}  // namespace maralen
