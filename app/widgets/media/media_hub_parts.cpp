#include "widgets/media/media_hub_parts.h"

#include "platform/reduced_motion.h"
#include "services/network_image_cache.h"
#include "theme/app_theme.h"
#include "theme/discovery_colors.h"
#include "utils/async.h"
#include "widgets/discovery_glass.h"
#include "widgets/material_glyph.h"
#include "widgets/media/media_glyphs.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"
#include "widgets/wrap_row.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace maralen {
namespace {

using namespace media_hub_colors;

QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(
      float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
      float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QColor accentOf(const QWidget* widget) {
  return QColor::fromRgba(DiscoveryColors::isDarkFor(widget) ? kAccentDark : kAccentLight);
}

QFont fontOf(const QWidget* widget, int pixels, int weight) {
  QFont font = widget->font();
  font.setPixelSize(pixels);
  font.setWeight(QFont::Weight(weight));
  return font;
}

ToteText* text(const QString& value, double size, int weight, QColor color, int maxLines = 0) {
  auto* view = new ToteText(value);
  TextStyle style;
  style.fontSize = size;
  style.fontWeight = weight;
  style.color = color.rgba();
  view->setTextStyle(style);
  if (maxLines > 0) {
    view->setMaxLines(maxLines);
    view->setOverflow(TextOverflow::Ellipsis);
  }
  return view;
}

}  // namespace

// --- Toggle looks --------------------------------------------------------------------

MediaHubToggleButton::MediaHubToggleButton(QWidget* parent)
    : QAbstractButton(parent), animation_(new QVariantAnimation(this)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  animation_->setDuration(kAnimationMs);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    progress_ = value.toDouble();
    update();
  });
}

void MediaHubToggleButton::setSelectedLook(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  animation_->stop();
  const double target = selected ? 1.0 : 0.0;
  if (ReducedMotion::enabled() || !isVisible()) {
    progress_ = target;
    update();
    return;
  }
  animation_->setStartValue(progress_);
  animation_->setEndValue(target);
  animation_->start();
}

MediaHubTabButton::MediaHubTabButton(MaterialGlyph glyph, const QString& label, QWidget* parent)
    : MediaHubToggleButton(parent), glyph_(glyph), label_(label) {
  setAccessibleName(ToteTextTransformer::transform(label));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize MediaHubTabButton::sizeHint() const {
  return {120, 44};
}

void MediaHubTabButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = DiscoveryColors::isDarkFor(this);
  const QColor accent = accentOf(this);
  const QColor ink = AppTheme::current().inks.ink;
  const QColor onAccent = dark ? QColor(0xFF0F2A1D) : QColor(Qt::white);
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  QColor fill = accent;
  fill.setAlphaF(float(progress()));
  painter.setBrush(fill);
  QColor border = ink;
  border.setAlphaF(float(0.16 * (1 - progress())));
  painter.setPen(QPen(border, 1));
  painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  if (hasFocus()) {
    painter.setPen(QPen(accent, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), box.height() / 2, box.height() / 2);
  }
  const QColor content = mix(ink, onAccent, progress());
  const QFont font = fontOf(this, 14, QFont::Bold);
  const QString shown = ToteTextTransformer::transform(label_);
  const QFontMetrics metrics(font);
  const int textWidth = std::min(metrics.horizontalAdvance(shown) + 4, width() - 48);
  const int total = 20 + 6 + textWidth;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const int start = (width() - total) / 2;
  const QRectF glyphBox(rtl ? start + total - 20 : start, (height() - 20) / 2.0, 20, 20);
  material_glyphs::paint(painter, glyph_, glyphBox, 20, content, layoutDirection());
  painter.setFont(font);
  painter.setPen(content);
  const QRect textBox(rtl ? start : start + 26, 0, textWidth, height());
  painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignHCenter, metrics.elidedText(shown, Qt::ElideRight, textWidth));
}

MediaCategoryChip::MediaCategoryChip(const QString& label, int count, QWidget* parent)
    : MediaHubToggleButton(parent), label_(label), count_(count) {
  setAccessibleName(ToteTextTransformer::transform(label) + u' ' + QString::number(count));
}

QSize MediaCategoryChip::sizeHint() const {
  const QFontMetrics metrics(fontOf(this, 13, QFont::DemiBold));
  const QFontMetrics small(fontOf(this, 11, QFont::Bold));
  const int bubble = std::max(22, small.horizontalAdvance(QString::number(count_)) + 12);
  return {14 + metrics.horizontalAdvance(ToteTextTransformer::transform(label_)) + 4 + 8 + bubble + 8, 36};
}

void MediaCategoryChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double t = progress();
  const QColor dark = QColor::fromRgba(kChipSelected);
  const QColor light = QColor::fromRgba(kChipUnselected);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setBrush(mix(light, dark, t));
  QColor border = dark;
  border.setAlphaF(float(0.14 * (1 - t)));
  painter.setPen(QPen(border, 1));
  painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  if (hasFocus()) {
    painter.setPen(QPen(accentOf(this), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), box.height() / 2, box.height() / 2);
  }
  const QColor ink = mix(dark, QColor(Qt::white), t);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QFont font = fontOf(this, 13, QFont::DemiBold);
  const QFont small = fontOf(this, 11, QFont::Bold);
  const QString count = QString::number(count_);
  const int bubbleWidth = std::max(22, QFontMetrics(small).horizontalAdvance(count) + 12);
  const QRectF bubble(rtl ? 8 : width() - 8 - bubbleWidth, (height() - 22) / 2.0, bubbleWidth, 22);
  QColor bubbleFill = mix(QColor(0xFFE2E8F0), QColor(255, 255, 255, 56), t);
  painter.setPen(Qt::NoPen);
  painter.setBrush(bubbleFill);
  painter.drawRoundedRect(bubble, 11, 11);
  painter.setPen(ink);
  painter.setFont(small);
  painter.drawText(bubble, Qt::AlignCenter, count);
  painter.setFont(font);
  const QRect textBox = rtl ? QRect(int(bubble.right()) + 8, 0, width() - int(bubble.right()) - 22, height())
                            : QRect(14, 0, int(bubble.left()) - 22, height());
  // Elided only when the chip is narrower than it asked to be.
  painter.drawText(
      textBox, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute,
      QFontMetrics(font).elidedText(ToteTextTransformer::transform(label_), Qt::ElideRight, textBox.width()));
}

// --- Cover ---------------------------------------------------------------------------------

MediaEntryCover::MediaEntryCover(bool audio, std::optional<QString> url, std::optional<QByteArray> bytes,
                                 QWidget* parent)
    : QWidget(parent), audio_(audio) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  if (bytes && !bytes->isEmpty()) picture_.loadFromData(*bytes);
  if (picture_.isNull() && url && !url->trimmed().isEmpty())
    spawn(load(QPointer<MediaEntryCover>(this), url->trimmed()), QStringLiteral("media hub: cover"));
}

QCoro::Task<void> MediaEntryCover::load(QPointer<MediaEntryCover> self, QString url) {
  QImage image;
  try {
    QCoro::Task<QImage> loading = NetworkImageCache::load(QUrl(url));
    image = co_await loading;
  } catch (const std::exception&) {
    // The placeholder stays.
  }
  if (!self || image.isNull()) co_return;
  self->picture_ = std::move(image);
  self->update();
}

void MediaEntryCover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 16, 16);
  painter.setClipPath(clip);
  if (!picture_.isNull()) {
    const QSizeF scaled = QSizeF(picture_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                        scaled.height());
    painter.drawImage(target, picture_);
    return;
  }
  QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
  gradient.setColorAt(0, QColor(0xFFE3EEFB));
  gradient.setColorAt(1, QColor(0xFFF6EBDD));
  painter.fillRect(rect(), gradient);
  const double side = std::min(width(), height()) * 0.32;
  material_glyphs::paint(painter, audio_ ? MaterialGlyph::Headphones : MaterialGlyph::OndemandVideo,
                         QRectF((width() - side) / 2, (height() - side) / 2, side, side), side,
                         QColor::fromRgba(kAccentLight));
}

// --- Grid -----------------------------------------------------------------------------------

MediaCatalogGrid::Shape MediaCatalogGrid::shapeFor(int width) {
  const int columns = width >= 1180 ? 4 : width >= 860 ? 3 : 2;
  const double ratio = width >= 1200 ? 0.66 : width >= 860 ? 0.68 : 0.70;
  return {columns, ratio};
}

