/*
 * Builds and paints the media hub's tabs, category chips, covers, cards and the body that lays
 * cards out in sections. The body takes its sections, computes a cell for each entry and makes
 * cards just for cells in or near the scroll area's view, so a long catalogue does not build its
 * widgets in one turn. A card reads its callbacks from its current entry, which lets the body keep
 * a card whose look is unchanged. Frames and covers are drawn once into caches held by the app
 * context, under names that must carry whatever changes the drawing.
 */
#include "widgets/media/media_hub_parts.h"

#include "platform/reduced_motion.h"
#include "services/network_image_cache.h"
#include "theme/app_theme.h"
#include "theme/discovery_colors.h"
#include "utils/app_context.h"
#include "utils/async.h"
#include "widgets/discovery_glass.h"
#include "widgets/material_glyph.h"
#include "widgets/media/media_glyphs.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"
#include "widgets/wrap_row.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <functional>
#include <optional>

namespace maralen {
namespace {

using namespace media_hub_colors;

// The covers drawn so far, by address and size, shared by the cards of the
// context (in kilobytes, at most 32 MB).
struct CoverPictures {
  // The cache owns its pictures and deletes those longest unused once their costs pass the limit,
  // so a pointer it returns is copied at once and not kept.
  QCache<QString, QPixmap> pictures{32 * 1024};
};

// The cards' glass and the frames of their tags and buttons, drawn once per
// size and look and shared by the cards of the context (in kilobytes, at
// most 16 MB): a grid's cards share one size, and their rounded fills and
// edge lines are many antialiased spans each time they are drawn.
struct CardFramePictures {
  QCache<QString, QPixmap> pictures{16 * 1024};
};

// The picture named `name` at `size` (logical pixels) and `ratio`, drawn by
// `draw` when the context has none yet.
QPixmap cardFrame(const QString& name, const QSize& size, qreal ratio, const std::function<void(QPainter&)>& draw) {
  // The first drawing stored under a name serves every later caller, so the name must hold all
  // that `draw` depends on: size, ratio, colours and radius.
  QCache<QString, QPixmap>& shared = AppContext::current().get<CardFramePictures>().pictures;
  if (const QPixmap* known = shared.object(name)) return *known;
  // In device pixels: 100x30 at a ratio of 1.5 becomes 150x45. Setting the ratio before painting
  // lets `draw` work in logical coordinates.
  QPixmap picture((QSizeF(size) * ratio).toSize());
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(painter);
  // Ended before the picture is copied into the cache, while no painter is active on it.
  painter.end();
  // Four bytes a pixel: 150x45 is 27000 bytes and costs 26. The cost is at least 1, so tiny
  // pictures count towards the limit too. The cache deletes at once a picture that costs more than
  // its whole limit, which is why the local copy is returned.
  const qint64 bytes = qint64(picture.width()) * picture.height() * 4;
  shared.insert(name, new QPixmap(picture), qsizetype(std::max<qint64>(1, bytes / 1024)));
  return picture;
}

// Builds the cache name from everything that shapes the frame. A tag of 60x19 at ratio 2 with
// radius 9 in opaque red gives "tag:60x19@2:9:ffff0000".
QString frameName(const char* kind, const QSize& size, qreal ratio, std::initializer_list<QRgb> colors, qreal radius) {
  QString name = QString::fromLatin1(kind) +
                 QStringLiteral(":%1x%2@%3:%4").arg(size.width()).arg(size.height()).arg(ratio).arg(radius);
  for (const QRgb color : colors) name += u':' + QString::number(color, 16);
  return name;
}

// Blends channel by channel, alpha included: t = 0 gives a, t = 1 gives b. Keep t within 0 to 1,
// since fromRgbF rejects channels outside its range.
QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(
      float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
      float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QColor accentOf(const QWidget* widget) {
  return QColor::fromRgba(DiscoveryColors::isDarkFor(widget) ? kAccentDark : kAccentLight);
}

// Starts from the widget's own font, so the family and other traits it inherits stay as they are.
QFont fontOf(const QWidget* widget, int pixels, int weight) {
  QFont font = widget->font();
  font.setPixelSize(pixels);
  font.setWeight(QFont::Weight(weight));
  return font;
}

// The view has no parent yet; the layout it is added to gives it one. With maxLines at 0 the line
// limit and overflow keep the view's defaults.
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

// A card's small tag: its text in a thin rounded frame of one colour. Drawn
// by hand: a page holds a hundred cards, and a style sheet per label is the
// slowest part of making one.
class CardTag final : public QWidget {
 public:
  // The text is transformed once here, so measuring, eliding and painting work on the same string.
  // Because it is painted by hand, the accessible name is what tells a screen reader about it.
  CardTag(const QString& value, QColor color) : text_(ToteTextTransformer::transform(value)), color_(std::move(color)) {
    setFont(fontOf(this, 11, 700));
    setAccessibleName(text_);
  }
  // Measured once per font: the rows ask again and again while they wrap.
  QSize sizeHint() const override {
    if (!hint_.isValid()) {
      const QFontMetrics metrics(font());
      // The last 2 on either measure leaves a pixel for the frame on both sides: a text 40 wide
      // asks for 40 + 16 + 2 = 58.
      hint_ = {metrics.horizontalAdvance(text_) + 2 * kSide + 2, metrics.height() + 2 * kTop + 2};
    }
    return hint_;
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    // Half a pixel in, so that the one-pixel line falls on whole pixels at a ratio of 1 and is not
    // cut off at the widget's edge.
    const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawPixmap(
        0, 0, cardFrame(frameName("tag", size(), ratio, {color_.rgba()}, 9), size(), ratio, [&](QPainter& frame) {
          frame.setPen(QPen(color_, 1));
          frame.setBrush(Qt::NoBrush);
          frame.drawRoundedRect(edge, 9, 9);
        }));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color_, 1));
    painter.setFont(font());
    const QRect box = rect().adjusted(kSide, 0, -kSide, 0);
    // Eliding is repeated only when the width changes. The starting value of -1 forces it once,
    // and a font change sets it back to -1.
    if (box.width() != elidedFor_) {
      elided_ = QFontMetrics(font()).elidedText(text_, Qt::ElideRight, box.width());
      elidedFor_ = box.width();
    }
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, elided_);
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange) {
      hint_ = QSize();
      elidedFor_ = -1;
    }
    QWidget::changeEvent(event);
  }

 private:
  static constexpr int kSide = 8;
  static constexpr int kTop = 2;
  QString text_;
  QColor color_;
  // Mutable because sizeHint() is const and fills it on first use; an invalid size means not yet
  // measured.
  mutable QSize hint_;
  QString elided_;
  int elidedFor_ = -1;
};

