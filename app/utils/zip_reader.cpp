/*
 * Reads ZIP archives through libzip, whose functions are looked up at run time and called through
 * one shared table. The constructor opens the archive and copies what it declares about its
 * entries into a list; read() finds an entry in that list, unpacks it chunk by chunk and passes
 * each chunk to the caller's sink. Trouble with the library raises StateError, trouble with the
 * archive FormatError.
 */
#include "utils/zip_reader.h"

#include "utils/app_error.h"

#include <QFile>
#include <QLibrary>

#include <zip.h>

#include <limits>
#include <memory>

namespace maralen {
namespace {

// The most one fread is asked for, and so the largest block a sink receives.
constexpr qint64 kChunk = 256 * 1024;
constexpr qint64 kMaxSize = std::numeric_limits<qint64>::max();

// The functions of libzip this reader calls. The library is opened when the
// first archive is read, not with the module: it brings libcrypto, whose
// symbols the dynamic linker would otherwise bind at every start, though
// most runs read no archive.
struct ZipLibrary {
  // decltype takes only the signature from zip.h; as the function itself is not referenced, the
  // linker needs no libzip symbol.
  decltype(&::zip_open) open = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_get_num_entries) numEntries = nullptr;
  decltype(&::zip_stat_init) statInit = nullptr;
  decltype(&::zip_stat_index) statIndex = nullptr;
  decltype(&::zip_fopen_index) fopenIndex = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
  decltype(&::zip_strerror) strerror = nullptr;
  decltype(&::zip_file_strerror) fileStrerror = nullptr;
  decltype(&::zip_error_init_with_code) errorInitWithCode = nullptr;
  decltype(&::zip_error_strerror) errorStrerror = nullptr;
  decltype(&::zip_error_fini) errorFini = nullptr;
};

template <typename Function>
void resolve(QLibrary& library, const char* name, Function& function) {
  // Function is deduced from the field passed in, so the cast always gives the type that field
  // declares; the name string must match it by hand.
  function = reinterpret_cast<Function>(library.resolve(name));
  if (!function)
    throw StateError(QStringLiteral("the ZIP library %1 has no %2: %3")
                         .arg(library.fileName(), QString::fromLatin1(name), library.errorString()));
}

// Throws at the first symbol that is absent, so a returned table has no null pointer and callers
// need not test its fields.
ZipLibrary openZipLibrary() {
  // Never unloaded: the functions stay valid until the process ends.
  static QLibrary* const library = new QLibrary(QStringLiteral(MARALEN_LIBZIP_SONAME));
  if (!library->load())
    throw StateError(QStringLiteral("the ZIP library %1 cannot be loaded: %2")
                         .arg(QStringLiteral(MARALEN_LIBZIP_SONAME), library->errorString()));
  ZipLibrary zip;
  resolve(*library, "zip_open", zip.open);
  resolve(*library, "zip_discard", zip.discard);
  resolve(*library, "zip_get_num_entries", zip.numEntries);
  resolve(*library, "zip_stat_init", zip.statInit);
  resolve(*library, "zip_stat_index", zip.statIndex);
  resolve(*library, "zip_fopen_index", zip.fopenIndex);
  resolve(*library, "zip_fread", zip.fread);
  resolve(*library, "zip_fclose", zip.fclose);
  resolve(*library, "zip_strerror", zip.strerror);
  resolve(*library, "zip_file_strerror", zip.fileStrerror);
  resolve(*library, "zip_error_init_with_code", zip.errorInitWithCode);
  resolve(*library, "zip_error_strerror", zip.errorStrerror);
  resolve(*library, "zip_error_fini", zip.errorFini);
  return zip;
}

// Opened once; a failure is raised to each reader and tried again by the next.
const ZipLibrary& zipLibrary() {
  // When the initialiser of a local static throws, C++ leaves it uninitialised and runs it again
  // on the next call; that is what makes the retry work.
  static const ZipLibrary zip = openZipLibrary();
  return zip;
}

QString errorText(int code) {
  const ZipLibrary& zip = zipLibrary();
  zip_error_t error;
  zip.errorInitWithCode(&error, code);
  // Copied into a QString before errorFini, because the text belongs to the error object.
  const QString text = QString::fromUtf8(zip.errorStrerror(&error));
  zip.errorFini(&error);
  return text;
}

struct FileCloser {
  // unique_ptr skips its deleter for null, so this runs only for an entry that was opened.
  void operator()(zip_file_t* file) const { zipLibrary().fclose(file); }
};

}  // namespace

