/*
 * Fetches the book catalogue over HTTP in free coroutines, to which the public methods hand a
 * shared pointer to the client's state. Full lists pass through fetchList, which reads the whole
 * body, and then through a decoder that skips records it cannot read. The preview instead feeds
 * each chunk to a parser, while a timer and the body reader race to settle one completion.
 * Categories, books and preview each try the address with an appId first and move on when it fails
 * or gives an empty list.
 */
#include "services/book_remote_api.h"

#include "config/api_config.h"
#include "services/book_preview_stream_parser.h"
#include "services/routing_http_client.h"
#include "storage/token_store.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"
#include "utils/url_parts.h"

#include <QDebug>

#include <algorithm>
#include <exception>

namespace maralen {

// Each coroutine holds this by shared pointer, so a request that is still running keeps the
// address, client and token source alive after the BookRemoteApi itself is gone.
struct BookRemoteApi::Shared {
  QString base;
  std::shared_ptr<HttpClient> client;
  AccessTokenProvider tokens;
};

namespace {

using Shared = BookRemoteApi::Shared;
using SharedPtr = std::shared_ptr<const Shared>;

const QString kScopedCategories = QStringLiteral("/api/BookCategory?appId=kazakh_cyrillic&includeInactive=true");
const QString kUnscopedCategories = QStringLiteral("/api/BookCategory?includeInactive=true");
const QString kFallbackCategories = QStringLiteral("/api/Books/Category");
const QString kScopedBooks = QStringLiteral("/api/Books?appId=kazakh_cyrillic");
const QString kUnscopedBooks = QStringLiteral("/api/Books");

void log(const QString& line) {
  qWarning().noquote() << QStringLiteral("[BookRemoteApi] ") + line;
}

QString describe(const std::exception& error) {
  return QString::fromUtf8(error.what());
}

QUrl urlOf(const SharedPtr& shared, const QString& pathAndQuery) {
  return QUrl(shared->base + pathAndQuery);
}

// The arguments are taken by value because the coroutine can be suspended while the token is read.
// With no token, or an empty one, the request goes out without an Authorization header.
QCoro::Task<HttpRequest> catalogRequest(SharedPtr shared, QString pathAndQuery) {
  HttpRequest request(QStringLiteral("GET"), urlOf(shared, pathAndQuery));
  request.headers().set(QStringLiteral("Accept"), QStringLiteral("application/json"));
  const std::optional<QString> token = co_await shared->tokens();
  if (token && !token->isEmpty())
    request.headers().set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
  co_return request;
}

// The list of a catalogue answer.
const Json& listOf(const Json& body) {
  // The result refers into `body`, which must outlive it. The keys are tried in the order written
  // and an entry that is not an array is passed over: {"items": null, "data": [1]} gives the list
  // under "data".
  if (body.is_array()) return body;
  if (body.is_object()) {
    for (const char* key : {"items", "data", "result", "value"}) {
      const auto it = body.find(key);
      if (it != body.end() && it->is_array()) return *it;
    }
  }
  throw FormatError(QStringLiteral("Expected list JSON payload"));
}

// GET with the catalogue headers; the answer's list, or a failure naming
// the status.
QCoro::Task<Json> fetchList(SharedPtr shared, QString pathAndQuery, qint64 timeLimitMs, QString what) {
  HttpRequest request = co_await catalogRequest(shared, pathAndQuery);
  request.setDeadlineMs(timeLimitMs);
  StreamedResponse response = co_await shared->client->send(std::move(request));
  if (response.statusCode() != 200) {
    const int status = response.statusCode();
    response.cancel();
    throw AppError(QStringLiteral("Failed to fetch %1: HTTP %2").arg(what).arg(status));
  }
  const QByteArray body = co_await response.readAll();
  const Json decoded = parseJsonBounded(body);
  // The list is copied out here, since listOf returns a reference into `decoded`, which ends with
  // this coroutine.
  co_return listOf(decoded);
}

// Elements that are not objects are skipped without a log line; objects that fromJson rejects are
// logged after `skipLine`, which tells the routes apart.
QList<BookCategory> categoriesOf(const Json& list, const QString& skipLine) {
  QList<BookCategory> categories;
  for (const Json& element : list) {
    if (!element.is_object()) continue;
    try {
      categories.append(BookCategory::fromJson(element));
    } catch (const std::exception& error) {
      log(skipLine + describe(error));
    }
  }
  // The sort is stable so that categories with equal displayOrder keep the server's order: orders
  // 2, 1, 1 come out as the two 1s in their old sequence, then the 2.
  std::stable_sort(categories.begin(), categories.end(),
                   [](const BookCategory& a, const BookCategory& b) { return a.displayOrder < b.displayOrder; });
  return categories;
}

QList<BookModel> booksOf(const Json& list) {
  QList<BookModel> books;
  books.reserve(qsizetype(list.size()));
  for (const Json& element : list) {
    if (!element.is_object()) continue;
    try {
      books.append(BookModel::fromJson(element));
    } catch (const std::exception& error) {
      log(QStringLiteral("Skipping malformed book payload: ") + describe(error));
    }
  }
  return books;
}

QCoro::Task<QList<BookCategory>> categoryRoute(SharedPtr shared, QString pathAndQuery, qint64 timeLimitMs) {
  const QString what = QStringLiteral("categories");
  const Json list = co_await fetchList(shared, pathAndQuery, timeLimitMs, what);
  co_return categoriesOf(list, QStringLiteral("Skipping malformed category payload: "));
}

QCoro::Task<QList<BookModel>> booksRoute(SharedPtr shared, QString pathAndQuery, qint64 timeLimitMs) {
  const QString what = QStringLiteral("books");
  const Json list = co_await fetchList(shared, pathAndQuery, timeLimitMs, what);
  co_return booksOf(list);
}

// One streamed preview: the answer, its parser, the 30 s limit on its body
// and the one completion that the first of the end of the list, the end of
// the body, the limit or a failure settles.
struct PreviewRun {
  StreamedResponse response;
  BookPreviewStreamParser parser;
  Completion<QList<BookModel>> done;
  SingleShotTimer limit;
  BookRemoteApi::PreviewListener onBooks;

