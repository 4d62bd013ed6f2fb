/*
 * Starts article generation on the server and reads the state of a job, trying several endpoints
 * until one gives a usable answer. Each operation sends its requests one after another through
 * exchange() and passes every reply to a reader, which returns either a result or a short record
 * of why the reply was no use. A 401 or 403 is thrown at once and ends the search; if the routes
 * run out, the collected records go into an ArticleAiError. The field readers accept many key
 * names and value types, so differently shaped replies end in the same structures. The requests
 * share one client, which dispose() closes and drops.
 */
#include "services/article_ai_service.h"

#include "config/api_config.h"
#include "models/record_values.h"
#include "services/auth_required_exception.h"
#include "services/diagnostic_sanitizer.h"
#include "services/routing_http_client.h"
#include "storage/token_store.h"
#include "utils/bounded_json.h"

#include <QSet>
#include <QUrlQuery>

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

namespace maralen {

const QString ArticleAiService::kStartFailedHeadline = QStringLiteral("AI жаздыру сәтсіз");
const QString ArticleAiService::kStatusFailedHeadline = QStringLiteral("AI күйін оқу сәтсіз");

namespace {

using record_values::member;
using record_values::textForm;

const QString kRunNowPath = QStringLiteral("/api/ai-articles/run-now");
const QString kJobsPath = QStringLiteral("/api/ai-articles/jobs");

bool isOk(int status) {
  return status >= 200 && status < 300;
}

// These statuses are thrown rather than recorded, so a refused token is not tried on the remaining
// routes.
bool isAuthStatus(int status) {
  return status == 401 || status == 403;
}

[[noreturn]] void raiseStartAuth(int status) {
  throw AuthRequiredException(QStringLiteral("AI мақала жаздыруға рұқсат жоқ (%1)").arg(status));
}

[[noreturn]] void raiseStatusAuth(int status) {
  throw AuthRequiredException(QStringLiteral("AI job күйін оқу рұқсаты жоқ (%1)").arg(status));
}

// The value's text form, trimmed; empty for null or absent.
QString trimmedTextOf(const Json* value) {
  if (!value) return QString();
  return textForm(*value).value_or(QString()).trimmed();
}

// Stops at the first key that member() finds, whatever its value; firstNonEmptyText below instead
// passes over blank values and goes on.
const Json* firstPresent(const Json& map, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys)
    if (const Json* value = member(map, key)) return value;
  return nullptr;
}

std::optional<QString> firstNonEmptyText(const Json& map, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const QString text = trimmedTextOf(member(map, key));
    if (!text.isEmpty()) return text;
  }
  return std::nullopt;
}

// Only a real JSON true counts. An "error" field holding a text, or a flag sent as 1 or "true",
// does not.
bool isJsonTrue(const Json& map, std::string_view key) {
  const Json* value = member(map, key);
  return value && value->is_boolean() && value->get<bool>();
}

QString bodyText(const HttpResponse& answer) {
  return QString::fromUtf8(answer.body);
}

QString joinedRecords(const QStringList& records) {
  return records.mid(0, ArticleAiService::kRecordsInMessage).join(QStringLiteral(" | "));
}

}  // namespace

// --- Records ---------------------------------------------------------------------

bool ArticleAiJobStatus::isRunning() const {
  // Compared in lower case. A status in neither this list nor the one in isTerminal makes both
  // return false, so a caller that polls must handle that third case.
  const QString s = status.toLower();
  return s == u"running" || s == u"queued" || s == u"pending" || s == u"in_progress" || s == u"processing";
}

bool ArticleAiJobStatus::isTerminal() const {
  const QString s = status.toLower();
  return s == u"completed" || s == u"done" || s == u"success" || s == u"failed" || s == u"error" || s == u"cancelled" ||
         s == u"canceled";
}

// The message carries at most kRecordsInMessage records, while records_ keeps the whole list.
ArticleAiError::ArticleAiError(const QString& headline, const QStringList& records)
    : AppError(headline + QStringLiteral(": ") + joinedRecords(records)), headline_(headline), records_(records) {}

// --- Service ---------------------------------------------------------------------

ArticleAiService::ArticleAiService(std::shared_ptr<HttpClient> client)
    : client_(client ? std::move(client) : std::shared_ptr<HttpClient>(RoutingHttpClient::create())) {}

