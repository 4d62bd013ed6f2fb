/*
 * Builds the account menu out of self-painted rows. A row keeps its source texts and a transformed
 * copy of each; the copies are renewed when the script changes, and sizing and painting use the
 * copies. Painting lays everything out left to right and mirrors each box for a right-to-left row,
 * so there is one set of measures for both directions. The section stacks rows in a panel and puts
 * dividers between them, and the dividers work out their own direction when painted.
 */
#include "widgets/profile/profile_menu_section.h"

#include "widgets/profile/profile_card_paint.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "widgets/discovery_glass.h"
#include "widgets/tote_text_transformer.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace maralen {
namespace {

QFont titleFont() {
  QFont font(AppTheme::kazakhTextFontFamily());
  font.setPixelSize(15);
  font.setWeight(QFont::DemiBold);
  return font;
}

QFont subtitleFont() {
  QFont font(AppTheme::kazakhTextFontFamily());
  font.setPixelSize(12);
  return font;
}

}  // namespace

ProfileMenuItem::ProfileMenuItem(ProfileIcon icon, const QString& title, const QString& subtitle, QColor iconColor,
                                 QWidget* parent)
    : QAbstractButton(parent), icon_(icon), title_(title), subtitle_(subtitle), iconColor_(iconColor) {
  setObjectName(QStringLiteral("ProfileMenuItem"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  // Without a settings controller the row keeps the script it starts with; refresh() below fills
  // the shown texts either way.
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, this, &ProfileMenuItem::refresh);
  refresh();
}

// Transforms from the source texts each time, so switching scripts back and forth does not pile
// one transformation on another. The title alone sets the direction, and the subtitle and all of
// the painting follow it.
void ProfileMenuItem::refresh() {
  shownTitle_ = ToteTextTransformer::transform(title_);
  shownSubtitle_ = ToteTextTransformer::transform(subtitle_);
  setText(shownTitle_);
  setAccessibleName(shownTitle_);
  setLayoutDirection(ToteTextTransformer::containsToteScript(shownTitle_) ? Qt::RightToLeft : Qt::LeftToRight);
  update();
}

QSize ProfileMenuItem::sizeHint() const {
  const int text = std::max(QFontMetrics(titleFont()).horizontalAdvance(shownTitle_),
                            QFontMetrics(subtitleFont()).horizontalAdvance(shownSubtitle_));
  // The same measures as in paintEvent: 16 + 44 + 14 before the text, 12 + 20 + 16 after it. A
  // 200-pixel title asks for 322 by 68. A change to one place must be made in the other, or texts
  // are cut at the hinted width.
  return QSize(kPadding + kIconSquare + 14 + text + 12 + 20 + kPadding, kHeight);
}

void ProfileMenuItem::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void ProfileMenuItem::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void ProfileMenuItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = AppTheme::current();
  // Painted first so that the veil lies under the icon and the texts. isDown() also covers a press
  // from the keyboard, when the mouse may be elsewhere.
  if (isDown() || hovered_) painter.fillRect(rect(), theme.surfaces.pressedVeil);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // Reflects a box across the row's width. In a 360-pixel row the icon square at 16 to 60 moves to
  // 300 to 344.
  const auto mirrored = [this, rtl](const QRectF& box) {
    return rtl ? QRectF(width() - box.right(), box.top(), box.width(), box.height()) : box;
  };
  const QRectF square = mirrored(QRectF(kPadding, (height() - kIconSquare) / 2.0, kIconSquare, kIconSquare));
  // The icon inks are dark: lifted on the dark card to be seen.
  const QColor ink = profile_paint::onCard(iconColor_);
  // A tenth of the same ink that draws the icon, so the square and the icon keep matching after
  // the lift.
  QColor tint = ink;
  tint.setAlphaF(0.1);
  painter.setPen(Qt::NoPen);
  painter.setBrush(tint);
  painter.drawRoundedRect(square, 12, 12);
  // An inset of 11 on each side leaves a 22-pixel icon in the 44-pixel square. The icon is not
  // flipped; just its place is mirrored.
  paintProfileIcon(painter, icon_, square.adjusted(11, 11, -11, -11), ink);

  const qreal textStart = kPadding + kIconSquare + 14;
  // What is left between the icon and the chevron: 360 - 74 - 20 - 12 - 16 = 238 pixels. Longer
  // texts are elided to this width.
  const qreal textWidth = width() - textStart - 20 - 12 - kPadding;
  // AlignAbsolute stops Qt from swapping left and right in a right-to-left widget; without it the
  // sides already chosen here would be swapped back.
  const Qt::Alignment side = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
  const QFontMetrics titleMetrics(titleFont());
  const QFontMetrics subtitleMetrics(subtitleFont());
  // Title, a 2-pixel gap and subtitle are centred as one block. Heights of 18 and 15 make 35,
  // which starts at 16.5 in a 68-pixel row.
  const qreal block = titleMetrics.height() + 2 + subtitleMetrics.height();
  const qreal top = (height() - block) / 2.0;
  painter.setFont(titleFont());
  painter.setPen(theme.inks.ink);
  painter.drawText(mirrored(QRectF(textStart, top, textWidth, titleMetrics.height())), side | Qt::AlignVCenter,
                   titleMetrics.elidedText(shownTitle_, Qt::ElideRight, int(textWidth)));
  painter.setFont(subtitleFont());
  painter.setPen(theme.inks.secondary);
  painter.drawText(mirrored(QRectF(textStart, top + titleMetrics.height() + 2, textWidth, subtitleMetrics.height())),
                   side | Qt::AlignVCenter, subtitleMetrics.elidedText(shownSubtitle_, Qt::ElideRight, int(textWidth)));
  const QRectF chevron = mirrored(QRectF(width() - kPadding - 20, (height() - 20) / 2.0, 20, 20));
  // Here the box is mirrored and the glyph is flipped as well, so the chevron stands at the row's
  // end and points outwards.
  paintProfileIcon(painter, ProfileIcon::ChevronRight, chevron, theme.inks.muted, rtl);
}

