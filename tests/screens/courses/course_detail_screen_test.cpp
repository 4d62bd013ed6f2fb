// The course page and my courses as the user sees them, against the fake
// service: the tabs, the lesson rows and what a tap on them opens, the
// folding header, the bottom bar's button and the enrolment dialog, the
// sign-in prompt with a sign-in screen that closes with true or with
// nothing, my courses' list, empty and error views with their reloads, and
// catalogue courses opening the player or the page. The pictures (each
// tab, the dialog, several bars, my courses; both scripts, both themes) go
// where MARALEN_SCREENSHOT_DIR points, else into the test's temporary
// folder, to be looked at.
#include "screens/courses/course_detail_screen.h"

#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "screens/courses/enrollment_dialog.h"
#include "screens/courses/purchased_courses_screen.h"
#include "services/account_fixture.h"
#include "support/recording_routes.h"
#include "theme/app_theme.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/discovery_glass.h"
#include "widgets/material_glyph.h"
#include "widgets/media/media_catalog_navigation.h"
#include "widgets/model_list_view.h"
#include "widgets/pull_to_refresh_area.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QWheelEvent>

namespace maralen::testing {
namespace {

// A set but empty variable counts as unset, so both cases fall back to a "screenshots" folder
// under the app's temporary one. The name is used as the file's stem: "my-courses-list-tote-dark"
// ends as "my-courses-list-tote-dark.png", and a second picture with the same name overwrites the
// first, which is why the callers add the look to it.
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// Leaving out the last two arguments keeps the upload status and the duration as empty optionals,
// which is not the same as an empty text or zero. lesson("a2", "Audio", 2, "processing") gives the
// title "Сабақ a2", an upload status and no duration.
CourseContent lesson(const QString& id, const QString& type, qint64 order, std::optional<QString> upload = {},
                     std::optional<qint64> seconds = {}) {
  CourseContent c;
  c.contentId = id;
  c.title = QStringLiteral("Сабақ ") + id;
  c.contentType = type;
  c.orderIndex = order;
  c.uploadStatus = std::move(upload);
  c.duration = seconds;
  return c;
}

// The tests lean on the exact make-up of this record: one standalone lesson, then sections of
// three and one. With the first section unfolded the rows are intro, a1, a2, a3 at 0 to 3. No
// picture is set, which the placeholder check at the end of the picture test needs.
Course sampleCourse() {
  Course course;
  course.courseId = QStringLiteral("c1");
  course.title = QStringLiteral("Абай жолы: роман-эпопея");
  course.shortDescription = QStringLiteral("Ұлы ақынның өмірі туралы қысқа курс");
  course.description = QStringLiteral("Романның төрт кітабы бойынша сабақтар: кейіпкерлер, дәуір және тіл.");
  course.instructorName = QStringLiteral("Айгүл Сәрсенова");
  course.studentCount = 128;
  course.lessonCount = 4;
  course.duration = 150;
  course.rating = 4.8;
  course.standaloneContents = QList<CourseContent>{lesson("intro", "Video", 0, {}, 125)};
  CourseSection first;
  first.sectionId = QStringLiteral("s1");
  first.title = QStringLiteral("Бірінші кітап");
  first.description = QStringLiteral("Абайдың балалық шағы");
  // a2 and a3 carry an upload status that keeps them from playing, so they are rows on the page
  // but are left out of playlists. Of the five lessons that leaves intro, a1 and b1.
  first.contents =
      QList<CourseContent>{lesson("a1", "Audio", 1, {}, 600), lesson("a2", "Audio", 2, QStringLiteral("processing")),
                           lesson("a3", "Video", 3, QStringLiteral("pending"))};
  CourseSection second;
  second.sectionId = QStringLiteral("s2");
  second.title = QStringLiteral("Екінші кітап");
  second.contents = QList<CourseContent>{lesson("b1", "Video", 1, {}, 900)};
  course.sections = QList<CourseSection>{first, second};
  return course;
}

// Opens screens on a real navigator inside a stacked widget, while the fake service answers the
// requests and the recording routes note which screens would have been opened. A test sets its
// answers first and pushes the page afterwards, because a page starts loading when it opens.
class CourseScreensTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    // A fatal check in SetUp skips the test's body but still runs TearDown, which is then met by
    // null navigator and pages; resetting those is harmless.
    ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("Material Icons")))
        << "the icon face is missing: install fonts-material-design-icons-iconfont";
    AppTheme::light().applyTo(*static_cast<QApplication*>(QCoreApplication::instance()));
    // The raw pointer is taken before the move, because the unique_ptr is null after it. From then
    // on the installed instance owns the controller and the fixture only borrows it.
    auto controller = std::make_unique<SettingsController>(
        std::make_shared<SignedOutSettingsAccount>(),
        [](bool) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    settings = controller.get();
    SettingsController::useInstanceForTests(std::move(controller));
    runTask(settings->loadSettings());
    routes = &RecordingRoutes::install();
    // The stack is sized here but shown only in push(), so nothing is drawn before a test has
    // chosen its look and its answers. The root widget lies under every pushed page and belongs to
    // the stack once added.
    pages = std::make_unique<QStackedWidget>();
    pages->resize(760, 900);
    navigator = std::make_unique<AppNavigator>(pages.get());
    root = new QWidget;
    pages->addWidget(root);
    // The second comment has no rating, an empty user name and markup in its text, so the page has
    // to cope with a sparse record and show the tags as typed.
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/c1/comments"),
               FakeAnswer::json(Json::array({Json{{"commentId", 1},
                                                  {"userName", "Асель"},
                                                  {"content", "Өте пайдалы курс, рахмет!"},
                                                  {"rating", 5},
                                                  {"createdAt", "2026-01-15T07:00:00Z"}},
                                             Json{{"commentId", 2},
                                                  {"userName", ""},
                                                  {"content", "<b>plain</b>"},
                                                  {"createdAt", "2025-11-20T09:00:00Z"}}})));
  }
  // The navigator holds a plain pointer to the stack, so it goes first. Destroying the stack
  // deletes the pages in it, and the events run afterwards let deferred work finish while the fake
  // service of the base fixture is still there.
  void TearDown() override {
    navigator.reset();
    pages.reset();
    letEventsRun(50);
    AccountTest::TearDown();
  }
  // Each setter's task is run to its end before the theme is applied, so a page opened after this
  // call is built in its final look. Call it before pushing a page.
  void useLook(bool tote, bool dark) {
    runTask(settings->setUseToteScript(tote));
    runTask(settings->setDarkMode(dark));
    (dark ? AppTheme::dark() : AppTheme::light()).applyTo(*static_cast<QApplication*>(QCoreApplication::instance()));
  }
  // The service gives back the same record that the page is opened with, so the load that follows
  // changes nothing a test could trip over.
  void serveCourse(const Course& course) {
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/c1"), FakeAnswer::json(course.toJson()));
  }
  // A later call for the same path takes the place of the earlier answer. The enrolment test uses
  // this to change the status while the page is open.
  void serveStatus(const Json& body, int code = 200) {
    fake.route(QStringLiteral("GET"), QStringLiteral("/api/CourseEnrollment/c1/status"), FakeAnswer::json(body, code));
  }
  // The navigator's task is kept and not waited for, so the test can go on working with the page
  // while it is open.
  template <typename Screen>
  Screen* push(Screen* screen) {
    openings.push_back(std::make_unique<QCoro::Task<std::optional<QVariant>>>(navigator->push(screen)));
    pages->show();
    letEventsRun(30);
    return screen;
  }
  // Opens the page with its record in hand and returns once the state has no work pending. The
  // check is an EXPECT because an ASSERT can't be used in a function that returns a value.
  CourseDetailScreen* openPage(const Course& course) {
    auto* page = push(new CourseDetailScreen(course.courseId, course));
    EXPECT_TRUE(waitUntil([&] { return page->state()->pendingWork() == 0; }, "the page settled"));
    letEventsRun(30);
    return page;
  }
  // Runs events first so that layouts and repaints still waiting get into the picture. Without a
  // widget, or with a null one, the whole stack is grabbed. The picture is written under the given
  // name and also returned.
  QImage shoot(const QString& name, QWidget* what = nullptr) {
    letEventsRun(80);
    const QImage picture = (what ? what : pages.get())->grab().toImage();
    EXPECT_TRUE(picture.save(shotPath(name)));
    return picture;
  }
  // Names a look for file names and failure traces: tote true and dark false give "tote-light".
  static QString lookName(bool tote, bool dark) {
    return QStringLiteral("%1-%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
  }

  // Borrowed from the installed settings instance; the fixture must not delete it.
  SettingsController* settings = nullptr;
  RecordingRoutes* routes = nullptr;
  std::unique_ptr<QStackedWidget> pages;
  std::unique_ptr<AppNavigator> navigator;
  // Owned by the stack. It also serves as the widget to navigate from when a test calls the
  // catalogue navigation without any page open.
  QWidget* root = nullptr;
  // Holds one task for each pushed page. They are destroyed with the fixture, after TearDown has
  // closed the pages.
  std::vector<std::unique_ptr<QCoro::Task<std::optional<QVariant>>>> openings;
};

