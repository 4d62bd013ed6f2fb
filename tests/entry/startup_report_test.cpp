// The real program, started offscreen against the fake service, writes its
// start-up report as an outside smoke test reads it.
#include "support/coro_helpers.h"
#include "support/fake_service.h"
#include "utils/json.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace maralen::testing {
namespace {

const QString kSubmit = QStringLiteral("/api/AppErrorLog/submit");
const QString kRouting = QStringLiteral("/api/network/routing");
const QString kMissingPicture = QStringLiteral("/uploads/startup/missing-cover.png");

// One run of the program in folders of its own.
class ProgramRun {
 public:
  struct Setup {
    std::optional<QByteArray> reportVariable;  // none: unset
    QString fault;
    // The primary server named in the test configuration; empty: the fake.
    QString primaryBaseUrl;
    // Where the stall report goes; empty: none asked for.
    QString stallReport;
  };

  ProgramRun(const FakeService& fake, const Setup& setup) {
    Json config = Json::object();
    const bool ownPrimary = setup.primaryBaseUrl.isEmpty();
    config["primaryBaseUrl"] = toStd(ownPrimary ? fake.baseUrl().toString() : setup.primaryBaseUrl);
    config["regionalReadBaseUrl"] = toStd(ownPrimary ? fake.mirrorHttpsUrl().toString() : QString());
    config["regionalReadHttpBaseUrl"] = toStd(ownPrimary ? fake.mirrorHttpUrl().toString() : QString());
    config["geoServiceUrls"] = Json::array();
    config["caCertificate"] = toStd(FakeService::caCertificatePath());
    config["dataRoot"] = toStd(dir_.filePath(QStringLiteral("app")));
    QSaveFile file(configPath());
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(dumpJson(config));
    EXPECT_TRUE(file.commit());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("MARALEN_TEST_CONFIG"), configPath());
    env.remove(QStringLiteral("MARALEN_STARTUP_SMOKE_REPORT"));
    if (setup.reportVariable)
      env.insert(QStringLiteral("MARALEN_STARTUP_SMOKE_REPORT"), QString::fromUtf8(*setup.reportVariable));
    if (!setup.fault.isEmpty()) env.insert(QStringLiteral("MARALEN_TEST_FAULT"), setup.fault);
    env.remove(QStringLiteral("MARALEN_STALL_REPORT"));
    if (!setup.stallReport.isEmpty()) env.insert(QStringLiteral("MARALEN_STALL_REPORT"), setup.stallReport);
    process_.setProcessEnvironment(env);
    QDir().mkpath(workingFolder());
    process_.setWorkingDirectory(workingFolder());
    QObject::connect(&process_, &QProcess::readyReadStandardError,
                     [this] { standardError_ += QString::fromLocal8Bit(process_.readAllStandardError()); });
    process_.start(QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("Maralen")), {});
    started_ = process_.waitForStarted(kWallClockBoundMs);
  }
  ~ProgramRun() { stop(); }

  bool started() const { return started_; }
  qint64 processId() const { return process_.processId(); }
  // Where the program runs; a report named by an empty text would land here.
  QString workingFolder() const { return dir_.filePath(QStringLiteral("cwd")); }
  QString standardError() const { return standardError_; }
  bool running() const { return process_.state() == QProcess::Running; }

  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(kWallClockBoundMs)) {
      process_.kill();
      process_.waitForFinished();
    }
  }

 private:
  QString configPath() const { return dir_.filePath(QStringLiteral("config.json")); }

  QTemporaryDir dir_;
  QProcess process_;
  QString standardError_;
  bool started_ = false;
};

