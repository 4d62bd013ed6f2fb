/*
 * Drives an error reporter against a fake server and a clock that the tests advance by hand. A
 * report is masked, turned into JSON and posted; the tests then read the recorded requests to
 * check headers, body, retries and skipped repeats. Retry tests keep the unfinished task, wait
 * until the reporter sleeps, move the clock and run the task to its end. The fixture's reporter
 * remembers recent reports, so within one test the message texts and the count of requests build
 * on the steps before.
 */
#include "services/error_reporting_service.h"

#include "client_chain_fixture.h"
#include "platform/platform_info.h"

#include <memory>

namespace maralen::testing {
namespace {

using Door = FakeListener;

const QString kSubmit = QStringLiteral("/api/AppErrorLog/submit");

class ErrorReportingServiceTest : public ClientChainTest {
 protected:
  void TearDown() override {
    // The pointer is null when a test has destroyed the reporter itself. Otherwise it is disposed
    // before the base fixture takes down what it set up.
    if (reporter) reporter->dispose();
    ClientChainTest::TearDown();
  }

  // May be called again during a test: later tries then get the new status, which is how a failing
  // server recovers between two tries.
  void answerWith(int status) { fake.route(Door::Primary, "POST", kSubmit, FakeAnswer::json(Json::object(), status)); }
  bool report(const QString& message, ErrorReportOptions options = {}) {
    // Runs the report to its end, so it suits reports that are answered well at once or skipped. A
    // report that has to pause needs its task kept, so that the test can advance the clock
    // meanwhile.
    return runTask(reporter->reportError(message, QStringLiteral("Exception"), std::move(options)));
  }
  int submits() const {
    int count = 0;
    // The comparison adds 1 for a match and 0 otherwise. The count covers requests since the last
    // clearRequests().
    for (const FakeRequest& r : fake.requests()) count += r.path == kSubmit;
    return count;
  }
  // Waits until the reporter sleeps before its next try.
  ::testing::AssertionResult pausesFor(qint64 ms) {
    // Has to hold before the clock is advanced: time moved before the sleep begins would not count
    // towards it. The match is exact, so a pause of another length fails too.
    return waitUntil([&] { return clock->nextDueInMs() == ms; }, "the pause before the next try");
  }

