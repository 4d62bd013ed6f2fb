/*
 * Shows the product name, a tagline and one button that flips the tote script setting, in a
 * centred column. The constructor builds the widgets, subscribes follow() to the controller's
 * changed signal and calls it once for the first label. A click only asks the controller for the
 * opposite value; the label is redrawn when changed leads back to follow().
 */
#include "screens/home_page.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace maralen {

const QString& HomePage::tagline() {
  static const QString value = QStringLiteral("Қазақ тілінде кітап пен мақала оқуға арналған қосымша");
  return value;
}

// The label names the script a press leads to, not the one in use: true gives the Cyrillic offer.
QString HomePage::scriptSwitchText(bool toteOn) {
  return toteOn ? QStringLiteral("Кириллицаға ауысу") : QStringLiteral("Төте жазуға ауысу");
}

HomePage::HomePage(SettingsController* settings, QWidget* parent)
    : QWidget(parent), settings_(settings ? settings : &SettingsController::instance()) {
  setObjectName(QStringLiteral("HomePage"));
  const AppTheme theme = AppTheme::light();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(12);
  // Spare height is split 1 to 2 with the stretch below, so 300 free pixels put 100 above the
  // content.
  column->addStretch(1);

  title_ = new ToteText(QStringLiteral("Maralen"), this);
  title_->setObjectName(QStringLiteral("HomeTitle"));
  TextStyle titleStyle = theme.textTheme.headlineLarge;
  titleStyle.fontSize = 40;
  titleStyle.fontWeight = 700;
  titleStyle.color = theme.colorScheme.primary.rgba();
  title_->setTextStyle(titleStyle);
  title_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(title_, 0, Qt::AlignHCenter);

  tagline_ = new ToteText(tagline(), this);
  tagline_->setObjectName(QStringLiteral("HomeTagline"));
  TextStyle taglineStyle = theme.textTheme.bodyLarge;
  taglineStyle.color = theme.secondaryInk.rgba();
  tagline_->setTextStyle(taglineStyle);
  tagline_->setTextAlignment(Qt::AlignHCenter);
  column->addWidget(tagline_, 0, Qt::AlignHCenter);

  column->addSpacing(24);
  scriptSwitch_ = new QPushButton(this);
  scriptSwitch_->setObjectName(QStringLiteral("DiscoveryScriptToggle"));
  scriptSwitch_->setProperty("buttonKind", QStringLiteral("outlined"));
  scriptSwitch_->setCursor(Qt::PointingHandCursor);
  column->addWidget(scriptSwitch_, 0, Qt::AlignHCenter);
  column->addStretch(2);

  connect(scriptSwitch_, &QPushButton::clicked, this, [this] {
    if (!settings_) return;
    spawn(settings_->setUseToteScript(!settings_->useToteScript()), QStringLiteral("script switch"));
  });
  if (settings_) connect(settings_, &SettingsController::changed, this, &HomePage::follow);
  // The button has no text until this first call.
  follow();
}

// A controller that is gone counts as tote off. The button is not a ToteText, so its label goes
// through the transformer here.
void HomePage::follow() {
  const bool toteOn = settings_ && settings_->useToteScript();
  scriptSwitch_->setText(ToteTextTransformer::transform(settings_, scriptSwitchText(toteOn)));
}

void HomePage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AppTheme::light().scaffoldBackground);
}

}  // namespace maralen
