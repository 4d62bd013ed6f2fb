// The course page's state against the fake service: the record shown at
// once and kept through a 404 or a failed refresh, the bottom bar's table,
// the enrolment dialog and its password, favourite and like, the sign-in
// prompt, the playlist and the texts of the view.
#include "controllers/courses/course_detail_state.h"

#include "controllers/courses/purchased_courses_state.h"
#include "services/account_fixture.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// The routes below spell this id out as "c1" in their paths, so changing it here means changing
// them too.
constexpr const char* kCourse = "c1";

// Differs from record() in the like flag, and usually in the title, so a test can tell whether the
// answer was applied over the record handed in.
Json courseJson(const QString& title) {
  return Json{{"courseId", kCourse}, {"title", toStd(title)}, {"isLiked", true}, {"isFavorited", false}};
}

Course record(const QString& title = QStringLiteral("Абай жолы")) {
  Course course;
  course.courseId = QString::fromLatin1(kCourse);
  course.title = title;
  return course;
}

// The defaults give a lesson that can be played: published and with no upload status. Tests pass
// the last two arguments to make one that can't.
CourseContent content(const QString& id, qint64 order, bool published = true, std::optional<QString> upload = {}) {
  CourseContent c;
  c.contentId = id;
  c.title = QStringLiteral("Сабақ ") + id;
  c.orderIndex = order;
  c.isPublished = published;
  c.uploadStatus = std::move(upload);
  return c;
}

// The three flags are, in order: enrolled, has access, enrolment open. The table below passes them
// by position.
EnrollmentStatusResponse status(bool enrolled, bool access, bool open, std::optional<EnrollmentStatus> state = {},
                                std::optional<QString> message = {}) {
  EnrollmentStatusResponse s;
  s.hasEnrolled = enrolled;
  s.hasAccess = access;
  s.isEnrollmentOpen = open;
  s.status = state;
  s.message = std::move(message);
  return s;
}

class CourseDetailStateTest : public AccountTest {
 protected:
  // Comments are served for every test, because a page that loads asks for them as well as for the
  // course.
  void SetUp() override {
    AccountTest::SetUp();
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/c1/comments"),
               FakeAnswer::json(Json::array({Json{{"commentId", 1}, {"userName", "Асель"}, {"content", "Керемет"}}})));
  }
  // The order matters: the pages are destroyed first, then the event loop runs so that work they
  // left behind can wind down, and only then is the account fixture taken apart beneath it.
  void TearDown() override {
    states.clear();
    letEventsRun(20);
    AccountTest::TearDown();
  }
  // With load left true the page starts fetching on construction. With false a test calls just the
  // loads it needs, and no other request can add notices or change the state.
  CourseDetailState& open(Course course, bool load = true) {
    states.push_back(std::make_unique<CourseDetailState>(QString::fromLatin1(kCourse), std::move(course), load));
    return *states.back();
  }
  // Called again in the middle of a test, it changes what the next status load receives.
  void serveStatus(const Json& body, int code = 200) {
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/CourseEnrollment/c1/status"), FakeAnswer::json(body, code));
  }
  static ::testing::AssertionResult settled(CourseDetailState& state) {
    return waitUntil([&] { return state.pendingWork() == 0; }, "the page settled");
  }
  static QStringList noticeTexts(const CourseDetailState& state) {
    QStringList out;
    for (const ScreenNotice& n : state.notices()) out << n.text;
    return out;
  }
  // Holds pointers, so the references open() returns stay valid when the vector grows as further
  // pages are opened.
  std::vector<std::unique_ptr<CourseDetailState>> states;
};

TEST_F(CourseDetailStateTest, TheRecordShowsAtOnceAndARefreshReplacesIt) {
  signIn();
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/c1"), FakeAnswer::json(courseJson("Жаңа атау")));
  serveStatus(Json{{"hasEnrolled", false}, {"hasAccess", false}, {"isEnrollmentOpen", true}});
  CourseDetailState& state = open(record());
  // No spinner: the record handed over is the page at once.
  EXPECT_EQ(state.course().title, QStringLiteral("Абай жолы"));
  EXPECT_EQ(state.currentTab(), CourseDetailState::kLessonsTab);
  ASSERT_TRUE(settled(state));
  // The title and the like flag both come from the answer: record() had the old title and no like.
  EXPECT_EQ(state.course().title, QStringLiteral("Жаңа атау"));
  EXPECT_TRUE(state.isLiked());
  EXPECT_FALSE(state.isFavorited());
  ASSERT_EQ(state.comments().size(), 1);
  EXPECT_EQ(state.comments().front().userName, QStringLiteral("Асель"));
  ASSERT_TRUE(state.enrollmentStatus());
  EXPECT_EQ(state.bottomButton().text, QStringLiteral("Тіркелу"));
  EXPECT_TRUE(state.notices().isEmpty());
}

