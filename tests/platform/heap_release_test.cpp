// Free memory goes back to the system on a worker after a large view
// closes; requests made before it runs are one release.
#include "platform/heap_release.h"

#include "support/coro_helpers.h"

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

TEST(HeapRelease, RequestsBeforeTheReleaseRunsAreOneAndEachLaterOneItsOwn) {
#if defined(__GLIBC__)
  const std::uint64_t before = HeapRelease::releasesDone();
  HeapRelease::releaseSoon();
  HeapRelease::releaseSoon();
  HeapRelease::releaseSoon();
  ASSERT_TRUE(waitUntil([&] { return HeapRelease::releasesDone() > before; }, "the release"));
  letEventsRun(50);
  EXPECT_EQ(HeapRelease::releasesDone(), before + 1);
  HeapRelease::releaseSoon();
  ASSERT_TRUE(waitUntil([&] { return HeapRelease::releasesDone() == before + 2; }, "the next release"));
#else
  GTEST_SKIP() << "only with the GNU C library";
#endif
}

}  // namespace
}  // namespace maralen::testing
