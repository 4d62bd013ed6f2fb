// The AI article jobs client against the fake service: the endpoints and
// bodies in their fixed order with the reason recorded for each, the count
// clamp, sign-in failures, time-outs that end a call, the status probes,
// and the readers of the many answer shapes.
#include "services/article_ai_service.h"

#include "client_chain_fixture.h"
#include "services/auth_required_exception.h"

namespace maralen::testing {
namespace {

const QString kRunNow = QStringLiteral("/api/ai-articles/run-now");
const QString kJobs = QStringLiteral("/api/ai-articles/jobs");

// Runs the service against routes that each test sets. A path without a route answers 404, and
// many expected records and request counts rely on that.
class ArticleAiServiceTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    // The stored token has blanks around it, while the requests must carry it trimmed, as "Bearer
    // tok-ai".
    runTask(tokens->writeToken(QStringLiteral("  tok-ai  ")));
  }
  void TearDown() override {
    // A stalled answer waits on the gate, so it is released before the service is disposed. Tests
    // that never stall leave the gate null.
    if (gate) gate->release();
    service.dispose();
  }

  // Every request of `method`, path and query, in the order they came.
  QStringList sent(const QString& method) const {
    QStringList out;
    for (const FakeRequest& r : fake.requests())
      if (r.method == method) out << r.target;
    return out;
  }

  // The failure of `task` as the error it raised.
  template <typename T>
  std::exception_ptr failureOf(QCoro::Task<T> task) {
    // Hands back the exception itself rather than its text, so a test can check its type, its
    // message and the text shown to the user. The result is null when the call succeeds.
    try {
      runTask(std::move(task));
    } catch (...) {
      return std::current_exception();
    }
    ADD_FAILURE() << "the call did not fail";
    return nullptr;
  }

  ArticleAiService service;
  // A member and not a local, so that TearDown can still release it when an assertion leaves the
  // test early.
  std::shared_ptr<FakeGate> gate;
};

// Null gives an empty result, so a call that wrongly succeeded fails the text comparison as well.
QString messageOf(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return QString();
}

// Rethrows to test the type, since an exception_ptr cannot be inspected directly. Types derived
// from E match too; null and other types give false.
template <typename E>
bool is(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const E&) {
    return true;
  } catch (...) {
  }
  return false;
}

// --- Starting ---------------------------------------------------------------------

