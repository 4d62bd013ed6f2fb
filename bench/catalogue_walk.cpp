// The catalogue as a reader meets it, offscreen at 1280 x 800 against the
// fake service, with the application's routes and page stack: the shelf
// opened cold (40 books with their covers and the row of author circles in
// its frosted card at the top), then scrolled down by five clicks of the
// wheel 150 ms apart and back up by five.
//
// Every event the application delivers is watched, as the program's stall
// report watches it: each step reports its longest UI-thread turn
// ("<step>_longest_ms", with the UI thread's own processor time in it,
// "<step>_longest_cpu_ms") and its turns over 16 ms ("<step>_over_16ms");
// "walk_*" sums the walk up. Goal: none over 16 ms. The turns over 16 ms
// are written to standard error with what ran in them.
#include "config/server_settings.h"
#include "config/testing/test_hooks.h"
#include "controllers/bookshelf/bookshelf_screen_state.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "platform/stall_monitor.h"
#include "screens/bookshelf/bookshelf_screen.h"
#include "screens/root/app_routes.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "storage/token_store.h"
#include "support/event_loop.h"
#include "support/fake_service.h"
#include "support/loopback_servers.h"
#include "support/memory_token_vault.h"
#include "theme/app_theme.h"
#include "utils/app_context.h"
#include "utils/json.h"
#include "widgets/app_navigator.h"
#include "widgets/discovery_glass.h"
#include "widgets/shelf/bookshelf_list_view.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkProxyFactory>
#include <QPainter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using maralen::bench::runFor;
using maralen::bench::runUntil;
using maralen::bench::signedOutSettings;

using namespace maralen;
using maralen::testing::FakeAnswer;
using maralen::testing::FakeRequest;
using maralen::testing::FakeService;

constexpr int kShelfBooks = 40;
const QString kBookId = QStringLiteral("walk-book");

// The application object watches every event it delivers when a monitor is
// set, as the program's host does for its stall report.
class WatchedApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  StallMonitor* monitor = nullptr;

  bool notify(QObject* receiver, QEvent* event) override {
    StallMonitor* const watching = monitor;
    if (!watching) return QApplication::notify(receiver, event);
    watching->enter(receiver, event);
    const bool handled = QApplication::notify(receiver, event);
    if (monitor == watching) watching->leave();
    return handled;
  }
};

WatchedApplication* app() {
  return static_cast<WatchedApplication*>(QCoreApplication::instance());
}

// The shelf's list: the walk's book newest, then books of twelve
// categories, each with a cover of its own.
Json shelfList() {
  static const char* const kTitles[] = {"Абай жолы",   "Қан мен тер",     "Ақбілек", "Күлпаш",      "Көшпенділер",
                                        "Қараш-Қараш", "Менің атым Қожа", "Ботагөз", "Оянған өлке", "Ұлпан"};
  Json books = Json::array();
  for (int i = 0; i < kShelfBooks; ++i) {
    const QString id = i == 0 ? kBookId : QStringLiteral("shelf-%1").arg(i);
    const QString title =
        i == 0 ? QStringLiteral("Дала жолы") : QStringLiteral("%1 %2").arg(QString::fromUtf8(kTitles[i % 10])).arg(i);
    // Newest first: the walk's book, then the others a day apart.
    const QString created = QDateTime(QDate(2024, 9, 30), QTime(9, 0), Qt::UTC).addDays(-i).toString(Qt::ISODate);
    books.push_back(Json{{"id", toStd(id)},
                         {"title", toStd(title)},
                         {"author", i % 2 ? "Мұхтар Әуезов" : "Ілияс Есенберлин"},
                         {"description", "Қазақ әдебиетінің інжу-маржаны, дала мен адам туралы."},
                         {"categoryId", toStd(QStringLiteral("c%1").arg(i % 12))},
                         {"coverUrl", toStd(QStringLiteral("/uploads/%1/cover.png").arg(id))},
                         {"createdAt", toStd(created)},
                         {"updatedAt", "2024-01-01T09:00:00Z"},
                         {"isActive", true}});
  }
  return books;
}

