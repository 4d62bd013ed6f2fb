/*
 * Keeps the lists that one search screen looks through and answers its queries from an index built
 * over them. start() indexes the seeds handed in and sets off a refresh, which loads books,
 * articles and courses side by side, folds what arrived into the lists and indexes again. A small
 * corpus is indexed on the spot and a large one by a worker build, where a generation number drops
 * a build that a newer one has overtaken. The member coroutines take a Lifetime first and test it
 * after waiting, since the screen may close in between.
 */
#include "controllers/home/home_search_state.h"

#include "models/record_values.h"
#include "services/article_service.h"
#include "services/book_remote_api.h"
#include "services/course_service.h"
#include "services/diagnostic_sanitizer.h"
#include "services/recommendation_service.h"
#include "utils/app_error.h"
#include "utils/clock.h"
#include "utils/plain_exception.h"

#include <QDebug>
#include <QHash>

#include <exception>
#include <utility>

namespace maralen {
namespace {

// The first failure of one refresh, in time.
using FirstFailure = std::shared_ptr<std::optional<QString>>;

// The failure as the services write it ("Exception: ..." for the plain
// ones).
QString messageOf(std::exception_ptr error) {
  try {
    // An exception_ptr cannot be looked into, so it is thrown again to tell a std::exception,
    // which has a text, from anything else, which gets a fixed one.
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return failureTextForm(failure);
  } catch (...) {
    return QStringLiteral("Белгісіз қате");
  }
}

// A source's list, or none when it fails; the failure is noted when it is
// the refresh's first.
template <typename T>
QCoro::Task<std::optional<QList<T>>> orNone(QCoro::Task<QList<T>> loading, FirstFailure failure, QString source) {
  try {
    QList<T> items = co_await loading;
    co_return std::optional<QList<T>>(std::move(items));
  } catch (...) {
    const QString message = messageOf(std::current_exception());
    qDebug().noquote() << "[Search]" << source << "did not load:" << message;
    // The three loads share this cell and write to it at the moment they fail, not in the order
    // the refresh awaits them. If the courses fail after one second and the books after five, the
    // courses' message stays.
    if (!*failure) *failure = message;
  }
  co_return std::nullopt;
}

// The services are held by the loads themselves: the screen may close while
// they wait.
QCoro::Task<QList<BookModel>> loadBooks(std::shared_ptr<BookRemoteApi> api) {
  co_return co_await api->fetchBooks(HomeSearchScreenState::kBooksTimeLimitMs);
}
QCoro::Task<QList<ArticleModel>> loadArticles(std::shared_ptr<ArticleService> service) {
  co_return co_await service->fetchArticles(HomeSearchScreenState::kArticlePageSize);
}
QCoro::Task<QList<Course>> loadCourses(std::shared_ptr<CourseService> service) {
  co_return co_await service->getCourses(HomeSearchScreenState::kCoursePageSize, HomeSearchScreenState::kCourseRetries);
}

// Keeps the first place of every trimmed id and lets `wins(kept, newcomer)`
// pick the item that stays there.
template <typename T, typename IdOf, typename Merge>
QList<T> dedupe(const QList<T>& items, IdOf idOf, Merge merge) {
  QList<T> out;
  // Maps a trimmed id to its position in `out`. A repeat is merged into that position, so items
  // never move: ids "a", "b", " a " leave two items, with the third merged into the first.
  QHash<QString, qsizetype> at;
  out.reserve(items.size());
  at.reserve(items.size());
  for (const T& item : items) {
    const QString id = idOf(item).trimmed();
    if (id.isEmpty()) continue;
    if (const auto it = at.constFind(id); it != at.constEnd()) {
      merge(out[*it], item);
      continue;
    }
    at.insert(id, out.size());
    out << item;
  }
  return out;
}

// The date that decides between two copies of one course, in microseconds, the update before the
// creation. The fallback is turned from milliseconds into the same unit, so an undated copy loses
// to one dated after the year 2000 began.
qint64 courseTime(const Course& course) {
  if (course.updatedAt) return course.updatedAt->microsSinceEpoch;
  if (course.createdAt) return course.createdAt->microsSinceEpoch;
  return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Clock::current().timeZone()).toMSecsSinceEpoch() * 1000;
}

}  // namespace

