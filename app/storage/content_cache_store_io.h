#pragma once

#include "storage/kv_store.h"
#include "storage/serial_queue.h"
#include "storage/shared_prefs_store.h"
#include "storage/storage_worker.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace maralen {

// Whether a key holds large cached content (offline snapshots, the article
// cache, media catalogue snapshots) that lives in a file of its own.
bool isFileContentCacheKey(const QString& key);

// The file name of a content-cache key: the key percent-encoded as a URI
// component (upper-case hexadecimal) followed by ".json".
QString contentCacheFileName(const QString& key);

// A decorator over the preferences store that keeps the value of every
// content-cache key in one file per key under "content_cache_v1", with a
// copy in memory; the files are encoded and written on the storage worker. Reads never touch the disk. Writes and
// removals of content-cache keys run one at a time in call order; a value becomes readable only once its file has been
// replaced. Every other key, and every non-text operation, goes to the wrapped store.
//
// A value file holds the value's text in UTF-8 and nothing else, replaced
// through a flushed companion and a rename so that a crash never cuts it
// short. Files that carry the length-and-checksum header of the version
// before are still read (a damaged one is skipped and reported at start)
// and are written plain at the next write of their key. Companions left
// behind by interrupted writes are removed at start.
class FileContentCacheStore final : public KvStore, public std::enable_shared_from_this<FileContentCacheStore> {
 public:
  static constexpr const char* kFolderName = "content_cache_v1";
  // Texts longer than this (UTF-16 units), and files larger than this
  // (bytes), are encoded and decoded on a worker.
  static constexpr qsizetype kWorkerThreshold = 65536;

  using RemoveKeys = std::function<QCoro::Task<void>(QStringList keys)>;

  // A file of the folder that holds a content-cache key under the name the
  // store gives it, as read from the disk.
  struct FolderFile {
    QString key;
    QByteArray bytes;
  };
  using FolderRead = QCoro::Task<std::vector<FolderFile>>;
  // Makes the folder when missing and reads its files on the storage
  // worker, removing the companions of writes a crash cut short. Fails when
  // the folder cannot be made or listed.
  static FolderRead readFolder(QString folder);

  // Loads the folder (made when missing), then moves the content-cache
  // texts still in the wrapped store into files and removes them there
  // through `removeKeys`. Fails only when the folder cannot be made or
  // listed; a file that cannot be read, checked or decoded is skipped,
  // reported and left alone.
  static QCoro::Task<std::shared_ptr<FileContentCacheStore>> create(QString folder, RemoveKeys removeKeys,
                                                                    std::shared_ptr<KvStore> wrapped);
  // The same over a read of `folder` (readFolder) started earlier, so that
  // the disk can answer while the wrapped store is still being made.
  static QCoro::Task<std::shared_ptr<FileContentCacheStore>> create(QString folder, RemoveKeys removeKeys,
                                                                    std::shared_ptr<KvStore> wrapped, FolderRead read);

  // A text read of a key held in memory answers from memory; every other
  // read goes to the wrapped store, as do writes of other keys or of
  // non-text values.
  std::optional<KvValue> find(const QString& key, KvType as) const override;
  QCoro::Task<void> put(QString key, KvValue value) override;
  QCoro::Task<void> erase(QString key) override;
  QSet<QString> keys() const override;

  const QString& folder() const { return folder_; }
  const std::shared_ptr<KvStore>& wrapped() const { return wrapped_; }

 private:
  FileContentCacheStore(QString folder, std::shared_ptr<KvStore> wrapped);

  QString filePath(const QString& key) const;
  QCoro::Task<void> writeFile(QString key, QString value);
  // Each turn holds its write pending until it has ended.
  QCoro::Task<void> writeTurn(QString key, QString value, StorageWorker::PendingWrite pending);
  QCoro::Task<void> removeTurn(QString key, StorageWorker::PendingWrite pending);

  QString folder_;
  std::shared_ptr<KvStore> wrapped_;
  QHash<QString, QString> memory_;
  SerialQueue queue_;
};

// The preferences candidate of the store factory: the content-cache store
// over `preferences` on "content_cache_v1" in the application-support
// folder, or `preferences` itself when that cannot be made.
QCoro::Task<std::shared_ptr<KvStore>> withNativeContentCache(std::shared_ptr<SharedPrefsStore> preferences);
// The same over a read of nativeContentCacheFolder() started earlier.
QCoro::Task<std::shared_ptr<KvStore>> withNativeContentCache(std::shared_ptr<SharedPrefsStore> preferences,
                                                             FileContentCacheStore::FolderRead folderRead);
// "content_cache_v1" in the application-support folder.
QString nativeContentCacheFolder();

}  // namespace maralen
