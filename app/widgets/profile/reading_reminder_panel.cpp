/*
 * Lets the user switch a reading reminder on or off and choose its time, with a self-painted
 * switch and a small time dialog. The panel passes clicks and picked times to its
 * ReadingReminderPanelState and redraws from that object in follow(), which runs on each changed
 * signal; colours and text styles are handled apart, in followLook(). Binding the state waits for
 * the panel's first show and then for the end of a frame. Times travel as minutes since midnight
 * and are split into hour and minute at the edges.
 */
#include "widgets/profile/reading_reminder_panel.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/profile_colors.h"
#include "utils/async.h"
#include "widgets/discovery_glass.h"
#include "widgets/frame_clock.h"
#include "widgets/gradient_widgets.h"
#include "widgets/material_glyph.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace maralen {
namespace {

// Converts a sample word and looks at the script that comes out, so the answer follows whatever
// the transformer does at that moment. The dialog and the panel take their layout direction from
// it.
bool toteShown() {
  return ToteTextTransformer::containsToteScript(ToteTextTransformer::transform(QStringLiteral("Кітап")));
}

}  // namespace

// --- The switch -------------------------------------------------------------

ReminderSwitch::ReminderSwitch(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("ReadingReminderSwitch"));
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ReminderSwitch::sizeHint() const {
  return {50, 30};
}

void ReminderSwitch::paintEvent(QPaintEvent*) {
  const AppTheme& theme = AppTheme::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.45);
  const QRectF track = QRectF(rect()).adjusted(3, 5, -3, -5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(isChecked() ? theme.accents.accent : theme.inks.disabled);
  painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  // At the 50 by 30 size hint the track is 44 by 20 and the knob 16 across, with 2 px around it.
  // Its left edge is at x = 5 or x = 29; checked gives 29 in a left-to-right layout and 5 in a
  // right-to-left one.
  const qreal d = track.height() - 4;
  // "On" sits at the end of the reading direction.
  const bool atEnd = isChecked() != (layoutDirection() == Qt::RightToLeft);
  const QRectF knob(atEnd ? track.right() - d - 2 : track.left() + 2, track.center().y() - d / 2, d, d);
  painter.setBrush(isChecked() ? theme.inks.onAccent : QColor::fromRgba(profile_colors::kSwitchKnobOff));
  painter.drawEllipse(knob);
}

// --- The time picker --------------------------------------------------------

ReminderTimeDialog::ReminderTimeDialog(int minute, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ReadingReminderTimeDialog"));
  const AppTheme& theme = AppTheme::current();
  setWindowTitle(ToteTextTransformer::transform(QStringLiteral("Еске салу уақыты")));
  setLayoutDirection(toteShown() ? Qt::RightToLeft : Qt::LeftToRight);
  setStyleSheet(theme.buttonStyleSheet());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, theme.components.dialogFill);
  setPalette(palette);
  setAutoFillBackground(true);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(16);
  auto* heading = new ToteText(QStringLiteral("Еске салу уақытын таңдаңыз"), this);
  TextStyle headingStyle = theme.components.dialogTitle;
  headingStyle.color = theme.inks.ink.rgba();
  heading->setTextStyle(headingStyle);
  column->addWidget(heading);

  // The minute must lie in 0..1439 for QTime to be valid; 500 shows as 08:20.
  edit_ = new QTimeEdit(QTime(minute / 60, minute % 60), this);
  edit_->setObjectName(QStringLiteral("ReadingReminderTimeEdit"));
  // Always the 24-hour clock, digits left to right.
  edit_->setDisplayFormat(QStringLiteral("HH:mm"));
  // Without its own direction the field would inherit right-to-left from the dialog.
  edit_->setLayoutDirection(Qt::LeftToRight);
  edit_->setAlignment(Qt::AlignCenter);
  QFont big = edit_->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  edit_->setFont(big);
  edit_->setMinimumHeight(52);
  column->addWidget(edit_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  auto* cancel = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Болдырмау")), this);
  cancel->setObjectName(QStringLiteral("ReadingReminderTimeCancel"));
  setButtonKind(cancel, ButtonKind::Text);
  auto* save = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Сақтау")), this);
  save->setObjectName(QStringLiteral("ReadingReminderTimeSave"));
  setButtonKind(save, ButtonKind::Filled);
  // Enter saves the time, as this is the dialog's default button.
  save->setDefault(true);
  for (QPushButton* button : {cancel, save}) {
    button->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(button);
  }
  column->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save, &QPushButton::clicked, this, &QDialog::accept);
  edit_->setFocus();
}

