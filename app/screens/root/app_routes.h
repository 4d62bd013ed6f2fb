#pragma once

#include "widgets/routes.h"

#include <QPointer>

namespace maralen {

class SettingsController;

// The application's routes: the screens that exist open for real (the
// reader, the book download page, sign-in and registration, the
// bookshelf, the watch screens of an upload, the media hub, the course page, the
// lesson player, the article reader, the article lists, the author page and
// the unified search); the others keep the placeholder page of the base
// until their screens arrive. The root installs them at start.
class AppRoutes final : public Routes {
 public:
  // `settings` null: the process's controller, when there is one.
  explicit AppRoutes(SettingsController* settings = nullptr);

  QCoro::Task<void> openReader(QWidget* from, std::shared_ptr<BookModel> book) override;
  QCoro::Task<void> openBookDownload(QWidget* from, std::shared_ptr<BookModel> book) override;
  QCoro::Task<void> openSignIn(QWidget* from) override;
  QCoro::Task<std::optional<bool>> signIn(QWidget* from) override;
  QCoro::Task<void> openRegistration(QWidget* from) override;
  QCoro::Task<void> openBookshelf(QWidget* from, BookshelfRoute shelf) override;
  QCoro::Task<void> openMedia(QWidget* from, MediaRoute media) override;
  QCoro::Task<void> openMediaHub(QWidget* from, MediaHubRoute hub) override;
  QCoro::Task<void> openCourse(QWidget* from, CourseRoute course) override;
  QCoro::Task<void> openLesson(QWidget* from, LessonRoute lesson) override;
  QCoro::Task<void> openArticle(QWidget* from, ArticleRoute article) override;
  QCoro::Task<void> openAuthor(QWidget* from, AuthorRoute author) override;
  QCoro::Task<void> openSpecialArticles(QWidget* from, SpecialArticlesRoute list) override;
  QCoro::Task<void> openMyCourses(QWidget* from) override;
  QCoro::Task<void> openUnifiedSearch(QWidget* from, SearchRoute search) override;

 private:
  SettingsController* settings() const;

  QPointer<SettingsController> settings_;
};

}  // namespace maralen
