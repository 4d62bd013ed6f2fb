/*
 * Passes the readers' reports on to the daily goal service and the reminder service of the
 * program. Both recording calls are spawned, so the reader goes on without waiting for storage,
 * while loadToday() makes its caller wait for the goal service's answer.
 */
#include "services/reading_journey_sink.h"

#include "services/daily_reading_goal_service.h"
#include "services/reading_reminder_service.h"
#include "utils/async.h"

namespace maralen {

void ReadingJourneySessionSink::recordSessionProgress(QString contentId, QString kind, qint64 seconds,
                                                      QDateTime start) {
  spawn(DailyReadingGoalService::instance().recordSessionProgress(std::move(contentId), std::move(kind), seconds,
                                                                  std::move(start)),
        QStringLiteral("daily reading goal"));
}

QCoro::Task<void> ReadingJourneySessionSink::recordSession(qint64 seconds, BookModel book, QDateTime start,
                                                           UserModel user) {
  spawn(ReadingReminderService::instance().recordSession(seconds, std::move(book), std::move(start), std::move(user)),
        QStringLiteral("reading reminders"));
  // The spawned task is not awaited, so a caller that awaits this one may resume before the
  // session is stored.
  co_return;
}

void ReadingJourneySessionSink::startReminders() {
  ReadingReminderService::instance().start();
}

void ReadingJourneySessionSink::bindReminderUser(std::optional<UserModel> user) {
  ReadingReminderService::instance().bindUser(std::move(user));
}

QCoro::Task<DailyReadingProgress> ReadingJourneySessionSink::loadToday() {
  // The task stays in a named local, which keeps it alive until the await has ended.
  auto loading = DailyReadingGoalService::instance().loadToday();
  co_return co_await loading;
}

}  // namespace maralen
