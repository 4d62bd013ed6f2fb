/*
 * Fetches book lists over HTTP, keeps the last catalogue and small facts about books in the
 * preferences, and drives the download and deletion of documents on disk. The public methods
 * mostly forward to free coroutines in the unnamed namespace, which take plain values or a shared
 * pointer to the state rather than the object, so a suspended call does not need the object to
 * stay alive. A catalogue request fetches, adds local facts and rewrites the cache; when its
 * attempts run out it reads that cache and looks the local facts up again. Preferences that cannot
 * be opened are logged and replaced by defaults, so they do not fail a request. Disposal closes
 * the shared client, so requests must come before it.
 */
#include "services/book_service.h"

#include "config/api_config.h"
#include "services/book_remote_api.h"
#include "services/routing_http_client.h"
#include "storage/file_system_error.h"
#include "storage/prefs_store.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"
#include "utils/url_parts.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <exception>

namespace maralen {

// Serves both as the text callers receive and as a marker: download() searches failure texts for
// it to tell a book without content from a failure worth retrying.
const QString BookService::kNoContentMessage = QStringLiteral("مازمۇن جوق");
// This key and the next receive the same text on each cache write. Reading prefers this one and
// turns to the other only when this one is absent.
const QString BookService::kCachedBooksListKey = QStringLiteral("cached_books_list");
const QString BookService::kCachedBooksKey = QStringLiteral("cached_books");
// The book id is appended directly, so book "12" has its progress under "reading_progress_12".
const QString BookService::kReadingProgressPrefix = QStringLiteral("reading_progress_");
const QString BookService::kDownloadedPrefix = QStringLiteral("book_downloaded_");
// One string list holds the ids of all books without content, unlike the two prefixes above, which
// give each book its own key.
const QString BookService::kNoContentBooksKey = QStringLiteral("no_content_books");

// State shared between a BookService and its running requests. Catalogue and my-books coroutines
// hold their own shared pointer to it, so the base address and client outlive the service object
// while a request is suspended.
struct BookService::Core {
  QString base;
  std::shared_ptr<HttpClient> client;
  // Makes a second dispose() do nothing, which matters because the destructor calls it again after
  // an explicit call.
  bool disposed = false;
};

namespace {

using Core = BookService::Core;
using CorePtr = std::shared_ptr<Core>;

const QString kBooksPath = QStringLiteral("/api/Books?appId=kazakh_cyrillic");
const QString kMyBooksPath = QStringLiteral("/api/Book/my-books");
const QString kJsonType = QStringLiteral("application/json");

// noquote() stops Qt from putting the line in quotes and escaping its characters, which keeps
// non-Latin messages readable.
void log(const QString& line) {
  qWarning().noquote() << QStringLiteral("[BookService] ") + line;
}

// Must be called inside a catch handler; elsewhere std::current_exception() is null and there is
// no failure to describe.
QString describeCurrent() {
  return describeException(std::current_exception());
}

// Builds the GET request shared by both list endpoints. The address is taken by value so that the
// coroutine frame owns it while the token is awaited.
QCoro::Task<HttpRequest> authorizedGet(QUrl url) {
  HttpRequest request(QStringLiteral("GET"), url);
  request.headers().set(QStringLiteral("Accept"), kJsonType);
  request.headers().set(QStringLiteral("Content-Type"), kJsonType);
  const BookRemoteApi::AccessTokenProvider tokens = BookRemoteApi::storedAccessToken();
  const std::optional<QString> token = co_await tokens();
  // Without a token the request still goes out, only without the Authorization header; myBooks()
  // has its own message for a 401 answer.
  if (token && !token->isEmpty())
    request.headers().set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
  request.setDeadlineMs(BookService::kRequestTimeoutMs);
  co_return request;
}

// Searches within the header instead of comparing it whole, because a content type may carry
// parameters, as in "application/json; charset=utf-8", and its letter case is not fixed.
bool isJson(const StreamedResponse& response) {
  return response.headers().value(u"content-type").contains(kJsonType, Qt::CaseInsensitive);
}

// Turns a failure to open the preferences into an empty optional, so each caller picks its own
// fallback: 0.0, false, an empty list or no write.
QCoro::Task<std::optional<PrefsStore>> prefs() {
  try {
    PrefsStore store = co_await PrefsStore::getInstance();
    co_return store;
  } catch (...) {
    log(QStringLiteral("the preferences are not available: ") + describeCurrent());
    co_return std::nullopt;
  }
}

// Gives an empty optional for text that does not parse, which lets callers try another reading of
// it without handling exceptions.
std::optional<Json> tryDecode(const QByteArray& text) {
  try {
    return parseJsonBounded(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The ids with a document on disk, from one listing of the books folder.
QSet<QString> downloadedIds(const QString& support) {
  QSet<QString> ids;
  const QString books = DownloadManager::booksFolder(support);
  try {
    // Looks only at the direct entries of the books folder and leaves symbolic links out.
    QDirIterator it(books, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    while (it.hasNext()) {
      it.next();
      const QFileInfo info = it.fileInfo();
      const QString name = info.fileName();
      if (info.isFile()) {
        // Older layout: the file name without its five-character ending is the id, so "12.json"
        // gives "12".
        if (name.endsWith(QStringLiteral(".json"))) ids.insert(name.chopped(5));
      } else if (info.isDir() && QFileInfo::exists(it.filePath() + QStringLiteral("/segments/book_segments.json"))) {
        ids.insert(name);
      }
    }
  } catch (...) {
    // The ids found before the failure are kept, so a listing that breaks off can still mark some
    // books as downloaded.
    log(QStringLiteral("listing the books folder stopped: ") + describeCurrent());
  }
  return ids;
}

QCoro::Task<QList<BookModel>> hydrate(QList<BookModel> books) {
  // An empty list returns before the preferences are opened or the folder is listed.
  if (books.isEmpty()) co_return books;
  const std::optional<PrefsStore> store = co_await prefs();
  const std::optional<QString> support = co_await DownloadManager::supportFolder();
  // Listing once before the loop turns each book's check into a set lookup instead of separate
  // disk probes. Without a support folder no book counts as downloaded.
  const QSet<QString> downloaded = support ? downloadedIds(*support) : QSet<QString>();
  for (BookModel& book : books) {
    book.readingProgress = store ? store->getDouble(BookService::kReadingProgressPrefix + book.id).value_or(0.0) : 0.0;
    // An id that is not a valid identifier is reported as not downloaded even if an entry of that
    // name exists, matching isDownloaded().
    book.isDownloaded = validIdentifier(book.id) && downloaded.contains(book.id);
  }
  co_return books;
}

// Skips bad records one at a time, so a single unreadable book does not cost the whole list. The
// second argument only words the log line.
QList<BookModel> readBookList(const Json& list, const QString& what) {
  QList<BookModel> books;
  for (const Json& element : list) {
    if (!element.is_object()) continue;
    try {
      books.append(BookModel::fromJson(element, RecordOrigin::Server));
    } catch (const std::exception& error) {
      log(QStringLiteral("skipping an unreadable %1 record: %2").arg(what, QString::fromUtf8(error.what())));
    }
  }
  return books;
}

QCoro::Task<std::optional<QString>> bookDirectory(QString bookId) {
  // The id becomes part of a path, so it is checked before any path is built. The exception
  // reaches the caller when the task is awaited.
  requireValidIdentifier(bookId);
  const std::optional<QString> support = co_await DownloadManager::supportFolder();
  if (!support) co_return std::nullopt;
  co_return DownloadManager::bookFolder(*support, bookId);
}

QCoro::Task<bool> isDownloaded(QString bookId) {
  try {
    if (!validIdentifier(bookId)) co_return false;
    const std::optional<QString> support = co_await DownloadManager::supportFolder();
    if (!support) co_return false;
    // The folder layout is tried first, then the older single file; either one is enough.
    if (QFileInfo::exists(DownloadManager::documentPath(*support, bookId))) co_return true;
    co_return QFileInfo::exists(DownloadManager::legacyDocumentPath(*support, bookId));
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<double> readingProgressOf(QString bookId) {
  const std::optional<PrefsStore> store = co_await prefs();
  if (!store) co_return 0.0;
  co_return store->getDouble(BookService::kReadingProgressPrefix + bookId).value_or(0.0);
}

QCoro::Task<void> setDownloaded(QString bookId, bool downloaded) {
  try {
    std::optional<PrefsStore> store = co_await prefs();
    if (!store) co_return;
    const QString key = BookService::kDownloadedPrefix + bookId;
    const bool stored = co_await store->setBool(key, downloaded);
    if (!stored) log(QStringLiteral("the downloaded flag of %1 was not stored").arg(bookId));
  } catch (...) {
    log(QStringLiteral("the downloaded flag of %1 was not stored: %2").arg(bookId, describeCurrent()));
  }
}

QCoro::Task<bool> noContent(QString bookId) {
  const std::optional<PrefsStore> store = co_await prefs();
  if (!store) co_return false;
  co_return store->getStringList(BookService::kNoContentBooksKey).value_or(QStringList()).contains(bookId);
}

QCoro::Task<void> markNoContent(QString bookId) {
  try {
    std::optional<PrefsStore> store = co_await prefs();
    if (!store) co_return;
    QStringList ids = store->getStringList(BookService::kNoContentBooksKey).value_or(QStringList());
    // Keeps each id in the list once and avoids a needless write when the book is already marked.
    if (ids.contains(bookId)) co_return;
    ids.append(bookId);
    const QString key = BookService::kNoContentBooksKey;
    const bool stored = co_await store->setStringList(key, ids);
    if (!stored) log(QStringLiteral("the no-content list was not stored"));
  } catch (...) {
    log(QStringLiteral("the no-content list was not stored: ") + describeCurrent());
  }
}

QCoro::Task<void> storeCache(QList<BookModel> books) {
  try {
    Json list = Json::array();
    for (const BookModel& book : books) list.push_back(book.toJson());
    // The whole text is built before the store is opened, so a failure while serializing leaves
    // the previous cache as it was.
    const QString text = QString::fromUtf8(dumpJson(list));
    std::optional<PrefsStore> store = co_await prefs();
    if (!store) co_return;
    for (const QString& key : {BookService::kCachedBooksListKey, BookService::kCachedBooksKey}) {
      const bool stored = co_await store->setString(key, text);
      // A write that reports false is logged and the loop goes on to the other key; an exception
      // ends the loop.
      if (!stored) log(QStringLiteral("the book cache %1 was not stored").arg(key));
    }
  } catch (...) {
    log(QStringLiteral("the book cache was not stored: ") + describeCurrent());
  }
}

QCoro::Task<QList<BookModel>> loadCache() {
  QList<BookModel> books;
  try {
    const std::optional<PrefsStore> store = co_await prefs();
    if (store) {
      std::optional<QString> text = store->getString(BookService::kCachedBooksListKey);
      // The second key is consulted only when the first is absent. An empty or undecodable text
      // under the first key gives an empty list.
      if (!text) text = store->getString(BookService::kCachedBooksKey);
      if (text && !text->isEmpty()) {
        const std::optional<Json> decoded = tryDecode(text->toUtf8());
        if (decoded && decoded->is_array()) books = readBookList(*decoded, QStringLiteral("cached book"));
      }
    }
  } catch (...) {
    log(QStringLiteral("the book cache cannot be read: ") + describeCurrent());
    // Drops whatever was read before the failure, so the result is not a partial list.
    books.clear();
  }
  // Progress and downloaded state may have changed since the cache was written, so both are
  // replaced with current values.
  QList<BookModel> hydrated = co_await hydrate(std::move(books));
  co_return hydrated;
}

// One catalogue attempt.
QCoro::Task<QList<BookModel>> fetchCatalogue(CorePtr core) {
  const QUrl url(BookService::buildApiUrl(core->base, kBooksPath));
  HttpRequest request = co_await authorizedGet(url);
  StreamedResponse response = co_await core->client->send(std::move(request));
  if (response.statusCode() != 200) {
    // The status is copied before the response is cancelled. Cancelling gives up the unread body
    // before the exception leaves this attempt.
    const int status = response.statusCode();
    response.cancel();
    throw AppError(QStringLiteral("Failed to get books: HTTP %1").arg(status));
  }
  if (!isJson(response)) {
    response.cancel();
    throw AppError(QStringLiteral("Books API returned non-JSON"));
  }
  const QByteArray body = co_await response.readAll();
  const Json decoded = parseJsonBounded(body);
  // An empty array passes this check: it counts as a successful answer, is cached as an empty list
  // and causes no retry.
  if (!decoded.is_array()) throw FormatError(QStringLiteral("Books API returned no list"));
  QList<BookModel> books;
  for (const Json& element : decoded) {
    if (!element.is_object()) continue;
    std::optional<BookModel> book;
    try {
      book = BookModel::fromJson(element, RecordOrigin::Server);
    } catch (const std::exception& error) {
      log(QStringLiteral("skipping an unreadable book record: ") + QString::fromUtf8(error.what()));
    }
    // Parsing left no book, so the local lookups below are skipped and the next record is taken.
    if (!book) continue;
    book->isDownloaded = co_await isDownloaded(book->id);
    book->readingProgress = co_await readingProgressOf(book->id);
    books.append(std::move(*book));
  }
  // storeCache() catches its own failures, so a cache that cannot be written does not turn a good
  // answer into a failed attempt.
  co_await storeCache(books);
  co_return books;
}

QCoro::Task<QList<BookModel>> catalogue(CorePtr core) {
  QString last;
  for (int attempt = 1; attempt <= BookService::kAttempts; ++attempt) {
    try {
      QList<BookModel> books = co_await fetchCatalogue(core);
      co_return books;
    } catch (...) {
      last = failureTextForm(std::current_exception());
      log(QStringLiteral("catalogue attempt %1 failed: %2").arg(attempt).arg(last));
    }
    // The wait stands after the handler because C++ does not allow co_await inside a catch block.
    // It grows with the attempt number, and the last attempt has none.
    if (attempt < BookService::kAttempts) co_await sleep(qint64(attempt) * 1000);
  }
  QList<BookModel> cached = co_await loadCache();
  // An empty cached list is treated like no cache, so the caller gets the last network failure
  // instead of an empty catalogue.
  if (!cached.isEmpty()) co_return cached;
  throw AppError(QStringLiteral("Failed to fetch books after %1 attempts: %2").arg(BookService::kAttempts).arg(last));
}

QCoro::Task<QList<BookModel>> myBooks(CorePtr core) {
  try {
    QUrl url(BookService::buildApiUrl(core->base, kMyBooksPath));
    // Sets the query separately, whereas kBooksPath already carries it in its text.
    url.setQuery(QStringLiteral("appId=kazakh_cyrillic"));
    HttpRequest request = co_await authorizedGet(url);
    StreamedResponse response = co_await core->client->send(std::move(request));
    const int status = response.statusCode();
    if (status == 200 && isJson(response)) {
      const QByteArray body = co_await response.readAll();
      QList<BookModel> books;
      // Decodes leniently, unlike the catalogue: a body cut off midway still yields its complete
      // books instead of failing.
      for (const Json& object : BookService::decodeBooksPayloadLenient(body)) {
        try {
          books.append(BookModel::fromJson(object, RecordOrigin::Server));
        } catch (const std::exception& error) {
          log(QStringLiteral("skipping an unreadable book of my books: ") + QString::fromUtf8(error.what()));
        }
      }
      co_return books;
    }
    // Reached for every answer not accepted above. The exceptions that follow do not leave the
    // function; the handler below logs them and the result is an empty list.
    response.cancel();
    if (status == 200) throw AppError(QStringLiteral("My books API returned non-JSON"));
    if (status == 401) throw AppError(QStringLiteral("Not logged in or session expired"));
    throw AppError(QStringLiteral("Failed to get my books: HTTP %1").arg(status));
  } catch (...) {
    log(QStringLiteral("my books are not available: ") + describeCurrent());
  }
  co_return QList<BookModel>();
}

QCoro::Task<void> download(QString bookId, std::function<void(double)> onProgress) {
  // A book already recorded as having no content fails here, before any attempt is made.
  if (co_await noContent(bookId)) throw AppError(BookService::kNoContentMessage);
  std::optional<QString> last;
  // Reduces each progress record to its fraction for the simpler callback, which may be empty and
  // is therefore tested before the call.
  const DownloadProgressCallback tell = [onProgress](const DownloadProgress& progress) {
    if (onProgress) onProgress(progress.progress);
  };
  for (int attempt = 1; attempt <= BookService::kAttempts; ++attempt) {
    // Records the outcome for use after the handler, since marking the book needs co_await, which
    // a catch block cannot contain.
    bool empty = false;
    std::optional<DownloadResult> result;
    try {
      result = co_await DownloadManager::instance().downloadBookSegments(bookId, tell);
    } catch (...) {
      const QString text = failureTextForm(std::current_exception());
      // Looks for the message anywhere in the text, so added wording around it does not hide the
      // no-content case.
      if (text.contains(BookService::kNoContentMessage))
        empty = true;
      else
        last = text;
    }
    if (result && result->success) {
      qDebug().noquote() << QStringLiteral("book download success!: ") + bookId;
      co_await setDownloaded(bookId, true);
      co_return;
    }
    if (result && result->noContent) empty = true;
    if (empty) {
      // Stored before throwing, so a later call stops at the check at the top. This case ends the
      // loop at once, whatever the attempt number.
      co_await markNoContent(bookId);
      throw AppError(BookService::kNoContentMessage);
    }
    // Covers a download that returned a failure instead of throwing. After an exception there is
    // no result, and the text saved in the handler stands.
    if (result) last = plainFailureText(result->error.value_or(QString()));
    if (attempt < BookService::kAttempts) co_await sleep(qint64(attempt) * 2000);
  }
  throw AppError(QStringLiteral("قايتا سىناپ كورىڭىز %1 次: %2")
                     .arg(BookService::kAttempts)
                     .arg(last.value_or(QStringLiteral("بەلگىسىز قاتەلىك"))));
}

// Follows the same retry steps as download(), but reports the outcome in the returned record and
// passes the full progress records through.
QCoro::Task<DownloadResult> downloadWithProgress(QString bookId, DownloadProgressCallback onProgress) {
  if (co_await noContent(bookId)) co_return DownloadResult::failed(BookService::kNoContentMessage, true);
  DownloadResult last;
  for (int attempt = 1; attempt <= BookService::kAttempts; ++attempt) {
    try {
      last = co_await DownloadManager::instance().downloadBookSegments(bookId, onProgress);
    } catch (...) {
      // An exception from the manager becomes a failed result, so it is retried like a returned
      // failure.
      last = DownloadResult::failed(failureTextForm(std::current_exception()));
    }
    if (last.success) {
      co_await setDownloaded(bookId, true);
      co_return last;
    }
    if (last.noContent) {
      co_await markNoContent(bookId);
      co_return last;
    }
    if (attempt < BookService::kAttempts) co_await sleep(qint64(attempt) * 2000);
  }
  // With all attempts used up, the caller gets the result of the last one.
  co_return last;
}

// Removes a book's folder; a link in its place goes, never what it points
// to.
void removeFolder(const QString& folder) {
  const QFileInfo info(folder);
  // Must come before the isDir() test: isDir() follows links, so a link to a folder would
  // otherwise reach the recursive removal.
  if (info.isSymLink()) {
    if (!QFile::remove(folder)) throw FileSystemError(QStringLiteral("cannot remove the book's folder link"));
    return;
  }
  // A folder that is not there is not an error, so deleting a book twice succeeds.
  if (!info.isDir()) return;
  if (!QDir(folder).removeRecursively()) throw FileSystemError(QStringLiteral("cannot remove the book's folder"));
}

QCoro::Task<void> remove(QString bookId) {
  std::exception_ptr failure;
  try {
    // An invalid id throws here, before any file is touched. Without a support folder there is
    // nothing to remove, and the flag is still cleared.
    const std::optional<QString> folder = co_await bookDirectory(bookId);
    if (folder) {
      removeFolder(*folder);
      // An older version kept the document beside the folders.
      const QString older = *folder + QStringLiteral(".json");
      if (QFileInfo(older).isFile() && !QFile::remove(older))
        throw FileSystemError(QStringLiteral("cannot remove the book's older document"));
    }
    // Runs only once the files are gone; if a removal fails, the stored flag stays as it was.
    co_await setDownloaded(bookId, false);
  } catch (...) {
    failure = std::current_exception();
  }
  // Wraps every failure, an invalid id included, in one AppError, so callers have a single
  // exception type and prefix to handle.
  if (failure) throw AppError(QStringLiteral("删除书籍失败: ") + failureTextForm(failure));
}

}  // namespace

BookService::BookService() : BookService(RoutingHttpClient::create()) {}

BookService::BookService(std::shared_ptr<HttpClient> client) : core_(std::make_shared<Core>()) {
  // buildApiUrl() puts its own slash after the base, so slashes left at the end here would be
  // doubled in each address.
  core_->base = url::trimTrailingSlashes(ApiConfig::primaryBaseUrl());
  core_->client = std::move(client);
}

BookService::~BookService() {
  dispose();
}

// Closes the client even if it was passed in and is shared with others, so a client handed to this
// service should not be needed after it.
void BookService::dispose() {
  if (core_->disposed) return;
  core_->disposed = true;
  core_->client->close();
}

const QString& BookService::baseUrl() const {
  return core_->base;
}

// Passes a copy of the shared pointer, not this object, so the task can outlive the service.
QCoro::Task<QList<BookModel>> BookService::getBooks() {
  return catalogue(core_);
}

QCoro::Task<void> BookService::cacheBooks(QList<BookModel> books) {
  return storeCache(std::move(books));
}

QCoro::Task<QList<BookModel>> BookService::loadCachedBooks() {
  return loadCache();
}

QCoro::Task<QList<BookModel>> BookService::hydrateBooksLocalState(QList<BookModel> books) {
  return hydrate(std::move(books));
}

QCoro::Task<QList<BookModel>> BookService::getMyBooks() {
  return myBooks(core_);
}

QCoro::Task<bool> BookService::checkBookDownloaded(QString bookId) {
  return isDownloaded(std::move(bookId));
}

QCoro::Task<std::optional<QString>> BookService::getBookDirectory(QString bookId) {
  return bookDirectory(std::move(bookId));
}

QCoro::Task<void> BookService::updateDownloadStatus(QString bookId, bool downloaded) {
  return setDownloaded(std::move(bookId), downloaded);
}

QCoro::Task<double> BookService::getReadingProgress(QString bookId) {
  return readingProgressOf(std::move(bookId));
}

// Stores the value as given, without limiting its range, under the key that readingProgressOf()
// and hydrate() read.
QCoro::Task<void> BookService::updateReadingProgress(QString bookId, double progress) {
  try {
    std::optional<PrefsStore> store = co_await prefs();
    if (!store) co_return;
    const QString key = kReadingProgressPrefix + bookId;
    const bool stored = co_await store->setDouble(key, progress);
    if (!stored) log(QStringLiteral("the reading progress of %1 was not stored").arg(bookId));
  } catch (...) {
    log(QStringLiteral("the reading progress of %1 was not stored: %2").arg(bookId, describeCurrent()));
  }
}

QCoro::Task<bool> BookService::isBookNoContent(QString bookId) {
  return noContent(std::move(bookId));
}

QCoro::Task<void> BookService::saveBookNoContentStatus(QString bookId) {
  return markNoContent(std::move(bookId));
}

QCoro::Task<void> BookService::downloadBook(QString bookId, std::function<void(double)> onProgress) {
  return download(std::move(bookId), std::move(onProgress));
}

QCoro::Task<DownloadResult> BookService::downloadBookWithProgress(QString bookId, DownloadProgressCallback onProgress) {
  return downloadWithProgress(std::move(bookId), std::move(onProgress));
}

QCoro::Task<void> BookService::deleteBook(QString bookId) {
  return remove(std::move(bookId));
}

// Turns a path or an address into the address to request. Complete addresses ignore the base;
// anything else is joined to it with exactly one slash.
QString BookService::buildApiUrl(const QString& base, const QString& pathOrUrl) {
  QString text = pathOrUrl;
  if (text.startsWith(u"http://") && !text.contains(u"localhost") && !text.contains(u"127.0.0.1") &&
      !text.contains(u"10.0.2.2"))
    text = QStringLiteral("https://") + text.mid(7);
  if (text.startsWith(u"https://") || text.startsWith(u"http://")) return text;
  if (text.startsWith(u"file://")) text = text.mid(7);
  if (!base.isEmpty() && text.startsWith(base)) text = text.mid(base.size());
  // Counts the leading slashes so that they can be dropped: "api/x", "/api/x" and "//api/x" all
  // end as the base followed by "/api/x".
  qsizetype slashes = 0;
  while (slashes < text.size() && text.at(slashes) == u'/') ++slashes;
  return base + u'/' + text.mid(slashes);
}

QList<Json> BookService::decodeBooksPayloadLenient(const QByteArray& body) {
  const QByteArray trimmed = body.trimmed();
  if (trimmed.isEmpty()) return {};
  // Salvage is only for text that does not parse. A valid document of another shape gives an empty
  // list here and goes no further.
  if (const std::optional<Json> decoded = tryDecode(trimmed)) return extractBooksFromDecoded(*decoded);
  // A body cut off in the middle: keep the objects that arrived whole.
  QList<Json> salvaged = salvageTopLevelObjects(trimmed);
  if (!salvaged.isEmpty()) return salvaged;
  // For a list inside an object. The body {"data":[{"id":1},{"id":2 gives the region
  // [{"id":1},{"id":2, from which the first object is recovered.
  if (const std::optional<QByteArray> region = extractBestEffortArrayRegion(trimmed)) {
    salvaged = salvageTopLevelObjects(*region);
    if (!salvaged.isEmpty()) return salvaged;
  }
  return {};
}

QList<Json> BookService::extractBooksFromDecoded(const Json& value) {
  // Points into the caller's value to avoid copying the list, so it is valid only as long as that
  // value.
  const Json* list = nullptr;
  if (value.is_array()) {
    list = &value;
  } else if (value.is_object()) {
    for (const char* key : {"items", "data", "result"}) {
      const auto it = value.find(key);
      // The first key that is present and not null decides. {"items":null,"data":[{}]} uses
      // "data", while {"items":5,"data":[{}]} gives nothing, because the search stops at "items".
      if (it == value.end() || it->is_null()) continue;
      if (it->is_array()) list = &*it;
      break;
    }
  }
  QList<Json> objects;
  if (!list) return objects;
  for (const Json& element : *list)
    if (element.is_object()) objects.append(element);
  return objects;
}

// Scans once, tracking nesting depth. In [{"a":{"b":1}},{"a": the first object opens at index 1 at
// depth 1, the inner one goes to depth 3, and the brace at index 13 returns to depth 1, so 13
// bytes are parsed. The second object never closes and is left out.
QList<Json> BookService::salvageTopLevelObjects(const QByteArray& text) {
  QList<Json> objects;
  if (!text.startsWith('[')) return objects;
  bool escaped = false;
  bool inString = false;
  qint64 depth = 0;
  qsizetype start = -1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Working on bytes is sound for UTF-8, because the bytes of a multi-byte character never equal
    // an ASCII quote, bracket or backslash.
    const char c = text.at(i);
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c == '\\') {
      escaped = true;
      continue;
    }
    if (c == '"') {
      inString = !inString;
      continue;
    }
    // Brackets inside strings are text: in {"t":"}"} only the last brace closes the object.
    if (inString) continue;
    switch (c) {
      case '{':
        // Only an object directly inside the list sets the start; deeper ones belong to the object
        // being collected.
        if (depth == 1) start = i;
        ++depth;
        break;
      case '[': ++depth; break;
      case ']':
        // Surplus closing brackets leave the depth at zero, so text after the end of the list,
        // such as the brace of an enclosing object, does no harm.
        if (depth > 0) --depth;
        break;
      case '}':
        if (depth > 0) {
          --depth;
          if (depth == 1 && start >= 0) {
            // Balanced brackets do not prove valid JSON, so each piece is parsed by itself; one
            // that fails is dropped and the scan goes on.
            const std::optional<Json> object = tryDecode(text.mid(start, i - start + 1));
            if (object && object->is_object()) objects.append(*object);
            start = -1;
          }
        }
        break;
      default: break;
    }
  }
  return objects;
}

std::optional<QByteArray> BookService::extractBestEffortArrayRegion(const QByteArray& body) {
  if (body.isEmpty()) return std::nullopt;
  if (body.startsWith('[')) return body;
  // Lets the keys match in any letter case. Lower-casing keeps the length, so positions found in
  // the copy also fit the body, from which the result is cut unchanged.
  const QByteArray lower = body.toLower();
  // The order of the keys decides, not their position in the text. A key with no colon or opening
  // bracket after it is passed over for the next.
  for (const char* key : {"\"items\"", "\"data\"", "\"result\""}) {
    const qsizetype at = lower.indexOf(key);
    if (at < 0) continue;
    const qsizetype colon = lower.indexOf(':', at + qsizetype(qstrlen(key)));
    if (colon < 0) continue;
    const qsizetype open = lower.indexOf('[', colon + 1);
    if (open < 0) continue;
    return body.mid(open);
  }
  return std::nullopt;
}

}  // namespace maralen
