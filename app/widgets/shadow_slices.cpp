#include "widgets/shadow_slices.h"

#include "utils/app_context.h"

#include <QCoreApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QThread>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <optional>

// Why the slices give the rings' very pixels: the raster engine turns each
// ring into an outline in 1/64 of a device pixel and gives a pixel the
// area of it inside that pixel, found from the outline's crossings of the
// pixel's row up to it. Moved by whole device pixels, with the same scale,
// the outline has the same fractions of a pixel, so a pixel of a part
// painted on its own picture gets the coverage of its place on the device;
// a column between the corners crosses only the straight top and bottom
// edges, a row only the straight sides, and the inside is covered whole by
// every ring. Each pixel then sees the same rings in the same order over
// the same ground, hence the same blend. Whole pixels beyond the corners'
// ends and the outermost ring are kept as room, so that the outline's
// rounding to 1/64 never reaches a repeated line.
//
// The slices are kept by the box's edges within their pixels exactly: two
// boxes share them only where those fractions are the same number, as
// they are for boxes on whole or half pixels.

namespace maralen::shadow_slices {

namespace {

// The rings of one shadow: how many, and how far each grows past the last.
int ringCount(const BoxShadow& shadow) {
  return std::max(1, int(shadow.blurRadius / 2));
}

qreal ringStep(const BoxShadow& shadow) {
  return shadow.blurRadius / 2 / ringCount(shadow);
}

// Where the slices go on the device, in whole pixels: the shadow covers
// columns [left, right) and rows [top, bottom); the corners end before
// column `middleX` and row `middleY` on one side and start at `farX`, `farY`
// on the other. Between them every column (row) is the same as `middleX`
// (`middleY`). The left and top are kept from the box's left (top) pixel,
// the right and bottom from its right (bottom) pixel, so that boxes at the
// same place within a pixel share them.
struct Layout {
  int left = 0, middleX = 0, farX = 0, right = 0;
  int top = 0, middleY = 0, farY = 0, bottom = 0;
  int boxLeft = 0, boxRight = 0, boxTop = 0, boxBottom = 0;
};

// What the small pictures depend on.
struct Key {
  std::vector<BoxShadow> shadows;
  qreal radius = 0;
  qreal m11 = 1, m22 = 1;
  QTransform::TransformationType type = QTransform::TxNone;
  // The box's edges within their device pixels.
  qreal phaseLeft = 0, phaseTop = 0, phaseRight = 0, phaseBottom = 0;
  // The layout from the box's pixels.
  int left = 0, middleX = 0, farX = 0, right = 0;
  int top = 0, middleY = 0, farY = 0, bottom = 0;
  QRgb ground = 0;
  std::optional<Face> face;

  bool operator==(const Key&) const = default;
};

// The corners as painted, and the tiles the edges and the inside repeat.
struct Slices {
  QImage topLeft, topRight, bottomLeft, bottomRight;
  QImage top, bottom, leftSide, rightSide, inside;

