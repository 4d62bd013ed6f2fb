// The two watch screens as the user sees them: the delete question with
// both answers, the linked article, the administrators' chips and debug
// box, opening uploads from the catalogue and the home shelf, the routes'
// real screens, and pictures of every look in both scripts and both themes
// (to MARALEN_SCREENSHOT_DIR, else the test's temporary folder).
#include "controllers/home/book_summary_shelf_state.h"
#include "controllers/media/watch_fixture.h"
#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "screens/media/audio_watch_screen.h"
#include "screens/media/video_watch_screen.h"
#include "screens/root/app_routes.h"
#include "support/fake_media.h"
#include "support/recording_routes.h"
#include "support/test_media.h"
#include "theme/app_theme.h"
#include "widgets/app_navigator.h"
#include "widgets/confirm_dialog.h"
#include "widgets/gradient_widgets.h"
#include "widgets/home/book_summary_shelf.h"
#include "widgets/media/media_catalog_navigation.h"
#include "widgets/media/native_video_surface.h"
#include "widgets/media/watch_parts.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"

#include <QAbstractButton>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace maralen::testing {
namespace {

// An unset variable and an empty one both read as an empty string, so either way the pictures go
// to the "screenshots" folder under the temporary one. The path passes through AppPaths::ensure on
// each call, so shoot() can ask for it again for every picture.
QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath("screenshots") : named);
}

// Draws a test picture of seven upright colour bars with white at the left edge. The image starts
// with undefined pixels, so the bars have to cover all of it.
QImage card(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
  // The added pixel makes up for the integer division. At 640 wide, 640 / 7 gives 91 and seven
  // such bars would end at 637, leaving three undefined columns; with 92 they reach 644 and the
  // painter clips the surplus.
  const int w = size.width() / int(std::size(bars)) + 1;
  for (int i = 0; i < int(std::size(bars)); ++i) painter.fillRect(i * w, 0, w, size.height(), bars[i]);
  return image;
}

// Clicks a widget that has no click() of its own; `at` is in the widget's own coordinates.
// sendEvent delivers directly and not through the queue, so both handlers have run on return,
// though work they start may still need letEventsRun.
void click(QWidget* widget, QPointF at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // The buttons still held are NoButton here, because Qt reports the state after the release,
  // while the press above counts the left button as held.
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  QCoreApplication::sendEvent(widget, &release);
}

class WatchScreensTest : public WatchTest {
 protected:
  // The base fixture comes first, then the settings, then the widgets. The controller must have
  // finished loading before it becomes the shared instance, so no screen starts on half-loaded
  // settings. A failed ASSERT here ends SetUp, and googletest then skips the test body but still
  // runs TearDown.
  void SetUp() override {
    WatchTest::SetUp();
    auto controller = std::make_unique<SettingsController>(std::make_shared<SignedOutSettingsAccount>(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return controller->isLoaded() && !controller->isLoading(); }));
    // The plain pointer is taken before the move, which leaves `controller` empty. It does not own
    // the object; it only lets tests switch script and theme later.
    settings = controller.get();
    SettingsController::useInstanceForTests(std::move(controller));
    pages = std::make_unique<QStackedWidget>();
    pages->resize(480, 900);
    navigator = std::make_unique<AppNavigator>(pages.get());
    root = new QWidget;
    // The stack becomes the parent of `root` and deletes it with the pages, so no test deletes it.
    // This bottom page is not counted by the navigator: its depth is 0 when only `root` is left.
    pages->addWidget(root);
    pages->show();
  }
  // Takes things down in the reverse order of SetUp. The navigator was built on a plain pointer to
  // the pages, so it has to go before them.
  void TearDown() override {
    navigator.reset();
    pages.reset();
    WatchTest::TearDown();
  }

  // Gives a screen services that need no network: a fixed country, no sign-in token and scripted
  // players. The tests reach those players through `players` and decide when each one opens or
  // fails.
  VideoWatchServices videoServices(std::optional<QString> country) {
    VideoWatchServices services;
    services.countryCode = [country]() -> QCoro::Task<std::optional<QString>> { co_return country; };
    services.authToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    services.makePlayer = scriptedPlayers();
    services.packageName = [] { return QStringLiteral("kz.maralen.app"); };
    return services;
  }

  // Pushes `screen` and gives the opening; the screen shows at once.
  template <typename Screen>
  QCoro::Task<std::optional<QVariant>> push(Screen* screen) {
    // The task is handed back unfinished, because it becomes ready only when the screen leaves the
    // navigator. A caller that keeps the screen open must pop it and then run the task to its end
    // before its own locals go.
    auto opening = navigator->push(screen);
    letEventsRun(5);
    return opening;
  }

  // Searches the whole tree under the pages and gives null while no question is open, so a test
  // can poll it until the dialog appears.
  ConfirmDialog* dialog() const { return pages->findChild<ConfirmDialog*>(); }

  SettingsController* settings = nullptr;
  std::unique_ptr<QStackedWidget> pages;
  std::unique_ptr<AppNavigator> navigator;
  QWidget* root = nullptr;
};

