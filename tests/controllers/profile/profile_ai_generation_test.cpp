// The profile's AI article generation against the fake service's job
// endpoints and a virtual clock: the start and its guard, polling at once
// and every 6 s while the job runs, the ready notices with their ordinals
// and actions, the summary once, overlapping and late polls, failures and
// the texts of the card.
#include "controllers/profile/profile_screen_state.h"

#include "documents/segment_tag_utils.h"
#include "platform/clipboard.h"
#include "services/account_fixture.h"
#include "services/diagnostic_sanitizer.h"

namespace maralen::testing {
namespace {

const QString kRunNow = QStringLiteral("/api/ai-articles/run-now");
const QString kJobs = QStringLiteral("/api/ai-articles/jobs");
const QString kInsights = QStringLiteral("/api/reader/me/insights");

// A null argument leaves its field out altogether, which is how a test gets an article without an
// id, a title or a link rather than one with an empty string.
Json article(const char* id, const char* title, const char* url = nullptr) {
  Json a = Json::object();
  if (id) a["articleId"] = id;
  if (title) a["title"] = title;
  if (url) a["url"] = url;
  return a;
}

// One job record as the jobs list holds it.
Json job(const char* status, std::optional<int> created, Json articles = Json::array(), std::optional<int> total = 3) {
  Json j{{"id", "job-1"}, {"status", status}, {"generatedArticles", std::move(articles)}};
  // Both counts are left out for nullopt, so a record can lack them entirely. The default total of
  // 3 matches the start that SetUp serves.
  if (created) j["createdCount"] = *created;
  if (total) j["totalCount"] = *total;
  return j;
}

// Signs in as an editor and serves a start for job-1 with a running status, so a test that changes
// nothing gets a job that keeps being polled. Tests swap the answers through serveStart and
// serveStatus, often in the middle of a job; the next request then gets the new one.
class ProfileAiGenerationTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    // Paths without a route answer 404 with an empty object. The insights path is one of them
    // here, and the tests count the requests to it without needing an answer with data.
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 404); });
    signIn();
    // The editor role opens the generation: the same user loaded again as "reader" makes
    // canUseAiArticleGeneration() false and loses the job.
    fake.route("GET", "/api/User/profile",
               FakeAnswer::json(Json{{"id", "u1"}, {"username", "asel"}, {"roles", {"editor"}}}));
    serveStart(Json{{"jobId", "job-1"}, {"status", "queued"}, {"totalCount", 3}});
    serveStatus(job("running", 0));
  }
  void TearDown() override {
    if (state) {
      // Disposed first, then waited for, then destroyed: work still pending would otherwise resume
      // on a state that is gone, and it needs the fake service that the base class takes down
      // last. The pointer is null when a test ended before started().
      state->dispose();
      EXPECT_TRUE(waitUntil([&] { return state->pendingWork() == 0; }, "the state's work to end"));
    }
    state.reset();
    AccountTest::TearDown();
  }

  void serveStart(const Json& data) {
    fake.route("POST", kRunNow, FakeAnswer::json(Json{{"success", true}, {"data", data}}));
  }
  void serveStatus(const Json& record, std::shared_ptr<FakeGate> gate = nullptr) {
    FakeAnswer answer = FakeAnswer::json(Json{{"items", Json::array({record})}});
    // With a gate the answer is held until the test releases it, while the request already counts
    // as an arrival. Without one the answer comes straight back.
    answer.stall = std::move(gate);
    fake.route("GET", kJobs, answer);
  }
  ProfileScreenState& started() {
    state = std::make_unique<ProfileScreenState>();
    state->start();
    settle();
    // When start() ends with no remote sync recorded, one is run here to its end. The tests
    // compare the number of insight requests before and after a step, and a late first sync would
    // spoil that difference.
    if (!state->lastRemoteStatsSyncAt()) runTask(state->loadUserStats());
    return *state;
  }
  void settle() {
    // ASSERT_TRUE needs a void function and leaves only this helper on failure; the calling test
    // carries on. A poll held at a gate is pending work, so calling this before the gate is
    // released runs into the wait's limit.
    ASSERT_TRUE(waitUntil([&] { return state->pendingWork() == 0; }, "the state to settle"));
  }
  void tick() {
    // Moves time by exactly one interval, enough for one due poll, and lets its answer be handled
    // before the caller looks at anything.
    clock.clock.advance(ProfileScreenState::kAiStatusPollMs);
    settle();
  }
  // Counts from the last fake.clearRequests(), so tests compare either after clearing or against a
  // number taken earlier.
  int asked(const QString& path) const { return int(requestsTo(path).size()); }
  // The notices posted since `from`.
  QList<ScreenNotice> noticesFrom(qsizetype from) const { return state->notices().mid(from); }
  QStringList textsFrom(qsizetype from) const {
    QStringList texts;
    for (const ScreenNotice& n : noticesFrom(from)) texts << n.text;
    return texts;
  }

  std::unique_ptr<ProfileScreenState> state;
};

