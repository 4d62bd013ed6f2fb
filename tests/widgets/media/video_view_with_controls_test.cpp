// The video view with its own controls: a spinner on black until the first
// picture, the picture with its controls after, the error view when the
// player fails (the default "Видео ашылмады" or the owner's), seeking from
// the bar, a real libmpv player shown to its end without looping, and one
// real player shown by two views at once.
// Pictures of the three looks go to MARALEN_SCREENSHOT_DIR (else the
// test's temporary folder), in both scripts and both themes.
#include "widgets/media/video_view_with_controls.h"

#include "widgets/media/native_video_surface.h"

#include "controllers/settings_controller.h"
#include "platform/app_paths.h"
#include "platform/mpv_library.h"
#include "platform/mpv_media_player.h"
#include "storage/memory_store.h"
#include "storage/store_factory.h"
#include "support/coro_helpers.h"
#include "support/fake_media.h"
#include "support/fake_service.h"
#include "support/test_media.h"
#include "support/virtual_clock.h"
#include "theme/app_theme.h"
#include "utils/app_error.h"
#include "utils/async.h"
#include "widgets/spinner.h"
#include "widgets/tote_text.h"

#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// A player whose every step the test decides.
class ScriptedVideo final : public VideoController {
 public:
  // Suspends on `opened` until the test completes or fails it. On failure the exception leaves the
  // await, so `initialized` stays false and no size is set.
  QCoro::Task<void> initialize() override {
    // Counted before the await, so a test can see that opening was asked for while it is still
    // pending.
    ++initializeCalls;
    co_await opened;
    initialized = true;
    // As a real player: open once the picture's size is known.
    value_.size = QSize(320, 180);
  }
  void play() override {
    ++playCalls;
    value_.playing = true;
  }
  void pause() override { value_.playing = false; }
  QCoro::Task<void> dispose() override { co_return; }
  bool isInitialized() const override { return initialized; }
  bool isPlaying() const override { return value_.playing; }
  // Fixed, which fits because the pictures used with this player (320x180, 160x90 and 480x270) are
  // all 16:9.
  double aspectRatio() const override { return 16.0 / 9.0; }
  QImage currentFrame() const override { return frame; }
  // Records the target and moves the position at once, but notifies nobody; followers learn of it
  // with the next show() or tell().
  QCoro::Task<void> seek(qint64 ms) override {
    seeks << ms;
    value_.positionMs = ms;
    co_return;
  }
  // `value_.initialized` is never written here. The public field is the one source, copied into
  // each value handed out, so isInitialized() and value() cannot disagree.
  VideoPlayerValue value() const override {
    VideoPlayerValue v = value_;
    v.initialized = initialized;
    return v;
  }
  QString failure() const override { return failed; }

  // Everything is set before the notification, so a follower that reads the player back sees
  // picture, position, duration and size that belong together. The size comes from `frame` because
  // `picture` has already been moved from.
  void show(QImage picture, qint64 positionMs, qint64 durationMs) {
    frame = std::move(picture);
    value_.positionMs = positionMs;
    value_.durationMs = durationMs;
    value_.size = frame.size();
    notifyChanged();
  }
  // Tells the followers without a new picture.
  void tell() { notifyChanged(); }

  // Decides how initialize() ends. A test settles it with complete() or fail(); one left unsettled
  // is failed in TearDown.
  Completion<void> opened;
  bool initialized = false;
  int initializeCalls = 0;
  int playCalls = 0;
  QList<qint64> seeks;
  QImage frame;
  // Empty means no failure. Setting it tells no one, so a test calls tell() afterwards.
  QString failed;

 private:
  VideoPlayerValue value_;
};

