// The discovery feed's shelf selection over 5,000 books in the three
// shelves and elsewhere, 500 book summaries, 60 articles and 20 stories.
// Fill: a turn of the shelves, which empties every selection and fills it
// again from the day's order (with the record's JSON made for its write);
// TopUp: a change of the inputs that leaves every selection valid;
// NewBooks: a new book list, which also re-indexes the books, asks the
// interest again and builds the pools. Each runs on the UI thread in one
// turn; the goal is under 2 ms, and the counter longest_turn_ms is the
// longest single turn seen.
#include "controllers/home/home_discovery_view_state.h"
#include "platform/app_paths.h"
#include "utils/app_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace maralen;
using Steady = std::chrono::steady_clock;

HomeDiscoveryInputs inputs() {
  HomeDiscoveryInputs in;
  QList<BookCategory> categories;
  const QStringList names = {QStringLiteral("Тұлғалық даму"), QStringLiteral("Қазақ әдебиеті"),
                             QStringLiteral("Әлем әдебиеті"), QStringLiteral("Тарих"), QStringLiteral("Поэзия")};
  for (int i = 0; i < names.size(); ++i) {
    BookCategory category;
    category.id = QStringLiteral("cat-%1").arg(i);
    category.name = names[i];
    categories << category;
  }
  QList<BookModel> books;
  for (int i = 0; i < 5000; ++i) {
    BookModel book;
    book.id = QStringLiteral("book-%1").arg(i);
    book.title = QStringLiteral("Кітап атауы %1").arg(i);
    book.author = QStringLiteral("Автор %1").arg(i % 300);
    book.categoryId = categories[i % categories.size()].id;
    books << book;
  }
  QList<MediaBookSummary> summaries;
  for (int i = 0; i < 500; ++i) {
    Course course;
    course.courseId = QStringLiteral("course-%1").arg(i);
    course.title = QStringLiteral("Кітапбаян %1").arg(i);
    summaries << MediaBookSummary(course);
  }
  QList<ArticleModel> articles, stories;
  for (int i = 0; i < 60; ++i) {
    ArticleModel article;
    article.id = QStringLiteral("article-%1").arg(i);
    article.title = QStringLiteral("Мақала %1").arg(i);
    articles << article;
  }
  for (int i = 0; i < 20; ++i) {
    ArticleModel story;
    story.id = QStringLiteral("story-%1").arg(i);
    story.title = QStringLiteral("Әңгіме %1").arg(i);
    stories << story;
  }
  QList<QString> recommended;
  for (int i = 0; i < 40; ++i) recommended << QStringLiteral("book-%1").arg(i * 97);
  in.books = feedList(books);
  in.categories = feedList(categories);
  in.mediaSummaries = feedList(summaries);
  in.articles = feedList(articles);
  in.stories = feedList(stories);
  in.recommendedBookIds = feedList(recommended);
  in.recommendedMediaIds = feedList<QString>({QStringLiteral("course-7"), QStringLiteral("course-70")});
  return in;
}

std::unique_ptr<HomeDiscoveryViewState> restoredState() {
  auto state = std::make_unique<HomeDiscoveryViewState>(inputs());
  state->start();
  while (!state->isRestored()) QCoreApplication::processEvents();
  return state;
}

void BM_ShelfSelectionFill(benchmark::State& state) {
  const auto view = restoredState();
  double longest = 0;
  for (auto _ : state) {
    const auto started = Steady::now();
    view->rotate();
    const double ms = std::chrono::duration<double, std::milli>(Steady::now() - started).count();
    longest = std::max(longest, ms);
    state.SetIterationTime(ms / 1000.0);
    // The record's writes go out between turns, as they would.
    QCoreApplication::processEvents();
  }
  benchmark::DoNotOptimize(view->selection());
  state.counters["longest_turn_ms"] = longest;
  view->dispose();
}
BENCHMARK(BM_ShelfSelectionFill)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ShelfSelectionTopUp(benchmark::State& state) {
  const auto view = restoredState();
  double longest = 0;
  for (auto _ : state) {
    const auto started = Steady::now();
    view->topUpSelection();
    const double ms = std::chrono::duration<double, std::milli>(Steady::now() - started).count();
    longest = std::max(longest, ms);
    state.SetIterationTime(ms / 1000.0);
  }
  QCoreApplication::processEvents();
  state.counters["longest_turn_ms"] = longest;
  view->dispose();
}
BENCHMARK(BM_ShelfSelectionTopUp)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A new book list from the host (the same books in a new list): the
// pools are built again before the top-up, as after every catalogue
// change.
void BM_ShelfSelectionNewBooks(benchmark::State& state) {
  const auto view = restoredState();
  HomeDiscoveryInputs in = view->inputs();
  double longest = 0;
  for (auto _ : state) {
    in.books = feedList(*in.books);
    const auto started = Steady::now();
    view->setInputs(in);
    const double ms = std::chrono::duration<double, std::milli>(Steady::now() - started).count();
    longest = std::max(longest, ms);
    state.SetIterationTime(ms / 1000.0);
    QCoreApplication::processEvents();
  }
  state.counters["longest_turn_ms"] = longest;
  view->dispose();
}
BENCHMARK(BM_ShelfSelectionNewBooks)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QTemporaryDir root(QDir::tempPath() + QStringLiteral("/maralen-bench-XXXXXX"));
  int status = 0;
  {
    maralen::AppContext context;
    maralen::AppPaths::setRoot(root.path());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      status = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
    maralen::AppPaths::setRoot(QString());
  }
  return status;
}