TEST_F(ProfileAiGenerationTest, AStartOrdersTheChosenCountAndPollsAtOnceThenEverySixSeconds) {
  ProfileScreenState& s = started();
  ASSERT_TRUE(s.canUseAiArticleGeneration());
  EXPECT_EQ(s.aiArticleCount(), 10);
  // Differs from the default of 10, so the query value checked below can only come from this
  // setting.
  s.setAiArticleCount(1);
  fake.clearRequests();
  // A QCoro task runs at once up to its first suspension, so the flags below are already set
  // though nothing has been awaited yet.
  QCoro::Task<void> starting = s.startAiGeneration();
  EXPECT_TRUE(s.isStartingAiGeneration());
  EXPECT_TRUE(s.isAiGenerationBusy());
  // A second start while one is in flight does nothing.
  runTask(s.startAiGeneration());
  runTask(starting);
  settle();
  const QList<FakeRequest> starts = requestsTo(kRunNow);
  ASSERT_EQ(starts.size(), 1);
  EXPECT_EQ(starts.front().queryValue(QStringLiteral("count")), std::optional<QString>("1"));
  EXPECT_FALSE(s.isStartingAiGeneration());
  EXPECT_EQ(s.aiJobId(), std::optional<QString>("job-1"));
  ASSERT_TRUE(s.aiJobStatus().has_value());
  EXPECT_EQ(s.aiJobStatus()->status, QStringLiteral("running"));
  EXPECT_TRUE(s.isAiStatusPolling());
  EXPECT_TRUE(s.isAiGenerationBusy());
  EXPECT_EQ(asked(kJobs), 1) << "the first poll comes at once";
  tick();
  EXPECT_EQ(asked(kJobs), 2);
  // The poll is due at 6000 ms: after 5999 the count is still 2, and the one millisecond added
  // next makes it 3. This pins the interval from both sides.
  clock.clock.advance(ProfileScreenState::kAiStatusPollMs - 1);
  settle();
  EXPECT_EQ(asked(kJobs), 2);
  clock.clock.advance(1);
  settle();
  EXPECT_EQ(asked(kJobs), 3);

  // The job ends: the poll stops, the summary shows once and a full sync
  // follows.
  const int insightsBefore = asked(kInsights);
  serveStatus(job("completed", 0));
  const qsizetype from = s.notices().size();
  tick();
  EXPECT_FALSE(s.isAiStatusPolling());
  EXPECT_FALSE(s.isAiGenerationBusy());
  EXPECT_TRUE(s.aiCompletionSummaryShown());
  // With 0 created the summary carries no figures; the next test's 4 of 5 puts ": 4/5" behind the
  // same words.
  EXPECT_EQ(textsFrom(from), QStringList({"AI генерациясы аяқталды"}));
  EXPECT_EQ(asked(kInsights), insightsBefore + 1);
  const int polls = asked(kJobs);
  // Ten intervals pass in one step. A timer left running would ask again, and a second end of the
  // job would post the summary twice.
  clock.clock.advance(60'000);
  settle();
  EXPECT_EQ(asked(kJobs), polls);
  EXPECT_EQ(textsFrom(from).size(), 1);
}

TEST_F(ProfileAiGenerationTest, AnEmptyJobIdOrATerminalStartIsFinishedAtOnceWithTheForcedSummary) {
  // Cases where nothing is left to poll. The id of two spaces counts as empty, so that job is
  // given up although its status is "running", and its summary is a warning that names the status.
  const struct {
    const char* name;
    Json start;
    const char* summary;
  } cases[] = {
      {"completed 4 of 5", Json{{"jobId", "job-1"}, {"status", "completed"}, {"createdCount", 4}, {"totalCount", 5}},
       "AI генерациясы аяқталды: 4/5"},
      {"running without an id", Json{{"jobId", "  "}, {"status", "running"}, {"totalCount", 5}},
       "AI генерациясы: Жазылып жатыр"},
      {"failed", Json{{"jobId", "job-1"}, {"status", "failed"}}, "AI генерациясы: Сәтсіз"},
  };
  ProfileScreenState& s = started();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serveStart(c.start);
    fake.clearRequests();
    const qsizetype from = s.notices().size();
    const int insightsBefore = asked(kInsights);
    runTask(s.startAiGeneration());
    settle();
    EXPECT_EQ(asked(kJobs), 0);
    EXPECT_FALSE(s.isAiStatusPolling());
    // Must be an ASSERT: the front() below needs the list to hold a notice.
    ASSERT_EQ(textsFrom(from), QStringList({QString::fromUtf8(c.summary)}));
    const ScreenNotice summary = noticesFrom(from).front();
    // The expected kind hangs on the case's name, so a case renamed to or from "completed..."
    // changes what is checked.
    const bool success = QString::fromUtf8(c.name).startsWith(u"completed");
    EXPECT_EQ(summary.kind, success ? ScreenNotice::Kind::Success : ScreenNotice::Kind::Warning);
    if (!success) {
      EXPECT_EQ(summary.background, std::optional<QColor>(QColor::fromRgb(ProfileScreenState::kAiSummaryOrange)));
    }
    EXPECT_EQ(asked(kInsights), insightsBefore + 1) << "the statistics follow";
    // A poll timer started by mistake would fire within this interval.
    tick();
    EXPECT_EQ(asked(kJobs), 0);
  }
}