TEST_F(ArticleAiServiceTest, RunNowAnswersGiveTheJobAndTheCountIsClamped) {
  // The counts show the clamp: 0 is sent as 1, 80 as 50, and 5 unchanged. The answers differ in
  // shape: the job may sit under data or at the top, its id may be a number (12 becomes "12"), its
  // state may come as status or state in any case, and an object with neither id nor status means
  // the work is already completed.
  const struct {
    const char* what;
    int count;
    Json answer;
    const char* sentCount;
    std::optional<QString> jobId;
    const char* status;
    bool running;
  } cases[] = {
      {"a job under data, status in mixed case", 0, Json{{"data", {{"jobId", "j-7"}, {"status", "Queued"}}}}, "1",
       QStringLiteral("j-7"), "queued", true},
      {"an object without id or status finished at once", 80, Json{{"createdCount", 3}}, "50", std::nullopt,
       "completed", false},
      {"success given as text", 5, Json{{"success", "yes"}, {"id", 12}, {"state", "RUNNING"}}, "5",
       QStringLiteral("12"), "running", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one fake service; without this the check for a single request would count
    // those of earlier rows.
    fake.clearRequests();
    fake.route("POST", kRunNow, FakeAnswer::json(c.answer));
    const ArticleAiStartResult result = runTask(service.startGeneration(c.count));
    EXPECT_EQ(result.jobId, c.jobId);
    EXPECT_EQ(result.status.status, QString::fromLatin1(c.status));
    EXPECT_EQ(result.status.isRunning(), c.running);
    ASSERT_EQ(fake.requests().size(), 1);
    const FakeRequest request = fake.requests().front();
    EXPECT_EQ(request.queryValue(u"count"), QString::fromLatin1(c.sentCount));
    // For run-now the count travels in the query and the body stays empty; the fallbacks carry it
    // in a JSON body instead.
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(request.header(u"Authorization"), QStringLiteral("Bearer tok-ai"));
    EXPECT_EQ(request.header(u"Accept"), QStringLiteral("application/json"));
  }
}

TEST_F(ArticleAiServiceTest, EveryEndpointFailingTriesThemAllInOrderAndReportsTheFirstFourRecords) {
  fake.route("POST", kRunNow,
             FakeAnswer::text("<!DOCTYPE html><html><body>Bad gateway</body></html>", "text/html", 502));
  const std::exception_ptr error = failureOf(service.startGeneration(3));
  ASSERT_TRUE(is<ArticleAiError>(error));

  // One run-now request comes first, then three for each fallback path, path by path. The three
  // bodies name the count differently: {"count":3}, {"articleCount":3} and {"take":3}.
  QStringList expected = {kRunNow + QStringLiteral("?count=3")};
  QStringList bodies;
  for (const QString& path : ArticleAiService::fallbackPaths())
    for (const char* key : {"count", "articleCount", "take"}) {
      expected << path;
      bodies << QString::fromStdString(Json{{key, 3}}.dump());
    }
  EXPECT_EQ(sent("POST"), expected);
  QStringList sentBodies;
  // Skips the run-now request, which has no JSON body to compare.
  for (const FakeRequest& r : fake.requests().mid(1)) {
    sentBodies << QString::fromUtf8(r.body);
    EXPECT_EQ(r.header(u"Content-Type"), QStringLiteral("application/json"));
    EXPECT_EQ(r.header(u"Authorization"), QStringLiteral("Bearer tok-ai"));
  }
  EXPECT_EQ(sentBodies, bodies);

  // The message stops after four records, here run-now and the three tries of the first fallback,
  // although more requests were sent. The HTML page is replaced by a short note instead of being
  // quoted.
  EXPECT_EQ(messageOf(error), QStringLiteral("AI жаздыру сәтсіз: /api/ai-articles/run-now: 502 [HTML жауап] | "
                                             "/api/Articles/ai/generate: 404 | /api/Articles/ai/generate: 404 | "
                                             "/api/Articles/ai/generate: 404"));
  // The screen's text names no endpoint and quotes no server body.
  const QString shown = ArticleAiService::userVisibleError(error);
  // Only the heading of the long message is left; the records behind it are dropped.
  EXPECT_EQ(shown, QStringLiteral("AI жаздыру сәтсіз"));
  EXPECT_FALSE(shown.contains(u"/api"));
}

TEST_F(ArticleAiServiceTest, UnusableAnswersAreRecordedAndALaterFallbackGivesTheJob) {
  // Longer than the 200 characters a record quotes, so its record is cut there and ends in three
  // dots.
  const QByteArray longBody(260, 'x');
  // Success false counts as a refusal even in readable JSON: the call goes on to the fallbacks,
  // and the trimmed message becomes the record.
  fake.route("POST", kRunNow, FakeAnswer::json(Json{{"success", false}, {"message", "  квота бітті  "}}));
  int calls = 0;
  // Answers by turn, one for each of the three bodies sent to this path: plain text, JSON without
  // content, and an error status. The counter is captured by reference, so setting it to zero
  // later replays the same series.
  fake.route("POST", QStringLiteral("/api/Articles/ai/generate"), [&calls, longBody](const FakeRequest&) {
    switch (calls++) {
      // The mixed case and the trailing blank must be gone from the recorded type, which reads
      // text/plain.
      case 0: return FakeAnswer::text("ok", "Text/Plain ", 200);
      case 1: return FakeAnswer::json(QByteArray(""), 200);
      default: return FakeAnswer::text(longBody, "text/plain", 500);
    }
  });
  fake.route("POST", QStringLiteral("/api/Articles/generate-ai"), FakeAnswer::text("", "text/plain", 405));
  // An id without a status is enough: the job counts as queued, and the remaining tries are
  // skipped.
  fake.route("POST", QStringLiteral("/api/Articles/generate"), FakeAnswer::json(Json{{"id", 42}}));

  const ArticleAiStartResult result = runTask(service.startGeneration(2));
  EXPECT_EQ(result.jobId, QStringLiteral("42"));
  EXPECT_EQ(result.status.status, QStringLiteral("queued"));
  // One run-now request, three for each of the two failing fallbacks, and one that gives the job,
  // 8 in total.
  EXPECT_EQ(sent("POST").size(), 1 + 3 + 3 + 1);

  // The same answers with the last fallback failing too show the records.
  fake.route("POST", QStringLiteral("/api/Articles/generate"), FakeAnswer::json(Json::object()));
  calls = 0;
  const std::exception_ptr error = failureOf(service.startGeneration(2));
  // Only compared with null at the end, which shows that the handler for the expected type ran.
  const ArticleAiError* failure = nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const ArticleAiError& e) {
    failure = &e;
    ASSERT_GE(e.records().size(), 7);
    // Records follow the order of the requests: 0 is run-now, 1 to 3 are the three bodies on the
    // first fallback, 4 to 6 those on the second, and 7 the first body on the third.
    EXPECT_EQ(e.records()[0], QStringLiteral("/api/ai-articles/run-now: квота бітті"));
    EXPECT_EQ(e.records()[1], QStringLiteral("/api/Articles/ai/generate: JSON емес жауап (text/plain)"));
    // A JSON content type with an empty body is empty JSON.
    EXPECT_EQ(e.records()[2], QStringLiteral("/api/Articles/ai/generate: JSON бос/түсініксіз"));
    EXPECT_EQ(e.records()[3],
              QStringLiteral("/api/Articles/ai/generate: 500 ") + QString(200, u'x') + QStringLiteral("..."));
    EXPECT_EQ(e.records()[4], QStringLiteral("/api/Articles/generate-ai: 405"));
    // An empty JSON object gets the same record as an empty body: it holds nothing that could
    // identify a job.
    EXPECT_EQ(e.records()[7], QStringLiteral("/api/Articles/generate: JSON бос/түсініксіз"));
  } catch (...) {
  }
  EXPECT_NE(failure, nullptr);
}

