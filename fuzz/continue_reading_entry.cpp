// The reader of stored continue-reading entries on any text: it never
// raises, an entry it gives has a finite progress from 0 to 1 and a UTC
// instant, only an object with a numeric progress, a book object and a
// readable time gives one, and what it gives is written and read back as
// the same progress, time and book id, and after one such round the same
// entry again (but for the book's change instant, which the book reader
// reads by its own seconds rule every time).
#include "fuzz_support.h"
#include "models/book_continue_reading_entry.h"
#include "models/record_values.h"
#include "utils/bounded_json.h"

#include <QtGlobal>

#include <cmath>
#include <cstdlib>
#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {

qint64 changeInstantReadAgain(const BookModel& book) {
  if (const std::optional<qint64> millis = record_values::secondsOrMillis(book.updatedAt)) return *millis;
  const std::optional<qint64> created = record_values::millisOfText(book.createdAt);
  const std::optional<qint64> published =
      book.publishDate ? record_values::millisOfText(*book.publishDate) : std::nullopt;
  return created ? *created : published.value_or(0);
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

std::optional<BookContinueReadingEntry> decode(const QString& text) {
  try {
    return BookContinueReadingEntry::fromText(text);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the reader never raises", std::string(error.what()) + "\ninput " + show(text));
  }
}

// Whether the JSON has the shape an entry needs, before any record reading.
bool shaped(const QString& text) {
  std::optional<Json> value;
  try {
    value = parseJsonBounded(text.toUtf8());
  } catch (const std::exception&) {
    return false;
  }
  if (!value->is_object()) return false;
  const auto progress = value->find("progress");
  const auto book = value->find("book");
  const auto time = value->find("lastReadAt");
  return progress != value->end() && progress->is_number() && book != value->end() && book->is_object() &&
         time != value->end() && time->is_string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  qInstallMessageHandler(quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QString text = fuzz::textOf(data, size);
  const std::optional<BookContinueReadingEntry> entry = decode(text);
  if (!entry) return 0;
  FUZZ_CHECK(shaped(text), "an entry from a text without its shape\ninput " + show(text));
  FUZZ_CHECK(std::isfinite(entry->progress) && entry->progress >= 0 && entry->progress <= 1,
             "progress " + std::to_string(entry->progress) + "\ninput " + show(text));
  FUZZ_CHECK(entry->lastReadAt.isValid() && entry->lastReadAt.timeSpec() == Qt::TimeZone &&
                 entry->lastReadAt.offsetFromUtc() == 0,
             "a time that is not UTC\ninput " + show(text));

  const QString written = entry->toText();
  const std::optional<BookContinueReadingEntry> back = decode(written);
  FUZZ_CHECK(back.has_value(), "a written entry does not read back\nwritten " + show(written));
  FUZZ_CHECK(back->progress == entry->progress, "the progress changed\nwritten " + show(written));
  FUZZ_CHECK(back->lastReadAt == entry->lastReadAt,
             "the time changed: " + entry->lastReadAt.toString(Qt::ISODateWithMs).toStdString() + " became " +
                 back->lastReadAt.toString(Qt::ISODateWithMs).toStdString() + "\nwritten " + show(written));
  FUZZ_CHECK(back->book.id == entry->book.id, "the book id changed\nwritten " + show(written));
  const QString again = back->toText();
  const std::optional<BookContinueReadingEntry> stable = decode(again);
  // The book reader reads a small change instant as seconds each time, so
  // that one field moves by its own rule (as the book record's own target
  // allows); everything else stays.
  BookContinueReadingEntry expected = *back;
  expected.book.updatedAt = changeInstantReadAgain(back->book);
  FUZZ_CHECK(stable && *stable == expected,
             "a second round changed the entry\nfirst  " + show(written, 2000) + "\nsecond " + show(again, 2000));
  return 0;
}