// A card's action button: the icon and the one-line label in bold, in the
// content colour, on a rounded fill with an optional border; drawn by hand
// for the same reason as the tags.
class CardButton final : public QAbstractButton {
 public:
  CardButton(const QString& label, std::function<void(QPainter&, const QRectF&, const QColor&)> icon, QColor fill,
             QColor content, std::optional<QColor> border, QMargins padding)
      : icon_(std::move(icon)),
        fill_(std::move(fill)),
        content_(std::move(content)),
        border_(std::move(border)),
        padding_(padding) {
    // Stored as the button's own text, which sizeHint() and the painting read back.
    setText(ToteTextTransformer::transform(label));
    setFont(fontOf(this, 13, 700));
    setCursor(Qt::PointingHandCursor);
  }
  // Measured once per font: the card's row asks again and again.
  QSize sizeHint() const override {
    if (!hint_.isValid()) {
      const QFontMetrics metrics(font());
      // With side padding of 12 and a label 60 wide this is 12 + 18 + 6 + 60 + 12 = 108. The
      // height follows the taller of icon and text.
      hint_ = {padding_.left() + kIcon + kGap + metrics.horizontalAdvance(text()) + padding_.right(),
               padding_.top() + std::max(kIcon, metrics.height()) + padding_.bottom()};
    }
    return hint_;
  }
  // Room for the icon alone, so a narrow row may squeeze the button: the label is shortened first
  // and can vanish altogether.
  QSize minimumSizeHint() const override { return {padding_.left() + kIcon + padding_.right(), sizeHint().height()}; }

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange) {
      hint_ = QSize();
      elidedFor_ = -1;
    }
    QAbstractButton::changeEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The pressed fill is part of the frame's name, so the pressed and the resting look are cached
    // as separate pictures.
    const QColor fill = isDown() ? fill_.darker(108) : fill_;
    const qreal ratio = devicePixelRatioF();
    painter.drawPixmap(0, 0,
                       cardFrame(frameName("button", size(), ratio, {fill.rgba(), border_ ? border_->rgba() : 0u}, 12),
                                 size(), ratio, [&](QPainter& frame) {
                                   frame.setPen(border_ ? QPen(*border_, 1) : QPen(Qt::NoPen));
                                   frame.setBrush(fill);
                                   frame.drawRoundedRect(box, 12, 12);
                                 }));
    painter.setRenderHint(QPainter::Antialiasing);
    // The focus ring goes straight onto the widget and stays out of the shared frame, whose name
    // does not mention focus.
    if (hasFocus()) {
      painter.setPen(QPen(content_, 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 11, 11);
    }
    // Can be negative in a very narrow button, hence the clamp below. The elided text and its
    // width are kept until the room or the font changes.
    const int room = width() - padding_.left() - padding_.right() - kIcon - kGap;
    if (room != elidedFor_) {
      const QFontMetrics metrics(font());
      elided_ = metrics.elidedText(text(), Qt::ElideRight, std::max(0, room));
      elidedWidth_ = metrics.horizontalAdvance(elided_);
      elidedFor_ = room;
    }
    const QString& shown = elided_;
    const int textWidth = elidedWidth_;
    // Icon, gap and text are centred as one block, or the icon alone when no text is left. In a
    // button 120 wide with a text of 60 the block is 84 and starts at 18: icon at 18, text at 42.
    // Right to left, the text starts at 18 and the icon at 84.
    const int whole = kIcon + (shown.isEmpty() ? 0 : kGap + textWidth);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int start = (width() - whole) / 2;
    const QRectF iconBox(rtl ? start + whole - kIcon : start, (height() - kIcon) / 2.0, kIcon, kIcon);
    if (icon_) icon_(painter, iconBox, content_);
    if (shown.isEmpty()) return;
    const QRect textBox(rtl ? start : start + kIcon + kGap, 0, textWidth, height());
    painter.setPen(content_);
    painter.setFont(font());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
  }

 private:
  static constexpr int kIcon = 18;
  static constexpr int kGap = 6;
  std::function<void(QPainter&, const QRectF&, const QColor&)> icon_;
  QColor fill_;
  QColor content_;
  std::optional<QColor> border_;
  QMargins padding_;
  mutable QSize hint_;
  QString elided_;
  int elidedWidth_ = 0;
  int elidedFor_ = -1;
};

}  // namespace

