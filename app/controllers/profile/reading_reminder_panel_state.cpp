/*
 * Presents the shared reminder service as one user's card and turns the card's controls into
 * service calls. Display values are read from the service on demand, and its change signal is
 * passed on as this object's own. The state kept here is the user and the saving flag. A control
 * goes through runChange, which claims the flag, then change, which awaits the action, reports a
 * failure and frees the flag.
 */
#include "controllers/profile/reading_reminder_panel_state.h"

#include "services/reading_reminder_service.h"

#include <QPointer>

namespace maralen {

ReadingReminderPanelState::ReadingReminderPanelState(UserModel user, QObject* parent)
    : ScreenState(parent), user_(std::move(user)) {
  connect(&ReadingReminderService::instance(), &ReadingReminderService::changed, this,
          &ReadingReminderPanelState::changed);
}

QString ReadingReminderPanelState::userId() const {
  return user_.id ? user_.id->trimmed() : QString();
}

bool ReadingReminderPanelState::setUser(const UserModel& user) {
  // An equal user emits nothing. A different one is stored but not bound to the service, so the
  // caller has to follow a true result with bind.
  if (user == user_) return false;
  user_ = user;
  emit changed();
  return true;
}

void ReadingReminderPanelState::bind() {
  if (isDisposed()) return;
  ReadingReminderService::instance().bindUser(user_);
}

QString ReadingReminderPanelState::title() {
  return QStringLiteral("Кітап оқуды еске салу");
}

QString ReadingReminderPanelState::subtitle() const {
  const std::optional<QString>& book = ReadingReminderService::instance().bookTitle();
  if (book) return QStringLiteral("Жалғастыру: ") + *book;
  return QStringLiteral("Оқып жатқан кітабыңызды күн сайын жалғастырыңыз.");
}

bool ReadingReminderPanelState::switchOn() const {
  const ReadingReminderService& reminders = ReadingReminderService::instance();
  // An enabled preference still shows as off while notifications are not allowed.
  return reminders.preferences().enabled && reminders.notificationsAllowed();
}

bool ReadingReminderPanelState::hasManualMinute() const {
  return ReadingReminderService::instance().preferences().manualMinute.has_value();
}

int ReadingReminderPanelState::minute() const {
  return ReadingReminderService::instance().minute();
}

QString ReadingReminderPanelState::timeLabel() const {
  return (hasManualMinute() ? QStringLiteral("Таңдалған уақыт") : automaticLabel()) + QStringLiteral(" · ") +
         timeText(minute());
}

QString ReadingReminderPanelState::hint() {
  return QStringLiteral("Оқу уақытыңызға қарай бейімделеді. Бүгін оқып қойған болсаңыз, қайта ескертпейді.");
}

QString ReadingReminderPanelState::changeTimeLabel() {
  return QStringLiteral("Уақытты өзгерту");
}

QString ReadingReminderPanelState::automaticLabel() {
  return QStringLiteral("Автоматты");
}

QString ReadingReminderPanelState::timeText(int minute) {
  // Minutes are counted from midnight: 445 gives 445 / 60 = 7 and 445 % 60 = 25, padded to
  // "07:25".
  return QStringLiteral("%1:%2").arg(minute / 60, 2, 10, QLatin1Char('0')).arg(minute % 60, 2, 10, QLatin1Char('0'));
}

QString ReadingReminderPanelState::saveFailedMessage() {
  return QStringLiteral("Еске салуды сақтау сәтсіз. Қайта көріңіз.");
}

QString ReadingReminderPanelState::permissionMessage() {
  return QStringLiteral("Құрылғы баптауларынан хабарландыруға рұқсат беріңіз.");
}

void ReadingReminderPanelState::turnOn() {
  QPointer<ReadingReminderPanelState> self(this);
  runChange([self, alive = lifetime()]() -> QCoro::Task<void> {
    auto enabling = ReadingReminderService::instance().enable();
    const bool enabled = co_await enabling;
    // A false result is a normal outcome with its own message, while an exception goes on to
    // change and becomes the save failure message. The lifetime is tested before self is used
    // because the panel may have gone during the wait.
    if (!enabled && alive) self->postInfo(permissionMessage(), kMessageMs);
  });
}

void ReadingReminderPanelState::turnOff() {
  runChange([] { return ReadingReminderService::instance().updatePreferences({.enabled = false}); });
}

void ReadingReminderPanelState::useAutomatic() {
  runChange([] { return ReadingReminderService::instance().updatePreferences({.automatic = true}); });
}

void ReadingReminderPanelState::timePicked(const QString& userId, int hour, int minute) {
  // The picker can outlast a switch of user. Empty ids are refused first, since two users without
  // an id would otherwise compare equal. The comparison is with the trimmed id, so callers should
  // pass what userId() returned.
  if (isDisposed() || userId.isEmpty() || userId != this->userId()) return;
  const int picked = hour * 60 + minute;
  runChange([picked] { return ReadingReminderService::instance().updatePreferences({.manualMinute = picked}); });
}

void ReadingReminderPanelState::runChange(std::function<QCoro::Task<void>()> action) {
  // A request made while another runs is dropped, not queued. The flag is set before the coroutine
  // starts, and the signal lets listeners see it.
  if (saving_ || isDisposed()) return;
  saving_ = true;
  emit changed();
  run(change(std::move(action)), QStringLiteral("reading reminder change"));
}

// The action is taken by value so that it lives in this coroutine's frame: the lambda from turnOn
// is itself a coroutine, and its captures must outlast its suspension.
QCoro::Task<void> ReadingReminderPanelState::change(std::function<QCoro::Task<void>()> action) {
  const Lifetime alive = lifetime();
  bool failed = false;
  try {
    auto running = action();
    co_await running;
  } catch (const std::exception&) {
    failed = true;
  }
  // Members may be touched only after this test. The flag is then cleared before the signal, so
  // listeners read the controls as free again.
  if (!alive) co_return;
  if (failed) postError(saveFailedMessage(), kMessageMs);
  saving_ = false;
  emit changed();
}

}  // namespace maralen