// The status load fails too, so neither request can supply anything. The fixture still serves a
// comment, but the page ends up with none.
TEST_F(CourseDetailStateTest, A404OrAFailedRefreshKeepsTheRecordSilently) {
  for (const int code : {404, 500}) {
    SCOPED_TRACE(code);
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/c1"), FakeAnswer::json(Json{{"error", "x"}}, code));
    serveStatus(Json{{"hasEnrolled", false}}, 500);
    CourseDetailState& state = open(record());
    ASSERT_TRUE(settled(state));
    EXPECT_EQ(state.course().title, QStringLiteral("Абай жолы"));
    // Nothing applied, nothing said; the bar is chosen from what is loaded.
    EXPECT_TRUE(state.comments().isEmpty());
    EXPECT_FALSE(state.enrollmentStatus());
    EXPECT_TRUE(state.notices().isEmpty());
    EXPECT_EQ(state.bottomButton().text, QStringLiteral("Әзірге қолжетімсіз"));
  }
}

// A status that was loaded once must outlive a failed reload; otherwise an approved student would
// see the bar drop to "unavailable" on a network fault.
TEST_F(CourseDetailStateTest, AFailedStatusLoadKeepsThePreviousStatus) {
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/c1"), FakeAnswer::json(courseJson("Абай жолы")));
  serveStatus(Json{{"hasEnrolled", true}, {"hasAccess", false}, {"status", "approved"}});
  CourseDetailState& state = open(record());
  ASSERT_TRUE(settled(state));
  ASSERT_EQ(state.bottomButton().text, QStringLiteral("Расталды"));
  serveStatus(Json{{"error", "down"}}, 500);
  runTask(state.loadEnrollmentStatus());
  EXPECT_EQ(state.bottomButton().text, QStringLiteral("Расталды"));
  // The loading flag has to be cleared on failure as well, not just when an answer is applied.
  EXPECT_FALSE(state.isLoadingEnrollment());
}

