/*
 * Gives the profile's painted widgets their fonts, line breaking, mirroring and colour changes.
 * ShapedText is built once by line() or wrapped() and then read by line index through text() and
 * drawLine(), while the free drawLine() measures and cuts its text at each call. Callers work out
 * boxes for left to right and pass them through mirrored(), with lead() or trail() for the
 * matching text edge. The direction itself comes from rightToLeft(), which asks the text
 * converter.
 */
#include "widgets/profile/profile_card_paint.h"

#include "theme/app_theme.h"
#include "widgets/tote_text_transformer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace maralen::profile_paint {

QFont font(int pixels, QFont::Weight weight) {
  QFont f(AppTheme::kazakhTextFontFamily());
  f.setPixelSize(pixels);
  f.setWeight(weight);
  return f;
}

// Runs of whitespace, breaks included, shrink to one blank first, so a break in `text` forces no
// new line. Blank text or a `maxLines` below 1 gives an empty list.
QStringList wrap(const QString& text, const QFont& font, int width, int maxLines) {
  const QFontMetrics metrics(font);
  QStringList lines;
  const QString simple = text.simplified();
  if (simple.isEmpty() || maxLines < 1) return lines;
  // One layout pass breaks the lines; only the last one is measured again
  // for its ellipsis.
  QTextLayout layout(simple, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qsizetype start = 0;
  while (lines.size() < maxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1, width));
    // The last allowed line takes all the text left, and elidedText() cuts it only if it is too
    // wide. With `maxLines` 2 and a first line covering positions 0 to 11, the second is made from
    // position 12 on.
    if (lines.size() == maxLines - 1) {
      lines << metrics.elidedText(simple.mid(start), Qt::ElideRight, std::max(0, width));
      break;
    }
    lines << simple.mid(line.textStart(), line.textLength()).trimmed();
    start = line.textStart() + line.textLength();
  }
  layout.endLayout();
  return lines;
}

namespace {

QTextOption shapedOption(Qt::LayoutDirection direction, QTextOption::WrapMode wrap) {
  QTextOption option;
  // The painter places each line; the layout only orders it.
  option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
  option.setTextDirection(direction);
  option.setWrapMode(wrap);
  return option;
}

}  // namespace

// Adds exactly one line: the text as it is when its natural width fits, else a second layout of
// the elided text.
void ShapedText::addOneLine(const QString& text, const QFont& font, int width, Qt::LayoutDirection direction) {
  auto layout = std::make_shared<QTextLayout>(text, font);
  layout->setTextOption(shapedOption(direction, QTextOption::NoWrap));
  layout->beginLayout();
  QTextLine line = layout->createLine();
  // No width was set on the line, so ending the layout gives it its full extent; its natural width
  // is read only after that.
  layout->endLayout();
  if (line.isValid() && line.naturalTextWidth() > std::max(0, width)) {
    // Too wide: the cut text is laid out instead.
    const QString cut = QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, width));
    layout = std::make_shared<QTextLayout>(cut, font);
    layout->setTextOption(shapedOption(direction, QTextOption::NoWrap));
    layout->beginLayout();
    layout->createLine();
    layout->endLayout();
  }
  lines_.push_back({std::move(layout), 0});
}

ShapedText ShapedText::line(const QString& text, const QFont& font, int width, Qt::LayoutDirection direction) {
  // Each break or tab becomes one blank and other blanks stay, unlike in wrapped(), which
  // collapses them. Empty text gives a ShapedText with no lines.
  QString flat = text;
  for (QChar& c : flat)
    if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
  ShapedText out;
  if (!flat.isEmpty()) out.addOneLine(flat, font, width, direction);
  return out;
}

