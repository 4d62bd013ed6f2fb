#pragma once

#include "controllers/home/home_background_queue.h"
#include "utils/async.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace maralen::testing {

// A home background queue that runs each task at once, and remembers its
// names.
struct ImmediateHomeQueue {
  QStringList names;
  std::function<Completion<void>(const QString&, HomeBackgroundQueue::Work)> schedule() {
    return [this](const QString& name, HomeBackgroundQueue::Work work) {
      names << name;
      Completion<void> done;
      spawn(
          [](HomeBackgroundQueue::Work work, Completion<void> done) -> QCoro::Task<void> {
            QCoro::Task<void> running = work();
            co_await running;
            done.complete();
          }(std::move(work), done),
          name);
      return done;
    };
  }
};

}  // namespace maralen::testing