ZipReader::ZipReader(const QString& path) {
  const ZipLibrary& zip = zipLibrary();
  int code = 0;
  archive_ = zip.open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive_) throw FormatError(QStringLiteral("not a readable ZIP archive: %1").arg(errorText(code)));
  const zip_int64_t count = zip.numEntries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip.statInit(&stat);
    // An entry that cannot be described is left out, so an index is not a position in the list: if
    // entry 1 of 3 fails, the list holds indexes 0 and 2.
    if (zip.statIndex(archive_, zip_uint64_t(i), ZIP_FL_ENC_GUESS, &stat) != 0) continue;
    Entry entry;
    entry.index = i;
    if (stat.valid & ZIP_STAT_NAME) entry.name = QString::fromUtf8(stat.name);
    // libzip's size is unsigned. Without the clamp, a size above the qint64 maximum would turn
    // negative and slip under the limit check in read().
    if (stat.valid & ZIP_STAT_SIZE) entry.size = stat.size > zip_uint64_t(kMaxSize) ? kMaxSize : qint64(stat.size);
    entry.isDirectory = entry.name.endsWith(u'/');
    entries_.append(entry);
  }
}

ZipReader::~ZipReader() {
  if (archive_) zipLibrary().discard(archive_);
}

qint64 ZipReader::read(qint64 index, qint64 maxBytes, const std::function<void(const QByteArray&)>& sink) const {
  const Entry* entry = nullptr;
  for (const Entry& candidate : entries_)
    if (candidate.index == index) entry = &candidate;
  if (!entry) throw FormatError(QStringLiteral("the archive has no entry %1").arg(index));
  // Refuses early on the declared size. An undeclared size of -1 passes here and is caught by the
  // count in the loop.
  if (entry->size > maxBytes)
    throw FormatError(QStringLiteral("the archive entry is larger than %1 bytes").arg(maxBytes));

  const ZipLibrary& zip = zipLibrary();
  // The unique_ptr closes the entry on every way out, including an exception from the sink.
  std::unique_ptr<zip_file_t, FileCloser> file(zip.fopenIndex(archive_, zip_uint64_t(index), 0));
  if (!file)
    throw FormatError(
        QStringLiteral("the archive entry cannot be read: %1").arg(QString::fromUtf8(zip.strerror(archive_))));
  QByteArray buffer(kChunk, Qt::Uninitialized);
  qint64 total = 0;
  for (;;) {
    // One byte past the limit is enough to know it was passed.
    const qint64 remaining = maxBytes - total;
    // With a limit of 10 the first request is for 11 bytes, and getting 11 proves the excess. When
    // exactly the limit has been read, one byte is still asked for, to tell the end from more
    // data. Comparing before adding 1 keeps a limit of the qint64 maximum from overflowing.
    const qint64 room = remaining >= kChunk ? kChunk : remaining + 1;
    const zip_int64_t got = zip.fread(file.get(), buffer.data(), zip_uint64_t(room));
    // Earlier chunks may already have reached the sink by now, so a caller must drop what it
    // collected when read() throws.
    if (got < 0)
      throw FormatError(
          QStringLiteral("the archive entry is damaged: %1").arg(QString::fromUtf8(zip.fileStrerror(file.get()))));
    if (got == 0) break;
    total += got;
    // Tested before the sink is called, so the sink never gets more than maxBytes in total.
    if (total > maxBytes) throw FormatError(QStringLiteral("the archive entry is larger than %1 bytes").arg(maxBytes));
    // A deep copy, since the next turn overwrites the buffer and the sink may keep its chunk.
    sink(QByteArray(buffer.constData(), qsizetype(got)));
  }
  return total;
}

}  // namespace maralen
