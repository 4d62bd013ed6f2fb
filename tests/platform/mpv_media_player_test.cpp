// The libmpv engine behind the video views, for real: a clip made by ffmpeg
// is served by the fake service over HTTPS (the engine checks the test CA)
// and played with no audio output; its picture comes out of the software
// renderer. Broken and refused addresses fail their start-up clearly.
// Several followers hear one player, each until it goes.
#include "platform/mpv_media_player.h"

#include "support/coro_helpers.h"
#include "support/fake_service.h"
#include "support/test_media.h"
#include "utils/app_error.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// What ffmpeg makes of a generated `source` with `codec`, as `name` in
// `dir`; empty when it cannot.
QByteArray made(const QTemporaryDir& dir, const QString& name, const QString& source, const QStringList& codec) {
  const QString path = dir.filePath(name);
  QProcess ffmpeg;
  ffmpeg.start("/usr/bin/ffmpeg",
               QStringList{"-loglevel", "error", "-y", "-f", "lavfi", "-i", source} + codec + QStringList{path});
  if (!ffmpeg.waitForFinished(60'000) || ffmpeg.exitCode() != 0) return {};
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class MpvMediaPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MpvMediaPlayerBackend::isAvailable())
        << "libmpv could not be loaded (install libmpv2): " << MpvMediaPlayerBackend::loadError().toStdString();
    backend.setOption("ao", "null");
    backend.setOption("tls-ca-file", FakeService::caCertificatePath());
  }

  // A controller for one second of a flat colour, 320 x 180, served by the
  // fake service; null when ffmpeg could not make it.
  std::shared_ptr<VideoController> servedClip() {
    const QByteArray bytes =
        made(media, "clip.mp4", "color=c=0x2050A0:s=320x180:d=1", {"-c:v", "mpeg4", "-pix_fmt", "yuv420p"});
    if (bytes.isEmpty()) {
      ADD_FAILURE() << "ffmpeg could not make the clip (install ffmpeg)";
      return nullptr;
    }
    fake.route("GET", "/media/clip.mp4", FakeAnswer::text(bytes, "video/mp4"));
    return backend.createVideoController(fake.url("/media/clip.mp4"));
  }

  QTemporaryDir media;
  FakeService fake;
  MpvMediaPlayerBackend backend;
};

TEST_F(MpvMediaPlayerTest, AServedClipOpensPlaysAndShowsItsPicture) {
  std::shared_ptr<VideoController> controller = servedClip();
  ASSERT_NE(controller, nullptr);
  int changes = 0;
  const VideoController::Subscription subscription = controller->subscribe([&changes] { ++changes; });
  runTask(controller->initialize());
  EXPECT_TRUE(controller->isInitialized());
  EXPECT_NEAR(controller->aspectRatio(), 320.0 / 180.0, 0.01);
  EXPECT_FALSE(controller->isPlaying());
  controller->play();
  EXPECT_TRUE(controller->isPlaying());
  ASSERT_TRUE(waitUntil([&] { return !controller->currentFrame().isNull(); }, "a picture"));
  const QImage frame = controller->currentFrame();
  EXPECT_NEAR(frame.width() / double(frame.height()), 320.0 / 180.0, 0.02);
  const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
  EXPECT_NEAR(centre.red(), 0x20, 12);
  EXPECT_NEAR(centre.green(), 0x50, 12);
  EXPECT_NEAR(centre.blue(), 0xA0, 12);
  EXPECT_GT(changes, 0);
  controller->pause();
  EXPECT_FALSE(controller->isPlaying());
  runTask(controller->dispose());
}

TEST_F(MpvMediaPlayerTest, MissingAndRefusedAddressesFailTheirStartUp) {
  fake.route("GET", "/media/gone.mp4", FakeAnswer::json(Json{{"error", "gone"}}, 404));
  const QUrl addresses[] = {fake.url("/media/gone.mp4"), QUrl("file:///etc/hostname"),
                            QUrl("concat:https://x.invalid/a|b")};
  for (const QUrl& address : addresses) {
    std::shared_ptr<VideoController> controller = backend.createVideoController(address);
    EXPECT_THROW(runTask(controller->initialize()), AppError) << address.toString().toStdString();
    EXPECT_FALSE(controller->isInitialized());
    runTask(controller->dispose());
  }
}

