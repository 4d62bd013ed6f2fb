/*
 * Shows why a lesson is refused and offers the matching action, all read from the page state. The
 * frame, lock and message are built once; refresh() updates the message and rebuilds the actions
 * below it when a key made from their contents changes. User input goes the other way: clicks and
 * typing call the state, which also holds the password, so a rebuilt field can be filled again.
 * The widget pointers are null whenever the current kind of action does not use them.
 */
#include "widgets/courses/lesson_access_gate.h"

#include "controllers/courses/lesson_page_state.h"
#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/course_colors.h"
#include "theme/list_tokens.h"
#include "theme/style_sheets.h"
#include "widgets/courses/lesson_buttons.h"
#include "widgets/material_glyph.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace maralen {
namespace {

TextStyle inked(TextStyle style, const QColor& color) {
  style.color = color.rgba();
  return style;
}

ToteText* centred(const QString& text, const TextStyle& style, QWidget* parent) {
  auto* view = new ToteText(text, parent);
  view->setTextStyle(style);
  view->setTextAlignment(Qt::AlignHCenter);
  return view;
}

QRgb chipColor(LessonGateActions::Chip chip) {
  switch (chip) {
    case LessonGateActions::Chip::Approved: return course_colors::kReadyGreen;
    case LessonGateActions::Chip::Rejected: return course_colors::kRed;
    case LessonGateActions::Chip::Pending: break;
  }
  return course_colors::kPendingOrange;
}

// Has the same cases as chipColor(), so a new chip state needs a line in both functions, or it
// looks like a pending one.
MaterialGlyph chipGlyph(LessonGateActions::Chip chip) {
  switch (chip) {
    case LessonGateActions::Chip::Approved: return MaterialGlyph::CheckCircle;
    case LessonGateActions::Chip::Rejected: return MaterialGlyph::Cancel;
    case LessonGateActions::Chip::Pending: break;
  }
  return MaterialGlyph::Schedule;
}

// The enrolment's state in its colour on a pale ground of it.
class StatusChip final : public QWidget {
 public:
  StatusChip(LessonGateActions::Chip chip, const QString& text, QWidget* parent)
      : QWidget(parent), color_(QColor::fromRgba(chipColor(chip))) {
    setObjectName(QStringLiteral("LessonEnrollmentChip"));
    setProperty("chip", int(chip));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    row->addWidget(new MaterialGlyphView(chipGlyph(chip), 20, color_, this));
    auto* label = new ToteText(text, this);
    TextStyle style = AppTheme::current().textTheme.labelLarge;
    style.fontWeight = 600;
    label->setTextStyle(inked(style, color_));
    row->addWidget(label);
    // Maximum keeps the chip from growing past its size hint, so the pale ground hugs the glyph
    // and the label.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ground = color_;
    ground.setAlphaF(0.10);
    QColor edge = color_;
    edge.setAlphaF(0.40);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(ground);
    // Half a pixel inward on each side puts the 1-pixel pen on pixel centres, so the outline stays
    // sharp and inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  }

 private:
  QColor color_;
};

}  // namespace

LessonAccessGate::LessonAccessGate(LessonPageState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("LessonAccessGate"));
  const AppTheme& theme = AppTheme::current();
  auto* outer = new QVBoxLayout(this);
  // One pixel on each side leaves the border drawn by paintEvent() uncovered; sizeHint() adds the
  // same pixels back.
  outer->setContentsMargins(1, 1, 1, 1);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(style_sheets::clearScrollArea());
  scroll->verticalScrollBar()->setStyleSheet(ListTokens::slimScrollBarStyle());
  outer->addWidget(scroll);
  auto* content = new QWidget;
  content_ = content;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(18, 16, 18, 16);
  column->setSpacing(12);
  column->addWidget(new MaterialGlyphView(MaterialGlyph::Lock, 40, theme.accents.accent, content), 0, Qt::AlignHCenter);
  message_ = centred(QString(), inked(theme.textTheme.bodyLarge, theme.inks.ink), content);
  message_->setObjectName(QStringLiteral("LessonGateMessage"));
  column->addWidget(message_);
  actions_ = new QWidget(content);
  actionsColumn_ = new QVBoxLayout(actions_);
  actionsColumn_->setContentsMargins(0, 0, 0, 0);
  actionsColumn_->setSpacing(10);
  column->addWidget(actions_);
  column->addStretch(1);
  // setWidget() takes ownership of the content and turns on its background filling, so the call
  // that turns the filling off has to come after it.
  scroll->setWidget(content);
  // The scroll area fills what it holds; the panel's own ground shows.
  content->setAutoFillBackground(false);
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, this, [this] {
      // The field exists only while the enrolment form is shown. Buttons from lessonButton()
      // follow the script through their own connection, so just the field's hint and tooltip are
      // renewed here.
      if (!password_) return;
      password_->setPlaceholderText(ToteTextTransformer::transform(QStringLiteral("Қажет болса енгізіңіз")));
      password_->setToolTip(ToteTextTransformer::transform(QStringLiteral("Тіркелу құпиясөзі")));
    });
  // The first build. Nothing here listens to the state, so its later changes appear only when
  // refresh() is called again.
  refresh();
}