  // Settles with whatever the parser holds, so the time limit gives a partial list and not an
  // error. The isDone check here and in failWith lets the first caller win and turns later ones
  // into no-ops.
  void completeWithBooks() {
    if (done.isDone()) return;
    limit.cancel();
    response.cancel();
    done.complete(parser.books());
  }
  void failWith(std::exception_ptr error) {
    if (done.isDone()) return;
    limit.cancel();
    response.cancel();
    done.fail(std::move(error));
  }
  // A listener's exception has to stop here: in readPreviewBody it would be taken for a broken
  // body and end the preview early.
  void tellListener() {
    if (!onBooks) return;
    try {
      onBooks(parser.books());
    } catch (const std::exception& error) {
      log(QStringLiteral("A preview listener failed: ") + describe(error));
    }
  }
};

QCoro::Task<void> readPreviewBody(std::shared_ptr<PreviewRun> run) {
  try {
    for (;;) {
      std::optional<QByteArray> chunk = co_await run->response.readChunk();
      // The time limit may have settled the run while this read was waiting; the chunk is then
      // dropped and the listener is not told of it.
      if (run->done.isDone()) co_return;
      if (!chunk) {
        // finish() raises when the body stopped inside a UTF-8 sequence, which leads to the
        // handler below and not to a normal completion.
        run->parser.finish();
        run->completeWithBooks();
        co_return;
      }
      const quint64 before = run->parser.revision();
      run->parser.feed(*chunk);
      // Comparing revisions gives at most one listener call per chunk, however many books it
      // brought, and none when the kept books stayed the same.
      if (run->parser.revision() != before) run->tellListener();
      if (run->parser.hasEnded()) {
        run->completeWithBooks();
        co_return;
      }
    }
  } catch (const std::exception& error) {
    if (run->done.isDone()) co_return;
    // Books already read are worth more to the caller than the error, so the failure is passed on
    // just when there are none.
    if (run->parser.bookCount() > 0) {
      log(QStringLiteral("The books preview broke off after %1 books: %2")
              .arg(run->parser.bookCount())
              .arg(describe(error)));
      run->completeWithBooks();
    } else {
      run->failWith(std::current_exception());
    }
  }
}

QCoro::Task<QList<BookModel>> previewRoute(SharedPtr shared, QString pathAndQuery,
                                           BookRemoteApi::PreviewListener onBooks) {
  HttpRequest request = co_await catalogRequest(shared, pathAndQuery);
  // This limit covers the wait for the headers; the body gets its own from the timer below, which
  // starts once the status has been accepted.
  request.setHeadersDeadlineMs(BookRemoteApi::kPreviewHeadTimeoutMs);
  StreamedResponse response = co_await shared->client->send(std::move(request));
  if (response.statusCode() != 200) {
    const int status = response.statusCode();
    response.cancel();
    throw AppError(QStringLiteral("Failed to fetch books preview: HTTP %1").arg(status));
  }
  auto run = std::make_shared<PreviewRun>();
  run->response = std::move(response);
  run->onBooks = std::move(onBooks);
  // The timer is a member of the run, so a strong pointer in its callback would make the run keep
  // itself alive. The weak one does nothing if the run has gone.
  run->limit.start(BookRemoteApi::kPreviewBodyTimeoutMs, [weak = std::weak_ptr<PreviewRun>(run)] {
    if (const std::shared_ptr<PreviewRun> self = weak.lock()) self->completeWithBooks();
  });
  // The body is read in a task of its own, so that this coroutine waits on `done` alone and can
  // return at the time limit while a read is still pending.
  spawn(readPreviewBody(run), QStringLiteral("books preview body"));
  QList<BookModel> books = co_await run->done;
  co_return books;
}

QCoro::Task<bool> probeHealth(SharedPtr shared) {
  try {
    HttpRequest request(QStringLiteral("GET"), urlOf(shared, QStringLiteral("/health")));
    request.setDeadlineMs(BookRemoteApi::kHealthTimeoutMs);
    StreamedResponse response = co_await shared->client->send(std::move(request));
    const int status = response.statusCode();
    // The content is unused, but a failure while reading it makes the probe answer false.
    const QByteArray ignored = co_await response.readAll();
    Q_UNUSED(ignored);
    co_return status >= 200 && status <= 299;
  } catch (const std::exception&) {
    co_return false;
  }
}

// Each attempt gets the full limit: with timeLimitMs at 10 000, three slow requests can take about
// 30 s together.
QCoro::Task<QList<BookCategory>> allCategories(SharedPtr shared, qint64 timeLimitMs) {
  try {
    QList<BookCategory> scoped = co_await categoryRoute(shared, kScopedCategories, timeLimitMs);
    if (!scoped.isEmpty()) co_return scoped;
  } catch (const std::exception& error) {
    log(QStringLiteral("Scoped categories fetch failed: ") + describe(error));
  }
  try {
    QList<BookCategory> unscoped = co_await categoryRoute(shared, kUnscopedCategories, timeLimitMs);
    if (!unscoped.isEmpty()) co_return unscoped;
  } catch (const std::exception& error) {
    log(QStringLiteral("Unscoped categories fetch failed: ") + describe(error));
  }
  // The last resort turns every failure into an empty list.
  try {
    HttpRequest request = co_await catalogRequest(shared, kFallbackCategories);
    request.setDeadlineMs(timeLimitMs);
    StreamedResponse response = co_await shared->client->send(std::move(request));
    // Here a bad status gives an empty list directly, where the two routes above throw through
    // fetchList and are logged.
    if (response.statusCode() != 200) {
      response.cancel();
      co_return QList<BookCategory>();
    }
    const QByteArray body = co_await response.readAll();
    const Json decoded = parseJsonBounded(body);
    co_return categoriesOf(listOf(decoded), QStringLiteral("Skipping malformed fallback category payload: "));
  } catch (const std::exception&) {
    co_return QList<BookCategory>();
  }
}

QCoro::Task<QList<BookModel>> allBooks(SharedPtr shared, qint64 timeLimitMs) {
  try {
    QList<BookModel> scoped = co_await booksRoute(shared, kScopedBooks, timeLimitMs);
    if (!scoped.isEmpty()) co_return scoped;
  } catch (const std::exception& error) {
    log(QStringLiteral("Scoped books fetch failed: ") + describe(error));
  }
  // This stands outside the try, so its failure reaches the caller; an empty list from it is
  // returned as the answer.
  QList<BookModel> unscoped = co_await booksRoute(shared, kUnscopedBooks, timeLimitMs);
  co_return unscoped;
}

QCoro::Task<QList<BookModel>> preview(SharedPtr shared, BookRemoteApi::PreviewListener onBooks) {
  try {
    // onBooks is copied, not moved, because the second route may need it too. Each route has its
    // own head and body limits of 30 s, so both together can take up to 120 s besides the token
    // reads.
    QList<BookModel> scoped = co_await previewRoute(shared, kScopedBooks, onBooks);
    if (!scoped.isEmpty()) co_return scoped;
  } catch (const std::exception& error) {
    log(QStringLiteral("Scoped books preview fetch failed: ") + describe(error));
  }
  QList<BookModel> unscoped = co_await previewRoute(shared, kUnscopedBooks, onBooks);
  co_return unscoped;
}

}  // namespace

BookRemoteApi::BookRemoteApi() : BookRemoteApi(RoutingHttpClient::create()) {}

BookRemoteApi::BookRemoteApi(std::shared_ptr<HttpClient> client, AccessTokenProvider tokens) {
  auto shared = std::make_shared<Shared>();
  // The paths begin with a slash, so the base must not end with one.
  shared->base = url::trimTrailingSlashes(ApiConfig::primaryBaseUrl());
  shared->client = std::move(client);
  shared->tokens = tokens ? std::move(tokens) : storedAccessToken();
  shared_ = std::move(shared);
}

void BookRemoteApi::dispose() {
  // The client is closed but not released, so calls still holding the shared state keep a valid
  // pointer to it.
  if (shared_ && shared_->client) shared_->client->close();
}

BookRemoteApi::AccessTokenProvider BookRemoteApi::storedAccessToken() {
  // The lambda is itself a coroutine and captures nothing, so its task does not depend on how long
  // the function object lives.
  return []() -> QCoro::Task<std::optional<QString>> {
    std::shared_ptr<TokenStore> store = co_await TokenStore::getInstance();
    std::optional<QString> token = co_await store->readToken();
    co_return token;
  };
}

const QString& BookRemoteApi::baseUrl() const {
  return shared_->base;
}

QCoro::Task<bool> BookRemoteApi::checkHealth() {
  return probeHealth(shared_);
}

QCoro::Task<QList<BookCategory>> BookRemoteApi::fetchCategories(qint64 timeLimitMs) {
  return allCategories(shared_, timeLimitMs);
}

QCoro::Task<QList<BookModel>> BookRemoteApi::fetchBooks(qint64 timeLimitMs) {
  return allBooks(shared_, timeLimitMs);
}

QCoro::Task<QList<BookModel>> BookRemoteApi::fetchBooksPreview(PreviewListener onBooks) {
  return preview(shared_, std::move(onBooks));
}

}  // namespace maralen
