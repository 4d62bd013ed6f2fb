#pragma once

#include "storage/kv_store.h"

#include <QFile>
#include <QHash>
#include <QString>

#include <map>
#include <memory>

namespace maralen {

// The on-disk side of one box: "<name>.box" beside its lock file
// "<name>.lock". Used only on the box engine's I/O thread.
//
// The box file is a log: an 8-byte header ("MRLNBOX" and a format version)
// followed by records, each a little-endian u32 payload length, the CRC-32
// of the payload, and the payload: an operation (put or delete), the key,
// and for a put the value's type and bytes. Replaying the log gives the
// box's contents. Every record is flushed to disk before the write counts
// as done; a record cut off by a crash (nothing whole after it) is dropped at
// the next open. Damage with whole records behind it is never cut: the file
// is kept aside as "<name>.box.corrupt-<time>", every record that can still
// be read is kept, and the box goes on from those. When most of the log is
// dead, it is rewritten compactly through a ".tmp" companion and a rename.
//
// The lock file carries an OS lock for as long as the box is open. The
// system releases it when the process ends, however it ends, so a lock file
// left by a crashed run does not keep the box shut.
class BoxFile {
 public:
  using Entries = std::map<QString, KvValue>;

  // Dead bytes the log may carry before it is compacted (and at least as
  // many as the live ones).
  static constexpr qint64 kCompactionThreshold = 1 << 20;

  // Takes the lock, then opens (creating when missing) and replays the box
  // file into `entries`. A lock that another process (or another open of the
  // same box) holds fails with FileSystemError "lock failed: ... is held by
  // another process"; any other file failure fails with its own message. A
  // file that is not a box fails with FormatError and is left as it is.
  static std::unique_ptr<BoxFile> open(const QString& boxPath, const QString& lockPath, Entries* entries);
  ~BoxFile();

  BoxFile(const BoxFile&) = delete;
  BoxFile& operator=(const BoxFile&) = delete;

  // Throw FileSystemError; on failure the record is not part of the box.
  void put(const QString& key, const KvValue& value);
  void remove(const QString& key);

  // Closes the file and releases the lock.
  void close();

  qint64 fileSize() const { return fileBytes_; }

 private:
  BoxFile(QString boxPath, QString lockPath);
  void takeLock();
  void noteLive(const QString& key, qint64 recordSize);
  void replaceDamaged(const QByteArray& damaged, const Entries& entries);
  void rewrite(const Entries& entries);
  void append(const QByteArray& record, const QString& key, qint64 liveSize);
  void compactIfWorthwhile();

  QString boxPath_;
  QString lockPath_;
  QFile file_;
  QFile lock_;
  bool lockHeld_ = false;
  // The name of the copy a damaged file was kept under at open, if any.
  QString damagedCopy_;
  // Size of the record that currently holds each live key.
  QHash<QString, qint64> liveSizes_;
  qint64 liveBytes_ = 0;
  qint64 fileBytes_ = 0;
};

}  // namespace maralen
