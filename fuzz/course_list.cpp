// Course answers, on any JSON. A list of objects gives one course per
// object or fails with the reader's format error (a section or lesson of
// the wrong shape); anything else fails with the course client's own
// error. A course that reads writes JSON that reads back to the same
// course, but for the two things the written form cannot say: a count with
// no value reads back as 0, and a cover that was empty falls back to the
// thumbnail. Addresses are cleaned again on the way back in.
//
// Input: JSON text.
#include "fuzz_support.h"
#include "services/course_service.h"
#include "utils/app_error.h"
#include "utils/bounded_json.h"

#include <algorithm>
#include <exception>

using namespace maralen;

namespace {

void cleanAgain(CourseContent& content) {
  content.contentUrl = Course::cleanUrl(content.contentUrl);
  content.videoUrl = Course::cleanUrl(content.videoUrl);
  content.thumbnailUrl = Course::cleanUrl(content.thumbnailUrl);
}

Course expectedAfterRoundTrip(Course course) {
  for (std::optional<qint64>* count :
       {&course.studentCount, &course.lessonCount, &course.duration, &course.reviewCount})
    if (!*count) *count = 0;
  course.coverUrl = Course::cleanUrl(course.coverUrl ? course.coverUrl : course.thumbnailUrl);
  course.thumbnailUrl = Course::cleanUrl(course.thumbnailUrl);
  if (course.sections)
    for (CourseSection& section : *course.sections)
      if (section.contents)
        for (CourseContent& content : *section.contents) cleanAgain(content);
  if (course.standaloneContents)
    for (CourseContent& content : *course.standaloneContents) cleanAgain(content);
  return course;
}

void checkRoundTrip(const Course& course, const std::string& shown) {
  const Json written = course.toJson();
  FUZZ_CHECK(written.size() == 28 && written.begin().key() == "courseId", "a course wrote other keys" + shown);
  Course back;
  try {
    back = Course::fromJson(written);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "a written course reads back", error.what() + shown);
  }
  FUZZ_CHECK(back == expectedAfterRoundTrip(course),
             "a course read back differs\nwritten " + dumpJson(written).left(600).toStdString() + shown);
}

}  // namespace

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
    for (const Course& course : courses) checkRoundTrip(course, shown);
  } catch (const CourseServiceException&) {
    FUZZ_CHECK(!valid, "a list of course objects was refused" + shown);
  } catch (const FormatError&) {
    FUZZ_CHECK(valid, "something other than a list of objects reached the course reader" + shown);
  } catch (const std::exception& error) {
    fuzz::fail(__FILE__, __LINE__, "only the course client's and the reader's errors are raised", error.what() + shown);
  }
  // A single object is read as one course.
  if (body.is_object()) {
    try {
      checkRoundTrip(Course::fromJson(body), shown);
    } catch (const FormatError&) {
    } catch (const std::exception& error) {
      fuzz::fail(__FILE__, __LINE__, "a course object fails only with a format error", error.what() + shown);
    }
  }
  return 0;
}
