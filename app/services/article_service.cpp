/*
 * Fetches, creates and edits articles over HTTP and keeps offline copies of them in the
 * preferences store. A fetched detail is decoded and then stored in the background: its JSON lies
 * under a key of its own, while one shared index records when it was cached, read, completed or
 * evicted. Changes to that index run one after another through changeIndex. The clean-up turns
 * expired entries into tombstones and prunes old ones, and the prefetch cleans up, lists, orders
 * the candidates and fetches details until enough have content. Requests need the client, which
 * dispose() closes and drops.
 */
#include "services/article_service.h"

#include "config/api_config.h"
#include "models/record_values.h"
#include "services/article_thumbnail_cache_service.h"
#include "services/auth_required_exception.h"
#include "services/offline_snapshot_service.h"
#include "services/routing_http_client.h"
#include "storage/prefs_store.h"
#include "storage/serial_queue.h"
#include "storage/token_store.h"
#include "storage/utf8_text.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"
#include "utils/path_segment.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace maralen {

// The process-wide run flags and the one writer of the index, in the
// application context.
struct ArticleService::Cleanup {
  bool running = false;
};

// Kept apart from the clean-up flag because a prefetch waits for a clean-up of its own: with one
// shared flag, runCleanup would find it raised and return 0 without doing anything.
struct ArticleService::Prefetch {
  bool running = false;
};

struct ArticleService::IndexChain {
  SerialQueue queue;
};

