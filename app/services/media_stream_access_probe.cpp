/*
 * Finds out why a media stream failed to open by asking the server for one byte of it, and turns
 * 401, 403 and 404 into typed exceptions with a text for the user. The load() template awaits the
 * loader first; only when that throws does it await diagnose(), which runs check() and maps the
 * status through issueForStatus(). If no issue is found, diagnose() returns quietly and load()
 * rethrows the loader's failure. The client is shared by the calls until dispose() closes it.
 */
#include "services/media_stream_access_probe.h"

#include "services/routing_http_client.h"

namespace maralen {

const QString MediaStreamUnavailableException::kMissingFileText =
    QStringLiteral("Бұл сабақтың медиа файлы серверде табылмады. Файл қалпына келтірілгеннен кейін қайта көріңіз.");

MediaStreamUnavailableException::MediaStreamUnavailableException(const QString& message) : AppError(message) {}

QString MediaStreamAccessDeniedException::textFor(MediaAccessKind kind) {
  switch (kind) {
    case MediaAccessKind::signIn: return QStringLiteral("Медианы ашу үшін жүйеге қайта кіріңіз.");
    case MediaAccessKind::forbidden: return QStringLiteral("Бұл медиаға рұқсат жоқ. Курсқа тіркелу күйін тексеріңіз.");
    case MediaAccessKind::notFound: return MediaStreamUnavailableException::kMissingFileText;
  }
  return MediaStreamUnavailableException::kMissingFileText;
}

MediaStreamAccessDeniedException::MediaStreamAccessDeniedException(MediaStreamAccessIssue issue)
    : AppError(textFor(issue.kind)), issue_(issue) {}

MediaStreamAccessProbe::MediaStreamAccessProbe() : MediaStreamAccessProbe(RoutingHttpClient::create()) {}

MediaStreamAccessProbe::MediaStreamAccessProbe(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}

MediaStreamAccessProbe::~MediaStreamAccessProbe() {
  dispose();
}

void MediaStreamAccessProbe::dispose() {
  // Emptying the member before closing makes a second call, such as the destructor's after an
  // explicit dispose(), do nothing.
  if (const std::shared_ptr<HttpClient> client = std::exchange(client_, nullptr)) client->close();
}

std::optional<MediaStreamAccessIssue> MediaStreamAccessProbe::issueForStatus(int status) {
  switch (status) {
    case 401: return MediaStreamAccessIssue{MediaAccessKind::signIn};
    case 403: return MediaStreamAccessIssue{MediaAccessKind::forbidden};
    case 404: return MediaStreamAccessIssue{MediaAccessKind::notFound};
    default: return std::nullopt;
  }
}

QCoro::Task<std::optional<MediaStreamAccessIssue>> MediaStreamAccessProbe::check(QUrl uri, HttpHeaders headers) {
  // The local copy keeps the client object alive across the co_await, even if dispose() empties
  // the member meanwhile.
  const std::shared_ptr<HttpClient> client = client_;
  if (!client) throw StateError(QStringLiteral("the stream probe has been disposed"));
  HttpRequest request(QStringLiteral("GET"), uri);
  // A Range header from the caller is dropped in whatever case it is spelled, so only the one-byte
  // range set below goes out.
  for (const auto& [name, value] : headers)
    if (name.compare(u"range", Qt::CaseInsensitive) != 0) request.headers().add(name, value);
  request.headers().set(QStringLiteral("Range"), QStringLiteral("bytes=0-0"));
  request.setHeadersDeadlineMs(kCheckTimeoutMs);
  StreamedResponse response = co_await client->send(std::move(request));
  // Only the status counts: the body is never read.
  response.cancel();
  co_return issueForStatus(response.statusCode());
}

QCoro::Task<void> MediaStreamAccessProbe::diagnose(QUrl uri, HttpHeaders headers, std::exception_ptr) {
  std::optional<MediaStreamAccessIssue> issue;
  // The StateError of a disposed probe is caught here too.
  try {
    issue = co_await check(std::move(uri), std::move(headers));
  } catch (...) {
    // A diagnosis that fails leaves the player's own failure standing.
    co_return;
  }
  // The throws below stand outside the try block, or its catch-all would swallow them.
  if (!issue) co_return;
  if (issue->kind == MediaAccessKind::notFound) throw MediaStreamUnavailableException();
  throw MediaStreamAccessDeniedException(*issue);
}

}  // namespace maralen
