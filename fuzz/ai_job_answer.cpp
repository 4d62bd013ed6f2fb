// AI job answers, on any bytes: whatever the status, content type and body,
// each reader gives a start result, a job status, or a recorded reason, and
// raises only the sign-in failure, and that only for 401 and 403. A status
// is lower case with its progress in 0..1, a result never comes from a
// failing status, and the articles it lists are each listed once.
//
// Input: a status byte, a content-type byte, then the answer body.
#include "fuzz_support.h"
#include "services/article_ai_service.h"
#include "services/auth_required_exception.h"

#include <QSet>

#include <array>
#include <exception>

using namespace maralen;

namespace {

// Successes, the two sign-in refusals, the 404 and 405 that checkReader treats apart, and other
// failures. The input byte is taken modulo the count, so byte 13 selects 201.
constexpr std::array<int, 12> kStatuses = {200, 201, 202, 204, 400, 401, 403, 404, 405, 429, 500, 502};
// The empty entry means that no header is set at all; the last one has outer spaces and capitals.
const std::array<const char*, 6> kTypes = {
    "", "application/json", "text/html", "application/problem+json; charset=utf-8", "text/plain", " APPLICATION/JSON "};

// Checks what must hold for a status whichever reader produced it; `shown` carries the input into
// the failure text.
void checkStatus(const ArticleAiJobStatus& status, const std::string& shown) {
  FUZZ_CHECK(status.status == status.status.toLower(),
             "the status is not lower case: " + fuzz::show(status.status) + shown);
  // Progress may be absent. A NaN fails too, since both comparisons are false for it.
  if (status.progress)
    FUZZ_CHECK(*status.progress >= 0.0 && *status.progress <= 1.0,
               "progress outside 0..1: " + std::to_string(*status.progress) + shown);
  QSet<QString> keys;
  for (const ArticleAiGeneratedArticle& article : status.generatedArticles) {
    // An article is known by its id, else its address, else its title, the first that isn't blank.
    // Ids " 7 " and "7" both become "id:7" and count as a repeat. Only titles ignore case, and the
    // prefix keeps an id from clashing with an equal title.
    QString key;
    if (article.articleId && !article.articleId->trimmed().isEmpty())
      key = QStringLiteral("id:") + article.articleId->trimmed();
    else if (article.url && !article.url->trimmed().isEmpty())
      key = QStringLiteral("url:") + article.url->trimmed();
    else if (article.title && !article.title->trimmed().isEmpty())
      key = QStringLiteral("title:") + article.title->trimmed().toLower();
    FUZZ_CHECK(!key.isEmpty(), "an article without id, address or title" + shown);
    FUZZ_CHECK(!keys.contains(key), "an article listed twice: " + fuzz::show(key) + shown);
    keys.insert(key);
  }
}

// Runs one reader on the answer and checks which of three ways it ended: the sign-in failure, a
// result, or a record of why there is none. `recordMayBeEmpty` lets a reader give neither for 404
// and 405.
template <typename T, typename Read>
void checkReader(const char* what, Read read, const HttpResponse& answer, bool recordMayBeEmpty,
                 const std::string& shown) {
  const int status = answer.statusCode;
  const bool auth = status == 401 || status == 403;
  const bool ok = status >= 200 && status < 300;
  ArticleAiService::Attempt<T> attempt;
  try {
    attempt = read(answer);
  } catch (const AuthRequiredException& error) {
    // Checked in both directions: raising needs a 401 or 403 here, and a normal return with one of
    // those fails after the try block.
    FUZZ_CHECK(auth, std::string(what) + " raised the sign-in failure for " + std::to_string(status) + shown);
    const QString text = QString::fromUtf8(error.what());
    // The text must end with the status in brackets, for example "(401)".
    FUZZ_CHECK(text.endsWith(QStringLiteral("(%1)").arg(status)), "the sign-in text lacks its status" + shown);
    return;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "a reader raises only the sign-in failure",
               std::string(what) + ": " + error.what() + shown);
  }
  FUZZ_CHECK(!auth, std::string(what) + " did not raise for " + std::to_string(status) + shown);
  if (attempt.result) {
    // A result needs a status from 200 to 299 and excludes a record, so a caller can tell the two
    // outcomes apart by either field.
    FUZZ_CHECK(ok, std::string(what) + " gave a result for " + std::to_string(status) + shown);
    FUZZ_CHECK(attempt.record.isEmpty(), std::string(what) + " gave a result and a record" + shown);
    // A start result wraps its job status, while the other readers return the status itself; the
    // branch is settled at compile time because only one of the two forms compiles for each T.
    if constexpr (std::is_same_v<T, ArticleAiStartResult>)
      checkStatus(attempt.result->status, shown);
    else
      checkStatus(*attempt.result, shown);
  } else if (!(recordMayBeEmpty && (status == 404 || status == 405))) {
    FUZZ_CHECK(!attempt.record.isEmpty(), std::string(what) + " gave neither a result nor a reason" + shown);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  // The head is limited to the two choosing bytes, so the body always begins at offset 2.
  fuzz::ByteReader head(data, std::min<size_t>(size, 2));
  HttpResponse answer;
  answer.statusCode = kStatuses[head.byte() % kStatuses.size()];
  const char* type = kTypes[head.byte() % kTypes.size()];
  if (*type) answer.headers.set(QStringLiteral("Content-Type"), QString::fromLatin1(type));
  // Inputs of two bytes or fewer leave the body empty, and the guard keeps `size - 2` from
  // wrapping around.
  if (size > 2) answer.body = fuzz::bytesOf(data + 2, size - 2);
  const std::string shown = "\nstatus " + std::to_string(answer.statusCode) + ", type " + type + ", body " +
                            fuzz::show(QString::fromUtf8(answer.body));

  // All four readers get the same answer, so one input tests each of them against the same status,
  // type and body.
  checkReader<ArticleAiStartResult>(
      "run-now", [](const HttpResponse& a) { return ArticleAiService::readRunNowAnswer(a); }, answer, false, shown);
  checkReader<ArticleAiStartResult>(
      "a fallback",
      [](const HttpResponse& a) {
        return ArticleAiService::readFallbackAnswer(QStringLiteral("/api/Articles/generate"), a);
      },
      answer, false, shown);
  // Only the jobs list may come back with neither result nor record, and only for 404 or 405.
  checkReader<ArticleAiJobStatus>(
      "the jobs list", [](const HttpResponse& a) { return ArticleAiService::readJobsAnswer(QStringLiteral("7"), a); },
      answer, true, shown);
  checkReader<ArticleAiJobStatus>(
      "a probe",
      [](const HttpResponse& a) {
        // The path and the job id agree on 7, so only the answer varies between inputs.
        return ArticleAiService::readProbeAnswer(QStringLiteral("/api/ArticleAi/status/7"), QStringLiteral("7"), a);
      },
      answer, false, shown);
  return 0;
}