// The engine starts on the controller's queue, away from the UI thread: a
// controller let go while it starts fails its start, and no call after
// reaches the engine.
TEST_F(MpvMediaPlayerTest, AVideoClosedWhileItStartsFailsItsStart) {
  std::shared_ptr<VideoController> controller = servedClip();
  ASSERT_NE(controller, nullptr);
  QCoro::Task<void> starting = controller->initialize();
  EXPECT_FALSE(controller->isInitialized()) << "the start waits for the engine's queue";
  runTask(controller->dispose());
  try {
    runTask(starting);
    ADD_FAILURE() << "a closed video opened";
  } catch (const AppError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("the video was closed"))) << e.message().toStdString();
  }
  EXPECT_FALSE(controller->isInitialized());
  controller->play();
  runTask(controller->seek(500));
  EXPECT_FALSE(controller->isPlaying());
  EXPECT_TRUE(controller->currentFrame().isNull());
}

// A stream without pictures is open once loaded, at 0 x 0.
TEST_F(MpvMediaPlayerTest, AServedSoundOpensWithoutAPicture) {
  const QByteArray tone = made(media, "tone.m4a", "sine=frequency=440:duration=1", {"-c:a", "aac"});
  ASSERT_FALSE(tone.isEmpty()) << "ffmpeg could not make the tone";
  fake.route("GET", "/media/tone.m4a", FakeAnswer::text(tone, "audio/mp4"));
  std::shared_ptr<VideoController> controller = backend.createVideoController(fake.url("/media/tone.m4a"));
  runTask(controller->initialize());
  EXPECT_TRUE(controller->isInitialized());
  EXPECT_EQ(controller->value().size, QSize(0, 0));
  controller->play();
  EXPECT_TRUE(controller->isPlaying());
  ASSERT_TRUE(waitUntil([&] { return controller->value().positionMs > 0; }, "the sound to play on"));
  runTask(controller->dispose());
}

TEST_F(MpvMediaPlayerTest, SeveralFollowersHearOnePlayerEachUntilItGoes) {
  QTemporaryDir dir;
  const QByteArray bytes = TestMedia::testPatternMp4(dir.path(), 320, 180, 4'000);
  ASSERT_FALSE(bytes.isEmpty()) << TestMedia::kMissing;
  fake.route("GET", "/media/pattern.mp4", FakeAnswer::text(bytes, "video/mp4"));
  std::shared_ptr<VideoController> player = backend.createVideoController(fake.url("/media/pattern.mp4"));
  // A card holds a subscription; a watch screen follows as an object.
  QStringList told;
  int card = 0;
  int watch = 0;
  VideoController::Subscription cardSubscription = player->subscribe([&] {
    ++card;
    told << "card";
  });
  auto watchScreen = std::make_unique<QObject>();
  player->follow(watchScreen.get(), [&] {
    ++watch;
    told << "watch";
  });
  EXPECT_EQ(player->subscriberCount(), 2);
  runTask(player->initialize());
  player->play();
  ASSERT_TRUE(waitUntil([&] { return !player->currentFrame().isNull() && card > 3; }, "pictures"));
  // Each notice reaches both, in the order they came.
  EXPECT_EQ(card, watch);
  for (qsizetype i = 0; i + 1 < told.size(); i += 2)
    ASSERT_EQ(told.mid(i, 2), QStringList({"card", "watch"})) << "notice " << i / 2;

  // The watch screen goes; the card goes on hearing.
  watchScreen.reset();
  EXPECT_EQ(player->subscriberCount(), 1);
  const int watchHeard = watch;
  const int cardHeard = card;
  ASSERT_TRUE(waitUntil([&] { return card > cardHeard + 3; }, "more notices for the card"));
  EXPECT_EQ(watch, watchHeard);

  // A lesson view joins while it plays; the card leaves.
  int lesson = 0;
  VideoController::Subscription lessonSubscription = player->subscribe([&] { ++lesson; });
  cardSubscription.reset();
  EXPECT_FALSE(cardSubscription.isActive());
  const int cardLeft = card;
  ASSERT_TRUE(waitUntil([&] { return lesson > 3; }, "notices for the lesson view"));
  EXPECT_EQ(card, cardLeft);
  EXPECT_EQ(player->subscriberCount(), 1);

  // Once disposed it tells nobody, and takes nobody on.
  runTask(player->dispose());
  EXPECT_EQ(player->subscriberCount(), 0);
  const VideoController::Subscription late = player->subscribe([&] { ++lesson; });
  EXPECT_FALSE(late.isActive());
  EXPECT_EQ(player->subscriberCount(), 0);
}

}  // namespace
}  // namespace maralen::testing
