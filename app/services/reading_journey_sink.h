#pragma once

#include "services/reading_session_sink.h"

namespace maralen {

// The readers' reports as the program keeps them: reading time to the
// daily reading goal, reading sessions and the reminders' user to the
// reading reminders.
class ReadingJourneySessionSink final : public ReadingSessionSink {
 public:
  // Queued on the goal's write chain; a failure is reported, never thrown.
  void recordSessionProgress(QString contentId, QString kind, qint64 seconds, QDateTime start) override;
  // Returns once the session is queued on the reminders' chain.
  QCoro::Task<void> recordSession(qint64 seconds, BookModel book, QDateTime start, UserModel user) override;
  void startReminders() override;
  void bindReminderUser(std::optional<UserModel> user) override;
  QCoro::Task<DailyReadingProgress> loadToday() override;
};

}  // namespace maralen
