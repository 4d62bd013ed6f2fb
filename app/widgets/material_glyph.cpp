/*
 * Icons are drawn as text: a glyph name becomes one character of the icon face, which a painter
 * sets centred in a box in the wanted colour. The view, the button and the icon builder all go
 * through the same paint function, so size rounding and mirroring are decided in one place. The
 * two widgets pass their layout direction on to it, while the icon builder leaves it at left to
 * right.
 */
#include "widgets/material_glyph.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace maralen {

namespace material_glyphs {

// Each code lies in Unicode's private use area and fits a single QChar, so the result means
// something only when drawn in the face that font() returns. The switch has no default, which lets
// a compiler warn when an enumerator is added without a code.
QChar codeOf(MaterialGlyph glyph) {
  switch (glyph) {
    case MaterialGlyph::ArrowBack: return QChar(0xE5C4);       // arrow_back
    case MaterialGlyph::Bookmark: return QChar(0xE866);        // bookmark
    case MaterialGlyph::BookmarkBorder: return QChar(0xE867);  // bookmark_border
    case MaterialGlyph::Favorite: return QChar(0xE87D);        // favorite
    case MaterialGlyph::FavoriteBorder: return QChar(0xE87E);  // favorite_border
    case MaterialGlyph::Person: return QChar(0xE7FD);          // person
    case MaterialGlyph::People: return QChar(0xE7FB);          // people
    case MaterialGlyph::PlayArrow: return QChar(0xE037);       // play_arrow
    case MaterialGlyph::PlayCircle: return QChar(0xE039);      // play_circle_outline
    case MaterialGlyph::Schedule: return QChar(0xE8B5);        // schedule
    case MaterialGlyph::Star: return QChar(0xE838);            // star
    case MaterialGlyph::Headset: return QChar(0xE310);         // headset
    case MaterialGlyph::MusicNote: return QChar(0xE405);       // music_note
    case MaterialGlyph::Article: return QChar(0xE873);         // description
    case MaterialGlyph::Check: return QChar(0xE5CA);           // check
    case MaterialGlyph::CheckCircle: return QChar(0xE86C);     // check_circle
    case MaterialGlyph::Cancel: return QChar(0xE5C9);          // cancel
    case MaterialGlyph::Shield: return QChar(0xE32A);          // security
    case MaterialGlyph::Hourglass: return QChar(0xE88B);       // hourglass_empty
    case MaterialGlyph::Sync: return QChar(0xE627);            // sync
    case MaterialGlyph::MenuBook: return QChar(0xEA19);        // menu_book
    case MaterialGlyph::Book: return QChar(0xE865);            // book
    case MaterialGlyph::PersonAdd: return QChar(0xE7FE);       // person_add
    case MaterialGlyph::Info: return QChar(0xE88F);            // info_outline
    case MaterialGlyph::Lock: return QChar(0xE897);            // lock
    case MaterialGlyph::ShoppingBag: return QChar(0xE54C);     // local_mall
    case MaterialGlyph::Refresh: return QChar(0xE5D5);         // refresh
    case MaterialGlyph::ErrorOutline: return QChar(0xE001);    // error_outline
    case MaterialGlyph::ChevronForward: return QChar(0xE5CC);  // chevron_right
    case MaterialGlyph::ExpandMore: return QChar(0xE5CF);      // expand_more
    case MaterialGlyph::ExpandLess: return QChar(0xE5CE);      // expand_less
    case MaterialGlyph::Send: return QChar(0xE163);            // send
    case MaterialGlyph::ChatBubble: return QChar(0xE0CB);      // chat_bubble_outline
    case MaterialGlyph::EditNote: return QChar(0xE06F);        // note
    case MaterialGlyph::Category: return QChar(0xE574);        // category
    case MaterialGlyph::BugReport: return QChar(0xE868);       // bug_report
    case MaterialGlyph::ContentCopy: return QChar(0xE14D);     // content_copy
    case MaterialGlyph::Login: return QChar(0xE890);           // input
    case MaterialGlyph::Close: return QChar(0xE5CD);           // close
    case MaterialGlyph::Search: return QChar(0xE8B6);          // search
    case MaterialGlyph::VolumeUp: return QChar(0xE050);        // volume_up
    case MaterialGlyph::VolumeOff: return QChar(0xE04F);       // volume_off
    case MaterialGlyph::MoreHoriz: return QChar(0xE5D3);       // more_horiz
    case MaterialGlyph::Eco: return QChar(0xEA35);             // eco
    case MaterialGlyph::Create: return QChar(0xE150);          // create
    case MaterialGlyph::Public: return QChar(0xE80B);          // public
    case MaterialGlyph::Newspaper: return QChar(0xEB81);       // newspaper
    case MaterialGlyph::GraphicEq: return QChar(0xE1B8);       // graphic_eq
    case MaterialGlyph::Videocam: return QChar(0xE04B);        // videocam
    case MaterialGlyph::OndemandVideo: return QChar(0xE63A);   // ondemand_video
    case MaterialGlyph::AutoAwesome: return QChar(0xE65F);     // auto_awesome
    case MaterialGlyph::ArrowForward: return QChar(0xE5C8);    // arrow_forward
    case MaterialGlyph::Headphones: return QChar(0xF01F);      // headphones
    case MaterialGlyph::AutoStories: return QChar(0xE666);     // auto_stories
    case MaterialGlyph::CloudOff: return QChar(0xE2C1);        // cloud_off
    case MaterialGlyph::CloudDownload: return QChar(0xE2C0);   // cloud_download
    case MaterialGlyph::Report: return QChar(0xE160);          // report
  }
  // Reached only by a value outside the enumerators; it draws the same glyph as Info.
  return QChar(0xE88F);
}

// The size is rounded to whole pixels and kept at 1 or more, because Qt rejects a pixel size of
// zero or less: 13.2 becomes 13, and 0.3 rounds to 0 and is raised to 1. The face is looked up by
// family name, so it has to be available to the application before anything is drawn.
QFont font(double size) {
  QFont face(QStringLiteral("Material Icons"));
  face.setPixelSize(std::max(1, int(std::lround(size))));
  face.setStyleStrategy(QFont::NoFontMerging);  // never a letter in its place
  return face;
}

void paint(QPainter& painter, MaterialGlyph glyph, const QRectF& box, double size, const QColor& color,
           Qt::LayoutDirection direction) {
  // The save and the restore at the end keep the font, pen and mirroring from leaking into
  // whatever the caller paints next.
  painter.save();
  // Only these three glyphs flip; others, Send included, look the same in both directions.
  const bool mirrored =
      direction == Qt::RightToLeft && (glyph == MaterialGlyph::ArrowBack || glyph == MaterialGlyph::ChevronForward ||
                                       glyph == MaterialGlyph::ArrowForward);
  if (mirrored) {
    // Flips around the box's own centre so the glyph stays in place. The last call applies to a
    // point first: in a box from 0 to 24, x = 5 goes to −7, then 7, then 19.
    painter.translate(box.center());
    painter.scale(-1, 1);
    painter.translate(-box.center());
  }
  painter.setFont(font(size));
  painter.setPen(color);
  painter.drawText(box, Qt::AlignCenter, QString(codeOf(glyph)));
  painter.restore();
}

// The colour is baked into the pixmaps, so a change of theme needs a new icon. No direction is
// passed to paint(), so an arrow made here is not mirrored in a right-to-left layout.
QIcon icon(MaterialGlyph glyph, const QColor& color, int size) {
  QIcon out;
  // One pixmap each for normal and double-density screens: size 20 gives 20×20 and 40×40 pixels.
  for (const qreal ratio : {1.0, 2.0}) {
    QPixmap pixmap(QSize(size, size) * ratio);
    // Set before the painter opens, so that both passes draw in the same logical coordinates and
    // the box below needs no scaling.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap holds undefined pixels until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, glyph, QRectF(0, 0, size, size), size, color);
    // Painting must finish before the icon takes its copy of the pixmap.
    painter.end();
    out.addPixmap(pixmap);
  }
  return out;
}

}  // namespace material_glyphs

