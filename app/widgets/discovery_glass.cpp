#include "widgets/discovery_glass.h"

#include "controllers/settings_controller.h"
#include "theme/app_theme.h"
#include "theme/discovery_colors.h"
#include "theme/fixed_colors.h"
#include "theme/style_sheets.h"
#include "utils/app_context.h"
#include "widgets/app_icons.h"
#include "widgets/glass_pixels.h"
#include "widgets/shadow_slices.h"
#include "widgets/tote_text.h"
#include "widgets/tote_text_transformer.h"

#include <QApplication>
#include <QBackingStore>
#include <QCache>
#include <QEvent>
#include <QFuture>
#include <QHBoxLayout>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace maralen {

namespace {

// The glass shadows drawn so far, by size and look, shared by the cards of
// the context (in kilobytes, at most 8 MB).
struct GlassShadowPictures {
  QCache<QString, QPixmap> pictures{8 * 1024};
};

}  // namespace

namespace {

struct GlassEffectsOverride {
  std::optional<bool> reduced;
};

// Glass frames drawing inside a grab of what lies behind another frame.
int grabDepth = 0;

// Glass follows dark mode alone; a switch of the script leaves it be.
void followTheme(QWidget* view, const std::function<void()>& onChange) {
  if (SettingsController* settings = SettingsController::existing())
    QObject::connect(settings, &SettingsController::themeChanged, view, onChange);
}

// A view with a label follows the script too.
void followThemeAndScript(QWidget* view, const std::function<void()>& onChange) {
  followTheme(view, onChange);
  if (SettingsController* settings = SettingsController::existing())
    QObject::connect(settings, &SettingsController::scriptChanged, view, onChange);
}

QPainterPath roundedPath(const QRectF& box, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  return path;
}

// One line of a Gaussian (a row, or a column by its step), on premultiplied
// pixels, clamping at the ends. The cards blur on their first paint, in the
// UI thread, so the line is copied once with its clamped ends and each
// pixel spread into two words of two 32-bit lanes (alpha and green, red and
// blue): one multiply weighs two channels and the symmetric kernel halves
// the multiplies. The sums are those of a tap-by-tap mean, to the bit.
struct GaussianLine {
  const std::vector<int>& kernel;
  int total;
  std::vector<quint64> alphaGreen;
  std::vector<quint64> redBlue;

  void run(const QRgb* in, qsizetype inStep, QRgb* out, qsizetype outStep, int length) {
    const int r = int(kernel.size() / 2);
    const std::size_t padded = std::size_t(length + 2 * r);
    if (alphaGreen.size() < padded) {
      alphaGreen.resize(padded);
      redBlue.resize(padded);
    }
    for (int i = -r; i < length + r; ++i) {
      const QRgb p = in[qsizetype(std::clamp(i, 0, length - 1)) * inStep];
      alphaGreen[std::size_t(i + r)] = (quint64(p >> 24) << 32) | ((p >> 8) & 0xff);
      redBlue[std::size_t(i + r)] = (quint64((p >> 16) & 0xff) << 32) | (p & 0xff);
    }
    const int* weights = kernel.data() + r;
    const quint32 divisor = quint32(total);
    for (int x = 0; x < length; ++x) {
      const quint64* ag = alphaGreen.data() + x + r;
      const quint64* rb = redBlue.data() + x + r;
      quint64 sumAg = ag[0] * quint64(weights[0]);
      quint64 sumRb = rb[0] * quint64(weights[0]);
      for (int k = 1; k <= r; ++k) {
        const quint64 w = quint64(weights[k]);
        sumAg += (ag[-k] + ag[k]) * w;
        sumRb += (rb[-k] + rb[k]) * w;
      }
      const quint32 a = quint32(sumAg >> 32) / divisor, g = quint32(sumAg) / divisor;
      const quint32 red = quint32(sumRb >> 32) / divisor, b = quint32(sumRb) / divisor;
      out[qsizetype(x) * outStep] = (a << 24) | (red << 16) | (g << 8) | b;
    }
  }
};

// Both passes of the Gaussian, rows then columns, in place.
void gaussianBlur(QImage& image, const std::vector<int>& kernel) {
  const int w = image.width(), h = image.height();
  GaussianLine line{kernel, std::accumulate(kernel.begin(), kernel.end(), 0), {}, {}};
  QImage pass(image.size(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y)
    line.run(reinterpret_cast<const QRgb*>(image.constScanLine(y)), 1, reinterpret_cast<QRgb*>(pass.scanLine(y)), 1, w);
  const auto* from = reinterpret_cast<const QRgb*>(pass.constBits());
  auto* to = reinterpret_cast<QRgb*>(image.bits());
  const qsizetype fromStride = pass.bytesPerLine() / 4, toStride = image.bytesPerLine() / 4;
  for (int x = 0; x < w; ++x) line.run(from + x, fromStride, to + x, toStride, h);
}

// The one pixel value of a premultiplied picture that holds no other.
std::optional<QRgb> uniformPixel(const QImage& image) {
  if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied) return std::nullopt;
  const QRgb first = reinterpret_cast<const QRgb*>(image.constScanLine(0))[0];
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (line[x] != first) return std::nullopt;
  }
  return first;
}

}  // namespace

// --- Rules -----------------------------------------------------------------------------

bool glassEffectsReduced() {
  if (auto* context = AppContext::currentOrNull())
    if (const auto* override = context->find<GlassEffectsOverride>(); override && override->reduced)
      return *override->reduced;
  return qEnvironmentVariable("GTK_THEME").contains(QLatin1StringView("HighContrast"), Qt::CaseInsensitive);
}

void setGlassEffectsReducedOverride(std::optional<bool> reduced) {
  AppContext::current().get<GlassEffectsOverride>().reduced = reduced;
}

