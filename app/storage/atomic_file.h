#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

namespace maralen {

// Replaces a file so that a reader sees either the old or the new content,
// never half of it: the bytes go to the companion "<path>.tmp", are flushed
// to disk, and a rename moves the companion onto the path.
class AtomicFile {
 public:
  // Throws FileSystemError; on failure the old file is left as it was.
  static void write(const QString& path, const QByteArray& bytes);
  // The same for a text, encoded as UTF-8 piece by piece while it is written,
  // so that a large text needs no second copy of itself in memory.
  static void writeUtf8(const QString& path, const QString& text);
  // The same with bytes that `fill` writes into the open companion (it may
  // seek); `fill` answers false when a write failed.
  static void writeWith(const QString& path, const std::function<bool(QFile&)>& fill);
  static QString companionPath(const QString& path) { return path + QStringLiteral(".tmp"); }
  // Renames `from` onto `to`, replacing it, and makes the rename durable.
  // Throws FileSystemError; `from` is left where it was then.
  static void moveOnto(const QString& from, const QString& to);
};

// A file filled a chunk at a time that takes its name only when complete: the
// bytes go to "<target><suffix>" as they arrive, are flushed to disk, and a
// rename puts them onto the target, replacing what was there. So the target
// is either its old self or complete, and nothing need be held in memory.
// A part dropped before it is complete is removed; a complete part whose
// rename failed stays, for the next write to overwrite.
class PartFile {
 public:
  // Opens the part, emptying any left over. Throws FileSystemError.
  explicit PartFile(const QString& target, const QString& suffix = QStringLiteral(".part"));
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Throws FileSystemError.
  void write(const QByteArray& bytes);
  // Bytes written so far.
  qint64 size() const { return size_; }
  // Flushes and closes the part and renames it onto the target. Throws
  // FileSystemError.
  void commit();
  // Removes the part, complete or not.
  void discard();

  const QString& target() const { return target_; }
  QString partPath() const { return file_.fileName(); }

 private:
  enum class Stage { Writing, Complete, Committed, Discarded };

  QString target_;
  QFile file_;
  qint64 size_ = 0;
  Stage stage_ = Stage::Writing;
};

}  // namespace maralen
