#pragma once

#include "utils/async.h"
#include "widgets/routes.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

namespace maralen::testing {

// Routes that open nothing and write down every intent: "<intent>:<subject>"
// (the book's id, the author's name, the course's id, …) with the view that
// asked and the book record handed on. While `holding` is set, each opening
// waits on it, as if its screen stayed open until the test closes it.
class RecordingRoutes final : public Routes {
 public:
  struct Opened {
    QString intent;
    QString subject;
    QPointer<QWidget> from;
    std::shared_ptr<BookModel> book;
  };

  // A fresh one, installed as the process's routes.
  static RecordingRoutes& install() {
    auto routes = std::make_unique<RecordingRoutes>();
    RecordingRoutes& made = *routes;
    Routes::install(std::move(routes));
    return made;
  }

  QStringList intents() const {
    QStringList out;
    for (const Opened& o : opened) out << o.intent + u':' + o.subject;
    return out;
  }

  QCoro::Task<void> openBook(QWidget* from, std::shared_ptr<BookModel> book) override {
    return note("book", book ? book->id : QString(), from, book);
  }
  QCoro::Task<void> openReader(QWidget* from, std::shared_ptr<BookModel> book) override {
    return note("reader", book ? book->id : QString(), from, book);
  }
  QCoro::Task<void> openBookDownload(QWidget* from, std::shared_ptr<BookModel> book) override {
    return note("download", book ? book->id : QString(), from, book);
  }
  QCoro::Task<void> openAuthor(QWidget* from, AuthorRoute author) override { return note("author", author.name, from); }
  QCoro::Task<void> openArticle(QWidget* from, ArticleRoute article) override {
    return note("article", article.articleId, from);
  }
  QCoro::Task<void> openSpecialArticles(QWidget* from, SpecialArticlesRoute list) override {
    articleLists.append(list);
    return note("articles", list.family, from);
  }
  QCoro::Task<void> openCourse(QWidget* from, CourseRoute course) override {
    return note("course", course.courseId, from);
  }
  QCoro::Task<void> openLesson(QWidget* from, LessonRoute lesson) override {
    lessons.append(lesson);
    return note("lesson", lesson.courseId + u'#' + QString::number(lesson.position), from);
  }
  QCoro::Task<void> openMedia(QWidget* from, MediaRoute media) override {
    mediaRoutes.append(media);
    return note("media", media.mediaId, from);
  }
  QCoro::Task<void> openMediaHub(QWidget* from, MediaHubRoute hub) override {
    hubs.append(hub);
    return note("media-hub", QString(), from);
  }
  QCoro::Task<void> openSignIn(QWidget* from) override { return note("sign-in", QString(), from); }
  QCoro::Task<void> openRegistration(QWidget* from) override { return note("registration", QString(), from); }
  // The sign-in screen closes with `signInAnswer`.
  QCoro::Task<std::optional<bool>> signIn(QWidget* from) override {
    auto noting = note("sign-in", QString(), from);
    co_await noting;
    co_return signInAnswer;
  }
  QCoro::Task<void> openMyCourses(QWidget* from) override { return note("my-courses", QString(), from); }
  QCoro::Task<void> openBookshelf(QWidget* from, BookshelfRoute shelf) override {
    shelves.append(shelf);
    return note("bookshelf", shelf.title.value_or(QString()), from);
  }
  QCoro::Task<void> openSupportChat(QWidget* from, std::optional<QString> ownerId) override {
    return note("support-chat", ownerId.value_or(QString()), from);
  }
  QCoro::Task<void> openSupportInbox(QWidget* from) override { return note("support-inbox", QString(), from); }
  QCoro::Task<void> openUnifiedSearch(QWidget* from, SearchRoute search) override {
    searches.append(search);
    return note("search", QString(), from);
  }
  QCoro::Task<void> openArticleEditor(QWidget* from) override { return note("editor", QString(), from); }

  QList<Opened> opened;
  std::optional<Completion<void>> holding;
  std::optional<bool> signInAnswer;
  // The lessons asked for, as they were asked.
  QList<LessonRoute> lessons;
  // The media, media hubs, bookshelves, article lists and searches asked for.
  QList<MediaRoute> mediaRoutes;
  QList<MediaHubRoute> hubs;
  QList<BookshelfRoute> shelves;
  QList<SpecialArticlesRoute> articleLists;
  QList<SearchRoute> searches;

 private:
  QCoro::Task<void> note(const char* intent, QString subject, QWidget* from,
                         std::shared_ptr<BookModel> book = nullptr) {
    opened.append({QString::fromLatin1(intent), std::move(subject), from, std::move(book)});
    return wait(holding);
  }
  static QCoro::Task<void> wait(std::optional<Completion<void>> holding) {
    if (holding) co_await *holding;
  }
};

}  // namespace maralen::testing