// A picture that reads as a test card: colour bars over a dark band.
QImage card(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
  // Rounded up by one pixel so that the seven bars reach the right edge: 320 / 7 gives 45, plus 1
  // is 46, and 7 * 46 = 322 covers 320. The overhang is clipped by the image. The first, white bar
  // therefore spans x 0 to 45, which the checks at (10, 10) rely on.
  const int w = size.width() / int(std::size(bars)) + 1;
  for (int i = 0; i < int(std::size(bars)); ++i) painter.fillRect(i * w, 0, w, size.height() * 3 / 4, bars[i]);
  painter.fillRect(0, size.height() * 3 / 4, size.width(), size.height() / 4, QColor(0x20, 0x20, 0x30));
  return image;
}

// An unset variable and an empty one are treated alike: both lead to the "screenshots" folder.
QString screenshotFolder() {
  const QString named = qEnvironmentVariable("MARALEN_SCREENSHOT_DIR");
  return AppPaths::ensure(named.isEmpty() ? QDir(AppPaths::temporary()).filePath("screenshots") : named);
}

// Sends a left press and release at a point in the widget's own coordinates. sendEvent delivers
// directly and returns after handling, so the widget need not be on screen and callers can check
// the result without waiting. The release carries NoButton as its held buttons, since by then none
// is down.
void click(QWidget& widget, QPointF at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &press);
  QCoreApplication::sendEvent(&widget, &release);
}

// Reads the first ToteText below the view, or gives an empty string when there is none, so a
// missing error view fails the caller's comparison instead of crashing.
QString textOfErrorView(const VideoViewWithControls& view) {
  const auto labels = view.findChildren<ToteText*>();
  return labels.isEmpty() ? QString() : labels.first()->shownText();
}

class VideoViewWithControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StoreFactory::useStoreForTests(std::make_shared<MemoryStore>());
    auto controller = std::make_unique<SettingsController>(std::make_shared<SignedOutSettingsAccount>(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return controller->isLoaded() && !controller->isLoading(); }));
    // The raw pointer is taken before the move, as the unique_ptr is null afterwards. It owns
    // nothing and only lets tests change the script and theme.
    settings = controller.get();
    SettingsController::useInstanceForTests(std::move(controller));
  }
  // Players left opening end here, so that no start-up outlives its test.
  void TearDown() override {
    // Players the test has already settled are skipped. The views were locals of the test body and
    // are gone by now, while `opening` still holds the players, so an initialize() resumed by the
    // failure runs on a live object.
    for (auto& player : opening)
      if (!player->opened.isDone()) player->opened.fail(std::make_exception_ptr(AppError("the test ended")));
    letEventsRun(20);
  }
  std::shared_ptr<ScriptedVideo> scripted() {
    opening.push_back(std::make_shared<ScriptedVideo>());
    return opening.back();
  }

  // Declared first, so it is built before the other members and destroyed after them.
  ScopedVirtualClock clock;
  SettingsController* settings = nullptr;
  std::vector<std::shared_ptr<ScriptedVideo>> opening;
};

