/*
 * Wraps a shared player, which may be null, behind the same controller interface and relays its
 * change notices. Commands are forwarded while there is a player and dispose() has not run; after
 * that they do nothing, and the state queries report not initialised, not playing and a null
 * frame. aspectRatio(), value() and failure() ignore disposal and keep reading the player.
 */
#include "controllers/courses/lesson_video_controls.h"

namespace maralen {

const QString LessonVideoControls::kErrorTitle = QStringLiteral("Видео ашылмады");

// The body tests the member because the parameter has been moved from. The callback captures
// `this`, so the subscription must not outlive this object.
LessonVideoControls::LessonVideoControls(std::shared_ptr<VideoController> player) : player_(std::move(player)) {
  // The relay ends with the controls, before they are gone.
  if (player_) relay_ = player_->subscribe([this] { notifyChanged(); });
}

void LessonVideoControls::start() {
  if (player_ && !disposed_) player_->play();
}

QCoro::Task<void> LessonVideoControls::initialize() {
  if (player_ && !disposed_ && !player_->isInitialized()) co_await player_->initialize();
}

void LessonVideoControls::play() {
  if (player_ && !disposed_) player_->play();
}

void LessonVideoControls::pause() {
  if (player_ && !disposed_) player_->pause();
}

QCoro::Task<void> LessonVideoControls::dispose() {
  // Set first, so a call arriving during the steps below already finds the controls closed.
  disposed_ = true;
  relay_.reset();
  endNotices();
  co_return;
}

bool LessonVideoControls::isInitialized() const {
  return player_ && !disposed_ && player_->isInitialized();
}

bool LessonVideoControls::isPlaying() const {
  return player_ && !disposed_ && player_->isPlaying();
}

double LessonVideoControls::aspectRatio() const {
  return player_ ? player_->aspectRatio() : 16.0 / 9.0;
}

QImage LessonVideoControls::currentFrame() const {
  return player_ && !disposed_ ? player_->currentFrame() : QImage();
}

QCoro::Task<void> LessonVideoControls::seek(qint64 positionMs) {
  if (player_ && !disposed_) co_await player_->seek(positionMs);
}

void LessonVideoControls::setSpeed(double speed) {
  if (player_ && !disposed_) player_->setSpeed(speed);
}

VideoPlayerValue LessonVideoControls::value() const {
  return player_ ? player_->value() : VideoPlayerValue();
}

QString LessonVideoControls::failure() const {
  return player_ ? player_->failure() : QString();
}

}  // namespace maralen
