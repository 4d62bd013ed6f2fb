#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

struct zip;

namespace maralen {

// Reads the entries of a ZIP archive file. An archive comes from outside, so
// nothing of it is trusted: every entry is read with a limit on its
// uncompressed size, and a damaged, encrypted or oversized entry is refused
// with a FormatError rather than read in part.
class ZipReader {
 public:
  struct Entry {
    qint64 index = 0;
    // As the archive names it, decoded to text (UTF-8, else code page 437).
    QString name;
    // The uncompressed size the archive declares; -1 when it declares none.
    qint64 size = -1;
    bool isDirectory = false;
  };

  // Opens the archive at `path` with the stricter consistency checks.
  // Throws FormatError when it is no archive that can be read.
  explicit ZipReader(const QString& path);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  const QList<Entry>& entries() const { return entries_; }

  // Hands the uncompressed content of entry `index` to `sink` a chunk at a
  // time and answers its length. Throws FormatError, having stopped at once,
  // when the entry declares or gives more than `maxBytes`, fails its
  // checksum, is encrypted or cannot be read; whatever `sink` raises passes
  // through.
  qint64 read(qint64 index, qint64 maxBytes, const std::function<void(const QByteArray&)>& sink) const;

 private:
  zip* archive_ = nullptr;
  QList<Entry> entries_;
};

}  // namespace maralen
