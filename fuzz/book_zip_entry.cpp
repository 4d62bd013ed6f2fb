// ZIP answers for a book's audio or timeline. Two kinds of input:
// - a recipe (first byte even): the entries of an archive that libzip
//   writes; the entry chosen must be the first file entry the rules pick,
//   found from the recipe alone, and reading it gives exactly its bytes, or
//   a format error when it is over the limit, with nothing handed on past
//   the limit;
// - raw bytes (first byte odd) taken for an archive file: a refusal is a
//   format error and nothing else, an entry read whole has the size the
//   archive declares and never more bytes than the limit, and reading is
//   repeatable.
#include "fuzz_support.h"
#include "services/download_manager.h"
#include "utils/app_error.h"
#include "utils/zip_reader.h"

#include <QFile>
#include <QTemporaryFile>

#include <zip.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

using namespace maralen;
using maralen::fuzz::show;

namespace {

// The archive entry as the recipe asks for it. The added flag is set only when libzip took the
// entry, so the expected choice rests on what the archive really holds, not on what was asked.
struct Item {
  QString name;
  QByteArray bytes;
  bool stored = false;
  bool added = false;
};

// Gathers the chunks that the reader hands on and gives them back whole, or nullopt when the
// reader refuses with a FormatError. The limit is checked on both paths, because chunks may
// already have been handed on before a refusal.
std::optional<QByteArray> readWhole(const ZipReader& reader, qint64 index, qint64 limit, const char* what) {
  QByteArray out;
  try {
    const qint64 length = reader.read(index, limit, [&out](const QByteArray& chunk) { out += chunk; });
    FUZZ_CHECK(length == out.size(), std::string(what) + ": the length answered is not what was handed on");
    FUZZ_CHECK(out.size() <= limit, std::string(what) + ": more than the limit was handed on");
    return out;
  } catch (const FormatError&) {
    FUZZ_CHECK(out.size() <= limit, std::string(what) + ": more than the limit was handed on before a refusal");
    return std::nullopt;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "a refusal is a format error", std::string(what) + ": " + error.what());
  }
}

