#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace maralen {

// Cleans an image or media address from a server record or a stored value:
// strips quotes and placeholders, fixes slashes, moves development and
// legacy hosts to the primary server and upgrades plain HTTP. None for empty
// and placeholder values. Never raises.
std::optional<QString> sanitizeNetworkUrl(const std::optional<QString>& raw, const QString& baseUrl = QString(),
                                          bool prependBaseForRelative = false);

// The service's former domain (and its subdomains) rewritten to the primary
// server over HTTPS, with the primary base's port (no explicit port in
// shipped builds).
QString migrateLegacyAppUrl(const QString& url);
QUrl migrateLegacyAppUri(const QUrl& url);

bool isLegacyAppHost(const QString& host);
// The primary server's host name.
QString primaryDomain();

namespace detail {
// With `allowFastPath` off every absolute address goes through QUrl; tests
// compare both roads.
std::optional<QString> sanitizeNetworkUrl(const std::optional<QString>& raw, const QString& baseUrl,
                                          bool prependBaseForRelative, bool allowFastPath);
}  // namespace detail

}  // namespace maralen
