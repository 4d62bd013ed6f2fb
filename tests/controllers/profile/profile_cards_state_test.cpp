// The profile's cards and sheets as its state decides them, against the
// fake service with real preferences, a real book database and book
// folders: the percentile's sources in their order, the leaderboard's and
// the progress texts, the tiles' counts and their "--", the sheets' copies,
// the removals of liked and saved articles and the deletion of a downloaded
// book, unsafe book ids included, and the version label.
#include "controllers/profile/profile_screen_state.h"

#include "services/account_fixture.h"
#include "services/book_local_db.h"
#include "services/book_service.h"
#include "services/download_manager.h"
#include "services/reader_journey_service.h"
#include "storage/prefs_store.h"

#include <QDir>
#include <QFile>

namespace maralen::testing {
namespace {

const QString kProfile = QStringLiteral("/api/User/profile");
const QString kInsights = QStringLiteral("/api/reader/me/insights");
const QString kLike = QStringLiteral("/api/reader/me/like");
const QString kSave = QStringLiteral("/api/reader/me/save");

using S = ProfileScreenState;

// Without `withMe` the board has participants but no row for the reader, the case in which it
// cannot give a percentile.
ReaderLeaderboard board(qint64 rank, qint64 total, bool withMe = true) {
  ReaderLeaderboard b;
  b.totalParticipants = total;
  if (withMe) {
    ReaderLeaderboardItem me;
    me.rank = rank;
    me.userId = QStringLiteral("u1");
    b.me = me;
  }
  return b;
}

ReaderInsight insight(std::optional<double> percentile, QString message = {}) {
  ReaderInsight i;
  // The flag tells a missing percentile from a real 0; the number alone is 0 in both.
  i.hasPercentileMoreThanReaders = percentile.has_value();
  i.percentileMoreThanReaders = percentile.value_or(0);
  i.motivationMessage = std::move(message);
  return i;
}

TEST(ProfileCardsTexts, ThePercentileComesFromTheLeaderboardThenTheInsightThenItsMessage) {
  // The board counts the share of readers behind: rank 3 of 10 gives 7/10, so 70, and beats the
  // insight's 0.9. Rank 12 of 10 would be negative and ends as 0, which stands even after 3 reads.
  // An insight's 0 stands only while nothing has been read; with 1 read it means no value.
  // Messages may have a decimal comma and a space before the sign.
  const struct {
    const char* name;
    std::optional<ReaderLeaderboard> board;
    std::optional<ReaderInsight> insight;
    qint64 reads;
    std::optional<double> expected;
    const char* shown;  // the sentence's figure, empty for none
  } cases[] = {
      {"rank 1 of 1", board(1, 1), std::nullopt, 3, 100, "100%"},
      {"rank 3 of 10", board(3, 10), insight(0.9), 3, 70, "70%"},
      {"beyond the count is a final 0", board(12, 10), insight(42), 3, 0, "0%"},
      {"a real 1 % of the board stays 1 %", board(99, 100), std::nullopt, 3, 1, "1%"},
      {"no participants: the insight", board(1, 0), insight(0.5), 3, 50, "50%"},
      {"no own row: the insight", board(1, 10, false), insight(87.5), 3, 87.5, "87.5%"},
      {"a fraction", std::nullopt, insight(0.42), 3, 42, "42%"},
      {"a hundredfold", std::nullopt, insight(4200), 3, 42, "42%"},
      {"the insight's 1 is a whole", std::nullopt, insight(1), 3, 100, "100%"},
      {"0 after reading is no value", std::nullopt, insight(0), 1, std::nullopt, ""},
      {"0 before reading stands", std::nullopt, insight(0), 0, 0, "0%"},
      {"from the message", std::nullopt, insight(std::nullopt, QStringLiteral("Сіз 37,5 % оқырманнан озып кеттіңіз")),
       3, 37.5, "37.5%"},
      {"a message's fraction", std::nullopt, insight(std::nullopt, QStringLiteral("0.5% алдасыз")), 3, 50, "50%"},
      {"a message without a per-cent", std::nullopt, insight(std::nullopt, QStringLiteral("Жарайсыз, 12 кітап")), 3,
       std::nullopt, ""},
      {"a blank message", std::nullopt, insight(std::nullopt, QStringLiteral("   ")), 0, std::nullopt, ""},
      {"nothing", std::nullopt, std::nullopt, 0, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> got = S::resolveReaderPercentile(c.insight, c.board, c.reads);
    // An ASSERT because both optionals are dereferenced below; once they agree, checking one of
    // them is enough.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) {
      EXPECT_FALSE(S::percentileSentence(got, c.board).contains(u'%'));
      continue;
    }
    // A board's 1 must stay 1 while an insight's 1 becomes 100: the rule for fractions applies to
    // the insight and its message, not to the share worked out from ranks.
    EXPECT_DOUBLE_EQ(*got, *c.expected);
    EXPECT_EQ(S::formatPercentileValue(*got), QString::fromUtf8(c.shown));
    EXPECT_EQ(S::percentileSentence(got, c.board), QStringLiteral("Сіз Maralen оқырмандарының ") +
                                                       QString::fromUtf8(c.shown) +
                                                       QStringLiteral(" бөлігінен алдасыз."));
  }
}

TEST(ProfileCardsTexts, NormalisationAndTheSentenceWithoutAValue) {
  // Values above 0 and up to 1 are fractions and are multiplied by 100. Values above 100 are taken
  // as a hundredfold and divided, so 4200 gives 42 and 100.5 gives 1.005. The result is then held
  // to 100: 20000 gives 200 and ends as 100. Negative and non-finite input gives 0.
  const struct {
    double in;
    double out;
  } cases[] = {{1, 100},
               {0.42, 42},
               {4200, 42},
               {20000, 100},
               {-3, 0},
               {100, 100},
               {100.5, 1.005},
               {std::numeric_limits<double>::quiet_NaN(), 0},
               {std::numeric_limits<double>::infinity(), 0},
               {0, 0},
               {55, 55}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(S::normalizePercentile(c.in), c.out) << c.in;
  // Without a percentile the sentence falls back to the rank. A total of 0 is left out, and a rank
  // of 0 means there is no rank to show, which brings the text about figures still being worked
  // out.
  EXPECT_EQ(S::percentileSentence(std::nullopt, board(4, 9)), QStringLiteral("Рейтинг: #4/9"));
  EXPECT_EQ(S::percentileSentence(std::nullopt, board(4, 0)), QStringLiteral("Рейтинг: #4"));
  EXPECT_EQ(S::percentileSentence(std::nullopt, board(0, 9)),
            QStringLiteral("Есептелуде: пайыз тек нақты дерек келгенде көрсетіледі."));
  EXPECT_EQ(S::leaderboardSummary(std::nullopt), std::nullopt);
}

TEST(ProfileCardsTexts, LeaderboardRowsMedalsAndTheRefreshLabel) {
  const struct {
    const char* medal;
    std::optional<QString> label;
  } medals[] = {
      {" Gold ", "Алтын"}, {"silver", "Күміс"}, {"BRONZE", "Қола"}, {"none", std::nullopt}, {"", std::nullopt}};
  // Spaces around the word and its case do not matter; a word outside the three medals gives no
  // label.
  for (const auto& m : medals) EXPECT_EQ(S::medalLabel(QString::fromUtf8(m.medal)), m.label) << m.medal;

  ReaderLeaderboardItem row;
  row.userId = QStringLiteral(" u1 ");
  row.booksDownloaded = 2;
  row.articlesRead = 3;
  // The first figure is the sum, 3 articles and 2 books. Parts that are 0 are dropped, so the
  // empty row below keeps the sum alone.
  EXPECT_EQ(S::leaderboardDetails(row), QStringLiteral("Оқығаны 5 • Мақала 3 • Кітап 2"));
  row.booksDownloaded = 0;
  row.articlesRead = 0;
  EXPECT_EQ(S::leaderboardDetails(row), QStringLiteral("Оқығаны 0"));

  ReaderLeaderboard b = board(3, 10);
  b.me->league = QStringLiteral("Gold");
  b.me->booksDownloaded = 1;
  b.me->articlesRead = 4;
  // The row's id is still " u1 " with its spaces, so the comparison has to trim before it matches
  // "u1".
  EXPECT_TRUE(S::isOwnRow(b, row));
  row.userId = QStringLiteral("u2");
  EXPECT_FALSE(S::isOwnRow(b, row));
  // The league is printed as the server wrote it, "Gold", and not turned into the medal's Kazakh
  // name.
  EXPECT_EQ(S::leaderboardOwnRowLabel(b), QStringLiteral("Рейтинг: #3/10 • Оқығаны 5 • Gold"));

  // The next refresh in the clock's zone; a period of 0 reads 12 hours.
  b.refreshEveryHours = 0;
  b.nextRefreshAtUtc = *RecordDateTime::parseIso(QStringLiteral("2024-03-05T09:07:00Z"));
  const QString label = S::leaderboardRefreshLabel(b);
  EXPECT_TRUE(label.startsWith(QStringLiteral("Рейтинг әр 12 сағат сайын жаңарады • Келесі жаңару: ")))
      << label.toStdString();
  // Built with the same conversion as the label, so the check holds in whichever zone the clock
  // is.
  EXPECT_TRUE(label.endsWith(S::formatDateTime(S::localTime(b.nextRefreshAtUtc))));
  b.refreshEveryHours = 6;
  EXPECT_TRUE(S::leaderboardRefreshLabel(b).startsWith(QStringLiteral("Рейтинг әр 6 сағат")));
  EXPECT_EQ(S::formatDateTime(QDateTime(QDate(2024, 3, 5), QTime(9, 7))), QStringLiteral("2024-03-05 09:07"));
  EXPECT_EQ(S::formatDateTime(QDateTime(QDate(2024, 11, 25), QTime(23, 59))), QStringLiteral("2024-11-25 23:59"));
}

TEST(ProfileCardsTexts, ReadingProgressSummariesAndHints) {
  // The hint scales the time spent to the part still unread: 120 s for 40 % leaves 120 × 60 / 40 =
  // 180 s, so 3 minutes; 30 s for 50 % leaves half a minute, shown as 1. It needs both figures and
  // something left to read. Paragraph counts go before the percentage, with the read ones held to
  // the total (15 of 12 shows 12); a total of 0 makes them unusable.
  const struct {
    Json metadata;
    const char* summary;
    std::optional<QString> hint;
  } cases[] = {
      {Json{{"readPercent", 40}, {"readSeconds", 120}}, "40% оқылды", "~3 мин қалды"},
      {Json{{"readPercent", 100}, {"readSeconds", 120}}, "100% оқылды", std::nullopt},
      {Json{{"readPercent", 40}}, "40% оқылды", std::nullopt},
      {Json{{"readPercent", 50}, {"readSeconds", 30}, {"readSegments", 15}, {"totalSegments", 12}},
       "12 абзацтан 12 абзац оқылды", "~1 мин қалды"},
      {Json{{"readSegments", 3}, {"totalSegments", 0}}, "Оқылды", std::nullopt},
      {Json::object(), "Оқылды", std::nullopt},
  };
  for (const auto& c : cases) {
    ArticleActionMemory memory;
    memory.articleId = QStringLiteral("a1");
    memory.metadata = c.metadata;
    EXPECT_EQ(S::readProgressSummary(memory), QString::fromUtf8(c.summary)) << dumpJson(c.metadata).toStdString();
    EXPECT_EQ(S::readProgressHint(memory), c.hint) << dumpJson(c.metadata).toStdString();
  }
}

TEST(ProfileCardsTexts, BookProgressAndTheVersionLabel) {
  // The fraction is rounded to a whole per cent and held to 100: 0.995 gives 100, 0.005 gives 1,
  // 0.004 gives 0 and 1.4 gives 100. The stored percentage of 37 counts when the fraction is 0.
  const struct {
    double progress;
    qint64 percentage;
    int percent;
    const char* label;
  } books[] = {{0.995, 0, 100, "Аяқталды"}, {0.004, 0, 0, "Жаңа басталды"}, {0, 37, 37, "37% оқылды"},
               {0.5, 0, 50, "50% оқылды"},  {0.005, 0, 1, "1% оқылды"},     {1.4, 0, 100, "Аяқталды"}};
  for (const auto& b : books) {
    BookModel book;
    book.readingProgress = b.progress;
    book.progressPercentage = b.percentage;
    EXPECT_EQ(S::resolveBookProgressPercent(book), b.percent) << b.progress;
    EXPECT_EQ(S::bookProgressLabel(book), QString::fromUtf8(b.label)) << b.progress;
  }
  // Both parts are trimmed. A "v" is put in front unless the version begins with one in either
  // case, a build that is empty or "0" is left out, and without a version the label is a dash
  // whatever the build.
  const struct {
    const char* version;
    const char* build;
    const char* label;
  } versions[] = {{"1.4.0", "12", "v1.4.0 (12)"}, {"V2.0", "0", "V2.0"},    {"2.1.0", "", "v2.1.0"}, {"", "7", "—"},
                  {" 3.0 ", " 5 ", "v3.0 (5)"},   {"v1.0", "1", "v1.0 (1)"}};
  for (const auto& v : versions)
    EXPECT_EQ(S::formattedAppVersionLabel(QString::fromUtf8(v.version), QString::fromUtf8(v.build)),
              QString::fromUtf8(v.label))
        << v.version << " " << v.build;
}

// Leaves signing in to the tests, since several of them store likes, reads or downloads before the
// state is created. Preferences, book rows and files are written for real under the support
// folder, and the fake service answers the rest.
class ProfileCardsStateTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    fake.setFallback([](const FakeRequest&) { return FakeAnswer::json(Json::object(), 404); });
    fake.route("GET", kProfile, FakeAnswer::json(Json{{"id", "u1"}, {"username", "asel"}}));
    // The figures differ from what the tests store locally, so a tile's count shows which side it
    // came from.
    fake.route(
        "GET", kInsights,
        FakeAnswer::json(Json{{"userId", "u1"}, {"likesCount", 4}, {"savedCount", 6}, {"fullReadsLast30Days", 5}}));
    fake.route("POST", kLike, FakeAnswer::json(Json{{"enabled", false}}));
    fake.route("POST", kSave, FakeAnswer::json(Json{{"enabled", false}}));
    support = runTask(DownloadManager::supportFolder()).value_or(QString());
    // A fatal failure in SetUp keeps the test body from running, so no book path is built on an
    // empty folder.
    ASSERT_FALSE(support.isEmpty());
  }
  void TearDown() override {
    if (state) {
      // The pending work is waited for before the state is destroyed, as its coroutines still use
      // it and the fake service.
      state->dispose();
      EXPECT_TRUE(waitUntil([&] { return state->pendingWork() == 0; }, "the state's work to end"));
    }
    state.reset();
    AccountTest::TearDown();
  }
  ProfileScreenState& started() {
    state = std::make_unique<ProfileScreenState>();
    state->start();
    settle();
    // Signed out there are no remote statistics to wait for. Signed in, the first remote sync is
    // finished here so that tests start from settled counts.
    if (state->isSignedIn() && !state->lastRemoteStatsSyncAt()) runTask(state->loadUserStats());
    return *state;
  }
  void settle() {
    ASSERT_TRUE(waitUntil([&] { return state->pendingWork() == 0; }, "the state to settle"));
  }
  // A downloaded book: its document, its flag, its progress and its row.
  BookModel download(const QString& id, const QString& title, double progress = 0.3) {
    // Uses the download manager's own path, so the file lies where the code that lists and deletes
    // books looks for it. The folder is made first because QFile::open does not create one.
    const QString path = DownloadManager::documentPath(support, id);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[]");
    file.close();
    // Flag and progress live in the preferences under the book's id, apart from the database row
    // written below. Deleting a book treats the three differently, so a test can check them one by
    // one.
    EXPECT_TRUE(runTask(PrefsStore(prefs).setBool(BookService::kDownloadedPrefix + id, true)));
    EXPECT_TRUE(runTask(PrefsStore(prefs).setDouble(BookService::kReadingProgressPrefix + id, progress)));
    BookModel book;
    book.id = id;
    book.title = title;
    book.createdAt = QStringLiteral("2025-01-01");
    book.isDownloaded = true;
    book.localFilePath = path;
    book.readingProgress = progress;
    runTask(BookLocalDb::instance().upsertBooks({book}));
    return book;
  }
  // Counts POSTs alone, the method with which likes and saves are sent to the server.
  QList<FakeRequest> posts(const QString& path) const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : fake.requests())
      if (r.method == QStringLiteral("POST") && r.path == path) out << r;
    return out;
  }

  QString support;
  std::unique_ptr<ProfileScreenState> state;
};

