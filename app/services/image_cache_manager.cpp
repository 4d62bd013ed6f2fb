/*
 * Looks after the image cache folder on disk: creates it, measures it, trims it by age and size,
 * and empties it. The public coroutines get the folder through folderOrNone, which initializes on
 * first use, and pass a copy of the path to a worker, where the free functions below do the file
 * work without touching State. State, one per application context, holds the folder and the
 * initialized flag. initialize and getCacheDirectory let errors out; the measuring and cleaning
 * calls log them and answer 0, an empty object or nothing. checkAndCleanCache ties the parts
 * together: measure, remove the expired, then the oldest if the cache is still too large.
 */
#include "services/image_cache_manager.h"

#include "platform/app_paths.h"
#include "storage/file_system_error.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"
#include "utils/app_error.h"
#include "utils/clock.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <functional>
#include <vector>

namespace maralen {

const QString ImageCacheManager::kFolderName = QStringLiteral("image_cache");

namespace {

// 1024 * 1024, so the figures labelled "MB" in the logs and the stats count units of 1048576
// bytes.
constexpr double kBytesPerMiB = 1'048'576.0;

QString describe(std::exception_ptr error) {
  return describeException(error);
}

// Calls `visit` for every plain file directly in `folder`: no subfolders, no
// links, no devices, pipes or sockets.
void forEachFile(const QString& folder, const std::function<void(QFileInfo&)>& visit) {
  // Without the Subdirectories flag the iterator stays in this one folder. An exception from
  // `visit` would end the walk, so visitors that can fail catch their own and the remaining files
  // still get their turn.
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    QFileInfo info = it.fileInfo();
    visit(info);
  }
}

// The file's length; throws when it cannot be read.
qint64 lengthOf(QFileInfo& info) {
  // QFileInfo may answer from cached attributes; the refresh makes a file that vanished after the
  // listing show up as gone.
  info.refresh();
  if (!info.exists()) throw FileSystemError(QStringLiteral("the file is gone"));
  return info.size();
}

// Milliseconds since the epoch, to be compared with the clock's. An unreadable time throws, so the
// callers skip the file instead of taking it for a very old one.
qint64 modifiedMsOf(QFileInfo& info) {
  const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
  if (!modified.isValid()) throw FileSystemError(QStringLiteral("no modification time"));
  return modified.toMSecsSinceEpoch();
}

// Throws when the file could not be removed, which keeps the callers' counts right: they add a
// file only after this returns.
void removeFile(const QString& path) {
  QFile file(path);
  if (!file.remove()) throw FileSystemError(file.errorString());
}

struct Totals {
  int files = 0;
  qint64 bytes = 0;
};

// Worker side of getCacheSize.
Totals measure(const QString& folder) {
  Totals totals;
  forEachFile(folder, [&totals](QFileInfo& info) {
    try {
      // The length is read before either total changes, so a file that cannot be read adds to
      // neither.
      const qint64 length = lengthOf(info);
      totals.bytes += length;
      ++totals.files;
    } catch (...) {
      qDebug().noquote() << "⚠️ Failed to get file size " + info.filePath() + ": " +
                                describe(std::current_exception());
    }
  });
  qDebug().noquote() << QStringLiteral("📊 Cache stats: %1 files, total size %2 MB")
                            .arg(totals.files)
                            .arg(ImageCacheManager::toMiB(totals.bytes));
  return totals;
}

// Counts files by listing alone, including those whose length cannot be read, so the result can be
// higher than the file count of measure().
int countFiles(const QString& folder) {
  int count = 0;
  forEachFile(folder, [&count](QFileInfo&) { ++count; });
  return count;
}

void removeExpired(const QString& folder, qint64 nowMs) {
  int deleted = 0;
  qint64 freed = 0;
  forEachFile(folder, [&](QFileInfo& info) {
    try {
      // A file exactly kExpiryMs old is kept, and so is one dated in the future, whose age comes
      // out negative.
      if (nowMs - modifiedMsOf(info) <= ImageCacheManager::kExpiryMs) return;
      // Has to come before the removal, as there is no length to read afterwards. If it fails, the
      // file is left in place.
      const qint64 length = lengthOf(info);
      removeFile(info.filePath());
      ++deleted;
      freed += length;
      qDebug().noquote() << "🗑️ Deleted expired cache: " + info.filePath();
    } catch (...) {
      qDebug().noquote() << "⚠️ Error processing file " + info.filePath() + ": " +
                                describe(std::current_exception());
    }
  });
  if (deleted == 0)
    qDebug().noquote() << "✨ No expired cache to clean";
  else
    qDebug().noquote() << QStringLiteral("🧹 Cleaning complete: Deleted %1 files, freed %2 MB")
                              .arg(deleted)
                              .arg(ImageCacheManager::toMiB(freed));
}

// Deletes files from the least recently modified on until the folder is down to kCleanTargetBytes.
// It does not check kMaxCacheBytes; that is up to checkAndCleanCache.
void removeOldest(const QString& folder) {
  std::vector<FileWithStat> files;
  forEachFile(folder, [&files](QFileInfo& info) {
    try {
      const qint64 modified = modifiedMsOf(info);
      // The times are gathered once, so the sort compares fixed values and not a folder that may
      // change meanwhile. A file whose time or length cannot be read is not a candidate for
      // deletion.
      files.push_back({info.filePath(), modified, lengthOf(info)});
    } catch (...) {
      qDebug().noquote() << "⚠️ Failed to get file stats " + info.filePath() + ": " +
                                describe(std::current_exception());
    }
  });
  // Oldest first; the order among files with equal times is not defined.
  std::sort(files.begin(), files.end(),
            [](const FileWithStat& a, const FileWithStat& b) { return a.modifiedMs < b.modifiedMs; });
  qint64 current = measure(folder).bytes;
  int deleted = 0;
  for (const FileWithStat& file : files) {
    // Checked before each deletion. With a total of 100, a target of 80 and lengths 15, 10 and 5
    // from the oldest on, the total goes to 85, then 75, and the third file stays.
    if (current <= ImageCacheManager::kCleanTargetBytes) break;
    try {
      QFileInfo info(file.path);
      // Read again because the file may have changed since it was listed; what is subtracted is
      // the length at deletion.
      const qint64 length = lengthOf(info);
      removeFile(file.path);
      // Reached only after a successful removal. A file that cannot be deleted leaves the total as
      // it was, and the loop makes up for it with the next newer file.
      current -= length;
      ++deleted;
      qDebug().noquote() << "🗑️ Deleted old cache file: " + file.path;
    } catch (...) {
      qDebug().noquote() << "⚠️ Failed to delete file " + file.path + ": " + describe(std::current_exception());
    }
  }
  if (deleted > 0) qDebug().noquote() << QStringLiteral("🧹 Clean old files complete: Deleted %1 files").arg(deleted);
}

// Removes the plain files whatever their age; the folder itself and any subfolders stay, so State
// remains valid. A file that cannot be deleted is logged and passed over.
void removeAll(const QString& folder) {
  int deleted = 0;
  qint64 freed = 0;
  forEachFile(folder, [&](QFileInfo& info) {
    try {
      const qint64 length = lengthOf(info);
      removeFile(info.filePath());
      ++deleted;
      freed += length;
    } catch (...) {
      qDebug().noquote() << "⚠️ Failed to delete file " + info.filePath() + ": " +
                                describe(std::current_exception());
    }
  });
  qDebug().noquote() << QStringLiteral("🧹 Clear all cache complete: Deleted %1 files, freed %2 MB")
                            .arg(deleted)
                            .arg(ImageCacheManager::toMiB(freed));
}

// The one way file work here gets onto the worker. A job should own all it uses, which is why the
// callers capture the path by value.
template <typename R>
QCoro::Task<R> onWorker(std::function<R()> job) {
  co_return co_await runOnWorker<R>(nullptr, std::move(job));
}

}  // namespace

