#pragma once

#include "platform/media_player.h"
#include "utils/clock.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

namespace maralen::testing {

// How a ClockedMediaPlayer behaves.
struct ClockedPlayerScript {
  qint64 reportEveryMs = 50;
  // The next this many play() calls fail.
  int failingPlays = 0;
  // open() and load() refuse every file.
  bool refuseFiles = false;
  // Where the calls are logged; it outlives the player.
  std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
};

// A media player without an engine whose playback runs on the current
// clock (the test's virtual clock): it opens PCM WAV files, reads their
// length from the header, reports a position every `reportEveryMs` while it
// plays and completes at the file's end. Every call is logged.
class ClockedMediaPlayer final : public MediaPlayer {
 public:
  using Script = ClockedPlayerScript;

  ClockedMediaPlayer() : ClockedMediaPlayer(Script()) {}
  explicit ClockedMediaPlayer(Script script);
  ~ClockedMediaPlayer() override;

  QCoro::Task<void> stop() override;
  QCoro::Task<void> load(QString path) override;
  QCoro::Task<void> open(QString path) override;
  void setVolume(double volume) override;
  QCoro::Task<void> play() override;
  QCoro::Task<void> pause() override;
  QCoro::Task<void> seek(qint64 positionMs) override;
  QCoro::Task<void> dispose() override;
  MediaPlayerState state() const override { return state_; }
  void setEvents(MediaPlayerEvents events) override { events_ = std::move(events); }

  const QStringList& calls() const { return *script_.log; }
  qint64 positionMs() const { return positionMs_; }
  qint64 durationMs() const { return durationMs_; }
  double volume() const { return volume_; }
  bool isDisposed() const { return disposed_; }
  bool hasListeners() const { return bool(events_.onState) || bool(events_.onPosition); }
  Script& script() { return script_; }

  // The length of a PCM WAV file, or -1 when it is not one.
  static qint64 wavDurationMs(const QByteArray& bytes);
  // `ms` of a quiet 440 Hz tone, mono 16-bit at 8 kHz.
  static QByteArray makeWav(qint64 ms);

 private:
  void tick();
  void setState(bool playing, MediaProcessingState processing);
  void readFile(const QString& path);

  Script script_;
  MediaPlayerEvents events_;
  MediaPlayerState state_;
  std::unique_ptr<PeriodicTimer> timer_;
  qint64 positionMs_ = 0;
  qint64 durationMs_ = 0;
  double volume_ = 1.0;
  bool disposed_ = false;
};

// Makes ClockedMediaPlayers and keeps a view of the last one made (valid
// while its owner keeps it); the calls of all of them go to one log.
struct ClockedPlayerFactory {
  ClockedMediaPlayer::Script script;
  ClockedMediaPlayer* last = nullptr;
  int made = 0;
  const QStringList& calls() const { return *script.log; }
  MediaPlayerFactory factory() {
    return [this](const MediaPlayerOptions&) -> std::unique_ptr<MediaPlayer> {
      auto player = std::make_unique<ClockedMediaPlayer>(script);
      last = player.get();
      ++made;
      return player;
    };
  }
};

}  // namespace maralen::testing
