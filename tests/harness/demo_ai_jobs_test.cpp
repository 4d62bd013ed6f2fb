// The demo's AI article job as the jobs client reads it from the demo
// service: starting gives the queued job, and its state lists the progress,
// the step and the articles written so far, poll by poll, until it is
// done.
#include "services/article_ai_service.h"
#include "services/client_chain_fixture.h"
#include "support/fake_service_demo.h"

#include <QDir>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

class DemoAiJobsTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    answers = std::make_unique<DemoAnswers>(
        QStringList{QDir(qEnvironmentVariable("MARALEN_SOURCE_DIR")).filePath(QStringLiteral("tests/data/demo"))});
    fake.setFallback([this](const FakeRequest& request) { return answers->answer(request); });
    runTask(tokens->writeToken(QStringLiteral("demo-token")));
  }
  void TearDown() override { service.dispose(); }

  std::unique_ptr<DemoAnswers> answers;
  ArticleAiService service;
};

TEST_F(DemoAiJobsTest, TheDemoJobStartsQueuedReportsItsArticlesAndEnds) {
  const ArticleAiStartResult started = runTask(service.startGeneration(3));
  EXPECT_EQ(started.jobId, QStringLiteral("demo-ai-job-1"));
  EXPECT_EQ(started.status.status, QStringLiteral("queued"));
  EXPECT_TRUE(started.status.isRunning());

  // The state moves on with each poll and then stays done.
  const struct {
    const char* status;
    double progress;
    qint64 completed;
    qsizetype articles;
  } polls[] = {{"running", 0.33, 1, 1}, {"running", 0.67, 2, 2}, {"completed", 1.0, 3, 3}, {"completed", 1.0, 3, 3}};
  for (const auto& poll : polls) {
    SCOPED_TRACE(poll.completed);
    const std::optional<ArticleAiJobStatus> status = runTask(service.fetchJobStatus(*started.jobId));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, QString::fromLatin1(poll.status));
    EXPECT_DOUBLE_EQ(status->progress.value_or(-1), poll.progress);
    EXPECT_EQ(status->completedCount, poll.completed);
    ASSERT_EQ(status->generatedArticles.size(), poll.articles);
    EXPECT_EQ(status->generatedArticles[0].title, QStringLiteral("Кешкі оқудың пайдасы"));
    if (poll.completed == 2) {
      EXPECT_EQ(status->message, QStringLiteral("Мақала жазылуда: 3-тен 2-сі"));
    }
  }
}

}  // namespace
}  // namespace maralen::testing
