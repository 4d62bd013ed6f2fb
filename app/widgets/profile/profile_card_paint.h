#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QFontMetrics;
class QPainter;
class QTextLayout;

namespace maralen {

// Small painting helpers shared by the profile's painted cards and rows.
namespace profile_paint {

// The Kazakh text face at `pixels`, in `weight`.
QFont font(int pixels, QFont::Weight weight = QFont::Normal);
// `text` broken at blanks into at most `maxLines` lines of `width`, the
// last one cut with an ellipsis.
QStringList wrap(const QString& text, const QFont& font, int width, int maxLines);
// Text laid out once for a width and kept with its glyphs, so that drawing
// it again shapes nothing: a row painted anew (a scroll, a hover) costs only
// its drawing. Each line is cut with an ellipsis where it would overflow.
class ShapedText {
 public:
  ShapedText() = default;
  // One line of `text` (breaks and tabs read as blanks).
  static ShapedText line(const QString& text, const QFont& font, int width, Qt::LayoutDirection direction);
  // `text` broken at blanks into at most `maxLines` lines, as wrap() does.
  static ShapedText wrapped(const QString& text, const QFont& font, int width, int maxLines,
                            Qt::LayoutDirection direction);

  int lineCount() const { return int(lines_.size()); }
  // The text line `index` shows.
  QString text(int index) const;
  // Line `index` at the `alignment` edge of `box`, centred in its height.
  void drawLine(QPainter& painter, int index, const QRectF& box, const QColor& color, Qt::Alignment alignment) const;

 private:
  struct Line {
    std::shared_ptr<QTextLayout> layout;
    int index = 0;
  };
  // `text` on one line of its own, elided to `width`.
  void addOneLine(const QString& text, const QFont& font, int width, Qt::LayoutDirection direction);

  std::vector<Line> lines_;
};

// `box` mirrored inside `area` when `rtl`.
QRectF mirrored(const QRectF& box, const QRectF& area, bool rtl);
// The leading edge as an absolute alignment (the painter knows no
// direction of its own).
Qt::Alignment lead(bool rtl);
Qt::Alignment trail(bool rtl);
// A line of text at the leading edge of `box`, cut with an ellipsis.
void drawLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment alignment);
// A rounded pill filled with `fill` around `text` at `box`'s size.
void drawPill(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& ink,
              const QColor& fill);
// Whether the profile reads right to left now (the tote script is chosen).
bool rightToLeft();
Qt::LayoutDirection direction();
// `color` at `alpha` (0..1).
QColor withAlpha(QColor color, double alpha);
// A dark ink as it can be read on the card of the theme in use: lifted on a
// dark card, as it is on a light one.
QColor onCard(QColor ink);

}  // namespace profile_paint
}  // namespace maralen
