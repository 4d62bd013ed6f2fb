#pragma once

#include "controllers/courses/course_detail_state.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QVBoxLayout;

namespace maralen {

class ToteText;

// The course page in its first form: the course's title, its description
// and its playable lessons, each row opening the lesson player.
class CourseDetailScreen final : public QWidget {
  Q_OBJECT
 public:
  CourseDetailScreen(QString courseId, std::optional<Course> course, QWidget* parent = nullptr);
  ~CourseDetailScreen() override;

  CourseDetailState* state() const { return state_; }
  // The lesson rows, in playlist order.
  QList<QAbstractButton*> lessonRows() const { return rows_; }
  ToteText* titleView() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  void openLesson(int index);

  CourseDetailState* state_;
  ToteText* title_;
  ToteText* description_;
  ToteText* status_;
  QVBoxLayout* list_;
  QList<QAbstractButton*> rows_;
};

}  // namespace maralen