TEST_F(ArticleAiServiceTest, SignInFailuresEndTheCallAtOnce) {
  // In the first row run-now itself is refused, so one request is made and the fallback's status
  // plays no part. In the second, 500 from run-now moves on to the first fallback, whose 403 ends
  // the call at two requests, without trying the other bodies.
  const struct {
    const char* what;
    int runNowStatus;
    int fallbackStatus;
    const char* text;
    int requests;
  } cases[] = {
      {"run-now 401", 401, 404, "AI мақала жаздыруға рұқсат жоқ (401)", 1},
      {"the first fallback 403", 500, 403, "AI мақала жаздыруға рұқсат жоқ (403)", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.clearRequests();
    fake.route("POST", kRunNow, FakeAnswer::json(Json::object(), c.runNowStatus));
    fake.route("POST", QStringLiteral("/api/Articles/ai/generate"), FakeAnswer::json(Json::object(), c.fallbackStatus));
    const std::exception_ptr error = failureOf(service.startGeneration(1));
    EXPECT_TRUE(is<AuthRequiredException>(error));
    EXPECT_EQ(messageOf(error), QString::fromUtf8(c.text));
    // Sign-in failures are shown to the user unchanged, unlike an ArticleAiError, which loses its
    // details.
    EXPECT_EQ(ArticleAiService::userVisibleError(error), QString::fromUtf8(c.text));
    EXPECT_EQ(fake.requests().size(), c.requests);
  }

  fake.clearRequests();
  // The status call follows the same rule: a 403 from the list becomes a sign-in error and is not
  // recorded as one more failed try.
  fake.route("GET", kJobs, FakeAnswer::json(Json::object(), 403));
  const std::exception_ptr statusError = failureOf(service.fetchJobStatus(QStringLiteral("j1")));
  EXPECT_TRUE(is<AuthRequiredException>(statusError));
  EXPECT_EQ(messageOf(statusError), QStringLiteral("AI job күйін оқу рұқсаты жоқ (403)"));
}

TEST_F(ArticleAiServiceTest, ATimeOutEndsTheStartWithoutTryingTheFallbacks) {
  gate = std::make_shared<FakeGate>();
  fake.route("POST", kRunNow, FakeAnswer::stalled(gate));
  // The task is already under way when it is returned, so the request can reach the fake while
  // nothing awaits the result yet.
  QCoro::Task<ArticleAiStartResult> task = service.startGeneration(4);
  // Time may move only after the request hangs at the fake; advanced earlier, the clock could pass
  // before any limit was running.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() >= 1; }, "the run-now request"));
  // The connection's silence limit comes first; either limit ends the call.
  clock->advance(ArticleAiService::kStartLimitMs);
  const std::exception_ptr error = failureOf(std::move(task));
  // The error keeps its transport type and is not gathered into an ArticleAiError; the single
  // request proves that no fallback followed.
  ASSERT_TRUE(is<HttpException>(error));
  EXPECT_EQ(fake.requests().size(), 1);
}

// --- Status ------------------------------------------------------------------------

TEST_F(ArticleAiServiceTest, TheJobsListGivesTheJobByIdAndABlankIdAsksNothing) {
  EXPECT_EQ(runTask(service.fetchJobStatus(QStringLiteral("   "))), std::nullopt);
  EXPECT_EQ(fake.requestCount(), 0);

  // The reader must step over an entry that is not an object and one with another id. The numeric
  // id 42 then matches the text " 42 " once that is trimmed.
  fake.route("GET", kJobs,
             FakeAnswer::json(Json{{"items", Json::array({"not a map", Json{{"id", 7}, {"status", "done"}},
                                                          Json{{"id", 42}, {"progress", 45}, {"total", 5}}})}}));
  const std::optional<ArticleAiJobStatus> status = runTask(service.fetchJobStatus(QStringLiteral(" 42 ")));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->jobId, QStringLiteral("42"));
  // The matching entry has no status of its own and reads as running.
  EXPECT_EQ(status->status, QStringLiteral("running"));
  // The 45 is taken as a percentage, giving 0.45. A missing value turns into -1, so it fails the
  // comparison instead of being dereferenced.
  EXPECT_DOUBLE_EQ(status->progress.value_or(-1), 0.45);
  EXPECT_EQ(status->totalCount, 5);
  ASSERT_EQ(fake.requests().size(), 1);
  EXPECT_EQ(fake.requests().front().queryValue(u"take"), QStringLiteral("200"));
  EXPECT_FALSE(fake.requests().front().header(u"Content-Type").has_value());
}