ImageCacheManager::State& ImageCacheManager::state() {
  return AppContext::current().get<State>();
}

// Two decimals: 1572864 bytes give "1.50".
QString ImageCacheManager::toMiB(qint64 bytes) {
  return QString::number(double(bytes) / kBytesPerMiB, 'f', 2);
}

// Returns at once after an earlier success. With no support folder it returns without an error and
// leaves the flag unset, so a later call tries again; a folder that cannot be created makes it
// throw.
QCoro::Task<void> ImageCacheManager::initialize() {
  if (state().initialized) co_return;
  try {
    std::optional<QString> support;
    // A source set in State takes the place of the platform lookup.
    if (const SupportPathSource& source = state().supportPath)
      support = source();
    else
      support = co_await getSupportPathOrNull();
    if (!support) co_return;
    const QString folder = QDir::cleanPath(*support + u'/' + kFolderName);
    state().folder = folder;
    // Runs on the worker. The result tells whether the folder was already there and only chooses
    // the log line.
    std::function<bool()> make = [folder] {
      if (QFileInfo(folder).isDir()) return true;
      if (!QDir().mkpath(folder))
        throw FileSystemError(QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(folder)));
      return false;
    };
    const bool existed = co_await onWorker<bool>(std::move(make));
    if (existed)
      qDebug().noquote() << "📁 Cache directory already exists: " + folder;
    else
      qDebug().noquote() << "📁 Creating cache directory: " + folder;
    // Set only once the folder is known to exist; `folder` is filled in earlier, so it is no proof
    // by itself.
    state().initialized = true;
    qDebug().noquote() << "✅ ImageCacheManager initialized";
  } catch (...) {
    qDebug().noquote() << "❌ ImageCacheManager initialization failed: " + describe(std::current_exception());
    throw;
  }
}