// The rows fix which rule wins. Access from the course or the status beats everything; being
// enrolled beats an open enrolment, as the rejected row shows; an open enrolment beats a free
// course. A free course with enrolment closed or unknown can still be started, and the rest is
// unavailable, with the server's message if there is one.
TEST_F(CourseDetailStateTest, TheBottomBarFollowsItsTable) {
  using Kind = CourseBarButton::Kind;
  using Icon = CourseBarButton::Icon;
  using Tone = CourseBarButton::Tone;
  struct Case {
    const char* what;
    bool isFree;
    bool courseAccess;
    std::optional<EnrollmentStatusResponse> status;
    Kind kind;
    QString text;
    Icon icon;
    Tone tone;
  };
  // The last row is an enrolment without a state: it reads and is coloured as pending, but has no
  // clock icon.
  const Case cases[] = {
      {"course access", false, true, status(false, false, true), Kind::Start, "Оқуды бастау", Icon::Play, Tone::None},
      {"status access", false, false, status(true, true, false), Kind::Start, "Оқуды бастау", Icon::Play, Tone::None},
      {"open, free", true, false, status(false, false, true), Kind::Enroll, "Тіркелу", Icon::PersonAdd, Tone::None},
      {"open", false, false, status(false, false, true), Kind::Enroll, "Тіркелу", Icon::PersonAdd, Tone::None},
      {"free, closed", true, false, status(false, false, false), Kind::Start, "Оқуды бастау", Icon::Play, Tone::None},
      {"free, no status", true, false, std::nullopt, Kind::Start, "Оқуды бастау", Icon::Play, Tone::None},
      {"no status", false, false, std::nullopt, Kind::Unavailable, "Әзірге қолжетімсіз", Icon::None, Tone::None},
      {"closed with message", false, false, status(false, false, false, {}, QStringLiteral("Тіркелу жабық")),
       Kind::Unavailable, "Тіркелу жабық", Icon::None, Tone::None},
      {"closed", false, false, status(false, false, false), Kind::Unavailable, "Әзірге қолжетімсіз", Icon::None,
       Tone::None},
      {"approved", false, false, status(true, false, false, EnrollmentStatus::approved), Kind::EnrollmentState,
       "Расталды", Icon::CheckCircle, Tone::Approved},
      {"rejected", false, false, status(true, false, true, EnrollmentStatus::rejected), Kind::EnrollmentState,
       "Тіркелу қабылданбады", Icon::CancelCircle, Tone::Rejected},
      {"pending", false, false, status(true, false, false, EnrollmentStatus::pending), Kind::EnrollmentState,
       "Тексерілуде", Icon::Clock, Tone::Pending},
      {"no state", false, false, status(true, false, false), Kind::EnrollmentState, "Тексерілуде", Icon::None,
       Tone::Pending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Course course = record();
    course.isFree = c.isFree;
    course.hasAccess = c.courseAccess;
    if (c.status) {
      serveStatus(c.status->toJson());
    } else {
      // "No status" is produced by a failing request, so the page is left without any status at
      // all rather than with an empty one.
      serveStatus(Json{{"error", "x"}}, 500);
    }
    CourseDetailState& state = open(course, false);
    runTask(state.loadEnrollmentStatus());
    const CourseBarButton button = state.bottomButton();
    EXPECT_EQ(button.kind, c.kind);
    EXPECT_EQ(button.text, c.text);
    EXPECT_EQ(button.icon, c.icon);
    EXPECT_EQ(button.tone, c.tone);
    // Only enrolling and starting can be pressed; the state and unavailable buttons just inform.
    EXPECT_EQ(button.enabled, c.kind == Kind::Enroll || c.kind == Kind::Start);
  }
}

TEST_F(CourseDetailStateTest, TheEnrolmentDialogShowsTheWindowInTheClocksZone) {
  // The zone is set on the test clock, so the expected local times don't depend on the machine
  // that runs the test.
  clock->setTimeZone(QTimeZone(QByteArrayLiteral("Asia/Almaty")));
  const RecordDateTime start = *RecordDateTime::parseIso(QStringLiteral("2026-03-01T04:05:00Z"));
  const RecordDateTime end = *RecordDateTime::parseIso(QStringLiteral("2026-04-10T18:30:00Z"));
  const QString startText = CourseDetailState::formatDateTime(start);
  const QString endText = CourseDetailState::formatDateTime(end);
  // Almaty is five hours ahead of UTC all year.
  EXPECT_EQ(startText, QStringLiteral("2026-03-01 09:05"));
  // 18:30 UTC plus five hours is 23:30, still on the same day.
  EXPECT_EQ(endText, QStringLiteral("2026-04-10 23:30"));
  struct Case {
    std::optional<RecordDateTime> start;
    std::optional<RecordDateTime> end;
    QStringList lines;
  };
  // A missing bound is put into words only if the other one is set: with no start the dialog says
  // enrolment begins now, below the end line; with no end it says there is no deadline. With
  // neither there are no lines.
  const Case cases[] = {
      {start, end, {QStringLiteral("Басталуы: ") + startText, QStringLiteral("Аяқталуы: ") + endText}},
      {std::nullopt, end, {QStringLiteral("Аяқталуы: ") + endText, QStringLiteral("Тіркелу қазір басталады")}},
      {start, std::nullopt, {QStringLiteral("Басталуы: ") + startText, QStringLiteral("Аяқталу мерзімі жоқ")}},
      {std::nullopt, std::nullopt, {}},
  };
  serveStatus(Json{{"hasEnrolled", false}, {"hasAccess", false}, {"isEnrollmentOpen", true}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.join(u'|').toStdString());
    Course course = record();
    course.enrollmentStartUtc = c.start;
    course.enrollmentEndUtc = c.end;
    // Tied to the start only to have cases with approval and cases without; the window and the
    // approval note are otherwise separate.
    course.requireEnrollmentApproval = c.start.has_value();
    CourseDetailState& state = open(course, false);
    runTask(state.loadEnrollmentStatus());
    const EnrollmentDialogContent dialog = state.enrollmentDialog();
    EXPECT_EQ(dialog.title, QStringLiteral("Курсқа тіркелу"));
    EXPECT_EQ(dialog.lead, QStringLiteral("Сіз тіркелудесіз: Абай жолы"));
    // The field shows though the course has no password.
    EXPECT_TRUE(dialog.showsPassword);
    EXPECT_EQ(dialog.windowLines, c.lines);
    EXPECT_EQ(dialog.showsApproval, c.start.has_value());
  }
  // Without an open status the question stands in the field's place.
  CourseDetailState& closed = open(record(), false);
  EXPECT_FALSE(closed.enrollmentDialog().showsPassword);
  // This page was opened without loading a status, and an unknown status counts as not open.
  EXPECT_EQ(closed.enrollmentDialog().question, QStringLiteral("Осы курсқа тіркелуді растайсыз ба?"));
}

TEST_F(CourseDetailStateTest, EnrollingSendsTheTrimmedPasswordOrNoneAndReloadsTheStatus) {
  signIn();
  serveStatus(Json{{"hasEnrolled", false}, {"hasAccess", false}, {"isEnrollmentOpen", true}});
  fake.route(QStringLiteral("POST"), QStringLiteral("/api/CourseEnrollment/enroll"),
             FakeAnswer::json(Json{{"ok", true}}));
  CourseDetailState& state = open(record(), false);
  runTask(state.loadEnrollmentStatus());
  int dialogs = 0;
  QObject::connect(&state, &CourseDetailState::enrollmentDialogRequested, [&] { ++dialogs; });
  // With enrolment open this only asks the view for the dialog; nothing is posted until
  // confirmEnrollment.
  runTask(state.handleEnrollment());
  EXPECT_EQ(dialogs, 1);
  // Switched before confirming, so that the reload after a successful enrolment finds the pending
  // status that the bottom bar is checked for.
  serveStatus(Json{{"hasEnrolled", true}, {"hasAccess", false}, {"status", "pending"}});
  struct Case {
    QString field;
    std::optional<std::string> sent;
  };
  // A field of blanks counts as no password, and the key must then be absent from the body rather
  // than sent empty. A real password is trimmed at both ends.
  const Case cases[] = {{QStringLiteral("   "), std::nullopt},
                        {QString(), std::nullopt},
                        {QStringLiteral("  құпия1 "), std::string("құпия1")}};
  for (const Case& c : cases) {
    runTask(state.confirmEnrollment(c.field));
    // The list grows with each case, so the last entry is the request this case made.
    const QList<FakeRequest> sent = requestsTo(QStringLiteral("/api/CourseEnrollment/enroll"));
    ASSERT_FALSE(sent.isEmpty());
    const Json body = parseJson(QString::fromUtf8(sent.back().body));
    if (c.sent) {
      ASSERT_TRUE(body.contains("enrollmentPassword"));
      EXPECT_EQ(body["enrollmentPassword"].get<std::string>(), *c.sent);
    } else {
      EXPECT_FALSE(body.contains("enrollmentPassword")) << body.dump();
    }
  }
  // The test never loads the status again itself, so the pending text shows that confirming did.
  EXPECT_EQ(state.bottomButton().text, QStringLiteral("Тексерілуде"));
  EXPECT_EQ(state.bottomButton().icon, CourseBarButton::Icon::Clock);
  const QStringList told = noticeTexts(state);
  EXPECT_TRUE(told.contains(QStringLiteral("Тіркелу жіберілуде...")));
  // The progress notice comes earlier in the list, and this one is last because it is given after
  // the answer.
  EXPECT_EQ(told.last(), QStringLiteral("Тіркелу сәтті өтті! Әкімші растауын күтіңіз"));
}

TEST_F(CourseDetailStateTest, ARefusedEnrolmentSaysWhyAndAClosedOneSaysSoFirst) {
  signIn();
  CourseDetailState& closed = open(record(), false);
  // No status has been loaded here, so the page warns at once instead of asking for the dialog.
  runTask(closed.handleEnrollment());
  ASSERT_EQ(closed.notices().size(), 1);
  EXPECT_EQ(closed.notices().front().text, QStringLiteral("Бұл курсқа тіркелу мүмкін емес"));
  EXPECT_EQ(closed.notices().front().kind, ScreenNotice::Kind::Warning);

  serveStatus(Json{{"hasEnrolled", false}, {"isEnrollmentOpen", true}});
  fake.route(QStringLiteral("POST"), QStringLiteral("/api/CourseEnrollment/enroll"),
             FakeAnswer::json(Json{{"message", "Invalid enrollment password"}}, 400));
  CourseDetailState& state = open(record(), false);
  runTask(state.loadEnrollmentStatus());
  // Counted before the attempt, so that the final check can show that a refused enrolment does not
  // fetch the status again.
  const int statusLoads = int(requestsTo(QStringLiteral("/api/CourseEnrollment/c1/status")).size());
  runTask(state.submitEnrollment(QStringLiteral("wrong")));
  ASSERT_FALSE(state.notices().isEmpty());
  EXPECT_EQ(state.notices().last().kind, ScreenNotice::Kind::Error);
  // The technical prefix is removed before the message is shown; the check after it makes sure
  // that some text is left.
  EXPECT_FALSE(state.notices().last().text.contains(QStringLiteral("Exception: ")));
  EXPECT_FALSE(state.notices().last().text.isEmpty());
  EXPECT_EQ(requestsTo(QStringLiteral("/api/CourseEnrollment/c1/status")).size(), statusLoads);
}

// On success the flag flips; on failure it must end where it began. The two rows with code 500
// therefore expect the same value at the end as at the start.
TEST_F(CourseDetailStateTest, FavouriteAndLikeSayWhatChangedOrWhyNot) {
  signIn();
  struct Case {
    bool favorite;
    bool startOn;
    const char* method;
    const char* path;
    int code;
    QString text;
    bool endOn;
  };
  const Case cases[] = {
      {true, false, "POST", "/api/Course/c1/favorite", 200, QStringLiteral("Таңдаулыға қосылды"), true},
      {true, true, "DELETE", "/api/Course/c1/favorite", 200, QStringLiteral("Таңдаулыдан алынды"), false},
      {false, false, "POST", "/api/Course/c1/like", 200, QStringLiteral("Ұнатылды"), true},
      {false, true, "DELETE", "/api/Course/c1/like", 200, QStringLiteral("Ұнату алынды"), false},
      {true, false, "POST", "/api/Course/c1/favorite", 500, QStringLiteral("Әрекет сәтсіз: "), false},
      {false, true, "DELETE", "/api/Course/c1/like", 500, QStringLiteral("Әрекет сәтсіз: "), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.method << " " << c.path << " " << c.code);
    fake.route(QString::fromLatin1(c.method), QString::fromLatin1(c.path),
               FakeAnswer::json(Json{{"ok", true}}, c.code));
    Course course = record();
    // Only the flag under test starts switched on, so a toggle that touched the other one couldn't
    // pass unnoticed as the expected change.
    course.isFavorited = c.favorite && c.startOn;
    course.isLiked = !c.favorite && c.startOn;
    CourseDetailState& state = open(course, false);
    runTask(c.favorite ? state.toggleFavorite() : state.toggleLike());
    ASSERT_EQ(state.notices().size(), 1);
    const ScreenNotice& notice = state.notices().front();
    if (c.code == 200) {
      EXPECT_EQ(notice.text, c.text);
      EXPECT_EQ(notice.kind, ScreenNotice::Kind::Success);
      // A success notice stays for 1'000 and an error for 2'000, which leaves longer to read the
      // reason.
      EXPECT_EQ(notice.durationMs, std::optional<qint64>(1'000));
    } else {
      EXPECT_TRUE(notice.text.startsWith(c.text)) << notice.text.toStdString();
      // The fixed text is only a lead: being longer than it means that a reason was appended.
      EXPECT_GT(notice.text.size(), c.text.size());
      EXPECT_FALSE(notice.text.contains(QStringLiteral("Exception: ")));
      EXPECT_EQ(notice.kind, ScreenNotice::Kind::Error);
      EXPECT_EQ(notice.durationMs, std::optional<qint64>(2'000));
    }
    EXPECT_EQ(c.favorite ? state.isFavorited() : state.isLiked(), c.endOn);
  }
}

// A guest's action asks for sign-in and names what was attempted; it sends nothing. After signing
// in the page reloads, but it does not repeat the action.
TEST_F(CourseDetailStateTest, AGuestIsAskedToSignInAndASignInReloadsThePage) {
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/c1"), FakeAnswer::json(courseJson("Жаңа атау")));
  serveStatus(Json{{"hasEnrolled", false}, {"isEnrollmentOpen", true}});
  CourseDetailState& state = open(record(), false);
  QStringList asked;
  QObject::connect(&state, &CourseDetailState::loginPromptRequested, [&](const QString& a) { asked << a; });
  runTask(state.toggleFavorite());
  runTask(state.toggleLike());
  // A guest can load the status too. It is needed here: without an open enrolment,
  // handleEnrollment would warn instead of asking for sign-in.
  runTask(state.loadEnrollmentStatus());
  runTask(state.handleEnrollment());
  // Three actions give three prompts, in the order they were tried; each text is later placed at
  // the head of the prompt's sentence.
  EXPECT_EQ(asked, QStringList({"Таңдаулыға қосу", "Ұнату", "Тіркелу"}));
  EXPECT_EQ(CourseDetailState::loginPromptText(asked.front()),
            QStringLiteral("Таңдаулыға қосу үшін алдымен жүйеге кіріңіз"));
  EXPECT_TRUE(requestsTo(QStringLiteral("/api/Course/c1/favorite")).isEmpty());

  // The sign-in screen left with nothing, or with false: nothing happens.
  for (const std::optional<bool> left : {std::optional<bool>(), std::optional<bool>(false)}) {
    runTask(state.signInEnded(left));
    EXPECT_EQ(state.course().title, QStringLiteral("Абай жолы"));
    EXPECT_TRUE(state.notices().isEmpty());
  }
  // Closed with true: the page reloads, then says so.
  runTask(state.signInEnded(true));
  // The page was opened without loading, so the new title can only have come from the reload that
  // followed the sign-in.
  EXPECT_EQ(state.course().title, QStringLiteral("Жаңа атау"));
  ASSERT_EQ(state.notices().size(), 1);
  EXPECT_EQ(state.notices().front().text, QStringLiteral("Сәтті кірдіңіз! Енді жалғастыра аласыз"));
  EXPECT_EQ(state.notices().front().durationMs, std::optional<qint64>(4'000));
}

// Lessons outside any section come first, then the sections by orderIndex, with the lessons in
// each sorted by theirs. Unpublished lessons and those still processing are left out.
TEST_F(CourseDetailStateTest, ThePlaylistIsOrderedAndOpensEachLessonAtItsPlace) {
  Course course = record();
  CourseSection late;
  late.sectionId = QStringLiteral("s2");
  late.orderIndex = 2;
  late.contents = QList<CourseContent>{content("b2", 2), content("b1", 1)};
  CourseSection early;
  early.sectionId = QStringLiteral("s1");
  early.orderIndex = 1;
  early.contents = QList<CourseContent>{content("a3", 3), content("a1", 1), content("a2", 2),
                                        content("hidden", 4, false), content("busy", 5, true, "processing")};
  // Given in reverse order, as most of the lessons are shuffled, so that the sorting has something
  // to do.
  course.sections = QList<CourseSection>{late, early};
  course.standaloneContents = QList<CourseContent>{content("z9", 9), content("z0", 0)};
  course.thumbnailUrl = QStringLiteral("/thumb.jpg");
  CourseDetailState& state = open(course, false);
  QStringList ids;
  for (const CourseContent& c : state.buildPlayableCoursePlaylist()) ids << c.contentId;
  EXPECT_EQ(ids, QStringList({"z0", "z9", "a1", "a2", "a3", "b1", "b2"}));

  QList<CourseDetailState::LessonOpening> opened;
  QObject::connect(&state, &CourseDetailState::lessonRequested,
                   [&](const CourseDetailState::LessonOpening& o) { opened << o; });
  state.startLearning();
  // A separately built copy of a2 is still found in the playlist z0, z9, a1, a2, giving index 3.
  state.playContent(content("a2", 2));
  // A lesson that is not published opens with no start index.
  state.playContent(content("hidden", 4, false));
  ASSERT_EQ(opened.size(), 3);
  EXPECT_EQ(opened[0].content.contentId, QStringLiteral("z0"));
  EXPECT_EQ(opened[0].initialIndex, std::optional<int>(0));
  EXPECT_EQ(opened[1].initialIndex, std::optional<int>(3));
  EXPECT_EQ(opened[2].initialIndex, std::nullopt);
  // The unpublished lesson still gets the full playlist of seven; it just has no place in it.
  EXPECT_EQ(opened[2].playlist.size(), 7);
  EXPECT_EQ(opened[1].thumbnailUrl, std::optional<QString>(QStringLiteral("/thumb.jpg")));
  EXPECT_EQ(opened[1].courseTitle, QStringLiteral("Абай жолы"));

  // Nothing to play: the lessons tab and a note.
  Course empty = record();
  // The only lesson is still being processed, so the course has content but an empty playlist.
  empty.standaloneContents = QList<CourseContent>{content("busy", 1, true, "processing")};
  CourseDetailState& nothing = open(empty, false);
  // Moves away from the lessons tab first, because that is the default and the switch back would
  // otherwise not show.
  nothing.setCurrentTab(CourseDetailState::kDescriptionTab);
  int players = 0;
  QObject::connect(&nothing, &CourseDetailState::lessonRequested, [&] { ++players; });
  nothing.startLearning();
  EXPECT_EQ(players, 0);
  EXPECT_EQ(nothing.currentTab(), CourseDetailState::kLessonsTab);
  ASSERT_EQ(nothing.notices().size(), 1);
  EXPECT_EQ(nothing.notices().front().text, QStringLiteral("Қолжетімді сабақ әзірге жоқ."));
}

TEST_F(CourseDetailStateTest, ALateAnswerAfterThePageClosedChangesNothing) {
  auto gate = std::make_shared<FakeGate>();
  // The gate holds the answer back until the test releases it, which makes "late" certain instead
  // of a matter of timing.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/c1"),
             FakeAnswer::json(courseJson("Жаңа атау")).withStall(gate));
  CourseDetailState& state = open(record());
  int changes = 0;
  QObject::connect(&state, &CourseDetailState::courseChanged, [&] { ++changes; });
  // Waits until a request is really under way; disposing earlier could mean that nothing was sent
  // and the test proved nothing.
  ASSERT_TRUE(fake.waitForRequests(1));
  // Disposing must come before the release, so that the answer meets a page that has already
  // closed.
  state.dispose();
  gate->release();
  letEventsRun(50);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(state.course().title, QStringLiteral("Абай жолы"));
}

TEST(CourseDetailTexts, CommentAgesLessonMinutesAndChips) {
  ScopedVirtualClock clock;
  const QDateTime now(QDate(2025, 2, 23), QTime(12, 0), QTimeZone::utc());
  // Builds the moment that many seconds before `now`: milliseconds minus seconds * 1000, then
  // times 1000 for the microseconds a RecordDateTime holds. A negative value gives a moment in the
  // future.
  const auto ago = [&](qint64 seconds) {
    RecordDateTime at;
    at.microsSinceEpoch = (now.toMSecsSinceEpoch() - seconds * 1000) * 1000;
    return CourseDetailState::formatDate(at, now);
  };
  // Thirty days is still told as an age, while 45 days is old enough for a date: 23 February minus
  // 45 days is 9 January.
  EXPECT_EQ(ago(45 * 86'400), QStringLiteral("2025-01-09"));
  EXPECT_EQ(ago(30 * 86'400), QStringLiteral("30 күн бұрын"));
  EXPECT_EQ(ago(86'400), QStringLiteral("1 күн бұрын"));
  // Ages are cut down to whole units: the extra 59 seconds vanish, as do the 30 seconds beyond
  // five minutes. Anything under a minute, or in the future, reads "just now".
  EXPECT_EQ(ago(2 * 3'600 + 59), QStringLiteral("2 сағат бұрын"));
  EXPECT_EQ(ago(5 * 60 + 30), QStringLiteral("5 минут бұрын"));
  EXPECT_EQ(ago(30), QStringLiteral("Жаңа ғана"));
  EXPECT_EQ(ago(-600), QStringLiteral("Жаңа ғана"));

  Course course = record();
  course.studentCount = std::nullopt;
  // The course's length is in minutes: 150 / 60 = 2.5, which rounds up to the "3 сағат" chip.
  course.duration = 150;
  course.lessonCount = 12;
  course.rating = 4.25;
  CourseDetailState state(QString::fromLatin1(kCourse), course, false);
  const QList<CourseInfoChip> chips = state.infoChips();
  QStringList texts;
  for (const CourseInfoChip& chip : chips) texts << chip.text;
  // Missing values still get a chip: the first reads unknown and the absent student count reads 0.
  // The rating 4.25 is rounded to 4.3.
  EXPECT_EQ(texts, QStringList({"Белгісіз", "0 оқушы", "12 сабақ", "3 сағат", "4.3"}));
  EXPECT_TRUE(chips.back().gold);
  // Rounds to the nearest whole number with halves going up: 100 / 60 = 1.67 and 90 / 60 = 1.5
  // both give 2, while 89 / 60 is just under the half and gives 1.
  EXPECT_EQ(CourseDetailState::roundedDivide(100, 60), 2);
  EXPECT_EQ(CourseDetailState::roundedDivide(90, 60), 2);
  EXPECT_EQ(CourseDetailState::roundedDivide(89, 60), 1);

  const CourseLessonRow playing = state.lessonRow(content("a", 1), false);
  EXPECT_FALSE(playing.minutes);
  CourseContent timed = content("t", 1);
  // A lesson's duration is in seconds, unlike the course's, which is in minutes: 125 gives 2
  // minutes.
  timed.duration = 125;
  timed.contentType = QStringLiteral("AUDIO");
  const CourseLessonRow row = state.lessonRow(timed, true);
  EXPECT_EQ(row.minutes, std::optional<QString>(QStringLiteral("2 минут")));
  // The second argument tells whether this row is the current lesson: an audio lesson shows a note
  // when it is and headphones when it isn't.
  EXPECT_EQ(row.badge, CourseLessonRow::Badge::MusicNote);
  EXPECT_EQ(state.lessonRow(timed, false).badge, CourseLessonRow::Badge::Headphones);
  const CourseLessonRow busy = state.lessonRow(content("p", 1, true, "processing"), false);
  EXPECT_FALSE(busy.playable);
  EXPECT_EQ(busy.statusText, std::optional<QString>(QStringLiteral("Өңделуде")));
  // Processing and pending differ only here among the checked fields of the status: processing
  // isn't flagged as waiting, although its trailing icon is the waiting one.
  EXPECT_FALSE(busy.statusIsWaiting);
  EXPECT_EQ(busy.trailing, CourseLessonRow::Trailing::Waiting);
  const CourseLessonRow waiting = state.lessonRow(content("w", 1, true, "pending"), false);
  EXPECT_EQ(waiting.statusText, std::optional<QString>(QStringLiteral("Күтуде")));
  EXPECT_TRUE(waiting.statusIsWaiting);
  // No picture at all: none for the header and the card.
  EXPECT_FALSE(state.heroImageUrl());
  EXPECT_FALSE(state.thumbnailImageUrl());
}

// The line joins the lesson count, the duration and the instructor, skipping any that are missing,
// zero or empty, and falls back to a fixed text when nothing is left. The duration keeps hours and
// minutes apart and drops a zero part: 150 is 2 hours 30 minutes, 120 just 2 hours, 45 just
// minutes.
TEST(PurchasedCoursesTexts, TheMetaLineAndTheDuration) {
  struct Case {
    std::optional<qint64> lessons;
    std::optional<qint64> minutes;
    std::optional<QString> instructor;
    QString line;
  };
  const Case cases[] = {
      {12, 150, QStringLiteral("Асан"), QStringLiteral("12课时 • 2小时30分钟 • Асан")},
      {0, 45, std::nullopt, QStringLiteral("45分钟")},
      {std::nullopt, 120, QString(), QStringLiteral("2小时")},
      {std::nullopt, 90, std::nullopt, QStringLiteral("1小时30分钟")},
      {std::nullopt, std::nullopt, std::nullopt, QStringLiteral("课程详情")},
  };
  for (const Case& c : cases) {
    Course course;
    course.lessonCount = c.lessons;
    course.duration = c.minutes;
    course.instructorName = c.instructor;
    EXPECT_EQ(PurchasedCoursesState::metaInfo(course), c.line);
  }
}

class PurchasedCoursesStateTest : public AccountTest {};

TEST_F(PurchasedCoursesStateTest, LoadsShowsTheFailureUnchangedAndRetries) {
  signIn();
  // Must be routed before the state is built, because the constructor starts the first load, as
  // the isLoading check right after it shows.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/my-courses"),
             FakeAnswer::json(Json{{"error", "down"}}, 500));
  PurchasedCoursesState state;
  EXPECT_TRUE(state.isLoading());
  ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }, "the load"));
  ASSERT_TRUE(state.errorText());
  // Here the "Exception: " prefix is kept and shown after the lead text, whereas the course page
  // strips it.
  EXPECT_TRUE(state.errorText()->startsWith(QStringLiteral("Exception: "))) << state.errorText()->toStdString();
  EXPECT_EQ(state.errorMessage(), QStringLiteral("Сатып алынған курстар жүктелмеді: ") + *state.errorText());
  EXPECT_TRUE(state.courses().isEmpty());

  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/my-courses"),
             FakeAnswer::json(Json::array({courseJson("Бірінші"), Json{{"courseId", "c2"}, {"title", "Екінші"}}})));
  runTask(state.loadPurchasedCourses());
  // A successful retry has to clear the earlier error, or the view would hold a list and a stale
  // failure at once.
  EXPECT_FALSE(state.errorText());
  ASSERT_EQ(state.courses().size(), 2);
  EXPECT_EQ(state.courses()[1].title, QStringLiteral("Екінші"));

  // A later failure keeps the list it had.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/my-courses"), FakeAnswer::json(Json{{"e", 1}}, 503));
  runTask(state.loadPurchasedCourses());
  EXPECT_TRUE(state.errorText());
  // The error and the earlier two courses now stand side by side, so a view can't take an error to
  // mean that the list is empty.
  EXPECT_EQ(state.courses().size(), 2);
}

}  // namespace
}  // namespace maralen::testing
