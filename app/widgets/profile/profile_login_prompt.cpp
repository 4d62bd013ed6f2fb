/*
 * Builds the card shown to a guest: a mark, a heading, an explanation and two buttons stacked in
 * one panel. The buttons do nothing themselves; their clicks are passed on as the widget's own
 * signals, so the owner decides where to go. Everything that depends on the theme's inks or the
 * chosen script is set in one method, which runs at the end of construction, when the script
 * changes and when Qt reports a new style or palette.
 */
#include "widgets/profile/profile_login_prompt.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/button_kind.h"
#include "theme/profile_colors.h"
#include "widgets/app_icons.h"
#include "widgets/discovery_glass.h"
#include "widgets/profile/profile_icons.h"
#include "widgets/sign_in/gradient_button.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen {
namespace {

// The large grey sign-in mark over the heading.
class PromptIcon final : public QWidget {
 public:
  // The fixed 64 by 64 square matches the icon grid's shape, so the mark fills the widget without
  // side gaps.
  explicit PromptIcon(QWidget* parent) : QWidget(parent) { setFixedSize(64, 64); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The arrow goes in the reading direction.
    paintProfileIcon(painter, ProfileIcon::Login, QRectF(rect()), QColor::fromRgb(profile_colors::kPromptIcon),
                     layoutDirection() == Qt::RightToLeft);
  }
};

}  // namespace

QString ProfileLoginPrompt::explanation() {
  return QStringLiteral(
      "Егер бұрын тіркелген болсаңыз, атыңызды және құпия сөзді жазып кіре аласыз,\n"
      "Егер алғаш ашып отырсаңыз, алдымен тіркелуден өтіңіз...");
}

ProfileLoginPrompt::ProfileLoginPrompt(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ProfileLoginPrompt"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(12);
  icon_ = new PromptIcon(content);
  column->addWidget(icon_, 0, Qt::AlignHCenter);
  heading_ = new ToteText(heading(), content);
  heading_->setObjectName(QStringLiteral("ProfileLoginHeading"));
  heading_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(heading_);
  text_ = new ToteText(explanation(), content);
  text_->setObjectName(QStringLiteral("ProfileLoginText"));
  text_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(text_);
  column->addSpacing(8);
  login_ = new GradientButton(QStringLiteral("Кіру"), 52, content);
  login_->setObjectName(QStringLiteral("ProfileLoginButton"));
  column->addWidget(login_);
  register_ = new QPushButton(content);
  register_->setObjectName(QStringLiteral("ProfileRegisterButton"));
  setButtonKind(register_, ButtonKind::Outlined);
  register_->setCursor(Qt::PointingHandCursor);
  register_->setMinimumHeight(48);
  column->addWidget(register_);
  // Signal to signal: a click is emitted again by the prompt, so listeners need not know the inner
  // buttons.
  connect(login_, &QAbstractButton::clicked, this, &ProfileLoginPrompt::loginRequested);
  connect(register_, &QAbstractButton::clicked, this, &ProfileLoginPrompt::registerRequested);

  AppPanel::Style style;
  style.cornerRadius = 24;
  style.padding = QMargins(24, 24, 24, 24);
  style.color = AppTheme::current().components.cardFill;
  auto* panel = new AppPanel(content, style, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);
  // existing() may give null; the card then keeps the script it was built with, since follow()
  // below still runs once.
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, this, &ProfileLoginPrompt::follow);
  // Must stay after the widgets are made: follow() uses the icon, both texts and the register
  // button without null checks.
  follow();
}

// Safe to repeat, as each run starts from the theme's own styles and the untransformed label
// rather than from what an earlier run set. Copies of the text styles are changed, so the shared
// theme is not touched.
void ProfileLoginPrompt::follow() {
  const AppTheme& theme = AppTheme::current();
  TextStyle headingStyle = theme.textTheme.titleLarge;
  headingStyle.fontWeight = 700;
  headingStyle.color = theme.inks.ink.rgba();
  heading_->setTextStyle(headingStyle);
  TextStyle textStyle = theme.textTheme.bodyMedium;
  textStyle.color = theme.inks.secondary.rgba();
  text_->setTextStyle(textStyle);
  const QString label = ToteTextTransformer::transform(QStringLiteral("Тіркелу"));
  // The icon leads the label on the side the script starts from.
  const Qt::LayoutDirection direction =
      ToteTextTransformer::containsToteScript(label) ? Qt::RightToLeft : Qt::LeftToRight;
  // The direction comes from the transformed label, not from a setting. On the button it decides
  // which side the icon takes; on the mark it is what its paintEvent reads to flip the arrow.
  register_->setLayoutDirection(direction);
  icon_->setLayoutDirection(direction);
  register_->setText(label);
  // Made anew each time because the colour is drawn into the icon and would otherwise stay that of
  // the former theme.
  register_->setIcon(appIcon(AppIcon::PersonAdd, theme.components.outlinedText, 20));
}

// Refreshes the inks first, then lets QWidget handle the event as usual, so the style or palette
// change itself is not swallowed.
bool ProfileLoginPrompt::event(QEvent* event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) follow();
  return QWidget::event(event);
}

}  // namespace maralen
