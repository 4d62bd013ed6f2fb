/*
 * Stacks a label, a line edit and an error line, and keeps the obscured flag and the error as
 * state that refresh() copies into the widgets. The setters, the eye button and a script change
 * all end in refresh(), which can run repeatedly without harm. The typed text lives in the line
 * edit alone, so none of these paths alters it.
 */
#include "widgets/sign_in/auth_text_field.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QAction>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace maralen {

AuthTextField::AuthTextField(const QString& label, const QString& hint, AppIcon icon, bool obscurable, QWidget* parent)
    : QWidget(parent), label_(label), hint_(hint) {
  // The field sits on the light sign-in cards in both reading modes.
  const AppTheme::Inks& inks = AppTheme::forMode(false).inks;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  labelView_ = new ToteText(label_, this);
  TextStyle labelStyle;
  labelStyle.fontSize = 13;
  labelStyle.fontWeight = 700;
  labelStyle.color = inks.ink.rgba();
  labelView_->setTextStyle(labelStyle);
  column->addWidget(labelView_);

  edit_ = new QLineEdit(this);
  edit_->setMinimumHeight(48);
  edit_->addAction(appIcon(icon, inks.secondary, 20), QLineEdit::LeadingPosition);
  if (obscurable) {
    eye_ = new QToolButton(edit_);
    eye_->setObjectName(QStringLiteral("EyeButton"));
    // Tab goes from field to field; the eye is for the pointer.
    eye_->setFocusPolicy(Qt::NoFocus);
    eye_->setCursor(Qt::PointingHandCursor);
    eye_->setAutoRaise(true);
    eye_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    eye_->setIconSize(QSize(20, 20));
    // Wrapping the button in a widget action lets QLineEdit place it at the trailing edge and keep
    // the typed text clear of it. The action takes ownership of the button.
    auto* action = new QWidgetAction(edit_);
    action->setDefaultWidget(eye_);
    edit_->addAction(action, QLineEdit::TrailingPosition);
    connect(eye_, &QToolButton::clicked, this, [this] { setObscured(!obscured_); });
    // Set before the refresh() at the end of the constructor, which applies it, so an obscurable
    // field starts out hidden.
    obscured_ = true;
  }
  column->addWidget(edit_);

  errorView_ = new ToteText(QString(), this);
  errorView_->setObjectName(QStringLiteral("FieldError"));
  TextStyle errorStyle;
  errorStyle.fontSize = 12;
  errorStyle.color = inks.error.rgba();
  errorView_->setTextStyle(errorStyle);
  errorView_->hide();
  column->addWidget(errorView_);

  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, this, &AuthTextField::refresh);
  refresh();
}

QString AuthTextField::text() const {
  return edit_->text();
}

void AuthTextField::setText(const QString& text) {
  edit_->setText(text);
}

void AuthTextField::setObscured(bool obscured) {
  obscured_ = obscured;
  refresh();
}

// An empty string still counts as an error and shows an empty line; passing no value clears the
// error and hides the line.
void AuthTextField::setError(std::optional<QString> message) {
  error_ = std::move(message);
  edit_->setProperty("error", error_.has_value());
  // Style sheet rules that select on a dynamic property are not evaluated again when it changes.
  // Unpolishing and polishing after the property is set makes the style read the new value.
  edit_->style()->unpolish(edit_);
  edit_->style()->polish(edit_);
  refresh();
}

void AuthTextField::refresh() {
  edit_->setPlaceholderText(ToteTextTransformer::transform(hint_));
  // A field built without an eye button keeps QLineEdit's normal echo mode, whatever the flag
  // says.
  if (eye_) {
    edit_->setEchoMode(obscured_ ? QLineEdit::Password : QLineEdit::Normal);
    // An open eye offers to show the hidden text, a crossed one to hide it.
    eye_->setIcon(appIcon(obscured_ ? AppIcon::Eye : AppIcon::EyeOff, AppTheme::forMode(false).inks.secondary, 20));
  }
  errorView_->setText(error_.value_or(QString()));
  // A hidden widget takes no room in the column, so showing or hiding the message changes the
  // field's height and makes the surrounding layouts recompute.
  errorView_->setVisible(error_.has_value());
}

}  // namespace maralen
