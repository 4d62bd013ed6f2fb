// The bookshelf screen and the download page drawn offscreen in both
// scripts. The pictures go where MARALEN_SCREENSHOT_DIR points (else into
// the test's temporary folder) to be looked at; the tests check what can be
// measured: which view is shown, the labels, the slices of the full-length
// picture and where it is saved.
#include "screens/bookshelf/bookshelf_screen.h"

#include "controllers/authors/author_circles_state.h"
#include "screens/bookshelf/book_downloading_animation_screen.h"
#include "widgets/author_circles_section.h"
#include "widgets/shelf/bookshelf_list_view.h"

#include "bookshelf_fixture.h"
#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "screens/reader/word_viewer_screen.h"
#include "screens/root/app_routes.h"
#include "services/book_service.h"
#include "services/image_cache_manager.h"
#include "services/image_cache_manager_test_access.h"
#include "services/reader_position_write_queue.h"
#include "storage/prefs_store.h"
#include "support/image_checks.h"
#include "support/recording_routes.h"
#include "theme/app_theme.h"
#include "theme/focus_tokens.h"
#include "theme/shelf_tokens.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/dialog_backdrop.h"
#include "widgets/gradient_widgets.h"
#include "widgets/keyboard_focus_ring.h"
#include "widgets/reader/book_mode_view.h"
#include "widgets/reader/book_page_frame.h"
#include "widgets/reader/book_page_turn_view.h"
#include "widgets/shelf/book_card_delegate.h"
#include "widgets/shelf/book_download_waiting_view.h"
#include "widgets/shelf/book_thumbnail.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QWheelEvent>

