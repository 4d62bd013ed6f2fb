/*
 * Reads a JSON answer about one user's enrolment into a typed value, writes that value back to
 * JSON, and builds the JSON body that asks for an enrolment. Reading goes through small helpers
 * that give a default for an absent key and raise FormatError for a present value of the wrong
 * type; the message alone is converted to text instead. Some values are accepted under two keys,
 * but writing uses one fixed key for each field.
 */
#include "models/course_enrollment_model.h"

#include "utils/app_error.h"

namespace maralen {
namespace {

using record_values::member;

[[noreturn]] void wrongType(const char* key, const char* expected) {
  throw FormatError(QStringLiteral("\"%1\" is not %2").arg(QLatin1String(key), QLatin1String(expected)));
}

// An absent key reads as false, so a caller that must tell absent from false has to ask member
// first.
bool flag(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value) return false;
  if (!value->is_boolean()) wrongType(key, "a boolean");
  return value->get<bool>();
}

std::optional<RecordDateTime> instant(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  // The type is checked before get_ref so that a mismatch surfaces as FormatError with the key in
  // it, not as the JSON library's own type error.
  if (!value->is_string()) wrongType(key, "a string");
  const std::optional<RecordDateTime> at =
      RecordDateTime::parseIso(QString::fromStdString(value->get_ref<const std::string&>()));
  if (!at) wrongType(key, "an ISO-8601 date");
  return at;
}

Json orNull(const std::optional<RecordDateTime>& at) {
  return at ? toJson(at->toIso()) : Json(nullptr);
}

}  // namespace

EnrollmentStatus enrollment_status::fromString(const QString& text) {
  const QString lower = text.toLower();
  if (lower == u"approved") return EnrollmentStatus::approved;
  if (lower == u"rejected") return EnrollmentStatus::rejected;
  return EnrollmentStatus::pending;
}

QString enrollment_status::toString(EnrollmentStatus status) {
  switch (status) {
    case EnrollmentStatus::approved: return QStringLiteral("approved");
    case EnrollmentStatus::rejected: return QStringLiteral("rejected");
    case EnrollmentStatus::pending: break;
  }
  return QStringLiteral("pending");
}

EnrollmentStatusResponse EnrollmentStatusResponse::fromJson(const Json& object) {
  if (!object.is_object()) throw FormatError(QStringLiteral("an enrolment status is not an object"));
  EnrollmentStatusResponse response;
  // Presence picks the key, not the value: with "isEnrolled" false and "hasEnrolled" true the
  // result is false, and an "isEnrolled" of the wrong type fails without trying the other.
  response.hasEnrolled = member(object, "isEnrolled") ? flag(object, "isEnrolled") : flag(object, "hasEnrolled");
  response.hasAccess = flag(object, "hasAccess");
  // The chosen key is kept so that an error names the one actually read. With neither key present
  // the status stays unset, which differs from pending, the result for an unknown text.
  const char* statusKey = member(object, "enrollmentStatus") ? "enrollmentStatus" : "status";
  if (const Json* status = member(object, statusKey)) {
    if (!status->is_string()) wrongType(statusKey, "a string");
    response.status = enrollment_status::fromString(QString::fromStdString(status->get_ref<const std::string&>()));
  }
  response.canEnroll = flag(object, "canEnroll");
  response.isEnrollmentOpen = flag(object, "isEnrollmentOpen");
  if (const Json* message = member(object, "message")) response.message = record_values::textForm(*message);
  response.enrolledAtUtc = instant(object, "enrolledAtUtc");
  response.reviewedAtUtc = instant(object, "reviewedAtUtc");
  response.enrollmentStartUtc = instant(object, "enrollmentStartUtc");
  response.enrollmentEndUtc = instant(object, "enrollmentEndUtc");
  return response;
}

Json EnrollmentStatusResponse::toJson() const {
  Json out = Json::object();
  out["hasEnrolled"] = hasEnrolled;
  out["hasAccess"] = hasAccess;
  // The qualification is needed because the member toJson hides the namespace function of the same
  // name.
  out["status"] = status ? maralen::toJson(enrollment_status::toString(*status)) : Json(nullptr);
  out["canEnroll"] = canEnroll;
  out["isEnrollmentOpen"] = isEnrollmentOpen;
  out["message"] = message ? maralen::toJson(*message) : Json(nullptr);
  out["enrolledAtUtc"] = orNull(enrolledAtUtc);
  out["reviewedAtUtc"] = orNull(reviewedAtUtc);
  out["enrollmentStartUtc"] = orNull(enrollmentStartUtc);
  out["enrollmentEndUtc"] = orNull(enrollmentEndUtc);
  return out;
}

Json EnrollRequest::toJson() const {
  Json out = Json::object();
  out["courseId"] = maralen::toJson(courseId);
  // Without a password the key is left out rather than sent as null; a password that is set but
  // empty is still written.
  if (enrollmentPassword) out["enrollmentPassword"] = maralen::toJson(*enrollmentPassword);
  return out;
}

}  // namespace maralen
