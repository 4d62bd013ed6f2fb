// The profile's sources and its kept copy, on any JSON: nothing raises; a
// kept overview reads back exactly as it was written, with its keys in
// order; a counter held as an integer is read as that integer; the quota is
// read only from integers and integer texts, "dailyLimit" before "limit" and
// "remaining" before "remainingRequests"; the books being read now are a
// part of the books, each decided by the progress, status and date rules.
//
// Input: JSON text, taken as a kept overview, as a usage report and as a
// list of the user's books.
#include "models/profile_overview.h"
#include "fuzz_support.h"
#include "services/profile_service.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <algorithm>
#include <exception>

using namespace maralen;
using maralen::fuzz::show;

namespace {

// The quota rule, written out again.
std::optional<qint64> quotaValue(const Json& report, const char* key) {
  if (!report.is_object()) return std::nullopt;
  const auto it = report.find(key);
  if (it == report.end()) return std::nullopt;
  if (it->is_number_unsigned()) return qint64(std::min<quint64>(it->get<quint64>(), quint64(INT64_MAX)));
  if (it->is_number_integer()) return it->get<qint64>();
  if (it->is_string()) {
    bool ok = false;
    const qint64 value = fromStd(it->get_ref<const std::string&>()).trimmed().toLongLong(&ok);
    if (ok) return value;
  }
  return std::nullopt;
}

bool readingNow(const BookModel& book) {
  const qint64 percent = std::clamp<qint64>(book.progressPercentage, 0, 100);
  const double fraction = std::clamp(book.readingProgress, 0.0, 1.0);
  return (percent > 0 && percent < 100) || (fraction > 0 && fraction < 1) || book.readingStatus == 1 ||
         (!book.lastReadDate.value_or(QString()).trimmed().isEmpty() && percent != 100);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  Json value;
  try {
    value = parseJsonBounded(fuzz::bytesOf(data, size));
  } catch (const FormatError&) {
    return 0;
  }
  const std::string shown = "\ninput " + dumpJson(value).left(600).toStdString();
  try {
    const ProfileOverview kept = ProfileOverview::fromJson(value);
    const Json written = kept.toJson();
    FUZZ_CHECK(ProfileOverview::fromJson(written) == kept, "a kept overview does not read back" + shown);
    const char* const keys[] = {"purchasedCourseCount", "purchasedBookCount", "readingBookCount",  "likedCount",
                                "favoritedCount",       "deepSeekLimit",      "deepSeekRemaining", "deepSeekRaw"};
    FUZZ_CHECK(written.size() == std::size(keys), "the kept overview has other keys" + shown);
    size_t i = 0;
    for (auto it = written.begin(); it != written.end(); ++it, ++i)
      FUZZ_CHECK(it.key() == keys[i], "the kept overview's keys are out of order" + shown);
    if (value.is_object()) {
      const auto liked = value.find("likedCount");
      if (liked != value.end() && liked->is_number_integer() && !liked->is_number_unsigned())
        FUZZ_CHECK(kept.likedCount == liked->get<qint64>(), "an integer counter read otherwise" + shown);
    }

    QList<BookModel> books;
    if (const Json* list = json::unwrapList(value)) {
      for (const Json& item : *list) {
        if (!item.is_object()) continue;
        try {
          books.append(BookModel::fromJson(item));
        } catch (const FormatError&) {
        }
      }
    }
    const ProfileOverview built = ProfileService::buildOverview(0, books, Json::array(), value, value);
    FUZZ_CHECK(built.purchasedBookCount == books.size(), "the books were miscounted" + shown);
    qint64 reading = 0;
    for (const BookModel& book : books) {
      FUZZ_CHECK(ProfileService::isBookReadingNow(book) == readingNow(book),
                 "a book read now by other rules: " + dumpJson(book.toJson()).left(300).toStdString() + shown);
      reading += readingNow(book) ? 1 : 0;
    }
    FUZZ_CHECK(built.readingBookCount == reading, "the books being read were miscounted" + shown);
    FUZZ_CHECK(built.favoritedCount == (value.is_array() ? qint64(value.size()) : 0),
               "the favourites miscounted" + shown);
    std::optional<qint64> limit = quotaValue(value, "dailyLimit");
    if (!limit) limit = quotaValue(value, "limit");
    std::optional<qint64> remaining = quotaValue(value, "remaining");
    if (!remaining) remaining = quotaValue(value, "remainingRequests");
    FUZZ_CHECK(built.deepSeekLimit == limit, "the quota limit" + shown);
    FUZZ_CHECK(built.deepSeekRemaining == remaining, "the quota remainder" + shown);
    FUZZ_CHECK(built.deepSeekRaw == (value.is_object() ? std::optional<Json>(value) : std::nullopt),
               "the usage report was not kept whole" + shown);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the overview's readers never raise", error.what() + shown);
  }
  return 0;
}
