/*
 * Converts courses, sections, lessons and comments between JSON and typed records, and derives the
 * media state of a lesson. Two families of readers do the work: the strict ones raise FormatError
 * on a wrong type, while the tolerant ones, used for a course's own fields, convert what they can
 * and otherwise give a default or nothing. Course::fromJson reads its own fields tolerantly and
 * hands its lists to the strict section and lesson readers, so one malformed lesson fails the
 * whole course. Lessons and courses share Course::cleanUrl for their addresses, and the toJson
 * methods write absent optional values as null.
 */
#include "models/course_model.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "utils/app_error.h"
#include "utils/path_segment.h"

#include <QDebug>

#include <string_view>

namespace maralen {
namespace {

using record_values::member;

// --- Strict readers: sections, lessons and comments ------------------------

[[noreturn]] void wrongType(std::string_view key, const char* expected) {
  // A string_view need not end in a null character, so its size is passed along. Giving both texts
  // to one arg call fills the markers in a single pass, so a "%2" inside the key would stay as it
  // is.
  throw FormatError(QStringLiteral("\"%1\" is not %2")
                        .arg(QString::fromUtf8(key.data(), qsizetype(key.size())), QString::fromLatin1(expected)));
}

// None means that the key is absent; an empty string is a value of its own. Callers choose the
// default with value_or, or keep the difference in an optional field.
std::optional<QString> strictText(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) wrongType(key, "a string");
  return QString::fromStdString(value->get_ref<const std::string&>());
}

std::optional<qint64> strictInteger(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  // The number must be written as an integer: 5 is accepted, while 5.0 and "5" both fail. An
  // integer for which integerOf gives nothing is reported in the same way.
  const std::optional<qint64> number = value->is_number_integer() ? record_values::integerOf(*value) : std::nullopt;
  if (!number) wrongType(key, "an integer");
  return number;
}

// Absence is passed on as none because the default depends on the record: a lesson without
// "isPublished" counts as published, a section without it does not.
std::optional<bool> strictFlag(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) wrongType(key, "a boolean");
  return value->get<bool>();
}

// --- Tolerant readers: the course's own fields -----------------------------

const Json* firstOf(const Json& object, std::initializer_list<std::string_view> keys) {
  // The order of the keys is their priority. The search stops at the first one present, whatever
  // its type or content, so an unusable value there is not replaced by a later key.
  for (std::string_view key : keys)
    if (const Json* value = member(object, key)) return value;
  return nullptr;
}

std::optional<QString> anyText(const Json* value) {
  if (!value) return std::nullopt;
  return record_values::textForm(*value);
}

// A JSON integer as it is; any other value by its text, absent counting as
// "0"; what does not parse as a whole number (reals included) is none.
std::optional<qint64> countOf(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  // So an absent count reads as 0, while one that cannot be read, such as 4.5, stays none and is
  // written back as null. The text "12" gives 12.
  if (!value) return 0;
  if (const std::optional<qint64> number = record_values::integerOf(*value)) return number;
  const std::optional<QString> text = record_values::textForm(*value);
  return text ? record_values::parseDecimal(*text) : std::nullopt;
}

// Only the JSON value true counts. Absent keys, the number 1 and the text "true" all give false,
// without an error.
bool literalFlag(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

// A date that does not parse becomes none here, so a bad timestamp does not cost the whole course.
// CourseComment::fromJson treats the same case as an error.
std::optional<RecordDateTime> lenientInstant(const Json* value) {
  const std::optional<QString> text = anyText(value);
  return text ? RecordDateTime::parseIso(*text) : std::nullopt;
}

// The overloads differ only in the type held by the optional. Each call must pass the field's own
// optional type, as an exact match is what selects the right one.
Json orNull(const std::optional<QString>& text) {
  return text ? toJson(*text) : Json(nullptr);
}
Json orNull(const std::optional<qint64>& number) {
  return number ? Json(*number) : Json(nullptr);
}
Json orNull(const std::optional<double>& number) {
  return number ? Json(*number) : Json(nullptr);
}
Json orNull(const std::optional<bool>& flag) {
  return flag ? Json(*flag) : Json(nullptr);
}
Json orNull(const std::optional<RecordDateTime>& at) {
  return at ? toJson(at->toIso()) : Json(nullptr);
}

// An empty array gives an empty list, which is not the same as none for an absent key. The first
// element that T::fromJson rejects ends the read with its exception, and no partial list is
// returned.
template <typename T>
std::optional<QList<T>> strictList(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_array()) wrongType(key, "a list");
  QList<T> items;
  items.reserve(qsizetype(value->size()));
  for (const Json& item : *value) items.append(T::fromJson(item));
  return items;
}

