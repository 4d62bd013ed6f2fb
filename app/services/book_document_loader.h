#pragma once

#include "documents/reader_document.h"

#include <QHash>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace maralen {

class BookService;
class ImageDownloader;

// How a book's document reached the reader, and what of the book's folder
// was made on the way.
struct BookDocumentLoad {
  enum class Status {
    // `document` and `indexMap` hold the decoded document.
    Loaded,
    // No support folder: there is nowhere to read from.
    NoStorage,
    // `error`: the folders, the download or the read failed. A file that
    // could not be read stays where it is.
    Failed,
    // `error`: the content is not a document (not UTF-8, not JSON, not of
    // a document's shape), also in the one fresh copy fetched for it.
    Unreadable,
    // The owner stopped wanting the document between two steps.
    Abandoned,
  };

  Status status = Status::Failed;
  // The book's folder, once made.
  std::optional<QString> folder;
  std::shared_ptr<ImageDownloader> images;
  // The document was on disk and marked downloaded in the library.
  bool markedDownloaded = false;
  // Unreadable content was thrown away and fetched once more.
  bool reloaded = false;
  std::optional<ReaderDocument> document;
  // Document index + 1 → list position.
  QHash<int, int> indexMap;
  QString error;
};

// Finds a book's folder, makes sure its document is on disk (downloading it
// when missing), and reads and decodes it on a worker. Content that does
// not decode is deleted and downloaded once more, as a broken copy is what
// a download repairs; a file that cannot be read (an I/O or permission
// failure) is never deleted, since it may hold the reader's underlines and
// edits.
class BookDocumentLoader {
 public:
  explicit BookDocumentLoader(std::shared_ptr<BookService> books);

  // The write-queue key that serialises rewrites of a book's document; a
  // load waits for the rewrites queued before it.
  static QString documentWriteKey(const QString& bookId);
  // Document index + 1 → list position, from the segments' own indices,
  // their sentences' and their parts'. Pure; safe on any thread.
  static QHash<int, int> indexMapOf(const QList<Segment>& segments);
  // Reads and decodes the document at `path`. Raises FileSystemError when
  // the file cannot be read and FormatError when its content is not a
  // document. Safe on any thread.
  static ReaderDocument readDocumentFile(const QString& path);
  // The user-facing text of a failure, without a leading "Exception: ".
  static QString failureText(std::exception_ptr error);

  // Loads book `bookId`, whose id is checked first. `wanted` is asked after
  // every wait; once it says no, the load ends as Abandoned.
  QCoro::Task<BookDocumentLoad> load(QString bookId, std::function<bool()> wanted = {});

 private:
  // Makes the folders and the picture downloader; gives the support folder,
  // none when there is none.
  QCoro::Task<std::optional<QString>> prepareFolder(QString bookId, BookDocumentLoad& load);
  // Downloads the document when it is missing and marks it downloaded.
  QCoro::Task<void> ensureDownloaded(QString bookId, QString path, BookDocumentLoad& load);
  // Reads and decodes on a worker; an exception tells why not.
  static QCoro::Task<void> decodeOnWorker(QString path, BookDocumentLoad& load, std::exception_ptr& failure);
  // Deletes a copy whose content did not decode and tells the library.
  QCoro::Task<void> discardUnreadable(QString bookId, QString path);

  std::shared_ptr<BookService> books_;
};

}  // namespace maralen
