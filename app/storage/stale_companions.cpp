/*
 * Finds and deletes temporary files that interrupted writes left behind. A writer calls
 * holdWhileWriting to take an advisory lock on its open file; removeUnder later walks a folder
 * tree and deletes files whose names match, unless such a lock is found. The lock lives with the
 * open file, so a process that dies releases it and its leftovers can be swept.
 */
#include "storage/stale_companions.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#ifndef Q_OS_WIN
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace maralen {
namespace {

// Whether a live writer holds the companion; false when nobody does or the
// system has no such locks.
bool heldByAWriter(const QString& path) {
#ifdef Q_OS_WIN
  Q_UNUSED(path);
  return false;
#else
  // O_NOFOLLOW refuses a link put in the file's place, and O_NONBLOCK keeps the open from hanging
  // on a pipe.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // Only EWOULDBLOCK means that someone else has the lock; other errors count as not held. If the
  // lock is won here, closing the descriptor gives it back.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
#endif
}

int sweep(const QDir& dir, const QString& root, int depth) {
  int removed = 0;
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink()) continue;
    const QString path = entry.absoluteFilePath();
    // The slash matters: with root "/a/b", the path "/a/bc/x.tmp" would pass a bare prefix test.
    if (!path.startsWith(root + u'/')) continue;
    if (entry.isDir()) {
      // A depth of 0 covers the folder alone; 4 reaches four levels of sub-folders below it.
      if (depth > 0) removed += sweep(QDir(path), root, depth - 1);
      continue;
    }
    if (!entry.isFile() || !StaleCompanions::isCompanionName(entry.fileName()) || heldByAWriter(path)) continue;
    if (QFile::remove(path))
      ++removed;
    else
      qWarning().noquote()
          << QStringLiteral("[Storage] could not remove the unfinished write %1").arg(entry.fileName());
  }
  return removed;
}

}  // namespace

void StaleCompanions::holdWhileWriting(QFile& file) {
#ifdef Q_OS_WIN
  Q_UNUSED(file);
#else
  const int fd = file.handle();
  // Without the lock a sweep may take the companion for a stale one; the
  // write itself goes on either way.
  if (fd >= 0) (void)::flock(fd, LOCK_EX | LOCK_NB);
#endif
}

bool StaleCompanions::isCompanionName(const QString& name) {
  static const QRegularExpression archive(QStringLiteral("^\\.download-[A-Za-z0-9]{6}\\.zip$"));
  for (const char* suffix : {".tmp", ".part", ".temp"}) {
    const QLatin1String ending(suffix);
    // The name must be longer than the ending, so a file called just ".tmp" is not a companion,
    // while "a.tmp" is.
    if (name.size() > ending.size() && name.endsWith(ending)) return true;
  }
  return archive.match(name).hasMatch();
}

int StaleCompanions::removeUnder(const QString& folder, int depth) {
  const QFileInfo info(folder);
  if (!info.exists() || info.isSymLink() || !info.isDir()) return 0;
  // Made absolute and cleaned so that sweep can compare it with the absolute paths of the entries.
  const QString root = QDir::cleanPath(info.absoluteFilePath());
  return sweep(QDir(root), root, depth);
}

}  // namespace maralen
