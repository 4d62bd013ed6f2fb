/*
 * Turns a route request into a screen shown over the page it came from. Most methods gather what
 * the screen needs into values, capture them in a factory lambda and hand that to push. Signing in
 * for a result and opening the bookshelf deal with the navigator directly, the first to bring back
 * an answer, the second to spread the work over several event loop turns. Requests that lack what
 * their screen needs, such as a null book or a blank author name, go on to the base Routes.
 */
#include "screens/root/app_routes.h"

#include "controllers/settings_controller.h"
#include "screens/articles/article_reader_screen.h"
#include "screens/articles/featured_article_lists_screen.h"
#include "screens/authors/author_profile_screen.h"
#include "screens/bookshelf/book_downloading_animation_screen.h"
#include "screens/bookshelf/bookshelf_screen.h"
#include "screens/courses/course_detail_screen.h"
#include "screens/courses/lesson_player_screen.h"
#include "screens/courses/purchased_courses_screen.h"
#include "screens/home/home_search_screen.h"
#include "screens/media/audio_watch_screen.h"
#include "screens/media/media_hub_screen.h"
#include "screens/media/video_watch_screen.h"
#include "screens/reader/word_viewer_screen.h"
#include "screens/sign_in/login_screen.h"
#include "screens/sign_in/register_screen.h"
#include "utils/async.h"
#include "widgets/app_navigator.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

