// The article reader following the reading on the virtual clock: the
// progress rules, the stored position (its text, keys, throttled writes and
// restore), the reports of a reading, the like and save flags, the exit
// question, the gestures, the editor's changes and the copied link. The page
// is a stand-in scroll position the test moves.
#include "article_reader_fixture.h"

#include "config/api_config.h"
#include "controllers/settings_controller.h"
#include "platform/clipboard.h"
#include "services/reader_journey_service.h"
#include "services/reader_position_write_queue.h"
#include "services/reading_session_sink.h"
#include "storage/platform_preferences.h"
#include "support/gate.h"

#include <QUrlQuery>

namespace maralen::testing {
namespace {

// The article the helpers open by default. The write-queue key in TearDown and the server paths
// and links below spell the same id out, so a change here has to be made there too.
const QString kId = QStringLiteral("a1");

// Segments get the indices 0 to count - 1 and a text carrying the same number. An empty count
// gives an empty array, not null.
Json paragraphs(int count) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i) out.push_back(paragraph(QStringLiteral("Абзац %1: дала кеңістігі.").arg(i), i));
  return out;
}

// The second member stays 0, so the scroll range starts at the top. With maxExtent 9'200 and
// viewport 800 the whole content is 10'000 px high, which makes the expected depths below easy to
// work out by hand.
std::optional<ArticleScrollMetrics> metrics(double pixels, double maxExtent, double viewport) {
  return ArticleScrollMetrics{pixels, 0, maxExtent, viewport};
}

// Keeps the text in memory in place of the platform clipboard, so a test can read back exactly
// what was copied.
class RecordingClipboard final : public Clipboard {
 public:
  void setText(const QString& value) override { text_ = value; }
  QString text() const override { return text_; }

 private:
  QString text_;
};

// The page the state follows: a scroll position the test sets, jumps that
// move it, and a route that counts its pops.
struct StandInPage {
  // Empty means there is no scroll view yet. The restore and the scroll helpers need it set,
  // because they write through it.
  std::optional<ArticleScrollMetrics> scroll;
  int pops = 0;
  // Counts the calls of jumpTo, not the moves made by the test itself. restore() takes a count
  // above zero as the sign that the jump has happened.
  int jumps = 0;
  bool canPop = true;
  double width = 480;
  PendingExitAction exitAnswer = PendingExitAction::Cancel;
  int exitQuestions = 0;
  bool deleteAnswer = true;
  std::optional<MediaInsertResult> media;
  int mediaDialogs = 0;

  // The hooks capture this, so the page has to stay at one address and outlive the state that
  // holds them. Assigning a fresh StandInPage to the member is fine: it resets the values in place
  // and the old hooks still point at the same object.
  ArticleReaderViewHooks hooks() {
    ArticleReaderViewHooks h;
    h.scrollMetrics = [this] { return scroll; };
    // The offset is stored as it comes, without clamping to the range. A target beyond the end
    // would therefore show up in the test, and any limiting has to come from the state.
    h.jumpTo = [this](double offset) {
      ++jumps;
      if (scroll) scroll->pixels = offset;
    };
    h.canPop = [this] { return canPop; };
    h.pop = [this] { ++pops; };
    h.screenWidth = [this] { return width; };
    // Answers without suspending: the question is counted and the answer read in the same step, so
    // both reflect the values the test set before the exit request.
    h.askExitSave = [this]() -> QCoro::Task<PendingExitAction> {
      ++exitQuestions;
      co_return exitAnswer;
    };
    h.confirmDelete = [this]() -> QCoro::Task<bool> { co_return deleteAnswer; };
    h.mediaInsertDialog = [this]() -> QCoro::Task<std::optional<MediaInsertResult>> {
      ++mediaDialogs;
      co_return media;
    };
    return h;
  }
};

class ArticleProgressTest : public ArticleReaderTest {
 protected:
  // Disposal can still queue a last position write, so the queue has to run empty before the base
  // fixture is torn down. Tests that reset the state themselves skip this block.
  void TearDown() override {
    // Takes out the clipboard a test may have installed, so that it does not carry over into the
    // next test.
    Clipboard::install(nullptr);
    if (state) {
      state->dispose();
      ASSERT_TRUE(waitUntil([] { return !ReaderPositionWriteQueue::isPending(QStringLiteral("article:a1")); }));
    }
    ArticleReaderTest::TearDown();
  }

  // Opens article a1 with `content` on the stand-in page, settled.
  ArticleReaderScreenState& openOnPage(const Json& segments, std::optional<UserModel> user = std::nullopt,
                                       const QString& id = kId) {
    // The category and the type are fixed here because the snapshot test looks for both in the
    // metadata of the journey entry.
    Json article = articleJson(id, QStringLiteral("Дала туралы"), contentOf(segments));
    article["categoryId"] = "c7";
    article["articleType"] = "story";
    ArticleReaderScreenState& reader = open(articleOf(article));
    settle();
    // The user and the hooks go in after the opening has settled. The position restore does not
    // depend on this step: it starts when a test calls pageShown, usually through restore().
    reader.setCurrentUser(std::move(user));
    reader.setViewHooks(page.hooks());
    return reader;
  }

  // The username is the same for each id, so a test can tell a match by id from a match by
  // username.
  static UserModel user(const QString& id, const QStringList& roles = {}) {
    UserModel u;
    u.id = id;
    u.username = QStringLiteral("asel");
    u.setRoles(roles);
    return u;
  }

  // Getting the instance is asynchronous; running the task to its end here lets the tests read and
  // write preferences in plain statements.
  std::shared_ptr<PlatformPreferences> preferences() { return runTask(PlatformPreferences::getInstance()); }

  // Waits for the queue of this one article. A failed ASSERT leaves this helper and not the
  // calling test, so the test would go on to its own checks after a timeout.
  void waitForWrites(const QString& id = kId) {
    ASSERT_TRUE(
        waitUntil([id] { return !ReaderPositionWriteQueue::isPending(ReaderPositionWriteQueue::articleKey(id)); },
                  "the position writes end"));
  }

  // Restores and waits until the restore jumped (or gave up on its own).
  void restore(ArticleReaderScreenState& reader) {
    // Needs a page whose jump count is still zero, otherwise the wait ends at once on an older
    // jump. It also needs a scroll range: without one the restore stays pending and does not jump,
    // and this wait would run into its timeout.
    reader.pageShown(reader.article()->id);
    ASSERT_TRUE(waitUntil([&] { return !reader.scrollRestorePending() || page.jumps > 0; }, "the restore jumps"));
  }

  // Moves the page the way a finger does: the position changes first and the state is told
  // afterwards, so the handler already reads the new value. The jump count stays untouched.
  void scrollTo(ArticleReaderScreenState& reader, double pixels) {
    page.scroll->pixels = pixels;
    reader.handleContentScrollChanged();
  }

  // The latest memory entry of the local journey for the article.
  std::optional<Json> memoryEntry(const QString& id = kId) {
    // The memories can be stored as a list of JSON texts or as one text holding a JSON array, and
    // both are read. The first entry with the article's id is returned, so the result is the
    // latest one as long as new entries are put in front.
    const std::optional<QStringList> list =
        preferences()->getStringList(QString::fromLatin1(ReaderJourneyService::kMemoriesKey));
    if (!list) {
      const std::optional<QString> text =
          preferences()->getString(QString::fromLatin1(ReaderJourneyService::kMemoriesKey));
      if (!text) return std::nullopt;
      const Json entries = parseJson(*text);
      for (const Json& entry : entries)
        if (entry.value("articleId", "") == toStd(id)) return entry;
      return std::nullopt;
    }
    for (const QString& item : *list) {
      const Json entry = parseJson(item);
      if (entry.value("articleId", "") == toStd(id)) return entry;
    }
    return std::nullopt;
  }

