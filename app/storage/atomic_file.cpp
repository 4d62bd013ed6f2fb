/*
 * Gives a file new content by writing it under another name, flushing it and renaming it into
 * place. replaceWith() does this in one go for the AtomicFile writes, while PartFile spreads the
 * same steps over calls by its owner and keeps a stage that tells which of them are still allowed.
 * Both end in replace(), which holds the platform's rename.
 */
#include "storage/atomic_file.h"

#include "storage/disk_sync.h"
#include "storage/file_system_error.h"
#include "storage/stale_companions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace maralen {
namespace {

QString fileName(const QString& path) {
  return QFileInfo(path).fileName();
}

// Fills *error only on failure. Both paths must lie on the same volume, since neither platform's
// call here falls back to copying.
bool replace(const QString& from, const QString& to, QString* error) {
#ifdef Q_OS_WIN
  // MOVEFILE_WRITE_THROUGH asks the call to return only once the move is on disk, the part
  // syncFolder() plays on the other branch. The converted paths are temporaries that live until
  // the statement ends, so their raw pointers hold during the call.
  const bool ok = MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                              reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) *error = QStringLiteral("error %1").arg(GetLastError());
  return ok;
#else
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  // Make the rename itself durable.
  syncFolder(QFileInfo(to).absolutePath());
  return true;
#endif
}

// Writes the companion with `fill`, flushes it and renames it onto `path`.
template <typename Fill>
void replaceWith(const QString& path, Fill fill) {
  const QString companion = AtomicFile::companionPath(path);
  QFile file(companion);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw FileSystemError(QStringLiteral("cannot write %1: %2").arg(fileName(companion), file.errorString()));
  StaleCompanions::holdWhileWriting(file);
  if (!fill(file) || !syncToDisk(file)) {
    // Read before close(), which clears the device's error text.
    const QString reason = file.errorString();
    file.close();
    QFile::remove(companion);
    throw FileSystemError(QStringLiteral("cannot write %1: %2").arg(fileName(companion), reason));
  }
  // Closed before the rename, because Windows normally refuses to move a file that is still open.
  file.close();
  QString error;
  if (!replace(companion, path, &error)) {
    QFile::remove(companion);
    throw FileSystemError(QStringLiteral("cannot replace %1: %2").arg(fileName(path), error));
  }
}

}  // namespace

void AtomicFile::write(const QString& path, const QByteArray& bytes) {
  // A short count is a failure just like -1, so a partly written companion is not renamed onto the
  // path.
  replaceWith(path, [&bytes](QFile& file) { return file.write(bytes) == bytes.size(); });
}

void AtomicFile::writeWith(const QString& path, const std::function<bool(QFile&)>& fill) {
  replaceWith(path, [&fill](QFile& file) { return fill(file); });
}

void AtomicFile::moveOnto(const QString& from, const QString& to) {
  QString error;
  if (!replace(from, to, &error))
    throw FileSystemError(QStringLiteral("cannot replace %1: %2").arg(fileName(to), error));
}

PartFile::PartFile(const QString& target, const QString& suffix) : target_(target), file_(target + suffix) {
  // Unbuffered: what has arrived is in the file, not in a buffer of ours.
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
    throw FileSystemError(QStringLiteral("cannot write %1: %2").arg(fileName(file_.fileName()), file_.errorString()));
  StaleCompanions::holdWhileWriting(file_);
}

PartFile::~PartFile() {
  if (stage_ == Stage::Writing) discard();
}

void PartFile::write(const QByteArray& bytes) {
  if (stage_ != Stage::Writing) throw FileSystemError(QStringLiteral("the file is already complete"));
  if (file_.write(bytes) != bytes.size()) {
    const QString reason = file_.errorString();
    // One failed write ends the whole part: the stage becomes Discarded, and later calls to
    // write() or commit() throw.
    discard();
    throw FileSystemError(QStringLiteral("cannot write %1: %2").arg(fileName(file_.fileName()), reason));
  }
  size_ += bytes.size();
}

// May be called again after a failed rename: the stage is then Complete, so flushing and closing
// are skipped and only the rename is repeated.
void PartFile::commit() {
  if (stage_ != Stage::Writing && stage_ != Stage::Complete)
    throw FileSystemError(QStringLiteral("the file is no longer being written"));
  if (stage_ == Stage::Writing) {
    if (!syncToDisk(file_)) {
      const QString reason = file_.errorString();
      discard();
      throw FileSystemError(QStringLiteral("cannot write %1: %2").arg(fileName(file_.fileName()), reason));
    }
    file_.close();
    stage_ = Stage::Complete;
  }
  AtomicFile::moveOnto(file_.fileName(), target_);
  stage_ = Stage::Committed;
}

void PartFile::discard() {
  // After a commit the part's name is free for another writer, so a late discard() must not remove
  // what is there.
  if (stage_ == Stage::Committed || stage_ == Stage::Discarded) return;
  file_.close();
  QFile::remove(file_.fileName());
  stage_ = Stage::Discarded;
}

void AtomicFile::writeUtf8(const QString& path, const QString& text) {
  replaceWith(path, [&text](QFile& file) {
    // Counted in UTF-16 units, not bytes. A text of 150000 units goes out in pieces starting at 0,
    // 65536 and 131072, the last with 18928 units; an empty text skips the loop and leaves an
    // empty file.
    constexpr qsizetype kPiece = 64 * 1024;
    // The encoder keeps a surrogate pair that straddles two pieces whole.
    QStringEncoder encoder(QStringEncoder::Utf8);
    for (qsizetype at = 0; at < text.size(); at += kPiece) {
      const QByteArray bytes = encoder.encode(QStringView(text).mid(at, kPiece));
      if (file.write(bytes) != bytes.size()) return false;
    }
    return true;
  });
}

}  // namespace maralen
