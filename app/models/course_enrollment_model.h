#pragma once

#include "models/record_values.h"
#include "utils/json.h"

#include <QString>

#include <optional>

namespace maralen {

enum class EnrollmentStatus { pending, approved, rejected };

namespace enrollment_status {
// Any case; an unknown text is pending.
EnrollmentStatus fromString(const QString& text);
// "pending", "approved" or "rejected".
QString toString(EnrollmentStatus status);
}  // namespace enrollment_status

// The signed-in user's enrolment in one course. Read strictly but for the
// message: a present value of another JSON type fails the read.
struct EnrollmentStatusResponse {
  bool hasEnrolled = false;
  bool hasAccess = false;
  std::optional<EnrollmentStatus> status;
  bool canEnroll = false;
  bool isEnrollmentOpen = false;
  std::optional<QString> message;
  std::optional<RecordDateTime> enrolledAtUtc;
  std::optional<RecordDateTime> reviewedAtUtc;
  std::optional<RecordDateTime> enrollmentStartUtc;
  std::optional<RecordDateTime> enrollmentEndUtc;

  // Raises FormatError for anything but an object of the expected types.
  // The message is taken as it stands; the enrolment client cleans it first.
  static EnrollmentStatusResponse fromJson(const Json& object);
  Json toJson() const;

  bool operator==(const EnrollmentStatusResponse&) const = default;
};

// The body of an enrolment. The password travels only here.
struct EnrollRequest {
  QString courseId;
  std::optional<QString> enrollmentPassword;

  Json toJson() const;
};

}  // namespace maralen
