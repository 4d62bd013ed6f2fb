// A reader's walk through the real screens, offscreen at 1280 x 800 (and at
// 1400 x 900, the desktop window's size, where a page has more to draw) against
// the fake service, with the application's routes and page stack: the
// bookshelf opened (40 books with their covers), a book of 3,000
// paragraphs of varied prose downloaded from its card, opened from it, the
// script switched to tote by the reader's toggle, the whole book scrolled
// in tote a page at a time (a key press every 33 ms, as a held key
// repeats), book mode chosen, 20 pages turned by key, and in book mode the
// type made larger, the theme made dark and the script set back.
//
// Every event the application delivers is watched, as the program's stall
// report watches it: each step reports its longest UI-thread turn
// ("<step>_longest_ms", with the UI thread's own processor time in it,
// "<step>_longest_cpu_ms") and its turns over 16 ms ("<step>_over_16ms");
// "walk_*" sums the walk up. Goal: none over 16 ms. The turns over 16 ms
// are written to standard error with what ran in them.
#include "config/server_settings.h"
#include "config/testing/test_hooks.h"
#include "controllers/book_pagination.h"
#include "controllers/bookshelf/bookshelf_screen_state.h"
#include "controllers/reader/word_viewer_screen_state.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "platform/stall_monitor.h"
#include "screens/bookshelf/bookshelf_screen.h"
#include "screens/reader/word_viewer_screen.h"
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
#include "utils/async.h"
#include "utils/json.h"
#include "widgets/app_navigator.h"
#include "widgets/discovery_script_toggle.h"
#include "widgets/reader/book_mode_view.h"
#include "widgets/reader/book_page_turn_view.h"
#include "widgets/reader/page_turn_seam.h"
#include "widgets/shelf/bookshelf_list_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNetworkProxyFactory>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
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

constexpr int kSegments = 3000;
constexpr int kShelfBooks = 40;
constexpr int kTurns = 20;
const QString kBookId = QStringLiteral("walk-book");

// Paragraphs of Kazakh syllables, hardly two alike, with a heading every
// fifty.
QByteArray document() {
  static const char* const kSyllables[] = {"қа", "за", "ақ", "ба", "лы", "ға", "ры",  "өз",  "ең",  "бе", "ті",
                                           "мұ", "ра", "жы", "ау", "ыл", "шы", "үй",  "сө",  "зі",  "ту", "кі",
                                           "та", "ап", "ұл", "ни", "ет", "ді", "мен", "нің", "дар", "лер"};
  std::mt19937 random(11);
  Json segments = Json::array();
  for (int i = 0; i < kSegments; ++i) {
    std::string text;
    const int words = i % 50 == 0 ? 4 : 30 + int(random() % 50);
    for (int w = 0; w < words; ++w) {
      if (w) text.append(w % 11 == 0 ? ", " : " ");
      const int syllables = 1 + int(random() % 4);
      for (int s = 0; s < syllables; ++s) text.append(kSyllables[random() % std::size(kSyllables)]);
    }
    text.append(" ").append(std::to_string(i)).append(".");
    segments.push_back(
        Json{{"index", i}, {"type", i % 50 == 0 ? "heading [!SUBHEADING]" : "paragraph"}, {"text", text}});
  }
  return dumpJson(Json{{"version", 2}, {"title", "Жол"}, {"segments", segments}});
}

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "reading walk: %s\n", what);
  std::abort();
}

