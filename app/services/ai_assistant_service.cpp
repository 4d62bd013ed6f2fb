/*
 * Sends a prompt to the server's article endpoint and turns the reply into plain text or an error
 * worded for the user. generateArticle copies the two service pointers, lets post() gather the
 * device id and token and run the exchange, then hands status and body to readArticleAnswer.
 * Transport failures are translated where post() is awaited, server refusals in refusalOf. After
 * dispose() the client is closed and a new request is refused.
 */
#include "services/ai_assistant_service.h"

#include "config/api_config.h"
#include "models/user_model.h"
#include "platform/http_client.h"
#include "services/device_id_service.h"
#include "services/routing_http_client.h"
#include "services/user_service.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <utility>

namespace maralen {
namespace {

const QString kEmptyAnswer = QStringLiteral("AI сервисі бос жауап қайтарды");
const QString kTooLate =
    QStringLiteral("AI сервисінен жауап кешікті. Мәтінді қысқартып немесе сәлден кейін қайта көріңіз.");
const QString kNoConnection = QStringLiteral("AI сервисіне қосылу мүмкін болмады. Интернетті тексеріңіз.");

// A reply that is not JSON is an ordinary case here, so a format failure becomes an empty optional
// and the callers fall back to another reading.
std::optional<Json> decodedOrNone(const QByteArray& body) {
  try {
    return parseJsonBounded(body);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

QString textAt(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return QString();
  return UserModel::textForm(*it).value_or(QString()).trimmed();
}

// The server's own words for a refusal: its "message" or "error", else the
// bare body, else the status.
QString refusalOf(int status, const QByteArray& body) {
  if (const std::optional<Json> decoded = decodedOrNone(body); decoded && decoded->is_object()) {
    for (const char* key : {"message", "error"})
      if (const QString text = textAt(*decoded, key); !text.isEmpty()) return text;
  }
  const QString text = QString::fromUtf8(body).trimmed();
  // Counted in UTF-16 units: a body of 500 is shown whole, while one of 501 gives way to the
  // status text, as a blank body does.
  if (!text.isEmpty() && text.size() <= 500) return text;
  return QStringLiteral("AI сервисі қате қайтарды (%1)").arg(status);
}

// The arguments are taken by value and live in the coroutine frame, so client and user service
// survive the awaits even if the service object goes away.
QCoro::Task<HttpResponse> post(std::shared_ptr<HttpClient> client, std::shared_ptr<UserService> users, QString prompt) {
  HttpRequest request(QStringLiteral("POST"),
                      QUrl(ApiConfig::apiUrl(QString::fromLatin1(AiAssistantService::kArticlePath))));
  request.headers().set(QStringLiteral("Accept"), QStringLiteral("application/json"));
  request.headers().set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
  auto identifying = DeviceIdService::instance().getDeviceId();
  const QString deviceId = co_await identifying;
  request.headers().set(QStringLiteral("X-Device-ID"), deviceId);
  auto asking = users->getAuthToken();
  const std::optional<QString> token = co_await asking;
  if (token && !token->isEmpty())
    request.headers().set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
  request.setBody(dumpJson(Json{{"prompt", toStd(prompt)}}));
  request.setDeadlineMs(AiAssistantService::kArticleTimeoutMs);
  auto sending = client->send(std::move(request));
  StreamedResponse streamed = co_await sending;
  auto reading = readFully(std::move(streamed));
  co_return co_await reading;
}

}  // namespace

AiAssistantService::AiAssistantService() : AiAssistantService(RoutingHttpClient::create(), nullptr) {}

AiAssistantService::AiAssistantService(std::shared_ptr<HttpClient> client, std::shared_ptr<UserService> users)
    : client_(std::move(client)), users_(std::move(users)) {
  // Only a user service made here is ended by dispose(); one passed in may have other holders and
  // is left running.
  if (!users_) {
    users_ = std::make_shared<UserService>();
    ownsUsers_ = true;
  }
}

AiAssistantService::~AiAssistantService() {
  dispose();
}

void AiAssistantService::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (client_) client_->close();
  if (ownsUsers_ && users_) users_->dispose();
}

AiAssistantResponse AiAssistantService::readArticleAnswer(int status, const QByteArray& body) {
  if (status < 200 || status > 299) throw AppError(refusalOf(status, body));
  QString text;
  if (const std::optional<Json> decoded = decodedOrNone(body); decoded && decoded->is_object()) {
    for (const char* key : {"content", "text", "result"}) {
      text = textAt(*decoded, key);
      if (!text.isEmpty()) break;
    }
  }
  // Also reached when the body is not a JSON object, such as an array or bare text, because text
  // was then never filled.
  if (text.isEmpty()) throw AppError(kEmptyAnswer);
  return AiAssistantResponse{text};
}

QCoro::Task<AiAssistantResponse> AiAssistantService::generateArticle(QString prompt) {
  if (disposed_) throw StateError(QStringLiteral("the AI client has been closed"));
  // Local copies, so nothing after the await below touches this object.
  const std::shared_ptr<HttpClient> client = client_;
  const std::shared_ptr<UserService> users = users_;
  HttpResponse response;
  try {
    auto sending = post(client, users, std::move(prompt));
    response = co_await sending;
  } catch (const HttpException& error) {
    // Running out of time can arrive as an HttpException or as a TimeoutError; both give the same
    // message.
    if (error.isTimeout()) throw AppError(kTooLate);
    throw AppError(kNoConnection);
  } catch (const TimeoutError&) {
    throw AppError(kTooLate);
  }
  co_return readArticleAnswer(response.statusCode, response.body);
}

}  // namespace maralen
