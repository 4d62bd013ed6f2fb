#include "storage/content_cache_store_io.h"

#include "platform/app_paths.h"
#include "storage/atomic_file.h"
#include "storage/file_system_error.h"
#include "storage/storage_worker.h"
#include "storage/utf8_text.h"
#include "storage/worker_job.h"
#include "utils/app_context.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QThreadPool>
#include <QUrl>
#include <QtEndian>

#include <array>
#include <vector>

#include <zlib.h>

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

// The stores' one worker: a write never waits for a thread to be made, and
// file operations never overlap.
QThreadPool* ioPool() {
  return StorageWorker::pool();
}

using FoundFile = FileContentCacheStore::FolderFile;

// A value file is the value's text in UTF-8 and nothing else; it is
// replaced through a flushed companion and a rename, so a crash never
// leaves half of one. Files of the version before carry a header in front
// of the text: its length in bytes and its CRC-32. They are still read (and
// checked), and written plain again at the next write of their key. 0xFF
// never begins UTF-8 text, so the two are told apart by the first byte.
const QByteArray kHeaderMagic("\xffMRLNCC\x01", 8);
constexpr qsizetype kHeaderSize = 8 + 8 + 4;  // magic, length, checksum

quint32 crcOf(quint32 crc, QByteArrayView bytes) {
  // zlib takes at most 4 GiB at a time.
  constexpr qsizetype kStep = qsizetype(1) << 30;
  for (qsizetype at = 0; at < bytes.size(); at += kStep) {
    const QByteArrayView chunk = bytes.sliced(at, std::min(kStep, bytes.size() - at));
    crc = quint32(crc32(uLong(crc), reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size())));
  }
  return crc;
}

// Encodes the text chunk by chunk, so that a large text needs no second
// copy of itself in memory.
bool writePlain(QFile& file, const QString& text) {
  constexpr qsizetype kChunk = 64 * 1024;
  // The encoder keeps a surrogate pair that straddles two chunks whole.
  QStringEncoder encoder(QStringEncoder::Utf8);
  for (qsizetype at = 0; at < text.size(); at += kChunk) {
    const QByteArray bytes = encoder.encode(QStringView(text).mid(at, kChunk));
    if (file.write(bytes) != bytes.size()) return false;
  }
  return true;
}

// The text of a value file, or why it cannot be used.
struct Decoded {
  std::optional<QString> text;
  QString problem;
};

Decoded decodeFile(const QByteArray& bytes) {
  QByteArrayView payload = bytes;
  if (bytes.startsWith('\xff')) {
    if (bytes.size() < kHeaderSize || !bytes.startsWith(kHeaderMagic))
      return {std::nullopt, QStringLiteral("its header is damaged")};
    const quint64 length = qFromLittleEndian<quint64>(bytes.constData() + 8);
    const quint32 crc = qFromLittleEndian<quint32>(bytes.constData() + 16);
    payload = QByteArrayView(bytes).sliced(kHeaderSize);
    if (length != quint64(payload.size()))
      return {std::nullopt, QStringLiteral("it holds %1 of %2 bytes").arg(payload.size()).arg(length)};
    if (crcOf(quint32(crc32(0L, nullptr, 0)), payload) != crc)
      return {std::nullopt, QStringLiteral("its checksum does not match")};
  }
  std::optional<QString> text = strictUtf8(payload);
  if (!text) return {std::nullopt, QStringLiteral("it is not UTF-8")};
  return {std::move(text), QString()};
}

