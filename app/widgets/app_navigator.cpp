/*
 * Keeps the screens pushed onto a QStackedWidget, each mapped to a Route with its pusher's
 * completion, the page below and its guard. push() registers a screen and waits; close(), the
 * screen's destruction or the navigator's own end completes that wait, while replace() hands the
 * Route to another screen. The static functions first find the navigator by climbing from a view,
 * then the pushed screen that holds it.
 */
#include "widgets/app_navigator.h"

#include "utils/async.h"

#include <QStackedWidget>

#include <utility>

namespace maralen {

struct AppNavigator::Route {
  Completion<std::optional<QVariant>> done{Resume::FromEventLoop};
  QPointer<QWidget> below;
  PopGuard guard;
};

AppNavigator::AppNavigator(QStackedWidget* pages) : QObject(pages), pages_(pages) {
  // of() finds the navigator by this name among the direct children of the page stack, so the two
  // strings must stay equal.
  setObjectName(QStringLiteral("AppNavigator"));
}

AppNavigator::~AppNavigator() {
  // Releases the pushers still waiting, which would otherwise never resume.
  for (auto& [screen, route] : routes_) route->done.complete(std::nullopt);
}

AppNavigator* AppNavigator::of(const QWidget* view) {
  for (const QWidget* w = view; w; w = w->parentWidget())
    if (auto* navigator = w->findChild<AppNavigator*>(QStringLiteral("AppNavigator"), Qt::FindDirectChildrenOnly))
      return navigator;
  return nullptr;
}

QCoro::Task<std::optional<QVariant>> AppNavigator::push(QWidget* screen) {
  auto route = std::make_shared<Route>();
  if (!pages_ || !screen) co_return std::nullopt;
  // Read before the new screen is added, since afterwards the current page may be the new one.
  route->below = pages_->currentWidget();
  routes_[screen] = route;
  watch(screen);
  pages_->addWidget(screen);
  pages_->setCurrentWidget(screen);
  screen->setFocus();
  const Completion<std::optional<QVariant>> done = route->done;
  co_return co_await done;
}

bool AppNavigator::close(QWidget* screen, std::optional<QVariant> result) {
  const auto it = routes_.find(screen);
  if (it == routes_.end()) return false;
  const std::shared_ptr<Route> route = it->second;
  // Erased before any callback runs: a nested close of the same screen returns false, and the
  // later destroyed signal finds no route to complete twice.
  routes_.erase(it);
  if (pages_) {
    // The page below is chosen explicitly, before the removal, so QStackedWidget does not pick a
    // neighbour itself; it is skipped if it has left the stack.
    if (route->below && pages_->indexOf(route->below) >= 0) pages_->setCurrentWidget(route->below);
    pages_->removeWidget(screen);
  }
  screen->hide();
  // Deferred, because the pop may come from a handler of this very screen.
  screen->deleteLater();
  if (route->guard.popped) route->guard.popped();
  route->done.complete(std::move(result));
  return true;
}

void AppNavigator::watch(QWidget* screen) {
  // The pointer serves only as a map key here; the widget is already being destroyed and must not
  // be dereferenced.
  connect(screen, &QObject::destroyed, this, [this, screen] {
    const auto it = routes_.find(screen);
    if (it == routes_.end()) return;
    it->second->done.complete(std::nullopt);
    routes_.erase(it);
  });
}

bool AppNavigator::replace(QWidget* view, QWidget* next) {
  AppNavigator* navigator = view ? of(view) : nullptr;
  QWidget* screen = navigator ? navigator->routeOf(view) : nullptr;
  if (!screen || !next || !navigator->pages_) {
    // Ownership of `next` passes in on every path, so a caller must not use it after false.
    delete next;
    return false;
  }
  const auto it = navigator->routes_.find(screen);
  const std::shared_ptr<Route> route = it->second;
  navigator->routes_.erase(it);
  // The guard belongs to the old screen; the new one starts with none, but keeps the completion
  // and the page below.
  const PopGuard old = std::exchange(route->guard, PopGuard{});
  navigator->routes_[next] = route;
  navigator->watch(next);
  QStackedWidget* pages = navigator->pages_;
  pages->addWidget(next);
  pages->setCurrentWidget(next);
  next->setFocus();
  pages->removeWidget(screen);
  screen->hide();
  screen->deleteLater();
  if (old.popped) old.popped();
  return true;
}

QWidget* AppNavigator::routeOf(const QWidget* view) const {
  for (const QWidget* w = view; w; w = w->parentWidget())
    if (const auto it = routes_.find(const_cast<QWidget*>(w)); it != routes_.end()) return it->first;
  return nullptr;
}

bool AppNavigator::pop(QWidget* view, std::optional<QVariant> result) {
  AppNavigator* navigator = of(view);
  if (!navigator) return false;
  QWidget* screen = navigator->routeOf(view);
  return screen && navigator->close(screen, std::move(result));
}

bool AppNavigator::setPopGuard(QWidget* screen, PopGuard guard) {
  AppNavigator* navigator = of(screen);
  if (!navigator) return false;
  // Looks up the widget itself, not its ancestors, so it must be the pushed screen and already
  // pushed.
  const auto it = navigator->routes_.find(screen);
  if (it == navigator->routes_.end()) return false;
  it->second->guard = std::move(guard);
  return true;
}

bool AppNavigator::back(QWidget* view) {
  AppNavigator* navigator = of(view);
  if (!navigator) return false;
  QWidget* screen = navigator->routeOf(view);
  if (!screen) return false;
  // The guard is copied: a refusal may push or pop screens.
  const PopGuard guard = navigator->routes_.at(screen)->guard;
  // Only back() asks the guard; pop() closes the screen regardless.
  if (guard.blocks && guard.blocks()) {
    if (guard.refused) guard.refused();
    return false;
  }
  return navigator->close(screen, std::nullopt);
}

bool AppNavigator::canPop(const QWidget* view) {
  const AppNavigator* navigator = of(view);
  return navigator && navigator->routeOf(view);
}

int AppNavigator::depth() const {
  // Counts pushed screens only: a root page with two screens over it gives 2.
  return int(routes_.size());
}

QWidget* AppNavigator::top() const {
  return pages_ ? pages_->currentWidget() : nullptr;
}

}  // namespace maralen