  qint64 bytes() const {
    qint64 total = 0;
    for (const QImage* image :
         {&topLeft, &topRight, &bottomLeft, &bottomRight, &top, &bottom, &leftSide, &rightSide, &inside})
      total += image->sizeInBytes();
    return total;
  }
};

// The latest slices of the context, the most recent first.
struct SliceCache {
  static constexpr int kMaxCount = 24;
  static constexpr qint64 kMaxBytes = 6 * 1024 * 1024;
  std::list<std::pair<Key, std::shared_ptr<const Slices>>> entries;
  qint64 bytes = 0;
};

// A tile's length along the edge it repeats: long enough that a copy moves
// whole runs of pixels, and few copies cover a panel.
constexpr int kTile = 128;

// The rows of a band the rings are painted in at once.
constexpr int kBandRows = 12;

bool finite(qreal value) {
  return std::isfinite(value);
}

// Whether the painter draws on a picture in premultiplied ARGB with the
// raster engine, with nothing of its own that would treat the rings apart
// from one picture of them.
bool plainRasterPicture(QPainter& painter) {
  const QPaintEngine* engine = painter.paintEngine();
  const QPaintDevice* device = painter.device();
  if (!engine || !device || engine->type() != QPaintEngine::Raster) return false;
  if (device->devType() == QInternal::Image) {
    if (static_cast<const QImage*>(device)->format() != QImage::Format_ARGB32_Premultiplied) return false;
  } else if (device->devType() == QInternal::Pixmap) {
    // A raster pixmap with an alpha channel of 32 bits is premultiplied ARGB.
    const auto* pixmap = static_cast<const QPixmap*>(device);
    if (pixmap->depth() != 32 || !pixmap->hasAlphaChannel()) return false;
  } else {
    return false;
  }
  return painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1.0 &&
         !painter.hasClipping() && painter.testRenderHint(QPainter::Antialiasing);
}

// Whether the painter lays pictures over its device's pixels with the
// raster engine as one blend each, whatever the device and its clip.
bool rasterOver(QPainter& painter) {
  const QPaintEngine* engine = painter.paintEngine();
  return engine && engine->type() == QPaintEngine::Raster &&
         painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1.0 &&
         painter.testRenderHint(QPainter::Antialiasing);
}

// The transform that puts the painter on the device's own pixels, or none
// when the device's pixel ratio (and a widget's place on its window's
// picture, in whole pixels) can't be undone to a plain identity.
std::optional<QTransform> devicePixels(QPainter& painter) {
  painter.save();
  painter.resetTransform();
  const QTransform ratio = painter.deviceTransform();
  std::optional<QTransform> undo;
  if (ratio.type() <= QTransform::TxScale && ratio.m11() > 0 && ratio.m22() > 0 &&
      ratio.dx() == std::round(ratio.dx()) && ratio.dy() == std::round(ratio.dy())) {
    const QTransform candidate =
        QTransform::fromTranslate(-ratio.dx(), -ratio.dy()) * QTransform::fromScale(1 / ratio.m11(), 1 / ratio.m22());
    painter.setWorldTransform(candidate);
    if (painter.deviceTransform().type() == QTransform::TxNone) undo = candidate;
  }
  painter.restore();
  return undo;
}

std::optional<Layout> layoutFor(const QTransform& device, const QRectF& box, qreal radius,
                                const std::vector<BoxShadow>& shadows, const Face* face, Key& key) {
  const auto x = [&](qreal logical) { return device.map(QPointF(logical, 0)).x(); };
  const auto y = [&](qreal logical) { return device.map(QPointF(0, logical)).y(); };
  const qreal left = x(box.left()), right = x(box.right()), top = y(box.top()), bottom = y(box.bottom());
  Layout layout;
  layout.boxLeft = int(std::floor(left));
  layout.boxRight = int(std::floor(right));
  layout.boxTop = int(std::floor(top));
  layout.boxBottom = int(std::floor(bottom));
  key.phaseLeft = left - layout.boxLeft;
  key.phaseRight = right - layout.boxRight;
  key.phaseTop = top - layout.boxTop;
  key.phaseBottom = bottom - layout.boxBottom;

  // The outermost ring on each side, the corners' inner ends; one pixel of
  // room beyond both, for the antialiasing and the outline's rounding.
  qreal outerLeft = left, outerRight = right, outerTop = top, outerBottom = bottom;
  qreal cornerLeft = left, cornerRight = right, cornerTop = top, cornerBottom = bottom;
  bool first = true;
  // Each shadow's outermost ring and where its corners end; a face is the
  // box itself, its border's corners reaching half its width further in.
  struct Outline {
    QPointF offset;
    qreal grow = 0;
    qreal corner = 0;
  };
  std::vector<Outline> outlines;
  for (const BoxShadow& shadow : shadows)
    outlines.push_back({shadow.offset, ringStep(shadow) * ringCount(shadow), radius});
  if (face) outlines.push_back({QPointF(0, 0), 0, radius + face->borderWidth / 2});
  for (const Outline& outline : outlines) {
    const qreal grow = outline.grow;
    const QRectF offset = box.translated(outline.offset);
    const qreal ol = x(offset.left() - grow), orr = x(offset.right() + grow);
    const qreal ot = y(offset.top() - grow), ob = y(offset.bottom() + grow);
    const qreal cl = x(offset.left() + outline.corner), cr = x(offset.right() - outline.corner);
    const qreal ct = y(offset.top() + outline.corner), cb = y(offset.bottom() - outline.corner);
    if (first) {
      outerLeft = ol, outerRight = orr, outerTop = ot, outerBottom = ob;
      cornerLeft = cl, cornerRight = cr, cornerTop = ct, cornerBottom = cb;
      first = false;
    } else {
      outerLeft = std::min(outerLeft, ol), outerRight = std::max(outerRight, orr);
      outerTop = std::min(outerTop, ot), outerBottom = std::max(outerBottom, ob);
      cornerLeft = std::max(cornerLeft, cl), cornerRight = std::min(cornerRight, cr);
      cornerTop = std::max(cornerTop, ct), cornerBottom = std::min(cornerBottom, cb);
    }
  }
  for (qreal value : {outerLeft, outerRight, outerTop, outerBottom, cornerLeft, cornerRight, cornerTop, cornerBottom})
    if (!finite(value) || std::abs(value) > 1 << 20) return std::nullopt;
  key.left = int(std::floor(outerLeft - layout.boxLeft)) - 1;
  key.middleX = int(std::floor(cornerLeft - layout.boxLeft)) + 2;
  key.farX = int(std::floor(cornerRight - layout.boxRight)) - 1;
  key.right = int(std::ceil(outerRight - layout.boxRight)) + 1;
  key.top = int(std::floor(outerTop - layout.boxTop)) - 1;
  key.middleY = int(std::floor(cornerTop - layout.boxTop)) + 2;
  key.farY = int(std::floor(cornerBottom - layout.boxBottom)) - 1;
  key.bottom = int(std::ceil(outerBottom - layout.boxBottom)) + 1;
  layout.left = layout.boxLeft + key.left;
  layout.middleX = layout.boxLeft + key.middleX;
  layout.farX = layout.boxRight + key.farX;
  layout.right = layout.boxRight + key.right;
  layout.top = layout.boxTop + key.top;
  layout.middleY = layout.boxTop + key.middleY;
  layout.farY = layout.boxBottom + key.farY;
  layout.bottom = layout.boxBottom + key.bottom;
  // At least one straight column and row between the corners.
  if (!(layout.left < layout.middleX && layout.middleX < layout.farX && layout.farX < layout.right))
    return std::nullopt;
  if (!(layout.top < layout.middleY && layout.middleY < layout.farY && layout.farY < layout.bottom))
    return std::nullopt;
  return layout;
}

// The rings painted on a picture of the device pixels [x, x + width) and
// [y, y + height), placed exactly as on the device but for whole pixels.
// It is painted in bands of a few rows: the raster engine hands a fill of
// many spans to Qt's thread pool, which for pictures this small costs more
// than the fill.
QImage paintPart(const QTransform& device, int x, int y, int width, int height, const QRectF& box, qreal radius,
                 const std::vector<BoxShadow>& shadows, QRgb ground, const std::optional<Face>& face) {
  QImage part(width, height, QImage::Format_ARGB32_Premultiplied);
  part.fill(ground);
  for (int row = 0; row < height; row += kBandRows) {
    QImage band(part.scanLine(row), width, std::min(kBandRows, height - row), part.bytesPerLine(),
                QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&band);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setWorldTransform(
        QTransform(device.m11(), 0, 0, device.m22(), device.dx() - qreal(x), device.dy() - qreal(y + row)));
    paintRings(painter, box, radius, shadows);
    if (face) paintFace(painter, box, radius, *face);
  }
  return part;
}

// A tile `width` x `height` whose every column is `column` of `source`.
QImage repeatColumn(const QImage& source, int column, int width) {
  QImage tile(width, source.height(), QImage::Format_ARGB32_Premultiplied);
  for (int row = 0; row < source.height(); ++row) {
    const QRgb pixel = reinterpret_cast<const QRgb*>(source.constScanLine(row))[column];
    std::fill_n(reinterpret_cast<QRgb*>(tile.scanLine(row)), width, pixel);
  }
  return tile;
}

// A tile whose every row is `row` of `source`.
QImage repeatRow(const QImage& source, int row, int height) {
  QImage tile(source.width(), height, QImage::Format_ARGB32_Premultiplied);
  const qsizetype bytes = qsizetype(source.width()) * 4;
  for (int line = 0; line < height; ++line) std::memcpy(tile.scanLine(line), source.constScanLine(row), size_t(bytes));
  return tile;
}

std::shared_ptr<const Slices> makeSlices(const QTransform& device, const Layout& at, const QRectF& box, qreal radius,
                                         const std::vector<BoxShadow>& shadows, QRgb ground,
                                         const std::optional<Face>& face) {
  auto slices = std::make_shared<Slices>();
  // The near parts reach one pixel into the middle: its column and row.
  const int nearWidth = at.middleX - at.left + 1, nearHeight = at.middleY - at.top + 1;
  const int farWidth = at.right - at.farX, farHeight = at.bottom - at.farY;
  slices->topLeft = paintPart(device, at.left, at.top, nearWidth, nearHeight, box, radius, shadows, ground, face);
  slices->topRight = paintPart(device, at.farX, at.top, farWidth, nearHeight, box, radius, shadows, ground, face);
  slices->bottomLeft = paintPart(device, at.left, at.farY, nearWidth, farHeight, box, radius, shadows, ground, face);
  slices->bottomRight = paintPart(device, at.farX, at.farY, farWidth, farHeight, box, radius, shadows, ground, face);
  const int middleColumn = at.middleX - at.left, middleRow = at.middleY - at.top;
  slices->top = repeatColumn(slices->topLeft.copy(0, 0, nearWidth, middleRow), middleColumn, kTile);
  slices->bottom = repeatColumn(slices->bottomLeft, middleColumn, kTile);
  slices->leftSide = repeatRow(slices->topLeft.copy(0, 0, middleColumn, nearHeight), middleRow, kTile);
  slices->rightSide = repeatRow(slices->topRight, middleRow, kTile);
  slices->inside = QImage(kTile, kTile, QImage::Format_ARGB32_Premultiplied);
  slices->inside.fill(reinterpret_cast<const QRgb*>(slices->topLeft.constScanLine(middleRow))[middleColumn]);
  return slices;
}

// The slices for `key`, from the context's cache when the UI thread paints.
std::shared_ptr<const Slices> slicesFor(Key key, const QTransform& device, const Layout& at, const QRectF& box,
                                        qreal radius, const std::vector<BoxShadow>& shadows) {
  const QCoreApplication* application = QCoreApplication::instance();
  AppContext* context = AppContext::currentOrNull();
  if (!context || !application || QThread::currentThread() != application->thread())
    return makeSlices(device, at, box, radius, shadows, key.ground, key.face);
  SliceCache& cache = context->get<SliceCache>();
  for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
    if (it->first == key) {
      cache.entries.splice(cache.entries.begin(), cache.entries, it);
      return cache.entries.front().second;
    }
  }
  std::shared_ptr<const Slices> made = makeSlices(device, at, box, radius, shadows, key.ground, key.face);
  cache.bytes += made->bytes();
  cache.entries.emplace_front(std::move(key), made);
  while (cache.entries.size() > 1 &&
         (int(cache.entries.size()) > SliceCache::kMaxCount || cache.bytes > SliceCache::kMaxBytes)) {
    cache.bytes -= cache.entries.back().second->bytes();
    cache.entries.pop_back();
  }
  return made;
}

// Covers the device rectangle with copies of `tile` from its top left
// corner. Copies, not a fill with the tile as a brush: the raster engine
// hands a brush's fill of many rows to its painting threads and waits for
// them, which costs more than the copies of a panel.
void fillTiled(QPainter& painter, const QRect& rect, const QImage& tile) {
  if (rect.isEmpty() || tile.isNull()) return;
  for (int y = rect.top(); y <= rect.bottom(); y += tile.height())
    for (int x = rect.left(); x <= rect.right(); x += tile.width())
      painter.drawImage(
          QPoint(x, y), tile,
          QRect(0, 0, std::min(tile.width(), rect.right() + 1 - x), std::min(tile.height(), rect.bottom() + 1 - y)));
}

}  // namespace

