#pragma once

#include <QObject>

#include <memory>

namespace maralen {

// Holds a listener's connections open; ends them when destroyed or reset.
// Movable. The connections take `context()` as their receiver, so deleting
// it disconnects them all.
class ListenerSubscription {
 public:
  ListenerSubscription() = default;
  ListenerSubscription(ListenerSubscription&&) noexcept = default;
  ListenerSubscription& operator=(ListenerSubscription&&) noexcept = default;
  ~ListenerSubscription() = default;

  // A subscription whose connections are yet to be made on context().
  static ListenerSubscription open() {
    ListenerSubscription subscription;
    subscription.receiver_ = std::make_unique<QObject>();
    return subscription;
  }

  bool isActive() const { return bool(receiver_); }
  void reset() { receiver_.reset(); }
  QObject* context() const { return receiver_.get(); }

 private:
  std::unique_ptr<QObject> receiver_;
};

}  // namespace maralen
