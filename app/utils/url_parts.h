#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Small URL helpers shared by the server configuration, the URL sanitizer
// and the HTTP clients.
namespace maralen::url {

// Parses as a URL reference; nullopt when the text is not one.
std::optional<QUrl> parse(const QString& text);
// The URL's text, percent-encoded as it goes on the wire.
QString text(const QUrl& url);
// Schemes compare without regard to case.
bool isHttp(const QUrl& url);
bool isHttps(const QUrl& url);
// http or https.
bool isHttpScheme(const QUrl& url);
// 443 for https, 80 for http, else -1.
int defaultPort(const QUrl& url);
// The explicit port, else the scheme's default.
int effectivePort(const QUrl& url);
// Same scheme and host (both without regard to case) and effective port.
bool sameOrigin(const QUrl& a, const QUrl& b);
// `base` carrying `from`'s path, query and fragment.
QUrl withPathOf(const QUrl& base, const QUrl& from);
// A copy keeping user information, path, query and fragment. With
// `clearPort` the copy has no explicit port; otherwise `port` when given,
// else the URL's own explicit port.
QUrl copy(const QUrl& url, bool clearPort, const std::optional<QString>& scheme = std::nullopt,
          const std::optional<QString>& host = std::nullopt, std::optional<int> port = std::nullopt);
QString trimLeadingSlashes(const QString& text);
QString trimTrailingSlashes(const QString& text);
// "localhost", "127.0.0.1" or "10.0.2.2" (the emulator's host loopback).
bool isLoopbackHost(const QString& host);
// Any IPv6 form, or four dot-separated numbers 0 to 255.
bool isIpLiteral(const QString& host);

}  // namespace maralen::url