TEST_F(ArticleAiServiceTest, TheProbesFollowInOrderUntilOneKnowsTheJob) {
  // The list is readable but holds another job, so the probes start. JSON without a status signal,
  // an HTML page and the 404 of paths without a route each pass the search on to the next probe.
  fake.route("GET", kJobs, FakeAnswer::json(Json{{"items", Json::array({Json{{"id", "other"}}})}}));
  // The route is written with a plain blank, while the request line carries it as %20; the last
  // check of this test looks at that raw form.
  fake.route("GET", QStringLiteral("/api/Articles/ai/generate/j 1/status"), FakeAnswer::json(Json{{"unrelated", 1}}));
  fake.route("GET", QStringLiteral("/api/Articles/ai/status/j 1"), FakeAnswer::text("<html></html>", "text/html"));
  // Answers with the job only when the id comes as jobId in the query, and with 400 otherwise. A
  // probe sending another parameter name would therefore not find it.
  fake.route("GET", QStringLiteral("/api/Articles/ai/status"), [](const FakeRequest& r) {
    return r.queryValue(u"jobId") == QStringLiteral("j 1")
               ? FakeAnswer::json(Json{{"job", {{"state", "Failed"}, {"message", "limit"}}}})
               : FakeAnswer::json(Json::object(), 400);
  });

  const std::optional<ArticleAiJobStatus> status = runTask(service.fetchJobStatus(QStringLiteral("j 1")));
  ASSERT_TRUE(status);
  // The answer sits under job and says Failed in its state field; it must come out in lower case
  // and count as terminal.
  EXPECT_EQ(status->status, QStringLiteral("failed"));
  EXPECT_TRUE(status->isTerminal());
  // The answer carries no id, so the one that was asked for is filled in.
  EXPECT_EQ(status->jobId, QStringLiteral("j 1"));
  EXPECT_EQ(status->message, QStringLiteral("limit"));

  QStringList paths;
  for (const FakeRequest& r : fake.requests()) paths << r.path;
  EXPECT_EQ(paths,
            QStringList({kJobs, "/api/Articles/ai/generate/j 1/status", "/api/Articles/ai/status/j 1",
                         "/api/Articles/ai/jobs/j 1", "/api/Articles/ai/jobs/j 1/status",
                         "/api/Articles/generate/j 1/status", "/api/ArticleAi/status/j 1", "/api/Articles/ai/status"}));
  // The id stays one path segment.
  EXPECT_TRUE(fake.requests()[1].target.contains(QStringLiteral("j%201")));
}

