// The user's course list, on any JSON: a list of objects gives one course
// per object, each keeping its object whole; anything else fails with the
// course client's own error, and nothing else is ever raised.
//
// Input: JSON text.
#include "fuzz_support.h"
#include "services/course_service.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <algorithm>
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
  const bool valid =
      body.is_array() && std::all_of(body.begin(), body.end(), [](const Json& item) { return item.is_object(); });
  try {
    const QList<Course> courses = CourseService::readCourseList(body);
    FUZZ_CHECK(valid, "a course list read out of something else" + shown);
    FUZZ_CHECK(courses.size() == qsizetype(body.size()), "courses were lost or made up" + shown);
    for (qsizetype i = 0; i < courses.size(); ++i)
      FUZZ_CHECK(courses.at(i).raw == body.at(size_t(i)), "a course did not keep its object" + shown);
  } catch (const CourseServiceException&) {
    FUZZ_CHECK(!valid, "a list of course objects was refused" + shown);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "only the course client's error is raised", error.what() + shown);
  }
  return 0;
}