  // Filters by method, since the same path can also be asked for with other methods, and a test
  // about saves must count the saves alone.
  QList<FakeRequest> putsTo(const QString& path) const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : requestsTo(path))
      if (r.method == QStringLiteral("PUT")) out << r;
    return out;
  }

  StandInPage page;
};

TEST(ArticleProgressRules, ProgressFromTheScrollPositionAsATable) {
  // With a viewport of 800 the reading line lies 304 px below the scroll position. Depth is that
  // line over the whole height: (4'600 + 304) / 10'000 = 0.4904. The segment estimate rounds up,
  // so 0.304 of a segment counts as 1 and 4.904 as 5. The current percent fits a mix of 45 %
  // segment share and 55 % scroll share: 0.45 * 40 + 0.55 * 100 = 73 for the short article, and
  // 0.45 * 10 = 4.5, rounded to 5, at the top of the long one.
  const struct {
    std::optional<ArticleScrollMetrics> scroll;
    int readable;
    double depth;
    int estimated;
    std::optional<int> scrollPercent;
    int current;
  } rows[] = {
      // No scroll view: nothing read.
      {std::nullopt, 10, 0, 0, std::nullopt, 0},
      // Shorter than the viewport: the reading line at 38 % covers 4 of 10.
      {metrics(0, 0, 800), 10, 0.38, 4, 100, 73},
      // Without readable segments the percent is the scroll percent.
      {metrics(0, 0, 800), 0, 0.38, 0, 100, 100},
      {metrics(0, 9'200, 800), 10, 0.0304, 1, 0, 5},
      {metrics(4'600, 9'200, 800), 10, 0.4904, 5, 50, 50},
      // At the end the reading line still sits 38 % down the last screen.
      {metrics(9'200, 9'200, 800), 10, 0.9504, 10, 100, 100},
      // Overscroll counts as the ends.
      {metrics(-50, 9'200, 800), 10, 0.0304, 1, 0, 5},
      {metrics(9'900, 9'200, 800), 4, 0.9504, 4, 100, 100},
      {metrics(300, 9'200, 800), 0, 0.0604, 0, 3, 3},
  };
  for (const auto& row : rows) {
    // The trace shows -1 for the row without a scroll view, as it has no position to print.
    SCOPED_TRACE(row.scroll ? row.scroll->pixels : -1);
    // Depth is a quotient of doubles and gets a tolerance; the figures after it are whole numbers
    // and must match exactly.
    EXPECT_NEAR(ArticleReaderScreenState::normalizedReadDepth(row.scroll), row.depth, 1e-9);
    EXPECT_EQ(ArticleReaderScreenState::estimatedReadSegmentCount(row.scroll, row.readable), row.estimated);
    EXPECT_EQ(ArticleReaderScreenState::articleReadPercent(row.scroll), row.scrollPercent);
    EXPECT_EQ(ArticleReaderScreenState::currentReadingProgressPercent(row.scroll, row.readable), row.current);
  }
}

TEST(ArticleProgressRules, StoredPositionTextsAsATable) {
  using P = SavedArticleScrollPosition;
  // A stored text is either a bare number, taken as a ratio, or an object with ratio, offset or
  // both. Ratios are clamped to 0..1, so "7" becomes 1.0, and negative offsets become 0. An offset
  // may also be a number written as a string, with blanks around it. Booleans, null, arrays, a
  // quoted number on its own and "nan" do not count as numbers, and a text that yields neither
  // value gives no position at all.
  const struct {
    const char* text;
    std::optional<P> expected;
  } rows[] = {
      {R"({"ratio":0.25,"offset":900,"savedAtUtc":"2026-01-15T09:00:00Z"})", P{0.25, 900.0}},
      {"0.5", P{0.5, std::nullopt}},
      {"  1.7  ", P{1.0, std::nullopt}},
      {R"({"offset":"  340.5 "})", P{std::nullopt, 340.5}},
      {R"({"ratio":-2,"offset":-10})", P{0.0, 0.0}},
      {R"({"ratio":3})", P{1.0, std::nullopt}},
      {"7", P{1.0, std::nullopt}},
      {R"({"savedAtUtc":"2026-01-15T09:00:00Z"})", std::nullopt},
      {R"({"ratio":true,"offset":null})", std::nullopt},
      {R"(["0.5"])", std::nullopt},
      {R"("0.5")", std::nullopt},
      {"середина", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"nan", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // The row texts hold Cyrillic in UTF-8, so they are converted explicitly.
    EXPECT_EQ(P::parse(QString::fromUtf8(row.text)), row.expected);
  }
  // The round trip must give back both values exactly, so writing may not shorten a ratio of nine
  // decimals. The time stamp that toJsonString adds has to be ignored by the parser.
  const P written{0.123456789, 4321.5};
  EXPECT_EQ(P::parse(written.toJsonString(QDateTime::currentDateTimeUtc())), written);
}

TEST(ArticleProgressRules, StorageTokensAndKeys) {
  // A token is trimmed and lowercased, and each run of characters outside the permitted set
  // becomes one underscore: the four letters of "Әсел" give a single "_", and the slash, two dots
  // and slash in "u 1/../2" give "_.._" because dots are kept. A text of blanks alone gives no
  // token, which is different from an underscore.
  const struct {
    const char* text;
    std::optional<QString> token;
  } rows[] = {
      {"  Asel.Nur@Mail.kz ", QStringLiteral("asel.nur@mail.kz")},
      {"u 1/../2", QStringLiteral("u_1_.._2")},
      {"Әсел", QStringLiteral("_")},
      {"a\t\tb", QStringLiteral("a_b")},
      {"   ", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(ArticleReaderScreenState::normalizedStorageToken(row.text), row.token);
  // Both parts of the key go through the token rule, so "A 1" ends up as "a_1". The owner comes
  // before the article.
  EXPECT_EQ(ArticleReaderScreenState::articleScrollStorageKey(QStringLiteral("A 1"), QStringLiteral("u1")),
            QStringLiteral("article_reader_scroll_position_v1_u1_a_1"));
  // A blank article id and a missing owner have fixed fallbacks, "article" and "guest", so the key
  // keeps its shape.
  EXPECT_EQ(ArticleReaderScreenState::articleScrollStorageKey(QStringLiteral("   "), std::nullopt),
            QStringLiteral("article_reader_scroll_position_v1_guest_article"));
  // The first of id, username and email that is there, even blank.
  UserModel blank;
  // The blank id is present and therefore chosen, and then it yields no token. The username "asel"
  // is not tried, so such a user has no owner key.
  blank.id = QStringLiteral(" ");
  blank.username = QStringLiteral("asel");
  EXPECT_EQ(ArticleReaderScreenState::ownerTokenOf(blank), std::nullopt);
  // Here the id was not set at all, so the choice falls to the username, which is lowercased like
  // any other token.
  UserModel named;
  named.username = QStringLiteral("Asel");
  EXPECT_EQ(ArticleReaderScreenState::ownerTokenOf(named), QStringLiteral("asel"));
}

TEST_F(ArticleProgressTest, TheStoredPositionRestoresAsATableAndTheOwnerKeyWins) {
  const QString guestKey = ArticleReaderScreenState::articleScrollStorageKey(kId, std::nullopt);
  const QString ownerKey = ArticleReaderScreenState::articleScrollStorageKey(kId, QStringLiteral("u1"));
  // The range is 9'200 px, so a ratio of 0.5 lands on 4'600 and 0.25 on 2'300. Offsets are used as
  // they are, up to the end of the range: 99'999 becomes 9'200. Texts without a usable position
  // leave the page at 0. In the last two rows both keys are filled with different ratios, so the
  // target shows which of them was read.
  const struct {
    const char* name;
    std::optional<QString> guest;
    std::optional<QString> owner;
    bool signedIn;
    double target;
  } rows[] = {
      {"bare ratio", QStringLiteral("0.5"), std::nullopt, false, 4'600},
      {"offset only", QStringLiteral(R"({"offset":1234})"), std::nullopt, false, 1'234},
      {"neither key", QStringLiteral(R"({"savedAtUtc":"x"})"), std::nullopt, false, 0},
      {"unreadable", QStringLiteral("{not json"), std::nullopt, false, 0},
      {"beyond the end", QStringLiteral(R"({"offset":99999})"), std::nullopt, false, 9'200},
      {"owner first", QStringLiteral("0.5"), QStringLiteral("0.25"), true, 2'300},
      {"guest for a guest", QStringLiteral("0.5"), QStringLiteral("0.25"), false, 4'600},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::shared_ptr<PlatformPreferences> store = preferences();
    // The opening of the row before wrote both or one of these keys, and a leftover owner value
    // would win over the guest value this row sets.
    runTask(store->remove(guestKey));
    runTask(store->remove(ownerKey));
    if (row.guest) {
      ASSERT_TRUE(runTask(store->setString(guestKey, *row.guest)));
    }
    if (row.owner) {
      ASSERT_TRUE(runTask(store->setString(ownerKey, *row.owner)));
    }
    // A fresh page also puts the jump count back to zero, which restore() relies on.
    page = StandInPage{};
    page.scroll = metrics(0, 9'200, 800);
    ArticleReaderScreenState& reader =
        openOnPage(paragraphs(10), row.signedIn ? std::optional(user(QStringLiteral("u1"))) : std::nullopt);
    restore(reader);
    EXPECT_FALSE(reader.scrollRestorePending());
    EXPECT_DOUBLE_EQ(page.scroll->pixels, row.target);
    // Even at position 0 some progress is shown, because the reading line lies below the top edge
    // of the screen.
    EXPECT_GT(reader.liveReadPercent(), 0);
    // The order matters: dispose may queue a last write, the wait lets it land, and then the state
    // is let go. Otherwise that write could arrive after the next row has cleared its keys.
    reader.dispose();
    waitForWrites();
    state.reset();
  }
}

TEST_F(ArticleProgressTest, WithoutAScrollRangeTheRestoreGivesUpAndNothingIsWritten) {
  // The stored 0.8 is the value that must survive. With a range of 0 there is no offset it could
  // be turned into.
  const QString guestKey = ArticleReaderScreenState::articleScrollStorageKey(kId, std::nullopt);
  ASSERT_TRUE(runTask(preferences()->setString(guestKey, QStringLiteral("0.8"))));
  page.scroll = metrics(0, 0, 800);
  ArticleReaderScreenState& reader = openOnPage(paragraphs(10));
  // Called directly and not through restore(), since that helper waits for a jump or for the end
  // of the pending state, and neither comes here.
  reader.pageShown(kId);
  // 30 retries of 120 ms, each after a frame.
  for (int i = 0; i < 40; ++i) {
    // The next retry is armed once a frame has passed, so events have to run before the clock
    // moves. Advancing first would skip time in which no timer is waiting. Forty rounds leave a
    // margin over the thirty retries.
    letEventsRun(5);
    clock->advance(ArticleReaderScreenState::kRestoreRetryNoRangeMs);
  }
  letEventsRun(20);
  EXPECT_EQ(page.jumps, 0);
  // The restore stays pending after the last retry. This is what holds back the writes that are
  // tried next.
  EXPECT_TRUE(reader.scrollRestorePending());
  // Tries both ways to a write: a scroll followed by more than the throttle time, and a snapshot,
  // which otherwise writes even a small move. Writing position 0 here would wipe out the reader's
  // place before it could be restored.
  scrollTo(reader, 0);
  clock->advance(1'000);
  runTask(reader.recordReadProgressSnapshot(QStringLiteral("test")));
  waitForWrites();
  EXPECT_EQ(preferences()->getString(guestKey), QStringLiteral("0.8")) << "the stored position was overwritten";
}

TEST_F(ArticleProgressTest, ScrollWritesAreThrottledAndSkipSmallMovesWhileSnapshotsAlwaysWriteBothKeys) {
  page.scroll = metrics(0, 10'000, 800);
  ArticleReaderScreenState& reader = openOnPage(paragraphs(10), user(QStringLiteral("u1")));
  // Nothing is stored yet, so this only ends the pending restore. Scroll writes are held back
  // until then.
  restore(reader);
  const QString guestKey = ArticleReaderScreenState::articleScrollStorageKey(kId, std::nullopt);
  const QString ownerKey = ArticleReaderScreenState::articleScrollStorageKey(kId, QStringLiteral("u1"));
  // Reads the guest key each time it is called. An empty string stands for "not written yet".
  const auto stored = [&] { return preferences()->getString(guestKey).value_or(QString()); };

  scrollTo(reader, 1'000);
  scrollTo(reader, 1'200);  // within the same 400 ms: one write
  EXPECT_EQ(stored(), QString());
  // The one write takes the position at the end of the interval, not the one that started it:
  // 1'200 of 10'000 px is a ratio of 0.12.
  clock->advance(ArticleReaderScreenState::kScrollSaveMs);
  waitForWrites();
  const QString first = stored();
  EXPECT_EQ(SavedArticleScrollPosition::parse(first), (SavedArticleScrollPosition{0.12, 1'200.0}));
  // A signed-in reader's position goes to the owner key and the guest key with the same text, so
  // signing out does not lose it.
  EXPECT_EQ(preferences()->getString(ownerKey), first);

  // Each move is measured against the position before it in the store: 1'205 is 5 px from 1'200
  // and is skipped, 1'240 is far enough and is written, and 1'245 is 5 px from the new value and
  // is skipped again. Measured against the first write it would be 45 px away and would go
  // through.
  const struct {
    double pixels;
    bool writes;
  } moves[] = {{1'205, false}, {1'240, true}, {1'245, false}};
  for (const auto& move : moves) {
    SCOPED_TRACE(move.pixels);
    const QString before = stored();
    clock->advance(1'000);  // a new time stamp for every write
    // Any earlier throttle interval has run out by now, so this scroll starts one of its own, and
    // the advance after it reaches exactly its end.
    scrollTo(reader, move.pixels);
    clock->advance(ArticleReaderScreenState::kScrollSaveMs);
    waitForWrites();
    EXPECT_EQ(stored() != before, move.writes) << stored().toStdString();
  }
  // A snapshot writes even a small move.
  const QString before = stored();
  clock->advance(1'000);
  // The position is set without telling the state. The snapshot must therefore ask the page for
  // its metrics and cannot rely on the last scroll it was told of. The move is 8 px from the
  // stored 1'240.
  page.scroll->pixels = 1'248;
  runTask(reader.recordReadProgressSnapshot(QStringLiteral("test")));
  EXPECT_NE(stored(), before);
  EXPECT_EQ(SavedArticleScrollPosition::parse(stored())->offset, 1'248);
  EXPECT_EQ(preferences()->getString(ownerKey), stored());
}

TEST_F(ArticleProgressTest, SnapshotMetadataAndTheReadMarkAsATable) {
  // An article of its own per row: the reports of one opening's disposal
  // never reach the next row.
  const struct {
    // The article is marked as read from 3 % on if at least 20 seconds were spent, and from 10 %
    // on without regard to time. Each failing row misses by one step: 2 % after 600 s, and 3 %
    // after 19 s.
    const char* id;
    const char* name;
    double pixels;
    qint64 seconds;
    bool marked;
  } rows[] = {
      {"s1", "3 % after 20 s", 300, 20, true},
      {"s2", "2 % however long", 200, 600, false},
      {"s3", "10 % at once", 1'000, 1, true},
      {"s4", "3 % after 19 s", 300, 19, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString id = QString::fromLatin1(row.id);
    const QString readFlag = QString::fromLatin1(ReaderJourneyService::kReadFlagPrefix) + id;
    page = StandInPage{};
    // Only pictures: the percent is the plain scroll percent.
    page.scroll = metrics(0, 10'000, 200);
    // A range of 10'000 px makes 100 px one percent, so 300 px is 3 %. Paragraphs would mix the
    // segment share into the figure and blur the limits the rows are about.
    Json pictures = Json::array();
    for (int i = 0; i < 4; ++i)
      pictures.push_back(Json{{"type", "image"}, {"index", i}, {"url", "https://img.test/p.png"}});
    ArticleReaderScreenState& reader = openOnPage(pictures, std::nullopt, id);
    restore(reader);
    // Comes after the restore, which would otherwise move the page away from the row's position.
    // The advance that follows is the reading time the snapshot reports.
    page.scroll->pixels = row.pixels;
    clock->advance(row.seconds * 1'000);
    runTask(reader.recordReadProgressSnapshot(QStringLiteral("article_reader_test")));
    letEventsRun(20);
    // The entry is stored asynchronously after the snapshot, so its arrival has to be waited for
    // before it is read.
    ASSERT_TRUE(waitUntil([&] { return memoryEntry(id).has_value(); }, "the local open action"));
    // A copy is kept because memoryEntry returns a temporary, and the metadata reference below
    // must point into something that lives on.
    const Json entry = *memoryEntry(id);
    EXPECT_EQ(entry.value("reason", ""), "article_reader_test");
    const Json& metadata = entry.at("metadata");
    EXPECT_EQ(metadata.value("action", ""), "open");
    EXPECT_EQ(metadata.value("categoryId", ""), "c7");
    EXPECT_EQ(metadata.value("articleType", ""), "story");
    EXPECT_EQ(metadata.value("script", ""), "cyrillic");
    EXPECT_EQ(metadata.value("readPercent", -1), int(std::lround(row.pixels / 100)));
    EXPECT_EQ(metadata.value("readSeconds", -1), row.seconds);
    EXPECT_EQ(metadata.value("snapshot", false), true);
    EXPECT_FALSE(metadata.contains("totalSegments")) << "no readable segments";
    // The daily goal hears of the reading through the reading-session sink.
    if (auto* sink = dynamic_cast<ReadingSessionStandIn*>(&ReadingSessionSink::instance())) {
      // The key includes the opening time, so the seconds of one opening are told apart from those
      // of another. In this table the row of 1 s counts nothing for the goal, while 19, 20 and 600
      // s count in full.
      const QString key = ReadingSessionStandIn::goalKey(QStringLiteral("article"), id, *reader.openedAt());
      EXPECT_EQ(sink->goalSeconds().value(key, 0), row.seconds > 4 ? row.seconds : 0);
    } else {
      // Without this branch a different sink would let the goal check drop out silently and the
      // test would still pass.
      ADD_FAILURE() << "another reading-session sink is installed";
    }
    if (row.marked) {
      EXPECT_TRUE(waitUntil([&] { return preferences()->getBool(readFlag).value_or(false); }, "the read mark"));
    } else {
      // There is nothing to wait for when a mark must not appear, so the events get some time to
      // bring out a wrong one before the check.
      letEventsRun(30);
      EXPECT_FALSE(preferences()->getBool(readFlag).value_or(false));
    }
    reader.dispose();
    waitForWrites(id);
    state.reset();
  }
}

TEST_F(ArticleProgressTest, LiveProgressMarksTheArticleReadAtTenPercentAfterTheDebounce) {
  page.scroll = metrics(0, 10'000, 800);
  ArticleReaderScreenState& reader = openOnPage(paragraphs(20));
  restore(reader);
  const QString readFlag = QString::fromLatin1(ReaderJourneyService::kReadFlagPrefix) + kId;
  // At 2'000 of 10'000 px the scroll share is 20 %. The reading line is at 2'304 of 10'800 px,
  // which is 4.27 of 20 segments, rounded up to 5, or 25 %. Both shares lie above the limit of 10
  // %, so their mix does too.
  scrollTo(reader, 2'000);
  EXPECT_GE(reader.liveReadPercent(), 10);
  // Stops one millisecond before the debounce ends, so the single millisecond added below proves
  // the exact delay.
  clock->advance(ArticleReaderScreenState::kProgressPersistMs - 1);
  letEventsRun(20);
  EXPECT_FALSE(reader.readMarkSent());
  clock->advance(1);
  // The state sets its own flag as soon as the timer fires, while the stored flag follows
  // asynchronously and needs a wait.
  EXPECT_TRUE(reader.readMarkSent());
  EXPECT_TRUE(waitUntil([&] { return preferences()->getBool(readFlag).value_or(false); }, "the read mark"));
  // Scrolling back lowers the circle; the best figure stays for the reports.
  const int best = reader.liveReadPercent();
  scrollTo(reader, 0);
  EXPECT_LT(reader.liveReadPercent(), best);
  EXPECT_EQ(reader.bestReadingProgressPercent(), best);
}

TEST_F(ArticleProgressTest, LikeAndSaveFlipAtOnceStoreLocallyAndToggleOnTheServer) {
  // A token of three parts joined by dots whose payload names the user u1. The expiry claim is in
  // seconds while the clock counts milliseconds, hence the division; 3600 keeps it valid for an
  // hour of virtual time. The payload is base64url without padding, as tokens of this form
  // require.
  runTask(tokens->writeToken(
      QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
      QString::fromLatin1(dumpJson(Json{{"sub", "u1"}, {"exp", clock->nowMs() / 1000 + 3600}})
                              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
      QStringLiteral(".c2ln")));
  fake.route("POST", QStringLiteral("/api/reader/me/like"), FakeAnswer::json(Json{{"liked", true}}));
  fake.route("POST", QStringLiteral("/api/reader/me/save"), FakeAnswer::json(Json{{"saved", true}}));
  page.scroll = metrics(0, 1'000, 800);
  ArticleReaderScreenState& reader = openOnPage(paragraphs(3));
  // The flags are read asynchronously after the opening. Before that, false could simply mean "not
  // known yet", and the two checks below would prove nothing.
  ASSERT_TRUE(waitUntil([&] { return reader.actionStateLoaded(); }, "the flags are read"));
  EXPECT_FALSE(reader.isLiked());
  EXPECT_FALSE(reader.isSaved());
  const struct {
    bool like;
    const char* path;
    const char* flag;
  } toggles[] = {{true, "/api/reader/me/like", ReaderJourneyService::kLikedFlagPrefix},
                 {false, "/api/reader/me/save", ReaderJourneyService::kSavedFlagPrefix}};
  for (const auto& toggle : toggles) {
    SCOPED_TRACE(toggle.path);
    for (const bool expected : {true, false}) {
      // The task runs up to its first suspension when it is called, and is finished only by
      // runTask below. The check between the two sees the flag at the moment of the tap, before
      // the storing has been awaited.
      QCoro::Task<void> task = toggle.like ? reader.toggleArticleLike() : reader.toggleArticleSaved();
      EXPECT_EQ(toggle.like ? reader.isLiked() : reader.isSaved(), expected) << "the flag turns before it is stored";
      runTask(task);
      // The comparison is with an optional, so switching off must store an explicit false. A
      // missing key would not be equal to it.
      EXPECT_EQ(preferences()->getBool(QString::fromLatin1(toggle.flag) + kId), expected);
      // The requests are not cleared between the two taps, so the first one brings the count to 1
      // and the second to 2. The newest is at the back.
      ASSERT_TRUE(waitUntil([&] { return requestsTo(QString::fromLatin1(toggle.path)).size() == (expected ? 1 : 2); }));
      const Json body = parseJson(requestsTo(QString::fromLatin1(toggle.path)).back().body);
      // The whole body is compared, so an additional field would fail as well. The request states
      // the wanted value and does not ask the server to flip whatever it has.
      EXPECT_EQ(body, (Json{{"contentType", "article"}, {"contentId", "a1"}, {"enabled", expected}}));
    }
  }
  // The local journey keeps the last action with its reason.
  ASSERT_TRUE(waitUntil([&] { return memoryEntry() && memoryEntry()->value("action", "") == "unsave"; }));
  EXPECT_EQ(memoryEntry()->value("reason", ""), "tap_unsave");
}

TEST_F(ArticleProgressTest, TheExitQuestionAndItsAnswers) {
  const Json segments = paragraphs(3);
  fake.route("PUT", QStringLiteral("/api/Articles/a1"), FakeAnswer::json(Json{{"ok", true}}, 204));
  // Only an editor with an open change is asked. The answer in the first two rows is Cancel, which
  // would keep the page open if the question were asked after all. Leaving after an answer adds it
  // to the reason as a suffix, and the null reason of the cancel row means that no entry is
  // checked.
  const struct {
    const char* name;
    bool editor;
    bool dirty;
    PendingExitAction answer;
    int questions;
    int pops;
    const char* reason;
  } rows[] = {
      {"a reader leaves at once", false, false, PendingExitAction::Cancel, 0, 1, "article_reader_swipe_back"},
      {"an editor without changes", true, false, PendingExitAction::Cancel, 0, 1, "article_reader_swipe_back"},
      {"cancel stays", true, true, PendingExitAction::Cancel, 1, 0, nullptr},
      {"leave without saving", true, true, PendingExitAction::Discard, 1, 1, "article_reader_swipe_back_discard"},
      {"save, then leave", true, true, PendingExitAction::Save, 1, 1, "article_reader_swipe_back_save"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one article id, so an entry left by the row before would satisfy the wait for
    // this row's reason.
    runTask(preferences()->remove(QString::fromLatin1(ReaderJourneyService::kMemoriesKey)));
    fake.clearRequests();
    page = StandInPage{};
    page.scroll = metrics(0, 1'000, 800);
    page.exitAnswer = row.answer;
    ArticleReaderScreenState& reader = openOnPage(
        segments, row.editor ? std::optional(user(QStringLiteral("e1"), {QStringLiteral("editor")})) : std::nullopt);
    restore(reader);
    EXPECT_EQ(reader.canEdit(), row.editor);
    if (row.dirty) {
      // The text is left in the open editor and not taken over with saveEditingSegment. A draft of
      // this kind must already be enough to block the way back.
      reader.startEditingSegment(0);
      reader.setEditingText(QStringLiteral("Өзгерген абзац"));
      EXPECT_TRUE(reader.hasUnsavedEditingDraft());
      EXPECT_TRUE(reader.shouldBlockBackPop());
    } else {
      EXPECT_FALSE(reader.shouldBlockBackPop());
    }
    clock->advance(6'000);
    // The reason is passed without a suffix; the rows show what each answer adds to it.
    runTask(reader.handleExitRequest(QStringLiteral("article_reader_swipe_back")));
    EXPECT_EQ(page.exitQuestions, row.questions);
    EXPECT_EQ(page.pops, row.pops);
    if (row.reason) {
      ASSERT_TRUE(waitUntil([&] { return memoryEntry().has_value(); }));
      EXPECT_EQ(memoryEntry()->value("reason", ""), row.reason);
    }
    // Discard and Cancel must send nothing. For Save the page has also been popped once, so the
    // save and the leaving both happened.
    EXPECT_EQ(putsTo(QStringLiteral("/api/Articles/a1")).size(), row.answer == PendingExitAction::Save ? 1 : 0);
    reader.dispose();
    waitForWrites();
    state.reset();
  }
}

TEST_F(ArticleProgressTest, ASaveDuringASaveAndAnEmptyTextKeepTheEditorOnTheScreen) {
  // The answer to the PUT is held back until the gate is released, which keeps a save in flight
  // for as long as the test needs.
  auto gate = std::make_shared<FakeGate>();
  FakeAnswer stalled = FakeAnswer::json(Json{{"ok", true}}, 204);
  stalled.stall = gate;
  fake.route("PUT", QStringLiteral("/api/Articles/a1"), stalled);
  page.scroll = metrics(0, 1'000, 800);
  page.exitAnswer = PendingExitAction::Save;
  ArticleReaderScreenState& reader = openOnPage(paragraphs(3), user(QStringLiteral("e1"), {QStringLiteral("admin")}));
  // An empty in-place text is refused, and "save" in the exit question stays.
  reader.startEditingSegment(1);
  reader.setEditingText(QStringLiteral("   "));
  // The question is answered with Save, but the blank draft cannot be taken over, so the save does
  // not go through and the page must stay.
  runTask(reader.handleExitRequest(QStringLiteral("article_reader_pop_scope_intercepted")));
  EXPECT_EQ(page.pops, 0);
  EXPECT_EQ(reader.notices().back().text, ArticleReaderScreenState::kEmptyTextWarning);
  EXPECT_EQ(reader.notices().back().kind, ScreenNotice::Kind::Warning);
  // The refused text left the editor open on the same segment, so a new text can be set without
  // starting the edit again.
  reader.setEditingText(QStringLiteral("Жаңа екінші абзац"));
  // This takes the text over into the segments and sends nothing yet. The change stays pending
  // until saveArticleChanges.
  runTask(reader.saveEditingSegment());
  EXPECT_EQ(reader.notices().back().text, ArticleReaderScreenState::kSegmentUpdatedText);
  EXPECT_TRUE(reader.hasPendingChanges());
  // The first save waits at the server; a second one and an exit are told
  // to wait.
  QCoro::Task<void> saving = reader.saveArticleChanges();
  // Waits until the request has reached the server, so that the save is certainly under way when
  // the second one is tried.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }));
  EXPECT_TRUE(reader.isSavingChanges());
  // This task finishes although the first save is still held, which shows that a second save is
  // turned away and not queued behind it.
  runTask(reader.saveArticleChanges());
  EXPECT_EQ(reader.notices().back().text, ArticleReaderScreenState::kSavingWaitText);
  runTask(reader.handleExitRequest(QStringLiteral("article_reader_pop_scope_intercepted")));
  EXPECT_EQ(reader.notices().back().text, ArticleReaderScreenState::kSavingWaitText);
  EXPECT_EQ(page.pops, 0);
  gate->release();
  runTask(saving);
  EXPECT_FALSE(reader.isSavingChanges());
  EXPECT_FALSE(reader.hasPendingChanges());
  EXPECT_EQ(reader.notices().back().text, ArticleReaderScreenState::kSavedText);
  // Counted at the very end: a second save that had only been postponed would have arrived by now
  // as another PUT.
  EXPECT_EQ(putsTo(QStringLiteral("/api/Articles/a1")).size(), 1);
}

TEST_F(ArticleProgressTest, EditsDeletesMediaAndTheSavesUpdateSequence) {
  Json segments = paragraphs(4);
  // The tag marks this picture as the thumbnail. The last part of the test needs it to be there,
  // to see it replaced.
  segments.push_back(Json{{"type", "image"}, {"index", 4}, {"url", "https://img.test/t.png"}, {"tags", {"THUMBNAIL"}}});
  page.scroll = metrics(0, 1'000, 800);
  ArticleReaderScreenState& reader = openOnPage(segments, user(QStringLiteral("e1"), {QStringLiteral("editor")}));
  // Editing the third, then deleting the first: the editor follows its row.
  reader.startEditingSegment(2);
  reader.setEditingText(QStringLiteral("Үшінші, түзетілген"));
  // Five segments become four, and the edited row moves from index 2 to 1. An editor that kept its
  // old index would write the text into the paragraph after it.
  runTask(reader.deleteSegment(0));
  EXPECT_EQ(reader.segments().size(), 4);
  EXPECT_EQ(reader.editingSegmentIndex(), 1);
  runTask(reader.saveEditingSegment());
  EXPECT_EQ(EditableSegmentsDocument::plainTextOf(reader.segments().at(1)), QStringLiteral("Үшінші, түзетілген"));
  EXPECT_FALSE(reader.editingSegmentIndex());
  // Deleting the edited row closes the editor; "no" deletes nothing.
  reader.startEditingSegment(0);
  page.deleteAnswer = false;
  // The refusal must leave the editor open as well, since the deletion tried next again concerns
  // the row being edited.
  runTask(reader.deleteSegment(0));
  EXPECT_EQ(reader.segments().size(), 4);
  page.deleteAnswer = true;
  runTask(reader.deleteSegment(0));
  EXPECT_EQ(reader.segments().size(), 3);
  EXPECT_FALSE(reader.editingSegmentIndex());
  // A video goes at the end, with only the parts it has.
  MediaInsertResult video;
  video.type = MediaInsertType::video;
  video.url = QStringLiteral("https://media.test/v.mp4");
  video.fileName = QStringLiteral("  kesh.mp4 ");
  page.media = video;
  runTask(reader.openMediaInsertDialog());
  EXPECT_EQ(page.mediaDialogs, 1);
  EXPECT_EQ(reader.segments().back().baseType(), QStringLiteral("video"));
  EXPECT_EQ(reader.notices().back().text, ArticleReaderScreenState::kMediaAddedText);

  // The server answers without content: the page keeps what was sent.
  fake.route("PUT", QStringLiteral("/api/Articles/a1"), FakeAnswer::json(Json{{"ok", true}}, 204));
  runTask(reader.saveArticleChanges());
  const QList<FakeRequest> puts = putsTo(QStringLiteral("/api/Articles/a1"));
  ASSERT_EQ(puts.size(), 1);
  // Four segments are left by now: the corrected paragraph, one plain paragraph, the picture and
  // the video. That is why the correction is looked for at index 0 and the video at the back.
  const Json body = parseJson(puts.front().body);
  EXPECT_EQ(body.value("id", ""), "a1");
  EXPECT_EQ(body.value("title", ""), "Дала туралы");
  const Json sent = parseJson(fromStd(body.value("contentJson", "")));
  // The content may be sent as an object with a segments member or as the bare array, and the
  // checks hold for both.
  const Json& sentSegments = sent.contains("segments") ? sent.at("segments") : sent;
  ASSERT_EQ(sentSegments.size(), 4u) << sent.dump();
  EXPECT_EQ(sentSegments.at(0).value("edited_text", ""), "Үшінші, түзетілген");
  // The correction and the inserted video each carry the id of the user who was signed in at the
  // time.
  EXPECT_EQ(sentSegments.at(0).value("edited_by", ""), "e1");
  const Json& last = sentSegments.back();
  EXPECT_EQ(last.value("type", ""), "video");
  EXPECT_EQ(last.value("fileName", ""), "kesh.mp4");
  EXPECT_EQ(last.value("inserted_by", ""), "e1");
  EXPECT_FALSE(last.contains("mediaFileId"));
  EXPECT_FALSE(reader.hasPendingChanges());
  EXPECT_EQ(reader.notices().back().text, ArticleReaderScreenState::kSavedText);
  // With no content in the answer there is nothing to reload from, so losing the local segments
  // here would lose the text just saved.
  EXPECT_EQ(EditableSegmentsDocument::plainTextOf(reader.segments().at(0)), QStringLiteral("Үшінші, түзетілген"));

  // A failing save keeps the change for another try.
  fake.route("PUT", QStringLiteral("/api/Articles/a1"), FakeAnswer::json(Json{{"error", "down"}}, 500));
  reader.startEditingSegment(1);
  reader.setEditingText(QStringLiteral("Тағы бір түзету"));
  runTask(reader.saveEditingSegment());
  runTask(reader.saveArticleChanges());
  EXPECT_EQ(reader.notices().back().text, ArticleReaderScreenState::kSaveFailedText);
  EXPECT_EQ(reader.notices().back().kind, ScreenNotice::Kind::Error);
  EXPECT_TRUE(reader.hasPendingChanges());

  // A new thumbnail replaces the thumbnail pictures and is saved at once.
  fake.route("PUT", QStringLiteral("/api/Articles/a1"), FakeAnswer::json(Json{{"ok", true}}, 204));
  // The type is left at its default, and that is what sends this result down the thumbnail path
  // instead of adding a segment.
  MediaInsertResult thumbnail;
  thumbnail.url = QStringLiteral("https://img.test/new.png");
  page.media = thumbnail;
  runTask(reader.openMediaInsertDialog());
  // Earlier saves went to the same path, so the newest request is the one to look at.
  const Json thumbnailBody = parseJson(putsTo(QStringLiteral("/api/Articles/a1")).back().body);
  EXPECT_EQ(thumbnailBody.value("thumbnailUrl", ""), "https://img.test/new.png");
  EXPECT_EQ(thumbnailBody.value("coverImageUrl", ""), "https://img.test/new.png");
  // A search in the text of the sent content is enough here: only the replaced picture carried
  // this tag.
  EXPECT_EQ(fromStd(thumbnailBody.value("contentJson", "")).contains(QStringLiteral("THUMBNAIL")), false);
  EXPECT_EQ(reader.article()->thumbnailUrl, QStringLiteral("https://img.test/new.png"));
  // The thumbnail save took the paragraph left over from the failed save along with it, so nothing
  // is pending any more.
  EXPECT_FALSE(reader.hasPendingChanges());
  EXPECT_EQ(reader.notices().back().text, ArticleReaderScreenState::kThumbnailSavedText);
}

TEST_F(ArticleProgressTest, TheEditHighlightMarksASegmentForAnAdminOrItsOwnEditorAsATable) {
  ArticleReaderScreenState& reader = openOnPage(paragraphs(2));
  // The base of the table: a paragraph edited by e1. The variants below are copies that differ
  // from it in one member, so each row shows the effect of that member.
  Segment edited;
  edited.type = QStringLiteral("paragraph");
  edited.text = QStringLiteral("Бұрынғы мәтін");
  edited.editedText = QStringLiteral("Жаңа мәтін");
  edited.editedBy = QStringLiteral("e1");
  Segment untouched = edited;
  // The editor's id is still there, so a rule that looked at editedBy alone would wrongly mark
  // this segment.
  untouched.editedText.reset();
  Segment blankEdit = edited;
  blankEdit.editedText = QString();
  Segment byName = edited;
  byName.editedBy = QStringLiteral("asel");
  Segment byNobody = edited;
  // Paired with the user whose id is blank too. Two empty strings are equal, and that must not
  // count as being the editor.
  byNobody.editedBy = QString();
  // The id is not set here, unlike blankId, where it is present and empty. Only a missing id lets
  // the username be compared.
  UserModel namedOnly;
  namedOnly.username = QStringLiteral("asel");
  namedOnly.setRoles({QStringLiteral("editor")});
  UserModel blankId = user(QString(), {QStringLiteral("editor")});
  const struct {
    const char* name;
    std::optional<UserModel> user;
    Segment segment;
    bool highlighted;
  } rows[] = {
      {"no user", std::nullopt, edited, false},
      {"its own editor", user(QStringLiteral("e1"), {QStringLiteral("editor")}), edited, true},
      {"another editor", user(QStringLiteral("e2"), {QStringLiteral("editor")}), edited, false},
      {"an admin", user(QStringLiteral("a9"), {QStringLiteral("admin")}), edited, true},
      {"an admin, nothing edited", user(QStringLiteral("a9"), {QStringLiteral("admin")}), untouched, false},
      {"an admin, an empty edit", user(QStringLiteral("a9"), {QStringLiteral("admin")}), blankEdit, false},
      {"the id decides, not the username", user(QStringLiteral("e1"), {QStringLiteral("editor")}), byName, false},
      {"without an id the username", namedOnly, byName, true},
      {"a blank id matches nothing", blankId, byNobody, false},
      {"a reader who edited it once", user(QStringLiteral("e1")), edited, true},
  };
  // The user changes from row to row on the same reader, and the answer must follow at once
  // without the article being opened again.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    reader.setCurrentUser(row.user);
    EXPECT_EQ(reader.shouldHighlightSegment(row.segment), row.highlighted);
  }

  // An edit in place marks the row for the one who made it.
  reader.setCurrentUser(user(QStringLiteral("e1"), {QStringLiteral("editor")}));
  // Before the edit no segment has an edited text, so even an editor sees no mark.
  EXPECT_FALSE(reader.shouldHighlightSegment(reader.segments().at(1)));
  reader.startEditingSegment(1);
  reader.setEditingText(QStringLiteral("Екінші, түзетілген"));
  runTask(reader.saveEditingSegment());
  EXPECT_TRUE(reader.shouldHighlightSegment(reader.segments().at(1)));
  EXPECT_FALSE(reader.shouldHighlightSegment(reader.segments().at(0)));
  // The edit was recorded for e1, so the same row loses its mark for another editor.
  reader.setCurrentUser(user(QStringLiteral("e2"), {QStringLiteral("editor")}));
  EXPECT_FALSE(reader.shouldHighlightSegment(reader.segments().at(1)));
}

TEST_F(ArticleProgressTest, AThumbnailIsNotAppliedWithoutTheEditorRole) {
  fake.route("PUT", QStringLiteral("/api/Articles/a1"), FakeAnswer::json(Json{{"ok", true}}, 204));
  // The tagged picture is there so that a refused thumbnail can be seen to leave it in place.
  Json segments = paragraphs(2);
  segments.push_back(Json{{"type", "image"}, {"index", 2}, {"url", "https://img.test/t.png"}, {"tags", {"THUMBNAIL"}}});
  ArticleReaderScreenState& reader = openOnPage(segments, user(QStringLiteral("e1"), {QStringLiteral("editor")}));
  MediaInsertResult thumbnail;
  thumbnail.url = QStringLiteral("https://img.test/new.png");
  // The role went away (a sign-out) between the dialog and the thumbnail.
  for (const std::optional<UserModel>& who : {std::optional<UserModel>(), std::optional(user(QStringLiteral("r1")))}) {
    // Covers no user at all and a signed-in user without roles. applyArticleThumbnail is called
    // directly, past the dialog, so it has to check the role itself.
    reader.setCurrentUser(who);
    runTask(reader.applyArticleThumbnail(thumbnail));
    EXPECT_TRUE(putsTo(QStringLiteral("/api/Articles/a1")).isEmpty());
    EXPECT_EQ(reader.segments().size(), 3) << "the thumbnail picture stays";
    EXPECT_FALSE(reader.hasPendingChanges());
    // A refusal must not leave the saving flag on, since later saves and exits would then be told
    // to wait for a save that is not running.
    EXPECT_FALSE(reader.isSavingChanges());
    EXPECT_NE(reader.article()->thumbnailUrl, QStringLiteral("https://img.test/new.png"));
  }
  // With the role it goes through.
  reader.setCurrentUser(user(QStringLiteral("e1"), {QStringLiteral("editor")}));
  runTask(reader.applyArticleThumbnail(thumbnail));
  EXPECT_EQ(putsTo(QStringLiteral("/api/Articles/a1")).size(), 1);
  EXPECT_EQ(reader.article()->thumbnailUrl, QStringLiteral("https://img.test/new.png"));
}

TEST_F(ArticleProgressTest, SwipeThresholdsWithPointerEventsAsATable) {
  // The page is 480 px wide, so 470 is 10 px from the right edge and counts, while 440 is 40 px
  // away and does not. A drag of 80 px is enough and 70 is not; a drift of 60 px down is too much;
  // 800 ms is still in time and 900 is not. With the Tote script the gesture is mirrored: it
  // starts at the left edge and goes right.
  const struct {
    const char* name;
    bool tote;
    double startX;
    double dx;
    double dy;
    qint64 ms;
    bool pops;
  } rows[] = {
      {"from the right edge", false, 470, -80, 10, 300, true},
      {"from the left edge", false, 10, 80, 10, 300, false},
      {"too short", false, 470, -70, 0, 300, false},
      {"too far down", false, 470, -80, 60, 300, false},
      {"too slow", false, 470, -80, 10, 900, false},
      {"just in time", false, 470, -80, 10, 800, true},
      {"not at the edge", false, 440, -120, 0, 300, false},
      {"tote from the left edge", true, 20, 90, -20, 300, true},
      {"tote from the right edge", true, 470, -80, 0, 300, false},
  };
  SettingsController& settings = SettingsController::instance();
  page.scroll = metrics(0, 1'000, 800);
  ArticleReaderScreenState& reader = openOnPage(paragraphs(3));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    runTask(settings.setUseToteScript(row.tote));
    // The page is not reset between the rows, so each one compares with the count it started from.
    const int before = page.pops;
    reader.handlePointerDown(7, QPointF(row.startX, 300));
    clock->advance(row.ms);
    reader.handlePointerUp(7, QPointF(row.startX + row.dx, 300 + row.dy));
    // The exit runs as a task of its own after the pointer is lifted, so the pops are counted once
    // that work is done.
    ASSERT_TRUE(waitUntil([&] { return reader.pendingWork() == 0; }));
    EXPECT_EQ(page.pops - before, row.pops ? 1 : 0);
    // A pointer left in the list would make the next touch look like one with several fingers.
    EXPECT_EQ(reader.activePointerCount(), 0);
  }
  // The settings are a shared instance, so the script has to be set back for the tests that
  // follow.
  runTask(settings.setUseToteScript(false));
  page.canPop = false;
  // Distance, start and time would all pass, so the missing page to go back to is what decides
  // here.
  EXPECT_FALSE(reader.shouldTriggerSwipeBack(QPointF(-100, 0), QPointF(470, 0), 100));
}

TEST_F(ArticleProgressTest, ThreeFingersOrThreeQuickTapsOpenTheMediaDialogForEditorsOnly) {
  page.scroll = metrics(0, 1'000, 800);
  ArticleReaderScreenState& reader = openOnPage(paragraphs(3), user(QStringLiteral("e1"), {QStringLiteral("editor")}));
  // The pointer is lifted 5 px off in both directions after 100 ms. Such a small slip still has to
  // count as a tap.
  const auto tap = [&](QPointF at) {
    reader.handlePointerDown(1, at);
    clock->advance(100);
    reader.handlePointerUp(1, at + QPointF(5, 5));
  };
  // Two fingers do nothing; the third opens it once, however many follow.
  reader.handlePointerDown(1, QPointF(100, 100));
  reader.handlePointerDown(2, QPointF(150, 100));
  letEventsRun(10);
  EXPECT_EQ(page.mediaDialogs, 0);
  reader.handlePointerDown(3, QPointF(200, 100));
  reader.handlePointerDown(4, QPointF(250, 100));
  ASSERT_TRUE(waitUntil([&] { return reader.pendingWork() == 0; }));
  EXPECT_EQ(page.mediaDialogs, 1);
  // All four are lifted before the taps begin. Otherwise the first tap would arrive as a fifth
  // finger.
  for (int id : {1, 2, 3, 4}) reader.handlePointerUp(id, QPointF(100, 100));
  EXPECT_EQ(reader.activePointerCount(), 0);
  // Three taps, each within 750 ms of the one before.
  for (int i = 0; i < 3; ++i) {
    // The start of one tap is 700 ms after the start of the one before, 100 ms held and 600 ms of
    // pause. The taps also move down by 40 px each and still belong together.
    tap(QPointF(200, 300 + i * 40));
    clock->advance(600);
  }
  ASSERT_TRUE(waitUntil([&] { return reader.pendingWork() == 0; }));
  EXPECT_EQ(page.mediaDialogs, 2);
  // Pauses of 0.8 s start the count again.
  for (int i = 0; i < 3; ++i) {
    tap(QPointF(200, 300));
    clock->advance(800);
  }
  letEventsRun(20);
  EXPECT_EQ(page.mediaDialogs, 2);
  // Each tap came too late for the one before, so each started a new count, and the last one
  // stands at 1.
  EXPECT_EQ(reader.tapCount(), 1);
  // A reader gets no dialog at all.
  reader.setCurrentUser(std::nullopt);
  // These taps follow each other with no pause, well within the limit, so timing cannot be what
  // keeps the dialog closed. The three fingers after them try the other gesture.
  for (int i = 0; i < 3; ++i) tap(QPointF(200, 300));
  for (int id : {1, 2, 3}) reader.handlePointerDown(id, QPointF(100, 100));
  letEventsRun(20);
  EXPECT_EQ(page.mediaDialogs, 2);
}

TEST_F(ArticleProgressTest, TheCopiedLinkCarriesTheIdAsOnePathSegment) {
  auto clipboard = std::make_shared<RecordingClipboard>();
  // The test keeps its own pointer to the recorder, because it reads the copied text from it after
  // each copy.
  Clipboard::install(clipboard);
  SettingsController& settings = SettingsController::instance();
  page.scroll = metrics(0, 1'000, 800);
  ArticleReaderScreenState& reader = openOnPage(paragraphs(2));
  // The expected origin comes from the configured base URL, not a fixed text. QUrl gives -1 when
  // no port is written, and then the link must not contain one either.
  const QUrl primary(ApiConfig::primaryBaseUrl());
  const QString origin = primary.scheme() + QStringLiteral("://") + primary.host() +
                         (primary.port() > 0 ? u':' + QString::number(primary.port()) : QString());
  runTask(reader.copyArticleLink());
  EXPECT_EQ(clipboard->text(), origin + QStringLiteral("/maralen/article/a1"));
  EXPECT_EQ(reader.notices().back().text, ArticleReaderScreenState::kLinkCopiedText);
  // In the Tote script the link carries a query parameter, and the path before it stays the same.
  runTask(settings.setUseToteScript(true));
  runTask(reader.copyArticleLink());
  EXPECT_EQ(clipboard->text(), origin + QStringLiteral("/maralen/article/a1?tote=1"));
  runTask(settings.setUseToteScript(false));
  // The slashes, the blank, the question mark and the hash are percent-encoded, so the id stays
  // one path segment. Unencoded, the ".." could step up in the path, and "?" and "#" would cut the
  // id short.
  EXPECT_EQ(ArticleReaderScreenState::articleShareLink(QStringLiteral("https://x.test"), QStringLiteral("a/../b c?d#e"),
                                                       false),
            QStringLiteral("https://x.test/maralen/article/a%2F..%2Fb%20c%3Fd%23e"));
  // Each letter that is not kept gets an underscore of its own, so the two four-letter words give
  // four each. This differs from the storage token, where a run becomes a single one. Blanks, the
  // hyphen and the digit stay.
  EXPECT_EQ(ArticleReaderScreenState::pdfFileName(QStringLiteral("Абай жолы - 2")),
            QStringLiteral("____ ____ - 2.pdf"));
  EXPECT_EQ(ArticleReaderScreenState::screenshotFileName(QStringLiteral("a/1"), 42, 2, true),
            QStringLiteral("article_a_1_42_part2"));
  // An empty id leaves out its part together with the separator, so there is no double underscore.
  EXPECT_EQ(ArticleReaderScreenState::screenshotFileName(QString(), 42, 1, false), QStringLiteral("article_42"));
}

}  // namespace
}  // namespace maralen::testing
