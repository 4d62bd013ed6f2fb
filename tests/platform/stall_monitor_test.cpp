/*
 * Feeds StallMonitor sequences of enter, leave and loopWaits calls and reads back the JSON lines
 * it writes. A turn longer than the threshold gets a line of its own, naming the outermost event
 * and its heaviest nested ones, and a summary line closes the report. Most tests pass in a clock
 * that reads a local variable, so durations are exact; the processor time test runs on real time.
 * Reports are read only after the monitor has been destroyed, when the summary is in the file.
 */
#include "platform/stall_monitor.h"

#include "utils/app_error.h"
#include "utils/json.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <time.h>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace maralen::testing {
namespace {

// The monitor's clock counts nanoseconds, so this is one millisecond.
constexpr std::int64_t kMs = 1'000'000;

// One step of the event loop as the monitor sees it, at a time in ms.
struct Step {
  // Enter and Leave bracket the delivery of one event and may nest; Wait means that the loop is
  // about to block. The type and name below are used for Enter alone.
  enum Kind { Enter, Leave, Wait } kind;
  double atMs;
  QEvent::Type type = QEvent::None;
  const char* name = "";
};

// One line of the report: the length of the turn, its outermost event and the events nested in it,
// heaviest first.
struct Expected {
  double ms;
  std::string ran;
  std::vector<std::string> nested;
  bool endedByWait = false;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<Expected> records;
  // Counts short turns as well, and the longest turn may lie under the threshold: a single turn of
  // 10 ms gives 1 and 10 with no records.
  std::int64_t turns;
  double longestMs;
};

// A file that does not open is reported but does not stop the test; the result is then empty and
// the callers' size checks end it. The last line break leaves an empty piece after the split,
// which is skipped.
std::vector<Json> readLines(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  std::vector<Json> lines;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (!line.isEmpty()) lines.push_back(parseJson(line));
  return lines;
}

// The threshold is 16 ms and a turn must exceed it, so 16 leaves no record and 20.5 does. In the
// nested case the layout takes 14 - 4 = 10 ms and the paint 4 - 1 = 3 ms, so the layout comes
// first, while the 0.5 ms event is left out. In the case of several turns the lengths are 2, 37
// and 1 ms: three turns, one record.
TEST(StallMonitorTest, RecordsTurnsOverAFrameWithWhatRanInThem) {
  const std::vector<Case> cases = {
      {"a short turn", {{Step::Enter, 0, QEvent::Timer, "pager"}, {Step::Leave, 10}}, {}, 1, 10},
      {"exactly a frame is not over it", {{Step::Enter, 0, QEvent::Timer, "pager"}, {Step::Leave, 16}}, {}, 1, 16},
      {"a long timer",
       {{Step::Enter, 5, QEvent::Timer, "pager"}, {Step::Leave, 25.5}},
       {{20.5, "Timer to QObject 'pager'", {}}},
       1,
       20.5},
      {"nested events, heaviest first, tiny ones left out",
       {{Step::Enter, 0, QEvent::MetaCall, "search"},
        {Step::Enter, 1, QEvent::Paint, "page"},
        {Step::Leave, 4},
        {Step::Enter, 4, QEvent::LayoutRequest, "list"},
        {Step::Leave, 14},
        {Step::Enter, 14, QEvent::Paint, "tiny"},
        {Step::Leave, 14.5},
        {Step::Leave, 30}},
       {{30, "MetaCall to QObject 'search'", {"LayoutRequest to QObject 'list'", "Paint to QObject 'page'"}}},
       1,
       30},
      {"several turns, one of them long",
       {{Step::Enter, 0, QEvent::Timer, "a"},
        {Step::Leave, 2},
        {Step::Enter, 3, QEvent::UpdateRequest, "window"},
        {Step::Leave, 40},
        {Step::Enter, 41, QEvent::Timer, "b"},
        {Step::Leave, 42}},
       {{37, "UpdateRequest to QObject 'window'", {}}},
       3,
       37},
      {"a nested loop that waits splits its event into turns",
       {{Step::Enter, 0, QEvent::MouseButtonRelease, "openDialog"},
        {Step::Wait, 5},
        {Step::Enter, 1000, QEvent::Paint, "dialog"},
        {Step::Leave, 1030},
        {Step::Wait, 1031},
        {Step::Leave, 1033}},
       {{1026, "MouseButtonRelease to QObject 'openDialog'", {"Paint to QObject 'dialog'"}, true}},
       3,
       1026},
      {"waits between turns change nothing",
       {{Step::Wait, 0}, {Step::Enter, 1, QEvent::Timer, "t"}, {Step::Leave, 20}, {Step::Wait, 21}},
       {{19, "Timer to QObject 't'", {}}},
       1,
       19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("stalls.jsonl"));
    double nowMs = 0;
    // Keeps each receiver alive until the monitor is gone, so an event still open never has a
    // dangling one.
    std::vector<std::unique_ptr<QObject>> receivers;
    {
      // Reads nowMs by reference at each call and turns it into nanoseconds, so 20.5 ms becomes
      // 20,500,000.
      StallMonitor monitor(path, StallMonitor::kDefaultThresholdNs, [&] { return std::int64_t(nowMs * double(kMs)); });
      for (const Step& step : c.steps) {
        // The time is set before the call, because the monitor reads its clock during it.
        nowMs = step.atMs;
        if (step.kind == Step::Enter) {
          receivers.push_back(std::make_unique<QObject>());
          receivers.back()->setObjectName(QString::fromLatin1(step.name));
          // This event is destroyed before the matching Leave step, so its type has to be taken
          // while it is being entered.
          QEvent event(step.type);
          monitor.enter(receivers.back().get(), &event);
        } else if (step.kind == Step::Leave) {
          monitor.leave();
        } else {
          monitor.loopWaits();
        }
      }
      EXPECT_EQ(monitor.summary().turns, c.turns);
      EXPECT_EQ(monitor.summary().stalls, std::int64_t(c.records.size()));
      EXPECT_EQ(monitor.summary().longestNs, std::int64_t(c.longestMs * double(kMs)));
    }
    const std::vector<Json> lines = readLines(path);
    // One line for each record plus the summary. This is an assertion because the loop below
    // indexes the lines.
    ASSERT_EQ(lines.size(), c.records.size() + 1);
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      const Expected& expected = c.records[i];
      const Json& line = lines[i];
      EXPECT_DOUBLE_EQ(line["ms"].get<double>(), expected.ms) << line.dump();
      EXPECT_EQ(line["ran"], expected.ran);
      // The key may be absent, which counts as false.
      EXPECT_EQ(line.value("endedByNestedWait", false), expected.endedByWait);
      std::vector<std::string> nested;
      for (const Json& entry : line["nested"]) nested.push_back(entry["ran"].get<std::string>());
      EXPECT_EQ(nested, expected.nested) << line.dump();
    }
    const Json& summary = lines.back()["summary"];
    EXPECT_EQ(summary["turns"], c.turns);
    EXPECT_EQ(summary["over"]["count"], c.records.size());
    EXPECT_EQ(summary["over"]["ms"], 16.0);
    EXPECT_DOUBLE_EQ(summary["longestMs"].get<double>(), c.longestMs);
  }
}