ProfileMenuDivider::ProfileMenuDivider(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ProfileMenuDivider"));
  setFixedHeight(1);
  // update() is overloaded, so the version without arguments is picked by name. A repaint is
  // enough, as the direction is worked out on painting.
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, this, qOverload<>(&QWidget::update));
}

void ProfileMenuDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The rows read in the script chosen; the line leaves their icons free.
  const bool rtl = ToteTextTransformer::containsToteScript(ToteTextTransformer::transform(QStringLiteral("Шығу")));
  // The indent is 16 + 44 + 14 = 74: a 360-pixel line covers 74 to 360, or 0 to 286 when the rows
  // read from the right.
  const QRect line = rtl ? QRect(0, 0, width() - kIndent, 1) : QRect(kIndent, 0, width() - kIndent, 1);
  painter.fillRect(line, AppTheme::current().inks.divider);
}

ProfileMenuSection::ProfileMenuSection(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ProfileMenuSection"));
  content_ = new QWidget;
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  AppPanel::Style style;
  style.cornerRadius = 20;
  style.padding = QMargins(0, 6, 0, 6);
  style.color = AppTheme::current().components.cardFill;
  auto* panel = new AppPanel(content_, style, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);
}

ProfileMenuItem* ProfileMenuSection::addItem(ProfileIcon icon, const QString& title, const QString& subtitle,
                                             QColor iconColor) {
  // The cast holds because the constructor gives content_ a QVBoxLayout; another layout there
  // would break it.
  auto* column = static_cast<QVBoxLayout*>(content_->layout());
  // The divider goes in before the new row, so there is none at the top or bottom and dividers_
  // stays one less than the number of rows: three rows, two dividers.
  if (!items_.isEmpty()) {
    column->addWidget(new ProfileMenuDivider(content_));
    ++dividers_;
  }
  auto* item = new ProfileMenuItem(icon, title, subtitle, iconColor, content_);
  column->addWidget(item);
  // content_ is the row's parent and owns it; the list and the returned pointer merely refer to
  // it.
  items_ << item;
  return item;
}

}  // namespace maralen
