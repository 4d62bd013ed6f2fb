#include "screens/root/my_app.h"

#include "controllers/settings_controller.h"
#include "screens/root/app_routes.h"
#include "screens/root/home_page.h"
#include "theme/app_theme.h"
#include "widgets/app_lifecycle_listener.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_backdrop.h"
#include "widgets/keyboard_focus_ring.h"
#include "widgets/reader/reading_settings_panel.h"
#include "widgets/script_startup_gate.h"
#include "widgets/storage_warning_banner.h"

#include <QApplication>
#include <QLocale>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace maralen {

MyApp::MyApp(SettingsController* settings, QWidget* parent, HomeBuild build)
    : QWidget(parent), settings_(settings ? settings : &SettingsController::instance()) {
  setObjectName(QStringLiteral("MyApp"));
  // Every text is the application's own Kazakh; the locale only decides
  // number and date formats of the toolkit.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
    AppTheme::light().applyTo(*application);
  // Every dialog opens centred over its window on a dimmed backdrop.
  DialogBackdrop::install();
  // One focus style, shown only for focus that came from the keyboard.
  KeyboardFocusRing::install();
  if (parent && parent->isWindow()) parent->setWindowTitle(QString::fromLatin1(kTitle));

  SettingsController* controller = settings_;
  // Made from the outside in, each inside its parent, so that every view is
  // in the window from its first moment (the listener waits for the
  // window's first frame as it is made).
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  listener_ = new AppLifecycleListener(nullptr, controller, this);
  layout->addWidget(listener_);
  banner_ = new StorageWarningBanner(nullptr, listener_);
  listener_->setChild(banner_);
  gate_ = new ScriptStartupGate(nullptr, controller, banner_);
  banner_->setChild(gate_);
  pages_ = new QStackedWidget(gate_);
  pages_->setObjectName(QStringLiteral("AppPages"));
  const bool homeNow = build == HomeBuild::WithRoot || controller->isLoaded();
  if (homeNow)
    gate_->setChild(pages_);
  else
    pages_->hide();  // until the gate takes it, with the home
  new AppNavigator(pages_);
  ReadingSettingsPanel::install();
  // Every screen opens through the application's routes; routes a test
  // installed before stay.
  if (!Routes::isInstalled()) Routes::install(std::make_unique<AppRoutes>(controller));
  if (homeNow) buildHome();
}

void MyApp::buildHome() {
  if (home_) return;
  home_ = new HomePage(settings_, pages_);
  pages_->addWidget(home_);
  // The gate opens on the page stack only once it holds the home, so the
  // splash never gives way to an empty stack.
  gate_->setChild(pages_);
}

}  // namespace maralen
