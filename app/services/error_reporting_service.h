#pragma once

#include "platform/http_client.h"
#include "utils/json.h"

#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace maralen {

// One error report as the server's error log takes it.
struct ErrorReport {
  QString errorMessage;  // sanitized for reports
  std::optional<QString> stackTrace;
  QString errorType;  // "Crash", "Exception", "Network", "PlayerError"
  std::optional<QString> screen;
  QString appVersion;
  QString platform;
  QString deviceInfo;
  QString osVersion;
  QDateTime occurredAt;
  // A JSON object; its values are reported as their text forms.
  std::optional<Json> additionalInfo;

  // The keys in the server's order; absent values as null, "occurredAt" in
  // UTC with milliseconds and "Z", "additionalInfo" as the JSON text of its
  // values' text forms (each sanitized, a secret-named key's value "***").
  Json toJson() const;

  // sanitizeDiagnosticText, then "password=***" and "token=***" for
  // "password"/"token" followed by "=" or ":" and a value, then "****" for
  // each run of 16 digits.
  static QString sanitizeMessage(const QString& message);
};

struct ErrorReportOptions {
  std::optional<QString> stackTrace;
  std::optional<QString> screen;
  std::optional<Json> additionalInfo;
  // Sends even a repeat within the repeat window.
  bool forceSend = false;
};

// Sends error reports to the server's error log: three tries (1 s, then 2 s
// apart), each waiting at most 15 s; a repeat of a report sent less than
// 300 s ago (same type and sanitized message) is not sent again. Each
// reporter keeps its own repeat window.
//
// A report in flight holds what it needs, so the reporter may go away before
// it ends; dispose() closes the client and ends it.
class ErrorReportingService {
 public:
  static constexpr qint64 kRepeatWindowMs = 300'000;
  static constexpr qint64 kTryTimeoutMs = 15'000;
  static constexpr int kTries = 3;

  ErrorReportingService();
  ~ErrorReportingService();
  ErrorReportingService(const ErrorReportingService&) = delete;
  ErrorReportingService& operator=(const ErrorReportingService&) = delete;

  // True when sent or skipped as a repeat, false when sending failed.
  // Never fails.
  QCoro::Task<bool> reportError(QString message, QString errorType, ErrorReportOptions options = {});

  void dispose();

  // "Unknown" for what cannot be read.
  static QString reportedAppVersion();
  static QString reportedPlatform();
  static QString reportedDeviceInfo();
  static QString reportedOsVersion();

 private:
  struct State;
  static QCoro::Task<bool> send(std::shared_ptr<State> state, ErrorReport report);
  std::shared_ptr<State> state_;
};

}  // namespace maralen