QCoro::Task<QString> ImageCacheManager::getCacheDirectory() {
  if (!state().initialized) co_await initialize();
  const std::optional<QString> folder = state().folder;
  // initialize() can return normally without a folder, so success has to be checked here and not
  // taken from the absence of an exception.
  if (!folder || !state().initialized) throw StateError(QStringLiteral("the image cache has no folder"));
  co_return *folder;
}

// Turns a missing folder into one log line and an empty result, so callers can give their own
// neutral answer. `operation` is the complete log prefix, with its closing colon and space, in
// UTF-8.
QCoro::Task<std::optional<QString>> ImageCacheManager::folderOrNone(const char* operation) {
  try {
    const QString folder = co_await getCacheDirectory();
    co_return folder;
  } catch (...) {
    qDebug().noquote() << QString::fromUtf8(operation) + describe(std::current_exception());
    co_return std::nullopt;
  }
}

// 0 stands for an empty cache as well as for a failed measurement; only the log tells them apart.
QCoro::Task<qint64> ImageCacheManager::getCacheSize() {
  try {
    const std::optional<QString> folder = co_await folderOrNone("❌ Failed to get cache size: ");
    if (!folder) co_return 0;
    std::function<Totals()> job = [path = *folder] { return measure(path); };
    const Totals totals = co_await onWorker<Totals>(std::move(job));
    co_return totals.bytes;
  } catch (...) {
    qDebug().noquote() << "❌ Failed to get cache size: " + describe(std::current_exception());
    co_return 0;
  }
}

QCoro::Task<int> ImageCacheManager::getCacheFileCount() {
  try {
    const std::optional<QString> folder = co_await folderOrNone("❌ Failed to get cache file count: ");
    if (!folder) co_return 0;
    std::function<int()> job = [path = *folder] { return countFiles(path); };
    const int count = co_await onWorker<int>(std::move(job));
    co_return count;
  } catch (...) {
    qDebug().noquote() << "❌ Failed to get cache file count: " + describe(std::current_exception());
    co_return 0;
  }
}

