/*
 * Writes a new file under a temporary name and gives it its final name only if that name is free.
 * The constructor opens the companion, write and copyFrom fill it, and publishAs completes it and
 * moves it into place. Two flags steer this: finished_ ends writing, and published_ stops the
 * destructor from removing the file. A name that is taken is an ordinary false answer, while other
 * failures throw FileSystemError.
 */
#include "storage/staged_file.h"

#include "storage/disk_sync.h"
#include "storage/file_system_error.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace maralen {
namespace {

// 1 << 20 is 1,048,576 bytes, so copyFrom holds about one MiB at a time, however large the source
// is.
constexpr qint64 kCopyChunk = 1 << 20;

// Messages about a source or target show only the file name, not its whole path.
QString nameOf(const QString& path) {
  return QFileInfo(path).fileName();
}

#ifndef Q_OS_WIN
// Reads errno, so call it before another system call can overwrite the value.
QString lastError() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

#endif

// Moves `from` to `to` unless `to` exists. Answers false when it does.
bool moveWithoutReplacing(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
  // MOVEFILE_REPLACE_EXISTING is left out on purpose: without it the call fails when the target
  // exists. The write-through flag makes it return only once the move is on disk.
  if (MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                  reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()), MOVEFILE_WRITE_THROUGH))
    return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  throw FileSystemError(QStringLiteral("cannot name the file %1: error %2").arg(nameOf(to)).arg(error));
#else
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(to);
#ifdef __linux__
  // The kernel checks for the name and renames in one step. A separate exists() test would leave a
  // gap in which another process could create the target and lose it to the rename.
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
    syncFolder(QFileInfo(to).absolutePath());
    return true;
  }
  if (errno == EEXIST) return false;
  // File systems without the no-replace rename fall back to a hard link,
  // which refuses an existing name as well.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    throw FileSystemError(QStringLiteral("cannot name the file %1: %2").arg(nameOf(to), lastError()));
#endif
  // link() fails with EEXIST on a taken name, so it gives the same guarantee. For a moment both
  // names point to the same complete file, and then the old one is unlinked.
  if (::link(source.constData(), target.constData()) != 0) {
    if (errno == EEXIST) return false;
    throw FileSystemError(QStringLiteral("cannot name the file %1: %2").arg(nameOf(to), lastError()));
  }
  ::unlink(source.constData());
  // A new name is an entry in the folder, not part of the file's bytes, so the folder is handled
  // separately from the file.
  syncFolder(QFileInfo(to).absolutePath());
  return true;
#endif
}

}  // namespace

StagedFile::StagedFile(const QString& folder) {
  // A fresh random name, opened exclusively: never someone else's file.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Thirteen characters of the UUID are its first 8 digits, a dash and the next 4.
    const QString name =
        QStringLiteral(".maralen-%1.part").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).left(13));
    file_.setFileName(QDir(folder).filePath(name));
    // NewOnly makes the open fail if the name exists, so two writers cannot share a companion.
    if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return;
    // Another name helps only when this one was taken. If no such file exists, the folder itself
    // is the likely cause, and the loop ends early.
    if (!file_.exists()) break;
  }
  throw FileSystemError(
      QStringLiteral("cannot write in %1: %2").arg(QDir::toNativeSeparators(folder), file_.errorString()));
}

StagedFile::~StagedFile() {
  // After publishing, the file belongs to the caller under its final name and must stay.
  if (published_) return;
  file_.close();
  file_.remove();
}

void StagedFile::write(const QByteArray& bytes) {
  if (finished_) throw FileSystemError(QStringLiteral("the file is already complete"));
  // A short write counts as a failure too, not just the -1 of an error.
  if (file_.write(bytes) != bytes.size())
    throw FileSystemError(QStringLiteral("cannot write the file: %1").arg(file_.errorString()));
}

void StagedFile::copyFrom(const QString& source) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly))
    throw FileSystemError(QStringLiteral("cannot read %1: %2").arg(nameOf(source), in.errorString()));
  for (;;) {
    const QByteArray chunk = in.read(kCopyChunk);
    // An empty read means either the end or an error; atEnd() tells them apart, so a source that
    // fails midway is not taken for a complete one.
    if (chunk.isEmpty()) {
      if (!in.atEnd())
        throw FileSystemError(QStringLiteral("cannot read %1: %2").arg(nameOf(source), in.errorString()));
      break;
    }
    write(chunk);
  }
}

void StagedFile::finish() {
  // publishAs may run again after a taken name, when the file is already synced and closed.
  if (finished_) return;
  if (!syncToDisk(file_)) throw FileSystemError(QStringLiteral("cannot write the file: %1").arg(file_.errorString()));
  file_.close();
  finished_ = true;
}

bool StagedFile::publishAs(const QString& path) {
  if (published_) throw FileSystemError(QStringLiteral("the file already has its name"));
  finish();
  // On false, published_ stays unset: the caller may try another path, and dropping the object
  // still removes the companion.
  if (!moveWithoutReplacing(file_.fileName(), path)) return false;
  published_ = true;
  return true;
}

}  // namespace maralen
