/*
 * Posts a text to the conversion endpoint and turns the answer into the converted text or an
 * exception. The convert coroutine asks for the token, sends the request and reads the whole body,
 * then leaves the verdict to readAnswer, which needs no network and takes just a status and a
 * body. Refusals other than 401 and 403 get their message from extractErrorMessage.
 */
#include "services/script_conversion_api_service.h"

#include "config/api_config.h"
#include "models/user_model.h"
#include "services/auth_required_exception.h"
#include "services/routing_http_client.h"
#include "services/user_service.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <utility>

namespace maralen {
namespace {

// For error bodies, where text that isn't JSON is an ordinary case and must not replace the
// server's refusal with a FormatError.
std::optional<Json> decodedOrNone(const QByteArray& body) {
  try {
    return parseJsonBounded(body);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// Takes shares of the client and the user service instead of the service object, so a conversion
// under way can outlast that object.
QCoro::Task<QString> convert(std::shared_ptr<HttpClient> client, std::shared_ptr<UserService> users, QString text) {
  std::optional<QString> token;
  if (users) {
    auto asking = users->getAuthToken();
    token = co_await asking;
  }
  HttpRequest request(QStringLiteral("POST"),
                      QUrl(ApiConfig::apiUrl(QString::fromLatin1(ScriptConversionApiService::kPath))));
  request.headers().set(QStringLiteral("Accept"), QStringLiteral("application/json"));
  request.headers().set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
  // Without a user service or with an empty token the request goes out unsigned, and the server
  // decides whether to refuse it.
  if (token && !token->isEmpty())
    request.headers().set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
  request.setBody(dumpJson(Json{{"toteText", toStd(text)}}));
  // A POST is no routed read, so the routing client sends it once, with this deadline unchanged.
  request.setDeadlineMs(ScriptConversionApiService::kRequestTimeoutMs);
  auto sending = client->send(std::move(request));
  StreamedResponse streamed = co_await sending;
  auto reading = readFully(std::move(streamed));
  const HttpResponse response = co_await reading;
  co_return ScriptConversionApiService::readAnswer(response.statusCode, response.body);
}

}  // namespace

ScriptConversionApiService::ScriptConversionApiService(std::shared_ptr<UserService> users)
    : ScriptConversionApiService(std::move(users), RoutingHttpClient::create()) {}

ScriptConversionApiService::ScriptConversionApiService(std::shared_ptr<UserService> users,
                                                       std::shared_ptr<HttpClient> client)
    : users_(std::move(users)), client_(std::move(client)) {}

ScriptConversionApiService::~ScriptConversionApiService() = default;

void ScriptConversionApiService::dispose() {
  if (client_) client_->close();
}

QCoro::Task<QString> ScriptConversionApiService::convertToKazakh(QString toteText) {
  return convert(client_, users_, std::move(toteText));
}

QString ScriptConversionApiService::readAnswer(int status, const QByteArray& body) {
  if (status >= 200 && status <= 299) {
    const Json decoded = parseJsonBounded(body);  // FormatError names what is wrong
    if (!decoded.is_object()) throw AppError(QStringLiteral("Сәйкестендіру сервисі түсініксіз жауап қайтарды"));
    const auto result = decoded.find("result");
    if (result == decoded.end() || result->is_null())
      throw AppError(QStringLiteral("Сәйкестендіру сервисі result қайтармады"));
    // A missing or null result raises above, while one that has no text form gives an empty
    // string.
    return UserModel::textForm(*result).value_or(QString());
  }
  // Tested before the body is looked at, so callers can tell a needed sign-in from other failures
  // by the exception's type.
  if (status == 401 || status == 403) throw AuthRequiredException(QStringLiteral("Authorization required"));
  throw AppError(extractErrorMessage(status, body));
}

// Falls back in steps: an empty body gives a general text with the status, a JSON object its first
// non-blank "message" or "error", and anything else the trimmed body itself. A blank "message"
// beside an "error" of "Limit" gives "Limit".
QString ScriptConversionApiService::extractErrorMessage(int status, const QByteArray& body) {
  const QString text = QString::fromUtf8(body).trimmed();
  if (text.isEmpty()) return QStringLiteral("Сәйкестендіру сәтсіз аяқталды (%1)").arg(status);
  if (const std::optional<Json> decoded = decodedOrNone(body); decoded && decoded->is_object()) {
    for (const char* key : {"message", "error"}) {
      const auto it = decoded->find(key);
      if (it == decoded->end()) continue;
      const QString value = UserModel::textForm(*it).value_or(QString()).trimmed();
      if (!value.isEmpty()) return value;
    }
  }
  return text;
}

}  // namespace maralen
