/*
 * Fetches recommendations for the signed-in reader, keeps copies in the preferences store,
 * reorders lists by recommended ids and reports what was opened, skipped or finished. With a
 * token, a fetch asks the server, and an answer with usable entries is stored and returned;
 * otherwise the stored copy is read. The daily feed first checks whether that copy is from today
 * and lets simultaneous callers share one fetch. Tracking calls build an event and spawn its
 * sending, so the caller does not wait and failures only reach the log.
 */
#include "services/recommendation_service.h"

#include "config/api_config.h"
#include "models/media_book_summary.h"
#include "models/record_values.h"
#include "platform/http_client.h"
#include "services/diagnostic_sanitizer.h"
#include "services/home_interest_service.h"
#include "services/routing_http_client.h"
#include "storage/prefs_store.h"
#include "storage/token_store.h"
#include "storage/utf8_text.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"
#include "utils/path_segment.h"

#include <QDate>
#include <QDebug>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

namespace maralen {

// The AppContext owns the service through this slot, so each context has its own client and its
// own daily fetches.
struct RecommendationService::Instance {
  std::unique_ptr<RecommendationService> service = std::make_unique<RecommendationService>();
};

namespace {

using Feed = std::optional<RecommendationFeedResult>;

void warn(const char* what, const std::exception& error) {
  // Error texts name addresses at most; the sanitiser masks anything that
  // looks like a secret all the same.
  qWarning().noquote() << "[Recommendations]" << what << sanitizeDiagnosticText(QString::fromUtf8(error.what()));
}

HttpHeaders jsonHeaders(const QString& token) {
  return HttpHeaders{{QStringLiteral("Accept"), QStringLiteral("application/json")},
                     {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                     {QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
}

// The stored access token, trimmed and never refreshed; none for a guest.
QCoro::Task<std::optional<QString>> readToken() {
  // A token that cannot be read ends like a missing one: the caller goes on as for a guest instead
  // of failing.
  try {
    std::shared_ptr<TokenStore> tokens = co_await TokenStore::getInstance();
    const std::optional<QString> token = co_await tokens->readToken();
    if (token && !token->trimmed().isEmpty()) co_return token->trimmed();
  } catch (const std::exception& error) {
    warn("the token could not be read:", error);
  }
  co_return std::nullopt;
}

// Requests of this service pass through here, which gives them the same deadline. The client is
// taken by shared_ptr so that it stays alive until the body has been read in full, even if the
// service goes first.
QCoro::Task<HttpResponse> exchange(std::shared_ptr<HttpClient> client, HttpRequest request) {
  request.setDeadlineMs(RecommendationService::kRequestDeadlineMs);
  StreamedResponse response = co_await client->send(std::move(request));
  co_return co_await readFully(std::move(response));
}

QCoro::Task<std::optional<QString>> readStored(QString key) {
  // A store that fails reads as no stored text, so the fetches carry on as if nothing had been
  // cached.
  try {
    const PrefsStore prefs = co_await PrefsStore::getInstance();
    co_return prefs.getString(key);
  } catch (const std::exception& error) {
    warn("a cache could not be read:", error);
  }
  co_return std::nullopt;
}

// Failures are only logged: a cache that was not written is an older one.
QCoro::Task<void> writeStored(QString key, QString text) {
  try {
    PrefsStore prefs = co_await PrefsStore::getInstance();
    if (!co_await prefs.setString(key, text)) qWarning() << "[Recommendations] a cache was not stored";
  } catch (const std::exception& error) {
    warn("a cache could not be stored:", error);
  }
}

// Written in UTC with milliseconds; fetchDailyFeed converts it back to the local zone before it
// compares days.
QString nowIso() {
  return Clock::current().nowUtc().toUTC().toString(Qt::ISODateWithMs);
}

// Missing, blank and unparsable text all give none, so the cache readers need a single check for a
// copy that is absent or damaged.
std::optional<Json> parseStored(const std::optional<QString>& stored) {
  if (!stored || stored->trimmed().isEmpty()) return std::nullopt;
  try {
    return parseJsonBounded(*stored);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A key that is missing or holds no list gives an empty result, which readFeedCache takes as a
// sign to keep the ids it rebuilt from the items.
QStringList storedIds(const Json& object, const char* key) {
  QStringList ids;
  if (const auto list = object.find(key); list != object.end() && list->is_array())
    for (const Json& element : *list)
      if (const std::optional<QString> text = record_values::textForm(element)) ids << *text;
  return RecommendationFeedResult::cleanIds(ids);
}

Json idArray(const QStringList& ids) {
  Json out = Json::array();
  for (const QString& id : ids) out.push_back(toStd(id));
  return out;
}

// Puts the entries named in ids first, in the order of ids, then the others in their own order.
// Entries with a blank id and later repeats of an id are dropped, and ids without an entry are
// ignored. Entries a, b, a, c with the ids c, x, c, a give c, a, b.
template <typename T, typename IdOf>
QList<T> rankById(const QList<T>& entries, const QStringList& ids, IdOf idOf) {
  QHash<QString, qsizetype> firstOf;
  // Points into entries, which must not change before the copies are made below; the positions in
  // this list are what firstOf and placed refer to.
  QList<const T*> unique;
  for (const T& entry : entries) {
    const QString id = idOf(entry).trimmed();
    if (id.isEmpty() || firstOf.contains(id)) continue;
    firstOf.insert(id, unique.size());
    unique << &entry;
  }
  QList<T> out;
  out.reserve(unique.size());
  QSet<qsizetype> placed;
  for (const QString& raw : ids) {
    const auto it = firstOf.constFind(raw.trimmed());
    if (it == firstOf.cend() || placed.contains(*it)) continue;
    placed.insert(*it);
    out << *unique.at(*it);
  }
  for (qsizetype i = 0; i < unique.size(); ++i)
    if (!placed.contains(i)) out << *unique.at(i);
  return out;
}

// Settles the shared completion whether the fetch returns or throws. Without the catch, an error
// would leave every caller waiting on that completion suspended, so a failure is turned into an
// empty result.
QCoro::Task<void> settleDaily(Completion<Feed> done, QCoro::Task<Feed> reading) {
  try {
    done.complete(co_await reading);
  } catch (const std::exception& error) {
    warn("the daily feed failed:", error);
    done.complete(std::nullopt);
  }
}

// Used by the open, skip and complete events alike, so they describe a song with the same fields.
// Fields that are empty are still sent.
Json songMetadata(const KazakhSongItem& song) {
  return Json{{"title", toStd(song.title)},
              {"performer", toStd(song.performer)},
              {"categoryCode", toStd(song.categoryCode)},
              {"songType", toStd(song.effectiveSongType())},
              {"genre", toStd(song.genre)},
              {"style", toStd(song.style)},
              {"rhythm", toStd(song.effectiveRhythm())},
              {"instrument", toStd(song.effectiveInstrument())},
              {"accompaniment", toStd(song.effectiveAccompaniment())},
              {"year", toStd(song.year)}};
}

const QString kSongsSource = QStringLiteral("songs_player");

}  // namespace

RecommendationService::RecommendationService() : client_(RoutingHttpClient::create()) {}

RecommendationService::~RecommendationService() = default;

RecommendationService& RecommendationService::instance() {
  return *AppContext::current().get<Instance>().service;
}

void RecommendationService::dispose() {
  // The client is closed but not released, since running calls may hold their own reference to it.
  client_->close();
}

// --- Answers and caches ------------------------------------------------------

std::optional<Json> RecommendationService::decodeJsonBody(const QByteArray& body) {
  const std::optional<QString> text = strictUtf8(body);
  // Bytes that are not UTF-8 throw, while an empty body or broken JSON gives none, which the
  // extractors read as an answer without entries.
  if (!text) throw FormatError(QStringLiteral("the answer is not UTF-8"));
  const QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  try {
    return parseJsonBounded(trimmed);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Looks for the first list under the keys, in their order, going down into objects with the same
// keys. For {"data":{"items":[1]}} there is no outer "items", "data" is an object, and its "items"
// gives [1]. A list found directly ends the search even when empty, so {"items":[],"data":[1]}
// gives an empty list, whereas an object that yields nothing is passed over.
Json RecommendationService::extractListFromMap(const Json& value, std::initializer_list<const char*> keys) {
  if (!value.is_object()) return Json::array();
  for (const char* key : keys) {
    const auto found = value.find(key);
    if (found == value.end()) continue;
    if (found->is_array()) return *found;
    if (found->is_object()) {
      Json inner = extractListFromMap(*found, keys);
      if (!inner.empty()) return inner;
    }
  }
  return Json::array();
}

QList<RecommendationFeedItem> RecommendationService::extractFeedItems(const std::optional<Json>& decoded) {
  if (!decoded) return {};
  const Json found = extractListFromMap(*decoded, {"items", "data", "result"});
  QList<RecommendationFeedItem> items;
  // A top-level array always leaves found empty, because the search accepts objects only, so this
  // branch handles every answer that is itself a list.
  if (found.empty() && decoded->is_array()) {
    // A bare list is taken on its ids alone.
    for (const Json& element : *decoded) {
      if (!element.is_object()) continue;
      RecommendationFeedItem item = RecommendationFeedItem::fromJson(element);
      if (!item.contentId.trimmed().isEmpty()) items << std::move(item);
    }
    return items;
  }
  for (const Json& element : found) {
    if (!element.is_object()) continue;
    RecommendationFeedItem item = RecommendationFeedItem::fromJson(element);
    // Entries of a wrapped answer need a type as well as an id; the bare list above keeps those
    // without a type.
    if (!item.contentId.trimmed().isEmpty() && !item.contentType.trimmed().isEmpty()) items << std::move(item);
  }
  return items;
}

QList<ArticleModel> RecommendationService::readNextToReadAnswer(const std::optional<Json>& decoded,
                                                                const QString& currentArticleId) {
  QList<ArticleModel> out;
  if (!decoded) return out;
  // Starting the set with the open article keeps it from being suggested after itself, through the
  // same check that removes repeats.
  QSet<QString> seen{currentArticleId.trimmed()};
  for (const Json& step : extractListFromMap(*decoded, {"steps"})) {
    if (!step.is_object()) continue;
    const Json* inner = record_values::firstMember(step, std::array<std::string_view, 2>{"item", "Item"});
    if (!inner || !inner->is_object()) continue;
    const RecommendationFeedItem item = RecommendationFeedItem::fromJson(*inner);
    if (item.contentType != u"article") continue;
    const QString id = item.contentId.trimmed();
    if (id.isEmpty() || seen.contains(id)) continue;
    seen.insert(id);
    out << item.toArticleModel();
    // Counted after the filters, so steps that were skipped do not use up places in the result.
    if (out.size() >= kNextToReadLimit) break;
  }
  return out;
}

// A 32-bit FNV-1a hash taken over UTF-16 units instead of bytes, relying on unsigned overflow to
// wrap. The key holds the hash and not the token itself, padded to eight hex digits, so 0xff is
// written as 000000ff. Any change to this calculation leaves the feeds stored so far unread.
QString RecommendationService::feedCacheKey(const QString& token) {
  quint32 hash = 2166136261u;
  for (const QChar unit : token) {
    hash ^= unit.unicode();
    hash *= 16777619u;
  }
  return QString::fromLatin1(kFeedCachePrefix) + QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
}

QString RecommendationService::nextToReadCacheKey(const QString& articleId) {
  // No token goes into this key, so a stored list can be found for a guest as well.
  return QString::fromLatin1(kNextToReadCachePrefix) + articleId.trimmed();
}

QString RecommendationService::feedCacheText(const RecommendationFeedResult& feed) {
  Json items = Json::array();
  for (const RecommendationFeedItem& item : feed.items) items.push_back(item.toJson());
  // fetchDailyFeed reads this time to tell whether the copy is from today. The id lists are stored
  // beside the items because readFeedCache prefers them to the ones it can rebuild.
  const Json stored{{"updatedAt", toStd(nowIso())},
                    {"recommendedArticleIds", idArray(feed.recommendedArticleIds)},
                    {"recommendedBookIds", idArray(feed.recommendedBookIds)},
                    {"recommendedCourseIds", idArray(feed.recommendedCourseIds)},
                    {"recommendedMediaIds", idArray(feed.recommendedMediaIds)},
                    {"items", std::move(items)}};
  return QString::fromUtf8(dumpJson(stored));
}

// None means that the text was missing, was not a JSON object or could not be read. An object
// without usable items still gives a feed, possibly an empty one.
std::optional<RecommendationFeedResult> RecommendationService::readFeedCache(const std::optional<QString>& stored) {
  try {
    const std::optional<Json> decoded = parseStored(stored);
    if (!decoded || !decoded->is_object()) return std::nullopt;
    QList<RecommendationFeedItem> items;
    if (const auto list = decoded->find("items"); list != decoded->end() && list->is_array())
      for (const Json& element : *list) {
        if (!element.is_object()) continue;
        RecommendationFeedItem item = RecommendationFeedItem::fromJson(element);
        if (!item.contentId.trimmed().isEmpty()) items << std::move(item);
      }
    // Built before the table below, whose pointers lead into this object.
    RecommendationFeedResult feed = RecommendationFeedResult::fromItems(std::move(items));
    // A list that was stored wins over the one rebuilt from the items.
    const std::pair<const char*, QStringList*> lists[] = {
        {"recommendedArticleIds", &feed.recommendedArticleIds},
        {"recommendedBookIds", &feed.recommendedBookIds},
        {"recommendedCourseIds", &feed.recommendedCourseIds},
        {"recommendedMediaIds", &feed.recommendedMediaIds},
    };
    for (const auto& [key, ids] : lists) {
      QStringList kept = storedIds(*decoded, key);
      // An absent or empty stored list leaves the ids derived from the items in place.
      if (!kept.isEmpty()) *ids = std::move(kept);
    }
    return feed;
  } catch (const std::exception& error) {
    warn("the cached feed could not be read:", error);
  }
  return std::nullopt;
}

QString RecommendationService::nextToReadCacheText(const QList<ArticleModel>& articles) {
  Json list = Json::array();
  for (const ArticleModel& article : articles) list.push_back(article.toJson());
  return QString::fromUtf8(dumpJson(Json{{"updatedAt", toStd(nowIso())}, {"articles", std::move(list)}}));
}

QList<ArticleModel> RecommendationService::readNextToReadCache(const std::optional<QString>& stored) {
  QList<ArticleModel> out;
  const std::optional<Json> decoded = parseStored(stored);
  if (!decoded || !decoded->is_object()) return out;
  const auto list = decoded->find("articles");
  if (list == decoded->end() || !list->is_array()) return out;
  for (const Json& element : *list) {
    if (!element.is_object()) continue;
    // Caught per element, so one broken article costs only itself and the rest of the list is
    // still read.
    try {
      out << ArticleModel::fromJson(element);
    } catch (const std::exception&) {
      continue;
    }
    // The limit holds on reading too, so a longer stored list is cut down to it.
    if (out.size() >= kNextToReadLimit) break;
  }
  return out;
}

std::optional<Json> RecommendationService::eventBody(const QString& contentId, const QString& contentType,
                                                     const QString& eventType, const Json& metadata,
                                                     const QString& source, std::optional<qint64> percent,
                                                     std::optional<qint64> seconds,
                                                     const std::optional<QString>& reason) {
  const QString event = eventType.trimmed().toLower();
  const QString type = contentType.trimmed().toLower();
  const QString id = contentId.trimmed();
  // The type is compared after trimming and lower-casing, so the caller's spelling of case does
  // not matter. Without an event name, an id or a known type there is no event at all.
  if (event.isEmpty() || id.isEmpty() || !RecommendationFeedItem::contentTypes().contains(type)) return std::nullopt;
  Json body{{"eventType", toStd(event)}, {"contentType", toStd(type)}, {"contentId", toStd(id)}};
  if (const QString from = source.trimmed(); !from.isEmpty()) body["source"] = toStd(from);
  // Percent is pulled into range, so 130 is sent as 100 and -5 as 0. Negative seconds are left out
  // instead, as no value could stand in for them.
  if (percent) body["percent"] = std::clamp<qint64>(*percent, 0, 100);
  if (seconds && *seconds >= 0) body["seconds"] = *seconds;
  if (reason && !reason->trimmed().isEmpty()) body["reason"] = toStd(reason->trimmed());
  // The metadata travels as JSON text inside a string member, not as a nested object, and is
  // omitted when empty.
  if (metadata.is_object() && !metadata.empty()) body["metadataJson"] = dumpJson(metadata).toStdString();
  return body;
}

// --- The feed ------------------------------------------------------------------

QCoro::Task<Feed> RecommendationService::fetchFeed(int items) {
  // Copied before the first suspension, so the request below does not read the member after the
  // service may have gone.
  const std::shared_ptr<HttpClient> client = client_;
  const std::optional<QString> token = co_await readToken();
  // A guest gets no cached feed either, because the cache key is made from the token.
  if (!token) co_return std::nullopt;
  const QString cacheKey = feedCacheKey(*token);
  try {
    QUrl url(ApiConfig::apiUrl(QStringLiteral("/api/recommendations/feed")));
    QUrlQuery query;
    // A count outside the allowed range is replaced by the nearest bound instead of being refused.
    query.addQueryItem(QStringLiteral("take"), QString::number(qBound(kMinFeedItems, items, kMaxFeedItems)));
    url.setQuery(query);
    HttpRequest request(QStringLiteral("GET"), url);
    request.headers() = jsonHeaders(*token);
    const HttpResponse response = co_await exchange(client, std::move(request));
    if (response.statusCode == 200) {
      QList<RecommendationFeedItem> found = extractFeedItems(decodeJsonBody(response.body));
      // An answer without usable items does not overwrite the cache; the older feed is kept and
      // returned below.
      if (!found.isEmpty()) {
        const RecommendationFeedResult feed = RecommendationFeedResult::fromItems(std::move(found));
        // Waiting here means the copy has been written, or its failure logged, before the caller
        // gets the feed. A failed write does not cost the fetched result.
        QCoro::Task<void> saving = writeStored(cacheKey, feedCacheText(feed));
        co_await saving;
        co_return feed;
      }
    }
  } catch (const std::exception& error) {
    warn("the feed could not be fetched:", error);
  }
  // Reached after another status, an answer without items or a caught failure.
  const std::optional<QString> stored = co_await readStored(cacheKey);
  co_return readFeedCache(stored);
}

QCoro::Task<Feed> RecommendationService::fetchDailyFeed() {
  // Lets the coroutine notice that the service was destroyed while it was suspended. The waits for
  // the token and the cache are each followed by a check, because fetchFeed and dailyFeeds_ need a
  // living service; a new wait before them needs one too.
  const std::weak_ptr<int> life = life_;
  const std::optional<QString> token = co_await readToken();
  if (life.expired()) co_return std::nullopt;
  if (!token) {
    // Without a token there is no key for a stored copy or a shared fetch. fetchFeed reads the
    // token once more and gives none if it is still missing.
    QCoro::Task<Feed> none = fetchFeed(kDailyFeedItems);
    co_return co_await none;
  }
  const QString cacheKey = feedCacheKey(*token);
  const std::optional<QString> stored = co_await readStored(cacheKey);
  if (life.expired()) co_return std::nullopt;
  const QDate today = Clock::current().nowLocal().date();
  try {
    const std::optional<Json> decoded = parseStored(stored);
    if (decoded && decoded->is_object()) {
      const Json* at = record_values::member(*decoded, "updatedAt");
      const std::optional<QString> text = at ? record_values::textForm(*at) : std::nullopt;
      const std::optional<RecordDateTime> saved = text ? RecordDateTime::parseIso(text->trimmed()) : std::nullopt;
      // A time that is missing or cannot be parsed becomes an invalid QDateTime, so such a copy
      // counts as not from today and is fetched anew.
      const QDateTime savedAt =
          saved ? QDateTime::fromMSecsSinceEpoch(saved->millisSinceEpoch(), Qt::UTC) : QDateTime();
      // Freshness goes by the local calendar day, not by age: a copy saved at 23:50 is out of date
      // at 00:10. The stored UTC time has to be moved to the local zone first, since 20:30 UTC is
      // already 01:30 of the next day at UTC+5.
      if (savedAt.isValid() && savedAt.toTimeZone(Clock::current().timeZone()).date() == today)
        co_return readFeedCache(stored);
    }
  } catch (const std::exception& error) {
    warn("the cached feed's day could not be read:", error);
  }
  // The key joins the token's cache key with the local day, so callers share a fetch only when
  // both agree, and another account or a new day starts its own.
  const QString flightKey = cacheKey + u'.' + QString::number(today.year()) + u'-' + QString::number(today.month()) +
                            u'-' + QString::number(today.day());
  auto flight = dailyFeeds_.find(flightKey);
  if (flight == dailyFeeds_.end()) {
    // The entry goes in before the task is spawned, so a caller arriving meanwhile finds it and
    // waits instead of sending a second request.
    flight = dailyFeeds_.emplace(flightKey, Completion<Feed>()).first;
    spawn(settleDaily(flight->second, fetchFeed(kDailyFeedItems)), QStringLiteral("read the daily feed"));
  }
  // Copied out of the map so that the wait below uses neither the iterator nor the service once it
  // is suspended.
  const Completion<Feed> shared = flight->second;
  co_return co_await shared;
}

// --- Next to read ----------------------------------------------------------------

QCoro::Task<QList<ArticleModel>> RecommendationService::fetchNextToReadArticles(QString currentArticleId) {
  const std::shared_ptr<HttpClient> client = client_;
  const QString id = currentArticleId.trimmed();
  if (id.isEmpty()) co_return QList<ArticleModel>();
  const QString cacheKey = nextToReadCacheKey(id);
  const std::optional<QString> token = co_await readToken();
  // A guest skips the request but still reaches the stored list below, unlike in fetchFeed.
  if (token) {
    try {
      // The id becomes part of the path, so it is encoded to keep a slash or question mark inside
      // it from splitting the address.
      const QUrl url(
          ApiConfig::apiUrl(QStringLiteral("/api/recommendations/next-to-read/article/") + encodePathSegment(id)));
      HttpRequest request(QStringLiteral("GET"), url);
      request.headers() = jsonHeaders(*token);
      const HttpResponse response = co_await exchange(client, std::move(request));
      if (response.statusCode == 200) {
        const QList<ArticleModel> articles = readNextToReadAnswer(decodeJsonBody(response.body), id);
        // As with the feed, only a list with entries replaces the stored one.
        if (!articles.isEmpty()) {
          QCoro::Task<void> saving = writeStored(cacheKey, nextToReadCacheText(articles));
          co_await saving;
          co_return articles;
        }
      }
    } catch (const std::exception& error) {
      warn("the next articles could not be fetched:", error);
    }
  }
  const std::optional<QString> stored = co_await readStored(cacheKey);
  co_return readNextToReadCache(stored);
}

// --- Ranking -------------------------------------------------------------------------

QList<ArticleModel> RecommendationService::rankArticlesByRecommendationIds(const QList<ArticleModel>& articles,
                                                                           const QStringList& ids) {
  // Empty ids get no shortcut here, unlike for books and courses: rankById still runs, keeps the
  // order and drops blank and repeated ids.
  if (articles.isEmpty()) return {};
  return rankById(articles, ids, [](const ArticleModel& a) -> const QString& { return a.id; });
}

QList<BookModel> RecommendationService::rankBooksByRecommendationIds(const QList<BookModel>& books,
                                                                     const QStringList& ids) {
  if (books.isEmpty()) return {};
  // Without ids the list comes back untouched, so entries with blank or repeated ids stay in; with
  // ids, rankById removes them.
  if (ids.isEmpty()) return books;
  return rankById(books, ids, [](const BookModel& b) -> const QString& { return b.id; });
}

QList<Course> RecommendationService::rankCoursesByRecommendationIds(const QList<Course>& courses,
                                                                    const QStringList& ids) {
  if (courses.isEmpty()) return {};
  if (ids.isEmpty()) return courses;
  return rankById(courses, ids, [](const Course& c) -> const QString& { return c.courseId; });
}

// --- Tracking ----------------------------------------------------------------------

QCoro::Task<void> RecommendationService::trackEvent(QString contentId, QString contentType, QString eventType,
                                                    Json metadata, QString source, std::optional<qint64> percent,
                                                    std::optional<qint64> seconds, std::optional<QString> reason) {
  // The arguments are taken by value because the task is spawned and may still run after the
  // tracking call has returned and its objects are gone.
  const std::shared_ptr<HttpClient> client = client_;
  try {
    const std::optional<Json> body =
        eventBody(contentId, contentType, eventType, metadata, source, percent, seconds, reason);
    // Checked before the token is read, so an event that cannot be sent costs no storage access.
    if (!body) co_return;
    const std::optional<QString> token = co_await readToken();
    // Nothing is sent for a guest.
    if (!token) co_return;
    HttpRequest request(QStringLiteral("POST"), QUrl(ApiConfig::apiUrl(QStringLiteral("/api/recommendations/events"))));
    request.headers() = jsonHeaders(*token);
    request.setBody(dumpJson(*body));
    // The answer is read to its end and then ignored whatever its status, so an event the server
    // refuses is not sent again.
    const HttpResponse response = co_await exchange(client, std::move(request));
    (void)response;
  } catch (const std::exception& error) {
    warn("an event was not sent:", error);
  }
}

// Hands the task over and returns without waiting for it; trackEvent catches its own errors, so
// the label mainly tells the tasks apart.
void RecommendationService::send(QCoro::Task<void> event, const char* what) {
  spawn(std::move(event), QString::fromLatin1(what));
}

void RecommendationService::trackBookOpen(const BookModel& book, const QString& source) {
  // Recorded apart from the event, so it also happens for a guest, for whom trackEvent sends
  // nothing.
  HomeInterestService::instance().recordBook(book);
  Json metadata = Json::object();
  // Without a category the metadata stays an empty object, which eventBody leaves out of the body.
  if (book.categoryId && !book.categoryId->isEmpty()) metadata["categoryId"] = toStd(*book.categoryId);
  send(trackEvent(book.id, QStringLiteral("book"), QStringLiteral("open"), std::move(metadata), source),
       "track a book open");
}

void RecommendationService::trackArticleOpen(const ArticleModel& article, const QString& source) {
  HomeInterestService::instance().recordArticle(article);
  Json metadata = Json::object();
  if (article.categoryId) metadata["categoryId"] = toStd(*article.categoryId);
  if (article.articleType) metadata["articleType"] = toStd(*article.articleType);
  send(trackEvent(article.id, QStringLiteral("article"), QStringLiteral("open"), std::move(metadata), source),
       "track an article open");
}

void RecommendationService::trackCourseOpen(const Course& course, const QString& contentType, const QString& source) {
  // Only courses recognised as media summaries count towards the home interests. This does not
  // depend on contentType, so the interest is recorded even when eventBody turns the type down.
  if (MediaBookSummary::matches(course.title, course.categoryName))
    HomeInterestService::instance().recordMediaSummary(MediaBookSummary(course).id());
  Json metadata = Json::object();
  if (course.categoryId) metadata["categoryId"] = toStd(*course.categoryId);
  if (course.categoryName) metadata["categoryName"] = toStd(*course.categoryName);
  // Added unconditionally, so a course event always carries metadata.
  metadata["title"] = toStd(course.title);
  send(trackEvent(course.courseId, contentType, QStringLiteral("open"), std::move(metadata), source),
       "track a course open");
}

void RecommendationService::trackSongOpen(const KazakhSongItem& song) {
  send(trackEvent(song.id, QStringLiteral("song"), QStringLiteral("open"), songMetadata(song), kSongsSource),
       "track a song open");
}

void RecommendationService::trackSongSkipped(const KazakhSongItem& song, qint64 percentListened,
                                             qint64 secondsListened) {
  // The figures are passed as measured; eventBody limits the percent to 0 to 100 and drops
  // negative seconds.
  send(trackEvent(song.id, QStringLiteral("song"), QStringLiteral("skip"), songMetadata(song), kSongsSource,
                  percentListened, secondsListened),
       "track a skipped song");
}

void RecommendationService::trackSongCompleted(const KazakhSongItem& song, qint64 secondsListened) {
  // A completed song is reported as 100 percent whatever number of seconds was heard, and the
  // seconds are sent beside it.
  send(trackEvent(song.id, QStringLiteral("song"), QStringLiteral("complete"), songMetadata(song), kSongsSource, 100,
                  secondsListened),
       "track a completed song");
}

}  // namespace maralen