TEST_F(WatchScreensTest, TheDeleteAsksFirstAndClosesOnlyAfterTheServerSaidYes) {
  // Three outcomes for each medium: the user says no, the server refuses, the server agrees. In
  // the "no" rows the server would agree, so a delete sent by mistake would also close the screen
  // and be noticed.
  const struct {
    bool audio;
    bool yes;
    bool serverSays;
  } cases[] = {{false, false, true}, {false, true, false}, {false, true, true},
               {true, false, true},  {true, true, false},  {true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.audio ? "audio" : "video") << " yes=" << c.yes
                                      << " server=" << c.serverSays);
    int deletes = 0;
    const bool serverSays = c.serverSays;
    // The counter is captured by reference and lives for one pass of the loop, so the opening has
    // to be finished within that pass. The server's answer is captured by value.
    WatchDeleteAction onDelete = [&deletes, serverSays]() -> QCoro::Task<bool> {
      ++deletes;
      co_return serverSays;
    };
    // Both branches fill these two, so everything after them checks the audio and the video screen
    // in the same way.
    QWidget* screen = nullptr;
    WatchAppBar* bar = nullptr;
    if (c.audio) {
      AudioWatchInputs in;
      in.id = QStringLiteral("a1");
      in.title = QStringLiteral("Күй");
      in.canDelete = true;
      in.onDelete = onDelete;
      AudioWatchServices services;
      services.authToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
      auto* audio = new AudioWatchScreen(in, services);
      bar = audio->appBar();
      screen = audio;
    } else {
      VideoWatchInputs in;
      in.title = QStringLiteral("Бейне");
      in.canDelete = true;
      in.onDelete = onDelete;
      auto* video = new VideoWatchScreen(in, videoServices(QStringLiteral("KZ")));
      bar = video->appBar();
      screen = video;
    }
    auto opening = push(screen);
    ASSERT_NE(bar->deleteButton(), nullptr);
    bar->deleteButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, "the question"));
    EXPECT_EQ(dialog()->options().title, c.audio ? QStringLiteral("Аудионы өшіру") : QStringLiteral("Видеоны өшіру"));
    EXPECT_EQ(dialog()->options().text, c.audio ? QStringLiteral("\"Күй\" аудиосын өшіреміз бе?")
                                                : QStringLiteral("\"Бейне\" видеосын өшіреміз бе?"));
    EXPECT_EQ(dialog()->options().yesLabel, QStringLiteral("Өшіру"));
    EXPECT_EQ(dialog()->options().noLabel, QStringLiteral("Бас тарту"));
    EXPECT_TRUE(dialog()->options().destructive);
    dialog()->answer(c.yes);
    // Gives a wrong close time to happen. Where the screen should stay, the wait below is already
    // satisfied by an opening that is not ready, so without this pause it would prove nothing.
    letEventsRun(20);
    EXPECT_EQ(deletes, c.yes ? 1 : 0);
    // Only yes together with the server's consent closes the screen. With yes=true and
    // server=false the action has run once, but `closes` is false and the opening must stay
    // pending.
    const bool closes = c.yes && c.serverSays;
    ASSERT_TRUE(waitUntil([&] { return opening.isReady() == closes; }));
    if (closes) {
      EXPECT_EQ(navigator->depth(), 0);
      // The opening yields true after a delete, which is how the code that opened the screen
      // learns that the item is gone.
      const std::optional<QVariant> result = runTask(opening);
      ASSERT_TRUE(result);
      EXPECT_TRUE(result->toBool());
    } else {
      // After a "no" or a refusal the same screen is still on top and its button works again, so
      // the user can retry. The test then pops the screen itself to let the opening finish.
      EXPECT_EQ(navigator->top(), screen);
      EXPECT_TRUE(bar->deleteButton()->isEnabled());
      AppNavigator::pop(screen);
      runTask(opening);
    }
  }
}