ArticleAiService::~ArticleAiService() {
  dispose();
}

// Dropping the pointer makes a second call harmless and makes a later exchange() throw StateError.
// A request under way holds its own pointer, so the closed client is not destroyed beneath it.
void ArticleAiService::dispose() {
  if (client_) {
    client_->close();
    client_.reset();
  }
}

namespace {

HttpHeaders jsonHeaders(const std::optional<QString>& token, bool includeContentType) {
  HttpHeaders headers;
  headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
  const QString trimmed = token.value_or(QString()).trimmed();
  // A missing or blank token leaves the header out instead of sending an empty "Bearer ".
  if (!trimmed.isEmpty()) headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + trimmed);
  if (includeContentType) headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
  return headers;
}

QCoro::Task<std::optional<QString>> currentToken() {
  std::shared_ptr<TokenStore> store = co_await TokenStore::getInstance();
  co_return co_await store->readToken();
}

}  // namespace

QCoro::Task<HttpResponse> ArticleAiService::exchange(HttpRequest request, qint64 limitMs) {
  // A local copy keeps the client alive across both awaits. The calling operation comes back here
  // for each request and reads client_ anew, so the service object must live until that operation
  // ends.
  std::shared_ptr<HttpClient> client = client_;
  if (!client) throw StateError(QStringLiteral("the AI article client is closed"));
  // The limit applies to this one request; an operation that tries many routes can take a multiple
  // of it.
  request.setDeadlineMs(limitMs);
  StreamedResponse response = co_await client->send(std::move(request));
  co_return co_await readFully(std::move(response));
}

QCoro::Task<ArticleAiStartResult> ArticleAiService::startGeneration(int count) {
  // A count outside the range is moved to the nearer bound and not refused; every request below
  // uses the same adjusted number.
  const int n = clampCount(count);
  const std::optional<QString> token = co_await currentToken();
  QStringList records;

  QUrl runNow(ApiConfig::apiUrl(kRunNowPath));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("count"), QString::number(n));
  runNow.setQuery(query);
  HttpRequest first(QStringLiteral("POST"), runNow);
  first.headers() = jsonHeaders(token, false);
  // A failure thrown by exchange(), such as a timeout, is not caught here. It ends the whole
  // operation, and the other routes are tried only after a reply that could not be used.
  const HttpResponse firstAnswer = co_await exchange(std::move(first), kStartLimitMs);
  Attempt<ArticleAiStartResult> started = readRunNowAnswer(firstAnswer);
  if (started.result) co_return *started.result;
  records << started.record;

  const QString base = ApiConfig::primaryBaseUrl();
  // Five paths with three bodies each give up to 15 further requests, sent strictly one at a time.
  // The first readable success ends both loops, so no second generation is requested after it.
  for (const QString& path : fallbackPaths()) {
    for (const Json& body : fallbackBodies(n)) {
      HttpRequest request(QStringLiteral("POST"), QUrl(base + path));
      request.headers() = jsonHeaders(token, true);
      request.setBody(QByteArray::fromStdString(body.dump()));
      const HttpResponse answer = co_await exchange(std::move(request), kStartLimitMs);
      Attempt<ArticleAiStartResult> attempt = readFallbackAnswer(path, answer);
      if (attempt.result) co_return *attempt.result;
      if (!attempt.record.isEmpty()) records << attempt.record;
    }
  }
  throw ArticleAiError(kStartFailedHeadline, records);
}

