/*
 * Loads the user's courses, keeps the list with its loading and error state, and formats the texts
 * of a course card. loadPurchasedCourses() lets one request run at a time and signals changed() at
 * its start and end; callers that come meanwhile wait on the shared completion. The formatting
 * functions are static and touch none of that state.
 */
#include "controllers/courses/purchased_courses_state.h"

#include "config/api_config.h"
#include "config/network_url_sanitizer.h"
#include "services/course_service.h"
#include "utils/plain_exception.h"

namespace maralen {

PurchasedCoursesState::PurchasedCoursesState(bool startLoading, QObject* parent)
    : ScreenState(parent), service_(std::make_shared<CourseService>()) {
  // The coroutine runs up to its first suspension inside this constructor, before anyone can
  // connect to changed(); loading_ therefore starts out true and is cleared here when no load is
  // wanted.
  if (startLoading)
    run(loadPurchasedCourses(), QStringLiteral("my courses: load"));
  else
    loading_ = false;
}

PurchasedCoursesState::~PurchasedCoursesState() {
  // Called here because onDispose() can no longer reach this class once the base destructor runs.
  dispose();
}

void PurchasedCoursesState::onDispose() {
  service_->dispose();
}

QString PurchasedCoursesState::errorMessage() const {
  return QStringLiteral("Сатып алынған курстар жүктелмеді: ") + error_.value_or(QString());
}

void PurchasedCoursesState::setCourses(QList<Course> courses) {
  courses_ = std::move(courses);
  loading_ = false;
  error_.reset();
  emit changed();
}

QCoro::Task<void> PurchasedCoursesState::loadPurchasedCourses() {
  const Lifetime alive = lifetime();
  if (running_) {
    // Waits on a copy, since the load that finishes empties running_.
    std::optional<Completion<void>> running = running_;
    co_await *running;
    co_return;
  }
  running_.emplace();
  std::optional<Completion<void>> mine = running_;
  loading_ = true;
  error_.reset();
  emit changed();
  // The local pointer keeps the service alive across the wait even if this object is destroyed.
  const std::shared_ptr<CourseService> service = service_;
  std::optional<QList<Course>> loaded;
  std::optional<QString> failure;
  try {
    loaded = co_await service->getMyCourses();
  } catch (const std::exception& error) {
    failure = failureTextForm(error);
  }
  // Completed through the local copy and before the lifetime check, so waiting callers are
  // released even when this object is gone. Members may be touched only after that check.
  mine->complete();
  if (!alive) co_return;
  running_.reset();
  // A failure keeps the list as it was.
  if (loaded) courses_ = std::move(*loaded);
  error_ = failure;
  loading_ = false;
  emit changed();
}

// 45 gives "45分钟", 120 gives "2小时" and 135 gives "2小时15分钟".
QString PurchasedCoursesState::formatDuration(qint64 minutes) {
  const qint64 hours = minutes / 60;
  const qint64 rest = minutes % 60;
  if (hours == 0) return QString::number(rest) + QStringLiteral("分钟");
  if (rest == 0) return QString::number(hours) + QStringLiteral("小时");
  return QString::number(hours) + QStringLiteral("小时") + QString::number(rest) + QStringLiteral("分钟");
}

// Absent, zero or empty values are left out: 12 lessons and 90 minutes without an instructor give
// "12课时 • 1小时30分钟". With no part left, a fixed text stands in.
QString PurchasedCoursesState::metaInfo(const Course& course) {
  QStringList parts;
  if (course.lessonCount && *course.lessonCount > 0)
    parts << QString::number(*course.lessonCount) + QStringLiteral("课时");
  if (course.duration && *course.duration > 0) parts << formatDuration(*course.duration);
  if (course.instructorName && !course.instructorName->isEmpty()) parts << *course.instructorName;
  return parts.isEmpty() ? QStringLiteral("课程详情") : parts.join(QStringLiteral(" • "));
}

std::optional<QString> PurchasedCoursesState::thumbnailUrl(const Course& course) {
  const std::optional<QString>& first = course.thumbnailUrl ? course.thumbnailUrl : course.coverUrl;
  return sanitizeNetworkUrl(first, ApiConfig::primaryBaseUrl(), true);
}

}  // namespace maralen
