#include "storage/content_cache_store_io.h"

#include "platform/app_paths.h"
#include "storage/atomic_file.h"
#include "storage/file_system_error.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUrl>

#include <array>
#include <vector>

namespace maralen {
namespace {

constexpr std::array kContentCachePrefixes = {
    u"offline.home_snapshot.", u"offline.home_preview.",   u"offline.bookshelf_snapshot.",
    u"article.cache.",         u"media.catalog.snapshot.", u"media.uploaded_videos.",
    u"cached_books",
};

const QString kJsonSuffix = QStringLiteral(".json");

// Keeps UI-thread decoding in slices, so a folder of many small files does
// not hold the event loop for long.
constexpr qsizetype kDecodeSliceBytes = 256 * 1024;

// The content cache's own worker: one thread that stays, so a write never
// waits for a thread to be made, and file operations never overlap.
// It belongs to the application context, which waits for its work when it
// ends.
struct IoPool {
  QThreadPool pool;
  IoPool() {
    pool.setMaxThreadCount(1);
    pool.setExpiryTimeout(-1);
  }
};

QThreadPool* ioPool() {
  return &AppContext::current().get<IoPool>().pool;
}

struct FoundFile {
  QString key;
  QByteArray bytes;
};

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

// Runs on a worker: lists the folder without following links and reads
// every file that holds a content-cache key under its own name.
std::vector<FoundFile> readFolder(const QString& folder) {
  const QFileInfo info(folder);
  if (!info.isDir() || !info.isReadable())
    throw FileSystemError(QStringLiteral("cannot list %1").arg(FileContentCacheStore::kFolderName));
  std::vector<FoundFile> found;
  const QDir dir(folder);
  const QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
  for (const QString& name : names) {
    const QString encoded = name.chopped(kJsonSuffix.size());
    const QString key = QUrl::fromPercentEncoding(encoded.toUtf8());
    // Only the name the store itself would give the key counts: any other
    // spelling is somebody else's file.
    if (!isFileContentCacheKey(key) || contentCacheFileName(key) != name) continue;
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
      qWarning() << "[ContentCache] skipped an unreadable file:" << name;
      continue;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
      qWarning() << "[ContentCache] skipped an unreadable file:" << name;
      continue;
    }
    found.push_back({key, std::move(bytes)});
  }
  return found;
}

}  // namespace

bool isFileContentCacheKey(const QString& key) {
  for (const char16_t* prefix : kContentCachePrefixes)
    if (key.startsWith(QStringView(prefix))) return true;
  return false;
}

QString contentCacheFileName(const QString& key) {
  // QUrl keeps A-Z a-z 0-9 - . _ ~ as they are; a URI component also keeps
  // ! * ' ( ).
  return QString::fromLatin1(QUrl::toPercentEncoding(key, QByteArrayLiteral("!*'()"))) + kJsonSuffix;
}

FileContentCacheStore::FileContentCacheStore(QString folder, std::shared_ptr<KvStore> wrapped)
    : folder_(std::move(folder)), wrapped_(std::move(wrapped)) {}

QString FileContentCacheStore::filePath(const QString& key) const {
  return QDir(folder_).filePath(contentCacheFileName(key));
}

QCoro::Task<std::shared_ptr<FileContentCacheStore>> FileContentCacheStore::create(QString folder, RemoveKeys removeKeys,
                                                                                  std::shared_ptr<KvStore> wrapped) {
  if (!QDir().mkpath(folder))
    throw FileSystemError(QStringLiteral("cannot make %1").arg(QString::fromLatin1(kFolderName)));
  std::shared_ptr<FileContentCacheStore> store(new FileContentCacheStore(folder, wrapped));

  auto read = [folder] { return readFolder(folder); };
  std::vector<FoundFile> found = co_await runOnWorker<std::vector<FoundFile>>(ioPool(), read);
  qsizetype decodedSinceYield = 0;
  for (FoundFile& file : found) {
    std::optional<QString> text;
    if (file.bytes.size() <= kWorkerThreshold) {
      text = decodeUtf8(file.bytes);
      decodedSinceYield += file.bytes.size();
      if (decodedSinceYield >= kDecodeSliceBytes) {
        decodedSinceYield = 0;
        co_await yieldToEventLoop();
      }
    } else {
      QByteArray bytes = std::exchange(file.bytes, {});
      auto decode = [bytes] { return decodeUtf8(bytes); };
      text = co_await runOnWorker<std::optional<QString>>(ioPool(), decode);
    }
    if (!text) {
      qWarning() << "[ContentCache] skipped a file that is not UTF-8:" << contentCacheFileName(file.key);
      continue;
    }
    store->memory_.insert(file.key, std::move(*text));
  }

  // Content that an earlier version kept in the preferences moves into files.
  QStringList moved;
  for (const QString& key : wrapped->getKeys()) {
    if (!isFileContentCacheKey(key)) continue;
    const std::optional<QString> text = wrapped->getString(key);
    if (!text) continue;
    try {
      if (!store->memory_.contains(key)) {
        co_await store->writeFile(key, *text);
        store->memory_.insert(key, *text);
      }
      moved.append(key);
    } catch (const std::exception& error) {
      qWarning() << "[ContentCache] could not move a preference into its file:" << error.what();
    }
  }
  if (!moved.isEmpty() && removeKeys) {
    try {
      co_await removeKeys(moved);
    } catch (const std::exception& error) {
      qWarning() << "[ContentCache] could not remove moved preferences:" << error.what();
    }
  }
  co_return store;
}