// Lists at the course's top level are taken only when they are lists; their
// elements are read strictly.
template <typename T>
std::optional<QList<T>> tolerantList(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_array()) return std::nullopt;
  return strictList<T>(object, key);
}

// Keeps the difference made on reading: none becomes null, an empty list becomes an empty array.
template <typename T>
Json listJson(const std::optional<QList<T>>& items) {
  if (!items) return nullptr;
  Json out = Json::array();
  for (const T& item : *items) out.push_back(item.toJson());
  return out;
}

void requireObject(const Json& value, const char* what) {
  if (!value.is_object()) throw FormatError(QStringLiteral("%1 is not an object").arg(QLatin1String(what)));
}

}  // namespace

// --- CourseContent -----------------------------------------------------------

CourseContent CourseContent::fromJson(const Json& object) {
  // The check comes first because the readers below look up keys and expect an object. It also
  // rejects list elements that are plain values or null.
  requireObject(object, "a lesson");
  CourseContent content;
  content.contentId = strictText(object, "contentId").value_or(QString());
  content.sectionId = strictText(object, "sectionId");
  content.title = strictText(object, "title").value_or(QString());
  content.description = strictText(object, "description");
  // The fallbacks here repeat the member defaults in the header, so a lesson read from an empty
  // object equals a default constructed one as long as both places are changed together.
  content.contentType = strictText(object, "contentType").value_or(QStringLiteral("Video"));
  // The type is checked strictly but the content is not: an address that is no string fails the
  // lesson, while a string that cleans to nothing just leaves the field unset.
  content.contentUrl = Course::cleanUrl(strictText(object, "contentUrl"));
  content.videoUrl = Course::cleanUrl(strictText(object, "videoUrl"));
  content.thumbnailUrl = Course::cleanUrl(strictText(object, "thumbnailUrl"));
  content.textContent = strictText(object, "textContent");
  content.mediaFileId = strictText(object, "mediaFileId");
  // "durationSec" is consulted only when "duration" is absent; a "duration" of the wrong type
  // fails the read even beside a good "durationSec". Writing uses "duration" alone.
  content.duration =
      member(object, "duration") ? strictInteger(object, "duration") : strictInteger(object, "durationSec");
  content.orderIndex = strictInteger(object, "orderIndex").value_or(0);
  content.isPublished = strictFlag(object, "isPublished").value_or(true);
  content.isCompleted = strictFlag(object, "isCompleted");
  content.uploadStatus = strictText(object, "uploadStatus");
  content.vodStatus = strictText(object, "vodStatus");
  return content;
}

Json CourseContent::toJson() const {
  Json out = Json::object();
  out["contentId"] = maralen::toJson(contentId);
  out["sectionId"] = orNull(sectionId);
  out["title"] = maralen::toJson(title);
  out["description"] = orNull(description);
  out["contentType"] = maralen::toJson(contentType);
  out["contentUrl"] = orNull(contentUrl);
  out["videoUrl"] = orNull(videoUrl);
  out["thumbnailUrl"] = orNull(thumbnailUrl);
  out["textContent"] = orNull(textContent);
  out["mediaFileId"] = orNull(mediaFileId);
  out["duration"] = orNull(duration);
  out["orderIndex"] = orderIndex;
  out["isPublished"] = isPublished;
  out["isCompleted"] = orNull(isCompleted);
  out["uploadStatus"] = orNull(uploadStatus);
  out["vodStatus"] = orNull(vodStatus);
  return out;
}

bool CourseContent::isPlayable() const {
  // A lesson without either status has no processing to wait for, so it counts as ready. Once one
  // is set, at least one must be "completed": an upload "failed" with a vod "Completed" is still
  // playable.
  if (!uploadStatus && !vodStatus) return true;
  const auto completed = [](const std::optional<QString>& status) {
    return status && status->compare(u"completed", Qt::CaseInsensitive) == 0;
  };
  return completed(uploadStatus) || completed(vodStatus);
}

QString CourseContent::uploadStatusText() const {
  if (!uploadStatus && !vodStatus) return QStringLiteral("Дайын");
  // The upload status takes precedence and the vod status is used only when the other is unset.
  // The label can therefore differ from isPlayable: "processing" with a completed vod is playable
  // but labelled as processing.
  const QString status = (uploadStatus ? *uploadStatus : *vodStatus).toLower();
  if (status == u"completed") return QStringLiteral("Дайын");
  if (status == u"processing") return QStringLiteral("Өңделуде");
  if (status == u"pending" || status == u"waiting") return QStringLiteral("Күтуде");
  if (status == u"failed") return QStringLiteral("Сәтсіз");
  // Any other text, an empty one included, gets the label for an unknown state.
  return QStringLiteral("Белгісіз");
}