void paintRings(QPainter& painter, const QRectF& box, qreal radius, const std::vector<BoxShadow>& shadows) {
  // A Gaussian shadow approximated by rings that fade outwards; the box
  // itself covers the inside.
  painter.save();
  painter.setPen(Qt::NoPen);
  for (const BoxShadow& shadow : shadows) {
    const int rings = ringCount(shadow);
    const qreal step = ringStep(shadow);
    for (int i = rings; i >= 1; --i) {
      QColor color = shadow.color;
      color.setAlphaF(shadow.color.alphaF() * 2.0 / (rings + 1) * (1.0 - qreal(i - 1) / rings));
      const qreal grow = step * i;
      const QRectF ring = box.translated(shadow.offset).adjusted(-grow, -grow, grow, grow);
      painter.setBrush(color);
      painter.drawRoundedRect(ring, radius + grow, radius + grow);
    }
  }
  painter.restore();
}

void paintFace(QPainter& painter, const QRectF& box, qreal radius, const Face& face) {
  if (face.fill.alpha() > 0) {
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, face.fill);
  }
  if (face.border.alpha() > 0 && face.borderWidth > 0) {
    // The band a pen of that width would stroke along the rounded outline
    // half its width inside the box, filled as a shape: a fill moved by
    // whole pixels keeps its pixels, a stroke's outline does not quite.
    const qreal width = face.borderWidth;
    const qreal half = width / 2;
    QPainterPath edge;
    edge.setFillRule(Qt::OddEvenFill);
    edge.addRoundedRect(box, radius + half, radius + half);
    const QRectF inner = box.adjusted(width, width, -width, -width);
    if (inner.isValid()) {
      const qreal innerRadius = std::max<qreal>(0, radius - half);
      edge.addRoundedRect(inner, innerRadius, innerRadius);
    }
    painter.fillPath(edge, face.border);
  }
}

