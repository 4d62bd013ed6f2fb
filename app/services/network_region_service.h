#pragma once

#include "platform/http_client.h"
#include "utils/json.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

// The two-letter country code of the user's network: asked of the service
// first, of public geolocation services only when the service cannot tell.
// Every instance shares one state in the application context, so all callers
// join one detection and a code stays valid for a day.
class NetworkRegionService {
 public:
  // Uses a plain platform client: region requests carry no country,
  // identity or credential headers.
  NetworkRegionService();
  explicit NetworkRegionService(std::shared_ptr<HttpClient> client);

  QCoro::Task<std::optional<QString>> detectCountryCode(bool forceRefresh = false);
  QCoro::Task<bool> isChinaIp();

  // The shared code while it is less than a day old; reads no preference
  // and starts no detection.
  static std::optional<QString> cachedCountryCode();

  static std::optional<QString> normalizeCountryCode(const QString& text);
  static std::optional<QString> extractCountryFromJson(const Json& value, int depth = 0);
  static std::optional<QString> extractCountryFromHeaders(const HttpHeaders& headers);

  static constexpr qint64 kRequestTimeoutMs = 3'000;
  static constexpr qint64 kRecentMs = 300'000;
  static constexpr qint64 kRetryPauseMs = 30'000;
  static constexpr qint64 kValidMs = 86'400'000;

 private:
  static QCoro::Task<std::optional<QString>> detectAndCache(std::shared_ptr<HttpClient> client);
  static QCoro::Task<std::optional<QString>> askServer(std::shared_ptr<HttpClient> client, QString path);
  static QCoro::Task<std::optional<QString>> askHealthHeaders(std::shared_ptr<HttpClient> client);
  static QCoro::Task<std::optional<QString>> askOutsideService(std::shared_ptr<HttpClient> client, QUrl url);
  static std::optional<QString> offlineCountry();

  std::shared_ptr<HttpClient> client_;
};

}  // namespace maralen
