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

  // When the home screen is made: with the root view, or when buildHome() is
  // called. The start-up asks for it after the root view's first frame,
  // which shows only the splash while the settings load; with the settings
  // already loaded the home is in that frame, so it is made at once anyway.
  enum class HomeBuild { WithRoot, OnRequest };

  // `settings` null: the process's controller, made on first read and kept
  // for the run.
  explicit MyApp(SettingsController* settings = nullptr, QWidget* parent = nullptr,
                 HomeBuild build = HomeBuild::WithRoot);

  // Makes the home screen and hands the page stack to the gate; does
  // nothing once the home is made.
  void buildHome();

  QStackedWidget* pages() const { return pages_; }
  // Null until the home is made.
  HomePage* home() const { return home_; }
  ScriptStartupGate* gate() const { return gate_; }
  StorageWarningBanner* banner() const { return banner_; }
  AppLifecycleListener* lifecycleListener() const { return listener_; }

 private:
  SettingsController* settings_;
  QStackedWidget* pages_;
  HomePage* home_ = nullptr;
  ScriptStartupGate* gate_;
  StorageWarningBanner* banner_;
  AppLifecycleListener* listener_;
};

}  // namespace maralen
