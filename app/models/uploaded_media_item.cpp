/*
 * Builds uploaded media items from two JSON shapes, a server row and the application's own cached
 * form, and writes the cached form back. Both readers settle the direct fallback address before
 * the platform addresses, because a platform address equal to it is dropped. Input that is not an
 * object raises FormatError, as does a cached list of the wrong type, while most other bad values
 * become absent or take a default. The rules at the end work on the finished item and decide
 * whether it can be played, or at least listed, for a country.
 */
#include "models/uploaded_media_item.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "utils/app_error.h"
#include "utils/clock.h"

#include <QUrl>

#include <array>
#include <cmath>
#include <string_view>

namespace maralen {
namespace {

using record_values::member;
using record_values::textForm;

const QString kAudio = QStringLiteral("audio");
const QString kVideo = QStringLiteral("video");

void requireObject(const Json& value, const char* what) {
  if (!value.is_object()) throw FormatError(QStringLiteral("%1 must be a JSON object").arg(QLatin1String(what)));
}

// Missing and null are both absent. Numbers become text, so an id sent as 42 reads as "42".
// Nothing is trimmed, unlike in trimmed().
std::optional<QString> text(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? textForm(*value) : std::nullopt;
}

// Trimmed; a blank value is absent.
std::optional<QString> trimmed(const Json& object, std::string_view key) {
  return record_values::trimmedText(member(object, key));
}

std::optional<QString> cleaned(const Json& object, std::string_view key) {
  return UploadedMediaItem::cleanUrl(text(object, key));
}

bool isBlank(const std::optional<QString>& value) {
  return !value || value->trimmed().isEmpty();
}

// Only "audio", in any case and with outer spaces allowed, gives audio; a missing or unknown type
// is a video.
QString typeOf(const Json& object) {
  const std::optional<QString> type = text(object, "mediaType");
  return type && type->trimmed().toLower() == kAudio ? kAudio : kVideo;
}

// The id as given; a missing (or empty) one is the time of reading in
// microseconds, so that the item still has an id of its own.
QString idOf(const Json& object) {
  const std::optional<QString> id = text(object, "id");
  if (id && !id->isEmpty()) return *id;
  return QString::number(Clock::current().nowMs() * 1000);
}

// Uses the strict ISO reader without trimming. A date that does not parse is replaced by the
// current local time, so the item always has one.
RecordDateTime dateOr(const std::optional<QString>& value) {
  if (value && !value->isEmpty())
    if (std::optional<RecordDateTime> at = RecordDateTime::parseIso(*value)) return *at;
  return RecordDateTime::nowLocal();
}

std::optional<QByteArray> bytesOf(const std::optional<QString>& base64) {
  if (!base64 || base64->isEmpty()) return std::nullopt;
  // Without the abort option Qt skips illegal characters and would return damaged image bytes;
  // with it the whole thumbnail is dropped.
  const QByteArray::FromBase64Result decoded =
      QByteArray::fromBase64Encoding(base64->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  // Latin-1 turns what is not Latin-1 into "?", which is no Base64 either.
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  return decoded.decoded;
}

// Compares the trimmed name with case kept, so "Failed" does not match "failed". An unknown or
// missing name gives the first value of the array.
template <typename E, std::size_t N>
E enumOf(const std::optional<QString>& name, const std::array<E, N>& values, QString (*nameOf)(E)) {
  if (name) {
    const QString wanted = name->trimmed();
    for (E value : values)
      if (nameOf(value) == wanted) return value;
  }
  return values.front();
}

// The order matters: the first entry is what enumOf falls back to, here youtube, and pending for
// the statuses below.
constexpr std::array kPlatforms = {MediaVideoPlatform::youtube, MediaVideoPlatform::tencent};
constexpr std::array kStatuses = {MediaVideoPublishStatus::pending, MediaVideoPublishStatus::inProgress,
                                  MediaVideoPublishStatus::succeeded, MediaVideoPublishStatus::failed};

// A missing or null list gives nullptr, but a value of another type raises FormatError and so
// fails the whole item.
const Json* listOrNull(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  // The message is built with the key's length because a string_view need not end in a zero byte.
  if (value && !value->is_array())
    throw FormatError(QStringLiteral("\"%1\" must be a list").arg(QLatin1String(key.data(), qsizetype(key.size()))));
  return value;
}

Json orNull(const std::optional<QString>& value) {
  return value ? toJson(*value) : Json(nullptr);
}

// An absent change leaves the field alone, so copyWith can set a text to empty but cannot make it
// absent again.
template <typename Field>
void replace(Field& field, const std::optional<QString>& value) {
  if (value) field = *value;
}

}  // namespace

// --- Platform results ----------------------------------------------------------

QString MediaVideoPlatformResult::platformName(MediaVideoPlatform platform) {
  switch (platform) {
    case MediaVideoPlatform::youtube: return QStringLiteral("youtube");
    case MediaVideoPlatform::tencent: return QStringLiteral("tencent");
  }
  // Reached only by a value outside the enumerators; it matches the fallback used when reading.
  return QStringLiteral("youtube");
}

QString MediaVideoPlatformResult::statusName(MediaVideoPublishStatus status) {
  switch (status) {
    case MediaVideoPublishStatus::pending: return QStringLiteral("pending");
    case MediaVideoPublishStatus::inProgress: return QStringLiteral("inProgress");
    case MediaVideoPublishStatus::succeeded: return QStringLiteral("succeeded");
    case MediaVideoPublishStatus::failed: return QStringLiteral("failed");
  }
  return QStringLiteral("pending");
}

Json MediaVideoPlatformResult::toJson() const {
  // The namespace must be named because the member toJson hides the free functions of the same
  // name.
  return Json{{"platform", maralen::toJson(platformName(platform))},
              {"status", maralen::toJson(statusName(status))},
              {"message", orNull(message)}};
}

// --- Readers -------------------------------------------------------------------

std::optional<QString> UploadedMediaItem::cleanUrl(const std::optional<QString>& value) {
  // Thumbnail, preview and fallback addresses come through here; the YouTube and Tencent ones go
  // through normalizeCachedPlatformUrl instead.
  return sanitizeNetworkUrl(value, ApiConfig::primaryBaseUrl(), true);
}

std::optional<qint64> UploadedMediaItem::parseNullableInt(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  if (std::optional<qint64> integer = record_values::integerOf(*value)) return integer;
  if (value->is_number_float()) {
    const double real = value->get<double>();
    // Outside 64 bits there is no integer to give.
    if (!std::isfinite(real) || std::fabs(real) >= 9.2e18) return std::nullopt;
    // Rounds to the nearest integer with halves away from zero: 2.5 gives 3 and -2.5 gives -3,
    // where truncatedIntegerOf would give 2 and -2.
    return qint64(std::llround(real));
  }
  // Texts are parsed as whole decimals. A boolean or a list also gets a text form, but not one
  // that parses, so it gives nothing.
  const std::optional<QString> form = textForm(*value);
  return form ? record_values::parseDecimal(*form) : std::nullopt;
}

std::optional<QString> UploadedMediaItem::readCourseId(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  // The keys are tried in order, and a placeholder under one key does not end the search:
  // {"courseId": 0, "CourseId": "15"} gives "15".
  for (std::string_view key : {"courseId", "CourseId", "course_id", "courseContentId", "CourseContentId"}) {
    const Json* value = member(object, key);
    if (!value) continue;
    const QString id = textForm(*value).value_or(QString()).trimmed();
    if (id.isEmpty() || id == QLatin1String("0") || id.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
      continue;
    QString rest = id;
    // An id made up only of zeros and dashes means no course. The test works on a copy: "10-20"
    // leaves "12" and is returned unchanged as "10-20".
    rest.remove(u'0').remove(u'-');
    if (rest.isEmpty()) continue;
    return id;
  }
  return std::nullopt;
}

std::optional<QString> UploadedMediaItem::normalizeCachedPlatformUrl(const std::optional<QString>& url,
                                                                     const std::optional<QString>& fallback) {
  if (!url) return std::nullopt;
  const QString migrated = migrateLegacyAppUrl(*url);
  if (migrated.isEmpty()) return std::nullopt;
  // Both addresses go through the same migration before they are compared, so an old and a new
  // form of one address can still be found equal.
  const QString direct = fallback ? migrateLegacyAppUrl(*fallback) : QString();
  // The address is already held as the direct stream, so keeping it here would list the same
  // source twice.
  if (!direct.isEmpty() && direct == migrated) return std::nullopt;

  const QUrl parsed(migrated);
  // An address Qt cannot parse leaves host and path empty, so it fails the test below and is
  // returned as migrated.
  const QString host = parsed.isValid() ? parsed.host().toLower() : QString();
  const QString path = parsed.isValid() ? parsed.path().toLower() : QString();
  const QString primaryHost = QUrl(ApiConfig::primaryBaseUrl()).host().toLower();
  // Only media-file paths on the primary host are examined further. There
  // "/api/mediafile/7/stream" gives nothing and "/api/mediafile/7" is kept; on any other host both
  // are kept. Host and path were lower-cased, so letter case plays no part.
  if (!path.contains(QLatin1String("/api/mediafile/")) || primaryHost.isEmpty() || host != primaryHost) return migrated;
  // The service's own media-file stream under another name.
  if (path.endsWith(QLatin1String("/stream")) || path.startsWith(QLatin1String("/uploads/media/")) ||
      path.contains(QLatin1String("/video/stream")))
    return std::nullopt;
  return migrated;
}

UploadedMediaItem UploadedMediaItem::fromServerJson(const Json& object) {
  requireObject(object, "a media row");
  UploadedMediaItem item;
  const Json* created = member(object, "createdAtUtc");
  // "createdAt" is read only when "createdAtUtc" is missing or null; a "createdAtUtc" that does
  // not parse leads to the current time instead.
  if (!created) created = member(object, "createdAt");
  item.uploadedAt = dateOr(created ? textForm(*created) : std::nullopt);
  // Set before the title, whose default wording depends on isAudio().
  item.mediaType = typeOf(object);
  item.previewUrl = cleaned(object, "previewUrl");
  const Json* local = member(object, "localUrl");
  // Must come before the platform addresses below, which are compared with it. "vodPlayUrl" is
  // used only when "localUrl" is missing or null, not when it is blank.
  item.fallbackMediaUrl = cleanUrl(local ? textForm(*local) : text(object, "vodPlayUrl"));
  item.mediaCategoryName = trimmed(object, "mediaCategoryName");
  item.topic = trimmed(object, "topic");
  item.introduction = trimmed(object, "introduction");
  item.title =
      trimmed(object, "title").value_or(item.isAudio() ? QStringLiteral("Жаңа аудио") : QStringLiteral("Жаңа видео"));
  item.id = idOf(object);
  item.articleId = text(object, "articleId");
  item.articleTitle = text(object, "articleTitle");
  item.articleSummary = text(object, "articleSummary");
  item.articleThumbnailUrl = cleaned(object, "articleThumbnailUrl");
  item.courseId = readCourseId(object);
  item.mediaCategoryId = parseNullableInt(member(object, "mediaCategoryId"));
  item.thumbnailUrl = cleaned(object, "thumbnailUrl");
  item.youtubeUrl = normalizeCachedPlatformUrl(text(object, "youtubeUrl"), item.fallbackMediaUrl);
  // Without "localUrl" the fallback is this very address, which then serves
  // as the direct stream rather than as a platform address.
  item.tencentUrl = normalizeCachedPlatformUrl(text(object, "vodPlayUrl"), item.fallbackMediaUrl);
  item.previewKind = text(object, "previewKind");
  // A server row gets at most this one badge, and its platformResults stay as the item was
  // created.
  if (item.mediaCategoryName) item.platformBadges << *item.mediaCategoryName;
  // The server calls this "status"; the cached form stores it as "serverStatus", so the two
  // readers cannot share the key.
  item.serverStatus = text(object, "status");
  item.errorMessage = text(object, "errorMessage");
  return item;
}

UploadedMediaItem UploadedMediaItem::fromJson(const Json& object) {
  requireObject(object, "a cached media item");
  UploadedMediaItem item;
  item.thumbnailBytes = bytesOf(text(object, "thumbnailBytesBase64"));
  item.uploadedAt = dateOr(text(object, "uploadedAt"));
  // Read first because the two platform addresses below are checked against it. Running the checks
  // again on cached items also drops addresses stored earlier that now equal the fallback.
  item.fallbackMediaUrl = cleaned(object, "fallbackMediaUrl");
  item.youtubeUrl = normalizeCachedPlatformUrl(text(object, "youtubeUrl"), item.fallbackMediaUrl);
  item.tencentUrl = normalizeCachedPlatformUrl(text(object, "tencentUrl"), item.fallbackMediaUrl);
  if (const Json* results = listOrNull(object, "platformResults")) {
    for (const Json& entry : *results) {
      // One entry that is not an object is skipped without losing the others.
      if (!entry.is_object()) continue;
      MediaVideoPlatformResult result;
      // An unknown platform reads as youtube and an unknown status as pending, so the entry is
      // kept rather than dropped.
      result.platform = enumOf(text(entry, "platform"), kPlatforms, &MediaVideoPlatformResult::platformName);
      result.status = enumOf(text(entry, "status"), kStatuses, &MediaVideoPlatformResult::statusName);
      result.message = text(entry, "message");
      item.platformResults << result;
    }
  }
  item.id = idOf(object);
  item.mediaType = typeOf(object);
  item.title = text(object, "title").value_or(QStringLiteral("Жаңа видео"));
  item.topic = text(object, "topic");
  item.introduction = text(object, "introduction");
  item.articleId = text(object, "articleId");
  item.articleTitle = text(object, "articleTitle");
  item.articleSummary = text(object, "articleSummary");
  item.mediaCategoryName = text(object, "mediaCategoryName");
  item.previewKind = text(object, "previewKind");
  item.serverStatus = text(object, "serverStatus");
  item.errorMessage = text(object, "errorMessage");
  item.articleThumbnailUrl = cleaned(object, "articleThumbnailUrl");
  item.thumbnailUrl = cleaned(object, "thumbnailUrl");
  item.previewUrl = cleaned(object, "previewUrl");
  item.courseId = readCourseId(object);
  item.mediaCategoryId = parseNullableInt(member(object, "mediaCategoryId"));
  if (const Json* badges = listOrNull(object, "platformBadges")) {
    for (const Json& badge : *badges) {
      const std::optional<QString> form = textForm(badge);
      // Blank badges are dropped; the rest keep their outer spaces.
      if (!isBlank(form)) item.platformBadges << *form;
    }
  }
  return item;
}

// The keys must match those fromJson reads. Absent values are written as null, which fromJson
// treats like a missing key.
Json UploadedMediaItem::toJson() const {
  Json out = Json::object();
  out["id"] = maralen::toJson(id);
  out["mediaType"] = maralen::toJson(mediaType);
  out["title"] = maralen::toJson(title);
  // A local time is written without a zone and read back as local, so the instant is kept only
  // while the clock's zone is the same.
  out["uploadedAt"] = maralen::toJson(uploadedAt.toIso());
  out["topic"] = orNull(topic);
  out["introduction"] = orNull(introduction);
  out["articleId"] = orNull(articleId);
  out["articleTitle"] = orNull(articleTitle);
  out["articleSummary"] = orNull(articleSummary);
  out["articleThumbnailUrl"] = orNull(articleThumbnailUrl);
  out["courseId"] = orNull(courseId);
  out["mediaCategoryId"] = mediaCategoryId ? Json(*mediaCategoryId) : Json(nullptr);
  out["mediaCategoryName"] = orNull(mediaCategoryName);
  out["thumbnailUrl"] = orNull(thumbnailUrl);
  // The one key left out entirely when there is no value, rather than written as null.
  if (thumbnailBytes && !thumbnailBytes->isEmpty())
    out["thumbnailBytesBase64"] = thumbnailBytes->toBase64().toStdString();
  out["youtubeUrl"] = orNull(youtubeUrl);
  out["tencentUrl"] = orNull(tencentUrl);
  out["fallbackMediaUrl"] = orNull(fallbackMediaUrl);
  out["previewUrl"] = orNull(previewUrl);
  out["previewKind"] = orNull(previewKind);
  out["platformBadges"] = maralen::toJson(platformBadges);
  Json results = Json::array();
  for (const MediaVideoPlatformResult& result : platformResults) results.push_back(result.toJson());
  out["platformResults"] = std::move(results);
  out["serverStatus"] = orNull(serverStatus);
  out["errorMessage"] = orNull(errorMessage);
  return out;
}

// The id, upload time, thumbnail bytes and platform badges carry over unchanged. A new category
// name therefore does not alter the badge made from the old one, and new addresses are stored as
// given, without cleaning.
UploadedMediaItem UploadedMediaItem::copyWith(const Changes& changes) const {
  UploadedMediaItem out = *this;
  replace(out.mediaType, changes.mediaType);
  replace(out.title, changes.title);
  replace(out.topic, changes.topic);
  replace(out.introduction, changes.introduction);
  replace(out.articleId, changes.articleId);
  replace(out.articleTitle, changes.articleTitle);
  replace(out.articleSummary, changes.articleSummary);
  replace(out.articleThumbnailUrl, changes.articleThumbnailUrl);
  replace(out.courseId, changes.courseId);
  if (changes.mediaCategoryId) out.mediaCategoryId = changes.mediaCategoryId;
  replace(out.mediaCategoryName, changes.mediaCategoryName);
  replace(out.thumbnailUrl, changes.thumbnailUrl);
  replace(out.youtubeUrl, changes.youtubeUrl);
  replace(out.tencentUrl, changes.tencentUrl);
  replace(out.fallbackMediaUrl, changes.fallbackMediaUrl);
  replace(out.previewUrl, changes.previewUrl);
  replace(out.previewKind, changes.previewKind);
  // An empty list that is given does replace the old one, so results can be cleared this way.
  if (changes.platformResults) out.platformResults = *changes.platformResults;
  replace(out.serverStatus, changes.serverStatus);
  replace(out.errorMessage, changes.errorMessage);
  return out;
}

// --- Rules ---------------------------------------------------------------------

bool UploadedMediaItem::belongsToCourse() const {
  return !isBlank(courseId);
}

// An error message alone is enough, even without a status.
bool UploadedMediaItem::hasAnyServerStatus() const {
  return !platformResults.isEmpty() || !isBlank(serverStatus) || !isBlank(errorMessage);
}

// Counts a preview for videos too, while isPlayableForCountry does not: a video with only a
// preview has a source but is not playable.
bool UploadedMediaItem::hasAnyPlayableSource() const {
  return !isBlank(previewUrl) || !isBlank(youtubeUrl) || !isBlank(tencentUrl) || !isBlank(fallbackMediaUrl);
}

bool UploadedMediaItem::isPlayableForCountry(const std::optional<QString>& countryCode) const {
  if (isAudio()) return !isBlank(previewUrl) || !isBlank(fallbackMediaUrl);
  // The match is exact, so "cn" or a missing country takes the general rule below. In practice
  // only the YouTube address depends on the country: a video with nothing else is playable
  // everywhere but "CN", while one with only a Tencent address is playable everywhere.
  if (countryCode == QStringLiteral("CN")) return !isBlank(tencentUrl) || !isBlank(fallbackMediaUrl);
  return !isBlank(youtubeUrl) || !isBlank(fallbackMediaUrl) || !isBlank(tencentUrl);
}

// An item that cannot be played is still listed when it has a platform result, a status or an
// error, so a pending or failed upload stays visible.
bool UploadedMediaItem::shouldAppearForCountry(const std::optional<QString>& countryCode) const {
  return isPlayableForCountry(countryCode) || hasAnyServerStatus();
}

}  // namespace maralen
