#pragma once

#include "documents/rich_text_segment_model.h"
#include "theme/app_colors.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace maralen {

// One child inside margins and inner spacing, on a box with an optional
// fill, border, rounded corners and shadow: the frames of text segments,
// heading cards and callouts. Its height follows the child's height for the
// width left inside.
class SegmentBox : public QWidget {
  Q_OBJECT

 public:
  struct Look {
    EdgeInsets margin;   // outside the box
    EdgeInsets padding;  // inside it, around the child
    std::optional<BoxStyle> box;
    std::optional<BoxShadow> shadow;
    double minHeight = 0;  // of the box, margins not counted
    // Drawn over the fill and under the border, clipped to the box.
    std::function<void(QPainter& painter, const QRectF& box)> paintOver;
  };

  // Takes `content` as its child.
  SegmentBox(Look look, QWidget* content, QWidget* parent = nullptr);

  const Look& look() const { return look_; }
  QWidget* content() const { return content_; }
  // The box inside the margins.
  QRectF boxRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

  // The height a widget needs at `width`.
  static int heightOf(const QWidget* widget, int width);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Look look_;
  QPointer<QWidget> content_;
};

}  // namespace maralen
