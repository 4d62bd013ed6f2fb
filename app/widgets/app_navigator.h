#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <QCoroTask>

#include <functional>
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

  // Puts `next` in the place of the pushed screen that holds `view`: the
  // screen below stays below, and whoever awaits that push goes on waiting,
  // now for `next`. The old screen closes as by a pop. False (and `next`
  // deleted) when no pushed screen holds `view`.
  static bool replace(QWidget* view, QWidget* next);

  // What a pushed screen says about being popped. The system back (Escape,
  // the mouse's back button, a swipe) asks `blocks` first and, when the
  // screen blocks, calls `refused` instead of popping; every pop that
  // happened, by whatever way, calls `popped`.
  struct PopGuard {
    std::function<bool()> blocks;
    std::function<void()> refused;
    std::function<void()> popped;
  };
  // False when no pushed screen holds `screen`.
  static bool setPopGuard(QWidget* screen, PopGuard guard);
  // The system back for the screen that holds `view`: pops it unless its
  // guard blocks. True when it popped.
  static bool back(QWidget* view);
  // Whether a pushed screen holds `view`, so that there is a screen below to
  // go back to.
  static bool canPop(const QWidget* view);

  int depth() const;
  QWidget* top() const;
  QStackedWidget* pages() const { return pages_; }

 private:
  struct Route;
  // The pushed screen that holds `view`, if any.
  QWidget* routeOf(const QWidget* view) const;
  bool close(QWidget* screen, std::optional<QVariant> result);
  void watch(QWidget* screen);

  QPointer<QStackedWidget> pages_;
  std::map<QWidget*, std::shared_ptr<Route>> routes_;
};

}  // namespace maralen
