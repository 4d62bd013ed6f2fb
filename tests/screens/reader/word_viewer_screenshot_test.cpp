// The demo book in the reader, drawn offscreen in both scripts and both
// reading themes. The pictures go where MARALEN_SCREENSHOT_DIR points (else
// into the test's temporary folder) to be looked at; the test checks what
// can be measured: the page has the reading background, text is drawn on
// it, and the tote script reads from the right.
#include "word_viewer_fixture.h"

#include "platform/app_paths.h"
#include "screens/reader/word_viewer_panels.h"
#include "screens/root/app_routes.h"
#include "screens/root/home_page.h"
#include "support/image_checks.h"
#include "widgets/reader/book_mode_view.h"
#include "widgets/reader/book_page_frame.h"
#include "widgets/segments/shared_segment_renderer.h"
#include "widgets/segments/table_grid.h"

#include "utils/async.h"
#include "widgets/app_navigator.h"
#include "widgets/tote_text.h"

#include <QDir>

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace maralen::testing {
namespace {

QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

QByteArray demoDocument() {
  const QString root = qEnvironmentVariable("MARALEN_SOURCE_DIR");
  QFile file(root + QStringLiteral("/tests/data/demo/api/Books/") + HomePage::kDemoBookId +
             QStringLiteral("/protected-document.json"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(WordViewerTest, TheDemoBookInBothScriptsAndThemes) {
  const QByteArray document = demoDocument();
  ASSERT_FALSE(document.isEmpty()) << "the demo book is missing from tests/data/demo";
  fake.route("GET", documentRoute(HomePage::kDemoBookId), FakeAnswer::json(document));
  SettingsController& settings = SettingsController::instance();
  for (const bool tote : {false, true})
    for (const bool dark : {false, true}) {
      const QString name = QStringLiteral("word_viewer_%1_%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(name.toStdString());
      runTask(settings.setUseToteScript(tote));
      runTask(settings.setDarkMode(dark));
      WordViewerScreenState& reader = openReader(bookNamed(HomePage::kDemoBookId), QSize(480, 820));
      ASSERT_TRUE(reader.contentLoaded());
      ASSERT_EQ(screen->builtSegments(), reader.segments().size());
      letEventsRun(80);
      const QImage shot = screen->grab().toImage();
      ASSERT_TRUE(shot.save(shotPath(name)));

      // The page's lower edge is bare paper of the reading background.
      const QColor paper = QColor::fromRgba(settings.backgroundColor());
      EXPECT_EQ(QColor(shot.pixel(24, shot.height() - WordViewerScreen::kPageMarginY - 4)).rgb(), paper.rgb());
      // The renderers draw text in the script's direction, and it shows.
      const auto renderers = screen->findChildren<SharedSegmentRenderer*>();
      ASSERT_FALSE(renderers.isEmpty());
      const SharedSegmentRenderer* first = renderers.first();
      const QRect box(first->mapTo(screen.get(), QPoint()), first->size());
      int ink = 0;
      for (int y = box.top(); y < box.bottom(); y += 2)
        for (int x = box.left(); x < box.right(); x += 2)
          if (QColor(shot.pixel(x, y)).rgb() != paper.rgb()) ++ink;
      EXPECT_GT(ink, 50) << "the title is drawn";
      EXPECT_EQ(screen->layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
      if (!dark) {
        // The action sheet over the first paragraph, for a reader.
        const int paragraph = 2;
        screen->segmentViews()->showSegmentActions(screen.get(), reader.segments()[paragraph], paragraph);
        ASSERT_TRUE(screen->segmentViews()->actionSheet());
        letEventsRun(50);
        const QImage sheet = screen->grab().toImage();
        ASSERT_TRUE(sheet.save(shotPath(name + QStringLiteral("_actions"))));
        const QWidget* panel = screen->segmentViews()->actionSheet()->findChild<QWidget*>("SegmentActionSheetPanel");
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->geometry().bottom(), screen->height() - 1) << "the sheet rises from the bottom";
        EXPECT_EQ(panel->layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
        screen->segmentViews()->actionSheet()->close();
      }
      closeReader();
    }
}

// The frame around the demo book: the full top bar of an administrator in
// both themes and in tote, and book mode.
TEST_F(WordViewerTest, TheFrameWithItsTopBarAndBookMode) {
  const QByteArray document = demoDocument();
  ASSERT_FALSE(document.isEmpty());
  fake.route("GET", documentRoute(HomePage::kDemoBookId), FakeAnswer::json(document));
  SettingsController& settings = SettingsController::instance();
  UserModel admin;
  admin.id = QStringLiteral("a1");
  admin.setRoles({QStringLiteral("admin")});
  const struct {
    const char* name;
    bool tote;
    bool dark;
    bool bookMode;
    // A panel open over the text (none, contents, bookmarks) and a segment
    // marked as read aloud.
    int panel = 0;
    bool highlight = false;
  } shots[] = {{"reader_frame_light", false, false, false},
               {"reader_frame_dark", false, true, false},
               {"reader_frame_tote", true, false, false},
               {"reader_frame_book_mode", false, false, true},
               {"reader_frame_contents_read_aloud", false, false, false, 1, true},
               {"reader_frame_book_mode_bookmarks_tote", true, true, true, 2, false}};
  for (const auto& shot : shots) {
    SCOPED_TRACE(shot.name);
    runTask(settings.setUseToteScript(shot.tote));
    runTask(settings.setDarkMode(shot.dark));
    WordViewerScreenState& reader = openReader(bookNamed(HomePage::kDemoBookId), QSize(900, 820));
    ASSERT_TRUE(reader.contentLoaded());
    WordViewerScreenStateTestAccess::setCurrentUser(reader, admin);
    screen->refreshChrome();
    // The mode of the shot, whichever one the book was left in.
    if (reader.isBookPageTurnMode() != shot.bookMode) screen->toggleBookPageTurnMode();
    if (shot.bookMode)
      ASSERT_TRUE(waitUntil([&] { return reader.pagination().bookPageRestored(); }, "the pages"));
    else
      ASSERT_TRUE(waitUntil([&] { return !reader.scrollRestorePending(); }, "the list"));
    if (shot.highlight) {
      ASSERT_GT(reader.segments().size(), 3);
      reader.setHighlightedSegmentIndex(reader.segments()[3].index);
    }
    if (shot.panel == 1) screen->panels()->toggleContentsPanel();
    if (shot.panel == 2) screen->panels()->toggleBookmarksPanel();
    if (shot.highlight || shot.panel) emit screen->panels()->changed();
    letEventsRun(120);
    const QImage image = screen->grab().toImage();
    ASSERT_TRUE(image.save(shotPath(QString::fromLatin1(shot.name))));
    const ReaderColors colors = screen->colors();
    // The outer surface beside the page, the page's paper inside it.
    EXPECT_EQ(QColor(image.pixel(4, image.height() / 2)).rgb(), colors.outerSurface.rgb());
    if (!shot.bookMode) {
      const QRect page = screen->pageRect().toAlignedRect();
      EXPECT_LE(page.width(), 800);
      EXPECT_EQ(QColor(image.pixel(page.left() + 12, page.bottom() - 12)).rgb(), colors.paper.rgb());
    }
    // The bar's icons are drawn in the text colour.
    const QWidget* settingsButton = screen->control(WordViewerScreen::Control::Settings);
    const QRect icon(settingsButton->mapTo(screen.get(), QPoint()), settingsButton->size());
    const QColor ink = QColor::fromRgba(settings.textColor());
    int inked = 0;
    for (int y = icon.top(); y <= icon.bottom(); ++y)
      for (int x = icon.left(); x <= icon.right(); ++x) {
        const QColor c(image.pixel(x, y));
        if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) < 40)
          ++inked;
      }
    EXPECT_GT(inked, 20) << "the settings icon shows";
    closeReader();
  }
  runTask(settings.setUseToteScript(false));
  runTask(settings.setDarkMode(false));
}

// With no service at all (no network), the same message in one script:
// Cyrillic and left to right, or tote and right to left, the service's
// retry sentence and the button included.
TEST_F(WordViewerTest, TheSampleBookWithNoServiceSaysWhyInOneScript) {
  fake.stop();
  SettingsController& settings = SettingsController::instance();
  for (const bool tote : {false, true}) {
    SCOPED_TRACE(tote ? "tote" : "Cyrillic");
    runTask(settings.setUseToteScript(tote));
    screen = std::make_unique<WordViewerScreen>(bookNamed(HomePage::kDemoBookId), &settings);
    screen->resize(480, 760);
    screen->show();
    state = screen->state();
    ASSERT_TRUE(waitUntil([&] {
      const qint64 due = clock->nextDueInMs();
      if (due > 0 && due <= 30'000) clock->advance(due);
      return !state.lock()->isLoading();
    }));
    letEventsRun(30);
    const QString failure = state.lock()->loadFailure().value_or(QString());
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Кітапты оқуда қателік: "))) << failure.toStdString();
    QWidget* box = screen->loadFailureView();
    ASSERT_TRUE(box->isVisible());
    const auto* text = box->findChild<ToteText*>(QStringLiteral("ReaderLoadFailureText"));
    ASSERT_NE(text, nullptr);
    auto* retry = box->findChild<QPushButton*>(QStringLiteral("ReaderLoadRetry"));
    ASSERT_NE(retry, nullptr);
    const QChar::Script other = tote ? QChar::Script_Cyrillic : QChar::Script_Arabic;
    for (const QString& shown : {text->shownText(), retry->text()}) {
      SCOPED_TRACE(shown.toStdString());
      bool ownScript = false;
      for (const QChar ch : shown) {
        EXPECT_NE(ch.script(), other);
        EXPECT_NE(ch.script(), QChar::Script_Latin);
        ownScript = ownScript || ch.script() == (tote ? QChar::Script_Arabic : QChar::Script_Cyrillic);
      }
      EXPECT_TRUE(ownScript);
    }
    const Qt::LayoutDirection direction = tote ? Qt::RightToLeft : Qt::LeftToRight;
    EXPECT_EQ(text->shownDirection(), direction);
    EXPECT_EQ(box->layoutDirection(), direction);
    ASSERT_TRUE(screen->grab().toImage().save(
        shotPath(QStringLiteral("word_viewer_no_service_sample_%1").arg(tote ? "tote" : "cyrillic"))));
    closeReader();
  }
  runTask(settings.setUseToteScript(false));
}

// Without the service the sample book cannot come: the page says why and
// offers to try again, which brings the book once the service answers.
TEST_F(WordViewerTest, TheSampleBookOfflineShowsTheLoadMessageWithARetry) {
  fake.route("GET", documentRoute(HomePage::kDemoBookId), FakeAnswer::json(Json::object(), 503));
  screen = std::make_unique<WordViewerScreen>(bookNamed(HomePage::kDemoBookId), &SettingsController::instance());
  screen->resize(480, 760);
  screen->show();
  state = screen->state();
  const auto loaded = [&] {
    return waitUntil([&] {
      const qint64 due = clock->nextDueInMs();
      if (due == 2'000 || due == 4'000) clock->advance(due);
      return !state.lock()->isLoading();
    });
  };
  ASSERT_TRUE(loaded());
  letEventsRun(30);
  const auto reader = state.lock();
  ASSERT_TRUE(reader->loadFailure());
  EXPECT_TRUE(reader->loadFailure()->startsWith(QStringLiteral("Кітапты оқуда қателік: ")));
  EXPECT_EQ(*reader->loadFailure(), reader->lastShownMessage());
  // In the Cyrillic script the whole message is Cyrillic: the service's
  // retry sentence included.
  for (const QChar ch : *reader->loadFailure())
    EXPECT_NE(ch.script(), QChar::Script_Arabic) << reader->loadFailure()->toStdString();
  EXPECT_FALSE(screen->showsSpinner());
  QWidget* box = screen->loadFailureView();
  ASSERT_TRUE(box->isVisible()) << "the page is not left blank";
  const auto* text = box->findChild<ToteText*>(QStringLiteral("ReaderLoadFailureText"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), *reader->loadFailure());
  auto* retry = box->findChild<QPushButton*>(QStringLiteral("ReaderLoadRetry"));
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->text(), QStringLiteral("Қайталау"));
  EXPECT_TRUE(screen->backButton()->isVisible()) << "the way back stays";
  const QImage shot = screen->grab().toImage();
  ASSERT_TRUE(shot.save(shotPath(QStringLiteral("word_viewer_offline_sample"))));
  // On a wide window the message stays on the page: the paper lies on
  // both sides of its lines.
  screen->resize(1440, 900);
  letEventsRun(30);
  const QImage wide = screen->grab().toImage();
  ASSERT_TRUE(wide.save(shotPath(QStringLiteral("word_viewer_offline_sample_wide"))));
  const QRect line(text->mapTo(screen.get(), QPoint()), text->size());
  const QColor paper = QColor::fromRgba(SettingsController::instance().backgroundColor());
  for (const int x : {line.left() - 2, line.right() + 2}) {
    const QColor beside = wide.pixelColor(x, line.center().y());
    EXPECT_LT(std::abs(beside.lightness() - paper.lightness()), 8) << x << " " << beside.name().toStdString();
  }

  fake.route("GET", documentRoute(HomePage::kDemoBookId), FakeAnswer::json(demoDocument()));
  retry->click();
  EXPECT_TRUE(reader->isLoading());
  EXPECT_FALSE(reader->loadFailure());
  ASSERT_TRUE(loaded());
  ASSERT_TRUE(waitUntil([&] { return reader->contentLoaded(); }, "the sample book"))
      << reader->lastShownMessage().toStdString() << " after " << documentRequests(HomePage::kDemoBookId)
      << " requests";
  letEventsRun(30);
  EXPECT_FALSE(box->isVisible());
  EXPECT_GT(reader->segments().size(), 5);
}

// Every surface of the page takes the reading theme: book mode's page and a
// table in scroll mode, in both themes and scripts, show their text clearly
// apart from the ground it stands on, and that ground is the paper.
TEST_F(WordViewerTest, TextStandsApartFromItsGroundInBothThemesAndScripts) {
  const QByteArray document = demoDocument();
  ASSERT_FALSE(document.isEmpty());
  fake.route("GET", documentRoute(HomePage::kDemoBookId), FakeAnswer::json(document));
  SettingsController& settings = SettingsController::instance();
  for (const bool tote : {false, true})
    for (const bool dark : {false, true}) {
      const QString name = QStringLiteral("%1_%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(name.toStdString());
      runTask(settings.setUseToteScript(tote));
      runTask(settings.setDarkMode(dark));
      WordViewerScreenState& reader = openReader(bookNamed(HomePage::kDemoBookId), QSize(900, 820));
      ASSERT_TRUE(reader.contentLoaded());
      const double paper = luminance(QColor::fromRgba(settings.backgroundColor()).rgb());

      // A table in scroll mode, brought into view.
      if (reader.isBookPageTurnMode()) screen->toggleBookPageTurnMode();
      ASSERT_TRUE(waitUntil([&] { return !reader.scrollRestorePending(); }, "the list"));
      const auto grids = screen->findChildren<TableGrid*>();
      ASSERT_FALSE(grids.isEmpty()) << "the demo book has a table";
      TableGrid* grid = grids.first();
      QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
      bar->setValue(std::max(0, grid->mapTo(screen->scrollArea()->widget(), QPoint()).y() - 120));
      // The column may be made again meanwhile, and on a busy machine the
      // table is laid out a moment later: the table as shown once it shows.
      QImage shot;
      Contrast cells{};
      const auto tableShown = [&] {
        const auto shown = screen->findChildren<TableGrid*>();
        if (shown.isEmpty()) return false;
        grid = shown.first();
        shot = screen->grab().toImage();
        cells = contrastIn(shot, QRect(grid->mapTo(screen.get(), QPoint()), grid->size()).adjusted(2, 2, -2, -2));
        return cells.inked > 50;
      };
      waitUntil(tableShown, "the table in view");
      ASSERT_TRUE(shot.save(shotPath(QStringLiteral("contrast_table_") + name)));
      EXPECT_GT(cells.inked, 50) << "the table's text is drawn";
      EXPECT_GT(ratio(cells.text, cells.background), 3.0) << "table text " << cells.text << " on " << cells.background;
      EXPECT_EQ(cells.background < 0.4, dark) << "the cells stand on the theme's ground";

      // Book mode's page.
      screen->toggleBookPageTurnMode();
      ASSERT_TRUE(waitUntil([&] { return reader.pagination().bookPageRestored(); }, "the pages"));
      letEventsRun(80);
      shot = screen->grab().toImage();
      ASSERT_TRUE(shot.save(shotPath(QStringLiteral("contrast_book_mode_") + name)));
      const int page = int(reader.pagination().clampedPageIndex());
      BookPageView* view = screen->bookModeView()->pageView(page);
      ASSERT_NE(view, nullptr);
      auto* body = view->findChild<QWidget*>(QStringLiteral("pageBody"));
      ASSERT_NE(body, nullptr);
      const QRect area(body->mapTo(screen.get(), QPoint()), body->size());
      const Contrast text = contrastIn(shot, area);
      EXPECT_GT(text.inked, 100) << "the page's text is drawn";
      EXPECT_NEAR(text.background, paper, 0.08) << "the page's ground is the paper";
      EXPECT_GT(ratio(text.text, text.background), 3.0) << "page text " << text.text << " on " << text.background;
      screen->toggleBookPageTurnMode();
      ASSERT_TRUE(waitUntil([&] { return !reader.scrollRestorePending(); }, "back to the list"));
      closeReader();
    }
  runTask(settings.setUseToteScript(false));
  runTask(settings.setDarkMode(false));
}

TEST_F(WordViewerTest, TheRoutesOpenTheDemoBookInTheReaderOverTheHome) {
  fake.route("GET", documentRoute(HomePage::kDemoBookId), FakeAnswer::json(demoDocument()));
  QStackedWidget pages;
  AppNavigator navigator(&pages);
  Routes::install(std::make_unique<AppRoutes>(&SettingsController::instance()));
  auto* home = new HomePage(&SettingsController::instance());
  pages.addWidget(home);
  pages.resize(480, 820);
  pages.show();
  auto book = std::make_shared<BookModel>();
  book->id = HomePage::kDemoBookId;
  book->title = QStringLiteral("Қара сөздер");
  spawn(Routes::current().openReader(home, book), QStringLiteral("demo book"));
  auto* reader = qobject_cast<WordViewerScreen*>(navigator.top());
  ASSERT_NE(reader, nullptr);
  const std::weak_ptr<WordViewerScreenState> opened = reader->state();
  ASSERT_TRUE(waitUntil([&] { return opened.lock()->contentLoaded(); }, "the demo book"))
      << "loading " << opened.lock()->isLoading() << ", message " << opened.lock()->lastShownMessage().toStdString();
  EXPECT_EQ(opened.lock()->book()->id, HomePage::kDemoBookId);
  EXPECT_GT(opened.lock()->segments().size(), 5);
  reader->backButton()->click();
  ASSERT_TRUE(waitUntil([&] { return navigator.top() != reader && opened.expired(); }, "the reader to close"));
}

}  // namespace
}  // namespace maralen::testing
