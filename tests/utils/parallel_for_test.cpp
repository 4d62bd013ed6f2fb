/*
 * Tests parallelFor and TaskGroup, which spread work over Qt's global thread pool while the
 * calling thread takes a share. PoolBlocker occupies the pool to show that work still finishes
 * when no pool thread is free. Results are gathered in atomics or under a lock, except where only
 * the caller can be running jobs.
 */
#include "utils/parallel_for.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

namespace {

// Holds every thread of the shared pool until released.
class PoolBlocker {
 public:
  // Starts one waiting job per pool thread and returns only when all of them are held. Returning
  // earlier would leave a free thread that could take work from the test.
  PoolBlocker() {
    QThreadPool* pool = QThreadPool::globalInstance();
    for (int i = 0; i < pool->maxThreadCount(); ++i)
      pool->start([this] {
        ++held;
        std::unique_lock lock(mutex);
        released.wait(lock, [this] { return open; });
      });
    while (held < QThreadPool::globalInstance()->maxThreadCount()) QThread::yieldCurrentThread();
  }
  ~PoolBlocker() {
    {
      // Changing the flag under the lock keeps a job from missing the wake-up between checking the
      // flag and going to sleep.
      const std::lock_guard lock(mutex);
      open = true;
    }
    released.notify_all();
    // The held jobs still use this object's mutex and condition, so they must have finished before
    // the members go.
    QThreadPool::globalInstance()->waitForDone();
  }
  std::atomic<int> held{0};

 private:
  std::mutex mutex;
  std::condition_variable released;
  bool open = false;
};

TEST(ParallelFor, EveryIndexRunsOnceAndTheCallReturnsAfterTheLast) {
  for (const int count : {0, 1, 7, 500}) {
    SCOPED_TRACE(count);
    // Atomics cannot be moved, so the vector gets its full size at once and never grows.
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
    std::mutex mutex;
    std::set<Qt::HANDLE> threads;
    maralen::parallelFor(count, [&](int i) {
      runs[static_cast<std::size_t>(i)].fetch_add(1);
      const std::lock_guard lock(mutex);
      threads.insert(QThread::currentThreadId());
    });
    for (int i = 0; i < count; ++i) ASSERT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << i;
    EXPECT_LE(threads.size(), std::size_t(QThreadPool::globalInstance()->maxThreadCount()));
  }
  // With no helpers the caller does it all.
  std::set<Qt::HANDLE> alone;
  // The plain set needs no lock, since a helper count of 0 keeps the loop on this thread.
  maralen::parallelFor(
      50, [&](int) { alone.insert(QThread::currentThreadId()); }, 0);
  EXPECT_EQ(alone, std::set<Qt::HANDLE>{QThread::currentThreadId()});
}

TEST(ParallelFor, ABusyPoolLeavesTheWorkToTheCaller) {
  PoolBlocker blocker;
  std::atomic<int> sum{0};
  maralen::parallelFor(100, [&](int i) { sum += i; });
  // The sum of 0 to 99, so no index was lost or run twice.
  EXPECT_EQ(sum.load(), 4950);

  // Jobs of a group no pool thread can take are run by wait().
  maralen::TaskGroup group;
  std::vector<int> done;
  // The vector has no lock: with the pool held, the jobs run one after another on the calling
  // thread inside wait(), in the order they were started.
  for (int i = 0; i < 5; ++i) group.start([&done, i] { done.push_back(i); });
  group.wait();
  EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(TaskGroup, JobsRunWhileTheCallerWorksAndTheGroupWaitsForThemWhenItEnds) {
  std::atomic<int> ran{0};
  {
    maralen::TaskGroup group;
    for (int i = 0; i < 20; ++i)
      group.start([&ran] {
        QThread::msleep(2);
        ++ran;
      });
    group.wait();
    EXPECT_EQ(ran.load(), 20);
    // A group can be used again after a wait, and its end waits too.
    for (int i = 0; i < 20; ++i) group.start([&ran] { ++ran; });
  }
  // No wait() followed the second batch, so a count of 40 shows that the group's destructor waited
  // for it.
  EXPECT_EQ(ran.load(), 40);
}

}  // namespace
