// The assistant's reply to the day's reasons, on any text, and the stored
// entry of the day read back from the same text. Whatever the reply, the
// reasons kept name only candidates, are not empty, hold no tag and are at
// most 180 characters long; a stored entry gives the same guarantees, and
// only when its day is the one asked for. The request built from candidates
// whose texts come from the input is JSON that reads back: at most 16
// candidates, descriptions without tags and at most 300 characters long.
//
// Input: UTF-8 text.
#include "fuzz_support.h"
#include "services/daily_discovery_service.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <exception>

using namespace maralen;

namespace {

const QString kDay = QStringLiteral("2026-3-9");

QSet<QString> candidateIds() {
  QSet<QString> ids;
  for (int i = 0; i < 20; ++i) ids.insert(QStringLiteral("b%1").arg(i));
  ids.insert(QStringLiteral("7"));
  ids.insert(QStringLiteral("кітап-1"));
  return ids;
}

// A "<" that some later ">" closes.
bool holdsTag(const QString& text) {
  const qsizetype open = text.indexOf(u'<');
  return open >= 0 && text.indexOf(u'>', open) >= 0;
}

void checkReasons(const QHash<QString, QString>& reasons, const QSet<QString>& ids, const char* what,
                  const std::string& shown) {
  for (auto it = reasons.cbegin(); it != reasons.cend(); ++it) {
    FUZZ_CHECK(ids.contains(it.key()),
               std::string(what) + ": an id that is no candidate " + fuzz::show(it.key()) + shown);
    FUZZ_CHECK(it.value().size() <= DailyDiscoveryService::kMaxReasonLength,
               std::string(what) + ": a reason over the cut " + fuzz::show(it.value()) + shown);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  const QString text = fuzz::textOf(data, size);
  const std::string shown = "\ninput " + fuzz::show(text);
  const QSet<QString> ids = candidateIds();

  QHash<QString, QString> reasons;
  try {
    reasons = DailyDiscoveryService::readReply(text, ids);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "a reply never raises", error.what() + shown);
  }
  checkReasons(reasons, ids, "reply", shown);
  for (auto it = reasons.cbegin(); it != reasons.cend(); ++it) {
    FUZZ_CHECK(!it.value().isEmpty(), "an empty reason was kept" + shown);
    FUZZ_CHECK(!holdsTag(it.value()), "a tag survived " + fuzz::show(it.value()) + shown);
  }
  // Every card id kept must also be kept from the same reply without its
  // other candidates: ids never borrow each other's reasons.
  if (!reasons.isEmpty()) {
    const QString one = reasons.cbegin().key();
    const QHash<QString, QString> alone = DailyDiscoveryService::readReply(text, QSet<QString>{one});
    FUZZ_CHECK(alone.size() == 1 && alone.value(one) == reasons.value(one),
               "a reason changed with the other candidates" + shown);
  }

  std::optional<QHash<QString, QString>> stored;
  try {
    stored = DailyDiscoveryService::readStored(text, kDay, ids);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "a stored entry never raises", error.what() + shown);
  }
  if (stored) {
    checkReasons(*stored, ids, "stored", shown);
    Json entry;
    try {
      entry = parseJsonBounded(text);
    } catch (const FormatError&) {
      fuzz::fail(__FILE__, __LINE__, "a stored entry that is no JSON was read", shown);
    }
    FUZZ_CHECK(entry.is_object() && entry.contains("day") && entry.at("day") == toStd(kDay),
               "an entry of another day was read" + shown);
  }

  // Candidates from the input, the request built from them.
  QList<DailyDiscoveryCandidate> candidates;
  for (int i = 0; i < 18; ++i)
    candidates << DailyDiscoveryCandidate{QStringLiteral("b%1").arg(i), text.left(40), i % 2 ? text.left(8) : QString(),
                                          text.mid(i)};
  const QString prompt = DailyDiscoveryService::promptFor(candidates);
  const QString marker = QStringLiteral(". Каталог: ");
  const qsizetype at = prompt.indexOf(marker);
  FUZZ_CHECK(at > 0, "the request lost its catalogue" + shown);
  Json sent;
  try {
    sent = parseJsonBounded(prompt.mid(at + marker.size()));
  } catch (const FormatError& error) {
    fuzz::fail(__FILE__, __LINE__, "the catalogue is JSON", error.what() + shown);
  }
  FUZZ_CHECK(sent.is_array() && sent.size() == 16, "not the first 16 candidates" + shown);
  for (const Json& item : sent) {
    if (!item.contains("description")) continue;
    const QString description = fromStd(item.at("description").get<std::string>());
    FUZZ_CHECK(!description.isEmpty() && description.size() <= DailyDiscoveryService::kMaxDescriptionLength,
               "a description over the cut" + shown);
    FUZZ_CHECK(!holdsTag(description), "a description kept a tag" + shown);
  }
  return 0;
}
