// The profile's cards and sheets as a user meets them: the tiles open the
// sheets, a sheet keeps its own copy while open, removals and a cancelled
// deletion, opening an item closes the sheet first, the reader activity
// card with and without a leaderboard, the version card with an update,
// and pictures of each in both scripts and both themes. The pictures go
// where MARALEN_SCREENSHOT_DIR points (else into the test's temporary
// folder).
#include "screens/profile/profile_screen.h"

#include "controllers/profile/profile_sheet_list_model.h"
#include "platform/app_paths.h"
#include "platform/lifecycle_source.h"
#include "services/background_update_service.h"
#include "services/book_local_db.h"
#include "services/book_service.h"
#include "services/download_manager.h"
#include "services/media_progress_service.h"
#include "services/reader_journey_service.h"
#include "storage/prefs_store.h"
#include "support/gate.h"
#include "support/recording_routes.h"
#include "theme/app_theme.h"
#include "widgets/confirm_dialog.h"
#include "widgets/discovery_glass.h"
#include "widgets/gradient_widgets.h"
#include "widgets/model_list_view.h"
#include "widgets/profile/app_version_card.h"
#include "widgets/profile/profile_card_paint.h"
#include "widgets/profile/profile_periphery_cards.h"
#include "widgets/profile/profile_sheet.h"
#include "widgets/profile/profile_stats_section.h"
#include "widgets/profile/reader_activity_card.h"
#include "widgets/profile/reader_metric_pill.h"
#include "widgets/profile/reader_percentile_gauge.h"
#include "widgets/startup_views_fixture.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace maralen::testing {
namespace {

// An unset variable and an empty one count alike. The name is the file's stem, so two pictures
// with the same name overwrite each other; callers that loop over scripts and themes therefore put
// both into it, as in "profile-usage-tote-dark".
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// Builds the three dot-separated parts of a token, of which only the middle one, the claims,
// varies. The last part is a constant and not computed from the payload, so the result serves code
// that reads the claims, not code that verifies a signature.
QString jwt(const Json& payload) {
  // The URL alphabet without "=" padding is the form a JWT part must have; plain Base64 could put
  // "+", "/" or "=" into the token.
  const QByteArray encoded = dumpJson(payload).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + QString::fromLatin1(encoded) + QStringLiteral(".c2ln");
}

// The rows of "top" and the separate "me" entry are both built here, so they share one shape.
Json leaderboardRow(int rank, const char* id, const char* name, int books, int articles, const char* medal,
                    const char* league) {
  return Json{
      {"rank", rank},   {"userId", id},    {"userName", name}, {"booksDownloaded", books}, {"articlesRead", articles},
      {"medal", medal}, {"league", league}};
}

// The reader signed in by signIn(), "u-7", stands third of 248 participants. The "me" entry has to
// repeat the row that the loop makes for i = 2: 10 - 2 = 8 books, 20 - 2 * 2 = 16 articles,
// bronze, Gold.
Json fullLeaderboard() {
  Json top = Json::array();
  const char* names[] = {"Ақбота", "Ернар",  "Айгерім", "Дәулет", "Жансая",
                         "Нұрлан", "Мөлдір", "Асқар",   "Дина",   "Арман"};
  const char* medals[] = {"gold", "silver", "bronze", "none", "none", "none", "none", "none", "none", "none"};
  // Ten rows are served, more than the card shows. The temporary string behind c_str() lives until
  // the end of this statement, which is long enough because the row is built within it.
  for (int i = 0; i < 10; ++i)
    top.push_back(leaderboardRow(i + 1, i == 2 ? "u-7" : ("r" + std::to_string(i)).c_str(), names[i], 10 - i,
                                 20 - 2 * i, medals[i], i < 3 ? "Gold" : "Silver"));
  return Json{{"leaderboard",
               {{"refreshEveryHours", 12},
                {"totalParticipants", 248},
                {"top", top},
                {"me", leaderboardRow(3, "u-7", "Айгерім", 8, 16, "bronze", "Gold")}}}};
}

// Longer than the leaderboard's refresh period.
constexpr qint64 kPastBoardRefreshMs = 13LL * 3600 * 1000;

// The installed update check as the update side has it: unless forced, one
// real check in 15 minutes, the others answering what it found. It notes
// every call's force flag, and a set gate holds the real checks.
struct ThrottledCheck {
  static constexpr qint64 kThrottleMs = 15 * 60 * 1000;
  // One entry per call in call order, throttled calls included, so its length tells how often the
  // page asked and its values how.
  QList<bool> forced;
  // Counts the real checks alone; the gap between this and the length of the list above is the
  // number of throttled answers.
  int asked = 0;
  // Empty until the first real check, which therefore runs even when it is not forced.
  std::optional<qint64> lastAskedMs;
  // What the next real check will find. Tests change it freely; a throttled call does not see the
  // change.
  std::optional<UpdateInfo> found;
  // The result of the last real check that finished, handed out while the throttle holds.
  std::optional<UpdateInfo> lastFound;
  // Null lets a check run straight through. A test that wants to look at the page in mid-check
  // sets a fresh gate before it triggers the check.
  std::shared_ptr<Gate> gate;
};

// The state is taken by value, so the coroutine shares its ownership and may stay suspended at the
// gate after the installed function is gone. The time is the one at the call, not the one at which
// the gate opens.
QCoro::Task<std::optional<UpdateInfo>> throttledCheck(std::shared_ptr<ThrottledCheck> check, qint64 nowMs, bool force) {
  check->forced << force;
  // The comparison is strict: a call 14:59 after the last real check gets the old answer, one
  // exactly 15 minutes after it checks again.
  if (!force && check->lastAskedMs && nowMs - *check->lastAskedMs < ThrottledCheck::kThrottleMs)
    co_return check->lastFound;
  ++check->asked;
  // Stamped before the wait, so an unforced call that comes while a check is held is throttled too
  // and gets the result before it.
  check->lastAskedMs = nowMs;
  // The gate is copied into a local that lives through the wait, so a test may replace or reset
  // the shared one while this check is suspended on it.
  if (const std::shared_ptr<Gate> gate = check->gate) co_await gate->wait();
  // The finding is read after the wait: a change made to it while the check was held still counts
  // for that check.
  check->lastFound = check->found;
  co_return check->found;
}

// The build number is the same for every version made here, so the version text alone tells two
// updates apart.
UpdateInfo updateTo(const char* version) {
  UpdateInfo update;
  update.version = QString::fromLatin1(version);
  update.build = QStringLiteral("20");
  return update;
}

// Runs a real profile page over the base fixture's fake server, stored preferences and hand-moved
// clock. A test usually prepares settings, sign-in and stored items, then calls open(), acts, and
// compares widgets with the page's state. One page exists at a time; a test that needs a second
// one calls closeScreen() first, and what was stored stays for the next page.
class ProfileCardsScreenTest : public StartupViewsTest {
 protected:
  void SetUp() override {
    StartupViewsTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    // Text widths and pictures depend on the font. Without this stop a missing face would be
    // replaced silently and the failures would show up far from their cause.
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    // The theme belongs to the whole application, not to this fixture, so each test starts from
    // the light one whatever ran before.
    AppTheme::light().applyTo(*qApp);
    // Requests without a route get an empty 404, so a test routes just the answers it cares about
    // and the page's other loads fail quickly instead of hanging.
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 404); });
    // Likes and saves are posted by the page's own actions; these two need a well-formed answer
    // rather than the fallback's 404.
    fake.route("POST", "/api/reader/me/like", FakeAnswer::json(Json{{"enabled", false}}));
    fake.route("POST", "/api/reader/me/save", FakeAnswer::json(Json{{"enabled", false}}));
    routes = &RecordingRoutes::install();
    // download() and the checks on the book folders build their paths from this one, so an empty
    // value has to stop the test here.
    support = runTask(DownloadManager::supportFolder()).value_or(QString());
    ASSERT_FALSE(support.isEmpty());
  }
  void TearDown() override {
    if (screen) {
      // The pointer is null here if the test closed the page itself. Otherwise the order matters:
      // sheet away, state disposed, running work ended, and only then the widgets deleted, so that
      // no coroutine of the page is still at work when the base fixture takes its services down.
      if (screen->openSheet()) screen->openSheet()->dismiss();
      screen->state()->dispose();
      EXPECT_TRUE(waitUntil([&] { return screen->state()->pendingWork() == 0; }, "the profile's work to end"));
    }
    window.reset();
    // The function from installCheck() holds a pointer to this fixture for its clock, so it has to
    // be gone before the fixture is.
    BackgroundUpdateService::install(nullptr);
    StartupViewsTest::TearDown();
  }

  // Stores the tokens and the user record and routes the profile request to the same record, so a
  // reload from the server does not change who is signed in. It can be called again to renew the
  // session.
  void signIn(bool editor = false) {
    Json user{{"id", "u-7"}, {"username", "Айгерім"}, {"email", "aigerim@demo.test"}};
    if (editor) user["roles"] = Json::array({"editor"});
    // The expiry is in seconds, the clock in milliseconds. One hour is shorter than
    // kPastBoardRefreshMs, so a test that moves the clock that far signs in again afterwards.
    Json claims{{"sub", "u-7"}, {"exp", clock.clock.nowMs() / 1000 + 3600}};
    runTask(tokens->writeToken(jwt(claims)));
    runTask(tokens->writeRefreshToken(QStringLiteral("refresh-1")));
    ASSERT_TRUE(runTask(PrefsStore(prefs).setString(QStringLiteral("user_data"), QString::fromUtf8(dumpJson(user)))));
    fake.route("GET", "/api/User/profile", FakeAnswer::json(user));
  }
  // Puts down by hand the pieces of a finished download: the document file, the downloaded flag,
  // the reading progress and the database row. They have to agree, since the shelf is read from
  // these stores and a deletion has to clear them. Progress is a fraction, so 0.4 stands for 40%.
  BookModel download(const QString& id, const QString& title, const QString& author, double progress) {
    const QString path = DownloadManager::documentPath(support, id);
    // Opening a file for writing does not create its folder, so the book's folder is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[]");
    file.close();
    EXPECT_TRUE(runTask(PrefsStore(prefs).setBool(BookService::kDownloadedPrefix + id, true)));
    EXPECT_TRUE(runTask(PrefsStore(prefs).setDouble(BookService::kReadingProgressPrefix + id, progress)));
    BookModel book;
    book.id = id;
    book.title = title;
    // An empty author leaves the field unset instead of storing an empty string, which gives the
    // tests a book without an author.
    if (!author.isEmpty()) book.author = author;
    book.createdAt = QStringLiteral("2025-01-01");
    book.isDownloaded = true;
    runTask(BookLocalDb::instance().upsertBooks({book}));
    return book;
  }
  void like(const QString& id, const QString& title, std::optional<int> percent = std::nullopt) {
    std::optional<Json> meta;
    // Without a percentage no metadata is passed at all, so a like with unknown reading progress
    // differs from one at 0.
    if (percent) meta = Json{{"readPercent", *percent}};
    runTask(ReaderJourneyService::instance().setArticleLikedLocal(id, title, true, meta));
  }
  void save(const QString& id, const QString& title) {
    runTask(ReaderJourneyService::instance().setArticleSavedLocal(id, title, true, std::nullopt));
  }

  // Returns when the page has loaded and its background work has come to rest, so callers can
  // compare at once. A test that holds a request or a check at a gate can't use it, because the
  // pending work would not reach zero.
  ProfileScreen& open(int width = 900, int height = 1400) {
    // Assigning here deletes an earlier window together with its page, without the orderly end
    // that closeScreen() gives it.
    window = std::make_unique<QWidget>();
    window->resize(width, height);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    screen = new ProfileScreen;
    // The layout makes the window the page's parent, so the window owns the page and the guarded
    // pointer turns null when the window goes.
    layout->addWidget(screen);
    window->show();
    EXPECT_TRUE(waitUntil([&] { return !screen->state()->isLoading() && screen->state()->pendingWork() == 0; },
                          "the profile to load"));
    // A signed-in page may come to rest without having fetched the server's statistics. Loading
    // them here gives each test the same starting point, with the leaderboard and counts already
    // asked for.
    if (screen->state()->isSignedIn() && !screen->state()->lastRemoteStatsSyncAt())
      runTask(screen->state()->loadUserStats());
    // Layout and repaint requests are queued events; they have to run before sizes, texts and
    // visibility are looked at.
    letEventsRun(30);
    return *screen;
  }
  // Tiles 0, 1 and 2 open the shelf, the liked and the saved sheet. The wait is met by whichever
  // sheet is visible, so an earlier one has to be gone before the next tap. The result is null if
  // none came up, which callers assert against.
  ProfileSheet* tapTile(int tile) {
    screen->statsSection()->tile(tile)->click();
    EXPECT_TRUE(
        waitUntil([&] { return screen->openSheet() != nullptr && screen->openSheet()->isVisible(); }, "the sheet"));
    letEventsRun(20);
    return screen->openSheet();
  }
  // Rows of several kinds share one list, so a test looks a row up by kind instead of relying on
  // its position. The result is -1 if the sheet has no such row.
  int firstRowOf(ProfileSheet* sheet, ProfileSheetListModel::RowKind kind) {
    for (int row = 0; row < sheet->model()->rowCount(); ++row)
      if (sheet->model()->kindAt(row) == kind) return row;
    return -1;
  }
  // Ends a page in the same order as TearDown, so a test can open another over the same stored
  // data. If the wait fails, the assertion leaves this helper alone: the test goes on and the
  // window is still there.
  void closeScreen() {
    if (screen->openSheet()) screen->openSheet()->dismiss();
    screen->state()->dispose();
    ASSERT_TRUE(waitUntil([&] { return screen->state()->pendingWork() == 0; }));
    window.reset();
  }
  // Pending layout and paint events run first, or the picture could show the state before the last
  // change. A failed save is not reported; tests look at the returned image instead.
  QImage shoot(QWidget* what, const QString& name) {
    letEventsRun(30);
    const QImage picture = what->grab().toImage();
    picture.save(shotPath(name));
    return picture;
  }

  // Six unfinished video lessons of one course, newest last given, the
  // newest one ("b2") at 3725 s.
  void watchCourse() {
    // Each lesson is saved later than the one before, so from newest to oldest they read b2,
    // hidden, a1, x3, x2, x1. The media card's test depends on that order when it clicks by index.
    const char* lessons[] = {"x1", "x2", "x3", "a1", "hidden", "b2"};
    for (int i = 0; i < 6; ++i) {
      const QString id = QString::fromLatin1(lessons[i]);
      // The percentage is stored as given and not derived from the position: "b2" gets 10 + 5 = 15
      // percent although 3725 of 7200 seconds would be about 52.
      runTask(MediaProgressService::instance().saveProgress(
          QStringLiteral("c1"), QStringLiteral("Домбыра үйренеміз"), id,
          QStringLiteral("Сабақ: ") + (i == 5 ? QStringLiteral("күй тартудың ұзын атауы бар екінші бөлімі") : id),
          QStringLiteral("video"), std::nullopt, 10 + i, i == 5 ? 3725 : 60 * i, 7200, false));
      // One second between the saves keeps their times apart; with equal times the newest-first
      // order would be undefined.
      clock.clock.advance(1'000);
    }
  }
  // The course behind them: "b2" plays, "hidden" is not published.
  static Json demoCourse() {
    // "x3" is left out of the course on purpose neither here nor in the playlist counts: the
    // published lessons in order are a1, x1, b2, which puts b2 at index 2.
    const auto content = [](const char* id, int order, bool published) {
      return Json{{"contentId", id},
                  {"title", id},
                  {"contentType", "Video"},
                  {"orderIndex", order},
                  {"isPublished", published}};
    };
    return Json{
        {"courseId", "c1"},
        {"title", "Домбыра үйренеміз"},
        {"coverUrl", "https://media.invalid/cover.jpg"},
        {"sections",
         Json::array({Json{{"sectionId", "s"},
                           {"orderIndex", 1},
                           {"contents", Json::array({content("a1", 1, true), content("x1", 2, true),
                                                     content("b2", 3, true), content("hidden", 4, false)})}}})}};
  }
  // Routing the same path again replaces the previous answer, so a test moves the job on by
  // calling this once more before the next poll.
  void serveJob(const Json& record) {
    fake.route("GET", "/api/ai-articles/jobs", FakeAnswer::json(Json{{"items", Json::array({record})}}));
  }

  std::shared_ptr<ThrottledCheck> installCheck() {
    auto check = std::make_shared<ThrottledCheck>();
    // Call this before open(), since the page checks once as it starts. The lambda is no coroutine
    // itself: it passes copies of its captures to throttledCheck(), so a suspended check does not
    // depend on the lambda object. The clock is read anew at each call.
    BackgroundUpdateService::install([check, this](bool force) -> QCoro::Task<std::optional<UpdateInfo>> {
      return throttledCheck(check, clock.clock.nowMs(), force);
    });
    return check;
  }
  void pressF5() {
    // The key goes straight to the page, whichever widget holds the focus. The refresh is still
    // running when this returns; callers wait for refreshEnded().
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(screen, &f5);
  }
  // Both conditions are needed: the refresh itself and the page's other background work, such as
  // an update check, have to be over. A page that is gone counts as not ended.
  bool refreshEnded() { return screen && !screen->isRefreshing() && screen->state()->pendingWork() == 0; }

  RecordingRoutes* routes = nullptr;
  QString support;
  std::unique_ptr<QWidget> window;
  // Not an owner. It lets TearDown tell a page that still lives from one that went with its
  // window.
  QPointer<ProfileScreen> screen;
};