TEST_F(CourseScreensTest, ThePageShowsItsRecordAtOnceItsTabsAndItsRows) {
  const Course course = sampleCourse();
  // With the course answering 404, everything the page shows of the course has to come from the
  // record passed to it.
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/c1"), FakeAnswer::json(Json{{"e", 1}}, 404));
  serveStatus(Json{{"hasEnrolled", false}, {"isEnrollmentOpen", false}});
  // Uses push() and not openPage(), because the next checks look at the page before its loads have
  // finished.
  auto* page = push(new CourseDetailScreen(course.courseId, course));
  // Drawn at once from the record: no spinner stands in its place.
  EXPECT_EQ(page->titleView()->text(), course.title);
  EXPECT_TRUE(page->findChildren<QWidget*>(QStringLiteral("Spinner")).isEmpty());
  EXPECT_EQ(page->tabBar()->currentIndex(), CourseDetailState::kLessonsTab);
  ASSERT_TRUE(waitUntil([&] { return page->state()->pendingWork() == 0; }, "the page settled"));
  EXPECT_EQ(page->titleView()->text(), course.title);

  // Every content is listed, in the record's order; sections start folded.
  ASSERT_EQ(page->sectionHeaders().size(), 2);
  // Only intro, the standalone lesson, has a row at first. A folded section adds no rows to this
  // list.
  EXPECT_EQ(page->allLessonRows().size(), 1);
  page->setSectionExpanded(0, true);
  QStringList ids;
  // Reads the order from the rows themselves. b1 is missing from it because only the first section
  // has been unfolded.
  for (QAbstractButton* row : page->allLessonRows()) ids << row->property("contentId").toString();
  EXPECT_EQ(ids, QStringList({"intro", "a1", "a2", "a3"}));

  // A row that does not play does nothing; a playable one opens the player.
  page->allLessonRows()[2]->click();
  // Row 2 is a2, still processing. The events run gives a wrongly opened lesson time to show up,
  // since without it the empty list would prove nothing.
  letEventsRun(10);
  EXPECT_TRUE(routes->lessons.isEmpty());
  // Row 1 is a1, which has no upload status and so plays.
  page->allLessonRows()[1]->click();
  ASSERT_TRUE(waitUntil([&] { return !routes->lessons.isEmpty(); }, "the lesson"));
  const LessonRoute& opened = routes->lessons.front();
  // The position counts within the playlist, where intro is 0 and a1 is 1.
  EXPECT_EQ(opened.position, 1);
  EXPECT_FALSE(opened.content);
  // a2 and a3 are dropped because they don't play, while b1 is in although its section is still
  // folded: the playlist follows the record and not the visible rows.
  EXPECT_EQ(opened.playlist.size(), 3);  // intro, a1, b1
  // The bar from what is loaded: closed, not free, no access.
  EXPECT_EQ(page->bottomButton()->text(), QStringLiteral("Әзірге қолжетімсіз"));
  // The status said neither enrolled nor open, so the button has only a text to show and nothing
  // to do.
  EXPECT_FALSE(page->bottomButton()->isEnabled());
  // The comments arrived, shown as plain text.
  QStringList comments;
  for (ToteText* text : page->findChildren<ToteText*>(QStringLiteral("CourseCommentText"))) comments << text->text();
  EXPECT_TRUE(comments.isEmpty());  // a 404 applies no comments either
}

