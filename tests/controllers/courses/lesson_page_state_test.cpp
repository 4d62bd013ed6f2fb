// The lesson page around the player card, driven without pixels: the
// layout's states and the card's bounds, the rule that folds the card as
// the introduction scrolls, the lesson text's small renderer, comment ages
// on the virtual clock, comments sent and liked against the fake service,
// the error details and report, and every case of the access panel.
#include "controllers/courses/lesson_page_state.h"

#include "controllers/courses/lesson_comment_list_model.h"
#include "controllers/courses/lesson_player_fixture.h"
#include "controllers/courses/lesson_rich_text.h"
#include "platform/clipboard.h"
#include "utils/plain_exception.h"

#include <QTimeZone>

namespace maralen::testing {
namespace {

// --- The lesson text -------------------------------------------------------------

LessonParagraph heading(const QString& text) {
  // The first field marks a heading. This helper and body() fix that flag so that the expected
  // lists below read as text.
  return {true, text};
}
LessonParagraph body(const QString& text) {
  return {false, text};
}

// Flattens a paragraph list into one line, so a failed comparison prints both sides in full. Title
// and Body become "H[Title] B[Body]". A line break inside a paragraph stays within its brackets,
// so "B[A\nB]" cannot pass for "B[A] B[B]". An empty list gives an empty string.
std::string shown(const QList<LessonParagraph>& paragraphs) {
  QStringList out;
  for (const LessonParagraph& p : paragraphs)
    out << (p.heading ? QStringLiteral("H[") : QStringLiteral("B[")) + p.text + u']';
  return out.join(u' ').toStdString();
}

// Runs each input through the whole renderer and compares the paragraphs that come out. What
// matters is where a tag gives a line break, where it gives a paragraph break and where it just
// disappears.
TEST(LessonRichText, TagsBecomeParagraphsAndHeadings) {
  struct Case {
    const char* input;
    QList<LessonParagraph> paragraphs;
  };
  // A single line break stays inside a paragraph and an empty or blank line splits it. So text
  // straight after "</h2>" joins the heading as "Title\nBody", while a following "<p>" starts a
  // body of its own. Only the lowercase "<br>" breaks a line: "<BR>" is dropped and B and C run
  // together. A leading "#" or "**" makes the whole paragraph a heading and the marks go.
  const Case cases[] = {
      {"<p>A</p><p>B</p>", {body("A"), body("B")}},
      {"A<br>B", {body("A\nB")}},
      {"A<br />B<BR>C", {body("A\nBC")}},
      {"<P>A</P>", {body("A")}},
      {"<p class=\"x\">A</p>", {body("A")}},
      {"<h2>Title</h2>Body", {heading("Title\nBody")}},
      {"<h2>Title</h2><p>Body</p>", {heading("Title"), body("Body")}},
      {"#tag words", {heading("tag words")}},
      {"**Note** more", {heading("Note more")}},
      {"A\n\n\n\nB", {body("A"), body("B")}},
      {"A\n \n\t\n B", {body("A"), body("B")}},
      {"A\n\nB", {body("A"), body("B")}},
      {"   ", {}},
      {"<div>Бір</div><div>Екі</div><h7>x</h7>", {body("Бір"), body("Екі\nx")}},
      {"<b>қалың</b> мәтін", {body("қалың мәтін")}},
      {"<h1>Бас</h1><h3>Ішкі</h3>", {heading("Бас"), heading("Ішкі")}},
  };
  for (const Case& c : cases) {
    // Names the input in a failure, since all rows share one expectation.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(shown(LessonRichText::paragraphs(QString::fromUtf8(c.input))), shown(c.paragraphs));
  }
  // "<h7>" is no heading but a tag like any other: gone without a break.
  EXPECT_EQ(LessonRichText::processRichText(QStringLiteral("a<h7>b</h7>c")), QStringLiteral("abc"));
  // Four line breaks in a row give one paragraph break.
  EXPECT_EQ(LessonRichText::processRichText(QStringLiteral("A\n\n\n\nB")), QStringLiteral("A\n\nB"));
}

// Pins the order of decoding. "&amp;lt;" ends as "&lt;", so the named entities are not read again
// after the ampersand, but "&amp;#65;" ends as "A", so the numeric ones are read after it.
// Reordering the replacements would change one of these two results.
TEST(LessonRichText, EntitiesAreReadOnceInTheirOrder) {
  struct Case {
    const char* input;
    const char* decoded;
  };
  // Input that names no character must come back unchanged and not be cut or replaced. 1114111 is
  // 0x10FFFF, the last Unicode code point, and decodes; 1114112 is one too many and stays. The
  // twenty-digit number does not fit in 64 bits, so the parser must survive overflow. Names and
  // the "x" are case-sensitive, and an entity without its semicolon is left alone.
  const Case cases[] = {
      {"&amp;lt;", "&lt;"},
      {"&amp;#65;", "A"},
      {"&#65;&#x42;", "AB"},
      {"&#X42;", "&#X42;"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#1114111;", "\xF4\x8F\xBF\xBF"},
      {"&#1114112;", "&#1114112;"},
      {"&#x110000;", "&#x110000;"},
      {"&#99999999999999999999;", "&#99999999999999999999;"},
      {"&#x0000041;", "A"},
      // A surrogate half alone is no character.
      {"&#xD800;&#55296;", "&#xD800;&#55296;"},
      {"&#;&#x;&#12a;", "&#;&#x;&#12a;"},
      {"&nbsp;&lt;&gt;&quot;&apos;&ldquo;&rdquo;&lsquo;&rsquo;", " <>\"'\"\"''"},
      {"&ndash;&mdash;&hellip;", "\xE2\x80\x93\xE2\x80\x94\xE2\x80\xA6"},
      {"&NBSP; &amp", "&NBSP; &amp"},
      {"Абай &amp; Шәкәрім", "Абай & Шәкәрім"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Both sides go through UTF-8, as the rows hold Kazakh letters and raw byte escapes.
    EXPECT_EQ(LessonRichText::decodeHtmlEntities(QString::fromUtf8(c.input)), QString::fromUtf8(c.decoded));
  }
  // Entities come after the tags: an escaped tag stays as text.
  EXPECT_EQ(LessonRichText::processRichText(QStringLiteral("&lt;p&gt;мәтін&lt;/p&gt;")),
            QStringLiteral("<p>мәтін</p>"));
}

// --- Ages and bounds -------------------------------------------------------------

TEST(LessonPageTexts, CommentAgesCountWholeUnits) {
  // The ages are measured against this clock, so the test sets "now" itself and the limits hold to
  // the second.
  ScopedVirtualClock clock;
  const QDateTime now(QDate(2024, 3, 12), QTime(12, 0), QTimeZone::utc());
  clock.clock.setNow(now);
  struct Case {
    qint64 secondsAgo;
    const char* age;
  };
  // The rows sit on both sides of each limit. Units are cut, not rounded: 23 h 59 min is still 23
  // hours and 6 days 23 h still 6 days. From 7 days on the date is shown, here 12 March less 7
  // days, or 2024-03-05. A negative age, from a comment dated an hour ahead, reads as just now.
  const Case cases[] = {
      {59, "Жаңа ғана"},
      {60, "1 минут бұрын"},
      {59 * 60, "59 минут бұрын"},
      {60 * 60, "1 сағат бұрын"},
      {23 * 3600 + 59 * 60, "23 сағат бұрын"},
      {24 * 3600, "1 күн бұрын"},
      {6 * 86400 + 23 * 3600, "6 күн бұрын"},
      {7 * 86400, "2024-03-05"},
      {-3600, "Жаңа ғана"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondsAgo);
    RecordDateTime at;
    // Milliseconds less the age, then times 1000 for microseconds. An age of 60 s takes off 60,000
    // ms, or 60,000,000 µs.
    at.microsSinceEpoch = (now.toMSecsSinceEpoch() - c.secondsAgo * 1000) * 1000;
    at.isUtc = true;
    EXPECT_EQ(LessonPageState::formatCommentTime(at), QString::fromUtf8(c.age));
  }
  // A UTC time shows its UTC date, whatever the local zone.
  const std::optional<RecordDateTime> lateUtc = RecordDateTime::parseIso(QStringLiteral("2024-03-01T23:30:00Z"));
  // At 23:30 UTC any zone an hour or more ahead is already on 2 March, so a conversion to local
  // time would show the wrong day there. The time lies more than 7 days before the clock, which
  // selects the date form.
  ASSERT_TRUE(lateUtc);
  EXPECT_EQ(LessonPageState::formatCommentTime(*lateUtc), QStringLiteral("2024-03-01"));
}

// Checks the static helpers with plain values, so no player or page is needed.
TEST(LessonPageTexts, TheCardBoundsFollowTheState) {
  struct Case {
    bool denied, failed, minimized;
    int min, max;
  };
  // A refusal decides alone: 220 to 440 even when the other two flags are set. A failure caps the
  // height at 260, and minimizing it then lowers only the minimum to 64. Only a card with neither
  // shrinks to 64 to 72.
  const Case cases[] = {
      {false, false, false, 180, 420}, {false, false, true, 64, 72},   {false, true, false, 180, 260},
      {false, true, true, 64, 260},    {true, false, false, 220, 440}, {true, true, true, 220, 440},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.denied << c.failed << c.minimized);
    EXPECT_EQ(LessonPageState::cardBoundsFor(c.denied, c.failed, c.minimized), (LessonCardBounds{c.min, c.max}));
  }
  // Minutes are rounded to the nearest, with halves going up: 90 s is 1.5 and gives 2, 30 s gives
  // 1, and 29 s gives 0.
  EXPECT_EQ(LessonPageState::durationText(90), QStringLiteral("2 минут"));
  EXPECT_EQ(LessonPageState::durationText(29), QStringLiteral("0 минут"));
  EXPECT_EQ(LessonPageState::durationText(30), QStringLiteral("1 минут"));
  // An empty name still needs something to draw, hence the question mark. The Kazakh letter shows
  // that upper-casing works beyond ASCII.
  EXPECT_EQ(LessonCommentListModel::avatarLetter(QString()), QStringLiteral("?"));
  EXPECT_EQ(LessonCommentListModel::avatarLetter(QStringLiteral("әсел")), QStringLiteral("Ә"));
}

// --- Against the fake service ------------------------------------------------------

class FakeClipboard final : public Clipboard {
 public:
  // Keeps each copy in order instead of overwriting, so a test can also see that exactly one copy
  // was made.
  void setText(const QString& text) override { copies.append(text); }
  QString text() const override { return copies.isEmpty() ? QString() : copies.constLast(); }
  QStringList copies;
};

// A video player that never opens, naming addresses in its failure.
class RefusingVideo final : public VideoController {
 public:
  explicit RefusingVideo(QString failure) : failure_(std::move(failure)) {}
  // Fails through the task and not at the call, as a real player's asynchronous open would.
  QCoro::Task<void> initialize() override {
    throw PlainException(failure_);
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // the call itself instead of being carried by the task to whoever awaits it.
    co_return;
  }
  void play() override {}
  void pause() override {}
  QCoro::Task<void> dispose() override { co_return; }
  bool isInitialized() const override { return false; }
  bool isPlaying() const override { return false; }
  double aspectRatio() const override { return 16.0 / 9.0; }
  QImage currentFrame() const override { return {}; }

 private:
  QString failure_;
};

const QString kProfile = QStringLiteral("/api/User/profile");
// The "c1" here must match the course id set in courseWindow() and the one expected in the
// enrolment request. A different id would leave the status route unused.
const QString kStatus = QStringLiteral("/api/CourseEnrollment/c1/status");
const QString kEnroll = QStringLiteral("/api/CourseEnrollment/enroll");
const QString kSubmit = QStringLiteral("/api/AppErrorLog/submit");

// Extends the player fixture with what a page needs: a clipboard that records, a signed-in user
// and an empty comment list for lesson l1. Tests replace any of these by routing the same path
// again before they build the page or trigger a reload. Pages made by page() belong to the fixture
// and live until TearDown().
class LessonPageStateTest : public LessonPlayerTest {
 protected:
  void SetUp() override {
    // The base goes first; the routes below are added to the fake service that it provides.
    LessonPlayerTest::SetUp();
    Clipboard::install(clipboard);
    serveUser(QStringLiteral("u1"));
    fake.route(QStringLiteral("GET"), commentsPath(QStringLiteral("l1")), FakeAnswer::json(Json::array()));
  }
  void TearDown() override {
    // Pages go before the base is torn down, because each was built on a plain pointer to a player
    // that the base fixture opened.
    pages.clear();
    // Undoes the install from SetUp(), so the recording clipboard does not stay in place for later
    // tests.
    Clipboard::install(nullptr);
    LessonPlayerTest::TearDown();
  }

  // An empty id makes the user a guest, although the profile still loads and has a name. The user
  // is read during set-up, so call this before page() or before a new sign-in.
  void serveUser(const QString& id) {
    fake.route(QStringLiteral("GET"), kProfile, FakeAnswer::json(Json{{"id", toStd(id)}, {"username", "asel"}}));
  }
  static QString commentsPath(const QString& contentId) {
    return QStringLiteral("/api/CourseContent/%1/comments").arg(contentId);
  }
  // The creation time is fixed, so list tests do not depend on the clock.
  static Json comment(const char* id, const char* name, const char* text, bool liked = false, int likes = 0) {
    return Json{{"commentId", id},  {"userName", name},  {"content", text}, {"createdAt", "2024-03-01T10:00:00Z"},
                {"isLiked", liked}, {"likeCount", likes}};
  }

  // A page over a fresh player on `content`; waits for the set-up and
  // the first comments.
  LessonPageState& page(LessonPlayerInput input, std::optional<LessonPlayerEngine> with = std::nullopt) {
    LessonPlayerState& player = open(std::move(input), with ? *with : scriptedEngine());
    // The page is made while the set-up may still be running, as on a real screen, and only then
    // waited for.
    pages.push_back(std::make_unique<LessonPageState>(&player));
    LessonPageState& made = *pages.back();
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function must return a
    // page. After a failure here the test goes on with a page that may not be settled.
    EXPECT_TRUE(settled(player));
    EXPECT_TRUE(waitUntil([&] { return !made.isLoadingComments(); }, "the comments"));
    // The user, the country and any status load have ended too.
    EXPECT_TRUE(waitUntil([&] { return player.pendingWork() == 0; }, "the player's work"));
    // The reference stays valid when more pages are added: the vector moves the owning pointers,
    // not the pages.
    return made;
  }
  // A lesson that plays. SetUp() routes comments for l1 only, so a test that looks at the comments
  // of another lesson must route them itself.
  LessonPageState& readyAudio(const QString& id = QStringLiteral("l1")) {
    servePlay(id, Json{{"playUrl", "/api/MediaFile/a1/stream"}});
    return page(inputFor(lesson(id, QStringLiteral("Audio"))));
  }
  // A page whose play request answers without access, which brings up the access panel. Without a
  // course the panel has only the enrolment status to go by.
  LessonPageState& refused(std::optional<Course> course = std::nullopt) {
    servePlay(QStringLiteral("l1"), Json{{"hasAccess", false}});
    LessonPlayerInput input = inputFor(lesson(QStringLiteral("l1"), QStringLiteral("Audio")));
    input.course = std::move(course);
    LessonPageState& made = page(std::move(input));
    EXPECT_TRUE(made.player()->accessDenied());
    return made;
  }
  // Returns a copy of the texts in the order shown, so constLast() is the newest. It must not be
  // called on an empty list.
  QStringList noticeTexts(const LessonPageState& state) const {
    QStringList out;
    for (const ScreenNotice& n : state.notices()) out << n.text;
    return out;
  }
  // Runs a task straight from the call that makes it. A test that checks a busy flag midway keeps
  // the task in a variable and calls runTask() itself.
  template <typename T>
  void drive(QCoro::Task<T>&& task) {
    runTask(std::move(task));
  }

  // Shared, so the test can read the copies while the same object is installed as the clipboard.
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::vector<std::unique_ptr<LessonPageState>> pages;
};

// Opens the player by hand, because page() would return only after the loading view had gone.
TEST_F(LessonPageStateTest, OnlyTheLoadingViewShowsWhileASetUpRuns) {
  servePlay(QStringLiteral("l1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  LessonPlayerState& player = open(inputFor(lesson(QStringLiteral("l1"), QStringLiteral("Audio"))), scriptedEngine());
  LessonPageState state(&player);
  EXPECT_TRUE(state.showsLoadingView());
  ASSERT_TRUE(settled(player));
  EXPECT_FALSE(state.showsLoadingView());
  EXPECT_EQ(state.cardBounds(), (LessonCardBounds{180, 420}));

  // A retry is a new set-up: the loading view again, then the card.
  bool sawLoading = false;
  // The loading view may come and go between two polls, so the signal handler remembers that it
  // was seen once.
  QObject::connect(&state, &LessonPageState::layoutChanged, &state,
                   [&] { sawLoading = sawLoading || state.showsLoadingView(); });
  state.retry();
  ASSERT_TRUE(waitUntil([&] { return sawLoading; }, "the loading view"));
  ASSERT_TRUE(settled(player));
  EXPECT_FALSE(state.showsLoadingView());
  EXPECT_EQ(state.tabLabels(), QStringList({"Таныстыру", "Пікір", "Естелік"}));
  EXPECT_EQ(state.currentTab(), LessonPageState::kIntroductionTab);
  // This page is a local and not in the fixture's list, so the test ends it itself.
  state.dispose();
}

// The rule compares each scroll event with the one before: a step down of more than 30 folds the
// card, a step up of more than 20 restores it, and so does an offset below 30. Distance summed
// over many events has no effect.
TEST_F(LessonPageStateTest, TheIntroductionScrollFoldsTheCardOnlyOnLargeSingleSteps) {
  LessonPageState& state = readyAudio();
  LessonPlayerState& player = *state.player();
  // Steps of 10 never fold it, however far they go.
  for (int offset = 10; offset <= 300; offset += 10) state.onIntroductionScrolled(offset);
  EXPECT_FALSE(player.isPlayerMinimized());
  // The offset is followed even when nothing folds. Otherwise the next event would be measured
  // from too far back and would count as one large step.
  EXPECT_EQ(state.lastScrollOffset(), 300);
  // One step of 40 does.
  state.onIntroductionScrolled(340);
  EXPECT_TRUE(player.isPlayerMinimized());
  EXPECT_EQ(state.cardBounds(), (LessonCardBounds{64, 72}));
  // 31 folds, 30 does not; back up by 20 does not restore, by 21 does.
  struct Step {
    double offset;
    bool minimized;
  };
  // Steps from 340: 320 is up 20 and stays folded, 319 is up 1, 298 is up 21 and restores. 328 is
  // down 30 and stays open, 359 is down 31 and folds. 345 and 340 are small steps up. 20 restores,
  // 60 is down 40 and folds again, and 29 restores. The rows depend on each other, so none can be
  // moved or left out alone.
  const Step steps[] = {{320, true}, {319, true}, {298, false}, {328, false}, {359, true},
                        {345, true}, {340, true}, {20, false},  {60, true},   {29, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.offset);
    state.onIntroductionScrolled(s.offset);
    EXPECT_EQ(player.isPlayerMinimized(), s.minimized);
  }
  // Any step into the top 30 pixels restores it.
  state.onIntroductionScrolled(100);
  // The move from 29 to 100 is 71 down, so the card is folded again before the next part begins.
  ASSERT_TRUE(player.isPlayerMinimized());
  // Twelve steps up of 5 from 95 to 40 add up to 60 with the first one, yet no single one passes
  // 20.
  for (int offset = 95; offset >= 40; offset -= 5) state.onIntroductionScrolled(offset);
  EXPECT_TRUE(player.isPlayerMinimized());
  // From 40 to 28 is a step of only 12, too small to restore the card by itself, so only the rule
  // for the top can explain the result.
  state.onIntroductionScrolled(28);
  EXPECT_FALSE(player.isPlayerMinimized());
}

// A failed and a refused page ignore the scroll rule, as their cards hold text or a form that must
// stay readable.
TEST_F(LessonPageStateTest, AnErrorOrARefusalKeepsTheWholeCard) {
  // The play address is served, so the error comes from the lesson's type, Quiz, and not from a
  // missing file.
  servePlay(QStringLiteral("q1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  fake.route(QStringLiteral("GET"), commentsPath(QStringLiteral("q1")), FakeAnswer::json(Json::array()));
  LessonPageState& failed = page(inputFor(lesson(QStringLiteral("q1"), QStringLiteral("Quiz"))));
  ASSERT_TRUE(failed.player()->hasError());
  EXPECT_EQ(failed.cardBounds(), (LessonCardBounds{180, 260}));
  LessonPageState& denied = refused();
  EXPECT_EQ(denied.cardBounds(), (LessonCardBounds{220, 440}));
  for (LessonPageState* state : {&failed, &denied}) {
    LessonPlayerState& player = *state->player();
    // On a ready lesson the very first step, from 0 to 50, would already fold the card.
    for (const double offset : {0.0, 50.0, 200.0, 500.0}) state->onIntroductionScrolled(offset);
    EXPECT_FALSE(player.isPlayerMinimized());
    // Not followed meanwhile: the offset seen last is still the first.
    EXPECT_EQ(state->lastScrollOffset(), 0);
    // Minimized by other means, the next scroll event restores it.
    player.setPlayerMinimized(true);
    // This starts from a state that scrolling alone cannot reach here: the card is folded directly
    // on the player, for instance before the error came.
    state->onIntroductionScrolled(520);
    EXPECT_FALSE(player.isPlayerMinimized());
  }
}

// Access is refused here, yet the introduction is filled in full: it reads the lesson's own fields
// and does not wait for the media.
TEST_F(LessonPageStateTest, TheIntroductionReadsTheLessonsFields) {
  CourseContent content = lesson(QStringLiteral("l1"), QStringLiteral("VIDEO"));
  content.textContent = QStringLiteral("<h2>Кіріспе</h2><p>Абай &amp; Шәкәрім&hellip;</p>");
  content.duration = 90;
  content.thumbnailUrl = QStringLiteral("/uploads/l1.png");
  fake.route(QStringLiteral("GET"), commentsPath(QStringLiteral("l1")), FakeAnswer::json(Json::array()));
  servePlay(QStringLiteral("l1"), Json{{"hasAccess", false}});
  LessonPageState& state = page(inputFor(content));
  // The text is prepared apart from the player's set-up, so page() returning does not mean that it
  // is ready.
  ASSERT_TRUE(waitUntil([&] { return state.isContentReady(); }, "the lesson text"));
  EXPECT_TRUE(state.hasTextContent());
  EXPECT_EQ(shown(state.contentParagraphs()), shown({heading("Кіріспе"), body("Абай & Шәкәрім…")}));
  // A path without a host is joined to the primary base address.
  EXPECT_EQ(state.lessonImageUrl(),
            std::optional<QString>(ApiConfig::primaryBaseUrl() + QStringLiteral("/uploads/l1.png")));
  const QList<LessonInfoRow> rows = state.infoRows();
  // ASSERT, because the rows are indexed next and a short list would be read past its end.
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0],
            (LessonInfoRow{LessonInfoRow::Icon::Clock, QStringLiteral("Ұзақтығы"), QStringLiteral("2 минут")}));
  EXPECT_EQ(rows[1], (LessonInfoRow{LessonInfoRow::Icon::Category, QStringLiteral("Түрі"), QStringLiteral("Видео")}));

  // No text, no duration, no picture: neither the section nor the row.
  EXPECT_EQ(LessonPageState::resolveImageUrl(std::nullopt), std::nullopt);
  EXPECT_EQ(LessonPageState::resolveImageUrl(QString()), std::nullopt);
  // The word "null" sent as text counts as no picture.
  EXPECT_EQ(LessonPageState::resolveImageUrl(QStringLiteral("null")), std::nullopt);
  LessonPageState& bare = readyAudio(QStringLiteral("l2"));
  EXPECT_FALSE(bare.hasTextContent());
  // With no text there is nothing to prepare, so the page counts as ready. The row for the type
  // stays even when the duration is missing.
  EXPECT_TRUE(bare.isContentReady());
  EXPECT_EQ(bare.infoRows().size(), 1);
  EXPECT_EQ(bare.infoRows()[0].value, QStringLiteral("Аудио"));
}

// Follows one draft through three outcomes: blank, sent and refused. Only a sent one is cleared
// and added to the list.
TEST_F(LessonPageStateTest, ASentCommentGoesOnTopAndABlankOneIsNotSent) {
  fake.route(QStringLiteral("GET"), commentsPath(QStringLiteral("l1")),
             FakeAnswer::json(Json::array({comment("1", "Айгерім", "Алғашқы")})));
  fake.route(QStringLiteral("POST"), commentsPath(QStringLiteral("l1")),
             FakeAnswer::json(comment("2", "asel", "Рахмет!"), 201));
  LessonPageState& state = readyAudio();
  ASSERT_EQ(state.comments().size(), 1);
  ASSERT_TRUE(state.isSignedIn());

  state.setCommentDraft(QStringLiteral("   \n "));
  drive(state.submitComment());
  // The one request is the first load of the list. The count covers all methods on the path, so a
  // POST would have made it 2.
  EXPECT_EQ(requestsTo(commentsPath(QStringLiteral("l1"))), 1);
  EXPECT_EQ(noticeTexts(state).constLast(), QStringLiteral("Пікір немесе сұрақ жазыңыз"));

  int sent = 0;
  QObject::connect(&state, &LessonPageState::commentSent, &state, [&] { ++sent; });
  state.setCommentDraft(QStringLiteral("  Рахмет!  "));
  // The task runs up to its first wait within this call, so the busy flag can be checked before it
  // is driven to its end.
  auto sending = state.submitComment();
  EXPECT_TRUE(state.isSubmittingComment());
  runTask(sending);
  EXPECT_FALSE(state.isSubmittingComment());
  EXPECT_EQ(sent, 1);
  ASSERT_EQ(state.comments().size(), 2);
  EXPECT_EQ(state.comments()[0].commentId, QStringLiteral("2"));
  EXPECT_TRUE(state.commentDraft().isEmpty());
  EXPECT_EQ(state.notices().constLast().kind, ScreenNotice::Kind::Success);
  EXPECT_EQ(state.notices().constLast().text, QStringLiteral("Сәтті жіберілді"));
  // The trimmed text, as a plain comment; no reload.
  FakeRequest posted;
  // Keeps the last POST. The GET on the same path must be skipped, as it has no comment in its
  // body.
  for (const FakeRequest& r : fake.requests())
    if (r.method == QStringLiteral("POST") && r.path == commentsPath(QStringLiteral("l1"))) posted = r;
  EXPECT_EQ(parseJson(posted.body), (Json{{"content", "Рахмет!"}, {"isQuestion", false}}));
  // One GET and one POST. The new comment is taken from the answer to the POST; a reload would
  // make it 3.
  EXPECT_EQ(requestsTo(commentsPath(QStringLiteral("l1"))), 2);

  // A refused send keeps the text and names the failure.
  fake.route(QStringLiteral("POST"), commentsPath(QStringLiteral("l1")), FakeAnswer::json(Json::object(), 500));
  state.setCommentDraft(QStringLiteral("Тағы"));
  drive(state.submitComment());
  EXPECT_EQ(state.commentDraft(), QStringLiteral("Тағы"));
  EXPECT_FALSE(state.isSubmittingComment());
  EXPECT_TRUE(noticeTexts(state).constLast().startsWith(QStringLiteral("Жіберілмеді: Exception: ")))
      << noticeTexts(state).constLast().toStdString();
  EXPECT_TRUE(noticeTexts(state).constLast().endsWith(QStringLiteral("500")));
  EXPECT_EQ(state.comments().size(), 2);
}

// Unlike a sent comment, a like takes nothing from its own answer: the page loads the list again
// and shows what the service says.
TEST_F(LessonPageStateTest, ALikeReloadsTheListAndAFailedOneLeavesIt) {
  fake.route(QStringLiteral("GET"), commentsPath(QStringLiteral("l1")),
             FakeAnswer::json(
                 Json::array({comment("7", "Нұржан", "Керемет", false, 0), comment("8", "Айгерім", "Иә", true, 3)})));
  fake.route(QStringLiteral("POST"), QStringLiteral("/api/Comments/7/like"), FakeAnswer::json(Json::object()));
  fake.route(QStringLiteral("DELETE"), QStringLiteral("/api/Comments/8/unlike"), FakeAnswer::json(Json::object()));
  LessonPageState& state = readyAudio();
  ASSERT_EQ(state.comments().size(), 2);
  // Changed after the page has loaded the old list, so only a reload can bring the new heart and
  // count.
  fake.route(QStringLiteral("GET"), commentsPath(QStringLiteral("l1")),
             FakeAnswer::json(
                 Json::array({comment("7", "Нұржан", "Керемет", true, 1), comment("8", "Айгерім", "Иә", true, 3)})));
  // Nothing changes before the reload; the reload brings the new heart.
  bool sawRing = false;
  // By the time the task ends the loading is over, so the handler records that it was seen on the
  // way.
  QObject::connect(&state, &LessonPageState::commentsChanged, &state,
                   [&] { sawRing = sawRing || state.isLoadingComments(); });
  drive(state.toggleCommentLike(state.comments()[0]));
  EXPECT_TRUE(sawRing);
  EXPECT_TRUE(state.comments()[0].isLiked);
  EXPECT_EQ(state.comments()[0].likeCount, std::optional<qint64>(1));
  // This comment is already liked, so the same call sends a DELETE to the unlike path.
  drive(state.toggleCommentLike(state.comments()[1]));
  EXPECT_EQ(requestsTo(QStringLiteral("/api/Comments/8/unlike")), 1);
  // The first load, the reload after the like and the reload after the unlike.
  EXPECT_EQ(requestsTo(commentsPath(QStringLiteral("l1"))), 3);

  fake.route(QStringLiteral("POST"), QStringLiteral("/api/Comments/8/like"), FakeAnswer::json(Json::object(), 403));
  // A changed copy, not the page's own entry: the direction is chosen from the comment passed in,
  // so this one goes to the like path, which answers 403.
  ContentComment unliked = state.comments()[1];
  unliked.isLiked = false;
  drive(state.toggleCommentLike(unliked));
  // Still 3, as a refused like does not reload.
  EXPECT_EQ(requestsTo(commentsPath(QStringLiteral("l1"))), 3);
  EXPECT_TRUE(noticeTexts(state).constLast().startsWith(QStringLiteral("Әрекет орындалмады: Exception: ")))
      << noticeTexts(state).constLast().toStdString();

  // A failed load keeps the list it had.
  fake.route(QStringLiteral("GET"), commentsPath(QStringLiteral("l1")), FakeAnswer::json(Json::object(), 500));
  drive(state.loadComments());
  EXPECT_EQ(state.comments().size(), 2);
  EXPECT_FALSE(state.isLoadingComments());
}

TEST_F(LessonPageStateTest, AUserWithoutAnIdIsAGuest) {
  // Replaces the user from SetUp() before the page is built. An id is what makes a user signed in;
  // the name alone does not.
  serveUser(QString());
  LessonPageState& state = readyAudio();
  EXPECT_FALSE(state.isSignedIn());
  EXPECT_EQ(state.gateActions().kind, LessonGateActions::Kind::Guest);
}

// The same addresses reach the details from several sides: the failure text, the lesson's own
// video address and the play address. Queries and user parts must be gone from the details, from
// the copy and from each field of the report.
TEST_F(LessonPageStateTest, TheDetailsAreCopiedAndReportedWithoutQueriesOrUsers) {
  fake.route(QStringLiteral("POST"), kSubmit, FakeAnswer::json(Json{{"ok", true}}));
  const QString path = QStringLiteral("/api/MediaFile/v9/stream");
  fake.route(QStringLiteral("HEAD"), path, FakeAnswer::text(QByteArray(), QStringLiteral("video/mp4")));
  LessonPlayerEngine engine = scriptedEngine();
  // Ignores the address it is given. The failure text holds a full address with a user part and a
  // query, and a bare path with a query, since both forms must be shortened.
  engine.makeVideo = [](const QUrl&, const VideoPlayerOptions&) -> std::shared_ptr<VideoController> {
    return std::make_shared<RefusingVideo>(QStringLiteral(
        "open failed: https://ann:pw@cdn.example.kz/v.mp4?sig=abc then /api/MediaFile/v9/stream?token=t0k"));
  };
  CourseContent content = lesson(QStringLiteral("l1"), QStringLiteral("Video"));
  content.videoUrl = QStringLiteral("https://cdn.example.kz/v.mp4?sig=abc");
  content.mediaFileId = QStringLiteral("v9");
  servePlay(QStringLiteral("l1"), Json{{"playUrl", toStd(path + QStringLiteral("?token=t0k"))}});
  LessonPageState& state = page(inputFor(content), engine);
  ASSERT_TRUE(state.player()->hasError()) << state.player()->errorMessage().toStdString();
  ASSERT_TRUE(state.hasErrorDetails());
  const QString details = state.errorDetails();
  // These are plain substrings, so no other wording in the details may contain them either. If one
  // fails, the message prints the details in full.
  for (const char* secret : {"sig=", "abc", "ann", "pw@", "token", "t0k"})
    EXPECT_FALSE(details.contains(QLatin1String(secret))) << secret << "\n" << details.toStdString();
  EXPECT_TRUE(details.contains(QStringLiteral("=== Қате хабары ===")));
  EXPECT_TRUE(details.contains(QStringLiteral("https://cdn.example.kz/...")));

  state.copyErrorDetails();
  // The copy must be exactly the text shown, so what was checked above holds for the clipboard
  // too.
  EXPECT_EQ(clipboard->copies, QStringList({details}));
  EXPECT_EQ(noticeTexts(state).constLast(), QStringLiteral("Қате дерегі көшірілді"));

  drive(state.sendErrorReport());
  const QList<FakeRequest> reports = LessonPlayerTest::fake.requests();
  QList<FakeRequest> sent;
  for (const FakeRequest& r : reports)
    if (r.path == kSubmit) sent << r;
  ASSERT_EQ(sent.size(), 1);
  const Json report = parseJson(sent[0].body);
  EXPECT_EQ(report.value("errorType", ""), "PlayerError");
  EXPECT_EQ(report.value("screen", ""), "LessonPlayerScreen");
  // value() with a default turns a missing key into a failed check instead of an exception.
  const QString trace = QString::fromStdString(report.value("stackTrace", ""));
  EXPECT_FALSE(trace.isEmpty());
  EXPECT_FALSE(trace.contains(QStringLiteral("t0k")));
  EXPECT_FALSE(QString::fromStdString(report.value("errorMessage", "")).contains(QStringLiteral("sig=")));
  // The additional info is JSON stored as a string inside the report, so it has to be parsed a
  // second time.
  const Json info = parseJson(QByteArray::fromStdString(report.value("additionalInfo", "{}")));
  QStringList keys;
  for (auto it = info.begin(); it != info.end(); ++it) keys << QString::fromStdString(it.key());
  // The order is checked as well and is not alphabetical: "courseId" comes before "contentId". The
  // report keeps its keys as they were written.
  EXPECT_EQ(keys, QStringList({"courseId", "contentId", "contentTitle", "contentType", "videoUrl", "mediaFileId"}));
  EXPECT_EQ(QString::fromStdString(info["videoUrl"].get<std::string>()).contains(QStringLiteral("sig")), false);
  EXPECT_EQ(info["mediaFileId"], "v9");
  // Only the last two notices count here, since the copy above left one of its own.
  EXPECT_EQ(noticeTexts(state).mid(noticeTexts(state).size() - 2),
            QStringList({"Қате есебі жіберілуде...", "✅ Қате есебі жіберілді"}));

  // Again within 300 s: not sent, and told as sent.
  clock.clock.advance(120'000);
  // The clock moved on by 120,000 ms, or 120 s. The repeat makes no request, so the count below
  // stays at 1, while the user sees the same success notice.
  drive(state.sendErrorReport());
  int submits = 0;
  for (const FakeRequest& r : fake.requests()) submits += r.path == kSubmit ? 1 : 0;
  EXPECT_EQ(submits, 1);
  EXPECT_EQ(noticeTexts(state).constLast(), QStringLiteral("✅ Қате есебі жіберілді"));
}

// Covers the two ways in which a report does not arrive: the service refuses it, or there is
// nothing to report.
TEST_F(LessonPageStateTest, ARefusedReportIsToldAndEmptyDetailsSendNothing) {
  fake.route(QStringLiteral("POST"), kSubmit, FakeAnswer::json(Json::object(), 400));
  servePlay(QStringLiteral("q1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  fake.route(QStringLiteral("GET"), commentsPath(QStringLiteral("q1")), FakeAnswer::json(Json::array()));
  LessonPageState& state = page(inputFor(lesson(QStringLiteral("q1"), QStringLiteral("Quiz"))));
  ASSERT_TRUE(state.player()->hasError());
  EXPECT_EQ(state.errorCardMessage(), state.player()->errorMessage());
  // Kept in a variable, as it cannot end until the test itself moves the clock.
  auto sending = state.sendErrorReport();
  // The reporter tries three times, a second and then two apart.
  ASSERT_TRUE(waitUntil(
      [&] {
        // Each poll moves the virtual clock by half a second, so the pauses of 1 s and 2 s take at
        // least six polls and hardly any real time.
        clock.clock.advance(500);
        return sending.isReady();
      },
      "the report"));
  EXPECT_EQ(state.notices().constLast().kind, ScreenNotice::Kind::Error);
  EXPECT_EQ(noticeTexts(state).constLast(), QStringLiteral("❌ Жіберілмеді, кейін қайталаңыз"));

  // A ready lesson has no details: nothing is sent.
  LessonPageState& ready = readyAudio();
  EXPECT_FALSE(ready.hasErrorDetails());
  EXPECT_EQ(ready.errorCardMessage(), QStringLiteral("Медиа файл табылмады."));
  // The refused attempts above were counted too, so the check compares with this number and not
  // with zero.
  const int before = requestsTo(kSubmit);
  drive(ready.sendErrorReport());
  EXPECT_EQ(requestsTo(kSubmit), before);
}

// --- The access panel ----------------------------------------------------------------

Course courseWindow(std::optional<const char*> start, std::optional<const char*> end, bool approval = false) {
  // An end that is not given stays unset, which means that the window has no limit on that side.
  // Setting neither leaves the course without a window.
  Course course;
  course.courseId = QStringLiteral("c1");
  if (start) course.enrollmentStartUtc = RecordDateTime::parseIso(QString::fromLatin1(*start));
  if (end) course.enrollmentEndUtc = RecordDateTime::parseIso(QString::fromLatin1(*end));
  course.requireEnrollmentApproval = approval;
  return course;
}

TEST_F(LessonPageStateTest, EveryCaseOfTheGate) {
  // Noon on 10 September 2025. The windows in the rows are open, ended or not yet begun relative
  // to this moment, so the date and the rows must change together.
  clock.clock.setNow(QDateTime(QDate(2025, 9, 10), QTime(12, 0), QTimeZone::utc()));
  using Kind = LessonGateActions::Kind;
  using Chip = LessonGateActions::Chip;
  // A row gives what the page knows and what the panel must then offer. The chip is compared only
  // for a status chip, and a row without a window expects no window line.
  struct Case {
    const char* what;
    bool signedIn;
    std::optional<Json> status;  // none: the status does not load
    std::optional<Course> course;
    Kind kind;
    QString text;
    Chip chip = Chip::Pending;
    std::optional<QString> window;
    bool approvalNote = false;
  };
  const Json base{{"hasAccess", false}, {"hasEnrolled", false}, {"isEnrollmentOpen", false}};
  // Lays the given fields over a status in which everything is false, so a row names only what
  // differs.
  auto with = [&](Json extra) {
    Json s = base;
    for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
    return s;
  };
  // The rows follow the order of precedence. Access comes before an enrolment, an enrolment before
  // the sign-in, and the sign-in before the form or the closed note. A loaded status decides
  // whether enrolment is open; without one the course's window does. The dates are taken one by
  // one: a start of 1 September from the status joins an end of 31 December from the course.
  const std::vector<Case> cases = {
      {"access wins over enrolled", true, with({{"hasAccess", true}, {"hasEnrolled", true}}), std::nullopt,
       Kind::AccessGranted, "Курсқа рұқсатыңыз бар. Медианы қайта ашып көріңіз."},
      {"approved", true, with({{"hasEnrolled", true}, {"status", "Approved"}}), std::nullopt, Kind::StatusChip, "",
       Chip::Approved},
      {"rejected", true, with({{"hasEnrolled", true}, {"status", "Rejected"}}), std::nullopt, Kind::StatusChip, "",
       Chip::Rejected},
      {"enrolled without a state", true, with({{"hasEnrolled", true}}), std::nullopt, Kind::StatusChip, "",
       Chip::Pending},
      {"a guest", false, base, std::nullopt, Kind::Guest, "Тіркелу үшін алдымен жүйеге кіріңіз"},
      {"no status, no window", true, std::nullopt, courseWindow(std::nullopt, std::nullopt), Kind::Closed,
       "Қазір тіркелу жабық"},
      {"no status, no course", true, std::nullopt, std::nullopt, Kind::Closed, "Қазір тіркелу жабық"},
      {"no status, ended yesterday", true, std::nullopt, courseWindow(std::nullopt, "2025-09-09T10:00:00Z"),
       Kind::Closed, "Қазір тіркелу жабық", Chip::Pending, "Тіркелу аяқталуы: 2025-09-09"},
      {"no status, both ends, ended", true, std::nullopt, courseWindow("2025-08-01T10:00:00Z", "2025-09-09T10:00:00Z"),
       Kind::Closed, "Қазір тіркелу жабық", Chip::Pending, "Тіркелу мерзімі: 2025-08-01 — 2025-09-09"},
      {"no status, window open, approval", true, std::nullopt,
       courseWindow("2025-09-01T00:00:00Z", "2025-09-30T00:00:00Z", true), Kind::EnrollForm, "", Chip::Pending,
       "Тіркелу мерзімі: 2025-09-01 — 2025-09-30", true},
      {"no status, not started", true, std::nullopt, courseWindow("2025-10-01T00:00:00Z", std::nullopt), Kind::Closed,
       "Қазір тіркелу жабық", Chip::Pending, "Тіркелу басталуы: 2025-10-01"},
      {"status open, its start and the course's end", true,
       with({{"isEnrollmentOpen", true}, {"enrollmentStartUtc", "2025-09-01T00:00:00Z"}}),
       courseWindow("2025-01-01T00:00:00Z", "2025-12-31T00:00:00Z"), Kind::EnrollForm, "", Chip::Pending,
       "Тіркелу мерзімі: 2025-09-01 — 2025-12-31"},
      {"status closed with a message", true, with({{"message", "Курс толды"}}), std::nullopt, Kind::Closed,
       "Курс толды"},
      {"status open overrides a closed course", true, with({{"isEnrollmentOpen", true}}),
       courseWindow(std::nullopt, "2025-01-01T00:00:00Z"), Kind::EnrollForm, "", Chip::Pending,
       "Тіркелу аяқталуы: 2025-01-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serveUser(c.signedIn ? QStringLiteral("u1") : QString());
    if (c.status)
      fake.route(QStringLiteral("GET"), kStatus, FakeAnswer::json(*c.status));
    else
      fake.route(QStringLiteral("GET"), kStatus, FakeAnswer::json(Json::object(), 500));
    // Forgets the status requests of earlier rows; otherwise the wait below could be over before
    // this row's load had begun.
    fake.clearRequests();
    LessonPageState& state = refused(c.course);
    // Both parts are needed: the request has gone out and the player has finished with its answer.
    // Without the first, the check could run before the load starts.
    ASSERT_TRUE(
        waitUntil([&] { return requestsTo(kStatus) > 0 && state.player()->pendingWork() == 0; }, "the status load"));
    EXPECT_EQ(state.player()->enrollmentStatus().has_value(), c.status.has_value());
    const LessonGateActions actions = state.gateActions();
    EXPECT_EQ(actions.kind, c.kind);
    EXPECT_EQ(actions.text, c.text);
    // Other kinds leave the chip at its default, so comparing it there would say nothing.
    if (c.kind == Kind::StatusChip) {
      EXPECT_EQ(actions.chip, c.chip);
      EXPECT_EQ(actions.chipText, LessonPageState::chipText(c.chip));
    }
    EXPECT_EQ(actions.windowLine, c.window);
    EXPECT_EQ(actions.showsApprovalNote, c.approvalNote);
    EXPECT_EQ(state.accessPanelText(), QStringLiteral("Бұл сабаққа рұқсат жоқ."));
  }
  // The loop compares chip texts with the same function, so one of them is checked here against
  // the literal words.
  EXPECT_EQ(LessonPageState::chipText(Chip::Pending), QStringLiteral("Тіркелу тексерілуде"));
}

TEST_F(LessonPageStateTest, EnrollingSendsOnceReloadsTheStatusAndClearsThePassword) {
  fake.route(QStringLiteral("GET"), kStatus, FakeAnswer::json(Json{{"isEnrollmentOpen", true}}));
  // Holds back the answer to the enrolment, which keeps the first press running for as long as the
  // test needs.
  const auto gate = std::make_shared<FakeGate>();
  fake.route(QStringLiteral("POST"), kEnroll, FakeAnswer::json(Json{{"success", true}}).withStall(gate));
  LessonPageState& state = refused();
  ASSERT_TRUE(waitUntil([&] { return state.player()->enrollmentStatus().has_value(); }, "the status"));
  ASSERT_EQ(state.gateActions().kind, LessonGateActions::Kind::EnrollForm);

  // Set before the press, so the reload that follows a successful enrolment finds the new status.
  // Enrolment is still open in it, but being enrolled comes first and the form gives way to the
  // chip.
  fake.route(QStringLiteral("GET"), kStatus,
             FakeAnswer::json(Json{{"hasEnrolled", true}, {"status", "Pending"}, {"isEnrollmentOpen", true}}));
  int cleared = 0;
  QObject::connect(&state, &LessonPageState::enrollmentPasswordCleared, &state, [&] { ++cleared; });
  state.setEnrollmentPassword(QStringLiteral("  қоңыр  "));
  auto first = state.submitEnrollment();
  EXPECT_TRUE(state.isSubmittingEnrollment());
  // A second press while the first runs sends nothing.
  auto second = state.submitEnrollment();
  EXPECT_TRUE(second.isReady());
  // Released only after the request has arrived, so the second press certainly happened while the
  // first was under way.
  ASSERT_TRUE(waitUntil([&] { return gate->arrivals() == 1; }, "the enrolment"));
  gate->release();
  runTask(first);
  EXPECT_FALSE(state.isSubmittingEnrollment());
  EXPECT_EQ(requestsTo(kEnroll), 1);
  for (const FakeRequest& r : fake.requests())
    if (r.path == kEnroll) {
      const Json body = parseJson(r.body);
      EXPECT_EQ(body.value("courseId", ""), "c1");
      // The blanks around the typed password are trimmed before it is sent.
      EXPECT_EQ(body.value("enrollmentPassword", ""), "қоңыр");
    }
  EXPECT_EQ(cleared, 1);
  EXPECT_TRUE(state.enrollmentPassword().isEmpty());
  EXPECT_EQ(state.notices().constLast().text, QStringLiteral("Тіркелу сәтті өтті! Әкімші растауын күтіңіз"));
  EXPECT_EQ(state.notices().constLast().kind, ScreenNotice::Kind::Success);
  // Drawn again from the new status: the orange chip; no new set-up.
  EXPECT_EQ(state.gateActions().kind, LessonGateActions::Kind::StatusChip);
  EXPECT_EQ(state.gateActions().chip, LessonGateActions::Chip::Pending);
  // An enrolment awaiting approval gives no access yet, so the lesson stays refused.
  EXPECT_TRUE(state.player()->accessDenied());
}

TEST_F(LessonPageStateTest, AFailedEnrolmentKeepsThePasswordAndShowsTheMessage) {
  fake.route(QStringLiteral("GET"), kStatus, FakeAnswer::json(Json{{"isEnrollmentOpen", true}}));
  fake.route(QStringLiteral("POST"), kEnroll, FakeAnswer::json(Json{{"message", "Құпиясөз қате"}}, 400));
  LessonPageState& state = refused();
  ASSERT_TRUE(waitUntil([&] { return state.player()->enrollmentStatus().has_value(); }, "the status"));
  // Blanks only: sent as no password.
  state.setEnrollmentPassword(QStringLiteral("   "));
  drive(state.submitEnrollment());
  // Kept exactly as typed, blanks included. Trimming applies only to what is sent, so the user can
  // correct the entry and try again.
  EXPECT_EQ(state.enrollmentPassword(), QStringLiteral("   "));
  EXPECT_EQ(state.notices().constLast().kind, ScreenNotice::Kind::Error);
  // The prefix is cut off here, while the notices for comments and likes keep it.
  EXPECT_FALSE(state.notices().constLast().text.contains(QStringLiteral("Exception: ")));
  EXPECT_FALSE(state.notices().constLast().text.isEmpty());
  for (const FakeRequest& r : fake.requests())
    if (r.path == kEnroll) {
      // The key must be absent, not present with an empty value.
      EXPECT_FALSE(parseJson(r.body).contains("enrollmentPassword")) << r.body.toStdString();
    }
  EXPECT_FALSE(state.isSubmittingEnrollment());
}

// The page only asks for the sign-in by a signal. Whoever shows it reports the outcome through
// signInEnded(), and only true starts the set-up again.
TEST_F(LessonPageStateTest, ASignInFromTheGateStartsANewSetUp) {
  serveUser(QString());
  fake.route(QStringLiteral("GET"), kStatus, FakeAnswer::json(Json::object()));
  LessonPageState& state = refused();
  ASSERT_EQ(state.gateActions().kind, LessonGateActions::Kind::Guest);
  int asked = 0;
  QObject::connect(&state, &LessonPageState::loginRequested, &state, [&] { ++asked; });
  state.promptLogin();
  EXPECT_EQ(asked, 1);
  // The count so far, taken to tell a new set-up from the first one.
  const int plays = requestsTo(playPath(QStringLiteral("l1")));

  // Left without signing in: nothing changes.
  drive(state.signInEnded(std::nullopt));
  // No result and a plain false are treated alike: no new play request and still the access panel.
  drive(state.signInEnded(false));
  EXPECT_EQ(requestsTo(playPath(QStringLiteral("l1"))), plays);
  EXPECT_TRUE(state.player()->accessDenied());

  // Signed in: the user is read again and the lesson is set up anew.
  serveUser(QStringLiteral("u1"));
  servePlay(QStringLiteral("l1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  drive(state.signInEnded(true));
  // Exactly one more play request. It gets the new answer with an address, so the refusal is
  // lifted and the player becomes ready.
  EXPECT_EQ(requestsTo(playPath(QStringLiteral("l1"))), plays + 1);
  EXPECT_TRUE(state.isSignedIn());
  EXPECT_FALSE(state.player()->accessDenied());
  EXPECT_EQ(state.player()->phase(), LessonPlayerState::Phase::Ready);
}

}  // namespace
}  // namespace maralen::testing
