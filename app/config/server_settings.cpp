#include "config/server_settings.h"

#include "config/build_settings.h"
#include "utils/app_context.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace maralen {

// A replacement is published as one immutable object through an atomic
// pointer, so a worker reading current() while a test replaces the settings
// sees either the old object or the new one, never a half-written value.
// Each published object is kept until the context ends: a reference that
// current() gave out on any thread stays valid while its context lives.
// Replacements are rare (a few per test, one per end-to-end run), so keeping
// them costs nothing worth counting.
struct ServerSettings::Replacement {
  std::atomic<const ServerSettings*> inForce{nullptr};
  std::mutex publishing;
  std::vector<std::unique_ptr<const ServerSettings>> published;
};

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
  s.literaturePortalUrl = QStringLiteral(MARALEN_LITERATURE_PORTAL_URL);
  s.literaturePortalName = QStringLiteral(MARALEN_LITERATURE_PORTAL_NAME);
  s.literaturePortalNameLocative = QStringLiteral(MARALEN_LITERATURE_PORTAL_NAME_LOCATIVE);
  s.newsPortalUrl = QStringLiteral(MARALEN_NEWS_PORTAL_URL);
  s.newsPortalName = QStringLiteral(MARALEN_NEWS_PORTAL_NAME);
  s.literaryNewspaperUrl = QStringLiteral(MARALEN_LITERARY_NEWSPAPER_URL);
  s.literaryNewspaperName = QStringLiteral(MARALEN_LITERARY_NEWSPAPER_NAME);
  s.nationalNewspaperUrl = QStringLiteral(MARALEN_NATIONAL_NEWSPAPER_URL);
  s.nationalNewspaperName = QStringLiteral(MARALEN_NATIONAL_NEWSPAPER_NAME);
  return s;
}

const ServerSettings& ServerSettings::current() {
  static const ServerSettings builtInSettings = builtIn();
  const ServerSettings* replaced = replacement().inForce.load(std::memory_order_acquire);
  return replaced ? *replaced : builtInSettings;
}

void ServerSettings::replace(const std::optional<ServerSettings>& settings) {
  Replacement& r = replacement();
  std::lock_guard lock(r.publishing);
  if (!settings) {
    r.inForce.store(nullptr, std::memory_order_release);
    return;
  }
  r.published.push_back(std::make_unique<const ServerSettings>(*settings));
  r.inForce.store(r.published.back().get(), std::memory_order_release);
}

}  // namespace maralen
