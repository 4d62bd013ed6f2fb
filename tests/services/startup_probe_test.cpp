/*
 * Checks the small JSON report that start-up writes once to the path given in an environment
 * variable. The report call first claims the single report, then waits for the frame it was
 * handed, then writes "ready", or "failed" if a failure was recorded by then. The variable, the
 * failure and the claim belong to the current AppContext, so a test that needs a second report
 * makes a new context and sets the variable before the first probe call.
 */
#include "services/startup_probe.h"

#include "platform/app_paths.h"
#include "platform/platform_info.h"
#include "support/coro_helpers.h"
#include "support/startup_test_access.h"
#include "utils/app_context.h"
#include "utils/json.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// Creates the temporary folder first, because the probe does not create a missing one; the test
// with the missing folder relies on that.
QString reportPathIn(const QString& name) {
  return QDir(AppPaths::ensure(AppPaths::temporary())).filePath(name);
}

// A file that cannot be opened gives the same empty bytes as an empty file, so the tests ask
// QFile::exists when that difference matters.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The assertion leaves only this helper when it fails; the test is marked as failed but goes on
// with its next line.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

TEST(StartupProbe, WithoutAPathNothingIsWrittenAndFailuresShowNowhere) {
  const QString folder = AppPaths::ensure(QDir(AppPaths::temporary()).filePath(QStringLiteral("probe-none")));
  // An unset variable and an empty one must behave alike: both mean that there is no report path.
  for (const std::optional<QByteArray>& value : {std::optional<QByteArray>(), std::optional<QByteArray>("")}) {
    AppContext context;  // the variable is read once per context
    const ScopedEnvironment env(StartupProbe::kEnvironmentVariable, value);
    StartupProbe::recordFailure();
    EXPECT_FALSE(StartupProbe::hasFailed());
    bool waited = false;
    // The callback records that it was called. Without a path the probe must return before it
    // waits for a frame at all.
    runTask(StartupProbe::reportHomeFrame([&]() -> QCoro::Task<void> {
      waited = true;
      co_return;
    }));
    EXPECT_FALSE(waited) << "no frame is waited for without a report path";
    EXPECT_FALSE(StartupProbe::hasReported());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
  }
}

TEST(StartupProbe, TheReportHasItsFiveKeysInOrderAndReplacesOldFiles) {
  const QString path = reportPathIn(QStringLiteral("report-ready.json"));
  writeFile(path, "old report");
  // The report is written through this companion name, so a leftover must neither block the
  // writing nor remain afterwards.
  writeFile(path + QStringLiteral(".tmp"), "stale companion from an earlier run");
  const ScopedEnvironment env(StartupProbe::kEnvironmentVariable, path.toUtf8());

  // A null frame wait is allowed and means that there is nothing to wait for, so the report is
  // written straight away.
  runTask(StartupProbe::reportHomeFrame(nullptr));

  const Json report = parseJson(readAll(path));
  ASSERT_TRUE(report.is_object());
  // Collected in iteration order, so the comparison covers the order of the keys as well as their
  // names.
  std::vector<std::string> keys;
  for (auto it = report.begin(); it != report.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "screen", "processId", "version", "buildNumber"}));
  EXPECT_EQ(report["status"], "ready");
  EXPECT_EQ(report["screen"], "home");
  EXPECT_TRUE(report["processId"].is_number_integer());
  EXPECT_EQ(report["processId"].get<qint64>(), PlatformInfo::processId());
  EXPECT_EQ(report["version"], toStd(PlatformInfo::appVersion()));
  EXPECT_EQ(report["buildNumber"], toStd(PlatformInfo::buildNumber()));
  EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
}

