// Routing settings from the server, and the release address check, on any
// JSON: refused settings change nothing, accepted ones leave read servers
// that pass the release check, and the release check accepts only public
// HTTP(S) addresses (the primary one an HTTPS name).
//
// Input: JSON text. It is applied as routing settings from a fresh state and
// from a state with a mirror selected; its strings (in document order) are
// checked as a primary address and read servers.
#include "config/api_config.h"
#include "fuzz_support.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"
#include "utils/url_parts.h"

#include <QHostAddress>
#include <QUrl>

#include <exception>

using namespace maralen;
using maralen::fuzz::show;

namespace {

// These settings have the shape that hasShape asks for. The mirror's HTTPS address must stay the
// same as the one selected in the entry point and the one probed in RoutingView::now, or the
// second state would no longer exercise the mirror.
const Json kPriorSettings = {{"success", true},
                             {"chinaDomain", "cn.maralen.invalid"},
                             {"chinaHttpsBaseUrl", "https://mirror.maralen.invalid"},
                             {"chinaHttpFallbackBaseUrl", "http://mirror.maralen.invalid"}};
// The host is the chinaDomain of the prior settings, so the regional fallbacks are asked about an
// address those settings name.
const QString kProbe = QStringLiteral("https://cn.maralen.invalid/api/x?q=1");

// A copy of what ApiConfig answers at one moment. Two copies are equal only if their lists agree
// in order as well as content.
struct RoutingView {
  QStringList preferred, read;
  QString selected;
  QStringList fallbacks;
  bool operator==(const RoutingView&) const = default;

  static RoutingView now() {
    RoutingView view{ApiConfig::preferredReadCandidates(), ApiConfig::readCandidates(), ApiConfig::readBaseUrl(), {}};
    for (const QUrl& url : ApiConfig::regionalReadFallbacks(QUrl(kProbe))) view.fallbacks.append(url::text(url));
    // An HTTP fallback goes into the same list, after the regional ones, so its appearance or loss
    // also makes two views differ.
    if (const auto http = ApiConfig::httpReadFallback(QUrl(QStringLiteral("https://mirror.maralen.invalid/a"))))
      view.fallbacks.append(url::text(*http));
    return view;
  }
  std::string shown() const {
    return "preferred " + show(preferred) + " read " + show(read) + " selected " + show(selected) + " fallbacks " +
           show(fallbacks);
  }
};

// The shape the settings must have: success true and three strings.
bool hasShape(const Json& settings) {
  if (!settings.is_object()) return false;
  const auto success = settings.find("success");
  // Success must be the JSON value true; the string "true" is not enough.
  if (success == settings.end() || *success != Json(true)) return false;
  for (const char* key : {"chinaDomain", "chinaHttpsBaseUrl", "chinaHttpFallbackBaseUrl"}) {
    const auto it = settings.find(key);
    if (it == settings.end() || !it->is_string()) return false;
  }
  return true;
}

// An AppError counts as a refusal and must leave the view as it was; any other standard exception
// is a failure. The state name only labels the failure message.
void applyAndCheck(const Json& settings, const char* state) {
  // Taken before the settings are applied, as it is the only record of the earlier routing.
  const RoutingView before = RoutingView::now();
  const std::string context = std::string("\nstate ") + state + "\nsettings " + dumpJson(settings).toStdString();
  try {
    ApiConfig::applyRemoteRoutingSettings(settings);
  } catch (const AppError&) {
    const RoutingView after = RoutingView::now();
    FUZZ_CHECK(after == before, "refused settings changed the routing\nbefore " + before.shown() + "\nafter  " +
                                    after.shown() + context);
    return;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "refused settings raise a format or state error",
               std::string("raised: ") + error.what() + context);
  }
  // This holds one way only: settings with the right shape may still be refused, and an empty
  // string passes hasShape.
  FUZZ_CHECK(hasShape(settings), "settings without the required shape were accepted" + context);
  const RoutingView after = RoutingView::now();
  try {
    ApiConfig::validateReleaseServerUrls(ApiConfig::primaryBaseUrl(), after.read);
  } catch (const AppError& error) {
    fuzz::fail(__FILE__, __LINE__, "accepted settings pass the release check",
               error.message().toStdString() + "\nnow " + after.shown() + context);
  }
  FUZZ_CHECK(after.read.contains(after.selected),
             "the selected read server is no candidate: " + after.shown() + context);
  for (const QString& candidate : after.read) {
    const auto url = url::parse(candidate);
    FUZZ_CHECK(url && !url->host().isEmpty(), "a read server without a host: " + after.shown() + context);
  }
}

