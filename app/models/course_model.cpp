#include "models/course_model.h"

#include "utils/app_error.h"

namespace maralen {

Course Course::fromJson(const Json& object) {
  if (!object.is_object()) throw FormatError(QStringLiteral("a course record is not an object"));
  Course course;
  course.id = json::readString(object, {"id", "courseId"});
  course.title = json::readString(object, {"title", "name"});
  course.raw = object;
  return course;
}

}  // namespace maralen