Json categoryList() {
  static const char* const kNames[] = {"Проза", "Поэзия", "Тарих",    "Балалар", "Ғылым",  "Өнер",
                                       "Дін",   "Саяхат", "Өмірбаян", "Драма",   "Ертегі", "Публицистика"};
  Json categories = Json::array();
  for (int i = 0; i < 12; ++i)
    categories.push_back(Json{{"id", toStd(QStringLiteral("c%1").arg(i))}, {"name", kNames[i]}, {"displayOrder", i}});
  return categories;
}

// The row of 18 authors, each with a picture of their own.
Json authorCircles() {
  static const char* const kNames[] = {"Абай Құнанбайұлы", "Мұхтар Әуезов",   "Ілияс Есенберлин",  "Сәкен Сейфуллин",
                                       "Мағжан Жұмабаев",  "Бейімбет Майлин", "Жүсіпбек Аймауытов"};
  Json authors = Json::array();
  for (int i = 0; i < 18; ++i) {
    QString name = QString::fromUtf8(kNames[i % 7]);
    if (i >= 7) name += QStringLiteral(" %1").arg(i);
    authors.push_back(Json{{"name", toStd(name)},
                           {"avatarUrl", toStd(QStringLiteral("/uploads/author-%1/avatar.png").arg(i))},
                           {"bookCount", 3 + i % 5},
                           {"articleCount", i % 3}});
  }
  return Json{{"displayTitle", "Авторлар"}, {"authors", authors}, {"totalAuthorsInPool", 40}, {"rotationSeed", 1}};
}

// A cover of 300 x 450 in a colour of its own.
QByteArray cover(const QString& path) {
  QImage image(300, 450, QImage::Format_RGB32);
  const int seed = int(qHash(path) % 360);
  image.fill(QColor::fromHsv(seed, 120, 200));
  QPainter painter(&image);
  painter.fillRect(30, 60, 240, 80, QColor::fromHsv((seed + 180) % 360, 80, 240));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "catalogue walk: %s\n", what);
  std::abort();
}

// Runs `work` as an event of its own, as input arrives.
class Poster final : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    if (work_) std::exchange(work_, {})();
    return true;
  }
  void post(std::function<void()> work) {
    work_ = std::move(work);
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
  }

 private:
  std::function<void()> work_;
};

// One step of the walk, watched from its input to its settling.
struct Step {
  const char* name;
  StallMonitor::Summary summary;
};

class Walk {
 public:
  explicit Walk(QString folder) : folder_(std::move(folder)) {}

  template <typename Body>
  void step(const char* name, Body&& body) {
    const QString path = QDir(folder_).filePath(QString::fromLatin1(name) + QStringLiteral(".jsonl"));
    {
      StallMonitor monitor(path);
      monitor.watchDispatcher();
      app()->monitor = &monitor;
      body();
      app()->monitor = nullptr;
      monitor.finish();
      steps_.push_back(Step{name, monitor.summary()});
    }
    QFile report(path);
    if (!report.open(QIODevice::ReadOnly)) return;
    for (const QByteArray& line : report.readAll().split('\n'))
      if (!line.isEmpty() && !line.startsWith("{\"summary\"")) std::fprintf(stderr, "%s: %s\n", name, line.constData());
  }

  void report(benchmark::State& state) const {
    double longest = 0, longestCpu = 0, over = 0;
    for (const Step& s : steps_) {
      const std::string n(s.name);
      state.counters[n + "_longest_ms"] = double(s.summary.longestNs) / 1e6;
      state.counters[n + "_longest_cpu_ms"] = double(s.summary.longestCpuNs) / 1e6;
      state.counters[n + "_over_16ms"] = double(s.summary.stalls);
      longest = std::max(longest, double(s.summary.longestNs) / 1e6);
      longestCpu = std::max(longestCpu, double(s.summary.longestCpuNs) / 1e6);
      over += double(s.summary.stalls);
    }
    state.counters["walk_longest_ms"] = longest;
    state.counters["walk_longest_cpu_ms"] = longestCpu;
    state.counters["walk_over_16ms"] = over;
  }

 private:
  QString folder_;
  std::vector<Step> steps_;
};