TEST_F(ProfileCardsStateTest, TilesShowDashesOnlyWhileAFullSyncRunsWithoutAnyValue) {
  // The round with nothing local comes first, before the other has stored its book and articles.
  for (const bool local : {false, true}) {
    SCOPED_TRACE(local ? "local values" : "nothing local");
    signIn();
    if (local) {
      download(QStringLiteral("b1"), QStringLiteral("Абай жолы"));
      runTask(ReaderJourneyService::instance().setArticleLikedLocal(QStringLiteral("a1"), QStringLiteral("Мақала"),
                                                                    true, std::nullopt));
      runTask(ReaderJourneyService::instance().setArticleSavedLocal(QStringLiteral("a2"), QStringLiteral("Сақталған"),
                                                                    true, std::nullopt));
    }
    auto gate = std::make_shared<FakeGate>();
    FakeAnswer slow = FakeAnswer::json(Json{{"userId", "u1"}, {"likesCount", 4}, {"savedCount", 6}});
    slow.stall = gate;
    fake.route("GET", kInsights, slow);
    // Made by hand instead of with started(), which would wait for the sync that the gate is
    // holding.
    state = std::make_unique<ProfileScreenState>();
    ProfileScreenState& s = *state;
    s.start();
    // The start's own full sync waits at the gate, unless its local one
    // still ran and it was dropped: then one is started here.
    ASSERT_TRUE(waitUntil(
        [&] { return s.isSignedIn() && (gate->arrivals() >= 1 || (!s.isSyncingStats() && s.pendingWork() == 0)); },
        "the user"));
    // Holds the sync started here, if one was needed, so that it can be finished after the gate
    // opens. Starting it regardless would put a second full sync beside the first.
    std::optional<QCoro::Task<void>> full;
    if (gate->arrivals() == 0) full.emplace(s.syncUserStats(true));
    ASSERT_TRUE(waitUntil([&] { return gate->arrivals() >= 1 && s.isStatsLoading(); }, "the full sync to wait"));
    ASSERT_TRUE(waitUntil([&] { return s.hasSavedContentLocalSignal() == local; }, "the local values"));
    // The dash depends on two things at once: the full sync is running in both rounds, but only
    // the round without local values shows it.
    EXPECT_EQ(s.readingBooksTile().loading, !local);
    EXPECT_EQ(s.likedTile().loading, !local);
    EXPECT_EQ(s.savedTile().loading, !local);
    if (local) {
      EXPECT_EQ(s.readingBooksTile().count, 1);
      EXPECT_EQ(s.likedTile().count, 1);
      // One saved article and one downloaded book: the saved tile counts both kinds.
      EXPECT_EQ(s.savedTile().count, 2);
    }
    gate->release();
    // Run to its end only now, as it could not finish while its request was held.
    if (full) runTask(*full);
    settle();
    for (const S::StatTile& tile : {s.readingBooksTile(), s.likedTile(), s.savedTile()}) EXPECT_FALSE(tile.loading);
    // Local values win; without them the insight's.
    EXPECT_EQ(s.likedTile().count, local ? 1 : 4);
    EXPECT_EQ(s.savedTile().count, local ? 2 : 6);
    // The insight has no figure for downloaded books, so without local ones the tile shows 0 and
    // not a dash.
    EXPECT_EQ(s.readingBooksTile().count, local ? 1 : 0);
    state->dispose();
    settle();
    state.reset();
    // Logged out after the state is gone, so the next round signs in afresh and no earlier state
    // reacts to it.
    runTask(service().logout());
  }
}

