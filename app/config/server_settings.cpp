#include "config/server_settings.h"

#include "config/build_settings.h"
#include "utils/app_context.h"

namespace maralen {

ServerSettings::Replacement& ServerSettings::replacement() {
  return AppContext::current().get<Replacement>();
}

ServerSettings ServerSettings::builtIn() {
  ServerSettings s;
  s.primaryBaseUrl = QStringLiteral(MARALEN_PRIMARY_BASE_URL);
  s.regionalReadBaseUrl = QStringLiteral(MARALEN_REGIONAL_READ_BASE_URL);
  s.regionalReadHttpBaseUrl = QStringLiteral(MARALEN_REGIONAL_READ_HTTP_BASE_URL);
  s.legacyDomain = QStringLiteral(MARALEN_LEGACY_DOMAIN);
  s.geoServiceUrls = QStringLiteral(MARALEN_GEO_SERVICE_URLS).split(u';', Qt::SkipEmptyParts);
  s.wikipediaBaseUrl = QStringLiteral(MARALEN_WIKIPEDIA_BASE_URL);
  s.googleAuthorizationUrl = QStringLiteral(MARALEN_GOOGLE_AUTHORIZATION_URL);
  s.googleTokenUrl = QStringLiteral(MARALEN_GOOGLE_TOKEN_URL);
  return s;
}

const ServerSettings& ServerSettings::current() {
  static const ServerSettings builtInSettings = builtIn();
  const auto& r = replacement().settings;
  return r ? *r : builtInSettings;
}

}  // namespace maralen
