// The slow-network card's network issue report against the fake service:
// the report as the error log receives it (message, type, stack, screen, the
// details in their order, sent even as a repeat), the country look-up before
// the sending mark, taps while sending, the failure notice, and a home that
// closes while the report is out.
#include "controllers/home/home_page_state.h"

#include "services/client_chain_fixture.h"
#include "services/error_reporting_service.h"
#include "support/gate.h"
#include "support/home_page_state_test_access.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

namespace maralen::testing {
namespace {

// Runs the home's issue report from start to end against a fake server and checks both what was
// sent and what the home shows afterwards. A test sets the fake's routes first, plants facts in
// the home, calls reportChinaIssue and then lets driveUntil turn the event loop until the outcome
// is there. The fake's record of requests and the home's notices are then compared. Where order
// matters, a gate holds an answer back, so the test can look at the home in the middle of a
// report.
const QString kSubmit = QStringLiteral("/api/AppErrorLog/submit");
const QString kRegionPath = QStringLiteral("/api/network/region");
using Facts = HomePageStateTestAccess::Facts;

class HomeIssueReportTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 503); });
    state = std::make_unique<HomePageState>();
  }

  void TearDown() override {
    // The home is disposed first but kept in memory for 50 rounds of one virtual second, because
    // coroutines started by a test hold a reference to it. Only then is it destroyed, still ahead
    // of the base fixture's clean-up.
    state->dispose();
    for (int i = 0; i < 50; ++i) {
      clock->advance(1'000);
      letEventsRun(5);
    }
    state.reset();
    ClientChainTest::TearDown();
  }

  void answerSubmits(int status) {
    fake.route(FakeListener::Primary, "POST", kSubmit, FakeAnswer::json(Json::object(), status));
  }

  // Reads the fake's whole record since the last clearRequests, one entry for each try, so a
  // refused report that is tried again appears more than once.
  QList<Json> submits() const {
    QList<Json> out;
    for (const FakeRequest& r : fake.requests())
      if (r.path == kSubmit) out << parseJson(r.body);
    return out;
  }

  // Lets the service answer in real time; the virtual clock only skips the
  // reporter's short pauses between tries, never a request's time limit, so
  // a slow machine cannot make a request time out.
  ::testing::AssertionResult driveUntil(const std::function<bool()>& done, std::string_view what) {
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 120'000) {
      if (done()) return ::testing::AssertionSuccess();
      const qint64 due = clock->nextDueInMs();
      // A timer due in 1'500 ms is jumped to at once; one due in 30'000 ms is left alone, and a
      // negative value moves nothing.
      if (due >= 0 && due <= 2'000) clock->advance(due);
      letEventsRun(2);
    }
    return done() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "never: " << what;
  }

  // Starts a report and drives it to its end.
  void report() {
    bool done = false;
    // The lambda captures nothing and gets the home and the flag as parameters: those live in the
    // coroutine's frame, while the lambda object itself is gone when this statement ends.
    auto running = [](HomePageState& home, bool* flag) -> QCoro::Task<void> {
      co_await home.reportChinaIssue();
      *flag = true;
    }(*state, &done);
    ASSERT_TRUE(driveUntil([&] { return done; }, "the report's end"));
    runTask(running);
  }

  QStringList noticeTexts() const {
    QStringList out;
    for (const ScreenNotice& n : state->notices()) out << n.text;
    return out;
  }

  std::unique_ptr<HomePageState> state;
};