TEST_F(ProfileCardsScreenTest, TheLikedSheetKeepsItsCopyAndStaysOpenWhenEmptied) {
  makeSettings(false);
  signIn();
  like(QStringLiteral("a1"), QStringLiteral("Абай жолы туралы"), 40);
  like(QStringLiteral("a2"), QStringLiteral("Қазақ әдебиеті"));
  ProfileScreen& s = open();
  // Tile 1 counts the liked articles, here the two stored before the page opened.
  EXPECT_EQ(s.statsSection()->tile(1)->shownNumber(), QStringLiteral("2"));
  ProfileSheet* sheet = tapTile(1);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->titleView()->text(), QStringLiteral("Ұнатылған мақалалар (2)"));
  EXPECT_DOUBLE_EQ(sheet->heightFraction(), ProfileSheet::kOpenFraction);
  // A like made elsewhere meanwhile is not in the open sheet.
  like(QStringLiteral("a3"), QStringLiteral("Жаңа"));
  // Waiting until the profile itself has all three proves that the new like has arrived; without
  // it the next check could pass simply because nothing had happened yet.
  ASSERT_TRUE(waitUntil([&] { return s.state()->likedArticles().size() == 3; }, "the profile's list"));
  EXPECT_EQ(sheet->model()->total(), 2);

  // The remove button, then Delete on the keyboard's card.
  for (const int left : {1, 0}) {
    if (left == 1) {
      // The signal is what the row's remove button sends, with the row's index.
      emit sheet->removeRequested(0);
    } else {
      // The key event names no row, so the card has to be made the current one first.
      sheet->list()->setCurrentRow(0);
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
      QApplication::sendEvent(sheet, &press);
    }
    ASSERT_TRUE(waitUntil([&] { return sheet->model()->total() == left; }, "the removal"));
    EXPECT_EQ(sheet->titleView()->text(), QStringLiteral("Ұнатылған мақалалар (%1)").arg(left));
  }
  EXPECT_FALSE(sheet->isClosed());
  EXPECT_EQ(sheet->model()->rowCount(), 0);
  // Three likes less the two removed leave "a3", the one the sheet did not know. The emptied liked
  // sheet has no rows at all, unlike the shelf, which puts a note in their place.
  EXPECT_EQ(s.state()->likedArticles().size(), 1);
}

