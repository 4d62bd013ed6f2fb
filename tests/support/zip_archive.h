#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <zip.h>

namespace maralen::testing {

struct ZipItem {
  QString name;
  QByteArray bytes;
  bool stored = false;  // not compressed
};

// A ZIP archive made by libzip; names ending in "/" are folders.
inline QByteArray zipOf(const QList<ZipItem>& items) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("made.zip"));
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return {};
  for (const ZipItem& item : items) {
    const QByteArray name = item.name.toUtf8();
    if (item.name.endsWith(u'/')) {
      zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    zip_source_t* source = zip_source_buffer(archive, item.bytes.constData(), zip_uint64_t(item.bytes.size()), 0);
    const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index >= 0 && item.stored) zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
  }
  // The buffers are read here, while `items` still holds them.
  if (zip_close(archive) != 0) return {};
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace maralen::testing