// A press and a release of the left button at `at` in `widget`.
void click(QWidget* widget, QPoint at) {
  const QPointF local(at);
  const QPointF global(widget->mapToGlobal(at));
  QCoreApplication::postEvent(
      widget, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(
      widget, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

void press(QWidget* widget, int key) {
  QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
  QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

// A point of the card of `index` in the list's viewport where a press lands
// on `hit`.
std::optional<QPoint> pointOn(BookshelfListView* list, int index, BookshelfListView::Hit hit) {
  const QRect card = list->cardRect(index).translated(0, -list->scrollOffset());
  for (int y = card.top() + 2; y < card.bottom(); y += 3)
    for (int x = card.left() + 2; x < card.right(); x += 3)
      if (list->viewport()->rect().contains(x, y) && list->hitAt(QPoint(x, y)) == hit) return QPoint(x, y);
  return std::nullopt;
}

int indexOf(BookshelfListView* list, const QString& id) {
  for (int i = 0; i < list->books().size(); ++i)
    if (list->books().at(i).id == id) return i;
  return -1;
}

void BM_ReadingWalk(benchmark::State& state) {
  for (auto _ : state) {
    QTemporaryDir reports;
    Walk walk(reports.path());
    Poster poster;
    QStackedWidget pages;
    pages.resize(int(state.range(0)), int(state.range(1)));
    AppNavigator navigator(&pages);
    auto* home = new QWidget;
    pages.addWidget(home);
    pages.show();
    runFor(300);

    std::optional<QCoro::Task<void>> shelfOpening;
    BookshelfScreen* shelf = nullptr;
    walk.step("shelf", [&] {
      poster.post([&] { shelfOpening.emplace(Routes::current().openBookshelf(home, BookshelfRoute{})); });
      require(runUntil([&] {
                shelf = qobject_cast<BookshelfScreen*>(navigator.top());
                return shelf && !shelf->state()->isLoading() && indexOf(shelf->list(), kBookId) >= 0 &&
                       shelf->list()->books().size() == kShelfBooks;
              }),
              "the shelf did not list its books");
      runFor(1500);
    });

    BookshelfListView* list = shelf->list();
    walk.step("download", [&] {
      const std::optional<QPoint> at = pointOn(list, indexOf(list, kBookId), BookshelfListView::Hit::Download);
      require(at.has_value(), "the book's card has no download action in sight");
      click(list->viewport(), *at);
      require(runUntil([&] { return shelf->state()->isDownloading(kBookId); }), "the download did not start");
      require(runUntil([&] {
                const int i = indexOf(list, kBookId);
                return !shelf->state()->isDownloading(kBookId) && i >= 0 && list->books().at(i).isDownloaded;
              }),
              "the download did not end");
      runFor(1500);
    });

    WordViewerScreen* reader = nullptr;
    walk.step("open", [&] {
      const std::optional<QPoint> at = pointOn(list, indexOf(list, kBookId), BookshelfListView::Hit::Card);
      require(at.has_value(), "the book's card is not in sight");
      click(list->viewport(), *at);
      require(runUntil([&] {
                reader = qobject_cast<WordViewerScreen*>(navigator.top());
                if (!reader) return false;
                const auto s = reader->state();
                return !s->isLoading() && s->contentLoaded() && s->currentUserLoaded() && s->historyOwnerLoaded() &&
                       reader->builtSegments() > 0;
              }),
              "the reader did not load the book");
      runFor(1000);
    });

    walk.step("script", [&] {
      QAbstractButton* toggle = reader->scriptToggle()->button();
      click(toggle, toggle->rect().center());
      require(runUntil([&] { return signedOutSettings().useToteScript(); }), "the script did not switch");
      runFor(1000);
    });

    int presses = 0;
    walk.step("scroll", [&] {
      QScrollBar* bar = reader->scrollArea()->verticalScrollBar();
      reader->setFocus(Qt::OtherFocusReason);
      const auto atEnd = [&] {
        return reader->builtSegments() >= int(reader->state()->segments().size()) && bar->value() >= bar->maximum();
      };
      while (!atEnd() && presses < 20'000) {
        press(reader, Qt::Key_PageDown);
        ++presses;
        runFor(33);
      }
      require(atEnd(), "the scroll did not reach the end of the book");
      runFor(1000);
    });

    walk.step("book_mode", [&] {
      QAbstractButton* mode = reader->control(WordViewerScreen::Control::ModeSwitch);
      require(mode != nullptr, "the reader has no mode switch");
      click(mode, mode->rect().center());
      require(runUntil([&] {
                return reader->state()->isBookPageTurnMode() && reader->state()->pagination().bookPageRestored() &&
                       reader->bookModeView() && reader->bookModeView()->turnView();
              }),
              "book mode did not open");
      runFor(1000);
    });
    // Where book mode opened after the scroll to the end: the last pages.
    state.counters["book_mode_page"] = double(reader->state()->pagination().clampedPageIndex() + 1);

    int turned = 0;
    walk.step("turns", [&] {
      PageTurnSeam* seam = reader->bookModeView()->turnView();
      auto* view = qobject_cast<BookPageTurnView*>(seam->widget());
      reader->setFocus(Qt::OtherFocusReason);
      // Back through the book: the scroll left it at its end.
      for (int i = 0; i < kTurns; ++i) {
        const int before = seam->currentIndex();
        press(reader, Qt::Key_PageUp);
        require(runUntil([&] { return seam->currentIndex() != before && (!view || !view->isAnimating()); }),
                "a page did not turn");
        ++turned;
        runFor(100);
      }
      runFor(1000);
    });

    // Settings changed in book mode, as from the reading settings panel: a
    // larger type, the dark theme, the script back to Cyrillic.
    std::optional<QCoro::Task<void>> change;
    const auto settingsStep = [&](const char* name, std::function<QCoro::Task<void>()> make) {
      walk.step(name, [&] {
        change.reset();
        poster.post([&] { change.emplace(make()); });
        require(runUntil([&] { return change && change->isReady(); }), "a setting did not change");
        require(reader->bookModeView() && reader->bookModeView()->turnView(), "book mode was left");
        runFor(1000);
      });
    };
    const double fontSize = signedOutSettings().fontSize();
    settingsStep("book_font", [&] { return signedOutSettings().setFontSize(fontSize + 4); });
    settingsStep("book_theme", [&] { return signedOutSettings().setDarkMode(true); });
    settingsStep("book_script", [&] { return signedOutSettings().setUseToteScript(false); });

    state.counters["scroll_presses"] = presses;
    state.counters["pages_turned"] = turned;
    state.counters["pages"] = double(reader->state()->pagination().pageCount());
    walk.report(state);

    // Back to the start for the next round: the reader back in scroll mode at
    // the top of the book (the book opens there next time, as it did in
    // this round), the reader and the shelf closed, the settings as they
    // were, the book deleted.
    poster.post([&] { reader->toggleBookPageTurnMode(); });
    require(runUntil([&] {
              const auto s = reader->state();
              return !s->isBookPageTurnMode() && !s->scrollRestorePending() && !reader->isPreparingPage();
            }),
            "scroll mode did not come back");
    QScrollBar* bar = reader->scrollArea()->verticalScrollBar();
    press(reader, Qt::Key_Home);
    require(runUntil([&] { return !reader->isJumpWaiting() && !reader->scrollAnimationTarget() && bar->value() == 0; }),
            "the top of the book did not come back");
    runFor(1000);
    AppNavigator::pop(reader);
    runFor(500);
    AppNavigator::pop(shelf);
    runUntil([&] { return shelfOpening && shelfOpening->isReady(); });
    auto back = signedOutSettings().setUseToteScript(false);
    runUntil([&] { return back.isReady(); });
    auto light = signedOutSettings().setDarkMode(false);
    runUntil([&] { return light.isReady(); });
    auto size = signedOutSettings().setFontSize(fontSize);
    runUntil([&] { return size.isReady(); });
    QDir(QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("books/") + kBookId)).removeRecursively();
    runFor(500);
  }
}
BENCHMARK(BM_ReadingWalk)
    ->Args({1280, 800})
    ->Args({1400, 900})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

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
    // Signed out, with nothing in the keyring: the keyring is not what is
    // measured.
    auto vault = std::make_shared<maralen::testing::MemoryTokenVault>();
    TokenStore::useInstanceForTests(std::make_shared<TokenStore>(vault, std::make_shared<MemoryStore>()));
    service.route(QStringLiteral("GET"), QStringLiteral("/health"), FakeAnswer::text("ok"));
    service.route(QStringLiteral("GET"), QStringLiteral("/api/Books"),
                  FakeAnswer::json(walkShelfList(kBookId, kShelfBooks)));
    service.route(QStringLiteral("GET"), QStringLiteral("/api/BookCategory"), FakeAnswer::json(walkCategoryList()));
    service.route(QStringLiteral("GET"), QStringLiteral("/api/Books/%1/protected-document").arg(kBookId),
                  FakeAnswer::json(document()));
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
