/*
 * Plans the notifications that remind the bound user to go on with the most recently read
 * unfinished book. A new binding, a recorded session or a changed setting becomes a task on one
 * chain, and unless it is dropped it ends in a refresh that works out the plans from the stored
 * preferences and the continue-reading list. Each binding raises a generation number, by which
 * work begun for an earlier binding is recognised and stopped. start() connects the events that
 * cause further refreshes.
 */
#include "services/reading_reminder_service.h"

#include "services/book_continue_reading_service.h"
#include "services/support_notification_service.h"
#include "storage/store_factory.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

namespace maralen {
namespace {

constexpr qint64 kDayMs = 86'400'000;

struct Instance {
  std::unique_ptr<ReadingReminderService> service;
};

// Empty for no user, a missing id and a blank id alike, so comparing two ids treats all three as
// nobody.
QString idOf(const std::optional<UserModel>& user) {
  return user && user->id ? user->id->trimmed() : QString();
}

}  // namespace

ReadingReminderService& ReadingReminderService::instance() {
  Instance& slot = AppContext::current().get<Instance>();
  if (!slot.service) slot.service.reset(new ReadingReminderService());
  return *slot.service;
}

// The store and the continue-reading service are reached through functions, so each is looked up
// when a task needs it and not when this service is built.
ReadingReminderService::ReadingReminderService()
    : storeFactory_([] { return createStore(); }),
      continueReading_([](QString owner) { return BookContinueReadingService::instance().load(std::move(owner)); }),
      notifications_(std::make_shared<DeviceReadingReminderNotifications>()),
      clock_([] { return Clock::current().nowLocal(); }) {}

ReadingReminderService::~ReadingReminderService() = default;

QString ReadingReminderService::preferencesKey(const QString& userId) {
  return QString::fromLatin1(kKeyPrefix) + userId;
}

// Holds the due times last handed to the notifications, from which refreshTask() later tells
// whether a reminder has fallen due.
QString ReadingReminderService::scheduleKey(const QString& userId) {
  return QString::fromLatin1(kKeyPrefix) + QStringLiteral("schedule.") + userId;
}

QString ReadingReminderService::saveFailure() {
  return QStringLiteral("Еске салу баптауын сақтау сәтсіз.");
}

// No plans give "[]", which still differs from an unset lastSignature_, so the first refresh after
// a binding replaces the notifications even when there is nothing to plan.
QString ReadingReminderService::planSignature(const QList<ReadingReminderPlan>& plans) {
  Json list = Json::array();
  for (const ReadingReminderPlan& plan : plans)
    list.push_back(toJson(plan.ownerId + u':' + plan.bookId + u':' + readingInstantText(plan.at)));
  return QString::fromUtf8(dumpJson(list));
}

QString ReadingReminderService::boundId() const {
  return idOf(bound_);
}

QDateTime ReadingReminderService::now() const {
  return clock_();
}

// A minute chosen by hand wins; otherwise it is learned from the habits and can shift as they and
// the current time change.
int ReadingReminderService::minute() const {
  if (preferences_.manualMinute) return *preferences_.manualMinute;
  return learnedReadingMinute(preferences_.habits, now());
}

void ReadingReminderService::start() {
  // A second call would connect everything twice and queue two refreshes for each event.
  if (started_) return;
  started_ = true;
  connect(&LifecycleSource::instance(), &LifecycleSource::stateChanged, this,
          &ReadingReminderService::didChangeAppLifecycleState);
  connect(&BookContinueReadingService::instance().changes(), &ContinueReadingChannel::changed, this,
          [this] { spawn(refresh(), QStringLiteral("reading reminders")); });
  SupportNotificationService& support = SupportNotificationService::instance();
  // This only unbinds. The account that takes over has to be bound by its own bindUser() call.
  connect(&support, &SupportNotificationService::accountChanges, this, [this, &support] {
    if (idOf(support.currentUser()) != boundId()) bindUser(std::nullopt);
  });
}

void ReadingReminderService::didChangeAppLifecycleState(AppLifecycleState state) {
  if (state == AppLifecycleState::Resumed) spawn(refresh(), QStringLiteral("reading reminders"));
}

// The members change at once and the refresh follows on the chain. Binding the same id again keeps
// the displayed preferences, but the cleared signature makes that refresh replace the
// notifications anew.
void ReadingReminderService::bindUser(std::optional<UserModel> user) {
  const QString previous = boundId();
  if (user && idOf(user).isEmpty()) user.reset();
  bound_ = std::move(user);
  const quint64 generation = ++generation_;
  lastSignature_.reset();
  if (boundId() != previous) {
    preferences_ = ReadingReminderPreferences();
    bookTitle_.reset();
    notificationsAllowed_ = false;
  }
  available_ = bound_.has_value();
  emit changed();
  // The task may run after the service is gone, so it holds a guarded pointer and ends with an
  // empty coroutine in that case.
  QPointer<ReadingReminderService> self(this);
  std::function<QCoro::Task<void>()> task = [self, generation]() -> QCoro::Task<void> {
    if (!self) return []() -> QCoro::Task<void> { co_return; }();
    return self->refreshTask(generation);
  };
  spawn(enqueue(std::move(task)), QStringLiteral("reading reminders"));
}

QCoro::Task<void> ReadingReminderService::enqueue(std::function<QCoro::Task<void>()> task) {
  return work_.run<void>(std::move(task));
}

QCoro::Task<void> ReadingReminderService::refresh() {
  QPointer<ReadingReminderService> self(this);
  std::function<QCoro::Task<void>()> task = [self]() -> QCoro::Task<void> {
    if (!self) return []() -> QCoro::Task<void> { co_return; }();
    // The generation is read when the task runs, so a refresh queued before a rebinding serves the
    // user bound by then.
    return self->refreshTask(self->generation_);
  };
  return enqueue(std::move(task));
}

// Tasks change this stored copy and not preferences_, so each builds on what the previous one
// saved.
QCoro::Task<ReadingReminderPreferences> ReadingReminderService::load(QString userId) {
  auto making = storeFactory_();
  const std::shared_ptr<KvStore> store = co_await making;
  co_return ReadingReminderPreferences::fromText(store->getString(preferencesKey(userId)));
}

// A false result and a standard exception from the write both end in the same AppError, whose text
// can be shown to the user; the exception's own text goes to the log.
QCoro::Task<void> ReadingReminderService::save(QString userId, ReadingReminderPreferences preferences) {
  auto making = storeFactory_();
  const std::shared_ptr<KvStore> store = co_await making;
  const QString text = QString::fromUtf8(dumpJson(preferences.toJson()));
  bool stored = false;
  try {
    stored = co_await store->setString(preferencesKey(userId), text);
  } catch (const std::exception& error) {
    qWarning().noquote() << "[ReadingReminders] the preferences were not stored:" << error.what();
  }
  if (!stored) throw AppError(saveFailure());
}

// Works on local copies through the first awaits and writes the members only after current() has
// been confirmed, so a refresh overtaken by a rebinding cannot show one user's data to another.
QCoro::Task<void> ReadingReminderService::refreshTask(quint64 generation) {
  QPointer<ReadingReminderService> self(this);
  const auto current = [self, generation] { return self && self->generation_ == generation; };
  if (!current()) co_return;
  // This shared copy keeps the notifications object alive across the awaits even if the service is
  // destroyed meanwhile.
  const std::shared_ptr<ReadingReminderNotifications> notifications = notifications_;
  if (!bound_) {
    auto cancelling = notifications->replace({}, current);
    co_await cancelling;
    if (!current()) co_return;
    available_ = false;
    bookTitle_.reset();
    emit changed();
    co_return;
  }
  const QString owner = boundId();
  auto loading = load(owner);
  ReadingReminderPreferences preferences = co_await loading;
  // Only the service's existence matters here: what follows reads and saves under the local owner,
  // so it stays correct after a rebinding.
  if (!self) co_return;
  auto making = storeFactory_();
  const std::shared_ptr<KvStore> store = co_await making;
  if (!self) co_return;
  const QStringList schedule = store->getStringList(scheduleKey(owner)).value_or(QStringList());
  const QDateTime started = now();
  const QString today = readingLocalDay(started);
  // With 20:00 in the stored schedule, a refresh at 20:05 marks today as reminded, while one at
  // 19:55 does not. The mark is saved before planning, so the plans below start from it.
  if (preferences.lastRemindedDay != today) {
    // A reminder that fell due today counts as delivered.
    const bool remindedToday = std::any_of(schedule.begin(), schedule.end(), [&](const QString& text) {
      const QDateTime due = QDateTime::fromString(text, Qt::ISODateWithMs);
      // Days are compared in the current time zone: 20:00 UTC is already 01:00 of the next day at
      // UTC+5.
      return due.isValid() && due <= started && readingLocalDay(due.toTimeZone(started.timeZone())) == today;
    });
    if (remindedToday) {
      preferences.lastRemindedDay = today;
      auto saving = save(owner, preferences);
      co_await saving;
      if (!self) co_return;
    }
  }
  auto entriesLoading = continueReading_(owner);
  const QList<BookContinueReadingEntry> entries = co_await entriesLoading;
  if (!self) co_return;
  auto asking = notifications->allowed();
  const bool allowed = co_await asking;
  if (!current()) co_return;

  preferences_ = preferences;
  notificationsAllowed_ = allowed;
  available_ = true;
  QList<BookContinueReadingEntry> candidates;
  // A progress of 1 means finished; such books, inactive ones and deleted ones get no reminder.
  for (const BookContinueReadingEntry& entry : entries)
    if (entry.progress < 1 && entry.book.isActive && !entry.book.deleted) candidates.append(entry);
  // The latest read comes first, and entries with equal times keep the order of the list.
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const BookContinueReadingEntry& a, const BookContinueReadingEntry& b) { return a.lastReadAt > b.lastReadAt; });
  bookTitle_ = candidates.isEmpty() ? std::nullopt : std::optional<QString>(candidates.first().book.title);

  // Stays empty without permission or without a candidate, and replacing with an empty list then
  // removes what was planned earlier.
  QList<ReadingReminderPlan> plans;
  if (allowed && !candidates.isEmpty())
    plans = planReadingReminders(candidates.first().book.id, candidates.first().book.title, now(), owner, preferences);
  const QString signature = planSignature(plans);
  // The signature is set last. If replacing throws or a rebinding intervenes, it keeps its old
  // value and a later refresh tries again; a schedule that could not be stored is only logged.
  if (signature != lastSignature_) {
    auto replacing = notifications->replace(plans, current);
    co_await replacing;
    if (!current()) co_return;
    QStringList dues;
    for (const ReadingReminderPlan& plan : plans) dues << readingInstantText(plan.at);
    auto storing = store->setStringList(scheduleKey(owner), dues);
    if (!co_await storing) qWarning() << "[ReadingReminders] the schedule was not kept";
    if (!current()) co_return;
    lastSignature_ = signature;
  }
  emit changed();
}

