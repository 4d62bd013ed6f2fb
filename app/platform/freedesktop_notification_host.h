#pragma once

#include "platform/local_notification_host.h"
#include "utils/clock.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QMap>

#include <memory>
#include <optional>

namespace maralen {

// Local notifications on a Linux desktop: shown through the freedesktop
// notification service on the session bus, due times kept by the process.
// Nothing is shown while the program is not running; the reminders plan
// again at every start and resume.
//
// Each scheduled notification waits for its UTC instant on a single-shot
// timer to the earliest one and on a check of the wall clock every 45 s,
// since a monotonic timer sleeps through a suspend and ignores a change of
// the clock. Opening a shown notification (its "default" action) hands its
// payload to `opened`. Cancelling takes back what has not been shown yet.
class FreedesktopNotificationHost final : public LocalNotificationHost {
  Q_OBJECT
 public:
  static constexpr const char* kService = "org.freedesktop.Notifications";
  static constexpr const char* kPath = "/org/freedesktop/Notifications";
  static constexpr const char* kInterface = "org.freedesktop.Notifications";
  static constexpr qint64 kWallCheckMs = 45'000;

  explicit FreedesktopNotificationHost(QDBusConnection bus = QDBusConnection::sessionBus());
  ~FreedesktopNotificationHost() override;

  QCoro::Task<void> initialize() override;
  QCoro::Task<void> cancel(int id) override;
  QCoro::Task<void> schedule(Notification notification) override;

  bool isReady() const { return ready_; }
  // Ids waiting for their instant, earliest first.
  QList<int> scheduledIds() const;
  std::optional<QDateTime> dueOf(int id) const;
  // Shows whatever is due now; the timers call it.
  void showDue();

 private slots:
  void onActionInvoked(uint notificationId, const QString& actionKey);
  void onNotificationClosed(uint notificationId, uint reason);

 private:
  void arm();
  void show(const Notification& notification);

  QDBusConnection bus_;
  bool ready_ = false;
  QMap<int, Notification> waiting_;
  // Our id → the service's id of the notification on screen, and the
  // service's id → its payload.
  QHash<int, uint> shown_;
  QHash<uint, QString> payloads_;
  SingleShotTimer next_;
  PeriodicTimer* wallCheck_;
};

}  // namespace maralen