TEST(StallMonitorTest, KeepsOnlyTheHeaviestNestedEvents) {
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("stalls.jsonl"));
  std::int64_t now = 0;
  {
    StallMonitor monitor(path, StallMonitor::kDefaultThresholdNs, [&] { return now; });
    QObject receiver;
    QEvent event(QEvent::MetaCall);
    monitor.enter(&receiver, &event);
    // Nested events of 1..10 ms, in an order that is neither rising nor
    // falling.
    for (int ms : {3, 9, 1, 7, 10, 2, 8, 4, 6, 5}) {
      monitor.enter(&receiver, &event);
      now += ms * kMs;
      monitor.leave();
    }
    monitor.leave();
  }
  const std::vector<Json> lines = readLines(path);
  ASSERT_EQ(lines.size(), 2u);
  std::vector<double> kept;
  for (const Json& entry : lines[0]["nested"]) kept.push_back(entry["ms"].get<double>());
  // None of these reaches 16 ms by itself: the threshold applies to the whole turn and not to its
  // nested events.
  EXPECT_EQ(kept, (std::vector<double>{10, 9, 8, 7, 6}));
  // Depth 1 is an event directly inside the outermost one.
  EXPECT_EQ(lines[0]["nested"][0]["depth"], 1);
}

TEST(StallMonitorTest, EventsOfOtherThreadsAreNotPartOfTheUiTurn) {
  // The application object hands the monitor the events of worker threads
  // too: they neither nest in the UI thread's turn nor end it.
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("stalls.jsonl"));
  std::int64_t now = 0;
  {
    StallMonitor monitor(path, StallMonitor::kDefaultThresholdNs, [&] { return now; });
    QObject receiver;
    receiver.setObjectName(QStringLiteral("window"));
    QEvent event(QEvent::UpdateRequest);
    monitor.enter(&receiver, &event);
    std::thread worker([&] {
      QObject job;
      QEvent metaCall(QEvent::MetaCall);
      for (int i = 0; i < 1000; ++i) {
        monitor.enter(&job, &metaCall);
        monitor.leave();
      }
      // One leave without an enter. If the monitor counted it for the UI thread, it would end the
      // turn that is still open there.
      monitor.leave();
    });
    // Joined before the time moves on, so the worker's calls all fall inside the open turn and now
    // is never written while another thread may read it.
    worker.join();
    now = 40 * kMs;
    monitor.leave();
  }
  const std::vector<Json> lines = readLines(path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["ran"], "UpdateRequest to QObject 'window'");
  EXPECT_TRUE(lines[0]["nested"].empty());
  EXPECT_EQ(lines[1]["summary"]["turns"], 1);
}

