#pragma once

#include "platform/http_client.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

// The product token every media request of the players starts its
// User-Agent with.
inline constexpr const char* kMediaProductToken = "Maralen/1.0";

// "Maralen/1.0 (Qt <role>)": role is "Video Player", "Video Preflight" or
// "Audio Player".
QString mediaUserAgent(const QString& role);

// The headers a player sends with a stream: Accept and User-Agent always;
// the country and, with a token, the bearer and the device identity only
// for an HTTPS address of the service's own servers. Raises FormatError for
// a User-Agent or token holding a line break, which would split a header.
QCoro::Task<HttpHeaders> buildMediaPlaybackHeaders(QUrl uri, std::optional<QString> authToken, QString userAgent);

// Where a token comes from when one may be sent (UserService::getAuthToken).
using MediaTokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

// The caller's side of the rule: the token is asked for only when the
// address is one of the service's own, then the headers are built.
QCoro::Task<HttpHeaders> mediaPlaybackHeadersFor(QUrl uri, QString userAgent, MediaTokenSource tokens);

// Whether every header can go on the wire as given: no CR, LF or NUL in a
// name or a value, no colon in a name and no empty name.
bool areSafeHeaders(const HttpHeaders& headers);

// A stream address after its redirects, with the headers it may carry.
struct MediaPlaybackSource {
  QUrl url;
  HttpHeaders headers;
};

// Follows the redirects of `uri` ourselves, one ranged request a hop (at
// most 5), so the engine is handed the final address: identity headers go
// only to hops on the service's own HTTPS servers, and a final address off
// them keeps only Accept and User-Agent. A redirect we do not follow (to
// plain http, or past the limit) leaves the stream without identity, since
// the engine would follow it with what it was given. A hop that fails ends
// the walk there; the engine meets the failure and reports it.
QCoro::Task<MediaPlaybackSource> resolveMediaPlaybackSource(std::shared_ptr<HttpClient> client, QUrl uri,
                                                            HttpHeaders headers, qint64 timeoutMs = 8'000);

}  // namespace maralen
