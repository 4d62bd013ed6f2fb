#pragma once

#include "models/book_continue_reading_entry.h"
#include "models/book_model.h"
#include "models/reading_reminder.h"
#include "models/user_model.h"
#include "platform/lifecycle_source.h"
#include "storage/kv_store.h"
#include "storage/serial_queue.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

class ReadingReminderNotifications;

// A change of the reminder settings; what is not given stays as stored.
struct ReadingReminderChange {
  std::optional<bool> enabled;
  std::optional<int> manualMinute;
  // Back to the learned time: clears the manual minute.
  bool automatic = false;
};

// The signed-in reader's reading reminders: the preferences and habits under
// "reading.reminder.v1.<user id>", the book to continue from the
// continue-reading list, and the next 30 days of reminders handed to the
// notifications, whose due instants are kept under
// "reading.reminder.v1.schedule.<user id>". Guests get none.
//
// Loading, saving, planning and scheduling run as tasks on one chain, one
// at a time in call order; a failed task fails its caller and the next one
// runs. Every binding raises the generation: a task of an earlier one ends
// without effect, checking at its start and again before it changes the
// state, hands plans over or stores the schedule. `changed` is announced
// after every change of what the panel reads.
class ReadingReminderService final : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kKeyPrefix = "reading.reminder.v1.";
  static constexpr qint64 kMinSessionSeconds = 60;
  static constexpr int kMaxHabits = 90;
  static constexpr qint64 kHabitDays = 28;

  using StoreFactory = std::function<QCoro::Task<std::shared_ptr<KvStore>>()>;
  using ContinueReadingLoader = std::function<QCoro::Task<QList<BookContinueReadingEntry>>(QString owner)>;
  using LocalClock = std::function<QDateTime()>;

  static ReadingReminderService& instance();
  ~ReadingReminderService() override;

  // Once: follows resumes, continue-reading changes and account changes of
  // the notification host.
  void start();
  // Binds the user (none, or a user without an id, for a guest) and queues a
  // refresh. Another user shows the default preferences until it is done.
  void bindUser(std::optional<UserModel> user);
  // Queues a refresh with the generation current when it starts.
  QCoro::Task<void> refresh();
  void didChangeAppLifecycleState(AppLifecycleState state);
  // One reading session of 60 s or more of the bound user, as a habit.
  QCoro::Task<void> recordSession(qint64 seconds, BookModel book, QDateTime start, UserModel user);
  // Fails with "Еске салу баптауын сақтау сәтсіз." when the store did not
  // keep the change.
  QCoro::Task<void> updatePreferences(ReadingReminderChange change);
  // Asks for permission and turns reminders on; false when they are not
  // available, the permission was refused or the user changed meanwhile.
  QCoro::Task<bool> enable();

  // The effective minute: the chosen one, else the learned one.
  int minute() const;
  const ReadingReminderPreferences& preferences() const { return preferences_; }
  bool notificationsAllowed() const { return notificationsAllowed_; }
  bool available() const { return available_; }
  const std::optional<QString>& bookTitle() const { return bookTitle_; }
  const std::optional<UserModel>& boundUser() const { return bound_; }
  quint64 generation() const { return generation_; }

  static QString preferencesKey(const QString& userId);
  static QString scheduleKey(const QString& userId);
  // The JSON array text of "<owner>:<book>:<due, UTC ISO-8601>" per plan.
  static QString planSignature(const QList<ReadingReminderPlan>& plans);
  static QString saveFailure();

 signals:
  void changed();

 private:
  friend class ReadingReminderServiceTestAccess;
  ReadingReminderService();

  QString boundId() const;
  QDateTime now() const;
  QCoro::Task<void> enqueue(std::function<QCoro::Task<void>()> task);
  QCoro::Task<void> refreshTask(quint64 generation);
  QCoro::Task<void> recordTask(quint64 generation, QString userId, qint64 seconds, BookModel book, QDateTime start);
  QCoro::Task<void> updateTask(quint64 generation, QString userId, ReadingReminderChange change);
  QCoro::Task<ReadingReminderPreferences> load(QString userId);
  QCoro::Task<void> save(QString userId, ReadingReminderPreferences preferences);

  StoreFactory storeFactory_;
  ContinueReadingLoader continueReading_;
  std::shared_ptr<ReadingReminderNotifications> notifications_;
  LocalClock clock_;
  SerialQueue work_;
  std::optional<UserModel> bound_;
  quint64 generation_ = 0;
  bool started_ = false;
  std::optional<QString> lastSignature_;
  ReadingReminderPreferences preferences_;
  bool notificationsAllowed_ = false;
  bool available_ = false;
  std::optional<QString> bookTitle_;
};

}  // namespace maralen