// --- Toggle looks --------------------------------------------------------------------

MediaHubToggleButton::MediaHubToggleButton(QWidget* parent)
    : QAbstractButton(parent), animation_(new QVariantAnimation(this)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  animation_->setDuration(kAnimationMs);
  // The animation drives progress_ from 0 (unselected) to 1 (selected), and subclasses blend their
  // colours by it. selected_ switches at once, while progress_ follows.
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    progress_ = value.toDouble();
    update();
  });
}

void MediaHubToggleButton::setSelectedLook(bool selected) {
  // A repeated call with the same state must not restart a fade that is already running.
  if (selected == selected_) return;
  selected_ = selected;
  animation_->stop();
  const double target = selected ? 1.0 : 0.0;
  // A hidden button, or one under reduced motion, jumps to the end state. The animation was
  // stopped above, so no later step can overwrite this value.
  if (ReducedMotion::enabled() || !isVisible()) {
    progress_ = target;
    update();
    return;
  }
  // Starts from where the last fade stopped: a button reversed at 0.4 goes from 0.4 back to 0
  // without a jump.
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
  // The height is fixed by the size policy; the width is a starting point that the Expanding
  // policy lets the row stretch.
  return {120, 44};
}

void MediaHubTabButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = DiscoveryColors::isDarkFor(this);
  const QColor accent = accentOf(this);
  const QColor ink = AppTheme::current().inks.ink;
  // The qualifier is needed: inside its own initializer the plain name would mean this variable
  // and not the function.
  const QColor onAccent = media_hub_colors::onAccent(dark);
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  QColor fill = accent;
  // Fill and border fade in opposite directions: at a progress of 0.25 the fill's alpha is 0.25
  // and the border's is 0.12.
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
  // The 48 covers the glyph (20), the gap (6) and 11 at either end. In a tab 200 wide the text
  // gets at most 152, the block is 178 and starts at 11. The 4 extra pixels are slack, so rounding
  // does not elide a label that fits.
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
  // The count is painted and not a child label, so it joins the accessible name here.
  setAccessibleName(ToteTextTransformer::transform(label) + u' ' + QString::number(count));
}

QSize MediaCategoryChip::sizeHint() const {
  const QFontMetrics metrics(fontOf(this, 13, QFont::DemiBold));
  const QFontMetrics small(fontOf(this, 11, QFont::Bold));
  // Never narrower than its height of 22, so a short number sits in a circle and a longer one in a
  // pill. The painting repeats this formula; change both together.
  const int bubble = std::max(22, small.horizontalAdvance(QString::number(count_)) + 12);
  // From the left: margin 14, label, slack 4, gap 8, bubble, margin 8. A label of 60 with a bubble
  // of 22 makes 116.
  return {14 + metrics.horizontalAdvance(ToteTextTransformer::transform(label_)) + 4 + 8 + bubble + 8, 36};
}

void MediaCategoryChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double t = progress();
  // These two are the chip's selected and unselected fills, not the app's dark and light themes.
  // The selected one also serves as ink and border colour while the chip is unselected.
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
  const QColor ink = mix(dark, QColor::fromRgba(kChipSelectedInk), t);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QFont font = fontOf(this, 13, QFont::DemiBold);
  const QFont small = fontOf(this, 11, QFont::Bold);
  const QString count = QString::number(count_);
  const int bubbleWidth = std::max(22, QFontMetrics(small).horizontalAdvance(count) + 12);
  // The bubble sits at the trailing end: on the right normally, on the left when the layout runs
  // right to left.
  const QRectF bubble(rtl ? 8 : width() - 8 - bubbleWidth, (height() - 22) / 2.0, bubbleWidth, 22);
  QColor bubbleFill = mix(QColor::fromRgba(kChipBubble), QColor::fromRgba(kChipBubbleSelected), t);
  painter.setPen(Qt::NoPen);
  painter.setBrush(bubbleFill);
  painter.drawRoundedRect(bubble, 11, 11);
  painter.setPen(ink);
  painter.setFont(small);
  painter.drawText(bubble, Qt::AlignCenter, count);
  painter.setFont(font);
  // At the hinted width of 116 both directions leave 116 - 30 - 22 = 64 for a label of 60, which
  // is the slack from sizeHint(). The side is already chosen here, so the drawing passes
  // AlignAbsolute to keep Qt from mirroring it again.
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
  // The policy must announce height-for-width, or layouts would not ask the cover for a height
  // that fits its width.
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Bytes at hand win. The address is kept only when they are missing or do not decode, so an
  // empty url_ means there is nothing to load.
  if (bytes && !bytes->isEmpty()) picture_.loadFromData(*bytes);
  if (picture_.isNull() && url && !url->trimmed().isEmpty()) url_ = url->trimmed();
}