TEST_F(VideoViewWithControlsTest, ASpinnerOnBlackUntilTheFirstPictureThenThePictureWithControls) {
  auto player = scripted();
  VideoViewWithControls view(player);
  view.resize(320, 180);
  letEventsRun(20);
  EXPECT_EQ(view.phase(), VideoViewWithControls::Phase::Loading);
  // The test never calls initialize() itself; the view does, and once only.
  EXPECT_EQ(player->initializeCalls, 1);
  auto* spinner = view.findChild<Spinner*>();
  ASSERT_NE(spinner, nullptr);
  // The view is never shown, so isVisible() would be false in any case. isVisibleTo() asks whether
  // the spinner would appear if the view did.
  EXPECT_TRUE(spinner->isVisibleTo(&view));
  QImage shot = view.grab().toImage();
  EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::black));

  player->opened.complete();
  ASSERT_TRUE(waitUntil([&] { return player->playCalls > 0; }, "playback started by the view"));
  // Opened, but no picture yet: still the spinner.
  EXPECT_EQ(view.phase(), VideoViewWithControls::Phase::Loading);
  // A quarter of the way through. The phase is checked with no wait in between, so the view has to
  // change inside the notification itself.
  player->show(card(QSize(320, 180)), 15'000, 60'000);
  EXPECT_EQ(view.phase(), VideoViewWithControls::Phase::Showing);
  EXPECT_FALSE(spinner->isVisibleTo(&view));
  shot = view.grab().toImage();
  EXPECT_EQ(shot.pixelColor(10, 10), QColor(Qt::white));

  // The button pauses and plays; the bar seeks; elsewhere hides the controls.
  click(view, view.playButtonRect().center());
  // The view had started playback, so the first click pauses and the second plays again.
  EXPECT_FALSE(player->value().playing);
  click(view, view.playButtonRect().center());
  EXPECT_TRUE(player->value().playing);
  const QRectF bar = view.progressRect();
  click(view, QPointF(bar.left() + bar.width() * 0.75, bar.center().y()));
  ASSERT_EQ(player->seeks.size(), 1);
  // Three quarters along the bar is 0.75 * 60'000 = 45'000 ms. The tolerance of 600 ms is a
  // hundredth of the duration and leaves room for rounding.
  EXPECT_NEAR(double(player->seeks.first()), 45'000, 600);
  click(view, QPointF(20, 20));
  EXPECT_FALSE(view.controlsShown());
}

