#pragma once

#include "models/book_model.h"
#include "models/user_model.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace maralen {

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
