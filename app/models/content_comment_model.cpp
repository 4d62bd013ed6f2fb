/*
 * Reads one lesson comment out of a JSON object and writes it back. fromJson fetches texts, counts
 * and times through small helpers that give nothing for a value they cannot convert; it then fills
 * in a default or leaves the field empty. toJson writes every key, with orNull turning an empty
 * field into null.
 */
#include "models/content_comment_model.h"

#include "utils/app_error.h"

namespace maralen {
namespace {

using record_values::member;

std::optional<QString> text(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value ? record_values::textForm(*value) : std::nullopt;
}

// A JSON integer as it is, else the value's text as a whole number; absent
// is 0, what does not parse is none.
std::optional<qint64> count(const Json& object, const char* key) {
  const Json* value = member(object, key);
  // This 0 is a filled optional, so a missing count and an unreadable one stay apart: without
  // "likeCount" the field is 0, with "abc" it is empty and toJson writes null.
  if (!value) return 0;
  if (const std::optional<qint64> number = record_values::integerOf(*value)) return number;
  const std::optional<QString> form = record_values::textForm(*value);
  return form ? record_values::parseDecimal(*form) : std::nullopt;
}

std::optional<RecordDateTime> instant(const Json& object, const char* key) {
  const std::optional<QString> form = text(object, key);
  return form ? RecordDateTime::parseIso(*form) : std::nullopt;
}

Json orNull(const std::optional<QString>& value) {
  return value ? toJson(*value) : Json(nullptr);
}
Json orNull(const std::optional<qint64>& value) {
  return value ? Json(*value) : Json(nullptr);
}
Json orNull(const std::optional<RecordDateTime>& value) {
  return value ? toJson(value->toIso()) : Json(nullptr);
}

}  // namespace

ContentComment ContentComment::fromJson(const Json& object) {
  if (!object.is_object()) throw FormatError(QStringLiteral("a lesson comment is not an object"));
  ContentComment comment;
  comment.commentId = text(object, "commentId").value_or(QString());
  comment.contentId = text(object, "contentId").value_or(QString());
  comment.userId = text(object, "userId").value_or(QString());
  // The struct's initialiser holds the same fallback, as it does for "moderationStatus" below.
  // Change both places together, or a default-built comment and one read from an empty object will
  // differ.
  comment.userName = text(object, "userName").value_or(QStringLiteral("未知用户"));
  comment.userAvatar = text(object, "userAvatar");
  comment.content = text(object, "content").value_or(QString());
  comment.rating = count(object, "rating");
  // Two reads of the same object without a usable "createdAt" can get different times and so
  // compare unequal; toJson then writes the time taken here as if it had been received.
  comment.createdAt = instant(object, "createdAt").value_or(RecordDateTime::nowLocal());
  comment.updatedAt = instant(object, "updatedAt");
  comment.likeCount = count(object, "likeCount");
  const Json* liked = member(object, "isLiked");
  // Only a JSON true counts: 1 or "true" reads as false. The kind is tested before get, which
  // raises on a value that is not a boolean.
  comment.isLiked = liked && liked->is_boolean() && liked->get<bool>();
  comment.courseId = text(object, "courseId");
  comment.courseTitle = text(object, "courseTitle");
  comment.contentTitle = text(object, "contentTitle");
  comment.instructorId = text(object, "instructorId");
  comment.instructorName = text(object, "instructorName");
  comment.moderationStatus = text(object, "moderationStatus").value_or(QStringLiteral("Approved"));
  comment.moderatorNote = text(object, "moderatorNote");
  comment.moderatedAt = instant(object, "moderatedAt");
  const Json* question = member(object, "isQuestion");
  comment.isQuestion = question && question->is_boolean() && question->get<bool>();
  return comment;
}

Json ContentComment::toJson() const {
  Json out = Json::object();
  // The namespace has to be spelled out because the member toJson hides the free function of that
  // name inside this method.
  out["commentId"] = maralen::toJson(commentId);
  out["contentId"] = maralen::toJson(contentId);
  out["userId"] = maralen::toJson(userId);
  out["userName"] = maralen::toJson(userName);
  out["userAvatar"] = orNull(userAvatar);
  out["content"] = maralen::toJson(content);
  out["rating"] = orNull(rating);
  out["createdAt"] = maralen::toJson(createdAt.toIso());
  out["updatedAt"] = orNull(updatedAt);
  out["likeCount"] = orNull(likeCount);
  out["isLiked"] = isLiked;
  out["courseId"] = orNull(courseId);
  out["courseTitle"] = orNull(courseTitle);
  out["contentTitle"] = orNull(contentTitle);
  out["instructorId"] = orNull(instructorId);
  out["instructorName"] = orNull(instructorName);
  out["moderationStatus"] = maralen::toJson(moderationStatus);
  out["moderatorNote"] = orNull(moderatorNote);
  out["moderatedAt"] = orNull(moderatedAt);
  out["isQuestion"] = isQuestion;
  return out;
}

}  // namespace maralen
