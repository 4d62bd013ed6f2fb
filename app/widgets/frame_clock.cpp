#include "widgets/frame_clock.h"

#include "utils/app_context.h"
#include "utils/async.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <QWidget>

#include <vector>

namespace maralen {
namespace {

constexpr const char* kDrawnProperty = "maralenFrameDrawn";

// Watches paint events while someone waits for a frame; it leaves the
// application's event filters as soon as nobody does.
class FrameWatcher final : public QObject {
 public:
  Completion<bool> waitFor(QWidget* window) {
    Completion<bool> done(Resume::Inline);
    Pending& pending = waiters_[window];
    if (pending.waiters.empty())
      pending.destroyed = connect(window, &QObject::destroyed, this, [this, window] { finish(window, false); });
    pending.waiters.push_back(done);
    if (!filtering_ && qApp) {
      qApp->installEventFilter(this);
      filtering_ = true;
    }
    return done;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
      QWidget* window = static_cast<QWidget*>(watched)->window();
      if (waiters_.contains(window) && !painting_.contains(window)) {
        painting_.insert(window);
        window->setProperty(kDrawnProperty, true);
        // The rest of the pass paints within this call; the wait ends after it.
        QMetaObject::invokeMethod(
            this, [this, window] { finish(window, true); }, Qt::QueuedConnection);
      }
    }
    return false;
  }

 private:
  void finish(QWidget* window, bool drawn) {
    painting_.remove(window);
    const Pending pending = waiters_.take(window);
    disconnect(pending.destroyed);
    if (waiters_.isEmpty() && filtering_ && qApp) {
      qApp->removeEventFilter(this);
      filtering_ = false;
    }
    for (Completion<bool> c : pending.waiters) c.complete(drawn);
  }

  struct Pending {
    std::vector<Completion<bool>> waiters;
    QMetaObject::Connection destroyed;
  };
  QHash<QWidget*, Pending> waiters_;
  QSet<QWidget*> painting_;
  bool filtering_ = false;
};

FrameWatcher& watcher() {
  return AppContext::current().get<FrameWatcher>();
}

}  // namespace

bool FrameClock::hasDrawnFrame(const QWidget* widget) {
  return widget && widget->window()->property(kDrawnProperty).toBool();
}

QCoro::Task<bool> FrameClock::endOfFrame(QWidget* widget) {
  if (!widget) co_return false;
  QWidget* window = widget->window();
  const Completion<bool> done = watcher().waitFor(window);
  // A frame, not a repaint of everything: one pixel's worth is enough to
  // run a paint pass.
  window->update(QRect(0, 0, 1, 1));
  co_return co_await done;
}

QCoro::Task<bool> FrameClock::firstFrameDrawn(QWidget* widget) {
  if (!widget) co_return false;
  if (hasDrawnFrame(widget)) co_return true;
  const Completion<bool> done = watcher().waitFor(widget->window());
  co_return co_await done;
}

}  // namespace maralen
