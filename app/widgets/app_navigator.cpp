#include "widgets/app_navigator.h"

#include "utils/async.h"

#include <QStackedWidget>

namespace maralen {

struct AppNavigator::Route {
  Completion<std::optional<QVariant>> done{Resume::FromEventLoop};
  QPointer<QWidget> below;
};

AppNavigator::AppNavigator(QStackedWidget* pages) : QObject(pages), pages_(pages) {
  setObjectName(QStringLiteral("AppNavigator"));
}

AppNavigator::~AppNavigator() {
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
  route->below = pages_->currentWidget();
  routes_[screen] = route;
  connect(screen, &QObject::destroyed, this, [this, screen] {
    const auto it = routes_.find(screen);
    if (it == routes_.end()) return;
    it->second->done.complete(std::nullopt);
    routes_.erase(it);
  });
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
  routes_.erase(it);
  if (pages_) {
    if (route->below && pages_->indexOf(route->below) >= 0) pages_->setCurrentWidget(route->below);
    pages_->removeWidget(screen);
  }
  screen->hide();
  screen->deleteLater();
  route->done.complete(std::move(result));
  return true;
}

bool AppNavigator::pop(QWidget* view, std::optional<QVariant> result) {
  AppNavigator* navigator = of(view);
  if (!navigator) return false;
  for (QWidget* w = view; w; w = w->parentWidget())
    if (navigator->routes_.count(w)) return navigator->close(w, std::move(result));
  return false;
}

int AppNavigator::depth() const {
  return int(routes_.size());
}

QWidget* AppNavigator::top() const {
  return pages_ ? pages_->currentWidget() : nullptr;
}

}  // namespace maralen
