/*
 * Sends media uploads, category queries and deletions to the server over one shared HTTP client,
 * and reads loosely shaped JSON answers into typed records. An upload runs from uploadMedia()
 * through decodeResponse(), which makes one object of the answer, to resultFromPayload(), which
 * finds its texts through pickString() under alternative keys and passes addresses through
 * normalizeMediaUrl() or sanitizePlatformUrl(). uploadMedia() takes its token from the request,
 * while fetchCategories() reads the stored one and deleteMediaUpload() falls back to it.
 */
#include "services/media_upload_service.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "models/record_values.h"
#include "models/uploaded_media_item.h"
#include "services/auth_required_exception.h"
#include "services/routing_http_client.h"
#include "storage/token_store.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"
#include "utils/clock.h"
#include "utils/plain_exception.h"

#include <QUrl>

#include <algorithm>

namespace maralen {
namespace {

const QString kAuthRequired = QStringLiteral("Authorization required");
// Answers nest their record under one of these.
const QStringList kNestedKeys = {QStringLiteral("data"), QStringLiteral("result"), QStringLiteral("payload"),
                                 QStringLiteral("item"), QStringLiteral("video")};
// Leaves out "video", unlike the list above: resultFromPayload() does not take a "video" object as
// its level, though pickIn() can still descend into one.
const QStringList kLevelKeys = {QStringLiteral("data"), QStringLiteral("result"), QStringLiteral("payload"),
                                QStringLiteral("item")};
// Answers are bounded in depth by the parser; the search stops well inside.
constexpr int kMaxPickDepth = 32;
// Counted in UTF-16 units by QString::left(); keeps a long error page from filling the message.
constexpr qsizetype kBodyInError = 300;

QString kind(const QString& type) {
  return type == QLatin1String("audio") ? QStringLiteral("Аудио") : QStringLiteral("Видео");
}

// Blank text and the word "null" in any case count as absent, so the search goes on to the next
// key: for the keys title and fileName, {"title":" NULL ","fileName":"a.mp4"} gives "a.mp4".
std::optional<QString> textOf(const Json* value) {
  if (!value) return std::nullopt;
  std::optional<QString> text = record_values::textForm(*value);
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  if (trimmed.isEmpty() || trimmed.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) return std::nullopt;
  return trimmed;
}

// Searches depth first, but tries all keys at this level before entering a nested record, so a
// later key here beats an earlier key deeper down. Of an array only the first element is searched.
// The depth starts at 0, so levels 0 to 32 are read and anything deeper gives none.
std::optional<QString> pickIn(const Json& object, const QStringList& keys, int depth) {
  if (!object.is_object() || depth > kMaxPickDepth) return std::nullopt;
  for (const QString& key : keys)
    if (std::optional<QString> text = textOf(MediaUploadService::readCaseInsensitive(object, key))) return text;
  for (const QString& key : kNestedKeys) {
    const Json* nested = MediaUploadService::readCaseInsensitive(object, key);
    if (!nested) continue;
    if (nested->is_object()) {
      if (std::optional<QString> text = pickIn(*nested, keys, depth + 1)) return text;
    } else if (nested->is_array() && !nested->empty() && nested->front().is_object()) {
      if (std::optional<QString> text = pickIn(nested->front(), keys, depth + 1)) return text;
    }
  }
  return std::nullopt;
}

// Turns the empty string that normalizeMediaUrl() gives for blank input into none, so that
// optional address fields stay unset.
std::optional<QString> normalizedOrNone(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString url = MediaUploadService::normalizeMediaUrl(*text);
  if (url.isEmpty()) return std::nullopt;
  return url;
}

// Compares the parsed host rather than the text: a port makes no difference, and a longer host
// that merely begins with "localhost" does not match.
bool isDevelopmentHost(const QString& url) {
  const QUrl parsed(url);
  const QString host = parsed.host().toLower();
  // Only this machine: plain HTTP elsewhere is upgraded.
  return parsed.isValid() && (host == u"localhost" || host == u"127.0.0.1");
}

// The time in milliseconds tells names apart: at 1700000000000 the prefix "cover_" with ".jpg"
// gives "cover_1700000000000.jpg". Two calls within one millisecond give the same name.
QString generatedName(const QString& prefix, const QString& extension) {
  return prefix + QString::number(Clock::current().nowMs()) + extension;
}

QCoro::Task<std::optional<QString>> storedToken() {
  QCoro::Task<std::shared_ptr<TokenStore>> getting = TokenStore::getInstance();
  std::shared_ptr<TokenStore> tokens = co_await getting;
  QCoro::Task<std::optional<QString>> reading = tokens->readToken();
  std::optional<QString> token = co_await reading;
  co_return token;
}

// The callback is optional, and calling an empty std::function would throw, hence the test.
void report(const MediaUploadService::ProgressCallback& onProgress, double value, const QString& message) {
  if (onProgress) onProgress(MediaVideoUploadProgress(value, message));
}

}  // namespace

// The clamp keeps the range promised by the field: 1.2 becomes 1.0 and -0.5 becomes 0.0.
MediaVideoUploadProgress::MediaVideoUploadProgress(double value, QString text)
    : progress(std::clamp(value, 0.0, 1.0)), message(std::move(text)) {}

// A value that is not an object gives the defaults, and its id 0 makes readCategories() drop the
// entry.
MediaCategoryOption MediaCategoryOption::fromJson(const Json& object) {
  MediaCategoryOption option;
  if (!object.is_object()) return option;
  option.id = UploadedMediaItem::parseNullableInt(record_values::member(object, "id")).value_or(0);
  option.name = record_values::textForm(object.value("name", Json())).value_or(QString()).trimmed();
  // A missing or blank type leaves the member's default, "video".
  if (const Json* type = record_values::member(object, "mediaType"))
    if (std::optional<QString> text = record_values::textForm(*type); text && !text->trimmed().isEmpty())
      option.mediaType = text->trimmed().toLower();
  if (const Json* slug = record_values::member(object, "slug")) {
    const QString text = record_values::textForm(*slug).value_or(QString()).trimmed();
    if (!text.isEmpty() && text.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0) option.slug = text;
  }
  option.sortOrder = UploadedMediaItem::parseNullableInt(record_values::member(object, "sortOrder"));
  return option;
}

MediaUploadService::MediaUploadService() : client_(RoutingHttpClient::create()) {}
MediaUploadService::MediaUploadService(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}
MediaUploadService::~MediaUploadService() = default;

void MediaUploadService::close() {
  if (client_) client_->close();
}

// Anything but "audio", even empty text, becomes "video": " Audio " gives "audio" and "podcast"
// gives "video". kind() and uploadMedia() compare the result case-sensitively, so they need this
// form.
QString MediaUploadService::normalizeMediaType(const QString& mediaType) {
  return mediaType.trimmed().toLower() == QLatin1String("audio") ? QStringLiteral("audio") : QStringLiteral("video");
}

QString MediaUploadService::safePartFileName(const QString& name) {
  QString out;
  out.reserve(name.size());
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    // A quote would end the quoted name in the part's header, and a line break would start a new
    // header line. The range from 0x80 to 0x9F holds the C1 controls; 0x2028 and 0x2029 are the
    // Unicode line and paragraph separators. A name made up only of these comes back empty, and
    // uploadMedia() then generates one.
    if (u == u'"' || u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029) continue;
    out += c;
  }
  return out.trimmed();
}