QCoro::Task<std::optional<ArticleAiJobStatus>> ArticleAiService::fetchJobStatus(QString jobId) {
  const QString id = jobId.trimmed();
  // A blank id asks the server nothing and returns none, which is different from the exception
  // raised when no route knows the job.
  if (id.isEmpty()) co_return std::nullopt;
  const std::optional<QString> token = co_await currentToken();
  QStringList records;

  QUrl jobs(ApiConfig::apiUrl(kJobsPath));
  QUrlQuery query;
  // The job is first looked for among up to 200 listed ones; if it is not there, the seven probes
  // below ask for it by id.
  query.addQueryItem(QStringLiteral("take"), QStringLiteral("200"));
  jobs.setQuery(query);
  HttpRequest list(QStringLiteral("GET"), jobs);
  list.headers() = jsonHeaders(token, false);
  const HttpResponse listAnswer = co_await exchange(std::move(list), kStatusLimitMs);
  Attempt<ArticleAiJobStatus> listed = readJobsAnswer(id, listAnswer);
  if (listed.result) co_return *listed.result;
  if (!listed.record.isEmpty()) records << listed.record;

  const QStringList paths = probePaths(id);
  for (qsizetype i = 0; i < paths.size(); ++i) {
    QUrl url(ApiConfig::apiUrl(paths[i]));
    // The last probe names the job in its query rather than its path.
    if (i == paths.size() - 1) {
      // Encoding keeps special characters inside the value: the id "a&b" becomes jobId=a%26b
      // rather than two parameters. Strict mode takes the encoded text as it stands.
      url.setQuery(QStringLiteral("jobId=") + QString::fromLatin1(QUrl::toPercentEncoding(id)), QUrl::StrictMode);
    }
    HttpRequest request(QStringLiteral("GET"), url);
    request.headers() = jsonHeaders(token, true);
    const HttpResponse answer = co_await exchange(std::move(request), kStatusLimitMs);
    Attempt<ArticleAiJobStatus> attempt = readProbeAnswer(paths[i], id, answer);
    if (attempt.result) co_return *attempt.result;
    if (!attempt.record.isEmpty()) records << attempt.record;
  }
  throw ArticleAiError(kStatusFailedHeadline, records);
}

// Picks what the user may see of a failure. An ArticleAiError must be caught first, because its
// full message also holds paths and pieces of server replies; only its headline is shown. Other
// texts pass through the same sanitizer, and a null pointer or a foreign exception type gives the
// default text.
QString ArticleAiService::userVisibleError(std::exception_ptr error) {
  if (!error) return defaultUserVisibleErrorFallback();
  try {
    std::rethrow_exception(error);
  } catch (const ArticleAiError& failure) {
    return sanitizeUserVisibleError(failure.headline());
  } catch (const std::exception& failure) {
    return sanitizeUserVisibleError(QString::fromUtf8(failure.what()));
  } catch (...) {
  }
  return defaultUserVisibleErrorFallback();
}

// --- Answers ---------------------------------------------------------------------

int ArticleAiService::clampCount(int count) {
  return qBound(kMinCount, count, kMaxCount);
}

ArticleAiService::Attempt<ArticleAiStartResult> ArticleAiService::readRunNowAnswer(const HttpResponse& answer) {
  const int status = answer.statusCode;
  // Tested before the general status check, which would otherwise file the refusal as an ordinary
  // record and let the search go on.
  if (isAuthStatus(status)) raiseStartAuth(status);
  if (!isOk(status))
    return {std::nullopt, kRunNowPath + QStringLiteral(": %1").arg(status) + formatBodySnippet(answer)};
  if (!isJsonResponse(answer))
    return {std::nullopt, kRunNowPath + QStringLiteral(": JSON емес жауап (") + contentType(answer) + u')'};
  // A body that cannot be parsed or is not an object becomes an empty map, so the test below
  // covers both along with a truly empty object.
  const Json map = extractFirstMap(decodeJsonBody(answer));
  if (map.empty()) return {std::nullopt, kRunNowPath + QStringLiteral(": JSON бос/түсініксіз")};
  // A reply without "success" passes; only an explicit denial such as false, 0 or "no" is recorded
  // as a failure.
  if (!parseBool(member(map, "success"))) {
    const QString message = trimmedTextOf(member(map, "message"));
    return {std::nullopt,
            kRunNowPath + QStringLiteral(": ") + (message.isEmpty() ? QStringLiteral("сәтсіз") : message)};
  }
  const std::optional<QString> id = extractJobId(map);
  // When this route gives no status, the work counts as completed, even if the reply names a job.
  ArticleAiJobStatus parsed = parseStatus(map, id, QStringLiteral("completed"));
  std::optional<QString> jobId = parsed.jobId ? parsed.jobId : id;
  return {ArticleAiStartResult{std::move(jobId), std::move(parsed)}, QString()};
}