// The name covers address, device size and ratio. It is empty for a cover without an address, and
// paintEvent() then keeps the picture out of the shared cache.
QString MediaEntryCover::sharedName(const QSize& full, qreal ratio) const {
  return url_.isEmpty() ? QString()
                        : QStringLiteral("%1|%2x%3@%4").arg(url_).arg(full.width()).arg(full.height()).arg(ratio);
}

// Loading waits for the first show, so a cover that is never shown reads nothing.
void MediaEntryCover::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (url_.isEmpty() || loadStarted_ || !picture_.isNull()) return;
  // A cover drawn at this size for another card (a card made again) shows
  // at once; only a cover the context has not drawn yet is read.
  const qreal ratio = devicePixelRatioF();
  const QString name = sharedName((QSizeF(size()) * ratio).toSize(), ratio);
  if (const QPixmap* known = AppContext::current().get<CoverPictures>().pictures.object(name)) {
    // Returns without setting loadStarted_, so a later resize to a size not yet drawn can still
    // start the load.
    shown_ = *known;
    return;
  }
  startLoad();
}

void MediaEntryCover::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // At a size not drawn before, the picture itself is needed.
  if (isVisible() && !url_.isEmpty() && !loadStarted_ && picture_.isNull()) {
    const qreal ratio = devicePixelRatioF();
    if (!AppContext::current().get<CoverPictures>().pictures.contains(
            sharedName((QSizeF(size()) * ratio).toSize(), ratio)))
      startLoad();
  }
}

void MediaEntryCover::startLoad() {
  // Set before the task starts and not reset, so a cover makes one attempt in its life, even if
  // that attempt fails.
  loadStarted_ = true;
  spawn(load(QPointer<MediaEntryCover>(this), url_), QStringLiteral("media hub: cover"));
}

// A static coroutine that takes its arguments by value: it may outlive the widget, and its frame
// then holds its own copy of the address and a guarded pointer.
QCoro::Task<void> MediaEntryCover::load(QPointer<MediaEntryCover> self, QString url) {
  QImage image;
  try {
    QCoro::Task<QImage> loading = NetworkImageCache::load(QUrl(url));
    image = co_await loading;
  } catch (const std::exception&) {
    // The placeholder stays.
  }
  // The widget may have gone during the wait, so the pointer is tested before any member is
  // touched. A null image, from a failed read too, leaves the cover as it was.
  if (!self || image.isNull()) co_return;
  self->picture_ = std::move(image);
  self->update();
}

// Either source counts: a cover served from the shared cache has shown_ but no picture_ of its
// own.
bool MediaEntryCover::showsPicture() const {
  return !picture_.isNull() || !shown_.isNull();
}

void MediaEntryCover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The picture cropped to fill and rounded, once per size, and shared by
  // the covers of the same address: a scrolling page only copies it, and a
  // card made again shows it at once.
  const qreal ratio = devicePixelRatioF();
  const QSize full = (QSizeF(size()) * ratio).toSize();
  // Redone only when the device size or ratio differs from the last drawing. The order is the
  // shared picture first, then the old one stretched or the placeholder if nothing is loaded, and
  // scaling last.
  if (shown_.size() != full || shown_.devicePixelRatio() != ratio) {
    QCache<QString, QPixmap>& shared = AppContext::current().get<CoverPictures>().pictures;
    const QString name = sharedName(full, ratio);
    if (const QPixmap* known = name.isEmpty() ? nullptr : shared.object(name)) {
      shown_ = *known;
    } else if (picture_.isNull() || full.isEmpty()) {
      // A picture drawn at another size stands in while the picture is
      // read for this one.
      if (!shown_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), shown_);
        return;
      }
    } else {
      // Scales until both sides are covered and centres the overflow: a 400x400 picture for
      // 300x200 becomes 300x300 and is drawn at (0, -50), losing 50 at top and bottom.
      const QImage fitted = picture_.scaled(full, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      QImage rounded(full, QImage::Format_ARGB32_Premultiplied);
      rounded.fill(Qt::transparent);
      QPainter cut(&rounded);
      cut.setRenderHint(QPainter::Antialiasing);
      QPainterPath clip;
      // This image is still in plain device pixels, so the radius is multiplied by the ratio: 16
      // becomes 24 at 1.5. The ratio is set on the finished pixmap afterwards.
      clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(full)), 16 * ratio, 16 * ratio);
      cut.setClipPath(clip);
      cut.drawImage(QPointF((full.width() - fitted.width()) / 2.0, (full.height() - fitted.height()) / 2.0), fitted);
      cut.end();
      shown_ = QPixmap::fromImage(std::move(rounded));
      shown_.setDevicePixelRatio(ratio);
      // Dividing by 256 is four bytes a pixel over 1024, the cache's kilobytes: 300x200 costs 234.
      if (!name.isEmpty())
        shared.insert(name, new QPixmap(shown_),
                      qsizetype(std::max<qint64>(1, qint64(full.width()) * full.height() / 256)));
    }
  }
  if (!shown_.isNull()) {
    painter.drawPixmap(0, 0, shown_);
    return;
  }
  // With nothing to show, a gradient with a glyph stands in, clipped to the same 16-pixel corners
  // as a real cover.
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 16, 16);
  painter.setClipPath(clip);
  QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
  gradient.setColorAt(0, QColor::fromRgba(kCoverStart));
  gradient.setColorAt(1, QColor::fromRgba(kCoverEnd));
  painter.fillRect(rect(), gradient);
  // The glyph takes about a third of the shorter side: 64 in a cover of 300x200.
  const double side = std::min(width(), height()) * 0.32;
  material_glyphs::paint(painter, audio_ ? MaterialGlyph::Headphones : MaterialGlyph::OndemandVideo,
                         QRectF((width() - side) / 2, (height() - side) / 2, side, side), side,
                         QColor::fromRgba(kAccentLight));
}

