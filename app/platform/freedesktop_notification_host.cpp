/*
 * Keeps scheduled notifications in memory until they fall due, then sends them to the desktop's
 * notification service over D-Bus. Every change to the waiting set ends in arm(), which sets the
 * timers for the earliest entry; the timers call showDue(), which takes out what is due, shows it
 * and arms again. The service's replies fill two maps that lead from its ids back to payloads, so
 * that a click can be reported through opened. initialize() has to run before schedule().
 */
#include "platform/freedesktop_notification_host.h"

#include "utils/app_error.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace maralen {
namespace {

// Far enough for a check, short enough for any timer.
constexpr qint64 kLongestWaitMs = 3'600'000;
// The action key the notification specification reserves for a click on the notification itself.
constexpr const char* kDefaultAction = "default";

}  // namespace

FreedesktopNotificationHost::FreedesktopNotificationHost(QDBusConnection bus)
    : bus_(std::move(bus)), wallCheck_(new PeriodicTimer(this)) {
  connect(wallCheck_, &PeriodicTimer::tick, this, &FreedesktopNotificationHost::showDue);
}

FreedesktopNotificationHost::~FreedesktopNotificationHost() = default;

QCoro::Task<void> FreedesktopNotificationHost::initialize() {
  // A second call must not connect the signals again, or one click would be reported twice.
  if (ready_) co_return;
  // Due times are kept here, so the host is ready without a bus; what falls
  // due then is only logged.
  if (!bus_.isConnected()) {
    qWarning() << "[Notifications] no session bus: notifications cannot be shown";
  } else {
    // Only the notification service's own signals count: another client on
    // the bus cannot open a book through them.
    bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                 QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                 QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
  }
  ready_ = true;
}

QCoro::Task<void> FreedesktopNotificationHost::cancel(int id) {
  // Only what still waits: the reminders plan again at every refresh, and a
  // notification already on screen stays there until the reader closes it
  // (the next one of its id replaces it).
  waiting_.remove(id);
  // The removed one may have been the earliest, or the last one left.
  arm();
  co_return;
}

QCoro::Task<void> FreedesktopNotificationHost::schedule(Notification notification) {
  if (!ready_) throw StateError(QStringLiteral("the notifications are not initialised"));
  // An instant equal to now is refused too.
  if (!notification.due.isValid() || notification.due <= Clock::current().nowUtc())
    throw AppError(QStringLiteral("a notification cannot be due in the past"));
  notification.due = notification.due.toUTC();
  // Replaces a waiting notification with the same id, so an id is never due twice.
  waiting_.insert(notification.id, std::move(notification));
  arm();
  co_return;
}

QList<int> FreedesktopNotificationHost::scheduledIds() const {
  QList<int> ids = waiting_.keys();
  // The map's keys come in ascending order and the sort is stable, so equal instants are listed by
  // id.
  std::stable_sort(ids.begin(), ids.end(),
                   [this](int a, int b) { return waiting_.value(a).due < waiting_.value(b).due; });
  return ids;
}

std::optional<QDateTime> FreedesktopNotificationHost::dueOf(int id) const {
  const auto it = waiting_.find(id);
  if (it == waiting_.end()) return std::nullopt;
  return it->due;
}

void FreedesktopNotificationHost::showDue() {
  const QDateTime now = Clock::current().nowUtc();
  // Due entries leave the map before any is shown, so each is handed on once, even if showing it
  // fails.
  QList<Notification> due;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (it->due <= now) {
      due.append(*it);
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  std::stable_sort(due.begin(), due.end(), [](const Notification& a, const Notification& b) { return a.due < b.due; });
  for (const Notification& notification : due) show(notification);
  arm();
}

void FreedesktopNotificationHost::arm() {
  // With nothing waiting, both timers rest and the process isn't woken for nothing.
  if (waiting_.isEmpty()) {
    next_.cancel();
    wallCheck_->stop();
    return;
  }
  QDateTime earliest = waiting_.first().due;
  for (const Notification& notification : waiting_) earliest = std::min(earliest, notification.due);
  // An overdue instant gives 0. One ten hours off is cut from 36,000,000 ms to 3,600,000;
  // showDue() then finds nothing due and arms again.
  const qint64 wait = std::clamp<qint64>(Clock::current().nowUtc().msecsTo(earliest), 0, kLongestWaitMs);
  next_.start(wait, [this] { showDue(); });
  // Left alone when already running, since a restart at each change would keep pushing the check
  // back.
  if (!wallCheck_->isActive()) wallCheck_->start(kWallCheckMs);
}

void FreedesktopNotificationHost::show(const Notification& notification) {
  if (!bus_.isConnected()) {
    // It has already left the waiting set, so it is dropped, not tried again later.
    qWarning() << "[Notifications] a notification fell due without a session bus:" << notification.id;
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                     QString::fromLatin1(kInterface), QStringLiteral("Notify"));
  // The same id replaces its notification still on screen.
  const uint replaces = shown_.value(notification.id, 0);
  // The order is fixed by Notify's signature: name, replaced id, icon, title, body, actions as key
  // and label pairs, hints, timeout. A timeout of -1 leaves it to the service.
  call << QStringLiteral("Maralen") << replaces << QString() << notification.title << notification.body
       << QStringList{QString::fromLatin1(kDefaultAction), QStringLiteral("Ашу")} << QVariantMap() << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  // Copied because the reply arrives after showDue()'s list is gone.
  const int id = notification.id;
  const QString payload = notification.payload;
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id, payload](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    const QDBusPendingReply<uint> reply = *done;
    if (reply.isError()) {
      qWarning().noquote() << "[Notifications] not shown:" << reply.error().name();
      return;
    }
    // The service may answer with a new id, so the payload under the old one goes first.
    if (const auto old = shown_.find(id); old != shown_.end()) payloads_.remove(*old);
    shown_.insert(id, reply.value());
    payloads_.insert(reply.value(), payload);
  });
}

void FreedesktopNotificationHost::onActionInvoked(uint notificationId, const QString& actionKey) {
  if (actionKey != QLatin1String(kDefaultAction)) return;
  // The signal can also concern other programs' notifications; an id without a payload here is
  // ignored.
  const auto it = payloads_.find(notificationId);
  if (it == payloads_.end()) return;
  // A copy, since a receiver of opened may change the map.
  const QString payload = *it;
  emit opened(payload);
}

void FreedesktopNotificationHost::onNotificationClosed(uint notificationId, uint reason) {
  Q_UNUSED(reason);
  // Both maps forget the notification, so the next one with that id replaces nothing.
  payloads_.remove(notificationId);
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (*it == notificationId)
      it = shown_.erase(it);
    else
      ++it;
  }
}

}  // namespace maralen
