// The page-turn sound with players that record their steps, that fail, and
// the media library itself with its audio output switched to null.
#include "services/page_turn_sound_service.h"

#include "platform/media_player.h"
#include "platform/mpv_library.h"
#include "support/coro_helpers.h"
#include "support/recording_media_player.h"
#include "utils/app_error.h"

#include <QDir>

#include <gtest/gtest.h>

using maralen::MediaPlayer;
using maralen::MediaPlayerOptions;
using maralen::PageTurnSoundService;
using maralen::testing::RecordingMediaPlayer;
using maralen::testing::runTask;
using maralen::testing::waitUntil;

namespace {

// Fails the steps named in `failing`.
class FailingPlayer final : public MediaPlayer {
 public:
  // The list is copied here, so each player keeps the failures it was built with. The log is
  // shared, so the test can still read it once a service owns the player.
  FailingPlayer(QStringList failing, std::shared_ptr<QStringList> log) : failing_(failing), log_(std::move(log)) {}
  QCoro::Task<void> stop() override { return step(QStringLiteral("stop")); }
  QCoro::Task<void> load(QString) override { return step(QStringLiteral("load")); }
  // Not a coroutine, so this failure is thrown straight at the caller, while those from step()
  // arrive through the awaited task.
  void setVolume(double) override {
    log_->append(QStringLiteral("volume"));
    if (failing_.contains(QStringLiteral("volume"))) throw maralen::AppError("volume failed");
  }
  QCoro::Task<void> pause() override { return step(QStringLiteral("pause")); }
  QCoro::Task<void> seek(qint64) override { return step(QStringLiteral("seek")); }
  QCoro::Task<void> play() override { return step(QStringLiteral("play")); }
  QCoro::Task<void> dispose() override { return step(QStringLiteral("dispose")); }

 private:
  // Logs before it throws, so a failed attempt is counted too.
  QCoro::Task<void> step(QString name) {
    log_->append(name);
    if (failing_.contains(name)) throw maralen::AppError(name + QStringLiteral(" failed"));
    co_return;
  }
  QStringList failing_;
  std::shared_ptr<QStringList> log_;
};

}  // namespace

// Ten calls have to collapse into one load and one restart, so the whole log is compared, not just
// the last step.
TEST(PageTurnSoundService, QuickPlaysRestartTheSoundOnceFromItsStart) {
  auto log = std::make_shared<QStringList>();
  int made = 0;
  bool focus = true;
  PageTurnSoundService sound([log, &made, &focus](const MediaPlayerOptions& options) {
    ++made;
    focus = options.takeAudioFocus;
    return std::make_unique<RecordingMediaPlayer>(log);
  });
  // The tasks are collected first so that all ten calls are made before one is awaited to its end.
  std::vector<QCoro::Task<void>> plays;
  for (int i = 0; i < 10; ++i) plays.push_back(sound.play());
  for (auto& play : plays) runTask(std::move(play));
  EXPECT_EQ(made, 1);
  EXPECT_FALSE(focus) << "the sound never takes the audio over";
  // The volume follows the load and is set once; pausing and seeking to 0 before playing is what
  // makes the sound start over.
  EXPECT_EQ(*log, (QStringList{"load page_turn.wav", "volume 0.55", "pause", "seek 0", "play"}));

  // A stop makes a queued play give up.
  log->clear();
  // Stop is called while the play is still pending. One pause and neither seek nor play may reach
  // the player.
  auto play = sound.play();
  auto stop = sound.stop();
  runTask(std::move(play));
  runTask(std::move(stop));
  EXPECT_EQ(*log, QStringList{"pause"});

  // A second dispose must not reach the player, and a play after it must add nothing to the log.
  runTask(sound.dispose());
  runTask(sound.dispose());
  runTask(sound.play());
  EXPECT_EQ(log->count("dispose"), 1);
  EXPECT_EQ(log->last(), QStringLiteral("dispose"));
  EXPECT_TRUE(sound.isDisposed());
}