ArticleAiService::Attempt<ArticleAiStartResult> ArticleAiService::readFallbackAnswer(const QString& path,
                                                                                     const HttpResponse& answer) {
  const int status = answer.statusCode;
  if (isAuthStatus(status)) raiseStartAuth(status);
  // Here the path or method does not exist on the server, so the record holds the status alone,
  // without a piece of the body.
  if (status == 404 || status == 405) return {std::nullopt, path + QStringLiteral(": %1").arg(status)};
  if (!isOk(status)) {
    const QString snippet = safeBodySnippet(answer).trimmed();
    return {std::nullopt, path + QStringLiteral(": %1").arg(status) + (snippet.isEmpty() ? QString() : u' ' + snippet)};
  }
  if (!isJsonResponse(answer))
    return {std::nullopt, path + QStringLiteral(": JSON емес жауап (") + contentType(answer) + u')'};
  const Json map = extractFirstMap(decodeJsonBody(answer));
  if (map.empty()) return {std::nullopt, path + QStringLiteral(": JSON бос/түсініксіз")};
  const std::optional<QString> id = extractJobId(map);
  // Without a status in the reply, a job id means there is something to poll and gives "queued";
  // no id means nothing is left to wait for and gives "completed".
  ArticleAiJobStatus parsed = parseStatus(map, id, id ? QStringLiteral("queued") : QStringLiteral("completed"));
  std::optional<QString> jobId = parsed.jobId ? parsed.jobId : id;
  return {ArticleAiStartResult{std::move(jobId), std::move(parsed)}, QString()};
}

ArticleAiService::Attempt<ArticleAiJobStatus> ArticleAiService::readJobsAnswer(const QString& jobId,
                                                                               const HttpResponse& answer) {
  const int status = answer.statusCode;
  if (isAuthStatus(status)) raiseStatusAuth(status);
  // An empty attempt has neither result nor record, so a server without this list adds nothing to
  // the final error.
  if (status == 404 || status == 405) return {};
  if (!isOk(status)) return {std::nullopt, kJobsPath + QStringLiteral(": %1").arg(status) + formatBodySnippet(answer)};
  if (!isJsonResponse(answer))
    return {std::nullopt, kJobsPath + QStringLiteral(": JSON емес жауап (") + contentType(answer) + u')'};
  const std::optional<Json> decoded = decodeJsonBody(answer);
  if (!decoded || !decoded->is_object()) return {std::nullopt, kJobsPath + QStringLiteral(": items бос")};
  const Json* items = member(*decoded, "items");
  // Separates a list without any job objects from one that has jobs but not this one; the two give
  // different records.
  bool any = false;
  if (items && items->is_array()) {
    for (const Json& item : *items) {
      if (!item.is_object()) continue;
      any = true;
      // Compared as trimmed text; jobId has already been trimmed by fetchJobStatus.
      if (trimmedTextOf(member(item, "id")) == jobId)
        return {parseStatus(item, jobId, QStringLiteral("running")), QString()};
    }
  }
  if (!any) return {std::nullopt, kJobsPath + QStringLiteral(": items бос")};
  return {std::nullopt, kJobsPath + QStringLiteral(": job табылмады (") + jobId + u')'};
}

ArticleAiService::Attempt<ArticleAiJobStatus> ArticleAiService::readProbeAnswer(const QString& path,
                                                                                const QString& jobId,
                                                                                const HttpResponse& answer) {
  const int status = answer.statusCode;
  if (isAuthStatus(status)) raiseStatusAuth(status);
  if (status == 404 || status == 405) return {std::nullopt, path + QStringLiteral(": %1").arg(status)};
  if (!isOk(status)) {
    const QString snippet = safeBodySnippet(answer).trimmed();
    return {std::nullopt, path + QStringLiteral(": %1").arg(status) + (snippet.isEmpty() ? QString() : u' ' + snippet)};
  }
  if (!isJsonResponse(answer))
    return {std::nullopt, path + QStringLiteral(": JSON емес жауап (") + contentType(answer) + u')'};
  const Json map = extractFirstMap(decodeJsonBody(answer));
  // The default status is "running", so an unrelated JSON object would look like a live job if it
  // were not turned away here.
  if (map.empty() || !hasStatusSignals(map))
    return {std::nullopt, path + QStringLiteral(": JSON бос/күй өрістері жоқ")};
  return {parseStatus(map, jobId, QStringLiteral("running")), QString()};
}

