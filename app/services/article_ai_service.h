#pragma once

#include "platform/http_client.h"
#include "utils/app_error.h"
#include "utils/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace maralen {

// One article an AI job produced so far.
struct ArticleAiGeneratedArticle {
  std::optional<QString> articleId;
  std::optional<QString> title;
  std::optional<QString> url;

  bool operator==(const ArticleAiGeneratedArticle&) const = default;
};

// A job's state as the server reports it, read from whichever of its many
// answer shapes it used.
struct ArticleAiJobStatus {
  std::optional<QString> jobId;
  // Lower case; may be empty or a word the client does not know.
  QString status;
  // 0 to 1.
  std::optional<double> progress;
  std::optional<QString> message;
  std::optional<qint64> totalCount;
  std::optional<qint64> completedCount;
  std::optional<qint64> failedCount;
  std::optional<qint64> createdCount;
  // Without duplicates, first occurrence first.
  QList<ArticleAiGeneratedArticle> generatedArticles;

  bool isRunning() const;
  bool isTerminal() const;

  bool operator==(const ArticleAiJobStatus&) const = default;
};

struct ArticleAiStartResult {
  std::optional<QString> jobId;
  ArticleAiJobStatus status;
};

// Every endpoint was tried and none gave a usable answer. The message (for
// logs) names the endpoints and quotes the server; `headline()` is what a
// screen may show, and only after the user-visible sanitizer.
class ArticleAiError : public AppError {
 public:
  ArticleAiError(const QString& headline, const QStringList& records);
  const QString& headline() const { return headline_; }
  const QStringList& records() const { return records_; }

 private:
  QString headline_;
  QStringList records_;
};

// The client of the server's AI article-generation jobs. The server has
// answered under several routes and shapes over time, so each call walks a
// fixed list of endpoints, records why each one gave nothing, and fails only
// when all have. 401 and 403 end a call at once with AuthRequiredException;
// a time-out or a transport failure ends it too, untried endpoints left.
class ArticleAiService {
 public:
  static constexpr int kMinCount = 1;
  static constexpr int kMaxCount = 50;
  static constexpr qint64 kStartLimitMs = 300'000;
  static constexpr qint64 kStatusLimitMs = 30'000;
  static constexpr int kSnippetLength = 200;
  static constexpr int kRecordsInMessage = 4;
  static const QString kStartFailedHeadline;   // "AI жаздыру сәтсіз"
  static const QString kStatusFailedHeadline;  // "AI күйін оқу сәтсіз"

  // The outcome of one answer: a result, or the text recorded for it (an
  // empty record: nothing to record, go on).
  template <typename T>
  struct Attempt {
    std::optional<T> result;
    QString record;
  };

  // Over `client`; none: its own routing client (6 s a try) over a
  // non-raising account client over a new platform client.
  explicit ArticleAiService(std::shared_ptr<HttpClient> client = nullptr);
  ~ArticleAiService();
  ArticleAiService(const ArticleAiService&) = delete;
  ArticleAiService& operator=(const ArticleAiService&) = delete;

  // Closes the chain; safe to call twice. Later calls fail.
  void dispose();
  bool isDisposed() const { return !client_; }

  // Starts a job writing `count` articles (clamped to 1..50).
  QCoro::Task<ArticleAiStartResult> startGeneration(int count);
  // A job's state; none for a blank id, without any request.
  QCoro::Task<std::optional<ArticleAiJobStatus>> fetchJobStatus(QString jobId);

  // What a screen shows for a failure of this client: the headline of a
  // collected failure, else the error's text, through the user-visible
  // sanitizer. Endpoint paths and server bodies never reach it.
  static QString userVisibleError(std::exception_ptr error);

  // --- Answers, one at a time (raise AuthRequiredException on 401/403) ----------
  static int clampCount(int count);
  static Attempt<ArticleAiStartResult> readRunNowAnswer(const HttpResponse& answer);
  static Attempt<ArticleAiStartResult> readFallbackAnswer(const QString& path, const HttpResponse& answer);
  static Attempt<ArticleAiJobStatus> readJobsAnswer(const QString& jobId, const HttpResponse& answer);
  static Attempt<ArticleAiJobStatus> readProbeAnswer(const QString& path, const QString& jobId,
                                                     const HttpResponse& answer);
  // The fallback paths and the status probes, in the order they are tried
  // (the probe paths with the id in place, percent-encoded).
  static QStringList fallbackPaths();
  static QList<Json> fallbackBodies(int count);
  static QStringList probePaths(const QString& jobId);

  // --- Field readers --------------------------------------------------------------
  static ArticleAiJobStatus parseStatus(const Json& map, const std::optional<QString>& fallbackId,
                                        const QString& defaultStatus);
  static QList<ArticleAiGeneratedArticle> parseGeneratedArticles(const Json& map);
  static std::optional<QString> extractJobId(const Json& map);
  // An object: the outer map with the first inner "data", "result", "job"
  // or "task" map laid over it; an empty object for anything else.
  static Json extractFirstMap(const std::optional<Json>& body);
  static bool hasStatusSignals(const Json& map);
  static std::optional<double> parseProgress(const Json& value);
  static std::optional<qint64> parseInt(const Json& value);
  static bool parseBool(const Json* value);
  static bool isJsonResponse(const HttpResponse& answer);
  static std::optional<Json> decodeJsonBody(const HttpResponse& answer);
  static QString contentType(const HttpResponse& answer);
  static QString safeBodySnippet(const HttpResponse& answer);
  static QString formatBodySnippet(const HttpResponse& answer);

 private:
  QCoro::Task<HttpResponse> exchange(HttpRequest request, qint64 limitMs);

  std::shared_ptr<HttpClient> client_;
};

}  // namespace maralen