// The release rules, applied to the address as an HTTP client reads it.
bool isLocalHost(const QString& rawHost) {
  const QString host = rawHost.toLower();
  if (host == u"localhost" || host.endsWith(u".localhost") || host.endsWith(u".local")) return true;
  const QHostAddress address(host);
  // A null address means the host is a name and not an IP literal, so the ranges below do not
  // apply to it.
  if (address.isNull()) return false;
  if (address.protocol() == QAbstractSocket::IPv4Protocol) {
    const quint32 ip = address.toIPv4Address();
    // The first two octets decide: 172 and 20 fall in the private range 16 to 31, while 172 and 32
    // do not. First octets from 224 up are multicast or reserved.
    const quint32 a = ip >> 24, b = (ip >> 16) & 0xFF;
    return a == 0 || a == 10 || a == 127 || a >= 224 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
           (a == 192 && b == 168);
  }
  const Q_IPV6ADDR ip = address.toIPv6Address();
  // Both start true and are cleared by the first byte that does not fit: allZero is left for ::,
  // loopback for ::1, whose last byte alone is 1.
  bool allZero = true, loopback = true;
  for (int i = 0; i < 16; ++i) {
    allZero = allZero && ip[i] == 0;
    loopback = loopback && ip[i] == (i == 15 ? 1 : 0);
  }
  // An IPv4 address mapped into IPv6 has ten zero bytes and then two of 0xFF. It counts as local
  // whatever IPv4 address it holds.
  bool mapped = ip[10] == 0xFF && ip[11] == 0xFF;
  for (int i = 0; i < 10; ++i) mapped = mapped && ip[i] == 0;
  // The mask drops the lowest bit, so first bytes 0xFC and 0xFD both match.
  const bool uniqueLocal = (ip[0] & 0xFE) == 0xFC;
  const bool linkLocal = ip[0] == 0xFE && ip[1] == 0x80 && ip[2] == 0 && ip[3] == 0;
  return allZero || loopback || mapped || uniqueLocal || linkLocal;
}

// Gives the first fault found, or an empty string for a public address. A primary address must be
// HTTPS and a name; a read server may use HTTP or a public IP literal. A path is no fault for
// either.
std::string whyNotPublic(const QString& text, bool primary) {
  const QUrl url(text);
  if (!url.isValid()) return "does not parse";
  const QString scheme = url.scheme();
  if (scheme != u"https" && (primary || scheme != u"http")) return "scheme " + scheme.toStdString();
  if (url.host().isEmpty()) return "no host";
  if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return "user, query or fragment";
  if (isLocalHost(url.host())) return "local host " + url.host().toStdString();
  if (primary && url::isIpLiteral(url.host())) return "an address, not a name";
  return {};
}

void collectStrings(const Json& value, QStringList& out) {
  // Tested on entry to each call, so the list stops at eight strings even in the middle of an
  // array. Object keys are not collected.
  if (out.size() >= 8) return;
  if (value.is_string()) {
    out.append(fromStd(value.get<std::string>()));
  } else if (value.is_structured()) {
    for (const Json& element : value) collectStrings(element, out);
  }
}

void checkReleaseRule(const QString& primary, const QStringList& candidates) {
  const std::string context = "\nprimary " + show(primary) + "\ncandidates " + show(candidates);
  try {
    ApiConfig::validateReleaseServerUrls(primary, candidates);
  } catch (const StateError&) {
    // A refusal ends the check even where whyNotPublic would find no fault; only accepted
    // addresses are compared with the rules.
    return;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "the release check raises only a state error",
               std::string("raised: ") + error.what() + context);
  }
  const std::string primaryFault = whyNotPublic(primary, true);
  FUZZ_CHECK(primaryFault.empty(), "an unsafe primary address passed: " + primaryFault + context);
  for (const QString& candidate : candidates) {
    const std::string fault = whyNotPublic(candidate, false);
    FUZZ_CHECK(fault.empty(), "an unsafe read server passed: " + show(candidate) + ": " + fault + context);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json settings;
  try {
    settings = parseJsonBounded(fuzz::bytesOf(data, size));
  } catch (const FormatError&) {
    return 0;
  }

  // Each check starts from a fresh program state.
  {
    const AppContext context;
    applyAndCheck(settings, "fresh");
  }
  {
    // The inner block has ended the earlier context before this one begins. The mirror is applied
    // and selected before applyAndCheck takes its first view, so a refusal must keep that
    // selection.
    const AppContext context;
    ApiConfig::applyRemoteRoutingSettings(kPriorSettings);
    ApiConfig::selectReadBaseUrl(QStringLiteral("https://mirror.maralen.invalid"));
    applyAndCheck(settings, "mirror selected");
  }
  const AppContext context;

  QStringList strings;
  collectStrings(settings, strings);
  if (!strings.isEmpty()) {
    checkReleaseRule(strings.first(), strings.mid(1));
    // The first call tries the first string as primary, and a refusal there says nothing about the
    // others. With the program's own primary address, all the strings are tried as read servers.
    checkReleaseRule(ApiConfig::primaryBaseUrl(), strings);
  }
  return 0;
}
