#include "controllers/courses/course_detail_state.h"

#include "models/media_book_summary.h"
#include "services/course_service.h"
#include "utils/plain_exception.h"

#include <QDebug>

namespace maralen {

CourseDetailState::CourseDetailState(QString courseId, std::optional<Course> course, QObject* parent)
    : ScreenState(parent), courseId_(std::move(courseId)), service_(std::make_shared<CourseService>()) {
  if (course) {
    take(std::move(*course));
    return;
  }
  loading_ = true;
  run(load(lifetime()), QStringLiteral("course page: load"));
}

CourseDetailState::~CourseDetailState() {
  dispose();
}

void CourseDetailState::onDispose() {
  service_->dispose();
}

void CourseDetailState::take(Course course) {
  playlist_.clear();
  for (const CourseContent& content : MediaBookSummary::contents(course))
    if (content.isPlayable()) playlist_.append(content);
  course_ = std::move(course);
}

QCoro::Task<void> CourseDetailState::load(Lifetime alive) {
  const std::shared_ptr<CourseService> service = service_;
  const QString id = courseId_;
  std::optional<Course> found;
  QString failure;
  try {
    found = co_await service->getCourseById(id);
    if (!found) failure = QStringLiteral("Курс табылмады");
  } catch (const std::exception& error) {
    failure = QStringLiteral("Курсты жүктеу мүмкін болмады");
    qWarning().noquote() << "course page: the course did not load:" << failureTextForm(error);
  }
  if (!alive) co_return;
  loading_ = false;
  error_ = failure;
  if (found) take(std::move(*found));
  emit changed();
}

std::optional<CourseDetailState::LessonOpening> CourseDetailState::lessonAt(int index) const {
  if (!course_ || index < 0 || index >= playlist_.size()) return std::nullopt;
  LessonOpening opening;
  opening.courseId = course_->courseId.isEmpty() ? courseId_ : course_->courseId;
  opening.courseTitle = course_->title;
  for (const CourseContent& content : playlist_) opening.playlist.append(content.toJson());
  opening.position = index;
  opening.thumbnailUrl = course_->thumbnailUrl ? course_->thumbnailUrl : course_->coverUrl;
  opening.course = course_;
  return opening;
}

QString CourseDetailState::typeLabel(const CourseContent& content) {
  const QString type = content.contentType.trimmed().toLower();
  if (type == QLatin1String("video")) return QStringLiteral("Видео");
  if (type == QLatin1String("audio")) return QStringLiteral("Аудио");
  return content.contentType;
}

}  // namespace maralen