// Processor time of the calling thread alone, in milliseconds; it stands still while the thread
// sleeps or is not scheduled. For example, 1 s and 30,000,000 ns give 1030.
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

TEST(StallMonitorTest, ATurnCarriesTheUiThreadsOwnProcessorTime) {
  // A turn that works 30 ms of processor time, and one that waits as long
  // without working (as it does on a loaded machine): the first has about
  // its length in processor time, the second next to none.
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("stalls.jsonl"));
  {
    StallMonitor monitor(path);
    QObject receiver;
    QEvent event(QEvent::Timer);
    monitor.enter(&receiver, &event);
    // Taken after enter, and the loop ends before leave, so the 30 ms measured here lie wholly
    // within the monitor's turn.
    const double start = threadCpuMs();
    // Being volatile keeps the compiler from removing the loop.
    volatile std::uint64_t spin = 0;
    while (threadCpuMs() - start < 30) spin = spin + 1;
    monitor.leave();
    monitor.enter(&receiver, &event);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    monitor.leave();
  }
  const std::vector<Json> lines = readLines(path);
  // Both turns last at least 30 ms and so exceed the threshold, which gives two records and the
  // summary.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_GE(lines[0]["cpuMs"].get<double>(), 30.0) << lines[0].dump();
  EXPECT_GE(lines[0]["ms"].get<double>(), lines[0]["cpuMs"].get<double>()) << lines[0].dump();
  // The limit leaves room for the cost of going to sleep and waking up, yet stays well below the
  // 30 ms of the first turn.
  EXPECT_LT(lines[1]["cpuMs"].get<double>(), 10.0) << lines[1].dump();
  EXPECT_GE(lines[1]["ms"].get<double>(), 30.0) << lines[1].dump();
  EXPECT_GE(lines[2]["summary"]["longestCpuMs"].get<double>(), 30.0) << lines[2].dump();
}

TEST(StallMonitorTest, ReceiverDeletedByItsOwnEventIsStillNamed) {
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("stalls.jsonl"));
  std::int64_t now = 0;
  {
    StallMonitor monitor(path, StallMonitor::kDefaultThresholdNs, [&] { return now; });
    auto* timer = new QTimer;
    timer->setObjectName(QStringLiteral("closing"));
    QEvent event(QEvent::DeferredDelete);
    monitor.enter(timer, &event);
    // The receiver is gone before leave is called, so its class and name must be taken during
    // enter; looking them up later would read freed memory.
    delete timer;
    now = 50 * kMs;
    monitor.leave();
  }
  const std::vector<Json> lines = readLines(path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["ran"], "DeferredDelete to QTimer 'closing'");
}

TEST(StallMonitorTest, AReportThatCannotBeWrittenIsAClearError) {
  QTemporaryDir dir;
  // The folder "missing" does not exist, so the file cannot be created in it.
  const QString path = QDir(dir.path()).filePath(QStringLiteral("missing/stalls.jsonl"));
  try {
    // The constructor itself has to throw, so a bad path is noticed at once and not at the first
    // stall.
    StallMonitor monitor(path);
    ADD_FAILURE() << "a monitor was made over a file that cannot be written";
  } catch (const AppError& error) {
    EXPECT_TRUE(error.message().contains(path)) << error.message().toStdString();
  }
  EXPECT_FALSE(QFile::exists(path));
}

TEST(StallMonitorTest, TheEnvironmentDecidesWhetherThereIsAMonitor) {
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("stalls.jsonl"));
  // Cleared first, because the test may have inherited a value from its surroundings.
  qunsetenv(StallMonitor::kEnvironmentVariable);
  EXPECT_EQ(StallMonitor::fromEnvironment(), nullptr);
  qputenv(StallMonitor::kEnvironmentVariable, QByteArray());
  EXPECT_EQ(StallMonitor::fromEnvironment(), nullptr);
  qputenv(StallMonitor::kEnvironmentVariable, QFile::encodeName(QDir(dir.path()).filePath(QStringLiteral("no/x"))));
  // An unwritable path gives no monitor here, although the constructor throws for one:
  // fromEnvironment must not let that error out.
  EXPECT_EQ(StallMonitor::fromEnvironment(), nullptr);
  qputenv(StallMonitor::kEnvironmentVariable, QFile::encodeName(path));
  std::unique_ptr<StallMonitor> monitor = StallMonitor::fromEnvironment();
  // Removed before the assertion, which returns from the test on failure and would otherwise leave
  // the variable set for later tests.
  qunsetenv(StallMonitor::kEnvironmentVariable);
  ASSERT_NE(monitor, nullptr);
  // The file is there as soon as the monitor is, before any event has been seen.
  EXPECT_TRUE(QFile::exists(path));
  // Destroying the monitor completes the report, so even a run without a single turn leaves its
  // summary line.
  monitor.reset();
  const std::vector<Json> lines = readLines(path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["summary"]["turns"], 0);
}

}  // namespace
}  // namespace maralen::testing