QCoro::Task<void> ReadingReminderService::recordSession(qint64 seconds, BookModel book, QDateTime start,
                                                        UserModel user) {
  const QString userId = user.id ? user.id->trimmed() : QString();
  // Sessions that are too short, have no user id or belong to someone other than the bound user
  // are dropped before they reach the chain.
  if (userId.isEmpty() || seconds < kMinSessionSeconds || boundId() != userId) co_return;
  QPointer<ReadingReminderService> self(this);
  const quint64 generation = generation_;
  std::function<QCoro::Task<void>()> task = [self, generation, userId, seconds, book, start]() -> QCoro::Task<void> {
    if (!self) return []() -> QCoro::Task<void> { co_return; }();
    return self->recordTask(generation, userId, seconds, book, start);
  };
  co_await enqueue(std::move(task));
}

// Adds the session to the stored habits, marks today as read and refreshes the plans. The length
// was checked before queueing and plays no part here.
QCoro::Task<void> ReadingReminderService::recordTask(quint64 generation, QString userId, qint64 seconds, BookModel book,
                                                     QDateTime start) {
  Q_UNUSED(seconds);
  QPointer<ReadingReminderService> self(this);
  if (generation != generation_ || boundId() != userId) co_return;
  auto loading = load(userId);
  ReadingReminderPreferences preferences = co_await loading;
  if (!self) co_return;
  const QDateTime current = now();
  const QDateTime localStart = start.toTimeZone(current.timeZone());
  ReadingHabit habit;
  // Book and start time form the id, so the same session reported twice counts as one habit.
  habit.id = book.id + u':' + readingInstantText(start);
  habit.at = start.toUTC();
  // Minutes since local midnight: 21:35 gives 21 * 60 + 35 = 1295.
  habit.minute = localStart.time().hour() * 60 + localStart.time().minute();
  habit.day = readingLocalDay(localStart);
  const QString today = readingLocalDay(current);

  QList<ReadingHabit> habits;
  // An age of 47 hours counts as 1 day, and a habit goes once its whole days reach kHabitDays.
  for (const ReadingHabit& kept : preferences.habits)
    // Whole days, truncated: one dated after now stays.
    if ((current.toMSecsSinceEpoch() - kept.at.toMSecsSinceEpoch()) / kDayMs < kHabitDays) habits.append(kept);
  const bool known =
      std::any_of(habits.begin(), habits.end(), [&](const ReadingHabit& kept) { return kept.id == habit.id; });
  // A repeated session has nothing to add on a day already marked. On another day it still moves
  // lastReadDay, without a second habit.
  if (known && preferences.lastReadDay == today) co_return;
  if (!known) habits.append(habit);
  // New habits are appended, so cutting from the front drops those added earliest.
  if (habits.size() > kMaxHabits) habits = habits.mid(habits.size() - kMaxHabits);
  preferences.habits = habits;
  preferences.lastReadDay = today;
  auto saving = save(userId, preferences);
  co_await saving;
  if (!self) co_return;
  // Runs inside the current task, since refresh() would queue a further one behind it.
  auto refreshing = refreshTask(generation);
  co_await refreshing;
}