TEST_F(HomeIssueReportTest, TheReportCarriesTheHomesFactsInTheirOrderAndGoesEvenAsARepeat) {
  // The stack is the two error texts joined by a newline, the fourth fact ahead of the third; with
  // one text there is no newline, and with none the stack is null. In the first case the look-up
  // route answers 503, yet the planted KZ is what the report carries.
  const struct {
    const char* what;
    Facts facts;
    std::optional<QString> regionAnswer;  // none: the look-up fails
    QString message;
    std::optional<std::string> stack;
    QString country;
  } cases[] = {
      {"online, both errors, a stored code",
       {true, true, QStringLiteral("timeout"), QStringLiteral("Кітаптарды жүктеу кезінде қате пайда болды"), false,
        QStringLiteral("KZ")},
       std::nullopt,
       QStringLiteral("Home network issue reported manually (china_slow_network_card)"),
       "Кітаптарды жүктеу кезінде қате пайда болды\ntimeout",
       QStringLiteral("KZ")},
      {"a failed look-up leaves the code empty",
       {false, true, QStringLiteral("socket closed"), std::nullopt, false, std::nullopt},
       std::nullopt,
       QStringLiteral("Home network issue reported manually (china_slow_network_card)"),
       "socket closed",
       QString()},
      {"offline, no errors, the code looked up",
       {true, false, std::nullopt, std::nullopt, true, std::nullopt},
       QStringLiteral("CN"),
       QStringLiteral("Home offline/connection issue reported manually (china_slow_network_card)"),
       std::nullopt,
       QStringLiteral("CN")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Past the region service's pause after a failed look-up.
    clock->advance(NetworkRegionService::kRetryPauseMs + 1'000);
    state->dispose();
    state = std::make_unique<HomePageState>();
    // The record is emptied after the old home is disposed and before a new report starts, so the
    // count of two below belongs to this case alone.
    fake.clearRequests();
    if (c.regionAnswer)
      fake.route(FakeListener::Primary, "GET", kRegionPath,
                 FakeAnswer::json(Json{{"countryCode", c.regionAnswer->toStdString()}}));
    else
      fake.route(FakeListener::Primary, "GET", kRegionPath, FakeAnswer::json(Json::object(), 503));
    answerSubmits(201);
    HomePageStateTestAccess::setFacts(*state, c.facts);
    const QDateTime before = Clock::current().nowLocal();
    report();
    // Once more at once: a repeat inside the repeat window still goes.
    report();

    const QList<Json> sent = submits();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0]["errorMessage"], toStd(c.message));
    EXPECT_EQ(sent[1]["errorMessage"], toStd(c.message));
    EXPECT_EQ(sent[0]["errorType"], "Network");
    EXPECT_EQ(sent[0]["screen"], "HomePage");
    if (c.stack) {
      EXPECT_EQ(sent[0]["stackTrace"], *c.stack);
    } else {
      EXPECT_TRUE(sent[0]["stackTrace"].is_null());
    }
    ASSERT_TRUE(sent[0]["additionalInfo"].is_string());
    // The details travel as JSON text inside a JSON string, so they need a second parse.
    const Json info = parseJson(QByteArray::fromStdString(sent[0]["additionalInfo"].get<std::string>()));
    QStringList keys;
    // The expected order is not alphabetical, so the comparison works only as long as Json keeps
    // members in the order they were written.
    for (auto it = info.begin(); it != info.end(); ++it) keys << fromStd(it.key());
    EXPECT_EQ(keys, QStringList({"source", "baseUrl", "refreshAttempted", "lastRefreshOnline", "lastRefreshError",
                                 "displayErrorMessage", "isChinaDefaultOffline", "detectedCountryCode",
                                 "showSlowNetworkHint", "booksCount", "categoriesCount", "articlesCount", "time"}));
    EXPECT_EQ(info["source"], "china_slow_network_card");
    EXPECT_FALSE(info["baseUrl"].get<std::string>().empty());
    // Flags and counts are sent as text: "true" and "0", not a JSON boolean or number. A missing
    // error text becomes an empty string here, unlike the stack, which becomes null.
    EXPECT_EQ(info["refreshAttempted"], c.facts.refreshAttempted ? "true" : "false");
    EXPECT_EQ(info["lastRefreshOnline"], c.facts.lastRefreshOnline ? "true" : "false");
    EXPECT_EQ(info["lastRefreshError"], toStd(c.facts.lastRefreshError.value_or(QString())));
    EXPECT_EQ(info["displayErrorMessage"], toStd(c.facts.displayErrorMessage.value_or(QString())));
    EXPECT_EQ(info["isChinaDefaultOffline"], c.facts.chinaDefaultOffline ? "true" : "false");
    EXPECT_EQ(info["detectedCountryCode"], toStd(c.country));
    EXPECT_EQ(info["showSlowNetworkHint"], "true");
    EXPECT_EQ(info["booksCount"], "0");
    EXPECT_EQ(info["categoriesCount"], "0");
    EXPECT_EQ(info["articlesCount"], "0");
    // The local time of the report, with its milliseconds.
    const QDateTime time = QDateTime::fromString(fromStd(info["time"].get<std::string>()), Qt::ISODateWithMs);
    ASSERT_TRUE(time.isValid()) << info["time"];
    EXPECT_GE(time, before.addMSecs(-1));
    EXPECT_LE(time, Clock::current().nowLocal());
    // Parsing accepts a time without a fraction too, so the dot is looked for separately.
    EXPECT_TRUE(fromStd(info["time"].get<std::string>()).contains(u'.'));
    if (!c.country.isEmpty()) {
      EXPECT_EQ(state->detectedCountryCode(), std::optional<QString>(c.country));
    }
    EXPECT_FALSE(state->isReportingIssue());
    EXPECT_EQ(noticeTexts(), QStringList({HomePageState::kIssueReportSent, HomePageState::kIssueReportSent}));
    EXPECT_EQ(state->notices().front().kind, ScreenNotice::Kind::Success);
  }
}

