#pragma once

#include "models/user_model.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace maralen {

// The process's support and reading-reminder notifications as the screens
// see them: a request to open a support thread or a book. The base answers
// nothing and holds nothing pending; the notification side installs its
// own service over it.
class SupportNotificationService : public QObject {
  Q_OBJECT
 public:
  SupportNotificationService() = default;
  ~SupportNotificationService() override;

  // The context's service: the quiet base until another is installed.
  static SupportNotificationService& instance();
  static void install(std::shared_ptr<SupportNotificationService> service);

  // Starts the service once; later calls do nothing.
  virtual void start() {}
  // Switches to `user` (none for a guest) when the id or the admin role
  // changed.
  virtual void bindUser(std::optional<UserModel> user) { (void)user; }
  // Delivers a reading-open request raised before anyone listened.
  virtual void consumePendingReadingOpen() {}
  // Delivers a queued support-open request once a listener and a user exist.
  virtual void flushOpen() {}

 signals:
  // The owner id of the thread to open (administrators), empty for the
  // user's own thread.
  void openRequests(const QString& ownerId);
  // "kind", "ownerId" and "bookId".
  void readingOpenRequests(const QVariantMap& request);
};

}  // namespace maralen
