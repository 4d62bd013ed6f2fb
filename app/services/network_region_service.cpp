/*
 * Finds out the two-letter country code of the connection and remembers it in memory and in the
 * preferences. detectCountryCode answers from the shared state while that is recent, and otherwise
 * starts detectAndCache, which asks one server path first and several sources together only if
 * that gave nothing. The ask functions turn every failure into none, so a detection without an
 * answer falls back to the last known code while that is still valid. The state belongs to the
 * application context, so all instances see the same result.
 */
#include "services/network_region_service.h"

#include "config/api_config.h"
#include "config/server_settings.h"
#include "platform/qt_http_client.h"
#include "storage/prefs_store.h"
#include "utils/app_context.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/url_parts.h"

#include <functional>

namespace maralen {
namespace {

const QString kCacheKey = QStringLiteral("network_region_cache");
const QString kCheckedAtKey = QStringLiteral("network_region_checked_at");

// `code` and `detectedAtMs` belong together and describe the last success, or the stored copy of
// one. `lastAttemptMs` is also set by attempts that found nothing, and is not stored.
struct RegionState {
  std::optional<QString> code;
  std::optional<qint64> detectedAtMs;
  std::optional<qint64> lastAttemptMs;
  SingleFlight<std::optional<QString>> detection;
};

// Shared by every instance through the application context. A detection
// holds its own reference, so one still running when the context ends
// finishes on a state nobody reads any more.
struct RegionStateSlot {
  std::shared_ptr<RegionState> state = std::make_shared<RegionState>();
};

std::shared_ptr<RegionState> sharedState() {
  return AppContext::current().get<RegionStateSlot>().state;
}

// An instant is fresh within a duration when it is not in the future and
// less than the duration has passed since.
bool isFresh(const std::optional<qint64>& instantMs, qint64 durationMs) {
  if (!instantMs) return false;
  // The age is negative when the clock was set back, and the instant then counts as stale. For an
  // instant of 5000 and a duration of 1000, 5999 is fresh, 6000 and 4999 are not.
  const qint64 age = Clock::current().nowMs() - *instantMs;
  return age >= 0 && age < durationMs;
}

// Gives the first match in the object's own order, as a pointer that is valid only while the
// object lives.
const Json* findKeyIgnoringCase(const Json& object, std::string_view name) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    if (key.size() != name.size()) continue;
    bool equal = true;
    // The casts are needed: std::tolower is undefined for a negative char, which the bytes of
    // non-ASCII text can be.
    for (size_t i = 0; i < key.size() && equal; ++i)
      equal = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (equal) return &*it;
  }
  return nullptr;
}

// The ask functions build their requests here, so each carries the same time limit and a silent
// source cannot hold up a detection for good.
HttpRequest regionRequest(const QString& method, const QUrl& url) {
  HttpRequest request(method, url);
  request.setDeadlineMs(NetworkRegionService::kRequestTimeoutMs);
  return request;
}

}  // namespace

NetworkRegionService::NetworkRegionService() : client_(std::make_shared<QtHttpClient>()) {}

NetworkRegionService::NetworkRegionService(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}

// " chn " gives "CN" and "kz" gives "KZ". Apart from the listed names only two ASCII letters are
// taken, so "USA" gives none.
std::optional<QString> NetworkRegionService::normalizeCountryCode(const QString& text) {
  const QString code = text.trimmed().toUpper();
  if (code.isEmpty()) return std::nullopt;
  static const QStringList kChina = {QStringLiteral("CHN"),  QStringLiteral("CHINA"),
                                     QStringLiteral("PRC"),  QStringLiteral("PEOPLE'S REPUBLIC OF CHINA"),
                                     QStringLiteral("中国"), QStringLiteral("中國")};
  if (kChina.contains(code)) return QStringLiteral("CN");
  if (code == u"KAZ" || code == u"KAZAKHSTAN") return QStringLiteral("KZ");
  if (code.size() == 2 && code[0] >= u'A' && code[0] <= u'Z' && code[1] >= u'A' && code[1] <= u'Z') {
    // These have the shape of a country code but name no single country; as none, they let the
    // callers go on to their next key or header.
    if (code == u"XX" || code == u"ZZ" || code == u"EU" || code == u"UN") return std::nullopt;
    return code;
  }
  return std::nullopt;
}

