/*
 * Paints a page being turned over along a slanted fold. `geometry` turns progress and angle into a
 * roll radius and a fold position; `paint` bends a grid of vertices around that roll, sorts the
 * triangles into front and back meshes, rasterises them in an off-screen buffer and adds shadows,
 * highlight and edge. The passes run in covering order, so swapping two changes what hides what.
 * They share one buffer, so a mesh must be composited before `drawMesh` clears its box for the
 * next. Distances are in logical pixels until the vertices are emitted, where the device ratio is
 * applied.
 */
#include "widgets/curl_painter.h"

#include "widgets/textured_mesh.h"

#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace maralen {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kVertices = CurlPainter::kRows * CurlPainter::kColumns;

double clamp01(double value) {
  return std::clamp(value, 0.0, 1.0);
}

double dot(QPointF a, QPointF b) {
  return a.x() * b.x() + a.y() * b.y();
}

// Channel by channel, alpha included.
QColor blend(const QColor& from, const QColor& to, double k) {
  k = clamp01(k);
  auto mix = [k](double a, double b) { return a + (b - a) * k; };
  return QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
                          float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}

// `top` composited source-over onto `bottom`.
QColor over(const QColor& top, const QColor& bottom) {
  const double ta = top.alphaF();
  const double ba = bottom.alphaF();
  // For ta = 0.5 over an opaque bottom this is 0.5 + 1 * 0.5 = 1. The channels are divided by it,
  // since QColor holds unpremultiplied colour, so a zero result has to leave before that.
  const double a = ta + ba * (1 - ta);
  if (a <= 0) return QColor(0, 0, 0, 0);
  auto ch = [&](double t, double b) { return (t * ta + b * ba * (1 - ta)) / a; };
  return QColor::fromRgbF(float(ch(top.redF(), bottom.redF())), float(ch(top.greenF(), bottom.greenF())),
                          float(ch(top.blueF(), bottom.blueF())), float(a));
}

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(clamp01(alpha)));
  return color;
}

