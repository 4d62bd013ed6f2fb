// The home tab's discovery feed over 5,000 books in the three shelves and
// elsewhere, 60 articles, 20 stories and 12 book summaries, at 1000 x 720.
// FirstPaint: cold, one turn of the UI thread from making the view to its
// first frame (the selection of every section, the sections in sight built,
// the others left for later); the time is that turn. The goal is under
// 16 ms. FirstShowTurns: cold, from making the view and showing it until
// every section in sight and a screen below it has been built and drawn,
// as the home opens at 1400 x 900; longest_turn_ms is the longest time the
// UI loop went without serving a 1 ms timer (longest_turn_cpu_ms: the UI
// thread's own processor time in it), after one feed shown and gone, as
// the program's splash has loaded the fonts before. SameInputs: a rebuild of the feed with identical inputs; the
// counter selection_passes must stay 0. NewListSameContents: the same
// contents in new list objects, which cost one top-up per rebuild.
#include "controllers/home/home_discovery_view_state.h"
#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "utils/app_context.h"
#include "widgets/home_discovery_view.h"

#include "support/home_feed_lists.h"
#include "support/stall_monitor.h"

#include <QApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace maralen;
using Clock = std::chrono::steady_clock;

SettingsController& settings() {
  static SettingsController* controller = [] {
    auto made = std::make_unique<SettingsController>(
        std::make_shared<SignedOutSettingsAccount>(),
        [](bool) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    SettingsController* raw = made.get();
    SettingsController::useInstanceForTests(std::move(made));
    return raw;
  }();
  return *controller;
}

HomeDiscoveryInputs inputs() {
  static const HomeDiscoveryInputs made = [] {
    HomeDiscoveryInputs in;
    const QList<BookCategory> categories = bench::homeFeedCategories();
    const QList<BookModel> books = bench::homeFeedBooks(categories);
    QList<ArticleModel> articles, stories;
    for (int i = 0; i < 60; ++i) {
      ArticleModel article;
      article.id = QStringLiteral("article-%1").arg(i);
      article.title = QStringLiteral("Мақала %1").arg(i);
      articles << article;
    }
    stories = bench::homeFeedStories();
    QList<MediaBookSummary> summaries;
    for (int i = 0; i < 12; ++i) {
      Course course;
      course.courseId = QStringLiteral("c%1").arg(i);
      course.title = QStringLiteral("Кітапбаян %1").arg(i);
      summaries << MediaBookSummary(course);
    }
    in.books = feedList(books);
    in.categories = feedList(categories);
    in.articles = feedList(articles);
    in.stories = feedList(stories);
    in.mediaSummaries = feedList(summaries);
    QStringList recommended;
    for (int i = 0; i < 40; ++i) recommended << QStringLiteral("book-%1").arg(i * 97 % 5000);
    in.recommendedBookIds = feedList(recommended);
    return in;
  }();
  return made;
}

void BM_FirstPaint(benchmark::State& state) {
  settings();
  const HomeDiscoveryInputs in = inputs();
  double slowest = 0;
  for (auto _ : state) {
    const auto started = Clock::now();
    auto view = std::make_unique<HomeDiscoveryView>(in, &settings());
    view->resize(1000, 720);
    view->show();
    view->repaint();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    slowest = std::max(slowest, ms);
    state.SetIterationTime(ms / 1000.0);
    state.PauseTiming();
    state.counters["sections_built"] = view->sectionBuilds();
    view.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["longest_turn_ms"] = slowest;
}
BENCHMARK(BM_FirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

// Makes and shows a feed, and runs the loop until nothing more is made:
// the sections near the view are all there.
std::unique_ptr<HomeDiscoveryView> showUntilSettled(const HomeDiscoveryInputs& in) {
  auto view = std::make_unique<HomeDiscoveryView>(in, &settings());
  view->resize(1400, 790);
  view->show();
  int built = -1;
  while (built != view->sectionBuilds()) {
    built = view->sectionBuilds();
    const auto quiet = Clock::now() + std::chrono::milliseconds(30);
    while (Clock::now() < quiet) QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return view;
}

void BM_FirstShowTurns(benchmark::State& state) {
  settings();
  const HomeDiscoveryInputs in = inputs();
  // The program's fonts and styles are loaded before the home shows.
  showUntilSettled(in).reset();
  QApplication::processEvents();
  bench::StallMonitor monitor;
  double longest = 0, longestCpu = 0;
  for (auto _ : state) {
    const auto started = Clock::now();
    monitor.start();
    auto view = showUntilSettled(in);
    longest = std::max(longest, monitor.stop());
    longestCpu = std::max(longestCpu, monitor.longestCpuMs());
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    state.PauseTiming();
    state.counters["sections_built"] = view->sectionBuilds();
    view.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["longest_turn_ms"] = longest;
  state.counters["longest_turn_cpu_ms"] = longestCpu;
}
BENCHMARK(BM_FirstShowTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_Rebuild(benchmark::State& state) {
  const bool newLists = state.range(0) == 1;
  HomeDiscoveryInputs in = inputs();
  HomeDiscoveryView view(in, &settings());
  view.resize(1000, 720);
  view.show();
  QApplication::processEvents();
  const int before = view.state()->selectionPasses();
  int rebuilds = 0;
  for (auto _ : state) {
    if (newLists) in.books = feedList(*in.books);
    view.setInputs(in);
    QApplication::processEvents();
    ++rebuilds;
  }
  state.counters["selection_passes"] = double(view.state()->selectionPasses() - before) / std::max(rebuilds, 1);
}
BENCHMARK(BM_Rebuild)->Arg(0)->Arg(1)->ArgName("new_lists")->Unit(benchmark::kMicrosecond);

}  // namespace
