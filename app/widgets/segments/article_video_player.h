#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace maralen {

class VideoController;

// The quiet box shown for a video that cannot be played: an icon for a
// missing picture and "Видео табылмады", on a light grey rounded box unless
// the layout is flat.
class VideoPlaceholder : public QWidget {
  Q_OBJECT

 public:
  static const QString kText;  // "Видео табылмады"
  explicit VideoPlaceholder(bool flatLayout, QWidget* parent = nullptr);
  bool flatLayout() const { return flat_; }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool flat_;
  QWidget* text_ = nullptr;
};

// An inline player for one video address, with a play and pause button over
// the picture. It owns its controller from creation to disposal. A start-up
// that a newer address overtook never shows; a start-up that fails shows
// the placeholder and is reported as a "PlayerError".
class ArticleVideoPlayer : public QWidget {
  Q_OBJECT

 public:
  // Where failures to start go; the default sends an error report.
  using ErrorSink = std::function<void(const QString& message)>;

  explicit ArticleVideoPlayer(QString videoUrl, QWidget* parent = nullptr, ErrorSink onError = {});
  ~ArticleVideoPlayer() override;

  // Error reports of failed start-ups still being sent.
  static int pendingReports();

  void setVideoUrl(QString videoUrl);
  const QString& videoUrl() const { return videoUrl_; }

  bool isInitialized() const { return initialized_; }
  bool showControls() const { return showControls_; }
  bool hasFailed() const { return failed_; }
  VideoController* controller() const { return controller_.get(); }
  // Where the play and pause button sits.
  QRectF buttonRect() const;

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  static QCoro::Task<void> initialize(QPointer<ArticleVideoPlayer> self);
  void togglePlay();
  void startFailed(const QString& message);
  double aspect() const;

  QString videoUrl_;
  ErrorSink onError_;
  std::shared_ptr<VideoController> controller_;
  bool initialized_ = false;
  bool showControls_ = true;
  bool failed_ = false;
  QPointer<VideoPlaceholder> placeholder_;
};

}  // namespace maralen