TEST_F(ProfileAiGenerationTest, ReadyNoticesCarryTheirOrdinalsActionsAndTheAddedCount) {
  // Articles the start already lists are never announced one by one.
  serveStart(Json{{"jobId", "job-1"},
                  {"status", "running"},
                  {"totalCount", 5},
                  {"createdCount", 2},
                  {"generatedArticles", Json::array({article("a1", "Бірінші"), article("a2", "Екінші")})}});
  // The first poll lists the same two articles as the start. They stay silent only because the
  // start has already put their keys among the announced ones.
  serveStatus(job("running", 2, Json::array({article("a1", "Бірінші"), article("a2", "Екінші")}), 5));
  ProfileScreenState& s = started();
  qsizetype from = s.notices().size();
  runTask(s.startAiGeneration());
  settle();
  EXPECT_TRUE(textsFrom(from).isEmpty()) << textsFrom(from).join(u'|').toStdString();
  EXPECT_EQ(s.aiNotifiedCount(), 2);
  EXPECT_EQ(s.notifiedAiArticleKeys(), QSet<QString>({"id:a1", "id:a2"}));

  // Created grows from 2 to 5 with one new keyed article: its notice with
  // the ordinal 5 and the notice of the three added.
  serveStatus(job("running", 5,
                  Json::array({article("a1", "Бірінші"), article("a2", "Екінші"), article("a3", "<b>Үшінші</b>")}), 5));
  // Taken again before each step, so earlier notices do not count among the new ones.
  from = s.notices().size();
  tick();
  const QList<ScreenNotice> shown = noticesFrom(from);
  ASSERT_EQ(shown.size(), 2);
  // The expected title goes through the same sanitiser as the notice, so the test fixes that
  // markup is treated there and not how the result looks.
  EXPECT_EQ(shown[0].text, QStringLiteral("AI мақала дайын: ") +
                               SegmentTagUtils::sanitizePreviewText(QStringLiteral("<b>Үшінші</b>")) +
                               QStringLiteral(" (5/5)"));
  EXPECT_EQ(shown[0].actionLabel, QStringLiteral("Ашу"));
  EXPECT_EQ(shown[0].kind, ScreenNotice::Kind::Success);
  // Created went from 2 to 5, hence 3 added, while the list named only one new article. This
  // notice accounts for the growth that the single announcement does not cover.
  EXPECT_EQ(shown[1].text, QStringLiteral("AI: 3 жаңа мақала дайын (5/5)"));
  EXPECT_FALSE(shown[1].hasAction());
  EXPECT_EQ(s.aiNotifiedCount(), 5);

  // "Ашу" asks the view to open the article.
  QStringList opened;
  QObject::connect(&s, &ProfileScreenState::generatedArticleOpenRequested, &s,
                   [&](const QString& id, const QString&) { opened << id; });
  // Runs the button's action by hand. Sender and receiver are the same object, so the signal is
  // delivered directly and `opened` is filled when the call returns.
  shown[0].action();
  EXPECT_EQ(opened, QStringList({"a3"}));

  // A link only: "Сілтеме" copies it; neither id nor link: no action.
  serveStatus(
      job("running", 5,
          Json::array({article("a1", "Бірінші"), article("a2", "Екінші"), article("a3", "<b>Үшінші</b>"),
                       article(nullptr, "Төртінші", "https://articles.invalid/4"), article(nullptr, "Бесінші")}),
          5));
  from = s.notices().size();
  tick();
  const QList<ScreenNotice> more = noticesFrom(from);
  // Created is still 5, so there is no notice of an added number this time: two unseen articles,
  // two notices, both with the ordinal 5.
  ASSERT_EQ(more.size(), 2);
  EXPECT_EQ(more[0].text, QStringLiteral("AI мақала дайын: Төртінші (5/5)"));
  EXPECT_EQ(more[0].actionLabel, QStringLiteral("Сілтеме"));
  EXPECT_FALSE(more[0].durationMs.has_value()) << "a notice with an action stays";
  EXPECT_EQ(more[1].text, QStringLiteral("AI мақала дайын: Бесінші (5/5)"));
  EXPECT_FALSE(more[1].hasAction());
  more[0].action();
  EXPECT_EQ(Clipboard::current().text(), QStringLiteral("https://articles.invalid/4"));
  // Copying posts a notice of its own, and this one has a time limit where the notice that offered
  // the link has none.
  EXPECT_EQ(s.notices().constLast().text, QStringLiteral("Мақала сілтемесі көшірілді"));
  EXPECT_EQ(s.notices().constLast().durationMs, std::optional<qint64>(4'000));
}

TEST_F(ProfileAiGenerationTest, ThreeNewArticlesShareTheOrdinalAndTwinTitlesAreAnnouncedOnce) {
  ProfileScreenState& s = started();
  runTask(s.startAiGeneration());
  settle();
  // Articles with an id but no title: their notices have to do with the figures alone.
  serveStatus(job("running", 3, Json::array({article("a1", nullptr), article("a2", nullptr), article("a3", nullptr)})));
  qsizetype from = s.notices().size();
  tick();
  // Created jumps from 0 to 3, and the three notices carry that final figure instead of 1, 2 and
  // 3. No added-count notice follows, since each of the three added has been announced itself.
  EXPECT_EQ(textsFrom(from), QStringList({"AI: 3/3 мақала дайын", "AI: 3/3 мақала дайын", "AI: 3/3 мақала дайын"}));
  EXPECT_EQ(s.aiNotifiedCount(), 3);

  // Without a created count: the ordinal counts on from what was announced.
  serveStart(Json{{"jobId", "job-1"}, {"status", "running"}});
  serveStatus(job("running", std::nullopt,
                  Json::array({article(nullptr, "Дала"), article(nullptr, "  ДАЛА "), article(nullptr, nullptr)}),
                  std::nullopt));
  from = s.notices().size();
  // The guard against a second start covers the start request alone. The first job is still being
  // polled here, and the new start goes through.
  runTask(s.startAiGeneration());
  settle();
  // The second title equals the first once trimmed and compared without case, and the article with
  // neither id, title nor link is passed over, so one notice is left of three. No total was
  // served, and the 10 is the count chosen on the card.
  EXPECT_EQ(textsFrom(from), QStringList({"AI мақала дайын: Дала (1/10)"}));
  // Down from 3: a new start counts afresh, even under the same job id.
  EXPECT_EQ(s.aiNotifiedCount(), 1);
}

TEST_F(ProfileAiGenerationTest, OverlappingAndLatePollsNeverAnnounceTwiceNorTurnTheStatusBack) {
  ProfileScreenState& s = started();
  runTask(s.startAiGeneration());
  settle();
  // A slow answer listing one article...
  auto slow = std::make_shared<FakeGate>();
  serveStatus(job("running", 1, Json::array({article("a1", "Бірінші")})), slow);
  const qsizetype from = s.notices().size();
  // No tick() here, since its settle() would wait for the poll that the gate holds.
  clock.clock.advance(ProfileScreenState::kAiStatusPollMs);
  // The request has to reach the gate before the route is changed below; otherwise this poll could
  // pick up the completed answer and there would be no overlap.
  ASSERT_TRUE(waitUntil([&] { return slow->arrivals() == 1; }, "the slow poll"));
  // ...overtaken by the next tick's answer, which has the job done.
  serveStatus(job("completed", 1, Json::array({article("a1", "Бірінші")})));
  clock.clock.advance(ProfileScreenState::kAiStatusPollMs);
  ASSERT_TRUE(waitUntil([&] { return s.aiJobStatus() && s.aiJobStatus()->status == u"completed"; }, "the fast poll"));
  // The held answer, still "running" with the same article, arrives after the job was seen
  // completed. It must neither set the status back nor announce a1 again.
  slow->release();
  settle();
  // The single text also shows that no completion summary is added when the article was announced,
  // unlike the first test, where the job ended with nothing created.
  EXPECT_EQ(textsFrom(from), QStringList({"AI мақала дайын: Бірінші (1/3)"}));
  ASSERT_TRUE(s.aiJobStatus().has_value());
  EXPECT_EQ(s.aiJobStatus()->status, QStringLiteral("completed"));
  EXPECT_FALSE(s.isAiStatusPolling());
  EXPECT_FALSE(s.isAiGenerationBusy());
}

TEST_F(ProfileAiGenerationTest, APollFailureKeepsTheStatusShowsTheMessageAndPollingGoesOn) {
  ProfileScreenState& s = started();
  serveStatus(job("running", 1, Json::array(), 3));
  runTask(s.startAiGeneration());
  settle();
  // Copies, not references, so that the comparison after the failed poll is with the values from
  // before it.
  const ArticleAiJobStatus held = *s.aiJobStatus();
  const QDateTime changedAt = *s.aiStatusUpdatedAt();
  // The body names an internal address on purpose: the message shown has to keep its own opening
  // words and leave that address out.
  fake.route("GET", kJobs, FakeAnswer::text("<html>502 at http://10.0.0.7/jobs</html>", "text/html", 502));
  tick();
  EXPECT_EQ(s.aiJobStatus(), std::optional<ArticleAiJobStatus>(held));
  EXPECT_EQ(s.aiStatusUpdatedAt(), std::optional<QDateTime>(changedAt));
  ASSERT_TRUE(s.aiError().has_value());
  EXPECT_TRUE(s.aiError()->startsWith(QStringLiteral("AI job күйін оқу сәтсіз. "))) << s.aiError()->toStdString();
  EXPECT_FALSE(s.aiError()->contains(u"10.0.0.7")) << s.aiError()->toStdString();
  EXPECT_TRUE(s.isAiStatusPolling());
  // The next good answer clears the error.
  serveStatus(job("running", 2, Json::array(), 3));
  tick();
  EXPECT_FALSE(s.aiError().has_value());
  EXPECT_EQ(s.aiJobStatus()->createdCount, 2);
}

TEST_F(ProfileAiGenerationTest, AFailedStartShowsItsMessageInTheCardAndAsARedNotice) {
  const struct {
    const char* name;
    FakeAnswer answer;
    const char* expected;
  } cases[] = {
      {"refused", FakeAnswer::json(Json{{"message", "no"}}, 403), nullptr},
      {"a server failure", FakeAnswer::text("boom", "text/plain", 500),
       "AI генерациясын бастау сәтсіз. AI жаздыру сәтсіз"},
  };
  ProfileScreenState& s = started();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.route("POST", kRunNow, c.answer);
    const qsizetype from = s.notices().size();
    runTask(s.startAiGeneration());
    settle();
    EXPECT_FALSE(s.isStartingAiGeneration());
    EXPECT_FALSE(s.isAiGenerationBusy());
    ASSERT_TRUE(s.aiError().has_value());
    // Each case takes its own starting point, so the notice of the one before is not counted.
    ASSERT_EQ(noticesFrom(from).size(), 1);
    EXPECT_EQ(noticesFrom(from).front().kind, ScreenNotice::Kind::Error);
    EXPECT_EQ(noticesFrom(from).front().text, *s.aiError());
    // A null expectation stands for the refusal, where the test fixes only that the general prefix
    // is missing. For the 500 the text is the prefix and a fixed reason; the body "boom" does not
    // appear.
    if (c.expected) {
      EXPECT_EQ(*s.aiError(), QString::fromUtf8(c.expected));
    } else {
      // The refusal's own message.
      EXPECT_FALSE(s.aiError()->startsWith(QStringLiteral("AI генерациясын бастау сәтсіз")))
          << s.aiError()->toStdString();
    }
  }
}

TEST_F(ProfileAiGenerationTest, ClosingTheTabStopsThePollAndDropsItsAnswer) {
  ProfileScreenState& s = started();
  runTask(s.startAiGeneration());
  settle();
  auto gate = std::make_shared<FakeGate>();
  serveStatus(job("completed", 1, Json::array({article("a1", "Бірінші")})), gate);
  clock.clock.advance(ProfileScreenState::kAiStatusPollMs);
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the poll"));
  const qsizetype from = s.notices().size();
  // The poll is at the gate when the state is disposed. TearDown disposes it a second time, so a
  // repeated call has to be harmless.
  s.dispose();
  EXPECT_FALSE(s.isAiStatusPolling());
  gate->release();
  // Work begun before dispose() still counts as pending, so this waits until the released answer
  // has been received and dropped.
  settle();
  EXPECT_TRUE(textsFrom(from).isEmpty());
  // Still the status of the first poll; the held answer said "completed".
  EXPECT_EQ(s.aiJobStatus()->status, QStringLiteral("running"));
  const int polls = asked(kJobs);
  clock.clock.advance(60'000);
  EXPECT_EQ(asked(kJobs), polls);
}

TEST_F(ProfileAiGenerationTest, AReaderLoadedAfterwardsLosesTheJob) {
  ProfileScreenState& s = started();
  runTask(s.startAiGeneration());
  settle();
  ASSERT_TRUE(s.aiJobStatus().has_value());
  // The same user id with another role, so the job is lost because of the role and not because the
  // account changed.
  fake.route("GET", "/api/User/profile",
             FakeAnswer::json(Json{{"id", "u1"}, {"username", "asel"}, {"roles", {"reader"}}}));
  runTask(s.loadUserData());
  settle();
  EXPECT_FALSE(s.canUseAiArticleGeneration());
  EXPECT_FALSE(s.isAiStatusPolling());
  EXPECT_FALSE(s.aiJobId().has_value());
  EXPECT_FALSE(s.aiJobStatus().has_value());
  EXPECT_FALSE(s.aiStatusUpdatedAt().has_value());
  // The count and the keys go with the job, so nothing from it can silence the notices of a later
  // one.
  EXPECT_EQ(s.aiNotifiedCount(), 0);
  EXPECT_TRUE(s.notifiedAiArticleKeys().isEmpty());
}

TEST_F(ProfileAiGenerationTest, StatusTextsColoursAndProgressLabels) {
  const struct {
    std::optional<const char*> status;
    const char* text;
    QRgb colour;
  } statuses[] = {
      {std::nullopt, "Белгісіз", 0xFF485F52},
      {"", "Белгісіз", 0xFF485F52},
      {"queued", "Кезекте", 0xFF2F654B},
      {"PENDING", "Күтілуде", 0xFF2F654B},
      {"running", "Жазылып жатыр", 0xFF2F654B},
      {"IN_PROGRESS", "Жазылып жатыр", 0xFF2F654B},
      {"processing", "Жазылып жатыр", 0xFF2F654B},
      {"completed", "Аяқталды", 0xFF388E3C},
      {"Done", "Аяқталды", 0xFF388E3C},
      {"success", "Аяқталды", 0xFF388E3C},
      {"failed", "Сәтсіз", 0xFFD32F2F},
      {"error", "Сәтсіз", 0xFFD32F2F},
      {"cancelled", "Тоқтатылды", 0xFFD32F2F},
      {"canceled", "Тоқтатылды", 0xFFD32F2F},
      {"paused_by_admin", "paused_by_admin", 0xFF2F654B},
  };
  for (const auto& c : statuses) {
    std::optional<ArticleAiJobStatus> status;
    if (c.status) {
      status.emplace();
      status->status = QString::fromUtf8(*c.status);
    }
    SCOPED_TRACE(c.status.value_or("(none)"));
    // No status and an empty one give the same text, case is ignored, and a status outside the
    // known ones is shown word for word in the colour of a running job.
    EXPECT_EQ(ProfileScreenState::describeAiStatus(status), QString::fromUtf8(c.text));
    // fromRgb(QRgb) ignores the alpha byte, so the leading FF of the table's colours has no part
    // in the comparison.
    EXPECT_EQ(ProfileScreenState::statusColorForAi(status), QColor::fromRgb(c.colour));
  }
  // A status in capitals counts as running: the card is busy.
  ArticleAiJobStatus loud;
  loud.status = QStringLiteral("in_progress");
  EXPECT_TRUE(loud.isRunning());

  // Sets just the three counts that the label reads; nullopt stands for a count the server did not
  // send.
  const auto label = [](std::optional<qint64> done, std::optional<qint64> total, std::optional<qint64> created) {
    ArticleAiJobStatus s;
    s.completedCount = done;
    s.totalCount = total;
    s.createdCount = created;
    return ProfileScreenState::buildAiProgressLabel(s);
  };
  EXPECT_EQ(label(2, 5, std::nullopt), QStringLiteral("Орындалды: 2/5"));
  EXPECT_EQ(label(2, 5, 1), QStringLiteral("Орындалды: 2/5, жасалды: 1"));
  // Without a total the completed count of 2 is not shown at all, and the label falls back to the
  // created articles. With none of the three it is empty.
  EXPECT_EQ(label(2, std::nullopt, 1), QStringLiteral("Жасалған мақала: 1"));
  EXPECT_EQ(label(std::nullopt, std::nullopt, std::nullopt), QString());
  EXPECT_EQ(ProfileScreenState::formatTime(QDateTime(QDate(2026, 1, 2), QTime(9, 5, 7))), QStringLiteral("09:05:07"));
}

TEST_F(ProfileAiGenerationTest, ErrorTextsAreMadeFitToShowBeforeTheCut) {
  const QString prefix = QStringLiteral("AI генерациясын бастау сәтсіз");
  EXPECT_EQ(ProfileScreenState::buildAiErrorMessage(QStringLiteral("  "), prefix), prefix);
  // The "Exception:" lead is taken off first and the rest then counts as blank, so no dangling ".
  // " follows the prefix.
  EXPECT_EQ(ProfileScreenState::buildAiErrorMessage(QStringLiteral("Exception:  "), prefix), prefix);
  EXPECT_EQ(ProfileScreenState::buildAiErrorMessage(QStringLiteral("Exception: Квота бітті"), prefix),
            prefix + QStringLiteral(". Квота бітті"));
  // 300 characters: cut to 240 and "...".
  const QString longText = QString(300, u'ж');
  EXPECT_EQ(ProfileScreenState::buildAiErrorMessage(longText, prefix),
            prefix + QStringLiteral(". ") + QString(240, u'ж') + QStringLiteral("..."));
  // An address near the cut is hidden before the cut, never half-shown.
  const QString nearCut = QString(230, u'ж') + QStringLiteral(" http://10.1.2.3:8443/api/secret");
  const QString shown = ProfileScreenState::buildAiErrorMessage(nearCut, prefix);
  EXPECT_FALSE(shown.contains(u"10.1.2")) << shown.toStdString();
  const QString fit = sanitizeUserVisibleError(nearCut);
  EXPECT_EQ(shown,
            prefix + QStringLiteral(". ") + fit.left(240) + (fit.size() > 240 ? QStringLiteral("...") : QString()));
}

}  // namespace
}  // namespace maralen::testing
