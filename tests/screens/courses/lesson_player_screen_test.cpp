// The lesson player's screen and the stand-in course page: the card in
// its modes (loading, video, audio, minimized, failure and refusal), its
// controls, the speed chips, the replacement by the next audio lesson in
// the page stack, and the course page whose rows open the player. The
// pictures of the card (video, audio, minimized, in both scripts and both
// themes) go where MARALEN_SCREENSHOT_DIR points, else into the test's
// temporary folder, to be looked at.
#include "screens/courses/lesson_player_screen.h"

#include "controllers/courses/lesson_player_fixture.h"
#include "controllers/settings_account.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "screens/courses/course_detail_screen.h"
#include "screens/root/app_routes.h"
#include "theme/app_theme.h"
#include "widgets/app_navigator.h"
#include "widgets/courses/lesson_access_gate.h"
#include "widgets/courses/lesson_error_card.h"
#include "widgets/courses/lesson_player_card.h"
#include "widgets/media/video_view_with_controls.h"
#include "widgets/tote_text.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QSlider>
#include <QStackedWidget>

namespace maralen::testing {
namespace {

// An unset variable and an empty one are treated alike, because qEnvironmentVariable gives an
// empty string for both. With the name "lesson-audio-tote-dark" the result is
// lesson-audio-tote-dark.png in the chosen folder.
QString shotPath(const QString& name) {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return QDir(AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath(QStringLiteral("screenshots"))
                                               : named))
      .filePath(name + QStringLiteral(".png"));
}

// Puts a page stack with a bare root page on top of the base fixture's player set-up. The root
// does not count in the navigator's depth: with one lesson pushed the depth is 1, and after going
// back the top page is the root again.
class LessonPlayerScreenTest : public LessonPlayerTest {
 protected:
  void SetUp() override {
    LessonPlayerTest::SetUp();
    // Must come before the family check below, which looks the text font up among the families
    // known to Qt. If that check fails, SetUp returns early and the members after it stay null;
    // TearDown still runs then, and resetting null pointers does nothing.
    AppTheme::registerBundledFonts(
        QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath(QStringLiteral("data/assets/fonts")));
    ASSERT_TRUE(QFontDatabase::families().contains(AppTheme::kazakhTextFontFamily()))
        << "the Noto faces are missing: install fonts-noto-core";
    AppTheme::light().applyTo(*static_cast<QApplication*>(QCoreApplication::instance()));
    auto controller = std::make_unique<SettingsController>(
        std::make_shared<SignedOutSettingsAccount>(),
        [](bool) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    // The plain pointer has to be taken before the next line moves the controller away. From there
    // on it does not own the controller and is good for as long as the installed instance lives.
    settings = controller.get();
    SettingsController::useInstanceForTests(std::move(controller));
    // Waits for the loading to end, so that screens are built on loaded settings and a late load
    // cannot overwrite what useLook sets.
    runTask(settings->loadSettings());
    pages = std::make_unique<QStackedWidget>();
    pages->resize(520, 720);
    navigator = std::make_unique<AppNavigator>(pages.get());
    root = new QWidget;
    pages->addWidget(root);
  }
  void TearDown() override {
    // The navigator was built on the stack, so it goes first. Deleting the stack deletes the pages
    // still in it, and the events run afterwards give deferred deletions their turn before the
    // base fixture is taken down.
    navigator.reset();
    pages.reset();
    letEventsRun(50);
    LessonPlayerTest::TearDown();
  }

  // Both changes are awaited, so a screen pushed after this call is built in the wanted script and
  // theme.
  void useLook(bool tote, bool dark) {
    runTask(settings->setUseToteScript(tote));
    runTask(settings->setDarkMode(dark));
  }
  // Pushes a screen on `input` and waits until its set-up has ended.
  LessonPlayerScreen* push(LessonPlayerInput input, LessonPlayerEngine with) {
    // The screen is made without a parent and handed to the navigator. The returned pointer does
    // not own it and must not be used once the page has been popped or replaced.
    auto* screen = new LessonPlayerScreen(std::move(input), std::move(with));
    // A QCoro task starts running at once, so the page is already being opened here, while the
    // task itself ends when the page is closed. It is kept in the fixture so that a test can later
    // ask whether the opener is still waiting.
    openings.push_back(std::make_unique<QCoro::Task<std::optional<QVariant>>>(navigator->push(screen)));
    pages->show();
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot stand in a
    // function that returns one. A test therefore goes on after a failed wait and should check the
    // phase itself where it matters.
    EXPECT_TRUE(settled(*screen->state()));
    letEventsRun(30);
    return screen;
  }
  // Grabs the whole stack and not just the card, so the picture also shows the ground around it.
  // The events run first let pending layouts and repaints land in the picture.
  QImage shoot(const QString& name) {
    letEventsRun(80);
    const QImage picture = pages->grab().toImage();
    EXPECT_TRUE(picture.save(shotPath(name)));
    return picture;
  }

  SettingsController* settings = nullptr;
  std::unique_ptr<QStackedWidget> pages;
  std::unique_ptr<AppNavigator> navigator;
  QWidget* root = nullptr;
  // Each entry belongs to one push, in order, so back() is the opener of the latest pushed screen.
  std::vector<std::unique_ptr<QCoro::Task<std::optional<QVariant>>>> openings;
};

TEST_F(LessonPlayerScreenTest, TheCardInItsModesInBothScriptsAndThemes) {
  const QByteArray clip = TestMedia::testPatternMp4(dir.path(), 320, 180, 4'000);
  ASSERT_FALSE(clip.isEmpty()) << TestMedia::kMissing;
  // The media are served under the same paths that the play answers below give as playUrl; the two
  // must be kept equal, or the player is sent to a path with nothing behind it.
  serveMedia(QStringLiteral("/api/MediaFile/v1/stream"), clip, QStringLiteral("video/mp4"));
  serveMedia(QStringLiteral("/api/MediaFile/a1/stream"), mp3(4'000), QStringLiteral("audio/mpeg"));
  servePlay(QStringLiteral("v1"), Json{{"playUrl", "/api/MediaFile/v1/stream"}});
  servePlay(QStringLiteral("a1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  // Four rounds, one for each pair of script and theme. The look, such as "tote-dark", goes into
  // the picture names, so no round overwrites another's pictures.
  for (const bool tote : {false, true}) {
    for (const bool dark : {false, true}) {
      useLook(tote, dark);
      const QString look = QStringLiteral("%1-%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(look.toStdString());
      {
        CourseContent video = lesson(QStringLiteral("v1"), QStringLiteral("Video"));
        video.title = QStringLiteral("Бөлтірік: бірінші бөлім");
        // This test takes engine() instead of the scripted one, since it waits for a shown picture
        // and for a position that advances without the test reporting it.
        LessonPlayerScreen* screen = push(inputFor(video), engine());
        ASSERT_EQ(screen->state()->phase(), LessonPlayerState::Phase::Ready)
            << screen->state()->errorMessage().toStdString();
        LessonPlayerCard* card = screen->card();
        // The view may not exist yet when the state is ready. Its existence is awaited first
        // because the next wait dereferences it.
        ASSERT_TRUE(waitUntil([&] { return card->videoView() != nullptr; }, "the video view"));
        ASSERT_TRUE(waitUntil([&] { return card->videoView()->phase() == VideoViewWithControls::Phase::Showing; },
                              "the first picture"));
        EXPECT_EQ(card->mode(), LessonPlayerCard::Mode::Full);
        // The card keeps its left-to-right layout in tote too; the script shows in the title's
        // text, checked below.
        EXPECT_EQ(card->layoutDirection(), Qt::LeftToRight);
        auto* title = card->findChild<ToteText*>(QStringLiteral("LessonPlayerTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->hasToteScript(), tote);
        const QImage picture = shoot(QStringLiteral("lesson-video-") + look);
        // A point close to the lower left corner, 4 pixels in from both edges, meant to hit the
        // ground and not the card. Lightness runs from 0 to 255, and below 100 counts as dark
        // here.
        const QColor ground = picture.pixelColor(4, picture.height() - 4);
        EXPECT_EQ(ground.lightness() < 100, dark) << ground.name().toStdString();
        // The card, the view and the title belong to the popped screen, so their pointers end with
        // this block. The events run let the screen go before the next one is pushed.
        AppNavigator::pop(screen);
        letEventsRun(50);
      }
      {
        CourseContent audio = lesson(QStringLiteral("a1"), QStringLiteral("Audio"));
        audio.title = QStringLiteral("Тобықты елі");
        LessonPlayerScreen* screen = push(inputFor(audio), engine());
        ASSERT_EQ(screen->state()->phase(), LessonPlayerState::Phase::Ready)
            << screen->state()->errorMessage().toStdString();
        LessonPlayerCard* card = screen->card();
        // Waiting for a position past 300 ms shows that playback really advances; the playing flag
        // alone could be set before any sound has moved on.
        ASSERT_TRUE(waitUntil([&] { return screen->state()->isPlaying() && screen->state()->positionMs() > 300; },
                              "audio playing"));
        EXPECT_EQ(card->mode(), LessonPlayerCard::Mode::Full);
        ASSERT_NE(card->findChild<QWidget*>(QStringLiteral("LessonPlayerAudioBox")), nullptr);
        ASSERT_EQ(card->speedChips().size(), 3);
        shoot(QStringLiteral("lesson-audio-") + look);

        // The close icon shows the minimized player at once.
        auto* minimize = card->findChild<QAbstractButton*>(QStringLiteral("LessonPlayerMinimize"));
        ASSERT_NE(minimize, nullptr);
        minimize->click();
        EXPECT_EQ(card->mode(), LessonPlayerCard::Mode::Minimized);
        // The card's mode and the state's flag are checked side by side, as the button has to
        // change both.
        EXPECT_TRUE(screen->state()->isPlayerMinimized());
        shoot(QStringLiteral("lesson-minimized-") + look);
        AppNavigator::pop(screen);
        letEventsRun(50);
      }
    }
  }
}

TEST_F(LessonPlayerScreenTest, TheControlsAndChipsFollowTheState) {
  servePlay(QStringLiteral("a1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  // No media are served for the scripted engine: the test reports the duration and position itself
  // and reads the commands the player sends from the script's log.
  LessonPlayerScreen* screen = push(inputFor(lesson(QStringLiteral("a1"), QStringLiteral("Audio"))), scriptedEngine());
  LessonPlayerCard* card = screen->card();
  ASSERT_EQ(card->mode(), LessonPlayerCard::Mode::Full);
  // Nothing known yet: 0..1 and zero times.
  ASSERT_NE(card->slider(), nullptr);
  EXPECT_EQ(card->slider()->maximum(), 1);
  EXPECT_EQ(card->slider()->value(), 0);
  EXPECT_EQ(card->timeText()->text(), QStringLiteral("00:00 / 00:00"));

  // Reports are in milliseconds while the slider counts whole seconds: 20 000 becomes a maximum of
  // 20 and 10 000 a value of 10.
  script->last->reportDuration(20'000);
  script->last->reportPosition(10'000);
  letEventsRun(30);
  EXPECT_EQ(card->slider()->maximum(), 20);
  EXPECT_EQ(card->slider()->value(), 10);
  EXPECT_EQ(card->timeText()->text(), QStringLiteral("00:10 / 00:20"));
  EXPECT_EQ(card->playButton()->glyph(), LessonPlayerButton::Glyph::Pause);

  // Drops the commands logged while the lesson was opened, so the list below can be compared
  // exactly and in order.
  script->log->clear();
  // The test reports no new position between the clicks. From 10 000, forward is expected to reach
  // 20 000 and back to reach 0, the two ends of this lesson. The slider's 7 is turned back into
  // milliseconds, giving "seek 7000", and the play button sends a pause because the lesson is
  // playing.
  card->findChild<QAbstractButton*>(QStringLiteral("LessonPlayerForward"))->click();
  card->findChild<QAbstractButton*>(QStringLiteral("LessonPlayerBack"))->click();
  card->slider()->setValue(7);
  card->playButton()->click();
  letEventsRun(30);
  EXPECT_EQ(*script->log, QStringList({"seek 20000", "seek 0", "seek 7000", "pause"}));

  // "1.5x": that chip filled, the other two outlined.
  QList<QAbstractButton*> chips = card->speedChips();
  ASSERT_EQ(chips.size(), 3);
  chips[1]->click();
  letEventsRun(30);
  // The chips are fetched again after the click, so the check holds even if the change of speed
  // has replaced the buttons.
  chips = card->speedChips();
  ASSERT_EQ(chips.size(), 3);
  const QList<bool> chosen{chips[0]->property("chosen").toBool(), chips[1]->property("chosen").toBool(),
                           chips[2]->property("chosen").toBool()};
  EXPECT_EQ(chosen, QList<bool>({false, true, false}));
  QStringList labels;
  for (QAbstractButton* chip : chips) labels << chip->findChild<ToteText*>()->text();
  EXPECT_EQ(labels, QStringList({"1x", "1.5x", "2x"}));
  // Looks for one entry instead of comparing the list, since the log still holds the seeks and the
  // pause from above.
  EXPECT_TRUE(script->log->contains(QStringLiteral("speed 1.5")));
}

TEST_F(LessonPlayerScreenTest, FailuresAndRefusalsShowTheirPanelsInThePlayersPlace) {
  servePlay(QStringLiteral("r1"), Json{{"hasAccess", false}, {"accessDenialReason", "<b>Жазылыңыз</b>"}});
  // The play answer for the quiz is a good one, so the failure expected below comes from the
  // lesson's type and not from the server.
  servePlay(QStringLiteral("q1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  for (const bool tote : {false, true}) {
    useLook(tote, false);
    {
      LessonPlayerScreen* screen =
          push(inputFor(lesson(QStringLiteral("r1"), QStringLiteral("Audio"))), scriptedEngine());
      // Compares the widgets themselves: the gate must be what stands in the player's place, not
      // merely exist.
      ASSERT_EQ(screen->shownCardContent(), screen->accessGate());
      // The server's words as plain text.
      EXPECT_EQ(screen->accessGate()->messageView()->text(), QStringLiteral("<b>Жазылыңыз</b>"));
      shoot(QStringLiteral("lesson-refused-") + (tote ? "tote" : "cyrillic"));
      AppNavigator::pop(screen);
    }
    {
      LessonPlayerScreen* screen =
          push(inputFor(lesson(QStringLiteral("q1"), QStringLiteral("Quiz"))), scriptedEngine());
      ASSERT_EQ(screen->shownCardContent(), screen->errorCard());
      // The same Cyrillic wording is expected in both rounds, because text() gives the text as it
      // was set, whichever script it is drawn in.
      EXPECT_EQ(screen->errorCard()->messageView()->text(),
                QStringLiteral("Медиа файл жүктелмеді: Exception: Қолдау көрсетілмейтін медиа түрі: Quiz"));
      AppNavigator::pop(screen);
    }
  }
}

TEST_F(LessonPlayerScreenTest, AnEndedAudioLessonGivesItsPlaceToTheNextOne) {
  // A video stands between the two audio lessons, so the next audio lesson is two places on: from
  // index 0 to index 2, past the video at 1.
  const QList<CourseContent> playlist{lesson(QStringLiteral("a1"), QStringLiteral("Audio")),
                                      lesson(QStringLiteral("v1"), QStringLiteral("Video")),
                                      lesson(QStringLiteral("a2"), QStringLiteral("Audio"))};
  servePlay(QStringLiteral("a1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  servePlay(QStringLiteral("a2"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});
  LessonPlayerScreen* first = push(inputFor(playlist[0], playlist, 0), scriptedEngine());
  // Turns null when the screen is deleted, which is how the test sees the replacement end. The
  // plain pointer above must not be used after that.
  const QPointer<LessonPlayerScreen> old(first);
  ASSERT_EQ(navigator->depth(), 1);
  script->last->reportPosition(4'000);
  script->last->reportCompleted();
  ASSERT_TRUE(waitUntil([&] { return old.isNull(); }, "the old screen closed"));
  auto* next = qobject_cast<LessonPlayerScreen*>(navigator->top());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->state()->input().content.contentId, QStringLiteral("a2"));
  // The index counts in the full playlist, with the skipped video included.
  EXPECT_EQ(next->state()->input().initialIndex, std::optional<int>(2));
  // Still 1: the next lesson took the first one's place and was not stacked above it, which would
  // have made it 2.
  EXPECT_EQ(navigator->depth(), 1);
  // The opener goes on waiting, now for the next lesson's screen.
  EXPECT_FALSE(openings.back()->isReady());
  // The bar names the next lesson, over the next lesson's screen.
  QStringList told;
  for (QWidget* bar : pages->findChildren<QWidget*>(QStringLiteral("MessageBar")))
    if (bar->isVisible())
      for (ToteText* text : bar->findChildren<ToteText*>()) told << text->text();
  EXPECT_TRUE(told.contains(QStringLiteral("Келесі аудио: Сабақ a2"))) << told.join(u'|').toStdString();
  ASSERT_TRUE(settled(*next->state()));
  // Back goes to the page below the first lesson.
  ASSERT_TRUE(AppNavigator::back(next));
  ASSERT_TRUE(waitUntil([&] { return openings.back()->isReady(); }, "the opening to end"));
  // With the root on top, going back from the second lesson has not brought the first one up
  // again.
  EXPECT_EQ(navigator->top(), root);
}

TEST_F(LessonPlayerScreenTest, TheCoursePageListsItsPlayableLessonsAndOpensThePlayer) {
  // Has to be installed before Routes::current() is used below and before a row is clicked.
  Routes::install(std::make_unique<AppRoutes>(settings));
  Course course;
  course.courseId = QString::fromLatin1(kCourse);
  course.title = QStringLiteral("Абай жолы");
  course.description = QStringLiteral("Романның баяндамасы.");
  CourseContent intro = lesson(QStringLiteral("v1"), QStringLiteral("Video"));
  CourseContent waiting = lesson(QStringLiteral("w1"), QStringLiteral("Audio"));
  // Keeps this lesson out of both the rows and the playlist, so two of the three lessons are left.
  waiting.uploadStatus = QStringLiteral("processing");
  CourseSection section;
  section.sectionId = QStringLiteral("s1");
  section.isPublished = true;
  section.contents = QList<CourseContent>{lesson(QStringLiteral("a1"), QStringLiteral("Audio")), waiting};
  course.standaloneContents = QList<CourseContent>{intro};
  course.sections = QList<CourseSection>{section};
  // No answer is needed for v1, since its row is listed but not opened.
  servePlay(QStringLiteral("a1"), Json{{"playUrl", "/api/MediaFile/a1/stream"}});

  // The course is passed along with its id, so the page can show its title and rows without
  // waiting for the server. The page is on the stack when the call returns, which is why the next
  // lines read it at once.
  auto opening = Routes::current().openCourse(root, CourseRoute{course.courseId, course});
  pages->show();
  auto* page = qobject_cast<CourseDetailScreen*>(navigator->top());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->titleView()->text(), QStringLiteral("Абай жолы"));
  const QList<QAbstractButton*> rows = page->lessonRows();
  QStringList ids;
  for (QAbstractButton* row : rows) ids << row->property("contentId").toString();
  // The standalone lesson comes before the section's lesson, in the order the page lists them.
  EXPECT_EQ(ids, QStringList({"v1", "a1"}));
  shoot(QStringLiteral("course-page-stand-in"));

  // The page's background refresh may have built its rows anew meanwhile.
  const QList<QAbstractButton*> shown = page->lessonRows();
  ASSERT_EQ(shown.size(), 2);
  shown[1]->click();
  ASSERT_TRUE(
      waitUntil([&] { return qobject_cast<LessonPlayerScreen*>(navigator->top()) != nullptr; }, "the lesson player"));
  auto* player = qobject_cast<LessonPlayerScreen*>(navigator->top());
  EXPECT_EQ(player->state()->input().content.contentId, QStringLiteral("a1"));
  // The playlist runs over the whole course and not one section: a1 is the first lesson of its
  // section, yet has index 1, after the standalone v1.
  EXPECT_EQ(player->state()->input().initialIndex, std::optional<int>(1));
  EXPECT_EQ(player->state()->input().playlist.size(), 2);
  EXPECT_EQ(player->state()->input().courseTitle, QStringLiteral("Абай жолы"));
  // The player's set-up is allowed to end before its page is popped.
  ASSERT_TRUE(settled(*player->state()));
  // Popped from the top down, the player before the course page under it; the opening ends once
  // the course page has closed.
  AppNavigator::pop(player);
  AppNavigator::pop(page);
  ASSERT_TRUE(waitUntil([&] { return opening.isReady(); }, "the course page closed"));
}

}  // namespace
}  // namespace maralen::testing
