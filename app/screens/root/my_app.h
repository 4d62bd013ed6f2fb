#pragma once

#include <QWidget>

class QStackedWidget;

namespace maralen {

class AppLifecycleListener;
class HomePage;
class ScriptStartupGate;
class SettingsController;
class StorageWarningBanner;

// The root view of the whole run: the application's theme and locale, the
// page stack with the home screen, wrapped (outermost first) in the
// lifecycle listener, the storage banner and the start-up gate.
class MyApp final : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Maralen";

  // `settings` null: the process's controller, made on first read and kept
  // for the run.
  explicit MyApp(SettingsController* settings = nullptr, QWidget* parent = nullptr);

  QStackedWidget* pages() const { return pages_; }
  HomePage* home() const { return home_; }
  ScriptStartupGate* gate() const { return gate_; }
  StorageWarningBanner* banner() const { return banner_; }
  AppLifecycleListener* lifecycleListener() const { return listener_; }

 private:
  QStackedWidget* pages_;
  HomePage* home_;
  ScriptStartupGate* gate_;
  StorageWarningBanner* banner_;
  AppLifecycleListener* listener_;
};

}  // namespace maralen
