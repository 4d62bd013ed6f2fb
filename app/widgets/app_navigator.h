#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <QCoroTask>

#include <map>
#include <optional>

#include <QStackedWidget>
class QWidget;

namespace maralen {

// The page stack of the root view: a pushed screen covers the one below
// until it closes, and its pusher awaits the result it closes with.
class AppNavigator final : public QObject {
  Q_OBJECT
 public:
  explicit AppNavigator(QStackedWidget* pages);
  ~AppNavigator() override;

  // The navigator whose stack holds `view` (or one of its ancestors).
  static AppNavigator* of(const QWidget* view);

  // Shows `screen` on top (the stack owns it) and completes with its
  // result when it closes; none when it closed without one or went away.
  QCoro::Task<std::optional<QVariant>> push(QWidget* screen);
  template <typename T>
  QCoro::Task<std::optional<T>> pushFor(QWidget* screen) {
    auto pushing = push(screen);
    const std::optional<QVariant> result = co_await pushing;
    if (!result || !result->canConvert<T>()) co_return std::nullopt;
    co_return result->value<T>();
  }

  // Closes the screen that holds `view` with `result`; false when no
  // pushed screen holds it.
  static bool pop(QWidget* view, std::optional<QVariant> result = std::nullopt);

  int depth() const;
  QWidget* top() const;
  QStackedWidget* pages() const { return pages_; }

 private:
  struct Route;
  bool close(QWidget* screen, std::optional<QVariant> result);

  QPointer<QStackedWidget> pages_;
  std::map<QWidget*, std::shared_ptr<Route>> routes_;
};

}  // namespace maralen
