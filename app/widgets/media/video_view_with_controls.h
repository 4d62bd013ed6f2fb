#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace maralen {

class Spinner;
class VideoController;

// A video view with its own controls over one player: a spinner on black
// until the first picture, then the picture with a play and pause button
// and a progress bar that seeks. It starts playback itself, does not loop,
// and shows an error view when the player cannot open or stops with a
// failure: by default "Видео ашылмады" on black, or the view the owner
// makes. The view shares the player; disposing it is the owner's.
class VideoViewWithControls : public QWidget {
  Q_OBJECT

 public:
  static const QString kErrorText;  // "Видео ашылмады"

  enum class Phase { Loading, Showing, Failed };

  // Makes the error view for a failure's message; the view owns it.
  using ErrorViewBuilder = std::function<QWidget*(const QString& message, QWidget* parent)>;

  explicit VideoViewWithControls(std::shared_ptr<VideoController> player, QWidget* parent = nullptr,
                                 ErrorViewBuilder errorView = {});
  ~VideoViewWithControls() override;

  Phase phase() const { return phase_; }
  const QString& errorMessage() const { return error_; }
  VideoController* player() const { return player_.get(); }
  bool controlsShown() const { return controlsShown_; }
  QRectF playButtonRect() const;
  QRectF progressRect() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  static QCoro::Task<void> start(QPointer<VideoViewWithControls> self, std::shared_ptr<VideoController> player);
  void playerChanged();
  void fail(const QString& message);
  void layoutChildren();

  std::shared_ptr<VideoController> player_;
  ErrorViewBuilder errorViewBuilder_;
  Phase phase_ = Phase::Loading;
  QString error_;
  bool controlsShown_ = true;
  Spinner* spinner_ = nullptr;
  QPointer<QWidget> errorView_;
};

}  // namespace maralen
