#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace maralen {

// The platform's local notifications: shown at a due instant with a title,
// a body and a text payload that comes back when the reader opens one. The
// process's host lives in the application context: the desktop's by default,
// a recording one in tests.
class LocalNotificationHost : public QObject {
  Q_OBJECT
 public:
  struct Notification {
    int id = 0;
    // UTC.
    QDateTime due;
    QString title;
    QString body;
    QString payload;
  };

  ~LocalNotificationHost() override;

  // Readies the host once; may fail, and then nothing can be scheduled.
  virtual QCoro::Task<void> initialize() = 0;
  // True where no permission applies.
  virtual QCoro::Task<bool> requestPermission();
  // Takes back a notification that has not been shown yet; an unknown id
  // does nothing.
  virtual QCoro::Task<void> cancel(int id) = 0;
  // Puts the notification in place of any of the same id. Refuses (fails) a
  // due instant that is not ahead and a host that is not initialised.
  virtual QCoro::Task<void> schedule(Notification notification) = 0;

  static LocalNotificationHost& current();
  // Replaces the process's host (null goes back to the desktop's).
  static void install(std::shared_ptr<LocalNotificationHost> host);

 signals:
  // The reader opened a notification with this payload.
  void opened(const QString& payload);
};

}  // namespace maralen