// --- Grid -----------------------------------------------------------------------------------

MediaCatalogGrid::Shape MediaCatalogGrid::shapeFor(int width) {
  // The ratio is cell width over cell height. Columns and ratio change at their own widths: 900
  // gives 3 columns at 0.68, 1190 gives 4 at 0.68 and 1250 gives 4 at 0.66.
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
  // setParent() hides a widget, so it is shown again, and updateGeometry() has the layout ask for
  // the new height.
  card->show();
  updateGeometry();
}

// With a gap of 16, say, five cards at 720 wide make 2 columns of 352, cells of ceil(352 / 0.70) =
// 503 and 3 rows: 3 * 503 + 2 * 16 = 1541. resizeEvent() repeats this arithmetic and must agree
// with it, or the last row would not fit.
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
    // Each x is rounded from the exact column position, so fractions do not add up along the row.
    // At 1000 wide with a gap of 16 the cells are 322.67 and start at 0, 339 and 677.
    const int x = int(std::round(column * (cellWidth + kGap)));
    const int left = rtl ? width() - x - int(cellWidth) : x;
    cards_[i]->setGeometry(left, row * (cellHeight + kGap), int(cellWidth), cellHeight);
  }
}

// --- Body ------------------------------------------------------------------------------------

MediaCatalogBody::MediaCatalogBody(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MediaCatalogBody"));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Qt drops an object's connections in QObject's destructor, which runs after the members here are
// destroyed; the scrolling handler uses those members.
MediaCatalogBody::~MediaCatalogBody() {
  // The scroll bar may move while the page goes; the cards are gone by then.
  disconnect(scrolling_);
}

// Brings the cards in line with new sections, matching them by entry id. An id should occur once,
// since cards_ holds one card per id. Cards whose ids are in `keep` stay alive, hidden, when their
// entries are absent.
void MediaCatalogBody::setSections(QList<Section> sections, const QSet<QString>& keep) {
  sections_ = std::move(sections);
  QSet<QString> shown;
  for (const Section& section : sections_)
    for (const MediaCatalogEntry& entry : section.entries) {
      shown.insert(entry.id);
      MediaCatalogCard* card = cards_.value(entry.id);
      if (!card) continue;
      // An unchanged look keeps the widget and hands it the new entry, so its clicks run the new
      // callbacks.
      if (MediaCatalogCard::lookOf(card->entry()) == MediaCatalogCard::lookOf(entry)) {
        card->setEntry(entry);
      } else {
        // Made again, from the new entry, when it comes into sight.
        cards_.remove(entry.id);
        delete card;
      }
    }
  for (auto it = cards_.begin(); it != cards_.end();) {
    if (shown.contains(it.key())) {
      ++it;
      continue;
    }
    // Hidden even when kept, because it has no cell now. place() shows it again once its entry
    // returns.
    it.value()->hide();
    if (keep.contains(it.key())) {
      ++it;
    } else {
      delete it.value();
      it = cards_.erase(it);
    }
  }
  const AppTheme& theme = AppTheme::current();
  // Headings are reused and their number does not shrink; the ones beyond the current sections are
  // hidden below.
  while (headings_.size() < sections_.size()) {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("MediaHubSectionHeading"));
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(4, 8, 4, 0);
    lines->setSpacing(2);
    lines->addWidget(text(QString(), 21, 800, theme.inks.ink, 2));
    lines->addWidget(text(QString(), 12, 500, theme.inks.secondary, 1));
    headings_ << box;
  }
  for (qsizetype i = 0; i < headings_.size(); ++i) {
    QWidget* box = headings_[i];
    if (i >= sections_.size()) {
      box->hide();
      continue;
    }
    // Direct children come in the order they were added: the title first, then the line. Text is
    // set only where it differs, which spares needless layout work.
    const QList<ToteText*> texts = box->findChildren<ToteText*>(QString(), Qt::FindDirectChildrenOnly);
    if (texts.size() == 2) {
      if (texts[0]->text() != sections_[i].title) texts[0]->setText(sections_[i].title);
      if (texts[1]->text() != sections_[i].line) texts[1]->setText(sections_[i].line);
    }
    box->show();
  }
  // Placed right away, because no resize event comes when the new sections need the same height as
  // the old.
  place(width(), true);
  updateGeometry();
}

