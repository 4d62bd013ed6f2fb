#pragma once

#include "models/book_model.h"
#include "models/download_result.h"
#include "platform/http_client.h"
#include "services/download_manager.h"
#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

// The book requests of one screen or service: the catalogue with three
// attempts and a preference cache, the signed-in user's own books read
// through a decoder that salvages cut-off answers, the local facts of a
// book (document on disk, reading progress, downloaded flag, no-content
// list), the download of a book's document with three attempts, and the
// deletion of a downloaded book.
//
// Each owner makes its own and disposes it; the downloads go through the
// process's one DownloadManager and finish even when the owner has gone.
// Whether a book is downloaded is read from the disk every time.
class BookService {
 public:
  static constexpr int kAttempts = 3;
  static constexpr qint64 kRequestTimeoutMs = 30'000;

  static const QString kNoContentMessage;       // "مازمۇن جوق"
  static const QString kCachedBooksListKey;     // "cached_books_list"
  static const QString kCachedBooksKey;         // "cached_books"
  static const QString kReadingProgressPrefix;  // "reading_progress_"
  static const QString kDownloadedPrefix;       // "book_downloaded_"
  static const QString kNoContentBooksKey;      // "no_content_books"

  // Its own chain: routing (6 s a try) over a non-raising account check
  // over a new platform client.
  BookService();
  explicit BookService(std::shared_ptr<HttpClient> client);
  // Disposes.
  ~BookService();
  BookService(const BookService&) = delete;
  BookService& operator=(const BookService&) = delete;

  // Closes the client; no request may be made afterwards.
  void dispose();

  // The app's catalogue with each book's local state, stored in the cache.
  // Three attempts 1 s and 2 s apart; after the third failure the cached
  // list, else "Failed to fetch books after 3 attempts: <last failure>".
  QCoro::Task<QList<BookModel>> getBooks();
  // Under both cache keys; failures are only logged.
  QCoro::Task<void> cacheBooks(QList<BookModel> books);
  // The cached list with its local state; empty on any failure.
  QCoro::Task<QList<BookModel>> loadCachedBooks();
  // Each book's downloaded flag (from one listing of the books folder) and
  // stored reading progress.
  QCoro::Task<QList<BookModel>> hydrateBooksLocalState(QList<BookModel> books);
  // The signed-in user's own books, not hydrated. Never fails: any failure,
  // a refused sign-in included, gives no books.
  QCoro::Task<QList<BookModel>> getMyBooks();

  // The document "books/<id>/segments/book_segments.json", or the older
  // "books/<id>.json", is on disk. False for an invalid id and on failure.
  QCoro::Task<bool> checkBookDownloaded(QString bookId);
  // "<support>/books/<id>", not made; nothing without a support folder.
  // Raises BookDocumentSecurityException for an invalid id.
  QCoro::Task<std::optional<QString>> getBookDirectory(QString bookId);
  // These never fail: a store that fails is logged, and reads give 0.0 or
  // false.
  QCoro::Task<void> updateDownloadStatus(QString bookId, bool downloaded);
  QCoro::Task<double> getReadingProgress(QString bookId);
  QCoro::Task<void> updateReadingProgress(QString bookId, double progress);
  QCoro::Task<bool> isBookNoContent(QString bookId);
  QCoro::Task<void> saveBookNoContentStatus(QString bookId);

  // The document, in up to three attempts 2 s and 4 s apart; the callback
  // hears each attempt's progress from 0. Fails with kNoContentMessage for
  // a book without content (making no request when it is known), else
  // after three failed attempts with "قايتا سىناپ كورىڭىز 3 次: <last>".
  QCoro::Task<void> downloadBook(QString bookId, std::function<void(double)> onProgress = {});
  // The same, with the progress records and the outcome in the result.
  QCoro::Task<DownloadResult> downloadBookWithProgress(QString bookId, DownloadProgressCallback onProgress = {});
  // Removes the book's folder (and the older single document file) and
  // clears its downloaded flag. Fails with "删除书籍失败: <failure>".
  QCoro::Task<void> deleteBook(QString bookId);

  const QString& baseUrl() const;

  // The address requested for a path or an address.
  static QString buildApiUrl(const QString& base, const QString& pathOrUrl);
  // The book objects of a "my books" answer: a list, or a list under
  // "items", "data" or "result"; the complete objects of a list whose end
  // was cut off. Never fails.
  static QList<Json> decodeBooksPayloadLenient(const QByteArray& body);
  static QList<Json> extractBooksFromDecoded(const Json& value);
  // The complete objects directly inside a list that begins `text`.
  static QList<Json> salvageTopLevelObjects(const QByteArray& text);
  // From the "[" that opens the list under the first of "items", "data"
  // and "result" to the end; the whole body when it begins with "[".
  static std::optional<QByteArray> extractBestEffortArrayRegion(const QByteArray& body);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace maralen
