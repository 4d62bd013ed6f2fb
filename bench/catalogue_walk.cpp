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
#include "support/screen_walk.h"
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

using maralen::bench::Poster;
using maralen::bench::runFor;
using maralen::bench::runUntil;
using maralen::bench::signedOutSettings;
using maralen::bench::Walk;
using maralen::bench::walkCategoryList;
using maralen::bench::walkCover;
using maralen::bench::walkShelfList;
using maralen::bench::WatchedApplication;

using namespace maralen;
using maralen::testing::FakeAnswer;
using maralen::testing::FakeRequest;
using maralen::testing::FakeService;

constexpr int kShelfBooks = 40;
const QString kBookId = QStringLiteral("walk-book");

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

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "catalogue walk: %s\n", what);
  std::abort();
}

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
    service.route(QStringLiteral("GET"), QStringLiteral("/api/Books"),
                  FakeAnswer::json(walkShelfList(kBookId, kShelfBooks)));
    service.route(QStringLiteral("GET"), QStringLiteral("/api/BookCategory"), FakeAnswer::json(walkCategoryList()));
    service.route(QStringLiteral("GET"), QStringLiteral("/api/authors/circles"), FakeAnswer::json(authorCircles()));
    service.setFallback([](const FakeRequest& request) {
      if (request.path.startsWith(QLatin1String("/uploads/")))
        return FakeAnswer::text(walkCover(request.path), QStringLiteral("image/png"));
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
