/*
 * Paints a fixed-size pill holding an icon and a labelled number. The width comes from the text,
 * so sizeHint() measures the same converted string, in the same font, that paintEvent() draws, and
 * both the constructor and setCount() pin the widget to that size.
 */
#include "widgets/profile/reader_metric_pill.h"

#include "theme/app_theme.h"
#include "theme/profile_colors.h"
#include "widgets/profile/profile_card_paint.h"
#include "widgets/tote_text_transformer.h"

#include <QFontMetrics>
#include <QPainter>

namespace maralen {

namespace pp = profile_paint;

ReaderMetricPill::ReaderMetricPill(MaterialGlyph icon, const QString& label, qint64 count, QWidget* parent)
    : QWidget(parent), icon_(icon), label_(label), count_(count) {
  setObjectName(QStringLiteral("ReaderMetricPill"));
  setFixedSize(sizeHint());
}

void ReaderMetricPill::setCount(qint64 count) {
  if (count == count_) return;
  count_ = count;
  // A count going from 9 to 10 adds a digit, so the fixed size has to be worked out again before
  // the repaint.
  setFixedSize(sizeHint());
  update();
}

QString ReaderMetricPill::text() const {
  return label_ + QStringLiteral(": ") + QString::number(count_);
}

QSize ReaderMetricPill::sizeHint() const {
  const int text =
      QFontMetrics(pp::font(13, QFont::DemiBold)).horizontalAdvance(ToteTextTransformer::transform(this->text()));
  // Left margin, icon, gap, text and right margin: 100 px of text gives a width of 158.
  // paintEvent() takes off only 12 on the right, so the text is drawn in 104 px, a little more
  // than it measured.
  return QSize(14 + 20 + 8 + text + 16, 36);
}

void ReaderMetricPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = AppTheme::current();
  const QColor tone = profile_paint::onCard(QColor::fromRgb(profile_colors::kDarkGreen));
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(pp::withAlpha(tone, 0.25), 1));
  painter.setBrush(pp::withAlpha(tone, 0.08));
  painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  const bool rtl = pp::rightToLeft();
  material_glyphs::paint(painter, icon_, pp::mirrored(QRectF(14, (height() - 20) / 2.0, 20, 20), box, rtl), 18, tone);
  pp::drawLine(painter, pp::mirrored(QRectF(14 + 20 + 8, 0, width() - 14 - 20 - 8 - 12, height()), box, rtl),
               ToteTextTransformer::transform(text()), pp::font(13, QFont::DemiBold), theme.inks.ink, pp::lead(rtl));
}

}  // namespace maralen
