/*
 * Lays out a title, a text and two buttons on the overlay's card and turns whatever ends the
 * dialog into a single answered() signal. Button clicks, Escape and the backdrop run through
 * answer(), and the destructor sends a no if none of them came first; answered_ holds these paths
 * to one signal. ask() wraps that signal in a coroutine and connects to it before it calls open().
 */
#include "widgets/confirm_dialog.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "utils/async.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen {

ConfirmDialog::ConfirmDialog(Options options, QWidget* context)
    : DialogOverlay(context, AppTheme::current(), kCardWidth, QStringLiteral("ConfirmDialogCard")),
      options_(std::move(options)) {
  setObjectName(QStringLiteral("ConfirmDialog"));
  // Settings given by the caller win and existing() is the fallback; with neither, the layout
  // stays left to right.
  SettingsController* settings = options_.settings ? options_.settings : SettingsController::existing();
  const bool tote = settings && settings->useToteScript();
  setLayoutDirection(tote ? Qt::RightToLeft : Qt::LeftToRight);

  const AppTheme& theme = AppTheme::current();
  const AppTheme::Components& c = theme.components;
  QWidget* panel = card();
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(kMargin, 22, kMargin, 18);
  column->setSpacing(14);
  title_ = new ToteText(options_.title, panel);
  title_->setObjectName(QStringLiteral("ConfirmDialogTitle"));
  title_->setSettings(settings);
  TextStyle titleStyle = c.dialogTitle;
  titleStyle.color = theme.inks.ink.rgba();
  title_->setTextStyle(titleStyle);
  title_->setSoftWrap(true);
  column->addWidget(title_);
  text_ = new ToteText(options_.text, panel);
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
  no_ = new QPushButton(ToteTextTransformer::transform(settings, options_.noLabel), panel);
  no_->setObjectName(QStringLiteral("ConfirmDialogNo"));
  setButtonKind(no_, ButtonKind::Text);
  yes_ = new QPushButton(ToteTextTransformer::transform(settings, options_.yesLabel), panel);
  yes_->setObjectName(QStringLiteral("ConfirmDialogYes"));
  setButtonKind(yes_, options_.destructive ? ButtonKind::Destructive : ButtonKind::Filled);
  for (QPushButton* button : {no_, yes_}) {
    button->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(button);
  }
  column->addLayout(buttons);
  connect(no_, &QPushButton::clicked, this, [this] { answer(false); });
  connect(yes_, &QPushButton::clicked, this, [this] { answer(true); });
}

ConfirmDialog::~ConfirmDialog() {
  // The window going away is a no.
  if (!answered_) {
    // Set before the signal, so a slot that calls answer() or open() gets an early return while
    // the dialog is being destroyed.
    answered_ = true;
    emit answered(false);
  }
}

QCoro::Task<bool> ConfirmDialog::ask(QWidget* context, Options options) {
  if (!context) co_return false;
  QPointer<ConfirmDialog> dialog = new ConfirmDialog(std::move(options), context);
  Completion<bool> answer(Resume::FromEventLoop);
  // The lambda holds its own copy of the completion, and the connection lasts as long as the
  // dialog, so the destructor's no also ends the wait.
  connect(dialog, &ConfirmDialog::answered, [answer](bool yes) mutable { answer.complete(yes); });
  dialog->open();
  const Completion<bool> waiting = answer;
  co_return co_await waiting;
}

void ConfirmDialog::open() {
  if (answered_) return;
  showOver(no_);
}

void ConfirmDialog::answer(bool yes) {
  if (answered_) return;
  // The flag goes up before leave() and the signal, so a second click, or the destructor later,
  // cannot send another answer.
  answered_ = true;
  leave();
  emit answered(yes);
}

}  // namespace maralen