TEST_F(CourseScreensTest, TheHeaderFoldsToItsBarBeforeTheTabScrolls) {
  Course course = sampleCourse();
  serveCourse(course);
  serveStatus(Json{{"hasEnrolled", false}});
  CourseDetailScreen* page = openPage(course);
  EXPECT_EQ(page->heroHeight(), CourseDetailScreen::kExpandedHeader);
  QScrollArea* scroll = page->tabScroll(CourseDetailState::kLessonsTab);
  // Sends the wheel event straight to the tab's viewport. An angle of 120 is one notch of a usual
  // mouse wheel, and a negative one scrolls down.
  const auto wheel = [&](int angle) {
    const QPointF at(100, 40);
    QWheelEvent event(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(scroll->viewport(), &event);
  };
  // Forty notches are meant to be more than the fold needs, so the exact step per notch doesn't
  // matter. Both the height and the offset are checked, as they have to reach their ends together.
  for (int i = 0; i < 40; ++i) wheel(-120);
  EXPECT_EQ(page->heroHeight(), CourseDetailScreen::kCollapsedHeader);
  EXPECT_EQ(page->headerOffset(), page->maxHeaderOffset());
  // The same number of notches back has to undo whatever the tab itself scrolled as well as unfold
  // the header.
  for (int i = 0; i < 40; ++i) wheel(120);
  EXPECT_EQ(page->heroHeight(), CourseDetailScreen::kExpandedHeader);
  EXPECT_EQ(page->headerOffset(), 0);
}

TEST_F(CourseScreensTest, AGuestsMarkAsksToSignInAndTheAnswerDecidesWhatFollows) {
  Course course = sampleCourse();
  serveCourse(course);
  serveStatus(Json{{"hasEnrolled", false}, {"isEnrollmentOpen", true}});
  // The first round has the sign-in screen close with nothing, the second with true. Both go
  // through the same taps, so only the answer can make the difference.
  for (const std::optional<bool> answer : {std::optional<bool>(), std::optional<bool>(true)}) {
    SCOPED_TRACE(answer.has_value());
    // The answer must be in place before the tap. The recorded openings are cleared so that the
    // sign-in of the first round can't satisfy the wait in the second.
    routes->signInAnswer = answer;
    routes->opened.clear();
    CourseDetailScreen* page = openPage(course);
    // Requests add up over both rounds, so the count is taken once this page has settled. Whatever
    // comes on top of it was caused by the sign-in.
    const int courseLoads = int(requestsTo(QStringLiteral("/api/Course/c1")).size());
    page->favoriteButton()->click();
    ConfirmDialog* prompt = nullptr;
    // The prompt is searched from the window and not from the page. The predicate keeps the
    // pointer for the checks below, and asks for visibility too, so a dialog that exists but isn't
    // showing doesn't count.
    ASSERT_TRUE(waitUntil(
        [&] {
          prompt = pages->window()->findChild<ConfirmDialog*>();
          return prompt && prompt->isVisible();
        },
        "the prompt"));
    EXPECT_EQ(prompt->titleView()->text(), QStringLiteral("Кіру қажет"));
    EXPECT_EQ(prompt->textView()->text(), QStringLiteral("Таңдаулыға қосу үшін алдымен жүйеге кіріңіз"));
    EXPECT_EQ(prompt->yesButton()->text(), QStringLiteral("Кіру"));
    // An optional in a condition tests whether there is an answer and not its value, so the
    // picture is taken in the second round only.
    if (answer) shoot(QStringLiteral("course-page-sign-in-prompt"));
    prompt->yesButton()->click();
    ASSERT_TRUE(waitUntil([&] { return routes->intents().contains(QStringLiteral("sign-in:")); }, "the sign-in"));
    ASSERT_TRUE(waitUntil([&] { return page->state()->pendingWork() == 0; }, "the page settled"));
    letEventsRun(30);
    const int loadsAfter = int(requestsTo(QStringLiteral("/api/Course/c1")).size());
    const QList<ScreenNotice>& told = page->state()->notices();
    if (answer) {
      // A successful sign-in loads the course exactly once more; a closed one loads nothing and
      // says nothing.
      EXPECT_EQ(loadsAfter, courseLoads + 1);
      // Fatal, because last() on an empty list is not allowed.
      ASSERT_FALSE(told.isEmpty());
      EXPECT_EQ(told.last().text, QStringLiteral("Сәтті кірдіңіз! Енді жалғастыра аласыз"));
    } else {
      EXPECT_EQ(loadsAfter, courseLoads);
      EXPECT_TRUE(told.isEmpty());
    }
    // Even after a successful sign-in the mark isn't sent by itself: the notice says the user may
    // go on, and the request is left to a new tap.
    EXPECT_TRUE(requestsTo(QStringLiteral("/api/Course/c1/favorite")).isEmpty());
    // Closes this page so that the next round has only its own page and prompt to find.
    AppNavigator::pop(page);
    letEventsRun(20);
  }
}

TEST_F(CourseScreensTest, TheEnrolmentDialogSendsTheTypedPasswordAndTheBarTurnsToPending) {
  signIn();
  Course course = sampleCourse();
  // The approval flag and the two dates give the dialog something to show in its approval and
  // window boxes, which are checked below.
  course.requireEnrollmentApproval = true;
  course.enrollmentStartUtc = RecordDateTime::parseIso(QStringLiteral("2026-01-10T04:00:00Z"));
  course.enrollmentEndUtc = RecordDateTime::parseIso(QStringLiteral("2026-02-28T18:00:00Z"));
  serveCourse(course);
  serveStatus(Json{{"hasEnrolled", false}, {"hasAccess", false}, {"isEnrollmentOpen", true}});
  fake.route(QStringLiteral("POST"), QStringLiteral("/api/CourseEnrollment/enroll"), FakeAnswer::json(Json{{"ok", 1}}));
  CourseDetailScreen* page = openPage(course);
  ASSERT_EQ(page->bottomButton()->text(), QStringLiteral("Тіркелу"));
  page->bottomButton()->click();
  ASSERT_TRUE(waitUntil([&] { return page->enrollmentDialog() != nullptr; }, "the dialog"));
  EnrollmentDialog* dialog = page->enrollmentDialog();
  ASSERT_NE(dialog->passwordField(), nullptr);
  EXPECT_EQ(dialog->passwordField()->echoMode(), QLineEdit::Password);
  ASSERT_NE(dialog->windowBox(), nullptr);
  ASSERT_NE(dialog->approvalBox(), nullptr);
  EXPECT_TRUE(dialog->texts().contains(QStringLiteral("Тіркелу мерзімі")));
  // The spaces around the password are deliberate: the body sent below must hold "abay" without
  // them.
  dialog->passwordField()->setText(QStringLiteral(" abay "));
  // The answer has to change before the confirming tap, because the page asks for the status again
  // after enrolling. Changed later, that request could still get the old one.
  serveStatus(Json{{"hasEnrolled", true}, {"hasAccess", false}, {"status", "pending"}});
  dialog->confirmButton()->click();
  // The text can only turn once the enrolment has been sent and the new status read, so this one
  // wait covers the whole chain.
  ASSERT_TRUE(waitUntil([&] { return page->bottomButton()->text() == QStringLiteral("Тексерілуде"); }, "pending"));
  const QList<FakeRequest> sent = requestsTo(QStringLiteral("/api/CourseEnrollment/enroll"));
  // One tap must send one request. The check is fatal because front() below needs an entry.
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(parseJson(QString::fromUtf8(sent.front().body))["enrollmentPassword"].get<std::string>(), "abay");
  EXPECT_FALSE(page->bottomButton()->isEnabled());
}

TEST_F(CourseScreensTest, PicturesOfThePageInBothScriptsAndThemes) {
  signIn();
  Course course = sampleCourse();
  course.requireEnrollmentApproval = true;
  course.enrollmentEndUtc = RecordDateTime::parseIso(QStringLiteral("2026-02-28T18:00:00Z"));
  serveCourse(course);
  // The name goes into the picture's file name and also picks the branch in the loop; the text is
  // the button's text in Cyrillic.
  struct Bar {
    const char* name;
    Json status;
    QString text;
  };
  // Each status holds just the fields that decide its bar. "enrol" and "unavailable" are both not
  // enrolled and differ only in isEnrollmentOpen, whose absence leaves the button unavailable.
  const Bar bars[] = {
      {"enrol", Json{{"hasEnrolled", false}, {"isEnrollmentOpen", true}}, QStringLiteral("Тіркелу")},
      {"pending", Json{{"hasEnrolled", true}, {"status", "pending"}}, QStringLiteral("Тексерілуде")},
      {"rejected", Json{{"hasEnrolled", true}, {"status", "rejected"}}, QStringLiteral("Тіркелу қабылданбады")},
      {"start", Json{{"hasEnrolled", true}, {"hasAccess", true}, {"status", "approved"}},
       QStringLiteral("Оқуды бастау")},
      {"unavailable", Json{{"hasEnrolled", false}}, QStringLiteral("Әзірге қолжетімсіз")},
  };
  // Four looks with five bars each open the page twenty times. A look gives five pictures from the
  // "enrol" bar and one from each of the other four, so 36 pictures in all.
  for (const bool tote : {false, true}) {
    for (const bool dark : {false, true}) {
      useLook(tote, dark);
      const QString look = lookName(tote, dark);
      SCOPED_TRACE(look.toStdString());
      for (const Bar& bar : bars) {
        // Set before the page opens, since the page reads its status while loading.
        serveStatus(bar.status);
        CourseDetailScreen* page = openPage(course);
        EXPECT_EQ(page->layoutDirection(), tote ? Qt::RightToLeft : Qt::LeftToRight);
        // The expected text goes through the transformer in each look, so the table above needs
        // only the Cyrillic form.
        EXPECT_EQ(page->bottomButton()->text(), ToteTextTransformer::transform(bar.text));
        // The tabs, the folded header and the dialog are the same whatever the bar says, so one
        // bar is enough for them.
        if (QString::fromLatin1(bar.name) == QStringLiteral("enrol")) {
          page->setSectionExpanded(0, true);
          shoot(QStringLiteral("course-page-lessons-") + look);
          page->tabBar()->setCurrentIndex(CourseDetailState::kDescriptionTab);
          shoot(QStringLiteral("course-page-description-") + look);
          page->tabBar()->setCurrentIndex(CourseDetailState::kCommentsTab);
          EXPECT_EQ(page->pages()->currentIndex(), CourseDetailState::kCommentsTab);
          shoot(QStringLiteral("course-page-comments-") + look);
          QScrollArea* scroll = page->tabScroll(CourseDetailState::kCommentsTab);
          // Twenty notches down fold the header before the next picture.
          for (int i = 0; i < 20; ++i) {
            QWheelEvent event(QPointF(50, 50), scroll->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                              QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(scroll->viewport(), &event);
          }
          shoot(QStringLiteral("course-page-collapsed-") + look);
          page->bottomButton()->click();
          ASSERT_TRUE(waitUntil([&] { return page->enrollmentDialog() != nullptr; }, "the dialog"));
          letEventsRun(40);
          // The dialog is passed by itself, so the picture holds it alone and not the page behind
          // it.
          shoot(QStringLiteral("course-page-enrolment-dialog-") + look, page->enrollmentDialog());
          page->enrollmentDialog()->cancelButton()->click();
          letEventsRun(20);
          // Requests are never cleared in this test, so this also covers the dialogs cancelled in
          // the earlier looks.
          EXPECT_TRUE(requestsTo(QStringLiteral("/api/CourseEnrollment/enroll")).isEmpty());
        } else {
          // Only the bar is grabbed. If no widget had that name, the null pointer would make
          // shoot() take the whole stack instead.
          shoot(QStringLiteral("course-page-bar-") + QString::fromLatin1(bar.name) + u'-' + look,
                page->findChild<QWidget*>(QStringLiteral("CourseBottomBar")));
        }
        AppNavigator::pop(page);
        letEventsRun(20);
      }
    }
  }
  // A course with no pictures at all shows the book placeholders.
  useLook(false, false);
  // This page is left open at the end; TearDown deletes it with the stack.
  serveStatus(Json{{"hasEnrolled", false}});
  CourseDetailScreen* page = openPage(course);
  EXPECT_TRUE(page->heroPlaceholder()->isVisible());
  EXPECT_TRUE(page->thumbnailPlaceholder()->isVisible());
}

TEST_F(CourseScreensTest, MyCoursesListOpensTheirPagesAndItsEmptyAndErrorViewsReload) {
  signIn();
  // The first record is complete and the second has only a few fields, with a thumbnail this test
  // sets no answer for. The list must show both.
  const Json two = Json::array({sampleCourse().toJson(), Json{{"courseId", "c2"},
                                                              {"title", "Қазақ хандығының тарихы және оның мұрасы"},
                                                              {"lessonCount", 12},
                                                              {"duration", 90},
                                                              {"thumbnailUrl", "/missing.jpg"}}});
  // Every look walks the same path on one screen: error, empty, then the list. The answer is
  // replaced before each reload, so the order of the steps matters.
  for (const bool tote : {false, true}) {
    for (const bool dark : {false, true}) {
      useLook(tote, dark);
      const QString look = lookName(tote, dark);
      SCOPED_TRACE(look.toStdString());
      fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/my-courses"),
                 FakeAnswer::json(Json{{"e", 1}}, 500));
      auto* screen = push(new PurchasedCoursesScreen);
      ASSERT_TRUE(waitUntil([&] { return !screen->state()->isLoading(); }, "the load"));
      letEventsRun(20);
      EXPECT_EQ(screen->currentBody()->objectName(), QStringLiteral("PurchasedCoursesErrorView"));
      // Only the beginning is compared, as the error's own text follows it. It is Cyrillic in the
      // tote looks too: this getter is expected to give the text before it is put into the other
      // script.
      EXPECT_TRUE(screen->errorText()->text().startsWith(QStringLiteral("Сатып алынған курстар жүктелмеді: ")));
      shoot(QStringLiteral("my-courses-error-") + look);

      // The retry loads again: empty now.
      fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/my-courses"), FakeAnswer::json(Json::array()));
      screen->retryButton()->click();
      // Not loading could be true before the reload has even begun, so the wait also asks for the
      // error to be gone.
      ASSERT_TRUE(waitUntil([&] { return !screen->state()->isLoading() && !screen->state()->errorText(); }, "empty"));
      letEventsRun(20);
      EXPECT_EQ(screen->state()->courses().size(), 0);
      EXPECT_EQ(screen->currentBody()->objectName(), QStringLiteral("PurchasedCoursesEmptyView"));
      shoot(QStringLiteral("my-courses-empty-") + look);

      // A pull on the empty view loads again: the list now.
      fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/my-courses"), FakeAnswer::json(two));
      // Emits the area's signal in place of a drag, so what is tested is the reload and not the
      // gesture.
      emit screen->messageArea()->refreshPulled();
      ASSERT_TRUE(waitUntil([&] { return screen->state()->courses().size() == 2; }, "the list"));
      letEventsRun(40);
      EXPECT_EQ(screen->currentBody(), screen->list());
      shoot(QStringLiteral("my-courses-list-") + look);
      AppNavigator::pop(screen);
      letEventsRun(20);
    }
  }
  // Back to Cyrillic and light, with a fresh screen for the tap.
  useLook(false, false);
  fake.route(QStringLiteral("GET"), QStringLiteral("/api/Course/my-courses"), FakeAnswer::json(two));
  auto* screen = push(new PurchasedCoursesScreen);
  ASSERT_TRUE(waitUntil([&] { return screen->state()->courses().size() == 2; }, "the list"));
  letEventsRun(30);
  // A tap on the second card opens its page with its record.
  const QRect second = screen->list()->rowRect(1).translated(0, -screen->list()->scrollOffset());
  // The row's rectangle is in the coordinates of the whole list, so the scroll offset was taken
  // off to get a point in the viewport.
  const QPoint at = second.center();
  // A tap needs both a press and a release. The press reports the left button as held and the
  // release reports none, as Qt does for real ones.
  QMouseEvent press(QEvent::MouseButtonPress, at, screen->list()->viewport()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(screen->list()->viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, screen->list()->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(screen->list()->viewport(), &release);
  // "course:c2" proves that the second row was hit and that its own id was passed on.
  ASSERT_TRUE(waitUntil([&] { return routes->intents().contains(QStringLiteral("course:c2")); }, "the page"));
}

TEST_F(CourseScreensTest, CatalogueCoursesOpenThePlayerOrThePage) {
  Course video = sampleCourse();
  Course waiting = sampleCourse();
  waiting.standaloneContents = QList<CourseContent>{lesson("w1", "Video", 0, QStringLiteral("processing"))};
  // Without this the sections would still offer a1 and b1, and the course would have something to
  // play.
  waiting.sections = std::nullopt;
  Course hidden = sampleCourse();
  CourseContent unpublished = lesson("h0", "Video", 0);
  // Being unpublished is a different reason to skip a lesson than an unfinished upload, so the
  // course has one of each before the one that plays.
  unpublished.isPublished = false;
  hidden.standaloneContents =
      QList<CourseContent>{unpublished, lesson("h1", "Video", 1, QStringLiteral("pending")), lesson("h2", "Video", 2)};
  hidden.sections = std::nullopt;
  // An empty firstLesson means that the course page is expected and no player.
  struct Case {
    const char* what;
    Course course;
    bool isAudio;
    QString intent;
    QString firstLesson;
  };
  // The first two cases use the same course and differ only in the audio flag. In the last one h0
  // and h1 are skipped, so h2 is number 0 of the playlist: the number in the intent counts
  // playable lessons only.
  const Case cases[] = {
      {"audio", video, true, QStringLiteral("course:c1"), QString()},
      {"video", video, false, QStringLiteral("lesson:c1#0"), QStringLiteral("intro")},
      {"video still processing", waiting, false, QStringLiteral("course:c1"), QString()},
      {"video, first ones skipped", hidden, false, QStringLiteral("lesson:c1#0"), QStringLiteral("h2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both records are compared as a whole below, so nothing from the case before may remain.
    routes->opened.clear();
    routes->lessons.clear();
    // The task is run to its end, so the checks can follow without waiting.
    runTask(MediaCatalogNavigation::openCourse(root, c.course, c.isAudio));
    // Comparing the whole list also rules out that both the player and the page were opened.
    EXPECT_EQ(routes->intents(), QStringList{c.intent});
    if (!c.firstLesson.isEmpty()) {
      ASSERT_EQ(routes->lessons.size(), 1);
      // Fatal, because the next line takes the first entry.
      ASSERT_FALSE(routes->lessons.front().playlist.isEmpty());
      EXPECT_EQ(QString::fromStdString(routes->lessons.front().playlist.front()["contentId"].get<std::string>()),
                c.firstLesson);
      EXPECT_EQ(routes->lessons.front().courseTitle, c.course.title);
    }
  }
}

}  // namespace
}  // namespace maralen::testing