TEST_F(ProfileCardsScreenTest, ADeletionGoesOnWhenThePageClosesMeanwhile) {
  makeSettings(false);
  signIn();
  const BookModel book =
      download(QStringLiteral("b1"), QStringLiteral("Абай жолы"), QStringLiteral("Мұхтар Әуезов"), 0.4);
  ProfileScreen& s = open();
  // QCoro tasks start at once, so the deletion has already run up to its first suspension when the
  // window is destroyed below. Holding the task lets the test wait for its result afterwards.
  QCoro::Task<bool> deleting = s.state()->deleteDownloadedBook(book);
  // The page goes while the deletion is under way; the book still leaves
  // the device.
  window.reset();
  EXPECT_TRUE(runTask(deleting));
  // The book's whole folder has to go, not just the document in it, while the database keeps the
  // row and merely drops its downloaded flag.
  EXPECT_FALSE(QFileInfo::exists(QDir(support).filePath(QStringLiteral("books/b1"))));
  const std::optional<BookModel> row = runTask(BookLocalDb::instance().getBookById(QStringLiteral("b1")));
  ASSERT_TRUE(row.has_value());
  EXPECT_FALSE(row->isDownloaded);
}

TEST_F(ProfileCardsScreenTest, ACancelledDeletionChangesNothingAndAConfirmedOneEmptiesTheShelf) {
  makeSettings(false);
  signIn();
  download(QStringLiteral("b1"), QStringLiteral("Абай жолы"), QStringLiteral("Мұхтар Әуезов"), 0.4);
  ProfileScreen& s = open();
  ProfileSheet* sheet = tapTile(0);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->titleView()->text(), QStringLiteral("Оқып жатқан кітаптарым (1)"));
  const QString folder = QDir(support).filePath(QStringLiteral("books/b1"));
  // Both answers are given to the same open sheet and the same row, so the second round also shows
  // that a refusal leaves the sheet usable.
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    emit sheet->removeRequested(0);
    ConfirmDialog* question = nullptr;
    // The question comes up asynchronously after the signal, so it is looked for until it appears.
    ASSERT_TRUE(waitUntil([&] { return (question = window->findChild<ConfirmDialog*>()) != nullptr; }));
    EXPECT_EQ(question->options().title, QStringLiteral("Кітапты өшіру"));
    EXPECT_EQ(question->options().text, QStringLiteral("«Абай жолы» кітабын құрылғыдан өшірейік пе?"));
    EXPECT_EQ(question->options().yesLabel, QStringLiteral("Өшіру"));
    question->answer(yes);
    // The deletion runs on after the question; a kept book is looked at
    // again a moment later.
    ASSERT_TRUE(waitUntil([&] {
      // The dialog must be gone as well, or the next round's search would find the old one. With
      // "no" there is no change to wait for, so the pause below gives a wrongful deletion time to
      // show itself.
      return s.state()->pendingWork() == 0 && !window->findChild<ConfirmDialog*>() &&
             (!yes || sheet->model()->books().isEmpty());
    }));
    letEventsRun(30);
    EXPECT_EQ(QFileInfo::exists(folder), !yes);
    EXPECT_EQ(sheet->model()->books().size(), yes ? 0 : 1);
    EXPECT_EQ(s.state()->downloadedReadingBooks().size(), yes ? 0 : 1);
  }
  EXPECT_EQ(sheet->titleView()->text(), QStringLiteral("Оқып жатқан кітаптарым (0)"));
  // One row without a book: the note itself is a row of the model, so the row count must not be
  // read as the number of books.
  ASSERT_EQ(sheet->model()->rowCount(), 1);
  EXPECT_EQ(sheet->model()->kindAt(0), ProfileSheetListModel::RowKind::EmptyNote);
  EXPECT_EQ(sheet->model()->emptyNote(), QStringLiteral("Жүктелген кітап қалмады"));
  EXPECT_FALSE(sheet->isClosed());
}

