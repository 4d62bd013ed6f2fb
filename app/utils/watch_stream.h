#pragma once

#include "utils/async.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace maralen {

// A single-listener channel of values from one producer to one listener.
//
// The producer holds a WatchSink and adds values (or errors) to it; the
// listener holds the WatchStream and listens once. What is added before the
// listener arrives is kept and handed over, in order, when it listens.
// Cancelling the stream (or destroying it) closes the channel for both
// sides: the producer's cancel hook runs once, and nothing added later
// reaches anyone. The producer never closes the channel itself.
//
// Everything runs on the thread that uses the stream; values are delivered
// inside add(), or inside listen() for the kept ones.
template <typename T>
class WatchStream {
 public:
  using OnValue = std::function<void(const T&)>;
  using OnError = std::function<void(std::exception_ptr)>;

  struct State {
    OnValue onValue;
    OnError onError;
    std::vector<std::variant<T, std::exception_ptr>> kept;
    bool listening = false;
    bool closed = false;
    std::function<void()> onListen;
    std::function<void()> onCancel;

    void deliver(std::variant<T, std::exception_ptr> event) {
      if (closed) return;
      if (!listening) {
        kept.push_back(std::move(event));
        return;
      }
      if (auto* value = std::get_if<T>(&event)) {
        if (onValue) onValue(*value);
      } else if (onError) {
        onError(std::get<std::exception_ptr>(event));
      }
    }
  };

  WatchStream() = default;
  explicit WatchStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~WatchStream() { cancel(); }
  WatchStream(WatchStream&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  WatchStream& operator=(WatchStream&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  WatchStream(const WatchStream&) = delete;
  WatchStream& operator=(const WatchStream&) = delete;

  // The one listener. A second call, or one on a closed stream, raises
  // StateError: the channel has room for one listener only.
  void listen(OnValue onValue, OnError onError = {}) {
    if (!state_ || state_->closed) throw StateError(QStringLiteral("the stream is closed"));
    if (state_->listening) throw StateError(QStringLiteral("the stream already has its listener"));
    const std::shared_ptr<State> state = state_;
    state->onValue = std::move(onValue);
    state->onError = std::move(onError);
    state->listening = true;
    std::vector<std::variant<T, std::exception_ptr>> kept = std::exchange(state->kept, {});
    for (auto& event : kept) state->deliver(std::move(event));
    if (!state->closed && state->onListen) std::exchange(state->onListen, nullptr)();
  }

  // Ends the channel; later calls do nothing.
  void cancel() {
    if (!state_ || state_->closed) return;
    const std::shared_ptr<State> state = state_;
    state->closed = true;
    state->kept.clear();
    state->onValue = nullptr;
    state->onError = nullptr;
    state->onListen = nullptr;
    if (std::function<void()> hook = std::exchange(state->onCancel, nullptr)) hook();
  }

  bool isClosed() const { return !state_ || state_->closed; }

 private:
  std::shared_ptr<State> state_;
};

// The producer's side of a WatchStream.
template <typename T>
class WatchSink {
 public:
  using State = typename WatchStream<T>::State;

  WatchSink() : state_(std::make_shared<State>()) {}

  // The listener's side; take it once.
  WatchStream<T> stream() const { return WatchStream<T>(state_); }

  void add(T value) const { state_->deliver(std::move(value)); }
  void addError(std::exception_ptr error) const { state_->deliver(std::move(error)); }
  bool isClosed() const { return state_->closed; }

  // Runs once when the listener arrives (after the kept values).
  void onListen(std::function<void()> hook) const { state_->onListen = std::move(hook); }
  // Runs once when the channel is cancelled.
  void onCancel(std::function<void()> hook) const { state_->onCancel = std::move(hook); }

 private:
  std::shared_ptr<State> state_;
};

// Runs an asynchronous job again and again on request, never two at a time:
// a request while a run is going marks one more run, however many requests
// come, so a burst costs at most one running and one pending run. Runs stop
// once `stopped` answers true; a run that answers false ends the loop there,
// dropping the pending mark (the next request starts afresh). The runner
// must be owned by a shared_ptr.
class CoalescedRunner : public std::enable_shared_from_this<CoalescedRunner> {
 public:
  using Job = std::function<QCoro::Task<bool>()>;

  CoalescedRunner(Job job, std::function<bool()> stopped, QString name)
      : job_(std::move(job)), stopped_(std::move(stopped)), name_(std::move(name)) {}

  void request() {
    if (running_) {
      pending_ = true;
      return;
    }
    running_ = true;
    spawn(loop(shared_from_this()), name_);
  }

  bool isRunning() const { return running_; }

 private:
  static QCoro::Task<void> loop(std::shared_ptr<CoalescedRunner> self) {
    struct Done {
      CoalescedRunner* runner;
      ~Done() { runner->running_ = false; }
    } done{self.get()};
    do {
      self->pending_ = false;
      if (self->stopped_()) co_return;
      auto run = self->job_();
      const bool goOn = co_await run;
      if (!goOn) co_return;
    } while (self->pending_);
  }

  Job job_;
  std::function<bool()> stopped_;
  QString name_;
  bool running_ = false;
  bool pending_ = false;
};

}  // namespace maralen
