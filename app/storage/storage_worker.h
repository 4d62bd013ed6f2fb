#pragma once

#include <QThreadPool>

#include <memory>

namespace maralen {

// The stores' own worker: one thread that stays, on which the preferences
// file and the content-cache files are copied, encoded and written in the
// order the writes were asked for, so that the UI thread never waits for a
// disk and two writes of one file never overlap. Completions come back to
// the UI thread.
//
// A write counts as pending from the moment it is asked for until its
// completion is back on the UI thread; the program flushes the pending ones
// before its window goes, so nothing asked for is lost on exit.
class StorageWorker {
 public:
  // The worker, in the application context (which waits for its work when
  // it ends).
  static QThreadPool* pool();

  // Held by a write while it is pending. Make and drop it on the UI thread.
  using PendingWrite = std::shared_ptr<void>;
  static PendingWrite pendingWrite();
  static int pendingWrites();

  // Runs the UI thread's event loop until no write is pending or
  // `timeoutMs` has passed; answers whether none is pending.
  static bool flush(int timeoutMs);
};

}  // namespace maralen
