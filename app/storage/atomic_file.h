#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QFile;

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
};

}  // namespace maralen