MaterialGlyphView::MaterialGlyphView(MaterialGlyph glyph, double size, QColor color, QWidget* parent)
    : QWidget(parent), glyph_(glyph), size_(size), color_(color) {
  // The fixed policy holds the view to sizeHint() in a layout, and clicks pass through to the
  // widget beneath, so a glyph placed on a button does not block it.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// An unchanged glyph and colour cost no repaint. The size is set once at construction, so the
// layout never needs telling here.
void MaterialGlyphView::setGlyph(MaterialGlyph glyph, QColor color) {
  if (glyph == glyph_ && color == color_) return;
  glyph_ = glyph;
  color_ = color;
  update();
}

// Rounds up so that the box is not smaller than the font's rounded size: 22.4 gives a side of 23
// around a 22-pixel glyph.
QSize MaterialGlyphView::sizeHint() const {
  const int side = int(std::ceil(size_));
  return {side, side};
}

void MaterialGlyphView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  material_glyphs::paint(painter, glyph_, QRectF(rect()), size_, color_, layoutDirection());
}

MaterialGlyphButton::MaterialGlyphButton(MaterialGlyph glyph, QColor color, int side, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), color_(color), side_(side) {
  setCursor(Qt::PointingHandCursor);
  // Takes the focus by Tab as well as by click.
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(side, side);
}

void MaterialGlyphButton::setGlyph(MaterialGlyph glyph, QColor color) {
  glyph_ = glyph;
  color_ = color;
  update();
}

void MaterialGlyphButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (isDown() || underMouse()) {
    QColor wash = color_;
    // A press wins over hovering. setAlphaF replaces the colour's own alpha rather than scaling
    // it, so a translucent glyph colour gets the same wash strength as an opaque one.
    wash.setAlphaF(isDown() ? 0.18 : 0.08);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    // The one-pixel inset keeps the smoothed edge of the circle inside the widget.
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
  // The glyph takes 55% of the side: a 40-pixel button draws it at 22 pixels inside a 38-pixel
  // wash.
  material_glyphs::paint(painter, glyph_, QRectF(rect()), side_ * 0.55, color_, layoutDirection());
}

}  // namespace maralen
