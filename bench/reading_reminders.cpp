// The reading reminders on a reader with a full habit history (90 habits
// over 27 days): planning the next 30 days, and the service's work chain
// saving a change, planning and handing the 30 reminders over on the real
// preferences file and the process's notification host. Goals: the plan
// under 1 ms; no turn of the chain holds the UI thread over 16 ms (a
// zero-delay heartbeat timer measures the longest gap).
#include "models/reading_reminder.h"
#include "services/book_continue_reading_service.h"
#include "services/book_local_db.h"
#include "services/download_manager.h"
#include "services/reading_reminder_service.h"
#include "storage/store_factory.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace maralen;

constexpr int kHabits = 90;

template <typename T>
T drive(QCoro::Task<T>& task) {
  while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return QCoro::waitFor(task);
}

template <typename T>
T drive(QCoro::Task<T>&& task) {
  return drive(task);
}

// Evening readings on most days, some mornings, a few stray hours.
QList<ReadingHabit> habitsBefore(const QDateTime& now) {
  QList<ReadingHabit> habits;
  for (int i = 0; i < kHabits; ++i) {
    const int daysAgo = 27 - (i * 27) / kHabits;
    const int minute = i % 5 == 0 ? 7 * 60 + (i * 7) % 40 : i % 11 == 0 ? (i * 97) % 1440 : 20 * 60 + (i * 13) % 50;
    const QDateTime local(now.date().addDays(-daysAgo), QTime(minute / 60, minute % 60), now.timeZone());
    ReadingHabit habit;
    habit.at = local.toUTC();
    habit.id = QStringLiteral("book-%1:").arg(i % 4) + readingInstantText(habit.at);
    habit.minute = minute;
    habit.day = readingLocalDay(local);
    habits.append(habit);
  }
  return habits;
}

void BM_PlanThirtyRemindersOverNinetyHabits(benchmark::State& state) {
  const QDateTime now(QDate(2026, 3, 20), QTime(12, 0), QTimeZone("Europe/Berlin"));
  ReadingReminderPreferences preferences;
  preferences.habits = habitsBefore(now);
  qsizetype planned = 0;
  for (auto _ : state) {
    const QList<ReadingReminderPlan> plans = planReadingReminders("book-1", "Абай жолы", now, "u-1", preferences);
    planned = plans.size();
    benchmark::DoNotOptimize(plans.constData());
  }
  state.counters["plans"] = double(planned);
  state.counters["learned"] = double(learnedReadingMinute(preferences.habits, now));
}
BENCHMARK(BM_PlanThirtyRemindersOverNinetyHabits)->Unit(benchmark::kMicrosecond);

// The longest gap between heartbeats while `run` is driven to its end.
template <typename Run>
qint64 longestBlock(Run&& run) {
  QElapsedTimer since;
  qint64 longest = 0;
  QTimer heartbeat;
  heartbeat.setInterval(0);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    longest = std::max(longest, since.nsecsElapsed());
    since.restart();
  });
  since.start();
  heartbeat.start();
  run();
  heartbeat.stop();
  return std::max(longest, since.nsecsElapsed());
}

// One downloaded book being read, in the real database and the reader's
// continue-reading list, and the reader's habits in the preferences file.
void prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  const QString support = drive(DownloadManager::supportFolder()).value();
  BookModel book;
  book.id = QStringLiteral("book-1");
  book.title = QStringLiteral("Абай жолы");
  book.createdAt = QStringLiteral("2025-01-01T00:00:00Z");
  book.isDownloaded = true;
  const QString path = DownloadManager::documentPath(support, book.id);
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write("[]");
  file.close();
  drive(BookLocalDb::instance().upsertBooks({book}));
  drive(BookContinueReadingService::instance().record(book, QStringLiteral("u-1"), 0.4));
  ReadingReminderPreferences preferences;
  preferences.habits = habitsBefore(Clock::current().nowLocal());
  const std::shared_ptr<KvStore> store = drive(createStore());
  drive(store->setString(ReadingReminderService::preferencesKey(QStringLiteral("u-1")),
                         QString::fromUtf8(dumpJson(preferences.toJson()))));
  UserModel user;
  user.id = QStringLiteral("u-1");
  ReadingReminderService::instance().bindUser(user);
  drive(ReadingReminderService::instance().refresh());
}

// Each round chooses another time, so the chain saves, plans, cancels the
// 30 ids, schedules 30 reminders and stores the schedule.
void BM_ReminderChangeLongestUiBlock(benchmark::State& state) {
  prepare();
  ReadingReminderService& reminders = ReadingReminderService::instance();
  int round = 0;
  for (auto _ : state) {
    const int minute = 600 + (round++ * 17) % 600;
    const qint64 longest = longestBlock([&] { drive(reminders.updatePreferences({.manualMinute = minute})); });
    state.SetIterationTime(double(longest) / 1e9);
    if (reminders.minute() != minute) state.SkipWithError("the change was not applied");
  }
  state.counters["bookTitled"] = reminders.bookTitle() ? 1 : 0;
}
BENCHMARK(BM_ReminderChangeLongestUiBlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// A reading session recorded as a habit, then the refresh it runs.
void BM_RecordSessionLongestUiBlock(benchmark::State& state) {
  prepare();
  ReadingReminderService& reminders = ReadingReminderService::instance();
  BookModel book;
  book.id = QStringLiteral("book-1");
  UserModel user;
  user.id = QStringLiteral("u-1");
  int round = 0;
  for (auto _ : state) {
    const QDateTime start = Clock::current().nowUtc().addSecs(-3'600 - 60 * round++);
    const qint64 longest = longestBlock([&] { drive(reminders.recordSession(300, book, start, user)); });
    state.SetIterationTime(double(longest) / 1e9);
  }
}
BENCHMARK(BM_RecordSessionLongestUiBlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
