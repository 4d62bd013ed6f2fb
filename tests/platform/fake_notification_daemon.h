#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace maralen::testing {

// The freedesktop notification service, as far as the host uses it, on a
// connection of its own to the test's private session bus. It keeps what
// it was asked to show and close, and opens a notification on request.
class FakeNotificationDaemon final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Shown {
    uint id = 0;
    QString app;
    uint replaces = 0;
    QString summary;
    QString body;
    QStringList actions;
  };

  static constexpr const char* kConnection = "maralen-fake-notification-daemon";

  ~FakeNotificationDaemon() override {
    if (!attached_) return;
    QDBusConnection bus(QString::fromLatin1(kConnection));
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(QString::fromLatin1(kConnection));
  }

  // False, saying why, without a session bus or when the name is taken.
  bool attach(QString* why) {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QString::fromLatin1(kConnection));
    if (!bus.isConnected()) {
      *why = QStringLiteral("no D-Bus session bus: run the tests under dbus-run-session (/work/kit/ktest)");
      return false;
    }
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots)) {
      *why = QStringLiteral("the notification object could not be registered");
      return false;
    }
    if (!bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
      *why = QStringLiteral("org.freedesktop.Notifications is taken on this bus: %1").arg(bus.lastError().message());
      return false;
    }
    attached_ = true;
    return true;
  }

  // The reader clicks notification `id` (its "default" action) or one of
  // its buttons.
  void invoke(uint id, const QString& action) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                   QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    signal << id << action;
    QDBusConnection(QString::fromLatin1(kConnection)).send(signal);
  }

  QList<Shown> shown;
  QList<uint> closed;

 public slots:
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int timeout) {
    Q_UNUSED(icon);
    Q_UNUSED(hints);
    Q_UNUSED(timeout);
    const uint id = replaces ? replaces : ++lastId_;
    shown.append({id, app, replaces, summary, body, actions});
    return id;
  }
  void CloseNotification(uint id) { closed.append(id); }
  QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

 private:
  bool attached_ = false;
  uint lastId_ = 40;
};

}  // namespace maralen::testing