qreal platformTextScale() {
  const qreal base = AppTheme::light().font().pointSizeF();
  const qreal now = QApplication::font().pointSizeF();
  if (base <= 0 || now <= 0) return 1;
  return now / base;
}

bool textScaleAsksForCompact(qreal textScale) {
  return 14 * textScale > 18;
}

GlassLook glassLook(bool dark, bool frosted, bool reducedEffects, std::optional<QColor> tint) {
  GlassLook look;
  const AppTheme::Surfaces& surfaces = AppTheme::forMode(dark).surfaces;
  QColor fill = tint ? *tint : surfaces.glass;
  fill.setAlphaF(reducedEffects ? 1.0 : (frosted ? 0.58 : 0.78));
  look.fill = fill;
  look.border = surfaces.glassEdge;
  look.shadow = surfaces.glassShadow;
  look.blurBehind = frosted && !reducedEffects;
  return look;
}

// --- Backdrop ---------------------------------------------------------------------------

namespace {

// Every backdrop alive, on the UI thread.
QList<DiscoveryBackdrop*>& liveBackdrops() {
  static QList<DiscoveryBackdrop*> all;
  return all;
}

// The picture of the size a backdrop has just taken, painted on a worker
// before its first paint: a whole window of gradient is megabytes to touch
// and fill, which would hold that paint (the program's first frame among
// them).
struct PictureAhead {
  QSize size;
  qreal ratio = 0;
  bool dark = false;
  QFuture<QImage> picture;
};
std::optional<PictureAhead>& pictureAhead() {
  static std::optional<PictureAhead> ahead;
  return ahead;
}

}  // namespace

