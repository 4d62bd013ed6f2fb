/*
 * Turns Qt application and window events into one lifecycle state and signals its changes.
 * QtLifecycleSource listens to the application's state and filters its window's events; both
 * routes end in setState(). instance() gives the installed source, or a plain fallback while there
 * is none, so a connection made to the fallback does not move to a source installed later.
 */
#include "platform/lifecycle_source.h"

#include "utils/app_context.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include <memory>

namespace maralen {

const char* lifecycleStateName(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::Resumed: return "resumed";
    case AppLifecycleState::Inactive: return "inactive";
    case AppLifecycleState::Hidden: return "hidden";
    case AppLifecycleState::Paused: return "paused";
    case AppLifecycleState::Detached: return "detached";
  }
  return "unknown";
}

namespace {
// In the application context, on the UI thread.
struct Sources {
  LifecycleSource fallback;
  std::unique_ptr<LifecycleSource> owned;  // the desktop source install() made
  // A QPointer becomes null when its source is destroyed, and instance() then returns to the
  // fallback.
  QPointer<LifecycleSource> installed;
};
Sources& sources() {
  return AppContext::current().get<Sources>();
}
}  // namespace

LifecycleSource::LifecycleSource(QObject* parent) : QObject(parent) {}

LifecycleSource& LifecycleSource::instance() {
  Sources& s = sources();
  return s.installed ? *s.installed : s.fallback;
}

// Takes no ownership: the caller keeps `source` alive, and null brings back the fallback.
void LifecycleSource::setInstance(LifecycleSource* source) {
  sources().installed = source;
}

void LifecycleSource::setState(AppLifecycleState state) {
  // Repeated states are dropped, so listeners hear only real changes.
  if (state == state_) return;
  // Stored before the signal, so a slot that calls state() sees the new value.
  state_ = state;
  emit stateChanged(state);
}

QtLifecycleSource::QtLifecycleSource(QWidget* window) : window_(window) {
  if (window) window->installEventFilter(this);
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this, &QtLifecycleSource::follow);
}

QtLifecycleSource* QtLifecycleSource::install(QWidget* window) {
  Sources& s = sources();
  // Destroys the source made by an earlier call, so pointers to that one must not be kept.
  s.owned = std::make_unique<QtLifecycleSource>(window);
  s.installed = s.owned.get();
  return static_cast<QtLifecycleSource*>(s.owned.get());
}

void QtLifecycleSource::follow(Qt::ApplicationState state) {
  // Detached is final here: later application events cannot revive the state.
  if (this->state() == AppLifecycleState::Detached) return;
  switch (state) {
    case Qt::ApplicationActive: setState(AppLifecycleState::Resumed); break;
    case Qt::ApplicationInactive: setState(AppLifecycleState::Inactive); break;
    case Qt::ApplicationHidden: setState(AppLifecycleState::Hidden); break;
    case Qt::ApplicationSuspended: setState(AppLifecycleState::Paused); break;
  }
}

bool QtLifecycleSource::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && this->state() != AppLifecycleState::Detached) {
    if (event->type() == QEvent::WindowStateChange) {
      if (window_->isMinimized()) {
        // Minimising hides the window first, then the application pauses.
        setState(AppLifecycleState::Hidden);
        // Listeners get two signals, Hidden and then Paused.
        setState(AppLifecycleState::Paused);
      } else if (state() == AppLifecycleState::Paused || state() == AppLifecycleState::Hidden) {
        // Only a paused or hidden state resumes, so maximising an inactive window does not report
        // Resumed.
        setState(AppLifecycleState::Resumed);
      }
    } else if (event->type() == QEvent::Close) {
      setState(AppLifecycleState::Detached);
    }
  }
  return LifecycleSource::eventFilter(watched, event);
}

}  // namespace maralen
