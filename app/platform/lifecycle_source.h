#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace maralen {

enum class AppLifecycleState { Resumed, Inactive, Hidden, Paused, Detached };

const char* lifecycleStateName(AppLifecycleState state);

// The application's lifecycle as the rest of the program sees it. The
// desktop maps Qt's application state and the main window's events onto it;
// tests drive a plain source by hand.
class LifecycleSource : public QObject {
  Q_OBJECT
 public:
  explicit LifecycleSource(QObject* parent = nullptr);

  // The source in use; a plain source in the resumed state until one is set.
  // Both live in the application context; setInstance does not take
  // ownership.
  static LifecycleSource& instance();
  static void setInstance(LifecycleSource* source);

  AppLifecycleState state() const { return state_; }
  // Announces the change; setting the current state again does nothing.
  void setState(AppLifecycleState state);

 signals:
  void stateChanged(maralen::AppLifecycleState state);

 private:
  AppLifecycleState state_ = AppLifecycleState::Resumed;
};

class QtLifecycleSource final : public LifecycleSource {
  Q_OBJECT
 public:
  // Watches the window without belonging to it.
  explicit QtLifecycleSource(QWidget* window);

  // Makes a source for the window, owned by the application context, and
  // sets it as the instance.
  static QtLifecycleSource* install(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow(Qt::ApplicationState state);
  QPointer<QWidget> window_;
};

}  // namespace maralen
