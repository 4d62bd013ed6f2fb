#pragma once

#include "utils/async.h"
#include "utils/clock.h"

#include <QtGlobal>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace maralen::home_limits {

// The outcome of an operation given a time limit: its value, its failure,
// or the limit reached first.
template <typename T>
struct Limited {
  std::optional<T> value;
  std::exception_ptr error;
  bool timedOut = false;
};

namespace detail {

template <typename T>
struct LimitRace {
  Completion<Limited<T>> done;
  SingleShotTimer limit;
};

template <typename T>
QCoro::Task<void> runLimited(QCoro::Task<T> task, std::shared_ptr<LimitRace<T>> race) {
  Limited<T> outcome;
  try {
    outcome.value = co_await task;
  } catch (...) {
    outcome.error = std::current_exception();
  }
  race->limit.cancel();
  race->done.complete(std::move(outcome));
}

}  // namespace detail

// The task's outcome, or a time-out once `ms` have passed; a task left
// behind runs to its own end and its outcome is dropped. The limit is a
// plain timer, cancelled as soon as the task ends first.
template <typename T>
QCoro::Task<Limited<T>> within(QCoro::Task<T> task, qint64 ms) {
  auto race = std::make_shared<detail::LimitRace<T>>();
  const std::weak_ptr<detail::LimitRace<T>> weak = race;
  race->limit.start(ms, [weak] {
    if (const std::shared_ptr<detail::LimitRace<T>> running = weak.lock())
      running->done.complete(Limited<T>{std::nullopt, nullptr, true});
  });
  const Completion<Limited<T>> done = race->done;
  detail::runLimited(std::move(task), std::move(race));
  co_return co_await done;
}

// True when the task ended in time without failing.
template <typename T>
QCoro::Task<bool> settledWithin(QCoro::Task<T> task, qint64 ms) {
  QCoro::Task<Limited<T>> limited = within(std::move(task), ms);
  const Limited<T> outcome = co_await limited;
  co_return outcome.value.has_value();
}

}  // namespace maralen::home_limits
