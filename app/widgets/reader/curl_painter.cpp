#include "widgets/reader/curl_painter.h"

#include "theme/reader_colors.h"
#include "utils/parallel_for.h"
#include "widgets/reader/textured_mesh.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace maralen {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kVertices = CurlPainter::kRows * CurlPainter::kColumns;
// Below this many pixels a frame is drawn on the calling thread alone.
constexpr qint64 kPixelsForThreads = 256 * 1024;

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
  const double a = ta + ba * (1 - ta);
  if (a <= 0) return Qt::transparent;
  auto ch = [&](double t, double b) { return (t * ta + b * ba * (1 - ta)) / a; };
  return QColor::fromRgbF(float(ch(top.redF(), bottom.redF())), float(ch(top.greenF(), bottom.greenF())),
                          float(ch(top.blueF(), bottom.blueF())), float(a));
}

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(clamp01(alpha)));
  return color;
}

#if defined(__SSE2__)
// Eight outputs of a blur at once: out[j] = the sum over the taps k of
// tap(k)[j] * kernel[k], rounded out of 16.16 fixed point and clamped to a
// byte, as the scalar sums give it. Two taps go into one multiply-add of
// 16-bit pairs, so every weight must stay below 32768.
template <typename Tap>
inline void blurEight(uchar* out, const int* kernel, int taps, Tap&& tap) {
  const __m128i zero = _mm_setzero_si128();
  __m128i low = zero;
  __m128i high = zero;
  int k = 0;
  for (; k + 1 < taps; k += 2) {
    const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tap(k))), zero);
    const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tap(k + 1))), zero);
    const __m128i weights = _mm_set1_epi32((kernel[k] & 0xFFFF) | (kernel[k + 1] << 16));
    low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights));
    high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights));
  }
  if (k < taps) {
    const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tap(k))), zero);
    const __m128i weights = _mm_set1_epi32(kernel[k] & 0xFFFF);
    low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, zero), weights));
    high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, zero), weights));
  }
  const __m128i half = _mm_set1_epi32(32768);
  low = _mm_srai_epi32(_mm_add_epi32(low, half), 16);
  high = _mm_srai_epi32(_mm_add_epi32(high, half), 16);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(_mm_packs_epi32(low, high), zero));
}
#endif

// The first byte of line[0..n) that is not nought, or n; sixteen at a time.
int firstMarked(const uchar* line, int n) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const int empty =
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i)), zero));
    if (empty != 0xFFFF) return i + __builtin_ctz(~unsigned(empty) & 0xFFFF);
  }
#endif
  while (i < n && line[i] == 0) ++i;
  return i;
}

// The last byte of line[from..n) that is not nought, or from - 1.
int lastMarked(const uchar* line, int from, int n) {
  int i = n;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i - 16 >= from; i -= 16) {
    const int empty =
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i - 16)), zero));
    if (empty != 0xFFFF) return i - 16 + 31 - __builtin_clz(~unsigned(empty) & 0xFFFF);
  }
#endif
  while (i > from && line[i - 1] == 0) --i;
  return i - 1;
}

// Separable Gaussian blur of an 8-bit coverage image, in place: rows, then
// columns, each pass reading edge pixels beyond the ends, with weights in
// 16.16 fixed point. Every soft shape is one colour at varying strength, so
// its coverage alone is blurred.
void gaussianBlur(QImage& image, double sigma) {
  if (sigma < 0.2 || image.isNull()) return;
  const int radius = std::max(1, int(std::ceil(sigma * 3)));
  const int taps = 2 * radius + 1;
  std::vector<int> kernel(static_cast<std::size_t>(taps));
  double sum = 0;
  std::vector<double> raw(kernel.size());
  for (int i = -radius; i <= radius; ++i)
    sum += raw[std::size_t(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
  for (std::size_t i = 0; i < kernel.size(); ++i) kernel[i] = int(std::lround(raw[i] / sum * 65536));

  const int w = image.width();
  const int h = image.height();
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  auto pack = [](int acc) { return uchar(std::clamp((acc + 32768) >> 16, 0, 255)); };
#if defined(__SSE2__)
  // Eight pixels at a time where every weight fits in 16 bits.
  const bool eightAtOnce = *std::max_element(kernel.begin(), kernel.end()) < 32768;
  // A run of pixels widened to whole eights where the image allows: the
  // pixels added lie beyond the reach of anything, and come out nought.
  auto widen = [w](int& from, int& to) {
    const int n = (to - from + 8) / 8 * 8;
    to = std::min(w - 1, from + n - 1);
    from = std::max(0, to - n + 1);
  };
#endif

  // Rows: each row copied with its edge pixels repeated `radius` times.
  // Only pixels within reach of something are worked out: the shapes are
  // thin and most of the image is empty.
  // Each thread's own memory, looked up once: each use of it costs a call.
  static thread_local std::vector<int> firstXKept, lastXKept;
  std::vector<int>& firstX = firstXKept;
  std::vector<int>& lastX = lastXKept;
  firstX.assign(std::size_t(h), w);
  lastX.assign(std::size_t(h), -1);
  static thread_local std::vector<uchar> lineKept;
  std::vector<uchar>& line = lineKept;
  line.resize(std::size_t(w + 2 * radius));
  static thread_local std::vector<int> rowAccKept;
  std::vector<int>& rowAcc = rowAccKept;
  rowAcc.resize(std::size_t(w));
  for (int y = 0; y < h; ++y) {
    uchar* out = bits + y * stride;
    const int first = firstMarked(out, w);
    if (first == w) continue;
    const int last = lastMarked(out, first, w);
    std::fill_n(line.begin(), radius, out[0]);
    std::copy_n(out, w, line.begin() + radius);
    std::fill_n(line.begin() + radius + w, radius, out[w - 1]);
    const int from = std::max(0, first - radius);
    int to = std::min(w - 1, last + radius);
    firstX[std::size_t(y)] = from;
    lastX[std::size_t(y)] = to;
    // Tap by tap along the row, as the columns below: the sums are the
    // same, in a loop that runs over many pixels at once.
    int x0 = from;
#if defined(__SSE2__)
    if (eightAtOnce)
      for (widen(x0, to); x0 + 8 <= to + 1; x0 += 8)
        blurEight(out + x0, kernel.data(), taps, [&](int k) { return line.data() + k + x0; });
#endif
    if (x0 > to) continue;
    int* a = rowAcc.data();
    std::fill(a + x0, a + to + 1, 0);
    for (int k = 0; k < taps; ++k) {
      const uchar* in = line.data() + k;
      const int wgt = kernel[std::size_t(k)];
      for (int x = x0; x <= to; ++x) a[x] += int(in[x]) * wgt;
    }
    for (int x = x0; x <= to; ++x) out[x] = pack(a[x]);
  }

  // Columns: whole rows at a time, so that memory is read in order.
  static thread_local std::vector<uchar> rowsKept;
  std::vector<uchar>& rows = rowsKept;
  rows.resize(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y) std::copy_n(bits + y * stride, w, rows.data() + std::size_t(y) * std::size_t(w));
  static thread_local std::vector<int> accKept;
  std::vector<int>& acc = accKept;
  acc.resize(std::size_t(w));
  for (int y = 0; y < h; ++y) {
    int from = w;
    int to = -1;
    for (int k = -radius; k <= radius; ++k) {
      const std::size_t at = std::size_t(std::clamp(y + k, 0, h - 1));
      from = std::min(from, firstX[at]);
      to = std::max(to, lastX[at]);
    }
    uchar* out = bits + y * stride;
    if (to < from) {
      std::fill_n(out, w, uchar(0));
      continue;
    }
    int x0 = from;
#if defined(__SSE2__)
    if (eightAtOnce) {
      widen(x0, to);
      from = x0;
    }
    if (eightAtOnce)
      for (; x0 + 8 <= to + 1; x0 += 8)
        blurEight(out + x0, kernel.data(), taps, [&](int k) {
          return rows.data() + std::size_t(std::clamp(y + k - radius, 0, h - 1)) * std::size_t(w) + x0;
        });
#endif
    int* a = acc.data();
    std::fill(a + x0, a + to + 1, 0);
    for (int k = -radius; k <= radius; ++k) {
      const uchar* in = rows.data() + std::size_t(std::clamp(y + k, 0, h - 1)) * std::size_t(w);
      const int wgt = kernel[std::size_t(k + radius)];
      for (int x = x0; x <= to; ++x) a[x] += int(in[x]) * wgt;
    }
    std::fill_n(out, from, uchar(0));
    for (int x = x0; x <= to; ++x) out[x] = pack(a[x]);
    std::fill(out + to + 1, out + w, uchar(0));
  }
}

// The buffer's pixels, row by row.
struct Canvas {
  uchar* bits = nullptr;
  qsizetype stride = 0;
  std::uint32_t* row(int y) const { return reinterpret_cast<std::uint32_t*>(bits + y * stride); }
};

using Run = TexturedMesh::Run;

// Calls part(a, b) for the pixels from..to of a row that lie outside
// `hole` (when given): none, one or two runs.
template <typename Part>
inline void outside(int from, int to, const Run* hole, Part&& part) {
  if (!hole || hole->isEmpty() || hole->right < from || hole->left > to) {
    if (from <= to) part(from, to);
    return;
  }
  if (from < hole->left) part(from, hole->left - 1);
  if (hole->right < to) part(hole->right + 1, to);
}

// x * a / 255 on the four channels of a premultiplied pixel, rounded as the
// raster engine rounds it.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
  std::uint32_t t = (x & 0x00FF00FF) * a;
  t = ((t + ((t >> 8) & 0x00FF00FF) + 0x00800080) >> 8) & 0x00FF00FF;
  std::uint32_t u = ((x >> 8) & 0x00FF00FF) * a;
  u = (u + ((u >> 8) & 0x00FF00FF) + 0x00800080) & 0xFF00FF00;
  return t | u;
}

inline void blendOver(std::uint32_t& dst, std::uint32_t src) {
  const std::uint32_t a = src >> 24;
  if (a == 255)
    dst = src;
  else if (src)
    dst = src + byteMul(dst, 255 - a);
}

// An opaque colour at strength k (0..255) over `dst`: the colour times k
// and `dst` times 255 - k, summed before the one rounding.
inline void blendTint(std::uint32_t& dst, std::uint32_t colour, std::uint32_t k) {
  const std::uint32_t inv = 255 - k;
  const std::uint32_t d = dst;
  std::uint32_t t = (colour & 0x00FF00FF) * k + (d & 0x00FF00FF) * inv;
  t = ((t + ((t >> 8) & 0x00FF00FF) + 0x00800080) >> 8) & 0x00FF00FF;
  std::uint32_t u = ((colour >> 8) & 0x00FF00FF) * k + ((d >> 8) & 0x00FF00FF) * inv;
  u = (u + ((u >> 8) & 0x00FF00FF) + 0x00800080) & 0xFF00FF00;
  dst = t | u;
}

// blendTint() of one colour along a run of pixels, each at its own
// strength.
void blendTintRun(std::uint32_t* out, const uchar* strength, int n, std::uint32_t colour) {
  int i = 0;
#if defined(__SSE2__)
  // Four pixels at a time, two to a register with a channel in 16 bits:
  // the same sums and the same rounding as blendTint().
  const __m128i zero = _mm_setzero_si128();
  const __m128i c = _mm_unpacklo_epi8(_mm_set1_epi32(int(colour)), zero);
  const __m128i full = _mm_set1_epi16(255);
  const __m128i half = _mm_set1_epi16(0x80);
  auto mix = [&](__m128i d, __m128i k) {
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(c, k), _mm_mullo_epi16(d, _mm_sub_epi16(full, k)));
    t = _mm_add_epi16(t, _mm_add_epi16(_mm_srli_epi16(t, 8), half));
    return _mm_srli_epi16(t, 8);
  };
  for (; i + 4 <= n; i += 4) {
    std::uint32_t four;
    std::memcpy(&four, strength + i, 4);
    if (!four) continue;
    const __m128i k = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero);  // k0 k1 k2 k3
    const __m128i pairs = _mm_unpacklo_epi16(k, k);                           // k0 k0 k1 k1 ...
    auto* at = reinterpret_cast<__m128i*>(out + i);
    const __m128i d = _mm_loadu_si128(at);
    const __m128i low = mix(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(pairs, pairs));
    const __m128i high = mix(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(pairs, pairs));
    _mm_storeu_si128(at, _mm_packus_epi16(low, high));
  }