DiscoveryBackdrop::DiscoveryBackdrop(QWidget* child, QWidget* parent) : QWidget(parent) {
  liveBackdrops().append(this);
  setObjectName(QStringLiteral("DiscoveryBackdrop"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  dark_ = DiscoveryColors::isDarkFor(this);
  followTheme(this, [this] {
    const bool dark = DiscoveryColors::isDarkFor(this);
    if (dark == dark_) return;
    dark_ = dark;
    ++generation_;
    update();
  });
  setChild(child);
}

DiscoveryBackdrop::~DiscoveryBackdrop() {
  liveBackdrops().removeOne(this);
}

void DiscoveryBackdrop::setChild(QWidget* child) {
  if (!child || child == child_) return;
  if (child_) layout()->removeWidget(child_);
  child_ = child;
  child_->setParent(this);
  layout()->addWidget(child_);
}

QColor DiscoveryBackdrop::baseColor(bool dark) {
  return AppTheme::forMode(dark).surfaces.ground;
}

QLinearGradient DiscoveryBackdrop::gradient(bool dark, const QRectF& area) {
  QLinearGradient gradient(area.topLeft(), area.bottomRight());
  const auto& patches = dark ? fixed_colors::kBackdropDark : fixed_colors::kBackdropLight;
  const qreal stops[] = {0, 0.35, 0.7, 1.0};
  for (int i = 0; i < 4; ++i) gradient.setColorAt(stops[i], QColor::fromRgba(patches[i]));
  return gradient;
}

void DiscoveryBackdrop::paintBackdrop(QPainter& painter, const QRectF& area, bool dark) {
  painter.fillRect(area, baseColor(dark));
  painter.fillRect(area, gradient(dark, area));
}

const QPixmap* DiscoveryBackdrop::currentPicture(qreal ratio, bool dark) const {
  if (cache_.isNull() || cacheDark_ != dark || dark_ != dark || cache_.devicePixelRatio() != ratio ||
      cache_.size() != size() * ratio)
    return nullptr;
  return &cache_;
}

void DiscoveryBackdrop::paintEvent(QPaintEvent* event) {
  // The gradient is drawn once per size and mode; frames copy it.
  const qreal ratio = devicePixelRatioF();
  const auto fits = [&](const DiscoveryBackdrop* other) {
    return other->cache_.size() == size() * ratio && other->cache_.devicePixelRatio() == ratio &&
           other->cacheDark_ == dark_;
  };
  if (!fits(this)) {
    // A picture of a whole window is megabytes to touch and fill: another
    // backdrop's of the same size and mode serves as it is.
    const QList<DiscoveryBackdrop*>& all = liveBackdrops();
    const auto same = std::find_if(all.begin(), all.end(), [&](const DiscoveryBackdrop* other) {
      return other != this && !other->cache_.isNull() && fits(other);
    });
    std::optional<PictureAhead>& ahead = pictureAhead();
    if (same != all.end()) {
      cache_ = (*same)->cache_;
    } else if (pictureMadeAhead(size(), ratio, dark_)) {
      cache_ = QPixmap::fromImage(ahead->picture.result());
      ahead.reset();
    } else {
      cache_ = QPixmap(size() * ratio);
      cache_.setDevicePixelRatio(ratio);
      QPainter fill(&cache_);
      paintBackdrop(fill, rect(), dark_);
    }
    cacheDark_ = dark_;
  }
  QPainter painter(this);
  for (const QRect& area : event->region())
    painter.drawPixmap(area, cache_, QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
}

void DiscoveryBackdrop::resizeEvent(QResizeEvent* event) {
  ++generation_;
  QWidget::resizeEvent(event);
  preparePicture();
}

bool DiscoveryBackdrop::pictureMadeAhead(QSize size, qreal ratio, bool dark) {
  const std::optional<PictureAhead>& ahead = pictureAhead();
  return ahead && ahead->size == size && ahead->ratio == ratio && ahead->dark == dark && ahead->picture.isFinished();
}

void DiscoveryBackdrop::preparePicture() {
  const qreal ratio = devicePixelRatioF();
  if (size().isEmpty() || (cache_.size() == size() * ratio && cacheDark_ == dark_)) return;
  std::optional<PictureAhead>& ahead = pictureAhead();
  // One at a time: a window being resized asks on every step.
  if (ahead &&
      ((ahead->size == size() && ahead->ratio == ratio && ahead->dark == dark_) || !ahead->picture.isFinished()))
    return;
  for (const DiscoveryBackdrop* other : liveBackdrops())
    if (other != this && other->cache_.size() == size() * ratio && other->cacheDark_ == dark_) return;
  // Painted as the widget's own picture would be: opaque, in the format a
  // picture of the screen takes, so that the pixels are the same.
  const QImage::Format format = QPixmap(1, 1).toImage().format();
  const QColor base = baseColor(dark_);
  const QSize pixels = size() * ratio;
  const QRectF area{QPointF(), QSizeF(size())};
  const QLinearGradient shade = gradient(dark_, area);
  ahead = PictureAhead{size(), ratio, dark_, QtConcurrent::run([pixels, ratio, format, base, area, shade] {
                         QImage picture(pixels, format);
                         picture.setDevicePixelRatio(ratio);
                         QPainter painter(&picture);
                         painter.fillRect(area, base);
                         painter.fillRect(area, shade);
                         painter.end();
                         return picture;
                       })};
}

// --- Glass card ---------------------------------------------------------------------------

DiscoveryGlass::DiscoveryGlass(QWidget* child, QMargins padding, qreal cornerRadius, bool frosted,
                               std::optional<QColor> tint, QWidget* parent)
    : QWidget(parent),
      layout_(new QVBoxLayout(this)),
      padding_(padding),
      radius_(cornerRadius),
      frosted_(frosted),
      tint_(std::move(tint)) {
  setObjectName(QStringLiteral("DiscoveryGlass"));
  layout_->setSpacing(0);
  relayout();
  followTheme(this, [this] { update(); });
  setChild(child);
}

void DiscoveryGlass::setChild(QWidget* child) {
  if (!child || child == child_) return;
  if (child_) layout_->removeWidget(child_);
  child_ = child;
  child_->setParent(this);
  layout_->addWidget(child_);
}

void DiscoveryGlass::setPadding(QMargins padding) {
  padding_ = padding;
  relayout();
}

void DiscoveryGlass::setCornerRadius(qreal radius) {
  radius_ = radius;
  update();
}

void DiscoveryGlass::setFrosted(bool frosted) {
  frosted_ = frosted;
  update();
}

void DiscoveryGlass::setTint(std::optional<QColor> tint) {
  if (tint == tint_) return;
  tint_ = std::move(tint);
  // The tint follows the page under the card (the reader's page colour),
  // which may have changed with it.
  invalidateBackdrop();
}

void DiscoveryGlass::setShadowVisible(bool visible) {
  shadow_ = visible;
  relayout();
}

void DiscoveryGlass::relayout() {
  const QMargins room = shadow_ ? shadowMargins() : QMargins();
  layout_->setContentsMargins(room + padding_);
  blurKey_.reset();
  update();
}

GlassLook DiscoveryGlass::look() const {
  return glassLook(DiscoveryColors::isDarkFor(this), frosted_, glassEffectsReduced(), tint_);
}

QRectF DiscoveryGlass::cardRect() const {
  const QMargins room = shadow_ ? shadowMargins() : QMargins();
  return QRectF(rect().marginsRemoved(room));
}

void DiscoveryGlass::invalidateBackdrop() {
  ++behindGeneration_;
  update();
}

QImage DiscoveryGlass::blurred(const QImage& source, qreal sigma, int scale) {
  if (source.isNull()) return {};
  scale = std::max(1, scale);
  QImage small = source.width() / scale >= 1 && source.height() / scale >= 1
                     ? source.scaled(std::max(1, source.width() / scale), std::max(1, source.height() / scale),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     : source;
  small = small.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // A plain ground blurs to itself: every weighted mean of one value is
  // that value.
  if (uniformPixel(small)) return small;
  // The sums of a lane stay under 2^32 (255 times the kernel's total).
  const qreal s = std::clamp<qreal>(sigma / scale, 0.5, 4096);
  const int radius = int(std::ceil(3 * s));
  std::vector<int> kernel(std::size_t(2 * radius + 1));
  for (int i = -radius; i <= radius; ++i)
    kernel[std::size_t(i + radius)] = std::max(1, int(std::lround(1000 * std::exp(-(i * i) / (2 * s * s)))));
  gaussianBlur(small, kernel);
  return small;
}

QRect DiscoveryGlass::sightIn(QWidget* backdrop, const QRect& inBackdrop) const {
  QRect sight = inBackdrop & backdrop->rect();
  for (const QWidget* view = parentWidget(); view && view != backdrop && !sight.isEmpty(); view = view->parentWidget())
    sight &= QRect(view->mapTo(backdrop, QPoint()), view->size());
  return sight;
}

QImage DiscoveryGlass::paintedBehind(QPainter& painter, const QRegion& painting, const QRect& card) const {
  // Only the window's own paint: a render of this card or of a view inside
  // the backdrop draws nothing behind it first.
  QPaintEngine* engine = painter.paintEngine();
  QBackingStore* store = window()->backingStore();
  if (!engine || !store || engine->paintDevice() != store->paintDevice()) return {};
  if (engine->paintDevice()->devType() != QInternal::Image) return {};
  // Where the card is only in part repainted, the rest of the buffer still
  // holds the card drawn last.
  if (!(QRegion(card) - painting).isEmpty()) return {};
  // No glass between the card and the backdrop: one would have drawn its
  // face where the card looks through to the views behind it.
  for (const QWidget* view = parentWidget(); view; view = view->parentWidget()) {
    if (qobject_cast<const DiscoveryBackdrop*>(view)) break;
    if (qobject_cast<const DiscoveryGlass*>(view)) return {};
  }
  const QTransform toDevice = painter.deviceTransform();
  if (toDevice.type() > QTransform::TxScale) return {};
  const auto* buffer = static_cast<const QImage*>(engine->paintDevice());
  const QRect inBuffer = toDevice.mapRect(QRectF(card)).toAlignedRect();
  if (!buffer->rect().contains(inBuffer)) return {};
  // Averaged down from the buffer as it stands: a copy of the card's size
  // first would cost a picture's worth of fresh memory on every blur.
  return glass_pixels::averagedDown(*buffer, inBuffer, grabSize(card));
}

QSize DiscoveryGlass::grabSize(const QRect& inBackdrop) {
  return QSize(std::max(1, inBackdrop.width() / kGrabScale), std::max(1, inBackdrop.height() / kGrabScale));
}

QImage DiscoveryGlass::grabBehind(QWidget* backdrop, const QRect& inBackdrop, const QRect& sight) {
  const QSize smallSize = grabSize(inBackdrop);
  QImage image(smallSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.scale(qreal(smallSize.width()) / inBackdrop.width(), qreal(smallSize.height()) / inBackdrop.height());
  painter.translate(-inBackdrop.topLeft());
  // Beyond the backdrop's edge (a card scrolled part way out) the ground
  // goes on, so that the edge in sight does not soften into nothing.
  const QRect ground = backdrop->rect() | inBackdrop;
  if (qobject_cast<DiscoveryBackdrop*>(backdrop)) {
    const bool dark = DiscoveryColors::isDarkFor(this);
    painter.fillRect(ground, DiscoveryBackdrop::baseColor(dark));
    painter.fillRect(ground, DiscoveryBackdrop::gradient(dark, backdrop->rect()));
  } else {
    painter.fillRect(ground, backdrop->palette().window());
  }
  ++grabDepth;
  for (const auto& [sibling, where] : stackedBelow(backdrop, sight, true)) {
    // Only the part under the card in sight: a bar over the feed would
    // otherwise paint the whole page behind it to blur a strip, and a card
    // scrolled under a list's header (clipped there) would blur the header
    // it is hidden beneath.
    const QRect under = where & sight;
    if (auto* source = dynamic_cast<GlassBackdropSource*>(sibling)) {
      painter.save();
      painter.translate(where.topLeft());
      const QRect area = under.translated(-where.topLeft());
      painter.setClipRect(area, Qt::IntersectClip);
      source->paintForGlass(painter, area);
      painter.restore();
      continue;
    }
    sibling->render(&painter, under.topLeft(), QRegion(under.translated(-where.topLeft())), QWidget::DrawChildren);
  }
  --grabDepth;
  painter.end();
  return image;
}

std::vector<std::pair<QWidget*, QRect>> DiscoveryGlass::stackedBelow(QWidget* backdrop, const QRect& area,
                                                                     bool shownOnly) const {
  std::vector<std::pair<QWidget*, QRect>> below;
  for (const QWidget* path = this; path && path != backdrop; path = path->parentWidget()) {
    const QWidget* parent = path->parentWidget();
    if (!parent) break;
    for (QObject* object : parent->children()) {
      if (object == path) break;
      auto* sibling = qobject_cast<QWidget*>(object);
      if (!sibling || sibling->isWindow() || (shownOnly && !sibling->isVisible())) continue;
      const QRect where(sibling->mapTo(backdrop, QPoint()), sibling->size());
      if (where.intersects(area)) below.emplace_back(sibling, where);
    }
  }
  return below;
}

void DiscoveryGlass::watchWidgetsBehind(QWidget* backdrop) {
  for (const QPointer<QWidget>& w : watched_)
    if (w) w->removeEventFilter(this);
  watched_.clear();
  for (const auto& [sibling, where] : stackedBelow(backdrop, QRect(mapTo(backdrop, QPoint()), size()), false)) {
    sibling->installEventFilter(this);
    watched_.emplace_back(sibling);
  }
}

bool DiscoveryGlass::eventFilter(QObject* watched, QEvent* event) {
  // A view behind the card changed its look or its place: the blur is
  // stale. Events sent during a grab are the grab's own.
  if (watched != this && grabDepth == 0) {
    switch (event->type()) {
      case QEvent::PaletteChange:
      case QEvent::StyleChange:
      case QEvent::FontChange:
      case QEvent::EnabledChange:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Move:
      case QEvent::Resize: invalidateBackdrop(); break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DiscoveryGlass::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ParentChange) blurKey_.reset();
  QWidget::changeEvent(event);
}

void DiscoveryGlass::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const GlassLook glass = look();
  const QRectF card = cardRect();
  if (card.isEmpty()) return;

  // Where the card stands against the backdrop, and whether its blur is
  // stale; what lies behind is taken before the card draws over it.
  struct Behind {
    QWidget* backdrop = nullptr;
    QRect inBackdrop;
    QRect sight;
    const QPixmap* plainGround = nullptr;
    BlurKey key;
    bool stale = false;
    QImage painted;
  };
  std::optional<Behind> behind;
  if (glass.blurBehind && grabDepth == 0) {
    Behind& b = behind.emplace();
    b.backdrop = window();
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
      if (qobject_cast<DiscoveryBackdrop*>(p)) {
        b.backdrop = p;
        break;
      }
    b.inBackdrop = QRect(mapTo(b.backdrop, card.topLeft().toPoint()), card.size().toSize());
    const auto* ground = qobject_cast<DiscoveryBackdrop*>(b.backdrop);
    b.sight = sightIn(b.backdrop, b.inBackdrop);
    // Nothing but the ground behind the part in sight: a linear gradient,
    // which the blur leaves as it is to within a level. The backdrop's own
    // picture serves, so a card the feed carries over the ground costs a
    // copy a frame rather than a blur.
    b.plainGround = ground && stackedBelow(b.backdrop, b.sight, true).empty()
                        ? ground->currentPicture(devicePixelRatioF(), DiscoveryColors::isDarkFor(this))
                        : nullptr;
    b.key = BlurKey{b.inBackdrop,       b.sight,
                    b.backdrop->size(), ground ? ground->generation() : 0,
                    behindGeneration_,  DiscoveryColors::isDarkFor(this)};
    b.stale = !b.plainGround && (!blurKey_ || !(*blurKey_ == b.key));
    if (b.stale && b.sight == b.inBackdrop) b.painted = paintedBehind(painter, event->region(), card.toRect());
  }

  const std::vector<BoxShadow> shadows{BoxShadow{glass.shadow, QPointF(0, 5), 16}};
  // From the shared kept slices where they serve; else one picture per
  // size, shared by the cards of a grid.
  if (shadow_ && shadow_slices::paintSlicedOver(painter, card, radius_, shadows)) {
    shadowKey_.reset();
    shadowPicture_ = QPixmap();
  } else if (shadow_) {
    const qreal ratio = devicePixelRatioF();
    const ShadowKey key{size(), ratio, glass.shadow.rgba(), radius_};
    if (!shadowKey_ || !(*shadowKey_ == key)) {
      // Cards of one grid share one size, and so one picture.
      const QString name = QStringLiteral("%1x%2@%3:%4:%5")
                               .arg(width())
                               .arg(height())
                               .arg(ratio)
                               .arg(glass.shadow.rgba(), 8, 16, QLatin1Char('0'))
                               .arg(radius_);
      QCache<QString, QPixmap>& shared = AppContext::current().get<GlassShadowPictures>().pictures;
      if (const QPixmap* known = shared.object(name)) {
        shadowPicture_ = *known;
      } else {
        // Drawn on a picture made transparent at once: a pixmap is made
        // opaque first and filled again as it takes an alpha channel.
        QImage picture((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter shade(&picture);
        shade.setRenderHint(QPainter::Antialiasing);
        AppPanel::paintShadows(shade, card, radius_, shadows, QColor(Qt::transparent));
        shade.end();
        shadowPicture_ = QPixmap::fromImage(std::move(picture));
        const qint64 bytes = qint64(shadowPicture_.width()) * shadowPicture_.height() * 4;
        shared.insert(name, new QPixmap(shadowPicture_), qsizetype(std::max<qint64>(1, bytes / 1024)));
      }
      shadowKey_ = key;
    }
    painter.drawPixmap(0, 0, shadowPicture_);
  }
  const QPainterPath shape = roundedPath(card, radius_);

  if (behind) {
    if (behind->plainGround) {
      const qreal ratio = devicePixelRatioF();
      painter.save();
      painter.setClipPath(shape);
      painter.drawPixmap(
          card, *behind->plainGround,
          QRectF(QPointF(behind->inBackdrop.topLeft()) * ratio, QSizeF(behind->inBackdrop.size()) * ratio));
      painter.restore();
      drawFace(painter, card, glass);
      return;
    }
    // Made again only when the card's place or size, the backdrop, the
    // theme or the look of a view behind changed; what a view behind
    // paints as it scrolls or plays does not count, or the card would blur
    // on every frame.
    if (behind->stale) {
      watchWidgetsBehind(behind->backdrop);
      QImage next = blurred(
          behind->painted.isNull() ? grabBehind(behind->backdrop, behind->inBackdrop, behind->sight) : behind->painted,
          kBlurSigma / kGrabScale, 1);
      ++blurComputations_;
      if (!behind->painted.isNull()) ++blursFromPaint_;
      // Scaling up is the dearest part: a blur that came out as before
      // keeps its picture.
      if (next.size() != blur_.size() || next != blur_) {
        blur_ = std::move(next);
        ++blurVersion_;
        blurPlain_ = uniformPixel(blur_);
        if (blurPlain_ && qAlpha(*blurPlain_) != 255) blurPlain_.reset();
      }
      blurKey_ = behind->key;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize full = (card.size() * ratio).toSize();
    if (blurScaled_.size() != full || blurScaledFor_ != blurVersion_ || blurScaled_.devicePixelRatio() != ratio) {
      // Made again in the picture kept from before where it is of the same
      // size: fresh memory of that size costs more than the work.
      if (blurScaled_.size() != full) blurScaled_ = QImage(full, QImage::Format_ARGB32_Premultiplied);
      blurScaled_.setDevicePixelRatio(1);
      if (blurPlain_ && full.width() >= blur_.width() && full.height() >= blur_.height())
        // A plain blur scales up to itself.
        blurScaled_.fill(QColor::fromRgba(*blurPlain_));
      else
        glass_pixels::scaleUpInto(blur_, blurScaled_);
      glass_pixels::cutToRoundedRect(blurScaled_, card.size() * ratio, radius_ * ratio);
      blurScaled_.setDevicePixelRatio(ratio);
      blurScaledFor_ = blurVersion_;
    }
    painter.drawImage(card.topLeft(), blurScaled_);
  }
  drawFace(painter, card, glass);
}

void DiscoveryGlass::drawFace(QPainter& painter, const QRectF& card, const GlassLook& glass) {
  // From the shared kept slices where they serve; else a picture of this
  // card's face.
  const shadow_slices::Face face{glass.fill, glass.border, 1};
  if (shadow_slices::paintSlicedOver(painter, card, radius_, {}, &face)) {
    faceKey_.reset();
    facePicture_ = QPixmap();
    return;
  }
  const qreal ratio = devicePixelRatioF();
  const FaceKey key{card.size().toSize(), ratio, glass.fill.rgba(), glass.border.rgba(), radius_};
  if (!faceKey_ || !(*faceKey_ == key)) {
    QImage picture((card.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter onFace(&picture);
    onFace.setRenderHint(QPainter::Antialiasing);
    shadow_slices::paintFace(onFace, QRectF(QPointF(), card.size()), radius_, face);
    onFace.end();
    facePicture_ = QPixmap::fromImage(std::move(picture));
    faceKey_ = key;
  }
  painter.drawPixmap(card.topLeft(), facePicture_);
}

// --- Icon button ---------------------------------------------------------------------------

namespace {

class IconFace final : public QAbstractButton {
 public:
  IconFace(AppIcon icon, std::optional<QColor> color, QWidget* parent)
      : QAbstractButton(parent), icon_(icon), color_(std::move(color)) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(40, 40);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QColor color = color_ ? *color_ : GlassIconButton::defaultIconColor(DiscoveryColors::isDarkFor(this));
    if (isDown()) painter.fillRect(rect(), AppColors::withOpacity(color.rgba(), 0.08));
    paintAppIcon(painter, icon_, QRectF(rect()).adjusted(9, 9, -9, -9), color);
  }

 private:
  AppIcon icon_;
  std::optional<QColor> color_;
};

}  // namespace

GlassIconButton::GlassIconButton(AppIcon icon, const QString& tooltip, std::optional<QColor> iconColor, QWidget* parent)
    : DiscoveryGlass(nullptr, QMargins(), 24, true, std::nullopt, parent),
      button_(new IconFace(icon, std::move(iconColor), this)) {
  setObjectName(QStringLiteral("GlassIconButton"));
  setShadowVisible(false);
  setCornerRadius(20);
  button_->setToolTip(ToteTextTransformer::transform(tooltip));
  setChild(button_);
  connect(button_, &QAbstractButton::clicked, this, &GlassIconButton::pressed);
}

QColor GlassIconButton::defaultIconColor(bool dark) {
  return AppTheme::forMode(dark).inks.ink;
}

// --- Tab bar -------------------------------------------------------------------------------

namespace {

class GlassTab final : public QAbstractButton {
 public:
  GlassTab(const QString& label, QWidget* parent) : QAbstractButton(parent), label_(label) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    refresh();
    followThemeAndScript(this, [this] { refresh(); });
  }

  QSize sizeHint() const override {
    const QFontMetrics metrics(labelFont());
    return QSize(metrics.horizontalAdvance(shown_) + 32, std::max(40, metrics.height() + 16));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = DiscoveryColors::isDarkFor(this);
    if (isChecked()) painter.fillPath(roundedPath(QRectF(rect()), 24), GlassTabBar::indicatorColor(dark));
    painter.setPen(isChecked() ? GlassTabBar::selectedLabelColor(dark) : GlassTabBar::unselectedLabelColor(dark));
    painter.setFont(labelFont());
    painter.drawText(rect(), Qt::AlignCenter, shown_);
  }

 private:
  QFont labelFont() const {
    QFont font(AppTheme::kazakhTextFontFamily());
    font.setPixelSize(14);
    font.setWeight(QFont::Bold);
    return font;
  }
  void refresh() {
    shown_ = ToteTextTransformer::transform(label_);
    setLayoutDirection(ToteTextTransformer::containsToteScript(shown_) ? Qt::RightToLeft : Qt::LeftToRight);
    updateGeometry();
    update();
  }

  QString label_;
  QString shown_;
};

}  // namespace

bool GlassTabBar::isCompact(qreal screenWidth, qreal textScale) {
  return screenWidth < kCompactBelowWidth || textScaleAsksForCompact(textScale);
}

QColor GlassTabBar::selectedLabelColor(bool dark) {
  return AppTheme::forMode(dark).accents.accent;
}

QColor GlassTabBar::unselectedLabelColor(bool dark) {
  return AppTheme::forMode(dark).inks.secondary;
}

QColor GlassTabBar::indicatorColor(bool dark) {
  return AppTheme::forMode(dark).accents.accentSoft;
}

GlassTabBar::GlassTabBar(const QStringList& tabs, QWidget* parent)
    : DiscoveryGlass(nullptr, QMargins(4, 4, 4, 4), 28, true, std::nullopt, parent),
      labels_(tabs),
      scroll_(new QScrollArea(this)),
      row_(new QWidget),
      rowLayout_(new QHBoxLayout(row_)) {
  setObjectName(QStringLiteral("GlassTabBar"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setStyleSheet(style_sheets::clearScrollAreaAndPage());
  row_->setAutoFillBackground(false);
  rowLayout_->setContentsMargins(0, 0, 0, 0);
  rowLayout_->setSpacing(0);
  for (int i = 0; i < tabs.size(); ++i) {
    auto* tab = new GlassTab(tabs.at(i), row_);
    tab->setObjectName(QStringLiteral("GlassTab%1").arg(i));
    tab->setChecked(i == 0);
    connect(tab, &QAbstractButton::clicked, this, [this, i] { setCurrentIndex(i); });
    rowLayout_->addWidget(tab);
    tabs_.push_back(tab);
  }
  scroll_->setWidget(row_);
  setChild(scroll_);
  int height = 0;
  for (QAbstractButton* tab : tabs_) height = std::max(height, tab->sizeHint().height());
  scroll_->setFixedHeight(height);
  arrange();
}

QAbstractButton* GlassTabBar::tabButton(int index) const {
  return index >= 0 && index < count() ? tabs_[std::size_t(index)] : nullptr;
}

void GlassTabBar::setCurrentIndex(int index) {
  if (index < 0 || index >= count() || index == current_) return;
  current_ = index;
  for (int i = 0; i < count(); ++i) tabs_[std::size_t(i)]->setChecked(i == index);
  emit currentChanged(index);
}

void GlassTabBar::arrange() {
  compact_ = isCompact(window()->width(), platformTextScale());
  for (QAbstractButton* tab : tabs_)
    tab->setSizePolicy(compact_ ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
  scroll_->setWidgetResizable(!compact_);
  scroll_->setAlignment(Qt::AlignCenter);
  if (compact_) row_->adjustSize();
}

void GlassTabBar::resizeEvent(QResizeEvent* event) {
  DiscoveryGlass::resizeEvent(event);
  arrange();
}

void GlassTabBar::showEvent(QShowEvent* event) {
  DiscoveryGlass::showEvent(event);
  arrange();
}

GlassTabHeader::GlassTabHeader(GlassTabBar* bar, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("GlassTabHeader"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 6, 12, 6);
  setMinimumHeight(kMinHeight);
  setMaximumHeight(kMaxHeight);
  setTabBar(bar);
}

bool GlassTabHeader::setTabBar(GlassTabBar* bar) {
  if (!bar || bar == bar_) return false;
  if (bar_) layout()->removeWidget(bar_);
  bar_ = bar;
  bar_->setParent(this);
  layout()->addWidget(bar_);
  return true;
}

// --- Action bar -----------------------------------------------------------------------------

GlassActionBar::Layout GlassActionBar::layoutFor(qreal innerWidth, int actions, qreal textScale) {
  Layout layout;
  layout.compact = innerWidth < kCompactBelowInnerWidth || textScaleAsksForCompact(textScale);
  if (layout.compact || actions <= 0) {
    layout.actionWidth = innerWidth;
    return layout;
  }
  layout.actionWidth = (0.65 * innerWidth - (actions - 1) * kSpacing) / actions;
  return layout;
}

GlassActionBar::GlassActionBar(ToteText* title, std::vector<QWidget*> actions, QWidget* parent)
    : QWidget(parent),
      card_(new DiscoveryGlass(nullptr, QMargins(16, 16, 16, 16), 28, true, std::nullopt, this)),
      title_(title),
      actions_(std::move(actions)) {
  setObjectName(QStringLiteral("GlassActionBar"));
  if (title_) title_->setParent(card_);
  for (QWidget* action : actions_) action->setParent(card_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

int GlassActionBar::arrange(int cardWidth, bool apply) const {
  // Places a child in left-to-right terms, mirrored for right-to-left text.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const auto place = [rtl, cardWidth](QWidget* w, int x, int y, int width, int height) {
    w->setGeometry(rtl ? cardWidth - x - width : x, y, width, height);
  };
  const QMargins room = DiscoveryGlass::shadowMargins();
  const int left = room.left() + int(kPadding);
  const int top = room.top() + int(kPadding);
  const qreal inner = std::max<qreal>(0, cardWidth - room.left() - room.right() - 2 * kPadding);
  layout_ = layoutFor(inner, int(actions_.size()), platformTextScale());
  const int actionWidth = int(std::floor(layout_.actionWidth));
  int y = top;
  int bottom = top;
  if (layout_.compact) {
    if (title_) {
      const int h = title_->heightForWidth(int(inner));
      if (apply) place(title_, left, y, int(inner), h);
      y += h + int(kSpacing);
    }
    for (QWidget* action : actions_) {
      const int h = action->sizeHint().height();
      if (apply) place(action, left, y, actionWidth, h);
      y += h + int(kSpacing);
    }
    bottom = y - int(kSpacing);
  } else {
    const qreal actionsWidth = 0.65 * inner;
    const int titleWidth = std::max(0, int(inner - actionsWidth - 16));
    int rowHeight = 0;
    for (QWidget* action : actions_) rowHeight = std::max(rowHeight, action->sizeHint().height());
    const int titleHeight = title_ ? title_->heightForWidth(titleWidth) : 0;
    const int height = std::max(rowHeight, titleHeight);
    if (apply && title_) place(title_, left, top + (height - titleHeight) / 2, titleWidth, titleHeight);
    int x = left + int(inner - actionsWidth);
    for (QWidget* action : actions_) {
      if (apply) place(action, x, top + (height - rowHeight) / 2, actionWidth, rowHeight);
      x += actionWidth + int(kSpacing);
    }
    bottom = top + height;
  }
  return bottom + int(kPadding) + room.bottom();
}

int GlassActionBar::heightForWidth(int width) const {
  return arrange(int(std::min<qreal>(width, kMaxWidth)), false);
}

QSize GlassActionBar::sizeHint() const {
  return QSize(int(kMaxWidth), heightForWidth(int(kMaxWidth)));
}

void GlassActionBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int cardWidth = int(std::min<qreal>(width(), kMaxWidth));
  const int h = arrange(cardWidth, true);
  card_->setGeometry((width() - cardWidth) / 2, std::max(0, height() - h), cardWidth, h);
}

// --- Scaffold ---------------------------------------------------------------------------------

GlassScaffold::GlassScaffold(QWidget* appBar, QWidget* body, QWidget* bottomBar, QWidget* floatingButton,
                             bool extendBody, std::optional<QColor> background, QWidget* parent)
    : QWidget(parent),
      backdrop_(new DiscoveryBackdrop(nullptr, this)),
      floating_(floatingButton),
      background_(std::move(background)) {
  setObjectName(QStringLiteral("GlassScaffold"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(backdrop_);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(extendBody ? 0 : 0);
  if (appBar) {
    // Untinted, so that the bar's glass follows dark mode with the page.
    appBarGlass_ = new DiscoveryGlass(appBar, QMargins(), 0, true, std::nullopt, page);
    appBarGlass_->setShadowVisible(false);
    column->addWidget(appBarGlass_);
  }
  if (body) column->addWidget(body, 1);
  if (bottomBar) column->addWidget(bottomBar);
  backdrop_->setChild(page);
  if (floating_) {
    floating_->setParent(this);
    floating_->raise();
  }
}

void GlassScaffold::paintEvent(QPaintEvent*) {
  if (!background_) return;
  QPainter painter(this);
  painter.fillRect(rect(), *background_);
}

void GlassScaffold::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!floating_) return;
  const QSize hint = floating_->sizeHint();
  floating_->setGeometry(width() - hint.width() - 16, height() - hint.height() - 16, hint.width(), hint.height());
}

// --- Panel and badge ----------------------------------------------------------------------------

AppPanel::AppPanel(QWidget* child, Style style, QWidget* parent) : QWidget(parent), style_(std::move(style)) {
  setObjectName(QStringLiteral("AppPanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(shadowMargins() + style_.padding);
  layout->setSpacing(0);
  setChild(child);
}

void AppPanel::setChild(QWidget* child) {
  if (!child || child == child_) return;
  if (child_) layout()->removeWidget(child_);
  child_ = child;
  child_->setParent(this);
  layout()->addWidget(child_);
}

QMargins AppPanel::shadowMargins() const {
  const std::vector<BoxShadow> shadows = style_.shadows.value_or(AppColors::softShadow());
  qreal side = 0, top = 0, bottom = 0;
  for (const BoxShadow& s : shadows) {
    side = std::max(side, s.blurRadius / 3 + std::abs(s.offset.x()));
    top = std::max(top, s.blurRadius / 3 - s.offset.y());
    bottom = std::max(bottom, s.blurRadius / 3 + s.offset.y());
  }
  return QMargins(int(std::ceil(side)), int(std::ceil(std::max<qreal>(0, top))), int(std::ceil(side)),
                  int(std::ceil(bottom)));
}

void AppPanel::paintShadows(QPainter& painter, const QRectF& box, qreal radius, const std::vector<BoxShadow>& shadows,
                            std::optional<QColor> ground) {
  if (ground ? shadow_slices::paintSliced(painter, box, radius, shadows, *ground)
             : shadow_slices::paintSlicedOver(painter, box, radius, shadows))
    return;
  shadow_slices::paintRings(painter, box, radius, shadows);
}

void AppPanel::paintPanel(QPainter& painter, const QRectF& box, qreal radius, const std::vector<BoxShadow>& shadows,
                          const QColor& fill, const QColor& border) {
  const shadow_slices::Face face{fill, border, 1};
  if (shadow_slices::paintSlicedOver(painter, box, radius, shadows, &face)) return;
  shadow_slices::paintRings(painter, box, radius, shadows);
  shadow_slices::paintFace(painter, box, radius, face);
}

void AppPanel::paintEvent(QPaintEvent*) {
  Look look{size(),
            devicePixelRatioF(),
            style_.shadows.value_or(AppColors::softShadow()),
            style_.gradient,
            style_.color.value_or(AppColors::panelBackground()),
            style_.border.value_or(AppColors::panelBorder())};
  const QRectF box = QRectF(rect()).marginsRemoved(shadowMargins());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // From the shared kept slices: a plain panel whole, one with a gradient
  // its shadows and border, the gradient filled over them.
  const shadow_slices::Face face{look.fill, look.border, 1};
  const bool sliced =
      shadow_slices::paintSlicedOver(painter, box, style_.cornerRadius, look.shadows, look.gradient ? nullptr : &face);
  if (sliced) {
    if (look.gradient) {
      painter.fillPath(roundedPath(box, style_.cornerRadius), *look.gradient);
      shadow_slices::paintFace(painter, box, style_.cornerRadius, shadow_slices::Face{Qt::transparent, look.border, 1});
    }
    pictureLook_.reset();
    picture_ = QPixmap();
    return;
  }
  // Where the slices can't serve (a fractional pixel ratio), one picture of
  // the whole panel.
  if (!pictureLook_ || !(*pictureLook_ == look)) {
    picture_ = QPixmap(int(std::ceil(width() * look.ratio)), int(std::ceil(height() * look.ratio)));
    picture_.setDevicePixelRatio(look.ratio);
    picture_.fill(Qt::transparent);
    QPainter onPicture(&picture_);
    onPicture.setRenderHint(QPainter::Antialiasing);
    paintShadows(onPicture, box, style_.cornerRadius, look.shadows, QColor(Qt::transparent));
    if (look.gradient) onPicture.fillPath(roundedPath(box, style_.cornerRadius), *look.gradient);
    shadow_slices::paintFace(onPicture, box, style_.cornerRadius,
                             shadow_slices::Face{look.gradient ? QColor(Qt::transparent) : look.fill, look.border, 1});
    onPicture.end();
    pictureLook_ = std::move(look);
  }
  painter.drawPixmap(0, 0, picture_);
}

AppIconBadge::AppIconBadge(AppIcon icon, std::optional<QLinearGradient> gradient, qreal size, QColor iconColor,
                           QWidget* parent)
    : QWidget(parent),
      icon_(icon),
      gradient_(gradient ? *gradient : defaultGradient()),
      size_(size),
      iconColor_(std::move(iconColor)) {
  setObjectName(QStringLiteral("AppIconBadge"));
  setFixedSize(sizeHint());
}

QLinearGradient AppIconBadge::gradientOf(QRgb from, QRgb to) {
  QLinearGradient gradient(0, 0, 1, 1);
  gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
  gradient.setColorAt(0, QColor::fromRgba(from));
  gradient.setColorAt(1, QColor::fromRgba(to));
  return gradient;
}

QLinearGradient AppIconBadge::defaultGradient() {
  return gradientOf(fixed_colors::kWarmBadgeStart, fixed_colors::kWarmBadgeEnd);
}

QSize AppIconBadge::sizeHint() const {
  return QSize(int(std::ceil(size_)) + 16, int(std::ceil(size_)) + 20);
}

void AppIconBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal radius = size_ * 0.32;  // 23.04 at 72
  const QRectF box(8, 4, size_, size_);
  AppPanel::paintShadows(painter, box, radius, AppColors::strongShadow());
  const QPainterPath shape = roundedPath(box, radius);
  painter.fillPath(shape, gradient_);
  painter.setPen(QPen(AppColors::withOpacity(fixed_colors::kOnNotice, 0.26), 1.2));
  painter.drawPath(shape);
  const qreal iconSize = size_ * 0.42;  // 30.24 at 72
  paintAppIcon(painter, icon_, QRectF(box.center() - QPointF(iconSize / 2, iconSize / 2), QSizeF(iconSize, iconSize)),
               iconColor_);
}

}  // namespace maralen
