/*
 * Paints a translucent pill holding a 16 pixel icon and a bold 12 pixel label. A script change
 * reaches refresh(), which converts the stored label, takes the direction from the converted text,
 * then asks for a new size and a repaint. sizeHint() and paintEvent() share labelFont() and the
 * same horizontal spacings, so these must change together or the text no longer fits its pill.
 */
#include "widgets/sign_in/app_info_chip.h"

#include "controllers/settings_controller.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/tote_text_transformer.h"

#include <QPainter>
#include <QPainterPath>

namespace maralen {

AppInfoChip::AppInfoChip(AppIcon icon, const QString& label, QColor color, QWidget* parent)
    : QWidget(parent), icon_(icon), label_(label), color_(std::move(color)) {
  setObjectName(QStringLiteral("AppInfoChip"));
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, this, &AppInfoChip::refresh);
  refresh();
}

QFont AppInfoChip::labelFont() const {
  QFont font(AppTheme::kazakhTextFontFamily());
  font.setPixelSize(12);
  font.setWeight(QFont::Bold);
  return font;
}

void AppInfoChip::refresh() {
  shown_ = ToteTextTransformer::transform(label_);
  setLayoutDirection(ToteTextTransformer::containsToteScript(shown_) ? Qt::RightToLeft : Qt::LeftToRight);
  updateGeometry();
  update();
}

QSize AppInfoChip::sizeHint() const {
  const QFontMetrics metrics(labelFont());
  return QSize(12 + 16 + 6 + metrics.horizontalAdvance(shown_) + 12, std::max(30, metrics.height() + 12));
}

void AppInfoChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset keeps the one pixel outline, which is centred on its path, inside the
  // widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, box.height() / 2, box.height() / 2);
  painter.fillPath(shape, AppColors::withOpacity(0xFFFFFFFF, 0.14));
  painter.setPen(QPen(AppColors::withOpacity(0xFFFFFFFF, 0.18), 1));
  painter.drawPath(shape);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // At 126 wide with an 80 pixel text, left-to-right puts the icon at 12 to 28 and the text at 34
  // to 114; right-to-left puts the icon at 98 to 114 and the text at 12 to 92.
  const QRectF iconBox(rtl ? width() - 12 - 16 : 12, (height() - 16) / 2.0, 16, 16);
  paintAppIcon(painter, icon_, iconBox, color_);
  painter.setFont(labelFont());
  painter.setPen(color_);
  const QRectF textBox = rtl ? QRectF(12, 0, width() - 12 - 16 - 6 - 12, height())
                             : QRectF(12 + 16 + 6, 0, width() - 12 - 16 - 6 - 12, height());
  // Qt swaps left and right alignment for right-to-left text; AlignAbsolute stops that, since the
  // side is already chosen here.
  painter.drawText(textBox, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute, shown_);
}

}  // namespace maralen
