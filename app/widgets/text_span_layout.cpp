#include "widgets/text_span_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextObjectInterface>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace maralen {

namespace {

constexpr int kBoxObjectType = QTextFormat::UserObject + 1;
constexpr int kBoxWidthProperty = QTextFormat::UserProperty + 1;
constexpr int kBoxHeightProperty = QTextFormat::UserProperty + 2;
// Glyphs the named face lacks come from here.
const QString kFallbackFamily = QStringLiteral("Noto Sans");
const QString kEllipsis = QStringLiteral("\u2026");
// Logical pixels to points at the 96 dots per inch the layout assumes.
constexpr qreal kPointsPerPixel = 0.75;

class BoxObject final : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)

 public:
  QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
    return {format.doubleProperty(kBoxWidthProperty), format.doubleProperty(kBoxHeightProperty)};
  }
  void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override {}
};

QTextCharFormat charFormatFor(const TextStyle& style, const QFont& base) {
  QTextCharFormat format;
  format.setFont(TextSpanLayout::fontFor(style, base), QTextCharFormat::FontPropertiesAll);
  if (style.color) format.setForeground(QColor::fromRgba(*style.color));
  if (style.backgroundColor) format.setBackground(QColor::fromRgba(*style.backgroundColor));
  if (style.decorationColor) format.setUnderlineColor(QColor::fromRgba(*style.decorationColor));
  if (style.decoration && style.decoration->underline && style.decorationStyle) {
    switch (*style.decorationStyle) {
      case TextDecorationStyle::Wavy: format.setUnderlineStyle(QTextCharFormat::WaveUnderline); break;
      case TextDecorationStyle::Dotted: format.setUnderlineStyle(QTextCharFormat::DotLine); break;
      case TextDecorationStyle::Dashed: format.setUnderlineStyle(QTextCharFormat::DashUnderline); break;
      case TextDecorationStyle::Solid:
      case TextDecorationStyle::Double: format.setUnderlineStyle(QTextCharFormat::SingleUnderline); break;
    }
  }
  return format;
}

void insertSpan(QTextCursor& cursor, const TextSpan& span, const TextStyle& inherited, const QFont& base) {
  if (span.kind == TextSpan::Kind::Box) {
    QTextCharFormat box = charFormatFor(inherited, base);
    box.setObjectType(kBoxObjectType);
    box.setProperty(kBoxWidthProperty, std::max<qreal>(0, span.boxSize.width()));
    box.setProperty(kBoxHeightProperty, std::max<qreal>(0, span.boxSize.height()));
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), box);
    return;
  }
  const TextStyle style = span.style ? mergeTextStyles(inherited, *span.style) : inherited;
  if (span.text && !span.text->isEmpty()) {
    // Object replacement characters in the text are no boxes of ours.
    QString text = *span.text;
    text.replace(QChar::ObjectReplacementCharacter, QChar::ReplacementCharacter);
    cursor.insertText(text, charFormatFor(style, base));
  }
  for (const TextSpan& child : span.children) insertSpan(cursor, child, style, base);
}

}  // namespace

struct TextSpanLayout::Plain {
  QString text;  // as shown, with its ellipsis
  QFont font;
  QTextCharFormat format;
  QTextLayout layout;
  qreal lineHeight = -1;  // the style's, in pixels; -1 for the font's own
  QSizeF size;
  int lines = 0;
  // Laid out without a width: every line starts at the left edge and is
  // placed by `alignment` when drawn. Any width at least as wide as the
  // widest line shows the same lines, so it is served from this layout.
  bool natural = false;
  bool overflowed = false;  // more lines than the limit
  qreal widest = 0;
  Qt::Alignment alignment = Qt::AlignLeft;  // absolute: left, right or centre
};

namespace {
// Texts may be measured off the UI thread too.
std::atomic<quint64> passes{0};
}  // namespace

quint64 TextSpanLayout::layoutPasses() {
  return passes.load(std::memory_order_relaxed);
}

TextSpanLayout::TextSpanLayout() : boxes_(std::make_unique<BoxObject>()) {}

TextSpanLayout::~TextSpanLayout() = default;

QFont TextSpanLayout::fontFor(const TextStyle& style, const QFont& base) {
  QFont font = base;
  if (style.fontFamily) font.setFamilies({*style.fontFamily, kFallbackFamily});
  if (style.fontSize && *style.fontSize > 0) font.setPointSizeF(*style.fontSize * kPointsPerPixel);
  if (style.fontWeight) font.setWeight(QFont::Weight(std::clamp(*style.fontWeight, 1, 1000)));
  if (style.fontStyle) font.setItalic(*style.fontStyle == FontStyle::Italic);
  if (style.letterSpacing) font.setLetterSpacing(QFont::AbsoluteSpacing, *style.letterSpacing);
  if (style.wordSpacing) font.setWordSpacing(*style.wordSpacing);
  if (style.decoration) {
    font.setUnderline(style.decoration->underline);
    font.setStrikeOut(style.decoration->lineThrough);
    font.setOverline(style.decoration->overline);
  }
  return font;
}

