#pragma once

#include "widgets/text_span.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QObject;
class QPainter;
class QTextDocument;

namespace maralen {

// How text that does not fit its lines ends.
enum class TextOverflow { Clip, Ellipsis, Fade, Visible };

struct TextLayoutOptions {
  // Horizontal alignment; unset is the leading edge of the direction.
  std::optional<Qt::Alignment> alignment;
  bool softWrap = true;
  std::optional<int> maxLines;
  TextOverflow overflow = TextOverflow::Clip;

  bool operator==(const TextLayoutOptions&) const = default;
};

// Lays out and draws a styled span tree. The text is plain text throughout:
// nothing in it is read as markup. Boxes are empty inline objects of their
// size sitting on the baseline. Qt shapes Arabic script and orders
// bidirectional text itself; the content is kept in logical order.
class TextSpanLayout {
 public:
  TextSpanLayout();
  ~TextSpanLayout();
  TextSpanLayout(const TextSpanLayout&) = delete;
  TextSpanLayout& operator=(const TextSpanLayout&) = delete;

  // `base` gives what no style of the tree sets.
  void setContent(TextSpan root, QFont base);
  void setOptions(const TextLayoutOptions& options);
  void setDirection(Qt::LayoutDirection direction);
  Qt::LayoutDirection direction() const { return direction_; }

  // Size of the laid out text at `width`, after the line limit.
  QSizeF sizeForWidth(qreal width);
  // Width of the longest line without wrapping, and its height.
  QSizeF naturalSize();
  // Lines shown at `width`.
  int lineCount(qreal width);
  // The text shown at `width`, with its ellipsis when one was needed.
  QString shownText(qreal width);

  // Draws the text laid out at `rect`'s width from its top left corner, in
  // `defaultColor` where no style sets a colour.
  void paint(QPainter& painter, const QRectF& rect, const QColor& defaultColor);

  // The font a style gives over `base`: a named family keeps the fallback
  // face for glyphs it lacks; sizes are logical pixels.
  static QFont fontFor(const TextStyle& style, const QFont& base);

  // How many times plain texts were laid out in this process (benchmarks).
  static quint64 layoutPasses();

 private:
  // One run of text in one style, laid out without a document: the common
  // case of a label, and much cheaper.
  struct Plain;
  bool isPlain() const;
  // A plain layout made without a width serves `width` as it stands.
  bool servedByNatural(qreal width) const;
  void build(QTextDocument& document, qsizetype cutAt) const;
  void layOut(qreal width);
  void layOutPlain(qreal width);
  int countLines() const;
  bool fits(qreal width) const;

  TextSpan root_;
  QFont base_;
  TextLayoutOptions options_;
  Qt::LayoutDirection direction_ = Qt::LeftToRight;
  std::unique_ptr<QTextDocument> document_;
  std::unique_ptr<Plain> plain_;
  std::unique_ptr<QObject> boxes_;  // draws nothing, gives each box its size
  bool dirty_ = true;
  // The document holds the whole text (no ellipsis cut).
  bool fullBuilt_ = false;
  static constexpr std::size_t kKeptSizes = 4;
  std::vector<std::pair<qreal, QSizeF>> sizes_;
  qreal laidOutWidth_ = -2;
  qreal clipHeight_ = -1;  // the height of the lines within the limit, or -1
};

}  // namespace maralen
