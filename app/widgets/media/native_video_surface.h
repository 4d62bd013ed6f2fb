#pragma once

#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>

namespace maralen {

class VideoController;

// The watch screen's built-in picture: the video centred at its own shape
// (16:9 while it reports none) and, over a dark shade at the bottom, left
// to right in every script: a bar that seeks, 10 s back, play or pause,
// 10 s forward and the times. It follows the player's changes with one
// repaint per frame at most; what the controls do is the owner's.
class NativeVideoSurface final : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> toggle;
    std::function<void(qint64 stepMs)> seekBy;
    std::function<void(qint64 positionMs)> seekTo;
  };

  NativeVideoSurface(std::shared_ptr<VideoController> player, Actions actions, QWidget* parent = nullptr);
  ~NativeVideoSurface() override;

  VideoController* player() const { return player_.get(); }
  // Where the picture and the controls are, for the current size.
  QRectF pictureRect() const;
  QRectF progressRect() const;
  QRectF backRect() const;
  QRectF playRect() const;
  QRectF forwardRect() const;
  QRectF timeRect() const;
  // "Ойнату" or "Пауза", as the play button's tooltip says now.
  QString playToolTip() const;
  // Paints so far (the frame budget's check).
  int paintCount() const { return paints_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool hasEnded() const;

  std::shared_ptr<VideoController> player_;
  Actions actions_;
  int paints_ = 0;
};

}  // namespace maralen
