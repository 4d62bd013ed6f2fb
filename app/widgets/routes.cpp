/*
 * Holds the routes object of the application context and gives each intent a default that opens a
 * placeholder page. The defaults lead through pushPlaceholder() to push(), which finds the
 * navigator for `from` and waits for its push to finish. openBook() and signIn() call other
 * virtual openers, so overriding openReader(), openBookDownload() or openSignIn() changes them
 * too.
 */
#include "widgets/routes.h"

#include "utils/app_context.h"
#include "widgets/app_navigator.h"
#include "widgets/placeholder_page.h"

#include <QWidget>

#include <vector>

namespace maralen {
namespace {

// The process's routes; those replaced are kept, since an opening may still
// be waiting inside one of them.
struct RoutesSlot {
  // Null until install() is called; current() then answers with `fallback`.
  std::unique_ptr<Routes> installed;
  std::vector<std::unique_ptr<Routes>> replaced;
  Routes fallback;
};

RoutesSlot& routesSlot() {
  return AppContext::current().get<RoutesSlot>();
}

}  // namespace

Routes::~Routes() = default;

// The reference stays valid after a later install(), which moves only the owning pointer and
// leaves the object where it is.
Routes& Routes::current() {
  RoutesSlot& slot = routesSlot();
  return slot.installed ? *slot.installed : slot.fallback;
}

void Routes::install(std::unique_ptr<Routes> routes) {
  RoutesSlot& slot = routesSlot();
  // Without this the assignment below would destroy the old object while its member coroutines may
  // still be suspended. Installing null brings the fallback back.
  if (slot.installed) slot.replaced.push_back(std::move(slot.installed));
  slot.installed = std::move(routes);
}

bool Routes::isInstalled() {
  // Looks without requiring a context or a slot: if either is absent the answer is false. The
  // fallback does not count as installed.
  const AppContext* context = AppContext::currentOrNull();
  const RoutesSlot* slot = context ? context->find<RoutesSlot>() : nullptr;
  return slot && slot->installed;
}

QCoro::Task<void> Routes::push(QPointer<QWidget> from, std::function<QWidget*()> make) {
  AppNavigator* navigator = from ? AppNavigator::of(from) : nullptr;
  // Checked before make() runs, so no page is created that nobody would own.
  if (!navigator) co_return;
  auto pushing = navigator->push(make());
  co_await pushing;
}

QCoro::Task<void> Routes::pushPlaceholder(QPointer<QWidget> from, QString title, QString line) {
  // The lambda captures both strings by value, so it does not depend on this call's parameters,
  // which end when the task is returned.
  return push(std::move(from), [title, line]() -> QWidget* { return new PlaceholderPage(title, line); });
}

QCoro::Task<void> Routes::openBook(QWidget* from, std::shared_ptr<BookModel> book) {
  if (!book) return pushPlaceholder(from, QString(), QStringLiteral("Кітап табылмады"));
  // isDownloaded is read before either branch moves `book`, as the condition is evaluated first.
  return book->isDownloaded ? openReader(from, std::move(book)) : openBookDownload(from, std::move(book));
}

QCoro::Task<void> Routes::openReader(QWidget* from, std::shared_ptr<BookModel> book) {
  // A null book is accepted here, since this can be called without going through openBook(); the
  // title is then empty.
  return pushPlaceholder(from, book ? book->title : QString(), QStringLiteral("Кітап оқу беті"));
}

QCoro::Task<void> Routes::openBookDownload(QWidget* from, std::shared_ptr<BookModel> book) {
  return pushPlaceholder(from, book ? book->title : QString(), QStringLiteral("Кітапты жүктеу беті"));
}

QCoro::Task<void> Routes::openAuthor(QWidget* from, AuthorRoute author) {
  return pushPlaceholder(from, author.name, QStringLiteral("Автор беті"));
}

QCoro::Task<void> Routes::openArticle(QWidget* from, ArticleRoute article) {
  return pushPlaceholder(from, article.title, QStringLiteral("Мақала беті"));
}

QCoro::Task<void> Routes::openSpecialArticles(QWidget* from, SpecialArticlesRoute) {
  return pushPlaceholder(from, QStringLiteral("Мақалалар"), QStringLiteral("Мақалалар тізімі"));
}

QCoro::Task<void> Routes::openCourse(QWidget* from, CourseRoute course) {
  // The title comes only from the course record; with just an id the page has an empty title.
  const QString title = course.course ? course.course->title : QString();
  return pushPlaceholder(from, title, QStringLiteral("Курс беті"));
}

QCoro::Task<void> Routes::openLesson(QWidget* from, LessonRoute lesson) {
  return pushPlaceholder(from, lesson.courseTitle, QStringLiteral("Сабақ ойнатқышы"));
}

QCoro::Task<void> Routes::openMedia(QWidget* from, MediaRoute media) {
  return pushPlaceholder(from, media.title,
                         media.isAudio ? QStringLiteral("Аудио беті") : QStringLiteral("Бейне беті"));
}

QCoro::Task<void> Routes::openMediaHub(QWidget* from, MediaHubRoute) {
  return pushPlaceholder(from, QStringLiteral("Кітапбаян"), QStringLiteral("Аудио және видео кітапбаяндар"));
}

QCoro::Task<void> Routes::openSignIn(QWidget* from) {
  return pushPlaceholder(from, QStringLiteral("Кіру"), QStringLiteral("Кіру беті"));
}

// A coroutine of its own, unlike the openers that return another's task, because it must still
// produce an answer after the page closes. The base has no sign-in result to read, so it answers
// none.
QCoro::Task<std::optional<bool>> Routes::signIn(QWidget* from) {
  auto opening = openSignIn(from);
  co_await opening;
  co_return std::nullopt;
}

QCoro::Task<void> Routes::openRegistration(QWidget* from) {
  return pushPlaceholder(from, QStringLiteral("Тіркелу"), QStringLiteral("Тіркелу беті"));
}

QCoro::Task<void> Routes::openBookshelf(QWidget* from, BookshelfRoute shelf) {
  // Only an absent title gets the default; one that is present but empty is shown as it is.
  return pushPlaceholder(from, shelf.title.value_or(QStringLiteral("Кітаптар")), QStringLiteral("Кітап сөресі"));
}

QCoro::Task<void> Routes::openMyCourses(QWidget* from) {
  return pushPlaceholder(from, QStringLiteral("Сатып алғандарым"), QStringLiteral("Менің курстарым"));
}

QCoro::Task<void> Routes::openSupportChat(QWidget* from, std::optional<QString> ownerId) {
  // An owner id of 42 gives the line "Қолдау чаты: 42"; without one the line is just "Қолдау
  // чаты".
  return pushPlaceholder(from, QStringLiteral("Қолдау қызметі"),
                         ownerId ? QStringLiteral("Қолдау чаты: ") + *ownerId : QStringLiteral("Қолдау чаты"));
}

QCoro::Task<void> Routes::openSupportInbox(QWidget* from) {
  return pushPlaceholder(from, QStringLiteral("Қолдау қызметі"), QStringLiteral("Қолдау хаттары"));
}

// The base ignores the search data, so neither of its callbacks is called from the placeholder.
QCoro::Task<void> Routes::openUnifiedSearch(QWidget* from, SearchRoute) {
  return pushPlaceholder(from, QStringLiteral("Іздеу"), QStringLiteral("Кітап, автор, мақала іздеу беті"));
}

QCoro::Task<void> Routes::openArticleEditor(QWidget* from) {
  return pushPlaceholder(from, QStringLiteral("Редактор"), QStringLiteral("Мақала редакторы"));
}

}  // namespace maralen
