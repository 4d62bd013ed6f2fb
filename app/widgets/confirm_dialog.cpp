#include "widgets/confirm_dialog.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "utils/async.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen {

namespace {

// The white (or dark) rounded card with its soft shadow.
class Card final : public QWidget {
 public:
  Card(QColor fill, qreal radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {
    setObjectName(QStringLiteral("ConfirmDialogCard"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(shape, fill_);
  }
  // A press on the card is not one on the backdrop.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }

 private:
  QColor fill_;
  qreal radius_;
};

}  // namespace

ConfirmDialog::ConfirmDialog(Options options, QWidget* context)
    : QWidget(context ? context->window() : nullptr), options_(std::move(options)), window_(parentWidget()) {
  setObjectName(QStringLiteral("ConfirmDialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  SettingsController* settings = options_.settings ? options_.settings : SettingsController::existing();
  const bool tote = settings && settings->useToteScript();
  setLayoutDirection(tote ? Qt::RightToLeft : Qt::LeftToRight);

  const AppTheme& theme = AppTheme::current();
  const AppTheme::Components& c = theme.components;
  card_ = new Card(c.dialogFill, c.dialogRadius, this);
  // The card carries the button kinds itself, so they hold in either theme
  // and under any application style sheet.
  card_->setStyleSheet(theme.buttonStyleSheet());
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(kMargin, 22, kMargin, 18);
  column->setSpacing(14);
  title_ = new ToteText(options_.title, card_);
  title_->setObjectName(QStringLiteral("ConfirmDialogTitle"));
  title_->setSettings(settings);
  TextStyle titleStyle = c.dialogTitle;
  titleStyle.color = theme.inks.ink.rgba();
  title_->setTextStyle(titleStyle);
  title_->setSoftWrap(true);
  column->addWidget(title_);
  text_ = new ToteText(options_.text, card_);
  text_->setObjectName(QStringLiteral("ConfirmDialogText"));
  text_->setSettings(settings);
  TextStyle textStyle = c.dialogContent;
  textStyle.color = theme.inks.secondary.rgba();
  text_->setTextStyle(textStyle);
  text_->setSoftWrap(true);
  column->addWidget(text_);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  no_ = new QPushButton(ToteTextTransformer::transform(settings, options_.noLabel), card_);
  no_->setObjectName(QStringLiteral("ConfirmDialogNo"));
  setButtonKind(no_, ButtonKind::Text);
  yes_ = new QPushButton(ToteTextTransformer::transform(settings, options_.yesLabel), card_);
  yes_->setObjectName(QStringLiteral("ConfirmDialogYes"));
  setButtonKind(yes_, options_.destructive ? ButtonKind::Destructive : ButtonKind::Filled);
  for (QPushButton* button : {no_, yes_}) {
    button->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(button);
  }
  column->addLayout(buttons);
  connect(no_, &QPushButton::clicked, this, [this] { answer(false); });
  connect(yes_, &QPushButton::clicked, this, [this] { answer(true); });

  if (window_) window_->installEventFilter(this);
  hide();
}

ConfirmDialog::~ConfirmDialog() {
  // The window going away is a no.
  if (!answered_) {
    answered_ = true;
    emit answered(false);
  }
}

QCoro::Task<bool> ConfirmDialog::ask(QWidget* context, Options options) {
  if (!context) co_return false;
  QPointer<ConfirmDialog> dialog = new ConfirmDialog(std::move(options), context);
  Completion<bool> answer(Resume::FromEventLoop);
  connect(dialog, &ConfirmDialog::answered, [answer](bool yes) mutable { answer.complete(yes); });
  dialog->open();
  const Completion<bool> waiting = answer;
  co_return co_await waiting;
}

void ConfirmDialog::open() {
  if (answered_) return;
  if (window_) focusBefore_ = window_->focusWidget();
  place();
  show();
  raise();
  no_->setFocus(Qt::OtherFocusReason);
}

void ConfirmDialog::answer(bool yes) {
  if (answered_) return;
  answered_ = true;
  hide();
  if (focusBefore_) focusBefore_->setFocus(Qt::OtherFocusReason);
  emit answered(yes);
  close();
}

void ConfirmDialog::place() {
  if (!window_) return;
  setGeometry(window_->rect());
  const int width = std::max(120, std::min(kCardWidth, window_->width() - 2 * kMargin));
  const int height =
      std::min(card_->layout()->totalHeightForWidth(width), std::max(0, window_->height() - 2 * kMargin));
  card_->setGeometry((window_->width() - width) / 2, (window_->height() - height) / 2, width,
                     std::max(height, card_->layout()->totalMinimumSize().height()));
}

bool ConfirmDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize && isVisible()) place();
  // Whatever the window gains later stays under the question.
  if (watched == window_ && event->type() == QEvent::ChildAdded && isVisible()) raise();
  return QWidget::eventFilter(watched, event);
}

void ConfirmDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    answer(false);
    return;
  }
  QWidget::keyPressEvent(event);
}

void ConfirmDialog::mousePressEvent(QMouseEvent* event) {
  // A click on the backdrop beside the card is a no; one on the card is
  // nothing.
  event->accept();
  answer(false);
}

void ConfirmDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AppTheme::current().surfaces.scrim);
}

}  // namespace maralen