// The root is depth 0 and depth 4 is refused, so four levels are read, arrays included. {"data":
// {"location": {"country": "kz"}}} finds "KZ" at depth 2.
std::optional<QString> NetworkRegionService::extractCountryFromJson(const Json& value, int depth) {
  if (depth >= 4) return std::nullopt;
  if (value.is_object()) {
    // Only a real false, or a real true for "error" below, rejects an object; a text or a number
    // there does not. The test runs at each level, so a rejected nested object rules out only its
    // own branch.
    if (const Json* success = findKeyIgnoringCase(value, "success"); success && *success == Json(false))
      return std::nullopt;
    if (const Json* error = findKeyIgnoringCase(value, "error"); error && *error == Json(true)) return std::nullopt;
    static constexpr std::string_view kCodeKeys[] = {"countryCode", "country_code",   "country",         "countryIso",
                                                     "country_iso", "isoCountryCode", "iso_country_code"};
    // The order of this list is the priority, not the order in the answer. A value that is no
    // known country does not end the search: {"country": "Unknown", "country_iso": "CN"} gives
    // "CN".
    for (auto key : kCodeKeys) {
      const Json* found = findKeyIgnoringCase(value, key);
      if (!found) continue;
      if (const auto text = json::asString(*found))
        if (auto code = normalizeCountryCode(*text)) return code;
    }
    static constexpr std::string_view kNestedKeys[] = {"data", "result", "location", "geo", "client", "region"};
    // Reached only when the object's own keys gave nothing, so an outer code wins over a nested
    // one.
    for (auto key : kNestedKeys) {
      const Json* nested = findKeyIgnoringCase(value, key);
      if (!nested) continue;
      if (auto code = extractCountryFromJson(*nested, depth + 1)) return code;
    }
    return std::nullopt;
  }
  if (value.is_array()) {
    // Looking at five elements at most bounds the work on a long list.
    const size_t count = std::min<size_t>(value.size(), 5);
    for (size_t i = 0; i < count; ++i)
      if (auto code = extractCountryFromJson(value[i], depth + 1)) return code;
  }
  return std::nullopt;
}

// The first header whose value normalizes wins; one that holds "XX" is passed over for the next.
std::optional<QString> NetworkRegionService::extractCountryFromHeaders(const HttpHeaders& headers) {
  static const QStringList kNames = {QStringLiteral("cf-ipcountry"),        QStringLiteral("x-country-code"),
                                     QStringLiteral("x-country"),           QStringLiteral("cloudfront-viewer-country"),
                                     QStringLiteral("x-vercel-ip-country"), QStringLiteral("x-appengine-country"),
                                     QStringLiteral("x-geo-country")};
  for (const QString& name : kNames) {
    if (const auto value = headers.find(name))
      if (auto code = normalizeCountryCode(*value)) return code;
  }
  return std::nullopt;
}

// Looks at memory only. The stored copy becomes visible here after detectAndCache has loaded it,
// so before the first detection of a run this gives none.
std::optional<QString> NetworkRegionService::cachedCountryCode() {
  const std::shared_ptr<const RegionState> state = sharedState();
  return isFresh(state->detectedAtMs, kValidMs) ? state->code : std::nullopt;
}

std::optional<QString> NetworkRegionService::offlineCountry() {
  return cachedCountryCode();
}

// An unknown country also gives false, so false does not prove that the connection is outside
// China.
QCoro::Task<bool> NetworkRegionService::isChinaIp() {
  const auto code = co_await detectCountryCode();
  co_return code == QStringLiteral("CN");
}

QCoro::Task<std::optional<QString>> NetworkRegionService::detectCountryCode(bool forceRefresh) {
  const std::shared_ptr<RegionState> state = sharedState();
  // While a detection runs, these shortcuts are skipped and the call goes on to the flight below.
  // Otherwise a recent success is returned as it is, and after a recent attempt the last code
  // serves if it is still valid, so repeated calls without a network do not each send requests.
  if (!state->detection.isRunning() && !forceRefresh) {
    // A copy: QCoro's co_return moves from a non-const lvalue, which would
    // empty the shared code.
    if (isFresh(state->detectedAtMs, kRecentMs)) co_return std::optional<QString>(state->code);
    if (isFresh(state->lastAttemptMs, kRetryPauseMs)) co_return offlineCountry();
  }
  // Named, not built inside the co_await: g++ 12 destroys temporaries of a
  // co_await expression twice.
  const std::function<QCoro::Task<std::optional<QString>>()> start = [client = client_] {
    return detectAndCache(client);
  };
  auto detection = state->detection.run(start);
  co_return co_await detection;
}