TEST_F(HomeIssueReportTest, TheLookUpComesBeforeTheSendingMarkAndTapsWhileSendingAreIgnored) {
  auto regionGate = std::make_shared<FakeGate>();
  auto submitGate = std::make_shared<FakeGate>();
  fake.route(FakeListener::Primary, "GET", kRegionPath,
             FakeAnswer::json(Json{{"countryCode", "CN"}}).withStall(regionGate));
  fake.route(FakeListener::Primary, "POST", kSubmit, FakeAnswer::json(Json::object(), 201).withStall(submitGate));
  // The last fact is left out, so no country is known and the report has to ask the region service
  // first.
  HomePageStateTestAccess::setFacts(*state, {true, false, std::nullopt, std::nullopt, false, std::nullopt});
  int flagChanges = 0;
  QObject::connect(state.get(), &HomePageState::offlineStateChanged, [&] { ++flagChanges; });

  bool done = false;
  auto first = [](HomePageState& home, bool* flag) -> QCoro::Task<void> {
    co_await home.reportChinaIssue();
    *flag = true;
  }(*state, &done);
  // An arrival means the request has reached the fake and waits at the gate, so the home is
  // certainly inside the look-up here.
  ASSERT_TRUE(driveUntil([&] { return regionGate->arrivals() > 0; }, "the look-up"));
  // The button keeps its idle label while the country is looked up.
  EXPECT_FALSE(state->isReportingIssue());
  EXPECT_EQ(flagChanges, 0);
  regionGate->release();
  ASSERT_TRUE(driveUntil([&] { return submitGate->arrivals() > 0; }, "the report on its way"));
  EXPECT_TRUE(state->isReportingIssue());
  EXPECT_EQ(state->detectedCountryCode(), std::optional<QString>(QStringLiteral("CN")));

  // Taps while the report is out change nothing.
  for (int i = 0; i < 3; ++i) runTask(state->reportChinaIssue());
  // Gives a submit wrongly started by one of the taps the chance to reach the fake before the
  // count below.
  letEventsRun(20);
  submitGate->release();
  ASSERT_TRUE(driveUntil([&] { return done; }, "the report's end"));
  runTask(first);
  EXPECT_EQ(submits().size(), 1);
  EXPECT_FALSE(state->isReportingIssue());
  // One change when the mark goes on and one when it goes off; the three ignored taps add none.
  EXPECT_EQ(flagChanges, 2);
  EXPECT_EQ(noticeTexts(), QStringList({HomePageState::kIssueReportSent}));
}

TEST_F(HomeIssueReportTest, AReportTheLogRefusesSaysSoAfterItsTries) {
  answerSubmits(500);
  HomePageStateTestAccess::setFacts(*state, {true, false, std::nullopt, std::nullopt, false, QStringLiteral("KZ")});
  report();
  // Each try is answered with 500, and the number includes the first one; the user still gets a
  // single notice for all of them.
  EXPECT_EQ(submits().size(), ErrorReportingService::kTries);
  EXPECT_FALSE(state->isReportingIssue());
  ASSERT_EQ(noticeTexts(), QStringList({HomePageState::kIssueReportNotSent}));
  EXPECT_EQ(state->notices().front().kind, ScreenNotice::Kind::Error);
}

TEST_F(HomeIssueReportTest, AHomeThatClosesWhileTheReportIsOutShowsNothing) {
  auto submitGate = std::make_shared<FakeGate>();
  fake.route(FakeListener::Primary, "POST", kSubmit, FakeAnswer::json(Json::object(), 201).withStall(submitGate));
  HomePageStateTestAccess::setFacts(*state, {true, false, std::nullopt, std::nullopt, false, QStringLiteral("KZ")});
  state->run(state->reportChinaIssue(), QStringLiteral("report"));
  ASSERT_TRUE(driveUntil([&] { return submitGate->arrivals() > 0; }, "the report on its way"));
  // Closing must come before the gate opens, so that the accepted answer reaches a home that is
  // already closed.
  state->dispose();
  submitGate->release();
  // Fifteen virtual seconds, 30 rounds of 500 ms, in which a late notice or a further try would
  // show up.
  for (int i = 0; i < 30; ++i) {
    clock->advance(500);
    letEventsRun(5);
  }
  // The mark stays on: a closed home does not clear it when the answer comes.
  EXPECT_TRUE(state->isReportingIssue());
  EXPECT_TRUE(state->notices().isEmpty());
  // A closed home sends nothing more.
  runTask(state->reportChinaIssue());
  EXPECT_EQ(submits().size(), 1);
}

}  // namespace
}  // namespace maralen::testing