void TextSpanLayout::setContent(TextSpan root, QFont base) {
  if (root == root_ && base == base_ && document_) return;
  root_ = std::move(root);
  base_ = std::move(base);
  dirty_ = true;
  sizes_.clear();
}

void TextSpanLayout::setOptions(const TextLayoutOptions& options) {
  if (options == options_) return;
  options_ = options;
  dirty_ = true;
  sizes_.clear();
}

void TextSpanLayout::setDirection(Qt::LayoutDirection direction) {
  if (direction == direction_) return;
  direction_ = direction;
  dirty_ = true;
  sizes_.clear();
}

void TextSpanLayout::build(QTextDocument& document, qsizetype cutAt) const {
  document.clear();
  document.setUndoRedoEnabled(false);
  document.setDocumentMargin(0);
  document.setDefaultFont(base_);
  document.documentLayout()->registerHandler(kBoxObjectType, boxes_.get());
  QTextOption option = document.defaultTextOption();
  option.setTextDirection(direction_);
  option.setWrapMode(options_.softWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  option.setAlignment(options_.alignment.value_or(Qt::AlignLeading));
  document.setDefaultTextOption(option);

  QTextCursor cursor(&document);
  // One edit: the document is laid out once at the end, not after every
  // insertion.
  cursor.beginEditBlock();
  const TextStyle rootStyle = root_.style.value_or(TextStyle{});
  insertSpan(cursor, root_, TextStyle{}, base_);
  if (cutAt >= 0) {
    QTextCursor cut(&document);
    cut.setPosition(int(std::min<qsizetype>(cutAt, document.characterCount() - 1)));
    const QTextCharFormat format = cut.charFormat();
    cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    QTextCharFormat textFormat = format;
    textFormat.setObjectType(QTextFormat::NoObject);
    cut.insertText(kEllipsis, textFormat);
  }

  // Every block takes the alignment, the direction and the line height.
  const QFont rootFont = fontFor(rootStyle, base_);
  const qreal fontPixels = rootStyle.fontSize.value_or(
      rootFont.pixelSize() > 0 ? qreal(rootFont.pixelSize()) : rootFont.pointSizeF() / kPointsPerPixel);
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    QTextCursor blockCursor(block);
    QTextBlockFormat format = block.blockFormat();
    format.setAlignment(options_.alignment.value_or(Qt::AlignLeading));
    format.setLayoutDirection(direction_);
    if (rootStyle.lineHeight && *rootStyle.lineHeight > 0)
      format.setLineHeight(fontPixels * *rootStyle.lineHeight, QTextBlockFormat::MinimumHeight);
    blockCursor.setBlockFormat(format);
  }
  cursor.endEditBlock();
}

int TextSpanLayout::countLines() const {
  int lines = 0;
  for (QTextBlock block = document_->begin(); block.isValid(); block = block.next())
    lines += block.layout() ? block.layout()->lineCount() : 0;
  return lines;
}

bool TextSpanLayout::fits(qreal width) const {
  if (options_.maxLines && countLines() > *options_.maxLines) return false;
  if (options_.softWrap || width < 0) return true;
  for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    for (int i = 0; layout && i < layout->lineCount(); ++i) {
      if (layout->lineAt(i).naturalTextWidth() > width + 0.5) return false;
    }
  }
  return true;
}

bool TextSpanLayout::isPlain() const {
  return root_.isText() && root_.children.empty();
}

