// The page-turn sound with players that record their steps, that fail, and
// the media library itself with its audio output switched to null.
#include "services/page_turn_sound_service.h"

#include "platform/media_player.h"
#include "support/coro_helpers.h"
#include "utils/app_error.h"

#include <QDir>

#include <gtest/gtest.h>

#include <clocale>

using maralen::MediaPlayer;
using maralen::NullMediaPlayer;
using maralen::PageTurnSoundService;
using maralen::testing::runTask;
using maralen::testing::waitUntil;

namespace {

// Fails the steps named in `failing`.
class FailingPlayer final : public MediaPlayer {
 public:
  FailingPlayer(QStringList failing, std::shared_ptr<QStringList> log) : failing_(failing), log_(std::move(log)) {}
  QCoro::Task<void> setAsset(const QString&, bool) override { return step(QStringLiteral("asset")); }
  QCoro::Task<void> setVolume(double) override { return step(QStringLiteral("volume")); }
  QCoro::Task<void> pause() override { return step(QStringLiteral("pause")); }
  QCoro::Task<void> seek(qint64) override { return step(QStringLiteral("seek")); }
  QCoro::Task<void> play() override { return step(QStringLiteral("play")); }
  QCoro::Task<void> dispose() override { return step(QStringLiteral("dispose")); }

 private:
  QCoro::Task<void> step(QString name) {
    log_->append(name);
    if (failing_.contains(name)) throw maralen::AppError(name + QStringLiteral(" failed"));
    co_return;
  }
  QStringList failing_;
  std::shared_ptr<QStringList> log_;
};

}  // namespace

TEST(PageTurnSoundService, QuickPlaysRestartTheSoundOnceFromItsStart) {
  auto log = std::make_shared<QStringList>();
  int made = 0;
  PageTurnSoundService sound([log, &made] {
    ++made;
    return std::make_unique<NullMediaPlayer>(log);
  });
  std::vector<QCoro::Task<void>> plays;
  for (int i = 0; i < 10; ++i) plays.push_back(sound.play());
  for (auto& play : plays) runTask(std::move(play));
  EXPECT_EQ(made, 1);
  EXPECT_EQ(*log, (QStringList{"asset assets/sounds/page_turn.wav preload", "volume 0.55", "pause", "seek 0", "play"}));

  // A stop makes a queued play give up.
  log->clear();
  auto play = sound.play();
  auto stop = sound.stop();
  runTask(std::move(play));
  runTask(std::move(stop));
  EXPECT_EQ(*log, QStringList{"pause"});

  runTask(sound.dispose());
  runTask(sound.dispose());
  runTask(sound.play());
  EXPECT_EQ(log->count("dispose"), 1);
  EXPECT_EQ(log->last(), QStringLiteral("dispose"));
  EXPECT_TRUE(sound.isDisposed());
}

TEST(PageTurnSoundService, FailuresStaySilentAndALoadIsTriedAgain) {
  auto log = std::make_shared<QStringList>();
  QStringList failing{"asset"};
  PageTurnSoundService sound([log, &failing] { return std::make_unique<FailingPlayer>(failing, log); });
  runTask(sound.prepare());
  EXPECT_FALSE(sound.isReady());
  EXPECT_FALSE(sound.hasLoad());
  runTask(sound.play());  // nothing reaches the caller
  EXPECT_FALSE(log->contains("play"));

  // The player made first keeps failing; the next load tries again with it.
  const qsizetype tries = log->count("asset");
  runTask(sound.prepare());
  EXPECT_EQ(log->count("asset"), tries + 1);

  PageTurnSoundService shaky([log] { return std::make_unique<FailingPlayer>(QStringList{"play", "dispose"}, log); });
  log->clear();
  runTask(shaky.prepare());
  EXPECT_TRUE(shaky.isReady());
  runTask(shaky.play());
  runTask(shaky.dispose());
  EXPECT_EQ(*log, (QStringList{"asset", "volume", "pause", "seek", "play", "dispose"}));

  PageTurnSoundService noPlayer([]() -> std::unique_ptr<MediaPlayer> { throw maralen::AppError("no audio"); });
  runTask(noPlayer.prepare());
  runTask(noPlayer.play());
  EXPECT_FALSE(noPlayer.isReady());
}

TEST(PageTurnSoundService, PlaysTheBuiltInAssetThroughTheMediaLibrary) {
  QString why;
  ASSERT_TRUE(maralen::MpvMediaPlayer::libraryAvailable(&why)) << why.toStdString() << " (install libmpv2)";
  std::setlocale(LC_NUMERIC, "C");
  const QString data = QDir(qEnvironmentVariable("MARALEN_BIN_DIR")).filePath("data");
  ASSERT_TRUE(QFileInfo::exists(QDir(data).filePath(PageTurnSoundService::kAsset))) << data.toStdString();
  maralen::MpvMediaPlayer* player = nullptr;
  PageTurnSoundService sound([&player, data] {
    auto made = std::make_unique<maralen::MpvMediaPlayer>(data, std::map<QString, QString>{{"ao", "null"}});
    player = made.get();
    return made;
  });
  runTask(sound.prepare());
  ASSERT_TRUE(sound.isReady());
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->property("pause"), QStringLiteral("yes"));
  EXPECT_EQ(player->property("volume").toDouble(), 55.0);
  runTask(sound.play());
  EXPECT_EQ(player->property("pause"), QStringLiteral("no"));
  ASSERT_TRUE(waitUntil([&] { return player->property("path").endsWith("page_turn.wav"); }, "the file opens"));
  runTask(sound.stop());
  EXPECT_EQ(player->property("pause"), QStringLiteral("yes"));
  runTask(sound.dispose());

  // A missing asset is a failure of the player, and only silence for the
  // sound.
  maralen::MpvMediaPlayer bare(QDir::tempPath(), {{"ao", "null"}});
  EXPECT_THROW(runTask(bare.setAsset("assets/sounds/none.wav", true)), maralen::AppError);
}