#endif
  for (; i < n; ++i)
    if (strength[i]) blendTint(out[i], colour, strength[i]);
}

// A soft shape's outline in logical pixels, filled as an unsmoothed
// painter would (pixels whose centres lie inside) at a strength from 0 to 1:
// a band between a1 and a2 along u over smin..smax along v, its strength
// running through `stops` along u; or a line `width` wide with round ends.
struct Shape {
  bool isLine = false;
  QPointF u, v;
  double a1 = 0, a2 = 0, smin = 0, smax = 0;
  std::vector<std::pair<double, double>> stops;  // place 0..1, strength
  QPointF from, to;
  double width = 0;
  double strength = 0;

  // Narrows [lo, hi] to the x where low <= k * x + c <= high.
  static void narrow(double& lo, double& hi, double k, double c, double low, double high) {
    if (std::abs(k) < 1e-12) {
      if (c < low || c > high) hi = lo - 1;
      return;
    }
    double x1 = (low - c) / k;
    double x2 = (high - c) / k;
    if (x1 > x2) std::swap(x1, x2);
    lo = std::max(lo, x1);
    hi = std::min(hi, x2);
  }

  // One row of `w` pixels whose centres lie at y = py and at x = left +
  // (i + 0.5) * step, as coverage bytes.
  void fillRow(uchar* line, int w, double py, double left, double step) const {
    std::fill_n(line, w, uchar(0));
    // Pixel i's centre in logical x.
    auto centre = [&](int i) { return left + (i + 0.5) * step; };
    auto first = [&](double x) { return std::max(0, int(std::ceil((x - left) / step - 0.5))); };
    auto last = [&](double x) { return std::min(w - 1, int(std::floor((x - left) / step - 0.5))); };
    if (isLine) {
      // A round-ended line is convex: on a row it covers one run, the hull
      // of the runs of its two ends' discs and of its straight part.
      const double radius = width / 2;
      double lo = 1e300, hi = -1e300;
      for (const QPointF& c : {from, to}) {
        const double dy = py - c.y();
        if (std::abs(dy) <= radius) {
          const double half = std::sqrt(radius * radius - dy * dy);
          lo = std::min(lo, c.x() - half);
          hi = std::max(hi, c.x() + half);
        }
      }
      const QPointF d = to - from;
      const double length = std::hypot(d.x(), d.y());
      if (length > 0) {
        double l = -1e300, h = 1e300;
        // Along: 0 <= ((x - fx) dx + (py - fy) dy) / length <= length.
        narrow(l, h, d.x() / length, ((py - from.y()) * d.y() - from.x() * d.x()) / length, 0, length);
        // Across: |((x - fx) dy - (py - fy) dx)| / length <= radius.
        narrow(l, h, d.y() / length, (-from.x() * d.y() - (py - from.y()) * d.x()) / length, -radius, radius);
        if (l <= h) {
          lo = std::min(lo, l);
          hi = std::max(hi, h);
        }
      }
      if (lo > hi) return;
      const uchar value = uchar(std::lround(std::clamp(strength, 0.0, 1.0) * 255));
      for (int i = first(lo); i <= last(hi); ++i) line[i] = value;
      return;
    }
    if (stops.empty()) return;
    double lo = -1e300, hi = 1e300;
    narrow(lo, hi, u.x(), u.y() * py, a1, a2);
    narrow(lo, hi, v.x(), v.y() * py, smin, smax);
    if (lo > hi) return;
    // t runs evenly along the row.
    const double inverse = a2 > a1 ? 1 / (a2 - a1) : 0;
    const int from = first(lo);
    const double t0 = (centre(from) * u.x() + py * u.y() - a1) * inverse;
    const double dt = step * u.x() * inverse;
    for (int i = from; i <= last(hi); ++i)
      line[i] = uchar(std::clamp(along(t0 + (i - from) * dt), 0.0, 1.0) * 255 + 0.5);
  }

