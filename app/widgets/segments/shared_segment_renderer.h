#pragma once

#include "documents/rich_text_segment_model.h"
#include "documents/segment_model.h"

#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace maralen {

class SettingsController;
class ResilientNetworkImage;

// The one view that draws a single segment of any kind: dividers itself,
// images over ResilientNetworkImage with candidates derived from the media
// reference, videos and book cards through their views, tables through the
// table view and everything else as rich text. It never reports an error:
// what cannot be drawn degrades to something quiet.
class SharedSegmentRenderer : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { Divider, Image, Video, VideoPlaceholder, BookCard, Table, Text };

  static constexpr QRgb kDividerColor = 0xFFBDCCBF;
  static constexpr double kBookCardWidth = 176;

  struct Inputs {
    Segment segment;
    QPointer<SettingsController> settingsController;
    std::function<QString(const QString&)> textTransform;
    std::optional<Qt::LayoutDirection> textDirection;
    bool isHighlighted = false;
    std::function<QCoro::Task<void>(BookCardData)> onBookTap;
    EdgeInsets dividerPadding = EdgeInsets::symmetric(0, 12);
    EdgeInsets imagePadding = EdgeInsets::symmetric(0, 12);
    EdgeInsets tablePadding;
    EdgeInsets textPadding;
    Qt::Alignment imageAlignment = Qt::AlignCenter;
    double imageMaxHeightFactor = 0.42;
    double imageCornerRadius = 14;
    bool flatLayout = false;
    // The screen height images are capped by; the widget's screen when unset.
    std::optional<double> screenHeight;
  };

  explicit SharedSegmentRenderer(Inputs inputs, QWidget* parent = nullptr);

  static Kind kindOf(const Segment& segment);
  // The reference an image is drawn from: url, else image path, else source.
  static QString imageReferenceOf(const Segment& segment);
  // The video's address: url, else source, resolved; empty when none.
  static QString videoAddressOf(const Segment& segment);
  // The picture's box for a known size W x H: scaled down to the available
  // width and to `factor` of the screen height, never enlarged.
  static QSizeF imageBoxSize(const QSizeF& picture, double availableWidth, double screenHeight, double factor);
  // The segment's size when both sides are known and above 0.
  static std::optional<QSizeF> knownImageSize(const Segment& segment);

  Kind kind() const { return kind_; }
  // The view inside the padding; null for an image without candidates.
  QWidget* content() const { return content_; }
  EdgeInsets padding() const { return padding_; }
  // The image view of an image segment, else null.
  ResilientNetworkImage* imageView() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void placeContent();
  QWidget* buildImage();
  QWidget* buildVideo();
  QWidget* buildBookCard();
  QWidget* tableSegmentWidget();
  QWidget* buildText();

  Inputs inputs_;
  Kind kind_;
  // The text's height at the last width asked for.
  mutable std::optional<std::pair<int, int>> lastHeightForWidth_;
  EdgeInsets padding_;
  QWidget* content_ = nullptr;
};

}  // namespace maralen