// Nothing is put between `what` and the status, so `what` must bring its own trailing space:
// "Failed: ", 500 and "oops" give "Failed: 500 oops".
QString MediaUploadService::failureText(const QString& what, int status, const QString& body) {
  return what + QString::number(status) + u' ' + body.left(kBodyInError);
}

QCoro::Task<MediaVideoUploadResult> MediaUploadService::uploadMedia(MediaUploadRequest request,
                                                                    ProgressCallback onProgress) {
  const QString token = request.authToken.trimmed();
  if (token.isEmpty()) throw AuthRequiredException(kAuthRequired);
  const QString type = normalizeMediaType(request.mediaType);
  QString fileName = safePartFileName(request.fileName.value_or(QString()));
  if (fileName.isEmpty())
    fileName =
        generatedName(type + u'_', type == QLatin1String("audio") ? QStringLiteral(".mp3") : QStringLiteral(".mp4"));
  // The factor 1000 gives the id the scale of microseconds, but it still changes only once per
  // millisecond.
  const QString progressId = QStringLiteral("media_") + QString::number(Clock::current().nowMs() * 1000);
  report(onProgress, 0.08, kind(type) + QStringLiteral(" жүктеуге дайындалып жатыр"));

  MultipartBody body;
  body.addField(QStringLiteral("progressId"), progressId);
  body.addField(QStringLiteral("mediaType"), type);
  // The table points into `request`, which the coroutine holds by value, so the pointers stay
  // valid while it runs. Blank texts are left out of the form rather than sent empty.
  const std::pair<const char*, const std::optional<QString>*> texts[] = {{"title", &request.title},
                                                                         {"topic", &request.topic},
                                                                         {"introduction", &request.introduction},
                                                                         {"articleId", &request.articleId},
                                                                         {"youtubeUrl", &request.youtubeUrl}};
  for (const auto& [name, value] : texts)
    if (*value && !(*value)->trimmed().isEmpty()) body.addField(QString::fromLatin1(name), (*value)->trimmed());
  // Zero and negative ids are treated as no category and are not sent.
  if (request.mediaCategoryId && *request.mediaCategoryId > 0)
    body.addField(QStringLiteral("mediaCategoryId"), QString::number(*request.mediaCategoryId));
  // The parts carry no content type of their own: the server goes by the
  // file name.
  if (!request.mediaPath.isEmpty())
    body.addFileFromPath(QStringLiteral("mediaFile"), request.mediaPath, fileName, QString());
  else
    body.addFile(QStringLiteral("mediaFile"), fileName, request.mediaBytes, QString());
  // Empty cover bytes count as no cover, so no empty part is sent.
  if (request.coverBytes && !request.coverBytes->isEmpty()) {
    QString coverName = safePartFileName(request.coverFileName.value_or(QString()));
    if (coverName.isEmpty()) coverName = generatedName(QStringLiteral("cover_"), QStringLiteral(".jpg"));
    body.addFile(QStringLiteral("coverFile"), coverName, *request.coverBytes, QString());
  }
  HttpRequest post = HttpRequest::multipart(
      QStringLiteral("POST"), QUrl(ApiConfig::apiUrl(QStringLiteral("/api/media/upload"))), std::move(body));
  post.headers().set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);

  report(onProgress, 0.24, kind(type) + QStringLiteral(" серверге жүктеліп жатыр"));
  // The copy keeps the client object alive while the coroutine is suspended. From here on the code
  // uses only locals, free functions and static methods, not the service's members.
  std::shared_ptr<HttpClient> client = client_;
  QCoro::Task<StreamedResponse> sending = client->send(std::move(post));
  StreamedResponse streamed = co_await sending;
  const int status = streamed.statusCode();
  // The body is read to its end before the status is judged, because the failure message quotes
  // its beginning.
  QCoro::Task<QByteArray> reading = streamed.readAll();
  const QByteArray bytes = co_await reading;
  const QString text = QString::fromUtf8(bytes);
  // This test must come before the general one, which would report 401 and 403 as a PlainException
  // and hide that a new sign-in is needed.
  if (status == 401 || status == 403) throw AuthRequiredException(kAuthRequired);
  if (status < 200 || status > 299)
    throw PlainException(failureText(kind(type) + QStringLiteral(" жүктеу сәтсіз: "), status, text));

  const Json decoded = decodeResponse(text);
  report(onProgress, 0.92, kind(type) + QStringLiteral(" серверге жіберілді"));
  MediaVideoUploadResult result = resultFromPayload(decoded, type, request.youtubeUrl);
  report(onProgress, 1.0, kind(type) + QStringLiteral(" жүктелді"));
  co_return result;
}

