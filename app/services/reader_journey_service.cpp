/*
 * Serves the continue-reading list, leaderboard and insight, sends likes and saves to the server,
 * and keeps a local record of article actions in PlatformPreferences. A fetch uses the stored
 * token, writes a readable answer to a cache in the background and falls back to that cache when
 * the request fails. The local record pairs a boolean flag per article with JSON lists of details,
 * and the flags decide what is shown as liked or saved. Ending the session clears the caches but
 * not the local record, and cacheGeneration_ stops an earlier fetch from filling them again.
 */
#include "services/reader_journey_service.h"

#include "config/api_config.h"
#include "platform/http_client.h"
#include "services/account_security_client.h"
#include "services/diagnostic_sanitizer.h"
#include "services/routing_http_client.h"
#include "services/user_service.h"
#include "storage/platform_preferences.h"
#include "storage/token_store.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"

#include <QDebug>
#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <utility>
#include <variant>

namespace maralen {

// Owns the service on behalf of AppContext, which instance() asks for this holder.
struct ReaderJourneyService::Instance {
  std::unique_ptr<ReaderJourneyService> service{new ReaderJourneyService()};
};

namespace {

// The title shown when neither the caller nor the record has one; it is Kazakh for "Article".
const QString kUntitled = QStringLiteral("Мақала");

QString key(const char* name) {
  return QString::fromLatin1(name);
}

// Error texts pass through the sanitizer before they reach the log, so new log lines about
// exceptions should go through warn() as well.
QString logText(const std::exception& error) {
  return sanitizeDiagnosticText(QString::fromUtf8(error.what()));
}

void warn(const QString& what, const std::exception& error) {
  qWarning().noquote() << "[ReaderJourney]" << what + QStringLiteral(": ") + logText(error);
}

// The clock counts milliseconds and the record microseconds, hence the factor: 1,500 ms becomes
// 1,500,000 µs. Two actions within the same millisecond therefore get equal times, and the stable
// sorts below keep their list order.
RecordDateTime nowUtc() {
  return RecordDateTime{Clock::current().nowMs() * 1000, true};
}

QString textOf(const Json& value) {
  return QString::fromUtf8(dumpJson(value));
}

// One stored entry as JSON; none for a blank or undecodable one.
std::optional<Json> decodeEntry(const QString& text) {
  if (text.trimmed().isEmpty()) return std::nullopt;
  try {
    return parseJsonBounded(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Metadata is a JSON object or nothing.
std::optional<Json> metadataOf(std::optional<Json> metadata) {
  if (metadata && metadata->is_object()) return metadata;
  return std::nullopt;
}

// With `take` the whole query is replaced, so `path` should not bring parameters of its own in
// that case.
QUrl apiUrl(const QString& path, std::optional<int> take = std::nullopt) {
  QUrl url(ApiConfig::apiUrl(path));
  if (take) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("take"), QString::number(*take));
    url.setQuery(query);
  }
  return url;
}

HttpHeaders jsonHeaders(const QString& token) {
  return HttpHeaders{{QStringLiteral("Accept"), QStringLiteral("application/json")},
                     {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                     {QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
}

// The stored access token, never refreshed; none for a guest.
QCoro::Task<std::optional<QString>> readToken() {
  // A failure to read the store is logged and then looks like a guest to the callers, and so does
  // a token made only of spaces.
  try {
    std::shared_ptr<TokenStore> tokens = co_await TokenStore::getInstance();
    const std::optional<QString> token = co_await tokens->readToken();
    if (token && !token->trimmed().isEmpty()) co_return token->trimmed();
  } catch (const std::exception& error) {
    warn(QStringLiteral("the token could not be read"), error);
  }
  co_return std::nullopt;
}

// Every request of this service passes through here, so all of them get the same deadline. The
// body is read completely before the caller sees the status.
QCoro::Task<HttpResponse> exchange(std::shared_ptr<HttpClient> client, HttpRequest request) {
  request.setDeadlineMs(ReaderJourneyService::kRequestDeadlineMs);
  StreamedResponse response = co_await client->send(std::move(request));
  co_return co_await readFully(std::move(response));
}

QCoro::Task<std::shared_ptr<PlatformPreferences>> store() {
  return PlatformPreferences::getInstance();
}

// Removes the caches one by one; a removal that reports false is logged and the next one is still
// tried. The flags and lists of the local record are not touched.
QCoro::Task<void> removeCaches() {
  std::shared_ptr<PlatformPreferences> prefs = co_await store();
  for (const char* cache : {ReaderJourneyService::kContinueReadingCacheKey, ReaderJourneyService::kLeaderboardCacheKey,
                            ReaderJourneyService::kInsightCacheKey})
    if (!co_await prefs->remove(key(cache)))
      qWarning() << "[ReaderJourney] a cache of the ended session was not removed:" << cache;
}

// --- The local record, read ----------------------------------------------------

// The newest memory of each article, by trimmed id.
QHash<QString, ArticleActionMemory> memoriesById(const PlatformPreferences& prefs) {
  // Relies on the stored order: withMemory() puts the latest memory in front, so the first one met
  // for an id wins and later ones are ignored.
  QHash<QString, ArticleActionMemory> out;
  for (const QString& text : prefs.getStringList(key(ReaderJourneyService::kMemoriesKey)).value_or(QStringList())) {
    const std::optional<Json> decoded = decodeEntry(text);
    if (!decoded || !decoded->is_object()) continue;
    ArticleActionMemory memory = ArticleActionMemory::fromJson(*decoded);
    const QString id = memory.articleId.trimmed();
    if (!id.isEmpty() && !out.contains(id)) out.insert(id, std::move(memory));
  }
  return out;
}

// Reads a liked or saved list in its stored order, passing over entries that do not decode, are no
// objects or have no article id. It does not look at the flags; shownEntries() does that.
template <typename Entry>
QList<Entry> storedEntries(const PlatformPreferences& prefs, const char* listKey) {
  QList<Entry> out;
  for (const QString& text : prefs.getStringList(key(listKey)).value_or(QStringList())) {
    const std::optional<Json> decoded = decodeEntry(text);
    if (!decoded || !decoded->is_object()) continue;
    Entry entry = Entry::fromJson(*decoded);
    if (!entry.articleId.isEmpty()) out.append(std::move(entry));
  }
  return out;
}

// The ids flagged true under `prefix`, in key order.
QStringList flaggedIds(const PlatformPreferences& prefs, const QString& prefix) {
  QStringList keys;
  for (const QString& stored : prefs.getKeys())
    if (stored.startsWith(prefix)) keys.append(stored);
  // The key order of the store is not relied upon; sorting gives articles without a known time the
  // same order on each call.
  std::sort(keys.begin(), keys.end());
  QStringList ids;
  QSet<QString> seen;
  for (const QString& flag : keys) {
    // Unliking or unsaving stores false instead of removing the key, so a key alone proves
    // nothing. A value that is no boolean is skipped here too.
    if (prefs.getBool(flag) != std::optional<bool>(true)) continue;
    // Ids are compared after trimming, so flags for "7" and " 7" yield one article.
    const QString id = flag.mid(prefix.size()).trimmed();
    if (id.isEmpty() || seen.contains(id)) continue;
    seen.insert(id);
    ids.append(id);
  }
  return ids;
}

// Joins flags, list and memories into what the user sees. Flags choose the articles, the list
// gives the details, and memories fill the gaps. With flags for a, b and c, list entries for a
// (time 200) and d (time 300), and a memory of b (time 250), the result is b, a, c: d has no flag,
// and c has no time and sorts as 0.
template <typename Entry>
QList<Entry> shownEntries(const PlatformPreferences& prefs, const char* flagPrefix, const char* listKey,
                          RecordDateTime Entry::*at) {
  const QStringList flagged = flaggedIds(prefs, key(flagPrefix));
  // Without a flag nothing can be shown, so the lists and memories need not be decoded.
  if (flagged.isEmpty()) return {};
  const QSet<QString> flags(flagged.begin(), flagged.end());
  const QHash<QString, ArticleActionMemory> memories = memoriesById(prefs);

  QList<Entry> out;
  QSet<QString> taken;
  for (Entry entry : storedEntries<Entry>(prefs, listKey)) {
    // The first entry of an article wins, which is the newest because withMarked() prepends. An
    // entry whose flag is false or missing is left out.
    if (!flags.contains(entry.articleId) || taken.contains(entry.articleId)) continue;
    taken.insert(entry.articleId);
    const auto memory = memories.constFind(entry.articleId);
    const bool remembered = memory != memories.constEnd();
    if (entry.articleTitle.isEmpty()) entry.articleTitle = remembered ? memory->articleTitle : kUntitled;
    // Only values the entry lacks are taken from the memory; a percent or metadata stored with the
    // mark itself stays.
    if (!entry.readPercent && remembered) entry.readPercent = memory->readPercent();
    if (!entry.metadata && remembered) entry.metadata = memory->metadata;
    out.append(std::move(entry));
  }
  // Flagged articles without a list entry still have to appear. This happens when the flag was
  // written and the list was not, or when the list was cut at kMarkedListLimit.
  for (const QString& id : flagged) {
    if (taken.contains(id)) continue;
    const auto memory = memories.constFind(id);
    const bool remembered = memory != memories.constEnd();
    Entry entry;
    entry.articleId = id;
    entry.articleTitle = remembered ? memory->articleTitle.trimmed() : QString();
    if (entry.articleTitle.isEmpty()) entry.articleTitle = kUntitled;
    // With no memory the time is unknown, and 0 places the article behind those with a later time.
    entry.*at = remembered ? memory->happenedAtUtc : RecordDateTime{0, true};
    if (remembered) {
      entry.readPercent = memory->readPercent();
      entry.metadata = memory->metadata;
    }
    out.append(std::move(entry));
  }
  // `at` selects the time field of the entry type, so one template serves likes and saves. Newest
  // comes first, and equal times keep the order built above.
  std::stable_sort(out.begin(), out.end(), [at](const Entry& a, const Entry& b) {
    return (a.*at).microsSinceEpoch > (b.*at).microsSinceEpoch;
  });
  // Cut only after sorting, so the oldest entries are the ones that go.
  if (out.size() > ReaderJourneyService::kShownListLimit) out.resize(ReaderJourneyService::kShownListLimit);
  return out;
}

// --- The local record, changed -------------------------------------------------

QString markedTitle(const std::optional<QString>& title) {
  const QString trimmed = title.value_or(QString()).trimmed();
  return trimmed.isEmpty() ? kUntitled : trimmed;
}

// Builds the new liked or saved list from the stored one. Any earlier entry of the article is
// dropped in both cases; a set mark then goes in front as a fresh entry, and a cleared one simply
// stays out. Marking 9 in the list 7, 9, 5 gives 9, 7, 5, and clearing 9 gives 7, 5.
template <typename Entry>
QStringList withMarked(const QStringList& stored, const QString& id, const std::optional<QString>& title, bool state,
                       const std::optional<Json>& metadata, RecordDateTime Entry::*at) {
  QList<Entry> entries;
  for (const QString& text : stored) {
    const std::optional<Json> decoded = decodeEntry(text);
    // Entries that cannot be read are not carried over, so the next write clears them from the
    // list.
    if (!decoded || !decoded->is_object()) continue;
    Entry entry = Entry::fromJson(*decoded);
    if (entry.articleId.isEmpty() || entry.articleId == id) continue;
    entries.append(std::move(entry));
  }
  if (state) {
    Entry fresh;
    fresh.articleId = id;
    fresh.articleTitle = markedTitle(title);
    fresh.*at = nowUtc();
    fresh.readPercent = readMetadataPercent(metadata);
    fresh.metadata = metadata;
    entries.prepend(std::move(fresh));
  }
  // The newest entry is in front, so the cut takes from the old end. An article cut here keeps its
  // flag and can still be shown through it.
  if (entries.size() > ReaderJourneyService::kMarkedListLimit) entries.resize(ReaderJourneyService::kMarkedListLimit);
  QStringList out;
  out.reserve(entries.size());
  for (const Entry& entry : entries) out.append(textOf(entry.toJson()));
  return out;
}

// Puts the new memory in front and drops the earlier one of the same article, so the list holds
// the latest action per article, not a full history. Remembering 9 in the list 7, 9 gives the new
// 9 and then 7.
QStringList withMemory(const QStringList& stored, const ArticleActionMemory& memory) {
  QStringList out;
  out.reserve(stored.size() + 1);
  out.append(textOf(memory.toJson()));
  for (const QString& text : stored) {
    const std::optional<Json> decoded = decodeEntry(text);
    if (!decoded) continue;
    // A decoded value that is no object has no id to compare and is kept; only text that does not
    // decode is dropped.
    if (decoded->is_object()) {
      const Json* id = record_values::member(*decoded, "articleId");
      const QString storedId = id ? record_values::textForm(*id).value_or(QString()).trimmed() : QString();
      if (storedId == memory.articleId) continue;
    }
    // The stored text is kept as it was, not decoded and written anew, so fields that
    // ArticleActionMemory does not know survive.
    out.append(text);
  }
  if (out.size() > ReaderJourneyService::kMemoryLimit) out.resize(ReaderJourneyService::kMemoryLimit);
  return out;
}

// Takes a function instead of a finished list so that the change applies to whatever is stored at
// the moment of writing. A missing list counts as empty, and the result tells whether the store
// accepted the new one.
QCoro::Task<bool> writeList(QString listKey, std::function<QStringList(const QStringList&)> change) {
  std::shared_ptr<PlatformPreferences> prefs = co_await store();
  // Read, changed and handed back in one step: nothing may run between.
  const QStringList next = change(prefs->getStringList(listKey).value_or(QStringList()));
  co_return co_await prefs->setStringList(listKey, next);
}

}  // namespace

// --- The service ---------------------------------------------------------------

ReaderJourneyService::ReaderJourneyService() : client_(RoutingHttpClient::create()) {
  // The caches are shared by everyone at this machine: they end with the
  // session that filled them.
  connect(&UserService::sessionChanges(), &SessionChangeChannel::changed, this, [this] {
    if (UserService::isSessionEnded()) forgetCaches();
  });
  connect(&AccountSecurityClient::sessionRevocations(), &SessionRevocationChannel::revoked, this,
          [this] { forgetCaches(); });
}

ReaderJourneyService::~ReaderJourneyService() = default;

ReaderJourneyService& ReaderJourneyService::instance() {
  return *AppContext::current().get<Instance>().service;
}

void ReaderJourneyService::emitLocalActionsChanged() {
  emit localActionsChanged();
}

// The counter goes up at once, before the removal starts. A fetch that began under the old number
// then finds a mismatch in writeCache() and does not put the ended session's data back.
void ReaderJourneyService::forgetCaches() {
  ++cacheGeneration_;
  spawn(removeCaches(), QStringLiteral("forget the reader journey caches"));
}

// --- Answers -------------------------------------------------------------------

std::optional<Json> ReaderJourneyService::decodeJsonBody(const QByteArray& body) {
  const QString text = QString::fromUtf8(body).trimmed();
  if (text.isEmpty()) return std::nullopt;
  try {
    return parseJsonBounded(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Accepts a bare array or an object that wraps one, trying the names in this order and passing
// over a name whose value is no array. The result is empty both for an empty list and for no list
// at all, so a caller who must tell them apart has to check first, as readContinueReadingAnswer()
// does.
Json ReaderJourneyService::extractList(const std::optional<Json>& value) {
  if (!value) return Json::array();
  if (value->is_array()) return *value;
  if (value->is_object())
    for (const char* name : {"items", "data", "result", "list"})
      if (const auto it = value->find(name); it != value->end() && it->is_array()) return *it;
  return Json::array();
}

QList<ContinueReadingItem> ReaderJourneyService::filterContinueReadingItems(const QList<ContinueReadingItem>& items,
                                                                            std::optional<int> take) {
  QList<ContinueReadingItem> out;
  for (const ContinueReadingItem& item : items) {
    // An item without an id or a title is dropped, whether it comes from the server or from the
    // cache.
    if (item.id.trimmed().isEmpty() || item.title.trimmed().isEmpty()) continue;
    // An article read past 90 % is finished; a book stays at any percent.
    if (!item.isBook && item.progressPercent > 90) continue;
    out.append(item);
  }
  // The limit counts items that passed the filter, so dropped ones do not use up places. A
  // negative `take` limits nothing.
  if (take && *take >= 0 && *take < out.size()) out.resize(*take);
  return out;
}

std::optional<QList<ContinueReadingItem>> ReaderJourneyService::readContinueReadingAnswer(const QByteArray& body) {
  std::optional<Json> decoded;
  try {
    decoded = decodeJsonBody(body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!decoded) return std::nullopt;
  // `listed` separates an answer with an empty list, which is valid and replaces the cache, from
  // one without a list, which returns none and leaves the cache alone. The names must match those
  // in extractList(), or a list found by one would be missed by the other.
  bool listed = decoded->is_array();
  if (decoded->is_object())
    for (const char* name : {"items", "data", "result", "list"})
      if (const auto it = decoded->find(name); it != decoded->end() && it->is_array()) listed = true;
  if (!listed) return std::nullopt;
  QList<ContinueReadingItem> items;
  for (const Json& entry : extractList(decoded))
    if (entry.is_object()) items.append(ContinueReadingItem::fromJson(entry));
  return filterContinueReadingItems(items, kContinueReadingTake);
}

std::optional<ReaderLeaderboard> ReaderJourneyService::readLeaderboardAnswer(const QByteArray& body) {
  const std::optional<Json> decoded = decodeJsonBody(body);
  if (!decoded || !decoded->is_object()) return std::nullopt;
  const auto inner = decoded->find("leaderboard");
  // The board may sit under "leaderboard" or be the whole object; if that member is missing or no
  // object, the outer object is read.
  const Json& object = inner != decoded->end() && inner->is_object() ? *inner : *decoded;
  return ReaderLeaderboard::fromJson(object).normalizedForDisplay(kLeaderboardTake);
}

std::optional<ReaderInsight> ReaderJourneyService::readInsightAnswer(const QByteArray& body) {
  const std::optional<Json> decoded = decodeJsonBody(body);
  if (!decoded || !decoded->is_object()) return std::nullopt;
  const auto inner = decoded->find("insight");
  return ReaderInsight::fromJson(inner != decoded->end() && inner->is_object() ? *inner : *decoded);
}

// Gives the state the server reports, which need not be the one asked for. Accepted are a boolean
// and the texts "true" and "false" in any case and with spaces around them; a number such as 1
// gives none.
std::optional<bool> ReaderJourneyService::readToggleAnswer(const QByteArray& body, const QString& resultKey) {
  const std::optional<Json> decoded = decodeJsonBody(body);
  if (!decoded || !decoded->is_object()) return std::nullopt;
  const auto value = decoded->find(toStd(resultKey));
  if (value == decoded->end()) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_string()) {
    const QString text = fromStd(value->get_ref<const std::string&>()).trimmed().toLower();
    if (text == u"true") return true;
    if (text == u"false") return false;
  }
  return std::nullopt;
}

// The refresh moment itself already counts as stale. fetchLeaderboard() sends no request before
// that time while it has a cached board.
bool ReaderJourneyService::isLeaderboardCacheStale(const ReaderLeaderboard& board) {
  return nowUtc().microsSinceEpoch >= board.effectiveNextRefreshAtUtc().microsSinceEpoch;
}

// --- Continue reading ------------------------------------------------------------

namespace {

// The last resort of fetchContinueReading(): entries that do not decode are skipped, and an
// unreadable store gives an empty list, so the caller gets a list and no error. The filter runs
// again because cached items may date from different rules.
QCoro::Task<QList<ContinueReadingItem>> loadContinueReadingFromCache() {
  try {
    std::shared_ptr<PlatformPreferences> prefs = co_await store();
    QList<ContinueReadingItem> items;
    const QStringList stored =
        prefs->getStringList(key(ReaderJourneyService::kContinueReadingCacheKey)).value_or(QStringList());
    for (const QString& text : stored) {
      const std::optional<Json> decoded = decodeEntry(text);
      if (decoded && decoded->is_object()) items.append(ContinueReadingItem::fromJson(*decoded));
    }
    co_return ReaderJourneyService::filterContinueReadingItems(items);
  } catch (const std::exception& error) {
    warn(QStringLiteral("the continue-reading cache could not be read"), error);
  }
  co_return QList<ContinueReadingItem>();
}

// Writes `value` under `cacheKey` unless the caches were forgotten since the
// fetch began.
QCoro::Task<void> writeCache(QPointer<ReaderJourneyService> self, std::function<quint64()> generation, quint64 began,
                             QString cacheKey, std::variant<QString, QStringList> value) {
  try {
    std::shared_ptr<PlatformPreferences> prefs = co_await store();
    // Checked after the wait for the store, since the session may end during that wait. Nothing
    // suspends between this test and the start of the write, so the generation cannot change in
    // between.
    if (!self || generation() != began) co_return;
    bool stored = false;
    // The variant picks the kind of write: a string list for continue reading, a single JSON text
    // for the leaderboard and the insight.
    if (const QString* text = std::get_if<QString>(&value))
      stored = co_await prefs->setString(cacheKey, *text);
    else
      stored = co_await prefs->setStringList(cacheKey, std::get<QStringList>(value));
    if (!stored) qWarning() << "[ReaderJourney] a cache was not written:" << cacheKey;
  } catch (const std::exception& error) {
    warn(QStringLiteral("a cache was not written"), error);
  }
}

}  // namespace

QCoro::Task<QList<ContinueReadingItem>> ReaderJourneyService::fetchContinueReading() {
  // Members are copied before the first co_await because the service may be destroyed while the
  // coroutine waits; after that only `self`, once tested, may lead back to it. `began` must be
  // read this early too, so that a session ending at any later point is noticed.
  const std::shared_ptr<HttpClient> client = client_;
  const QPointer<ReaderJourneyService> self(this);
  const quint64 began = cacheGeneration_;
  const std::optional<QString> token = co_await readToken();
  if (token) {
    try {
      HttpRequest request(QStringLiteral("GET"),
                          apiUrl(QStringLiteral("/api/reader/me/continue-reading"), kContinueReadingTake));
      request.headers().set(QStringLiteral("Accept"), QStringLiteral("application/json"));
      request.headers().set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
      const HttpResponse response = co_await exchange(client, std::move(request));
      if (response.statusCode == 200) {
        const std::optional<QList<ContinueReadingItem>> answer = readContinueReadingAnswer(response.body);
        // An answer without a list is handled as a failed fetch, so it does not overwrite the
        // cache with an empty list.
        if (!answer) throw FormatError(QStringLiteral("the continue-reading answer holds no list"));
        const QList<ContinueReadingItem>& items = *answer;
        QStringList cached;
        for (const ContinueReadingItem& item : filterContinueReadingItems(items)) cached.append(textOf(item.toJson()));
        if (self) {
          // writeCache() stands outside the class, so it gets the current generation through this
          // function. The function tests `self` on each call because the write runs on its own
          // after the fetch has returned.
          auto generation = [self] { return self ? self->cacheGeneration_ : 0; };
          spawn(writeCache(self, generation, began, key(kContinueReadingCacheKey), cached),
                QStringLiteral("cache the continue-reading list"));
        }
        co_return items;
      }
    } catch (const std::exception& error) {
      warn(QStringLiteral("the continue-reading list could not be fetched"), error);
    }
  }
  // Reached without a token, on a status other than 200 and after an error.
  co_return co_await loadContinueReadingFromCache();
}

// --- Leaderboard and insight -------------------------------------------------------

QCoro::Task<std::optional<ReaderLeaderboard>> ReaderJourneyService::loadCachedLeaderboard(int take) {
  try {
    std::shared_ptr<PlatformPreferences> prefs = co_await store();
    const std::optional<QString> text = prefs->getString(key(kLeaderboardCacheKey));
    const std::optional<Json> decoded = text ? decodeEntry(*text) : std::nullopt;
    if (!decoded || !decoded->is_object()) co_return std::nullopt;
    co_return ReaderLeaderboard::fromJson(*decoded).normalizedForDisplay(take);
  } catch (const std::exception& error) {
    warn(QStringLiteral("the leaderboard cache could not be read"), error);
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<ReaderLeaderboard>> ReaderJourneyService::fetchLeaderboard() {
  const std::shared_ptr<HttpClient> client = client_;
  const QPointer<ReaderJourneyService> self(this);
  const quint64 began = cacheGeneration_;
  const std::optional<ReaderLeaderboard> cached = co_await loadCachedLeaderboard(kLeaderboardTake);
  const std::optional<QString> token = co_await readToken();
  // The token is tested before the age of the cache: a guest gets the cached board even when it is
  // stale, since no request can be made.
  if (!token) co_return cached;
  // A board that is still current saves the request. With a stale one the fetch goes on, and the
  // old board serves as the fallback.
  if (cached && !isLeaderboardCacheStale(*cached)) co_return cached;
  try {
    HttpRequest request(QStringLiteral("GET"),
                        apiUrl(QStringLiteral("/api/reader/leaderboard/global"), kLeaderboardTake));
    request.headers() = jsonHeaders(*token);
    const HttpResponse response = co_await exchange(client, std::move(request));
    if (response.statusCode != 200) co_return cached;
    const std::optional<ReaderLeaderboard> board = readLeaderboardAnswer(response.body);
    // The board is cached in its normalized form, already limited to kLeaderboardTake, so a later
    // load cannot show more entries than that.
    if (board && self) {
      auto generation = [self] { return self ? self->cacheGeneration_ : 0; };
      spawn(writeCache(self, generation, began, key(kLeaderboardCacheKey), textOf(board->toJson())),
            QStringLiteral("cache the leaderboard"));
    }
    co_return board;
  } catch (const std::exception& error) {
    warn(QStringLiteral("the leaderboard could not be fetched"), error);
  }
  co_return cached;
}

// Works like loadCachedLeaderboard(), but reads with fromStoredJson(), while readInsightAnswer()
// reads the server's answer with fromJson().
QCoro::Task<std::optional<ReaderInsight>> ReaderJourneyService::loadCachedInsight() {
  try {
    std::shared_ptr<PlatformPreferences> prefs = co_await store();
    const std::optional<QString> text = prefs->getString(key(kInsightCacheKey));
    const std::optional<Json> decoded = text ? decodeEntry(*text) : std::nullopt;
    if (!decoded || !decoded->is_object()) co_return std::nullopt;
    co_return ReaderInsight::fromStoredJson(*decoded);
  } catch (const std::exception& error) {
    warn(QStringLiteral("the insight cache could not be read"), error);
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<ReaderInsight>> ReaderJourneyService::fetchInsights() {
  const std::shared_ptr<HttpClient> client = client_;
  const QPointer<ReaderJourneyService> self(this);
  const quint64 began = cacheGeneration_;
  const std::optional<ReaderInsight> cached = co_await loadCachedInsight();
  const std::optional<QString> token = co_await readToken();
  // Unlike the leaderboard, a guest gets nothing here, not even the cached insight.
  if (!token) co_return std::nullopt;
  try {
    HttpRequest request(QStringLiteral("GET"), apiUrl(QStringLiteral("/api/reader/me/insights")));
    request.headers() = jsonHeaders(*token);
    const HttpResponse response = co_await exchange(client, std::move(request));
    // There is no age check for the insight: each call with a token asks the server, and the cache
    // only steps in when that fails.
    if (response.statusCode != 200) co_return cached;
    const std::optional<ReaderInsight> insight = readInsightAnswer(response.body);
    if (insight && self) {
      auto generation = [self] { return self ? self->cacheGeneration_ : 0; };
      spawn(writeCache(self, generation, began, key(kInsightCacheKey), textOf(insight->toJson())),
            QStringLiteral("cache the insight"));
    }
    co_return insight;
  } catch (const std::exception& error) {
    warn(QStringLiteral("the insight could not be fetched"), error);
  }
  co_return cached;
}

// --- Likes and saves -----------------------------------------------------------------

QCoro::Task<std::optional<bool>> ReaderJourneyService::toggleContent(QString contentId, QString contentType,
                                                                     bool enabled, QString path, QString resultKey) {
  const std::shared_ptr<HttpClient> client = client_;
  // The type is sent in lower case and without outer spaces, so " Article" and "article" reach the
  // server alike; the id is only trimmed.
  const QString type = contentType.trimmed().toLower();
  const QString id = contentId.trimmed();
  if (type.isEmpty() || id.isEmpty()) co_return std::nullopt;
  const std::optional<QString> token = co_await readToken();
  if (!token) co_return std::nullopt;
  try {
    HttpRequest request(QStringLiteral("POST"), apiUrl(path));
    request.headers() = jsonHeaders(*token);
    request.setBody(dumpJson(Json{{"contentType", toStd(type)}, {"contentId", toStd(id)}, {"enabled", enabled}}));
    const HttpResponse response = co_await exchange(client, std::move(request));
    if (response.statusCode != 200) co_return std::nullopt;
    co_return readToggleAnswer(response.body, resultKey);
  } catch (const std::exception& error) {
    warn(QStringLiteral("a toggle was not sent"), error);
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> ReaderJourneyService::toggleArticleLike(QString articleId, bool liked) {
  return toggleContent(std::move(articleId), QStringLiteral("article"), liked, QStringLiteral("/api/reader/me/like"),
                       QStringLiteral("liked"));
}

QCoro::Task<std::optional<bool>> ReaderJourneyService::toggleArticleSave(QString articleId, bool saved) {
  return toggleContentSave(std::move(articleId), QStringLiteral("article"), saved);
}

QCoro::Task<std::optional<bool>> ReaderJourneyService::toggleContentSave(QString contentId, QString contentType,
                                                                         bool enabled) {
  return toggleContent(std::move(contentId), std::move(contentType), enabled, QStringLiteral("/api/reader/me/save"),
                       QStringLiteral("saved"));
}

QCoro::Task<void> ReaderJourneyService::setArticleLikedLocal(QString articleId, std::optional<QString> articleTitle,
                                                             bool liked, std::optional<Json> metadata) {
  return setMarkedLocal(key(kLikedFlagPrefix), std::move(articleId), std::move(articleTitle), liked,
                        std::move(metadata), true);
}

QCoro::Task<void> ReaderJourneyService::setArticleSavedLocal(QString articleId, std::optional<QString> articleTitle,
                                                             bool saved, std::optional<Json> metadata) {
  return setMarkedLocal(key(kSavedFlagPrefix), std::move(articleId), std::move(articleTitle), saved,
                        std::move(metadata), false);
}

// Writes the flag first and the list second, because the flag decides what is shown. If the flag
// is not stored, the list stays untouched; if only the list fails, shownEntries() can still show
// the article from its memory or as untitled.
QCoro::Task<void> ReaderJourneyService::setMarkedLocal(QString flagPrefix, QString articleId,
                                                       std::optional<QString> articleTitle, bool state,
                                                       std::optional<Json> metadata, bool liked) {
  const QPointer<ReaderJourneyService> self(this);
  const QString id = articleId.trimmed();
  if (id.isEmpty()) co_return;
  try {
    std::shared_ptr<PlatformPreferences> prefs = co_await store();
    if (!co_await prefs->setBool(flagPrefix + id, state)) co_return;
  } catch (const std::exception& error) {
    warn(QStringLiteral("a flag was not written"), error);
    co_return;
  }
  // rememberMarked() announces the change once its list is stored, so listeners find both the flag
  // and the list in place. If the service has gone by now, the list step is skipped.
  if (self) co_await self->rememberMarked(id, std::move(articleTitle), state, std::move(metadata), liked);
}

// --- The local record --------------------------------------------------------------

QCoro::Task<bool> ReaderJourneyService::changeList(QString listKey,
                                                   std::function<QStringList(const QStringList&)> change) {
  // Both kinds of list change, marks and memories, go through listChanges_. The action only
  // describes the work, so the stored list is read when the action runs and not when it is handed
  // over. Writing a list around this path would bypass that.
  std::function<QCoro::Task<bool>()> action = [listKey, change] { return writeList(listKey, change); };
  co_return co_await listChanges_.run<bool>(std::move(action));
}

QCoro::Task<void> ReaderJourneyService::rememberLikedArticle(QString articleId, std::optional<QString> articleTitle,
                                                             bool liked, std::optional<Json> metadata) {
  return rememberMarked(std::move(articleId), std::move(articleTitle), liked, std::move(metadata), true);
}

QCoro::Task<void> ReaderJourneyService::rememberSavedArticle(QString articleId, std::optional<QString> articleTitle,
                                                             bool saved, std::optional<Json> metadata) {
  return rememberMarked(std::move(articleId), std::move(articleTitle), saved, std::move(metadata), false);
}

// Changes the list alone and leaves the flag as it is. For an article without a true flag the new
// entry is stored but not shown, so setMarkedLocal() is the way to change both.
QCoro::Task<void> ReaderJourneyService::rememberMarked(QString articleId, std::optional<QString> articleTitle,
                                                       bool state, std::optional<Json> metadata, bool liked) {
  const QPointer<ReaderJourneyService> self(this);
  const QString id = articleId.trimmed();
  if (id.isEmpty()) co_return;
  const std::optional<Json> details = metadataOf(std::move(metadata));
  // The lambdas capture their values by copy, because they run later inside changeList(). The two
  // differ only in the entry type and its time field.
  std::function<QStringList(const QStringList&)> change;
  if (liked)
    change = [id, articleTitle, state, details](const QStringList& stored) {
      return withMarked<LikedArticleEntry>(stored, id, articleTitle, state, details, &LikedArticleEntry::likedAtUtc);
    };
  else
    change = [id, articleTitle, state, details](const QStringList& stored) {
      return withMarked<SavedArticleEntry>(stored, id, articleTitle, state, details, &SavedArticleEntry::savedAtUtc);
    };
  try {
    const bool stored = co_await changeList(key(liked ? kLikedListKey : kSavedListKey), std::move(change));
    // Listeners are told only after the store has accepted the list; if they read it again, they
    // find the new state.
    if (stored && self) self->emitLocalActionsChanged();
  } catch (const std::exception& error) {
    warn(QStringLiteral("a liked or saved list was not written"), error);
  }
}

// Remembers the latest action on an article, replacing an earlier one. An action or id that is
// blank after trimming is ignored without an error, and the action is stored in lower case.
QCoro::Task<void> ReaderJourneyService::recordLocalAction(QString action, QString articleId,
                                                          std::optional<QString> articleTitle,
                                                          std::optional<Json> metadata, QString reason) {
  const QPointer<ReaderJourneyService> self(this);
  ArticleActionMemory memory;
  memory.articleId = articleId.trimmed();
  memory.action = action.trimmed().toLower();
  if (memory.articleId.isEmpty() || memory.action.isEmpty()) co_return;
  memory.articleTitle = markedTitle(articleTitle);
  // A blank reason is not stored; the field then keeps its default.
  if (const QString why = reason.trimmed(); !why.isEmpty()) memory.reason = why;
  memory.happenedAtUtc = nowUtc();
  memory.metadata = metadataOf(std::move(metadata));
  std::function<QStringList(const QStringList&)> change = [memory](const QStringList& stored) {
    return withMemory(stored, memory);
  };
  try {
    const bool stored = co_await changeList(key(kMemoriesKey), std::move(change));
    if (stored && self) self->emitLocalActionsChanged();
  } catch (const std::exception& error) {
    warn(QStringLiteral("an action was not remembered"), error);
  }
}

// Sets only the read flag; title and metadata are accepted but not used. As there is no list step
// to announce the change, the signal is sent from here. The flag raises readCount in the snapshot,
// but does not by itself hide the article from home.
QCoro::Task<void> ReaderJourneyService::markArticleRead(QString articleId, std::optional<QString>,
                                                        std::optional<Json>) {
  const QPointer<ReaderJourneyService> self(this);
  const QString id = articleId.trimmed();
  if (id.isEmpty()) co_return;
  try {
    std::shared_ptr<PlatformPreferences> prefs = co_await store();
    const bool stored = co_await prefs->setBool(key(kReadFlagPrefix) + id, true);
    if (stored && self) self->emitLocalActionsChanged();
  } catch (const std::exception& error) {
    warn(QStringLiteral("a read flag was not written"), error);
  }
}

QList<LikedArticleEntry> ReaderJourneyService::readLikedArticles(const PlatformPreferences& prefs) {
  return shownEntries<LikedArticleEntry>(prefs, kLikedFlagPrefix, kLikedListKey, &LikedArticleEntry::likedAtUtc);
}

QList<SavedArticleEntry> ReaderJourneyService::readSavedArticles(const PlatformPreferences& prefs) {
  return shownEntries<SavedArticleEntry>(prefs, kSavedFlagPrefix, kSavedListKey, &SavedArticleEntry::savedAtUtc);
}

// Counts the flags and gathers the latest actions in one pass over each source. It does not
// suspend, so the caller has to supply an opened store.
ArticleActionSnapshot ReaderJourneyService::readActionSnapshot(const PlatformPreferences& prefs) {
  ArticleActionSnapshot snapshot;
  const QString liked = key(kLikedFlagPrefix);
  const QString saved = key(kSavedFlagPrefix);
  const QString read = key(kReadFlagPrefix);
  for (const QString& stored : prefs.getKeys()) {
    // The pointer names the counter to raise, so each key adds to one count at most; keys with
    // other prefixes are skipped.
    qint64* count = stored.startsWith(liked)   ? &snapshot.likedCount
                    : stored.startsWith(saved) ? &snapshot.savedCount
                    : stored.startsWith(read)  ? &snapshot.readCount
                                               : nullptr;
    if (!count) continue;
    const std::optional<bool> flag = prefs.getBool(stored);
    // A flag that is no boolean means the record cannot be trusted.
    if (!flag) return ArticleActionSnapshot();
    // A flag stored as false, as after an unlike, is valid but not counted.
    if (*flag) ++*count;
  }

  QList<ArticleActionMemory> memories;
  for (const QString& text : prefs.getStringList(key(kMemoriesKey)).value_or(QStringList())) {
    const std::optional<Json> decoded = decodeEntry(text);
    if (!decoded || !decoded->is_object()) continue;
    ArticleActionMemory memory = ArticleActionMemory::fromJson(*decoded);
    if (!memory.articleId.isEmpty() && !memory.action.isEmpty()) memories.append(std::move(memory));
  }
  // Sorted by time instead of relying on the stored order, so the duplicate check below keeps the
  // newest memory of each article.
  std::stable_sort(memories.begin(), memories.end(), [](const ArticleActionMemory& a, const ArticleActionMemory& b) {
    return a.happenedAtUtc.microsSinceEpoch > b.happenedAtUtc.microsSinceEpoch;
  });
  QSet<QString> seen;
  for (const ArticleActionMemory& memory : memories) {
    const QString id = memory.articleId.trimmed();
    if (id.isEmpty() || seen.contains(id)) continue;
    seen.insert(id);
    snapshot.recentActions.append(memory);
    // Tested after the append, so the list ends with exactly kRecentActionLimit actions when there
    // are enough different articles.
    if (snapshot.recentActions.size() == kRecentActionLimit) break;
  }
  return snapshot;
}

// Gathers articles read past 90 % from three sources, any of which is enough. The bound matches
// filterContinueReadingItems(): 90 stays visible, 91 is hidden, and an unknown percent counts as
// 0.
QSet<QString> ReaderJourneyService::readArticleIdsHiddenFromHome(const PlatformPreferences& prefs) {
  QSet<QString> hidden;
  for (const QString& text : prefs.getStringList(key(kMemoriesKey)).value_or(QStringList())) {
    const std::optional<Json> decoded = decodeEntry(text);
    if (!decoded || !decoded->is_object()) continue;
    const ArticleActionMemory memory = ArticleActionMemory::fromJson(*decoded);
    const QString id = memory.articleId.trimmed();
    if (!id.isEmpty() && memory.readPercent().value_or(0) > 90) hidden.insert(id);
  }
  // The flags are not consulted, so a saved or liked entry in the list counts by its percent
  // alone.
  for (const SavedArticleEntry& entry : storedEntries<SavedArticleEntry>(prefs, kSavedListKey))
    if (entry.readPercent.value_or(0) > 90) hidden.insert(entry.articleId);
  for (const LikedArticleEntry& entry : storedEntries<LikedArticleEntry>(prefs, kLikedListKey))
    if (entry.readPercent.value_or(0) > 90) hidden.insert(entry.articleId);
  return hidden;
}

// The loaders from here on wait for the store and pass it to their synchronous reader. An error is
// logged and gives an empty result, so a caller cannot tell a failed read from an empty record.
QCoro::Task<QList<LikedArticleEntry>> ReaderJourneyService::loadLikedArticles() {
  try {
    std::shared_ptr<PlatformPreferences> prefs = co_await store();
    co_return readLikedArticles(*prefs);
  } catch (const std::exception& error) {
    warn(QStringLiteral("the liked articles could not be read"), error);
  }
  co_return QList<LikedArticleEntry>();
}

QCoro::Task<QList<SavedArticleEntry>> ReaderJourneyService::loadSavedArticles() {
  try {
    std::shared_ptr<PlatformPreferences> prefs = co_await store();
    co_return readSavedArticles(*prefs);
  } catch (const std::exception& error) {
    warn(QStringLiteral("the saved articles could not be read"), error);
  }
  co_return QList<SavedArticleEntry>();
}

QCoro::Task<ArticleActionSnapshot> ReaderJourneyService::loadActionSnapshot() {
  try {
    std::shared_ptr<PlatformPreferences> prefs = co_await store();
    co_return readActionSnapshot(*prefs);
  } catch (const std::exception& error) {
    warn(QStringLiteral("the action snapshot could not be read"), error);
  }
  co_return ArticleActionSnapshot();
}

// On failure the set is empty, which means that home hides nothing instead of failing.
QCoro::Task<QSet<QString>> ReaderJourneyService::loadArticleIdsHiddenFromHome() {
  try {
    std::shared_ptr<PlatformPreferences> prefs = co_await store();
    co_return readArticleIdsHiddenFromHome(*prefs);
  } catch (const std::exception& error) {
    warn(QStringLiteral("the hidden articles could not be read"), error);
  }
  co_return QSet<QString>();
}

}  // namespace maralen
