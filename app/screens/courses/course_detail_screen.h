#pragma once

#include "controllers/courses/course_detail_state.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace maralen {

class DiscoveryGlass;
class EnrollmentDialog;
class GlassTabBar;
class GlassTabHeader;
class MaterialGlyphButton;
class ResilientNetworkImage;
class ToteText;

// The course page: a collapsing header with the cover and the page's
// actions, the summary card, the tabs (description, lessons, comments)
// pinned under it, and the one button of the bottom bar. It shows the record
// it was opened with at once and follows its state's refreshes.
class CourseDetailScreen final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kExpandedHeader = 250;
  static constexpr int kCollapsedHeader = 64;

  // Without a record, one that holds only the id stands until the refresh.
  CourseDetailScreen(QString courseId, std::optional<Course> course, QWidget* parent = nullptr);
  // `startLoading` false: nothing is asked of the server (benchmarks).
  CourseDetailScreen(QString courseId, Course course, bool startLoading, QWidget* parent = nullptr);
  ~CourseDetailScreen() override;

  CourseDetailState* state() const { return state_; }
  ToteText* titleView() const { return title_; }
  // The rows of the lessons that play, in the order shown; their sections'
  // rows are made for it when still collapsed.
  QList<QAbstractButton*> lessonRows();
  // Every lesson row made so far, in the order shown.
  QList<QAbstractButton*> allLessonRows() const;
  GlassTabBar* tabBar() const { return tabs_; }
  QPushButton* bottomButton() const { return barButton_; }
  MaterialGlyphButton* favoriteButton() const { return favorite_; }
  MaterialGlyphButton* likeButton() const { return like_; }
  QAbstractButton* backButton() const;
  QWidget* heroPlaceholder() const;
  QWidget* thumbnailPlaceholder() const;
  QStackedWidget* pages() const { return pages_; }
  QScrollArea* tabScroll(int tab) const;
  // The section cards of the lessons tab; expanding one makes its rows.
  QList<QAbstractButton*> sectionHeaders() const { return sectionHeaders_; }
  void setSectionExpanded(int section, bool expanded);
  // How far the header part is scrolled away, and the header's height now.
  int headerOffset() const { return offset_; }
  int maxHeaderOffset() const;
  void setHeaderOffset(int offset);
  int heroHeight() const;
  // The enrolment dialog while it is open.
  EnrollmentDialog* enrollmentDialog() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Body;
  void build();
  QWidget* buildHero();
  QWidget* buildCourseInfo();
  QScrollArea* buildTabScroll(QWidget* content);
  void showCourse();
  void showMarks();
  void showComments();
  void showBottomBar();
  void rebuildDescription();
  void rebuildLessons();
  QWidget* buildSectionCard(int index, const CourseSection& section);
  void fillSection(int index);
  QAbstractButton* buildLessonRow(const CourseContent& content, bool standalone, QWidget* parent);
  void arrange();
  void openLoginPrompt(const QString& action);
  void openEnrollmentDialog();
  void openLesson(const CourseDetailState::LessonOpening& opening);

  CourseDetailState* state_;
  Body* body_ = nullptr;
  QWidget* hero_ = nullptr;
  ResilientNetworkImage* heroImage_ = nullptr;
  QWidget* heroPlaceholder_ = nullptr;
  QWidget* heroActions_ = nullptr;
  QAbstractButton* back_ = nullptr;
  MaterialGlyphButton* favorite_ = nullptr;
  MaterialGlyphButton* like_ = nullptr;
  DiscoveryGlass* info_ = nullptr;
  ResilientNetworkImage* thumbnail_ = nullptr;
  QWidget* thumbnailPlaceholder_ = nullptr;
  ToteText* title_ = nullptr;
  ToteText* shortDescription_ = nullptr;
  QWidget* chips_ = nullptr;
  GlassTabBar* tabs_ = nullptr;
  GlassTabHeader* tabHeader_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QVBoxLayout* descriptionColumn_ = nullptr;
  QVBoxLayout* lessonsColumn_ = nullptr;
  QVBoxLayout* commentsColumn_ = nullptr;
  QPushButton* barButton_ = nullptr;
  QList<QAbstractButton*> sectionHeaders_;
  QList<QWidget*> sectionBodies_;
  QList<QList<QAbstractButton*>> sectionRows_;
  QList<QAbstractButton*> standaloneRows_;
  QPointer<QWidget> dialog_;
  int offset_ = 0;
};

}  // namespace maralen