TEST_F(ProfileCardsScreenTest, OpeningAnItemClosesTheSheetFirst) {
  makeSettings(false);
  signIn();
  download(QStringLiteral("b1"), QStringLiteral("Абай жолы"), QString(), 0.4);
  save(QStringLiteral("a9"), QStringLiteral("Сақталған мақала"));
  ProfileScreen& s = open();
  for (const auto kind : {ProfileSheetListModel::RowKind::Book, ProfileSheetListModel::RowKind::SavedArticle}) {
    // The recorder keeps what earlier rounds opened, and the comparison below expects exactly one
    // entry.
    routes->opened.clear();
    ProfileSheet* sheet = tapTile(2);
    ASSERT_NE(sheet, nullptr);
    // The saved sheet counts both kinds together: one downloaded book and one saved article.
    EXPECT_EQ(sheet->titleView()->text(), QStringLiteral("Сақтағандарым (2)"));
    // Turns null when the sheet is actually deleted, so the wait below asks for more than a sheet
    // that is merely hidden or marked as closed.
    QPointer<ProfileSheet> held(sheet);
    emit sheet->openRequested(firstRowOf(sheet, kind));
    ASSERT_TRUE(waitUntil([&] { return !held && !routes->opened.isEmpty(); }, "the item to open"));
    EXPECT_EQ(routes->intents(),
              QStringList({kind == ProfileSheetListModel::RowKind::Book ? "reader:b1" : "article:a9"}));
    // The new page is opened from the profile and not from the sheet, which is gone by then.
    EXPECT_EQ(routes->opened.front().from, &s);
  }
}

TEST_F(ProfileCardsScreenTest, TheActivityCardWithAndWithoutALeaderboard) {
  for (const bool withBoard : {true, false}) {
    SCOPED_TRACE(withBoard ? "with a leaderboard" : "an empty leaderboard");
    // Past the cached board's next refresh, so the server is asked again.
    clock.clock.advance(kPastBoardRefreshMs);
    makeSettings(false);
    signIn();
    // The empty answer has no "me" entry either, so the card has neither a rank nor a total to
    // work out a percentile from.
    fake.route("GET", "/api/reader/leaderboard/global",
               FakeAnswer::json(withBoard ? fullLeaderboard()
                                          : Json{{"leaderboard", {{"totalParticipants", 0}, {"top", Json::array()}}}}));
    ProfileScreen& s = open();
    ReaderActivityCard* card = s.readerActivityCard();
    ASSERT_TRUE(card->isVisible());
    if (withBoard) {
      // The server sends ten rows, and the card keeps the first seven.
      EXPECT_EQ(card->topItems().size(), 7);
      ASSERT_NE(card->ownRow(), nullptr);
      EXPECT_EQ(card->ownRow()->property("medal").toString(), QStringLiteral("Қола"));
      // Rank 3 among 248 leaves 245 behind it: 245 / 248 = 0.9879, shown as 98.8%.
      EXPECT_EQ(card->gauge()->valueText(), QStringLiteral("98.8%"));
    } else {
      EXPECT_TRUE(card->topItems().isEmpty());
      EXPECT_EQ(card->ownRow(), nullptr);
      // Unknown is shown as dashes and a waiting text, not as 0%, which would read as a real
      // result.
      EXPECT_EQ(card->gauge()->valueText(), QStringLiteral("--"));
      EXPECT_EQ(card->gauge()->captionText(), QStringLiteral("Есептелуде"));
      EXPECT_EQ(card->sentenceView()->text(),
                QStringLiteral("Есептелуде: пайыз тек нақты дерек келгенде көрсетіледі."));
    }
    // No local reader actions are recorded in this test, so the memories part is empty whatever
    // the leaderboard holds.
    EXPECT_TRUE(card->emptyMemoriesView()->isVisible());
    closeScreen();
  }
}

TEST_F(ProfileCardsScreenTest, TheVersionCardShowsAnUpdateEvenADismissedOne) {
  makeSettings(false);
  UpdateInfo update;
  update.version = QStringLiteral("1.5.0");
  update.build = QStringLiteral("20");
  // This lambda is a coroutine, so its capture lives in the installed function object. That is
  // enough here, as the value is returned without a suspension in between.
  BackgroundUpdateService::install([update](bool) -> QCoro::Task<std::optional<UpdateInfo>> { co_return update; });
  // The dismissal is stored before the page opens, so the card meets an update the reader has
  // already waved away and must still show it.
  runTask(BackgroundUpdateService::dismissUpdate(update));
  ProfileScreen& s = open();
  ASSERT_TRUE(waitUntil([&] { return !s.state()->isCheckingUpdate(); }, "the update check"));
  letEventsRun(20);
  AppVersionCard* card = s.versionCard();
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(card->title(), QStringLiteral("Қолданба нұсқасы: ") + s.state()->formattedAppVersionLabel());
  EXPECT_EQ(card->subtitle(), QStringLiteral("Жаңа нұсқа қолжетімді: v1.5.0"));
  EXPECT_EQ(card->pillText(), QStringLiteral("v1.5.0"));
  BackgroundUpdateService::install(nullptr);
}