// Gives an object in every case, so the key lookups that follow need no special forms. A blank
// body gives {}, the plain text OK gives {"value":"OK"}, and [{"id":1},{"id":2}] gives {"id":1}.
// Only FormatError is turned into a value; other exceptions pass through.
Json MediaUploadService::decodeResponse(const QString& body) {
  if (body.trimmed().isEmpty()) return Json::object();
  Json value;
  try {
    value = parseJsonBounded(body.toUtf8());
  } catch (const FormatError&) {
    return Json{{"value", toStd(body)}};
  }
  if (value.is_object()) return value;
  if (value.is_array() && !value.empty() && value.front().is_object()) return value.front();
  return Json{{"value", toStd(record_values::textForm(value).value_or(QString()))}};
}

// The pointer leads into `object` and is valid only while that object lives unchanged. An exact
// key wins over one that differs in case, and a key holding JSON null still gives a pointer, not
// nullptr.
const Json* MediaUploadService::readCaseInsensitive(const Json& object, const QString& key) {
  if (!object.is_object()) return nullptr;
  const std::string exact = toStd(key);
  if (const auto found = object.find(exact); found != object.end()) return &*found;
  const QString lower = key.toLower();
  for (auto it = object.begin(); it != object.end(); ++it)
    if (fromStd(it.key()).toLower() == lower) return &it.value();
  return nullptr;
}