void LessonAccessGate::refresh() {
  // state_ is a QPointer and turns null once the state is destroyed; the panel then keeps what it
  // last showed.
  if (!state_) return;
  const AppTheme& theme = AppTheme::current();
  // Set before the keys are compared, so a new message appears even when the actions below it are
  // left alone.
  message_->setText(state_->accessPanelText());
  const LessonGateActions actions = state_->gateActions();
  // This is part of the key, so the start and the end of a submission each rebuild the form.
  const bool submitting = state_->isSubmittingEnrollment();
  // The same actions stay as they are, so the typed password and the
  // focus survive a redraw.
  const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                          .arg(int(actions.kind))
                          .arg(actions.text, actions.chipText)
                          .arg(int(actions.chip))
                          .arg(actions.windowLine.value_or(QString()))
                          .arg(actions.showsApprovalNote)
                          .arg(submitting);
  // A cleared password empties the field in place.
  if (password_ && password_->text() != state_->enrollmentPassword()) password_->setText(state_->enrollmentPassword());
  // On the first call builtKey_ is empty while the key holds at least its six bars, so the actions
  // do get built.
  if (key == builtKey_) return;
  builtKey_ = key;
  // Has to be read before the pointer is cleared below: the new field takes the focus only if the
  // old one had it.
  const bool hadFocus = password_ && password_->hasFocus();
  // Cleared first, so the accessors give null for whatever the new kind does not create, and not a
  // widget about to be deleted.
  password_ = nullptr;
  enroll_ = nullptr;
  signIn_ = nullptr;
  recheck_ = nullptr;
  chip_ = nullptr;
  window_ = nullptr;
  while (QLayoutItem* item = actionsColumn_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      // Deferred, because refresh() may be running inside a signal of this very widget, such as a
      // click that changed the state. hide() takes it off the screen until then.
      widget->deleteLater();
    }
    // takeAt() passes the item to the caller, and deleting it does not delete the widget it held.
    delete item;
  }
  const TextStyle secondary = inked(theme.textTheme.bodyMedium, theme.inks.secondary);
  switch (actions.kind) {
    case LessonGateActions::Kind::AccessGranted: {
      actionsColumn_->addWidget(centred(actions.text, secondary, actions_));
      recheck_ = lessonButton(QStringLiteral("Қайта тексеру"), MaterialGlyph::Refresh, ButtonKind::Text, actions_);
      recheck_->setObjectName(QStringLiteral("LessonGateRecheck"));
      connect(recheck_, &QPushButton::clicked, this, [this] {
        if (state_) state_->retry();
      });
      actionsColumn_->addWidget(recheck_, 0, Qt::AlignHCenter);
      break;
    }
    case LessonGateActions::Kind::StatusChip:
      chip_ = new StatusChip(actions.chip, actions.chipText, actions_);
      actionsColumn_->addWidget(chip_, 0, Qt::AlignHCenter);
      break;
    case LessonGateActions::Kind::EnrollForm: {
      auto* label = new ToteText(QStringLiteral("Тіркелу құпиясөзі"), actions_);
      label->setTextStyle(inked(theme.textTheme.labelMedium, theme.inks.secondary));
      label->setTextAlignment(Qt::AlignLeading);
      actionsColumn_->addWidget(label);
      password_ = new QLineEdit(actions_);
      password_->setObjectName(QStringLiteral("LessonEnrollmentPassword"));
      password_->setEchoMode(QLineEdit::Password);
      password_->setPlaceholderText(ToteTextTransformer::transform(QStringLiteral("Қажет болса енгізіңіз")));
      password_->setToolTip(ToteTextTransformer::transform(QStringLiteral("Тіркелу құпиясөзі")));
      password_->addAction(glyphIcon(MaterialGlyph::Lock, theme.inks.secondary), QLineEdit::LeadingPosition);
      password_->setMinimumHeight(44);
      // Filled before textChanged is connected, so restoring the text is not reported back to the
      // state.
      password_->setText(state_->enrollmentPassword());
      // Each edit goes to the state, where a rebuilt field gets its text from. As long as the
      // state holds the same text, refresh() does not call setText() on the field.
      connect(password_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (state_) state_->setEnrollmentPassword(text);
      });
      connect(password_, &QLineEdit::returnPressed, this, [this] {
        if (state_) state_->run(state_->submitEnrollment(), QStringLiteral("lesson page: enrolment"));
      });
      actionsColumn_->addWidget(password_);
      enroll_ = lessonButton(QStringLiteral("Курсқа тіркелу"), MaterialGlyph::PersonAdd, ButtonKind::Filled, actions_);
      enroll_->setObjectName(QStringLiteral("LessonEnrollButton"));
      enroll_->setEnabled(!submitting);
      if (submitting) {
        // The small ring in the icon's place.
        enroll_->setIcon(QIcon());
        auto* ring = new Spinner(Spinner::smallLook(), enroll_);
        ring->setColor(theme.inks.onAccent);
        ring->setRunning(true);
        ring->move(14, 12);
      }
      connect(enroll_, &QPushButton::clicked, this, [this] {
        if (state_) state_->run(state_->submitEnrollment(), QStringLiteral("lesson page: enrolment"));
      });
      actionsColumn_->addWidget(enroll_);
      if (actions.showsApprovalNote) {
        auto* note =
            centred(QStringLiteral("Тіркелуді әкімші растауы қажет"),
                    inked(theme.textTheme.bodySmall, QColor::fromRgba(course_colors::kCaptionOrange)), actions_);
        note->setObjectName(QStringLiteral("LessonApprovalNote"));
        actionsColumn_->addWidget(note);
      }
      // When a submission starts or ends while the user is in the field, the rebuilt one gets the
      // keyboard back.
      if (hadFocus) password_->setFocus();
      break;
    }
    case LessonGateActions::Kind::Closed: actionsColumn_->addWidget(centred(actions.text, secondary, actions_)); break;
    case LessonGateActions::Kind::Guest:
      actionsColumn_->addWidget(centred(actions.text, secondary, actions_));
      signIn_ = lessonButton(QStringLiteral("Кіру"), MaterialGlyph::Login, ButtonKind::Filled, actions_);
      signIn_->setObjectName(QStringLiteral("LessonGateSignIn"));
      connect(signIn_, &QPushButton::clicked, this, [this] {
        if (state_) state_->promptLogin();
      });
      actionsColumn_->addWidget(signIn_);
      break;
  }
  if (actions.windowLine) {
    // The row is wrapped in a widget because the clearing loop deletes widgets only: the labels of
    // a bare layout would stay behind as children of actions_.
    auto* line = new QWidget(actions_);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    row->addWidget(new MaterialGlyphView(MaterialGlyph::Schedule, 16, theme.inks.secondary, line));
    window_ = new ToteText(*actions.windowLine, line);
    window_->setObjectName(QStringLiteral("LessonEnrollmentWindow"));
    window_->setTextStyle(inked(theme.textTheme.bodySmall, theme.inks.secondary));
    row->addWidget(window_);
    row->addStretch(1);
    actionsColumn_->addWidget(line);
  }
  updateGeometry();
}

QSize LessonAccessGate::sizeHint() const {
  // Taken from the content, as a scroll area caps its own hint. Content of 300 by 200 gives 302 by
  // 202, the 2 being the border margins.
  const QSize inner = content_ ? content_->sizeHint() : QSize(320, 220);
  return QSize(inner.width() + 2, inner.height() + 2);
}

void LessonAccessGate::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = AppTheme::current();
  painter.setPen(QPen(theme.components.cardBorder, 1));
  painter.setBrush(theme.components.cardFill);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

}  // namespace maralen