namespace {

bool validShape(const QRectF& box, qreal radius, const std::vector<BoxShadow>& shadows, const Face* face) {
  if (shadows.empty() && !face) return false;
  if (!finite(radius) || radius < 0 || !finite(box.x()) || !finite(box.y()) || !finite(box.width()) ||
      !finite(box.height()) || box.width() <= 0 || box.height() <= 0)
    return false;
  for (const BoxShadow& shadow : shadows)
    if (!finite(shadow.blurRadius) || shadow.blurRadius < 0 || !finite(shadow.offset.x()) || !finite(shadow.offset.y()))
      return false;
  return !face || finite(face->borderWidth);
}

// The slices of the shadows (and face) laid out on the painter's device,
// which the callers have found fit for them.
bool paintFromSlices(QPainter& painter, const QRectF& box, qreal radius, const std::vector<BoxShadow>& shadows,
                     const QColor& ground, const Face* face) {
  const QTransform device = painter.deviceTransform();
  if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0) return false;
  const std::optional<QTransform> toPixels = devicePixels(painter);
  if (!toPixels) return false;

  Key key;
  const std::optional<Layout> at = layoutFor(device, box, radius, shadows, face, key);
  if (!at) return false;
  key.shadows = shadows;
  key.radius = radius;
  key.m11 = device.m11();
  key.m22 = device.m22();
  key.type = device.type();
  key.ground = ground.alpha() == 0 ? 0 : ground.rgba();
  if (face) key.face = *face;
  const std::shared_ptr<const Slices> slices = slicesFor(std::move(key), device, *at, box, radius, shadows);