void TextSpanLayout::layOutPlain(qreal width) {
  if (!plain_) plain_ = std::make_unique<Plain>();
  Plain& p = *plain_;
  const TextStyle style = root_.style.value_or(TextStyle{});
  p.font = fontFor(style, base_);
  p.format = charFormatFor(style, base_);
  const qreal fontPixels = style.fontSize.value_or(p.font.pixelSize() > 0 ? qreal(p.font.pixelSize())
                                                                          : p.font.pointSizeF() / kPointsPerPixel);
  p.lineHeight = style.lineHeight && *style.lineHeight > 0 ? fontPixels * *style.lineHeight : -1;
  QTextOption option;
  option.setTextDirection(direction_);
  option.setWrapMode(options_.softWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  // A text layout takes alignments as absolute: leading and trailing are
  // turned round here for right-to-left text.
  Qt::Alignment alignment = options_.alignment.value_or(Qt::AlignLeading);
  if (direction_ == Qt::RightToLeft && !(alignment & Qt::AlignAbsolute)) {
    const Qt::Alignment horizontal = alignment & (Qt::AlignLeft | Qt::AlignRight);
    if (horizontal == Qt::AlignLeft || horizontal == Qt::AlignRight)
      alignment = (alignment & ~(Qt::AlignLeft | Qt::AlignRight)) |
                  (horizontal == Qt::AlignLeft ? Qt::AlignRight : Qt::AlignLeft);
  }
  p.natural = width < 0;
  p.alignment = alignment & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify);
  // Without a width every line starts at the left edge; paint() places it.
  option.setAlignment(p.natural ? Qt::AlignLeft | Qt::AlignAbsolute | (alignment & Qt::AlignVertical_Mask) : alignment);
  const QString full = root_.text.value_or(QString());
  // Line breaks inside are the text's own; paragraphs become lines.
  QString text = full;
  text.replace(u'\n', QChar::LineSeparator);
  const qreal lineWidth = width < 0 ? std::numeric_limits<qreal>::max() / 4 : width;

  auto run = [&](const QString& shown) {
    passes.fetch_add(1, std::memory_order_relaxed);
    p.text = shown;
    p.layout.clearLayout();
    p.layout.setText(shown);
    p.layout.setFont(p.font);
    p.layout.setTextOption(option);
    p.layout.setFormats({QTextLayout::FormatRange{0, int(shown.size()), p.format}});
    p.layout.beginLayout();
    qreal y = 0;
    qreal widest = 0;
    int lines = 0;
    bool overflow = false;
    for (;;) {
      QTextLine line = p.layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(lineWidth);
      if (options_.maxLines && lines == *options_.maxLines) {
        overflow = true;
        line.setPosition(QPointF(0, y));
        line.setLineWidth(lineWidth);
        break;
      }
      const qreal height = p.lineHeight > 0 ? std::max(p.lineHeight, line.height()) : line.height();
      // Extra leading is shared above and below the glyphs.
      line.setPosition(QPointF(0, y + (height - line.height()) / 2));
      y += height;
      widest = std::max(widest, line.naturalTextWidth());
      ++lines;
      if (!options_.softWrap && width >= 0 && line.naturalTextWidth() > width + 0.5) overflow = true;
    }
    p.layout.endLayout();
    p.lines = lines;
    p.widest = widest;
    p.size = QSizeF(width < 0 ? std::ceil(widest) : std::min(std::ceil(widest), width), y);
    return overflow;
  };

  clipHeight_ = -1;
  p.overflowed = run(text);
  if (!p.overflowed || width < 0) return;
  if (options_.overflow == TextOverflow::Ellipsis) {
    // The last line shown ends in an ellipsis and holds what fits of the
    // rest of the text.
    const int keep = options_.maxLines ? std::max(1, *options_.maxLines) : 1;
    qsizetype lastStart = 0;
    if (keep > 1 && p.layout.lineCount() >= keep) lastStart = p.layout.lineAt(keep - 1).textStart();
    if (p.layout.lineCount() == 0) return;
    // Where the last line's text reaches the room left beside the
    // ellipsis, read from the line as it was shaped.
    const qreal room = width - QFontMetricsF(p.font).horizontalAdvance(kEllipsis);
    const QTextLine last = p.layout.lineAt(std::min(keep, p.layout.lineCount()) - 1);
    const bool rightToLeft = direction_ == Qt::RightToLeft;
    const qreal start = last.cursorToX(int(lastStart));
    qsizetype cut = last.xToCursor(rightToLeft ? start - room : start + room, QTextLine::CursorBetweenCharacters);
    cut = std::clamp<qsizetype>(cut, lastStart, text.size());
    // Bidirectional runs can put the estimate too far: shorten until the
    // lines fit.
    while (run(text.left(cut) + kEllipsis) && cut > 0) --cut;
    return;
  }
  if (options_.maxLines) clipHeight_ = p.size.height();
}

bool TextSpanLayout::servedByNatural(qreal width) const {
  // Justified lines stretch to the width: only a layout at it shows them.
  const Plain* p = plain_.get();
  return !dirty_ && p && p->natural && !p->overflowed && width >= 0 && std::ceil(p->widest) <= width &&
         !(p->alignment & Qt::AlignJustify);
}