HomeSearchScreenState::HomeSearchScreenState(HomeSearchInputs inputs, std::shared_ptr<ArticleService> articles,
                                             std::shared_ptr<BookRemoteApi> bookApi,
                                             std::shared_ptr<CourseService> courses, QObject* parent)
    : ScreenState(parent),
      inputs_(std::move(inputs)),
      articleService_(articles ? std::move(articles) : std::make_shared<ArticleService>()),
      bookApi_(bookApi ? std::move(bookApi) : std::make_shared<BookRemoteApi>()),
      courseService_(courses ? std::move(courses) : std::make_shared<CourseService>()) {}

HomeSearchScreenState::~HomeSearchScreenState() {
  // Has to run in this destructor: once the base's destructor is reached, a virtual call no longer
  // arrives at this class's onDispose().
  dispose();
}

void HomeSearchScreenState::start() {
  if (started_ || isDisposed()) return;
  started_ = true;
  books_ = dedupeBooks(inputs_.books);
  articles_ = dedupeArticles(inputs_.articleSeeds);
  reindex();
  emit changed();
  run(refreshSearchCorpus(), QStringLiteral("search corpus"));
}

QCoro::Task<void> HomeSearchScreenState::refreshSearchCorpus() {
  const Lifetime alive = lifetime();
  // One refresh at a time, because the lists are read and replaced only after the waits below.
  if (!alive || loading_) co_return;
  loading_ = true;
  error_.reset();
  emit changed();
  const FirstFailure failure = std::make_shared<std::optional<QString>>();
  // The three start together; each is awaited in turn.
  QCoro::Task<std::optional<QList<BookModel>>> books = orNone(loadBooks(bookApi_), failure, QStringLiteral("books"));
  QCoro::Task<std::optional<QList<ArticleModel>>> articles =
      orNone(loadArticles(articleService_), failure, QStringLiteral("articles"));
  QCoro::Task<std::optional<QList<Course>>> courses =
      orNone(loadCourses(courseService_), failure, QStringLiteral("courses"));
  const std::optional<QList<BookModel>> loadedBooks = co_await books;
  const std::optional<QList<ArticleModel>> loadedArticles = co_await articles;
  const std::optional<QList<Course>> loadedCourses = co_await courses;
  if (!alive) co_return;
  // Shown books go first and loaded ones after. The shown book's place is kept, and with equal
  // dates the later one wins, so the server's copy replaces the seed without moving it.
  if (loadedBooks) books_ = dedupeBooks(books_ + *loadedBooks);
  if (loadedArticles) articles_ = dedupeArticles(articles_ + *loadedArticles);
  // The courses are the last answer's alone; a failed load keeps those
  // shown rather than emptying the section.
  if (loadedCourses) courses_ = dedupeCourses(*loadedCourses);
  // Comes before loading_ falls and changed() is sent, so that listeners who read a small corpus
  // on that signal already find the new index.
  reindex();
  loading_ = false;
  error_ = *failure ? std::optional(errorText(**failure)) : std::nullopt;
  emit changed();
}

void HomeSearchScreenState::handleQueryChanged(const QString& text) {
  if (isDisposed() || text == query_) return;
  query_ = text;
  emit changed();
}

void HomeSearchScreenState::reindex() {
  // Raised on the immediate path too: a worker build still running from an earlier call then finds
  // another number and throws its result away.
  const quint64 generation = ++corpusGeneration_;
  // The three lists are counted together: 255 items are indexed right here, 256 go to the workers.
  if (books_.size() + articles_.size() + courses_.size() < kIndexOnWorkersFrom) {
    corpus_ = std::make_shared<HomeSearchCorpus>(books_, articles_, courses_);
    return;
  }
  // An empty corpus stands in while the very first worker build runs, so searchCorpus() is not
  // null once start() has returned.
  if (!corpus_)
    corpus_ = std::make_shared<HomeSearchCorpus>(QList<BookModel>(), QList<ArticleModel>(), QList<Course>());
  run(reindexOnWorkers(generation), QStringLiteral("search corpus index"));
}

