#pragma once

#include "controllers/screen_state.h"
#include "models/course_model.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace maralen {

class CourseService;

// The course page's state, in its first form: the course (the one handed
// over, else the server's) and its playable lessons in course order, each
// of which opens the lesson player on that playlist.
class CourseDetailState final : public ScreenState {
  Q_OBJECT
 public:
  CourseDetailState(QString courseId, std::optional<Course> course, QObject* parent = nullptr);
  ~CourseDetailState() override;

  const QString& courseId() const { return courseId_; }
  const std::optional<Course>& course() const { return course_; }
  bool isLoading() const { return loading_; }
  // The failure's text when the course could not be had.
  const QString& errorMessage() const { return error_; }
  const QList<CourseContent>& playlist() const { return playlist_; }

  // The lesson player's opening at `index` of the playlist: the playlist's
  // records, the course's picture (thumbnail, else cover) and the course.
  struct LessonOpening {
    QString courseId;
    QString courseTitle;
    QList<Json> playlist;
    int position = 0;
    std::optional<QString> thumbnailUrl;
    std::optional<Course> course;
  };
  std::optional<LessonOpening> lessonAt(int index) const;

  // The label of a lesson's type.
  static QString typeLabel(const CourseContent& content);

 signals:
  void changed();

 protected:
  void onDispose() override;

 private:
  QCoro::Task<void> load(Lifetime alive);
  void take(Course course);

  QString courseId_;
  std::optional<Course> course_;
  std::shared_ptr<CourseService> service_;
  QList<CourseContent> playlist_;
  bool loading_ = false;
  QString error_;
};

}  // namespace maralen
