#pragma once

#include "controllers/screen_state.h"
#include "models/course_model.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace maralen {

class CourseService;

// My courses: the signed-in user's courses, taken from the server each
// time the screen opens and when it is pulled; nothing is kept.
class PurchasedCoursesState final : public ScreenState {
  Q_OBJECT
 public:
  // `startLoading` false: the caller sets the list (benchmarks).
  explicit PurchasedCoursesState(bool startLoading = true, QObject* parent = nullptr);
  ~PurchasedCoursesState() override;

  const QList<Course>& courses() const { return courses_; }
  bool isLoading() const { return loading_; }
  // The failure's text form, unchanged; none while there is no failure.
  const std::optional<QString>& errorText() const { return error_; }
  // What the error view says.
  QString errorMessage() const;

  // Runs when the screen opens, on a pull and from the error view. A load
  // asked for while one runs waits for that one.
  QCoro::Task<void> loadPurchasedCourses();
  void setCourses(QList<Course> courses);

  // The card's line: lessons, duration and instructor joined by " • ".
  static QString metaInfo(const Course& course);
  static QString formatDuration(qint64 minutes);
  // The thumbnail (else the cover) against the service's base.
  static std::optional<QString> thumbnailUrl(const Course& course);

 signals:
  void changed();

 protected:
  void onDispose() override;

 private:
  std::shared_ptr<CourseService> service_;
  QList<Course> courses_;
  bool loading_ = true;
  std::optional<QString> error_;
  std::optional<Completion<void>> running_;
};

}  // namespace maralen