TEST_F(ArticleAiServiceTest, EveryProbeFailingReportsItsRecordsAndA404ListRecordsNothing) {
  // The unrouted probes answer 404 in every row; only the list's answer varies. The message holds
  // four records, so a list that records something leaves room for three probes. When the list
  // itself answers 404 it records nothing, and a fourth probe, /api/Articles/ai/jobs/j9/status,
  // moves into the message.
  const struct {
    const char* what;
    FakeAnswer jobs;
    const char* message;
  } cases[] = {
      {"the list misses the job", FakeAnswer::json(Json{{"items", Json::array({Json{{"id", "x"}}})}}),
       "AI күйін оқу сәтсіз: /api/ai-articles/jobs: job табылмады (j9) | /api/Articles/ai/generate/j9/status: 404 | "
       "/api/Articles/ai/status/j9: 404 | /api/Articles/ai/jobs/j9: 404"},
      {"an empty list", FakeAnswer::json(Json{{"items", Json::array()}}),
       "AI күйін оқу сәтсіз: /api/ai-articles/jobs: items бос | /api/Articles/ai/generate/j9/status: 404 | "
       "/api/Articles/ai/status/j9: 404 | /api/Articles/ai/jobs/j9: 404"},
      {"not JSON", FakeAnswer::text("hello", "text/plain"),
       "AI күйін оқу сәтсіз: /api/ai-articles/jobs: JSON емес жауап (text/plain) | "
       "/api/Articles/ai/generate/j9/status: 404 | /api/Articles/ai/status/j9: 404 | /api/Articles/ai/jobs/j9: 404"},
      {"no list route", FakeAnswer::json(Json::object(), 404),
       "AI күйін оқу сәтсіз: /api/Articles/ai/generate/j9/status: 404 | /api/Articles/ai/status/j9: 404 | "
       "/api/Articles/ai/jobs/j9: 404 | /api/Articles/ai/jobs/j9/status: 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.clearRequests();
    fake.route("GET", kJobs, c.jobs);
    const std::exception_ptr error = failureOf(service.fetchJobStatus(QStringLiteral("j9")));
    ASSERT_TRUE(is<ArticleAiError>(error));
    EXPECT_EQ(messageOf(error), QString::fromUtf8(c.message));
    // The list and seven probes are asked whatever the list answered, although the message names
    // at most four of them.
    EXPECT_EQ(fake.requests().size(), 8);
    EXPECT_EQ(ArticleAiService::userVisibleError(error), QStringLiteral("AI күйін оқу сәтсіз"));
  }
}

// --- Readers -----------------------------------------------------------------------

TEST(ArticleAiReaders, ProgressCountsAndFlagsReadLeniently) {
  // Values above 1 are read as percentages and the result is kept within 0 and 1: 45 gives 0.45,
  // 250 gives 2.5 and is cut to 1, and -5 is raised to 0. Exactly 1 means complete, not one
  // percent. Numeric text is trimmed and read the same way, so " 12.5 " gives 0.125, while other
  // text and booleans give no value.
  const struct {
    Json value;
    std::optional<double> progress;
  } progress[] = {{45, 0.45},        {"0.3", 0.3},           {250, 1.0},           {-5, 0.0},
                  {" 12.5 ", 0.125}, {"half", std::nullopt}, {true, std::nullopt}, {1, 1.0}};
  for (const auto& c : progress) {
    SCOPED_TRACE(c.value.dump());
    const std::optional<double> got = ArticleAiService::parseProgress(c.value);
    // Presence is compared first, because the expected value is read only when there is a result.
    ASSERT_EQ(got.has_value(), c.progress.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.progress);
    }
  }
  // Halves are rounded away from zero, in both directions: 2.5 gives 3 and -2.5 gives -3.
  EXPECT_EQ(ArticleAiService::parseInt(Json(2.5)), 3);
  EXPECT_EQ(ArticleAiService::parseInt(Json(-2.5)), -3);
  EXPECT_EQ(ArticleAiService::parseInt(Json(" 17 ")), 17);
  EXPECT_EQ(ArticleAiService::parseInt(Json("x")), std::nullopt);
  // Far beyond the integer range, so the reader gives no value instead of an overflowed one.
  EXPECT_EQ(ArticleAiService::parseInt(Json(1e300)), std::nullopt);

  // Named variables are needed because parseBool takes a pointer. "No" and 0 turn the flag off;
  // unknown text, an array and an absent value leave it on.
  const Json no = "No", zero = 0, other = "maybe", list = Json::array();
  EXPECT_FALSE(ArticleAiService::parseBool(&no));
  EXPECT_FALSE(ArticleAiService::parseBool(&zero));
  EXPECT_TRUE(ArticleAiService::parseBool(&other));
  EXPECT_TRUE(ArticleAiService::parseBool(&list));
  EXPECT_TRUE(ArticleAiService::parseBool(nullptr));
}

