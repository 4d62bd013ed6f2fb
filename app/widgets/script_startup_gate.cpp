/*
 * Keeps a view hidden behind a splash until the settings controller reports itself loaded, and
 * keeps the layout direction in step with the script setting. Splash and view share one stacked
 * layout. Both the constructor and the controller's `changed` signal run follow(), which sets the
 * direction and opens the gate. opened_ turns true once and is not reset, so the view may be given
 * before or after that moment.
 */
#include "widgets/script_startup_gate.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace maralen {

StartupSplash::StartupSplash(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("StartupSplash"));
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(kGap);
  layout->addStretch(1);
  auto* title = new ToteText(QStringLiteral("Maralen"), this);
  title->setObjectName(QStringLiteral("StartupSplashTitle"));
  TextStyle style = AppTheme::light().textTheme.headlineLarge;
  style.fontSize = kTitleSize;
  style.fontWeight = 700;
  title->setTextStyle(style);
  title->setTextAlignment(Qt::AlignHCenter);
  layout->addWidget(title, 0, Qt::AlignHCenter);
  // The splash is light in both reading modes, and so is its spinner.
  auto* spinner = new Spinner(Spinner::splashLook(), this);
  spinner->setObjectName(QStringLiteral("StartupSpinner"));
  spinner->setColor(AppTheme::light().components.progress);
  layout->addWidget(spinner, 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

// The gradient's axis joins two opposite corners of the given `rect`, so both end colours are
// reached at any size.
void StartupSplash::paintGround(QPainter& painter, const QRect& rect) {
  QLinearGradient ground(rect.topLeft(), rect.bottomRight());
  ground.setColorAt(0, AppTheme::light().surfaces.groundStart);
  ground.setColorAt(1, AppTheme::light().scaffoldBackground.lighter(103));
  painter.fillRect(rect, ground);
}

void StartupSplash::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintGround(painter, rect());
}

ScriptStartupGate::ScriptStartupGate(QWidget* child, SettingsController* settings, QWidget* parent)
    : QWidget(parent),
      settings_(settings ? settings : &SettingsController::instance()),
      stack_(new QStackedLayout(this)),
      splash_(new StartupSplash(this)) {
  setObjectName(QStringLiteral("ScriptStartupGate"));
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(splash_);
  stack_->setCurrentWidget(splash_);
  connect(settings_, &SettingsController::changed, this, &ScriptStartupGate::follow);
  setChild(child);
  // Settings loaded before the connection was made may send no further signal, so their state is
  // read once here.
  follow();
}

// The first non-null child is kept and later calls do nothing. A child given before the gate opens
// waits in the stack for follow().
void ScriptStartupGate::setChild(QWidget* child) {
  if (!child || child_) return;
  child_ = child;
  stack_->addWidget(child_);
  if (opened_) stack_->setCurrentWidget(child_);
}

bool ScriptStartupGate::isShowingSplash() const {
  return stack_->currentWidget() == splash_;
}

void ScriptStartupGate::follow() {
  // The QPointer turns null when the controller is destroyed; the gate then stays as it is.
  if (!settings_) return;
  const Qt::LayoutDirection direction = settings_->useToteScript() ? Qt::RightToLeft : Qt::LeftToRight;
  if (layoutDirection() != direction) setLayoutDirection(direction);
  if (!opened_ && settings_->isLoaded()) {
    opened_ = true;
    // With no child yet the splash stays current, and setChild() makes the switch because opened_
    // is set.
    if (child_) stack_->setCurrentWidget(child_);
  }
}

}  // namespace maralen
