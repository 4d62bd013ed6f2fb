/*
 * Fetches one protected book document with an authenticated GET and hands back its raw bytes. A
 * call runs from download() to fetch(), which checks the id, builds the request, judges the status
 * and the declared length, and only then reads the body chunk by chunk. Refusals meant for the
 * user are thrown as exceptions that carry one of the Kazakh messages below. The service itself
 * holds only the token source.
 */
#include "services/protected_book_document_service.h"

#include "config/api_config.h"
#include "security/book_document_security_exception.h"
#include "security/secure_app_uri.h"
#include "services/book_remote_api.h"
#include "services/device_id_service.h"
#include "services/download_manager.h"
#include "services/routing_http_client.h"
#include "services/timed_body_reader.h"
#include "utils/app_context.h"
#include "utils/url_parts.h"

#include <QDebug>

#include <exception>

namespace maralen {

// kForbiddenMessage asks the user to check the account and the subscription, while
// kNotReadyMessage and kUnavailableMessage ask to try again later.
const QString ProtectedBookDocumentService::kInvalidIdMessage = QStringLiteral("Кітап идентификаторы жарамсыз.");
const QString ProtectedBookDocumentService::kForbiddenMessage =
    QStringLiteral("Кітапты оқу рұқсаты расталмады. Аккаунт пен жазылымды тексеріңіз.");
const QString ProtectedBookDocumentService::kNotFoundMessage =
    QStringLiteral("Кітап қолжетімсіз немесе мәтіні серверге әлі жүктелмеген.");
const QString ProtectedBookDocumentService::kInvalidSizeMessage = QStringLiteral("Кітап көлемі жарамсыз.");
const QString ProtectedBookDocumentService::kNotReadyMessage =
    QStringLiteral("Кітап мәтіні серверде толық дайындалмады. Кейін қайта көріңіз.");
const QString ProtectedBookDocumentService::kUnavailableMessage =
    QStringLiteral("Қорғалған оқу сервисі қолжетімді емес. Кейін қайта көріңіз.");

namespace {

using Service = ProtectedBookDocumentService;

void log(const QString& line) {
  qWarning().noquote() << QStringLiteral("[ProtectedBookDocumentService] ") + line;
}

// Keeps a listener's trouble apart from the download: a std::exception it throws is logged and
// dropped, so a broken progress display does not cost the user the document.
void tell(const Service::ByteProgress& onProgress, qint64 received, qint64 total) {
  if (!onProgress) return;
  try {
    onProgress(received, total);
  } catch (const std::exception& error) {
    log(QStringLiteral("a progress listener failed: ") + QString::fromUtf8(error.what()));
  }
}

QCoro::Task<HttpRequest> documentRequest(QString bookId, Service::AccessTokenProvider tokens) {
  const QString base = url::trimTrailingSlashes(ApiConfig::primaryBaseUrl());
  const QUrl url =
      secureAppUri(QUrl(base + QStringLiteral("/api/Books/") + bookId + QStringLiteral("/protected-document")));
  HttpRequest request(QStringLiteral("GET"), url);
  // With redirects off, the bearer token is not carried on to another address. A 3xx answer comes
  // back to fetch() and is refused there with kUnavailableMessage.
  request.setFollowRedirects(false);
  request.setHeadersDeadlineMs(Service::kHeadTimeoutMs);
  request.headers().set(QStringLiteral("Accept"), QStringLiteral("application/json"));
  const QMap<QString, QString> identity = co_await DeviceIdService::instance().buildIdentityHeaders();
  // Only these two entries are taken from the identity map, and a missing one is left out of the
  // request.
  for (const QString& name : {QStringLiteral("X-Device-ID"), QStringLiteral("X-Install-ID")})
    if (identity.contains(name)) request.headers().set(name, identity.value(name));
  // Without a token the request still goes out, only without Authorization. If the server answers
  // 401, the user sees kForbiddenMessage.
  const std::optional<QString> token = co_await tokens();
  if (token && !token->isEmpty())
    request.headers().set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
  co_return request;
}

// Reads the body, refusing it once it would pass the limit and giving up
// after 30 s without a chunk.
QCoro::Task<QByteArray> readDocument(StreamedResponse response, Service::ByteProgress onProgress) {
  const qint64 declared = response.contentLength();
  const qint64 total = declared >= 0 ? declared : -1;
  QByteArray bytes;
  // fetch() has already refused a declared length above kSizeLimit, so this reserves at most 45
  // MiB.
  if (declared > 0) bytes.reserve(qsizetype(declared));
  TimedBodyReader reader(response, Service::kChunkTimeoutMs);
  for (;;) {
    const std::optional<QByteArray> chunk = co_await reader.next();
    if (!chunk) break;
    // Tested before the append, so the buffer never passes the limit even if no length was
    // declared. With 47,185,900 bytes held, a chunk of 20 lands exactly on the limit and is
    // accepted; one of 21 is refused.
    if (qint64(bytes.size()) + chunk->size() > Service::kSizeLimit) {
      response.cancel();
      throw BookDocumentSecurityException(Service::kInvalidSizeMessage);
    }
    bytes += *chunk;
    tell(onProgress, bytes.size(), total);
  }
  co_return bytes;
}

QCoro::Task<QByteArray> fetch(QString bookId, std::shared_ptr<HttpClient> client, Service::ByteProgress onProgress,
                              Service::AccessTokenProvider tokens) {
  // The id goes into the URL path as it stands, so this check has to come before the request is
  // built.
  requireValidIdentifier(bookId);
  HttpRequest request = co_await documentRequest(bookId, tokens);
  StreamedResponse response = co_await client->send(std::move(request));
  const int status = response.statusCode();
  if (status != 200) {
    response.cancel();
    throw BookDocumentSecurityException(Service::messageForStatus(status));
  }
  // An undeclared length is negative and passes here; readDocument() then enforces the limit while
  // reading.
  if (response.contentLength() > Service::kSizeLimit) {
    response.cancel();
    throw BookDocumentSecurityException(Service::kInvalidSizeMessage);
  }
  QByteArray bytes = co_await readDocument(std::move(response), std::move(onProgress));
  co_return bytes;
}

QCoro::Task<QByteArray> fetchWithOwnClient(QString bookId, Service::ByteProgress onProgress,
                                           Service::AccessTokenProvider tokens) {
  const std::shared_ptr<HttpClient> client = RoutingHttpClient::create();
  // The failure is held back so that close() runs on both paths, after the body has been read
  // through the client. Rethrowing the same exception keeps its type for the caller.
  std::exception_ptr failure;
  QByteArray bytes;
  try {
    bytes = co_await fetch(bookId, client, std::move(onProgress), std::move(tokens));
  } catch (...) {
    failure = std::current_exception();
  }
  client->close();
  if (failure) std::rethrow_exception(failure);
  co_return bytes;
}

}  // namespace

ProtectedBookDocumentService::ProtectedBookDocumentService() : tokens_(BookRemoteApi::storedAccessToken()) {}

ProtectedBookDocumentService& ProtectedBookDocumentService::instance() {
  return AppContext::current().slot<ProtectedBookDocumentService>(
      [] { return std::unique_ptr<ProtectedBookDocumentService>(new ProtectedBookDocumentService()); });
}

void ProtectedBookDocumentService::setAccessTokenProvider(AccessTokenProvider tokens) {
  // An empty function brings back the stored token, because calling an empty std::function in
  // documentRequest() would throw std::bad_function_call.
  tokens_ = tokens ? std::move(tokens) : BookRemoteApi::storedAccessToken();
}

QString ProtectedBookDocumentService::messageForStatus(int status) {
  switch (status) {
    case 401:
    case 403: return kForbiddenMessage;
    case 404: return kNotFoundMessage;
    case 413: return kInvalidSizeMessage;
    case 422: return kNotReadyMessage;
    // Also takes success codes other than 200, such as 204, since fetch() accepts 200 alone.
    default: return kUnavailableMessage;
  }
}

QCoro::Task<QByteArray> ProtectedBookDocumentService::download(QString bookId, std::shared_ptr<HttpClient> client,
                                                               ByteProgress onProgress) {
  // Both branches copy tokens_ into the coroutine, so a later setAccessTokenProvider() does not
  // touch a download already under way.
  if (client) return fetch(std::move(bookId), std::move(client), std::move(onProgress), tokens_);
  return fetchWithOwnClient(std::move(bookId), std::move(onProgress), tokens_);
}

}  // namespace maralen
