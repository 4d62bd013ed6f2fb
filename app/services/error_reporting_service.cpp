/*
 * Builds one error report, strips private text from it and posts it as JSON to the server's error
 * log. reportError sanitizes the message first, because the repeat check is keyed on the sanitized
 * text, then fills in device and version data and hands the report to send, which does the tries.
 * The client, the user service and the times of past sends live in one shared State that each
 * running report holds too. After a successful send the time is stored, and a later report with
 * the same key is then skipped.
 */
#include "services/error_reporting_service.h"

#include "config/api_config.h"
#include "platform/platform_info.h"
#include "services/diagnostic_sanitizer.h"
#include "services/routing_http_client.h"
#include "services/user_service.h"
#include "utils/clock.h"

#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QSettings>

#include <exception>
#include <utility>

namespace maralen {
namespace {

// Indexed by the number of the try that just failed, so it needs one entry fewer than kTries: 1 s
// after the first, 2 s after the second.
constexpr qint64 kRetryPausesMs[] = {1'000, 2'000};

// The LIMIT_MATCH prefix caps the matching work of PCRE2 on a long message. PCRE2 accepts it only
// at the very start of a pattern, so nothing may be put before it.
QRegularExpression reportPattern(const char* pattern) {
  QRegularExpression re(QStringLiteral("(*LIMIT_MATCH=1000000)") + QString::fromLatin1(pattern),
                        QRegularExpression::CaseInsensitiveOption);
  re.optimize();
  return re;
}

// Text forms of additional values: strings as they are, other values as
// compact JSON, an absent value as the empty text.
QString textForm(const Json& value) {
  if (value.is_null()) return QString();
  if (value.is_string()) return fromStd(value.get_ref<const std::string&>());
  return QString::fromUtf8(dumpJson(value));
}

// Whitespace alone counts as nothing, but a text that has content is returned untrimmed.
QString orUnknown(const QString& text) {
  return text.trimmed().isEmpty() ? QStringLiteral("Unknown") : text;
}

}  // namespace

// Shared rather than owned outright: a suspended report still uses the client and the send times
// after its service object is gone.
struct ErrorReportingService::State {
  std::shared_ptr<HttpClient> client = RoutingHttpClient::create();
  std::unique_ptr<UserService> users = std::make_unique<UserService>();
  // Report key to the time of its last successful send.
  QHash<QString, qint64> lastSent;
};

// Each pattern eats up to the next whitespace, so "Password: abc&x=1 next" becomes "password=***
// next". The general sanitizer runs first and the three replacements work on its result. The
// patterns are static, so they are compiled once.
QString ErrorReport::sanitizeMessage(const QString& message) {
  static const QRegularExpression password = reportPattern(R"(password[=:]\s*\S+)");
  static const QRegularExpression token = reportPattern(R"(token[=:]\s*\S+)");
  static const QRegularExpression cardLike = reportPattern(R"(\d{16})");
  QString out = sanitizeDiagnosticText(message);
  out.replace(password, QStringLiteral("password=***"));
  out.replace(token, QStringLiteral("token=***"));
  out.replace(cardLike, QStringLiteral("****"));
  return out;
}

Json ErrorReport::toJson() const {
  // An unset text becomes null, while a set but empty one stays "".
  const auto optional = [](const std::optional<QString>& text) {
    return text ? maralen::toJson(*text) : Json(nullptr);
  };
  Json out = Json::object();
  out["errorMessage"] = maralen::toJson(errorMessage);
  out["stackTrace"] = optional(stackTrace);
  out["errorType"] = maralen::toJson(errorType);
  out["screen"] = optional(screen);
  out["appVersion"] = maralen::toJson(appVersion);
  out["platform"] = maralen::toJson(platform);
  out["deviceInfo"] = maralen::toJson(deviceInfo);
  out["osVersion"] = maralen::toJson(osVersion);
  // The conversion to UTC comes before formatting, since Qt writes the "Z" suffix only for a UTC
  // time.
  out["occurredAt"] = maralen::toJson(occurredAt.toUTC().toString(Qt::ISODateWithMs));
  // Null tells the server that no information was given; an object without entries gives the text
  // "{}" instead.
  if (!additionalInfo) {
    out["additionalInfo"] = nullptr;
    return out;
  }
  // Stays "{}" when the value is no JSON object, as the loop below is then skipped.
  QString info = QStringLiteral("{}");
  try {
    Json values = Json::object();
    if (additionalInfo->is_object()) {
      for (auto it = additionalInfo->begin(); it != additionalInfo->end(); ++it) {
        // A null under a secret name has nothing to hide and is reported as the empty text. Before
        // sanitizing, {"page": 3, "note": null} turns into {"page": "3", "note": ""}.
        const QString key = fromStd(it.key());
        // A secret is never reported, whatever its value looks like.
        values[it.key()] = toStd(isSecretName(key) && !it->is_null() ? QStringLiteral("***")
                                                                     : sanitizeDiagnosticText(textForm(it.value())));
      }
    }
    info = QString::fromUtf8(dumpJson(values));
  } catch (const std::exception&) {
    // A value that cannot be turned into text costs only the additional information; the rest of
    // the report still goes out.
    info = QStringLiteral("{}");
  }
  // Stored as one string holding JSON text, not as a nested object.
  out["additionalInfo"] = toStd(info);
  return out;
}

ErrorReportingService::ErrorReportingService() : state_(std::make_shared<State>()) {}

// Drops only this object's share of the State. It does not close the client; that takes dispose().
ErrorReportingService::~ErrorReportingService() = default;

void ErrorReportingService::dispose() {
  state_->client->close();
  state_->users->dispose();
}

// Version "1.4.0" with build "27" gives "1.4.0 (27)". If either is blank the whole text is
// "Unknown", never half of it.
QString ErrorReportingService::reportedAppVersion() {
  const QString version = PlatformInfo::appVersion().trimmed();
  const QString build = PlatformInfo::buildNumber().trimmed();
  if (version.isEmpty() || build.isEmpty()) return QStringLiteral("Unknown");
  return version + QStringLiteral(" (") + build + u')';
}

QString ErrorReportingService::reportedPlatform() {
  const QString name = PlatformInfo::platformName();
  if (name == u"windows") return QStringLiteral("Windows");
  if (name == u"macos") return QStringLiteral("macOS");
  if (name == u"linux") return QStringLiteral("Linux");
  return orUnknown(name);
}

QString ErrorReportingService::reportedDeviceInfo() {
  return orUnknown(PlatformInfo::computerName());
}

QString ErrorReportingService::reportedOsVersion() {
#ifdef Q_OS_WIN
  // The release label ("22H2"); older systems only have the release id.
  const QSettings current(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                          QSettings::NativeFormat);
  QString label = current.value(QStringLiteral("DisplayVersion")).toString().trimmed();
  if (label.isEmpty()) label = current.value(QStringLiteral("ReleaseId")).toString().trimmed();
  return label.isEmpty() ? QStringLiteral("Unknown") : QStringLiteral("Windows ") + label;
#else
  return orUnknown(PlatformInfo::osVersion());
#endif
}

// The parameters are taken by value because the coroutine outlives the call that started it.
QCoro::Task<bool> ErrorReportingService::reportError(QString message, QString errorType, ErrorReportOptions options) {
  // The state is held by the report, so the reporter may end first.
  std::shared_ptr<State> state = state_;
  try {
    ErrorReport report;
    report.errorMessage = ErrorReport::sanitizeMessage(message);
    if (options.stackTrace) report.stackTrace = ErrorReport::sanitizeMessage(*options.stackTrace);
    report.errorType = errorType;
    // Messages that differ only in a masked part share a key: "token=a" and "token=b" both end as
    // "token=***" and count as repeats of each other.
    const QString key = errorType + u':' + report.errorMessage;
    const qint64 now = Clock::current().nowMs();
    if (!options.forceSend) {
      const auto last = state->lastSent.constFind(key);
      if (last != state->lastSent.constEnd()) {
        const qint64 age = now - *last;
        // The limit is inclusive: after a send at 1,000,000 ms a repeat at 1,300,000 is skipped
        // and one at 1,300,001 goes out. A negative age means the clock was set back, and then the
        // report is sent.
        if (age >= 0 && age <= kRepeatWindowMs) co_return true;
      }
    }
    report.deviceInfo = reportedDeviceInfo();
    report.appVersion = reportedAppVersion();
    report.osVersion = reportedOsVersion();
    report.platform = reportedPlatform();
    report.screen = options.screen;
    report.occurredAt = Clock::current().nowUtc();
    report.additionalInfo = options.additionalInfo;

    const bool sent = co_await send(state, std::move(report));
    // Only a success is stored, so a failed report can be tried again by the next call. The clock
    // is read anew, so the window starts when the send ended.
    if (sent) state->lastSent.insert(key, Clock::current().nowMs());
    co_return sent;
  } catch (const std::exception& error) {
    qWarning().noquote() << "[ErrorReporting] the report was not sent:" << sanitizeDiagnosticText(error.what());
    co_return false;
  }
}

// The token is fetched once and used for all tries. An exception from that fetch is not handled
// here but ends in reportError's catch.
QCoro::Task<bool> ErrorReportingService::send(std::shared_ptr<State> state, ErrorReport report) {
  const std::optional<QString> token = co_await state->users->getAuthToken();
  HttpHeaders headers;
  headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
  headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
  if (token) headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
  const QUrl url(ApiConfig::apiUrl(QStringLiteral("/api/AppErrorLog/submit")));

  for (int attempt = 0; attempt < ErrorReportingService::kTries; ++attempt) {
    // A new request for each try, as the previous one was moved into the client.
    HttpRequest request(QStringLiteral("POST"), url);
    request.headers() = headers;
    request.setBody(dumpJson(report.toJson()));
    request.setDeadlineMs(ErrorReportingService::kTryTimeoutMs);
    try {
      StreamedResponse response = co_await state->client->send(std::move(request));
      const int status = response.statusCode();
      // Only the status matters, so the body is dropped unread.
      response.cancel();
      if (status == 200 || status == 201) co_return true;
      qWarning() << "[ErrorReporting] the error log answered" << status;
    } catch (const std::exception& error) {
      // A failed try is only logged; the loop goes on to the pause and the next try.
      qWarning().noquote() << "[ErrorReporting] a send failed:" << sanitizeDiagnosticText(error.what());
    }
    // The check leaves out the pause after the last try and keeps the index within the two pauses.
    // It stands after the handler because C++ forbids co_await inside a catch block.
    if (attempt + 1 < ErrorReportingService::kTries) co_await sleep(kRetryPausesMs[attempt]);
  }
  co_return false;
}

}  // namespace maralen
