#include "screens/root/my_app.h"

#include "controllers/settings_controller.h"
#include "screens/root/book_reader_opener.h"
#include "screens/root/home_page.h"
#include "screens/reader/word_viewer_screen.h"
#include "theme/app_theme.h"
#include "widgets/app_lifecycle_listener.h"
#include "widgets/app_navigator.h"
#include "widgets/reader/reading_settings_panel.h"
#include "widgets/script_startup_gate.h"
#include "widgets/storage_warning_banner.h"

#include <QApplication>
#include <QLocale>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace maralen {
namespace {

QCoro::Task<void> readBook(AppNavigator& navigator, std::shared_ptr<BookModel> book, SettingsController* settings) {
  auto reading = navigator.push(new WordViewerScreen(std::move(book), settings));
  co_await reading;
}

}  // namespace

MyApp::MyApp(SettingsController* settings, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MyApp"));
  // Every text is the application's own Kazakh; the locale only decides
  // number and date formats of the toolkit.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
    AppTheme::light().applyTo(*application);
  if (parent && parent->isWindow()) parent->setWindowTitle(QString::fromLatin1(kTitle));

  SettingsController* controller = settings ? settings : &SettingsController::instance();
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
  gate_->setChild(pages_);
  new AppNavigator(pages_);
  ReadingSettingsPanel::install();
  // The catalogue screens open books in the reader.
  setBookReaderOpener([controller](AppNavigator& navigator, BookModel book) {
    return readBook(navigator, std::make_shared<BookModel>(std::move(book)), controller);
  });
  home_ = new HomePage(controller, pages_);
  pages_->addWidget(home_);
}

}  // namespace maralen