TEST(StartupProbe, AFailureOfTheHomeFrameMakesItFailedAndALaterOneChangesNothing) {
  const QString path = reportPathIn(QStringLiteral("report-failed.json"));
  QFile::remove(path);
  const ScopedEnvironment env(StartupProbe::kEnvironmentVariable, path.toUtf8());

  // The failure happens while the frame is drawn.
  runTask(StartupProbe::reportHomeFrame([]() -> QCoro::Task<void> {
    // Recorded after the report call has begun but before its wait ends. The expected "failed"
    // shows that the status is chosen after the frame, not when the call starts.
    StartupProbe::recordFailure();
    co_return;
  }));
  EXPECT_EQ(parseJson(readAll(path))["status"], "failed");

  const QString pathReady = reportPathIn(QStringLiteral("report-later.json"));
  QFile::remove(pathReady);
  // Gives the probe fresh state. In the old context the report is already claimed and the failure
  // already recorded, so no "ready" report could follow.
  AppContext context;
  const ScopedEnvironment again(StartupProbe::kEnvironmentVariable, pathReady.toUtf8());
  runTask(StartupProbe::reportHomeFrame(nullptr));
  // Keeps the exact bytes, so the check after the late failure would notice any rewriting, even
  // one with the same status.
  const QByteArray written = readAll(pathReady);
  StartupProbe::recordFailure();
  EXPECT_TRUE(StartupProbe::hasFailed());
  EXPECT_EQ(readAll(pathReady), written);
  EXPECT_EQ(parseJson(written)["status"], "ready");
}

TEST(StartupProbe, TheReportIsWrittenOnceEvenWhenASecondCallComesWhileTheFirstWaits) {
  const QString path = reportPathIn(QStringLiteral("report-once.json"));
  QFile::remove(path);
  const ScopedEnvironment env(StartupProbe::kEnvironmentVariable, path.toUtf8());

  Completion<void> frame;
  // The call runs up to the frame wait and is suspended there. The completion is captured by
  // value, so the waiting coroutine and the test share one state.
  auto first = StartupProbe::reportHomeFrame([frame]() -> QCoro::Task<void> { co_await frame; });
  // The claim is made before the wait. If it came after the writing, the second call below would
  // also wait and then write its own report.
  EXPECT_TRUE(StartupProbe::hasReported());
  int secondWaits = 0;
  runTask(StartupProbe::reportHomeFrame([&]() -> QCoro::Task<void> {
    ++secondWaits;
    co_return;
  }));
  EXPECT_EQ(secondWaits, 0);
  EXPECT_FALSE(QFile::exists(path));
  frame.complete();
  runTask(first);
  ASSERT_TRUE(QFile::exists(path));

  // Removing the report makes a second writing visible, since the file would then come back.
  QFile::remove(path);
  runTask(StartupProbe::reportHomeFrame(nullptr));
  EXPECT_FALSE(QFile::exists(path)) << "a second report was written";
}

TEST(StartupProbe, AReportThatCannotBeWrittenEndsSilentlyAndIsNotTriedAgain) {
  const QString folder = QDir(AppPaths::temporary()).filePath(QStringLiteral("probe-missing-folder"));
  QDir(folder).removeRecursively();
  const QString path = QDir(folder).filePath(QStringLiteral("report.json"));
  const ScopedEnvironment env(StartupProbe::kEnvironmentVariable, path.toUtf8());

  EXPECT_NO_THROW(runTask(StartupProbe::reportHomeFrame(nullptr)));
  // A failed writing still uses up the single report.
  EXPECT_TRUE(StartupProbe::hasReported());
  // With the folder in place the path could now be written, so the missing file below is due to
  // the claim and not to the folder.
  QDir().mkpath(folder);
  runTask(StartupProbe::reportHomeFrame(nullptr));
  EXPECT_FALSE(QFile::exists(path));
}

TEST(StartupProbe, AFrameWaitThatFailsWritesNoReport) {
  const QString path = reportPathIn(QStringLiteral("report-window-gone.json"));
  QFile::remove(path);
  const ScopedEnvironment env(StartupProbe::kEnvironmentVariable, path.toUtf8());
  // The error of the frame wait stays inside the call: runTask returns normally, and neither a
  // report nor a companion file is left.
  runTask(StartupProbe::reportHomeFrame([]() -> QCoro::Task<void> {
    throw StateError(QStringLiteral("the window closed"));
    co_return;
  }));
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
}

}  // namespace
}  // namespace maralen::testing