// The reverse of the split in the constructor: 08:20 gives 500, and the result stays within
// 0..1439.
int ReminderTimeDialog::pickedMinute() const {
  const QTime time = edit_->time();
  return time.hour() * 60 + time.minute();
}

// --- The panel ----------------------------------------------------------------

ReadingReminderPanel::ReadingReminderPanel(const UserModel& user, QWidget* parent)
    : QWidget(parent), state_(new ReadingReminderPanelState(user, this)) {
  setObjectName(QStringLiteral("reading-reminder-panel"));
  const AppTheme& theme = AppTheme::current();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  icon_ = new MaterialGlyphView(MaterialGlyph::MenuBook, 26, theme.accents.accent, content);
  top->addWidget(icon_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_ = new ToteText(ReadingReminderPanelState::title(), content);
  title_->setObjectName(QStringLiteral("ReadingReminderTitle"));
  texts->addWidget(title_);
  subtitle_ = new ToteText(content);
  subtitle_->setObjectName(QStringLiteral("ReadingReminderSubtitle"));
  subtitle_->setMaxLines(2);
  subtitle_->setOverflow(TextOverflow::Ellipsis);
  texts->addWidget(subtitle_);
  top->addLayout(texts, 1);
  switch_ = new ReminderSwitch(content);
  switch_->setAccessibleName(ToteTextTransformer::transform(ReadingReminderPanelState::title()));
  top->addWidget(switch_, 0, Qt::AlignVCenter);
  column->addLayout(top);

  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  time_ = new ToteText(content);
  time_->setObjectName(QStringLiteral("ReadingReminderTime"));
  // One line: the label and its time belong together.
  time_->setSoftWrap(false);
  row->addWidget(time_, 1, Qt::AlignVCenter);
  changeTime_ = new QPushButton(content);
  changeTime_->setObjectName(QStringLiteral("ReadingReminderChangeTime"));
  automatic_ = new QPushButton(content);
  automatic_->setObjectName(QStringLiteral("ReadingReminderAutomatic"));
  for (QPushButton* button : {changeTime_, automatic_}) {
    setButtonKind(button, ButtonKind::Text);
    button->setCursor(Qt::PointingHandCursor);
    row->addWidget(button, 0, Qt::AlignVCenter);
  }
  column->addLayout(row);

  hint_ = new ToteText(ReadingReminderPanelState::hint(), content);
  hint_->setObjectName(QStringLiteral("ReadingReminderHint"));
  column->addWidget(hint_);

  AppPanel::Style style;
  style.cornerRadius = 20;
  style.color = theme.components.cardFill;
  auto* panel = new AppPanel(content, style, this);
  panel->setStyleSheet(theme.buttonStyleSheet());
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);

  // clicked comes from the user's action, while setChecked() emits only toggled. Listening to
  // toggled instead would send each update made by follow() back into the state as a new request.
  connect(switch_, &QAbstractButton::clicked, this, [this](bool on) {
    if (on)
      state_->turnOn();
    else
      state_->turnOff();
    // The button has already flipped itself by the time this runs. Reading the state again puts
    // the switch back to switchOn() even if the call above emitted no change.
    follow();
  });
  connect(changeTime_, &QPushButton::clicked, this, &ReadingReminderPanel::pickTime);
  connect(automatic_, &QPushButton::clicked, this, [this] { state_->useAutomatic(); });
  connect(state_, &ReadingReminderPanelState::changed, this, &ReadingReminderPanel::follow);
  connect(state_, &ScreenState::noticePosted, this, [this](const ScreenNotice& notice) { showNotice(this, notice); });
  if (SettingsController* settings = SettingsController::existing()) {
    connect(settings, &SettingsController::scriptChanged, this, &ReadingReminderPanel::follow);
    connect(settings, &SettingsController::themeChanged, this, &ReadingReminderPanel::followLook);
  }
  // The connections above report only later changes, so the first look and the first texts are
  // filled in by hand; the subtitle, the time and both buttons have no text until follow() runs.
  followLook();
  follow();
}

ReadingReminderPanel::~ReadingReminderPanel() {
  // Called while the panel's own members still exist, ahead of the base class destructor that
  // deletes child objects.
  state_->dispose();
}

void ReadingReminderPanel::setUser(const UserModel& user) {
  // Before the first show nothing needs scheduling here, because showEvent() will do it and the
  // state already holds the new user.
  if (state_->setUser(user) && shownOnce_) bindAfterFrame();
}

void ReadingReminderPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  bindAfterFrame();
}

void ReadingReminderPanel::bindAfterFrame() {
  // Several requests within one wait end in a single bind, which works with the user the state
  // holds by then.
  if (bindPending_) return;
  bindPending_ = true;
  // The pointer is a parameter and not a capture: parameters are copied into the coroutine's
  // frame, whereas captures would die with the temporary lambda at the first suspension. Being a
  // QPointer, it also turns null if the panel is deleted during the wait, hence the check after
  // co_await.
  spawn(
      [](QPointer<ReadingReminderPanel> self) -> QCoro::Task<void> {
        auto frame = FrameClock::endOfFrame(self.data());
        const bool drawn = co_await frame;
        if (!self) co_return;
        self->bindPending_ = false;
        if (drawn && self->isVisible()) self->state_->bind();
      }(QPointer<ReadingReminderPanel>(this)),
      QStringLiteral("reading reminder binding"));
}

void ReadingReminderPanel::pickTime() {
  // A second tap while the picker is up brings it forward instead of opening another.
  if (picker_) {
    picker_->raise();
    picker_->activateWindow();
    return;
  }
  // The time belongs to the user shown when the picker opened.
  const QString userId = state_->userId();
  auto* dialog = new ReminderTimeDialog(state_->minute(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  picker_ = dialog;
  QPointer<ReadingReminderPanel> self(this);
  connect(dialog, &QDialog::accepted, this, [self, dialog, userId] {
    if (!self) return;
    const int minute = dialog->pickedMinute();
    // 500 is passed on as hour 8 and minute 20, together with the user id kept from the opening,
    // even if setUser() has run since.
    self->state_->timePicked(userId, minute / 60, minute % 60);
  });
  // open() returns at once, so the result arrives through the accepted signal; cancelling leaves
  // the state untouched.
  dialog->open();
}

void ReadingReminderPanel::follow() {
  // hint_ is the last child view the constructor makes, so once it is set the others used below
  // exist too.
  if (!hint_) return;
  const ReadingReminderPanelState& s = *state_;
  const bool saving = s.isSaving();
  // Children without a direction of their own inherit this one, and the switch reads it to choose
  // the knob's side.
  setLayoutDirection(toteShown() ? Qt::RightToLeft : Qt::LeftToRight);
  subtitle_->setText(s.subtitle());
  switch_->setChecked(s.switchOn());
  // The switch and both buttons are locked while a save runs, so no second change can be started
  // from them; the changed signal that follows unlocks them.
  switch_->setEnabled(!saving);
  time_->setText(s.timeLabel());
  changeTime_->setText(ToteTextTransformer::transform(ReadingReminderPanelState::changeTimeLabel()));
  automatic_->setText(ToteTextTransformer::transform(ReadingReminderPanelState::automaticLabel()));
  // Going back to the automatic time is offered only when a manually chosen minute is there to
  // drop.
  automatic_->setVisible(s.hasManualMinute());
  changeTime_->setEnabled(!saving);
  automatic_->setEnabled(!saving);
}

void ReadingReminderPanel::followLook() {
  if (!hint_) return;  // still being made
  const AppTheme& theme = AppTheme::current();
  TextStyle titleStyle = theme.textTheme.titleMedium;
  titleStyle.fontWeight = 700;
  titleStyle.color = theme.inks.ink.rgba();
  title_->setTextStyle(titleStyle);
  TextStyle subtitleStyle = theme.textTheme.bodyMedium;
  subtitleStyle.color = theme.inks.secondary.rgba();
  subtitle_->setTextStyle(subtitleStyle);
  TextStyle timeStyle = theme.textTheme.bodyMedium;
  timeStyle.fontWeight = 600;
  timeStyle.color = theme.inks.ink.rgba();
  time_->setTextStyle(timeStyle);
  TextStyle hintStyle = theme.textTheme.bodySmall;
  hintStyle.color = theme.inks.hint.rgba();
  hint_->setTextStyle(hintStyle);
  icon_->setGlyph(MaterialGlyph::MenuBook, theme.accents.accent);
  // The switch reads the theme's colours each time it paints, so a repaint is enough.
  switch_->update();
}

bool ReadingReminderPanel::event(QEvent* event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
    // The base class handles the change first, then the text styles and the icon colour are set
    // anew from the current theme. This can arrive during construction, which is why followLook()
    // checks hint_.
    const bool handled = QWidget::event(event);
    followLook();
    return handled;
  }
  return QWidget::event(event);
}

}  // namespace maralen
