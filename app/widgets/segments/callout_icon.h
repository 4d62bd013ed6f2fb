#pragma once

#include "documents/rich_text_callout_model.h"

#include <QChar>
#include <QColor>
#include <QWidget>

class QPainter;

namespace maralen {

// The icons of callouts, drawn from the Material Icons face that travels
// with the assets (Debian's fonts-material-design-icons-iconfont).
namespace callout_icons {

QChar glyphOf(CalloutIcon icon);
// Draws the icon centred in `box` at `size` logical pixels.
void paint(QPainter& painter, CalloutIcon icon, const QRectF& box, double size, QColor color);

}  // namespace callout_icons

// One icon in a square box of its size.
class CalloutIconView : public QWidget {
  Q_OBJECT

 public:
  CalloutIconView(CalloutIcon icon, double size, QRgb color, QWidget* parent = nullptr);

  CalloutIcon icon() const { return icon_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CalloutIcon icon_;
  double size_;
  QRgb color_;
};

// The icon chip that starts flowing callout content.
class CalloutChipView : public QWidget {
  Q_OBJECT

 public:
  explicit CalloutChipView(CalloutChip chip, QWidget* parent = nullptr);

  const CalloutChip& chip() const { return chip_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CalloutChip chip_;
};

}  // namespace maralen