// Separable Gaussian blur of a premultiplied image, in place: rows, then
// columns, each pass reading edge pixels beyond the ends, with weights in
// 16.16 fixed point.
void gaussianBlur(QImage& image, double sigma) {
  // With so small a sigma the neighbours' weights are next to nothing. The loops below read 32-bit
  // pixels with alpha in the top byte, so the image must be in a premultiplied ARGB32 format.
  if (sigma < 0.2 || image.isNull()) return;
  // Three sigmas hold nearly the whole bell: sigma 2 gives radius 6 and 13 weights.
  const int radius = std::max(1, int(std::ceil(sigma * 3)));
  std::vector<int> kernel(std::size_t(2 * radius + 1));
  double sum = 0;
  std::vector<double> raw(kernel.size());
  for (int i = -radius; i <= radius; ++i)
    sum += raw[std::size_t(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
  // Dividing by the sum makes the weights add up to about 65536, so an even area keeps its value.
  // A channel sum then peaks near 255 * 65536, which fits an int.
  for (std::size_t i = 0; i < kernel.size(); ++i) kernel[i] = int(std::lround(raw[i] / sum * 65536));

  const int w = image.width();
  const int h = image.height();
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  auto row = [&](int y) { return reinterpret_cast<std::uint32_t*>(bits + y * stride); };
  // One output pixel from its four channel sums; the colour is kept within
  // the alpha, as premultiplication demands.
  auto pack = [](const int* acc) {
    std::uint32_t c[4];
    // Adding 32768, half a unit, rounds to nearest; the clamp takes up the small excess that the
    // rounded weights can produce.
    for (int j = 0; j < 4; ++j) c[j] = std::uint32_t(std::clamp((acc[j] + 32768) >> 16, 0, 255));
    for (int j = 1; j < 4; ++j) c[j] = std::min(c[j], c[0]);
    return (c[0] << 24) | (c[1] << 16) | (c[2] << 8) | c[3];
  };

  // Rows: each row copied with its edge pixels repeated `radius` times.
  // Only pixels within reach of something are worked out: the shapes are
  // thin and most of the image is empty.
  std::vector<int> firstX(std::size_t(h), w);
  // An empty row keeps the span w to -1, which is neutral in the min and max of the column pass.
  std::vector<int> lastX(std::size_t(h), -1);
  std::vector<std::uint32_t> line(std::size_t(w + 2 * radius));
  for (int y = 0; y < h; ++y) {
    std::uint32_t* out = row(y);
    int first = 0;
    while (first < w && out[first] == 0) ++first;
    if (first == w) continue;
    int last = w - 1;
    while (out[last] == 0) --last;
    std::fill_n(line.begin(), radius, out[0]);
    std::copy_n(out, w, line.begin() + radius);
    std::fill_n(line.begin() + radius + w, radius, out[w - 1]);
    // The blur reaches `radius` pixels past the outermost non-zero pixels. Outside this span the
    // row is already zero and can stay as it is.
    const int from = std::max(0, first - radius);
    const int to = std::min(w - 1, last + radius);
    firstX[std::size_t(y)] = from;
    lastX[std::size_t(y)] = to;
    for (int x = from; x <= to; ++x) {
      int acc[4] = {0, 0, 0, 0};
      // `line` is shifted by `radius`, so the window starting at index x is centred on pixel x.
      // Reading from this copy lets `out` be overwritten on the way.
      const std::uint32_t* p = line.data() + x;
      for (int k = 0; k <= 2 * radius; ++k) {
        const std::uint32_t c = p[k];
        const int wgt = kernel[std::size_t(k)];
        acc[0] += int(c >> 24) * wgt;
        acc[1] += int((c >> 16) & 0xFF) * wgt;
        acc[2] += int((c >> 8) & 0xFF) * wgt;
        acc[3] += int(c & 0xFF) * wgt;
      }
      out[x] = pack(acc);
    }
  }

  // Columns: whole rows at a time, so that memory is read in order.
  const QImage rows = image.copy();
  // The column pass overwrites rows that later rows still need as input, hence the deep copy. A
  // plain assignment would share the pixels that `row` writes through its raw pointer.
  const uchar* rowBits = rows.constBits();
  const qsizetype rowStride = rows.bytesPerLine();
  std::vector<int> acc(std::size_t(w) * 4);
  for (int y = 0; y < h; ++y) {
    int from = w;
    int to = -1;
    for (int k = -radius; k <= radius; ++k) {
      const std::size_t at = std::size_t(std::clamp(y + k, 0, h - 1));
      from = std::min(from, firstX[at]);
      to = std::max(to, lastX[at]);
    }
    std::uint32_t* out = row(y);
    if (to < from) {
      std::fill_n(out, w, 0u);
      continue;
    }
    // Only the sums inside the span are cleared and read; the others may hold leftovers from an
    // earlier row.
    std::fill(acc.begin() + 4 * from, acc.begin() + 4 * (to + 1), 0);
    for (int k = -radius; k <= radius; ++k) {
      const auto* in = reinterpret_cast<const std::uint32_t*>(rowBits + std::clamp(y + k, 0, h - 1) * rowStride);
      const int wgt = kernel[std::size_t(k + radius)];
      int* a = acc.data() + 4 * from;
      for (int x = from; x <= to; ++x, a += 4) {
        const std::uint32_t c = in[x];
        a[0] += int(c >> 24) * wgt;
        a[1] += int((c >> 16) & 0xFF) * wgt;
        a[2] += int((c >> 8) & 0xFF) * wgt;
        a[3] += int(c & 0xFF) * wgt;
      }
    }
    std::fill_n(out, from, 0u);
    for (int x = from; x <= to; ++x) out[x] = pack(acc.data() + 4 * x);
    std::fill(out + to + 1, out + w, 0u);
  }
}

// Draws a shape blurred with `sigma` (logical pixels): small, blurred, then
// scaled up, so a wide blur costs little.
void drawBlurred(QPainter& painter, double dpr, const QRectF& shapeBounds, const QRectF& page, double sigma,
                 const std::function<void(QPainter&)>& draw) {
  // Room for the blur's tail plus one pixel. The same margin around the page drops the parts of a
  // shape that are too far out to tint it.
  const double grow = sigma * 3 + 1;
  const QRectF rect =
      shapeBounds.adjusted(-grow, -grow, grow, grow).intersected(page.adjusted(-grow, -grow, grow, grow));
  if (rect.isEmpty()) return;
  const double physicalSigma = sigma * dpr;
  // Shrinks until sigma is about 2 image pixels: sigma 6 at a ratio of 2 is 12 physical pixels, so
  // k is 1/6 and the blur runs with 2. A physical sigma below 2 is not enlarged, and one above 16
  // stops at k = 0.125.
  const double k = std::clamp(2.0 / physicalSigma, 0.125, 1.0);
  const int w = std::clamp(int(std::ceil(rect.width() * dpr * k)), 1, 4096);
  const int h = std::clamp(int(std::ceil(rect.height() * dpr * k)), 1, 4096);
  QImage small(w, h, QImage::Format_ARGB32_Premultiplied);
  small.fill(Qt::transparent);
  {
    // Drawn without edge smoothing: the blur smooths far more.
    QPainter sp(&small);
    // Maps `rect` onto the whole small image, so `draw` can keep using page coordinates.
    sp.scale(w / rect.width(), h / rect.height());
    sp.translate(-rect.topLeft());
    draw(sp);
  }
  // The scale is taken from the final width and not from k, because rounding up and the clamp can
  // change it.
  gaussianBlur(small, physicalSigma * (w / (rect.width() * dpr)));
  painter.save();
  // The blurred image fades out well inside its edges: no edge smoothing.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect, small);
  painter.restore();
}

// What the drawing helpers need during one `paint` call. It refers to the inputs instead of
// copying them, so it must not outlive them. Positions are pairs: `a` runs along u, across the
// fold, and `s` along v, parallel to it.
struct Frame {
  const CurlPainter::Inputs& in;
  QSizeF size;
  CurlPainter::Geometry g;
  double dpr;
  QRectF page;

  QPointF pt(double s, double a) const { return g.u * a + g.v * s; }

  QColor shadow(double f) const { return withAlpha(in.shadowColor, in.shadowColor.alphaF() * f); }
  bool shadowOn() const { return in.shadowColor.alphaF() > CurlPainter::kShadowAlphaOff; }

  // Finds the stretch of the line at `a` that lies in the page grown by `m`, cutting the s range
  // first by the x limits, then by the y limits. It returns nothing when the line misses, and
  // callers then skip their decoration. On a 400 by 600 page with angle 0, left to right, a = 200
  // and m = 8, x is within limits and y gives s from -8 to 608.
  std::optional<std::pair<double, double>> rangeInPage(double a, double m) const {
    const double w = size.width();
    const double h = size.height();
    double smin = -(w + h);
    double smax = w + h;
    auto narrow = [&](double ua, double vc, double limit) {
      // A line almost parallel to the limits would divide by nearly zero; it is inside or outside
      // for its whole length, which the last return tests.
      if (std::abs(vc) >= 1e-6) {
        double s1 = (-m - ua) / vc;
        double s2 = (limit + m - ua) / vc;
        if (s1 > s2) std::swap(s1, s2);
        smin = std::max(smin, s1);
        smax = std::min(smax, s2);
        return true;
      }
      return ua >= -m && ua <= limit + m;
    };
    if (!narrow(g.u.x() * a, g.v.x(), w)) return std::nullopt;
    if (!narrow(g.u.y() * a, g.v.y(), h)) return std::nullopt;
    if (smax <= smin) return std::nullopt;
    return std::make_pair(smin, smax);
  }

  // The band between a1 and a2 over the range, with a gradient along u.
  void band(QPainter& p, std::pair<double, double> range, double a1, double a2, const QGradientStops& stops) const {
    const auto [smin, smax] = range;
    QPolygonF quad({pt(smin, a1), pt(smax, a1), pt(smax, a2), pt(smin, a2)});
    const double mid = (smin + smax) / 2;
    QLinearGradient gradient(pt(mid, a1), pt(mid, a2));
    gradient.setStops(stops);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawPolygon(quad);
  }

  QRectF bandBounds(std::pair<double, double> range, double a1, double a2) const {
    const auto [smin, smax] = range;
    return QPolygonF({pt(smin, a1), pt(smax, a1), pt(smax, a2), pt(smin, a2)}).boundingRect();
  }

  void line(QPainter& p, QPointF from, QPointF to, double width, const QColor& color) const {
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawLine(from, to);
  }

  void blurredLine(QPainter& p, QPointF from, QPointF to, double width, const QColor& color, double sigma) const {
    const QRectF bounds = QRectF(from, to).normalized().adjusted(-width / 2, -width / 2, width / 2, width / 2);
    drawBlurred(p, dpr, bounds, page, sigma, [&](QPainter& sp) { line(sp, from, to, width, color); });
  }
};

// Colours one spot of the sheet's back from its light level `c`, the crest highlight `h` and the
// glow `g` past the roll. Dark paper moves towards two fixed blue-greys. Light paper is first
// darkened, then gets a white veil of at most 0.42: with c = 0.9 and no highlight or glow it goes
// (0.96 - 0.9) / 0.36, a sixth of the way, to the darker tone.
QColor shadeBackPaper(const QColor& paper, double lum, double c, double h, double g) {
  if (lum < 0.25) {
    const QColor b1 = blend(paper, QColor(0x2B, 0x36, 0x4C), 0.6);
    const QColor b2 = blend(b1, QColor(0x47, 0x55, 0x69), 0.46);
    return blend(blend(paper, b1, clamp01((c - 0.5) / 0.46)), b2, clamp01(0.58 * h + 0.34 * g));
  }
  const QColor b3 = blend(paper, QColor(0x23, 0x26, 0x2E), 0.24);
  const QColor base = blend(paper, b3, clamp01((0.96 - c) / 0.36));
  return over(withAlpha(Qt::white, std::clamp(0.26 * h + 0.12 * g, 0.0, 0.42)), base);
}

// A null image comes back as it is, so `paint` can still test the result with isNull.
QImage premultipliedImage(const QImage& image) {
  if (image.isNull() || image.format() == QImage::Format_ARGB32_Premultiplied) return image;
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

CurlPainter::CurlPainter() = default;

CurlPainter::CurlPainter(Inputs inputs) : in_(std::move(inputs)) {}

bool CurlPainter::shouldRepaint(const CurlPainter& previous) const {
  const Inputs& a = in_;
  const Inputs& b = previous.in_;
  // Images are compared by cache key, not by pixels. Copies sharing their data have equal keys,
  // while an altered image, or an equal picture captured anew, counts as a change.
  return a.frontImage.cacheKey() != b.frontImage.cacheKey() || a.backImage.cacheKey() != b.backImage.cacheKey() ||
         a.progress != b.progress || a.angle != b.angle || a.rightToLeft != b.rightToLeft ||
         a.paperColor != b.paperColor || a.shadowColor != b.shadowColor || a.pixelRatio != b.pixelRatio;
}

// Undoes the sRGB curve of the channels and weighs them, giving 0 for black and 1 for white; alpha
// is ignored. The thresholds 0.25 and 0.35 used for the paper are on this linear scale, where a
// half grey is only about 0.21.
double CurlPainter::luminance(const QColor& color) {
  auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

CurlPainter::Geometry CurlPainter::geometry(const Inputs& in, QSizeF size) {
  Geometry g;
  // Progress runs from 0, flat, to 2, turned away. The finite test comes first because std::clamp
  // would let a NaN through.
  const double t = std::isfinite(in.progress) ? std::clamp(in.progress, 0.0, 2.0) : 0.0;
  g.progress = t;
  // Rises from 0 to 1 at progress 1 and falls back to 0 at 2, so roll and shadows are strongest
  // halfway.
  g.ease = clamp01(std::sin(t / 2 * kPi));
  const double sigma = in.rightToLeft ? -1 : 1;
  const double angle = std::isfinite(in.angle) ? in.angle : 0.0;
  // u points across the fold towards the free edge, v along the fold. They are perpendicular unit
  // vectors in both reading directions, so u * a + v * b restores a point from its two dot
  // products. Right to left with angle 0 gives u = (-1, 0).
  g.u = QPointF(sigma * std::cos(angle), std::sin(angle));
  g.v = QPointF(-std::sin(angle), sigma * std::cos(angle));
  const double w = size.width();
  const double h = size.height();
  const double corners[] = {0, dot(QPointF(w, 0), g.u), dot(QPointF(w, h), g.u), dot(QPointF(0, h), g.u)};
  const double hi = *std::max_element(std::begin(corners), std::end(corners));
  const double lo = *std::min_element(std::begin(corners), std::end(corners));
  g.maxAlong = hi;
  g.extent = hi - lo;
  const double l = g.extent;
  double r = (0.128 * std::pow(g.ease, 0.72) + 0.004) * l;
  // Keeps half the roll's circumference below the distance t * l that the far corner has
  // travelled, so that corner gets over the roll even early in the turn. The floor of 0.5 below
  // keeps later divisions by the radius away from zero.
  r = std::min(r, 0.96 * t * l / kPi);
  g.radius = std::max(r, 0.5);
  // Solved so that the far corner, once rolled over, lands at hi - t * l. For w = 400, angle 0,
  // left to right and t = 1, the radius is 0.132 * 400 = 52.8 and half a turn 165.9, so the fold
  // is (800 - 400 - 165.9) / 2, about 117; the free edge then lands at 0, the opposite side.
  g.fold = (2 * hi - t * l - kPi * g.radius) / 2;
  return g;
}

void CurlPainter::paint(QPainter& painter, QSizeF size, QImage* scratch) const {
  const double w = size.width();
  const double h = size.height();
  // The negated comparisons also turn away NaN sizes.
  if (!(w > 0) || !(h > 0) || in_.frontImage.isNull()) return;
  const Geometry g = geometry(in_, size);
  const double t = g.progress;
  // A sheet turned fully away draws nothing and one not yet lifted is a plain image; both return
  // before a mesh or buffer is made.
  if (t >= 1.9995) return;
  if (t <= 0.0005) {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, w, h), in_.frontImage);
    painter.restore();
    return;
  }
  if (!(g.extent > 0)) return;

  const double dpr = std::max(1.0, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
  const Frame f{in_, size, g, dpr, QRectF(0, 0, w, h)};
  const double e = g.ease;
  const double r = g.radius;
  const double x0 = g.fold;
  const double l = g.extent;
  const double halfTurn = kPi * r;
  const double paperLum = luminance(in_.paperColor);
  const bool darkPaper = paperLum < 0.25;

  painter.save();
  painter.setClipRect(f.page, Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing);

  // The mesh: rest points, drawn points and the roll of each vertex.
  struct Rest {
    QPointF p;
    QPointF drawn;
    double theta;
    double flat;
    bool curled;
  };
  std::vector<Rest> grid(kVertices);
  for (int i = 0; i < kRows; ++i) {
    for (int j = 0; j < kColumns; ++j) {
      Rest& vx = grid[std::size_t(i * kColumns + j)];
      vx.p = QPointF(j * w / (kColumns - 1), i * h / (kRows - 1));
      const double a = dot(vx.p, g.u);
      const double b = dot(vx.p, g.v);
      double along = a;
      vx.theta = 0;
      vx.flat = 0;
      vx.curled = a > x0;
      if (vx.curled) {
        // With x0 = 100 and r = 10, half a turn is 31.4. A point at a = 115.7 gets a quarter turn
        // and is drawn at 110, the roll's outer edge. One at 150 is 18.6 past the half turn and is
        // drawn at 81.4, lying flat above the sheet.
        const double d = a - x0;
        if (d > halfTurn) {
          vx.theta = kPi;
          vx.flat = d - halfTurn;
          along = x0 - (d - halfTurn);
        } else {
          vx.theta = d / r;
          along = x0 + r * std::sin(vx.theta);
        }
      }
      // Only the part along u bends; b is kept, since the roll is a cylinder parallel to v. An
      // uncurled vertex lands on its rest point.
      vx.drawn = g.u * along + g.v * b;
    }
  }

  const QImage front = premultipliedImage(in_.frontImage);
  const QImage back = premultipliedImage(in_.backImage);
  // The back image is stretched over the page whatever its resolution. The front is sampled
  // through `pixelRatio` instead, so that value has to match the scale of the front capture.
  const double ghostSx = back.isNull() ? 0 : back.width() / w;
  const double ghostSy = back.isNull() ? 0 : back.height() / h;
  const QColor paper = in_.paperColor;

  std::vector<TexturedMesh::Vertex> frontMesh;
  std::vector<TexturedMesh::Vertex> backMesh;
  std::vector<TexturedMesh::Vertex> ghostMesh;
  constexpr std::size_t kMaxTriangleVertices = std::size_t(kRows - 1) * (kColumns - 1) * 6;
  frontMesh.reserve(kMaxTriangleVertices);
  backMesh.reserve(kMaxTriangleVertices);
  ghostMesh.reserve(kMaxTriangleVertices);

  auto emitFront = [&](const Rest& vx) {
    double shade = 1;
    if (vx.curled) {
      const double s = std::sin(vx.theta);
      // Gives 1 at the fold, so the roll joins the flat image without a step, and 0.7 + 0.07 =
      // 0.77 at the crest, where the last term adds a narrow glint.
      shade = clamp01(0.7 + 0.3 * std::cos(vx.theta) + 0.07 * std::pow(s, 8));
    }
    const int grey = int(std::lround(shade * 255));
    frontMesh.push_back({float(vx.drawn.x() * dpr), float(vx.drawn.y() * dpr), float(vx.p.x() * in_.pixelRatio),
                         float(vx.p.y() * in_.pixelRatio), qRgb(grey, grey, grey)});
  };
  auto emitBack = [&](const Rest& vx) {
    const double hh = std::pow(std::sin(vx.theta), 8);
    double glow = 0;
    if (vx.flat > 0)
      glow = clamp01(std::exp(-vx.flat / (2.4 * r)) * std::sin(std::clamp(vx.flat / (1.8 * r), 0.0, kPi)));
    // At the crest this is 0.77 as well, so front and back meet at the same light level; at the
    // half turn it reaches 0.9. The glow is zero where the paper leaves the roll and again from
    // 1.8 * pi * r onwards.
    const double c = clamp01(0.7 - 0.2 * std::cos(vx.theta) + 0.07 * hh + 0.03 * glow);
    const QColor color = shadeBackPaper(paper, paperLum, c, hh, glow);
    const double o = clamp01(-std::cos(vx.theta));
    // A smoothstep fades the print in: nothing at the crest, half at 120 degrees, where o is 0.5,
    // and full on the part lying flat.
    const QColor ghost = withAlpha(Qt::white, o * o * (3 - 2 * o));
    const float x = float(vx.drawn.x() * dpr);
    const float y = float(vx.drawn.y() * dpr);
    backMesh.push_back({x, y, 0, 0, color.rgba()});
    ghostMesh.push_back({x, y, float(vx.p.x() * ghostSx), float(vx.p.y() * ghostSy), ghost.rgba()});
  };
  auto classify = [&](int a, int b, int c) {
    const Rest& va = grid[std::size_t(a)];
    const Rest& vb = grid[std::size_t(b)];
    const Rest& vc = grid[std::size_t(c)];
    // Flat triangles show the page as it lies: the whole flat side is drawn
    // in one image blit below, far cheaper than sampling it.
    if (!va.curled && !vb.curled && !vc.curled) return;
    // Back triangles lie wholly past the fold and average more than a quarter turn. One that
    // straddles the fold goes to the front, where its uncurled corners keep full light and their
    // rest place, closing the seam with the flat image.
    if (va.curled && vb.curled && vc.curled && (va.theta + vb.theta + vc.theta) / 3 > kPi / 2) {
      emitBack(va);
      emitBack(vb);
      emitBack(vc);
    } else {
      emitFront(va);
      emitFront(vb);
      emitFront(vc);
    }
  };
  for (int i = 0; i < kRows - 1; ++i) {
    for (int j = 0; j < kColumns - 1; ++j) {
      const int k = i * kColumns + j;
      classify(k, k + 1, k + kColumns + 1);
      classify(k, k + kColumns + 1, k + kColumns);
    }
  }

  const QSize physical(int(std::ceil(w * dpr)), int(std::ceil(h * dpr)));
  QImage localScratch;
  QImage& buffer = scratch ? *scratch : localScratch;
  // A caller's scratch image is reused while size and format fit. Its old pixels remain, which is
  // why `drawMesh` clears its box first.
  if (buffer.size() != physical || buffer.format() != QImage::Format_ARGB32_Premultiplied) {
    buffer = QImage(physical, QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::transparent);
  }
  // Draws one pass into the buffer's box and composites that box.
  auto drawMesh = [&](const TexturedMesh::Pass& pass, const QRect& box) {
    for (int y = box.top(); y <= box.bottom(); ++y)
      std::fill_n(reinterpret_cast<std::uint32_t*>(buffer.scanLine(y)) + box.left(), box.width(), 0u);
    TexturedMesh::draw(buffer, pass, box);
  };
  auto compositeBox = [&](const QRect& box) {
    const QRectF target(box.left() / dpr, box.top() / dpr, box.width() / dpr, box.height() / dpr);
    // Pixel for pixel: no filtering, no edge smoothing.
    const QPainter::RenderHints hints = painter.renderHints();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, buffer, QRectF(box));
    painter.setRenderHints(hints);
  };
  // The same for source-over, where an image at the device's ratio drawn at
  // a point takes Qt's unscaled path.
  buffer.setDevicePixelRatio(dpr);
  auto blendBox = [&](const QRect& box) {
    const QPainter::RenderHints hints = painter.renderHints();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPointF(box.left() / dpr, box.top() / dpr), buffer, QRectF(box));
    painter.setRenderHints(hints);
  };
  const QRect bufferRect = buffer.rect();

  // 1. Cast shadow beyond the roll.
  if (f.shadowOn()) {
    const double k = std::pow(e, 0.68);
    if (k > 0.001) {
      if (const auto range = f.rangeInPage(x0 + 0.9 * r, 8)) {
        const double a1 = x0 + r;
        // At full ease the band is 1.54 r wide from the roll's outer edge. Being painted first, it
        // is covered by the sheet wherever the blur spreads inwards.
        const double a2 = x0 + r + (0.76 + 0.78 * e) * r;
        const QGradientStops stops{{0, f.shadow(0.84 * k)}, {0.38, f.shadow(0.32 * k)}, {1, f.shadow(0)}};
        drawBlurred(painter, dpr, f.bandBounds(*range, a1, a2), f.page, 6,
                    [&](QPainter& sp) { f.band(sp, *range, a1, a2, stops); });
      }
    }
  }

  // 2. The front of the sheet: its flat side as it is, then the roll.
  {
    // Long enough for the quad to act as the half-plane before the fold. Cut with the page, it
    // leaves the part still lying flat, and nothing once the fold has left the page.
    const double big = 4 * (w + h);
    const QPolygonF flatSide = QPolygonF({g.u * x0 + g.v * big, g.u * x0 - g.v * big, g.u * (x0 - big) - g.v * big,
                                          g.u * (x0 - big) + g.v * big})
                                   .intersected(QPolygonF(f.page));
    if (!flatSide.isEmpty()) {
      painter.save();
      painter.setRenderHint(QPainter::Antialiasing, false);
      // Filtering only when the capture's resolution is not the target's.
      painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(in_.pixelRatio - dpr) > 0.01);
      QPainterPath clip;
      clip.addPolygon(flatSide);
      painter.setClipPath(clip, Qt::IntersectClip);
      painter.drawImage(f.page, front);
      painter.restore();
    }
  }
  if (!frontMesh.empty()) {
    const QRect box = TexturedMesh::pixelBounds(frontMesh, bufferRect);
    if (!box.isEmpty()) {
      TexturedMesh::Pass pass;
      pass.vertices = &frontMesh;
      pass.texture = &front;
      drawMesh(pass, box);
      blendBox(box);
    }
  }

  // 3. Highlight on the rising half of the roll.
  if (f.shadowOn() && e > 0.02 && r >= 2) {
    if (const auto range = f.rangeInPage(x0 + 0.65 * r, 2)) {
      const double m = darkPaper ? 0.14 : 0.18;
      const QGradientStops stops{
          {0, withAlpha(Qt::white, 0)}, {0.55, withAlpha(Qt::white, m * e)}, {1, withAlpha(Qt::white, 0)}};
      // The band fades out at both sides: no edge smoothing.
      painter.save();
      painter.setRenderHint(QPainter::Antialiasing, false);
      f.band(painter, *range, x0 + 0.18 * r, x0 + 0.96 * r, stops);
      painter.restore();
    }
  }

  // 4. Shadow of the flipped free edge.
  if (f.shadowOn()) {
    const double edgeX = in_.rightToLeft ? 0 : w;
    QPointF top(edgeX, 0);
    QPointF bottom(edgeX, h);
    // How far each end of the free edge is past the half turn; negative while it is still on or
    // before the roll.
    const double fT = dot(top, g.u) - x0 - halfTurn;
    const double fB = dot(bottom, g.u) - x0 - halfTurn;
    const double most = std::max(fT, fB);
    if (most > 1.5) {
      // The point of the edge where that distance is zero: fT = -10 and fB = 30 give 0.25. With
      // equal distances the quotient is infinite and clamped to 1, but then both signs agree and
      // `crossing` is not used.
      const double cut = clamp01(fT / (fT - fB));
      const QPointF crossing = top + (bottom - top) * cut;
      if (fT < 0 && fB > 0) top = crossing;
      if (fB < 0 && fT > 0) bottom = crossing;
      auto flipPt = [&](QPointF p) {
        const double dotW = dot(p, g.u);
        const double dotA = dot(p, g.v);
        // The same mapping as for vertices past the half turn, x0 - (dotW - x0 - halfTurn).
        return g.u * (2 * x0 + halfTurn - dotW) + g.v * dotA;
      };
      QPointF p1 = flipPt(top);
      QPointF p2 = flipPt(bottom);
      const QPointF d = p2 - p1;
      const double length = std::hypot(d.x(), d.y());
      // The shadow grows over the first 14 pixels of overhang: 7 pixels give half strength, before
      // the ease factor.
      const double k = clamp01(most / 14) * std::pow(e, 0.62);
      if (length >= 1 && k > 0.001) {
        const double extend = fT > 0 && fB > 0 ? 10 : 2;
        const QPointF dir = d / length;
        p1 -= dir * extend;
        p2 += dir * extend;
        // A wide faint stroke under a narrow darker one. Both come before the back paper, which
        // then hides what falls on its side of the edge.
        f.blurredLine(painter, p1, p2, 0.56 * r, f.shadow(0.36 * k), 9);
        f.blurredLine(painter, p1, p2, 4, f.shadow(0.64 * k), 3);
      }
    }
  }

  // 5. The back of the sheet, then the next page's print mirrored on it.
  if (!backMesh.empty()) {
    const QRect box = TexturedMesh::pixelBounds(backMesh, bufferRect);
    if (!box.isEmpty()) {
      TexturedMesh::Pass pass;
      pass.vertices = &backMesh;
      pass.blend = TexturedMesh::Blend::PaintOverColor;
      pass.paint = paper.rgba();
      drawMesh(pass, box);
    }
    const bool opaquePaper = paper.alpha() == 255;
    if (!box.isEmpty() && back.isNull()) {
      blendBox(box);
    } else if (!box.isEmpty()) {
      QRectF bounds;
      // Qt leaves a rectangle of zero size out of a union, so each vertex gets a tiny extent.
      for (const auto& vx : backMesh) bounds |= QRectF(vx.x / dpr, vx.y / dpr, 0.001, 0.001);
      bounds = bounds.adjusted(-3, -3, 3, 3).intersected(f.page);
      const QRect ghostBox =
          QRect(QPoint(int(std::floor(bounds.left() * dpr)), int(std::floor(bounds.top() * dpr))),
                QPoint(int(std::ceil(bounds.right() * dpr)) - 1, int(std::ceil(bounds.bottom() * dpr)) - 1))
              .intersected(bufferRect);
      // Multiplying darkens light paper with the print; on dark paper that would hardly show, so
      // screening lightens it instead.
      const bool multiply = paperLum >= 0.35;
      const double opacity = 0.052 + 0.018 * e;
      if (!bounds.isEmpty() && !ghostBox.isEmpty() && opaquePaper) {
        // The back is opaque paper in the buffer and on the target alike:
        // the print is mixed into the buffer, which is then drawn once.
        TexturedMesh::Pass pass;
        pass.vertices = &ghostMesh;
        pass.texture = &back;
        pass.write = multiply ? TexturedMesh::Write::MultiplyMix : TexturedMesh::Write::ScreenMix;
        pass.paint = paper.rgba();
        // The painter's constant alpha for this opacity.
        pass.mix = (255 * int(std::lround(opacity * 256))) >> 8;
        // Not through `drawMesh`, which would clear the paper that the print is mixed into.
        TexturedMesh::draw(buffer, pass, ghostBox);
      }
      blendBox(box);
      if (!bounds.isEmpty() && !ghostBox.isEmpty() && !opaquePaper) {
        TexturedMesh::Pass pass;
        pass.vertices = &ghostMesh;
        pass.texture = &back;
        pass.write = TexturedMesh::Write::Source;
        // This clears the buffer, so the back must already have been composited by the `blendBox`
        // above.
        drawMesh(pass, ghostBox);
        painter.save();
        painter.setCompositionMode(multiply ? QPainter::CompositionMode_Multiply : QPainter::CompositionMode_Screen);
        painter.setOpacity(opacity);
        compositeBox(ghostBox);
        painter.restore();
      }
    }
  }

  // 6. Crease shade on the flat side of the fold.
  if (f.shadowOn()) {
    if (const auto range = f.rangeInPage(x0, 4)) {
      const double a1 = x0 - 0.048 * l;
      // Darkest at the fold and gone 0.048 of the extent before it, so the flat page seems to dip
      // into the crease.
      const QGradientStops stops{{0, f.shadow(0)}, {1, f.shadow(0.46 * e)}};
      drawBlurred(painter, dpr, f.bandBounds(*range, a1, x0), f.page, 4,
                  [&](QPainter& sp) { f.band(sp, *range, a1, x0, stops); });
    }
  }

  // 7. The paper's thickness along the roll's outer edge.
  if (const auto range = f.rangeInPage(x0 + halfTurn / 2, 1.5)) {
    const auto [smin, smax] = *range;
    if (f.shadowOn())
      f.blurredLine(painter, f.pt(smin, x0 + 1.05 * r), f.pt(smax, x0 + 1.05 * r), 2.2, f.shadow(0.66 * e), 1.4);
    // The tint is flattened onto the paper colour first, so on opaque paper the line is opaque and
    // hides the mesh's outer edge.
    const QColor edge = darkPaper ? over(withAlpha(QColor(0x94, 0xA3, 0xB8), 0.28 + 0.24 * e), paper)
                                  : over(withAlpha(Qt::white, 0.4 + 0.28 * e), paper);
    f.line(painter, f.pt(smin, x0 + r), f.pt(smax, x0 + r), 2, edge);
  }

  painter.restore();
}

}  // namespace maralen
