// One answer of the AI job's status poll with 50 generated articles, as the
// profile handles it on the UI thread: the jobs list read and the job found
// in it, the change test against the status held, and the ready notices
// of the articles not announced yet (all 50 the first time, none when the
// same answer comes again). The goal is under 2 ms a poll.
#include "controllers/profile/profile_screen_state.h"
#include "platform/http_client.h"
#include "services/article_ai_service.h"

#include <benchmark/benchmark.h>

namespace {

using maralen::ArticleAiJobStatus;
using maralen::ArticleAiService;
using maralen::Json;

constexpr int kArticles = 50;

maralen::HttpResponse pollAnswer() {
  Json articles = Json::array();
  for (int i = 0; i < kArticles; ++i)
    articles.push_back(Json{{"articleId", "generated-" + std::to_string(i)},
                            {"title", "Жасанды интеллект жазған мақала, нөмірі " + std::to_string(i)},
                            {"url", "https://articles.invalid/generated-" + std::to_string(i)}});
  Json items = Json::array();
  // The job among others, as the list gives it.
  for (int i = 0; i < 20; ++i)
    items.push_back(Json{{"id", "older-job-" + std::to_string(i)}, {"status", "completed"}, {"totalCount", 5}});
  items.push_back(Json{{"id", "job-1"},
                       {"status", "running"},
                       {"progress", 80},
                       {"currentStepName", "Мақала жазылуда"},
                       {"totalCount", 60},
                       {"completedCount", kArticles},
                       {"createdCount", kArticles},
                       {"generatedArticles", articles}});
  maralen::HttpResponse answer;
  answer.statusCode = 200;
  answer.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8"));
  answer.body = QByteArray::fromStdString(Json{{"items", items}}.dump());
  return answer;
}

// The first answer that lists all 50: each one announced.
void BM_PollAnswerWithFiftyNewArticles(benchmark::State& state) {
  const maralen::HttpResponse answer = pollAnswer();
  for (auto _ : state) {
    state.PauseTiming();
    auto profile = std::make_unique<maralen::ProfileScreenState>();
    ArticleAiJobStatus held;
    held.status = QStringLiteral("running");
    profile->initializeAiNotificationState(held);
    state.ResumeTiming();
    const ArticleAiService::Attempt<ArticleAiJobStatus> read =
        ArticleAiService::readJobsAnswer(QStringLiteral("job-1"), answer);
    benchmark::DoNotOptimize(maralen::ProfileScreenState::didAiStatusChange(held, *read.result));
    profile->emitAiArticleReadyNotifications(*read.result);
    state.PauseTiming();
    if (profile->notices().size() != kArticles) state.SkipWithError("not every article was announced");
    profile->dispose();
    profile.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PollAnswerWithFiftyNewArticles)->Unit(benchmark::kMillisecond);

// The same answer again: nothing new to announce.
void BM_PollAnswerWithFiftyKnownArticles(benchmark::State& state) {
  const maralen::HttpResponse answer = pollAnswer();
  auto profile = std::make_unique<maralen::ProfileScreenState>();
  const ArticleAiJobStatus first = *ArticleAiService::readJobsAnswer(QStringLiteral("job-1"), answer).result;
  profile->initializeAiNotificationState(first);
  for (auto _ : state) {
    const ArticleAiService::Attempt<ArticleAiJobStatus> read =
        ArticleAiService::readJobsAnswer(QStringLiteral("job-1"), answer);
    benchmark::DoNotOptimize(maralen::ProfileScreenState::didAiStatusChange(first, *read.result));
    profile->emitAiArticleReadyNotifications(*read.result);
  }
  if (!profile->notices().isEmpty()) state.SkipWithError("an article was announced twice");
  profile->dispose();
}
BENCHMARK(BM_PollAnswerWithFiftyKnownArticles)->Unit(benchmark::kMillisecond);

}  // namespace