TEST_F(WatchScreensTest, OpenUploadOpensThePlayableAndExplainsTheRest) {
  RecordingRoutes& routes = RecordingRoutes::install();
  UploadedMediaItem video;
  video.id = QStringLiteral("v1");
  video.title = QStringLiteral("Бейне");
  video.youtubeUrl = QStringLiteral("https://www.youtube.invalid/watch?v=abc");
  // Playable for a viewer outside China only.
  runTask(MediaCatalogNavigation::openUpload(root, video, QStringLiteral("KZ"), QStringLiteral("Видео кітапбаян")));
  EXPECT_EQ(routes.intents(), QStringList({QStringLiteral("media:v1")}));
  // The record is emptied so that the second call is judged alone; otherwise the first opening
  // would still be listed.
  routes.opened.clear();
  runTask(MediaCatalogNavigation::openUpload(root, video, QStringLiteral("CN"), QStringLiteral("Видео кітапбаян")));
  EXPECT_TRUE(routes.opened.isEmpty());
  // The same item with "CN" as the country opens nothing and explains itself in a message bar,
  // which is looked up on the window that holds `root`.
  MessageBar* bar = MessageBar::current(root->window());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->message(), MediaCatalogNavigation::kUnavailableText);
}

TEST_F(WatchScreensTest, TheRoutesOpenTheRealScreenForAnUpload) {
  AppRoutes routes(settings);
  UploadedMediaItem audio;
  audio.id = QStringLiteral("a1");
  audio.mediaType = QStringLiteral("audio");
  audio.title = QStringLiteral("Күй");
  audio.previewUrl = fake.url(QStringLiteral("/p.mp3")).toString();
  audio.fallbackMediaUrl = QStringLiteral("https://cdn.example.invalid/f.mp3");
  audio.platformBadges = {QStringLiteral("Жаңа")};
  UploadedMediaItem video;
  video.id = QStringLiteral("v1");
  video.title = QStringLiteral("Бейне");
  video.fallbackMediaUrl = fake.url(QStringLiteral("/v.mp4")).toString();
  video.articleId = QStringLiteral("art1");
  MediaRoute audioRoute{audio.id, audio.title, true, audio, QStringLiteral("Аудио кітапбаян")};
  MediaRoute videoRoute{video.id, video.title, false, video, QStringLiteral("Видео кітапбаян")};
  {
    // The task is kept and not awaited, since it ends only when the screen is popped. QCoro tasks
    // start running at once, so the new screen is already on top in the next line.
    auto opening = routes.openMedia(root, audioRoute);
    auto* screen = qobject_cast<AudioWatchScreen*>(navigator->top());
    ASSERT_NE(screen, nullptr);
    // The item carries both a preview address and a fallback one; the preview is the one that must
    // reach the player.
    EXPECT_EQ(screen->state()->inputs().audioUrl, fake.url(QStringLiteral("/p.mp3")).toString());
    EXPECT_EQ(screen->state()->inputs().subtitle, QStringLiteral("Аудио кітапбаян"));
    EXPECT_EQ(screen->state()->inputs().badges, QStringList({QStringLiteral("Жаңа")}));
    // The real screen's own work ends inside the test.
    ASSERT_TRUE(waitUntil([&] { return !screen->state()->isLoading() && screen->state()->pendingWork() == 0; }));
    AppNavigator::pop(screen);
    runTask(opening);
  }
  {
    auto opening = routes.openMedia(root, videoRoute);
    auto* screen = qobject_cast<VideoWatchScreen*>(navigator->top());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->state()->inputs().articleId, QStringLiteral("art1"));
    EXPECT_NE(screen->articleCard(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !screen->state()->isLoading() && screen->state()->pendingWork() == 0; }));
    AppNavigator::pop(screen);
    runTask(opening);
  }
}