QCoro::Task<void> HomeSearchScreenState::reindexOnWorkers(quint64 generation) {
  const Lifetime alive = lifetime();
  // A count and not a flag, since builds may overlap; isIndexing() holds until the last of them
  // has ended.
  ++indexing_;
  auto building = HomeSearchCorpus::build(books_, articles_, courses_);
  std::shared_ptr<HomeSearchCorpus> corpus = co_await building;
  if (!alive) co_return;
  --indexing_;
  // A newer corpus is on its way: this one is already out of date.
  if (generation != corpusGeneration_) co_return;
  corpus_ = std::move(corpus);
  emit changed();
}

const SearchResults& HomeSearchScreenState::results() {
  // handleQueryChanged() stores the text as typed. The trimming here means that a space added at
  // the end sends changed() but does not cause a new search.
  const QString q = query_.trimmed();
  if (!results_ || resultsCorpus_ != corpus_.get() || results_->query != q) {
    results_ = corpus_ ? corpus_->search(q) : SearchResults{q, {}};
    resultsCorpus_ = corpus_.get();
  }
  // The reference points into the kept answer, which the next call for another query or corpus
  // overwrites.
  return *results_;
}

std::optional<QString> HomeSearchScreenState::corpusWarning() const {
  // A blank message gives no warning, although error() still returns it.
  if (!error_ || error_->trimmed().isEmpty()) return std::nullopt;
  return QStringLiteral("Толық corpus жаңартуы кезінде қате болды: ") + sanitizeDiagnosticText(*error_);
}

HomeSearchScreenState::CourseOpening HomeSearchScreenState::courseOpening(const Course& course) {
  CourseOpening opening;
  opening.audio = home_search::isAudioCourse(course);
  opening.source = opening.audio ? QStringLiteral("home_search_audio") : QStringLiteral("home_search_video");
  if (!opening.audio) opening.playlist = home_search::playableContents(course);
  return opening;
}

void HomeSearchScreenState::trackCourseOpen(const Course& course, const CourseOpening& opening) {
  if (isDisposed()) return;
  RecommendationService::instance().trackCourseOpen(
      course, opening.audio ? QStringLiteral("audio") : QStringLiteral("video"), opening.source);
}

QString HomeSearchScreenState::errorText(const QString& message) {
  QString out = message;
  const qsizetype at = out.indexOf(QLatin1String("Exception: "));
  // 11 is the length of "Exception: ". One occurrence goes, wherever it stands: "Exception:
  // Exception: x" becomes "Exception: x".
  if (at >= 0) out.remove(at, 11);
  return out;
}

QList<BookModel> HomeSearchScreenState::dedupeBooks(const QList<BookModel>& books) {
  return dedupe(
      books, [](const BookModel& book) { return book.id; },
      [](BookModel& kept, const BookModel& newcomer) {
        if (newcomer.updatedAt >= kept.updatedAt) kept = newcomer;
      });
}

QList<ArticleModel> HomeSearchScreenState::dedupeArticles(const QList<ArticleModel>& articles) const {
  return dedupeArticles(articles, inputs_.hiddenArticleIds);
}

QList<ArticleModel> HomeSearchScreenState::dedupeArticles(const QList<ArticleModel>& articles,
                                                          const QSet<QString>& hiddenIds) {
  QList<ArticleModel> shown;
  shown.reserve(articles.size());
  for (const ArticleModel& article : articles)
    if (!hiddenIds.contains(article.id.trimmed())) shown << article;
  return dedupe(
      shown, [](const ArticleModel& article) { return article.id; },
      [](ArticleModel& kept, const ArticleModel& newcomer) { kept = ArticleModel::mergeDuplicates(kept, newcomer); });
}

QList<Course> HomeSearchScreenState::dedupeCourses(const QList<Course>& courses) {
  return dedupe(
      courses, [](const Course& course) { return course.courseId; },
      [](Course& kept, const Course& newcomer) {
        if (courseTime(newcomer) >= courseTime(kept)) kept = newcomer;
      });
}

void HomeSearchScreenState::onDispose() {
  // The services are ended here whether they were handed in or made by the constructor; whoever
  // passes one in leaves its ending to this state.
  bookApi_->dispose();
  articleService_->dispose();
  courseService_->dispose();
}

}  // namespace maralen