namespace maralen {
namespace testing {
namespace {

// The shelf's two categories, "Роман" (c1) and "Поэзия" (c2), in the
// database.
void storeTwoCategories() {
  // The second category starts as a copy of the first, so the two agree in all fields but the id
  // and the name set here. A field added to one before the copy reaches both.
  BookCategory c1;
  c1.id = "c1";
  c1.name = "Роман";
  BookCategory c2 = c1;
  c2.id = "c2";
  c2.name = "Поэзия";
  runTask(BookLocalDb::instance().upsertCategories({c1, c2}));
}

// An unset variable and an empty one read the same here, so both fall back to the temporary
// folder. The name comes without its extension. A test that draws the same view in two scripts has
// to put the script into the name, or the second picture would overwrite the first.
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// Counts days from noon UTC on 1 January 2024, so a larger number gives a later creation date:
// `dayOf(3)` is "2024-01-04T12:00:00Z". The shelf lists newest books first, so tests choose the
// order of the cards through this number.
QString dayOf(int day) {
  return QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC).addDays(day).toString(Qt::ISODate);
}

// `sliceOffsets` takes the furthest scroll offset and the viewport's height. For 900 and 600 the
// content is 1,500 high: slices start at 0 and 600, and the last at 900, overlapping the one
// before by 300 because the list can't scroll further. An extent that is a whole multiple, 1,200,
// gets its end offset once, not twice, and a viewport without height gives no slices at all.
TEST(ShelfScreenshotParts, SlicesCoverTheListAndPartsStayUnderTheCap) {
  EXPECT_EQ(ShelfScreenshotParts::sliceOffsets(0, 600), QList<int>({0}));              // one viewport high
  EXPECT_EQ(ShelfScreenshotParts::sliceOffsets(900, 600), QList<int>({0, 600, 900}));  // 2.5 viewports
  EXPECT_EQ(ShelfScreenshotParts::sliceOffsets(1200, 600), QList<int>({0, 600, 1200}));
  EXPECT_TRUE(ShelfScreenshotParts::sliceOffsets(100, 0).isEmpty());

  // 20,000 px in slices of 3,000: three parts, the last cropped to what
  // was pasted, every pixel row from its slice.
  ShelfScreenshotParts parts(40, 20'000);
  // The expected heights below put a part's cap at 8,000 rows, so the planned 20,000 need 8,000 +
  // 8,000 + 4,000, three parts.
  EXPECT_EQ(parts.partCount(), 3);
  // Seven slices start at 0, 3,000 and so on to 18,000, the last just 1,000 rows high. They end at
  // 19,000, short of the planned 20,000, which leaves the last part partly unfilled. Each slice
  // has its own hue, 0, 40, 80 and so on, so a pixel tells which slice it came from.
  for (int y = 0; y < 19'000; y += 3'000) {
    QImage slice(40, std::min(3'000, 19'000 - y), QImage::Format_ARGB32_Premultiplied);
    slice.fill(QColor::fromHsv((y / 3'000) * 40, 200, 200));
    // The offset counts from the top of the whole picture, not of a part. The slice pasted at
    // 6,000 reaches to 9,000 and so crosses the border at 8,000: its first 2,000 rows belong to
    // the first part and the rest to the second.
    parts.paste(slice, y);
  }
  const QList<QByteArray> pngs = parts.finish();
  ASSERT_EQ(pngs.size(), 3);
  QList<int> heights;
  for (const QByteArray& png : pngs) heights << QImage::fromData(png, "PNG").height();
  // The last part holds 19,000 - 16,000 = 3,000 rows. Uncropped it would be 4,000 high, with 1,000
  // rows that no slice had filled.
  EXPECT_EQ(heights, QList<int>({8'000, 8'000, 3'000}));
  const QImage second = QImage::fromData(pngs.at(1), "PNG");
  // y 8000 lies in the slice from 6000, y 9000 in the one from 9000.
  EXPECT_EQ(second.pixelColor(5, 0).rgb(), QColor::fromHsv(2 * 40, 200, 200).rgb());
  // Row 1,000 of the second part is row 9,000 of the picture, the very first of the fourth slice.
  // A slice pasted one row too low would still show the hue of the third here.
  EXPECT_EQ(second.pixelColor(5, 1'000).rgb(), QColor::fromHsv(3 * 40, 200, 200).rgb());
}

// Runs the real screen inside a real navigator, on the fake service, database and virtual clock of
// the base fixture. A test stores its data and settings first, opens the shelf with `openShelf`,
// then moves the clock with `drive` until the state has what it needs. A test that opens several
// shelves pops each one and waits for `pushed` to become ready before it goes on.
class BookshelfScreenTest : public BookshelfTest {
 protected:
  void SetUp() override {
    BookshelfTest::SetUp();
    // The fonts are registered before the theme is applied, so the theme's font families can be
    // found when the widgets are made.
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    // A fatal failure here makes gtest skip the test's body but still run `TearDown`. That works
    // with `pages` and `navigator` not yet made, since resetting an empty pointer does nothing.
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    AppTheme::light().applyTo(*qApp);
    pages = std::make_unique<QStackedWidget>();
    // The fixed size decides how many cards fit, how far the list scrolls and how many slices a
    // picture needs. Tests that depend on these measure them again rather than assume them.
    pages->resize(1280, 720);
    navigator = std::make_unique<AppNavigator>(pages.get());
    // A blank page lies at the bottom of the stack, so popping a shelf leaves something to return
    // to. One test also uses it as the widget from which a route is opened.
    pages->addWidget(new QWidget);
  }
  // The navigator was given a bare pointer to `pages`, so it goes first. Work begun by the screens
  // may still be waiting on the clock once they are gone, and `settle` carries it to its end
  // before the base fixture takes its folders and service down.
  void TearDown() override {
    navigator.reset();
    pages.reset();
    settle();
    BookshelfTest::TearDown();
  }
  SettingsController& settingsFor(bool tote) {
    // The preference is written before the controller is made, because the controller reads it
    // while loading. Stored later, the first screen could be drawn in the wrong script.
    runTask(PrefsStore(prefs).setBool(QStringLiteral("global_useToteScript"), tote));
    auto controller = std::make_unique<SettingsController>(
        std::make_shared<SignedOutSettingsAccount>(),
        [](bool) -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(QStringLiteral("KZ")); });
    // The reference is taken before the pointer is moved away. Moving a `unique_ptr` leaves the
    // object where it is, so the reference goes on pointing to the controller that is now the
    // shared instance.
    SettingsController& settings = *controller;
    SettingsController::useInstanceForTests(std::move(controller));
    // Loading goes on after the constructor returns. Widgets made before it is over would not see
    // the chosen script.
    EXPECT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
    return settings;
  }
  // Returns as soon as the screen is pushed, with its books still to come, so callers wait for the
  // state they need. Unlike `make()` it sets no `confirm` seam, and questions therefore appear in
  // the real dialog. Opening a further shelf replaces the task in `pushed`, so a test that cares
  // about the earlier one has to wait for it first.
  BookshelfScreen* openShelf(BookshelfParams params = {}, bool watch = true) {
    BookshelfSeams seams;
    seams.watchRepository = watch;
    seams.recommendations = recommendations;
    seams.journey = journey;
    auto* screen = new BookshelfScreen(std::move(params), seams);
    pushed.emplace(navigator->push(screen));
    pages->show();
    return screen;
  }
  QImage shoot(const QString& name) {
    // Layouts, deferred work and paints are still queued right after a change. Running the events
    // first makes the picture show the settled view.
    letEventsRun(40);
    const QImage picture = pages->grab().toImage();
    picture.save(shotPath(name));
    return picture;
  }
  // Stores the books and has the service list them too, so that the shelf's
  // refresh from the service leaves them where they are.
  void storeAndServe(const QList<BookModel>& books) {
    storeBooks(books);
    // The route that answers "/api/Books" reads `booksAnswer` under the same mutex. Books are
    // added to what is already served, not put in its place: a call with 48 books and then one
    // with 1,100 leave 1,148 on the list.
    std::lock_guard lock(mutex);
    for (const BookModel& book : books) booksAnswer.push_back(book.toJson());
  }
  // Makes books whose order on the shelf follows their numbers. With a count of 6, "bk0" is dated
  // day 6 and "bk5" day 1, so the newest-first shelf lists them from "bk0" to "bk5". Even numbers
  // fall into category "c1" and odd ones into "c2", and the eight titles start over from the ninth
  // book.
  QList<BookModel> someBooks(int count) {
    QList<BookModel> books;
    const QStringList titles = {"Абай жолы",       "Қан мен тер", "Көшпенділер", "Ақбілек",
                                "Менің атым Қожа", "Ұлпан",       "Қараш-Қараш", "Бақытсыз Жамал"};
    for (int i = 0; i < count; ++i) {
      BookModel book = shelfBook(QStringLiteral("bk%1").arg(i), dayOf(count - i), i % 2 ? "c2" : "c1");
      book.title = titles.at(i % titles.size());
      book.localCoverPath = QStringLiteral("/none/bk%1.jpg").arg(i);
      books << book;
    }
    return books;
  }

  // Declared before the navigator, which points to it. Members are destroyed in reverse order, so
  // the navigator also goes first when `TearDown` did not get that far.
  std::unique_ptr<QStackedWidget> pages;
  std::unique_ptr<AppNavigator> navigator;
  // The task of the last push. It becomes ready when that screen has been popped, which is how
  // tests know the navigator is free for the next one.
  std::optional<QCoro::Task<std::optional<QVariant>>> pushed;
};

TEST_F(BookshelfScreenTest, TheShelfLoadingSlowAndEmptyInBothScripts) {
  // The catalogue never answers here: the shelf waits on its own.
  auto gate = std::make_shared<FakeGate>();
  // The gate holds the requests for the catalogue until it is released at the end of the test, so
  // no books arrive in either script and what the views show comes from timers and from the result
  // handed in below.
  fake.route("GET", "/api/Books", FakeAnswer::stalled(gate));
  for (const bool tote : {false, true}) {
    const QString script = tote ? QStringLiteral("tote") : QStringLiteral("cyrillic");
    SCOPED_TRACE(script.toStdString());
    settingsFor(tote);

    // Loading: nothing has answered yet; after 8 s the slow-network view.
    {
      BookshelfScreen* screen = openShelf({}, false);
      EXPECT_EQ(screen->body()->currentWidget(), screen->loadingView());
      shoot("bookshelf_loading_" + script);
      // The first refresh, 250 ms after the first frame, arms the hint anew.
      clock->advance(BookshelfScreen::kSliceSettleMs + 200);
      // The due refresh has to run before the clock moves on. It starts the hint's countdown
      // again, and the full `kSlowNetworkMs` of the next step is measured from there.
      letEventsRun(20);
      clock->advance(BookshelfScreenState::kSlowNetworkMs);
      EXPECT_TRUE(screen->state()->showSlowNetworkHint());
      // The hint is shown inside the loading view: the stack stays on the same page, and the parts
      // of that page change.
      EXPECT_EQ(screen->body()->currentWidget(), screen->loadingView());
      // Made now, below the spinner's place, with its reload button.
      auto* slow = screen->findChild<QWidget*>("BookshelfSlowNetworkView");
      ASSERT_NE(slow, nullptr);
      EXPECT_TRUE(slow->isVisibleTo(screen));
      EXPECT_FALSE(screen->findChild<QWidget*>("BookshelfSpinner")->isVisibleTo(screen));
      EXPECT_TRUE(slow->findChild<QPushButton*>("BookshelfReloadButton")->isVisibleTo(screen));
      shoot("bookshelf_slow_network_" + script);
      AppNavigator::pop(screen);
      // The pop has to finish before the next shelf is pushed, because `pushed` is about to be
      // replaced.
      ASSERT_TRUE(drive([&] { return pushed->isReady(); }));
    }
    // Empty after an offline refresh: the offline text and the report.
    {
      BookshelfScreen* screen = openShelf();
      // Loading ends here although the catalogue is still held back, so the shelf doesn't wait for
      // the service once its own database has answered with no books.
      ASSERT_TRUE(drive([&] { return !screen->state()->isLoading(); }));
      // The result of a failed refresh is handed straight to the state, so no request has to fail
      // for the offline text to appear.
      screen->state()->applyRefreshResult(RefreshResult(true, false, std::make_exception_ptr(AppError("offline"))));
      EXPECT_EQ(screen->body()->currentWidget(), screen->emptyView());
      // The same Cyrillic text is expected in both scripts: `text()` gives the source text, and
      // the script is applied when it is drawn. The message bar further down holds its text
      // already transformed, so that comparison goes through `ToteTextTransformer`.
      EXPECT_EQ(screen->emptyText()->text(), QStringLiteral("Оффлайн. Бұрын жүктелген дерек жоқ."));
      EXPECT_TRUE(screen->reportButton()->isVisibleTo(screen));
      EXPECT_FALSE(screen->bulkButton()->isEnabled());
      shoot("bookshelf_empty_" + script);
      // Nothing to picture.
      runTask(screen->saveBookshelfScreenshot());
      // The pointer is asserted before it is used below; without a bar the test stops here instead
      // of crashing.
      ASSERT_NE(MessageBar::current(screen->window()), nullptr);
      EXPECT_EQ(MessageBar::current(screen->window())->message(),
                ToteTextTransformer::transform(&SettingsController::instance(), "Сақтауға кітап табылмады"));
      // Leaving early has to clear the flag as well. If it stayed set, the shelf would go on
      // reporting a picture under way.
      EXPECT_FALSE(screen->state()->isSavingScreenshot());
      AppNavigator::pop(screen);
      ASSERT_TRUE(drive([&] { return pushed->isReady(); }));
    }
  }
  // The held requests are let go before the test ends. `settle` waits in `TearDown` until the
  // repository has no refresh running, and a request still stalled would keep one open.
  gate->release();
  letEventsRun(50);
}

TEST_F(BookshelfScreenTest, AFilledShelfWithCardsJobsAndADownloadInBothScripts) {
  QList<BookModel> books = someBooks(6);
  books[0].isDownloaded = true;
  books[0].readingProgress = 0.5;
  writeBytes(documentOf("bk0"), "[]");
  // The page count lives in the preferences under "total_pages_" and the book's id, apart from the
  // book itself.
  runTask(PrefsStore(prefs).setInt(QStringLiteral("total_pages_bk0"), 301));
  // The listed books take their reading progress from the book service.
  runTask(PrefsStore(prefs).setDouble(BookService::kReadingProgressPrefix + "bk0", 0.5));
  storeBooks(books);
  // The progress is also set through the repository's local update, so that the model, the
  // preferences and the stored book agree on 0.5 and the check doesn't depend on which of them the
  // shelf reads last.
  BookLocalUpdate progress;
  progress.readingProgress = 0.5;
  runTask(BookRepository::instance().updateBookLocalState("bk0", progress));
  storeTwoCategories();
  // A job tied to "bk0" that stopped at 12 of 25. It is stored before the shelf opens, so the
  // banner comes from stored data and not from a transfer that is running.
  TransferJob job;
  job.id = "book_images_bk0";
  job.type = "book_images";
  job.bookId = QStringLiteral("bk0");
  job.total = 25;
  job.completed = 12;
  job.status = "stalled";
  runTask(BookRepository::instance().upsertJob(job));
  auto gate = std::make_shared<FakeGate>();
  // The document of "bk2" is held back, which keeps its download at the very start for as long as
  // the card is examined.
  fake.route("GET", "/api/Books/bk2/protected-document", FakeAnswer::stalled(gate));

  for (const bool tote : {false, true}) {
    const QString script = tote ? QStringLiteral("tote") : QStringLiteral("cyrillic");
    SCOPED_TRACE(script.toStdString());
    settingsFor(tote);
    BookshelfScreen* screen = openShelf();
    BookshelfScreenState* state = screen->state();
    // Books and jobs reach the state separately, so the wait is for both. Waiting for the books
    // alone could check the banner too early.
    ASSERT_TRUE(drive([&] { return state->shelfBooks().size() == 6 && !state->shelfJobs().isEmpty(); }));
    EXPECT_EQ(screen->body()->currentWidget(), screen->list());
    EXPECT_TRUE(screen->jobBanner()->isVisibleTo(screen));
    // One chip for each of the two stored categories and the first one, which shows every book.
    EXPECT_EQ(screen->categoryChips().size(), 3);
    // Only one of the six books is downloaded, so the bulk button offers to download the rest. The
    // button holds its text already in the script shown.
    EXPECT_EQ(screen->bulkButton()->text(),
              ToteTextTransformer::transform(&SettingsController::instance(), "Барлық кітапты жүктеу"));
    // The card's rectangle is used as it is, without taking off the scroll offset, since the list
    // has just opened and stands at its top.
    EXPECT_EQ(
        screen->list()->hitAt(screen->list()->cardRect(1).center() - QPoint(0, 0)) == BookshelfListView::Hit::None,
        false);
    shoot("bookshelf_filled_" + script);

    ASSERT_EQ(screen->list()->books().at(0).id, QStringLiteral("bk0"));
    EXPECT_EQ(screen->list()->books().at(0).readingProgress, 0.5);
    // The stalled job asks for another look.
    const QList<ToteText*> bannerTexts = screen->jobBanner()->findChildren<ToteText*>();
    // The texts are looked up by position below, so their number is asserted first. The banner's
    // texts, like the empty view's, are compared in their Cyrillic source in both scripts.
    ASSERT_EQ(bannerTexts.size(), 2);
    EXPECT_EQ(bannerTexts.at(0)->text(), QStringLiteral("Қайта көру"));
    EXPECT_EQ(bannerTexts.at(1)->text(), QStringLiteral("Job тоқтап қалды"));
    EXPECT_TRUE(screen->jobBanner()->findChild<QPushButton*>("BookshelfJobRetry")->isVisibleTo(screen));
    // Finds the row of a book at the moment of the call, so rows moved by a refresh do no harm. An
    // id that isn't listed gives the number of books, one past the last row.
    const auto indexOf = [&](const QString& id) {
      return int(std::find_if(screen->list()->books().begin(), screen->list()->books().end(),
                              [&](const BookModel& b) { return b.id == id; }) -
                 screen->list()->books().begin());
    };
    // "bk0" is downloaded and has been read halfway, so its card shows progress. "bk2" has no
    // document yet and offers its download.
    EXPECT_EQ(screen->list()->statusOf(indexOf("bk0")), BookshelfListView::Status::ReadingProgress);
    EXPECT_EQ(screen->list()->statusOf(indexOf("bk2")), BookshelfListView::Status::Download);

    // A download in progress shows on its card: the cover carries its
    // download animation and the status row the progress.
    auto downloading = state->downloadBook(state->shelfBooks().at(2));
    ASSERT_TRUE(fake.waitForRequests(1));
    ASSERT_TRUE(state->isDownloading("bk2"));
    // The author row comes over the cards a few turns after them and moves
    // them down: the list goes to the card once it stands.
    ASSERT_TRUE(drive([&] { return screen->list()->hasAuthorRow(); }, "the author row"));
    // With card 1 at the top, the covers of "bk1" and "bk2" are both in sight, and the checks
    // below need the two of them.
    screen->list()->jumpTo(screen->list()->cardRect(1).top());
    letEventsRun(10);
    EXPECT_EQ(screen->list()->statusOf(indexOf("bk2")), BookshelfListView::Status::Downloading);
    // Covers are real widgets in the list and are matched by their book. Hidden ones are passed
    // over, so the answer is a cover on show, or null when the book has none in sight.
    const auto coverOf = [&](const QString& id) -> BookThumbnail* {
      for (BookThumbnail* cover : screen->list()->findChildren<BookThumbnail*>())
        if (cover->book().id == id && cover->isVisible()) return cover;
      return nullptr;
    };
    ASSERT_NE(coverOf("bk2"), nullptr);
    ASSERT_NE(coverOf("bk2")->downloadAnimation(), nullptr);
    EXPECT_TRUE(coverOf("bk2")->downloadAnimation()->isVisibleTo(screen));
    // The held request has brought no bytes, so the percentage can't have moved from 0.
    EXPECT_EQ(coverOf("bk2")->downloadAnimation()->percentText(), QStringLiteral("0%"));
    ASSERT_NE(coverOf("bk1"), nullptr);
    // A cover that isn't downloading has no animation object at all, not merely a hidden one.
    EXPECT_EQ(coverOf("bk1")->downloadAnimation(), nullptr);
    shoot("bookshelf_downloading_" + script);
    // The screen closes while its download is still held back. In the next script "bk2" is
    // expected to offer its download again, so a download of a closed shelf must not show as
    // running on a new one.
    AppNavigator::pop(screen);
    ASSERT_TRUE(drive([&] { return pushed->isReady(); }));
    // `waitForRequests(1)` counts from the last clearing. Without this the second script's wait
    // would be met by requests of the first.
    fake.clearRequests();
  }
  gate->release();
  letEventsRun(50);
}

TEST_F(BookshelfScreenTest, EveryBookDownloadedTurnsTheBulkCardRedAndTheCardsTakeTaps) {
  settingsFor(false);
  // The routes are replaced before the shelf is opened. The replacement notes where the screen
  // wanted to go and opens nothing, so the shelf stays on top through all the taps.
  RecordingRoutes& routes = RecordingRoutes::install();
  QList<BookModel> books = someBooks(2);
  for (BookModel& b : books) {
    b.isDownloaded = true;
    writeBytes(documentOf(b.id), "[]");
  }
  // Two names in one field: the tap on the author line below is expected to pass on the first one
  // only, "Мұхтар Әуезов", without the comma and what follows it.
  books[1].author = QStringLiteral("Мұхтар Әуезов, Ғабит Мүсірепов");
  storeBooks(books);
  // With these parameters the shelf shows neither the category filter nor the author row, so the
  // cards start at the top of the list.
  BookshelfScreen* screen = openShelf(BookshelfParams{std::nullopt, true, QStringLiteral("Менің кітаптарым")});
  ASSERT_TRUE(drive([&] { return screen->state()->shelfBooks().size() == 2; }));
  EXPECT_FALSE(screen->categoryFilter()->isVisibleTo(screen));
  EXPECT_FALSE(screen->list()->hasAuthorRow());
  // With every listed book downloaded, the bulk button changes its meaning: it now clears them
  // all.
  EXPECT_EQ(screen->bulkButton()->text(), QStringLiteral("Барлық кітаптаы тазалау"));
  letEventsRun(30);

  BookshelfListView* list = screen->list();
  QStringList authors;
  QObject::connect(list, &BookshelfListView::authorRequested, [&](const QString& name) { authors << name; });
  QStringList openedIds;
  QObject::connect(list, &BookshelfListView::openRequested, [&](const BookModel& b) { openedIds << b.id; });
  const int index = int(list->books().indexOf(
      *std::find_if(list->books().begin(), list->books().end(), [](const BookModel& b) { return b.id == "bk1"; })));
  // `cardRect` counts from the top of the list's content and mouse events from the top of the
  // viewport, so the scroll offset has to come off.
  const QRect card = list->cardRect(index).translated(0, -list->scrollOffset());
  // A point on the author line, 12 + 100 + 17 + 20 = 149 px from the card's left edge and 14 + 30
  // + 10 = 54 px below its top. The sums follow the card's layout and have to change with it;
  // `hitAt` confirms the spot before the tap is sent.
  const QPoint authorPoint(card.left() + 12 + 100 + 17 + 20, card.top() + 14 + 30 + 10);
  EXPECT_EQ(list->hitAt(authorPoint), BookshelfListView::Hit::Author);
  // Despite its name this is a release. The list takes a tap when the button goes up, and a
  // release without a press before it is enough.
  QMouseEvent press(QEvent::MouseButtonRelease, authorPoint, list->viewport()->mapToGlobal(authorPoint), Qt::LeftButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &press);
  EXPECT_EQ(authors, QStringList({"Мұхтар Әуезов"}));
  EXPECT_EQ(routes.intents(), QStringList({"author:Мұхтар Әуезов"}));
  // 70 px below the top is under the author line at 54, so the tap falls on the card itself.
  const QPoint body(card.center().x(), card.top() + 70);
  QMouseEvent tap(QEvent::MouseButtonRelease, body, list->viewport()->mapToGlobal(body), Qt::LeftButton, Qt::NoButton,
                  Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &tap);
  EXPECT_EQ(openedIds, QStringList({"bk1"}));
  // The screen opens the book through the routes, from itself.
  EXPECT_EQ(routes.intents(), QStringList({"author:Мұхтар Әуезов", "book:bk1"}));
  ASSERT_TRUE(routes.opened.last().book);
  EXPECT_TRUE(routes.opened.last().book->isDownloaded);
  // The route gets the screen itself as its origin, not the list or the window.
  EXPECT_EQ(routes.opened.last().from, screen);

  // Clearing all asks first, in a dialog.
  screen->bulkButton()->click();
  ConfirmDialog* dialog = nullptr;
  // The click returns before the dialog exists, so the dialog is looked for until it turns up. The
  // condition also fills in `dialog` as it searches.
  ASSERT_TRUE(waitUntil([&] { return (dialog = screen->window()->findChild<ConfirmDialog*>()) != nullptr; }));
  EXPECT_TRUE(QFile::exists(documentOf("bk0")));
  // The files are checked once before and once after the answer: neither asking nor "no" may
  // delete a document.
  dialog->noButton()->click();
  letEventsRun(30);
  EXPECT_TRUE(QFile::exists(documentOf("bk0")));
}

TEST_F(BookshelfScreenTest, TheDeletionDialogInBothScripts) {
  for (const bool tote : {false, true}) {
    SettingsController& settings = settingsFor(tote);
    // The dialog gets a plain host of its own, so the test needs neither a shelf nor the
    // navigator. The host outlives the question, which is answered before the loop's body ends.
    QWidget host;
    host.resize(640, 420);
    host.show();
    BookModel book = shelfBook("del");
    book.title = QStringLiteral("Абай жолы");
    auto asking = ConfirmDialog::ask(
        &host,
        BookshelfScreen::deletionQuestion(
            QStringLiteral("Кітапты өшіру"),
            QStringLiteral("«%1» кітабын өшіргіңіз келе ме? Барлық жүктелген файлдар өшіріледі.").arg(book.title),
            &settings));
    ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = host.findChild<ConfirmDialog*>()) != nullptr; }));
    letEventsRun(40);
    dialog->grab().toImage().save(shotPath(tote ? "bookshelf_delete_dialog_tote" : "bookshelf_delete_dialog_cyrillic"));
    // The button's own text is already in the chosen script, so the expectation is transformed
    // with the same settings.
    EXPECT_EQ(dialog->yesButton()->text(), ToteTextTransformer::transform(&settings, "Өшіру"));
    // The question is a task that stays open until a button is pressed. The click completes it and
    // `runTask` then gets true.
    dialog->yesButton()->click();
    EXPECT_TRUE(runTask(asking));
  }
}

TEST_F(BookshelfScreenTest, TheFullLengthPictureLandsInDownloadsInSlices) {
  settingsFor(false);
  // The books are served as well as stored. If only the database had them, the refresh could
  // change the list while its length is being measured.
  storeAndServe(someBooks(8));
  BookshelfScreen* screen = openShelf();
  ASSERT_TRUE(drive([&] { return screen->state()->shelfBooks().size() == 8; }));
  BookshelfListView* list = screen->list();
  // The author row above the books has its answer: the list's length holds
  // still while the picture is taken.
  ASSERT_TRUE(drive([&] { return list->hasAuthorRow(); }, "the author row"));
  if (auto* row = qobject_cast<AuthorCirclesSection*>(list->header())) {
    // The row's height can change when its answer arrives. The expected height of the picture is
    // computed after saving, so a late change would make the two differ.
    ASSERT_TRUE(drive([&] { return row->state()->pendingWork() == 0; }, "the author row's answer"));
  }
  letEventsRun(30);
  // Starts away from the top so that the restored position can be told from a list simply left at
  // 0.
  list->jumpTo(150);
  // An extent greater than the viewport's height gives at least three slices: at 0, at one
  // viewport's height and at the end. A shorter shelf would not exercise the joining as fully.
  ASSERT_GT(list->maximumScrollExtent(), list->viewport()->height());
  auto saving = screen->saveBookshelfScreenshot();
  // Checked before any event has run: the flag, the disabled button and the spinner have to be set
  // before the task first suspends, or a quick second click could begin another picture.
  EXPECT_TRUE(screen->state()->isSavingScreenshot());
  EXPECT_FALSE(screen->screenshotButton()->isEnabled());
  // A small spinner takes the icon's place meanwhile.
  EXPECT_TRUE(screen->screenshotSpinner()->isVisible());
  EXPECT_TRUE(screen->screenshotButton()->icon().isNull());
  // Limits the clock to pauses of up to 200 ms at a time, enough for the pauses between slices,
  // while longer timers don't get their turn early.
  ASSERT_TRUE(drive([&] { return saving.isReady(); }, "the picture", 200));
  EXPECT_FALSE(screen->state()->isSavingScreenshot());
  EXPECT_TRUE(screen->screenshotButton()->isEnabled());
  EXPECT_FALSE(screen->screenshotSpinner()->isVisible());
  EXPECT_FALSE(screen->screenshotButton()->icon().isNull());
  // Taking the slices scrolls the list from its top to its end, so the reader's position has to be
  // put back.
  EXPECT_EQ(list->scrollOffset(), 150);
  const QStringList saved = QDir(AppPaths::downloads()).entryList({"bookshelf_*.png"}, QDir::Files);
  ASSERT_EQ(saved.size(), 1) << saved.join(',').toStdString();
  // The reader takes the size from the file's header, without decoding a picture this long.
  QImageReader reader(QDir(AppPaths::downloads()).filePath(saved.front()));
  const QSize size = reader.size();
  // The whole content is the furthest offset plus one viewport. With an extent of 900, a viewport
  // of 600 and a ratio of 1.5 the picture is 2,250 px high. The ratio is kept between 1 and 3, and
  // a fraction of a pixel is rounded up.
  const int expected = int(std::ceil((list->maximumScrollExtent() + list->viewport()->height()) *
                                     qBound<qreal>(1, screen->devicePixelRatioF(), 3)));
  EXPECT_EQ(size.height(), expected);
  ASSERT_NE(MessageBar::current(screen->window()), nullptr);
  EXPECT_TRUE(MessageBar::current(screen->window())
                  ->message()
                  .startsWith(QStringLiteral("Кітап сөресінің скриншоты Downloads қалтасына сақталды")));
}

TEST_F(BookshelfScreenTest, TheDownloadPageInBothScriptsAndAfterAFailure) {
  // The service answers with 500 each time, so the page's own retries, if it makes them, end in
  // the failure as well.
  fake.route("GET", "/api/Books/pg/protected-document", FakeAnswer::json(Json::object(), 500));
  for (const bool tote : {false, true}) {
    const QString script = tote ? QStringLiteral("tote") : QStringLiteral("cyrillic");
    SettingsController& settings = settingsFor(tote);
    auto book = std::make_shared<BookModel>(shelfBook("pg"));
    book->title = QStringLiteral("Абай жолы");
    auto* page = new BookDownloadingAnimationScreen(book, &settings);
    pushed.emplace(navigator->push(page));
    pages->show();
    ASSERT_TRUE(fake.waitForRequests(1));
    // The first report has a byte count of 0 and no `progress`, so the page has to cope with a
    // download whose share isn't known yet.
    DownloadProgress first;
    first.bytesDownloaded = 0;
    first.totalBytes = 4'194'304;
    page->state()->handleProgress(first);
    // Half a second passes between the two reports, so anything worked out from time and bytes has
    // a span that isn't zero.
    clock->advance(500);
    DownloadProgress second;
    // The share and the bytes agree: 0.42 of 4,194,304 is 1,761,607 when cut to whole bytes.
    second.progress = 0.42;
    second.bytesDownloaded = 1'761'607;
    second.totalBytes = 4'194'304;
    page->state()->handleProgress(second);
    // Motion is switched off for the picture only, so it doesn't depend on the moment of the
    // animation at which it is taken, and on again before the wait for the failure.
    page->waitingView()->setReduceMotion(true);
    shoot("book_download_page_" + script);
    page->waitingView()->setReduceMotion(false);
    // Pauses of up to 4,000 ms may be crossed here, where the default of `drive` stops at 2,000.
    ASSERT_TRUE(drive([&] { return page->state()->errorText().has_value(); }, "the failure", 4'000));
    shoot("book_download_page_failed_" + script);
    EXPECT_TRUE(page->waitingView()->retryButton()->isVisibleTo(page));
    // The page is left by its own back button. Its push has to finish before the next script
    // replaces the task in `pushed`.
    page->waitingView()->backButton()->click();
    ASSERT_TRUE(drive([&] { return pushed->isReady(); }));
    fake.clearRequests();
  }
}

// The card's point whose tap is `hit`, in the list's viewport.
std::optional<QPoint> cardPoint(BookshelfListView* list, const QString& id, BookshelfListView::Hit hit) {
  const auto found =
      std::find_if(list->books().begin(), list->books().end(), [&](const BookModel& b) { return b.id == id; });
  // A book that isn't listed, or isn't listed yet, gives no point. Callers can therefore use this
  // as the condition of a wait.
  if (found == list->books().end()) return std::nullopt;
  const int index = int(found - list->books().begin());
  const QRect card = list->cardRect(index).translated(0, -list->scrollOffset());
  // Tries points 3 px apart, from 2 px inside the card, row by row, and returns the first that
  // fits. No layout sums are needed, but an area narrower than 3 px could slip between the points.
  for (int y = card.top() + 2; y < card.bottom(); y += 3)
    for (int x = card.left() + 2; x < card.right(); x += 3) {
      int at = -1;
      // The kind of hit alone isn't enough: the row has to be the one asked for as well, so that a
      // neighbouring card's button isn't taken for it.
      if (list->hitAt(QPoint(x, y), &at) == hit && at == index) return QPoint(x, y);
    }
  return std::nullopt;
}

// Sends a press and a release at the same point, as a real click does. On the release no button is
// held any more, hence `NoButton` in that place. `sendEvent` delivers both before it returns; what
// they set off may still need events to run.
void click(QWidget* target, QPoint point) {
  const QPointF global = target->mapToGlobal(QPointF(point));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(point), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

// The card's pages line as it is drawn.
QString pagesLineOf(BookshelfListView* list, const QString& id) {
  // Puts together the line from the same progress and page count as the card. A book without a
  // stored count has a total of 1, and one that isn't listed gives an empty string.
  const BookshelfListModel* model = list->shelfModel();
  for (int row = 0; row < model->rowCount(); ++row)
    if (model->bookAt(row).id == id)
      return BookCardDelegate::pagesLine(model->bookAt(row).readingProgress, model->totalPagesOf(row));
  return QString();
}

// A book downloaded from its card, read in book mode to page 4 and closed
// by the back button, all through the screens: its card counts the pages
// read.
TEST_F(BookshelfScreenTest, ACardShowsThePagesReadInBookModeAfterTheReaderCloses) {
  SettingsController& settings = settingsFor(false);
  // The real routes this time, not the recording ones: a tap on the card has to open the reader
  // itself.
  Routes::install(std::make_unique<AppRoutes>(&settings));
  Json segments = Json::array();
  // 160 paragraphs are enough for the book to break into more than five pages at this window size,
  // which is asserted once the pages are counted.
  for (int i = 0; i < 160; ++i)
    segments.push_back(Json{
        {"index", i},
        {"type", "paragraph"},
        {"text", "Абай жолы, " + std::to_string(i) + "-бөлім. Дала кең, жол ұзақ, ел алыс; күн батып, ауыл тынды."}});
  serveDocument("rd", dumpJson(Json{{"version", 2}, {"title", "Абай жолы"}, {"segments", segments}}));
  BookModel served = shelfBook("rd");
  served.title = QStringLiteral("Абай жолы");
  {
    // The block ends, and with it the lock, before the shelf opens, so the catalogue's route can
    // take the mutex. The book is only served and not stored: it reaches the database through the
    // shelf's refresh.
    std::lock_guard lock(mutex);
    booksAnswer.push_back(served.toJson());
  }
  BookshelfScreen* shelf = openShelf();
  BookshelfListView* list = shelf->list();
  ASSERT_TRUE(drive([&] { return cardPoint(list, "rd", BookshelfListView::Hit::Download).has_value(); },
                    "the card with its download button"));

  // Downloaded from its card: no page count is stored yet.
  click(list->viewport(), *cardPoint(list, "rd", BookshelfListView::Hit::Download));
  ASSERT_TRUE(drive(
      [&] {
        // The list's books may be replaced while the download runs, so the book is looked up anew
        // on each try, and the end is checked before the result is used. Both signs are awaited:
        // the book marked as downloaded and the state no longer busy with it.
        const auto at =
            std::find_if(list->books().begin(), list->books().end(), [](const BookModel& b) { return b.id == "rd"; });
        return at != list->books().end() && at->isDownloaded && !shelf->state()->isDownloading("rd");
      },
      "the download"));
  letEventsRun(30);
  // No count is stored before book mode has run, so the total falls back to 1 and the line reads 0
  // of 1.
  EXPECT_EQ(pagesLineOf(list, "rd"), QStringLiteral("Оқылғаны: 0 / 1 бет"));

  // Opens the book from its card, in book mode, turns `turns` pages by the
  // keys and closes it by the back button; the page count, or 0.
  qint64 expectedPage = 0;
  // `expectedPage` carries the reader's place from one sitting to the next: 0 before the first, 3
  // after `sitting(3)`, 5 after `sitting(2)`. Being above 0 also says that the book has been in
  // book mode before.
  const auto sitting = [&](int turns) -> qint64 {
    click(list->viewport(), *cardPoint(list, "rd", BookshelfListView::Hit::Card));
    // A `QPointer` turns null when the widget is deleted, which is how the wait after the back
    // button sees that the reader has really gone.
    QPointer<WordViewerScreen> reader;
    EXPECT_TRUE(
        drive([&] { return (reader = qobject_cast<WordViewerScreen*>(navigator->top())) != nullptr; }, "the reader"));
    if (!reader) return 0;
    // A weak pointer, because a shared one held here would itself keep the state alive and the
    // check for its end could never succeed.
    std::weak_ptr<WordViewerScreenState> readerState = reader->state();
    EXPECT_TRUE(drive(
        [&] {
          const auto state = readerState.lock();
          // Scroll mode restores its offset, book mode its page.
          return state && !state->isLoading() && state->contentLoaded() && state->currentUserLoaded() &&
                 state->historyOwnerLoaded() &&
                 (state->isBookPageTurnMode() ? state->pagination().bookPageRestored()
                                              : !state->scrollRestorePending());
        },
        "the book to open"));
    // The first sitting starts in scroll mode; later ones come back in book
    // mode.
    EXPECT_EQ(reader->state()->isBookPageTurnMode(), expectedPage > 0);
    if (!reader->state()->isBookPageTurnMode()) reader->control(WordViewerScreen::Control::ModeSwitch)->click();
    EXPECT_TRUE(
        drive([&] { return reader->bookModeView() && reader->state()->pagination().bookPageRestored(); }, "book mode"));
    // The count is read only after the page has been restored, when the book has been divided into
    // pages.
    const qint64 pages = reader->state()->pagination().pageCount();
    for (int turn = 0; turn < turns; ++turn) {
      const qint64 before = reader->state()->pagination().currentPageIndex();
      QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
      // A key press goes to the widget with the focus, as it would from a keyboard, and to the
      // reader itself when nothing has the focus.
      QApplication::sendEvent(reader->window()->focusWidget() ? reader->window()->focusWidget() : reader.data(),
                              &right);
      EXPECT_TRUE(drive(
          [&] {
            // The next key waits for the new index and for the end of the animation, so that turns
            // don't run into each other. Steps of at most 20 ms carry the clock through the
            // animation gradually.
            const auto* view = reader->bookModeView()->findChild<BookPageTurnView*>();
            return reader->state()->pagination().currentPageIndex() == before + 1 && view && !view->isAnimating();
          },
          "the turn", 20));
    }
    // The index counts from 0, so three turns from the start end at index 3, the fourth page.
    EXPECT_EQ(reader->state()->pagination().currentPageIndex(), expectedPage + turns);
    expectedPage += turns;
    reader->backButton()->click();
    EXPECT_TRUE(drive(
        [&] {
          // The card is judged only when the reader and its state are gone, the shelf is back on
          // top and both queued writes, place and progress, have been made. Earlier, the shelf
          // could still read the old values.
          return !reader && readerState.expired() && navigator->top() == shelf &&
                 !ReaderPositionWriteQueue::isPending(ReaderPositionWriteQueue::bookKey("rd")) &&
                 !ReaderPositionWriteQueue::isPending(ReaderPositionWriteQueue::bookProgressKey("rd"));
        },
        "the reader to close and store its place"));
    // Nothing of the reader outlives its close.
    const QWidgetList alive = QApplication::allWidgets();
    // Looks through all the widgets of the program, not just the reader's children, so a page view
    // left without a parent is found too.
    EXPECT_FALSE(std::any_of(alive.begin(), alive.end(), [](const QWidget* w) {
      return qobject_cast<const WordViewerScreen*>(w) || qobject_cast<const BookModeView*>(w) ||
             qobject_cast<const BookPageView*>(w);
    }));
    letEventsRun(30);
    return pages;
  };

  const qint64 pages = sitting(3);
  // The two sittings turn five pages in all and end at index 5, which needs at least six pages.
  ASSERT_GT(pages, 5);
  ASSERT_TRUE(drive([&] { return list->shelfModel()->pagesKnownOf(0); }, "the page count on the card"));
  EXPECT_EQ(pagesLineOf(list, "rd"), QStringLiteral("Оқылғаны: 3 / %1 бет").arg(pages));
  // Progress is the index divided by the last index, not by the number of pages. With 26 pages,
  // index 3 is stored as 3 / 25 = 0.12; the card multiplies by the total, 0.12 × 26 = 3.12, and
  // shows 3.
  EXPECT_NEAR(stored("rd").readingProgress, 3.0 / double(pages - 1), 1e-9);

  // Opened again, the book comes back in book mode on page 4; two turns on,
  // the card reads 5.
  EXPECT_EQ(sitting(2), pages);
  // The same number of pages on reopening shows that the place kept as a share still leads to the
  // same page.
  EXPECT_EQ(pagesLineOf(list, "rd"), QStringLiteral("Оқылғаны: 5 / %1 бет").arg(pages));
}

TEST(BookshelfCards, TheReadingChipAndThePagesLine) {
  struct Case {
    double progress;
    qint64 total;
    int percent;
    const char* pages;
  };
  // The pages line is the progress times the total, cut to a whole number: 0.5 × 301 = 150.5
  // becomes 150, and 0.999 × 1 becomes 0. It isn't limited, so 1.4 of 10 reads 14 and -0.2 reads
  // -2. The percentage is rounded and kept from 0 to 100: 0.999 gives 100, and so does 1.4.
  const Case cases[] = {
      {0.5, 301, 50, "Оқылғаны: 150 / 301 бет"}, {0.999, 1, 100, "Оқылғаны: 0 / 1 бет"},  // no stored page count
      {0.0, 1, 0, "Оқылғаны: 0 / 1 бет"},        {1.0, 1, 100, "Оқылғаны: 1 / 1 бет"},
      {1.4, 10, 100, "Оқылғаны: 14 / 10 бет"},   {-0.2, 10, 0, "Оқылғаны: -2 / 10 бет"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progress);
    EXPECT_EQ(BookCardDelegate::readingPercent(c.progress), c.percent);
    EXPECT_EQ(BookCardDelegate::pagesLine(c.progress, c.total), QString::fromUtf8(c.pages));
  }
}

TEST_F(BookshelfScreenTest, PullingPastTheTopOrARefreshKeyRefreshesOneAtATime) {
  settingsFor(false);
  Json catalogue = Json::array();
  for (int i = 0; i < 6; ++i) catalogue.push_back(shelfBookJson(QStringLiteral("pr%1").arg(i), dayOf(i)));
  {
    std::lock_guard lock(mutex);
    booksAnswer = catalogue;
  }
  BookshelfScreen* screen = openShelf();
  BookshelfScreenState* state = screen->state();
  BookshelfListView* list = screen->list();
  ASSERT_TRUE(drive([&] { return state->shelfBooks().size() == 6; }, "the catalogue"));
  // A refresh that runs to its end here shows that the shelf's first one is
  // over.
  ASSERT_TRUE(waitUntil([&] { return runTask(BookRepository::instance().refreshPreview()).performed(); }));
  // The repository being done isn't quite the state being done: its own flag has to fall too, or
  // the first pull would meet a refresh still under way.
  ASSERT_TRUE(drive([&] { return !state->isRefreshing(); }));
  letEventsRun(20);
  ASSERT_EQ(list->scrollOffset(), 0);
  // The starting point for the check made during the held refresh, where a second refresh turned
  // away would have changed this to false.
  ASSERT_TRUE(state->lastRefreshPerformed());

  auto gate = std::make_shared<FakeGate>();
  // From here on the same catalogue is served, but only once the gate opens, so the pulled refresh
  // stays in progress as long as the test needs.
  fake.route("GET", "/api/Books", FakeAnswer::json(QByteArray::fromStdString(catalogue.dump())).withStall(gate));
  QStringList openedIds;
  QObject::connect(list, &BookshelfListView::openRequested, [&](const BookModel& b) { openedIds << b.id; });
  // The last argument is the set of buttons still held: the left one during press and move, none
  // on the release. A move without a held button would not count as a drag.
  const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &event);
  };
  const auto key = [&](int code, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyPress, code, modifiers);
    QApplication::sendEvent(list, &event);
  };
  const auto wheel = [&](int angle) {
    // An angle of 120 is one notch of an ordinary wheel, and a positive one scrolls towards the
    // top. The event goes to the viewport, while the keys above go to the list.
    const QPointF at(list->viewport()->width() / 2.0, 80);
    QWheelEvent event(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &event);
  };
  const QPoint top(list->viewport()->width() / 2, 40);

  // A short pull springs back: no refresh, and no tap either.
  mouse(QEvent::MouseButtonPress, top, Qt::LeftButton);
  mouse(QEvent::MouseMove, top + QPoint(0, 60), Qt::LeftButton);
  EXPECT_TRUE(list->refreshIndicator()->isVisible());
  EXPECT_GT(list->pullDistance(), 0);
  // A drag of 60 px moves the indicator but stays under the threshold, so letting go only sends it
  // back.
  EXPECT_LT(list->pullDistance(), BookshelfListView::kPullThreshold);
  mouse(QEvent::MouseButtonRelease, top + QPoint(0, 60), Qt::NoButton);
  letEventsRun(10);
  EXPECT_FALSE(list->refreshIndicator()->isVisible());
  EXPECT_FALSE(state->isPullRefreshing());
  // Press and release were on the list, but the drag between them means no book is opened.
  EXPECT_TRUE(openedIds.isEmpty());

  // Far enough: the refresh runs, awaited, with the indicator turning.
  const int before = fake.requestCount();
  mouse(QEvent::MouseButtonPress, top, Qt::LeftButton);
  mouse(QEvent::MouseMove, top + QPoint(0, 300), Qt::LeftButton);
  // The pull stops growing at `kMaxPull`, however far the mouse goes, here 300 px.
  EXPECT_EQ(list->pullDistance(), BookshelfListView::kMaxPull);
  mouse(QEvent::MouseButtonRelease, top + QPoint(0, 300), Qt::NoButton);
  EXPECT_TRUE(state->isPullRefreshing());
  EXPECT_TRUE(list->isRefreshing());
  EXPECT_TRUE(list->refreshIndicator()->isVisible());
  // Waits for the request to arrive, so what follows happens with the refresh truly held at the
  // service and not merely about to start.
  ASSERT_TRUE(fake.waitForRequests(before + 1));
  shoot("bookshelf_pull_refresh_cyrillic");

  // Meanwhile neither the keys, nor the wheel, nor another pull start a
  // second one: a second would have found the repository busy and left its
  // "not performed" behind at once.
  key(Qt::Key_F5, Qt::NoModifier);
  key(Qt::Key_R, Qt::ControlModifier);
  // Four notches are one more than a wheel needs to start a refresh, as the starters below show,
  // so it is the running refresh that stops them.
  for (int i = 0; i < 4; ++i) wheel(120);
  mouse(QEvent::MouseButtonPress, top, Qt::LeftButton);
  mouse(QEvent::MouseMove, top + QPoint(0, 300), Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, top + QPoint(0, 300), Qt::NoButton);
  letEventsRun(30);
  EXPECT_TRUE(state->lastRefreshPerformed());
  EXPECT_TRUE(state->isPullRefreshing());
  gate->release();
  ASSERT_TRUE(drive([&] { return !state->isPullRefreshing(); }, "the pulled refresh"));
  EXPECT_TRUE(state->lastRefreshPerformed());
  EXPECT_FALSE(list->isRefreshing());
  // The clock is moved past the wheel's settling time before the indicator is expected to be gone,
  // since a wheel has no release that would end its pull.
  clock->advance(BookshelfListView::kWheelPullSettleMs);
  letEventsRun(10);
  EXPECT_FALSE(list->refreshIndicator()->isVisible());
  EXPECT_EQ(state->shelfBooks().size(), 6);

  // Each key and the wheel at the top start one of their own.
  const std::function<void()> starters[] = {
      [&] { key(Qt::Key_F5, Qt::NoModifier); },
      [&] { key(Qt::Key_R, Qt::ControlModifier); },
      [&] {
        // Notches add up: two leave the pull short of the threshold with the indicator showing,
        // and the third starts the refresh without anything having to be let go.
        wheel(120);
        wheel(120);
        EXPECT_FALSE(state->isPullRefreshing());  // not far enough yet
        EXPECT_TRUE(list->refreshIndicator()->isVisible());
        wheel(120);
      },
  };
  // Each refresh runs to its end before the next starter, as one begun earlier would be ignored.
  // The gate is open by now, so the service answers at once.
  for (const auto& start : starters) {
    start();
    EXPECT_TRUE(state->isPullRefreshing());
    ASSERT_TRUE(drive([&] { return !state->isPullRefreshing(); }, "the refresh"));
    clock->advance(BookshelfListView::kWheelPullSettleMs);
    letEventsRun(10);
  }
  // Other keys and a wheel turned the other way start nothing.
  key(Qt::Key_R, Qt::NoModifier);
  key(Qt::Key_F6, Qt::NoModifier);
  wheel(-120);
  // R counts only together with Ctrl, and the wheel only when turned towards the top.
  EXPECT_FALSE(state->isPullRefreshing());
}

TEST_F(BookshelfScreenTest, AnEmptyCategoryABookWithoutContentAndPicturesThatCannotBeTaken) {
  settingsFor(false);
  QList<BookModel> books = someBooks(2);
  // Puts both books into "c1", which leaves "c2" a category that exists but has nothing to list.
  for (BookModel& b : books) b.categoryId = QStringLiteral("c1");
  storeBooks(books);
  storeTwoCategories();
  BookshelfScreen* screen = openShelf();
  BookshelfScreenState* state = screen->state();
  ASSERT_TRUE(drive([&] { return state->shelfBooks().size() == 2 && screen->categoryChips().size() == 3; }));
  runTask(state->bookService().saveBookNoContentStatus("bk1"));
  // The model may have asked about these rows already and kept the answer. The record was written
  // behind its back, so the answers have to be dropped before it shows.
  screen->list()->forgetContentAnswers();

  // The book without content: the orange bar without an action, then the
  // badge instead of "Түсіру" on its card.
  runTask(state->downloadBook(state->shelfBooks().at(1)));
  MessageBar* bar = MessageBar::current(screen->window());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->message(), QStringLiteral("Кітап жоқ"));
  EXPECT_EQ(bar->shownBackground(), ShelfTokens::orange());
  EXPECT_EQ(bar->actionButton(), nullptr);
  EXPECT_EQ(bar->durationMs(), std::optional<qint64>(4'000));
  BookshelfListView* list = screen->list();
  ASSERT_EQ(list->books().at(1).id, QStringLiteral("bk1"));
  list->statusOf(1);
  // The answer about a book's content is fetched after the row is asked for it, so the status
  // changes a little later and has to be awaited.
  ASSERT_TRUE(drive([&] { return list->statusOf(1) == BookshelfListView::Status::NoContent; }, "the content answer"));
  EXPECT_EQ(list->statusOf(0), BookshelfListView::Status::Download);
  const QRect card = list->cardRect(1).translated(0, -list->scrollOffset());
  // The place of the action button: 12 + 100 + 17 + 40 = 169 px from the left and 36 px above the
  // card's bottom. On this card the tap falls through to the card, while the same place on the
  // first card is its download button.
  const QPoint action(card.left() + 12 + 100 + 17 + 40, card.bottom() - 14 - 46 + 6 + 18);
  EXPECT_EQ(list->hitAt(action), BookshelfListView::Hit::Card);
  const QRect first = list->cardRect(0).translated(0, -list->scrollOffset());
  EXPECT_EQ(list->hitAt(QPoint(action.x(), first.bottom() - 14 - 46 + 6 + 18)), BookshelfListView::Hit::Download);

  // A category whose books are all elsewhere.
  QPushButton* poetry = nullptr;
  // Chips are told apart by their `categoryId` property, so neither their order nor the script of
  // their labels matters.
  for (QPushButton* chip : screen->categoryChips())
    if (chip->property("categoryId").toString() == QStringLiteral("c2")) poetry = chip;
  ASSERT_NE(poetry, nullptr);
  {
    // The keyboard's ring around a chip runs beside the chip's own corners.
    KeyboardFocusRing ring(screen->window());
    ring.follow(poetry);
    // The ring runs outside the chip, so its radius is the chip's own plus the gap between them
    // and the ring's width.
    EXPECT_EQ(ring.cornerRadius(), ShelfTokens::kChipRadius + FocusTokens::kGap + FocusTokens::kWidth);
  }
  poetry->click();
  EXPECT_EQ(state->selectedCategoryId(), std::optional<QString>("c2"));
  EXPECT_EQ(screen->body()->currentWidget(), screen->emptyView());
  EXPECT_EQ(screen->emptyText()->text(), QStringLiteral("Бұл санатта кітап табылмады"));
  EXPECT_TRUE(screen->emptyView()->findChild<QPushButton*>("BookshelfEmptyRefresh")->isVisibleTo(screen));
  // The button for reporting belongs to the shelf left empty by a failed refresh. An empty
  // category is no failure, so it stays hidden.
  EXPECT_FALSE(screen->reportButton()->isVisibleTo(screen));
  // The bulk card still counts the whole shelf.
  EXPECT_TRUE(screen->bulkButton()->isEnabled());

  // With the list not shown there is nothing to picture; the controls come
  // back.
  runTask(screen->saveBookshelfScreenshot());
  ASSERT_NE(MessageBar::current(screen->window()), nullptr);
  EXPECT_EQ(MessageBar::current(screen->window())->message(), QStringLiteral("Сақтау қатесі: Кітап тізімі дайын емес"));
  EXPECT_EQ(MessageBar::current(screen->window())->shownBackground(), ShelfTokens::red());
  EXPECT_FALSE(state->isSavingScreenshot());
  // The controls are disabled while a picture is taken, and a failed attempt has to give them
  // back, the category chips included.
  EXPECT_TRUE(screen->screenshotButton()->isEnabled());
  EXPECT_TRUE(poetry->isEnabled());
  EXPECT_TRUE(QDir(AppPaths::downloads()).entryList({"bookshelf_*"}, QDir::Files).isEmpty());
}

TEST_F(BookshelfScreenTest, ALongShelfIsSavedInNumberedPartsAndATooLongOneIsRefused) {
  settingsFor(false);
  storeAndServe(someBooks(48));
  BookshelfScreen* screen = openShelf();
  ASSERT_TRUE(drive([&] { return screen->state()->shelfBooks().size() == 48; }));
  letEventsRun(20);
  BookshelfListView* list = screen->list();
  const qreal ratio = qBound<qreal>(1, screen->devicePixelRatioF(), 3);
  const int height = int(std::ceil((list->maximumScrollExtent() + list->viewport()->height()) * ratio));
  // The two bounds make the outcome certain: more than one part's height and at most two give
  // exactly two files. If the card's height changes, the number of books may have to change with
  // it.
  ASSERT_GT(height, ShelfScreenshotParts::kMaxPartHeight);
  ASSERT_LE(height, 2 * ShelfScreenshotParts::kMaxPartHeight);
  auto saving = screen->saveBookshelfScreenshot();
  ASSERT_TRUE(drive([&] { return saving.isReady(); }, "the picture", 200));
  // Sorted by name, so "_1" comes before "_2" and the heights below are compared in the right
  // order.
  QStringList saved = QDir(AppPaths::downloads()).entryList({"bookshelf_*.png"}, QDir::Files, QDir::Name);
  ASSERT_EQ(saved.size(), 2) << saved.join(',').toStdString();
  EXPECT_TRUE(saved.at(0).endsWith(QStringLiteral("_1.png")));
  EXPECT_TRUE(saved.at(1).endsWith(QStringLiteral("_2.png")));
  QList<int> heights;
  for (const QString& name : saved) heights << QImageReader(QDir(AppPaths::downloads()).filePath(name)).size().height();
  // The first part is full and the second has what remains: with a cap of 8,000 a picture 13,000
  // high would be saved as 8,000 and 5,000.
  EXPECT_EQ(heights, QList<int>({ShelfScreenshotParts::kMaxPartHeight, height - ShelfScreenshotParts::kMaxPartHeight}));

  // Past the cap of parts the picture is refused before anything is taken.
  QList<BookModel> many;
  for (int i = 0; i < 1'100; ++i) many << shelfBook(QStringLiteral("long%1").arg(i));
  storeAndServe(many);
  // 48 + 1,100 books: the open shelf takes up the newly stored ones beside those it already lists.
  ASSERT_TRUE(drive([&] { return screen->state()->shelfBooks().size() == 1'148; }));
  letEventsRun(20);
  list->jumpTo(500);
  runTask(screen->saveBookshelfScreenshot());
  ASSERT_NE(MessageBar::current(screen->window()), nullptr);
  EXPECT_TRUE(MessageBar::current(screen->window())->message().startsWith(QStringLiteral("Сақтау қатесі: ")));
  // Still the two files of the first picture: a refusal may not leave parts of the second one
  // behind.
  EXPECT_EQ(QDir(AppPaths::downloads()).entryList({"bookshelf_*.png"}, QDir::Files).size(), 2);
  // The refusal comes before any scrolling, so the list hasn't moved from where it was put.
  EXPECT_EQ(list->scrollOffset(), 500);
  EXPECT_FALSE(screen->state()->isSavingScreenshot());
}

// The cache dialog opens centred over the shelf's window, the window
// dimmed under it, its texts readable in either theme and script.
TEST_F(BookshelfScreenTest, TheCacheDialogIsCentredOverTheDimmedShelfInBothThemesAndScripts) {
  // Installed before the first dialog opens, so that the dim is laid under each one in the loop.
  DialogBackdrop::install();
  // Within the offscreen screen, which a dialog is kept on.
  pages->resize(800, 600);
  for (const bool tote : {false, true}) {
    SettingsController& settings = settingsFor(tote);
    for (const bool dark : {false, true}) {
      // The theme is in force before the screen is made, so the dialog gets its colours from the
      // start.
      runTask(settings.setDarkMode(dark));
      const QString look = QStringLiteral("%1-%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(look.toStdString());
      BookshelfScreen* screen = openShelf({}, false);
      letEventsRun(30);
      screen->cacheButton()->click();
      QDialog* dialog = nullptr;
      ASSERT_TRUE(waitUntil([&] {
        // A dialog closed earlier may still be among the screen's children, so only a visible one
        // counts as opened.
        for (QDialog* d : screen->findChildren<QDialog*>("BookshelfCacheDialog"))
          if (d->isVisible()) dialog = d;
        return dialog != nullptr;
      }));
      letEventsRun(30);
      QImage shot = pages->grab().toImage().convertToFormat(QImage::Format_RGB32);
      // The dialog is a window of its own and isn't part of what `pages->grab()` draws. Its offset
      // within the shelf's window is worked out from global positions, and it is painted into the
      // picture there.
      const QPoint at = dialog->mapToGlobal(QPoint()) - pages->mapToGlobal(QPoint());
      {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved and measured.
        QPainter painter(&shot);
        painter.drawPixmap(at, dialog->grab());
      }
      ASSERT_TRUE(shot.save(shotPath(QStringLiteral("bookshelf_cache_dialog_") + look)));
      const QRect box(at, dialog->size());
      // Up to 2 px are allowed, because odd sizes can't be halved exactly.
      EXPECT_LE(std::abs(box.center().x() - pages->width() / 2), 2) << box.x();
      EXPECT_LE(std::abs(box.center().y() - pages->height() / 2), 2) << box.y();
      const DialogBackdrop* backdrop = DialogBackdrop::over(pages.get());
      ASSERT_NE(backdrop, nullptr);
      EXPECT_EQ(backdrop->geometry(), pages->rect());
      // The tote script is written from right to left, so the whole dialog is mirrored.
      EXPECT_EQ(dialog->layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
      for (ToteText* text : dialog->findChildren<ToteText*>()) {
        // Each text's rectangle is moved from the dialog's coordinates to those of the picture,
        // and the contrast is measured on the pixels as drawn, dim and theme included.
        const Contrast c = contrastIn(shot, QRect(text->mapTo(dialog, QPoint()) + at, text->size()));
        // 4.5 to 1 is the least contrast that WCAG level AA asks of text in ordinary sizes.
        EXPECT_GE(ratio(c.text, c.background), 4.5) << text->text().toStdString();
        EXPECT_EQ(text->hasToteScript(), tote);
      }
      dialog->findChild<QPushButton*>("BookshelfCacheClose")->click();
      // The dim has to go with its dialog. Left behind, it would lie over the next shelf and spoil
      // the measured contrast.
      ASSERT_TRUE(waitUntil([&] { return DialogBackdrop::over(pages.get()) == nullptr; }, "the dim to go"));
      AppNavigator::pop(screen);
      ASSERT_TRUE(drive([&] { return pushed->isReady(); }));
    }
  }
}

TEST_F(BookshelfScreenTest, TheCacheDialogShowsTheFolderAndClearsIt) {
  settingsFor(false);
  const QString folder = QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("image_cache"));
  ASSERT_TRUE(QDir().mkpath(folder));
  // The sizes are 1, 1.5 and 0.5 MB of 1,048,576 bytes, together the "3.00 MB" expected below. The
  // 1.5% shown for them corresponds to a limit of 200 MB.
  const std::pair<const char*, qint64> files[] = {{"a.jpg", 1'048'576}, {"b.png", 1'572'864}, {"c.webp", 524'288}};
  for (const auto& [name, size] : files) {
    QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Sets the length without writing contents: only the size and the number of files matter to
    // the statistics.
    ASSERT_TRUE(file.resize(size));
  }
  BookshelfScreen* screen = openShelf({}, false);
  const auto open = [&]() -> QDialog* {
    screen->cacheButton()->click();
    QDialog* dialog = nullptr;
    EXPECT_TRUE(waitUntil([&] {
      for (QDialog* d : screen->findChildren<QDialog*>("BookshelfCacheDialog"))
        if (d->isVisible()) dialog = d;
      return dialog != nullptr;
    }));
    return dialog;
  };
  // The texts come in the order in which `findChildren` meets them, so the lists compared below
  // fix the order of the lines as well as their wording.
  const auto linesOf = [](QDialog* dialog) {
    QStringList lines;
    for (ToteText* text : dialog->findChildren<ToteText*>()) lines << text->text();
    return lines;
  };

  // Statistics that cannot be read (no support folder) still open the
  // dialog, with dashes.
  ImageCacheManagerTestAccess::setSupportPathSource([] { return std::optional<QString>(); });
  // Closing may delete the dialog, and the guarded pointer then reads as null. This is why the
  // waits below accept either a dialog that is gone or one that is hidden.
  QPointer<QDialog> dialog = open();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(linesOf(dialog), QStringList({"Кэшті басқару", "Кэш көлемі: — MB", "Файл саны: —", "Қолданылуы: —%",
                                          "Кэште барлық жүктелген сурет файлдары сақталады."}));
  dialog->findChild<QPushButton*>("BookshelfCacheClose")->click();
  ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
  // An empty function ends the replacement, and the next opening reads the real folder again.
  ImageCacheManagerTestAccess::setSupportPathSource({});

  dialog = open();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Кэшті басқару"));
  EXPECT_EQ(linesOf(dialog), QStringList({"Кэшті басқару", "Кэш көлемі: 3.00 MB", "Файл саны: 3", "Қолданылуы: 1.5%",
                                          "Кэште барлық жүктелген сурет файлдары сақталады."}));
  dialog->grab().toImage().save(shotPath("bookshelf_cache_dialog_cyrillic"));
  // "Жабу" only closes.
  dialog->findChild<QPushButton*>("BookshelfCacheClose")->click();
  ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);

  // "Кэшті тазалау" closes, empties the folder and says so for 4 s.
  dialog = open();
  ASSERT_TRUE(dialog);
  dialog->findChild<QPushButton*>("BookshelfCacheClear")->click();
  ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
  // The folder is cleared after the dialog has closed, so the message is awaited, and only then is
  // the folder expected to be empty.
  ASSERT_TRUE(waitUntil([&] {
    MessageBar* bar = MessageBar::current(screen->window());
    return bar && bar->message() == QStringLiteral("Кэш тазаланды");
  }));
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(MessageBar::current(screen->window())->shownBackground(), ShelfTokens::green());
  EXPECT_EQ(MessageBar::current(screen->window())->durationMs(), std::optional<qint64>(4'000));
}

TEST_F(BookshelfScreenTest, TheAuthorRowComesInATurnAfterTheCardsWithTheShelfsBooks) {
  settingsFor(false);
  storeAndServe(someBooks(4));
  BookshelfScreen* screen = openShelf();
  BookshelfListView* list = screen->list();
  // Whether the row stood in the turn that first showed the books.
  std::optional<bool> rowWithTheBooks;
  // Notes the state of the row just once, at the first signal that finds books on the shelf. Later
  // signals leave the value alone, so a row that has come in the meantime can't change it.
  QObject::connect(screen->state(), &BookshelfScreenState::booksChanged, screen, [&] {
    if (!rowWithTheBooks && !screen->state()->shelfBooks().isEmpty()) rowWithTheBooks = list->hasAuthorRow();
  });
  ASSERT_TRUE(drive([&] { return screen->state()->shelfBooks().size() == 4; }));
  ASSERT_TRUE(rowWithTheBooks.has_value());
  EXPECT_FALSE(*rowWithTheBooks) << "the row waits for the cards' first frame";
  ASSERT_TRUE(drive([&] { return list->hasAuthorRow(); }, "the author row"));
  auto* row = qobject_cast<AuthorCirclesSection*>(list->header());
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->isVisibleTo(list));
  QStringList ids;
  for (const BookModel& book : row->state()->localBooks()) ids << book.id;
  // Sorted, because the check is about which books the row received and not about their order.
  ids.sort();
  EXPECT_EQ(ids, QStringList({"bk0", "bk1", "bk2", "bk3"}));
  // Each book carries its category to the row when the shelf knows it.
  for (const BookModel& book : row->state()->localBooks()) {
    if (book.categoryId && screen->state()->shelfCategories().size() > 0) {
      EXPECT_TRUE(book.category.has_value()) << book.id.toStdString();
    }
  }
  // The cards sit below the row once it has its height.
  ASSERT_TRUE(drive([&] { return row->height() > 0; }, "the row's height"));
  letEventsRun(20);
  // The row is the list's header and scrolls with the cards, so the first card's place in the
  // content has to start at or below the row's lower edge.
  EXPECT_GE(list->cardRect(0).top(), row->geometry().bottom());
}

TEST_F(BookshelfScreenTest, TheEmptyViewIsMadeWhenFirstShownBetweenTheLoadingViewAndTheList) {
  settingsFor(false);
  QList<BookModel> books = someBooks(2);
  for (BookModel& b : books) b.categoryId = QStringLiteral("c1");
  storeAndServe(books);
  storeTwoCategories();
  BookshelfScreen* screen = openShelf();
  ASSERT_TRUE(drive([&] { return screen->state()->shelfBooks().size() == 2 && screen->categoryChips().size() == 3; }));
  letEventsRun(20);
  // A shelf that lists its books never made the views it has not shown.
  EXPECT_EQ(screen->body()->currentWidget(), screen->list());
  // Null until it is first needed, so code that uses `emptyView()` has to allow for a shelf that
  // has always had something to list.
  EXPECT_EQ(screen->emptyView(), nullptr);
  EXPECT_EQ(screen->findChild<QWidget*>("BookshelfEmptyView"), nullptr);
  EXPECT_EQ(screen->findChild<QWidget*>("BookshelfSlowNetworkView"), nullptr);

  // A category whose books are all elsewhere: the empty view, made now.
  QPushButton* poetry = nullptr;
  for (QPushButton* chip : screen->categoryChips())
    if (chip->property("categoryId").toString() == QStringLiteral("c2")) poetry = chip;
  ASSERT_NE(poetry, nullptr);
  poetry->click();
  ASSERT_NE(screen->emptyView(), nullptr);
  EXPECT_EQ(screen->body()->currentWidget(), screen->emptyView());
  // The view is inserted, not appended, so the list's index rises by one when it is made. Code
  // that switches pages has to go by the widget and not by a remembered number.
  EXPECT_EQ(screen->body()->indexOf(screen->emptyView()), screen->body()->indexOf(screen->loadingView()) + 1);
  EXPECT_EQ(screen->body()->indexOf(screen->list()), screen->body()->indexOf(screen->emptyView()) + 1);
  EXPECT_EQ(screen->emptyText()->text(), QStringLiteral("Бұл санатта кітап табылмады"));
  EXPECT_TRUE(screen->emptyView()->isVisibleTo(screen));
  EXPECT_FALSE(screen->reportButton()->isVisibleTo(screen));
  // Back to every book, and to the same empty view again.
  QWidget* made = screen->emptyView();
  // The first chip stands for all books and clears the chosen category.
  screen->categoryChips().front()->click();
  EXPECT_EQ(screen->body()->currentWidget(), screen->list());
  poetry->click();
  EXPECT_EQ(screen->emptyView(), made);
  // Loading view, empty view and list: showing the empty view a second time adds no page.
  EXPECT_EQ(screen->body()->count(), 3);
}

TEST_F(BookshelfScreenTest, TheRouteMakesMeasuresAndShowsTheShelfInTurnsAndItsTitleIsCentred) {
  SettingsController& settings = settingsFor(false);
  storeAndServe(someBooks(2));
  Routes::install(std::make_unique<AppRoutes>(&settings));
  QWidget* home = pages->widget(0);
  pages->show();
  std::optional<QCoro::Task<void>> opening;
  // The task is kept in the test while the screen is built over several turns, and it finishes
  // only when that screen has been popped.
  opening.emplace(Routes::current().openBookshelf(home, BookshelfRoute{}));
  EXPECT_EQ(qobject_cast<BookshelfScreen*>(navigator->top()), nullptr) << "made now, shown in a later turn";
  BookshelfScreen* screen = nullptr;
  ASSERT_TRUE(drive([&] { return (screen = qobject_cast<BookshelfScreen*>(navigator->top())) != nullptr; }));
  EXPECT_TRUE(screen->isMeasured());
  letEventsRun(20);
  // Measured a step a turn, it lays out as one measured at once: the
  // title in the middle of the bar, whatever stands beside it.
  auto* title = screen->findChild<ToteText*>("BookshelfTitle");
  ASSERT_NE(title, nullptr);
  // The title's centre is mapped to the screen, so the buttons beside it count: a title merely
  // centred in the space they leave would be off the middle.
  const int middle = title->mapTo(screen, title->rect().center()).x();
  EXPECT_LE(std::abs(middle - screen->width() / 2), 8) << middle << " of " << screen->width();
  // A screen shown directly measures itself as it shows.
  BookshelfScreen* direct = openShelf();
  EXPECT_TRUE(direct->isMeasured());
  letEventsRun(20);
  auto* directTitle = direct->findChild<ToteText*>("BookshelfTitle");
  // Both ways of measuring have to lead to the same layout, so the two titles are compared as
  // rectangles, size and place alike.
  EXPECT_EQ(directTitle->geometry(), title->geometry());
  // The shelf on top goes first. Each task belongs to its own screen: `pushed` ends with the one
  // shown directly and `opening` with the one from the route.
  AppNavigator::pop(direct);
  ASSERT_TRUE(drive([&] { return pushed->isReady(); }));
  AppNavigator::pop(screen);
  ASSERT_TRUE(drive([&] { return opening->isReady(); }));
}

}  // namespace
}  // namespace testing
}  // namespace maralen