// In section order, and just the cards made so far; entryCount() also counts entries that have
// none yet.
QList<MediaCatalogCard*> MediaCatalogBody::cards() const {
  QList<MediaCatalogCard*> out;
  for (const Section& section : sections_)
    for (const MediaCatalogEntry& entry : section.entries)
      if (MediaCatalogCard* card = cards_.value(entry.id)) out << card;
  return out;
}

qsizetype MediaCatalogBody::entryCount() const {
  qsizetype count = 0;
  for (const Section& section : sections_) count += section.entries.size();
  return count;
}

// One pass serves both measuring and placing, so heightForWidth() and the real positions cannot
// drift apart. With `apply` false it touches no widget and no cell and returns the height alone.
int MediaCatalogBody::place(int width, bool apply) const {
  // Cells hold indexes into sections_, so they are rebuilt whenever the sections change. Clearing
  // before the width test leaves no stale cell behind at zero width.
  if (apply) cells_.clear();
  if (width <= 0) return 0;
  const MediaCatalogGrid::Shape shape = MediaCatalogGrid::shapeFor(width);
  const double cellWidth = (width - MediaCatalogGrid::kGap * (shape.columns - 1)) / double(shape.columns);
  const int cellHeight = int(std::ceil(cellWidth / shape.ratio));
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  int y = 0;
  for (qsizetype s = 0; s < sections_.size(); ++s) {
    const Section& section = sections_.at(s);
    if (s > 0) y += kSpacing;
    QWidget* heading = headings_.value(s);
    if (heading) {
      const int height = heading->heightForWidth(width);
      if (apply) heading->setGeometry(0, y, width, height);
      y += height;
      if (!section.entries.isEmpty()) y += kSpacing;
    }
    for (qsizetype i = 0; i < section.entries.size(); ++i) {
      const int column = int(i % shape.columns), row = int(i / shape.columns);
      const int x = int(std::round(column * (cellWidth + MediaCatalogGrid::kGap)));
      const QRect cell(rtl ? width - x - int(cellWidth) : x, y + row * (cellHeight + MediaCatalogGrid::kGap),
                       int(cellWidth), cellHeight);
      if (!apply) continue;
      cells_.push_back({s, i, cell});
      // A card outside the view may not exist yet. Its cell is recorded all the same, and the card
      // is made from it later.
      if (MediaCatalogCard* card = cards_.value(section.entries.at(i).id)) {
        card->setGeometry(cell);
        card->show();
      }
    }
    if (!section.entries.isEmpty()) {
      const int rows = int((section.entries.size() + shape.columns - 1) / shape.columns);
      // The rows are rounded up, with gaps only between them: 5 entries in 2 columns add 3 cells
      // and 2 gaps.
      y += rows * cellHeight + (rows - 1) * MediaCatalogGrid::kGap;
    }
  }
  if (apply) const_cast<MediaCatalogBody*>(this)->makeCardsInSight();
  return y;
}

QRect MediaCatalogBody::sight(bool widened) const {
  // Without a scroll area the whole body counts as in sight, so every cell gets its card at once.
  if (!viewport_) return rect();
  // What the scroll area shows, and a view's height more on either side.
  const QRect shown(mapFrom(viewport_.data(), QPoint(0, 0)), viewport_->size());
  // With a view 800 tall that starts 1200 down the body, the shown part is 1200 to 2000 and the
  // widened one 400 to 2800.
  return widened ? shown.adjusted(0, -shown.height(), 0, shown.height()) : shown;
}

void MediaCatalogBody::makeCardsInSight() {
  // The cards in sight now, in this turn; those a view's height away a
  // few at a time a frame later, after the frame that shows the change, so
  // that no turn makes them all.
  const QRect now = sight(false);
  const QRect near = sight(true);
  bool later = false;
  for (const Cell& cell : std::as_const(cells_)) {
    if (!cell.rect.intersects(near)) continue;
    const MediaCatalogEntry& entry = sections_.at(cell.section).entries.at(cell.entry);
    if (cards_.contains(entry.id)) continue;
    if (!cell.rect.intersects(now)) {
      later = true;
      continue;
    }
    makeCard(cell);
  }
  // The flag keeps a single timer pending however many scroll steps arrive. Passing `this` as its
  // context cancels the timer if the body is destroyed.
  if (later && !nearScheduled_) {
    nearScheduled_ = true;
    QTimer::singleShot(kNearDelayMs, this, [this] { makeCardsNearSight(); });
  }
}