class StartupReport : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.route(FakeListener::Primary, "POST", kSubmit, FakeAnswer::json(Json::object(), 201));
    fake.route(FakeListener::Primary, "GET", kRouting, FakeAnswer::json(Json{{"success", false}}, 404));
    fake.route("GET", "/api/network/ping", FakeAnswer::json(Json{{"success", true}}));
    fake.route(FakeListener::Primary, "GET", "/api/network/region", FakeAnswer::json(Json{{"countryCode", "KZ"}}));
  }

  int requestsFor(const QString& path) const {
    int n = 0;
    for (const FakeRequest& r : fake.requests()) n += r.path == path;
    return n;
  }
  QList<Json> crashReports() const {
    QList<Json> out;
    for (const FakeRequest& r : fake.requests())
      if (r.path == kSubmit) out << parseJson(r.body);
    return out;
  }

  FakeService fake;
};

TEST_F(StartupReport, TheReportSaysReadyOrFailedAfterTheFirstFrame) {
  struct Case {
    const char* name;
    QString fault;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"a clean start", QString(), "ready"},
      {"a view failing in the first frame", QStringLiteral("view-error"), "failed"},
      {"only a network picture answering 404", QStringLiteral("image-404"), "ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearRequests();
    ProgramRun::Setup setup;
    setup.fault = c.fault;
    QTemporaryDir reports;
    const QString path = QDir(reports.path()).filePath(QStringLiteral("startup.json"));
    // An old report and a stale companion are replaced.
    for (const QString& old : {path, path + QStringLiteral(".tmp")}) {
      QFile file(old);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("left from an earlier run");
    }
    setup.reportVariable = path.toUtf8();
    ProgramRun program(fake, setup);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(waitUntil(
        [&] {
          QFile file(path);
          return (file.open(QIODevice::ReadOnly) && tryParseJson(file.readAll())) || !program.running();
        },
        "the start-up report"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << program.standardError().toStdString();
    const std::optional<Json> report = tryParseJson(file.readAll());
    ASSERT_TRUE(report && report->is_object()) << program.standardError().toStdString();
    std::vector<std::string> keys;
    for (auto it = report->begin(); it != report->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"status", "screen", "processId", "version", "buildNumber"}));
    EXPECT_EQ((*report)["status"], c.status) << program.standardError().toStdString();
    EXPECT_EQ((*report)["screen"], "home");
    EXPECT_EQ((*report)["processId"], program.processId());
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));

    if (c.fault == u"view-error") {
      EXPECT_TRUE(waitUntil([&] { return program.standardError().contains(QStringLiteral("FailingView")); }))
          << program.standardError().toStdString();
      ASSERT_TRUE(waitUntil([&] { return !crashReports().isEmpty(); }, "the crash report"));
      EXPECT_EQ(crashReports().front()["errorType"], "Crash");
    }
    if (c.fault == u"image-404") {
      EXPECT_EQ(requestsFor(kMissingPicture), 1);
      EXPECT_TRUE(crashReports().isEmpty()) << "the 404 of a picture was reported";
    }
    program.stop();
  }
}

