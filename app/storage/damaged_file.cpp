/*
 * Gives a damaged file and its companions a shared new name built from the current UTC time, and
 * words the warning about it. The two functions keep no state; the name the move returns fits the
 * `aside` argument of the report.
 */
#include "storage/damaged_file.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace maralen {

std::optional<QString> DamagedFile::moveAside(const QString& path, const QStringList& companionSuffixes) {
  const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
  QString aside = path + QStringLiteral(".corrupt-") + stamp;
  auto taken = [&](const QString& name) {
    if (QFileInfo::exists(name)) return true;
    for (const QString& suffix : companionSuffixes)
      if (QFileInfo::exists(name + suffix)) return true;
    return false;
  };
  // A name is also taken when one of its companions' names is. For stamp S the order is
  // ".corrupt-S", ".corrupt-S-2", ".corrupt-S-3".
  for (int n = 2; taken(aside); ++n) aside = path + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
  // The main file goes first: if this fails, no companion has been moved away from it.
  if (!QFile::rename(path, aside)) return std::nullopt;
  for (const QString& suffix : companionSuffixes) {
    if (!QFileInfo::exists(path + suffix)) continue;
    if (!QFile::rename(path + suffix, aside + suffix))
      qWarning().noquote()
          << QStringLiteral("could not move %1 aside with its file").arg(QFileInfo(path + suffix).fileName());
  }
  return QFileInfo(aside).fileName();
}

void DamagedFile::reportMoved(const char* tag, const QString& what, qint64 size, const QString& problem,
                              const QString& aside, const QString& fresh) {
  qWarning().noquote() << QStringLiteral("%1 the %2 is damaged (%3 bytes, %4); it is kept as %5 and %6")
                              .arg(QString::fromLatin1(tag), what)
                              .arg(size)
                              .arg(problem, aside, fresh);
}

}  // namespace maralen