// Reads the view and the cells afresh, since both may have changed while the timer ran. The flag
// is cleared first, so that later scrolling can schedule again.
void MediaCatalogBody::makeCardsNearSight() {
  nearScheduled_ = false;
  const QRect near = sight(true);
  int made = 0;
  for (const Cell& cell : std::as_const(cells_)) {
    if (!cell.rect.intersects(near) || cards_.contains(sections_.at(cell.section).entries.at(cell.entry).id)) continue;
    // Tested when a further card is due, so a new turn is scheduled only if work remains. At 4 a
    // turn, 10 cards would take turns of 4, 4 and 2.
    if (made == kCardsPerTurn) {
      nearScheduled_ = true;
      QTimer::singleShot(kNearDelayMs, this, [this] { makeCardsNearSight(); });
      return;
    }
    makeCard(cell);
    ++made;
  }
}

// Callers check that the id has no card yet; the insert would otherwise replace the old pointer
// while that widget lived on. The body is the parent and owns the card.
void MediaCatalogBody::makeCard(const Cell& cell) {
  const MediaCatalogEntry& entry = sections_.at(cell.section).entries.at(cell.entry);
  auto* card = new MediaCatalogCard(entry, this);
  card->setGeometry(cell.rect);
  card->show();
  cards_.insert(entry.id, card);
}

// Attaches to the nearest scroll area above, once. It runs on resize and show because the body may
// be placed into its scroll area after construction.
void MediaCatalogBody::followScrolling() {
  if (viewport_) return;
  for (QWidget* up = parentWidget(); up; up = up->parentWidget())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
      viewport_ = area->viewport();
      scrolling_ = connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { makeCardsInSight(); });
      break;
    }
}

int MediaCatalogBody::heightForWidth(int width) const {
  return place(width, false);
}

QSize MediaCatalogBody::sizeHint() const {
  return {720, heightForWidth(720)};
}

void MediaCatalogBody::resizeEvent(QResizeEvent*) {
  // Must come before place(): without the viewport, sight() returns the whole body and a card
  // would be made for every cell.
  followScrolling();
  place(width(), true);
}

void MediaCatalogBody::showEvent(QShowEvent* event) {
  followScrolling();
  QWidget::showEvent(event);
  makeCardsInSight();
}

void MediaCatalogBody::changeEvent(QEvent* event) {
  // Mirrors the columns now, since a change of direction need not change the size.
  if (event->type() == QEvent::LayoutDirectionChange) place(width(), true);
  QWidget::changeEvent(event);
}

// --- Card -------------------------------------------------------------------------------------

QString MediaCatalogCard::lookOf(const MediaCatalogEntry& entry) {
  // Joins what the card shows into one string for comparing. The flags add playable as 1, an open
  // action as 2 and a delete action as 4, so a playable entry that opens but cannot be deleted
  // gives 3. Callbacks count by presence alone, as the card reads them at click time. Badges come
  // last because their number varies.
  QStringList parts{
      entry.id,
      entry.mediaType,
      entry.title,
      entry.metaLine,
      entry.summary.value_or(QString()),
      entry.categoryLabel,
      entry.thumbnailUrl.value_or(QString()),
      entry.thumbnailBytes ? QString::number(qHash(*entry.thumbnailBytes)) : QString(),
      entry.actionLabel,
      QString::number(int(entry.isPlayable) | int(bool(entry.onOpen)) << 1 | int(bool(entry.onDelete)) << 2)};
  parts += entry.badges;
  return parts.join(QChar(0x1F));
}