  std::unique_ptr<ErrorReportingService> reporter = std::make_unique<ErrorReportingService>();
};

TEST_F(ErrorReportingServiceTest, TheReportGoesOutInTheServersShape) {
  answerWith(201);
  runTask(tokens->writeToken(QStringLiteral("t1")));
  Json info = Json::object();
  info["bookId"] = "b1";
  info["count"] = 3;
  info["ratio"] = 0.5;
  info["nested"] = {{"a", 1}};
  info["none"] = nullptr;
  info["url"] = "http://10.0.0.1:8080/x";
  info["refreshToken"] = "r-secret";
  info["note"] = "Bearer abc";
  // The options are, in order, stack trace, screen, additional info and whether to send despite a
  // recent repeat.
  EXPECT_TRUE(report("Exception: password=hunter2 at http://192.168.0.2/api, card 1234567812345678",
                     {"at /home/app/main.dart:1\nAuthorization: Bearer abc", "HomePage", info, false}));

  const QList<FakeRequest> requests = fake.requests();
  // Stops the test here if nothing was sent, since front() needs an element.
  ASSERT_EQ(requests.size(), 1);
  const FakeRequest& sent = requests.front();
  EXPECT_EQ(sent.method, QStringLiteral("POST"));
  EXPECT_EQ(sent.path, kSubmit);
  EXPECT_EQ(sent.header(u"Accept"), std::optional<QString>("application/json"));
  EXPECT_EQ(sent.header(u"Content-Type"), std::optional<QString>("application/json"));
  EXPECT_EQ(sent.header(u"Authorization"), std::optional<QString>("Bearer t1"));

  const Json body = parseJson(sent.body);
  QStringList keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys << fromStd(it.key());
  // Comparing lists checks the order of the keys as well as their names.
  EXPECT_EQ(keys, QStringList({"errorMessage", "stackTrace", "errorType", "screen", "appVersion", "platform",
                               "deviceInfo", "osVersion", "occurredAt", "additionalInfo"}));
  const QString base = primaryBase();
  // The private host and port give way to the primary base address while the path stays; the
  // password and the long card number are masked.
  EXPECT_EQ(body["errorMessage"], toStd("Exception: password=*** at " + base + "/api, card ****"));
  EXPECT_EQ(body["stackTrace"], "at [server path]:1\nAuthorization: Bearer ***");
  EXPECT_EQ(body["errorType"], "Exception");
  EXPECT_EQ(body["screen"], "HomePage");
  EXPECT_EQ(body["appVersion"], toStd(PlatformInfo::appVersion() + " (" + PlatformInfo::buildNumber() + ")"));
  EXPECT_EQ(body["platform"], toStd(ErrorReportingService::reportedPlatform()));
  EXPECT_EQ(body["deviceInfo"], toStd(ErrorReportingService::reportedDeviceInfo()));
  EXPECT_EQ(body["osVersion"], toStd(ErrorReportingService::reportedOsVersion()));
  EXPECT_EQ(body["occurredAt"], "2026-01-15T09:00:00.000Z");
  // The extra info travels as JSON text inside a string, not as an object. Its values become
  // strings too: 3 turns into "3", null into "", and the nested object into its own JSON text.
  ASSERT_TRUE(body["additionalInfo"].is_string());
  EXPECT_EQ(fromStd(body["additionalInfo"].get<std::string>()),
            QStringLiteral(R"({"bookId":"b1","count":"3","ratio":"0.5","nested":"{\"a\":1}","none":"",)"
                           R"("url":"%1/x","refreshToken":"***","note":"Bearer ***"})")
                .arg(base));

  // Without the optional parts they are null; without a token no header.
  fake.clearRequests();
  runTask(tokens->deleteToken());
  // A new message is needed here, because repeating the first one inside the window would send
  // nothing.
  EXPECT_TRUE(report("second"));
  ASSERT_EQ(fake.requests().size(), 1);
  const Json bare = parseJson(fake.requests().front().body);
  EXPECT_TRUE(bare["stackTrace"].is_null());
  EXPECT_TRUE(bare["screen"].is_null());
  EXPECT_TRUE(bare["additionalInfo"].is_null());
  EXPECT_FALSE(fake.requests().front().header(u"Authorization").has_value());
}

TEST_F(ErrorReportingServiceTest, ThePlatformFactsFallBackToUnknown) {
  EXPECT_FALSE(ErrorReportingService::reportedAppVersion().isEmpty());
  // Trimming serves only to decide whether the name is blank; a usable name is expected back
  // untrimmed.
  EXPECT_EQ(ErrorReportingService::reportedDeviceInfo(), PlatformInfo::computerName().trimmed().isEmpty()
                                                             ? QStringLiteral("Unknown")
                                                             : PlatformInfo::computerName());
#ifdef Q_OS_LINUX
  EXPECT_EQ(ErrorReportingService::reportedPlatform(), QStringLiteral("Linux"));
#endif
  ErrorReport report;
  // The zone is five hours ahead of UTC, so 05:06:07.089 there is written as 00:06:07.089Z, with
  // the milliseconds padded to three digits.
  report.occurredAt = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 89), QTimeZone(5 * 3600));
  EXPECT_EQ(report.toJson()["occurredAt"], "2025-03-04T00:06:07.089Z");
  report.additionalInfo = Json::array();
  // An empty array still counts as info and is written as "{}", unlike absent info, which is null.
  EXPECT_EQ(report.toJson()["additionalInfo"], "{}");
}