// --- CourseSection -----------------------------------------------------------

CourseSection CourseSection::fromJson(const Json& object) {
  requireObject(object, "a section");
  CourseSection section;
  section.sectionId = strictText(object, "sectionId").value_or(QString());
  section.courseId = strictText(object, "courseId").value_or(QString());
  section.title = strictText(object, "title").value_or(QString());
  section.description = strictText(object, "description");
  section.orderIndex = strictInteger(object, "orderIndex").value_or(0);
  section.isPublished = strictFlag(object, "isPublished").value_or(false);
  // Unlike the lists of a course, "contents" must be an array when present; another type fails the
  // section and, through it, the course.
  section.contents = strictList<CourseContent>(object, "contents");
  return section;
}

Json CourseSection::toJson() const {
  Json out = Json::object();
  out["sectionId"] = maralen::toJson(sectionId);
  out["courseId"] = maralen::toJson(courseId);
  out["title"] = maralen::toJson(title);
  out["description"] = orNull(description);
  out["orderIndex"] = orderIndex;
  out["isPublished"] = isPublished;
  out["contents"] = listJson(contents);
  return out;
}

// --- Course ------------------------------------------------------------------

std::optional<QString> Course::cleanUrl(const std::optional<QString>& value) {
  // Cleaning takes the primary server's address as its base, so what is stored depends on the
  // configuration at the time of reading.
  return sanitizeNetworkUrl(value, ApiConfig::primaryBaseUrl(), true);
}

Course Course::fromJson(const Json& object) {
  requireObject(object, "a course");
  // The object check stays outside the try block, so a value that is no object raises its error
  // without the log entry below.
  try {
    Course course;
    course.courseId = anyText(member(object, "courseId")).value_or(QString());
    course.title = anyText(member(object, "title")).value_or(QString());
    course.description = anyText(member(object, "description"));
    course.shortDescription = anyText(member(object, "shortDescription"));
    // The key is chosen by presence; a present key that cleans to nothing
    // does not give way to the next one.
    course.thumbnailUrl = cleanUrl(anyText(firstOf(object, {"thumbnailUrl", "coverMediaUrl"})));
    // The two lists overlap so that one address can serve both fields: "coverMediaUrl" alone, or
    // "thumbnailUrl" alone, fills both. "coverUrl" alone fills only the cover.
    course.coverUrl = cleanUrl(anyText(firstOf(object, {"coverUrl", "coverMediaUrl", "thumbnailUrl"})));
    // The address built from the media id is a last resort for a course with no picture at all.
    // When one of the two fields is set, the other stays empty.
    if (!course.thumbnailUrl && !course.coverUrl) {
      const std::optional<QString> mediaId = anyText(member(object, "coverMediaId"));
      // "." and ".." name no picture: they cannot stand as a path segment.
      if (mediaId && !mediaId->isEmpty() && *mediaId != u"." && *mediaId != u"..") {
        // The id is encoded as a single path segment before it joins the address. An id of abc
        // gives the primary base address followed by /uploads/courses/thumbnails/abc.png.
        const QString picture = ApiConfig::primaryBaseUrl() + QStringLiteral("/uploads/courses/thumbnails/") +
                                encodePathSegment(*mediaId) + QStringLiteral(".png");
        course.thumbnailUrl = picture;
        course.coverUrl = picture;
      }
    }
    course.instructorName = anyText(member(object, "instructorName"));
    course.isFree = literalFlag(object, "isFree");
    course.isPublished = literalFlag(object, "isPublished");
    course.categoryId = anyText(member(object, "categoryId"));
    course.categoryName = anyText(member(object, "categoryName"));
    course.studentCount = countOf(object, "studentCount");
    course.lessonCount = countOf(object, "lessonCount");
    course.duration = countOf(object, "duration");
    course.level = anyText(member(object, "level"));
    // Going through text lets a JSON number and a numeric string be read alike. A rating that does
    // not parse becomes none, not 0.
    const std::optional<QString> rating = anyText(member(object, "rating"));
    course.rating = rating ? record_values::parseReal(*rating) : std::nullopt;
    course.reviewCount = countOf(object, "reviewCount");
    course.isLiked = literalFlag(object, "isLiked");
    course.isFavorited = literalFlag(object, "isFavorited");
    course.hasAccess = literalFlag(object, "hasAccess");
    // A value that is no list leaves the field unset, but once it is a list its elements are read
    // strictly and can raise the FormatError caught below.
    course.sections = tolerantList<CourseSection>(object, "sections");
    course.standaloneContents = tolerantList<CourseContent>(object, "standaloneContents");
    course.createdAt = lenientInstant(firstOf(object, {"createdAt", "createdAtUtc"}));
    course.updatedAt = lenientInstant(firstOf(object, {"updatedAt", "updatedAtUtc"}));
    course.enrollmentStartUtc = lenientInstant(member(object, "enrollmentStartUtc"));
    course.enrollmentEndUtc = lenientInstant(member(object, "enrollmentEndUtc"));
    course.requireEnrollmentApproval = literalFlag(object, "requireEnrollmentApproval");
    course.hasEnrollmentPassword = literalFlag(object, "hasEnrollmentPassword");
    return course;
  } catch (const FormatError& error) {
    qDebug().noquote() << "[Course] not read:" << error.message() << QString::fromUtf8(dumpJson(object));
    // The bare throw passes on the original exception, so callers see the same error as without
    // the logging.
    throw;
  }
}