TEST_F(ProfileCardsScreenTest, TheVersionCardSaysTheNewestIsInstalledAndKeepsItsResultWhileChecking) {
  makeSettings(false);
  const std::shared_ptr<ThrottledCheck> check = installCheck();
  ProfileScreen& s = open();
  AppVersionCard* card = s.versionCard();
  // open() waited for the pending work, so the first check has ended; it found nothing, which
  // gives the texts below.
  ASSERT_FALSE(s.state()->isCheckingUpdate());
  EXPECT_EQ(card->title(), QStringLiteral("Қолданба нұсқасы: ") + s.state()->formattedAppVersionLabel());
  EXPECT_EQ(card->subtitle(), QStringLiteral("Сізде ең жаңа нұсқа орнатылған"));
  EXPECT_EQ(card->pillText(), QStringLiteral("Ең жаңа нұсқа"));

  // A check that runs says so; the pill keeps the last result until the
  // new one is in, whichever it was.
  const struct {
    // The steps build on each other: the pill expected during a check is the result of the step
    // before, so the rows can't be reordered on their own.
    const char* found;
    const char* pillWhileChecking;
    const char* subtitleAfter;
    const char* pillAfter;
  } steps[] = {
      {"1.5.0", "Ең жаңа нұсқа", "Жаңа нұсқа қолжетімді: v1.5.0", "v1.5.0"},
      {"1.6.0", "v1.5.0", "Жаңа нұсқа қолжетімді: v1.6.0", "v1.6.0"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.found);
    check->found = updateTo(step.found);
    // Each step needs a new gate, because the one before has been opened and would no longer hold
    // a check. It is set before the key press, which starts the check.
    check->gate = std::make_shared<Gate>();
    pressF5();
    // One waiter means the check is stopped in the middle, the only time at which the "checking"
    // text can be compared reliably.
    ASSERT_TRUE(waitUntil([&] { return check->gate->waiting() == 1; }, "the check to start"));
    letEventsRun(10);
    EXPECT_TRUE(s.state()->isCheckingUpdate());
    EXPECT_EQ(card->subtitle(), QStringLiteral("Нұсқа тексерілуде..."));
    EXPECT_EQ(card->pillText(), QString::fromUtf8(step.pillWhileChecking));
    check->gate->open();
    ASSERT_TRUE(waitUntil([&] { return refreshEnded(); }, "the refresh"));
    letEventsRun(10);
    EXPECT_EQ(card->subtitle(), QString::fromUtf8(step.subtitleAfter));
    EXPECT_EQ(card->pillText(), QString::fromUtf8(step.pillAfter));
  }
  // A check that finds nothing (also a failed one) says the newest is in.
  check->found.reset();
  check->gate.reset();
  pressF5();
  ASSERT_TRUE(waitUntil([&] { return refreshEnded(); }, "the refresh"));
  letEventsRun(10);
  EXPECT_EQ(card->subtitle(), QStringLiteral("Сізде ең жаңа нұсқа орнатылған"));
  EXPECT_EQ(card->pillText(), QStringLiteral("Ең жаңа нұсқа"));
}

TEST_F(ProfileCardsScreenTest, ACheckThatEndsAfterThePageClosedIsDropped) {
  makeSettings(false);
  const std::shared_ptr<ThrottledCheck> check = installCheck();
  check->found = updateTo("1.5.0");
  check->gate = std::make_shared<Gate>();
  // The page is put together by hand because open() waits for the pending work to end, and the
  // held check keeps it from ending.
  window = std::make_unique<QWidget>();
  window->resize(900, 1400);
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  screen = new ProfileScreen;
  layout->addWidget(screen);
  window->show();
  ASSERT_TRUE(waitUntil([&] { return check->gate->waiting() == 1; }, "the check to start"));
  ProfileScreenState* state = screen->state();
  EXPECT_TRUE(state->isCheckingUpdate());
  int changes = 0;
  // Counting starts while the check is held, so a notification caused by its late result would be
  // seen.
  QObject::connect(state, &ProfileScreenState::changed, state, [&] { ++changes; });
  // Only the state is disposed; the widgets stay alive until TearDown, so both the state and the
  // card can still be looked at after the check has ended.
  state->dispose();
  check->gate->open();
  ASSERT_TRUE(waitUntil([&] { return state->pendingWork() == 0; }, "the check to end"));
  letEventsRun(10);
  EXPECT_FALSE(state->availableUpdate().has_value());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(screen->versionCard()->pillText(), QStringLiteral("Ең жаңа нұсқа"));
  // One real check was made and finished; it is its result that is dropped, not the check that is
  // skipped.
  EXPECT_EQ(check->asked, 1);
}

TEST_F(ProfileCardsScreenTest, OnlyPullToRefreshForcesTheUpdateCheck) {
  makeSettings(false);
  signIn();
  const std::shared_ptr<ThrottledCheck> check = installCheck();
  check->found = updateTo("1.5.0");
  open();
  // The page's start asks once and without force.
  EXPECT_EQ(check->forced, QList<bool>({false}));
  EXPECT_EQ(check->asked, 1);
  EXPECT_EQ(screen->versionCard()->pillText(), QStringLiteral("v1.5.0"));

  // Within 15 minutes the tab's start is answered from the last check.
  closeScreen();
  clock.clock.advance(5 * 60 * 1000);
  // The server's answer changes, yet five minutes are less than the throttle's fifteen, so the
  // page opened next still gets 1.5.0 and the number of real checks stays at 1.
  check->found = updateTo("1.6.0");
  open();
  EXPECT_EQ(check->forced, QList<bool>({false, false}));
  EXPECT_EQ(check->asked, 1);
  EXPECT_EQ(screen->versionCard()->pillText(), QStringLiteral("v1.5.0"));

  // F5 and the pull ask the server all the same.
  pressF5();
  ASSERT_TRUE(waitUntil([&] { return refreshEnded(); }, "the F5 refresh"));
  // The forced call passes the throttle although the last real check is just five minutes old, and
  // so brings in 1.6.0.
  EXPECT_EQ(check->forced, QList<bool>({false, false, true}));
  EXPECT_EQ(check->asked, 2);
  letEventsRun(10);
  EXPECT_EQ(screen->versionCard()->pillText(), QStringLiteral("v1.6.0"));
  // Sends the signal of a completed pull, without playing the gesture itself.
  emit screen->pullToRefresh()->refreshPulled();
  ASSERT_TRUE(waitUntil([&] { return refreshEnded(); }, "the pulled refresh"));
  EXPECT_EQ(check->forced, QList<bool>({false, false, true, true}));
  EXPECT_EQ(check->asked, 3);

  // The statistics timer and a return to the foreground never check.
  clock.clock.advance(ProfileScreenState::kStatsRefreshIntervalMs * 6);
  LifecycleSource::instance().setState(AppLifecycleState::Paused);
  LifecycleSource::instance().setState(AppLifecycleState::Resumed);
  ASSERT_TRUE(waitUntil([&] { return screen->state()->pendingWork() == 0; }, "the syncs"));
  EXPECT_EQ(check->forced.size(), 4);
}