TEST_F(ErrorReportingServiceTest, ThreeTriesOneAndTwoSecondsApart) {
  answerWith(500);
  auto task = reporter->reportError(QStringLiteral("boom"), QStringLiteral("Network"));
  ASSERT_TRUE(fake.waitForRequests(1));
  ASSERT_TRUE(pausesFor(1'000));
  clock->advance(999);
  // Gives a try that comes too early the chance to reach the server, so that the unchanged count
  // means something.
  letEventsRun(50);
  EXPECT_EQ(submits(), 1);
  // 999 + 1 makes exactly the 1,000 ms of the first pause.
  clock->advance(1);
  ASSERT_TRUE(fake.waitForRequests(2));
  ASSERT_TRUE(pausesFor(2'000));
  clock->advance(1'999);
  letEventsRun(50);
  EXPECT_EQ(submits(), 2);
  // The third try succeeds.
  answerWith(200);
  // The new answer is in place before this last millisecond, otherwise the third try would still
  // meet the 500.
  clock->advance(1);
  EXPECT_TRUE(runTask(task));
  EXPECT_EQ(submits(), 3);

  // Three failures end the report without success, and nothing is kept:
  // the same report is tried again at once.
  fake.clearRequests();
  // A 404 is tried again just like a 500.
  answerWith(404);
  auto failing = reporter->reportError(QStringLiteral("other"), QStringLiteral("Network"));
  ASSERT_TRUE(fake.waitForRequests(1));
  ASSERT_TRUE(pausesFor(1'000));
  clock->advance(1'000);
  ASSERT_TRUE(fake.waitForRequests(2));
  ASSERT_TRUE(pausesFor(2'000));
  clock->advance(2'000);
  EXPECT_FALSE(runTask(failing));
  EXPECT_EQ(submits(), 3);
  answerWith(200);
  EXPECT_TRUE(report("other"));
  EXPECT_EQ(submits(), 4);
}

TEST_F(ErrorReportingServiceTest, ARepeatWithinFiveMinutesIsSkipped) {
  answerWith(200);
  EXPECT_TRUE(report("same"));
  // Exactly five minutes later still falls inside the window. The skipped report returns true
  // although nothing is sent, so success alone doesn't prove a request.
  clock->advance(300'000);
  EXPECT_TRUE(report("same"));
  EXPECT_EQ(submits(), 1);
  // Another type or another message is another report.
  EXPECT_TRUE(runTask(reporter->reportError(QStringLiteral("same"), QStringLiteral("Crash"))));
  EXPECT_TRUE(report("different"));
  EXPECT_EQ(submits(), 3);
  // Forced, it goes anyway.
  EXPECT_TRUE(report("same", {{}, {}, {}, true}));
  EXPECT_EQ(submits(), 4);
  // One second more than five minutes after the forced report as well, so neither earlier sending
  // can hold this one back.
  clock->advance(301'000);
  EXPECT_TRUE(report("same"));
  EXPECT_EQ(submits(), 5);
  // The window belongs to the reporter: a new one sends at once.
  ErrorReportingService fresh;
  EXPECT_TRUE(runTask(fresh.reportError(QStringLiteral("same"), QStringLiteral("Exception"))));
  EXPECT_EQ(submits(), 6);
  fresh.dispose();
  // Masked texts that come out equal are the same report.
  EXPECT_TRUE(report("password=one"));
  // Both become "password=***" before they are compared, so the second is skipped and the count
  // rises only from 6 to 7.
  EXPECT_TRUE(report("password=two"));
  EXPECT_EQ(submits(), 7);
}

TEST_F(ErrorReportingServiceTest, AReportOutlivesItsReporter) {
  auto gate = std::make_shared<FakeGate>();
  fake.route(Door::Primary, "POST", kSubmit, FakeAnswer::json(Json::object()).withStall(gate));
  auto task = reporter->reportError(QStringLiteral("late"), QStringLiteral("Crash"));
  // The gate holds back the answer, which guarantees that the report is in flight when its
  // reporter is destroyed.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the report to reach the server"));
  reporter.reset();
  gate->release();
  // The running task must therefore not rely on members of the destroyed reporter.
  EXPECT_TRUE(runTask(task));
}

}  // namespace
}  // namespace maralen::testing
