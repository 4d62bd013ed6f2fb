// The unified search's merge of a refresh: 5,000 books (the home's seed
// followed by the server's list, 1,000 of them repeats, some with spaces
// around their ids), 1,000 articles (200 repeats merged, 50 hidden) and 200
// courses (20 repeats, some undated), de-duplicated in one turn of the UI
// thread. The goal is under 20 ms; longest_turn_ms is the longest turn.
#include "controllers/home/home_search_state.h"
#include "utils/app_context.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace maralen;
using Steady = std::chrono::steady_clock;

struct Corpus {
  QList<BookModel> books;
  QList<ArticleModel> articles;
  QList<Course> courses;
  QSet<QString> hidden;
};

const Corpus& corpus() {
  static const Corpus made = [] {
    Corpus c;
    for (int i = 0; i < 5000; ++i) {
      BookModel book;
      const int n = i < 4000 ? i : (i - 4000) * 4;
      book.id = i % 7 == 0 ? QStringLiteral(" book-%1 ").arg(n) : QStringLiteral("book-%1").arg(n);
      book.title = QStringLiteral("Кітап атауы %1").arg(n);
      book.author = QStringLiteral("Автор %1").arg(n % 300);
      book.updatedAt = 1'700'000'000'000 + (i % 13) * 1000;
      c.books << book;
    }
    for (int i = 0; i < 1000; ++i) {
      ArticleModel article;
      const int n = i < 800 ? i : (i - 800) * 3;
      article.id = QStringLiteral("article-%1").arg(n);
      article.title = QStringLiteral("Мақала %1").arg(n);
      article.summary = QStringLiteral("Мақала мәтіні ").repeated(20);
      c.articles << article;
    }
    for (int i = 0; i < 50; ++i) c.hidden.insert(QStringLiteral("article-%1").arg(i * 11));
    for (int i = 0; i < 200; ++i) {
      Course course;
      const int n = i < 180 ? i : (i - 180) * 5;
      course.courseId = QStringLiteral("course-%1").arg(n);
      course.title = QStringLiteral("Курс %1").arg(n);
      if (i % 3) course.updatedAt = RecordDateTime::parseIso(QStringLiteral("2025-0%1-01T10:00:00Z").arg(1 + i % 9));
      c.courses << course;
    }
    return c;
  }();
  return made;
}

void BM_SearchCorpusDedupe(benchmark::State& state) {
  const Corpus& c = corpus();
  double longest = 0;
  for (auto _ : state) {
    const auto started = Steady::now();
    QList<BookModel> books = HomeSearchScreenState::dedupeBooks(c.books);
    QList<ArticleModel> articles = HomeSearchScreenState::dedupeArticles(c.articles, c.hidden);
    QList<Course> courses = HomeSearchScreenState::dedupeCourses(c.courses);
    const double ms = std::chrono::duration<double, std::milli>(Steady::now() - started).count();
    longest = std::max(longest, ms);
    state.SetIterationTime(ms / 1000.0);
    benchmark::DoNotOptimize(books);
    benchmark::DoNotOptimize(articles);
    benchmark::DoNotOptimize(courses);
  }
  state.counters["longest_turn_ms"] = longest;
}
BENCHMARK(BM_SearchCorpusDedupe)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