TEST_F(ProfileCardsScreenTest, TheMediaCardShowsTheFirstFourItemsAndOpensThemWhereTheyPlay) {
  makeSettings(false);
  signIn();
  ProfileScreen& s = open();
  MediaActivityCard* card = s.mediaActivityCard();
  ASSERT_TRUE(card->isVisible());
  EXPECT_EQ(card->emptyView()->text(), QStringLiteral("Медия прогресі әлі жиналмады"));
  for (ReaderMetricPill* pill : card->pills()) EXPECT_EQ(pill->count(), 0);
  closeScreen();

  watchCourse();
  signIn();
  ProfileScreen& again = open();
  card = again.mediaActivityCard();
  ASSERT_EQ(card->items().size(), 4);
  EXPECT_FALSE(card->emptyView()->isVisible());
  // The pills count all six stored lessons, while the list above them is limited to four.
  EXPECT_EQ(card->pills()[0]->count(), 6);
  EXPECT_EQ(card->pills()[1]->count(), 6);
  EXPECT_EQ(card->pills()[2]->count(), 0);
  // 15% is the stored percentage, and 3725 s = 62 * 60 + 5 gives 62:05: minutes run past 60
  // instead of turning into hours.
  EXPECT_EQ(MediaActivityCard::itemProgressLine(again.state()->continueWatching().front()),
            QStringLiteral("15% • 62:05"));
  // The newest is "b2": the player on its lesson; an unpublished lesson
  // opens the course page.
  fake.route("GET", "/api/Course/c1", FakeAnswer::json(demoCourse()));
  card->items()[0]->click();
  ASSERT_TRUE(waitUntil([&] { return routes->intents().contains(QStringLiteral("lesson:c1#2")); }, "the player"));
  ASSERT_EQ(routes->lessons.size(), 1);
  // Three of the course's four lessons: the unpublished one is not in the playlist, and the "#2"
  // above is the index of "b2" within it.
  EXPECT_EQ(routes->lessons.front().playlist.size(), 3);
  EXPECT_EQ(routes->lessons.front().thumbnailUrl, std::optional<QString>("https://media.invalid/cover.jpg"));
  // The second newest item is "hidden", which has no place in the playlist.
  card->items()[1]->click();
  ASSERT_TRUE(waitUntil([&] { return routes->intents().contains(QStringLiteral("course:c1")); }, "the course page"));
  // A course the server lost: nothing opens and nothing is said.
  fake.route("GET", "/api/Course/c1", FakeAnswer::json(Json::object(), 404));
  const int opened = int(routes->intents().size());
  // Counts the requests for the course. The click below has no visible effect, so the request is
  // the only sign that it was handled.
  const auto courseAsked = [&] {
    int n = 0;
    for (const FakeRequest& r : fake.requests()) n += r.path == QStringLiteral("/api/Course/c1");
    return n;
  };
  const int asked = courseAsked();
  card->items()[2]->click();
  ASSERT_TRUE(waitUntil([&] { return courseAsked() == asked + 1 && again.state()->pendingWork() == 0; }));
  // Extra time in which a page opened by mistake would be recorded.
  letEventsRun(40);
  // Other notices may be there; what must not come last is the one about opening media.
  EXPECT_TRUE(again.state()->notices().isEmpty() ||
              !again.state()->notices().constLast().text.startsWith(QStringLiteral("Медияны ашу")));
  EXPECT_EQ(routes->intents().size(), opened);
}

TEST_F(ProfileCardsScreenTest, TheUsageCardForATableOfQuotas) {
  const struct {
    // What the server reports, followed by what the card should show for it. An empty "limit" or
    // "bar" means that the line or bar is hidden, and "used" is compared only where there is a
    // bar. The bar is (limit - remaining) / limit, as in (50 - 20) / 50 = 0.6, kept within 0 and
    // 1: 12 left of 10 gives 0, and -2 left gives 1 with 10 used, not 12. A limit of 0 has no bar,
    // since there is nothing to divide by.
    Json report;
    bool shown;
    const char* remaining;
    std::optional<const char*> limit;
    std::optional<double> bar;
    const char* used;
  } cases[] = {
      {Json{{"dailyLimit", 50}, {"remaining", 20}}, true, "Қалған шақыру саны: 20", "Күнделікті лимит: 50", 0.6,
       "Пайдаланылған: 30"},
      {Json{{"remaining", 20}}, true, "Қалған шақыру саны: 20", std::nullopt, std::nullopt, ""},
      {Json{{"dailyLimit", 50}}, true, "Қалған шақыру саны: Белгісіз", "Күнделікті лимит: 50", std::nullopt, ""},
      {Json{{"dailyLimit", 0}, {"remaining", 0}}, true, "Қалған шақыру саны: 0", "Күнделікті лимит: 0", std::nullopt,
       ""},
      {Json{{"dailyLimit", 10}, {"remaining", 12}}, true, "Қалған шақыру саны: 12", "Күнделікті лимит: 10", 0.0,
       "Пайдаланылған: 0"},
      {Json{{"dailyLimit", 10}, {"remaining", -2}}, true, "Қалған шақыру саны: -2", "Күнделікті лимит: 10", 1.0,
       "Пайдаланылған: 10"},
      {Json{{"dailyLimit", "many"}, {"remaining", Json::array()}}, false, "", std::nullopt, std::nullopt, ""},
  };
  makeSettings(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(dumpJson(c.report).toStdString());
    signIn();
    fake.route("GET", "/api/rate-limit/deepseek", FakeAnswer::json(c.report));
    ProfileScreen& s = open();
    AiUsageCard* card = s.usageCard();
    // The slot around the card is what hides: values of the wrong type count as missing, and with
    // neither number left there is nothing to show.
    EXPECT_EQ(s.cardSlot(QStringLiteral("Usage"))->isVisible(), c.shown);
    if (c.shown) {
      EXPECT_EQ(card->remainingLine()->text(), QString::fromUtf8(c.remaining));
      EXPECT_EQ(card->limitLine()->isVisible(), c.limit.has_value());
      if (c.limit) {
        EXPECT_EQ(card->limitLine()->text(), QString::fromUtf8(*c.limit));
      }
      EXPECT_EQ(card->bar()->isVisible(), c.bar.has_value());
      EXPECT_EQ(card->usedLine()->isVisible(), c.bar.has_value());
      if (c.bar) {
        EXPECT_DOUBLE_EQ(card->barValue(), *c.bar);
        EXPECT_EQ(card->usedLine()->text(), QString::fromUtf8(c.used));
      }
    }
    closeScreen();
  }
}

