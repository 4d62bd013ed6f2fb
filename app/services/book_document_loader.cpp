/*
 * Brings a book's document from disk or download to a decoded object with an index map, and
 * reports the outcome as a status rather than by raising the failures it meets on the way. load()
 * prepares the folders, waits for queued rewrites of the same document, then makes sure the file
 * exists and decodes it on a worker. The steps write what they achieve straight into the one
 * BookDocumentLoad, so folder and picture downloader remain available after a later failure. The
 * kind of exception decides what follows: broken content earns one fresh copy, while a read error
 * leaves the file alone.
 */
#include "services/book_document_loader.h"

#include "platform/app_paths.h"
#include "services/book_repository.h"
#include "services/book_service.h"
#include "services/download_manager.h"
#include "services/image_downloader.h"
#include "services/reader_position_write_queue.h"
#include "storage/file_system_error.h"
#include "storage/worker_job.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>

namespace maralen {

namespace {

const QString kMissingContent = QStringLiteral("Кітап мазмұны табылмады");

struct Decoded {
  ReaderDocument document;
  QHash<int, int> indexMap;
};

// Content that is not a document, as opposed to a file that cannot be read.
bool isUnreadableContent(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const FileSystemError&) {
    return false;
  } catch (const FormatError&) {
    return true;
  } catch (const Json::exception&) {
    return true;
  } catch (...) {
    // An exception of unknown kind is not proof of broken content, so the caller keeps the file
    // instead of deleting it.
    return false;
  }
}

}  // namespace

BookDocumentLoader::BookDocumentLoader(std::shared_ptr<BookService> books) : books_(std::move(books)) {}

QString BookDocumentLoader::documentWriteKey(const QString& bookId) {
  return QStringLiteral("book-document:") + bookId;
}

QHash<int, int> BookDocumentLoader::indexMapOf(const QList<Segment>& segments) {
  QHash<int, int> map;
  const auto note = [&map](qint64 index, int position) {
    // Negative indices are skipped, and the upper bound keeps index + 1 within int. A segment at
    // position 2 with index 7 and sentences 8 and 9 gives the keys 8, 9 and 10, all leading to 2;
    // a repeated index leads to its last position.
    if (index >= 0 && index < INT_MAX) map.insert(int(index + 1), position);
  };
  for (int position = 0; position < segments.size(); ++position) {
    const Segment& segment = segments[position];
    note(segment.index, position);
    if (segment.sentences)
      for (const Sentence& sentence : *segment.sentences) note(sentence.index, position);
    if (segment.parts && segment.parts->is_array())
      for (const Json& part : *segment.parts) {
        if (!part.is_object()) continue;
        const auto it = part.find("index");
        if (it != part.end() && it->is_number_integer()) note(it->get<qint64>(), position);
      }
  }
  return map;
}

ReaderDocument BookDocumentLoader::readDocumentFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw FileSystemError(file.errorString());
  const QByteArray bytes = file.readAll();
  // readAll can return partial bytes when a read fails. Without this check they would fail to
  // decode, pass for broken content and get the file deleted.
  if (file.error() != QFileDevice::NoError) throw FileSystemError(file.errorString());
  return ReaderDocument::decode(bytes);
}

QString BookDocumentLoader::failureText(std::exception_ptr error) {
  QString text;
  try {
    std::rethrow_exception(error);
  } catch (const AppError& failure) {
    text = failure.message();
  } catch (const std::exception& failure) {
    text = QString::fromUtf8(failure.what());
  } catch (...) {
    text = QStringLiteral("unknown failure");
  }
  static const QString prefix = QStringLiteral("Exception: ");
  if (text.startsWith(prefix)) text.remove(0, prefix.size());
  return text;
}

