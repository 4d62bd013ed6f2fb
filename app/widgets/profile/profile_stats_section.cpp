/*
 * Shows three counts side by side in one rounded card, each a button that reports its place in the
 * row. Counts come in from outside through setCount on a tile; a tap goes out as the section's
 * tileTapped with the tile's index. A change of script repaints the tiles, which convert their
 * labels while painting, and turns the order of the row where the reading direction changes.
 */
#include "widgets/profile/profile_stats_section.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/profile_colors.h"
#include "widgets/discovery_glass.h"
#include "widgets/profile/profile_card_paint.h"
#include "widgets/tote_text_transformer.h"

#include <QHBoxLayout>
#include <QPainter>

namespace maralen {
namespace {

namespace pp = profile_paint;

// The thin grey line between two tiles.
class TileDivider final : public QWidget {
 public:
  explicit TileDivider(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Covers the middle three fifths: in a divider 112 high the line starts at 22 and is 67 long.
    painter.fillRect(QRect(0, height() / 5, 1, height() * 3 / 5), AppTheme::current().inks.divider);
  }
};

}  // namespace

ProfileStatTile::ProfileStatTile(MaterialGlyph icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), label_(label) {
  setObjectName(QStringLiteral("ProfileStatTile"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // A repaint is enough, as paintEvent converts the label afresh each time.
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, this, qOverload<>(&QWidget::update));
  setAccessibleName(ToteTextTransformer::transform(label_));
}

void ProfileStatTile::setCount(qint64 count, bool loading) {
  // Setting the same values again costs no repaint, so callers may pass every refresh straight on.
  if (count == count_ && loading == loading_) return;
  count_ = count;
  loading_ = loading;
  // While it shows "--" it takes no tap.
  setEnabled(!loading);
  setCursor(loading ? Qt::ArrowCursor : Qt::PointingHandCursor);
  update();
}

QString ProfileStatTile::shownNumber() const {
  return loading_ ? QStringLiteral("--") : QString::number(count_);
}

// The height of 112 is what paintEvent's fixed offsets are made for: less the margins of 4 the box
// is 104 high, of which the label gets the last 34.
QSize ProfileStatTile::sizeHint() const {
  return QSize(110, 112);
}

QSize ProfileStatTile::minimumSizeHint() const {
  return QSize(70, 112);
}

void ProfileStatTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = AppTheme::current();
  const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
  if (isDown() || underMouse()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.surfaces.pressedVeil);
    painter.drawRoundedRect(box, 14, 14);
  }
  // The parts are stacked from the box's top at 4: the icon from 12 to 40, the number from 42 to
  // 74, and the label from there down.
  material_glyphs::paint(painter, icon_, QRectF(box.center().x() - 14, box.top() + 8, 28, 28), 26,
                         QColor::fromRgb(profile_colors::kDarkGreen));
  const QFont number = pp::font(24, QFont::Bold);
  painter.setFont(number);
  painter.setPen(theme.inks.ink);
  painter.drawText(QRectF(box.left(), box.top() + 38, box.width(), 32), Qt::AlignCenter, shownNumber());
  painter.setFont(pp::font(12));
  painter.setPen(theme.inks.secondary);
  painter.drawText(QRectF(box.left() + 2, box.top() + 70, box.width() - 4, box.height() - 70),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, ToteTextTransformer::transform(label_));
}

ProfileStatsSection::ProfileStatsSection(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ProfileStatsSection"));
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const struct {
    MaterialGlyph icon;
    const char* label;
  } tiles[] = {{MaterialGlyph::MenuBook, "Оқып жатқан кітаптарым"},
               {MaterialGlyph::FavoriteBorder, "Ұнатқандарым"},
               {MaterialGlyph::BookmarkBorder, "Сақтағандарым"}};
  for (const auto& t : tiles) {
    // Placed before every tile but the first, so no divider stands at either end.
    if (!tiles_.isEmpty()) row->addWidget(new TileDivider(content));
    auto* tile = new ProfileStatTile(t.icon, QString::fromUtf8(t.label), content);
    row->addWidget(tile, 1);
    // Taken before the tile is appended, so the first is 0, and captured by value. Listeners tell
    // the tiles apart by this number alone, so the order of the table above is part of the
    // signal's meaning.
    const int index = int(tiles_.size());
    connect(tile, &QAbstractButton::clicked, this, [this, index] { emit tileTapped(index); });
    tiles_ << tile;
  }
  AppPanel::Style style;
  style.cornerRadius = 20;
  style.padding = QMargins(8, 8, 8, 8);
  style.color = AppTheme::current().components.cardFill;
  auto* panel = new AppPanel(content, style, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);
  // The tiles follow the script's reading order.
  const auto follow = [this] { setLayoutDirection(pp::direction()); };
  if (SettingsController* settings = SettingsController::existing())
    connect(settings, &SettingsController::scriptChanged, this, follow);
  // Called once by hand, as the signal only tells of later changes.
  follow();
}

}  // namespace maralen