  // The stops' strength at t.
  double along(double t) const {
    if (t <= stops.front().first) return stops.front().second;
    for (std::size_t i = 1; i < stops.size(); ++i) {
      if (t <= stops[i].first) {
        const auto [p0, s0] = stops[i - 1];
        const auto [p1, s1] = stops[i];
        return p1 > p0 ? s0 + (s1 - s0) * (t - p0) / (p1 - p0) : s1;
      }
    }
    return stops.back().second;
  }
};

// The memory of one soft shape, kept from frame to frame.
struct SoftMemory {
  QImage small;
  std::vector<std::uint16_t> wide;
};

// A shape drawn small and blurred, to be stretched over `box` with bilinear
// filtering as a smooth image draw would. Planned in order with the other
// steps, drawn later, several at once.
struct Blurred {
  SoftMemory* memory = nullptr;  // kept between frames
  QRectF rect;                   // logical pixels the small image covers
  int w = 0, h = 0;
  double sigma = 0;  // small pixels
  Shape shape;
  std::uint32_t colour = 0;  // opaque, premultiplied: the shape's colour at full strength
  QRect box;                 // target pixels
  QImage image;              // the coverage, once drawn
  // Per row of the image, the first and last columns that are not empty.
  std::vector<std::pair<int, int>> columns;
  // Target pixel x to image point: x * scale + offset, likewise for y.
  double scaleX = 1, offsetX = 0, scaleY = 1, offsetY = 0;
  // Each row of the image stretched across the box's columns, before the
  // rows are mixed: box.width() values a row, each the two columns' bytes
  // weighted in 1/256 steps. Bilinear filtering is separable and these sums
  // are exact, so mixing two of these rows gives what mixing the two image
  // rows first and then across would.
  const std::uint16_t* wide = nullptr;

  void render() {
    // The memory is kept from frame to frame.
    QImage& small = memory->small;
    if (small.width() < w || small.height() < h || small.format() != QImage::Format_Alpha8)
      small = QImage(std::max(w, small.width()), std::max(h, small.height()), QImage::Format_Alpha8);
    columns.assign(std::size_t(h), {0, -1});
    if (small.isNull()) return;
    // A view of the kept memory at this frame's size.
    image = QImage(small.bits(), w, h, small.bytesPerLine(), QImage::Format_Alpha8);
    // Drawn without edge smoothing: the blur smooths far more.
    const double stepX = rect.width() / w;
    const double stepY = rect.height() / h;
    for (int y = 0; y < h; ++y) shape.fillRow(image.scanLine(y), w, rect.top() + (y + 0.5) * stepY, rect.left(), stepX);
    gaussianBlur(image, sigma);
    for (int y = 0; y < h; ++y) {
      const uchar* line = image.constScanLine(y);
      const int first = firstMarked(line, w);
      const int last = lastMarked(line, first, w);
      columns[std::size_t(y)] = {first, last};
    }
    stretch();
  }

  // Fills `wide`: the columns of the box, each to its point on the image
  // (whole columns clamped to the image's edges) and its weight.
  void stretch() {
    const int n = box.width();
    std::vector<std::uint16_t>& out = memory->wide;
    out.resize(std::size_t(n) * std::size_t(h));
    wide = out.data();
    static thread_local std::vector<int> atKept;
    std::vector<int>& at = atKept;
    static thread_local std::vector<std::uint16_t> weightKept;
    std::vector<std::uint16_t>& weight = weightKept;
    at.resize(std::size_t(n));
    weight.resize(std::size_t(n));
    const int stepX = int(std::lround(scaleX * 65536));
    int fx = int(std::lround((box.left() * scaleX + offsetX) * 65536));
    int from = n, to = -1;  // the columns whose two image columns both lie inside
    for (int i = 0; i < n; ++i, fx += stepX) {
      at[std::size_t(i)] = fx >> 16;
      weight[std::size_t(i)] = std::uint16_t(std::uint32_t(fx & 0xFFFF) >> 8);
      if ((fx >> 16) >= 0 && (fx >> 16) + 1 <= w - 1) {
        from = std::min(from, i);
        to = i;
      }
    }
    const uchar* bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = 0; y < h; ++y) {
      const uchar* line = bits + y * stride;
      std::uint16_t* row = out.data() + std::size_t(y) * std::size_t(n);
      std::fill_n(row, n, std::uint16_t(0));
      const auto [first, last] = columns[std::size_t(y)];
      if (first > last) continue;
      // Beyond the columns that reach the row's marks the values are nought,
      // or lie beyond what rows() draws.
      const int lo = std::max(0, int(std::floor((first - 1 - offsetX) / scaleX)) - 1 - box.left());
      const int hi = std::min(n - 1, int(std::ceil((last + 1 - offsetX) / scaleX)) + 1 - box.left());
      auto clamped = [&](int i) {
        const int x1 = std::clamp(at[std::size_t(i)], 0, w - 1);
        const int x2 = std::clamp(at[std::size_t(i)] + 1, 0, w - 1);
        const std::uint32_t d = weight[std::size_t(i)];
        row[i] = std::uint16_t(line[x1] * (256 - d) + line[x2] * d);
      };
      int i = lo;
      for (; i <= hi && i < from; ++i) clamped(i);
      for (; i <= std::min(hi, to); ++i) {
        const int x1 = at[std::size_t(i)];
        const std::uint32_t d = weight[std::size_t(i)];
        row[i] = std::uint16_t(line[x1] * (256 - d) + line[x1 + 1] * d);
      }
      for (; i <= hi; ++i) clamped(i);
    }
  }

  // Rows firstRow..lastRow; with `skip`, the run skip[y - firstRow] of row
  // y is left alone.
  void rows(const Canvas& canvas, int firstRow, int lastRow, const Run* skip) const {
    if (image.isNull() || !wide) return;
    const int n = box.width();
    static thread_local std::vector<uchar> strengths;
    if (strengths.size() < std::size_t(n)) strengths.resize(std::size_t(n));
    uchar* k = strengths.data();
    for (int y = firstRow; y <= lastRow; ++y) {
      const int fy = int(std::lround((y * scaleY + offsetY) * 65536));
      const std::uint32_t disty = std::uint32_t(fy & 0xFFFF) >> 8;
      const int y1 = std::clamp(fy >> 16, 0, h - 1);
      const int y2 = std::clamp((fy >> 16) + 1, 0, h - 1);
      // Only the target pixels that reach a column that is not empty.
      const auto [firstA, lastA] = columns[std::size_t(y1)];
      const auto [firstB, lastB] = columns[std::size_t(y2)];
      const int first = std::min(firstA, firstB);
      const int last = std::max(lastA, lastB);
      if (first > last) continue;
      const int from = std::max(box.left(), int(std::floor((first - 1 - offsetX) / scaleX)) - 1);
      const int to = std::min(box.right(), int(std::ceil((last + 1 - offsetX) / scaleX)) + 1);
      if (from > to) continue;
      const std::uint16_t* top = wide + std::size_t(y1) * std::size_t(n);
      const std::uint16_t* bottom = wide + std::size_t(y2) * std::size_t(n);
      std::uint32_t* out = canvas.row(y);
      outside(from, to, skip ? &skip[y - firstRow] : nullptr, [&](int a, int b) {
        // The strengths of the run first, then the tint along it.
        mixRows(k, top + (a - box.left()), bottom + (a - box.left()), b - a + 1, disty);
        blendTintRun(out + a, k, b - a + 1, colour);
      });
    }
  }

  // out[i] = (top[i] * (256 - d) + bottom[i] * d) >> 16.
  static void mixRows(uchar* out, const std::uint16_t* top, const std::uint16_t* bottom, int n, std::uint32_t d) {
    int i = 0;
#if defined(__SSE2__)
    // Eight at a time: each product's high and low halves, and the carry
    // of the low halves' sum into the high.
    const __m128i up = _mm_set1_epi16(short(256 - d));
    const __m128i down = _mm_set1_epi16(short(d));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
      const __m128i lowA = _mm_mullo_epi16(a, up);
      const __m128i lowB = _mm_mullo_epi16(b, down);
      const __m128i high = _mm_add_epi16(_mm_mulhi_epu16(a, up), _mm_mulhi_epu16(b, down));
      // No carry where the saturated sum is the wrapped one.
      const __m128i noCarry = _mm_cmpeq_epi16(_mm_adds_epu16(lowA, lowB), _mm_add_epi16(lowA, lowB));
      const __m128i sum = _mm_sub_epi16(high, _mm_andnot_si128(noCarry, _mm_set1_epi16(-1)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(sum, zero));
    }
#endif
    for (; i < n; ++i) out[i] = uchar((std::uint32_t(top[i]) * (256 - d) + std::uint32_t(bottom[i]) * d) >> 16);
  }
};

