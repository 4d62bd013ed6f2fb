/*
 * Drives the download page through its whole life against a fake server and a clock the test
 * advances, from the first request to the opened reader or the failure text. The fixture stores a
 * book row, pushes the page on a real navigator and keeps the push task, which becomes ready once
 * the page has left the stack. Some tests hold the server's answer at a gate and hand progress
 * records to the page's state themselves; the others let the download run and then compare the
 * page, the shared book record, the stored row and the opened readers.
 */
#include "screens/bookshelf/book_downloading_animation_screen.h"

#include "bookshelf_fixture.h"
#include "controllers/failure_in_script.h"
#include "support/recording_routes.h"
#include "widgets/app_navigator.h"
#include "widgets/shelf/book_download_waiting_view.h"

#include <QPushButton>
#include <QStackedWidget>

namespace maralen::testing {
namespace {

// The samples fix the rounding too: two decimals below ten, one for 10.0 MB and none from a
// hundred up. 1,536 / 1,024 gives "1.50 KB". GB is the last unit, so five times 1,024 GB stays
// "5120 GB", and a negative count reads as zero.
TEST(BookDownloadBytes, CountsAreShownInTheLargestUnitUnderAThousandTwentyFour) {
  const std::pair<qint64, const char*> cases[] = {
      {0, "0 B"},
      {-5, "0 B"},
      {512, "512 B"},
      {1'536, "1.50 KB"},
      {10'485'760, "10.0 MB"},
      {qint64(5) * 1024 * 1024 * 1024 * 1024, "5120 GB"},
      {1'023, "1023 B"},
      {102'400, "100 KB"},
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(BookDownloadState::formatBytes(bytes), QString::fromUtf8(text)) << bytes;
}

// Hosts the page in a real widget stack, while the reader is a recorded route that stays open
// until the test completes readerClosed.
class BookDownloadScreenTest : public BookshelfTest {
 protected:
  void SetUp() override {
    BookshelfTest::SetUp();
    pages = std::make_unique<QStackedWidget>();
    pages->resize(900, 900);
    navigator = std::make_unique<AppNavigator>(pages.get());
    // The stack needs a bottom page to return to. It is not counted in depth(), which is 0 again
    // once the pushed page has closed.
    pages->addWidget(new QWidget);
  }
  void TearDown() override {
    // The navigator holds a raw pointer to the stack, so it goes first. The base fixture is taken
    // down last, after settle() has run with the widgets gone.
    navigator.reset();
    pages.reset();
    settle();
    BookshelfTest::TearDown();
  }
  // Pushes the page for `id` with a reader the test closes.
  BookDownloadingAnimationScreen* open(const QString& id) {
    storeBooks({shelfBook(id)});
    // The page shares this object with the test, while the stored row is a separate record. A test
    // can therefore check that a success reaches both.
    book = std::make_shared<BookModel>(shelfBook(id));
    auto* page = new BookDownloadingAnimationScreen(book);
    // The flag is read when the page asks for the folder, so a test that wants no folder clears
    // supportAvailable before calling open().
    page->setSupportPath([this]() -> QCoro::Task<std::optional<QString>> {
      if (!supportAvailable) co_return std::nullopt;
      co_return AppPaths::applicationSupport();
    });
    // The task has to outlive this call, as tests wait on it to learn that the page has closed. A
    // second push replaces the task held here.
    pushed.emplace(navigator->push(page));
    pages->show();
    return page;
  }

  std::unique_ptr<QStackedWidget> pages;
  std::unique_ptr<AppNavigator> navigator;
  std::shared_ptr<BookModel> book;
  std::optional<QCoro::Task<std::optional<QVariant>>> pushed;
  // The readers the page opened, each open until readerClosed completes.
  QStringList readers() const {
    QStringList ids;
    // Order and repeats are kept, so comparing with a list of one id also proves that the reader
    // was opened once.
    for (const RecordingRoutes::Opened& o : routes.opened)
      if (o.intent == u"reader") ids << o.subject;
    return ids;
  }
  // Must stay declared above routes: members are initialised in declaration order, and the
  // initialiser of routes reads this one.
  Completion<void> readerClosed{Resume::FromEventLoop};
  RecordingRoutes& routes = [this]() -> RecordingRoutes& {
    RecordingRoutes& installed = RecordingRoutes::install();
    installed.holding = readerClosed;
    return installed;
  }();
};

// The server's answer is held back, so the page stays in its starting state and the records below
// are the ones that change it.
TEST_F(BookDownloadScreenTest, RecordsBecomeTheStatusTheSpeedAndTheSize) {
  auto gate = std::make_shared<FakeGate>();
  fake.route("GET", "/api/Books/sp/protected-document", FakeAnswer::stalled(gate));
  BookDownloadingAnimationScreen* page = open("sp");
  ASSERT_TRUE(fake.waitForRequests(1));
  EXPECT_TRUE(page->state()->indeterminate());
  EXPECT_EQ(page->waitingView()->percentText(), QStringLiteral("Жүктеу басталуда…"));
  EXPECT_EQ(page->state()->speedText(), QStringLiteral("Есептелуде..."));
  EXPECT_EQ(page->state()->sizeText(), std::nullopt);

  DownloadProgress first;
  // A count of zero is still a count: it gives the speed its starting point, which a record
  // without bytes would not.
  first.bytesDownloaded = 0;
  page->state()->handleProgress(first);
  clock->advance(500);
  DownloadProgress second;
  second.progress = 0.25;
  // 262,144 bytes in the 500 ms since the first record make 524,288 bytes a second, shown as 512
  // KB/с. The same count is a quarter of the 1,048,576 total.
  second.bytesDownloaded = 262'144;
  second.totalBytes = 1'048'576;
  page->state()->handleProgress(second);
  EXPECT_EQ(page->state()->speedText(), QStringLiteral("512 KB/с"));
  EXPECT_EQ(page->state()->sizeText(), std::optional<QString>("256 KB / 1.00 MB"));
  EXPECT_FALSE(page->state()->indeterminate());
  EXPECT_EQ(page->waitingView()->percentText(), QStringLiteral("25%"));

  // No total keeps the last one; no byte count measures nothing.
  clock->advance(250);
  DownloadProgress bare;
  // Out of range on purpose: 1.7 is held to 1.0, and the -1 further down to 0.0.
  bare.progress = 1.7;
  bare.totalBytes = 0;
  page->state()->handleProgress(bare);
  EXPECT_EQ(page->state()->progress(), 1.0);
  EXPECT_EQ(page->state()->totalBytes(), 1'048'576);
  EXPECT_EQ(page->state()->speedText(), QStringLiteral("Есептелуде..."));

  DownloadProgress failedTry;
  // Without a message of its own the record gets the general error text; with one, that message
  // becomes the status line.
  failedTry.hasError = true;
  failedTry.progress = -1;
  page->state()->handleProgress(failedTry);
  EXPECT_EQ(page->state()->statusText(), QStringLiteral("Қате пайда болды"));
  EXPECT_EQ(page->state()->progress(), 0.0);
  EXPECT_EQ(page->state()->errorText(), std::nullopt);  // a record never fails the page
  failedTry.errorMessage = QStringLiteral("Желі үзілді");
  page->state()->handleProgress(failedTry);
  EXPECT_EQ(page->state()->statusText(), QStringLiteral("Желі үзілді"));
  DownloadProgress complete;
  complete.progress = 1;
  // A complete record moves the status on to preparing the book. It does not by itself stand for
  // the end of the page's work.
  complete.isComplete = true;
  page->state()->handleProgress(complete);
  EXPECT_EQ(page->state()->statusText(), QStringLiteral("Кітап дайындалуда..."));
  // Lets the held request finish before the fixture is torn down.
  gate->release();
}

// Speed needs two byte counts and the time between them, so it works without a total. The
// percentage and the size text do need more, and stay in their starting form.
TEST_F(BookDownloadScreenTest, ASizeNeverKnownKeepsTheMovingBarAndStillMeasuresTheSpeed) {
  auto gate = std::make_shared<FakeGate>();
  fake.route("GET", "/api/Books/nt/protected-document", FakeAnswer::stalled(gate));
  BookDownloadingAnimationScreen* page = open("nt");
  ASSERT_TRUE(fake.waitForRequests(1));
  BookDownloadWaitingView* view = page->waitingView();
  DownloadProgress first;
  first.bytesDownloaded = 0;
  page->state()->handleProgress(first);
  clock->advance(500);
  DownloadProgress second;
  second.bytesDownloaded = 262'144;
  page->state()->handleProgress(second);
  EXPECT_EQ(view->values().speedText, QStringLiteral("512 KB/с"));
  EXPECT_EQ(view->values().sizeText, std::nullopt);  // no size chip
  EXPECT_TRUE(view->values().indeterminate);
  EXPECT_EQ(view->percentText(), QStringLiteral("Жүктеу басталуда…"));
  EXPECT_TRUE(view->isMoving());

  // The bar moves towards a new value over 450 ms; without motion it shows
  // the value at once and the hero stands.
  DownloadProgress half;
  half.progress = 0.5;
  half.bytesDownloaded = 400'000;
  half.totalBytes = 800'000;
  page->state()->handleProgress(half);
  EXPECT_EQ(view->percentText(), QStringLiteral("50%"));
  // The label jumps to 50% with the record while the bar is still on its way. The bar follows the
  // test's clock, so it cannot arrive before the clock is advanced.
  EXPECT_LT(view->shownProgress(), 0.5);
  clock->advance(BookDownloadWaitingView::kProgressAnimationMs);
  EXPECT_DOUBLE_EQ(view->shownProgress(), 0.5);
  view->setReduceMotion(true);
  EXPECT_FALSE(view->isMoving());
  EXPECT_EQ(view->phase(), 0.0);
  // Copies the byte counts and changes the fraction alone. The clock is not advanced before the
  // check, so 0.8 can be reached only by skipping the animation.
  DownloadProgress more = half;
  more.progress = 0.8;
  page->state()->handleProgress(more);
  EXPECT_DOUBLE_EQ(view->shownProgress(), 0.8);
  gate->release();
}

TEST_F(BookDownloadScreenTest, ASuccessMarksTheBookAndTheReaderTakesThePlace) {
  serveDocument("ok", "[]");
  BookDownloadingAnimationScreen* page = open("ok");
  ASSERT_TRUE(drive([&] { return !readers().isEmpty(); }, "the reader"));
  EXPECT_EQ(readers(), QStringList({"ok"}));
  // The reader got the page's own record, not a copy.
  EXPECT_EQ(routes.opened.front().book, book);
  // Set while the reader is still open, so it tells that the page has handed over, not that it has
  // closed.
  EXPECT_TRUE(page->state()->navigated());
  EXPECT_TRUE(book->isDownloaded);  // the opener's record
  EXPECT_TRUE(stored("ok").isDownloaded);
  EXPECT_EQ(stored("ok").localFilePath, std::optional<QString>(documentOf("ok")));
  // The page stays on the stack for as long as the reader is open. Completing readerClosed lets it
  // leave, which ends the push task and brings the depth to 0.
  EXPECT_EQ(navigator->depth(), 1);
  readerClosed.complete();
  ASSERT_TRUE(drive([&] { return pushed->isReady(); }, "the page to close with the reader"));
  EXPECT_EQ(navigator->depth(), 0);
}

// The error text appears after the third refused request, so a single 500 answer is not yet a
// failure of the page.
TEST_F(BookDownloadScreenTest, AFailureOffersBackAndRetryAndRetryStartsAfresh) {
  fake.route("GET", "/api/Books/bad/protected-document", FakeAnswer::json(Json::object(), 500));
  BookDownloadingAnimationScreen* page = open("bad");
  ASSERT_TRUE(drive([&] { return page->state()->errorText().has_value(); }, "the failure", 4'000));
  EXPECT_EQ(requestsTo("/api/Books/bad/protected-document"), 3);
  EXPECT_EQ(page->state()->statusText(), QStringLiteral("Қате пайда болды"));
  EXPECT_EQ(page->state()->errorText(),
            std::optional<QString>("Қорғалған оқу сервисі қолжетімді емес. Кейін қайта көріңіз."));
  BookDownloadWaitingView* view = page->waitingView();
  EXPECT_FALSE(view->isMoving());
  EXPECT_TRUE(view->retryButton()->isVisibleTo(page));
  EXPECT_TRUE(view->backButton()->isVisibleTo(page));
  EXPECT_FALSE(stored("bad").isDownloaded);

  // The retry asks for the same address, so the good answer has to be in place before the click.
  serveDocument("bad", "[]");
  view->retryButton()->click();
  // Checked straight after the click, with no events run between: the handler itself must clear
  // the error, reset the progress and restart the motion.
  EXPECT_EQ(page->state()->errorText(), std::nullopt);
  EXPECT_EQ(page->state()->statusText(), QStringLiteral("Кітап түсірілуде..."));
  EXPECT_EQ(page->state()->progress(), 0.0);
  EXPECT_TRUE(view->isMoving());
  EXPECT_FALSE(view->retryButton()->isVisibleTo(page));
  ASSERT_TRUE(drive([&] { return !readers().isEmpty(); }, "the reader after the retry"));
  readerClosed.complete();
  ASSERT_TRUE(drive([&] { return pushed->isReady(); }));
}

// With no service at all the page says so in Kazakh: the transport's own
// English account of the request stays out of it.
TEST_F(BookDownloadScreenTest, WithNoServiceTheFailureReadsInKazakh) {
  // Stopped before the page opens, so its requests find no server from the start.
  fake.stop();
  BookDownloadingAnimationScreen* page = open("away");
  ASSERT_TRUE(drive([&] { return page->state()->errorText().has_value(); }, "the failure", 30'000));
  EXPECT_EQ(page->state()->statusText(), QStringLiteral("Қате пайда болды"));
  const QString shown = *page->state()->errorText();
  EXPECT_TRUE(shown.contains(kNoConnection)) << shown.toStdString();
  // Goes by the script of each character. A single Latin letter fails the test, while digits,
  // spaces and punctuation belong to no particular script and pass.
  for (const QChar ch : shown) EXPECT_NE(ch.script(), QChar::Script_Latin) << shown.toStdString();
  EXPECT_TRUE(page->waitingView()->retryButton()->isVisibleTo(page));
  EXPECT_FALSE(stored("away").isDownloaded);
}

// Closing the page does not cancel the download. The document still reaches the disk, but neither
// the stored row nor the shared record is marked, and no reader opens.
TEST_F(BookDownloadScreenTest, APageClosedEarlyOpensNoReaderAndLeavesTheRowAlone) {
  auto gate = std::make_shared<FakeGate>();
  fake.route("GET", "/api/Books/early/protected-document", FakeAnswer::json(QByteArray("[]")).withStall(gate));
  BookDownloadingAnimationScreen* page = open("early");
  ASSERT_TRUE(fake.waitForRequests(1));
  ASSERT_TRUE(AppNavigator::pop(page));
  ASSERT_TRUE(drive([&] { return pushed->isReady(); }));
  gate->release();
  ASSERT_TRUE(drive([&] { return QFile::exists(documentOf("early")); }, "the download to finish anyway"));
  // The checks below look for things that must not happen, so a late step of the closed page gets
  // time to run first.
  letEventsRun(50);
  EXPECT_TRUE(readers().isEmpty());
  EXPECT_FALSE(stored("early").isDownloaded);
  EXPECT_FALSE(book->isDownloaded);
}

TEST_F(BookDownloadScreenTest, MissingFolderAndBadIdFailWithTheirTexts) {
  serveDocument("nofolder", "[]");
  // The document is served all the same, so the missing folder is what makes this download fail.
  supportAvailable = false;
  BookDownloadingAnimationScreen* page = open("nofolder");
  ASSERT_TRUE(drive([&] { return page->state()->errorText().has_value(); }));
  EXPECT_EQ(page->state()->errorText(), std::optional<QString>("Құрылғы storage рұқсаты шектеулі"));
  EXPECT_FALSE(stored("nofolder").isDownloaded);
  AppNavigator::pop(page);
  ASSERT_TRUE(drive([&] { return pushed->isReady(); }));

  // Forgets the first page's requests, so the zero at the end speaks for the bad id alone.
  fake.clearRequests();
  auto evil = std::make_shared<BookModel>(shelfBook("x"));
  // Joined to a folder path, this id would climb out of it. It must be refused before a request is
  // sent.
  evil->id = QStringLiteral("../x");
  auto* bad = new BookDownloadingAnimationScreen(evil);
  pushed.emplace(navigator->push(bad));
  ASSERT_TRUE(drive([&] { return bad->state()->errorText().has_value(); }));
  // The id error comes behind a general prefix, whereas the folder error above is shown as it
  // stands.
  EXPECT_EQ(bad->state()->errorText(),
            std::optional<QString>("Кітапты түсіру кезінде қате: Кітап идентификаторы жарамсыз."));
  EXPECT_EQ(fake.requestCount(), 0);
}

}  // namespace
}  // namespace maralen::testing
