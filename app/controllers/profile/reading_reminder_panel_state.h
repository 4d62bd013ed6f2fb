#pragma once

#include "controllers/screen_state.h"
#include "models/user_model.h"

#include <QString>

#include <QCoroTask>

#include <functional>

namespace maralen {

// The reminder card of the profile: what it shows, read from the reading
// reminders each time, and its controls, each one change of the reminders
// at a time. While a change runs, `saving` holds every control.
class ReadingReminderPanelState final : public ScreenState {
  Q_OBJECT
 public:
  static constexpr qint64 kMessageMs = 4'000;

  explicit ReadingReminderPanelState(UserModel user, QObject* parent = nullptr);

  const UserModel& user() const { return user_; }
  QString userId() const;
  // True when `user` is another one than the panel's; the view binds it
  // again then.
  bool setUser(const UserModel& user);
  // Binds the panel's user to the reminders.
  void bind();

  bool isSaving() const { return saving_; }
  static QString title();
  QString subtitle() const;
  bool switchOn() const;
  bool hasManualMinute() const;
  // "Автоматты · 20:00", "Таңдалған уақыт · 07:25".
  QString timeLabel() const;
  int minute() const;
  static QString hint();
  static QString changeTimeLabel();
  static QString automaticLabel();
  static QString timeText(int minute);
  static QString saveFailedMessage();
  static QString permissionMessage();

  // The switch turned on or off.
  void turnOn();
  void turnOff();
  // The learned time again.
  void useAutomatic();
  // A time confirmed in the picker opened for `userId`; ignored when the
  // panel shows another user by now.
  void timePicked(const QString& userId, int hour, int minute);

 signals:
  void changed();

 private:
  void runChange(std::function<QCoro::Task<void>()> action);
  QCoro::Task<void> change(std::function<QCoro::Task<void>()> action);

  UserModel user_;
  bool saving_ = false;
};

}  // namespace maralen
