#pragma once

#include "platform/video_playback.h"

#include <QString>

#include <functional>
#include <memory>

namespace maralen {

// The controls side of a lesson's video: it starts the player once, does
// not loop, and hands the player to the video view. A player has one change
// listener, which the lesson state keeps for its progress; the view listens
// here instead and hears every change after the state has.
class LessonVideoControls final : public VideoController {
 public:
  // "Видео ашылмады": the title of the view's error box.
  static const QString kErrorTitle;

  explicit LessonVideoControls(std::shared_ptr<VideoController> player);

  // Starts playback (the view's own start finds it initialised and playing).
  void start();
  // Passes one change of the player on to the view.
  void notifyChanged();
  const std::shared_ptr<VideoController>& player() const { return player_; }

  QCoro::Task<void> initialize() override;
  void play() override;
  void pause() override;
  // Drops the view's listener; the player is disposed by its owner.
  QCoro::Task<void> dispose() override;
  bool isInitialized() const override;
  bool isPlaying() const override;
  double aspectRatio() const override;
  QImage currentFrame() const override;
  void setChangeListener(std::function<void()> listener) override;
  QCoro::Task<void> seek(qint64 positionMs) override;
  void setSpeed(double speed) override;
  VideoPlayerValue value() const override;
  QString failure() const override;

 private:
  std::shared_ptr<VideoController> player_;
  std::function<void()> listener_;
  bool disposed_ = false;
};

}  // namespace maralen
