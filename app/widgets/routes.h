#pragma once

#include "models/article_model.h"
#include "models/book_category.h"
#include "models/book_model.h"
#include "models/course_model.h"
#include "models/media_book_summary.h"
#include "models/uploaded_media_item.h"
#include "models/user_model.h"
#include "utils/json.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace maralen {

// An author's page, by the author's name as the catalogue writes it. The
// author row also hands on its picture, its category scope and its books;
// without books the page uses the stored ones.
struct AuthorRoute {
  QString name;
  std::optional<QString> avatarUrl;
  std::optional<QString> categoryScope = std::nullopt;
  std::optional<QList<BookModel>> localBooks = std::nullopt;
};

// An article, by its id; the title shows while it loads. Lists that hold
// the record hand it on, so the reader shows it without asking the server.
struct ArticleRoute {
  QString articleId;
  QString title;
  std::optional<ArticleModel> article = std::nullopt;
};

// The full list of one article family ("story" or "general"), starting
// from the articles the caller already holds.
struct SpecialArticlesRoute {
  QList<ArticleModel> seed;
  QString family;
};

// A course's page, by its id, with the course when the caller has it.
struct CourseRoute {
  QString courseId;
  std::optional<Course> course;
};

// The lesson player on one content of a course's playlist.
struct LessonRoute {
  QString courseId;
  QString courseTitle;
  // The contents it can move through, and where it starts.
  QList<Json> playlist;
  int position = 0;
  std::optional<QString> thumbnailUrl;
  std::optional<Course> course;
  // The lesson to start on when it is not in the playlist (a lesson not
  // yet published): the player then starts with no position in it.
  std::optional<Json> content;
};

// A staff upload in the audio or the video watch screen. Without the item
// itself only a placeholder can open.
struct MediaRoute {
  QString mediaId;
  QString title;
  bool isAudio = false;
  std::optional<UploadedMediaItem> item;
  // The line under the title, the labels, and what staff may do.
  QString subtitle;
  QStringList badges;
  bool canDelete = false;
  // True when the server removed the item; the screen then closes.
  std::function<QCoro::Task<bool>()> onDelete;
  bool allowPlatformOverride = false;
};

// The media hub with every book summary, for the signed-in user (none: a
// guest). It hands the summaries it loads back through `onBookSummaries`.
struct MediaHubRoute {
  std::optional<UserModel> user;
  std::function<void(const QList<MediaBookSummary>&)> onBookSummaries;
};

// Which books the bookshelf shows.
struct BookshelfRoute {
  std::optional<QSet<QString>> categoryIds;
  bool myBooksOnly = false;
  std::optional<QString> title;
  bool autoDownloadAll = false;
  QList<BookCategory> initialCategories;
};

// Unified search over the home's books and articles, opening what it finds
// through the home's own openers.
struct SearchRoute {
  QList<BookModel> books;
  QList<ArticleModel> articleSeeds;
  QSet<QString> hiddenArticleIds;
  std::function<void(const BookModel&)> onOpenBook;
  std::function<void(const ArticleModel&)> onOpenArticle;
};

// How every screen is opened: by intent, from the view that asks, never by
// making another feature's screen. One object serves the process, in the
// application context; the root installs the real one at start and tests
// install fakes that record what was opened.
//
// Each intent opens its screen over the one that holds `from` and
// completes when that screen closes; when no page stack holds `from`,
// nothing opens. A book record is handed on as one shared record, so the
// reader and the list that opened it see the same one. This base opens a
// placeholder page for every intent whose screen does not exist yet; a
// book opens its download page while it is not downloaded, else the
// reader. States never open screens: their views call these.
class Routes {
 public:
  Routes() = default;
  virtual ~Routes();
  Routes(const Routes&) = delete;
  Routes& operator=(const Routes&) = delete;

  // The installed routes, else placeholders for everything.
  static Routes& current();
  // Makes `routes` the process's. Routes replaced stay alive until the
  // context ends, for the openings still under way in them.
  static void install(std::unique_ptr<Routes> routes);
  static bool isInstalled();

  // The download page while the book is not downloaded, else the reader.
  virtual QCoro::Task<void> openBook(QWidget* from, std::shared_ptr<BookModel> book);
  virtual QCoro::Task<void> openReader(QWidget* from, std::shared_ptr<BookModel> book);
  virtual QCoro::Task<void> openBookDownload(QWidget* from, std::shared_ptr<BookModel> book);
  virtual QCoro::Task<void> openAuthor(QWidget* from, AuthorRoute author);
  virtual QCoro::Task<void> openArticle(QWidget* from, ArticleRoute article);
  virtual QCoro::Task<void> openSpecialArticles(QWidget* from, SpecialArticlesRoute list);
  virtual QCoro::Task<void> openCourse(QWidget* from, CourseRoute course);
  virtual QCoro::Task<void> openLesson(QWidget* from, LessonRoute lesson);
  virtual QCoro::Task<void> openMedia(QWidget* from, MediaRoute media);
  virtual QCoro::Task<void> openMediaHub(QWidget* from, MediaHubRoute hub);
  virtual QCoro::Task<void> openSignIn(QWidget* from);
  // The sign-in screen, answering what it closed with: true after a
  // successful sign-in, none when the user left it.
  virtual QCoro::Task<std::optional<bool>> signIn(QWidget* from);
  virtual QCoro::Task<void> openRegistration(QWidget* from);
  virtual QCoro::Task<void> openBookshelf(QWidget* from, BookshelfRoute shelf);
  // My courses: the signed-in user's courses.
  virtual QCoro::Task<void> openMyCourses(QWidget* from);
  // A support thread: the given owner's (administrators), else one's own.
  virtual QCoro::Task<void> openSupportChat(QWidget* from, std::optional<QString> ownerId);
  // The administrators' list of support threads.
  virtual QCoro::Task<void> openSupportInbox(QWidget* from);
  // Unified search.
  virtual QCoro::Task<void> openUnifiedSearch(QWidget* from, SearchRoute search);
  // The article editor of staff.
  virtual QCoro::Task<void> openArticleEditor(QWidget* from);

 protected:
  // Pushes the screen `make` makes over the page that holds `from` and
  // waits until it closes. Without a page stack nothing is made.
  static QCoro::Task<void> push(QPointer<QWidget> from, std::function<QWidget*()> make);
  // The placeholder page: a title, what will stand there, a way back.
  static QCoro::Task<void> pushPlaceholder(QPointer<QWidget> from, QString title, QString line);
};

}  // namespace maralen
