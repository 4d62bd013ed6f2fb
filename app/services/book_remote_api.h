#pragma once

#include "models/book_category.h"
#include "models/book_model.h"
#include "platform/http_client.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

// The read-only client of the server's book catalogue: a health probe, the
// category list (with two fallbacks), the full book list and a streamed
// preview of the newest books. It neither caches nor stores anything.
//
// Every call but the health probe asks for JSON and carries the access
// token when one is stored. A list body is the list itself or an object
// whose "items", "data", "result" or "value" holds it; anything else is
// "Expected list JSON payload". Records of the wrong shape are logged and
// skipped, never fatal to the call.
class BookRemoteApi {
 public:
  // Where the access token comes from: the one place to switch to another
  // source of the signed-in session.
  using AccessTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;
  // Told the kept books each time the preview's list changes.
  using PreviewListener = std::function<void(const QList<BookModel>&)>;

  static constexpr qint64 kHealthTimeoutMs = 300'000;
  static constexpr qint64 kPreviewHeadTimeoutMs = 30'000;
  static constexpr qint64 kPreviewBodyTimeoutMs = 30'000;

  // On the primary server, through a chain of its own (routing over a
  // non-raising account check over the platform client), with the token
  // of the token store.
  BookRemoteApi();
  // Over `client`; without `tokens`, the token store's.
  explicit BookRemoteApi(std::shared_ptr<HttpClient> client, AccessTokenProvider tokens = {});

  // The token store's access token.
  static AccessTokenProvider storedAccessToken();

  // True for a 2xx answer to "/health" within 300 s; false otherwise, and
  // on any failure. Sends no headers of its own.
  QCoro::Task<bool> checkHealth();
  // Inactive categories included, ascending by displayOrder; empty when
  // every route fails. Never fails. `timeLimitMs` bounds each request,
  // body included.
  QCoro::Task<QList<BookCategory>> fetchCategories(qint64 timeLimitMs);
  // In server order, deleted and inactive books included. Fails when the
  // last route fails.
  QCoro::Task<QList<BookModel>> fetchBooks(qint64 timeLimitMs);
  // At most 60 books, newest first, read as the answer arrives: complete
  // at the list's end (even while the connection stays open), at the end
  // of the body, or 30 s after the answer's head with what has arrived by
  // then. A body that breaks off gives the books read before, or the
  // failure when there are none.
  QCoro::Task<QList<BookModel>> fetchBooksPreview(PreviewListener onBooks = {});

  const QString& baseUrl() const;

  // Closes the client: requests still running fail at once, later ones are
  // refused. Idempotent.
  void dispose();

  struct Shared;

 private:
  std::shared_ptr<const Shared> shared_;
};

}  // namespace maralen
