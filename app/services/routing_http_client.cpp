/*
 * Moves a request onto the primary server where its address calls for it, adds the app's own
 * headers, then either sends it on directly or walks a list of read servers. In the walk, each try
 * is a fresh copy of the request, cut to what Budget has left and raced against a timer by
 * sendWithin and driveTry; the first answer that isn't skipped is returned. When the list runs
 * out, the read selection is cleared and the migrated address gets the last try, whose failure
 * reaches the caller.
 */
#include "services/routing_http_client.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "platform/qt_http_client.h"
#include "services/account_security_client.h"
#include "services/device_id_service.h"
#include "services/network_region_service.h"
#include "utils/app_context.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/url_parts.h"

#include <QRegularExpression>

#include <exception>
#include <optional>
#include <utility>

namespace maralen {
namespace {

using Kind = HttpException::Kind;

// A buffered request sent again at another address. Credentials and identity
// never go over plain HTTP.
HttpRequest copyRequest(const HttpRequest& request, const QUrl& url) {
  HttpRequest copy = request;
  copy.setUrl(url);
  // Only the copy loses these headers: a later try over HTTPS is made from the same request and
  // still carries them.
  if (url::isHttp(url)) {
    for (QStringView name : {u"authorization", u"cookie", u"x-device-id", u"x-install-id"}) copy.headers().remove(name);
  }
  copy.setMaxRedirects(5);
  copy.setPersistentConnection(true);
  return copy;
}

// A multipart or streamed request moved to another address. It keeps its
// body (a streamed one still goes only once) and states the multipart
// content type with its boundary among its own headers.
HttpRequest migratedRequest(const HttpRequest& request, const QUrl& url) {
  HttpRequest moved = request;
  moved.setUrl(url);
  if (moved.bodyKind() == HttpRequest::BodyKind::Multipart)
    moved.headers().set(QStringLiteral("content-type"), moved.multipartBody().contentType());
  moved.setMaxRedirects(5);
  moved.setPersistentConnection(true);
  return moved;
}

// The caller's own time limits hold for the whole routed request, however
// many addresses it tries.
struct Budget {
  qint64 startedMs;
  qint64 deadlineMs;
  qint64 headersDeadlineMs;

