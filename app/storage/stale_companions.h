#pragma once

#include <QFile>
#include <QString>

namespace maralen {

// The files a write keeps beside its target while it runs: "<name>.tmp"
// (AtomicFile), "<name>.part" and "<name>.temp" (PartFile), and a
// download's archive ".download-XXXXXX.zip". A process killed in the middle
// leaves its companion behind, and nothing else would remove it until the
// same target is written again.
class StaleCompanions {
 public:
  StaleCompanions() = delete;

  // Marks a companion as being written, until it is closed or its process
  // ends (an advisory lock the system drops with the process), so that a
  // sweep leaves it alone. Does nothing where there are no such locks.
  static void holdWhileWriting(QFile& file);

  static bool isCompanionName(const QString& name);

  // Removes the companions in `folder` and in its sub-folders down to
  // `depth` levels, leaving those a live writer holds. Links are never
  // followed nor removed, and nothing outside `folder` is touched. Answers
  // how many were removed; a missing folder has none. Blocks: run it on a
  // worker.
  static int removeUnder(const QString& folder, int depth = 4);
};

}  // namespace maralen