QCoro::Task<void> ReadingReminderService::updatePreferences(ReadingReminderChange change) {
  if (!bound_) co_return;
  QPointer<ReadingReminderService> self(this);
  const QString userId = boundId();
  const quint64 generation = generation_;
  std::function<QCoro::Task<void>()> task = [self, generation, userId, change]() -> QCoro::Task<void> {
    if (!self) return []() -> QCoro::Task<void> { co_return; }();
    return self->updateTask(generation, userId, change);
  };
  // The caller resumes once the change has been saved and the plans refreshed, or once the task
  // was dropped because of a rebinding.
  co_await enqueue(std::move(task));
}

QCoro::Task<void> ReadingReminderService::updateTask(quint64 generation, QString userId, ReadingReminderChange change) {
  QPointer<ReadingReminderService> self(this);
  if (generation != generation_) co_return;
  auto loading = load(userId);
  ReadingReminderPreferences preferences = co_await loading;
  if (!self) co_return;
  if (change.enabled) preferences.enabled = *change.enabled;
  // Automatic wins when both are given. A manual minute is limited to the day, so -5 becomes 0,
  // and with neither given the stored choice stays.
  if (change.automatic)
    preferences.manualMinute.reset();
  else if (change.manualMinute)
    preferences.manualMinute = std::clamp(*change.manualMinute, 0, kLastMinuteOfDay);
  auto saving = save(userId, preferences);
  co_await saving;
  if (!self) co_return;
  auto refreshing = refreshTask(generation);
  co_await refreshing;
}

// Asks for permission first and stores the enabled setting only when it is granted, so a refusal
// leaves the stored preferences as they were.
QCoro::Task<bool> ReadingReminderService::enable() {
  if (!available_) co_return false;
  QPointer<ReadingReminderService> self(this);
  const quint64 generation = generation_;
  const std::shared_ptr<ReadingReminderNotifications> notifications = notifications_;
  auto asking = notifications->requestPermission();
  const bool granted = co_await asking;
  // The user may change while the permission question is open; the answer is then not applied to
  // the new one.
  if (!self || generation != generation_) co_return false;
  if (granted) {
    // Only `enabled` is set, so the chosen or learned minute is kept.
    auto updating = updatePreferences({.enabled = true});
    co_await updating;
    co_return true;
  }
  // No refresh follows a refusal, so the flag is cleared here for the listeners of changed().
  notificationsAllowed_ = false;
  emit changed();
  co_return false;
}

}  // namespace maralen
