#pragma once

#include "platform/video_playback.h"

#include <QString>

#include <functional>
#include <memory>

namespace maralen {

// The controls side of a lesson's video: it starts the player once, does
// not loop, and hands the player to the video view. It follows the player
// from its making and passes each change on to the view; the lesson state,
// which followed the player before it was made, hears each change first.
// Disposing it ends what the view hears and leaves the player to its owner.
class LessonVideoControls final : public VideoController {
 public:
  // "Видео ашылмады": the title of the view's error box.
  static const QString kErrorTitle;

  explicit LessonVideoControls(std::shared_ptr<VideoController> player);

  // Starts playback (the view's own start finds it initialised and playing).
  void start();
  const std::shared_ptr<VideoController>& player() const { return player_; }

  QCoro::Task<void> initialize() override;
  void play() override;
  void pause() override;
  // Ends the view's notices; the player is disposed by its owner.
  QCoro::Task<void> dispose() override;
  bool isInitialized() const override;
  bool isPlaying() const override;
  double aspectRatio() const override;
  QImage currentFrame() const override;
  QCoro::Task<void> seek(qint64 positionMs) override;
  void setSpeed(double speed) override;
  VideoPlayerValue value() const override;
  QString failure() const override;

 private:
  std::shared_ptr<VideoController> player_;
  Subscription relay_;
  bool disposed_ = false;
};

}  // namespace maralen