MediaCatalogGrid::MediaCatalogGrid(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void MediaCatalogGrid::addCard(QWidget* card) {
  card->setParent(this);
  cards_ << card;
  card->show();
  updateGeometry();
}

int MediaCatalogGrid::heightForWidth(int width) const {
  if (cards_.isEmpty()) return 0;
  const Shape shape = shapeFor(width);
  const double cellWidth = (width - kGap * (shape.columns - 1)) / double(shape.columns);
  const int cellHeight = int(std::ceil(cellWidth / shape.ratio));
  const int rows = int((cards_.size() + shape.columns - 1) / shape.columns);
  return rows * cellHeight + (rows - 1) * kGap;
}

QSize MediaCatalogGrid::sizeHint() const {
  return {720, heightForWidth(720)};
}

void MediaCatalogGrid::resizeEvent(QResizeEvent*) {
  const Shape shape = shapeFor(width());
  const double cellWidth = (width() - kGap * (shape.columns - 1)) / double(shape.columns);
  const int cellHeight = int(std::ceil(cellWidth / shape.ratio));
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  for (qsizetype i = 0; i < cards_.size(); ++i) {
    const int column = int(i % shape.columns), row = int(i / shape.columns);
    const int x = int(std::round(column * (cellWidth + kGap)));
    const int left = rtl ? width() - x - int(cellWidth) : x;
    cards_[i]->setGeometry(left, row * (cellHeight + kGap), int(cellWidth), cellHeight);
  }
}

// --- Card -------------------------------------------------------------------------------------

MediaCatalogCard::MediaCatalogCard(const MediaCatalogEntry& entry, QWidget* parent) : QWidget(parent), entry_(entry) {
  setObjectName(QStringLiteral("MediaCatalogCard"));
  const bool audio = entry.mediaType == QLatin1String("audio");
  const bool dark = DiscoveryColors::isDarkFor(parent);
  // The audio brown is lifted on dark cards, where the named one would not read.
  const QColor accent =
      QColor::fromRgba(audio ? (dark ? kAudioAccentDark : kAudioAccent) : (dark ? kAccentDark : kAccentLight));
  const AppTheme& theme = AppTheme::current();
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  cover_ = new MediaEntryCover(audio, entry.thumbnailUrl, entry.thumbnailBytes);
  column->addWidget(cover_);
  auto* tags = new WrapRow(6);
  const auto tag = [&](const QString& value, QColor color) {
    // Server text, in the chosen script, as plain text.
    auto* view = new QLabel(ToteTextTransformer::transform(value));
    view->setTextFormat(Qt::PlainText);
    view->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %2; border-radius: 9px; padding: 2px 8px;"
                                       " font-size: 11px; font-weight: 700; }")
                            .arg(color.name(), color.name()));
    tags->addWidget(view);
  };
  tag(audio ? QStringLiteral("Аудио") : QStringLiteral("Видео"), accent);
  const QStringList badges = MediaHubState::visibleCardBadges(entry);
  for (qsizetype i = 0; i < badges.size() && i < 2; ++i) tag(badges[i], theme.inks.secondary);
  column->addWidget(tags);
  column->addWidget(text(entry.title, 15, 800, theme.inks.ink, 2));
  if (entry.summary && !entry.summary->isEmpty())
    column->addWidget(text(*entry.summary, 12.5, 400, theme.inks.secondary, 2));
  column->addStretch(1);
  if (!entry.metaLine.isEmpty()) column->addWidget(text(entry.metaLine, 11.5, 500, theme.inks.secondary, 2));
  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  const bool playable = entry.isPlayable;
  QColor fill = accent;
  fill.setAlphaF(0.12f);
  const QColor content = playable ? accent : QColor::fromRgba(kIdleInk);
  auto* main = new QPushButton(ToteTextTransformer::transform(entry.actionLabel));
  main->setObjectName(QStringLiteral("MediaCardOpen"));
  main->setIcon(material_glyphs::icon(audio ? MaterialGlyph::GraphicEq : MaterialGlyph::PlayCircle, content, 18));
  main->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px;"
                     " padding: 10px 12px; font-weight: 700; }")
          .arg(playable ? fill.name(QColor::HexArgb) : QColor::fromRgba(kIdleFill).name(), content.name()));
  main->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (entry.onOpen)
    connect(main, &QPushButton::clicked, this, [this] {
      if (entry_.onOpen) entry_.onOpen();
    });
  main_ = main;
  actions->addWidget(main, 1);
  if (entry.onDelete) {
    auto* remove = new QPushButton(ToteTextTransformer::transform(QStringLiteral("Өшіру")));
    remove->setObjectName(QStringLiteral("MediaCardDelete"));
    QPixmap trash(18, 18);
    trash.fill(Qt::transparent);
    {
      QPainter painter(&trash);
      painter.setRenderHint(QPainter::Antialiasing);
      paintMediaGlyph(painter, MediaGlyph::Delete, QRectF(0, 0, 18, 18), QColor::fromRgba(kDanger));
    }
    remove->setIcon(QIcon(trash));
    remove->setStyleSheet(QStringLiteral("QPushButton { background: #FEF2F2; color: %1; border: 1px solid #FECACA;"
                                         " border-radius: 12px; padding: 10px 14px; font-weight: 700; }")
                              .arg(QColor::fromRgba(kDanger).name()));
    connect(remove, &QPushButton::clicked, this, [this] {
      if (entry_.onDelete) entry_.onDelete();
    });
    delete_ = remove;
    actions->addWidget(remove);
  }
  column->addLayout(actions);
  auto* glass = new DiscoveryGlass(inner, QMargins(10, 10, 10, 12), 22, false);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(glass);
  if (!playable) {
    auto* dim = new QGraphicsOpacityEffect(this);
    dim->setOpacity(0.72);
    setGraphicsEffect(dim);
  }
  if (entry.onOpen) setCursor(Qt::PointingHandCursor);
}

void MediaCatalogCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && entry_.onOpen)
    entry_.onOpen();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace maralen
