// Public download addresses and read routing on any address text, with and
// without a regional mirror: nothing raises, HTTPS-only calls give HTTPS
// only, no legacy-domain address and no duplicate comes out, and the
// service's own (or relative) addresses land only on read servers.
#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "config/server_settings.h"
#include "fuzz_support.h"
#include "utils/url_parts.h"

#include <QUrl>

#include <exception>

using namespace maralen;
using maralen::fuzz::show;

namespace {

// Both base addresses name one host and differ only in scheme, so a check that compared hosts
// alone could not tell the HTTPS mirror from its HTTP fallback. The .invalid ending is reserved
// and never resolves to a real server.
const Json kMirrorSettings = {{"success", true},
                              {"chinaDomain", "cn.maralen.invalid"},
                              {"chinaHttpsBaseUrl", "https://mirror.maralen.invalid"},
                              {"chinaHttpFallbackBaseUrl", "http://mirror.maralen.invalid"}};
const Json kMirrorWithoutHttp = {{"success", true},
                                 {"chinaDomain", ""},
                                 {"chinaHttpsBaseUrl", "https://mirror.maralen.invalid"},
                                 {"chinaHttpFallbackBaseUrl", ""}};

// Matches the legacy domain itself and its subdomains. The dot put before the suffix keeps whole
// labels: with "old.test" as the legacy domain, "a.old.test" matches and "bold.test" does not. An
// empty setting matches nothing; without that test, a URL with no host would count as legacy.
bool isLegacy(const QString& host) {
  const QString legacy = ServerSettings::current().legacyDomain.trimmed().toLower();
  const QString h = host.toLower();
  return !legacy.isEmpty() && (h == legacy || h.endsWith(QLatin1Char('.') + legacy));
}

// Uses url::effectivePort because QUrl::port() gives -1 when the address names no port. Path and
// query are left out, so two addresses on one server compare equal.
QString originOf(const QUrl& url) {
  return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
         QString::number(url::effectivePort(url));
}

// Asks ApiConfig for the read servers on each call, so the answer follows the settings applied at
// that moment. Text that does not parse is on no server.
bool onReadServer(const QString& text) {
  const auto url = url::parse(text);
  if (!url) return false;
  for (const QString& candidate : ApiConfig::readCandidates())
    if (const auto base = url::parse(candidate); base && originOf(*base) == originOf(*url)) return true;
  return false;
}

void checkCandidates(const QString& text, bool requireHttps, const char* state) {
  const std::string context =
      std::string("\nstate ") + state + "\ninput " + show(text) + "\nread servers " + show(ApiConfig::readCandidates());
  const QStringList list = ApiConfig::publicDownloadCandidates(text, requireHttps);
  // removeDuplicates() edits the list in place and returns how many entries it dropped, so it runs
  // on a copy and the failure message can still show the full list.
  QStringList unique = list;
  FUZZ_CHECK(unique.removeDuplicates() == 0, "duplicate candidates " + show(list) + context);
  for (const QString& candidate : list) {
    if (requireHttps)
      FUZZ_CHECK(url::parse(candidate) && url::parse(candidate)->scheme().toLower() == u"https",
                 "an HTTPS-only call gave " + show(list) + context);
    const auto url = url::parse(candidate);
    // Candidates that do not parse or have another scheme skip the legacy check, since unresolved
    // text may come back as given.
    if (url && (url->scheme() == u"http" || url->scheme() == u"https"))
      FUZZ_CHECK(!isLegacy(url->host()), "a legacy-domain candidate " + show(candidate) + context);
  }
  // A path without a host, or one of the service's own addresses, is only
  // offered on read servers.
  const auto target = url::parse(migrateLegacyAppUrl(text));
  if (!target) return;
  // "uploads/a.png" has neither scheme nor host and counts as a path of the service;
  // "//host/a.png" has a host and does not.
  const bool ownPath = target->scheme().isEmpty() && target->host().isEmpty() && !text.trimmed().isEmpty();
  const bool ownAddress = !target->scheme().isEmpty() && onReadServer(url::text(*target));
  // Addresses of other hosts stop here: they may stay where they are, so the read-server rule does
  // not bind them.
  if (!ownPath && !ownAddress) return;
  // Text that resolves on no read server comes back as it was given.
  if (!requireHttps && list == QStringList{migrateLegacyAppUrl(text)}) return;
  for (const QString& candidate : list)
    FUZZ_CHECK(onReadServer(candidate), "candidate " + show(candidate) + " is on no read server" + context);
  if (!list.isEmpty()) {
    const QString primary = ApiConfig::resolvePrimaryDownloadUrl(text);
    // The order is compared only when HTTP is allowed, because the primary address is resolved
    // without the HTTPS restriction.
    FUZZ_CHECK(requireHttps || list.first() == primary,
               "the first candidate " + show(list.first()) + " is not the primary one " + show(primary) + context);
  }
}

void checkRouting(const QString& text, const char* state) {
  const std::string context = std::string("\nstate ") + state + "\ninput " + show(text);
  const auto url = url::parse(text);
  if (!url) return;
  const QUrl routed = ApiConfig::routeReadUri(*url);
  // An address that only had its legacy domain migrated counts as not routed and may belong to
  // another host.
  if (routed != migrateLegacyAppUri(*url))
    FUZZ_CHECK(onReadServer(url::text(routed)), "routed to " + show(url::text(routed)) + context);
  for (const QUrl& fallback : ApiConfig::regionalReadFallbacks(routed))
    FUZZ_CHECK(onReadServer(url::text(fallback)), "a fallback " + show(url::text(fallback)) + context);
  if (const auto fallback = ApiConfig::httpReadFallback(*url))
    FUZZ_CHECK(onReadServer(url::text(*fallback)), "an HTTP fallback " + show(url::text(*fallback)) + context);
  if (ApiConfig::isAppOrigin(*url)) {
    const QUrl onPrimary = ApiConfig::primaryServerUri(*url);
    const auto primary = url::parse(ApiConfig::primaryBaseUrl());
    FUZZ_CHECK(primary && originOf(onPrimary) == originOf(*primary),
               "primaryServerUri gave " + show(url::text(onPrimary)) + context);
  }
}

void checkAll(const QString& text, const char* state) {
  try {
    checkCandidates(text, false, state);
    checkCandidates(text, true, state);
    // The result is dropped: this call is only checked for raising.
    ApiConfig::resolvePublicDownloadUrl(text);
    checkRouting(text, state);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the address helpers never raise",
               std::string("raised: ") + error.what() + "\nstate " + state + "\ninput " + show(text));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = fuzz::textOf(data, size);

  // Every input starts from a fresh program state and leaves none behind.
  const AppContext context;
  checkAll(text, "built-in servers");

  ApiConfig::applyRemoteRoutingSettings(kMirrorSettings);
  checkAll(text, "regional mirror with HTTP fallback");
  // Selects the same address that kMirrorSettings gives as its HTTPS base, so those settings have
  // to be applied first.
  ApiConfig::selectReadBaseUrl(QStringLiteral("https://mirror.maralen.invalid"));
  checkAll(text, "regional mirror selected");

  // Applied on top of the earlier settings and selection, without a reset, so this pass also
  // covers losing the HTTP fallback while the mirror is in use.
  ApiConfig::applyRemoteRoutingSettings(kMirrorWithoutHttp);
  checkAll(text, "regional mirror without HTTP fallback");
  return 0;
}
