// An enrolment status answer, on any JSON. A status that reads writes JSON
// that reads back to an equal status, and its message is never blank and
// never holds a CJK character. What does not read fails with the client's
// plain error (not an object) or a format error (a field of the wrong
// type), nothing else.
//
// Input: JSON text.
#include "fuzz_support.h"
#include "services/course_enrollment_service.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <exception>

using namespace maralen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const AppContext context;
  Json body;
  try {
    body = parseJsonBounded(fuzz::bytesOf(data, size));
  } catch (const FormatError&) {
    return 0;
  }
  const std::string shown = "\nbody " + dumpJson(body).left(600).toStdString();
  EnrollmentStatusResponse status;
  try {
    status = CourseEnrollmentService::readStatusBody(body);
  } catch (const PlainException&) {
    FUZZ_CHECK(!body.is_object(), "an object was refused as no object" + shown);
    return 0;
  } catch (const FormatError&) {
    FUZZ_CHECK(body.is_object(), "something other than an object reached the reader" + shown);
    return 0;
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "only the client's and the reader's errors are raised", error.what() + shown);
  }
  if (status.message) {
    const std::string message = "\nmessage " + fuzz::show(*status.message);
    FUZZ_CHECK(!status.message->contains(CourseEnrollmentService::cjkPattern()), "a CJK message" + message + shown);
    FUZZ_CHECK(status.message == status.message->trimmed() && !status.message->isEmpty(),
               "an untrimmed or empty message" + message + shown);
  }
  const Json written = status.toJson();
  try {
    FUZZ_CHECK(EnrollmentStatusResponse::fromJson(written) == status,
               "a status read back differs\nwritten " + dumpJson(written).toStdString() + shown);
  } catch (const AppError& error) {
    fuzz::fail(__FILE__, __LINE__, "a written status reads back", error.what() + shown);
  }
  return 0;
}
