#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <array>

namespace maralen::testing {

// A content-cache value file is the text in UTF-8 and nothing else. The
// version before wrote a header in front of it, written out here on its own
// so the tests can make such files without the store: the magic
// "\xFFMRLNCC\x01", the text's length in bytes (u64, little-endian), its
// CRC-32 (u32, little-endian), then the text in UTF-8.
inline quint32 crc32Of(const QByteArray& bytes) {
  static const std::array<quint32, 256> table = [] {
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  quint32 crc = 0xFFFFFFFFu;
  for (char byte : bytes) crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

inline QByteArray framedFile(const QByteArray& text) {
  QByteArray file("\xffMRLNCC\x01", 8);
  char bytes[8];
  qToLittleEndian(quint64(text.size()), bytes);
  file.append(bytes, 8);
  qToLittleEndian(crc32Of(text), bytes);
  file.append(bytes, 4);
  return file + text;
}

// The bytes of the value file at `path`, all of them, or a marker that
// cannot be mistaken for a text.
inline QByteArray textInFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("\xff<no file>");
  return file.readAll();
}

}  // namespace maralen::testing