QStringList ArticleAiService::fallbackPaths() {
  // The order is the order of trying, and the first path to give a usable answer wins.
  return {QStringLiteral("/api/Articles/ai/generate"), QStringLiteral("/api/Articles/generate-ai"),
          QStringLiteral("/api/Articles/generate"), QStringLiteral("/api/ArticleAi/generate"),
          QStringLiteral("/api/DeepSeek/articles/generate")};
}

QList<Json> ArticleAiService::fallbackBodies(int count) {
  // The same number under three names: for 5 the bodies are {"count":5}, {"articleCount":5} and
  // {"take":5}.
  return {Json{{"count", count}}, Json{{"articleCount", count}}, Json{{"take", count}}};
}

QStringList ArticleAiService::probePaths(const QString& jobId) {
  // The id is a server value placed in a path: encoded so that it stays one
  // path segment.
  const QString id = QString::fromLatin1(QUrl::toPercentEncoding(jobId));
  // The entry without an id must stay last, because fetchJobStatus picks it by position to add the
  // jobId query.
  return {QStringLiteral("/api/Articles/ai/generate/%1/status").arg(id),
          QStringLiteral("/api/Articles/ai/status/%1").arg(id),
          QStringLiteral("/api/Articles/ai/jobs/%1").arg(id),
          QStringLiteral("/api/Articles/ai/jobs/%1/status").arg(id),
          QStringLiteral("/api/Articles/generate/%1/status").arg(id),
          QStringLiteral("/api/ArticleAi/status/%1").arg(id),
          QStringLiteral("/api/Articles/ai/status")};
}

// --- Field readers -----------------------------------------------------------------

ArticleAiJobStatus ArticleAiService::parseStatus(const Json& map, const std::optional<QString>& fallbackId,
                                                 const QString& defaultStatus) {
  ArticleAiJobStatus out;
  // With no fields to read, the result carries only the caller's default status and id.
  if (!map.is_object()) {
    out.status = defaultStatus.toLower();
    out.jobId = fallbackId;
    return out;
  }
  QString status = trimmedTextOf(firstPresent(map, {"status", "state", "jobStatus", "taskStatus"})).toLower();
  if (status.isEmpty()) {
    // The flags matter only when no status text was found. Failure is tested first, so
    // {"failed":true,"completed":true} reads as "failed".
    if (isJsonTrue(map, "failed") || isJsonTrue(map, "error"))
      status = QStringLiteral("failed");
    else if (isJsonTrue(map, "completed"))
      status = QStringLiteral("completed");
    else
      status = defaultStatus.toLower();
  }
  out.status = status;
  if (const Json* progress =
          firstPresent(map, {"progress", "percentage", "percent", "progressValue", "currentStepProgress"}))
    out.progress = parseProgress(*progress);
  if (const Json* message = firstPresent(map, {"message", "detail", "description"})) out.message = textForm(*message);
  // The current step replaces the general message read above: name "Draft" with details "2 of 5"
  // gives "Draft: 2 of 5". A blank name leaves the message as it was.
  if (const Json* step = member(map, "currentStepName")) {
    const QString name = textForm(*step).value_or(QString());
    if (!name.isEmpty()) {
      const QString details = [&] {
        const Json* value = member(map, "currentStepDetails");
        return value ? textForm(*value).value_or(QString()) : QString();
      }();
      out.message = details.isEmpty() ? name : name + QStringLiteral(": ") + details;
    }
  }
  out.jobId = extractJobId(map);
  // The reply's own id wins; the id the caller supplied fills in only when the reply has none.
  if (!out.jobId) out.jobId = fallbackId;
  // The first key present decides. If its value is not a readable number the count stays empty,
  // and the later keys are not tried.
  const auto count = [&](std::initializer_list<std::string_view> keys) -> std::optional<qint64> {
    const Json* value = firstPresent(map, keys);
    return value ? parseInt(*value) : std::nullopt;
  };
  out.totalCount = count({"totalCount", "total", "count"});
  out.completedCount = count({"completedCount", "processedCount", "doneCount"});
  out.failedCount = count({"failedCount", "errorCount"});
  out.createdCount = count({"createdCount", "successCount", "created"});
  out.generatedArticles = parseGeneratedArticles(map);
  return out;
}