TEST_F(WatchScreensTest, TheLinkedArticleAndTheAdministratorsView) {
  RecordingRoutes& routes = RecordingRoutes::install();
  VideoWatchInputs in;
  in.title = QStringLiteral("Бейне");
  in.articleId = QStringLiteral("art1");
  // A title of nothing but spaces counts as missing, so the card has to show its general text
  // "Мақаланы оқу", checked further down.
  in.articleTitle = QStringLiteral("  ");
  in.youtubeUrl = QStringLiteral("https://www.youtube.invalid/watch?v=abc");
  in.fallbackMediaUrl = QStringLiteral("https://cdn.example.invalid/v.mp4");
  in.badges = {QStringLiteral("YouTube"), QStringLiteral("Tencent")};
  // The same inputs are used twice and only the administrators' switch differs, so each difference
  // between the passes comes from that switch.
  for (const bool admin : {false, true}) {
    SCOPED_TRACE(admin);
    routes.opened.clear();
    in.allowPlatformOverride = admin;
    auto* screen = new VideoWatchScreen(in, videoServices(QStringLiteral("KZ")));
    auto opening = push(screen);
    ASSERT_TRUE(waitUntil([&] { return !screen->state()->isLoading(); }));
    screen->refreshNow();
    // YouTube's page: the notice and the way outside for everyone.
    EXPECT_TRUE(screen->noticeBox()->isVisibleTo(screen));
    EXPECT_TRUE(screen->openOutsideButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->platformChips().size(), admin ? 2 : 0);
    EXPECT_EQ(screen->debugBox()->isVisibleTo(screen), admin);
    // The current platform's badge is left out.
    const auto badges = screen->badgeRow()->findChildren<WatchBadge*>();
    ASSERT_EQ(badges.size(), 1);
    EXPECT_EQ(badges.first()->textView()->text(), QStringLiteral("Tencent"));
    if (admin) {
      // The chip "YouTube" is selected; a tap on Tencent plays the stream.
      EXPECT_TRUE(screen->platformChips()[0]->isChecked());
      ASSERT_TRUE(screen->platformChips()[1]->isEnabled());
      screen->platformChips()[1]->click();
      // The condition also does work: on each poll it completes the opening of any scripted player
      // still waiting. The player may appear some time after the tap, so it cannot be completed
      // beforehand, and the isDone check keeps one from being completed twice.
      ASSERT_TRUE(waitUntil([&] {
        for (auto& p : players)
          if (!p->opened.isDone()) p->opened.complete();
        return screen->state()->isNativeReady();
      }));
      screen->refreshNow();
      EXPECT_EQ(screen->playerArea()->look(), VideoPlayerArea::Look::Playing);
      ASSERT_NE(screen->playerArea()->surface(), nullptr);
      EXPECT_TRUE(screen->openOutsideButton()->isVisibleTo(screen)) << "administrators always see it";
    }
    auto* title = screen->articleCard()->findChild<ToteText*>(QStringLiteral("LinkedArticleTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Мақаланы оқу"));
    click(screen->articleCard(), QPointF(20, 20));
    letEventsRun(5);
    EXPECT_EQ(routes.intents(), QStringList({QStringLiteral("article:art1")}));
    AppNavigator::pop(screen);
    runTask(opening);
  }
}

