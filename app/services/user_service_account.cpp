// UserService: the signed-in account's preferences, profile, favourites,
// likes, AI quota and deletion.
#include "config/api_config.h"
#include "services/account_security_client.h"
#include "services/diagnostic_sanitizer.h"
#include "services/user_service.h"
#include "services/user_service_session.h"
#include "utils/bounded_json.h"

#include <QDebug>
#include <QUrlQuery>

#include <initializer_list>
#include <string_view>
#include <utility>

namespace maralen {
namespace {

const QString kPreferencesPath = QStringLiteral("/api/User/preferences");

// The exception text is decoded as UTF-8 and passed through the sanitizer before logging. The
// handlers below that write a warning get their error text here, so a new one should too.
QString logText(const std::exception& error) {
  return sanitizeDiagnosticText(QString::fromUtf8(error.what()));
}

// One request with the user service's headers, built afresh for it.
QCoro::Task<HttpResponse> accountRequest(std::shared_ptr<HttpClient> client, QString method, QString path,
                                         std::optional<Json> body, bool forBookReading) {
  // The headers are built before the request exists, and on every call, so a repeat after a token
  // refresh carries the new token. The client is only copied here, because the send at the end
  // still needs it.
  auto building = user_session::headers(client);
  const HttpHeaders headers = co_await building;
  QUrl url(ApiConfig::apiUrl(path));
  // Only the preferences calls ask for this query. setQuery replaces the whole query, so a path
  // passed with its own "?..." would lose it.
  if (forBookReading) url.setQuery(QStringLiteral("appType=BookReading"));
  HttpRequest request(method, url);
  request.headers() = headers;
  if (body) request.setBody(dumpJson(*body));
  request.setDeadlineMs(UserService::kRequestTimeoutMs);
  co_return co_await user_session::sendFully(std::move(client), std::move(request));
}

// The JSON of a 200 answer when it is of the wanted kind.
std::optional<Json> okJson(const HttpResponse& response, bool wantArray) {
  // A 204, or any other success status, counts as no answer, since the callers need a body.
  if (response.statusCode != 200) return std::nullopt;
  std::optional<Json> body = UserService::answerJson(response);
  // The kind must match exactly: `{}` where an array is wanted gives none, and so does `[]` where
  // an object is wanted. The test for an absent body comes first because the other two dereference
  // it.
  if (!body || (wantArray ? !body->is_array() : !body->is_object())) return std::nullopt;
  return body;
}

// --- Preferences ---------------------------------------------------------------

QCoro::Task<std::optional<Json>> preferencesVia(std::shared_ptr<HttpClient> client) {
  // Getting the token may suspend, and the session can end meanwhile. That is why the ended flag
  // is read after this wait and not before it. Without a usable token no preferences request is
  // sent.
  auto tokenLoad = user_session::accessToken(client);
  const std::optional<QString> token = co_await tokenLoad;
  if (user_session::isEnded() || !token || token->trimmed().isEmpty()) co_return std::nullopt;
  try {
    auto asking = accountRequest(client, QStringLiteral("GET"), kPreferencesPath, std::nullopt, true);
    const HttpResponse response = co_await asking;
    if (response.statusCode == 200) {
      const std::optional<Json> body = okJson(response, false);
      // A 200 whose body is not a JSON object ends the read here with none. Only a 401 or 403
      // leads to the refresh and second request.
      co_return body ? std::optional<Json>(UserService::normalizePreferencesPayload(*body)) : std::nullopt;
    }
    // A refused token never ends the session here: the settings keep their
    // local values.
    if (response.statusCode == 401 || response.statusCode == 403) {
      auto refreshing = user_session::tryRefresh(client);
      if (co_await refreshing) {
        // The second request is the last one. If it is refused again, okJson gives none for its
        // status and control falls through to the final return, so there is no refresh loop.
        auto again = accountRequest(client, QStringLiteral("GET"), kPreferencesPath, std::nullopt, true);
        const HttpResponse second = co_await again;
        const std::optional<Json> body = okJson(second, false);
        if (body) co_return UserService::normalizePreferencesPayload(*body);
      }
    }
  } catch (const AccountRestrictionException&) {
    // Rethrown so that an account restriction reaches the caller as an exception. The general
    // handler reports other failures only as a missing answer.
    throw;
  } catch (const std::exception& error) {
    qWarning().noquote() << "[UserService] the preferences could not be read:" << logText(error);
  }
  co_return std::nullopt;
}

// Builds the body for storing preferences. Font size, line height, dark mode and background each
// go in twice, plain and with "global_", and normalizePreferencesPayload can read either form
// back. An unset script choice leaves out the script and direction keys entirely instead of
// sending false. With the choice set to true, both the top level and "settings" say useToteScript
// true and textDirection "rtl".
Json preferencesBody(quint32 backgroundColor, double fontSize, bool isDarkMode, double lineHeight,
                     const std::optional<bool>& useToteScript) {
  Json settings = Json::object();
  if (useToteScript) {
    settings["useToteScript"] = *useToteScript;
    settings["toteScript"] = *useToteScript;
  }
  settings["fontSize"] = fontSize;
  settings["global_fontSize"] = fontSize;
  settings["lineHeight"] = lineHeight;
  settings["global_lineHeight"] = lineHeight;
  settings["isDarkMode"] = isDarkMode;
  settings["global_isDarkMode"] = isDarkMode;
  // Unsigned, alpha in the top byte: opaque white is 4294967295.
  settings["backgroundColor"] = backgroundColor;
  settings["global_backgroundColor"] = backgroundColor;
  // This is also "ltr" when no choice was made, but both uses are guarded by `useToteScript`, so
  // that value is not sent.
  const char* direction = useToteScript && *useToteScript ? "rtl" : "ltr";
  if (useToteScript) settings["textDirection"] = direction;

  Json body = Json::object();
  body["appType"] = "BookReading";
  if (useToteScript) {
    body["useToteScript"] = *useToteScript;
    body["textDirection"] = direction;
  }
  body["settings"] = std::move(settings);
  return body;
}

QCoro::Task<UserModel> updateProfileVia(std::shared_ptr<HttpClient> client, bool useToteScript) {
  // Made before the first suspension so that it covers the whole wait for the server. Creating it
  // after the answer would miss a sign-out that happened while the request was running.
  const user_session::Check check;
  auto sending = accountRequest(client, QStringLiteral("PUT"), QStringLiteral("/api/User/profile"),
                                Json{{"useToteScript", useToteScript}}, false);
  const HttpResponse response = co_await sending;
  // Even a 204 is refused, because the user record to store and return has to come from the body.
  // A 401 also ends here: this function does no token refresh of its own.
  if (response.statusCode != 200) throw UserServiceException(QStringLiteral("Update profile failed"));
  if (!UserService::isJsonAnswer(response))
    throw UserServiceException(QStringLiteral("Update profile API returned non-JSON"));
  const Json body = parseJsonBounded(UserService::answerText(response));
  if (!body.is_object())
    throw FormatError(QStringLiteral("Update profile API returned a JSON ") + QString::fromLatin1(body.type_name()) +
                      QStringLiteral(", not an object"));
  const UserModel user = UserModel::fromJson(body);
  // A sign-out meanwhile keeps the signed-out state: no user comes back.
  if (co_await check.holds()) co_await user_session::writeUser(user);
  // The record goes to the caller even when the check no longer holds; only writing it to the
  // store depends on the check.
  co_return user;
}

QCoro::Task<bool> updatePreferencesVia(std::shared_ptr<HttpClient> client, quint32 backgroundColor, double fontSize,
                                       bool isDarkMode, double lineHeight, std::optional<bool> useToteScript) {
  try {
    auto sending =
        accountRequest(client, QStringLiteral("PUT"), kPreferencesPath,
                       preferencesBody(backgroundColor, fontSize, isDarkMode, lineHeight, useToteScript), true);
    const HttpResponse response = co_await sending;
    // The body is not read, so an empty 200 counts as stored.
    if (response.statusCode == 200 || response.statusCode == 204) co_return true;
    if ((response.statusCode == 404 || response.statusCode == 405) && useToteScript) {
      // No preferences endpoint: the script choice at least reaches the
      // profile. The settings themselves were not stored.
      auto updating = updateProfileVia(client, *useToteScript);
      // The returned user is not needed, but the wait must stay inside this try block: a failed
      // profile update is then logged and answered with false like any other failure.
      co_await updating;
    }
  } catch (const AccountRestrictionException&) {
    throw;
  } catch (const std::exception& error) {
    qWarning().noquote() << "[UserService] the preferences were not stored:" << logText(error);
  }
  co_return false;
}

// --- Favourites, likes, AI quota --------------------------------------------------

QCoro::Task<std::optional<Json>> readAccountJson(std::shared_ptr<HttpClient> client, QString path, bool wantArray) {
  try {
    auto asking = accountRequest(client, QStringLiteral("GET"), path, std::nullopt, false);
    const HttpResponse response = co_await asking;
    // There is no refresh on this path. A 401 is simply a status other than 200 and gives none,
    // without a log line.
    co_return okJson(response, wantArray);
  } catch (const AccountRestrictionException&) {
    throw;
  } catch (const std::exception& error) {
    qWarning().noquote() << "[UserService]" << path << "could not be read:" << logText(error);
  }
  co_return std::nullopt;
}

QCoro::Task<Json> listVia(std::shared_ptr<HttpClient> client, QString path) {
  auto reading = readAccountJson(std::move(client), std::move(path), true);
  const std::optional<Json> list = co_await reading;
  // A failed read and an empty list look the same to the caller: both are an empty array.
  co_return list ? *list : Json::array();
}

// --- Deletion ----------------------------------------------------------------------

QCoro::Task<HttpResponse> sendAccountDeletionRequest(std::shared_ptr<HttpClient> client, std::optional<Json> body,
                                                     QString endpoint, QString method, bool allowRefresh) {
  auto building = user_session::headers(client);
  const HttpHeaders headers = co_await building;
  // Any method text other than exactly "POST" is sent as DELETE.
  HttpRequest request(method == u"POST" ? QStringLiteral("POST") : QStringLiteral("DELETE"),
                      QUrl(UserService::baseUrl() + endpoint));
  request.headers() = headers;
  if (body) request.setBody(dumpJson(*body));
  request.setDeadlineMs(UserService::kRequestTimeoutMs);
  // The client is copied into the send, not moved, because the refresh and the repeat below still
  // use it.
  auto sending = user_session::sendFully(client, std::move(request));
  HttpResponse response = co_await sending;
  if ((response.statusCode == 401 || response.statusCode == 403) && allowRefresh) {
    auto refreshing = user_session::tryRefresh(client);
    if (co_await refreshing) {
      // Passing false for `allowRefresh` limits the recursion to one repeat. The body was only
      // serialised above, so it is still whole and can be moved on.
      auto again = sendAccountDeletionRequest(client, std::move(body), std::move(endpoint), std::move(method), false);
      co_return co_await again;
    }
  }
  co_return response;
}

QCoro::Task<void> deleteAccountVia(std::shared_ptr<HttpClient> client) {
  auto building = user_session::headers(client);
  const HttpHeaders headers = co_await building;
  // The built headers serve as the signed-in test. "Bearer " with no token trims to "Bearer" and
  // counts as signed out, so no deletion request is sent.
  const QString authorization = headers.value(u"Authorization").trimmed();
  if (authorization.isEmpty() || authorization.compare(u"Bearer", Qt::CaseInsensitive) == 0)
    throw UserServiceException(QStringLiteral("Аккаунтты жою үшін алдымен жүйеге кіріңіз"));

  struct Attempt {
    const char* method;
    const char* path;
    bool confirm;
  };
  // Tried in this order until one is accepted or the loop is stopped by a refusal. The POST forms
  // carry {"confirm": true}; the DELETE forms have no body.
  static constexpr Attempt kAttempts[] = {
      {"DELETE", "/api/User/profile", false},     {"DELETE", "/api/User/account", false},
      {"POST", "/api/User/delete-account", true}, {"DELETE", "/api/User/delete-account", false},
      {"POST", "/api/account/delete", true},      {"DELETE", "/api/account", false},
  };
  // Holds the latest failure worth telling the user. If the first endpoint answers 500 and the
  // other five 404, the message from the 500 is raised at the end; six 404s leave this empty and
  // the closing default text is used.
  std::optional<QString> lastMessage;
  for (const Attempt& attempt : kAttempts) {
    HttpResponse response;
    try {
      auto sending = sendAccountDeletionRequest(
          client, attempt.confirm ? std::optional<Json>(Json{{"confirm", true}}) : std::nullopt,
          QString::fromLatin1(attempt.path), QString::fromLatin1(attempt.method), true);
      response = co_await sending;
    } catch (const AccountRestrictionException&) {
      throw;
    } catch (const std::exception& error) {
      // A failed send does not end the deletion. Its text is kept and the next endpoint is tried.
      lastMessage = UserService::failureText(error);
      continue;
    }
    const int status = response.statusCode;
    const QString text = UserService::answerText(response).trimmed();
    if (status == 200 || status == 202 || status == 204) {
      // A page from something in front of the server is no deletion.
      if (!text.isEmpty() && UserService::looksLikeHtml(text)) {
        lastMessage = QStringLiteral("Аккаунтты жою сервисі HTML бетімен жауап берді");
        continue;
      }
      // Sign-out comes only after an accepted deletion, and is awaited so that the session has
      // ended by the time the caller resumes. It stands outside the try block, so an error from it
      // is not taken for a failed attempt.
      auto signingOut = user_session::signOut();
      co_await signingOut;
      co_return;
    }
    // The endpoint does not exist in this form. `lastMessage` is left alone so that an earlier,
    // more telling message survives.
    if (status == 404 || status == 405) continue;
    std::optional<QString> message = UserService::parseErrorMessage(text, status);
    // A 400 that says nothing specific is treated like a missing endpoint. The generic message is
    // recognised by its exact text, so it must stay identical to the wording parseErrorMessage
    // returns. A 400 with a specific text is remembered below, and the loop still goes on.
    if (status == 400 &&
        (!message || message->trimmed().isEmpty() || *message == QStringLiteral("Сұраныс қате жіберілді")))
      continue;
    if (!message) message = QStringLiteral("Аккаунтты жою сәтсіз аяқталды (%1)").arg(status);
    // By now the refresh has had its chance, so a refusal stops the loop and the remaining
    // endpoints are not tried. Other statuses, such as 409 or 500, only leave their message
    // behind.
    if (status == 401 || status == 403) throw UserServiceException(*message);
    lastMessage = message;
  }
  throw UserServiceException(lastMessage.value_or(QStringLiteral("Аккаунтты жою сервисі табылмады")));
}

// The first value under the keys that is present and not null.
const Json* firstNonNull(const Json& object, std::initializer_list<std::string_view> keys) {
  // The order of the keys is the order of preference. The result points into `object`, so it is
  // valid only while that object lives and is not changed.
  for (const std::string_view key : keys) {
    const auto it = object.find(std::string(key));
    if (it != object.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

// A key holding null counts as missing, while false, 0 and an empty text count as present.
bool hasNonNull(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && !it->is_null();
}

}  // namespace

// Like the other account methods here, this is not a coroutine itself. It hands a copy of the
// shared client to a free coroutine, so the running task does not use `this` and keeps the client
// object alive.
QCoro::Task<std::optional<Json>> UserService::getPreferences() {
  return preferencesVia(client_);
}

QCoro::Task<bool> UserService::updatePreferences(quint32 backgroundColor, double fontSize, bool isDarkMode,
                                                 double lineHeight, std::optional<bool> useToteScript) {
  return updatePreferencesVia(client_, backgroundColor, fontSize, isDarkMode, lineHeight, useToteScript);
}

QCoro::Task<UserModel> UserService::updateProfile(bool useToteScript) {
  return updateProfileVia(client_, useToteScript);
}

QCoro::Task<Json> UserService::getFavorites() {
  return listVia(client_, QStringLiteral("/api/User/favorites"));
}

QCoro::Task<Json> UserService::getLikes() {
  return listVia(client_, QStringLiteral("/api/User/likes"));
}

QCoro::Task<std::optional<Json>> UserService::getDeepSeekUsage() {
  return readAccountJson(client_, QStringLiteral("/api/rate-limit/deepseek"), false);
}

QCoro::Task<void> UserService::deleteAccount() {
  return deleteAccountVia(client_);
}

Json UserService::normalizePreferencesPayload(const Json& payload) {
  Json out = payload;
  if (!out.is_object()) return out;
  const auto settingsIt = out.find("settings");
  if (settingsIt == out.end() || !settingsIt->is_object()) return out;
  // `out` is already a copy: its "settings" is the argument's own copy.
  const Json settings = *settingsIt;

  // Values already at the top level win: a top-level fontSize of 18 stays although "settings" has
  // 20. A top-level null also counts as there and is not replaced by this loop. "settings" itself
  // remains in the result.
  for (auto it = settings.begin(); it != settings.end(); ++it)
    if (!out.contains(it.key())) out[it.key()] = it.value();
  // The script choice goes the other way: "settings" overrides the top level. A top-level
  // useToteScript of false with toteScript true in "settings" ends as true.
  if (const Json* tote = firstNonNull(settings, {"useToteScript", "toteScript", "tote_script"}))
    out["useToteScript"] = *tote;
  // The loop above has already copied an absent direction, so this step matters only when the top
  // level holds null.
  if (!hasNonNull(out, "textDirection") && hasNonNull(settings, "textDirection"))
    out["textDirection"] = settings.at("textDirection");
  // Guarantees that the key exists afterwards, with null when no source has a value. If "settings"
  // holds only global_fontSize 18, the result has fontSize 18 and null for lineHeight, isDarkMode
  // and backgroundColor. The value pointer refers to the separate `settings` copy, so inserting
  // into `out` cannot invalidate it.
  const auto fill = [&](const char* key, std::initializer_list<std::string_view> from) {
    if (hasNonNull(out, key)) return;
    const Json* value = firstNonNull(settings, from);
    out[key] = value ? *value : Json(nullptr);
  };
  fill("fontSize", {"fontSize", "global_fontSize"});
  fill("lineHeight", {"lineHeight", "global_lineHeight"});
  fill("isDarkMode", {"isDarkMode", "darkMode", "global_isDarkMode"});
  fill("backgroundColor", {"backgroundColor", "global_backgroundColor"});
  return out;
}

}  // namespace maralen
