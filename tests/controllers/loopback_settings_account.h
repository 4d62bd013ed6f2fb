#pragma once

#include "controllers/settings_account.h"
#include "platform/qt_http_client.h"
#include "utils/json.h"

#include <QList>
#include <QUrl>

#include <memory>

namespace maralen::testing {

// The settings controller's account, answered by the fake service: the
// preferences are read and written at "/api/User/preferences" as the
// session's account does it. Whether someone is signed in is scripted;
// every call is recorded.
class LoopbackSettingsAccount final : public SettingsAccount {
 public:
  explicit LoopbackSettingsAccount(QUrl base) : base_(std::move(base)), client_(std::make_shared<QtHttpClient>()) {}

  bool signedIn = true;
  int loginChecks = 0;
  int preferenceReads = 0;
  int preferenceAnswers = 0;         // reads that came back, with an answer or a failure
  QList<PreferencesUpload> uploads;  // in the order they were sent
  int uploadsAnswered = 0;
  int inFlight = 0;
  int mostInFlight = 0;
  bool disposed = false;

  QCoro::Task<bool> isLoggedIn() override {
    ++loginChecks;
    co_return signedIn;
  }

  QCoro::Task<std::optional<Json>> getPreferences() override {
    ++preferenceReads;
    const std::shared_ptr<QtHttpClient> client = client_;
    HttpRequest request(QStringLiteral("GET"), url());
    request.headers().set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    HttpResponse response;
    try {
      StreamedResponse answer = co_await client->send(request);
      response = co_await readFully(std::move(answer));
    } catch (...) {
      ++preferenceAnswers;
      throw;
    }
    ++preferenceAnswers;
    if (response.statusCode != 200) co_return std::nullopt;
    std::optional<Json> body = tryParseJson(response.body);
    if (!body || !body->is_object()) co_return std::nullopt;
    co_return body;
  }

  QCoro::Task<bool> updatePreferences(PreferencesUpload values) override {
    uploads.append(values);
    mostInFlight = std::max(mostInFlight, ++inFlight);
    const std::shared_ptr<QtHttpClient> client = client_;
    Json settings = Json::object();
    if (values.useToteScript) settings["useToteScript"] = *values.useToteScript;
    settings["fontSize"] = values.fontSize;
    settings["lineHeight"] = values.lineHeight;
    settings["isDarkMode"] = values.isDarkMode;
    settings["backgroundColor"] = qint64(values.backgroundColor);
    Json body = {{"appType", "BookReading"}, {"settings", settings}};
    if (values.useToteScript) body["useToteScript"] = *values.useToteScript;
    HttpRequest request(QStringLiteral("PUT"), url());
    request.headers().set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    request.setBody(dumpJson(body));
    int status = 0;
    try {
      StreamedResponse answer = co_await client->send(request);
      const HttpResponse response = co_await readFully(std::move(answer));
      status = response.statusCode;
    } catch (...) {
      --inFlight;
      ++uploadsAnswered;
      throw;
    }
    --inFlight;
    ++uploadsAnswered;
    co_return status == 200 || status == 204;
  }

  void dispose() override {
    disposed = true;
    client_->close();
  }

 private:
  QUrl url() const {
    QUrl address = base_;
    address.setPath(QStringLiteral("/api/User/preferences"));
    address.setQuery(QStringLiteral("appType=BookReading"));
    return address;
  }

  QUrl base_;
  std::shared_ptr<QtHttpClient> client_;
};

}  // namespace maralen::testing
