/*
 * Forces file contents and folder entries to disk, through _commit on Windows and fsync elsewhere.
 */
#include "storage/disk_sync.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace maralen {

bool syncToDisk(QFile& file) {
  // QFile buffers writes in the process, where the system call on the handle cannot see them.
  if (!file.flush()) return false;
#ifdef Q_OS_WIN
  return _commit(file.handle()) == 0;
#else
  return ::fsync(file.handle()) == 0;
#endif
}

void syncFolder(const QString& folder) {
#ifdef Q_OS_WIN
  Q_UNUSED(folder);  // NTFS orders its metadata itself
#else
  const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
  if (handle >= 0) {
    ::fsync(handle);
    ::close(handle);
  }
#endif
}

}  // namespace maralen