TEST_F(ProfileCardsScreenTest, TheAiCardFollowsAJobFromItsStartToItsEnd) {
  makeSettings(false);
  signIn(true);
  // The gate holds back the answer to the start request, so the "sending" state lasts as long as
  // the test needs to look at it.
  auto gate = std::make_shared<FakeGate>();
  FakeAnswer start = FakeAnswer::json(Json{{"success", true}, {"data", {{"jobId", "job-1"}, {"status", "queued"}}}});
  start.stall = gate;
  fake.route("POST", "/api/ai-articles/run-now", start);
  // Routed before the start so that the first poll finds the job already running. The title holds
  // markup on purpose, for the plain-text check further down.
  serveJob(Json{{"id", "job-1"},
                {"status", "running"},
                {"progress", 0.4},
                {"totalCount", 5},
                {"completedCount", 2},
                {"createdCount", 1},
                {"generatedArticles", Json::array({Json{{"articleId", "g1"}, {"title", "<b>Жаңа</b>"}}})}});
  ProfileScreen& s = open();
  AiArticleGenerationCard* card = s.aiGenerationCard();
  ASSERT_TRUE(card->isVisible());
  EXPECT_FALSE(card->statusBox()->isVisible());
  EXPECT_EQ(card->startLabel(), QStringLiteral("AI арқылы жаздыру"));
  EXPECT_TRUE(card->chip(10)->isChecked());
  card->chip(5)->click();
  letEventsRun(10);
  EXPECT_EQ(s.state()->aiArticleCount(), 5);
  EXPECT_TRUE(card->chip(5)->isChecked());
  EXPECT_FALSE(card->chip(10)->isChecked());

  // Pressed by hand, the button holds the keyboard focus; when it is
  // disabled the page stays where the reader is.
  s.scrollArea()->ensureWidgetVisible(card->startButton());
  // A widget has the keyboard focus only in an active window.
  window->activateWindow();
  card->startButton()->setFocus(Qt::MouseFocusReason);
  letEventsRun(10);
  ASSERT_TRUE(card->startButton()->hasFocus());
  const int offset = s.scrollArea()->verticalScrollBar()->value();
  // With an offset of 0 the later comparison would prove nothing, because a page at its top has no
  // distance to jump back.
  ASSERT_GT(offset, 0) << "the card stands below the page's first screen";
  card->startButton()->click();
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the start request"));
  letEventsRun(10);
  EXPECT_EQ(card->startLabel(), QStringLiteral("Жіберілуде..."));
  EXPECT_FALSE(card->startButton()->isEnabled());
  EXPECT_FALSE(card->chip(1)->isEnabled());
  EXPECT_EQ(s.scrollArea()->verticalScrollBar()->value(), offset);
  // Qt moves the focus on when a focused widget is disabled, and a scroll area follows the focus.
  // Keeping it inside the card is what keeps the page from jumping.
  EXPECT_TRUE(card->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == card);
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return s.state()->aiJobStatus() && s.state()->aiJobStatus()->status == u"running"; },
                        "the first poll"));
  letEventsRun(20);
  EXPECT_TRUE(card->statusBox()->isVisible());
  EXPECT_EQ(card->statusLine()->text(), QStringLiteral("Күйі: Жазылып жатыр"));
  EXPECT_EQ(card->jobLine()->text(), QStringLiteral("Job ID: job-1"));
  EXPECT_EQ(card->progressLine()->text(), QStringLiteral("Орындалды: 2/5, жасалды: 1"));
  EXPECT_TRUE(card->bar()->isVisible());
  // The bar counts in thousandths, so a progress of 0.4 is 400.
  EXPECT_EQ(card->bar()->value(), 400);
  EXPECT_TRUE(card->updatedLine()->text().startsWith(QStringLiteral("Жаңарды: ")));
  EXPECT_FALSE(card->startButton()->isEnabled());
  // The ready notice, plain text, with "Ашу" opening the article.
  MessageBar* bar = MessageBar::current(window.get());
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->message().startsWith(QStringLiteral("AI мақала дайын: "))) << bar->message().toStdString();
  // The count is of created articles, 1 of 5, not of the 2 completed ones in the progress line.
  EXPECT_TRUE(bar->message().endsWith(QStringLiteral(" (1/5)"))) << bar->message().toStdString();
  // Shown as plain text: what the title held is what the bar says.
  EXPECT_EQ(bar->textView()->shownText(), bar->message());

  serveJob(Json{{"id", "job-1"},
                {"status", "failed"},
                {"totalCount", 5},
                {"completedCount", 2},
                {"createdCount", 1},
                {"generatedArticles", Json::array({Json{{"articleId", "g1"}, {"title", "<b>Жаңа</b>"}}})}});
  // Polling follows the test's clock, so moving it by one interval brings the next poll, which
  // finds the failed job.
  clock.clock.advance(ProfileScreenState::kAiStatusPollMs);
  ASSERT_TRUE(waitUntil([&] { return !s.state()->isAiStatusPolling(); }, "the job's end"));
  letEventsRun(20);
  EXPECT_EQ(card->statusLine()->text(), QStringLiteral("Күйі: Сәтсіз"));
  // The end of a job, even a failed one, gives the button back for another start.
  EXPECT_TRUE(card->startButton()->isEnabled());
  EXPECT_FALSE(card->bar()->isVisible());
  EXPECT_EQ(s.state()->notices().constLast().text, QStringLiteral("AI генерациясы: Сәтсіз"));
}

TEST_F(ProfileCardsScreenTest, ADarkModeSwitchRemakesTheCardsInTheNewThemeWhereTheReaderIs) {
  SettingsController& settings = makeSettings(false);
  signIn(true);
  // The window is low so that the page has to scroll and there is a position to keep.
  ProfileScreen& s = open(900, 700);
  // Without a panel or a set colour this gives an invalid colour, so a card that lost its panel
  // fails the comparison.
  const auto cardFill = [](QWidget* card) {
    const AppPanel* panel = card->findChild<AppPanel*>();
    return panel ? panel->panelStyle().color.value_or(QColor()) : QColor();
  };
  EXPECT_EQ(cardFill(s.readerActivityCard()), AppTheme::forMode(false).components.cardFill);
  s.scrollArea()->ensureWidgetVisible(s.aiGenerationCard());
  letEventsRun(10);
  const int offset = s.scrollArea()->verticalScrollBar()->value();
  ASSERT_GT(offset, 0);

  runTask(settings.setDarkMode(true));
  letEventsRun(30);
  // The cards are asked for again after the switch: they are remade with the theme, and pointers
  // taken before it must not be used.
  for (QWidget* card : std::initializer_list<QWidget*>{s.readerActivityCard(), s.mediaActivityCard(), s.usageCard(),
                                                       s.aiGenerationCard()})
    EXPECT_EQ(cardFill(card), AppTheme::forMode(true).components.cardFill) << card->objectName().toStdString();
  EXPECT_TRUE(s.aiGenerationCard()->isVisible());
  EXPECT_EQ(s.scrollArea()->verticalScrollBar()->value(), offset);
  // What the cards show comes back from the state.
  EXPECT_EQ(s.readerActivityCard()->pills()[0]->count(), s.state()->effectiveLikedCount());
}

