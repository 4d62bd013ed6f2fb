#pragma once

#include "models/book_model.h"
#include "models/user_model.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

// Today's reading of the current owner against the daily goal.
struct DailyReadingProgress {
  int goalMinutes = 0;
  qint64 todaySeconds = 0;
};

// Fired after the daily goal or today's progress changed.
class ReadingGoalChannel : public QObject {
  Q_OBJECT
 signals:
  void changed();
};

// Where the reader reports reading time: the daily reading goal and the
// reading-reminder habit. The reading-journey side installs its services
// here; until it does, ReadingSessionStandIn keeps the reports in memory
// with the same acceptance rules.
class ReadingSessionSink {
 public:
  virtual ~ReadingSessionSink();

  // Seconds read of one content since `start`; queued, never fails.
  virtual void recordSessionProgress(QString contentId, QString kind, qint64 seconds, QDateTime start) = 0;
  // A reminder period of `seconds` in the foreground; returns once queued.
  virtual QCoro::Task<void> recordSession(qint64 seconds, BookModel book, QDateTime start, UserModel user) = 0;

  // The reading reminders: started once per process, bound to the
  // signed-in user (none for a guest). The stand-in keeps no reminders.
  virtual void startReminders() {}
  virtual void bindReminderUser(std::optional<UserModel> user) { (void)user; }
  // Today's progress of the current owner; the stand-in knows no goal.
  virtual QCoro::Task<DailyReadingProgress> loadToday();
  // The context's channel of goal changes, shared by every sink.
  static ReadingGoalChannel& goalChanges();

  // The context's sink: the stand-in until another is installed.
  static ReadingSessionSink& instance();
  static void install(std::shared_ptr<ReadingSessionSink> sink);
  static std::shared_ptr<ReadingSessionSink> shared();
};

class ReadingSessionStandIn final : public ReadingSessionSink {
 public:
  static constexpr qint64 kMaxSessionSeconds = 21'600;
  static constexpr qint64 kMinGoalSeconds = 5;
  static constexpr qint64 kMinHabitSeconds = 60;

  struct Habit {
    QString userId;
    QString bookId;
    qint64 seconds = 0;
    QDateTime start;
  };

  void recordSessionProgress(QString contentId, QString kind, qint64 seconds, QDateTime start) override;
  QCoro::Task<void> recordSession(qint64 seconds, BookModel book, QDateTime start, UserModel user) override;

  // "<kind>:<id>:<start, ISO-8601 UTC>" → the largest seconds given.
  static QString goalKey(const QString& kind, const QString& contentId, const QDateTime& start);
  const QHash<QString, qint64>& goalSeconds() const { return goals_; }
  const QList<Habit>& habits() const { return habits_; }

 private:
  QHash<QString, qint64> goals_;
  QList<Habit> habits_;
};

}  // namespace maralen