TEST_F(WatchScreensTest, TheHomeShelfOpensUploadsInTheirScreens) {
  RecordingRoutes& routes = RecordingRoutes::install();
  // The shelf is fed from the service's list on the fake server.
  fake.route("GET", "/api/media/list",
             FakeAnswer::json(Json::array({Json{{"id", "u1"},
                                                {"mediaType", "audio"},
                                                {"title", "Кітапбаян: Қыз Жібек"},
                                                {"previewUrl", "/api/MediaFile/a/stream"},
                                                {"status", "ready"}}})));
  // An empty course list leaves the upload as the only entry the server offers, so the first card
  // has to be "u1".
  fake.route("GET", "/api/Course", FakeAnswer::json(Json::array()));
  BookSummaryShelfState state;
  // Declared after the state it points to, so it is destroyed before it.
  BookSummaryShelf shelf(&state);
  root->setLayout(new QVBoxLayout);
  root->layout()->addWidget(&shelf);
  state.refresh();
  ASSERT_TRUE(waitUntil([&] { return !shelf.cards().isEmpty(); }, "a card"));
  click(shelf.cards().first(), QPointF(10, 10));
  letEventsRun(5);
  EXPECT_EQ(routes.intents(), QStringList({QStringLiteral("media:u1")}));
  // The shelf is a local, but adding it to the layout made `root` its parent. It is taken back
  // here, as `root` lives on until TearDown.
  root->layout()->removeWidget(&shelf);
  shelf.setParent(nullptr);
}

class WatchScreenshots : public WatchScreensTest {
 protected:
  // Saves what the pages show now, after the pending layout and painting have run. A failed ASSERT
  // in here leaves only this helper, so the test goes on to the next picture.
  void shoot(QWidget* screen, const QString& name) {
    letEventsRun(30);
    const QImage shot = pages->grab().toImage();
    ASSERT_TRUE(shot.save(QDir(screenshotFolder()).filePath(name + QStringLiteral(".png"))));
    // Something besides the ground: more than one colour on the page.
    QSet<QRgb> colours;
    // Every seventh pixel both ways is enough: a 480 by 900 shot gives 69 columns by 129 rows,
    // 8901 samples. An empty page would yield a single colour, while text with smoothed edges
    // brings many shades.
    for (int y = 0; y < shot.height(); y += 7)
      for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << name.toStdString();
    Q_UNUSED(screen);
  }
};