// Gathers articles from three places: single fields of the map, lists of objects, then lists of
// bare ids. The first entry with a given key is kept, so the bare ids come last; otherwise they
// would displace entries that also have a title or address.
QList<ArticleAiGeneratedArticle> ArticleAiService::parseGeneratedArticles(const Json& map) {
  QList<ArticleAiGeneratedArticle> out;
  if (!map.is_object()) return out;
  QSet<QString> seen;
  const auto add = [&](ArticleAiGeneratedArticle item) {
    // The key is the id, else the address, else the lower-cased title. An article given once with
    // an id and once with only a title therefore appears twice. The prefixes keep an id from
    // colliding with an equal title.
    QString key;
    if (item.articleId && !item.articleId->trimmed().isEmpty())
      key = QStringLiteral("id:") + item.articleId->trimmed();
    else if (item.url && !item.url->trimmed().isEmpty())
      key = QStringLiteral("url:") + item.url->trimmed();
    else if (item.title && !item.title->trimmed().isEmpty())
      key = QStringLiteral("title:") + item.title->trimmed().toLower();
    if (key.isEmpty() || seen.contains(key)) return;
    seen.insert(key);
    // For example, an object with id "7" and a later bare id 7 both make "id:7", and the second is
    // dropped.
    out << std::move(item);
  };
  {
    // The values are matched by position, so they must follow the order of the struct's fields:
    // id, title, address.
    ArticleAiGeneratedArticle flat{
        firstNonEmptyText(map,
                          {"latestArticleId", "lastArticleId", "createdArticleId", "publishedArticleId", "articleId"}),
        firstNonEmptyText(map, {"latestArticleTitle", "lastArticleTitle", "createdArticleTitle",
                                "publishedArticleTitle", "articleTitle"}),
        firstNonEmptyText(
            map, {"latestArticleUrl", "lastArticleUrl", "createdArticleUrl", "publishedArticleUrl", "articleUrl"})};
    if (flat.articleId || flat.title || flat.url) add(std::move(flat));
  }
  for (std::string_view key :
       {"generatedArticles", "createdArticles", "publishedArticles", "articles", "articleItems"}) {
    const Json* list = member(map, key);
    if (!list || !list->is_array()) continue;
    for (const Json& element : *list) {
      if (!element.is_object()) continue;
      ArticleAiGeneratedArticle item{firstNonEmptyText(element, {"articleId", "id"}),
                                     firstNonEmptyText(element, {"title", "name", "articleTitle"}),
                                     firstNonEmptyText(element, {"url", "articleUrl", "link"})};
      if (item.articleId || item.title || item.url) add(std::move(item));
    }
  }
  for (std::string_view key : {"generatedArticleIds", "createdArticleIds", "articleIds"}) {
    const Json* list = member(map, key);
    if (!list || !list->is_array()) continue;
    for (const Json& element : *list) {
      const QString id = trimmedTextOf(&element);
      // Only the id is known here, so title and address stay empty.
      if (!id.isEmpty()) add(ArticleAiGeneratedArticle{id, std::nullopt, std::nullopt});
    }
  }
  return out;
}

std::optional<QString> ArticleAiService::extractJobId(const Json& map) {
  if (!map.is_object()) return std::nullopt;
  // A blank value does not end the search: {"jobId":"","id":"9"} gives "9".
  return firstNonEmptyText(map, {"jobId", "id", "taskId", "requestId", "operationId", "generationId"});
}

// Lifts the fields of a wrapped reply to the top level, so the readers need not know about the
// wrapper. Only the first wrapper that is an object is opened, and only one level deep; anything
// but an object gives an empty map.
Json ArticleAiService::extractFirstMap(const std::optional<Json>& body) {
  if (!body || !body->is_object()) return Json::object();
  for (const char* key : {"data", "result", "job", "task"}) {
    const auto it = body->find(key);
    if (it != body->end() && it->is_object()) {
      // The outer fields stay, and inner ones win on equal names:
      // {"success":true,"data":{"jobId":"7"}} gains a top-level jobId and keeps success for
      // readRunNowAnswer.
      Json merged = *body;
      for (const auto& [name, value] : it->items()) merged[name] = value;
      return merged;
    }
  }
  return *body;
}

