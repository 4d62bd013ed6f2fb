#pragma once

#include "utils/json.h"

#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace maralen {

// A file of the cache folder with what its sorting by age needs.
struct FileWithStat {
  QString path;
  qint64 modifiedMs = 0;  // since the epoch
  qint64 size = 0;
};

// Keeps the image file cache folder "image_cache" under the
// application-support folder within bounds: a cap of 200 MiB; over it, files
// older than 7 days go, then the oldest files until 80 % of the cap is left.
// Also statistics for the cache dialog and a clear-all. Static, with its
// state in the application context.
//
// Only files directly in the folder count; subfolders, links and other
// entries are passed over. Every walk over the folder runs on a worker, so
// the UI thread never waits for the disk. No operation but initialize()
// passes a failure on: each logs it and gives its empty value, and one
// unreadable or undeletable file never stops a walk. Without a support folder
// the manager never starts, and every operation quietly does nothing.
class ImageCacheManager {
 public:
  ImageCacheManager() = delete;

  static const QString kFolderName;                         // "image_cache"
  static constexpr qint64 kMaxCacheBytes = 209'715'200;     // 200 MiB
  static constexpr qint64 kCleanTargetBytes = 167'772'160;  // 80 % of the cap
  static constexpr int kExpirationDays = 7;
  static constexpr qint64 kExpiryMs = qint64(kExpirationDays) * 24 * 3'600'000;

  // Makes the folder once per process; a failure is passed on and the next
  // call tries again.
  static QCoro::Task<void> initialize();
  // The folder, starting the manager first when needed. Raises StateError
  // when there is no support folder.
  static QCoro::Task<QString> getCacheDirectory();
  static QCoro::Task<qint64> getCacheSize();
  static QCoro::Task<int> getCacheFileCount();
  // "totalSize", "totalSizeMB", "fileCount", "maxSizeMB", "usagePercentage",
  // "cacheDirectory", "expirationDays", in this order; empty on failure.
  static QCoro::Task<Json> getCacheStats();

  // Over the cap: drops expired files, then the oldest ones when still over.
  static QCoro::Task<void> checkAndCleanCache();
  // Drops files modified more than 7 days before now.
  static QCoro::Task<void> cleanExpiredCache();
  static QCoro::Task<void> clearAllCache();

  // Bytes as MiB with two decimals ("50.00").
  static QString toMiB(qint64 bytes);

  using SupportPathSource = std::function<std::optional<QString>()>;

 private:
  friend class ImageCacheManagerTestAccess;
  // Tests only (defined in the test support library): where the support
  // folder comes from (the platform when empty).
  static void setSupportPathSource(SupportPathSource source);

  // The application context's slot.
  struct State {
    bool initialized = false;
    std::optional<QString> folder;
    SupportPathSource supportPath;
  };
  static State& state();

  static QCoro::Task<void> cleanOldestFiles();
  // The folder, or nullopt when the manager cannot start.
  static QCoro::Task<std::optional<QString>> folderOrNone(const char* operation);
};

}  // namespace maralen
