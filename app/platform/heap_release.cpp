#include "platform/heap_release.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace maralen {

namespace {

// The allocator is the process's own, shared by every context.
std::atomic<bool> queued{false};
std::atomic<std::uint64_t> done{0};

}  // namespace

void HeapRelease::limitArenas() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, kArenas);
#endif
}

void HeapRelease::releaseSoon() {
#if defined(__GLIBC__)
  if (queued.exchange(true)) return;
  const auto release = [] {
    QThreadPool::globalInstance()->start([] {
      // Cleared first: memory freed while the trim runs asks for another.
      queued.store(false);
      malloc_trim(0);
      done.fetch_add(1);
    });
  };
  // After the caller's own work: what it is freeing is free by then.
  if (QCoreApplication* application = QCoreApplication::instance())
    QMetaObject::invokeMethod(application, release, Qt::QueuedConnection);
  else
    release();
#endif
}

std::uint64_t HeapRelease::releasesDone() {
  return done.load();
}

}  // namespace maralen