bool ArticleAiService::hasStatusSignals(const Json& map) {
  if (!map.is_object()) return false;
  // The size must match the list: with fewer names than 26, the rest would be empty keys.
  static constexpr std::array<std::string_view, 26> kSignals = {
      "status",         "state",       "jobStatus",    "taskStatus", "progress",    "percentage",   "percent",
      "progressValue",  "completed",   "failed",       "error",      "message",     "detail",       "description",
      "jobId",          "id",          "taskId",       "requestId",  "operationId", "generationId", "totalCount",
      "completedCount", "failedCount", "createdCount", "total",      "count"};
  for (std::string_view key : kSignals) {
    const Json* value = member(map, key);
    if (!value) continue;
    // Numbers and booleans count even when 0 or false, since their presence already describes a
    // job; only strings must be non-blank.
    if (!value->is_string()) return true;
    if (!QString::fromStdString(value->get<std::string>()).trimmed().isEmpty()) return true;
  }
  return false;
}

std::optional<double> ArticleAiService::parseProgress(const Json& value) {
  std::optional<double> number;
  if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string()) {
    number = record_values::parseReal(QString::fromStdString(value.get<std::string>()));
  }
  // Checked before clamping, because NaN would pass through std::clamp unchanged.
  if (!number || !std::isfinite(*number)) return std::nullopt;
  double progress = *number;
  // Values above 1 are taken as percentages: 45 becomes 0.45, while 0.45 and 1 stay as they are.
  // The clamp then turns 250, now 2.5, into 1 and a negative value into 0.
  if (progress > 1) progress /= 100.0;
  return std::clamp(progress, 0.0, 1.0);
}

std::optional<qint64> ArticleAiService::parseInt(const Json& value) {
  if (value.is_number_integer()) return record_values::integerOf(value);
  if (value.is_number_float()) {
    // Halves round away from zero, so 2.5 becomes 3.
    const double rounded = std::round(value.get<double>());
    // Beyond 64 bits a count means nothing.
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 9.2e18) return std::nullopt;
    // The bound above lies just below 2^63, about 9.223e18, so this conversion cannot overflow.
    return qint64(rounded);
  }
  if (value.is_string()) return record_values::parseDecimal(QString::fromStdString(value.get<std::string>()));
  return std::nullopt;
}

// Anything that is not a clear denial counts as true, including an absent value, a blank string,
// an object or an array.
bool ArticleAiService::parseBool(const Json* value) {
  if (!value) return true;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  if (value->is_string()) {
    // Trimmed and lower-cased first, so " No " is also a denial.
    const QString text = QString::fromStdString(value->get<std::string>()).trimmed().toLower();
    if (text == u"false" || text == u"0" || text == u"no") return false;
    return true;
  }
  return true;
}

QString ArticleAiService::contentType(const HttpResponse& answer) {
  return answer.headers.value(u"content-type").trimmed().toLower();
}

bool ArticleAiService::isJsonResponse(const HttpResponse& answer) {
  const QString type = contentType(answer);
  // The second test admits types such as application/problem+json.
  if (type.contains(u"application/json") || type.contains(u"+json")) return true;
  // With another or no content type the first visible character decides, so JSON sent as
  // text/plain is still read. An empty body is not JSON.
  const QString text = bodyText(answer);
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  return i < text.size() && (text[i] == u'{' || text[i] == u'[');
}

std::optional<Json> ArticleAiService::decodeJsonBody(const HttpResponse& answer) {
  const QString text = bodyText(answer).trimmed();
  if (text.isEmpty()) return std::nullopt;
  try {
    // Any parsing failure becomes an empty result, which the readers turn into a record instead of
    // ending the search.
    return parseJsonBounded(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QString ArticleAiService::safeBodySnippet(const HttpResponse& answer) {
  const QString text = bodyText(answer).trimmed();
  // An HTML error page is recognised by its opening and replaced with a short mark, so its markup
  // does not fill the records.
  QString lead = text.left(32).toLower();
  if (lead.startsWith(u"<!doctype html") || lead.startsWith(u"<html")) return QStringLiteral(" [HTML жауап]");
  if (text.size() > kSnippetLength) return text.left(kSnippetLength) + QStringLiteral("...");
  return text;
}

QString ArticleAiService::formatBodySnippet(const HttpResponse& answer) {
  const QString snippet = safeBodySnippet(answer).trimmed();
  // The leading space lets callers append it straight after the status: 502 with the body "Bad
  // gateway" reads "502 Bad gateway", and a blank body adds nothing.
  return snippet.isEmpty() ? QString() : u' ' + snippet;
}

}  // namespace maralen
