#pragma once

#include "controllers/home/home_search_results.h"
#include "controllers/screen_state.h"
#include "models/article_model.h"
#include "models/book_model.h"
#include "models/course_model.h"

#include <QList>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace maralen {

class ArticleService;
class BookRemoteApi;
class CourseService;

// What the home tab hands the unified search when it opens it.
struct HomeSearchInputs {
  QList<BookModel> books;
  // The articles the home tab shows.
  QList<ArticleModel> articleSeeds;
  // Articles the home no longer offers; they never enter the corpus.
  QSet<QString> hiddenArticleIds;
  std::function<void(const BookModel&)> onOpenBook;
  std::function<void(const ArticleModel&)> onOpenArticle;
};

// The corpus of the unified search: books, articles and courses without
// duplicates, seeded from what the home already has and refreshed from the
// server. The three sources load side by side and each may fail alone: a
// failure never takes away what the corpus holds, and the first one in time
// is the text the screen shows.
class HomeSearchScreenState final : public ScreenState {
  Q_OBJECT
 public:
  static constexpr qint64 kBooksTimeLimitMs = 300'000;
  static constexpr int kArticlePageSize = 200;
  static constexpr int kCoursePageSize = 200;
  static constexpr int kCourseRetries = 1;

  // Null services: its own of each.
  explicit HomeSearchScreenState(HomeSearchInputs inputs, std::shared_ptr<ArticleService> articles = nullptr,
                                 std::shared_ptr<BookRemoteApi> bookApi = nullptr,
                                 std::shared_ptr<CourseService> courses = nullptr, QObject* parent = nullptr);
  ~HomeSearchScreenState() override;

  // The seed, then the first refresh. Once.
  void start();

  // Loads the three sources and merges them in; does nothing while a
  // refresh runs. Never fails. A source that fails leaves its part of the
  // corpus as it was.
  QCoro::Task<void> refreshSearchCorpus();
  // The query field's text changed (stored as typed).
  void handleQueryChanged(const QString& text);

  const HomeSearchInputs& inputs() const { return inputs_; }
  const QList<BookModel>& books() const { return books_; }
  const QList<ArticleModel>& articles() const { return articles_; }
  const QList<Course>& courses() const { return courses_; }
  bool isLoading() const { return loading_; }
  const std::optional<QString>& error() const { return error_; }
  const QString& query() const { return query_; }

  // The corpus as it is searched: remade after each change of the corpus,
  // on workers when it is large (the previous one answers meanwhile).
  const std::shared_ptr<HomeSearchCorpus>& searchCorpus() const { return corpus_; }
  bool isIndexing() const { return indexing_ > 0; }
  // The five lists for the trimmed query, kept until the query or the
  // corpus changes.
  const SearchResults& results();
  // The idle panel's warning after a failed load; none without one.
  std::optional<QString> corpusWarning() const;

  // What a course opens: the lessons it can play (its page when none is
  // playable or it is an audio course).
  struct CourseOpening {
    bool audio = false;
    QList<CourseContent> playlist;
    QString source;  // the tracked source
  };
  static CourseOpening courseOpening(const Course& course);
  // Reports the opening to the recommendations, without waiting.
  void trackCourseOpen(const Course& course, const CourseOpening& opening);

  // Above this many items the corpus is prepared on workers.
  static constexpr qsizetype kIndexOnWorkersFrom = 256;

  // By trimmed id, first place kept, empty ids dropped: the book with the
  // greater or equal `updatedAt` wins.
  static QList<BookModel> dedupeBooks(const QList<BookModel>& books);
  // The same for articles, hidden ids dropped; a repeat is merged into the
  // article kept.
  QList<ArticleModel> dedupeArticles(const QList<ArticleModel>& articles) const;
  static QList<ArticleModel> dedupeArticles(const QList<ArticleModel>& articles, const QSet<QString>& hiddenIds);
  // By trimmed `courseId`: a later course wins unless it is older (no date:
  // 1 January 2000, local time).
  static QList<Course> dedupeCourses(const QList<Course>& courses);
  // The text shown for a failure: its message without its first
  // "Exception: ".
  static QString errorText(const QString& message);

 signals:
  void changed();

 protected:
  void onDispose() override;

 private:
  HomeSearchInputs inputs_;
  std::shared_ptr<ArticleService> articleService_;
  std::shared_ptr<BookRemoteApi> bookApi_;
  std::shared_ptr<CourseService> courseService_;
  bool started_ = false;
  QList<BookModel> books_;
  QList<ArticleModel> articles_;
  QList<Course> courses_;
  bool loading_ = false;
  std::optional<QString> error_;
  QString query_;
  void reindex();
  QCoro::Task<void> reindexOnWorkers(quint64 generation);
  std::shared_ptr<HomeSearchCorpus> corpus_;
  quint64 corpusGeneration_ = 0;
  int indexing_ = 0;
  std::optional<SearchResults> results_;
  const HomeSearchCorpus* resultsCorpus_ = nullptr;
};

}  // namespace maralen
