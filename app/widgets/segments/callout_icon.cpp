/*
 * Draws callout icons as glyphs of an icon font, alone or on a bordered chip. glyphOf turns the
 * icon kind into a code point and paint draws that glyph centred in a box; both widgets call paint
 * from their paintEvent with the values they were built with. Their square size hints are what
 * CalloutCardView measures and places them by.
 */
#include "widgets/segments/callout_icon.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace maralen {

namespace callout_icons {

// These code points all lie in Unicode's private use area, so they mean these icons only in this
// face, and each fits in a single QChar.
QChar glyphOf(CalloutIcon icon) {
  // Code points of the face's icons, by the names the face gives them.
  switch (icon) {
    case CalloutIcon::Notes: return QChar(0xE26C);               // notes
    case CalloutIcon::FormatQuote: return QChar(0xE244);         // format_quote
    case CalloutIcon::Report: return QChar(0xF052);              // report_gmailerrorred
    case CalloutIcon::Warning: return QChar(0xF083);             // warning_amber
    case CalloutIcon::StarOutline: return QChar(0xF06F);         // star_outline
    case CalloutIcon::LightBulb: return QChar(0xE90F);           // lightbulb_outline
    case CalloutIcon::CheckCircleOutline: return QChar(0xE92D);  // check_circle_outline
    case CalloutIcon::InfoOutline: return QChar(0xE88F);         // info_outline
    case CalloutIcon::Book: return QChar(0xE865);                // book
    case CalloutIcon::Science: return QChar(0xEA4B);             // science
    case CalloutIcon::Sparkles: return QChar(0xE65F);            // auto_awesome
    case CalloutIcon::Help: return QChar(0xE887);                // help
    case CalloutIcon::Bookmark: return QChar(0xE866);            // bookmark
    case CalloutIcon::TextFields: return QChar(0xE262);          // text_fields
    case CalloutIcon::CheckCircle: return QChar(0xE86C);         // check_circle
    case CalloutIcon::Trophy: return QChar(0xEA23);              // emoji_events
    case CalloutIcon::SmilingFace: return QChar(0xE813);         // sentiment_satisfied
    case CalloutIcon::EyeCrossed: return QChar(0xE8F5);          // visibility_off
    case CalloutIcon::OpenBook: return QChar(0xEA19);            // menu_book
    case CalloutIcon::ChatBubble: return QChar(0xE0CB);          // chat_bubble_outline
    case CalloutIcon::PlayCircle: return QChar(0xE039);          // play_circle_outline
    case CalloutIcon::Code: return QChar(0xE86F);                // code
    case CalloutIcon::TaskDone: return QChar(0xE2E6);            // task_alt
    case CalloutIcon::List: return QChar(0xE896);                // list
    case CalloutIcon::TableChart: return QChar(0xE265);          // table_chart
    case CalloutIcon::Label: return QChar(0xE893);               // label_outline
    case CalloutIcon::Pin: return QChar(0xF10D);                 // push_pin
    case CalloutIcon::Check: return QChar(0xE5CA);               // check
  }
  // Reached only by a value outside the cases above, and gives the same glyph as Label. Leaving
  // out a default case lets compilers warn when a new enumerator has no glyph.
  return QChar(0xE893);
}

void paint(QPainter& painter, CalloutIcon icon, const QRectF& box, double size, QColor color) {
  QFont font(callout_faces::icons());
  // Pixel sizes are whole numbers and must be above zero, so 17.6 becomes 18 and anything under
  // half a pixel becomes 1.
  font.setPixelSize(std::max(1, int(std::lround(size))));
  font.setStyleStrategy(QFont::NoFontMerging);  // never a letter in its place
  // Callers go on using the painter, so its font and pen are put back afterwards.
  painter.save();
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(box, Qt::AlignCenter, QString(glyphOf(icon)));
  painter.restore();
}

}  // namespace callout_icons

CalloutIconView::CalloutIconView(CalloutIcon icon, double size, QRgb color, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), color_(color) {
  // Fixed in both directions, so a layout does not stretch the icon away from its hint.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CalloutIconView::sizeHint() const {
  // Rounded up so that a fractional size is not cut: 17.2 asks for 18.
  const int side = int(std::ceil(size_));
  return {side, side};
}

void CalloutIconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The whole widget is the box, so the glyph stays centred even if the widget is given more room
  // than its hint.
  callout_icons::paint(painter, icon_, QRectF(rect()), size_, QColor::fromRgba(color_));
}

CalloutChipView::CalloutChipView(CalloutChip chip, QWidget* parent) : QWidget(parent), chip_(chip) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// CalloutCardView reserves this same kSize plus kGap beside the content, so a change here must be
// matched there.
QSize CalloutChipView::sizeHint() const {
  const int side = int(CalloutChip::kSize);
  return {side, side};
}

void CalloutChipView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the 1 px border exactly on the outermost pixels: its line at 0.5
  // covers 0 to 1.
  const QRectF box(0.5, 0.5, CalloutChip::kSize - 1, CalloutChip::kSize - 1);
  QPainterPath shape;
  shape.addRoundedRect(box, CalloutChip::kRadius, CalloutChip::kRadius);
  // Filled before the outline is drawn; the other way round the fill would cover the border's
  // inner half.
  painter.fillPath(shape, QColor::fromRgba(chip_.fill));
  painter.setPen(QPen(QColor::fromRgba(chip_.border), 1));
  painter.drawPath(shape);
  // The box here has no inset, but its centre is the same as the outline's.
  callout_icons::paint(painter, chip_.icon, QRectF(0, 0, CalloutChip::kSize, CalloutChip::kSize),
                       CalloutChip::kIconSize, QColor::fromRgba(chip_.iconColor));
}

}  // namespace maralen