TEST_F(StartupReport, NoReportWithoutAPathOrWhenStartUpStopsBeforeTheRootView) {
  // Unset or empty, the variable names no report: the program gets as far
  // as the jobs after its first frame (the report would have come before
  // them) and writes nothing where it runs.
  for (const std::optional<QByteArray>& value : {std::optional<QByteArray>(), std::optional<QByteArray>("")}) {
    SCOPED_TRACE(value ? "empty" : "unset");
    fake.clearRequests();
    ProgramRun::Setup setup;
    setup.reportVariable = value;
    ProgramRun program(fake, setup);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(
        waitUntil([&] { return requestsFor(kRouting) > 0 || !program.running(); }, "the jobs after the first frame"));
    EXPECT_TRUE(program.running()) << program.standardError().toStdString();
    program.stop();
    EXPECT_EQ(QDir(program.workingFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
  }

  // A primary server that fails the release check stops the start there:
  // no root view, no report, and nothing is sent to that address.
  fake.clearRequests();
  QTemporaryDir reports;
  const QString path = QDir(reports.path()).filePath(QStringLiteral("startup.json"));
  ProgramRun::Setup setup;
  setup.reportVariable = path.toUtf8();
  setup.primaryBaseUrl = QStringLiteral("http://api.maralen.invalid");
  ProgramRun program(fake, setup);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitUntil(
      [&] {
        return program.standardError().contains(QStringLiteral("Release primary server must use an HTTPS domain."));
      },
      "the failed release check"))
      << program.standardError().toStdString();
  EXPECT_TRUE(program.running()) << "the program ended instead of showing that it could not start";
  program.stop();
  EXPECT_EQ(QDir(reports.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
  EXPECT_EQ(fake.requestCount(), 0);
}

// The stall report of the real program: the program's event guard hands
// every delivered event to the monitor, which names the one that held the
// UI thread.
TEST_F(StartupReport, StallReportNamesTheEventThatHeldTheUiThread) {
  QTemporaryDir reports;
  ProgramRun::Setup setup;
  setup.fault = QStringLiteral("ui-stall");
  setup.stallReport = QDir(reports.path()).filePath(QStringLiteral("stalls.jsonl"));
  ProgramRun program(fake, setup);
  ASSERT_TRUE(program.started());
  const auto stallLine = [&]() -> std::optional<Json> {
    QFile file(setup.stallReport);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : file.readAll().split('\n'))
      if (line.contains("testStall")) return tryParseJson(line);
    return std::nullopt;
  };
  ASSERT_TRUE(waitUntil([&] { return stallLine().has_value() || !program.running(); }, "the stall record"))
      << program.standardError().toStdString();
  const std::optional<Json> record = stallLine();
  ASSERT_TRUE(record && record->is_object()) << program.standardError().toStdString();
  EXPECT_GE((*record)["ms"].get<double>(), 200.0);
  ASSERT_TRUE((*record)["nested"].is_array());
  // The timer is the turn's event, or (on a busy machine it can fire while
  // another event's handler runs) among the events nested in that turn.
  const Json timer = "Timer to QTimer 'testStall'";
  bool named = (*record)["ran"] == timer;
  for (const Json& nested : (*record)["nested"])
    if (nested.value("ran", Json()) == timer && nested.value("ms", 0.0) >= 200.0) named = true;
  EXPECT_TRUE(named) << dumpJson(*record).toStdString();
  program.stop();
}

TEST_F(StartupReport, StallReportThatCannotBeWrittenIsSaidAndTheProgramRuns) {
  QTemporaryDir reports;
  ProgramRun::Setup setup;
  setup.stallReport = QDir(reports.path()).filePath(QStringLiteral("no-such-folder/stalls.jsonl"));
  ProgramRun program(fake, setup);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(
      waitUntil([&] { return requestsFor(kRouting) > 0 || !program.running(); }, "the jobs after the first frame"));
  EXPECT_TRUE(program.running()) << program.standardError().toStdString();
  EXPECT_TRUE(
      program.standardError().contains(QStringLiteral("the stall report %1 cannot be written").arg(setup.stallReport)))
      << program.standardError().toStdString();
  program.stop();
}

// Nothing of a start reads an archive: the ZIP library, and the libcrypto it
// brings, are not loaded by the time the first frame is reported.
TEST_F(StartupReport, TheZipLibraryIsNotLoadedByTheFirstFrame) {
  QTemporaryDir reports;
  const QString path = QDir(reports.path()).filePath(QStringLiteral("startup.json"));
  ProgramRun::Setup setup;
  setup.reportVariable = path.toUtf8();
  ProgramRun program(fake, setup);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(path) || !program.running(); }, "the start-up report"))
      << program.standardError().toStdString();
  ASSERT_TRUE(program.running()) << program.standardError().toStdString();
  QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly)) << maps.errorString().toStdString();
  const QByteArray mapped = maps.readAll();
  // The module itself is there, so the list is the program's.
  EXPECT_TRUE(mapped.contains("/data/libapp.so"));
  EXPECT_FALSE(mapped.contains("/libzip.so")) << mapped.toStdString();
  program.stop();
}

}  // namespace
}  // namespace maralen::testing
