// The bookshelf screen and the download page drawn offscreen in both
// scripts. The pictures go where MARALEN_SCREENSHOT_DIR points (else into
// the test's temporary folder) to be looked at; the tests check what can be
// measured: which view is shown, the labels, the slices of the full-length
// picture and where it is saved.
#include "screens/bookshelf_screen.h"
#include "screens/book_downloading_animation_screen.h"
#include "screens/bookshelf_list_view.h"

#include "bookshelf_fixture.h"
#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "storage/prefs_store.h"
#include "theme/app_theme.h"
#include "widgets/app_navigator.h"
#include "widgets/book_download_waiting_view.h"
#include "widgets/gradient_widgets.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImageReader>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

namespace maralen::testing {
namespace {

// The name comes without a suffix. A second picture with the same name overwrites the first, so
// the callers add the script to names used in both rounds.
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// Noon UTC, as many days after 1 January 2024 as given. someBooks passes count - i, so a higher
// index means an older book.
QString dayOf(int day) {
  return QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC).addDays(day).toString(Qt::ISODate);
}

TEST(ShelfScreenshotParts, SlicesCoverTheListAndPartsStayUnderTheCap) {
  EXPECT_EQ(ShelfScreenshotParts::sliceOffsets(0, 600), QList<int>({0}));              // one viewport high
  // The first number is how far the list can scroll, the second the viewport height: 900 + 600 =
  // 1,500 px of content. The last slice starts at the end of the scroll range and overlaps the one
  // before by 300 px. With 1,200 the steps meet the end exactly, and it is not listed twice.
  EXPECT_EQ(ShelfScreenshotParts::sliceOffsets(900, 600), QList<int>({0, 600, 900}));  // 2.5 viewports
  EXPECT_EQ(ShelfScreenshotParts::sliceOffsets(1200, 600), QList<int>({0, 600, 1200}));
  // A viewport without height gives no slices, since steps of 0 would never reach the end.
  EXPECT_TRUE(ShelfScreenshotParts::sliceOffsets(100, 0).isEmpty());

  // 20,000 px in slices of 3,000: three parts, the last cropped to what
  // was pasted, every pixel row from its slice.
  ShelfScreenshotParts parts(40, 20'000);
  EXPECT_EQ(parts.partCount(), 3);
  // Seven slices start at 0, 3,000 and so on up to 18,000, the last one only 1,000 px high. Each
  // has a hue of its own, 40 degrees from the next, so a pixel tells which slice it came from.
  for (int y = 0; y < 19'000; y += 3'000) {
    QImage slice(40, std::min(3'000, 19'000 - y), QImage::Format_ARGB32_Premultiplied);
    slice.fill(QColor::fromHsv((y / 3'000) * 40, 200, 200));
    parts.paste(slice, y);
  }
  const QList<QByteArray> pngs = parts.finish();
  ASSERT_EQ(pngs.size(), 3);
  QList<int> heights;
  for (const QByteArray& png : pngs) heights << QImage::fromData(png, "PNG").height();
  EXPECT_EQ(heights, QList<int>({8'000, 8'000, 3'000}));
  // The edge between the first two parts, y 8,000, cuts through the third slice, so paste has to
  // divide that slice between them. Row 0 of this part must still show hue 80, and row 1,000,
  // which is y 9,000, hue 120. PNG is lossless, so the colours can be compared exactly.
  const QImage second = QImage::fromData(pngs.at(1), "PNG");
  // y 8000 lies in the slice from 6000, y 9000 in the one from 9000.
  EXPECT_EQ(second.pixelColor(5, 0).rgb(), QColor::fromHsv(2 * 40, 200, 200).rgb());
  EXPECT_EQ(second.pixelColor(5, 1'000).rgb(), QColor::fromHsv(3 * 40, 200, 200).rgb());
}

// Puts real screens on a navigator over an offscreen stack of pages, on top of the fakes of the
// base fixture. A test calls settingsFor first, fills the database, then openShelf, and pops the
// page before it opens the next.
class BookshelfScreenTest : public BookshelfTest {
 protected:
  void SetUp() override {
    BookshelfTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    // Without the font the pictures would be drawn with a substitute. A fatal failure in SetUp
    // also keeps the test body from running.
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    AppTheme::light().applyTo(*qApp);
    pages = std::make_unique<QStackedWidget>();
    // The fixed size keeps the layout, and with it the measured positions and the pictures, the
    // same from run to run.
    pages->resize(1280, 720);
    navigator = std::make_unique<AppNavigator>(pages.get());
    // An empty first page lies under everything, so that popping the tested screen has a page to
    // return to. The stack owns it.
    pages->addWidget(new QWidget);
  }
  void TearDown() override {
    // The navigator works on the stack through a plain pointer, so it goes first. The events are
    // settled while the fakes of the base class still exist.
    navigator.reset();
    pages.reset();
    settle();
    BookshelfTest::TearDown();
  }
  SettingsController& settingsFor(bool tote) {
    // The script has to be stored before the controller is made, because the controller reads it
    // while loading.
    runTask(PrefsStore(prefs).setBool(QStringLiteral("global_useToteScript"), tote));
    auto controller = std::make_unique<SettingsController>(
        std::make_shared<SignedOutSettingsAccount>(),
        [](bool) -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(QStringLiteral("KZ")); });
    // The reference is taken before the pointer is moved away; the object itself stays where it
    // is. Each call installs a new controller, so the tests take the new reference in every round.
    SettingsController& settings = *controller;
    SettingsController::useInstanceForTests(std::move(controller));
    // Loading is asynchronous. A screen opened before it ends could still be drawn in the wrong
    // script.
    EXPECT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
    return settings;
  }
  BookshelfScreen* openShelf(BookshelfParams params = {}, bool watch = true) {
    BookshelfSeams seams;
    // Passing false for watch leaves the shelf without any answer from the repository, which is
    // how the loading view is held on screen.
    seams.watchRepository = watch;
    seams.recommendations = recommendations;
    seams.journey = journey;
    auto* screen = new BookshelfScreen(std::move(params), seams);
    // The task is kept because it becomes ready when the page is popped. Storing a new one
    // destroys the old, so the tests wait for pushed->isReady() before they open another page, and
    // no longer use the screen pointer after that.
    pushed.emplace(navigator->push(screen));
    pages->show();
    return screen;
  }
  QImage shoot(const QString& name) {
    // Pending layout and paint events have to run before the grab, or the picture could show an
    // earlier state.
    letEventsRun(40);
    const QImage picture = pages->grab().toImage();
    picture.save(shotPath(name));
    return picture;
  }
  QList<BookModel> someBooks(int count) {
    QList<BookModel> books;
    const QStringList titles = {"Абай жолы",       "Қан мен тер", "Көшпенділер", "Ақбілек",
                                "Менің атым Қожа", "Ұлпан",       "Қараш-Қараш", "Бақытсыз Жамал"};
    for (int i = 0; i < count; ++i) {
      // bk0 gets the latest date, so the shelf, newest first, keeps the order of the indexes. Even
      // indexes belong to c1 and odd ones to c2.
      BookModel book = shelfBook(QStringLiteral("bk%1").arg(i), dayOf(count - i), i % 2 ? "c2" : "c1");
      book.title = titles.at(i % titles.size());
      // No such file exists, but a path that is set makes the book count as ready to show, so the
      // stored list appears without waiting for covers.
      book.localCoverPath = QStringLiteral("/none/bk%1.jpg").arg(i);
      books << book;
    }
    return books;
  }

  std::unique_ptr<QStackedWidget> pages;
  std::unique_ptr<AppNavigator> navigator;
  std::optional<QCoro::Task<std::optional<QVariant>>> pushed;
};

TEST_F(BookshelfScreenTest, TheShelfLoadingSlowAndEmptyInBothScripts) {
  // The catalogue never answers here: the shelf waits on its own.
  auto gate = std::make_shared<FakeGate>();
  // The route is set once and stays stalled through both rounds, so every change of view comes
  // from the clock or from the test itself.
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
      // The refresh has to start before the clock moves on. The hint is counted from it, so a
      // refresh starting later would push the hint beyond the time checked.
      letEventsRun(20);
      clock->advance(BookshelfScreenState::kSlowNetworkMs);
      EXPECT_TRUE(screen->state()->showSlowNetworkHint());
      // The slow-network view is no page of its own: the same loading widget stays current and
      // only the hint flag changes.
      EXPECT_EQ(screen->body()->currentWidget(), screen->loadingView());
      shoot("bookshelf_slow_network_" + script);
      AppNavigator::pop(screen);
      ASSERT_TRUE(drive([&] { return pushed->isReady(); }));
    }
    // Empty after an offline refresh: the offline text and the report.
    {
      BookshelfScreen* screen = openShelf();
      ASSERT_TRUE(drive([&] { return !screen->state()->isLoading(); }));
      // The result is handed over directly because the stalled catalogue would never give one. It
      // is applied only once: a second such result in a row would start the automatic storage
      // reset.
      screen->state()->applyRefreshResult(RefreshResult(true, false, std::make_exception_ptr(AppError("offline"))));
      EXPECT_EQ(screen->body()->currentWidget(), screen->emptyView());
      EXPECT_EQ(screen->emptyText()->text(), QStringLiteral("Оффлайн. Бұрын жүктелген дерек жоқ."));
      // isVisibleTo asks whether the button would show if the screen did, so the answer does not
      // depend on the window itself.
      EXPECT_TRUE(screen->reportButton()->isVisibleTo(screen));
      EXPECT_FALSE(screen->bulkButton()->isEnabled());
      shoot("bookshelf_empty_" + script);
      AppNavigator::pop(screen);
      ASSERT_TRUE(drive([&] { return pushed->isReady(); }));
    }
  }
  // The stalled answers are let go and given time to end while the shelf's surroundings still
  // exist.
  gate->release();
  letEventsRun(50);
}

TEST_F(BookshelfScreenTest, AFilledShelfWithCardsJobsAndADownloadInBothScripts) {
  QList<BookModel> books = someBooks(6);
  books[0].isDownloaded = true;
  books[0].readingProgress = 0.5;
  // The document exists on disk too, so bk0 is downloaded in the files as well as in the database.
  writeBytes(documentOf("bk0"), "[]");
  runTask(PrefsStore(prefs).setInt(QStringLiteral("total_pages_bk0"), 301));
  storeBooks(books);
  BookLocalUpdate progress;
  progress.readingProgress = 0.5;
  runTask(BookRepository::instance().updateBookLocalState("bk0", progress));
  BookCategory c1;
  c1.id = "c1";
  c1.name = "Роман";
  BookCategory c2 = c1;
  c2.id = "c2";
  c2.name = "Поэзия";
  runTask(BookLocalDb::instance().upsertCategories({c1, c2}));
  // A job that stopped at 12 of 25 images is unfinished and so stays among the shelf's jobs.
  // Without one the banner would have nothing to show.
  TransferJob job;
  job.id = "book_images_bk0";
  job.type = "book_images";
  job.bookId = QStringLiteral("bk0");
  job.total = 25;
  job.completed = 12;
  job.status = "stalled";
  runTask(BookRepository::instance().upsertJob(job));
  auto gate = std::make_shared<FakeGate>();
  // Holding back this document keeps the download of bk2 in progress for as long as the picture
  // needs.
  fake.route("GET", "/api/Books/bk2/protected-document", FakeAnswer::stalled(gate));

  for (const bool tote : {false, true}) {
    const QString script = tote ? QStringLiteral("tote") : QStringLiteral("cyrillic");
    SCOPED_TRACE(script.toStdString());
    settingsFor(tote);
    BookshelfScreen* screen = openShelf();
    BookshelfScreenState* state = screen->state();
    // Books and jobs arrive separately, so both are awaited before the view is checked.
    ASSERT_TRUE(drive([&] { return state->shelfBooks().size() == 6 && !state->shelfJobs().isEmpty(); }));
    EXPECT_EQ(screen->body()->currentWidget(), screen->list());
    EXPECT_TRUE(screen->jobBanner()->isVisibleTo(screen));
    // One chip more than the two stored categories.
    EXPECT_EQ(screen->categoryChips().size(), 3);
    // The button holds the text already converted, so the expected label goes through the same
    // transformer with this round's settings.
    EXPECT_EQ(screen->bulkButton()->text(),
              ToteTextTransformer::transform(&SettingsController::instance(), "Барлық кітапты жүктеу"));
    EXPECT_EQ(
        screen->list()->hitAt(screen->list()->cardRect(1).center() - QPoint(0, 0)) == BookshelfListView::Hit::None,
        false);
    shoot("bookshelf_filled_" + script);

    // A download in progress shows on its card.
    auto downloading = state->downloadBook(state->shelfBooks().at(2));
    ASSERT_TRUE(fake.waitForRequests(1));
    ASSERT_TRUE(state->isDownloading("bk2"));
    // Scrolling to the top of card 1 brings the card after it, the one being downloaded, into the
    // picture.
    screen->list()->jumpTo(screen->list()->cardRect(1).top());
    shoot("bookshelf_downloading_" + script);
    AppNavigator::pop(screen);
    ASSERT_TRUE(drive([&] { return pushed->isReady(); }));
    // The count starts anew, or the wait for a request in the second round would be met by the
    // request of the first.
    fake.clearRequests();
  }
  gate->release();
  letEventsRun(50);
}

TEST_F(BookshelfScreenTest, EveryBookDownloadedTurnsTheBulkCardRedAndTheCardsTakeTaps) {
  settingsFor(false);
  QList<BookModel> books = someBooks(2);
  for (BookModel& b : books) {
    b.isDownloaded = true;
    writeBytes(documentOf(b.id), "[]");
  }
  books[1].author = QStringLiteral("Мұхтар Әуезов, Ғабит Мүсірепов");
  storeBooks(books);
  BookshelfScreen* screen = openShelf(BookshelfParams{std::nullopt, true, QStringLiteral("Менің кітаптарым")});
  ASSERT_TRUE(drive([&] { return screen->state()->shelfBooks().size() == 2; }));
  // The shelf was opened with the flag in the second parameter, which hides the category filter.
  EXPECT_FALSE(screen->categoryFilter()->isVisibleTo(screen));
  EXPECT_EQ(screen->bulkButton()->text(), QStringLiteral("Барлық кітаптаы тазалау"));
  letEventsRun(30);

  BookshelfListView* list = screen->list();
  QStringList authors;
  QObject::connect(list, &BookshelfListView::authorRequested, [&](const QString& name) { authors << name; });
  QStringList openedIds;
  QObject::connect(list, &BookshelfListView::openRequested, [&](const BookModel& b) { openedIds << b.id; });
  // The index is looked up in the list's own order and not assumed. The search result can be
  // dereferenced because both books have arrived by now.
  const int index = int(list->books().indexOf(
      *std::find_if(list->books().begin(), list->books().end(), [](const BookModel& b) { return b.id == "bk1"; })));
  // cardRect is measured from the top of the whole list, but mouse events count from the top of
  // the viewport, so the scroll offset is taken off.
  const QRect card = list->cardRect(index).translated(0, -list->scrollOffset());
  // The point lies 149 px right of the card's left edge and 54 px below its top. These lengths
  // follow the card's layout and have to change with it; the hit test below fails first if they no
  // longer fit.
  const QPoint authorPoint(card.left() + 12 + 100 + 17 + 20, card.top() + 14 + 30 + 10);
  EXPECT_EQ(list->hitAt(authorPoint), BookshelfListView::Hit::Author);
  // The release alone counts as the tap, so no press is sent before it. At a release the button is
  // named as the cause but no longer as held, hence NoButton. sendEvent returns only after
  // delivery, so the signal can be checked at once.
  QMouseEvent press(QEvent::MouseButtonRelease, authorPoint, list->viewport()->mapToGlobal(authorPoint), Qt::LeftButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &press);
  // The book has two authors, separated by a comma, and only the one under the point is asked for.
  EXPECT_EQ(authors, QStringList({"Мұхтар Әуезов"}));
  const QPoint body(card.center().x(), card.top() + 70);
  QMouseEvent tap(QEvent::MouseButtonRelease, body, list->viewport()->mapToGlobal(body), Qt::LeftButton, Qt::NoButton,
                  Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &tap);
  // Exactly one opening is expected after two taps: the tap on the author must not have opened the
  // book as well.
  EXPECT_EQ(openedIds, QStringList({"bk1"}));

  // Clearing all asks first, in a dialog.
  screen->bulkButton()->click();
  BookshelfConfirmDialog* dialog = nullptr;
  // The question is asked asynchronously, so the dialog is looked for until it exists. The
  // condition stores it for the lines below.
  ASSERT_TRUE(waitUntil([&] { return (dialog = screen->findChild<BookshelfConfirmDialog*>()) != nullptr; }));
  EXPECT_TRUE(QFile::exists(documentOf("bk0")));
  dialog->cancelButton()->click();
  letEventsRun(30);
  // Cancelling must leave the files alone; the events are let run so that a wrong deletion would
  // have happened by now.
  EXPECT_TRUE(QFile::exists(documentOf("bk0")));
}

TEST_F(BookshelfScreenTest, TheDeletionDialogInBothScripts) {
  for (const bool tote : {false, true}) {
    SettingsController& settings = settingsFor(tote);
    QWidget host;
    host.resize(640, 420);
    host.show();
    BookModel book = shelfBook("del");
    book.title = QStringLiteral("Абай жолы");
    // The task stays open until a button is pressed and then gives the answer, true for the
    // confirm button. It is finished before the host widget and its dialog go at the end of the
    // round.
    auto asking = BookshelfConfirmDialog::ask(
        &host, QStringLiteral("Кітапты өшіру"),
        QStringLiteral("«%1» кітабын өшіргіңіз келе ме? Барлық жүктелген файлдар өшіріледі.").arg(book.title),
        &settings);
    BookshelfConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = host.findChild<BookshelfConfirmDialog*>()) != nullptr; }));
    letEventsRun(40);
    dialog->grab().toImage().save(shotPath(tote ? "bookshelf_delete_dialog_tote" : "bookshelf_delete_dialog_cyrillic"));
    EXPECT_EQ(dialog->confirmButton()->text(), ToteTextTransformer::transform(&settings, "Өшіру"));
    dialog->confirmButton()->click();
    EXPECT_TRUE(runTask(asking));
  }
}

TEST_F(BookshelfScreenTest, TheFullLengthPictureLandsInDownloadsInSlices) {
  settingsFor(false);
  storeBooks(someBooks(8));
  BookshelfScreen* screen = openShelf();
  ASSERT_TRUE(drive([&] { return screen->state()->shelfBooks().size() == 8; }));
  letEventsRun(30);
  BookshelfListView* list = screen->list();
  // A position other than the top makes it possible to see that saving scrolls the list back to
  // where it was.
  list->jumpTo(150);
  // A scroll range longer than one viewport means more than two viewports of content, so at least
  // three slices have to be joined.
  ASSERT_GT(list->maximumScrollExtent(), list->viewport()->height());
  auto saving = screen->saveBookshelfScreenshot();
  // The flag is set and the button disabled before the call returns, so a second picture cannot be
  // started with the button meanwhile.
  EXPECT_TRUE(screen->state()->isSavingScreenshot());
  EXPECT_FALSE(screen->screenshotButton()->isEnabled());
  ASSERT_TRUE(drive([&] { return saving.isReady(); }, "the picture", 200));
  EXPECT_FALSE(screen->state()->isSavingScreenshot());
  EXPECT_EQ(list->scrollOffset(), 150);
  const QStringList saved = QDir(AppPaths::downloads()).entryList({"bookshelf_*.png"}, QDir::Files);
  ASSERT_EQ(saved.size(), 1) << saved.join(',').toStdString();
  // The reader can take the size from the file's header, without decoding a very tall picture.
  QImageReader reader(QDir(AppPaths::downloads()).filePath(saved.front()));
  const QSize size = reader.size();
  // The height is the scroll range plus one viewport, in device pixels, with the ratio kept
  // between 1 and 3. A range of 1,000 and a viewport of 500 give 1,500 px at ratio 1, and 4,500 px
  // at ratio 4, which counts as 3.
  const int expected = int(std::ceil((list->maximumScrollExtent() + list->viewport()->height()) *
                                     qBound<qreal>(1, screen->devicePixelRatioF(), 3)));
  EXPECT_EQ(size.height(), expected);
  // The bar is checked before it is used in the next step. Only the beginning of its message is
  // compared, so text after it may vary.
  ASSERT_NE(MessageBar::current(screen->window()), nullptr);
  EXPECT_TRUE(MessageBar::current(screen->window())
                  ->message()
                  .startsWith(QStringLiteral("Кітап сөресінің скриншоты Downloads қалтасына сақталды")));
}

TEST_F(BookshelfScreenTest, TheDownloadPageInBothScriptsAndAfterAFailure) {
  fake.route("GET", "/api/Books/pg/protected-document", FakeAnswer::json(Json::object(), 500));
  for (const bool tote : {false, true}) {
    const QString script = tote ? QStringLiteral("tote") : QStringLiteral("cyrillic");
    SettingsController& settings = settingsFor(tote);
    auto book = std::make_shared<BookModel>(shelfBook("pg"));
    book->title = QStringLiteral("Абай жолы");
    auto* page = new BookDownloadingAnimationScreen(book, &settings);
    pushed.emplace(navigator->push(page));
    pages->show();
    // The page starts the download by itself; the test only reports progress once the request has
    // gone out.
    ASSERT_TRUE(fake.waitForRequests(1));
    DownloadProgress first;
    first.bytesDownloaded = 0;
    first.totalBytes = 4'194'304;
    // The two reports are 500 ms apart on the fake clock. The first has only the sizes, the second
    // 1,761,607 of 4,194,304 bytes, which is the 0.42 given as its progress.
    page->handleProgress(first);
    clock->advance(500);
    DownloadProgress second;
    second.progress = 0.42;
    second.bytesDownloaded = 1'761'607;
    second.totalBytes = 4'194'304;
    page->handleProgress(second);
    // Reduced motion is switched on just for the picture and off again afterwards, so the page
    // goes on as usual until it fails.
    page->waitingView()->setReduceMotion(true);
    shoot("book_download_page_" + script);
    page->waitingView()->setReduceMotion(false);
    // The server answers with status 500, and the failure is awaited only after the progress
    // picture has been taken. The error text is the sign that the page has changed to its failed
    // state.
    ASSERT_TRUE(drive([&] { return page->errorText().has_value(); }, "the failure", 4'000));
    shoot("book_download_page_failed_" + script);
    EXPECT_TRUE(page->waitingView()->retryButton()->isVisibleTo(page));
    // Going back from the failed page has to pop it, which is what makes the pushed task ready.
    page->waitingView()->backButton()->click();
    ASSERT_TRUE(drive([&] { return pushed->isReady(); }));
    fake.clearRequests();
  }
}

}  // namespace
}  // namespace maralen::testing