TEST_F(ProfileCardsScreenTest, PicturesOfTheMediaUsageAndAiCardsInBothScriptsAndThemes) {
  for (const bool tote : {false, true}) {
    SettingsController& settings = makeSettings(tote);
    // The settings load asynchronously, so the dark mode is switched once they are in.
    ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
    for (const bool dark : {false, true}) {
      runTask(settings.setDarkMode(dark));
      // The setting reaches the page; the application's own palette and fonts are applied
      // separately, and both have to match in a picture.
      AppTheme::forMode(dark).applyTo(*qApp);
      const QString look = QStringLiteral("%1-%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(look.toStdString());
      // The empty media card, and a finished AI job.
      signIn(true);
      fake.route("GET", "/api/rate-limit/deepseek", FakeAnswer::json(Json{{"dailyLimit", 50}, {"remaining", 20}}));
      // The start answer already says "completed", so this job needs no jobs route and no waiting
      // for a poll.
      fake.route("POST", "/api/ai-articles/run-now",
                 FakeAnswer::json(Json{{"success", true},
                                       {"data",
                                        {{"jobId", "job-1"},
                                         {"status", "completed"},
                                         {"totalCount", 5},
                                         {"createdCount", 4},
                                         {"message", "Мақалалар дайын"}}}}));
      // The tall window gives the cards room on one page without scrolling.
      ProfileScreen& first = open(900, 3600);
      shoot(first.mediaActivityCard(), QStringLiteral("profile-media-empty-") + look);
      shoot(first.usageCard(), QStringLiteral("profile-usage-") + look);
      shoot(first.aiGenerationCard(), QStringLiteral("profile-ai-idle-") + look);
      runTask(first.state()->startAiGeneration());
      shoot(first.aiGenerationCard(), QStringLiteral("profile-ai-done-") + look);
      closeScreen();
      // Items to continue, and a running job.
      watchCourse();
      signIn(true);
      // Replaces the completed answer above, so the second page's job is queued and gets its
      // running state from the jobs list.
      fake.route("POST", "/api/ai-articles/run-now",
                 FakeAnswer::json(Json{{"success", true}, {"data", {{"jobId", "job-1"}, {"status", "queued"}}}}));
      serveJob(Json{{"id", "job-1"},
                    {"status", "running"},
                    {"progress", 0.6},
                    {"totalCount", 5},
                    {"completedCount", 3},
                    {"createdCount", 3},
                    {"currentStepName", "Мақала жазылуда"},
                    {"currentStepDetails", "5-тен 3-і"}});
      ProfileScreen& second = open(900, 3600);
      const QImage media = shoot(second.mediaActivityCard(), QStringLiteral("profile-media-") + look);
      ASSERT_FALSE(media.isNull());
      runTask(second.state()->startAiGeneration());
      ASSERT_TRUE(waitUntil(
          [&] { return second.state()->aiJobStatus() && second.state()->aiJobStatus()->status == u"running"; }));
      shoot(second.aiGenerationCard(), QStringLiteral("profile-ai-running-") + look);
      closeScreen();
      // The entries outlive the page, so they are cleared by hand; otherwise the next look's
      // picture of the empty media card would show lessons.
      for (const char* lesson : {"x1", "x2", "x3", "a1", "hidden", "b2"})
        runTask(MediaProgressService::instance().clearEntry(QStringLiteral("c1"), QString::fromLatin1(lesson)));
    }
  }
  // Puts the application-wide theme back, so a later test in the same process does not inherit the
  // dark one.
  AppTheme::light().applyTo(*qApp);
}

// The rows' titles: broken at blanks into at most two lines, the rest cut
// with an ellipsis on the last; a one-line text is cut where it overflows.
TEST_F(ProfileCardsScreenTest, RowTextsWrapIntoTwoLinesAndCutTheRest) {
  namespace pp = profile_paint;
  const QFont font = pp::font(15, QFont::DemiBold);
  // The ellipsis, or three dots where the face has no ellipsis of its own.
  const auto cut = [](const QString& text) { return text.endsWith(QChar(0x2026)) || text.endsWith(u"..."); };
  const QString longTitle = QStringLiteral(
      "Қан мен тер: үшінші кітап, ұзын атауы бар басылым, тағы да ұзағырақ атауы бар басылым, соңы жоқ атау");
  // The wrapping and the cut must come out the same in both directions, since rows are laid out
  // right to left in one of the scripts.
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction == Qt::LeftToRight ? "ltr" : "rtl");
    const pp::ShapedText wrapped = pp::ShapedText::wrapped(longTitle, font, 200, 2, direction);
    ASSERT_EQ(wrapped.lineCount(), 2);
    // The first line is an untouched beginning of the title; only the last line may carry the
    // ellipsis.
    EXPECT_TRUE(longTitle.startsWith(wrapped.text(0)));
    EXPECT_TRUE(cut(wrapped.text(1))) << wrapped.text(1).toStdString();
    // The ellipsis counts towards the width, so the text has to be cut early enough to leave room
    // for it.
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(wrapped.text(1)), 200);

    // Blanks at the ends are dropped and runs of them become one. A text of nothing but blanks
    // gives no line at all, so callers have to be ready for a count of 0.
    const pp::ShapedText shortTitle =
        pp::ShapedText::wrapped(QStringLiteral("  Абай   жолы "), font, 200, 2, direction);
    ASSERT_EQ(shortTitle.lineCount(), 1);
    EXPECT_EQ(shortTitle.text(0), QStringLiteral("Абай жолы"));
    EXPECT_EQ(pp::ShapedText::wrapped(QStringLiteral("   "), font, 200, 2, direction).lineCount(), 0);

    const pp::ShapedText line = pp::ShapedText::line(longTitle, font, 200, direction);
    ASSERT_EQ(line.lineCount(), 1);
    EXPECT_TRUE(cut(line.text(0))) << line.text(0).toStdString();
    // A line break in the text becomes a blank, which keeps the row on one line. The width of 400
    // leaves room for the whole name, so nothing is cut here.
    EXPECT_EQ(pp::ShapedText::line(QStringLiteral("Мұхтар\nӘуезов"), font, 400, direction).text(0),
              QStringLiteral("Мұхтар Әуезов"));
  }
}

TEST_F(ProfileCardsScreenTest, PicturesOfTheSheetsAndCardsInBothScriptsAndThemes) {
  for (const bool tote : {false, true}) {
    SettingsController& settings = makeSettings(tote);
    ASSERT_TRUE(waitUntil([&] { return settings.isLoaded(); }));
    for (const bool dark : {false, true}) {
      runTask(settings.setDarkMode(dark));
      AppTheme::forMode(dark).applyTo(*qApp);
      const QString look = QStringLiteral("%1-%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(look.toStdString());
      signIn();
      download(QStringLiteral("b1"), QStringLiteral("Абай жолы"), QStringLiteral("Мұхтар Әуезов"), 0.42);
      // The awkward row: a title too long for one line, no author, and a progress just below 1,
      // where rounding shows. "b3" is the other end, with nothing read yet.
      download(QStringLiteral("b2"), QStringLiteral("Қан мен тер: үшінші кітап, ұзын атауы бар басылым"), QString(),
               0.995);
      download(QStringLiteral("b3"), QStringLiteral("Көшпенділер"), QStringLiteral("Ілияс Есенберлин"), 0.0);
      like(QStringLiteral("a1"), QStringLiteral("Абайдың қара сөздері туралы ой"), 64);
      like(QStringLiteral("a2"), QStringLiteral("Дала әуендері"));
      save(QStringLiteral("a3"), QStringLiteral("Ұлы дала тарихы"));
      ReaderJourneyService& journey = ReaderJourneyService::instance();
      // These recorded actions fill the activity card's memories, one without reading data and one
      // with it.
      runTask(journey.recordLocalAction(QStringLiteral("save"), QStringLiteral("a3"), QStringLiteral("Ұлы дала тарихы"),
                                        std::nullopt, QStringLiteral("article_save")));
      runTask(journey.recordLocalAction(
          QStringLiteral("like"), QStringLiteral("a1"), QStringLiteral("Абайдың қара сөздері туралы ой"),
          Json{{"readPercent", 40}, {"readSeconds", 120}}, QStringLiteral("article_like")));
      for (const bool withBoard : {true, false}) {
        // Both boards come from the same address, so the cached one has to be out of date before
        // the other is asked for; the session runs out on the way, hence the new sign-in.
        clock.clock.advance(kPastBoardRefreshMs);
        signIn();
        fake.route(
            "GET", "/api/reader/leaderboard/global",
            FakeAnswer::json(withBoard ? fullLeaderboard()
                                       : Json{{"leaderboard", {{"totalParticipants", 0}, {"top", Json::array()}}}}));
        ProfileScreen& s = open(900, 3600);
        // The gauge fills by animation, and a picture taken earlier would catch it at a random
        // point.
        ASSERT_TRUE(waitUntil([&] { return !s.readerActivityCard()->gauge()->isAnimating(); }, "the gauge to fill"));
        const QImage card = shoot(s.readerActivityCard(),
                                  QStringLiteral("profile-activity-%1-%2").arg(withBoard ? "board" : "no-board", look));
        ASSERT_FALSE(card.isNull());
        // These two cards have no board in their file names, so a second round would merely
        // overwrite the same pictures.
        if (withBoard) {
          shoot(s.statsSection(), QStringLiteral("profile-stats-") + look);
          shoot(s.versionCard(), QStringLiteral("profile-version-") + look);
        }
        closeScreen();
      }
      open(900, 1100);
      const struct {
        int tile;
        const char* name;
      } sheets[] = {{0, "bookshelf"}, {1, "liked"}, {2, "saved"}};
      for (const auto& sheet : sheets) {
        ProfileSheet* open = tapTile(sheet.tile);
        ASSERT_NE(open, nullptr) << sheet.name;
        EXPECT_EQ(open->list()->layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
        // The whole window is taken, because the sheet lies over the page and the picture should
        // show both.
        shoot(window.get(), QStringLiteral("profile-sheet-%1-%2").arg(sheet.name, look));
        // The sheet has to be gone before the next tile is tapped, or tapTile() could take it for
        // the new one.
        open->dismiss();
        letEventsRun(20);
      }
      closeScreen();
    }
  }
  AppTheme::light().applyTo(*qApp);
}

}  // namespace
}  // namespace maralen::testing