MediaCatalogCard::MediaCatalogCard(const MediaCatalogEntry& entry, QWidget* parent) : QWidget(parent), entry_(entry) {
  setObjectName(QStringLiteral("MediaCatalogCard"));
  const bool audio = entry.mediaType == QLatin1String("audio");
  const bool dark = DiscoveryColors::isDarkFor(parent);
  // The audio brown is lifted on dark cards, where the named one would not read.
  const QColor accent =
      QColor::fromRgba(audio ? (dark ? kAudioAccentDark : kAudioAccent) : (dark ? kAccentDark : kAccentLight));
  const AppTheme& theme = AppTheme::current();
  // The card is its own glass: its parts lie inside the glass's shadow room
  // and padding.
  auto* column = new QVBoxLayout(this);
  // paintEvent() takes the same shadow margins off the rectangle, so the painted glass and the
  // parts inside it stay aligned.
  column->setContentsMargins(DiscoveryGlass::shadowMargins() + kGlassPadding);
  column->setSpacing(8);
  cover_ = new MediaEntryCover(audio, entry.thumbnailUrl, entry.thumbnailBytes);
  column->addWidget(cover_);
  auto* tags = new WrapRow(6);
  // Server text, in the chosen script, as plain text.
  const auto tag = [&](const QString& value, QColor color) { tags->addWidget(new CardTag(value, color)); };
  tag(audio ? QStringLiteral("Аудио") : QStringLiteral("Видео"), accent);
  const QStringList badges = MediaHubState::visibleCardBadges(entry);
  // At most two badges follow the media type tag, whatever the entry carries.
  for (qsizetype i = 0; i < badges.size() && i < 2; ++i) tag(badges[i], theme.inks.secondary);
  column->addWidget(tags);
  column->addWidget(text(entry.title, 15, 800, theme.inks.ink, 2));
  if (entry.summary && !entry.summary->isEmpty())
    column->addWidget(text(*entry.summary, 12.5, 400, theme.inks.secondary, 2));
  // Takes up the spare height, so the meta line and the buttons sit at the bottom and line up
  // across cards of equal height.
  column->addStretch(1);
  if (!entry.metaLine.isEmpty()) column->addWidget(text(entry.metaLine, 11.5, 500, theme.inks.secondary, 2));
  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  const bool playable = entry.isPlayable;
  QColor fill = accent;
  fill.setAlphaF(0.12f);
  const QColor content = playable ? accent : QColor::fromRgba(kIdleInk);
  const MaterialGlyph glyph = audio ? MaterialGlyph::GraphicEq : MaterialGlyph::PlayCircle;
  auto* main = new CardButton(
      entry.actionLabel,
      [glyph](QPainter& painter, const QRectF& box, const QColor& color) {
        material_glyphs::paint(painter, glyph, box, box.height(), color);
      },
      playable ? fill : QColor::fromRgba(kIdleFill), content, std::nullopt, QMargins(12, 10, 12, 10));
  main->setObjectName(QStringLiteral("MediaCardOpen"));
  main->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Reads entry_ at click time and does not capture the parameter, which may be gone by then and
  // would miss later entries. Connecting at construction is enough, because an action that appears
  // or goes changes the look and the card is made again.
  if (entry.onOpen)
    connect(main, &QAbstractButton::clicked, this, [this] {
      if (entry_.onOpen) entry_.onOpen();
    });
  main_ = main;
  actions->addWidget(main, 1);
  if (entry.onDelete) {
    auto* remove = new CardButton(
        QStringLiteral("Өшіру"),
        [](QPainter& painter, const QRectF& box, const QColor& color) {
          paintMediaGlyph(painter, MediaGlyph::Delete, box, color);
        },
        QColor::fromRgba(kDeleteFill), QColor::fromRgba(kDanger), QColor::fromRgba(kDeleteEdge),
        QMargins(14, 10, 14, 10));
    remove->setObjectName(QStringLiteral("MediaCardDelete"));
    // Its word stays whole; the main button gives way.
    remove->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(remove, &QAbstractButton::clicked, this, [this] {
      if (entry_.onDelete) entry_.onDelete();
    });
    delete_ = remove;
    actions->addWidget(remove);
  }
  column->addLayout(actions);
  if (!playable) {
    // The effect dims the whole card with its children; the widget takes ownership of it.
    auto* dim = new QGraphicsOpacityEffect(this);
    dim->setOpacity(0.72);
    setGraphicsEffect(dim);
  }
  if (entry.onOpen) setCursor(Qt::PointingHandCursor);
}

void MediaCatalogCard::paintEvent(QPaintEvent*) {
  // As a DiscoveryGlass that does not blur what lies behind: the shadow,
  // fill and edge line, drawn once per size and look into one picture the
  // cards of the context share.
  const GlassLook glass = glassLook(DiscoveryColors::isDarkFor(this), false, glassEffectsReduced());
  const QRectF card = QRectF(rect().marginsRemoved(DiscoveryGlass::shadowMargins()));
  // A card smaller than its shadow room has no glass to draw.
  if (card.isEmpty()) return;
  const qreal ratio = devicePixelRatioF();
  const QString name =
      frameName("glass", size(), ratio, {glass.fill.rgba(), glass.border.rgba(), glass.shadow.rgba()}, kGlassRadius);
  // The name carries size, ratio and colours, so a resize or theme change leads to a new picture.
  // Keeping the last one here spares the shared lookup on each repaint and outlasts its removal
  // from the cache.
  if (name != glassName_) {
    glassPicture_ = cardFrame(name, size(), ratio, [&](QPainter& frame) {
      // The order matters: the shadow lies lowest, the fill covers it, and the edge line goes on
      // top.
      AppPanel::paintShadows(frame, card, kGlassRadius, {BoxShadow{glass.shadow, QPointF(0, 5), 16}},
                             QColor(Qt::transparent));
      QPainterPath shape;
      shape.addRoundedRect(card, kGlassRadius, kGlassRadius);
      frame.fillPath(shape, glass.fill);
      QPainterPath edge;
      edge.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kGlassRadius, kGlassRadius);
      frame.setPen(QPen(glass.border, 1));
      frame.drawPath(edge);
    });
    glassName_ = name;
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, glassPicture_);
}

void MediaCatalogCard::mouseReleaseEvent(QMouseEvent* event) {
  // Opens from a click anywhere on the card that its buttons do not take; they accept their own
  // left clicks, so one click does not open twice. A release outside the card does nothing, which
  // lets the user drag off to cancel.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && entry_.onOpen)
    entry_.onOpen();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace maralen