// Lines that fit share one layout and differ by their index in it; a cut last line gets a layout
// of its own from addOneLine().
ShapedText ShapedText::wrapped(const QString& text, const QFont& font, int width, int maxLines,
                               Qt::LayoutDirection direction) {
  ShapedText out;
  const QString simple = text.simplified();
  if (simple.isEmpty() || maxLines < 1) return out;
  auto layout = std::make_shared<QTextLayout>(simple, font);
  layout->setTextOption(shapedOption(direction, QTextOption::WrapAtWordBoundaryOrAnywhere));
  layout->beginLayout();
  qsizetype start = 0;
  bool cut = false;
  while (out.lineCount() < maxLines) {
    QTextLine line = layout->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1, width));
    const qsizetype end = line.textStart() + line.textLength();
    // Only text running past the last allowed line is cut. With 50 characters, `maxLines` 2 and
    // lines ending at 20 and 38, 38 is short of 50, so the second line is dropped and remade from
    // position 20, where `start` still stands.
    if (out.lineCount() == maxLines - 1 && end < simple.size()) {
      // The last line room is left for holds the rest, cut.
      cut = true;
      break;
    }
    out.lines_.push_back({layout, line.lineNumber()});
    start = end;
  }
  layout->endLayout();
  if (cut) out.addOneLine(simple.mid(start).trimmed(), font, width, direction);
  return out;
}

QString ShapedText::text(int index) const {
  if (index < 0 || index >= lineCount()) return QString();
  const Line& shaped = lines_[size_t(index)];
  const QTextLine line = shaped.layout->lineAt(shaped.index);
  return shaped.layout->text().mid(line.textStart(), line.textLength()).trimmed();
}

void ShapedText::drawLine(QPainter& painter, int index, const QRectF& box, const QColor& color,
                          Qt::Alignment alignment) const {
  if (index < 0 || index >= lineCount()) return;
  const Line& shaped = lines_[size_t(index)];
  const QTextLine line = shaped.layout->lineAt(shaped.index);
  // Capped at the box, so a right-aligned line of 120 in a box of 100 starts at the box's left
  // edge and not 20 pixels before it. Any alignment without AlignRight starts at the left.
  const qreal width = std::min<qreal>(line.naturalTextWidth(), box.width());
  const qreal x = (alignment & Qt::AlignRight) ? box.right() - width : box.left();
  const qreal y = box.top() + (box.height() - line.height()) / 2;
  painter.setPen(color);
  // A line is drawn where its layout put it: at the left of that layout.
  line.draw(&painter, QPointF(x - line.x(), y - line.y()));
}

// The distance to one side of `area` becomes the distance to the other: in an area from 0 to 360,
// a box from 16 to 56 moves to 304 to 344.
QRectF mirrored(const QRectF& box, const QRectF& area, bool rtl) {
  if (!rtl) return box;
  return QRectF(area.left() + area.right() - box.right(), box.top(), box.width(), box.height());
}

// AlignAbsolute stops Qt from swapping left and right again in a right-to-left layout, as `rtl`
// has already decided the side.
Qt::Alignment lead(bool rtl) {
  return (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
}

Qt::Alignment trail(bool rtl) {
  return (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute;
}

void drawLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment alignment) {
  painter.setFont(font);
  painter.setPen(color);
  const QFontMetrics metrics(font);
  painter.drawText(box, alignment | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, int(box.width())));
}

void drawPill(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& ink,
              const QColor& fill) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  painter.setFont(font);
  painter.setPen(ink);
  painter.drawText(box, Qt::AlignCenter, text);
}

// Converts a sample word and looks for tote letters in the result, so the answer follows what the
// converter does at this moment.
bool rightToLeft() {
  return ToteTextTransformer::containsToteScript(ToteTextTransformer::transform(QStringLiteral("Кітап")));
}

Qt::LayoutDirection direction() {
  return rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

// A card of lightness 128 or more leaves the ink unchanged. On a darker one, inks below lightness
// 90 are lifted by 2.2 and others by 1.5: a grey of 80 becomes 176.
QColor onCard(QColor ink) {
  if (AppTheme::current().components.cardFill.lightness() >= 128) return ink;
  return ink.lighter(ink.lightness() < 90 ? 220 : 150);
}

}  // namespace maralen::profile_paint