TEST_F(VideoViewWithControlsTest, FailuresShowTheErrorView) {
  {
    auto player = scripted();
    VideoViewWithControls view(player);
    view.resize(320, 180);
    player->opened.fail(std::make_exception_ptr(AppError("the video could not be opened: (HTTP 404)")));
    ASSERT_TRUE(waitUntil([&] { return view.phase() == VideoViewWithControls::Phase::Failed; }, "the error view"));
    // The player's own message is kept for the owner to read, while the screen shows the general
    // text checked next.
    EXPECT_TRUE(view.errorMessage().contains(QStringLiteral("404")));
    EXPECT_EQ(textOfErrorView(view), QStringLiteral("Видео ашылмады"));
    EXPECT_FALSE(view.findChild<Spinner*>()->isVisibleTo(&view));
    EXPECT_EQ(player->playCalls, 0);
  }
  {
    // A failure after the start, with the owner's own error view.
    auto player = scripted();
    // Declared before the view because the builder captures it by reference; the view is then
    // destroyed first.
    QString told;
    VideoViewWithControls view(player, nullptr, [&told](const QString& message, QWidget* parent) {
      told = message;
      auto* label = new QLabel(QStringLiteral("own"), parent);
      label->setObjectName(QStringLiteral("OwnErrorView"));
      return label;
    });
    player->opened.complete();
    ASSERT_TRUE(waitUntil([&] { return player->playCalls > 0; }));
    // A picture first, so that the failure below strikes a view that is already showing.
    player->show(card(QSize(160, 90)), 0, 1'000);
    player->failed = QStringLiteral("the stream broke");
    player->tell();
    EXPECT_EQ(view.phase(), VideoViewWithControls::Phase::Failed);
    EXPECT_EQ(told, QStringLiteral("the stream broke"));
    EXPECT_NE(view.findChild<QLabel*>(QStringLiteral("OwnErrorView")), nullptr);
  }
  // Without a player at all.
  VideoViewWithControls none(nullptr);
  EXPECT_EQ(none.phase(), VideoViewWithControls::Phase::Failed);
}

TEST_F(VideoViewWithControlsTest, ThreeLooksInBothScriptsAndBothThemes) {
  AppTheme::registerBundledFonts(AppTheme::bundledFontFolder());
  // Two scripts by two themes make four rounds of three pictures. The suffix keeps the files
  // apart, as in "video_view_error_tote_dark.png".
  for (const bool tote : {false, true}) {
    runTask(settings->setUseToteScript(tote));
    for (const bool dark : {false, true}) {
      runTask(settings->setDarkMode(dark));
      const QString suffix = QStringLiteral("%1_%2").arg(tote ? "tote" : "cyrillic", dark ? "dark" : "light");
      SCOPED_TRACE(suffix.toStdString());
      // Never settled in the loop, which keeps this view on its spinner; TearDown ends it.
      auto loading = scripted();
      VideoViewWithControls placeholder(loading);
      if (tote) placeholder.setLayoutDirection(Qt::RightToLeft);
      placeholder.resize(480, 270);
      QImage shot = placeholder.grab().toImage();
      ASSERT_TRUE(shot.save(QDir(screenshotFolder()).filePath("video_view_placeholder_" + suffix + ".png")));
      // Black with the spinner's arc in the middle.
      EXPECT_EQ(shot.pixelColor(20, 20), QColor(Qt::black));

      auto showing = scripted();
      VideoViewWithControls framed(showing);
      if (tote) framed.setLayoutDirection(Qt::RightToLeft);
      framed.resize(480, 270);
      showing->opened.complete();
      ASSERT_TRUE(waitUntil([&] { return showing->playCalls > 0; }));
      // 83 of 245 seconds is about a third, so one end of the bar is filled and the other is not,
      // and the two samples below must differ.
      showing->show(card(QSize(480, 270)), 83'000, 245'000);
      shot = framed.grab().toImage();
      ASSERT_TRUE(shot.save(QDir(screenshotFolder()).filePath("video_view_frame_" + suffix + ".png")));
      EXPECT_EQ(shot.pixelColor(10, 10), QColor(Qt::white));
      // The filled part of the bar starts on the reading side.
      const QRectF bar = framed.progressRect();
      // Right to left, the filled end is the right one. Both samples lie 3 px inside the bar to
      // stay off its edges.
      const QColor leading = shot.pixelColor(int(tote ? bar.right() - 3 : bar.left() + 3), int(bar.center().y()));
      const QColor trailing = shot.pixelColor(int(tote ? bar.left() + 3 : bar.right() - 3), int(bar.center().y()));
      EXPECT_NE(leading, trailing);

      auto failing = scripted();
      VideoViewWithControls error(failing);
      error.resize(480, 270);
      failing->opened.fail(std::make_exception_ptr(AppError("no")));
      ASSERT_TRUE(waitUntil([&] { return error.phase() == VideoViewWithControls::Phase::Failed; }));
      const QString shown = textOfErrorView(error);
      EXPECT_EQ(shown.isEmpty(), false);
      // In Cyrillic the text must be exactly this one, in the other script anything else. An empty
      // string would pass as "anything else", hence the check before it.
      EXPECT_EQ(shown == QStringLiteral("Видео ашылмады"), !tote) << shown.toStdString();
      shot = error.grab().toImage();
      ASSERT_TRUE(shot.save(QDir(screenshotFolder()).filePath("video_view_error_" + suffix + ".png")));
      int light = 0;
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) light += qGray(shot.pixel(x, y)) > 128 ? 1 : 0;
      EXPECT_GT(light, 50) << "no text drawn";
    }
  }
}

