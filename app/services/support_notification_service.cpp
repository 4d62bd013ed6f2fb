/*
 * Ties local notifications to the signed-in account and schedules reading reminders. The payload
 * of an opened notification becomes a pending request, emitted once the bound user is its owner
 * and a listener is connected; binding a user or calling consumePendingReadingOpen() tries the
 * delivery again. Work on the notification host first waits for one shared initialisation. The
 * reminder class at the end builds texts and payloads and goes through this service to replace
 * what is scheduled.
 */
#include "services/support_notification_service.h"

#include "platform/local_notification_host.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <QDebug>
#include <QMetaMethod>
#include <QPointer>

#include <utility>

namespace maralen {

namespace {

struct SupportNotificationSlot {
  std::shared_ptr<SupportNotificationService> service = std::make_shared<SupportNotificationService>();
};

QString idOf(const std::optional<UserModel>& user) {
  return user && user->id ? user->id->trimmed() : QString();
}

QCoro::Task<void> readyHost(QPointer<SupportNotificationService> self, Completion<void> done, bool* ready) {
  try {
    co_await LocalNotificationHost::current().initialize();
    // `ready` points into the service, so it is written only while the service still exists.
    if (self) *ready = true;
  } catch (const std::exception& error) {
    qWarning().noquote() << "[Notifications] local notifications are not available:" << error.what();
  }
  // Completes after a logged failure too, so waiters are released and must check localReady_ for
  // the outcome.
  done.complete();
}

}  // namespace

SupportNotificationService::~SupportNotificationService() = default;

SupportNotificationService& SupportNotificationService::instance() {
  return *AppContext::current().get<SupportNotificationSlot>().service;
}

void SupportNotificationService::install(std::shared_ptr<SupportNotificationService> service) {
  AppContext::current().get<SupportNotificationSlot>().service =
      service ? std::move(service) : std::make_shared<SupportNotificationService>();
}

void SupportNotificationService::bindUser(std::optional<UserModel> user) {
  const QString previous = idOf(user_);
  // A user whose id is missing or blank is treated as nobody signed in.
  if (user && idOf(user).isEmpty()) user.reset();
  user_ = std::move(user);
  // Going from "7" to "8" or to nobody is announced; a first sign-in is not, nor is "7" to " 7 ",
  // as ids are compared trimmed.
  if (!previous.isEmpty() && previous != idOf(user_)) emit accountChanges();
  deliverReadingOpen();
}

void SupportNotificationService::consumePendingReadingOpen() {
  deliverReadingOpen();
}

void SupportNotificationService::listenToHost() {
  if (hostListened_) return;
  hostListened_ = true;
  connect(&LocalNotificationHost::current(), &LocalNotificationHost::opened, this,
          &SupportNotificationService::onLocalOpened);
}

QCoro::Task<void> SupportNotificationService::ensureLocalReady() {
  if (!localInit_) {
    // Connected before the host initialises, so an opening it announces while starting is not
    // missed.
    listenToHost();
    // Set before the work is spawned, so calls made meanwhile wait on the same completion. It
    // stays set after a failure, and later calls do not initialise again.
    localInit_.emplace();
    spawn(readyHost(QPointer<SupportNotificationService>(this), *localInit_, &localReady_),
          QStringLiteral("local notifications"));
  }
  const Completion<void> init = *localInit_;
  co_await init;
}

QCoro::Task<bool> SupportNotificationService::requestLocalPermissions() {
  co_await ensureLocalReady();
  co_return co_await LocalNotificationHost::current().requestPermission();
}

QCoro::Task<void> SupportNotificationService::cancelLocal(int id) {
  co_await ensureLocalReady();
  // Without a ready host a cancel quietly does nothing, whereas scheduleLocal() raises, so its
  // caller never takes a reminder for scheduled.
  if (!localReady_) co_return;
  co_await LocalNotificationHost::current().cancel(id);
}

QCoro::Task<void> SupportNotificationService::scheduleLocal(int id, QDateTime dueUtc, QString title, QString body,
                                                            QString payload) {
  co_await ensureLocalReady();
  if (!localReady_) throw StateError(QStringLiteral("local notifications are not initialised"));
  LocalNotificationHost::Notification notification{id, dueUtc.toUTC(), title, body, payload};
  co_await LocalNotificationHost::current().schedule(std::move(notification));
}

void SupportNotificationService::onLocalOpened(const QString& payload) {
  std::optional<Json> decoded;
  try {
    decoded = parseJsonBounded(payload);
  } catch (const std::exception&) {
    return;
  }
  if (!decoded->is_object()) return;
  const auto kind = decoded->find("kind");
  const auto owner = decoded->find("ownerId");
  const auto book = decoded->find("bookId");
  // A payload of another kind or shape is ignored and leaves an earlier pending request as it was.
  if (kind == decoded->end() || !kind->is_string() || kind->get<std::string>() != "reading") return;
  if (owner == decoded->end() || !owner->is_string() || book == decoded->end() || !book->is_string()) return;
  QVariantMap request;
  request.insert(QStringLiteral("ownerId"), fromStd(owner->get<std::string>()));
  request.insert(QStringLiteral("bookId"), fromStd(book->get<std::string>()));
  // Only the latest opening is kept; it replaces one not yet delivered.
  pendingReadingOpen_ = request;
  deliverReadingOpen();
}

void SupportNotificationService::deliverReadingOpen() {
  if (!pendingReadingOpen_) return;
  const QString owner = pendingReadingOpen_->value(QStringLiteral("ownerId")).toString().trimmed();
  const QString bound = idOf(user_);
  // Nobody bound yet: it waits for the sign-in to load.
  if (bound.isEmpty() && !owner.isEmpty()) return;
  // A request without an owner is dropped even when nobody is bound. For owner "7", a bound "8"
  // drops it and a bound "7" lets it through.
  if (owner.isEmpty() || owner != bound) {
    // Another account's reminder opens nothing here.
    qWarning() << "[Notifications] a reading reminder of another account was dropped";
    pendingReadingOpen_.reset();
    return;
  }
  // With no listener connected the request stays pending, to be fetched later through
  // consumePendingReadingOpen().
  if (!isSignalConnected(QMetaMethod::fromSignal(&SupportNotificationService::readingOpenRequests))) return;
  // Taken out before the signal, so a slot that calls back into the service cannot have it
  // delivered twice.
  const QVariantMap request = *std::exchange(pendingReadingOpen_, std::nullopt);
  emit readingOpenRequests(request);
}

// --- Reading reminders ----------------------------------------------------------

ReadingReminderNotifications::~ReadingReminderNotifications() = default;

QString DeviceReadingReminderNotifications::title() {
  return QStringLiteral("Кітап оқитын уақыт");
}

QString DeviceReadingReminderNotifications::bodyFor(const QString& bookTitle) {
  return QStringLiteral("«") + bookTitle + QStringLiteral("» кітабын жалғастырайық. Бүгін аздап оқуға қалай қарайсыз?");
}

QString DeviceReadingReminderNotifications::payloadFor(const ReadingReminderPlan& plan) {
  // These keys and the kind are what onLocalOpened() looks for, so both must change together. Both
  // ids must be JSON strings, or the opening is ignored.
  const Json payload{{"kind", "reading"}, {"ownerId", toJson(plan.ownerId)}, {"bookId", toJson(plan.bookId)}};
  return QString::fromUtf8(dumpJson(payload));
}

QCoro::Task<bool> DeviceReadingReminderNotifications::allowed() {
  co_await SupportNotificationService::instance().ensureLocalReady();
  co_return true;
}

QCoro::Task<bool> DeviceReadingReminderNotifications::requestPermission() {
  co_return co_await SupportNotificationService::instance().requestLocalPermissions();
}

QCoro::Task<void> DeviceReadingReminderNotifications::replace(QList<ReadingReminderPlan> plans,
                                                              std::function<bool()> stillCurrent) {
  SupportNotificationService& host = SupportNotificationService::instance();
  // All kReadingReminderDays ids from the base id up are cancelled below, even when fewer plans
  // follow, so an empty `plans` just clears the reminders. A plan's id must lie in that range for
  // a later call to remove it.
  co_await host.ensureLocalReady();
  // One after another: each cancel ends before the next begins.
  for (int offset = 0; offset < kReadingReminderDays; ++offset)
    co_await host.cancelLocal(kReadingReminderBaseId + offset);
  for (const ReadingReminderPlan& plan : plans) {
    // Asked again before each plan, since the answer can change during the waits. Turning false at
    // the third plan leaves the first two scheduled.
    if (stillCurrent && !stillCurrent()) co_return;
    co_await host.scheduleLocal(plan.id, plan.at.toUTC(), title(), bodyFor(plan.bookTitle), payloadFor(plan));
  }
}

}  // namespace maralen
