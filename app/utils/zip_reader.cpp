#include "utils/zip_reader.h"

#include "utils/app_error.h"

#include <QFile>

#include <zip.h>

#include <limits>
#include <memory>

namespace maralen {
namespace {

constexpr qint64 kChunk = 256 * 1024;
constexpr qint64 kMaxSize = std::numeric_limits<qint64>::max();

QString errorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  const QString text = QString::fromUtf8(zip_error_strerror(&error));
  zip_error_fini(&error);
  return text;
}

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

ZipReader::ZipReader(const QString& path) {
  int code = 0;
  archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive_) throw FormatError(QStringLiteral("not a readable ZIP archive: %1").arg(errorText(code)));
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, zip_uint64_t(i), ZIP_FL_ENC_GUESS, &stat) != 0) continue;
    Entry entry;
    entry.index = i;
    if (stat.valid & ZIP_STAT_NAME) entry.name = QString::fromUtf8(stat.name);
    if (stat.valid & ZIP_STAT_SIZE) entry.size = stat.size > zip_uint64_t(kMaxSize) ? kMaxSize : qint64(stat.size);
    entry.isDirectory = entry.name.endsWith(u'/');
    entries_.append(entry);
  }
}

ZipReader::~ZipReader() {
  if (archive_) zip_discard(archive_);
}

qint64 ZipReader::read(qint64 index, qint64 maxBytes, const std::function<void(const QByteArray&)>& sink) const {
  const Entry* entry = nullptr;
  for (const Entry& candidate : entries_)
    if (candidate.index == index) entry = &candidate;
  if (!entry) throw FormatError(QStringLiteral("the archive has no entry %1").arg(index));
  if (entry->size > maxBytes)
    throw FormatError(QStringLiteral("the archive entry is larger than %1 bytes").arg(maxBytes));

  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_, zip_uint64_t(index), 0));
  if (!file)
    throw FormatError(
        QStringLiteral("the archive entry cannot be read: %1").arg(QString::fromUtf8(zip_strerror(archive_))));
  QByteArray buffer(kChunk, Qt::Uninitialized);
  qint64 total = 0;
  for (;;) {
    // One byte past the limit is enough to know it was passed.
    const qint64 remaining = maxBytes - total;
    const qint64 room = remaining >= kChunk ? kChunk : remaining + 1;
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), zip_uint64_t(room));
    if (got < 0)
      throw FormatError(
          QStringLiteral("the archive entry is damaged: %1").arg(QString::fromUtf8(zip_file_strerror(file.get()))));
    if (got == 0) break;
    total += got;
    if (total > maxBytes) throw FormatError(QStringLiteral("the archive entry is larger than %1 bytes").arg(maxBytes));
    sink(QByteArray(buffer.constData(), qsizetype(got)));
  }
  return total;
}

}  // namespace maralen
