/*
 * Provides a pool for storage work and counts the writes still pending. Writers hold a token from
 * pendingWrite, and flush waits until the tokens are gone or time runs out.
 */
#include "storage/storage_worker.h"

#include "utils/app_context.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>

namespace maralen {
namespace {

struct State {
  // Shared with the tokens, which may outlive a test's context.
  std::shared_ptr<std::atomic<int>> pending = std::make_shared<std::atomic<int>>(0);
  QThreadPool pool;
  State() {
    // One thread makes jobs run one at a time, and the expiry of -1 keeps that thread from ending
    // when idle.
    pool.setMaxThreadCount(1);
    pool.setExpiryTimeout(-1);
  }
};

State& state() {
  return AppContext::current().get<State>();
}

}  // namespace

QThreadPool* StorageWorker::pool() {
  return &state().pool;
}

StorageWorker::PendingWrite StorageWorker::pendingWrite() {
  std::shared_ptr<std::atomic<int>> pending = state().pending;
  ++*pending;
  // The deleter only lowers the count; its captured shared_ptr keeps the counter alive.
  return PendingWrite(static_cast<void*>(pending.get()), [pending](void*) { --*pending; });
}

int StorageWorker::pendingWrites() {
  return state().pending->load();
}

bool StorageWorker::flush(int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  // Waiting alternates with event handling, because a token may be released by a completion on
  // this thread's event loop. Handlers can therefore run inside flush.
  while (pendingWrites() > 0 && !deadline.hasExpired()) {
    pool()->waitForDone(10);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  // The completions of the last writes.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return pendingWrites() == 0;
}

}  // namespace maralen
