// The navigation sound on libmpv with its null audio output: one sound for
// quick repeated taps, nothing after disposal, no failure ever reported.
#include "services/navigation_sound_service.h"

#include "support/coro_helpers.h"
#include "support/gate.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace maralen::testing {
namespace {

// The real player, with a record of what it was asked.
class RecordingPlayer final : public MediaPlayer {
 public:
  // A stop waits at `stopGate` while one is set: the engine may answer
  // before its caller even waits, and a play would then run straight on.
  RecordingPlayer(std::unique_ptr<MediaPlayer> real, QStringList* calls, std::shared_ptr<Gate>* stopGate)
      : real_(std::move(real)), calls_(calls), stopGate_(stopGate) {}
  // The gate is read through the pointer on each call, so a test can set one after the player was
  // made. The local copy shares ownership, which keeps the gate alive for a suspended stop even if
  // the fixture lets go of its own.
  QCoro::Task<void> stop() override {
    *calls_ << QStringLiteral("stop");
    if (const std::shared_ptr<Gate> gate = *stopGate_) co_await gate->wait();
    auto doing = real_->stop();
    co_await doing;
  }
  QCoro::Task<void> load(QString path) override {
    *calls_ << QStringLiteral("load ") + QFileInfo(path).fileName();
    auto doing = real_->load(path);
    co_await doing;
  }
  void setVolume(double volume) override {
    *calls_ << QStringLiteral("volume %1").arg(volume);
    real_->setVolume(volume);
  }
  QCoro::Task<void> play() override {
    *calls_ << QStringLiteral("play");
    auto doing = real_->play();
    co_await doing;
  }
  QCoro::Task<void> pause() override {
    *calls_ << QStringLiteral("pause");
    auto doing = real_->pause();
    co_await doing;
  }
  QCoro::Task<void> seek(qint64 positionMs) override {
    *calls_ << QStringLiteral("seek %1").arg(positionMs);
    auto doing = real_->seek(positionMs);
    co_await doing;
  }
  QCoro::Task<void> dispose() override {
    *calls_ << QStringLiteral("dispose");
    auto doing = real_->dispose();
    co_await doing;
  }

 private:
  std::unique_ptr<MediaPlayer> real_;
  // Both plain pointers lead to members of the fixture. They stay valid because the service, and
  // the player with it, is a local of the test body and is destroyed before the fixture.
  QStringList* calls_;
  std::shared_ptr<Gate>* stopGate_;
};

class NavigationSoundTest : public ::testing::Test {
 protected:
  NavigationSoundService make(const QString& asset) {
    return NavigationSoundService(
        [this](const MediaPlayerOptions& options) {
          EXPECT_FALSE(options.takeAudioFocus);
          MediaPlayerOptions quiet = options;
          quiet.audioOutput = QStringLiteral("null");
          // Counting in the factory shows whether the service builds a new player for a later
          // sound or keeps the one it has.
          ++made;
          return std::make_unique<RecordingPlayer>(createMpvMediaPlayer(quiet), &calls, &stopGate);
        },
        asset);
  }
  static QString asset() {
    return QDir(qEnvironmentVariable("MARALEN_BIN_DIR"))
        .filePath(QStringLiteral("data/assets/sounds/navigation_glass.wav"));
  }
  QStringList calls;
  int made = 0;
  std::shared_ptr<Gate> stopGate;
};

TEST_F(NavigationSoundTest, QuickTapsPlayOnceAndDisposalEndsIt) {
  ASSERT_TRUE(QFileInfo::exists(asset())) << asset().toStdString();
  NavigationSoundService sound = make(asset());
  // The three calls are made before any task is run to its end, so the second and third find the
  // first still under way.
  auto first = sound.play();
  auto second = sound.play();
  auto third = sound.play();
  EXPECT_TRUE(sound.isPlaying());
  runTask(first);
  runTask(second);
  runTask(third);
  EXPECT_FALSE(sound.isPlaying());
  // One sequence for three taps: the later two added no calls at all.
  EXPECT_EQ(calls, QStringList({"stop", "load navigation_glass.wav", "volume 0.45", "play"}));

  runTask(sound.play());
  EXPECT_EQ(calls.count(QStringLiteral("play")), 2);
  EXPECT_EQ(made, 1) << "one player for the service's life";

  // Disposal while a play is starting: the play stops where it is.
  stopGate = std::make_shared<Gate>();
  auto late = sound.play();
  // The play must already be held inside its stop here. Otherwise the disposal below would not
  // meet a half-started play.
  ASSERT_EQ(stopGate->waiting(), 1);
  // Disposal begins before the gate opens, so the held play wakes up in a service that is already
  // being disposed.
  auto disposing = sound.dispose();
  stopGate->open();
  runTask(disposing);
  runTask(late);
  stopGate.reset();
  EXPECT_EQ(calls.count(QStringLiteral("play")), 2);
  EXPECT_TRUE(calls.contains(QStringLiteral("dispose")));
  runTask(sound.play());
  // Two finished plays and the held one make three stops; the play after disposal never reaches
  // the player.
  EXPECT_EQ(calls.count(QStringLiteral("stop")), 3);
}

TEST_F(NavigationSoundTest, AMissingSoundOrEngineIsNeverReported) {
  NavigationSoundService missingFile = make(QStringLiteral("/nonexistent/navigation_glass.wav"));
  EXPECT_NO_THROW(runTask(missingFile.play()));
  EXPECT_FALSE(missingFile.isPlaying());
  // This factory throws instead of returning a player, so the failure comes before there is
  // anything to load, and hasPlayer() stays false.
  NavigationSoundService noEngine(
      [](const MediaPlayerOptions&) -> std::unique_ptr<MediaPlayer> { throw MediaPlayerError("no engine"); }, asset());
  EXPECT_NO_THROW(runTask(noEngine.play()));
  EXPECT_FALSE(noEngine.isPlaying());
  EXPECT_FALSE(noEngine.hasPlayer());
  runTask(missingFile.dispose());
}

}  // namespace
}  // namespace maralen::testing