// Clicks of the wheel (down when positive) at the middle of `widget`, `gapMs` apart.
void wheel(QWidget* widget, int clicks, int gapMs) {
  const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  for (int i = 0; i < std::abs(clicks); ++i) {
    QCoreApplication::postEvent(
        widget, new QWheelEvent(at, widget->mapToGlobal(at), QPoint(), QPoint(0, clicks > 0 ? -120 : 120), Qt::NoButton,
                                Qt::NoModifier, Qt::NoScrollPhase, false));
    runFor(gapMs);
  }
}

void BM_CatalogueWalk(benchmark::State& state) {
  for (auto _ : state) {
    QTemporaryDir reports;
    Walk walk(reports.path());
    Poster poster;
    QStackedWidget pages;
    pages.resize(1280, 800);
    AppNavigator navigator(&pages);
    auto* home = new QWidget;
    pages.addWidget(home);
    pages.show();
    runFor(300);

    std::optional<QCoro::Task<void>> shelfOpening;
    BookshelfScreen* shelf = nullptr;
    walk.step("catalogue", [&] {
      poster.post([&] { shelfOpening.emplace(Routes::current().openBookshelf(home, BookshelfRoute{})); });
      require(runUntil([&] {
                shelf = qobject_cast<BookshelfScreen*>(navigator.top());
                if (!shelf || shelf->state()->isLoading() || shelf->list()->books().size() != kShelfBooks) return false;
                auto* glass = shelf->findChild<DiscoveryGlass*>(QStringLiteral("AuthorCirclesGlass"));
                return glass && glass->isVisible();
              }),
              "the shelf did not show its books and authors");
      runFor(2000);
    });
    auto* glass = shelf->findChild<DiscoveryGlass*>(QStringLiteral("AuthorCirclesGlass"));
    const int blursBefore = glass->blurComputations();

    BookshelfListView* list = shelf->list();
    walk.step("scroll_down", [&] {
      wheel(list->viewport(), 5, 150);
      runFor(1500);
    });
    state.counters["scrolled_down_px"] = list->scrollOffset();
    state.counters["glass_height"] = glass->height();
    walk.step("scroll_up", [&] {
      wheel(list->viewport(), -5, 150);
      runFor(1500);
    });
    state.counters["scroll_blurs"] = glass->blurComputations() - blursBefore;
    walk.report(state);

    AppNavigator::pop(shelf);
    runUntil([&] { return shelfOpening && shelfOpening->isReady(); });
    runFor(500);
  }
}
BENCHMARK(BM_CatalogueWalk)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  WatchedApplication application(argc, argv);
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  QTemporaryDir root(QDir::tempPath() + QStringLiteral("/maralen-bench-XXXXXX"));
  int status = 0;
  {
    AppContext context;
    AppPaths::setRoot(root.path());
    StoreFactory::useStoreForTests(std::make_shared<MemoryStore>());
    FakeService service;
    maralen::installLoopbackServers(service);
    auto vault = std::make_shared<maralen::testing::MemoryTokenVault>();
    TokenStore::useInstanceForTests(std::make_shared<TokenStore>(vault, std::make_shared<MemoryStore>()));
    service.route(QStringLiteral("GET"), QStringLiteral("/health"), FakeAnswer::text("ok"));
    service.route(QStringLiteral("GET"), QStringLiteral("/api/Books"), FakeAnswer::json(shelfList()));
    service.route(QStringLiteral("GET"), QStringLiteral("/api/BookCategory"), FakeAnswer::json(categoryList()));
    service.route(QStringLiteral("GET"), QStringLiteral("/api/authors/circles"), FakeAnswer::json(authorCircles()));
    service.setFallback([](const FakeRequest& request) {
      if (request.path.startsWith(QLatin1String("/uploads/")))
        return FakeAnswer::text(cover(request.path), QStringLiteral("image/png"));
      return FakeAnswer::json(Json{{"error", "not found"}}, 404);
    });
    AppTheme::registerBundledFonts(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/data/assets/fonts")));
    AppTheme::light().applyTo(application);
    Routes::install(std::make_unique<AppRoutes>(&signedOutSettings()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      status = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
    signedOutSettings().dispose();
    testing_hooks::resetServerSettings();
  }
  return status;
}
