#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <utility>

namespace maralen {

// The root tab switch drawn from a snapshot: the tab arriving, over the
// ground, fading in from 0.55 and sliding in by 1.2 % of the width.
// Pictures rather than live views, so that no view tree (with effects of its
// own) is composited through an opacity effect on every frame, and the
// views themselves are not painted while the switch runs.
class HomeTabTransition final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDurationMs = 220;
  static constexpr qreal kStartOpacity = 0.55;
  static constexpr qreal kSlideFraction = 0.012;

  explicit HomeTabTransition(QWidget* parent = nullptr);

  // The view as it paints itself, without a ground, at the screen's pixel
  // ratio; drawn into `into` when that is of the same size and ratio and
  // not shared, so that its memory serves again.
  static QPixmap snapshot(QWidget* view, QPixmap into = {});
  // The picture of the last switch, for the next one to draw into.
  QPixmap takeSpare() { return std::exchange(spare_, QPixmap()); }
  const QPixmap& spare() const { return spare_; }
  // A picture for a switch to come to draw into, of `size` at `ratio`, its
  // memory touched now: a fresh picture of a whole tab is megabytes, first
  // written page by page, which an idle moment pays for better than a tap.
  // Nothing when a spare of that size is kept already.
  void prepareSpare(QSize size, qreal ratio);
  // `direction` +1: the new tab comes from the right; −1: from the left.
  void setSnapshot(QPixmap to, qreal direction, QColor ground);
  void clear();
  // 0 to 1.
  void setProgress(qreal progress);
  qreal progress() const { return progress_; }

  static qreal opacityAt(qreal progress);
  // The horizontal offset as a fraction of the width (positive: right).
  static qreal slideAt(qreal progress, qreal direction);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap to_;
  QPixmap spare_;
  qreal direction_ = 1;
  qreal progress_ = 1;
  QColor ground_;
};

}  // namespace maralen