namespace maralen {
namespace {

// A lesson the playlist does not hold (not published yet) starts the player
// with no position in the playlist.
std::optional<LessonPlayerInput> lessonOutsidePlaylist(const LessonRoute& lesson) {
  // Precondition: lesson.content is set, as it is dereferenced below without a test; openLesson
  // checks it before choosing this function.
  LessonPlayerInput input;
  try {
    // The lesson itself is required. If it can't be read the result is empty, and openLesson then
    // hands the request to the base route.
    input.content = CourseContent::fromJson(*lesson.content);
  } catch (const std::exception& error) {
    qWarning().noquote() << "lesson player: the lesson did not read:" << error.what();
    return std::nullopt;
  }
  // Playlist entries are optional: one that can't be read is skipped and the rest keep their
  // order. With five entries and the second unreadable, four remain and the old third becomes the
  // second, so an index into lesson.playlist need not fit input.playlist.
  for (const Json& entry : lesson.playlist) {
    try {
      input.playlist.append(CourseContent::fromJson(entry));
    } catch (const std::exception& error) {
      qWarning().noquote() << "lesson player: a playlist entry was left out:" << error.what();
    }
  }
  input.courseId = lesson.courseId;
  input.courseTitle = lesson.courseTitle;
  input.thumbnailUrl = lesson.thumbnailUrl;
  input.course = lesson.course;
  return input;
}

}  // namespace

AppRoutes::AppRoutes(SettingsController* settings) : settings_(settings) {}

SettingsController* AppRoutes::settings() const {
  // settings_ is a QPointer, so it turns null when the controller is destroyed, and the lookup
  // then falls back to the process's controller. The result can still be null.
  return settings_ ? settings_.data() : SettingsController::existing();
}

QCoro::Task<void> AppRoutes::openReader(QWidget* from, std::shared_ptr<BookModel> book) {
  if (!book) return Routes::openReader(from, std::move(book));
  SettingsController* settings = this->settings();
  // The lambda shares ownership of the book instead of copying the model, so the screen gets the
  // caller's own record.
  return push(from, [book, settings]() -> QWidget* { return new WordViewerScreen(book, settings); });
}

QCoro::Task<void> AppRoutes::openBookDownload(QWidget* from, std::shared_ptr<BookModel> book) {
  if (!book) return Routes::openBookDownload(from, std::move(book));
  SettingsController* settings = this->settings();
  return push(from, [book, settings]() -> QWidget* { return new BookDownloadingAnimationScreen(book, settings); });
}

QCoro::Task<void> AppRoutes::openSignIn(QWidget* from) {
  return push(from, []() -> QWidget* { return new LoginScreen; });
}

// Unlike openSignIn this waits for a bool from the login page. An empty result also covers the
// case where no page or navigator was there to push on.
QCoro::Task<std::optional<bool>> AppRoutes::signIn(QWidget* from) {
  const QPointer<QWidget> origin(from);
  AppNavigator* navigator = origin ? AppNavigator::of(origin) : nullptr;
  if (!navigator) co_return std::nullopt;
  // The login page is created only once a navigator is known, so the early return above leaves no
  // widget behind.
  auto pushing = navigator->pushFor<bool>(new LoginScreen);
  co_return co_await pushing;
}

QCoro::Task<void> AppRoutes::openRegistration(QWidget* from) {
  return push(from, []() -> QWidget* { return new RegisterScreen; });
}

QCoro::Task<void> AppRoutes::openBookshelf(QWidget* from, BookshelfRoute shelf) {
  BookshelfParams params;
  params.categoryIds = std::move(shelf.categoryIds);
  params.myBooksOnly = shelf.myBooksOnly;
  params.title = std::move(shelf.title);
  params.autoDownloadAll = shelf.autoDownloadAll;
  params.initialCategories = std::move(shelf.initialCategories);
  // Both are guarded pointers because this coroutine suspends several times before the push, and
  // the page or its navigator may be destroyed during each wait.
  const QPointer<QWidget> origin(from);
  const QPointer<AppNavigator> navigator = origin ? AppNavigator::of(origin) : nullptr;
  if (!navigator) co_return;
  // Made, measured and shown in turns of their own: each is a good part of
  // a frame's time when the shelf opens.
  const QPointer<BookshelfScreen> screen = new BookshelfScreen(std::move(params), {}, settings());
  // The yield comes before the first step, so construction and measuring never share a turn. If
  // measureStep returns true on its third call, the loop yields three times and the line after it
  // once more before the push. The loop also ends when the screen is destroyed during a wait.
  do {
    co_await yieldToEventLoop();
  } while (screen && !screen->measureStep());
  co_await yieldToEventLoop();
  if (!screen) co_return;
  // The navigator has not received the screen yet, so it must be deleted here when there is
  // nowhere left to show it.
  if (!navigator || !origin) {
    delete screen.data();
    co_return;
  }
  auto pushing = navigator->push(screen);
  co_await pushing;
}

QCoro::Task<void> AppRoutes::openMedia(QWidget* from, MediaRoute media) {
  if (!media.item) return Routes::openMedia(from, std::move(media));
  // Audio and video uploads take different inputs: allowPlatformOverride is passed on for video
  // only.
  if (media.item->isAudio()) {
    AudioWatchInputs inputs =
        AudioWatchInputs::fromUpload(*media.item, media.subtitle, media.badges, media.canDelete, media.onDelete);
    return push(from, [inputs]() -> QWidget* { return new AudioWatchScreen(inputs); });
  }
  VideoWatchInputs inputs = VideoWatchInputs::fromUpload(*media.item, media.subtitle, media.badges,
                                                         media.allowPlatformOverride, media.canDelete, media.onDelete);
  return push(from, [inputs]() -> QWidget* { return new VideoWatchScreen(inputs); });
}

QCoro::Task<void> AppRoutes::openMediaHub(QWidget* from, MediaHubRoute hub) {
  return push(from, [hub]() -> QWidget* { return new MediaHubScreen(hub.user, hub.onBookSummaries); });
}

QCoro::Task<void> AppRoutes::openCourse(QWidget* from, CourseRoute course) {
  return push(from, [course]() -> QWidget* { return new CourseDetailScreen(course.courseId, course.course); });
}

QCoro::Task<void> AppRoutes::openLesson(QWidget* from, LessonRoute lesson) {
  // A request that carries its own content is read from that; otherwise the lesson is found
  // through the playlist and position. Both ways only read the request, so it is still whole when
  // the fallback below moves it on.
  std::optional<LessonPlayerInput> input =
      lesson.content ? lessonOutsidePlaylist(lesson)
                     : LessonPlayerState::fromRoute(lesson.courseId, lesson.courseTitle, lesson.playlist,
                                                    lesson.position, lesson.thumbnailUrl, lesson.course);
  if (!input) return Routes::openLesson(from, std::move(lesson));
  return push(from, [input = std::move(*input)]() -> QWidget* { return new LessonPlayerScreen(input); });
}

QCoro::Task<void> AppRoutes::openArticle(QWidget* from, ArticleRoute article) {
  std::optional<ArticleModel> record = std::move(article.article);
  std::optional<QString> id;
  // A blank id counts as none, but an id with text is kept as given, spaces included.
  if (!article.articleId.trimmed().isEmpty()) id = article.articleId;
  // The record was moved out above, yet reaching this branch means it was empty, so the base route
  // still receives the full request.
  if (!record && !id) return Routes::openArticle(from, std::move(article));
  SettingsController* settings = this->settings();
  return push(from, [record, id, settings]() -> QWidget* { return new ArticleReaderScreen(record, id, settings); });
}

QCoro::Task<void> AppRoutes::openAuthor(QWidget* from, AuthorRoute author) {
  // Tested before the moves below, so the base route gets the request untouched.
  if (author.name.trimmed().isEmpty()) return Routes::openAuthor(from, std::move(author));
  AuthorProfileInputs inputs;
  inputs.authorName = author.name.trimmed();
  inputs.avatarUrl = std::move(author.avatarUrl);
  inputs.categoryScope = std::move(author.categoryScope);
  inputs.localBooks = std::move(author.localBooks);
  SettingsController* settings = this->settings();
  return push(from, [inputs, settings]() -> QWidget* { return new AuthorProfileScreen(inputs, settings); });
}

QCoro::Task<void> AppRoutes::openSpecialArticles(QWidget* from, SpecialArticlesRoute list) {
  SettingsController* settings = this->settings();
  return push(from,
              [list, settings]() -> QWidget* { return new SpecialArticlesScreen(list.seed, list.family, settings); });
}

QCoro::Task<void> AppRoutes::openMyCourses(QWidget* from) {
  return push(from, []() -> QWidget* { return new PurchasedCoursesScreen; });
}

QCoro::Task<void> AppRoutes::openUnifiedSearch(QWidget* from, SearchRoute search) {
  HomeSearchInputs inputs;
  inputs.books = std::move(search.books);
  inputs.articleSeeds = std::move(search.articleSeeds);
  inputs.hiddenArticleIds = std::move(search.hiddenArticleIds);
  inputs.onOpenBook = std::move(search.onOpenBook);
  inputs.onOpenArticle = std::move(search.onOpenArticle);
  // The two callbacks travel inside inputs by value, so they stay usable after search is gone.
  return push(from, [inputs]() -> QWidget* { return new HomeSearchScreen(inputs); });
}

}  // namespace maralen