TEST(ArticleAiReaders, StatusFlagsStepsAndSignals) {
  // With both flags set, failed wins over completed, and it also beats the fallback text Running.
  const ArticleAiJobStatus flagged =
      ArticleAiService::parseStatus(Json{{"failed", true}, {"completed", true}}, QStringLiteral("f"), "Running");
  EXPECT_EQ(flagged.status, QStringLiteral("failed"));
  EXPECT_EQ(flagged.jobId, QStringLiteral("f"));
  // A truthy text is not a JSON true.
  EXPECT_EQ(ArticleAiService::parseStatus(Json{{"failed", "true"}}, std::nullopt, "Running").status,
            QStringLiteral("running"));
  // A named step with details takes the place of the plain message, joined with a colon.
  const ArticleAiJobStatus step = ArticleAiService::parseStatus(
      Json{{"message", "m"}, {"currentStepName", "Жазу"}, {"currentStepDetails", "3/5"}}, std::nullopt, "running");
  EXPECT_EQ(step.message, QStringLiteral("Жазу: 3/5"));
  EXPECT_EQ(ArticleAiService::parseStatus(Json{{"detail", "d"}, {"currentStepName", ""}}, std::nullopt, "x").message,
            QStringLiteral("d"));
  // A default status is in neither state, so "not running" must not be taken to mean "finished".
  EXPECT_FALSE(ArticleAiJobStatus{}.isRunning());
  EXPECT_FALSE(ArticleAiJobStatus{}.isTerminal());

  // Blank text, null and unrelated keys are no signals, but a count of zero is: what matters is
  // that a value is there, not how large it is.
  EXPECT_FALSE(ArticleAiService::hasStatusSignals(Json{{"status", "  "}, {"id", nullptr}, {"other", 1}}));
  EXPECT_TRUE(ArticleAiService::hasStatusSignals(Json{{"count", 0}}));
  // The inner object is laid over the outer one: a changes from 1 to 2, b is added, and the data
  // key itself stays.
  EXPECT_EQ(ArticleAiService::extractFirstMap(Json{{"a", 1}, {"data", {{"a", 2}, {"b", 3}}}}),
            (Json{{"a", 2}, {"data", {{"a", 2}, {"b", 3}}}, {"b", 3}}));
  // This array holds no object to take, so the result is an empty object rather than an error.
  EXPECT_EQ(ArticleAiService::extractFirstMap(Json::array({1})), Json::object());
}

TEST(ArticleAiReaders, GeneratedArticlesAreListedOnceFirstOccurrenceWinning) {
  // The latest article is read first, then generatedArticles, then articleIds. From the objects,
  // a1 is a repeat, a2 is new, the title without an id is new, its upper-case twin is a repeat
  // because titles compare without case, and 5 is skipped. From the ids, a2 is a repeat, " a3 " is
  // trimmed and new, the empty one is skipped, and the number 4 becomes "4". That leaves a1, a2,
  // the title, a3 and 4: five entries.
  const Json map = {
      {"latestArticleId", " a1 "},
      {"latestArticleTitle", "Бірінші"},
      {"generatedArticles", Json::array({Json{{"id", "a1"}, {"title", "Қайталау"}},
                                         Json{{"articleId", "a2"}, {"name", "Екінші"}, {"link", "https://x.test/a2"}},
                                         Json{{"title", "Тек тақырып"}}, Json{{"title", "ТЕК ТАҚЫРЫП"}}, 5})},
      {"articleIds", Json::array({"a2", " a3 ", "", 4})},
  };
  const QList<ArticleAiGeneratedArticle> articles = ArticleAiService::parseGeneratedArticles(map);
  ASSERT_EQ(articles.size(), 5);
  // The title given with the latest article stays; the later entry with the same id does not
  // overwrite it.
  EXPECT_EQ(articles[0], (ArticleAiGeneratedArticle{QStringLiteral("a1"), QStringLiteral("Бірінші"), std::nullopt}));
  EXPECT_EQ(articles[1], (ArticleAiGeneratedArticle{QStringLiteral("a2"), QStringLiteral("Екінші"),
                                                    QStringLiteral("https://x.test/a2")}));
  EXPECT_EQ(articles[2].title, QStringLiteral("Тек тақырып"));
  EXPECT_EQ(articles[3].articleId, QStringLiteral("a3"));
  EXPECT_EQ(articles[4].articleId, QStringLiteral("4"));
}

}  // namespace
}  // namespace maralen::testing
