/*
 * Shows a failed lesson set-up in two steps: a card with the message and two buttons, and a dialog
 * with the technical details. Both draw on the same LessonPageState through a QPointer, so each
 * use tests that the state still exists. The card takes its text in refresh(), which its owner has
 * to call after a new failure because the card connects to no signal of the state. The dialog
 * reads the details once, while it is built. Retrying, copying and reporting are handed back to
 * the state, and the card merely signals the wish to see the details.
 */
#include "widgets/courses/lesson_error_card.h"

#include "controllers/courses/lesson_page_state.h"
#include "theme/app_theme.h"
#include "theme/course_colors.h"
#include "theme/discovery_colors.h"
#include "theme/list_tokens.h"
#include "theme/style_sheets.h"
#include "widgets/courses/lesson_buttons.h"
#include "widgets/material_glyph.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace maralen {
namespace {

// The style is taken by value, so the theme's shared text style keeps its own colour.
TextStyle inked(TextStyle style, const QColor& color) {
  style.color = color.rgba();
  return style;
}

}  // namespace

LessonErrorCard::LessonErrorCard(LessonPageState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("LessonErrorCard"));
  const AppTheme& theme = AppTheme::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 16, 18, 16);
  column->setSpacing(10);
  column->addWidget(new MaterialGlyphView(MaterialGlyph::ErrorOutline, 40, QColor::fromRgba(course_colors::kRed), this),
                    0, Qt::AlignHCenter);
  // With the widget resizable and the horizontal bar off, the message takes the viewport's width,
  // and a long one scrolls vertically.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("LessonErrorScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(style_sheets::clearScrollArea());
  scroll->verticalScrollBar()->setStyleSheet(ListTokens::slimScrollBarStyle());
  // Made without a parent, since setWidget() below hands ownership to the scroll area.
  message_ = new ToteText(QString());
  message_->setObjectName(QStringLiteral("LessonErrorMessage"));
  message_->setTextStyle(inked(theme.textTheme.bodyMedium, theme.inks.ink));
  message_->setTextAlignment(Qt::AlignHCenter);
  // setWidget() turns on the widget's autoFillBackground, so the call that turns it off has to
  // come after this one.
  scroll->setWidget(message_);
  // The scroll area fills what it holds; the card's own ground shows.
  message_->setAutoFillBackground(false);
  // The stretch of 1 gives spare height to the message, while the icon and the buttons keep
  // theirs.
  column->addWidget(scroll, 1);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  retry_ = lessonButton(QStringLiteral("Қайталау"), MaterialGlyph::Refresh, ButtonKind::Filled, this);
  retry_->setObjectName(QStringLiteral("LessonErrorRetry"));
  details_ = lessonButton(QStringLiteral("Толығы"), MaterialGlyph::Info, ButtonKind::Outlined, this);
  details_->setObjectName(QStringLiteral("LessonErrorDetails"));
  buttons->addWidget(retry_, 1);
  buttons->addWidget(details_, 1);
  column->addLayout(buttons);
  connect(retry_, &QPushButton::clicked, this, [this] {
    if (state_) state_->retry();
  });
  connect(details_, &QPushButton::clicked, this, &LessonErrorCard::detailsRequested);
  refresh();
}

// With the state gone, the last text stays. Otherwise updateGeometry() is needed because
// sizeHint() depends on the message's height, and the parent's layout would go on using the old
// hint.
void LessonErrorCard::refresh() {
  if (!state_) return;
  message_->setText(state_->errorCardMessage());
  details_->setEnabled(state_->hasErrorDetails());
  updateGeometry();
}

// The height is measured at the present width, but never below 320. At 320 the message gets 320 -
// 36 - 4 = 280, where 36 is the two side margins. If it needs 60 there and the button 40, the
// height is 16 + 40 + 10 + 60 + 10 + 40 + 16 = 192. These numbers repeat the constructor's
// margins, icon size and spacing, so change both together.
QSize LessonErrorCard::sizeHint() const {
  const int width = qMax(320, this->width());
  // Margins, the icon, the message, the buttons and the gaps between.
  const int message = message_->heightForWidth(width - 36 - 4);
  return QSize(width, 16 + 40 + 10 + qMax(24, message) + 10 + retry_->sizeHint().height() + 16);
}

void LessonErrorCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = AppTheme::current();
  painter.setPen(QPen(theme.components.cardBorder, 1));
  painter.setBrush(theme.components.cardFill);
  // The half-pixel inset centres the 1-pixel border on whole pixels: the left line at 0.5 covers 0
  // to 1 and is not cut by the widget's edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// --- The details dialog ----------------------------------------------------------

