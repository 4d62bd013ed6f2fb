/*
 * Paints the pieces of an author's page by hand: a round glyph button, a column of text tiles, a
 * grid of books and a row of figures. The tile list and the grid draw their cards in one widget
 * each and work out every position by arithmetic, so painting, hit testing and keyboard focus all
 * go through tileRect(). Work is put off until a card comes into the painted area: tiles have
 * their words shaped then, and the grid makes its cover widgets just after that frame. Geometry is
 * computed left to right and flipped by mirrored() for right to left layouts. Tile and book
 * choices leave as the activated signal with the index in the list given.
 */
#include "screens/authors/author_profile_parts.h"

#include "theme/app_theme.h"
#include "widgets/shelf/book_thumbnail.h"
#include "widgets/tote_text_transformer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace maralen {
namespace {

constexpr int kTilePadding = 14;
constexpr int kIcon = 38;
constexpr int kChevron = 22;
constexpr int kTagSize = 11;
constexpr int kTitleSize = 15;
constexpr int kBodySize = 13;

QFont fontOf(int pixelSize, QFont::Weight weight) {
  QFont font;
  font.setFamilies({AppTheme::kazakhTextFontFamily(), AppTheme::fallbackFontFamily()});
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

// The integer arithmetic gives 16 for size 11, 19 for 13 and 22 for 15. Measuring and painting
// both use it, which keeps the painted lines inside the measured height.
int lineHeight(int pixelSize) {
  return pixelSize + pixelSize / 3 + 2;
}

// Up to `maxLines` lines of `text` at `width`; the last is cut with an
// ellipsis when the text goes on.
QStringList clamp(const QString& text, const QFont& font, int width, int maxLines) {
  QStringList out;
  if (text.isEmpty() || width <= 0 || maxLines <= 0) return out;
  QTextLayout layout(text, font);
  QTextOption option;
  // A word longer than the whole line is broken inside, so it can't run past the width.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (int n = 0; n < maxLines; ++n) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    out << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  // One line beyond the limit is asked for only to learn whether text remains.
  const bool more = layout.createLine().isValid();
  layout.endLayout();
  // The ellipsis is added before eliding: if it fits, the line is kept whole with it, otherwise
  // the end of the line is cut to make room.
  if (more && !out.isEmpty())
    out.last() = QFontMetrics(font).elidedText(out.last() + QStringLiteral(" …"), Qt::ElideRight, width);
  return out;
}

MaterialGlyph glyphOf(AuthorTile::Icon icon) {
  switch (icon) {
    case AuthorTile::Icon::Story: return MaterialGlyph::MenuBook;
    case AuthorTile::Icon::Page: return MaterialGlyph::Article;
    case AuthorTile::Icon::Headphones: return MaterialGlyph::Headset;
    case AuthorTile::Icon::Play: return MaterialGlyph::PlayArrow;
  }
  // Reached only by a value outside the enum; the cases above return for each named icon.
  return MaterialGlyph::Article;
}

// A card's rounded face: drawn once per size, look and pixel ratio and
// kept in the toolkit's pixmap cache, since a grid or a list paints dozens
// of cards of a few sizes in one frame.
void paintCard(QPainter& painter, const QRect& box, bool focused) {
  if (box.isEmpty()) return;
  const AppTheme& theme = AppTheme::current();
  const QColor edge = focused ? theme.accents.accent : theme.components.cardBorder;
  const QColor fill = theme.components.cardFill;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Everything that alters the picture is in the key, the colours included, so a theme change
  // leads to a new picture and not to a stale one.
  const QString key = QStringLiteral("author-card:%1x%2:%3:%4:%5:%6")
                          .arg(box.width())
                          .arg(box.height())
                          .arg(ratio)
                          .arg(focused ? 1 : 0)
                          .arg(edge.rgba())
                          .arg(fill.rgba());
  QPixmap face;
  if (!QPixmapCache::find(key, &face)) {
    // The pixmap is sized in device pixels: a 200 by 100 card at ratio 2 takes 400 by 200. With
    // the ratio set below, the drawing still uses the card's own units.
    face = QPixmap(box.size() * ratio);
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(edge, focused ? 2 : 1));
    p.setBrush(fill);
    // The half pixel inset puts the middle of a one pixel edge on pixel centres, which keeps its
    // straight sides crisp and inside the pixmap.
    p.drawRoundedRect(QRectF(0, 0, box.width(), box.height()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    // The painter has to finish before the pixmap is shared with the cache.
    p.end();
    QPixmapCache::insert(key, face);
  }
  painter.drawPixmap(box.topLeft(), face);
}

// A box laid out left to right, placed at the mirrored spot in a right to
// left row.
QRect mirrored(const QRect& box, const QRect& within, bool rtl) {
  if (!rtl) return box;
  QRect out = box;
  // right() is the last pixel inside a rectangle. In a row covering 0 to 99, a box covering 10 to
  // 29 moves to 0 + 99 - 29 = 70 and covers 70 to 89, again 10 pixels from its edge.
  out.moveLeft(within.left() + within.right() - box.right());
  return out;
}

}  // namespace

// --- AuthorGlyphButton ---------------------------------------------------------------

AuthorGlyphButton::AuthorGlyphButton(MaterialGlyph glyph, const QString& toolTip, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph) {
  setToolTip(ToteTextTransformer::transform(toolTip));
  // The accessible name keeps the text as given; only the visible tip is put into the chosen
  // script.
  setAccessibleName(toolTip);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

void AuthorGlyphButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = AppTheme::current();
  // The 2 pixel inset leaves room for the focus ring, which would otherwise be clipped at the
  // widget's edge.
  const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
  if (isDown() || underMouse() || hasFocus()) {
    painter.setPen(hasFocus() ? QPen(theme.accents.accent, 2) : Qt::NoPen);
    painter.setBrush(theme.surfaces.pressedVeil);
    painter.drawEllipse(box);
  }
  // The bar's glass is light in both modes: its ink is the light theme's.
  const AppTheme& bar = AppTheme::forMode(false);
  material_glyphs::paint(painter, glyph_, box, 22, isEnabled() ? bar.inks.ink : bar.inks.disabled, layoutDirection());
}

// --- AuthorTileList --------------------------------------------------------------------

AuthorTileList::AuthorTileList(QList<AuthorTile> tiles, QWidget* parent) : QWidget(parent), tiles_(std::move(tiles)) {
  // The texts as shown, in the script chosen now: the page is rebuilt when
  // the script changes.
  texts_.reserve(tiles_.size());
  // One entry per tile in the same order, so an index into tiles_ is also valid for texts_.
  for (const AuthorTile& tile : tiles_)
    texts_.push_back({ToteTextTransformer::transform(tile.tag), ToteTextTransformer::transform(tile.source),
                      ToteTextTransformer::transform(tile.title), ToteTextTransformer::transform(tile.body)});
  setFocusPolicy(tiles_.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag a layout wouldn't ask heightForWidth(), and the list would keep its hinted
  // height at every width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int AuthorTileList::textWidthFor(const AuthorTile& tile, int width) {
  const bool icon = tile.kind != AuthorTile::Kind::Web;
  // At width 400 a Web tile has 400 - 28 = 372 for text; the other kinds also give up 38 + 12 + 22
  // + 8 = 80 for the icon and chevron, leaving 292. The same sums are made in paintEvent() and
  // must change together with these.
  return std::max(0, width - 2 * kTilePadding - (icon ? kIcon + 12 + kChevron + 8 : 0));
}

// Heights come from the lines each text is given, told from its length at
// the font's average advance with some room to spare: a long list is laid
// out without shaping a word of it. The words are shaped only for the tiles
// painted, into the lines given.
void AuthorTileList::measure(int width) const {
  // Callers run this before every use of the tables, so a repeated width must cost nothing.
  if (width == measuredWidth_) return;
  measuredWidth_ = width;
  measured_.clear();
  tops_.clear();
  const double titleAdvance = QFontMetricsF(fontOf(kTitleSize, QFont::DemiBold)).averageCharWidth() * 1.15;
  const double bodyAdvance = QFontMetricsF(fontOf(kBodySize, QFont::Normal)).averageCharWidth() * 1.15;
  const auto lines = [](const QString& text, double advance, int textWidth, int most) {
    if (text.isEmpty() || most <= 0) return 0;
    if (textWidth <= 0) return 1;
    // 100 characters at an advance of 8 in 292 pixels give 2.74, rounded up to 3 lines and then
    // held to the limit. The early returns keep the limit at 1 or more here, as std::clamp needs
    // its bounds in order.
    return std::clamp(int(std::ceil(text.size() * advance / textWidth)), 1, most);
  };
  measured_.reserve(tiles_.size());
  tops_.reserve(tiles_.size() + 1);
  int y = 0;
  for (qsizetype i = 0; i < tiles_.size(); ++i) {
    const AuthorTile& tile = tiles_[i];
    const Texts& t = texts_[std::size_t(i)];
    Measured m;
    const int textWidth = textWidthFor(tile, width);
    m.titleLines = lines(t.title, titleAdvance, textWidth, 2);
    m.bodyLines = lines(t.body, bodyAdvance, textWidth, tile.bodyLines);
    int h = kTilePadding * 2;
    // The heights added here mirror the steps of y in paintEvent(). A Web tile with a tag, two
    // title lines and three body lines comes to 28 + 22 + 44 + 61 = 155.
    if (!t.tag.isEmpty()) h += lineHeight(kTagSize) + (tile.kind == AuthorTile::Kind::Web ? 2 : 0) + 4;
    h += m.titleLines * lineHeight(kTitleSize);
    if (m.bodyLines > 0) h += 4 + m.bodyLines * lineHeight(kBodySize);
    // A tile with an icon is never lower than the circle and its padding, 38 + 28 = 66, however
    // little text it has.
    m.height = std::max(h, tile.kind != AuthorTile::Kind::Web ? kIcon + 2 * kTilePadding : 0);
    tops_.push_back(y);
    y += m.height + kGap;
    measured_.push_back(m);
  }
  // One entry more than there are tiles: the height of the whole list, without the gap after the
  // last tile. heightForWidth() reads it as tops_.back().
  tops_.push_back(std::max(0, y - kGap));
  // Shaped lines belong to the old width and can't be kept.
  shaped_.clear();
}

const AuthorTileList::Shaped& AuthorTileList::shapedAt(int index) const {
  // Must come before the lookup, since a new width empties shaped_.
  measure(width());
  auto it = shaped_.find(index);
  if (it != shaped_.end()) return it->second;
  const AuthorTile& tile = tiles_[index];
  const Texts& t = texts_[std::size_t(index)];
  const Measured& m = measured_[std::size_t(index)];
  const int textWidth = textWidthFor(tile, width());
  const QFont tagFont = fontOf(kTagSize, QFont::DemiBold);
  Shaped out;
  out.tag = clamp(t.tag, tagFont, textWidth, 1);
  // The 16 is the pill's inner padding and the 8 the gap after it, as painted; what is left of the
  // line goes to the source.
  if (!t.source.isEmpty()) {
    // The source shares the tag's line.
    const int tagWidth = out.tag.isEmpty() ? 0 : QFontMetrics(tagFont).horizontalAdvance(out.tag.first()) + 16 + 8;
    out.source = clamp(t.source, tagFont, std::max(0, textWidth - tagWidth), 1);
  }
  // The measured line counts are the limit here. If the estimate was too low, the text ends in an
  // ellipsis and the tile doesn't grow.
  out.title = clamp(t.title, fontOf(kTitleSize, QFont::DemiBold), textWidth, m.titleLines);
  out.body = clamp(t.body, fontOf(kBodySize, QFont::Normal), textWidth, m.bodyLines);
  return shaped_.emplace(index, std::move(out)).first->second;
}

int AuthorTileList::heightForWidth(int width) const {
  if (tiles_.isEmpty()) return 0;
  // A layout may ask about a width other than the present one. That replaces the tables, and the
  // next tileRect() or paint measures again for width().
  measure(width);
  return tops_.back();
}

QSize AuthorTileList::sizeHint() const {
  // Before the first layout there is no width yet, so the hint assumes 480.
  const int w = width() > 0 ? width() : 480;
  return QSize(w, heightForWidth(w));
}

QRect AuthorTileList::tileRect(int index) const {
  if (index < 0 || index >= tiles_.size()) return {};
  measure(width());
  return QRect(0, tops_[std::size_t(index)], width(), measured_[std::size_t(index)].height);
}

QStringList AuthorTileList::shownLines(int index) const {
  if (index < 0 || index >= tiles_.size()) return {};
  const Shaped& m = shapedAt(index);
  return m.tag + m.source + m.title + m.body;
}

void AuthorTileList::paintEvent(QPaintEvent* event) {
  measure(width());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = AppTheme::current();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The side is already chosen from the direction. AlignAbsolute stops the painter from flipping
  // it a second time in a right to left layout.
  const Qt::Alignment lead = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
  painter.setLayoutDirection(layoutDirection());
  const QFont tagFont = fontOf(kTagSize, QFont::DemiBold);
  const QFont titleFont = fontOf(kTitleSize, QFont::DemiBold);
  const QFont bodyFont = fontOf(kBodySize, QFont::Normal);
  for (int i = 0; i < tiles_.size(); ++i) {
    const QRect box = tileRect(i);
    // Leaving here before shapedAt() is what keeps the words of tiles outside the painted area
    // unshaped.
    if (!box.intersects(event->rect())) continue;
    const AuthorTile& tile = tiles_[i];
    const Shaped& m = shapedAt(i);
    paintCard(painter, box, hasFocus() && i == current_);
    const bool icon = tile.kind != AuthorTile::Kind::Web;
    int textLeft = box.left() + kTilePadding;
    int textRight = box.right() - kTilePadding;
    if (icon) {
      const QRect circle = mirrored(QRect(box.left() + kTilePadding, box.top() + kTilePadding, kIcon, kIcon), box, rtl);
      painter.setPen(Qt::NoPen);
      painter.setBrush(theme.accents.accentSoft);
      painter.drawEllipse(circle);
      material_glyphs::paint(painter, glyphOf(tile.icon), circle, 20, theme.accents.accent);
      // These edges stay in left to right terms even in a mirrored row; the line helper below
      // flips each finished rectangle.
      textLeft += kIcon + 12;
      textRight -= kChevron + 8;
      const QRect chevron = mirrored(
          QRect(box.right() - kTilePadding - kChevron, box.center().y() - kChevron / 2, kChevron, kChevron), box, rtl);
      material_glyphs::paint(painter, MaterialGlyph::ChevronForward, chevron, kChevron, theme.inks.secondary,
                             layoutDirection());
    }
    const int textWidth = std::max(0, textRight - textLeft);
    const auto line = [&](int y, int h, const QString& text) {
      const QRect r = mirrored(QRect(textLeft, y, textWidth, h), box, rtl);
      painter.drawText(r, lead, text);
    };
    int y = box.top() + kTilePadding;
    if (!m.tag.isEmpty()) {
      painter.setFont(tagFont);
      const int h = lineHeight(kTagSize);
      if (tile.kind == AuthorTile::Kind::Web) {
        // The pill is as wide as its text plus 8 on either side, but never wider than the line.
        const int w = std::min(textWidth, QFontMetrics(tagFont).horizontalAdvance(m.tag.first()) + 16);
        const QRect pill = mirrored(QRect(textLeft, y, w, h + 2), box, rtl);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.accents.accentSoft);
        painter.drawRoundedRect(pill, (h + 2) / 2.0, (h + 2) / 2.0);
        painter.setPen(theme.accents.accent);
        painter.drawText(pill, Qt::AlignCenter, m.tag.first());
        if (!m.source.isEmpty()) {
          painter.setPen(theme.inks.secondary);
          const QRect r = mirrored(QRect(textLeft + w + 8, y, std::max(0, textWidth - w - 8), h + 2), box, rtl);
          painter.drawText(r, lead, m.source.first());
        }
        // The pill is 2 pixels taller than a plain tag line, which measure() counts for Web tiles
        // too.
        y += h + 2;
      } else {
        painter.setPen(theme.accents.accent);
        line(y, h, m.tag.first());
        y += h;
      }
      y += 4;
    }
    painter.setFont(titleFont);
    painter.setPen(theme.inks.ink);
    for (const QString& text : m.title) {
      line(y, lineHeight(kTitleSize), text);
      y += lineHeight(kTitleSize);
    }
    if (!m.body.isEmpty()) {
      y += 4;
      painter.setFont(bodyFont);
      painter.setPen(theme.inks.secondary);
      for (const QString& text : m.body) {
        line(y, lineHeight(kBodySize), text);
        y += lineHeight(kBodySize);
      }
    }
  }
}

int AuthorTileList::indexAt(const QPoint& point) const {
  for (int i = 0; i < tiles_.size(); ++i)
    if (tileRect(i).contains(point)) return i;
  // Also the answer for a point in the gap between two tiles.
  return -1;
}

void AuthorTileList::mousePressEvent(QMouseEvent* event) {
  // The tile under the press is remembered, and a release counts only on that same tile, so
  // sliding off it cancels the tap.
  pressed_ = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : -1;
}

void AuthorTileList::mouseReleaseEvent(QMouseEvent* event) {
  const int at = indexAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && at >= 0 && at == pressed_) emit activated(at);
  pressed_ = -1;
}

void AuthorTileList::keyPressEvent(QKeyEvent* event) {
  const int last = int(tiles_.size()) - 1;
  switch (event->key()) {
    case Qt::Key_Down:
      // From the start value below 0 this leads to tile 0. On the last tile the key is handed to
      // the base class, which lets a parent use it, for instance to scroll.
      if (current_ < last) {
        current_ = std::max(0, current_ + 1);
        update();
        return;
      }
      break;
    case Qt::Key_Up:
      if (current_ > 0) {
        --current_;
        update();
        return;
      }
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (current_ >= 0) {
        emit activated(current_);
        return;
      }
      break;
    default: break;
  }
  QWidget::keyPressEvent(event);
}

void AuthorTileList::focusInEvent(QFocusEvent* event) {
  // The first focus chooses the first tile; later ones come back to the tile chosen before.
  if (current_ < 0 && !tiles_.isEmpty()) current_ = 0;
  update();
  QWidget::focusInEvent(event);
}

void AuthorTileList::focusOutEvent(QFocusEvent* event) {
  // The highlighted edge depends on hasFocus(), so the list is painted again to drop it.
  update();
  QWidget::focusOutEvent(event);
}

// --- AuthorBooksGrid --------------------------------------------------------------------

AuthorBooksGrid::AuthorBooksGrid(QList<BookModel> books, QWidget* parent) : QWidget(parent), books_(std::move(books)) {
  setFocusPolicy(books_.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

AuthorBooksGrid::~AuthorBooksGrid() = default;

int AuthorBooksGrid::tileWidthFor(int width) {
  const int columns = columnsFor(width);
  // Three columns have two gaps between them. Whole division can leave a few pixels unused at the
  // end of a row. columnsFor() has to give at least 1.
  return std::max(0, (width - kGap * (columns - 1)) / columns);
}

int AuthorBooksGrid::coverHeightFor(int tileWidth) {
  // A tile 100 wide gets a cover 135 high; one 60 wide is raised from 81 to 110, and one 160 wide
  // is held at 200 instead of 216.
  return std::clamp(int(tileWidth * 1.35), 110, 200);
}

int AuthorBooksGrid::tileHeightFor(int tileWidth) {
  // Two title lines are counted even when a title needs one, so every tile has the same height and
  // rows follow from arithmetic. Below the cover that is 8 + 38 + 16 = 62, plus the padding.
  return kPadding + coverHeightFor(tileWidth) + 8 + 2 * lineHeight(13) + lineHeight(11) + kPadding;
}

int AuthorBooksGrid::heightFor(int count, int width) {
  if (count <= 0) return 0;
  const int columns = columnsFor(width);
  // Rounds up: 7 books in 3 columns give (7 + 2) / 3 = 3 rows, with 2 gaps between them.
  const int rows = (count + columns - 1) / columns;
  return rows * tileHeightFor(tileWidthFor(width)) + (rows - 1) * kGap;
}

int AuthorBooksGrid::heightForWidth(int width) const {
  return heightFor(int(books_.size()), width);
}

QSize AuthorBooksGrid::sizeHint() const {
  const int w = width() > 0 ? width() : 480;
  return QSize(w, heightForWidth(w));
}

QRect AuthorBooksGrid::tileRect(int index) const {
  const int columns = columnsFor(width());
  const int w = tileWidthFor(width());
  const int h = tileHeightFor(w);
  // With 3 columns, index 4 falls in column 1 of row 1. In a right to left layout the columns are
  // then counted from the right.
  const QRect box((index % columns) * (w + kGap), (index / columns) * (h + kGap), w, h);
  return mirrored(box, rect(), layoutDirection() == Qt::RightToLeft);
}

void AuthorBooksGrid::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = AppTheme::current();
  const QFont titleFont = fontOf(13, QFont::DemiBold);
  const QFont authorFont = fontOf(11, QFont::Normal);
  const int w = tileWidthFor(width());
  const int textWidth = std::max(0, w - 2 * kPadding);
  const int cover = coverHeightFor(w);
  for (int i = 0; i < books_.size(); ++i) {
    const QRect box = tileRect(i);
    if (!box.intersects(event->rect())) continue;
    paintCard(painter, box, hasFocus() && i == current_);
    // Covers are child widgets, and creating them in the middle of painting is avoided: the index
    // is noted, and makePendingCovers() does the work from the event loop.
    if (!covers_.contains(i)) {
      // The cover's place until its view is made, just after this frame.
      painter.setPen(Qt::NoPen);
      painter.setBrush(theme.surfaces.field);
      painter.drawRoundedRect(QRectF(box.left() + kPadding, box.top() + kPadding, textWidth, cover), 8, 8);
      pending_.insert(i);
    }
    int y = box.top() + kPadding + cover + 8;
    painter.setFont(titleFont);
    painter.setPen(theme.inks.ink);
    auto lines = titleLines_.find(i);
    // Each title's lines are kept with the width they were shaped for, so a resize shapes them
    // again and a plain repaint doesn't.
    if (lines == titleLines_.end() || lines->second.first != textWidth)
      lines = titleLines_
                  .insert_or_assign(i, std::pair(textWidth, clamp(ToteTextTransformer::transform(books_[i].title),
                                                                  titleFont, textWidth, 2)))
                  .first;
    for (const QString& line : lines->second.second) {
      painter.drawText(QRect(box.left() + kPadding, y, textWidth, lineHeight(13)), Qt::AlignHCenter | Qt::AlignVCenter,
                       line);
      y += lineHeight(13);
    }
    painter.setFont(authorFont);
    painter.setPen(theme.inks.secondary);
    const QString author = ToteTextTransformer::transform(books_[i].author.value_or(QString()));
    // Placed from the bottom of the tile, so authors line up along a row whether a title takes one
    // line or two.
    painter.drawText(QRect(box.left() + kPadding, box.bottom() - kPadding - lineHeight(11), textWidth, lineHeight(11)),
                     Qt::AlignHCenter | Qt::AlignVCenter,
                     QFontMetrics(authorFont).elidedText(author, Qt::ElideRight, textWidth));
  }
  // The flag allows one timer at a time, however many paints come before it fires. With the grid
  // as its context, the timer does nothing once the grid is gone.
  if (!pending_.isEmpty() && !scheduled_) {
    scheduled_ = true;
    QTimer::singleShot(0, this, &AuthorBooksGrid::makePendingCovers);
  }
}

void AuthorBooksGrid::makePendingCovers() {
  scheduled_ = false;
  for (int index : std::as_const(pending_)) {
    // An index can be noted again before its cover exists, so those already made are passed over.
    if (covers_.contains(index) || index >= books_.size()) continue;
    BookThumbnail::Options options;
    // The cover lies over the card and receives the taps made on it, so it reports the same index
    // as the card around it.
    options.onTap = [this, index] { emit activated(index); };
    auto* cover = new BookThumbnail(books_[index], options, this);
    cover->setObjectName(QStringLiteral("author-book-cover-") + books_[index].id);
    covers_.insert(index, cover);
  }
  pending_.clear();
  placeCovers();
}

void AuthorBooksGrid::placeCovers() {
  const int w = tileWidthFor(width());
  const int cover = coverHeightFor(w);
  for (auto it = covers_.cbegin(); it != covers_.cend(); ++it) {
    // The same rectangle as the painted placeholder, so a cover appears exactly where its place
    // was held.
    const QRect box = tileRect(it.key());
    it.value()->setGeometry(box.left() + kPadding, box.top() + kPadding, std::max(0, w - 2 * kPadding), cover);
    // A child added to a parent that is already visible stays hidden until shown.
    it.value()->show();
  }
}

void AuthorBooksGrid::resizeEvent(QResizeEvent*) {
  placeCovers();
}

void AuthorBooksGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A release in a gap between tiles finds no tile and does nothing.
  for (int i = 0; i < books_.size(); ++i)
    if (tileRect(i).contains(event->position().toPoint())) {
      emit activated(i);
      return;
    }
}

void AuthorBooksGrid::keyPressEvent(QKeyEvent* event) {
  const int last = int(books_.size()) - 1;
  const int columns = columnsFor(width());
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  int next = current_;
  switch (event->key()) {
    // Left and right follow the eye: in a right to left grid the next book lies to the left.
    case Qt::Key_Right: next = current_ + (rtl ? -1 : 1); break;
    case Qt::Key_Left: next = current_ + (rtl ? 1 : -1); break;
    case Qt::Key_Down: next = current_ + columns; break;
    case Qt::Key_Up: next = current_ - columns; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (current_ >= 0) emit activated(current_);
      return;
    default: QWidget::keyPressEvent(event); return;
  }
  // With nothing chosen yet, any arrow key starts at the first book.
  if (current_ < 0) next = 0;
  // Moves off the grid go to the base class and leave the choice as it was. With 7 books in 3
  // columns, Down from 5 asks for 8, past the last index 6. An empty grid ends here too, as its
  // last index is -1.
  if (next < 0 || next > last) {
    QWidget::keyPressEvent(event);
    return;
  }
  current_ = next;
  update();
}

// --- AuthorStatRow ------------------------------------------------------------------------

AuthorStatRow::AuthorStatRow(QList<Stat> stats, QWidget* parent) : QWidget(parent), stats_(std::move(stats)) {
  // The figure and label end at 32 + 18 = 50, which leaves 8 pixels below them.
  setMinimumHeight(58);
}

void AuthorStatRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = AppTheme::current();
  // At least 1, so that an empty row doesn't divide by zero below.
  const int n = std::max<int>(1, int(stats_.size()));
  const int gap = 8;
  // Three figures in 320 pixels get (320 - 16) / 3 = 101 each.
  const int w = (width() - gap * (n - 1)) / n;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QFont number = fontOf(18, QFont::Bold);
  const QFont label = fontOf(11, QFont::Medium);
  for (int i = 0; i < stats_.size(); ++i) {
    const QRect box = mirrored(QRect(i * (w + gap), 0, w, height()), rect(), rtl);
    painter.setPen(QPen(theme.components.cardBorder, 1));
    painter.setBrush(theme.accents.accentSoft);
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.setFont(number);
    painter.setPen(theme.inks.ink);
    painter.drawText(QRect(box.left(), box.top() + 6, box.width(), 26), Qt::AlignCenter,
                     QString::number(stats_[i].value));
    painter.setFont(label);
    painter.setPen(theme.inks.secondary);
    const QString text = ToteTextTransformer::transform(stats_[i].label);
    painter.drawText(QRect(box.left() + 4, box.top() + 32, box.width() - 8, 18), Qt::AlignCenter,
                     QFontMetrics(label).elidedText(text, Qt::ElideRight, box.width() - 8));
  }
}

}  // namespace maralen
