/*
 * Sends errors into GlobalErrorHandler through handleViewError, handleCrash and spawn, then looks
 * for them in two places: the failure flag of StartupProbe and the submit requests that reach the
 * fake server. The flag is read directly after the call, while reports travel to the server and
 * are waited for. A reporting service is handed over by initialize, except in the last two tests,
 * which go without it to see what is still recorded or sent. The fixture lets running reports end
 * before it is torn down.
 */
#include "services/global_error_handler.h"

#include "client_chain_fixture.h"
#include "platform/app_paths.h"
#include "services/error_reporting_service.h"
#include "services/network_image_cache.h"
#include "services/startup_probe.h"
#include "support/startup_test_access.h"
#include "utils/async.h"

#include <QDir>

#include <exception>
#include <memory>

namespace maralen::testing {
namespace {

// The fixture's route and the filter in reports() share this path; if they differed, reports that
// did arrive would go uncounted.
const QString kSubmit = QStringLiteral("/api/AppErrorLog/submit");

// Wraps an error without throwing it. The stored object has the static type E, so pass the
// concrete type: the handler tells an ImageLoadError from a plain AppError.
template <typename E>
std::exception_ptr errorOf(E error) {
  return std::make_exception_ptr(std::move(error));
}

class GlobalErrorHandlerTest : public ClientChainTest {
 protected:
  void SetUp() override {
    ClientChainTest::SetUp();
    fake.route(FakeListener::Primary, "POST", kSubmit, FakeAnswer::json(Json::object(), 201));
  }
  // Every report the test started has ended.
  void TearDown() override {
    // The wait comes before the base teardown because a report still under way would otherwise run
    // on while the fixture it talks to is being taken down.
    EXPECT_TRUE(waitUntil([] { return GlobalErrorHandler::reportsInFlight() == 0; }, "the reports to end"));
    ClientChainTest::TearDown();
  }

  // The reports the service received, as their JSON bodies.
  QList<Json> reports() const {
    // Built anew on each call from what has arrived so far, so tests wait for its size before they
    // read front(), which an empty list does not have.
    QList<Json> out;
    for (const FakeRequest& r : fake.requests())
      if (r.path == kSubmit) out << parseJson(r.body);
    return out;
  }