TEST_F(VideoViewWithControlsTest, ARealStreamShowsItsPictureAndStopsAtItsEnd) {
  ASSERT_TRUE(mpvApi().loaded()) << mpvApi().error.toStdString();
  QTemporaryDir dir;
  const QByteArray clip = TestMedia::testPatternMp4(dir.path(), 320, 180, 800);
  ASSERT_FALSE(clip.isEmpty()) << TestMedia::kMissing;
  FakeService fake;
  fake.route("GET", "/v.mp4", fakeMedia(clip, "video/mp4"));
  MpvMediaPlayerBackend backend;
  VideoPlayerOptions options;
  options.caFile = FakeService::caCertificatePath();
  // mpv's null output discards the sound, so the test needs no audio device.
  options.audioOutput = QStringLiteral("null");
  std::shared_ptr<VideoController> player = backend.createVideoController(fake.url("/v.mp4"), options);
  {
    VideoViewWithControls view(player);
    view.resize(320, 180);
    ASSERT_TRUE(waitUntil([&] { return view.phase() == VideoViewWithControls::Phase::Showing; }, "the first picture"));
    ASSERT_TRUE(waitUntil([&] { return player->value().completed; }, "the end"));
    // A looping player would use this time to start again; the checks below want it still
    // completed and not playing.
    letEventsRun(200);
    EXPECT_TRUE(player->value().completed);
    EXPECT_FALSE(player->value().playing);
    const QImage shot = view.grab().toImage();
    // The test pattern's colours, not black.
    int coloured = 0;
    // Samples every eighth pixel of row 40, 40 in all, of which more than 10 must not be black.
    for (int x = 0; x < shot.width(); x += 8) coloured += shot.pixelColor(x, 40) != QColor(Qt::black) ? 1 : 0;
    EXPECT_GT(coloured, 10);
  }
  runTask(player->dispose());
}

// Counts the paints of a view.
class Paints final : public QObject {
 public:
  // Qt removes a filter when its object is destroyed, so there is nothing to undo.
  explicit Paints(QWidget* view) { view->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    // False lets the event go on to the view, which still paints as usual.
    return false;
  }
};

TEST_F(VideoViewWithControlsTest, OneRealPlayerShowsInTwoViewsAndTheOneLeftGoesOn) {
  ASSERT_TRUE(mpvApi().loaded()) << mpvApi().error.toStdString();
  QTemporaryDir dir;
  const QByteArray clip = TestMedia::testPatternMp4(dir.path(), 320, 180, 4'000);
  ASSERT_FALSE(clip.isEmpty()) << TestMedia::kMissing;
  FakeService fake;
  fake.route("GET", "/v.mp4", fakeMedia(clip, "video/mp4"));
  MpvMediaPlayerBackend backend;
  VideoPlayerOptions options;
  options.caFile = FakeService::caCertificatePath();
  options.audioOutput = QStringLiteral("null");
  std::shared_ptr<VideoController> player = backend.createVideoController(fake.url("/v.mp4"), options);
  {
    // The watch screen's surface, then a card's view that opens and starts
    // the same player.
    auto surface = std::make_unique<NativeVideoSurface>(player, NativeVideoSurface::Actions{});
    surface->resize(320, 180);
    // Unlike the scripted tests, this one shows its widgets: Qt sends no paint events to hidden
    // ones, and the counts below depend on them.
    surface->show();
    VideoViewWithControls card(player);
    card.resize(320, 180);
    card.show();
    Paints cardPaints(&card);
    ASSERT_TRUE(waitUntil([&] { return card.phase() == VideoViewWithControls::Phase::Showing; }, "the first picture"));
    EXPECT_EQ(player->subscriberCount(), 2);
    // Both follow the pictures as they come.
    const int surfaceBefore = surface->paintCount();
    const int cardBefore = cardPaints.count;
    ASSERT_TRUE(
        waitUntil([&] { return surface->paintCount() > surfaceBefore + 2 && cardPaints.count > cardBefore + 2; },
                  "new pictures in both views"));
    // The surface goes; the card goes on following the player.
    surface.reset();
    // Checked straight after the reset: the surface has to unsubscribe in its destructor, not in a
    // later event.
    EXPECT_EQ(player->subscriberCount(), 1);
    const int cardLeft = cardPaints.count;
    ASSERT_TRUE(waitUntil([&] { return cardPaints.count > cardLeft + 2; }, "new pictures in the view left"));
    EXPECT_TRUE(player->isPlaying());
  }
  // With both views gone no follower may remain, and only then is the player disposed of.
  EXPECT_EQ(player->subscriberCount(), 0);
  runTask(player->dispose());
}

}  // namespace
}  // namespace maralen::testing
