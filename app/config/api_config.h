#pragma once

#include "utils/json.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace maralen {

// The server configuration: the primary server, the regional read
// candidates, the selected read server and the routing settings the server
// sends. The state lives in the application context and starts from the
// build's addresses; nothing is persisted.
class ApiConfig {
 public:
  ApiConfig() = delete;

  static QString primaryBaseUrl();
  static QString apiUrl(const QString& path);
  static QString bookContentUploadEndpoint(const QString& bookId);

  static bool isAppOrigin(const QUrl& url);
  static QUrl primaryServerUri(const QUrl& url);
  static QString resolvePrimaryDownloadUrl(const QString& url);
  static QString resolvePublicDownloadUrl(const QString& url);
  static QStringList publicDownloadCandidates(const QString& url, bool requireHttps = false);

  static QStringList preferredReadCandidates();
  static QStringList readCandidates();
  static QString readBaseUrl();
  static void selectReadBaseUrl(const QString& url);
  static void clearReadBaseSelection();

  static QUrl routeReadUri(const QUrl& url);
  static QList<QUrl> regionalReadFallbacks(const QUrl& routedUrl);
  static std::optional<QUrl> httpReadFallback(const QUrl& url);

  // Raises FormatError (or StateError for a non-public origin) and changes
  // nothing when the settings are refused.
  static void applyRemoteRoutingSettings(const Json& settings);

  // Raise StateError when the release addresses are not public.
  static void assertSafeReleaseBaseUrl();
  static void validateReleaseServerUrls(const QString& primary, const QStringList& candidates);

  static QString normalizeBaseUrl(const QString& url);
  static bool isLocalServer(const QString& host);

 private:
  static QString preferredChinaBaseUrl();
  static QString regionalHttpsBase();
  static std::optional<QUrl> chinaHttpFallbackBase();
  static bool isAppServerUri(const QUrl& url);
  static QString resolvePublicDownloadUrlAgainst(const QString& url, const QString& base);
  static QUrl releaseServerUri(const QString& text);
  static QUrl routingOrigin(const QString& text, const QString& scheme);
};

}  // namespace maralen