  // The report path is set so that failures are recorded.
  const ScopedEnvironment probe{StartupProbe::kEnvironmentVariable,
                                QDir(AppPaths::temporary()).filePath(QStringLiteral("handler-report.json")).toUtf8()};
};

TEST_F(GlobalErrorHandlerTest, AViewErrorIsReportedAsACrashWithWhatTheViewDid) {
  GlobalErrorHandler::initialize(std::make_shared<ErrorReportingService>());
  GlobalErrorHandler::handleViewError(errorOf(StateError(QStringLiteral("layout went wrong"))),
                                      QStringLiteral("Paint to HomePage"));
  // The failure is recorded within the call itself, so no wait is needed here.
  EXPECT_TRUE(StartupProbe::hasFailed());
  ASSERT_TRUE(fake.waitForRequests(1));
  ASSERT_TRUE(waitUntil([&] { return reports().size() == 1; }));
  const Json report = reports().front();
  EXPECT_EQ(report["errorMessage"], "layout went wrong");
  EXPECT_EQ(report["errorType"], "Crash");
  // The field carries the context text passed by the caller, not a trace of the call stack.
  EXPECT_EQ(report["stackTrace"], "Paint to HomePage");
}

TEST_F(GlobalErrorHandlerTest, OnlyANetworkPictureThatAnswered404IsNoViewError) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool ignored;
  };
  // The first row is known by its type and status, the second by its text alone, though it is a
  // plain AppError. "statusCode: 404" without the picture wording is not enough. Rows 0 to 2 are
  // used again below by index, so keep their places.
  const std::vector<Case> cases = {
      {"a picture answering 404", errorOf(ImageLoadError(QStringLiteral("the picture answered HTTP 404"), 404)), true},
      {"the text of one",
       errorOf(AppError(
           QStringLiteral("NetworkImageLoadException: HTTP request failed, statusCode: 404, https://x/a.png"))),
       true},
      {"a picture answering 500", errorOf(ImageLoadError(QStringLiteral("the picture answered HTTP 500"), 500)), false},
      {"a picture without a status", errorOf(ImageLoadError(QStringLiteral("not a picture address"))), false},
      {"a 404 of something else", errorOf(AppError(QStringLiteral("statusCode: 404"))), false},
      {"any other error", errorOf(std::runtime_error("boom")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GlobalErrorHandler::isIgnoredViewError(c.error), c.ignored);
  }

  GlobalErrorHandler::initialize(std::make_shared<ErrorReportingService>());
  // The two ignored errors go first: once row 2 has raised the flag, it can say nothing more about
  // them.
  GlobalErrorHandler::handleViewError(cases[0].error, QStringLiteral("network picture"));
  GlobalErrorHandler::handleViewError(cases[1].error, QStringLiteral("network picture"));
  EXPECT_FALSE(StartupProbe::hasFailed());
  GlobalErrorHandler::handleViewError(cases[2].error, QStringLiteral("network picture"));
  EXPECT_TRUE(StartupProbe::hasFailed());
  ASSERT_TRUE(waitUntil([&] { return reports().size() == 1; }));
  EXPECT_EQ(reports().front()["errorMessage"], "the picture answered HTTP 500");
}

TEST_F(GlobalErrorHandlerTest, DetachedWorkThatFailsIsReportedAsAnException) {
  GlobalErrorHandler::initialize(std::make_shared<ErrorReportingService>());
  spawn(
      []() -> QCoro::Task<void> {
        throw FormatError(QStringLiteral("the answer was not JSON"));
        // Never reached, but it makes the lambda a coroutine. Without it the throw would leave the
        // lambda's call before spawn was entered, instead of being held in the task.
        co_return;
      }(),
      QStringLiteral("catalogue refresh"));
  // QCoro tasks start eagerly and this one never suspends, so it has already failed when spawn
  // receives it.
  EXPECT_TRUE(StartupProbe::hasFailed());
  ASSERT_TRUE(waitUntil([&] { return reports().size() == 1; }));
  const Json report = reports().front();
  EXPECT_EQ(report["errorType"], "Exception");
  EXPECT_EQ(report["errorMessage"], "the answer was not JSON");
  EXPECT_EQ(report["stackTrace"], "catalogue refresh");
}

TEST_F(GlobalErrorHandlerTest, TheCrashHandlerReportsOnlyOnceTheAddressesPassedTheirCheck) {
  // No reporter has been made: the crash handler makes its own.
  GlobalErrorHandler::handleCrash(
      errorOf(StateError(QStringLiteral("Release server must use a public HTTP(S) address."))),
      QStringLiteral("start-up"));
  EXPECT_TRUE(StartupProbe::hasFailed());
  // Leaves time for a wrongly sent report to arrive; a count taken at once could miss it.
  letEventsRun(50);
  EXPECT_EQ(fake.requestCount(), 0) << "a crash was reported to an address that failed its check";

  GlobalErrorHandler::setServerAddressesChecked(true);
  GlobalErrorHandler::handleCrash(errorOf(StateError(QStringLiteral("the store failed"))), QStringLiteral("start-up"));
  ASSERT_TRUE(waitUntil([&] { return reports().size() == 1; }));
  // The front report is the second crash, so the first one was dropped and not held back until the
  // check had passed.
  EXPECT_EQ(reports().front()["errorType"], "Crash");
  EXPECT_EQ(reports().front()["errorMessage"], "the store failed");
  EXPECT_EQ(reports().front()["stackTrace"], "start-up");
}

TEST_F(GlobalErrorHandlerTest, BeforeInitializeAViewErrorIsRecordedButSentNowhere) {
  GlobalErrorHandler::handleViewError(errorOf(StateError(QStringLiteral("early"))), QStringLiteral("Polish to MyApp"));
  EXPECT_TRUE(StartupProbe::hasFailed());
  letEventsRun(50);
  EXPECT_EQ(fake.requestCount(), 0);
}

}  // namespace
}  // namespace maralen::testing