LessonErrorDetailsDialog::LessonErrorDetailsDialog(LessonPageState* state, QWidget* parent)
    : QDialog(parent), state_(state) {
  setObjectName(QStringLiteral("LessonErrorDetailsDialog"));
  setWindowTitle(ToteTextTransformer::transform(QStringLiteral("Қате дерегі")));
  setMinimumWidth(460);
  // Qt does not pass the layout direction down to child windows, so the dialog copies it from its
  // parent.
  if (parent) setLayoutDirection(parent->layoutDirection());
  const AppTheme& theme = AppTheme::current();
  // The rule selects by object name, so the background does not spread to the child widgets, and
  // the name set above must match it.
  setStyleSheet(
      QStringLiteral("#LessonErrorDetailsDialog { background: %1; }").arg(theme.components.dialogFill.name()));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 18, 20, 16);
  column->setSpacing(12);

  auto* title = new QHBoxLayout;
  title->setSpacing(8);
  title->addWidget(new MaterialGlyphView(MaterialGlyph::BugReport, 24, QColor::fromRgba(course_colors::kRed), this));
  auto* heading = new ToteText(QStringLiteral("Қате дерегі"), this);
  heading->setObjectName(QStringLiteral("LessonErrorDetailsTitle"));
  TextStyle headingStyle = theme.textTheme.titleMedium;
  headingStyle.fontWeight = 700;
  heading->setTextStyle(inked(headingStyle, theme.inks.ink));
  title->addWidget(heading, 1);
  column->addLayout(title);

  auto* lead = new ToteText(QStringLiteral("Бұл ақпарат техникалық тексеріске көмектеседі:"), this);
  TextStyle leadStyle = inked(theme.textTheme.bodySmall, theme.inks.secondary);
  leadStyle.fontStyle = FontStyle::Italic;
  lead->setTextStyle(leadStyle);
  lead->setTextAlignment(Qt::AlignLeading);
  column->addWidget(lead);

  // Diagnostics read left to right whatever the script: addresses, ids and
  // the set-up's timeline. Selectable, never edited, and plain text.
  auto* details = new QPlainTextEdit(this);
  details->setObjectName(QStringLiteral("LessonErrorDetailsText"));
  details->setReadOnly(true);
  // setReadOnly() resets these flags, so they are set after it; the other way round, selection by
  // keyboard would be lost.
  details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  details->setLayoutDirection(Qt::LeftToRight);
  // A snapshot: later changes in the state do not reach an open dialog. A missing state gives an
  // empty box.
  details->setPlainText(ToteTextTransformer::transform(state_ ? state_->errorDetails() : QString()));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(9);
  details->setFont(mono);
  details->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background: %1; color: %2; border-radius: 8px; padding: 8px; border: none; }")
          .arg(QColor::fromRgba(course_colors::kConsoleGround).name(),
               QColor::fromRgba(course_colors::kConsoleInk).name()));
  details->setMinimumHeight(260);
  detailsView_ = details;
  column->addWidget(details, 1);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  report_ = lessonButton(QStringLiteral("Есеп жіберу"), MaterialGlyph::Send, ButtonKind::Filled, this);
  report_->setObjectName(QStringLiteral("LessonErrorReport"));
  copy_ = lessonButton(QStringLiteral("Көшіру"), MaterialGlyph::ContentCopy, ButtonKind::Text, this);
  copy_->setObjectName(QStringLiteral("LessonErrorCopy"));
  close_ = lessonButton(QStringLiteral("Жабу"), MaterialGlyph::Close, ButtonKind::Text, this);
  close_->setObjectName(QStringLiteral("LessonErrorClose"));
  actions->addWidget(report_);
  actions->addStretch(1);
  actions->addWidget(copy_);
  actions->addWidget(close_);
  column->addLayout(actions);

  connect(report_, &QPushButton::clicked, this, [this] {
    // accept() may lead the owner to destroy the dialog, so the lambda keeps its own guarded
    // pointer and touches no member afterwards. The report runs under the page and does not need
    // the dialog.
    const QPointer<LessonPageState> page = state_;
    accept();
    if (page) page->run(page->sendErrorReport(), QStringLiteral("lesson page: error report"));
  });
  connect(copy_, &QPushButton::clicked, this, [this] {
    if (state_) state_->copyErrorDetails();
  });
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  // Enter closes the dialog unless the focus is on another button that takes the key.
  close_->setDefault(true);
}

// Gives the text as displayed, after the transformer, not the state's raw details.
QString LessonErrorDetailsDialog::shownDetails() const {
  const auto* view = qobject_cast<const QPlainTextEdit*>(detailsView_);
  return view ? view->toPlainText() : QString();
}

}  // namespace maralen