void TextSpanLayout::layOut(qreal width) {
  // Every width below zero is the natural one (a box with margins wider
  // than itself asks such widths): one layout serves them all.
  width = std::max<qreal>(width, -1);
  if (!dirty_ && width == laidOutWidth_) return;
  if (isPlain()) {
    // The lines of a layout without a width serve every width they fit:
    // the text is laid out once for its natural size, its height at the
    // width the layout gives it, and its paint.
    if (servedByNatural(width)) return;
    layOutPlain(width);
    dirty_ = false;
    laidOutWidth_ = width;
    return;
  }
  if (!document_) document_ = std::make_unique<QTextDocument>();
  // A new width only wraps the same document again; the document is made
  // anew only when its content changed or an ellipsis cut it short.
  if (dirty_ || !fullBuilt_) {
    build(*document_, -1);
    fullBuilt_ = true;
  }
  document_->setTextWidth(width);
  clipHeight_ = -1;
  dirty_ = false;
  laidOutWidth_ = width;
  if (fits(width)) return;

  if (options_.overflow == TextOverflow::Ellipsis) {
    // The longest beginning that fits with the ellipsis after it.
    qsizetype low = 0;
    qsizetype high = document_->characterCount() - 1;
    fullBuilt_ = false;
    while (low < high) {
      const qsizetype middle = (low + high + 1) / 2;
      build(*document_, middle);
      document_->setTextWidth(width);
      if (fits(width))
        low = middle;
      else
        high = middle - 1;
    }
    build(*document_, low);
    document_->setTextWidth(width);
    return;
  }
  // Clipped: only the lines within the limit are shown.
  if (options_.maxLines) {
    int seen = 0;
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
      const QTextLayout* layout = block.layout();
      for (int i = 0; layout && i < layout->lineCount(); ++i) {
        if (++seen == *options_.maxLines) {
          const QTextLine line = layout->lineAt(i);
          clipHeight_ = document_->documentLayout()->blockBoundingRect(block).top() + line.y() + line.height();
        }
      }
    }
  }
}

QSizeF TextSpanLayout::sizeForWidth(qreal width) {
  width = std::max<qreal>(width, -1);
  // Layouts ask again and again for the same few widths while a page is
  // laid out: those answers are kept until the content changes.
  if (!dirty_)
    for (const auto& [known, size] : sizes_)
      if (known == width) return size;
  layOut(width);
  QSizeF size;
  if (isPlain()) {
    size = plain_->size;
    if (width >= 0) size.setWidth(std::min(size.width(), width));
  } else {
    size = document_->size();
    if (clipHeight_ >= 0 && options_.overflow != TextOverflow::Visible) size.setHeight(clipHeight_);
    if (width >= 0) size.setWidth(std::min(size.width(), width));
  }
  if (sizes_.size() >= kKeptSizes) sizes_.erase(sizes_.begin());
  sizes_.emplace_back(width, size);
  return size;
}

QSizeF TextSpanLayout::naturalSize() {
  layOut(-1);
  if (isPlain()) return plain_->size;
  QSizeF size = document_->size();
  if (clipHeight_ >= 0 && options_.overflow != TextOverflow::Visible) size.setHeight(clipHeight_);
  return {std::ceil(document_->idealWidth()), size.height()};
}

int TextSpanLayout::lineCount(qreal width) {
  layOut(width);
  if (isPlain()) return plain_->lines;
  const int lines = countLines();
  return options_.maxLines ? std::min(lines, *options_.maxLines) : lines;
}

QString TextSpanLayout::shownText(qreal width) {
  layOut(width);
  if (isPlain()) {
    QString shown = plain_->text;
    return shown.replace(QChar::LineSeparator, u'\n');
  }
  return document_->toPlainText();
}

void TextSpanLayout::paint(QPainter& painter, const QRectF& rect, const QColor& defaultColor) {
  layOut(rect.width());
  painter.save();
  painter.translate(rect.topLeft());
  if (isPlain()) {
    if (options_.overflow != TextOverflow::Visible) {
      const qreal height = clipHeight_ >= 0 ? clipHeight_ : rect.height();
      painter.setClipRect(QRectF(0, 0, rect.width(), height), Qt::IntersectClip);
    }
    painter.setPen(defaultColor);
    // Lines past the limit were made but are not drawn. Lines laid out
    // without a width take their place in the line here.
    const int lines = plain_->lines;
    for (int i = 0; i < lines && i < plain_->layout.lineCount(); ++i) {
      const QTextLine line = plain_->layout.lineAt(i);
      qreal x = 0;
      if (plain_->natural) {
        const qreal room = rect.width() - line.horizontalAdvance();
        if (plain_->alignment & Qt::AlignRight)
          x = room;
        else if (plain_->alignment & Qt::AlignHCenter)
          x = room / 2;
      }
      line.draw(&painter, QPointF(x, 0));
    }
    painter.restore();
    return;
  }
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, defaultColor);
  if (options_.overflow != TextOverflow::Visible) {
    const qreal height = clipHeight_ >= 0 ? clipHeight_ : rect.height();
    context.clip = QRectF(0, 0, rect.width(), height);
    painter.setClipRect(context.clip, Qt::IntersectClip);
  }
  document_->documentLayout()->draw(&painter, context);
  painter.restore();
}

}  // namespace maralen

#include "text_span_layout.moc"
