#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace maralen {

// Owns every process-wide object of the program. Each owning class keeps its
// state in a slot of its own type, made on first use; when the context ends
// the slots are destroyed, the last made first. The module's entry makes one
// context for the program's life; tests make a fresh one for every test, so
// nothing one test leaves behind reaches the next.
//
// One context is current at a time. A context made while another is live
// stands in for it until it ends; contexts end in the reverse order of their
// making. Slots may be reached from any thread; what a slot's object shares
// between threads is that object's business.
class AppContext {
 public:
  AppContext();
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  // The live context. Reaching for it while none is live is a programming
  // error (something runs before the entry made the context or after it
  // ended): raises std::logic_error saying so.
  static AppContext& current();
  static AppContext* currentOrNull() noexcept;

  // The object in T's slot, default-made on first use.
  template <class T>
  T& get() {
    return slot<T>([] { return std::unique_ptr<T>(new T()); });
  }

  // The object in T's slot, made by `make()` (a std::unique_ptr<T>) on first
  // use. `make` may reach other slots.
  template <class T, class Make>
  T& slot(Make&& make) {
    const std::size_t index = indexOf<T>();
    if (void* object = objects_[index].load(std::memory_order_acquire)) return *static_cast<T*>(object);
    return *static_cast<T*>(create(index, [&make]() -> Owned {
      std::unique_ptr<T> made = make();
      return {made.release(), [](void* object) { delete static_cast<T*>(object); }};
    }));
  }

  // The object in T's slot when it has been made; null otherwise.
  template <class T>
  T* find() const {
    return static_cast<T*>(objects_[indexOf<T>()].load(std::memory_order_acquire));
  }

  // Room for this many slot types in one program.
  static constexpr std::size_t kMaxSlots = 256;

 private:
  struct Owned {
    void* object;
    void (*destroy)(void*);
  };
  struct Made {
    std::size_t index;
    void (*destroy)(void*);
  };

  // Each slot type gets its index once per process; the index names the
  // type, not any state, so it outlives contexts.
  template <class T>
  static std::size_t indexOf() {
    static const std::size_t index = nextIndex();
    return index;
  }
  static std::size_t nextIndex();

  void* create(std::size_t index, const std::function<Owned()>& make);

  AppContext* previous_ = nullptr;
  std::array<std::atomic<void*>, kMaxSlots> objects_{};
  // Creation may reach other slots from inside a factory, on the same thread.
  std::recursive_mutex mutex_;
  std::vector<Made> made_;  // in order of creation
};

}  // namespace maralen
