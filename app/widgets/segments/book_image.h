#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace maralen {

class FullScreenImageViewer;
class ImageDownloader;

enum class ImageLoadingState { loading, loaded, error };

// A picture inside a book's text, taken from the book's pictures folder
// through the book's downloader: shown at once when stored, downloaded
// first otherwise, faded in when it arrives after the view was drawn, and
// opened full screen on a tap. A picture that is still loading, or that
// failed, takes no room in the text.
class BookImage : public QWidget {
  Q_OBJECT

 public:
  // Room kept free above and below the picture.
  static constexpr int kVerticalMargin = 8;
  static constexpr int kFadeDurationMs = 300;

  struct Options {
    QString imageUrl;
    // Shared: a download outlives the view that started it.
    std::shared_ptr<ImageDownloader> downloader;
    std::optional<double> maxHeight;  // none: no limit
    double maxWidth = 0;
    // Used only when both are present.
    std::optional<double> displayWidth;
    std::optional<double> displayHeight;
    bool enableFullScreen = true;
  };

  explicit BookImage(Options options, QWidget* parent = nullptr);
  ~BookImage() override;

  // Another picture address loads again; other changes only redraw.
  void setOptions(Options options);
  const Options& options() const { return options_; }

  ImageLoadingState loadState() const { return loadState_; }
  const std::optional<QString>& localPath() const { return localPath_; }
  // Whether the stored file has been decoded, and the picture (null when it
  // could not be).
  bool isDecoded() const { return decoded_; }
  const QImage& picture() const { return picture_; }
  // The user-facing text of the last failure (not shown: a failed picture
  // stays an empty box), or empty.
  const QString& errorMessage() const { return errorMessage_; }
  double opacity() const { return opacity_; }

  // The full-screen viewer, when a file is loaded and full screen is
  // enabled; null otherwise.
  FullScreenImageViewer* showImageFullScreen();

  // The picture box without the margins: the display size when both sides
  // are given, else the picture's own size shrunk (never enlarged) to fit
  // the limits.
  static QSizeF boxSize(QSizeF picture, const Options& options);
  // Where a picture of `picture` size is drawn inside `box`: contain fit,
  // centred.
  static QRectF fitInside(QSizeF picture, const QRectF& box);
  // The message for a failure's text.
  static QString errorMessageFor(const QString& failure);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void loadStateChanged();
  void decodedChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Load;
  void startLoad();
  void setState(ImageLoadingState state);
  void applyPicture(QImage picture);

  Options options_;
  ImageLoadingState loadState_ = ImageLoadingState::loading;
  std::optional<QString> localPath_;
  QString errorMessage_;
  QImage picture_;
  bool decoded_ = false;
  bool painted_ = false;
  bool fadeUsed_ = false;
  double opacity_ = 1.0;
  std::uint64_t generation_ = 0;
  QVariantAnimation* fade_ = nullptr;
  std::optional<QPointF> pressAt_;
};

}  // namespace maralen