void recipe(fuzz::ByteReader& in, const QString& path) {
  const bool audio = in.byte() % 2 == 0;
  const QString target = audio ? QStringLiteral("audio_book.mp3") : QStringLiteral("timeline.json");
  // The limit runs from 0 to 1020 in steps of 4, small enough for entries to fall on either side.
  // With a byte of 3 the limit is 12, so a 5-byte chunk repeated 3 times gives 15 bytes and must
  // be refused, while repeated twice it gives 10 and must be read.
  const qint64 limit = qint64(in.byte()) * 4;
  std::vector<Item> items;
  const int count = in.byte() % 6;
  for (int i = 0; i < count; ++i) {
    Item item;
    item.name = in.text();
    const QByteArray chunk = in.text().toUtf8();
    item.bytes = chunk.repeated(1 + in.byte() % 8);
    item.stored = in.byte() % 2 == 0;
    items.push_back(item);
  }

  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  FUZZ_CHECK(archive, "libzip cannot make an archive");
  for (Item& item : items) {
    const QByteArray name = item.name.toUtf8();
    // The name is passed as a C string, which would end at the NUL, and the archive would then
    // hold another name than the recipe's.
    if (name.contains('\0')) continue;
    if (item.name.endsWith(u'/')) {
      item.added = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8) >= 0;
      continue;
    }
    // The last argument 0 leaves the buffer with the item. libzip reads it only in zip_close, so
    // the items must stay in place and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, item.bytes.constData(), zip_uint64_t(item.bytes.size()), 0);
    const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
    // A repeated name fails here, as overwriting is not asked for. The source passes to the
    // archive only on success, so it is freed here, and the first entry of that name remains the
    // one expected.
    if (index < 0) {
      zip_source_free(source);
      continue;
    }
    item.added = true;
    if (item.stored) zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
  }
  // A failed close leaves the archive open, and discarding it releases it without writing.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return;
  }

  // What the rules pick, from the recipe.
  const Item* expected = nullptr;
  // The first fitting entry wins, not the closest match: for audio, "a.mp3" placed before
  // "audio_book.mp3" is the one expected.
  for (const Item& item : items) {
    if (!item.added || item.name.endsWith(u'/') || item.name.isEmpty()) continue;
    if (item.name == target || item.name.endsWith(target) || (audio && item.name.endsWith(QStringLiteral(".mp3")))) {
      expected = &item;
      break;
    }
  }

  std::optional<ZipReader> reader;
  try {
    reader.emplace(path);
  } catch (const std::exception& e) {
    // Closing an archive without entries may leave no file to open, so a failure counts only when
    // an entry was expected.
    FUZZ_CHECK(items.empty() || !expected, std::string("an archive libzip wrote cannot be read: ") + e.what());
    return;
  }
  const qsizetype chosen = DownloadManager::chooseZipEntry(reader->entries(), target, audio);
  if (!expected) {
    FUZZ_CHECK(chosen < 0, "an entry was chosen where none fits: " + show(reader->entries().at(chosen).name));
    return;
  }
  FUZZ_CHECK(chosen >= 0, "no entry chosen; expected " + show(expected->name));
  // The choice is a position in the entry list, while reading takes the entry's own index.
  const ZipReader::Entry& entry = reader->entries().at(chosen);
  FUZZ_CHECK(entry.name == expected->name, "chose " + show(entry.name) + ", expected " + show(expected->name));
  const std::optional<QByteArray> bytes = readWhole(*reader, entry.index, limit, "the chosen entry");
  // An entry of exactly the limit must still be read.
  if (expected->bytes.size() > limit) {
    FUZZ_CHECK(!bytes, "an entry over the limit was read: " + std::to_string(expected->bytes.size()) + " > " +
                           std::to_string(limit));
  } else {
    FUZZ_CHECK(bytes && *bytes == expected->bytes, "the entry's bytes differ from what was stored");
  }
}

// The inner block closes the file, so its bytes are written out before the reader opens the path.
void raw(const QByteArray& bytes, const QString& path) {
  {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the input");
    FUZZ_CHECK(file.write(bytes) == bytes.size(), "cannot write the input");
  }
  std::optional<ZipReader> reader;
  try {
    reader.emplace(path);
  } catch (const FormatError&) {
    return;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "a refusal is a format error", error.what());
  }
  constexpr qint64 kLimit = 64 * 1024;
  int read = 0;
  for (const ZipReader::Entry& entry : reader->entries()) {
    // Bounds the work for one input, as each entry is read twice.
    if (++read > 32) break;
    const std::optional<QByteArray> first = readWhole(*reader, entry.index, kLimit, "an entry");
    const std::optional<QByteArray> second = readWhole(*reader, entry.index, kLimit, "the entry again");
    // Two refusals compare equal; a refusal on one reading only does not.
    FUZZ_CHECK(first == second, "reading an entry twice gave different results: " + show(entry.name));
    if (first && entry.size >= 0)
      FUZZ_CHECK(first->size() == entry.size, "an entry read whole has " + std::to_string(first->size()) +
                                                  " bytes, the archive declares " + std::to_string(entry.size));
  }
  // The answer is not checked; the call must only get through whatever names the archive holds.
  DownloadManager::chooseZipEntry(reader->entries(), QStringLiteral("audio_book.mp3"), true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  if (size == 0) return 0;
  QTemporaryFile file;
  FUZZ_CHECK(file.open(), "no temporary file");
  const QString path = file.fileName();
  // Only the handle is closed: the file stays on disk under its name until the object is
  // destroyed.
  file.close();
  if (data[0] % 2 == 0) {
    fuzz::ByteReader in(data + 1, size - 1);
    recipe(in, path);
  } else {
    raw(fuzz::bytesOf(data + 1, size - 1), path);
  }
  return 0;
}
