#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <array>
#include <optional>

namespace maralen::testing {

// The layout of a content-cache value file, written out here on its own so
// the tests check the bytes rather than trust the store's reader: the magic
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

// The text of a well-formed value file; nothing for anything else.
inline std::optional<QByteArray> framedText(const QByteArray& file) {
  if (file.size() < 20 || !file.startsWith(QByteArray("\xffMRLNCC\x01", 8))) return std::nullopt;
  const QByteArray text = file.mid(20);
  if (qFromLittleEndian<quint64>(file.constData() + 8) != quint64(text.size())) return std::nullopt;
  if (qFromLittleEndian<quint32>(file.constData() + 16) != crc32Of(text)) return std::nullopt;
  return text;
}

// The text held by the value file at `path`, or a marker that cannot be
// mistaken for one.
inline QByteArray textInFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("<no file>");
  return framedText(file.readAll()).value_or(QByteArrayLiteral("<not a value file>"));
}

}  // namespace maralen::testing
