#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>

namespace maralen {

// An audio player. Every step may fail (the media library is missing, the
// file cannot be opened); callers decide whether that matters.
class MediaPlayer {
 public:
  virtual ~MediaPlayer();

  // A built-in asset, named by its path under the data folder
  // ("assets/sounds/page_turn.wav"). With `preload` the file is opened and
  // held paused at its start.
  virtual QCoro::Task<void> setAsset(const QString& assetPath, bool preload) = 0;
  // 0 silent to 1 full.
  virtual QCoro::Task<void> setVolume(double volume) = 0;
  virtual QCoro::Task<void> pause() = 0;
  virtual QCoro::Task<void> seek(qint64 positionMs) = 0;
  // Starts playing and returns without waiting for the end.
  virtual QCoro::Task<void> play() = 0;
  virtual QCoro::Task<void> dispose() = 0;
};

using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>()>;

// Players on libmpv, loaded at run time from LIBMPV_LIBRARY_PATH or by the
// usual library names. They play sounds only, never take the system's media
// keys or ask to be its active player, and read no configuration or scripts.
class MpvMediaPlayer final : public MediaPlayer {
 public:
  // `assetRoot` is the folder that asset paths are under (the data folder
  // beside the program when empty); `options` go to the library as they
  // stand (tests pass ao=null).
  explicit MpvMediaPlayer(QString assetRoot = {}, std::map<QString, QString> options = {});
  ~MpvMediaPlayer() override;

  QCoro::Task<void> setAsset(const QString& assetPath, bool preload) override;
  QCoro::Task<void> setVolume(double volume) override;
  QCoro::Task<void> pause() override;
  QCoro::Task<void> seek(qint64 positionMs) override;
  QCoro::Task<void> play() override;
  QCoro::Task<void> dispose() override;

  // Whether the library loads on this machine; the reason when not.
  static bool libraryAvailable(QString* why = nullptr);
  // The player's own state, for checks: "pause" is "yes" or "no".
  QString property(const char* name) const;

 private:
  struct Core;
  void ensureCore();
  std::unique_ptr<Core> core_;
  QString assetRoot_;
  std::map<QString, QString> options_;
};

// Players that play nothing: for a build or a test without sound. They
// record what they were asked, in order ("asset assets/...", "volume 0.55",
// "pause", "seek 0", "play", "dispose").
class NullMediaPlayer final : public MediaPlayer {
 public:
  explicit NullMediaPlayer(std::shared_ptr<QStringList> log = std::make_shared<QStringList>());

  QCoro::Task<void> setAsset(const QString& assetPath, bool preload) override;
  QCoro::Task<void> setVolume(double volume) override;
  QCoro::Task<void> pause() override;
  QCoro::Task<void> seek(qint64 positionMs) override;
  QCoro::Task<void> play() override;
  QCoro::Task<void> dispose() override;

  const std::shared_ptr<QStringList>& log() const { return log_; }

 private:
  std::shared_ptr<QStringList> log_;
};

// The platform's audio layer keeps no extracted copies of asset files on the
// desktop (players read them in place); clearing that cache has nothing to
// remove and always succeeds.
QCoro::Task<void> clearMediaAssetCache();

}  // namespace maralen