  // Raises Timeout once a limit is used up, because a 0 written to the request would read as no
  // limit. Within the candidate loop that error only moves on to the next address; the call for
  // the last try lets it out to the caller.
  void apply(HttpRequest& request, qint64 tryLimitMs) const {
    const qint64 spent = Clock::current().nowMs() - startedMs;
    if (deadlineMs > 0) {
      const qint64 left = deadlineMs - spent;
      if (left <= 0)
        throw HttpException(Kind::Timeout, request.url(),
                            QStringLiteral("no complete answer within %1 ms (overall deadline)").arg(deadlineMs));
      request.setDeadlineMs(left);
    }
    qint64 headersLimit = 0;
    if (headersDeadlineMs > 0) {
      headersLimit = headersDeadlineMs - spent;
      if (headersLimit <= 0)
        throw HttpException(Kind::Timeout, request.url(),
                            QStringLiteral("no answer headers within %1 ms").arg(headersDeadlineMs));
    }
    // The shorter limit wins: with a headers deadline of 10000 ms, 7000 ms spent and a try limit
    // of 6000, the try gets 3000. With no headers deadline it gets 6000.
    if (tryLimitMs > 0) headersLimit = headersLimit > 0 ? qMin(headersLimit, tryLimitMs) : tryLimitMs;
    request.setHeadersDeadlineMs(headersLimit);
  }
};

// One try at one address, limited as a whole (the layers beneath may read
// the body of a refusal before they answer). An answer that comes after the
// limit is abandoned.
struct TryRace {
  // Decided inside the timer's tick or the answer's arrival: whichever
  // comes first wins.
  Completion<StreamedResponse> decided{Resume::Inline};
  SingleShotTimer limit;
};

// Holds its own share of the race, so the race outlives a sendWithin that has already returned on
// the timer's verdict.
QCoro::Task<void> driveTry(std::shared_ptr<TryRace> race, QCoro::Task<StreamedResponse> task) {
  std::optional<StreamedResponse> response;
  std::exception_ptr error;
  try {
    response.emplace(co_await task);
  } catch (...) {
    error = std::current_exception();
  }
  // The timer has won: a late answer is cancelled and a late error dropped, since the waiter
  // already has its Timeout.
  if (race->decided.isDone()) {
    if (response) response->cancel();
    co_return;
  }
  race->limit.cancel();
  if (error)
    race->decided.fail(error);
  else
    race->decided.complete(std::move(*response));
}

QCoro::Task<StreamedResponse> sendWithin(std::shared_ptr<HttpClient> inner, HttpRequest request, qint64 limitMs) {
  if (limitMs <= 0) co_return co_await inner->send(std::move(request));  // no limit
  auto race = std::make_shared<TryRace>();
  const QUrl url = request.url();
  // The timer is a member of the race, so a strong pointer captured here would form a cycle that
  // keeps the race alive.
  race->limit.start(limitMs, [weak = std::weak_ptr<TryRace>(race), url, limitMs] {
    const auto self = weak.lock();
    if (!self) return;
    self->decided.fail(std::make_exception_ptr(
        HttpException(Kind::Timeout, url, QStringLiteral("no answer within %1 ms").arg(limitMs))));
  });
  // Not awaited: a QCoro task starts at once and runs on after its handle is dropped, which leaves
  // this coroutine waiting on the race alone.
  driveTry(race, inner->send(std::move(request)));
  co_return co_await race->decided;
}

// Reads a skipped answer to its end so that its connection can serve again,
// for at most `limitMs`.
QCoro::Task<void> discardBody(StreamedResponse response, qint64 limitMs) {
  SingleShotTimer limit;
  // Capturing by reference holds because the timer, a local, is destroyed before the parameter it
  // refers to.
  if (limitMs > 0) limit.start(limitMs, [&response] { response.cancel(); });
  const QByteArray ignored = co_await response.readAll();
  Q_UNUSED(ignored);
}

// Statuses that send a read on to the next address. Other refusals, such as 403, count as the real
// answer and go back to the caller.
bool isSkippedStatus(int status) {
  return status == 404 || status == 408 || status == 429 || status >= 500;
}

QString originOf(const QUrl& url) {
  QUrl origin;
  origin.setScheme(url.scheme());
  origin.setHost(url.host());
  // QUrl gives -1 for an address without an explicit port, and setPort(-1) leaves the port out
  // again.
  origin.setPort(url.port());
  return url::text(origin);
}

}  // namespace

// A `tryTimeoutMs` of 0 or less turns off the limit on a try and on discarding a skipped body; the
// caller's own deadlines still hold.
RoutingHttpClient::RoutingHttpClient(std::shared_ptr<HttpClient> inner, qint64 tryTimeoutMs)
    : inner_(std::move(inner)), tryTimeoutMs_(tryTimeoutMs) {}

RoutingHttpClient::~RoutingHttpClient() = default;

std::shared_ptr<RoutingHttpClient> RoutingHttpClient::create() {
  auto platform = std::make_shared<QtHttpClient>();
  auto security = std::make_shared<AccountSecurityClient>(std::move(platform), false);
  return std::make_shared<RoutingHttpClient>(std::move(security), kTryTimeoutMs);
}

namespace {
struct SharedChain {
  std::shared_ptr<RoutingHttpClient> chain = RoutingHttpClient::create();
};
}  // namespace

std::shared_ptr<RoutingHttpClient> RoutingHttpClient::shared() {
  // Made on first use and kept, never closed, until the application context
  // ends (before the application object does).
  return AppContext::current().get<SharedChain>().chain;
}

// The coroutine gets its own share of the inner client and a copy of the limit, so a request under
// way doesn't touch this object again.
QCoro::Task<StreamedResponse> RoutingHttpClient::send(HttpRequest request) {
  return run(inner_, tryTimeoutMs_, std::move(request));
}

void RoutingHttpClient::close() {
  inner_->close();
}

bool RoutingHttpClient::isRegionalDownloadPath(const QString& path) {
  return (path.startsWith(u"/api/books/") && path.endsWith(u"/download")) ||
         path.startsWith(u"/api/filedownload/book/") || path.startsWith(u"/downloads/") ||
         path.startsWith(u"/uploads/");
}

bool RoutingHttpClient::isRegionalCatalogPath(const QString& rawPath) {
  static const QRegularExpression kCatalog(QStringLiteral("^/api/(books|articles|course)(/[0-9a-f-]+)?$"));
  // One trailing slash is forgiven. The id part takes only hexadecimal digits and hyphens, so
  // "/api/books/3f-a1/" matches and "/api/books/popular" doesn't.
  const QString path = rawPath.endsWith(u'/') ? rawPath.chopped(1) : rawPath;
  return kCatalog.match(path).hasMatch() || path == u"/api/categories" || path == u"/api/articlecategories" ||
         path == u"/api/coursecategory" || path == u"/api/bookcategory" || path == u"/api/slider";
}

bool RoutingHttpClient::canSendToReadServer(const HttpRequest& request, const QUrl& candidate) {
  const QString path = request.url().path().toLower();
  const bool secure = url::isHttps(candidate);
  if (path.endsWith(u"/protected-document")) return false;
  if (!secure && path.startsWith(u"/api/app/updates")) return false;
  const bool credentials = request.headers().contains(u"authorization") || request.headers().contains(u"cookie");
  if (credentials && !secure) return false;
  // Checked against the path of the request, not of the candidate. A signed-in read outside these
  // two path groups therefore stays on the primary server.
  if (credentials && !isRegionalDownloadPath(path) && !isRegionalCatalogPath(path)) return false;
  return secure || url::isHttp(candidate);
}

QCoro::Task<StreamedResponse> RoutingHttpClient::run(std::shared_ptr<HttpClient> inner, qint64 tryTimeoutMs,
                                                     HttpRequest request) {
  // Taken before the first suspension, so the wait for the identity headers counts against the
  // routed tries.
  const Budget budget{Clock::current().nowMs(), request.deadlineMs(), request.headersDeadlineMs()};

  // Most requests are already addressed to the primary server: they need
  // neither migration nor another look at the candidate list.
  const auto primary = url::parse(ApiConfig::primaryBaseUrl());
  const auto onPrimary = [&primary](const QUrl& u) {
    return primary && url::sameOrigin(u, *primary) && u.userInfo().isEmpty();
  };
  bool appOrigin = onPrimary(request.url());
  if (!appOrigin) {
    const QUrl migrated = ApiConfig::primaryServerUri(migrateLegacyAppUri(request.url()));
    if (migrated != request.url()) {
      request = request.bodyKind() == HttpRequest::BodyKind::Buffered ? copyRequest(request, migrated)
                                                                      : migratedRequest(request, migrated);
    }
    appOrigin = onPrimary(request.url()) || ApiConfig::isAppOrigin(request.url());
  }
  // The address after migration: the input for routing and also the target of the last try.
  const QUrl url = request.url();

  if (appOrigin) {
    // A country header set by the caller wins, and an address outside the app's origins gets none.
    if (const auto country = NetworkRegionService::cachedCountryCode();
        country && !request.headers().contains(u"X-Client-Country"))
      request.headers().set(QStringLiteral("X-Client-Country"), *country);
  }
  if (appOrigin && request.headers().contains(u"authorization")) {
    const QMap<QString, QString> identity = co_await DeviceIdService::instance().buildIdentityHeaders();
    for (auto it = identity.cbegin(); it != identity.cend(); ++it)
      if (!request.headers().contains(it.key())) request.headers().set(it.key(), it.value());
  }

  const QString method = request.method().toUpper();
  QUrl routed;
  bool routing = false;
  // A streamed body can go only once, so only buffered reads may enter the loop that repeats them.
  if ((method == u"GET" || method == u"HEAD") && request.bodyKind() == HttpRequest::BodyKind::Buffered) {
    routed = ApiConfig::routeReadUri(url);
    routing = routed != url && canSendToReadServer(request, routed);
  }
  if (!routing) co_return co_await inner->send(std::move(request));

  QList<QUrl> candidates{routed};
  // Each fallback is checked on its own: a request with credentials drops a plain HTTP address but
  // keeps the HTTPS ones.
  for (const QUrl& fallback : ApiConfig::regionalReadFallbacks(routed))
    if (canSendToReadServer(request, fallback)) candidates << fallback;

  for (qsizetype i = 0; i < candidates.size(); ++i) {
    std::optional<StreamedResponse> answer;
    try {
      HttpRequest attempt = copyRequest(request, candidates[i]);
      budget.apply(attempt, tryTimeoutMs);
      // The limit is used twice: budget.apply bounds the wait for headers, and this call bounds
      // the inner send as a whole. Reading the returned body is bound by the overall deadline, if
      // there is one.
      StreamedResponse response = co_await sendWithin(inner, std::move(attempt), tryTimeoutMs);
      // An answer with the restriction header is returned whatever its status, as another server
      // must not hide it. A 503 without the header is skipped.
      if (!response.headers().contains(QString::fromLatin1(AccountSecurityClient::kRestrictionHeader)) &&
          isSkippedStatus(response.statusCode())) {
        co_await discardBody(std::move(response), tryTimeoutMs);
        continue;
      }
      answer.emplace(std::move(response));
    } catch (...) {
      // A mirror that failed in any way only sends the read on.
      continue;
    }
    // The first candidate is what routing already chose, so only a later one that succeeds becomes
    // the selection. A 403 from the second address is returned but selects nothing.
    if (i > 0 && answer->statusCode() < 400) ApiConfig::selectReadBaseUrl(originOf(candidates[i]));
    co_return std::move(*answer);
  }

  ApiConfig::clearReadBaseSelection();
  HttpRequest last = copyRequest(request, url);
  // 0 means no limit of its own for this try: it may use all that remains of the caller's
  // deadlines.
  budget.apply(last, 0);
  co_return co_await inner->send(std::move(last));
}

}  // namespace maralen