// Runs on a worker: makes the folder when missing, lists it without
// following links and reads every file that holds a content-cache key under
// its own name.
std::vector<FoundFile> readFolderFiles(const QString& folder) {
  if (!QDir().mkpath(folder))
    throw FileSystemError(
        QStringLiteral("cannot make %1").arg(QString::fromLatin1(FileContentCacheStore::kFolderName)));
  const QFileInfo info(folder);
  if (!info.isDir() || !info.isReadable())
    throw FileSystemError(QStringLiteral("cannot list %1").arg(FileContentCacheStore::kFolderName));
  std::vector<FoundFile> found;
  const QDir dir(folder);
  // Companions left by writes that a crash cut short: their targets are
  // still whole, and nobody else writes here.
  for (const QString& name : dir.entryList({QStringLiteral("*.json.tmp")}, QDir::Files | QDir::Hidden | QDir::System)) {
    if (!QFile::remove(dir.filePath(name)))
      qWarning() << "[ContentCache] could not remove an unfinished write:" << name;
  }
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

FileContentCacheStore::FolderRead FileContentCacheStore::readFolder(QString folder) {
  auto read = [folder] { return readFolderFiles(folder); };
  return runOnWorker<std::vector<FolderFile>>(ioPool(), read);
}

QCoro::Task<std::shared_ptr<FileContentCacheStore>> FileContentCacheStore::create(QString folder, RemoveKeys removeKeys,
                                                                                  std::shared_ptr<KvStore> wrapped) {
  return create(folder, std::move(removeKeys), std::move(wrapped), readFolder(folder));
}

QCoro::Task<std::shared_ptr<FileContentCacheStore>> FileContentCacheStore::create(QString folder, RemoveKeys removeKeys,
                                                                                  std::shared_ptr<KvStore> wrapped,
                                                                                  FolderRead read) {
  std::vector<FoundFile> found = co_await read;
  std::shared_ptr<FileContentCacheStore> store(new FileContentCacheStore(folder, wrapped));
  qsizetype decodedSinceYield = 0;
  for (FoundFile& file : found) {
    Decoded decoded;
    if (file.bytes.size() <= kWorkerThreshold) {
      decoded = decodeFile(file.bytes);
      decodedSinceYield += file.bytes.size();
      if (decodedSinceYield >= kDecodeSliceBytes) {
        decodedSinceYield = 0;
        co_await yieldToEventLoop();
      }
    } else {
      QByteArray bytes = std::exchange(file.bytes, {});
      auto decode = [bytes] { return decodeFile(bytes); };
      decoded = co_await runOnWorker<Decoded>(ioPool(), decode);
    }
    if (!decoded.text) {
      // Left on disk for a later write of the key to replace.
      qWarning().noquote()
          << QStringLiteral("[ContentCache] skipped %1: %2").arg(contentCacheFileName(file.key), decoded.problem);
      continue;
    }
    store->memory_.insert(file.key, std::move(*decoded.text));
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

namespace {

// A folder (or anything else that is not a file) where the value file
// belongs fails that key alone, with a message that says so.
void requireFilePlace(const QString& path, const char* action) {
  const QFileInfo info(path);
  if (info.exists() && !info.isFile())
    throw FileSystemError(QStringLiteral("cannot %1 %2: something other than a file is in its place")
                              .arg(QString::fromLatin1(action), info.fileName()));
}

}  // namespace

QCoro::Task<void> FileContentCacheStore::writeFile(QString key, QString value) {
  const QString path = filePath(key);
  // Encoded on the worker whatever its size.
  auto encodeAndWrite = [path, value] {
    requireFilePlace(path, "write");
    AtomicFile::writeWith(path, [&value](QFile& file) { return writePlain(file, value); });
  };
  co_await runOnWorker<void>(ioPool(), encodeAndWrite);
}

QCoro::Task<void> FileContentCacheStore::writeTurn(QString key, QString value, StorageWorker::PendingWrite) {
  co_await writeFile(key, value);
  memory_.insert(key, std::move(value));
}

QCoro::Task<void> FileContentCacheStore::removeTurn(QString key, StorageWorker::PendingWrite) {
  const QString path = filePath(key);
  auto deleteFile = [path] {
    requireFilePlace(path, "delete");
    QFile file(path);
    if (file.exists() && !file.remove())
      throw FileSystemError(QStringLiteral("cannot delete %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
  };
  co_await runOnWorker<void>(ioPool(), deleteFile);
  memory_.remove(key);
  if (wrapped_->keys().contains(key)) co_await wrapped_->erase(key);
}

std::optional<KvValue> FileContentCacheStore::find(const QString& key, KvType as) const {
  if (as == KvType::String) {
    auto it = memory_.constFind(key);
    if (it != memory_.constEnd()) return it.value();
  }
  return wrapped_->find(key, as);
}

QCoro::Task<void> FileContentCacheStore::put(QString key, KvValue value) {
  const QString* text = std::get_if<QString>(&value);
  if (!text || !isFileContentCacheKey(key)) return wrapped_->put(std::move(key), std::move(value));
  std::shared_ptr<FileContentCacheStore> self = shared_from_this();
  StorageWorker::PendingWrite pending = StorageWorker::pendingWrite();
  return queue_.run<void>([self, key, value = *text, pending]() { return self->writeTurn(key, value, pending); });
}

QCoro::Task<void> FileContentCacheStore::erase(QString key) {
  if (!isFileContentCacheKey(key)) return wrapped_->erase(std::move(key));
  std::shared_ptr<FileContentCacheStore> self = shared_from_this();
  StorageWorker::PendingWrite pending = StorageWorker::pendingWrite();
  return queue_.run<void>([self, key, pending]() { return self->removeTurn(key, pending); });
}

QSet<QString> FileContentCacheStore::keys() const {
  QSet<QString> keys = wrapped_->keys();
  for (auto it = memory_.constBegin(); it != memory_.constEnd(); ++it) keys.insert(it.key());
  return keys;
}

QString nativeContentCacheFolder() {
  return QDir(AppPaths::applicationSupport()).filePath(QString::fromLatin1(FileContentCacheStore::kFolderName));
}

QCoro::Task<std::shared_ptr<KvStore>> withNativeContentCache(std::shared_ptr<SharedPrefsStore> preferences) {
  return withNativeContentCache(std::move(preferences), FileContentCacheStore::readFolder(nativeContentCacheFolder()));
}

QCoro::Task<std::shared_ptr<KvStore>> withNativeContentCache(std::shared_ptr<SharedPrefsStore> preferences,
                                                             FileContentCacheStore::FolderRead folderRead) {
  const QString folder = nativeContentCacheFolder();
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
        co_await FileContentCacheStore::create(folder, std::move(removeKeys), preferences, std::move(folderRead));
    co_return store;
  } catch (const std::exception& error) {
    qWarning() << "[ContentCache] the content cache is unavailable; content stays in the preferences:" << error.what();
  }
  co_return preferences;
}

}  // namespace maralen
