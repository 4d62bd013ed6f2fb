#pragma once

#include "storage/kv_store.h"
#include "utils/async.h"

#include <functional>
#include <memory>

namespace maralen {

// The candidates the factory tries, in order. Each maker may fail.
struct StoreCandidates {
  using Maker = std::function<QCoro::Task<std::shared_ptr<KvStore>>()>;
  Maker preferences;  // the platform preferences with the content cache in files
  Maker box;          // the box "app_cache"

  static StoreCandidates standard();
};

// Chooses, once per application context, the key-value store in which the application
// keeps its preferences: the first candidate that passes a write-read-remove
// probe, else a store in memory. Callers that arrive while the choice runs
// share it.
class StoreFactory {
 public:
  static constexpr const char* kProbeKey = "__probe__";

  // Never fails.
  static QCoro::Task<std::shared_ptr<KvStore>> createStore();
  // The chosen store, or null while none is chosen.
  static std::shared_ptr<KvStore> chosenStore();

  // Writes the probe key with the current time in epoch milliseconds, reads
  // it back and removes it. True only when the write succeeded and the text
  // read back is the one written; never fails.
  static QCoro::Task<bool> probe(std::shared_ptr<KvStore> candidate);

  // Tests only (defined in the test support library): forget the choice and
  // choose among `candidates` next time, or take `store` as chosen without a
  // probe.
  static void resetForTests(StoreCandidates candidates = StoreCandidates::standard());
  static void useStoreForTests(std::shared_ptr<KvStore> store);

  // The application context's slot: the choice and what it is made from.
  struct State {
    std::shared_ptr<KvStore> chosen;
    SingleFlight<std::shared_ptr<KvStore>> selection;
    StoreCandidates candidates = StoreCandidates::standard();
  };
};

inline QCoro::Task<std::shared_ptr<KvStore>> createStore() {
  return StoreFactory::createStore();
}

}  // namespace maralen
