// One full home refresh cycle against loopback, cold (empty database and
// preferences), with a signed-in reader: 60 books, 60 articles in each of
// the four article lists, banners, the daily feed and the continue-reading
// list. Reported: the cycle's length, the UI loop's longest gap while it
// runs (goal: one 60 fps frame, 16 ms) and the most times one task re-applied
// one row (goal: at most once; the program stops with an error above it).
#include "config/testing/test_hooks.h"
#include "controllers/home/home_page_state.h"
#include "platform/app_paths.h"
#include "services/book_local_db.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "storage/token_store.h"
#include "support/fake_service.h"
#include "support/loopback_servers.h"
#include "support/memory_token_vault.h"
#include "support/stall_monitor.h"
#include "utils/app_context.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QNetworkProxyFactory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

namespace {

using namespace maralen;
using maralen::bench::drive;
using maralen::bench::StallMonitor;
using maralen::testing::FakeAnswer;
using maralen::testing::FakeService;

// The feed and the continue-reading list name ids made from these counts. The highest story id
// they use is st-46 and the only book is rb-3, so fewer than 47 articles would leave feed entries
// without a match.
constexpr int kBooks = 60;
constexpr int kArticles = 60;

// Set in main before books() is called, as the cover addresses come from the running service. It
// does not own the service.
FakeService* fake = nullptr;

// Rising index means newer: stamp(0) is 1'700'000'000 and stamp(59) is 1'700'035'400 seconds,
// written as UTC in ISO form.
QString stamp(int i) {
  return QDateTime::fromSecsSinceEpoch(1'700'000'000 + i * 600, Qt::UTC).toString(Qt::ISODate);
}

Json books() {
  Json list = Json::array();
  for (int i = 0; i < kBooks; ++i)
    list.push_back(Json{{"id", toStd(QStringLiteral("rb-%1").arg(i))},
                        {"title", toStd(QStringLiteral("Кітап %1").arg(i))},
                        {"createdAt", toStd(stamp(i))},
                        {"thumbnailUrl", toStd(fake->url(QStringLiteral("/covers/%1.png").arg(i)).toString())}});
  return list;
}

// The prefix keeps the ids of the four lists apart. A null type or slug leaves its field out
// altogether, so the general list carries neither an article type nor a category.
Json articles(const QString& prefix, const char* type, const char* slug) {
  Json list = Json::array();
  for (int i = 0; i < kArticles; ++i) {
    Json a{{"id", toStd(QStringLiteral("%1-%2").arg(prefix).arg(i))},
           {"title", toStd(QStringLiteral("Мақала %1 %2").arg(prefix).arg(i))},
           {"content", toStd(QStringLiteral("Мәтін ").repeated(40))},
           {"createdAt", toStd(stamp(i))}};
    if (type) a["articleType"] = type;
    if (slug) a["categories"] = Json::array({Json{{"id", "c1"}, {"name", "Авторлар"}, {"slug", slug}}});
    list.push_back(a);
  }
  return list;
}

// Takes every second story, st-0 to st-46, and one book, 25 items in all. The ids must exist in
// the story and book lists for the feed to refer to rows the home can load.
Json feed() {
  Json items = Json::array();
  for (int i = 0; i < 24; ++i)
    items.push_back(Json{{"contentType", "article"},
                         {"contentId", toStd(QStringLiteral("st-%1").arg(i * 2))},
                         {"title", "Ұсыныс"},
                         {"articleType", "story"}});
  items.push_back(Json{{"contentType", "book"}, {"contentId", "rb-3"}, {"title", "Кітап"}});
  return Json{{"items", items}};
}

// Serves events until the time is up; it polls and does not sleep, so the thread stays busy even
// when nothing is pending.
void runFor(qint64 ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Each row signal is counted under the task running when it is emitted, and the highest count for
// one task and one row is held against the goal. The times keep the worst iteration.
void BM_FullRefreshCycle(benchmark::State& state) {
  double cycleMs = 0;
  double longestGap = 0;
  double longestCpu = 0;
  int mostPerTask = 0;
  int tasks = 0;
  for (auto _ : state) {
    // Done before the home is built and before the clock starts, so the home finds no books left
    // from an earlier iteration and cycle_ms leaves the clearing out.
    QCoro::waitFor(BookLocalDb::instance().clearOfflineData());
    auto home = std::make_unique<HomePageState>();
    HomePageState* raw = home.get();
    std::map<std::pair<QString, QString>, int> applied;
    // The key is the pair of task and row. Two tasks that each apply the books once give two
    // entries of 1; one task that applies them twice gives one entry of 2 and fails the run.
    // Signals emitted while no task runs go under "(outside)".
    const auto count = [&applied, raw](const char* row) {
      const QString task = raw->backgroundQueue().runningName().value_or(QStringLiteral("(outside)"));
      ++applied[{task, QString::fromLatin1(row)}];
    };
    // The home is sender and context on one thread, so the slot runs inside the emit and
    // runningName still names the task that caused it. A queued connection would credit the wrong
    // task.
    QObject::connect(raw, &HomePageState::booksChanged, raw, [count] { count("books"); });
    QObject::connect(raw, &HomePageState::articlesChanged, raw, [count] { count("articles"); });
    QObject::connect(raw, &HomePageState::authorArticlesChanged, raw, [count] { count("authors"); });
    QObject::connect(raw, &HomePageState::storyArticlesChanged, raw, [count] { count("stories"); });
    QObject::connect(raw, &HomePageState::currentAffairsArticlesChanged, raw, [count] { count("affairs"); });
    QObject::connect(raw, &HomePageState::bannersChanged, raw, [count] { count("banners"); });
    QObject::connect(raw, &HomePageState::continueReadingChanged, raw, [count] { count("continue"); });
    QObject::connect(raw, &HomePageState::recommendationsChanged, raw, [count] { count("ids"); });
    QObject::connect(raw, &HomePageState::mediaBookSummariesChanged, raw, [count] { count("media"); });
    int started = 0;
    raw->backgroundQueue().setOnTaskStarted([&started](const QString&) { ++started; });
    // The queue runs before the refresh is triggered, so the tasks the refresh queues can start
    // within the measured cycle.
    raw->backgroundQueue().start();

    StallMonitor monitor;
    QElapsedTimer timer;
    monitor.start();
    timer.start();
    auto cycle = raw->triggerRefresh(true);
    drive(cycle);
    // The cycle's time is read first, before the monitor is stopped, so the monitor's own ending
    // is not counted.
    cycleMs = std::max(cycleMs, double(timer.nsecsElapsed()) / 1e6);
    longestGap = std::max(longestGap, monitor.stop());
    longestCpu = std::max(longestCpu, monitor.longestCpuMs());
    for (const auto& [key, n] : applied)
      if (key.first != u"(outside)") mostPerTask = std::max(mostPerTask, n);
    tasks = started;
    // Guards against a cycle whose requests all failed: it would be short and repeat no row, and
    // so look good. It fails only when books and articles are both empty.
    if (raw->books().isEmpty() && raw->articles().isEmpty()) state.SkipWithError("the cycle filled no row");
    // The home is disposed first and destroyed only at the end of the iteration; the 300 ms
    // between let pending events run out while the object still exists.
    home->dispose();
    runFor(300);
  }
  if (mostPerTask > 1) state.SkipWithError("a task re-applied one row more than once");
  state.counters["cycle_ms"] = cycleMs;
  state.counters["longest_ui_gap_ms"] = longestGap;
  state.counters["longest_ui_cpu_ms"] = longestCpu;
  state.counters["most_row_applies_per_task"] = mostPerTask;
  state.counters["tasks_started"] = tasks;
}

// The loop's own floor on this machine, to read the gap against.
void BM_IdleLoopFloor(benchmark::State& state) {
  // Uses the same monitor on a loop without work, so the gap found here comes from the machine and
  // the polling alone.
  double longest = 0;
  for (auto _ : state) {
    StallMonitor monitor;
    monitor.start();
    runFor(1'000);
    longest = std::max(longest, monitor.stop());
  }
  state.counters["longest_gap_ms"] = longest;
}

// A fixed single iteration keeps the library from repeating the cycle to reach its minimum time,
// and real time counts the waits for replies as well.
BENCHMARK(BM_FullRefreshCycle)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_IdleLoopFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  // Outlives the context declared after it, since locals are destroyed in reverse order.
  QTemporaryDir root;
  AppContext context;
  AppPaths::setRoot(root.path());
  // Preferences live in memory and start empty, which makes the first cycle a cold one.
  AppContext::current().get<StoreFactory::State>().chosen = std::make_shared<MemoryStore>();

  FakeService::Options options;
  options.keepAlive = true;
  FakeService service(options);
  fake = &service;
  QImage cover(60, 90, QImage::Format_RGB32);
  cover.fill(QColor(60, 120, 90));
  // One small picture is encoded once and answers every cover address, so the covers differ only
  // by their path.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  cover.save(&buffer, "PNG");
  for (int i = 0; i < kBooks; ++i)
    service.route(QStringLiteral("GET"), QStringLiteral("/covers/%1.png").arg(i),
                  FakeAnswer::text(png, QStringLiteral("image/png")));
  service.route(QStringLiteral("GET"), QStringLiteral("/api/Books"), FakeAnswer::json(books()));
  // The four lists are built once here and copied into the handler, so building them costs nothing
  // during the measured cycle.
  const Json general = articles(QStringLiteral("ge"), nullptr, nullptr);
  const Json stories = articles(QStringLiteral("st"), "story", nullptr);
  const Json affairs = articles(QStringLiteral("ca"), "current_affairs", nullptr);
  const Json authors = articles(QStringLiteral("au"), nullptr, "authors-and-books");
  // One path serves all four lists, chosen by the query. The type is looked at first, then any
  // slug that is not empty gives the authors, whatever its value; a request with neither gets the
  // general list.
  service.route(QStringLiteral("GET"), QStringLiteral("/api/Articles"),
                [general, stories, affairs, authors](const maralen::testing::FakeRequest& request) {
                  const QString type = request.queryValue(u"type").value_or(QString());
                  const QString slug = request.queryValue(u"slug").value_or(QString());
                  if (type == u"story") return FakeAnswer::json(stories);
                  if (type == u"current_affairs") return FakeAnswer::json(affairs);
                  if (!slug.isEmpty()) return FakeAnswer::json(authors);
                  return FakeAnswer::json(general);
                });
  Json sliders = Json::array();
  for (int i = 0; i < 6; ++i)
    sliders.push_back(Json{{"id", i + 1}, {"authorName", "Баннер"}, {"quoteText", "Мәтін"}, {"order", i}});
  service.route(QStringLiteral("GET"), QStringLiteral("/api/Slider/active"), FakeAnswer::json(sliders));
  service.route(QStringLiteral("GET"), QStringLiteral("/api/recommendations/feed"), FakeAnswer::json(feed()));
  // Ten entries named st-0 to st-9, articles at even and books at odd places, with progress from 0
  // to 90 percent, so none is finished.
  Json continueItems = Json::array();
  for (int i = 0; i < 10; ++i)
    continueItems.push_back(Json{{"id", toStd(QStringLiteral("st-%1").arg(i))},
                                 {"title", "Жалғасы"},
                                 {"type", i % 2 ? "book" : "article"},
                                 {"progressPercent", 10 * i}});
  service.route(QStringLiteral("GET"), QStringLiteral("/api/reader/me/continue-reading"),
                FakeAnswer::json(Json{{"items", continueItems}}));
  // Any path not routed above fails at once with a 503 and an empty object.
  service.setFallback([](const maralen::testing::FakeRequest&) { return FakeAnswer::json(Json::object(), 503); });
  maralen::installLoopbackServers(service);
  auto vault = std::make_shared<maralen::testing::MemoryTokenVault>();
  auto tokens = std::make_shared<TokenStore>(vault, std::make_shared<MemoryStore>());
  TokenStore::useInstanceForTests(tokens);
  // Waited for before any benchmark runs, so the home finds a signed-in reader from the start. The
  // wait needs the application object, which main makes first.
  QCoro::waitFor(tokens->writeToken(QStringLiteral("bench-token")));

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  testing_hooks::resetServerSettings();
  return 0;
}