// The size and the count come from two separate walks, so they can disagree if files change in
// between. The byte total, the file count and the days are numbers; the other values are text.
QCoro::Task<Json> ImageCacheManager::getCacheStats() {
  try {
    const std::optional<QString> folder = co_await folderOrNone("❌ Failed to get cache stats: ");
    if (!folder) co_return Json::object();
    const qint64 totalSize = co_await getCacheSize();
    const int fileCount = co_await getCacheFileCount();
    const QString directory = co_await getCacheDirectory();
    Json stats = Json::object();
    stats["totalSize"] = totalSize;
    stats["totalSizeMB"] = toMiB(totalSize).toStdString();
    stats["fileCount"] = fileCount;
    stats["maxSizeMB"] = toMiB(kMaxCacheBytes).toStdString();
    // Computed in floating point with one decimal: a cache at a quarter of its limit gives "25.0".
    // Above the limit the figure exceeds 100.
    stats["usagePercentage"] =
        QString::number(double(totalSize) * 100.0 / double(kMaxCacheBytes), 'f', 1).toStdString();
    stats["cacheDirectory"] = directory.toStdString();
    stats["expirationDays"] = kExpirationDays;
    co_return stats;
  } catch (...) {
    qDebug().noquote() << "❌ Failed to get cache stats: " + describe(std::current_exception());
    co_return Json::object();
  }
}

QCoro::Task<void> ImageCacheManager::checkAndCleanCache() {
  try {
    const qint64 size = co_await getCacheSize();
    // A size equal to the limit is still normal. A failed measurement arrives as 0 and ends here
    // too, with nothing deleted.
    if (size <= kMaxCacheBytes) {
      qDebug().noquote() << "✅ Cache size normal: " + toMiB(size) + " MB";
      co_return;
    }
    qDebug().noquote() << "⚠️ Cache size exceeded (" + toMiB(size) + " MB), cleaning...";
    co_await cleanExpiredCache();
    // Measured again because the cleaning step reports no result. Each step is awaited, so this
    // sees the folder after the expired files are gone, and newer files are touched only if that
    // was not enough.
    const qint64 afterExpired = co_await getCacheSize();
    if (afterExpired > kMaxCacheBytes) co_await cleanOldestFiles();
    const qint64 after = co_await getCacheSize();
    qDebug().noquote() << "✅ Cache cleaning complete, current size: " + toMiB(after) + " MB";
  } catch (...) {
    qDebug().noquote() << "❌ Failed to check and clean cache: " + describe(std::current_exception());
  }
}

QCoro::Task<void> ImageCacheManager::cleanExpiredCache() {
  try {
    // Read once, before the waits, and handed to the job: every file is judged against the same
    // moment and the worker does not need the context's clock.
    const qint64 nowMs = Clock::current().nowMs();
    const std::optional<QString> folder = co_await folderOrNone("❌ Failed to clean expired cache: ");
    if (!folder) co_return;
    std::function<void()> job = [path = *folder, nowMs] { removeExpired(path, nowMs); };
    co_await onWorker<void>(std::move(job));
  } catch (...) {
    qDebug().noquote() << "❌ Failed to clean expired cache: " + describe(std::current_exception());
  }
}

// Can be called by itself; it then trims to the target even when the cache is below its limit.
QCoro::Task<void> ImageCacheManager::cleanOldestFiles() {
  try {
    const std::optional<QString> folder = co_await folderOrNone("❌ Failed to clean oldest files: ");
    if (!folder) co_return;
    std::function<void()> job = [path = *folder] { removeOldest(path); };
    co_await onWorker<void>(std::move(job));
  } catch (...) {
    qDebug().noquote() << "❌ Failed to clean oldest files: " + describe(std::current_exception());
  }
}

// The folder and the initialized flag are kept, so the cache can be used again without another
// initialize().
QCoro::Task<void> ImageCacheManager::clearAllCache() {
  try {
    const std::optional<QString> folder = co_await folderOrNone("❌ Failed to clear all cache: ");
    if (!folder) co_return;
    std::function<void()> job = [path = *folder] { removeAll(path); };
    co_await onWorker<void>(std::move(job));
  } catch (...) {
    qDebug().noquote() << "❌ Failed to clear all cache: " + describe(std::current_exception());
  }
}

}  // namespace maralen
