#pragma once

#include "platform/media_player.h"
#include "platform/playback_controller.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace maralen {

// The short paper sound of a page turn. The asset loads once and is reused;
// plays and stops run one after another on a chain of their own, and every
// play, stop or dispose raises a generation number so that older queued
// plays give up: quick turns restart the sound instead of overlapping it.
// No operation reports a failure; a failed load leaves the sound silent
// until the next preparation tries again.
class PageTurnSoundService {
 public:
  static constexpr const char* kAsset = "assets/sounds/page_turn.wav";
  static constexpr double kVolume = 0.55;

  // Without a factory the players play through the media library; without a
  // path the asset is the one beside the module.
  explicit PageTurnSoundService(MediaPlayerFactory playerFactory = {}, QString assetPath = {});
  // Work still queued keeps what it needs; the player is not disposed here.
  ~PageTurnSoundService();
  PageTurnSoundService(const PageTurnSoundService&) = delete;
  PageTurnSoundService& operator=(const PageTurnSoundService&) = delete;

  // Starts the load once and answers the shared load.
  QCoro::Task<void> prepare();
  // Queues a restart of the sound from its beginning.
  QCoro::Task<void> play();
  // Queues a pause.
  QCoro::Task<void> stop();
  // Disposes the player, once.
  QCoro::Task<void> dispose();

  bool isReady() const;
  bool isDisposed() const;
  // Whether a load has started and not failed.
  bool hasLoad() const;

  static QString defaultAssetPath();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace maralen