namespace {

const QString kArticlesPath = QStringLiteral("/api/Articles");

QString indexKey() {
  return QString::fromLatin1(ArticleService::kIndexKey);
}

// The article's JSON has its own key, so a large body is not rewritten when the index changes.
// Callers pass the trimmed id; an untrimmed one would name a different key.
QString articleKey(const QString& id) {
  return QString::fromLatin1(ArticleService::kArticleKeyPrefix) + id;
}

void warn(const char* what, std::exception_ptr error) {
  // Messages name statuses, hosts and server texts; never a request's
  // headers, so never the token.
  qWarning().noquote() << "[Articles]" << what << describeException(error);
}

HttpHeaders acceptHeaders() {
  return HttpHeaders{{QStringLiteral("Accept"), QStringLiteral("application/json")}};
}

// Without a token the Authorization header is left out altogether, and the server decides whether
// to take the request.
HttpHeaders jsonHeaders(const std::optional<QString>& token) {
  HttpHeaders headers{{QStringLiteral("Accept"), QStringLiteral("application/json")},
                      {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  if (token) headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
  return headers;
}

QUrl articleUrl(const QString& id, const QString& suffix = QString()) {
  // The id becomes one path segment or nothing: "/", "." and ".." can never
  // reach another path.
  return QUrl(ApiConfig::apiUrl(kArticlesPath + QLatin1Char('/') + encodePathSegment(id) + suffix));
}

// The coroutine holds the client by value, so the object outlives the request even if dispose()
// drops the service's own pointer while this is suspended.
QCoro::Task<HttpResponse> exchange(std::shared_ptr<HttpClient> client, HttpRequest request) {
  StreamedResponse response = co_await client->send(std::move(request));
  co_return co_await readFully(std::move(response));
}

// A store that fails, a missing token and a blank one all come out as no token, so the caller
// never sees an exception from here.
QCoro::Task<std::optional<QString>> readToken() {
  try {
    std::shared_ptr<TokenStore> tokens = co_await TokenStore::getInstance();
    const std::optional<QString> token = co_await tokens->readToken();
    if (token && !token->trimmed().isEmpty()) co_return token->trimmed();
  } catch (...) {
    warn("the token could not be read:", std::current_exception());
  }
  co_return std::nullopt;
}

std::optional<QString> trimmedText(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace

// --- Readers and writers without I/O -------------------------------------------

QUrl ArticleService::articlesUrl(int pageSize, const ArticleListQuery& query) {
  // Values are percent-encoded before they are joined, so a category "a&b" becomes slug=a%26b and
  // cannot start a parameter of its own. Filters that are empty, and a skip of 0, are left out:
  // page size 20 with skip 40 gives take=20&skip=40.
  QStringList items;
  const auto add = [&items](const char* name, const QString& value) {
    items << QString::fromLatin1(name) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
  };
  add("take", QString::number(pageSize));
  if (query.skip > 0) add("skip", QString::number(query.skip));
  if (query.includeContent) add("includeContent", QStringLiteral("true"));
  if (!query.categorySlug.isEmpty()) add("slug", query.categorySlug);
  if (!query.type.isEmpty()) add("type", query.type);
  if (!query.author.isEmpty()) add("author", query.author);
  QUrl url(ApiConfig::apiUrl(kArticlesPath));
  url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
  return url;
}

// Takes a bare array, or the first of the four keys that holds an array; a key with another kind
// of value is passed over. An unknown shape gives an empty array, so the caller sees no articles
// rather than an error.
Json ArticleService::extractArticleList(const Json& decoded) {
  if (decoded.is_array()) return decoded;
  if (decoded.is_object())
    for (const char* key : {"items", "data", "result", "articles"})
      if (const auto found = decoded.find(key); found != decoded.end() && found->is_array()) return *found;
  return Json::array();
}

QList<ArticleModel> ArticleService::decodeArticleList(const QByteArray& body) {
  // Two kinds of bad answer are told apart: bytes that are not UTF-8 throw, while blank text or
  // broken JSON gives an empty list. A 200 answer carrying an HTML page therefore reads as no
  // articles.
  const std::optional<QString> text = strictUtf8(body);
  if (!text) throw FormatError(QStringLiteral("the article list is not UTF-8"));
  const QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return {};
  Json decoded;
  try {
    decoded = parseJsonBounded(trimmed);
  } catch (const FormatError&) {
    return {};
  }
  // An element that does not read as an article costs only itself.
  return ArticleModel::listFromJson(extractArticleList(decoded));
}

std::optional<Json> ArticleService::extractArticleMap(const Json& decoded) {
  // A wrapper key wins over the outer object, so {"data": {...}} gives the inner object. The outer
  // object counts as the article itself when it has an id or a title; something like {"ok": true}
  // gives nothing.
  if (!decoded.is_object()) return std::nullopt;
  for (const char* key : {"data", "result", "item", "article"})
    if (const auto found = decoded.find(key); found != decoded.end() && found->is_object()) return *found;
  if (decoded.contains("id") || decoded.contains("title")) return decoded;
  return std::nullopt;
}

std::optional<ArticleModel> ArticleService::decodeArticleDetail(const QByteArray& body) {
  // Follows the list decoder: bytes that are not UTF-8 throw, while an empty body, broken JSON or
  // an object that is no article gives none. An empty body is normal after a write answered with
  // 204.
  const std::optional<QString> text = strictUtf8(body);
  if (!text) throw FormatError(QStringLiteral("the article answer is not UTF-8"));
  const QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  Json decoded;
  try {
    decoded = parseJsonBounded(trimmed);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  const std::optional<Json> map = extractArticleMap(decoded);
  if (!map) return std::nullopt;
  return ArticleModel::fromJson(*map);
}

QString ArticleService::safeBodySnippet(const QByteArray& body) {
  // The lenient decoding replaces bad bytes instead of throwing, so building an error text cannot
  // fail with a second error. The result has at most kSnippetLength UTF-16 units plus the three
  // dots.
  const QString text = QString::fromUtf8(body).trimmed();
  if (text.size() <= kSnippetLength) return text;
  return text.left(kSnippetLength) + QStringLiteral("...");
}

QString ArticleService::normalizeMediaPath(const QString& path) {
  // The steps build on each other: quotes come off first so the prefixes stand at the front, and
  // backslashes turn before the prefix tests, which look for forward slashes. For example
  // 'wwwroot\img\a.png' in quotes becomes wwwroot/img/a.png and then /img/a.png.
  QString out = path.trimmed();
  if (out.isEmpty()) return out;
  if (out.size() >= 2) {
    const QChar first = out.front();
    // One matching pair of quotes is removed; the size test keeps a lone quote character from
    // being taken for both ends.
    if ((first == u'"' || first == u'\'') && out.back() == first) out = out.mid(1, out.size() - 2).trimmed();
  }
  out.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Dropping one character from "~/img/a.png" leaves the rooted "/img/a.png", whereas dropping two
  // from "./img/a.png" leaves the relative "img/a.png".
  if (out.startsWith(QLatin1String("~/"))) out.remove(0, 1);
  if (out.startsWith(QLatin1String("./"))) out.remove(0, 2);
  // The eight characters are "wwwroot/" itself, slash included, so a single slash is put back in
  // front of the rest.
  if (out.startsWith(QLatin1String("wwwroot/"), Qt::CaseInsensitive)) out = QLatin1Char('/') + out.mid(8);
  return out;
}

// --- Requests ----------------------------------------------------------------------

ArticleService::ArticleService() : client_(RoutingHttpClient::create()) {}

ArticleService::~ArticleService() {
  dispose();
}

// Closing comes before the reset because running requests hold their own references to the client,
// so dropping this one would not end it. The empty pointer then makes a second call do nothing and
// makes requestClient throw.
void ArticleService::dispose() {
  if (client_) {
    client_->close();
    client_.reset();
  }
}

// Returns a shared reference rather than a plain one, so a caller can keep using the client across
// its waits after dispose() has emptied the member.
std::shared_ptr<HttpClient> ArticleService::requestClient() const {
  if (!client_) throw StateError(QStringLiteral("the article service is closed"));
  return client_;
}

QCoro::Task<QList<ArticleModel>> ArticleService::fetchArticles(int pageSize, ArticleListQuery query) {
  const std::shared_ptr<HttpClient> client = requestClient();
  HttpRequest request(QStringLiteral("GET"), articlesUrl(pageSize, query));
  request.headers() = acceptHeaders();
  request.setDeadlineMs(kRequestDeadlineMs);
  const HttpResponse response = co_await exchange(client, std::move(request));
  if (response.statusCode != 200)
    throw ArticleServiceException(QStringLiteral("Failed to fetch articles: %1").arg(response.statusCode));
  // Lists with content run to megabytes: decoded off the UI thread.
  std::function<QList<ArticleModel>()> decode = [body = response.body]() { return decodeArticleList(body); };
  co_return co_await runOnWorker<QList<ArticleModel>>(nullptr, std::move(decode));
}

QCoro::Task<QList<ArticleModel>> ArticleService::fetchArticlesByType(QString type) {
  ArticleListQuery query;
  query.type = std::move(type);
  co_return co_await fetchArticles(8, std::move(query));
}

QCoro::Task<QList<ArticleModel>> ArticleService::fetchArticlesByAuthor(QString author) {
  ArticleListQuery query;
  query.author = std::move(author);
  co_return co_await fetchArticles(24, std::move(query));
}

QCoro::Task<std::optional<ArticleModel>> ArticleService::fetchArticle(QString id) {
  co_return co_await fetchArticleWithin(std::move(id), kRequestDeadlineMs);
}

// A blank id gives none without a request. Any status but 200 throws, so none after a request
// means that the answer was readable as text but held no article.
QCoro::Task<std::optional<ArticleModel>> ArticleService::fetchArticleWithin(QString id, qint64 deadlineMs) {
  const QString trimmed = id.trimmed();
  if (trimmed.isEmpty()) co_return std::nullopt;
  const std::shared_ptr<HttpClient> client = requestClient();
  HttpRequest request(QStringLiteral("GET"), articleUrl(trimmed));
  request.headers() = acceptHeaders();
  request.setDeadlineMs(deadlineMs);
  const HttpResponse response = co_await exchange(client, std::move(request));
  if (response.statusCode != 200)
    throw ArticleServiceException(QStringLiteral("Failed to fetch article: %1").arg(response.statusCode));
  std::optional<ArticleModel> article = decodeArticleDetail(response.body);
  // The caller gets the article without waiting for the store. storeArticle logs its own failures,
  // so a full or broken store does not turn a good fetch into an error.
  if (article) spawn(storeArticle(*article), QStringLiteral("store an article offline"));
  co_return article;
}

// The client is requested inside the try block, so even a closed service ends in a log line here,
// not in an exception for the reader's screen.
QCoro::Task<void> ArticleService::recordRead(QString id) {
  const QString trimmed = id.trimmed();
  if (trimmed.isEmpty()) co_return;
  try {
    const std::shared_ptr<HttpClient> client = requestClient();
    HttpRequest request(QStringLiteral("POST"), articleUrl(trimmed, QStringLiteral("/read")));
    request.headers() = acceptHeaders();
    co_await exchange(client, std::move(request));
  } catch (...) {
    // The read mark is a hint to the server: nothing depends on it.
    warn("the read mark was not sent:", std::current_exception());
  }
}

namespace {

struct UpdateAttempt {
  QString method;
  QUrl url;
  Json body;
};

QCoro::Task<HttpResponse> sendJsonRequest(std::shared_ptr<HttpClient> client, UpdateAttempt attempt,
                                          std::optional<QString> token) {
  HttpRequest request(attempt.method, attempt.url);
  request.headers() = jsonHeaders(token);
  request.setBody(dumpJson(attempt.body));
  co_return co_await exchange(std::move(client), std::move(request));
}

}  // namespace

// The caller supplies the token, and a blank one fails before anything is sent. None as the result
// does not mean failure: the article was created, but the answer, such as a 204 with no body, did
// not carry it.
QCoro::Task<std::optional<ArticleModel>> ArticleService::createArticle(QString title, QString contentJson,
                                                                       QString thumbnailUrl, QString token) {
  const QString bearer = token.trimmed();
  if (bearer.isEmpty()) throw AuthRequiredException(QStringLiteral("Authorization required"));
  const std::shared_ptr<HttpClient> client = requestClient();
  Json body{{"title", toStd(title)}, {"contentJson", toStd(contentJson)}, {"isActive", true}};
  if (const QString thumbnail = thumbnailUrl.trimmed(); !thumbnail.isEmpty())
    body["thumbnailUrl"] = toStd(normalizeMediaPath(thumbnail));
  const UpdateAttempt attempt{QStringLiteral("POST"), QUrl(ApiConfig::apiUrl(kArticlesPath)), std::move(body)};
  const HttpResponse response = co_await sendJsonRequest(client, attempt, bearer);
  const int status = response.statusCode;
  if (status == 200 || status == 201 || status == 204) co_return decodeArticleDetail(response.body);
  if (status == 401 || status == 403) throw AuthRequiredException(QStringLiteral("Authorization required"));
  // Both values go in through one arg call, so a "%1" or "%2" inside the server's text stays as it
  // is and is not taken for a placeholder.
  throw ArticleServiceException(
      QStringLiteral("Create article failed: %1 %2").arg(QString::number(status), safeBodySnippet(response.body)));
}

QCoro::Task<std::optional<ArticleModel>> ArticleService::updateArticleContent(ArticleContentUpdate update) {
  const QString id = update.id.trimmed();
  if (id.isEmpty()) throw ArticleServiceException(QStringLiteral("Article ID missing"));
  // Taken before the first wait, so a closed service fails at once, and the same client then
  // serves the whole series of attempts.
  const std::shared_ptr<HttpClient> client = requestClient();
  const QUrl itemUrl = articleUrl(id);
  const QUrl contentUrl = articleUrl(id, QStringLiteral("/content"));
  const std::optional<QString> token = co_await readToken();

  Json body{{"id", toStd(id)},
            {"title", toStd(update.title.trimmed())},
            {"contentJson", toStd(update.contentJson)},
            {"isActive", update.isActive}};
  const std::pair<const char*, QString> optional[] = {
      {"summary", update.summary.trimmed()},
      {"thumbnailUrl", normalizeMediaPath(update.thumbnailUrl)},
      {"coverImageUrl", normalizeMediaPath(update.coverImageUrl)},
      {"author", update.author.trimmed()},
      {"tags", update.tags.trimmed()},
      {"contentTags", update.contentTags.trimmed()},
  };
  // A field left blank is not sent at all, rather than sent as empty text, so the request by
  // itself does not tell the server to clear it.
  for (const auto& [key, value] : optional)
    if (!value.isEmpty()) body[key] = toStd(value);

  // Servers of different versions take the edit at different addresses.
  const QList<UpdateAttempt> attempts = {
      {QStringLiteral("PUT"), itemUrl, body},
      {QStringLiteral("PATCH"), itemUrl, body},
      {QStringLiteral("PUT"), contentUrl, body},
      {QStringLiteral("PATCH"), contentUrl, body},
  };
  // The last status and body outlive the loop so that the final error can quote the attempt that
  // ended the series.
  int lastStatus = 0;
  QByteArray lastBody;
  for (const UpdateAttempt& attempt : attempts) {
    const HttpResponse response = co_await sendJsonRequest(client, attempt, token);
    lastStatus = response.statusCode;
    lastBody = response.body;
    if (lastStatus == 200 || lastStatus == 201 || lastStatus == 202 || lastStatus == 204)
      co_return decodeArticleDetail(response.body);
    if (lastStatus == 401 || lastStatus == 403)
      throw AuthRequiredException(QStringLiteral("Өңдеуге рұқсат жоқ (%1). %2")
                                      .arg(QString::number(lastStatus), safeBodySnippet(response.body)));
    // Only 404 and 405 say that this address or method is not offered, so only they lead to the
    // next attempt. If PUT on the item gives 405, PATCH gives 404 and PUT on /content gives 200,
    // the third answer is decoded; a 500 on the first would stop there, so a failing server is not
    // sent the same edit again.
    if (lastStatus != 404 && lastStatus != 405) break;
  }
  throw ArticleServiceException(
      QStringLiteral("Update article failed: %1 %2").arg(QString::number(lastStatus), safeBodySnippet(lastBody)));
}

// --- The index and its entries -----------------------------------------------------

Json ArticleService::readIndex(const std::optional<QString>& stored) {
  // Missing, blank, broken or non-object text all read as an empty index. Callers can then add
  // entries without checking, and the next save replaces the unreadable text.
  if (!stored || stored->trimmed().isEmpty()) return Json::object();
  try {
    Json index = parseJsonBounded(*stored);
    if (index.is_object()) return index;
  } catch (const FormatError&) {
  }
  return Json::object();
}

// Returns a copy, so changing the result does not touch the index; callers must assign it back. An
// unknown id and an entry that is not an object both give an empty object, which the readers below
// take as nothing recorded.
Json ArticleService::entryOf(const Json& index, const QString& id) {
  if (!index.is_object()) return Json::object();
  const auto found = index.find(toStd(id));
  if (found == index.end() || !found->is_object()) return Json::object();
  return *found;
}

// Reads whole numbers, reals and numbers written as text, and gives none for booleans, null and
// the rest. Both 1500 and " 1500 " give 1500, 2.5 rounds to 3, and "1e3" fails as a whole number
// but succeeds as a real, giving 1000.
std::optional<qint64> ArticleService::entryInt(const Json& entry, const char* field) {
  if (!entry.is_object()) return std::nullopt;
  const auto found = entry.find(field);
  if (found == entry.end()) return std::nullopt;
  const Json& value = *found;
  if (value.is_number_integer()) {
    // An unsigned value above the qint64 maximum would wrap to a negative time when converted, so
    // it is refused first.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
      return std::nullopt;
    return value.get<qint64>();
  }
  const auto fromReal = [](double real) -> std::optional<qint64> {
    // Out of range and not-a-number values are no instant at all.
    if (!std::isfinite(real) || std::fabs(real) >= 9.2e18) return std::nullopt;
    return qint64(std::llround(real));
  };
  if (value.is_number_float()) return fromReal(value.get<double>());
  if (value.is_string()) {
    const QString text = fromStd(value.get<std::string>()).trimmed();
    bool ok = false;
    const qint64 whole = text.toLongLong(&ok);
    if (ok) return whole;
    const double real = text.toDouble(&ok);
    if (ok) return fromReal(real);
  }
  return std::nullopt;
}

// Text counts as true only when it spells "true", in any case and with spaces around it, so "1" as
// text is false while the number 1 is true. A missing or unknown value is false.
bool ArticleService::entryHasContent(const Json& entry) {
  if (!entry.is_object()) return false;
  const auto found = entry.find("hasContent");
  if (found == entry.end()) return false;
  if (found->is_boolean()) return found->get<bool>();
  if (found->is_string()) return fromStd(found->get<std::string>()).trimmed().toLower() == u"true";
  if (found->is_number_integer())
    return !(found->is_number_unsigned() ? found->get<std::uint64_t>() == 0 : found->get<qint64>() == 0);
  if (found->is_number_float()) return found->get<double>() != 0.0;
  return false;
}

// A tombstone does not expire again, or each clean-up would evict it anew and push its date
// forward. An entry with neither a positive expiry nor a positive completion time never expires,
// so unfinished articles stay.
bool ArticleService::isEntryExpired(const Json& entry, qint64 atMs) {
  if (!entry.is_object() || entry.empty() || entryInt(entry, "evictedAtUtcMs")) return false;
  std::optional<qint64> expiry;
  // A stored expiry wins; the completion time plus kCompletedKeepMs stands in for entries without
  // one. The comparison includes the limit: with an expiry of 5000 the entry is expired at 5000
  // but not at 4999.
  if (const auto after = entryInt(entry, "expireAfterUtcMs"); after && *after > 0)
    expiry = after;
  else if (const auto completed = entryInt(entry, "completedAtUtcMs"); completed && *completed > 0)
    expiry = *completed + kCompletedKeepMs;
  return expiry && atMs >= *expiry;
}

// Either sign is enough: a recorded completion stays valid even if a later report lowers
// lastReadPercent, as happens when a finished article is opened again from the top.
bool ArticleService::isCompletedEntry(const Json& entry) {
  return entryInt(entry, "completedAtUtcMs").value_or(0) >= 1 ||
         entryInt(entry, "lastReadPercent").value_or(0) >= kCompletedPercent;
}

// A cache time in the future is not fresh. With cachedAt 5000 and a clock set back to 4000 the
// difference would be negative and pass the age test, leaving the entry fresh until the clock
// caught up.
bool ArticleService::isEntryFreshWithContent(const Json& entry, qint64 nowMs) {
  const qint64 cachedAt = entryInt(entry, "cachedAtUtcMs").value_or(0);
  return entryHasContent(entry) && cachedAt > 0 && cachedAt <= nowMs && nowMs - cachedAt <= kFreshForMs;
}

// Works on the old entry rather than a new one, so the reading progress of a live entry survives a
// refresh of its article. Dates the article lacks leave the earlier ones in place.
Json ArticleService::cachedEntry(Json entry, const ArticleModel& article, const QString& id, qint64 nowMs) {
  if (!entry.is_object()) entry = Json::object();
  // Must be read before the mark is erased. If the old completion and expiry stayed on a revived
  // entry, the next expiry check could evict the article straight after it was stored.
  const bool wasTombstone = entryInt(entry, "evictedAtUtcMs").has_value();
  entry.erase("evictedAtUtcMs");
  if (wasTombstone) {
    // A revived article starts its reading afresh.
    entry.erase("completedAtUtcMs");
    entry.erase("expireAfterUtcMs");
    entry.erase("lastReadPercent");
  }
  const bool hadContent = entryHasContent(entry);
  entry["id"] = toStd(id);
  entry["cachedAtUtcMs"] = nowMs;
  entry["hasContent"] = article.hasContent() || hadContent;
  entry["title"] = toStd(article.displayTitle().trimmed());
  if (const auto published = trimmedText(article.publishedAt)) entry["publishedAt"] = toStd(*published);
  if (const auto updated = trimmedText(article.updatedAt)) entry["updatedAt"] = toStd(*updated);
  return entry;
}

// The percentage is clamped first, so 130 is stored as 100. The last position is overwritten even
// by a smaller one, while completion fields are added on reaching the threshold and not removed
// afterwards.
Json ArticleService::progressEntry(Json entry, const QString& id, int percent, qint64 nowMs) {
  if (!entry.is_object()) entry = Json::object();
  const int clamped = std::clamp(percent, 0, 100);
  entry["id"] = toStd(id);
  entry["lastReadAtUtcMs"] = nowMs;
  entry["lastReadPercent"] = clamped;
  if (clamped >= kCompletedPercent) {
    // The first completion time is kept, so opening a finished article again does not extend its
    // stay. Completed at 1000 and reported again at 5000, it still expires at 1000 plus
    // kCompletedKeepMs.
    const std::optional<qint64> earlier = entryInt(entry, "completedAtUtcMs");
    const qint64 completed = earlier ? *earlier : nowMs;
    entry["completedAtUtcMs"] = completed;
    entry["expireAfterUtcMs"] = completed + kCompletedKeepMs;
  }
  return entry;
}

// Leaves the completion time and percentage in the tombstone, so isCompletedEntry can still
// recognise a finished article and the prefetch does not download it again.
Json ArticleService::evictedEntry(Json entry, const QString& id, qint64 nowMs) {
  if (!entry.is_object()) entry = Json::object();
  entry["id"] = toStd(id);
  entry["hasContent"] = false;
  entry["evictedAtUtcMs"] = nowMs;
  entry.erase("cachedAtUtcMs");
  return entry;
}

// --- The offline cache -------------------------------------------------------------

namespace {

// A refused write becomes an exception, so an action in the index chain cannot go on as if its
// change had been kept.
QCoro::Task<void> saveIndex(PrefsStore prefs, Json index) {
  const QString text = QString::fromUtf8(dumpJson(index));
  auto saving = prefs.setString(indexKey(), text);
  if (!co_await saving) throw StateError(QStringLiteral("the article cache index was not stored"));
}

}  // namespace

ArticleService::Cleanup& ArticleService::cleanup() {
  return AppContext::current().get<Cleanup>();
}

// The index is one JSON text that is read, changed and written back whole, with waits in between.
// Without the queue two stores could both read {A}, then write {A, B} and {A, C}, and B would be
// lost. Every change must therefore read the index inside its action, not before it.
QCoro::Task<void> ArticleService::changeIndex(std::function<QCoro::Task<void>()> action) {
  SerialQueue& queue = AppContext::current().get<IndexChain>().queue;
  co_await queue.run<void>(std::move(action));
}

QCoro::Task<void> ArticleService::storeArticle(ArticleModel article) {
  const QString id = article.id.trimmed();
  if (id.isEmpty()) co_return;
  try {
    std::function<QCoro::Task<void>()> action = [id, article]() -> QCoro::Task<void> {
      PrefsStore prefs = co_await PrefsStore::getInstance();
      // The article goes in before its index entry. If that write is refused, the exception skips
      // the index, which then does not record a copy that was never stored.
      const QString text = QString::fromUtf8(dumpJson(article.toJson()));
      auto storing = prefs.setString(articleKey(id), text);
      if (!co_await storing) throw StateError(QStringLiteral("the article was not stored"));
      Json index = readIndex(prefs.getString(indexKey()));
      index[toStd(id)] = cachedEntry(entryOf(index, id), article, id, Clock::current().nowMs());
      co_await saveIndex(prefs, index);
    };
    co_await changeIndex(std::move(action));
  } catch (...) {
    warn("an article could not be stored offline:", std::current_exception());
  }
}

namespace {

// Turns the entry of `id` into a tombstone and removes what was stored of
// it: its JSON and its thumbnail file. Runs inside the index chain.
QCoro::Task<void> evictInChain(PrefsStore prefs, Json index, QString id, qint64 nowMs) {
  index[toStd(id)] = ArticleService::evictedEntry(ArticleService::entryOf(index, id), id, nowMs);
  // The index is saved last. If a removal throws, the stored entry is still the expired one, so a
  // later clean-up finds it and tries again.
  auto removing = prefs.remove(articleKey(id));
  co_await removing;
  auto deleting = ArticleThumbnailCacheService::instance().deleteThumbnailForArticle(id);
  co_await deleting;
  co_await saveIndex(prefs, std::move(index));
}

}  // namespace

// The expiry is judged at atMs, but the tombstone is dated by the clock at its turn in the queue.
// entryKey gives the index key to judge when that differs from the trimmed id; empty means the id
// itself.
QCoro::Task<bool> ArticleService::evictIfExpired(QString id, qint64 atMs, QString entryKey) {
  // The queued action returns nothing, so it reports through this shared flag. It is raised after
  // the eviction has saved the index, so true means that the tombstone was stored.
  auto evicted = std::make_shared<bool>(false);
  const QString judged = entryKey.isEmpty() ? id : entryKey;
  std::function<QCoro::Task<void>()> action = [id, judged, atMs, evicted]() -> QCoro::Task<void> {
    PrefsStore prefs = co_await PrefsStore::getInstance();
    Json index = readIndex(prefs.getString(indexKey()));
    // Read again inside the chain: a store or a progress report queued
    // before this turn may have changed the entry.
    if (!isEntryExpired(entryOf(index, judged), atMs)) co_return;
    co_await evictInChain(prefs, std::move(index), id, Clock::current().nowMs());
    *evicted = true;
  };
  co_await changeIndex(std::move(action));
  co_return *evicted;
}

// Works in two passes. The first reads the index outside the chain and just collects candidates;
// the changes then go through the chain and look at the entries again. The result counts
// evictions, not pruned tombstones.
QCoro::Task<int> ArticleService::removeExpiredEntries(qint64 atMs) {
  PrefsStore prefs = co_await PrefsStore::getInstance();
  const Json index = readIndex(prefs.getString(indexKey()));
  if (index.empty()) co_return 0;
  // Trimmed ids with the keys their entries are stored under.
  QList<std::pair<QString, QString>> expired;
  bool anyOld = false;
  for (auto it = index.begin(); it != index.end(); ++it) {
    const QString stored = fromStd(it.key());
    const QString id = stored.trimmed();
    if (id.isEmpty()) continue;
    const Json entry = it->is_object() ? *it : Json::object();
    const qint64 evictedAt = entryInt(entry, "evictedAtUtcMs").value_or(0);
    // A tombstone keeps its article from being served offline or taken from the snapshot again;
    // after kTombstoneKeepMs it is forgotten, and with it the record that the article was
    // finished.
    if (evictedAt > 0 && atMs - evictedAt >= kTombstoneKeepMs)
      anyOld = true;
    else if (isEntryExpired(entry, atMs))
      expired << std::pair{id, stored};
  }
  int removed = 0;
  for (const auto& [id, stored] : expired) {
    auto eviction = evictIfExpired(id, atMs, stored);
    if (co_await eviction) ++removed;
  }
  if (anyOld) {
    std::function<QCoro::Task<void>()> action = [atMs]() -> QCoro::Task<void> {
      PrefsStore store = co_await PrefsStore::getInstance();
      // Read afresh because the evictions above have rewritten the index, and other changes may
      // have been queued since. Filtering the first copy would undo them.
      Json current = readIndex(store.getString(indexKey()));
      Json kept = Json::object();
      bool pruned = false;
      for (auto it = current.begin(); it != current.end(); ++it) {
        const Json entry = it->is_object() ? *it : Json::object();
        const qint64 evictedAt = entryInt(entry, "evictedAtUtcMs").value_or(0);
        const bool old =
            !fromStd(it.key()).trimmed().isEmpty() && evictedAt > 0 && atMs - evictedAt >= kTombstoneKeepMs;
        if (old)
          pruned = true;
        else
          kept[it.key()] = *it;
      }
      if (pruned) co_await saveIndex(store, std::move(kept));
    };
    co_await changeIndex(std::move(action));
  }
  co_return removed;
}

QCoro::Task<int> ArticleService::cleanupExpiredOfflineArticles(bool force) {
  co_return co_await runCleanup(force);
}

QCoro::Task<int> ArticleService::runCleanup(bool force) {
  Cleanup& flag = cleanup();
  // There is no wait between this test and raising the flag, so a second call in the same context
  // cannot slip in between. It returns 0 at once and does not wait for the running clean-up.
  if (flag.running) co_return 0;
  flag.running = true;
  int removed = 0;
  try {
    const qint64 startedMs = Clock::current().nowMs();
    PrefsStore prefs = co_await PrefsStore::getInstance();
    const qint64 lastMs = prefs.getInt(QString::fromLatin1(kLastCleanupKey)).value_or(0);
    // A forced run ignores the interval, and so does a store without a recorded earlier run.
    if (force || lastMs <= 0 || startedMs - lastMs >= kCleanupIntervalMs) {
      auto removal = removeExpiredEntries(startedMs);
      removed = co_await removal;
      // The time is recorded after the work, so a run that throws during the removal leaves the
      // old time and the next call may try again at once.
      auto store = prefs.setInt(QString::fromLatin1(kLastCleanupKey), startedMs);
      co_await store;
    }
  } catch (...) {
    warn("the offline clean-up failed:", std::current_exception());
    removed = 0;
  }
  // The context outlives the run: the entry's context ends with the process.
  if (AppContext* context = AppContext::currentOrNull()) context->get<Cleanup>().running = false;
  co_return removed;
}

QCoro::Task<void> ArticleService::cacheArticleLocally(ArticleModel article) {
  co_await storeArticle(std::move(article));
}

// Looks in three places in order: the index, which can rule the article out, then the stored JSON,
// then the home snapshot. Failures along the way are logged and end in none, so the caller does
// not have to catch them.
QCoro::Task<std::optional<ArticleModel>> ArticleService::loadCachedArticle(QString id) {
  const QString trimmed = id.trimmed();
  if (trimmed.isEmpty()) co_return std::nullopt;
  try {
    PrefsStore prefs = co_await PrefsStore::getInstance();
    Json entry = entryOf(readIndex(prefs.getString(indexKey())), trimmed);
    if (isEntryExpired(entry, Clock::current().nowMs())) {
      auto eviction = evictIfExpired(trimmed, Clock::current().nowMs());
      co_await eviction;
      // The entry is read again because the eviction changed it. It normally shows the tombstone
      // now, but if a store queued earlier revived the article, the new entry decides.
      entry = entryOf(readIndex(prefs.getString(indexKey())), trimmed);
    }
    if (entryInt(entry, "evictedAtUtcMs")) {
      // Finished and evicted: the snapshot's copy is not brought back.
      spawn(runCleanup(false), QStringLiteral("clean up offline articles"));
      co_return std::nullopt;
    }
    if (const std::optional<QString> stored = prefs.getString(articleKey(trimmed));
        stored && !stored->trimmed().isEmpty()) {
      Json decoded;
      // Broken JSON leaves decoded as null, which fails the object test below, so the search goes
      // on to the snapshot.
      try {
        decoded = parseJsonBounded(*stored);
      } catch (const FormatError&) {
      }
      if (decoded.is_object()) {
        ArticleModel article = ArticleModel::fromJson(decoded);
        spawn(runCleanup(false), QStringLiteral("clean up offline articles"));
        co_return article;
      }
    }
  } catch (...) {
    warn("the offline copy could not be read:", std::current_exception());
  }
  // A separate try block, so a preferences store that cannot be read still lets the snapshot
  // answer.
  try {
    auto finding = OfflineSnapshotService::instance().findHomeArticleById(trimmed);
    std::optional<ArticleModel> found = co_await finding;
    // Storing the snapshot's copy gives the article a key and an index entry of its own, so a
    // later load can do without the snapshot.
    if (found) spawn(storeArticle(*found), QStringLiteral("store an article offline"));
    co_return found;
  } catch (...) {
    warn("the home snapshot could not be asked:", std::current_exception());
  }
  co_return std::nullopt;
}

// Creates an entry even for an article with no stored copy, since progressEntry fills an empty
// object. The clean-up is started once the new progress is saved, so it works with the updated
// index.
QCoro::Task<void> ArticleService::updateOfflineReadProgress(QString id, int percent) {
  const QString trimmed = id.trimmed();
  if (trimmed.isEmpty()) co_return;
  try {
    std::function<QCoro::Task<void>()> action = [trimmed, percent]() -> QCoro::Task<void> {
      PrefsStore prefs = co_await PrefsStore::getInstance();
      Json index = readIndex(prefs.getString(indexKey()));
      index[toStd(trimmed)] = progressEntry(entryOf(index, trimmed), trimmed, percent, Clock::current().nowMs());
      co_await saveIndex(prefs, std::move(index));
    };
    co_await changeIndex(std::move(action));
    spawn(runCleanup(false), QStringLiteral("clean up offline articles"));
  } catch (...) {
    warn("the reading progress was not stored:", std::current_exception());
  }
}

// --- The prefetch ------------------------------------------------------------------

QList<ArticleModel> ArticleService::mergePrefetchPool(const QList<ArticleModel>& seeds,
                                                      const QList<ArticleModel>& discovered) {
  // The hash maps each trimmed id to its place in the pool. A later article with the same id
  // replaces the earlier one but keeps its place: seeds A, B and discovered B', C give A, B', C.
  QList<ArticleModel> pool;
  QHash<QString, qsizetype> at;
  for (const QList<ArticleModel>* list : {&seeds, &discovered})
    for (const ArticleModel& article : *list) {
      const QString id = article.id.trimmed();
      if (id.isEmpty()) continue;
      if (const auto found = at.constFind(id); found != at.cend()) {
        pool[*found] = article;
      } else {
        at.insert(id, pool.size());
        pool << article;
      }
    }
  return pool;
}

qint64 ArticleService::articleDateMs(const ArticleModel& article) {
  // createdAt is used when publishedAt is absent. A date that cannot be read gives 0, the same as
  // no date, which puts the article behind those dated after 1970.
  const std::optional<QString>& text = article.publishedAt ? article.publishedAt : article.createdAt;
  if (!text) return 0;
  const std::optional<RecordDateTime> parsed = RecordDateTime::parseIso(text->trimmed());
  return parsed ? parsed->millisSinceEpoch() : 0;
}

QList<ArticleModel> ArticleService::orderPrefetchArticles(const QList<ArticleModel>& pool,
                                                          const QStringList& recommendedIds) {
  // Recommended articles come first in the order of their ids, then the rest from newest to
  // oldest. With A dated 100, B 300 and C 200 and C recommended, the result is C, B, A. The
  // pointers refer into pool, which must stay unchanged until the copies are made.
  QList<const ArticleModel*> unique;
  QHash<QString, qsizetype> at;
  for (const ArticleModel& article : pool) {
    const QString id = article.id.trimmed();
    if (at.contains(id)) continue;
    at.insert(id, unique.size());
    unique << &article;
  }
  QList<ArticleModel> out;
  QSet<qsizetype> placed;
  for (const QString& raw : recommendedIds) {
    const QString id = raw.trimmed();
    if (id.isEmpty()) continue;
    const auto found = at.constFind(id);
    // Skips recommended ids that are not in the pool and ids named twice, so an article is placed
    // once.
    if (found == at.cend() || placed.contains(*found)) continue;
    placed.insert(*found);
    out << *unique.at(*found);
  }
  QList<std::pair<qint64, const ArticleModel*>> rest;
  for (qsizetype i = 0; i < unique.size(); ++i)
    if (!placed.contains(i)) rest << std::pair{articleDateMs(*unique.at(i)), unique.at(i)};
  // The stable sort keeps the pool's order among equal dates, so undated articles, all at 0, stay
  // in the order in which they came.
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [date, article] : rest) out << *article;
  return out;
}

QCoro::Task<int> ArticleService::prefetchNewArticlesInBackground(int count, QList<ArticleModel> seeds, int pageSize,
                                                                 ArticlePrefetchOptions options) {
  Prefetch& flag = AppContext::current().get<Prefetch>();
  // As in the clean-up, no wait lies between this test and raising the flag. The numbers are
  // clamped rather than refused: a count of 0 becomes 1 and a page size of 500 becomes 200.
  if (flag.running) co_return 0;
  const int size = std::clamp(pageSize, 20, 200);
  const int wanted = std::clamp(count, 1, 50);
  flag.running = true;
  // A weak reference does not keep the service's value alive, so it can tell after a wait that the
  // value is gone. It is checked after the clean-up, the listing, each eviction and each detail,
  // and the work stops there instead of using members again.
  const std::weak_ptr<int> life = life_;
  // Cleared on every way out, the failures of the store that pass on too.
  struct Lowered {
    ~Lowered() {
      if (AppContext* context = AppContext::currentOrNull()) context->get<Prefetch>().running = false;
    }
  } lowered;

  PrefsStore prefs = co_await PrefsStore::getInstance();
  const qint64 startedMs = Clock::current().nowMs();
  const qint64 lastMs = prefs.getInt(QString::fromLatin1(kLastPrefetchKey)).value_or(0);
  if (lastMs > 0 && startedMs - lastMs < kPrefetchIntervalMs) co_return 0;
  // The start is recorded before the work, unlike in the clean-up, so a prefetch that fails or is
  // cut short still counts and is not repeated until kPrefetchIntervalMs has passed.
  auto marking = prefs.setInt(QString::fromLatin1(kLastPrefetchKey), startedMs);
  if (!co_await marking) qWarning() << "[Articles] the prefetch start was not stored";

  auto cleaning = runCleanup(false);
  co_await cleaning;
  if (life.expired()) co_return 0;

  QList<ArticleModel> discovered;
  if (options.discoverAdditional) {
    // A failed listing is only logged, because the seeds alone can still fill the pool.
    try {
      auto listing = fetchArticles(size);
      discovered = co_await listing;
    } catch (...) {
      warn("the prefetch found no new articles:", std::current_exception());
    }
    if (life.expired()) co_return 0;
  }
  const QList<ArticleModel> pool = mergePrefetchPool(seeds, discovered);
  if (pool.isEmpty()) co_return 0;
  const QList<ArticleModel> ordered = orderPrefetchArticles(pool, options.recommendedArticleIds);

  // Read after the clean-up, so its evictions show up here. This copy is not refreshed in the
  // loop; evictIfExpired reads the stored index again before it changes anything.
  const Json index = readIndex(prefs.getString(indexKey()));
  // The option can shorten the deadline of a detail but not lengthen it past kRequestDeadlineMs,
  // and zero or a negative value becomes 1.
  const qint64 deadlineMs = options.detailTimeout
                                ? std::clamp<qint64>(options.detailTimeout->count(), 1, kRequestDeadlineMs)
                                : kRequestDeadlineMs;
  int fetched = 0;
  for (const ArticleModel& article : ordered) {
    if (fetched >= wanted) break;
    const QString id = article.id.trimmed();
    if (id.isEmpty()) continue;
    const Json entry = entryOf(index, id);
    const qint64 nowMs = Clock::current().nowMs();
    if (isEntryExpired(entry, nowMs)) {
      auto eviction = evictIfExpired(id, nowMs);
      co_await eviction;
      if (life.expired()) break;
    }
    // Finished articles and fresh copies with content cost no request and do not count towards the
    // wanted number. An article without an entry is fetched.
    if (!entry.empty() && (isCompletedEntry(entry) || isEntryFreshWithContent(entry, nowMs))) continue;
    try {
      auto fetching = fetchArticleWithin(id, deadlineMs);
      const std::optional<ArticleModel> detail = co_await fetching;
      // Only details with content count, so failed or empty ones do not use up the quota and the
      // loop goes on to further candidates. The storing itself is started inside
      // fetchArticleWithin and may still be running when the count is returned.
      if (detail && detail->hasContent()) ++fetched;
    } catch (...) {
      warn("a detail was not prefetched:", std::current_exception());
    }
    if (life.expired()) break;
  }
  co_return fetched;
}

}  // namespace maralen