Json Course::toJson() const {
  Json out = Json::object();
  out["courseId"] = maralen::toJson(courseId);
  out["title"] = maralen::toJson(title);
  out["description"] = orNull(description);
  out["shortDescription"] = orNull(shortDescription);
  // Only the resolved picture addresses are written. The alternative keys accepted on reading,
  // such as "coverMediaUrl" and "createdAtUtc", do not come back.
  out["thumbnailUrl"] = orNull(thumbnailUrl);
  out["coverUrl"] = orNull(coverUrl);
  out["instructorName"] = orNull(instructorName);
  out["isFree"] = isFree;
  out["isPublished"] = isPublished;
  out["categoryId"] = orNull(categoryId);
  out["categoryName"] = orNull(categoryName);
  out["studentCount"] = orNull(studentCount);
  out["lessonCount"] = orNull(lessonCount);
  out["duration"] = orNull(duration);
  out["level"] = orNull(level);
  out["rating"] = orNull(rating);
  out["reviewCount"] = orNull(reviewCount);
  out["isLiked"] = isLiked;
  out["isFavorited"] = isFavorited;
  out["hasAccess"] = hasAccess;
  out["sections"] = listJson(sections);
  out["standaloneContents"] = listJson(standaloneContents);
  out["createdAt"] = orNull(createdAt);
  out["updatedAt"] = orNull(updatedAt);
  out["enrollmentStartUtc"] = orNull(enrollmentStartUtc);
  out["enrollmentEndUtc"] = orNull(enrollmentEndUtc);
  out["requireEnrollmentApproval"] = requireEnrollmentApproval;
  out["hasEnrollmentPassword"] = hasEnrollmentPassword;
  return out;
}

// --- CourseComment -----------------------------------------------------------

CourseComment CourseComment::fromJson(const Json& object) {
  requireObject(object, "a comment");
  CourseComment comment;
  comment.commentId = strictInteger(object, "commentId").value_or(0);
  comment.courseId = strictText(object, "courseId").value_or(QString());
  comment.userId = strictText(object, "userId").value_or(QString());
  comment.userName = strictText(object, "userName").value_or(QString());
  comment.userAvatar = strictText(object, "userAvatar");
  comment.content = strictText(object, "content").value_or(QString());
  // A comment may come without a rating, so it stays none instead of falling to 0 as the missing
  // comment id does.
  comment.rating = strictInteger(object, "rating");
  if (const std::optional<QString> at = strictText(object, "createdAt")) {
    const std::optional<RecordDateTime> parsed = RecordDateTime::parseIso(*at);
    if (!parsed) throw FormatError(QStringLiteral("\"createdAt\" is not an ISO-8601 date"));
    comment.createdAt = *parsed;
  } else {
    // The clock is read on each call, so reading the same object twice without "createdAt" can
    // give two comments that compare unequal.
    comment.createdAt = RecordDateTime::nowLocal();
  }
  return comment;
}

Json CourseComment::toJson() const {
  Json out = Json::object();
  out["commentId"] = commentId;
  out["courseId"] = maralen::toJson(courseId);
  out["userId"] = maralen::toJson(userId);
  out["userName"] = maralen::toJson(userName);
  out["userAvatar"] = orNull(userAvatar);
  out["content"] = maralen::toJson(content);
  out["rating"] = orNull(rating);
  out["createdAt"] = maralen::toJson(createdAt.toIso());
  return out;
}

}  // namespace maralen