QCoro::Task<BookDocumentLoad> BookDocumentLoader::load(QString bookId, std::function<bool()> wanted) {
  // An empty `wanted` means the document stays wanted. The lambda refers to the coroutine's own
  // parameter, which lives as long as the load does.
  const auto still = [&wanted] { return !wanted || wanted(); };
  BookDocumentLoad load;
  std::optional<QString> path;
  try {
    // Before the id reaches a path or an address.
    requireValidIdentifier(bookId);
    const std::optional<QString> support = co_await prepareFolder(bookId, load);
    if (!still()) {
      load.status = BookDocumentLoad::Status::Abandoned;
      co_return load;
    }
    if (!support) {
      load.status = BookDocumentLoad::Status::NoStorage;
      co_return load;
    }
    path = DownloadManager::documentPath(*support, bookId);
    // A rewrite of this document from an earlier screen lands first.
    const Completion<void> rewrite = ReaderPositionWriteQueue::waitFor(documentWriteKey(bookId));
    co_await rewrite;
  } catch (...) {
    load.status = BookDocumentLoad::Status::Failed;
    load.error = failureText(std::current_exception());
    co_return load;
  }

  // Runs at most twice. Unreadable content at attempt 0 is discarded and the loop goes round, so
  // ensureDownloaded finds no file and fetches one; unreadable content at attempt 1 ends the load.
  // `failure` is declared inside, so the second attempt starts without the first one's exception.
  for (int attempt = 0;; ++attempt) {
    std::exception_ptr failure;
    try {
      if (!still()) {
        load.status = BookDocumentLoad::Status::Abandoned;
        co_return load;
      }
      co_await ensureDownloaded(bookId, *path, load);
      if (!still()) {
        load.status = BookDocumentLoad::Status::Abandoned;
        co_return load;
      }
    } catch (...) {
      load.status = BookDocumentLoad::Status::Failed;
      load.error = failureText(std::current_exception());
      co_return load;
    }
    // Decoding a large document takes long: it runs on a worker.
    co_await decodeOnWorker(*path, load, failure);
    if (!failure) {
      load.status = BookDocumentLoad::Status::Loaded;
      co_return load;
    }
    load.error = failureText(failure);
    if (!isUnreadableContent(failure)) {
      // The file is there but could not be read: it is kept for the next
      // try, with whatever the reader marked in it.
      load.status = BookDocumentLoad::Status::Failed;
      co_return load;
    }
    if (attempt > 0) {
      load.status = BookDocumentLoad::Status::Unreadable;
      co_return load;
    }
    load.reloaded = true;
    co_await discardUnreadable(bookId, *path);
  }
}

QCoro::Task<std::optional<QString>> BookDocumentLoader::prepareFolder(QString bookId, BookDocumentLoad& load) {
  const std::optional<QString> support = co_await getSupportPathOrNull();
  if (!support) co_return std::nullopt;
  const QString folder = DownloadManager::bookFolder(*support, bookId);
  load.folder = folder;
  for (const QString& made : {folder, folder + QStringLiteral("/segments"), folder + QStringLiteral("/images")})
    if (!QDir().mkpath(made)) throw FileSystemError(QStringLiteral("Cannot create the folder %1").arg(made));
  load.images = ImageDownloader::forBook(*support, bookId);
  co_return support;
}

QCoro::Task<void> BookDocumentLoader::ensureDownloaded(QString bookId, QString path, BookDocumentLoad& load) {
  if (!QFileInfo::exists(path)) {
    // The local copy keeps the service alive for the whole download.
    const std::shared_ptr<BookService> books = books_;
    co_await books->downloadBook(bookId, [](double) {});
    if (!QFileInfo::exists(path)) throw AppError(kMissingContent);
  }
  // Also done for a file that was already there, which corrects a library record that had lost the
  // flag or the path. Fields left unset in the update are not given a value here.
  BookLocalUpdate update;
  update.localFilePath = path;
  update.isDownloaded = true;
  co_await BookRepository::instance().updateBookLocalState(bookId, update);
  load.markedDownloaded = true;
}

QCoro::Task<void> BookDocumentLoader::decodeOnWorker(QString path, BookDocumentLoad& load,
                                                     std::exception_ptr& failure) {
  try {
    // The path is captured by value because the lambda runs on another thread, and the map is
    // built there too, since it walks the whole document.
    auto decoding = runOnWorker<Decoded>(nullptr, [path] {
      Decoded decoded{readDocumentFile(path), {}};
      decoded.indexMap = indexMapOf(decoded.document.segments);
      return decoded;
    });
    Decoded decoded = co_await decoding;
    load.document = std::move(decoded.document);
    load.indexMap = std::move(decoded.indexMap);
  } catch (...) {
    // Handed out by reference because a coroutine cannot wait inside a catch block, and load() has
    // to wait for the discard that may follow. The document and map in `load` stay unset in this
    // case.
    failure = std::current_exception();
  }
}

QCoro::Task<void> BookDocumentLoader::discardUnreadable(QString bookId, QString path) {
  // A copy that cannot be removed is read again as it is, and stays
  // unreadable.
  if (QFileInfo::exists(path) && !QFile::remove(path)) co_return;
  const std::shared_ptr<BookService> books = books_;
  // Reached once the file is gone, so the library does not go on listing a download that no longer
  // exists.
  co_await books->updateDownloadStatus(bookId, false);
}

}  // namespace maralen
