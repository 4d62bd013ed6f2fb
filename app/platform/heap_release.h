#pragma once

#include <cstdint>

namespace maralen {

// Hands the memory the allocator keeps free back to the system. A reader
// of a long book makes and frees many megabytes on the UI thread and on the
// workers that decode and convert it; without this the process keeps those
// pages after the book closes, each worker's allocator arena its own share,
// and the resident size grows with every book opened. Only on the GNU C
// library; elsewhere both calls do nothing.
class HeapRelease {
 public:
  HeapRelease() = delete;

  // The most allocator arenas the process uses: the workers share them
  // instead of each keeping its own. Call at start-up, before the workers.
  static constexpr int kArenas = 2;
  static void limitArenas();

  // After a large view closed (a book): gives the free pages back, on a
  // worker. Requests made while one is waiting to run are one release.
  static void releaseSoon();
  // How many releases have ended since the process started.
  static std::uint64_t releasesDone();
};

}  // namespace maralen
