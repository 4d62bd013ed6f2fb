#pragma once

#include "platform/media_player.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace maralen {

// The short sound of the root navigation bar. One sound at a time: a play
// asked for while one is being started does nothing, so quick taps give one
// sound. It never reports a failure.
class NavigationSoundService {
 public:
  static constexpr double kVolume = 0.45;

  // The asset beside the module, on libmpv with the platform's audio output.
  NavigationSoundService();
  NavigationSoundService(MediaPlayerFactory factory, QString assetPath);
  ~NavigationSoundService();
  NavigationSoundService(const NavigationSoundService&) = delete;
  NavigationSoundService& operator=(const NavigationSoundService&) = delete;

  QCoro::Task<void> play();
  QCoro::Task<void> dispose();

  bool isPlaying() const;
  bool isDisposed() const;
  bool hasPlayer() const;

  static QString defaultAssetPath();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace maralen