QCoro::Task<void> FileContentCacheStore::writeFile(QString key, QString value) {
  const QString path = filePath(key);
  if (value.size() <= kWorkerThreshold) {
    const QByteArray bytes = value.toUtf8();
    auto write = [path, bytes] { AtomicFile::write(path, bytes); };
    co_await runOnWorker<void>(ioPool(), write);
  } else {
    auto encodeAndWrite = [path, value] { AtomicFile::writeUtf8(path, value); };
    co_await runOnWorker<void>(ioPool(), encodeAndWrite);
  }
}

QCoro::Task<bool> FileContentCacheStore::writeTurn(QString key, QString value) {
  co_await writeFile(key, value);
  memory_.insert(key, std::move(value));
  co_return true;
}

QCoro::Task<bool> FileContentCacheStore::removeTurn(QString key) {
  const QString path = filePath(key);
  auto deleteFile = [path] {
    QFile file(path);
    if (file.exists() && !file.remove())
      throw FileSystemError(QStringLiteral("cannot delete %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
  };
  co_await runOnWorker<void>(ioPool(), deleteFile);
  memory_.remove(key);
  if (wrapped_->getKeys().contains(key)) {
    if (!co_await wrapped_->remove(key)) co_return false;
  }
  co_return true;
}

std::optional<QString> FileContentCacheStore::getString(const QString& key) const {
  auto it = memory_.constFind(key);
  if (it != memory_.constEnd()) return it.value();
  return wrapped_->getString(key);
}

QCoro::Task<bool> FileContentCacheStore::setString(QString key, QString value) {
  if (!isFileContentCacheKey(key)) return wrapped_->setString(std::move(key), std::move(value));
  std::shared_ptr<FileContentCacheStore> self = shared_from_this();
  return queue_.run<bool>([self, key, value]() { return self->writeTurn(key, value); });
}

QCoro::Task<bool> FileContentCacheStore::remove(QString key) {
  if (!isFileContentCacheKey(key)) return wrapped_->remove(std::move(key));
  std::shared_ptr<FileContentCacheStore> self = shared_from_this();
  return queue_.run<bool>([self, key]() { return self->removeTurn(key); });
}

QSet<QString> FileContentCacheStore::getKeys() const {
  QSet<QString> keys = wrapped_->getKeys();
  for (auto it = memory_.constBegin(); it != memory_.constEnd(); ++it) keys.insert(it.key());
  return keys;
}

std::optional<qint64> FileContentCacheStore::getInt(const QString& key) const {
  return wrapped_->getInt(key);
}
QCoro::Task<bool> FileContentCacheStore::setInt(QString key, qint64 value) {
  return wrapped_->setInt(std::move(key), value);
}
std::optional<double> FileContentCacheStore::getDouble(const QString& key) const {
  return wrapped_->getDouble(key);
}
QCoro::Task<bool> FileContentCacheStore::setDouble(QString key, double value) {
  return wrapped_->setDouble(std::move(key), value);
}
std::optional<bool> FileContentCacheStore::getBool(const QString& key) const {
  return wrapped_->getBool(key);
}
QCoro::Task<bool> FileContentCacheStore::setBool(QString key, bool value) {
  return wrapped_->setBool(std::move(key), value);
}
std::optional<QStringList> FileContentCacheStore::getStringList(const QString& key) const {
  return wrapped_->getStringList(key);
}
QCoro::Task<bool> FileContentCacheStore::setStringList(QString key, QStringList value) {
  return wrapped_->setStringList(std::move(key), std::move(value));
}

QCoro::Task<std::shared_ptr<KvStore>> withNativeContentCache(std::shared_ptr<SharedPrefsStore> preferences) {
  const QString folder =
      QDir(AppPaths::applicationSupport()).filePath(QString::fromLatin1(FileContentCacheStore::kFolderName));
  // The preferences write after each removal; yielding every fourth keeps a
  // large move from holding the event loop.
  FileContentCacheStore::RemoveKeys removeKeys = [preferences](QStringList keys) -> QCoro::Task<void> {
    int removed = 0;
    for (const QString& key : keys) {
      co_await preferences->remove(key);
      if (++removed % 4 == 0) co_await yieldToEventLoop();
    }
  };
  try {
    std::shared_ptr<FileContentCacheStore> store =
        co_await FileContentCacheStore::create(folder, std::move(removeKeys), preferences);
    co_return store;
  } catch (const std::exception& error) {
    qWarning() << "[ContentCache] the content cache is unavailable; content stays in the preferences:" << error.what();
  }
  co_return preferences;
}

}  // namespace maralen
