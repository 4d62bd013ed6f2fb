#pragma once

#include "models/reading_reminder.h"
#include "models/user_model.h"
#include "utils/async.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

// The process's support and reading-reminder notifications as the screens
// see them: a request to open a support thread or a book. The base keeps
// the bound user, hosts the local notifications over the context's
// LocalNotificationHost and turns an opened reading reminder into a
// reading-open request; the support side installs its own service over it.
class SupportNotificationService : public QObject {
  Q_OBJECT
 public:
  SupportNotificationService() = default;
  ~SupportNotificationService() override;

  // The context's service: the base until another is installed.
  static SupportNotificationService& instance();
  static void install(std::shared_ptr<SupportNotificationService> service);

  // Starts the service once; later calls do nothing.
  virtual void start() {}
  // Switches to `user` (none for a guest). Switching away from a bound user
  // announces accountChanges, with the new user already current.
  virtual void bindUser(std::optional<UserModel> user);
  const std::optional<UserModel>& currentUser() const { return user_; }
  // Delivers a reading-open request raised before anyone listened.
  virtual void consumePendingReadingOpen();
  // Delivers a queued support-open request once a listener and a user exist.
  virtual void flushOpen() {}

  // --- Local notifications --------------------------------------------------
  // Readies the host once (its failure is absorbed: nothing can then be
  // scheduled); completes when that has run.
  QCoro::Task<void> ensureLocalReady();
  // Waits for ensureLocalReady, then asks the platform; true where no
  // permission applies.
  QCoro::Task<bool> requestLocalPermissions();
  QCoro::Task<void> cancelLocal(int id);
  // Fails for a due time in the past and a host that is not ready.
  QCoro::Task<void> scheduleLocal(int id, QDateTime dueUtc, QString title, QString body, QString payload);

 signals:
  // The owner id of the thread to open (administrators), empty for the
  // user's own thread.
  void openRequests(const QString& ownerId);
  // "ownerId" and "bookId" of an opened reading reminder of the bound user.
  void readingOpenRequests(const QVariantMap& request);
  void accountChanges();

 private:
  void listenToHost();
  void onLocalOpened(const QString& payload);
  void deliverReadingOpen();

  std::optional<UserModel> user_;
  bool hostListened_ = false;
  bool localReady_ = false;
  std::optional<Completion<void>> localInit_;
  std::optional<QVariantMap> pendingReadingOpen_;
};

// What the reading reminders need of the notifications.
class ReadingReminderNotifications {
 public:
  virtual ~ReadingReminderNotifications();
  // Whether reminders may be shown.
  virtual QCoro::Task<bool> allowed() = 0;
  // Puts `plans` in place of every earlier reminder, asking `stillCurrent`
  // before each one it schedules.
  virtual QCoro::Task<void> replace(QList<ReadingReminderPlan> plans, std::function<bool()> stillCurrent) = 0;
  virtual QCoro::Task<bool> requestPermission() = 0;
};

// The reminders as local notifications of the context's
// SupportNotificationService.
class DeviceReadingReminderNotifications final : public ReadingReminderNotifications {
 public:
  static QString title();
  static QString bodyFor(const QString& bookTitle);
  // {"kind":"reading","ownerId":…,"bookId":…}
  static QString payloadFor(const ReadingReminderPlan& plan);

  QCoro::Task<bool> allowed() override;
  QCoro::Task<void> replace(QList<ReadingReminderPlan> plans, std::function<bool()> stillCurrent) override;
  QCoro::Task<bool> requestPermission() override;
};

}  // namespace maralen