TEST_F(WatchScreenshots, EveryLookInBothScriptsAndBothThemes) {
  AppTheme::registerBundledFonts(AppTheme::bundledFontFolder());
  RecordingRoutes::install();
  // The two audio files differ on purpose: "a1" answers 404 and leads to the error look, "a2"
  // serves a real short tone and leads to the ready look.
  fake.route("GET", "/api/MediaFile/a1/stream", FakeAnswer::json(Json{{"error", "no"}}, 404));
  QTemporaryDir media;
  const QByteArray sine = TestMedia::sineMp3(media.path(), 3'000);
  ASSERT_FALSE(sine.isEmpty()) << TestMedia::kMissing;
  fake.route("GET", "/api/MediaFile/a2/stream", fakeMedia(sine, "audio/mpeg"));
  // Two scripts by two themes, with seven pictures in each pass, makes 28 files. The suffix, such
  // as "_tote_dark", keeps the passes from overwriting each other.
  for (const bool tote : {false, true}) {
    runTask(settings->setUseToteScript(tote));
    for (const bool dark : {false, true}) {
      runTask(settings->setDarkMode(dark));
      const QString suffix = QStringLiteral("_%1_%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(suffix.toStdString());
      // Set on the pages before any screen is built; child widgets inherit the direction, so the
      // Tote pass is laid out from right to left.
      pages->setLayoutDirection(tote ? Qt::RightToLeft : Qt::LeftToRight);
      VideoWatchInputs in;
      in.title = QStringLiteral("Қара сөздер: бірінші бөлім");
      in.subtitle = QStringLiteral("Видео кітапбаян");
      in.introduction = QStringLiteral("Қара сөздердің мазмұны туралы бейне.");
      in.articleId = QStringLiteral("art1");
      in.articleTitle = QStringLiteral("Абайдың қара сөздері");
      in.articleSummary = QStringLiteral("Ойшылдың қырық бес сөзі туралы қысқаша шолу.");
      in.fallbackMediaUrl = QStringLiteral("https://cdn.example.invalid/v.mp4");
      in.badges = {QStringLiteral("Әдебиет"), QStringLiteral("Жаңа")};
      in.allowPlatformOverride = true;
      in.canDelete = true;
      in.onDelete = []() -> QCoro::Task<bool> { co_return false; };
      {
        // Old players must go first, or the wait for a non-empty list would end at once and back()
        // would give a player from an earlier block.
        players.clear();
        auto* screen = new VideoWatchScreen(in, videoServices(QStringLiteral("KZ")));
        auto opening = push(screen);
        ASSERT_TRUE(waitUntil([&] { return !players.empty(); }));
        screen->refreshNow();
        EXPECT_EQ(screen->playerArea()->look(), VideoPlayerArea::Look::Loading);
        shoot(screen, "video_watch_loading" + suffix);
        // The frame is in place before the opening completes, so there is a picture to draw as
        // soon as the state reports ready.
        players.back()->frame = card(QSize(640, 360));
        players.back()->opened.complete();
        ASSERT_TRUE(waitUntil([&] { return screen->state()->isNativeReady(); }));
        // Read as milliseconds these are 1:23 and 1:02:05, so the time labels are pictured with a
        // length of more than an hour.
        players.back()->setTimes(83'000, 3'725'000);
        screen->refreshNow();
        shoot(screen, "video_watch_playing_debug" + suffix);
        const QImage area = screen->playerArea()->grab().toImage();
        // A fourteenth of the width is the middle of the first of seven bars. On a 640 wide
        // picture that is x = 45, inside the white bar from 0 to 91. It holds as long as the
        // picture fills the area from its left edge.
        EXPECT_EQ(area.pixelColor(area.width() / 14, area.height() / 3), QColor(Qt::white)) << "the picture";
        AppNavigator::pop(screen);
        runTask(opening);
      }
      {
        // Works on a copy, because the next block uses `in` again with its stream. Without a
        // stream there is no player to wait for, so this block waits for the loading to end and
        // expects the Idle look.
        VideoWatchInputs page = in;
        page.fallbackMediaUrl.reset();
        page.youtubeUrl = QStringLiteral("https://www.youtube.invalid/watch?v=abc");
        page.allowPlatformOverride = false;
        auto* screen = new VideoWatchScreen(page, videoServices(QStringLiteral("KZ")));
        auto opening = push(screen);
        ASSERT_TRUE(waitUntil([&] { return !screen->state()->isLoading(); }));
        screen->refreshNow();
        EXPECT_EQ(screen->playerArea()->look(), VideoPlayerArea::Look::Idle);
        shoot(screen, "video_watch_notice_article" + suffix);
        AppNavigator::pop(screen);
        runTask(opening);
      }
      {
        players.clear();
        auto* screen = new VideoWatchScreen(in, videoServices(QStringLiteral("KZ")));
        auto opening = push(screen);
        ASSERT_TRUE(waitUntil([&] { return !players.empty(); }));
        // Fails the opening as a lost stream would, with the exception wrapped for the waiting
        // coroutine. The screen must end its loading and show the error box.
        players.back()->opened.fail(std::make_exception_ptr(AppError(QStringLiteral("the stream is gone (HTTP 404)"))));
        ASSERT_TRUE(waitUntil([&] { return !screen->state()->isLoading(); }));
        screen->refreshNow();
        EXPECT_TRUE(screen->errorBox()->isVisibleTo(screen));
        shoot(screen, "video_watch_error" + suffix);
        AppNavigator::pop(screen);
        runTask(opening);
      }
      AudioWatchInputs audio;
      audio.id = QStringLiteral("a1");
      audio.title = QStringLiteral("Кітапбаян: Қыз Жібек");
      audio.subtitle = QStringLiteral("Аудио кітапбаян");
      audio.introduction = QStringLiteral("Жырдың қысқаша аудио баяндамасы.");
      // Five badges are given, and the screen's own kShownBadges says how many of them may appear.
      audio.badges = {QStringLiteral("Жыр"), QStringLiteral("Аудио"), QStringLiteral("Жаңа"), QStringLiteral("Тағы"),
                      QStringLiteral("Бесінші")};
      audio.audioUrl = fake.url(QStringLiteral("/api/MediaFile/a1/stream")).toString();
      audio.canDelete = true;
      audio.onDelete = []() -> QCoro::Task<bool> { co_return false; };
      AudioWatchServices services;
      services.authToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
      // The player is given the fake server's CA certificate for fetching the stream, and the null
      // output means no sound device is needed.
      services.playerOptions.caFile = FakeService::caCertificatePath();
      services.playerOptions.audioOutput = QStringLiteral("null");
      {
        auto* screen = new AudioWatchScreen(audio, services);
        // Before the set-up has begun: the loading look.
        screen->refreshNow();
        auto opening = push(screen);
        EXPECT_EQ(screen->badges().size(), AudioWatchScreen::kShownBadges);
        shoot(screen, "audio_watch_loading" + suffix);
        ASSERT_TRUE(waitUntil([&] { return !screen->state()->isLoading(); }));
        screen->refreshNow();
        ASSERT_TRUE(screen->state()->errorText());
        EXPECT_TRUE(screen->errorView()->isVisibleTo(screen));
        shoot(screen, "audio_watch_error" + suffix);
        AppNavigator::pop(screen);
        runTask(opening);
      }
      {
        // A playable audio at its start: the groove shows from end to end and
        // nothing of it is played yet.
        AudioWatchInputs playable = audio;
        playable.id = QStringLiteral("a2");
        playable.audioUrl = fake.url(QStringLiteral("/api/MediaFile/a2/stream")).toString();
        auto* screen = new AudioWatchScreen(playable, services);
        auto opening = push(screen);
        ASSERT_TRUE(waitUntil([&] { return !screen->state()->isLoading(); }));
        // The message after << is evaluated only when the assertion fails, which is when an error
        // text exists, so the optional is never dereferenced empty.
        ASSERT_FALSE(screen->state()->errorText()) << screen->state()->errorText()->toStdString();
        screen->refreshNow();
        // The pixel checks below rest on this: at 0 the handle stands at one end of the bar, left
        // or right by script, and so clear of both the quarter and the three-quarter point.
        ASSERT_EQ(screen->seekBar()->value(), 0);
        shoot(screen, "audio_watch_ready" + suffix);
        const QImage shot = pages->grab().toImage();
        // The bar's rectangle in the coordinates of the pages, which are also those of the grabbed
        // picture when the device pixel ratio is 1.
        const QRect bar(screen->seekBar()->mapTo(pages.get(), QPoint(0, 0)), screen->seekBar()->size());
        const int middle = bar.center().y();
        // Gives the brightness, 0 to 255, at a fraction of the bar's width from its left edge.
        // With the left edge at 20 and a width of 400, 0.75 reads x = 320.
        const auto grey = [&](double across, int y) {
          return qGray(shot.pixel(bar.left() + int(bar.width() * across), y));
        };
        // One pixel under the bar's top edge lies above the groove, so it shows the panel's
        // colour. The groove is read in the same column.
        const int ground = grey(0.75, bar.top() + 1);
        const int groove = grey(0.75, middle);
        // The absolute difference serves both themes, whether the groove is darker or lighter than
        // the panel.
        EXPECT_GT(std::abs(groove - ground), 25) << "the groove shows against the panel";
        // Both quarter points must look alike, within 4 steps for small shading differences. A
        // played part would colour one side and not the other, in either layout direction.
        EXPECT_LE(std::abs(grey(0.25, middle) - groove), 4) << "nothing is played at 0:00";
        AppNavigator::pop(screen);
        runTask(opening);
      }
    }
  }
}

}  // namespace
}  // namespace maralen::testing