// Pixels whose centres lie inside `rect` (target pixels).
QRect coveredPixels(const QRectF& rect) {
  return QRect(QPoint(int(std::ceil(rect.left() - 0.5)), int(std::ceil(rect.top() - 0.5))),
               QPoint(int(std::ceil(rect.right() - 0.5)) - 1, int(std::ceil(rect.bottom() - 0.5)) - 1));
}

// Plans a shape blurred with `sigma` (logical pixels) drawn into `small`:
// drawn small and blurred, so that a wide blur costs little, and placed on
// `bounds` (target pixels), in `colour`; the shape is drawn later, on any
// thread.
std::unique_ptr<Blurred> planBlurred(SoftMemory& small, double dpr, const QRectF& shapeBounds, const QRectF& page,
                                     double sigma, const QRect& bounds, const QColor& colour, Shape shape) {
  const double grow = sigma * 3 + 1;
  const QRectF rect =
      shapeBounds.adjusted(-grow, -grow, grow, grow).intersected(page.adjusted(-grow, -grow, grow, grow));
  if (rect.isEmpty()) return nullptr;
  const double physicalSigma = sigma * dpr;
  const double k = std::clamp(2.0 / physicalSigma, 0.125, 1.0);
  auto out = std::make_unique<Blurred>();
  out->memory = &small;
  out->rect = rect;
  out->w = std::clamp(int(std::ceil(rect.width() * dpr * k)), 1, 4096);
  out->h = std::clamp(int(std::ceil(rect.height() * dpr * k)), 1, 4096);
  out->sigma = physicalSigma * (out->w / (rect.width() * dpr));
  out->shape = std::move(shape);
  out->colour = qPremultiply(QColor(colour.red(), colour.green(), colour.blue()).rgba());
  const QRectF target(rect.left() * dpr, rect.top() * dpr, rect.width() * dpr, rect.height() * dpr);
  out->box = coveredPixels(target).intersected(bounds);
  if (out->box.isEmpty()) return nullptr;
  out->scaleX = out->w / target.width();
  out->offsetX = (0.5 - target.left()) * out->scaleX - 0.5;
  out->scaleY = out->h / target.height();
  out->offsetY = (0.5 - target.top()) * out->scaleY - 0.5;
  return out;
}

struct Frame {
  const CurlPainter::Inputs& in;
  QSizeF size;
  CurlPainter::Geometry g;
  double dpr;
  QRectF page;

  QPointF pt(double s, double a) const { return g.u * a + g.v * s; }

  QColor shadow(double f) const { return withAlpha(in.shadowColor, in.shadowColor.alphaF() * f); }
  bool shadowOn() const { return in.shadowColor.alphaF() > CurlPainter::kShadowAlphaOff; }

  std::optional<std::pair<double, double>> rangeInPage(double a, double m) const {
    const double w = size.width();
    const double h = size.height();
    double smin = -(w + h);
    double smax = w + h;
    auto narrow = [&](double ua, double vc, double limit) {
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

  // The band between a1 and a2 over the range, its strength running
  // through the stops along u.
  Shape band(std::pair<double, double> range, double a1, double a2,
             std::vector<std::pair<double, double>> stops) const {
    Shape shape;
    shape.u = g.u;
    shape.v = g.v;
    shape.a1 = a1;
    shape.a2 = a2;
    std::tie(shape.smin, shape.smax) = range;
    shape.stops = std::move(stops);
    return shape;
  }

  QRectF bandBounds(std::pair<double, double> range, double a1, double a2) const {
    const auto [smin, smax] = range;
    return QPolygonF({pt(smin, a1), pt(smax, a1), pt(smax, a2), pt(smin, a2)}).boundingRect();
  }

  std::unique_ptr<Blurred> blurredLine(SoftMemory& small, const QRect& bounds, QPointF from, QPointF to, double width,
                                       const QColor& color, double sigma) const {
    const QRectF shape = QRectF(from, to).normalized().adjusted(-width / 2, -width / 2, width / 2, width / 2);
    Shape line;
    line.isLine = true;
    line.from = from;
    line.to = to;
    line.width = width;
    line.strength = color.alphaF();
    return planBlurred(small, dpr, shape, page, sigma, bounds, color, std::move(line));
  }
};

// The back's paper colour for a vertex, from its roll's shading c, its
// highlight h and its glow g; the mixes that do not depend on the vertex are
// made once.
struct BackPaper {
  BackPaper(const QColor& p, double lum) : paper(p), dark(lum < 0.25) {
    if (dark) {
      b1 = blend(paper, QColor::fromRgba(ReaderColors::kCurlBackDark), 0.6);
      b2 = blend(b1, QColor::fromRgba(ReaderColors::kCurlBackDarkLift), 0.46);
    } else {
      b3 = blend(paper, QColor::fromRgba(ReaderColors::kCurlBackLight), 0.24);
    }
  }
  QColor shade(double c, double h, double g) const {
    if (dark) return blend(blend(paper, b1, clamp01((c - 0.5) / 0.46)), b2, clamp01(0.58 * h + 0.34 * g));
    const QColor base = blend(paper, b3, clamp01((0.96 - c) / 0.36));
    return over(withAlpha(Qt::white, std::clamp(0.26 * h + 0.12 * g, 0.0, 0.42)), base);
  }
  QColor paper, b1, b2, b3;
  bool dark;
};

// The painter's own pixels, when the frame can be drawn straight into them
// rather than put together in a buffer and drawn over them: a raster image
// (a widget's backing store too) in one of the 32-bit formats, reached at
// the frame's resolution with a whole-pixel offset, painted plain
// source-over at full opacity, within one rectangle of clipping at most,
// and a page of whole pixels. Source-over is associative, so each step
// drawn onto what the painter holds gives what the buffer drawn over it
// would, to the rounding.
struct DirectTarget {
  QImage view;  // the device's pixels from the frame's origin on
  QRect clip;   // the frame's pixels that may be written
};

std::optional<DirectTarget> directTarget(QPainter& painter, double dpr, QSizeF size, QSize physical) {
  QPaintEngine* engine = painter.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster) return std::nullopt;
  QPaintDevice* device = engine->paintDevice();
  if (!device || device->devType() != QInternal::Image) return std::nullopt;
  auto* image = static_cast<QImage*>(device);
  if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32)
    return std::nullopt;
  if (painter.opacity() != 1 || painter.compositionMode() != QPainter::CompositionMode_SourceOver) return std::nullopt;
  auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
  if (!whole(size.width() * dpr) || !whole(size.height() * dpr)) return std::nullopt;
  const QTransform m = painter.deviceTransform();
  if (m.type() > QTransform::TxScale || std::abs(m.m11() - dpr) > 1e-9 || std::abs(m.m22() - dpr) > 1e-9 ||
      !whole(m.dx()) || !whole(m.dy()))
    return std::nullopt;
  const int ox = int(std::lround(m.dx()));
  const int oy = int(std::lround(m.dy()));
  if (ox < 0 || oy < 0 || ox >= image->width() || oy >= image->height()) return std::nullopt;
  QRect clip = QRect(QPoint(0, 0), physical).intersected(QRect(-ox, -oy, image->width(), image->height()));
  // In the painter's coordinates, a rectangle of whole pixels or nothing.
  if (painter.hasClipping()) {
    const QRegion region = painter.clipRegion();
    if (region.rectCount() > 1) return std::nullopt;
    const QRectF logical = painter.clipBoundingRect();
    if (!region.isEmpty() && QRectF(region.boundingRect()) != logical) return std::nullopt;
    const QRectF mapped = m.mapRect(QRectF(region.boundingRect()));
    if (!whole(mapped.left()) || !whole(mapped.top()) || !whole(mapped.width()) || !whole(mapped.height()))
      return std::nullopt;
    clip &= mapped.toRect().translated(-ox, -oy);
  }
  // The device's own clip (a widget's dirty area), in device pixels.
  const QRegion system = engine->systemClip();
  if (!system.isEmpty()) {
    if (system.rectCount() > 1) return std::nullopt;
    clip &= system.boundingRect().translated(-ox, -oy);
  }
  uchar* bits = const_cast<uchar*>(image->constBits()) + qsizetype(oy) * image->bytesPerLine() + qsizetype(ox) * 4;
  DirectTarget out;
  out.view =
      QImage(bits, std::min(physical.width(), image->width() - ox), std::min(physical.height(), image->height() - oy),
             image->bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
  out.clip = clip.intersected(out.view.rect());
  return out;
}

// `in` blended source-over onto `out`, n pixels; opaque pixels are copied.
void blendOverRun(std::uint32_t* out, const std::uint32_t* in, int n) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), alpha)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
      continue;
    }
    for (int k = i; k < i + 4; ++k) blendOver(out[k], in[k]);
  }
