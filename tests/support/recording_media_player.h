/*
 * Stands in for a real player by turning each call into one text entry in a shared log. The
 * coroutine methods go through step(), while setVolume appends directly as it is not a coroutine.
 */
#pragma once

#include "platform/media_player.h"

#include <QFileInfo>
#include <QStringList>

#include <memory>

namespace maralen::testing {

// A player that plays nothing and records what it was asked, in order
// ("load page_turn.wav", "volume 0.55", "pause", "seek 0", "play", "stop",
// "dispose").
class RecordingMediaPlayer final : public MediaPlayer {
 public:
  // The default argument is evaluated per construction, so players get separate logs unless a test
  // passes one log to several to see their calls interleaved.
  explicit RecordingMediaPlayer(std::shared_ptr<QStringList> log = std::make_shared<QStringList>())
      : log_(std::move(log)) {}

  QCoro::Task<void> stop() override { return step(QStringLiteral("stop")); }
  QCoro::Task<void> load(QString path) override { return step(QStringLiteral("load ") + QFileInfo(path).fileName()); }
  void setVolume(double volume) override { log_->append(QStringLiteral("volume %1").arg(volume)); }
  QCoro::Task<void> play() override { return step(QStringLiteral("play")); }
  QCoro::Task<void> pause() override { return step(QStringLiteral("pause")); }
  QCoro::Task<void> seek(qint64 positionMs) override { return step(QStringLiteral("seek %1").arg(positionMs)); }
  QCoro::Task<void> dispose() override { return step(QStringLiteral("dispose")); }

  const std::shared_ptr<QStringList>& log() const { return log_; }

 private:
  // QCoro tasks start eagerly, so the entry is logged at the call, even before the caller awaits
  // it.
  QCoro::Task<void> step(QString entry) {
    log_->append(entry);
    co_return;
  }
  std::shared_ptr<QStringList> log_;
};

}  // namespace maralen::testing