std::optional<QString> MediaUploadService::pickString(const Json& object, const QStringList& keys) {
  return pickIn(object, keys, 0);
}

// Gives an absolute address, or empty text for blank input. Plain HTTP is kept only for a
// development host.
QString MediaUploadService::normalizeMediaUrl(const QString& url) {
  const QString migrated = migrateLegacyAppUrl(url).trimmed();
  if (migrated.isEmpty()) return QString();
  if (migrated.startsWith(QLatin1String("https://"))) return migrated;
  if (migrated.startsWith(QLatin1String("http://"))) {
    if (isDevelopmentHost(migrated)) return migrated;
    return QStringLiteral("https://") + migrated.mid(7);
  }
  // Must be tested before the join below, which would take the leading slash for a path on the
  // server.
  if (migrated.startsWith(QLatin1String("//"))) return QStringLiteral("https:") + migrated;
  const QString base = ApiConfig::primaryBaseUrl();
  // The join expects a base without a trailing slash; "uploads/a.mp4" and "/uploads/a.mp4" then
  // give the same address.
  return base + (migrated.startsWith(u'/') ? QString() : QStringLiteral("/")) + migrated;
}

// Keeps links to outside platforms and drops those that lead to this server's own media paths.
// Text without a host, such as a bare video id, comes back trimmed.
std::optional<QString> MediaUploadService::sanitizePlatformUrl(const std::optional<QString>& url) {
  if (!url) return std::nullopt;
  const QString trimmed = url->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  const QUrl parsed(trimmed);
  const QString host = parsed.host().toLower();
  const QString path = parsed.path().toLower();
  const QString primaryHost = QUrl(ApiConfig::primaryBaseUrl()).host().toLower();
  if (primaryHost.isEmpty() || host != primaryHost) return trimmed;
  // The path was lowered above, so its case does not matter. "/uploads/media/" counts only at the
  // start, the other two patterns anywhere in the path.
  if (path.contains(QLatin1String("/api/mediafile/")) || path.startsWith(QLatin1String("/uploads/media/")) ||
      path.contains(QLatin1String("/video/stream")))
    return std::nullopt;
  return trimmed;
}

MediaVideoUploadResult MediaUploadService::resultFromPayload(const Json& decoded, const QString& uploadedType,
                                                             const std::optional<QString>& uploadedYoutubeUrl) {
  // Takes the first wrapper that holds an object, in the order of kLevelKeys, else the answer
  // itself. Values beside the chosen wrapper are then not read: {"id":9,"data":{"title":"x"}}
  // gives the title "x" and no id.
  const Json* level = &decoded;
  for (const QString& key : kLevelKeys) {
    const Json* nested = readCaseInsensitive(decoded, key);
    if (nested && nested->is_object()) {
      level = nested;
      break;
    }
  }
  const Json& at = *level;
  const auto pick = [&](std::initializer_list<const char*> keys) {
    QStringList list;
    for (const char* key : keys) list << QString::fromLatin1(key);
    return pickString(at, list);
  };
  MediaVideoUploadResult result;
  result.mediaType = pick({"mediaType"}).value_or(uploadedType);
  // The order of the keys is their priority. It differs from that of previewUrl below: with both
  // "localUrl" and "previewUrl" present, mediaUrl takes the first and previewUrl the second.
  result.mediaUrl = normalizedOrNone(pick({"localUrl", "previewUrl", "playUrl", "vodPlayUrl", "streamUrl", "videoUrl",
                                           "mediaUrl", "fileUrl", "url", "filePath", "path"}))
                        .value_or(QString());
  result.previewUrl = normalizedOrNone(pick({"previewUrl", "localUrl", "playUrl", "vodPlayUrl"}));
  result.id = pick({"id", "mediaFileId", "mediaId"});
  result.title = pick({"title", "originalFileName", "fileName"});
  result.topic = pick({"topic"});
  result.introduction = pick({"introduction"});
  result.articleId = pick({"articleId"});
  result.articleTitle = pick({"articleTitle"});
  result.articleSummary = pick({"articleSummary"});
  result.mediaCategoryName = pick({"mediaCategoryName"});
  result.previewKind = pick({"previewKind"});
  // Needs result.mediaType, so it must stay after that field is set.
  if (!result.previewKind) result.previewKind = result.mediaType;
  result.articleThumbnailUrl = normalizedOrNone(pick({"articleThumbnailUrl"}));
  result.thumbnailUrl =
      normalizedOrNone(pick({"thumbnailUrl", "thumbnail", "thumbnailURL", "coverUrl", "coverMediaUrl", "coverImageUrl",
                             "posterUrl", "snapshotUrl", "previewImageUrl", "vodCoverUrl"}));
  std::optional<QString> youtube = pick({"youtubeUrl"});
  // The link sent with the upload stands in only when the answer has none. As this comes before
  // the sanitizing, an answer link dropped there does not bring the sent one back.
  if (!youtube) youtube = uploadedYoutubeUrl;
  result.youtubeUrl = sanitizePlatformUrl(youtube);
  result.tencentUrl = sanitizePlatformUrl(pick({"vodPlayUrl", "tencentUrl"}));
  // Read at the chosen level only; unlike the picked texts, it is not searched for in nested
  // records.
  result.mediaCategoryId =
      UploadedMediaItem::parseNullableInt(readCaseInsensitive(at, QStringLiteral("mediaCategoryId")));
  return result;
}