  painter.save();
  painter.setWorldTransform(*toPixels);
  // Whole device pixels: the copies go straight to them.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  const int nearWidth = at->middleX - at->left, nearHeight = at->middleY - at->top;
  const int farWidth = at->right - at->farX, farHeight = at->bottom - at->farY;
  const int middleWidth = at->farX - at->middleX, middleHeight = at->farY - at->middleY;
  painter.drawImage(QPoint(at->left, at->top), slices->topLeft, QRect(0, 0, nearWidth, nearHeight));
  painter.drawImage(QPoint(at->farX, at->top), slices->topRight, QRect(0, 0, farWidth, nearHeight));
  painter.drawImage(QPoint(at->left, at->farY), slices->bottomLeft, QRect(0, 0, nearWidth, farHeight));
  painter.drawImage(QPoint(at->farX, at->farY), slices->bottomRight);
  fillTiled(painter, QRect(at->middleX, at->top, middleWidth, nearHeight), slices->top);
  fillTiled(painter, QRect(at->middleX, at->farY, middleWidth, farHeight), slices->bottom);
  fillTiled(painter, QRect(at->left, at->middleY, nearWidth, middleHeight), slices->leftSide);
  fillTiled(painter, QRect(at->farX, at->middleY, farWidth, middleHeight), slices->rightSide);
  fillTiled(painter, QRect(at->middleX, at->middleY, middleWidth, middleHeight), slices->inside);
  painter.restore();
  return true;
}

}  // namespace

bool paintSliced(QPainter& painter, const QRectF& box, qreal radius, const std::vector<BoxShadow>& shadows,
                 const QColor& ground, const Face* face) {
  if (!painter.isActive() || !validShape(box, radius, shadows, face)) return false;
  const quint16 groundAlpha = ground.rgba64().alpha();
  if (groundAlpha != 0 && groundAlpha != 0xffff) return false;
  if (!plainRasterPicture(painter)) return false;
  return paintFromSlices(painter, box, radius, shadows, ground, face);
}

bool paintSlicedOver(QPainter& painter, const QRectF& box, qreal radius, const std::vector<BoxShadow>& shadows,
                     const Face* face) {
  if (!painter.isActive() || !validShape(box, radius, shadows, face) || !rasterOver(painter)) return false;
  return paintFromSlices(painter, box, radius, shadows, Qt::transparent, face);
}

int keptCount() {
  AppContext* context = AppContext::currentOrNull();
  if (!context) return 0;
  const SliceCache* cache = context->find<SliceCache>();
  return cache ? int(cache->entries.size()) : 0;
}

}  // namespace maralen::shadow_slices
