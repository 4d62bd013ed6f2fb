// The reader of stored bookmark strings on any text: it never raises; it
// gives a bookmark only for a JSON object whose "pageNumber", "title" and
// "note" have their kinds; the position it gives is finite and came from a
// floating-point number; what it gives is written back with its keys in
// order and reads back as the same bookmark. A stored list holding the text
// keeps every string, the unreadable ones too.
#include "models/bookmark_model.h"
#include "fuzz_support.h"
#include "services/bookmark_store.h"
#include "utils/bounded_json.h"

#include <cmath>
#include <string>

using namespace maralen;
using maralen::fuzz::show;

namespace {

std::optional<BookmarkModel> decode(const QString& text) {
  try {
    return BookmarkModel::decode(text);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the reader never raises", std::string(error.what()) + "\ninput " + show(text));
  }
}

// The kinds a readable bookmark needs, checked on the parsed value.
bool shaped(const QString& text) {
  std::optional<Json> value;
  try {
    value = parseJsonBounded(text.toUtf8());
  } catch (const std::exception&) {
    return false;
  }
  if (!value->is_object()) return false;
  const auto page = value->find("pageNumber");
  if (page != value->end() && !page->is_null() && !page->is_number_integer()) return false;
  const auto title = value->find("title");
  if (title != value->end() && !title->is_null() && !title->is_string()) return false;
  const auto note = value->find("note");
  return note == value->end() || note->is_null() || note->is_string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = fuzz::textOf(data, size);

  const BookmarkStore::Loaded list = BookmarkStore::read({QStringLiteral("{}"), text});
  FUZZ_CHECK(list.stored == QStringList({QStringLiteral("{}"), text}), "a stored string was dropped");
  FUZZ_CHECK(list.bookmarks.size() + list.unreadable == 2, "a string neither shown nor counted");

  const std::optional<BookmarkModel> bookmark = decode(text);
  FUZZ_CHECK(bookmark.has_value() == (list.bookmarks.size() == 2), "the list and the reader disagree");
  if (!bookmark) return 0;
  FUZZ_CHECK(shaped(text), "a bookmark from a text without its kinds\ninput " + show(text));
  if (bookmark->scrollPosition) {
    FUZZ_CHECK(std::isfinite(*bookmark->scrollPosition), "a position that is not finite\ninput " + show(text));
  }

  const QString written = bookmark->encode();
  FUZZ_CHECK(written.startsWith(QStringLiteral("{\"pageNumber\":")) &&
                 written.contains(QStringLiteral(",\"scrollPosition\":")),
             "the keys are not in order\nwritten " + show(written));
  const qsizetype titleAt = written.indexOf(QStringLiteral(",\"title\":"));
  const qsizetype noteAt = written.lastIndexOf(QStringLiteral(",\"note\":"));
  FUZZ_CHECK(titleAt > 0 && noteAt > titleAt, "the keys are not in order\nwritten " + show(written));
  const std::optional<BookmarkModel> back = decode(written);
  FUZZ_CHECK(back && *back == *bookmark,
             "a written bookmark does not read back the same\ninput " + show(text) + "\nwritten " + show(written));
  FUZZ_CHECK(back->encode() == written, "a second round changed the text\nwritten " + show(written));
  return 0;
}