// JSON that is not an array gives an empty list rather than a failure.
QList<MediaCategoryOption> MediaUploadService::readCategories(const QByteArray& body) {
  const Json decoded = parseJsonBounded(body);
  QList<MediaCategoryOption> out;
  if (!decoded.is_array()) return out;
  for (const Json& element : decoded) {
    if (!element.is_object()) continue;
    MediaCategoryOption option = MediaCategoryOption::fromJson(element);
    // An id of 0 is what fromJson() gives for an unreadable one, so such entries are left out, as
    // are nameless ones.
    if (option.id > 0 && !option.name.isEmpty()) out << std::move(option);
  }
  return out;
}

QCoro::Task<QList<MediaCategoryOption>> MediaUploadService::fetchCategories(QString mediaType) {
  QCoro::Task<std::optional<QString>> tokenReading = storedToken();
  const std::optional<QString> token = co_await tokenReading;
  const QString type = normalizeMediaType(mediaType);
  const QUrl url(ApiConfig::apiUrl(QStringLiteral("/api/media/categories?mediaType=") +
                                   QString::fromLatin1(QUrl::toPercentEncoding(type))));
  HttpHeaders headers;
  // A missing token is no failure here: the request then goes out without the header.
  if (token && !token->trimmed().isEmpty())
    headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token->trimmed());
  std::shared_ptr<HttpClient> client = client_;
  QCoro::Task<HttpResponse> getting = client->get(url, headers);
  const HttpResponse response = co_await getting;
  // Unlike the upload and the deletion, 401 and 403 also end in a PlainException here.
  if (response.statusCode < 200 || response.statusCode > 299)
    throw PlainException(QStringLiteral("Категориялар жүктелмеді: ") + QString::number(response.statusCode));
  co_return readCategories(response.body);
}

QCoro::Task<void> MediaUploadService::deleteMediaUpload(QString mediaId, std::optional<QString> authToken) {
  const QString id = mediaId.trimmed();
  if (id.isEmpty()) throw PlainException(QStringLiteral("Media id бос"));
  // Only an absent argument leads to the token store. A blank token passed in is not replaced and
  // fails the check below.
  std::optional<QString> token = authToken;
  if (!token) {
    QCoro::Task<std::optional<QString>> reading = storedToken();
    token = co_await reading;
  }
  if (!token || token->trimmed().isEmpty()) throw AuthRequiredException(kAuthRequired);
  // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb".
  const QUrl url(ApiConfig::apiUrl(QStringLiteral("/api/media/") + QString::fromLatin1(QUrl::toPercentEncoding(id))));
  HttpHeaders headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token->trimmed()}};
  std::shared_ptr<HttpClient> client = client_;
  QCoro::Task<HttpResponse> deleting = client->deleteResource(url, headers);
  const HttpResponse response = co_await deleting;
  if (response.statusCode >= 200 && response.statusCode <= 299) co_return;
  if (response.statusCode == 401 || response.statusCode == 403) throw AuthRequiredException(kAuthRequired);
  throw PlainException(failureText(QStringLiteral("Медиа өшіру сәтсіз: "), response.statusCode, response.text()));
}

}  // namespace maralen
