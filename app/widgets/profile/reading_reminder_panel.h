#pragma once

#include "controllers/profile/reading_reminder_panel_state.h"
#include "models/user_model.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QWidget>

class QDialog;
class QPushButton;
class QTimeEdit;

namespace maralen {

class MaterialGlyphView;
class ToteText;

// The on/off switch of the reminder card, in the theme's accent.
class ReminderSwitch final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ReminderSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The profile's reading-reminder card for the signed-in reader: the switch
// with the book the reminders will name, the reminder time (learned or
// chosen) with its buttons, and a hint. It binds its user to the reading
// reminders once it has been shown and redraws whenever they change.
class ReadingReminderPanel final : public QWidget {
  Q_OBJECT
 public:
  explicit ReadingReminderPanel(const UserModel& user, QWidget* parent = nullptr);
  ~ReadingReminderPanel() override;

  // The profile hands its user at every rebuild; another user is bound
  // again after the next frame.
  void setUser(const UserModel& user);
  const UserModel& user() const { return state_->user(); }
  ReadingReminderPanelState* state() const { return state_; }

  // The time picker over the panel, started at the reminder time; a
  // confirmed time becomes the chosen one.
  void pickTime();
  QDialog* timePicker() const { return picker_; }

  ReminderSwitch* reminderSwitch() const { return switch_; }
  QPushButton* changeTimeButton() const { return changeTime_; }
  QPushButton* automaticButton() const { return automatic_; }
  ToteText* titleView() const { return title_; }
  ToteText* subtitleView() const { return subtitle_; }
  ToteText* timeView() const { return time_; }
  ToteText* hintView() const { return hint_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void bindAfterFrame();
  void follow();
  void followLook();

  ReadingReminderPanelState* state_;
  MaterialGlyphView* icon_ = nullptr;
  ToteText* title_ = nullptr;
  ToteText* subtitle_ = nullptr;
  ReminderSwitch* switch_ = nullptr;
  ToteText* time_ = nullptr;
  QPushButton* changeTime_ = nullptr;
  QPushButton* automatic_ = nullptr;
  ToteText* hint_ = nullptr;
  QPointer<QDialog> picker_;
  bool shownOnce_ = false;
  bool bindPending_ = false;
};

// The time picker: a 24-hour time field with confirm and cancel.
class ReminderTimeDialog final : public QDialog {
  Q_OBJECT
 public:
  ReminderTimeDialog(int minute, QWidget* parent = nullptr);
  QTimeEdit* timeEdit() const { return edit_; }
  int pickedMinute() const;

 private:
  QTimeEdit* edit_;
};

}  // namespace maralen
