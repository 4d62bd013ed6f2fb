/*
 * Sends the requests behind a lesson's comment thread and turns the answers into ContentComment
 * values. A public method starts one inner coroutine (list, post or mark), which builds the URL,
 * sends through sendOnce and checks the status, and then hands the task to prefixed, which
 * rewrites whatever it throws. The inner coroutines hold their own shared pointers to the client
 * and the user service, so a running request does not depend on the service object staying alive.
 */
#include "services/content_comment_service.h"

#include "config/api_config.h"
#include "services/routing_http_client.h"
#include "utils/bounded_json.h"
#include "utils/path_segment.h"

#include <QStringDecoder>

#include <type_traits>
#include <utility>

namespace maralen {
namespace {

using Client = std::shared_ptr<HttpClient>;
using Users = std::shared_ptr<UserService>;

const QString kListPrefix = QStringLiteral("获取评论失败: ");
const QString kPostPrefix = QStringLiteral("发表") + QStringLiteral("评论") + QStringLiteral("失败: ");
const QString kLikePrefix = QStringLiteral("点赞失败: ");
const QString kUnlikePrefix = QStringLiteral("取消点赞失败: ");

QUrl contentUrl(const QString& contentId) {
  return QUrl(ApiConfig::apiUrl(QStringLiteral("/api/CourseContent/") + encodePathSegment(contentId) +
                                QStringLiteral("/comments")));
}
QUrl commentUrl(const QString& commentId, const char* action) {
  return QUrl(ApiConfig::apiUrl(QStringLiteral("/api/Comments/") + encodePathSegment(commentId) + u'/' +
                                QLatin1String(action)));
}

// The user service's token only: no fall-back to the stored one here. The
// routing client adds the identity headers to a request with a token.
QCoro::Task<HttpResponse> sendOnce(Client client, Users users, QString method, QUrl url, QByteArray body) {
  HttpRequest request(method, url);
  request.headers().set(QStringLiteral("Accept"), QStringLiteral("application/json"));
  request.headers().set(QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=UTF-8"));
  auto asking = users->getAuthToken();
  if (const std::optional<QString> token = co_await asking)
    request.headers().set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
  // An empty body means that none is set: the list, like and unlike requests go out with headers
  // alone.
  if (!body.isEmpty()) request.setBody(body);
  auto sending = client->send(std::move(request));
  StreamedResponse response = co_await sending;
  auto reading = readFully(std::move(response));
  co_return co_await reading;
}

// Whatever the declared charset says; a body that is not UTF-8 fails.
Json utf8Json(const QByteArray& body) {
  // Stateless makes a sequence cut off at the end of the body count as an error, instead of being
  // held back for a next chunk that never comes.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(body);
  // Has to follow the QString above: decode() converts only when its result is turned into a
  // string, and the error flag is set then.
  if (decoder.hasError()) throw FormatError(QStringLiteral("the answer is not UTF-8"));
  return parseJsonBounded(text);
}

// Success is a match with a listed code, not the whole 2xx range: with {200, 201} a 204 is thrown
// as a failure. The body of a refused answer is not used.
void requireStatus(const HttpResponse& response, std::initializer_list<int> success, const QString& prefix) {
  for (int code : success)
    if (response.statusCode == code) return;
  throw PlainException(prefix + QString::number(response.statusCode));
}

// Runs `task`, turning any failure into one plain error under `prefix`.
template <typename T>
QCoro::Task<T> prefixed(QCoro::Task<T> task, QString prefix) {
  // The handlers only note the text. The throw at the end is reached on failure alone, because
  // both successful branches return first.
  QString failure;
  try {
    if constexpr (std::is_void_v<T>) {
      // Awaiting brings a failure inside the task out as an exception here, so it is needed even
      // though there is no result to pass on.
      co_await task;
      co_return;
    } else {
      co_return co_await task;
    }
  } catch (const std::exception& error) {
    failure = failureTextForm(error);
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }
  throw PlainException(prefix + failure);
}

QCoro::Task<QList<ContentComment>> list(Client client, Users users, QString contentId) {
  auto asking = sendOnce(client, users, QStringLiteral("GET"), contentUrl(contentId), QByteArray());
  const HttpResponse response = co_await asking;
  requireStatus(response, {200}, kListPrefix);
  co_return ContentCommentService::readComments(response.body);
}

// The result is built from the object the server sends back, not from the text passed in. A 200 or
// 201 whose body is no JSON object therefore still ends in an error.
QCoro::Task<ContentComment> post(Client client, Users users, QString content, QString contentId) {
  const Json body = Json{{"content", toStd(content)}, {"isQuestion", false}};
  auto sending = sendOnce(client, users, QStringLiteral("POST"), contentUrl(contentId), dumpJson(body));
  const HttpResponse response = co_await sending;
  requireStatus(response, {200, 201}, kPostPrefix);
  const Json created = utf8Json(response.body);
  if (!created.is_object()) throw FormatError(QStringLiteral("the created comment is not an object"));
  co_return ContentComment::fromJson(created);
}

// `action` is a bare pointer kept across the coroutine's run, so it must outlive it; both callers
// pass string literals. The answer's body is ignored.
QCoro::Task<void> mark(Client client, Users users, QString method, QString commentId, const char* action,
                       QString prefix) {
  auto sending = sendOnce(client, users, method, commentUrl(commentId, action), QByteArray());
  const HttpResponse response = co_await sending;
  requireStatus(response, {200, 204}, prefix);
}

}  // namespace

ContentCommentService::ContentCommentService() : ContentCommentService(RoutingHttpClient::create()) {}

ContentCommentService::ContentCommentService(std::shared_ptr<HttpClient> client)
    : client_(std::move(client)), users_(std::make_shared<UserService>()) {}

ContentCommentService::~ContentCommentService() = default;

void ContentCommentService::dispose() {
  // Reaches the client object itself, so one handed in through the constructor is closed for its
  // other holders too.
  client_->close();
}

QCoro::Task<QList<ContentComment>> ContentCommentService::getContentComments(QString contentId) {
  return prefixed(list(client_, users_, std::move(contentId)), kListPrefix);
}

QCoro::Task<ContentComment> ContentCommentService::addContentComment(QString content, QString contentId) {
  return prefixed(post(client_, users_, std::move(content), std::move(contentId)), kPostPrefix);
}

QCoro::Task<void> ContentCommentService::likeComment(QString commentId) {
  return prefixed(mark(client_, users_, QStringLiteral("POST"), std::move(commentId), "like", kLikePrefix),
                  kLikePrefix);
}

QCoro::Task<void> ContentCommentService::unlikeComment(QString commentId) {
  return prefixed(mark(client_, users_, QStringLiteral("DELETE"), std::move(commentId), "unlike", kUnlikePrefix),
                  kUnlikePrefix);
}

// An empty array gives an empty list. Elements are not filtered: if fromJson throws for one of
// them, the whole read fails and no partial list is returned.
QList<ContentComment> ContentCommentService::readComments(const QByteArray& body) {
  const Json value = utf8Json(body);
  if (!value.is_array()) throw FormatError(QStringLiteral("the comments answer is not a list"));
  QList<ContentComment> comments;
  comments.reserve(qsizetype(value.size()));
  for (const Json& item : value) comments.append(ContentComment::fromJson(item));
  return comments;
}

}  // namespace maralen
