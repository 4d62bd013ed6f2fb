#pragma once

#include "platform/http_client.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

// The authenticated GET of a book's document, "/api/Books/<id>/protected-
// document" on the primary server, one per process. The request follows no
// redirect, never goes to a read server, and carries the device identity
// and the access token. Every refusal is a BookDocumentSecurityException
// with a Kazakh message for the user; the body is never read when the
// status or the declared length already refuses it.
class ProtectedBookDocumentService {
 public:
  using AccessTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;
  // Bytes received so far and the declared length (-1 when none).
  using ByteProgress = std::function<void(qint64 received, qint64 total)>;

  static constexpr qint64 kSizeLimit = 47'185'920;  // 45 MiB; exactly this is accepted
  static constexpr qint64 kHeadTimeoutMs = 30'000;
  static constexpr qint64 kChunkTimeoutMs = 30'000;

  static const QString kInvalidIdMessage;    // "Кітап идентификаторы жарамсыз."
  static const QString kForbiddenMessage;    // 401, 403
  static const QString kNotFoundMessage;     // 404
  static const QString kInvalidSizeMessage;  // 413, or over the limit
  static const QString kNotReadyMessage;     // 422
  static const QString kUnavailableMessage;  // any other status

  static ProtectedBookDocumentService& instance();

  // The document's bytes, unchanged. Through `client` when given (it stays
  // open), else through a chain made for this call and closed at its end.
  // Raises BookDocumentSecurityException, or HttpException for a transport
  // failure and for 30 s without the answer's head or between two chunks.
  QCoro::Task<QByteArray> download(QString bookId, std::shared_ptr<HttpClient> client = nullptr,
                                   ByteProgress onProgress = {});

  // The refusal message of a status other than 200.
  static QString messageForStatus(int status);

  // Where the bearer token comes from: the stored access token unless
  // another source of the signed-in session is set.
  void setAccessTokenProvider(AccessTokenProvider tokens);

  ProtectedBookDocumentService(const ProtectedBookDocumentService&) = delete;
  ProtectedBookDocumentService& operator=(const ProtectedBookDocumentService&) = delete;

 private:
  ProtectedBookDocumentService();
  AccessTokenProvider tokens_;
};

}  // namespace maralen