TEST_F(ProfileCardsStateTest, TheReadCountTakesTheGreaterReadsPlusBooks) {
  signIn();
  fake.route("GET", kInsights, FakeAnswer::json(Json{{"userId", "u1"}, {"fullReadsLast30Days", 5}}));
  for (int i = 0; i < 2; ++i) runTask(ReaderJourneyService::instance().markArticleRead(QStringLiteral("r%1").arg(i)));
  ProfileScreenState& s = started();
  EXPECT_EQ(s.actionSnapshot().readCount, 2);
  // The greater of 2 local and 5 remote reads, not their sum, which would count the same reading
  // twice. The book added below goes on top: 5 + 1 = 6.
  EXPECT_EQ(s.readerReadCount(), 5);
  download(QStringLiteral("b1"), QStringLiteral("Абай жолы"));
  runTask(s.syncUserStats(false));
  EXPECT_EQ(s.readerReadCount(), 6);
}

TEST_F(ProfileCardsStateTest, SheetsGetCopiesOrSayThereIsNothing) {
  signIn();
  ProfileScreenState& s = started();
  // An empty list comes back as nullopt together with a notice, so the caller knows not to open a
  // sheet.
  EXPECT_EQ(runTask(s.likedSheetList()), std::nullopt);
  EXPECT_EQ(s.notices().constLast().text, QStringLiteral("Ұнатылған мақала әлі жоқ"));
  EXPECT_FALSE(runTask(s.savedSheetLists()).has_value());
  EXPECT_EQ(s.notices().constLast().text, QStringLiteral("Сақталған мазмұн әлі жоқ"));
  EXPECT_EQ(runTask(s.readingBookshelfList()), std::nullopt);
  EXPECT_EQ(s.notices().constLast().text, QStringLiteral("Жүктелген кітаптар әзірге жоқ"));
  EXPECT_EQ(s.notices().constLast().durationMs, std::optional<qint64>(4'000));

  // The sheet opens on what a local sync found, and keeps its copy.
  runTask(ReaderJourneyService::instance().setArticleLikedLocal(QStringLiteral("a1"), QStringLiteral("Бірінші"), true,
                                                                std::nullopt));
  download(QStringLiteral("b1"), QStringLiteral("Абай жолы"));
  const std::optional<QList<LikedArticleEntry>> liked = runTask(s.likedSheetList());
  ASSERT_TRUE(liked);
  ASSERT_EQ(liked->size(), 1);
  const std::optional<S::SavedSheetLists> saved = runTask(s.savedSheetLists());
  ASSERT_TRUE(saved);
  // The downloaded book reaches the saved sheet without having been saved as such, while the liked
  // article does not.
  EXPECT_EQ(saved->books.size(), 1);
  EXPECT_TRUE(saved->articles.isEmpty());
  runTask(ReaderJourneyService::instance().setArticleLikedLocal(QStringLiteral("a2"), QStringLiteral("Екінші"), true,
                                                                std::nullopt));
  // Nothing asks for a sync here: the state hears of the change in the journey by itself and only
  // needs time to reload.
  settle();
  EXPECT_EQ(s.likedArticles().size(), 2);
  // The list handed out earlier is a copy and still has its one entry, though the state now holds
  // two.
  EXPECT_EQ(liked->size(), 1);
}

TEST_F(ProfileCardsStateTest, RemovingALikedOrSavedArticleWritesFlagListMemoryAndServer) {
  signIn();
  ReaderJourneyService& journey = ReaderJourneyService::instance();
  const Json meta{{"readPercent", 40}};
  // The reading figures stored with the like have to come back in the memory of its removal, which
  // is why the first case expects 40 and the second, stored without any, expects none.
  runTask(journey.setArticleLikedLocal(QStringLiteral("a1"), QStringLiteral("Жаңа мақала"), true, meta));
  runTask(journey.setArticleSavedLocal(QStringLiteral("a2"), QStringLiteral("Сақталған"), true, std::nullopt));
  ProfileScreenState& s = started();
  ASSERT_EQ(s.likedArticles().size(), 1);
  ASSERT_EQ(s.savedArticles().size(), 1);
  const struct {
    bool liked;
    const char* id;
    const char* action;
    const char* reason;
    QString endpoint;
    std::optional<qint64> percent;
    const char* message;
  } cases[] = {
      {true, "a1", "dislike", "profile_liked_dislike", kLike, 40, "«Жаңа мақала» ұнатудан алынды"},
      {false, "a2", "unsave", "profile_saved_unsave", kSave, std::nullopt, "«Сақталған» сақтаудан алынды"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // Cleared for each case, so the single POST waited for below belongs to this removal.
    fake.clearRequests();
    const bool removed = c.liked ? runTask(s.removeLikedArticle(s.likedArticles().front()))
                                 : runTask(s.removeSavedArticle(s.savedArticles().front()));
    EXPECT_TRUE(removed);
    EXPECT_TRUE(c.liked ? s.likedArticles().isEmpty() : s.savedArticles().isEmpty());
    // Read again from the journey's storage: the lists of the state above could be empty without
    // anything having been written.
    const QList<LikedArticleEntry> storedLiked = runTask(journey.loadLikedArticles());
    const QList<SavedArticleEntry> storedSaved = runTask(journey.loadSavedArticles());
    EXPECT_TRUE(c.liked ? storedLiked.isEmpty() : storedSaved.isEmpty());
    // The flag: the record counts no such article any more.
    const ArticleActionSnapshot snapshot = runTask(journey.loadActionSnapshot());
    EXPECT_EQ(c.liked ? snapshot.likedCount : snapshot.savedCount, 0);
    ASSERT_FALSE(snapshot.recentActions.isEmpty());
    // The newest action comes first, so the front entry is the removal just made and not the like
    // or save before it.
    const ArticleActionMemory& memory = snapshot.recentActions.front();
    EXPECT_EQ(memory.articleId, QString::fromLatin1(c.id));
    EXPECT_EQ(memory.action, QString::fromLatin1(c.action));
    EXPECT_EQ(memory.reason, std::optional<QString>(QString::fromLatin1(c.reason)));
    EXPECT_EQ(memory.readPercent(), c.percent);
    // Missing and empty metadata are both accepted; what matters is that no reading figures are
    // made up.
    if (!c.percent) {
      EXPECT_TRUE(!memory.metadata || memory.metadata->empty());
    }
    // The server hears of it without being waited for.
    ASSERT_TRUE(waitUntil([&] { return posts(c.endpoint).size() == 1; }, "the server toggle"));
    // "enabled" is false: the server is told the new value and not merely that something was
    // switched.
    const Json body = Json::parse(posts(c.endpoint).front().body.toStdString());
    EXPECT_EQ(body.at("contentId"), c.id);
    EXPECT_EQ(body.at("enabled"), false);
    EXPECT_EQ(s.notices().constLast().text, QString::fromUtf8(c.message));
  }

  // A blank id removes nothing and shows nothing.
  const qsizetype notices = s.notices().size();
  fake.clearRequests();
  LikedArticleEntry blank;
  blank.articleId = QStringLiteral("   ");
  blank.articleTitle = QStringLiteral("Бос");
  EXPECT_FALSE(runTask(s.removeLikedArticle(blank)));
  // An entry whose id was never set, next to the one above whose id is only spaces.
  SavedArticleEntry blankSaved;
  EXPECT_FALSE(runTask(s.removeSavedArticle(blankSaved)));
  // Sending is not awaited by the removal, so a stray request needs some event turns to show up
  // before the count of 0 means anything.
  letEventsRun(20);
  EXPECT_EQ(s.notices().size(), notices);
  EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(ProfileCardsStateTest, DeletingADownloadedBookRemovesItsFolderFlagAndDownloadOnly) {
  signIn();
  const BookModel book = download(QStringLiteral("b1"), QStringLiteral("Абай жолы"), 0.4);
  const QString folder = QDir(support).filePath(QStringLiteral("books/b1"));
  // A subfolder with a file in it makes sure the deletion works through the whole tree; removing
  // just the document would leave the folder behind.
  QDir().mkpath(folder + QStringLiteral("/audio"));
  QFile audio(folder + QStringLiteral("/audio/audio_book.mp3"));
  ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
  audio.write("ID3");
  audio.close();
  ProfileScreenState& s = started();
  ASSERT_EQ(s.downloadedReadingBooks().size(), 1);
  fake.clearRequests();

  EXPECT_TRUE(runTask(s.deleteDownloadedBook(s.downloadedReadingBooks().front())));
  EXPECT_FALSE(QFileInfo::exists(folder));
  // The flag is written as false and not removed, since a missing key would read as nullopt.
  EXPECT_EQ(PrefsStore(prefs).getBool(BookService::kDownloadedPrefix + book.id), std::optional<bool>(false));
  const std::optional<BookModel> row = runTask(BookLocalDb::instance().getBookById(book.id));
  ASSERT_TRUE(row) << "the book stays in the catalogue";
  EXPECT_FALSE(row->isDownloaded);
  // The progress in the row goes back to 0 while the 0.4 in the preferences is kept.
  EXPECT_DOUBLE_EQ(row->readingProgress, 0.0);
  EXPECT_TRUE(row->localFilePath.value_or(QString()).isEmpty());
  // The stored reading progress stays.
  EXPECT_EQ(PrefsStore(prefs).getDouble(BookService::kReadingProgressPrefix + book.id), std::optional<double>(0.4));
  EXPECT_TRUE(s.downloadedReadingBooks().isEmpty());
  EXPECT_EQ(s.notices().constLast().text, QStringLiteral("«Абай жолы» өшірілді"));
  // The server learns of the deletion as an unsave with the content type "book", sent without the
  // deletion waiting for it.
  ASSERT_TRUE(waitUntil([&] { return posts(kSave).size() == 1; }, "the server's unsave"));
  const Json body = Json::parse(posts(kSave).front().body.toStdString());
  EXPECT_EQ(body.at("contentType"), "book");
  EXPECT_EQ(body.at("contentId"), "b1");
  EXPECT_EQ(body.at("enabled"), false);
}

TEST_F(ProfileCardsStateTest, AnUnsafeBookIdDeletesNothingAndSaysSo) {
  signIn();
  ProfileScreenState& s = started();
  // A folder outside the books, reached by a link from inside them.
  const QString outside = QDir(support).filePath(QStringLiteral("keep"));
  QDir().mkpath(outside);
  QFile kept(outside + QStringLiteral("/important.txt"));
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.write("x");
  kept.close();
  QDir().mkpath(QDir(support).filePath(QStringLiteral("books")));
  // "linked" is a plain name without separators or dots, so the name itself gives nothing away.
  // The deletion has to notice that the entry leads out of the books folder.
  ASSERT_TRUE(QFile::link(outside, QDir(support).filePath(QStringLiteral("books/linked"))));
  // "../keep" and ".." climb out, "a/b" holds a separator, and an empty or blank id would name the
  // books folder itself. Backslashes are refused too, as they separate folders on Windows.
  for (const char* id : {"../keep", "..", "a/b", "", " ", "linked", "b1\\..\\..\\keep"}) {
    SCOPED_TRACE(id);
    BookModel book;
    book.id = QString::fromLatin1(id);
    book.title = QStringLiteral("Қауіпті");
    fake.clearRequests();
    EXPECT_FALSE(runTask(s.deleteDownloadedBook(book)));
    // Every id gets the same message, and the outside file is checked each round, so the id that
    // did harm would be named by the trace.
    const ScreenNotice& last = s.notices().constLast();
    EXPECT_EQ(last.kind, ScreenNotice::Kind::Error);
    EXPECT_EQ(last.text, QStringLiteral("Кітапты өшіру мүмкін болмады: Кітап идентификаторы жарамсыз."));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/important.txt")));
    letEventsRun(10);
    EXPECT_TRUE(posts(kSave).isEmpty());
  }
  // An ordinary id with a hyphen and an underscore is accepted though no such folder exists, so
  // the refusals above are not simply a refusal of everything. Without a support folder even a
  // good id gives no path.
  EXPECT_TRUE(S::safeBookFolder(support, QStringLiteral("b-1_x")).has_value());
  EXPECT_FALSE(S::safeBookFolder(QString(), QStringLiteral("b1")).has_value());
}

}  // namespace
}  // namespace maralen::testing