#endif
  for (; i < n; ++i) blendOver(out[i], in[i]);
}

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
  return a.frontImage.cacheKey() != b.frontImage.cacheKey() || a.backImage.cacheKey() != b.backImage.cacheKey() ||
         a.progress != b.progress || a.angle != b.angle || a.rightToLeft != b.rightToLeft ||
         a.paperColor != b.paperColor || a.shadowColor != b.shadowColor || a.pixelRatio != b.pixelRatio;
}

double CurlPainter::luminance(const QColor& color) {
  auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

CurlPainter::Geometry CurlPainter::geometry(const Inputs& in, QSizeF size) {
  Geometry g;
  const double t = std::isfinite(in.progress) ? std::clamp(in.progress, 0.0, 2.0) : 0.0;
  g.progress = t;
  g.ease = clamp01(std::sin(t / 2 * kPi));
  const double sigma = in.rightToLeft ? -1 : 1;
  const double angle = std::isfinite(in.angle) ? in.angle : 0.0;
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
  r = std::min(r, 0.96 * t * l / kPi);
  g.radius = std::max(r, 0.5);
  g.fold = (2 * hi - t * l - kPi * g.radius) / 2;
  return g;
}

void CurlPainter::paint(QPainter& painter, QSizeF size, QImage* scratch) const {
  const double w = size.width();
  const double h = size.height();
  if (!(w > 0) || !(h > 0) || in_.frontImage.isNull()) return;
  const Geometry g = geometry(in_, size);
  const double t = g.progress;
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

  const QSize physical(int(std::ceil(w * dpr)), int(std::ceil(h * dpr)));
  const QRect bufferRect(QPoint(0, 0), physical);
  // Straight into the painter's pixels when it allows, else into a buffer
  // drawn over them at the end; `area` is what may be written either way.
  std::optional<DirectTarget> direct = directTarget(painter, dpr, size, physical);
  const QRect area = direct ? direct->clip : bufferRect;
  if (area.isEmpty()) return;

  painter.save();
  painter.setClipRect(f.page, Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing);
  // The soft shapes are planned first and drawn on the shared pool while
  // the mesh is made; each joins the frame in its place below.
  static thread_local SoftMemory smallImages[5];
  std::unique_ptr<Blurred> planned[5];
  if (f.shadowOn()) {
    // The cast shadow beyond the roll.
    const double k = std::pow(e, 0.68);
    if (k > 0.001) {
      if (const auto range = f.rangeInPage(x0 + 0.9 * r, 8)) {
        const double a1 = x0 + r;
        const double a2 = x0 + r + (0.76 + 0.78 * e) * r;
        const double full = in_.shadowColor.alphaF();
        planned[0] = planBlurred(smallImages[0], dpr, f.bandBounds(*range, a1, a2), f.page, 6, area, in_.shadowColor,
                                 f.band(*range, a1, a2, {{0, 0.84 * k * full}, {0.38, 0.32 * k * full}, {1, 0}}));
      }
    }
    // The shadow of the flipped free edge.
    {
      const double edgeX = in_.rightToLeft ? 0 : w;
      QPointF top(edgeX, 0);
      QPointF bottom(edgeX, h);
      const double fT = dot(top, g.u) - x0 - halfTurn;
      const double fB = dot(bottom, g.u) - x0 - halfTurn;
      const double most = std::max(fT, fB);
      if (most > 1.5) {
        const double cut = clamp01(fT / (fT - fB));
        const QPointF crossing = top + (bottom - top) * cut;
        if (fT < 0 && fB > 0) top = crossing;
        if (fB < 0 && fT > 0) bottom = crossing;
        auto flipPt = [&](QPointF p) {
          const double dotW = dot(p, g.u);
          const double dotA = dot(p, g.v);
          return g.u * (2 * x0 + halfTurn - dotW) + g.v * dotA;
        };
        QPointF p1 = flipPt(top);
        QPointF p2 = flipPt(bottom);
        const QPointF d = p2 - p1;
        const double length = std::hypot(d.x(), d.y());
        const double k = clamp01(most / 14) * std::pow(e, 0.62);
        if (length >= 1 && k > 0.001) {
          const double extend = fT > 0 && fB > 0 ? 10 : 2;
          const QPointF dir = d / length;
          p1 -= dir * extend;
          p2 += dir * extend;
          planned[1] = f.blurredLine(smallImages[1], area, p1, p2, 0.56 * r, f.shadow(0.36 * k), 9);
          planned[2] = f.blurredLine(smallImages[2], area, p1, p2, 4, f.shadow(0.64 * k), 3);
        }
      }
    }
    // The crease shade on the flat side of the fold.
    if (const auto range = f.rangeInPage(x0, 4)) {
      const double a1 = x0 - 0.048 * l;

      planned[3] = planBlurred(smallImages[3], dpr, f.bandBounds(*range, a1, x0), f.page, 4, area, in_.shadowColor,
                               f.band(*range, a1, x0, {{0, 0}, {1, 0.46 * e * in_.shadowColor.alphaF()}}));
    }
    // The shadow of the paper's thickness along the roll's outer edge.
    if (const auto range = f.rangeInPage(x0 + halfTurn / 2, 1.5)) {
      const auto [smin, smax] = *range;
      planned[4] = f.blurredLine(smallImages[4], area, f.pt(smin, x0 + 1.05 * r), f.pt(smax, x0 + 1.05 * r), 2.2,
                                 f.shadow(0.66 * e), 1.4);
    }
  }
  TaskGroup drawing;
  for (const auto& blurred : planned)
    if (blurred) drawing.start([b = blurred.get()] { b->render(); });

  // The mesh: rest points, drawn points and the roll of each vertex.
  struct Rest {
    QPointF p;
    QPointF drawn;
    double theta;
    double flat;
    bool curled;
  };
  // The mesh's memory is kept from frame to frame: fresh memory of this
  // size costs more to map than to fill.
  static thread_local std::vector<Rest> gridKept;
  std::vector<Rest>& grid = gridKept;
  grid.resize(kVertices);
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
      vx.drawn = g.u * along + g.v * b;
    }
  }

  const QImage front = premultipliedImage(in_.frontImage);
  const QImage back = premultipliedImage(in_.backImage);
  const double ghostSx = back.isNull() ? 0 : back.width() / w;
  const double ghostSy = back.isNull() ? 0 : back.height() / h;
  const QColor paper = in_.paperColor;

  static thread_local std::vector<TexturedMesh::Vertex> frontMeshKept;
  std::vector<TexturedMesh::Vertex>& frontMesh = frontMeshKept;
  static thread_local std::vector<TexturedMesh::Vertex> backMeshKept;
  std::vector<TexturedMesh::Vertex>& backMesh = backMeshKept;
  static thread_local std::vector<TexturedMesh::Vertex> ghostMeshKept;
  std::vector<TexturedMesh::Vertex>& ghostMesh = ghostMeshKept;
  frontMesh.clear();
  backMesh.clear();
  ghostMesh.clear();
  constexpr std::size_t kMaxTriangleVertices = std::size_t(kRows - 1) * (kColumns - 1) * 6;
  frontMesh.reserve(kMaxTriangleVertices);
  backMesh.reserve(kMaxTriangleVertices);
  ghostMesh.reserve(kMaxTriangleVertices);

  // Each vertex is worked out once, for the side it shows, and shared by
  // the triangles around it.
  static thread_local std::vector<TexturedMesh::Vertex> frontAtKept, backAtKept, ghostAtKept;
  std::vector<TexturedMesh::Vertex>& frontAt = frontAtKept;
  std::vector<TexturedMesh::Vertex>& backAt = backAtKept;
  std::vector<TexturedMesh::Vertex>& ghostAt = ghostAtKept;
  static thread_local std::vector<std::uint8_t> knownKept;
  std::vector<std::uint8_t>& known = knownKept;
  frontAt.resize(kVertices);
  backAt.resize(kVertices);
  ghostAt.resize(kVertices);
  known.assign(kVertices, 0);
  constexpr std::uint8_t kFrontKnown = 1, kBackKnown = 2;
  auto emitFront = [&](int index) {
    TexturedMesh::Vertex& out = frontAt[std::size_t(index)];
    if (!(known[std::size_t(index)] & kFrontKnown)) {
      known[std::size_t(index)] |= kFrontKnown;
      const Rest& vx = grid[std::size_t(index)];
      double shade = 1;
      if (vx.curled) {
        const double s = std::sin(vx.theta);
        const double s2 = s * s;
        const double s4 = s2 * s2;
        shade = clamp01(0.7 + 0.3 * std::cos(vx.theta) + 0.07 * s4 * s4);
      }
      const int grey = int(std::lround(shade * 255));
      out = {float(vx.drawn.x() * dpr), float(vx.drawn.y() * dpr), float(vx.p.x() * in_.pixelRatio),
             float(vx.p.y() * in_.pixelRatio), qRgb(grey, grey, grey)};
    }
    frontMesh.push_back(out);
  };
  const BackPaper backPaper(paper, paperLum);
  // The back's shaded paper, for a vertex.
  auto backColour = [&](int index) {
    const Rest& vx = grid[std::size_t(index)];
    const double s = std::sin(vx.theta);
    const double s2 = s * s;
    const double hh = s2 * s2 * s2 * s2;
    double glow = 0;
    if (vx.flat > 0)
      glow = clamp01(std::exp(-vx.flat / (2.4 * r)) * std::sin(std::clamp(vx.flat / (1.8 * r), 0.0, kPi)));
    const double c = clamp01(0.7 - 0.2 * std::cos(vx.theta) + 0.07 * hh + 0.03 * glow);
    return backPaper.shade(c, hh, glow).rgba();
  };
  // On opaque paper the back is the paper: the mirrored print mixed into
  // it, or the paper drawn over the shading, which hides it. The shading is
  // worked out only where it shows, through see-through paper.
  const bool shadedBack = paper.alpha() != 255;
  auto emitBack = [&](int index) {
    if (!(known[std::size_t(index)] & kBackKnown)) {
      known[std::size_t(index)] |= kBackKnown;
      const Rest& vx = grid[std::size_t(index)];
      const double o = clamp01(-std::cos(vx.theta));
      const QColor ghost = withAlpha(Qt::white, o * o * (3 - 2 * o));
      const float x = float(vx.drawn.x() * dpr);
      const float y = float(vx.drawn.y() * dpr);
      backAt[std::size_t(index)] = {x, y, 0, 0, shadedBack ? backColour(index) : 0u};
      ghostAt[std::size_t(index)] = {x, y, float(vx.p.x() * ghostSx), float(vx.p.y() * ghostSy), ghost.rgba()};
    }
    backMesh.push_back(backAt[std::size_t(index)]);
    ghostMesh.push_back(ghostAt[std::size_t(index)]);
  };
  auto classify = [&](int a, int b, int c) {
    const Rest& va = grid[std::size_t(a)];
    const Rest& vb = grid[std::size_t(b)];
    const Rest& vc = grid[std::size_t(c)];
    // Flat triangles show the page as it lies: the whole flat side is drawn
    // in one image blit below, far cheaper than sampling it.
    if (!va.curled && !vb.curled && !vc.curled) return;
    if (va.curled && vb.curled && vc.curled && (va.theta + vb.theta + vc.theta) / 3 > kPi / 2) {
      emitBack(a);
      emitBack(b);
      emitBack(c);
    } else {
      emitFront(a);
      emitFront(b);
      emitFront(c);
    }
  };
  // Where the sheet has turned over and lies flat again, its back is the
  // page mirrored: one affine map, drawn alike by one long quad as by the
  // cells it covers. On opaque paper the back's pixels owe nothing to the
  // colours of its vertices (the print is mixed into the paper, or the paper
  // hides them), so each row of the mesh draws its run of flat cells as one
  // quad, with the same edges and the same diagonal direction.
  const bool mergeFlatBack = paper.alpha() == 255;
  auto flatCell = [&](int k) {
    return grid[std::size_t(k)].flat > 0 && grid[std::size_t(k + 1)].flat > 0 &&
           grid[std::size_t(k + kColumns)].flat > 0 && grid[std::size_t(k + kColumns + 1)].flat > 0;
  };
  for (int i = 0; i < kRows - 1; ++i) {
    for (int j = 0; j < kColumns - 1; ++j) {
      const int k = i * kColumns + j;
      if (mergeFlatBack && flatCell(k)) {
        int last = j;
        while (last + 1 < kColumns - 1 && flatCell(k + (last + 1 - j))) ++last;
        const int end = k + (last - j) + 1;
        classify(k, end, end + kColumns);
        classify(k, end + kColumns, k + kColumns);
        j = last;
        continue;
      }
      classify(k, k + 1, k + kColumns + 1);
      classify(k, k + kColumns + 1, k + kColumns);
    }
  }

  QImage localScratch;
  QImage& buffer = scratch ? *scratch : localScratch;
  // The buffer, when the frame is put together in it or a part must be
  // drawn through the painter.
  auto makeBuffer = [&] {
    if (buffer.size() != physical || buffer.format() != QImage::Format_ARGB32_Premultiplied)
      buffer = QImage(physical, QImage::Format_ARGB32_Premultiplied);
    if (!buffer.isNull()) buffer.setDevicePixelRatio(dpr);
    return !buffer.isNull();
  };
  if (!direct && !makeBuffer()) {
    painter.restore();
    return;
  }
  QImage& frame = direct ? direct->view : buffer;
  const Canvas canvas{frame.bits(), frame.bytesPerLine()};

  // The frame is put together in the buffer, step by step, each step over
  // the ones before, and then drawn in one go: the steps work on rows alone,
  // so that bands of rows can be drawn on several threads at once.
  // A step draws rows first..last; with a run to skip for each row, it
  // leaves those pixels alone.
  struct Step {
    QRect box;
    std::function<void(int, int, const Run*)> rows;
  };
  std::vector<Step> steps;
  QRect frameBox;
  // A step whose pixels are opaque and owe nothing to what lies beneath
  // (the back of the sheet on opaque paper) is drawn first in each band,
  // and the steps before it leave alone the pixels it covers.
  int hidingStep = -1;
  const TexturedMesh::Prepared* hiding = nullptr;
  auto add = [&](const QRect& box, std::function<void(int, int, const Run*)> rows) {
    const QRect clipped = box.intersected(area);
    if (clipped.isEmpty()) return false;
    frameBox |= clipped;
    steps.push_back({clipped, std::move(rows)});
    return true;
  };
  auto addBlurred = [&](const Blurred* blurred) {
    if (blurred)
      add(blurred->box,
          [canvas, blurred](int first, int last, const Run* skip) { blurred->rows(canvas, first, last, skip); });
    return blurred;
  };
  // Where the flat side is copied in whole, the buffer needs no clearing;
  // drawn straight into the painter's pixels, none at all.
  bool flatInSteps = false;
  const bool flatCopies = front.size() == physical;
  QRect shadowBox;
  const double ux = g.u.x() / dpr;
  const double uy = g.u.y() / dpr;
  // The flat side is the half plane before the fold: per row, the pixels
  // whose centres lie there.
  auto flatSpan = [&](int y) -> std::pair<int, int> {
    const double c = x0 - uy * (y + 0.5);
    if (std::abs(ux) < 1e-12) return c > 0 ? std::make_pair(0, physical.width() - 1) : std::make_pair(0, -1);
    const double edge = std::clamp(c / ux - 0.5, -1e6, 1e6);
    if (ux > 0) return {0, std::min(physical.width() - 1, int(std::ceil(edge)) - 1)};
    return {std::max(0, int(std::floor(edge)) + 1), physical.width() - 1};
  };
  auto clearRows = [&](int first, int last) {
    if (direct) return;
    const QRect box = frameBox;
    for (int y = first; y <= last; ++y) {
      std::uint32_t* out = canvas.row(y);
      auto [from, to] = flatInSteps ? flatSpan(y) : std::make_pair(0, -1);
      from = std::max(from, box.left());
      to = std::min(to, box.right());
      if (from > to) {
        std::fill_n(out + box.left(), box.width(), 0u);
        continue;
      }
      std::fill(out + box.left(), out + from, 0u);
      std::fill(out + to + 1, out + box.right() + 1, 0u);
      // The flat side is blended over the cast shadow there.
      if (y >= shadowBox.top() && y <= shadowBox.bottom()) {
        const int l = std::max(from, shadowBox.left());
        const int r2 = std::min(to, shadowBox.right());
        if (l <= r2) std::fill(out + l, out + r2 + 1, 0u);
      }
    }
  };
  // Draws the steps over a cleared box and the box onto the painter.
  auto run = [&] {
    if (frameBox.isEmpty()) return;
    const QRect box = frameBox;
    // The soft shapes must be drawn before they are stretched.
    drawing.wait();
    auto band = [&](int first, int last) {
      clearRows(first, last);
      const Run* covered = nullptr;
      if (hiding) {
        static thread_local std::vector<Run> runs;
        runs.assign(std::size_t(last - first + 1), Run{});
        const QRect& hidingBox = steps[std::size_t(hidingStep)].box;
        const int from = std::max(first, hidingBox.top());
        const int to = std::min(last, hidingBox.bottom());
        if (from <= to) hiding->drawRowsCovering(from, to, runs.data() + (from - first));
        covered = runs.data();
      }
      for (int i = 0; i < int(steps.size()); ++i) {
        if (i == hidingStep) continue;
        const Step& step = steps[std::size_t(i)];
        const int from = std::max(first, step.box.top());
        const int to = std::min(last, step.box.bottom());
        if (from <= to) step.rows(from, to, covered && i < hidingStep ? covered + (from - first) : nullptr);
      }
    };
    const int rows = box.height();
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    // Threads pay off only on large areas; a few bands more than threads
    // even out a thread that starts late.
    const int bands = qint64(box.width()) * rows < kPixelsForThreads ? 1 : std::clamp(rows / 32, 1, 3 * threads);
    parallelFor(bands, [&](int b) { band(box.top() + rows * b / bands, box.top() + rows * (b + 1) / bands - 1); });
    if (!direct) {
      const QPainter::RenderHints hints = painter.renderHints();
      // Pixel for pixel: an image at the device's ratio drawn at a point
      // takes the unscaled path.
      painter.setRenderHint(QPainter::Antialiasing, false);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
      painter.drawImage(QPointF(box.left() / dpr, box.top() / dpr), buffer, QRectF(box));
      painter.setRenderHints(hints);
    }
    steps.clear();
    frameBox = QRect();
    flatInSteps = false;
    hidingStep = -1;
    hiding = nullptr;
  };

  // 1. Cast shadow beyond the roll.
  const Blurred* castShadow = addBlurred(planned[0].get());
  if (castShadow) shadowBox = castShadow->box;

  // 2. The front of the sheet: its flat side as it is, then the roll.
  std::vector<TexturedMesh::Vertex> flatMesh;
  TexturedMesh::Prepared flatPass;
  if (flatCopies) {
    flatInSteps = true;
    add(area, [&, canvas](int first, int last, const Run* skip) {
      const auto* frontBits = front.constBits();
      const qsizetype frontStride = front.bytesPerLine();
      for (int y = first; y <= last; ++y) {
        const auto [flatFrom, flatTo] = flatSpan(y);
        std::uint32_t* out = canvas.row(y);
        const auto* in = reinterpret_cast<const std::uint32_t*>(frontBits + y * frontStride);
        outside(std::max(flatFrom, area.left()), std::min(flatTo, area.right()), skip ? &skip[y - first] : nullptr,
                [&](int from, int to) {
                  // Onto the painter's pixels the page is blended all along.
                  if (direct) {
                    blendOverRun(out + from, in + from, to - from + 1);
                    return;
                  }
                  // Over the cast shadow the page is blended; elsewhere the cleared
                  // buffer takes it as it is.
                  int shadowFrom = to + 1, shadowTo = to;
                  if (y >= shadowBox.top() && y <= shadowBox.bottom()) {
                    shadowFrom = std::max(from, shadowBox.left());
                    shadowTo = std::min(to, shadowBox.right());
                  }
                  if (shadowFrom > shadowTo) {
                    std::copy(in + from, in + to + 1, out + from);
                    return;
                  }
                  std::copy(in + from, in + shadowFrom, out + from);
                  for (int x = shadowFrom; x <= shadowTo; ++x) blendOver(out[x], in[x]);
                  std::copy(in + shadowTo + 1, in + to + 1, out + shadowTo + 1);
                });
      }
    });
  } else {
    // A capture of another size is stretched over the page.
    const double big = 4 * (w + h);
    const QPolygonF flatSide = QPolygonF({g.u * x0 + g.v * big, g.u * x0 - g.v * big, g.u * (x0 - big) - g.v * big,
                                          g.u * (x0 - big) + g.v * big})
                                   .intersected(QPolygonF(f.page));
    const double sx = front.width() / w;
    const double sy = front.height() / h;
    auto vertex = [&](QPointF p) {
      return TexturedMesh::Vertex{float(p.x() * dpr), float(p.y() * dpr), float(p.x() * sx), float(p.y() * sy)};
    };
    for (int i = 2; i + 1 < flatSide.size(); ++i)
      for (const QPointF& p : {flatSide[0], flatSide[i - 1], flatSide[i]}) flatMesh.push_back(vertex(p));
    if (!flatMesh.empty()) {
      TexturedMesh::Pass pass;
      pass.vertices = &flatMesh;
      pass.texture = &front;
      flatPass = TexturedMesh::Prepared(frame, pass, TexturedMesh::pixelBounds(flatMesh, area));
      if (!flatPass.isEmpty())
        add(QRect(0, flatPass.top(), physical.width(), flatPass.bottom() - flatPass.top() + 1),
            [&flatPass](int first, int last, const Run* skip) { flatPass.drawRows(first, last, skip); });
    }
  }
  TexturedMesh::Prepared frontPass;
  if (!frontMesh.empty()) {
    const QRect box = TexturedMesh::pixelBounds(frontMesh, area);
    TexturedMesh::Pass pass;
    pass.vertices = &frontMesh;
    pass.texture = &front;
    frontPass = TexturedMesh::Prepared(frame, pass, box);
    if (!frontPass.isEmpty())
      add(box, [&frontPass](int first, int last, const Run* skip) { frontPass.drawRows(first, last, skip); });
  }

  // 3. Highlight on the rising half of the roll: a band that fades out at
  // both sides, drawn without edge smoothing.
  if (f.shadowOn() && e > 0.02 && r >= 2) {
    if (const auto range = f.rangeInPage(x0 + 0.65 * r, 2)) {
      const double m = darkPaper ? 0.14 : 0.18;
      const double a1 = x0 + 0.18 * r;
      const double a2 = x0 + 0.96 * r;
      const auto [smin, smax] = *range;
      const double peak = m * e;
      const double vx = g.v.x() / dpr;
      const double vy = g.v.y() / dpr;
      const QRect box = coveredPixels(QRectF(f.bandBounds(*range, a1, a2).topLeft() * dpr,
                                             f.bandBounds(*range, a1, a2).bottomRight() * dpr))
                            .adjusted(-1, -1, 1, 1)
                            .intersected(area);
      add(box, [=](int first, int last, const Run* skip) {
        static thread_local std::vector<uchar> kept;
        std::vector<uchar>& strengths = kept;
        for (int y = first; y <= last; ++y) {
          std::uint32_t* out = canvas.row(y);
          const Run hole = skip ? skip[y - first] : Run{};
          // The pixels of the row whose centres lie within the band.
          double lo = -1e300, hi = 1e300;
          Shape::narrow(lo, hi, ux, uy * (y + 0.5), a1, a2);
          Shape::narrow(lo, hi, vx, vy * (y + 0.5), smin, smax);
          if (lo > hi) continue;
          const int from = std::max(box.left(), int(std::ceil(std::max(lo, -1e9) - 0.5)));
          const int to = std::min(box.right(), int(std::floor(std::min(hi, 1e9) - 0.5)));
          // t runs from 0 at a1 to 1 at a2, by a fixed step per pixel.
          double t = (ux * (from + 0.5) + uy * (y + 0.5) - a1) / (a2 - a1);
          const double dt = ux / (a2 - a1);
          if (from > to) continue;
          // The strengths along the row first, then the tint.
          if (strengths.size() < std::size_t(to - from + 1)) strengths.resize(std::size_t(to - from + 1));
          uchar* k = strengths.data();
          for (int x = from; x <= to; ++x, t += dt) {
            const double alpha = t < 0.55 ? peak * t / 0.55 : peak * (1 - t) / 0.45;
            k[x - from] = uchar(std::clamp(alpha, 0.0, 1.0) * 255 + 0.5);
          }
          // Pixels covered later are left alone.
          for (int x = std::max(from, hole.left); x <= std::min(to, hole.right); ++x) k[x - from] = 0;
          blendTintRun(out + from, k, to - from + 1, 0xFFFFFFFFu);
        }
      });
    }
  }

  // 4. Shadow of the flipped free edge.
  addBlurred(planned[1].get());
  addBlurred(planned[2].get());

  // 5. The back of the sheet, then the next page's print mirrored on it.
  TexturedMesh::Prepared backPass;
  TexturedMesh::Prepared ghostPass;
  const bool opaquePaper = paper.alpha() == 255;
  QRect ghostBox;
  bool multiply = false;
  double opacity = 0;
  if (!backMesh.empty()) {
    const QRect box = TexturedMesh::pixelBounds(backMesh, area);
    if (!box.isEmpty() && !back.isNull()) {
      QRectF bounds;
      float minX = backMesh.front().x, maxX = minX, minY = backMesh.front().y, maxY = minY;
      for (const auto& vx : backMesh) {
        minX = std::min(minX, vx.x);
        maxX = std::max(maxX, vx.x);
        minY = std::min(minY, vx.y);
        maxY = std::max(maxY, vx.y);
      }
      bounds = QRectF(QPointF(minX / dpr, minY / dpr), QPointF(maxX / dpr + 0.001, maxY / dpr + 0.001))
                   .adjusted(-3, -3, 3, 3)
                   .intersected(f.page);
      if (!bounds.isEmpty())
        ghostBox = QRect(QPoint(int(std::floor(bounds.left() * dpr)), int(std::floor(bounds.top() * dpr))),
                         QPoint(int(std::ceil(bounds.right() * dpr)) - 1, int(std::ceil(bounds.bottom() * dpr)) - 1))
                       .intersected(area);
      multiply = paperLum >= 0.35;
      opacity = 0.052 + 0.018 * e;
      if (!ghostBox.isEmpty() && opaquePaper) {
        // The back is opaque paper: the print is mixed into it in place.
        TexturedMesh::Pass ghost;
        ghost.vertices = &ghostMesh;
        ghost.texture = &back;
        ghost.write = multiply ? TexturedMesh::Write::MultiplyMix : TexturedMesh::Write::ScreenMix;
        ghost.paint = paper.rgba();
        // The painter's constant alpha for this opacity.
        ghost.mix = (255 * int(std::lround(opacity * 256))) >> 8;
        ghostPass = TexturedMesh::Prepared(frame, ghost, ghostBox);
      }
    }
    if (ghostPass.isEmpty()) {
      TexturedMesh::Pass pass;
      pass.vertices = &backMesh;
      pass.blend = TexturedMesh::Blend::PaintOverColor;
      pass.paint = paper.rgba();
      backPass = TexturedMesh::Prepared(frame, pass, box);
    }
    // The mixed print writes every pixel of the back, paper included.
    const TexturedMesh::Prepared& backStep = ghostPass.isEmpty() ? backPass : ghostPass;
    if (!backStep.isEmpty() &&
        add(ghostPass.isEmpty() ? box : ghostBox,
            [&backStep](int first, int last, const Run*) { backStep.drawRows(first, last); }) &&
        backStep.hides()) {
      hidingStep = int(steps.size()) - 1;
      hiding = &backStep;
    }
  }
  if (!ghostBox.isEmpty() && !opaquePaper && (!direct || makeBuffer())) {
    // Through see-through paper the print is mixed with whatever lies
    // beneath, which only the painter holds: what is drawn so far goes
    // there first.
    run();
    const Canvas ghostCanvas{buffer.bits(), buffer.bytesPerLine()};
    for (int y = ghostBox.top(); y <= ghostBox.bottom(); ++y)
      std::fill_n(ghostCanvas.row(y) + ghostBox.left(), ghostBox.width(), 0u);
    TexturedMesh::Pass pass;
    pass.vertices = &ghostMesh;
    pass.texture = &back;
    pass.write = TexturedMesh::Write::Source;
    TexturedMesh::draw(buffer, pass, ghostBox);
    painter.save();
    painter.setCompositionMode(multiply ? QPainter::CompositionMode_Multiply : QPainter::CompositionMode_Screen);
    painter.setOpacity(opacity);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRectF target(ghostBox.left() / dpr, ghostBox.top() / dpr, ghostBox.width() / dpr, ghostBox.height() / dpr);
    painter.drawImage(target, buffer, QRectF(ghostBox));
    painter.restore();
  }

  // 6. Crease shade on the flat side of the fold.
  addBlurred(planned[3].get());

  // 7. The paper's thickness along the roll's outer edge: its shadow, then
  // a smooth line two pixels wide.
  if (const auto range = f.rangeInPage(x0 + halfTurn / 2, 1.5)) {
    const auto [smin, smax] = *range;
    addBlurred(planned[4].get());
    const QColor edge = darkPaper
                            ? over(withAlpha(QColor::fromRgba(ReaderColors::kCurlEdgeDark), 0.28 + 0.24 * e), paper)
                            : over(withAlpha(Qt::white, 0.4 + 0.28 * e), paper);
    const std::uint32_t colour = qPremultiply(edge.rgba());
    const double vx = g.v.x() / dpr;
    const double vy = g.v.y() / dpr;
    const double along = x0 + r;
    // Half the width and half a pixel, in target pixels, from the middle.
    const double reach = dpr + 0.5;
    const QRectF ends = QPolygonF({f.pt(smin - 1, along - 1.5), f.pt(smax + 1, along - 1.5),
                                   f.pt(smax + 1, along + 1.5), f.pt(smin - 1, along + 1.5)})
                            .boundingRect();
    const QRect box =
        coveredPixels(QRectF(ends.topLeft() * dpr, ends.bottomRight() * dpr)).adjusted(-1, -1, 1, 1).intersected(area);
    add(box, [=](int first, int last, const Run*) {
      for (int y = first; y <= last; ++y) {
        std::uint32_t* out = canvas.row(y);
        // Only pixels less than `reach` across from the line are touched:
        // the row's run of them, a pixel wider each side.
        double lo = -1e300, hi = 1e300;
        Shape::narrow(lo, hi, ux, uy * (y + 0.5) - along, -reach / dpr, reach / dpr);
        if (lo > hi) continue;
        const int from = std::max(box.left(), int(std::floor(std::max(lo, -1e9) - 0.5)) - 1);
        const int to = std::min(box.right(), int(std::ceil(std::min(hi, 1e9) - 0.5)) + 1);
        double a = ux * (from + 0.5) + uy * (y + 0.5);
        double s = vx * (from + 0.5) + vy * (y + 0.5);
        for (int x = from; x <= to; ++x, a += ux, s += vx) {
          // Distance to the line, or to its end past the round caps.
          const double beyond = s < smin ? smin - s : s > smax ? s - smax : 0;
          const double across = a - along;
          const double coverage =
              reach - (beyond > 0 ? std::sqrt(beyond * beyond + across * across) : std::abs(across)) * dpr;
          if (coverage <= 0) continue;
          if (coverage >= 1)
            blendOver(out[x], colour);
          else
            blendOver(out[x], byteMul(colour, std::uint32_t(coverage * 255 + 0.5)));
        }
      }
    });
  }

  // Everything still to draw.
  run();

  painter.restore();
}

}  // namespace maralen