// Runs three services whose load, playback or player creation fails. runTask rethrows what a task
// throws, so a leaked error would end the test.
TEST(PageTurnSoundService, FailuresStaySilentAndALoadIsTriedAgain) {
  auto log = std::make_shared<QStringList>();
  QStringList failing{"load"};
  PageTurnSoundService sound(
      [log, &failing](const MediaPlayerOptions&) { return std::make_unique<FailingPlayer>(failing, log); });
  runTask(sound.prepare());
  EXPECT_FALSE(sound.isReady());
  // A failed load is not held on to, which leaves the next prepare() free to start another.
  EXPECT_FALSE(sound.hasLoad());
  runTask(sound.play());  // nothing reaches the caller
  EXPECT_FALSE(log->contains("play"));

  // The player made first keeps failing; the next load tries again with it.
  const qsizetype tries = log->count("load");
  // The play above may have tried a load too, so the count is compared with the one taken just
  // before.
  runTask(sound.prepare());
  EXPECT_EQ(log->count("load"), tries + 1);

  PageTurnSoundService shaky([log](const MediaPlayerOptions&) {
    return std::make_unique<FailingPlayer>(QStringList{"play", "dispose"}, log);
  });
  log->clear();
  runTask(shaky.prepare());
  EXPECT_TRUE(shaky.isReady());
  runTask(shaky.play());
  runTask(shaky.dispose());
  // The failed play does not keep dispose from reaching the player.
  EXPECT_EQ(*log, (QStringList{"load", "volume", "pause", "seek", "play", "dispose"}));

  // The return type is spelled out because a lambda that only throws would be deduced to return
  // void.
  PageTurnSoundService noPlayer(
      [](const MediaPlayerOptions&) -> std::unique_ptr<MediaPlayer> { throw maralen::AppError("no audio"); });
  runTask(noPlayer.prepare());
  runTask(noPlayer.play());
  EXPECT_FALSE(noPlayer.isReady());
}

TEST(PageTurnSoundService, PlaysTheBuiltInAssetThroughTheMediaLibrary) {
  const QString data = QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath("data");
  const QString asset = QDir(data).filePath(PageTurnSoundService::kAsset);
  ASSERT_TRUE(QFileInfo::exists(asset)) << asset.toStdString();
  ASSERT_TRUE(maralen::mpvApi().loaded()) << maralen::mpvApi().error.toStdString();
  // Borrowed from the service that owns the player, and set again whenever `quiet` makes another,
  // so it is read only before `sound` is disposed.
  MediaPlayer* player = nullptr;
  auto quiet = [&player](const MediaPlayerOptions& options) {
    // Only the output changes; the service's other options go through as given.
    MediaPlayerOptions null = options;
    null.audioOutput = QStringLiteral("null");
    auto made = maralen::createMpvMediaPlayer(null);
    player = made.get();
    return made;
  };
  PageTurnSoundService sound(quiet, asset);
  runTask(sound.prepare());
  ASSERT_TRUE(sound.isReady());
  ASSERT_NE(player, nullptr);
  auto property = [&player](const char* name) { return maralen::mpvMediaPlayerProperty(*player, name); };
  EXPECT_EQ(property("pause"), QStringLiteral("yes"));
  // The service's 0.55 is 55 on mpv's percent scale.
  EXPECT_EQ(property("volume").toDouble(), 55.0);
  runTask(sound.play());
  EXPECT_EQ(property("pause"), QStringLiteral("no"));
  // mpv opens files asynchronously, so the path is polled instead of read once.
  ASSERT_TRUE(waitUntil([&] { return property("path").endsWith("page_turn.wav"); }, "the file opens"));
  runTask(sound.stop());
  EXPECT_EQ(property("pause"), QStringLiteral("yes"));
  runTask(sound.dispose());

  // A missing asset is a failure of the player, and only silence for the
  // sound.
  auto bare = maralen::createMpvMediaPlayer(MediaPlayerOptions{.takeAudioFocus = false, .audioOutput = "null"});
  EXPECT_THROW(runTask(bare->load(QDir::temp().filePath("assets/sounds/none.wav"))), maralen::AppError);
  PageTurnSoundService missing(quiet, QDir::temp().filePath("assets/sounds/none.wav"));
  runTask(missing.prepare());
  EXPECT_FALSE(missing.isReady());
  runTask(missing.dispose());
}