// The body is asked first; the headers decide only when it is no JSON or names no country.
QCoro::Task<std::optional<QString>> NetworkRegionService::askServer(std::shared_ptr<HttpClient> client, QString path) {
  try {
    HttpRequest request = regionRequest(QStringLiteral("GET"), QUrl(ApiConfig::apiUrl(path)));
    request.headers().set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    request.headers().set(QStringLiteral("Cache-Control"), QStringLiteral("no-cache"));
    StreamedResponse streamed = co_await client->send(std::move(request));
    const HttpResponse response = co_await readFully(std::move(streamed));
    if (response.statusCode < 200 || response.statusCode >= 300) co_return std::nullopt;
    if (const auto body = tryParseJson(response.body))
      if (auto code = extractCountryFromJson(*body)) co_return code;
    co_return extractCountryFromHeaders(response.headers);
  } catch (...) {
    co_return std::nullopt;
  }
}

// An answer to HEAD has no body, so only the headers can name the country.
QCoro::Task<std::optional<QString>> NetworkRegionService::askHealthHeaders(std::shared_ptr<HttpClient> client) {
  try {
    HttpRequest request = regionRequest(QStringLiteral("HEAD"), QUrl(ApiConfig::apiUrl(QStringLiteral("/health"))));
    request.headers().set(QStringLiteral("Cache-Control"), QStringLiteral("no-cache"));
    StreamedResponse streamed = co_await client->send(std::move(request));
    const HttpResponse response = co_await readFully(std::move(streamed));
    if (response.statusCode < 200 || response.statusCode >= 300) co_return std::nullopt;
    co_return extractCountryFromHeaders(response.headers);
  } catch (...) {
    co_return std::nullopt;
  }
}

// Stricter than askServer: only status 200 counts, and the headers are not looked at, so the
// country has to be in the JSON body.
QCoro::Task<std::optional<QString>> NetworkRegionService::askOutsideService(std::shared_ptr<HttpClient> client,
                                                                            QUrl url) {
  try {
    HttpRequest request = regionRequest(QStringLiteral("GET"), url);
    request.headers().set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    StreamedResponse streamed = co_await client->send(std::move(request));
    const HttpResponse response = co_await readFully(std::move(streamed));
    if (response.statusCode != 200) co_return std::nullopt;
    const auto body = tryParseJson(response.body);
    co_return body ? extractCountryFromJson(*body) : std::nullopt;
  } catch (...) {
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<QString>> NetworkRegionService::detectAndCache(std::shared_ptr<HttpClient> client) {
  const std::shared_ptr<RegionState> state = sharedState();
  PrefsStore prefs = co_await PrefsStore::getInstance();
  // Loaded only while memory holds no detection, so that an older stored copy cannot replace a
  // newer result. Both keys are required, as a code without its time could not be aged. The copy
  // does not end the detection; it is what the fallback below can use.
  if (!state->detectedAtMs) {
    const auto storedCode = prefs.getString(kCacheKey);
    const auto storedAt = prefs.getInt(kCheckedAtKey);
    if (storedCode && storedAt) {
      state->code = normalizeCountryCode(*storedCode);
      state->detectedAtMs = *storedAt;
    }
  }

  std::optional<QString> code = co_await askServer(client, QStringLiteral("/api/network/region"));
  if (!code) {
    // A QCoro task starts running as soon as it is created, so each push sends its request and the
    // sources are asked side by side.
    std::vector<QCoro::Task<std::optional<QString>>> sources;
    sources.push_back(askServer(client, QStringLiteral("/api/client/region")));
    sources.push_back(askHealthHeaders(client));
    // Outside services are asked only over HTTPS, with a bare request.
    for (const QString& address : ServerSettings::current().geoServiceUrls) {
      const QUrl url(address.trimmed());
      if (url.isValid() && url::isHttps(url) && !url.host().isEmpty())
        sources.push_back(askOutsideService(client, url));
    }
    code = co_await firstValueOf(std::move(sources));
  }

  // Set once the sources are done, for a success as well as a failure, so the retry pause counts
  // from the end of the attempt.
  state->lastAttemptMs = Clock::current().nowMs();
  // The earlier code and its time stay untouched here, so a failed detection does not lengthen the
  // life of an old answer.
  if (!code) co_return offlineCountry();

  // Memory is updated before the preferences, so a failed write still leaves the new code in use
  // for this run.
  state->code = code;
  state->detectedAtMs = Clock::current().nowMs();
  try {
    co_await prefs.setString(kCacheKey, *code);
    co_await prefs.setInt(kCheckedAtKey, *state->detectedAtMs);
  } catch (...) {
    // The stored copy is a convenience for the next start.
  }
  co_return code;
}

}  // namespace maralen
