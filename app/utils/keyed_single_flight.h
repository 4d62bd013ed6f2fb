#pragma once

#include "utils/async.h"

#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace maralen {

// One SingleFlight per key: calls for a key while its operation runs share
// it, and the key is forgotten once its last caller has its result. The
// table is shared with the running calls, so it outlives its owner while
// they finish.
template <typename T>
class KeyedSingleFlight {
  using Table = std::map<QString, std::shared_ptr<SingleFlight<T>>>;

  static QCoro::Task<T> runIn(std::shared_ptr<Table> table, QString key, std::function<QCoro::Task<T>()> start) {
    std::shared_ptr<SingleFlight<T>>& slot = (*table)[key];
    if (!slot) slot = std::make_shared<SingleFlight<T>>();
    const std::shared_ptr<SingleFlight<T>> flight = slot;
    QCoro::Task<T> joined = flight->run(start);
    std::exception_ptr failure;
    std::optional<T> value;
    try {
      value.emplace(co_await joined);
    } catch (...) {
      failure = std::current_exception();
    }
    const auto it = table->find(key);
    if (it != table->end() && it->second == flight && !flight->isRunning()) table->erase(it);
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*value);
  }

 public:
  QCoro::Task<T> run(QString key, std::function<QCoro::Task<T>()> start) {
    return runIn(table_, std::move(key), std::move(start));
  }
  std::size_t size() const { return table_->size(); }

 private:
  std::shared_ptr<Table> table_ = std::make_shared<Table>();
};

}  // namespace maralen
