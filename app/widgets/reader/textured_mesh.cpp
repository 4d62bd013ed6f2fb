#include "widgets/reader/textured_mesh.h"

#include "utils/parallel_for.h"

#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace maralen {
namespace {

// Below this many pixels a band costs more in waking a thread than it
// saves.
constexpr qint64 kPixelsPerBand = 1024 * 1024;
constexpr int kMinRowsPerBand = 64;

// Texture points in 16.16 fixed point, already moved by half a texel so that
// texel centres fall on whole numbers.
constexpr int kFixShift = 16;
constexpr double kFixOne = 65536.0;

// Rounds half away from zero, as std::lround does, without the call.
inline int roundToInt(double value) {
  return int(value >= 0 ? value + 0.5 : value - 0.5);
}

inline int toFixed(double value) {
  return roundToInt(value * kFixOne);
}

struct Setup {
  // Edge functions a*x + b*y + c, oriented so that the inside is >= 0, with
  // 1/a for the crossing of a row.
  float ea[3], eb[3], ec[3], inverseA[3];
  // Attribute planes: value at (x, y) = base + dx * x + dy * y.
  float base[6], dx[6], dy[6];
  // Steps from one pixel to the next along a row, in 16.16 fixed point.
  int step[6];
  int top, bottom;  // pixel rows
  bool constantColor;
  // Every vertex's premultiplied colour is a grey with its own alpha (a
  // white that fades): the four channels' planes are one and the same.
  bool greyColor;
  // Every vertex's colour is an opaque grey (a shade): the three colour
  // channels' planes are one and the same, the alpha's is 255.
  bool opaqueGrey;
};

std::uint32_t premultiplied(QRgb c) {
  return qPremultiply(c);
}

bool setUp(const TexturedMesh::Vertex* v, Setup& out, const QRect& clip) {
  const float area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
  if (!(std::abs(area) > 1e-6f)) return false;
  const float sign = area > 0 ? 1.f : -1.f;
  for (int i = 0; i < 3; ++i) {
    const TexturedMesh::Vertex& a = v[i];
    const TexturedMesh::Vertex& b = v[(i + 1) % 3];
    // Cross product of (b - a) and (p - a), positive inside for the winding.
    out.ea[i] = -(b.y - a.y) * sign;
    out.eb[i] = (b.x - a.x) * sign;
    out.ec[i] = -(out.ea[i] * a.x + out.eb[i] * a.y);
    out.inverseA[i] = std::abs(out.ea[i]) > 1e-9f ? 1.f / out.ea[i] : 0.f;
  }
  const float minY = std::min({v[0].y, v[1].y, v[2].y});
  const float maxY = std::max({v[0].y, v[1].y, v[2].y});
  out.top = std::max(clip.top(), int(std::floor(minY - 0.5f)));
  out.bottom = std::min(clip.bottom(), int(std::ceil(maxY - 0.5f)));
  if (out.top > out.bottom) return false;

  float values[3][6];
  for (int i = 0; i < 3; ++i) {
    const QRgb c = premultiplied(v[i].color);
    values[i][0] = v[i].s;
    values[i][1] = v[i].t;
    values[i][2] = float(qRed(c));
    values[i][3] = float(qGreen(c));
    values[i][4] = float(qBlue(c));
    values[i][5] = float(qAlpha(c));
  }
  const float x1 = v[1].x - v[0].x, y1 = v[1].y - v[0].y;
  const float x2 = v[2].x - v[0].x, y2 = v[2].y - v[0].y;
  for (int k = 0; k < 6; ++k) {
    const float f1 = values[1][k] - values[0][k];
    const float f2 = values[2][k] - values[0][k];
    out.dx[k] = (f1 * y2 - f2 * y1) / area;
    out.dy[k] = (f2 * x1 - f1 * x2) / area;
    out.base[k] = values[0][k] - out.dx[k] * v[0].x - out.dy[k] * v[0].y;
  }
  out.constantColor = v[0].color == v[1].color && v[1].color == v[2].color;
  out.greyColor = true;
  for (int i = 0; i < 3; ++i) {
    const QRgb c = premultiplied(v[i].color);
    out.greyColor = out.greyColor && qRed(c) == qAlpha(c) && qGreen(c) == qAlpha(c) && qBlue(c) == qAlpha(c);
  }
  out.opaqueGrey = true;
  for (int i = 0; i < 3; ++i) {
    const QRgb c = v[i].color;
    out.opaqueGrey = out.opaqueGrey && qAlpha(c) == 255 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
  }
  for (int k = 0; k < 6; ++k) out.step[k] = out.constantColor && k >= 2 ? 0 : toFixed(double(out.dx[k]));
  return true;
}

// Weights of the bilinear filter are 1/256 steps, rounded to the nearest:
// a point is split into its texel and its weight once, then sampled.
inline std::uint32_t lerpPixel(std::uint32_t a, std::uint32_t b, std::uint32_t f) {
  // Two channels at a time in 8.8 fixed point.
  const std::uint32_t rb = (((a & 0x00FF00FF) * (256 - f) + (b & 0x00FF00FF) * f) >> 8) & 0x00FF00FF;
  const std::uint32_t ag = ((((a >> 8) & 0x00FF00FF) * (256 - f) + ((b >> 8) & 0x00FF00FF) * f)) & 0xFF00FF00;
  return rb | ag;
}

struct Texture {
  const uchar* bits = nullptr;
  qsizetype stride = 0;
  int w = 0;
  int h = 0;
};

// Bilinear with the edges clamped; `fs`, `ft` from fixedPoint().
inline std::uint32_t sampleClamped(const Texture& tex, int fs, int ft) {
  const int x0 = fs >> kFixShift;
  const int y0 = ft >> kFixShift;
  const std::uint32_t fx = std::uint32_t(fs >> 8) & 0xFF;
  const std::uint32_t fy = std::uint32_t(ft >> 8) & 0xFF;
  const int xa = std::clamp(x0, 0, tex.w - 1);
  const int xb = std::clamp(x0 + 1, 0, tex.w - 1);
  const int ya = std::clamp(y0, 0, tex.h - 1);
  const int yb = std::clamp(y0 + 1, 0, tex.h - 1);
  const auto* rowA = reinterpret_cast<const std::uint32_t*>(tex.bits + ya * tex.stride);
  const auto* rowB = reinterpret_cast<const std::uint32_t*>(tex.bits + yb * tex.stride);
  if ((fx | fy) == 0) return rowA[xa];
  return lerpPixel(lerpPixel(rowA[xa], rowA[xb], fx), lerpPixel(rowB[xa], rowB[xb], fx), fy);
}

// The same away from the edges, where no clamp is needed.
inline std::uint32_t sampleInside(const Texture& tex, int fs, int ft) {
  const int x0 = fs >> kFixShift;
  const int y0 = ft >> kFixShift;
  const std::uint32_t fx = std::uint32_t(fs >> 8) & 0xFF;
  const std::uint32_t fy = std::uint32_t(ft >> 8) & 0xFF;
  const uchar* at = tex.bits + y0 * tex.stride + x0 * 4;
#if defined(__SSE2__)
  // The four channels of both texel pairs at once, 16 bits each: across
  // first, then down, each step truncated as lerpPixel() does.
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
  const __m128i bottom = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + tex.stride));
  const __m128i pairs = _mm_unpacklo_epi32(top, bottom);  // top left, bottom left, top right, bottom right
  const __m128i left = _mm_unpacklo_epi8(pairs, zero);
  const __m128i right = _mm_unpackhi_epi8(pairs, zero);
  const __m128i across = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(left, _mm_set1_epi16(short(256 - fx))),
                                                      _mm_mullo_epi16(right, _mm_set1_epi16(short(fx)))),
                                        8);
  const short up = short(256 - fy), down = short(fy);
  const __m128i weighted = _mm_mullo_epi16(across, _mm_set_epi16(down, down, down, down, up, up, up, up));
  const __m128i sum = _mm_srli_epi16(_mm_add_epi16(weighted, _mm_srli_si128(weighted, 8)), 8);
  return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
#else
  const auto* rowA = reinterpret_cast<const std::uint32_t*>(at);
  const auto* rowB = reinterpret_cast<const std::uint32_t*>(at + tex.stride);
  if ((fx | fy) == 0) return rowA[0];
  return lerpPixel(lerpPixel(rowA[0], rowA[1], fx), lerpPixel(rowB[0], rowB[1], fx), fy);
#endif
}

// A texture point in fixed point, less half a texel and rounded to the
// filter's 1/256 steps.
inline int fixedPoint(float value) {
  return toFixed(double(value)) - (1 << (kFixShift - 1)) + (1 << 7);
}

inline int clamp255(float value) {
  return value <= 0.f ? 0 : value >= 255.f ? 255 : int(value + 0.5f);
}

inline int clampFixed255(int value) {
  return value <= 0 ? 0 : value >= (255 << kFixShift) ? 255 : (value + (1 << (kFixShift - 1))) >> kFixShift;
}

inline std::uint32_t mul(std::uint32_t c, int m) {
  return (c * std::uint32_t(m) + 255) >> 8;
}

// mul() on all four channels by one factor.
inline std::uint32_t mulAll(std::uint32_t c, std::uint32_t m) {
  const std::uint32_t rb = (((c & 0x00FF00FF) * m + 0x00FF00FF) >> 8) & 0x00FF00FF;
  const std::uint32_t ag = ((((c >> 8) & 0x00FF00FF) * m + 0x00FF00FF)) & 0xFF00FF00;
  return rb | ag;
}

inline std::uint32_t div255(std::uint32_t x) {
  return (x + (x >> 8) + 0x80) >> 8;
}

// `src` blended onto `dst` by multiply or screen, then `mix`/255 of that
// over `dst`.
template <bool Multiply>
inline std::uint32_t mixPixel(std::uint32_t dst, std::uint32_t src, std::uint32_t mix) {
  const std::uint32_t da = dst >> 24;
  const std::uint32_t sa = src >> 24;
  std::uint32_t out = (sa + da - div255(sa * da)) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t d = (dst >> shift) & 0xFF;
    const std::uint32_t s = (src >> shift) & 0xFF;
    const std::uint32_t c = Multiply ? div255(s * d + s * (255 - da) + d * (255 - sa)) : s + d - div255(s * d);
    out |= c << shift;
  }
  auto lerp = [mix](std::uint32_t x, std::uint32_t y) {
    std::uint32_t t = (x & 0x00FF00FF) * mix + (y & 0x00FF00FF) * (255 - mix);
    t = ((t + ((t >> 8) & 0x00FF00FF) + 0x00800080) >> 8) & 0x00FF00FF;
    std::uint32_t u = ((x >> 8) & 0x00FF00FF) * mix + ((y >> 8) & 0x00FF00FF) * (255 - mix);
    u = (u + ((u >> 8) & 0x00FF00FF) + 0x00800080) & 0xFF00FF00;
    return t | u;
  };
  return lerp(out, dst);
}

struct Writer {
  std::uint32_t mix;
  std::uint32_t paint;  // premultiplied
  // With an opaque paint a mix depends on one number per channel: the
  // results for each, worked out once (see mixTables()).
  const std::uint8_t (*table)[256] = nullptr;
};

// Multiply onto an opaque paint d gives div255(d * (s + 255 - sa)) per
// channel, and screen s + d - div255(s * d): the mixed channel is a table
// look-up, by s + 255 - sa or by s.
template <bool Multiply>
void mixTables(std::uint32_t paint, std::uint32_t mix, std::uint8_t (*table)[256]) {
  for (int k = 0; k < 256; ++k) {
    // An opaque grey source of k in every channel gives k for each index.
    const std::uint32_t v = std::uint32_t(k);
    const std::uint32_t src = 0xFF000000u | v | v << 8 | v << 16;
    const std::uint32_t out = mixPixel<Multiply>(paint, src, mix);
    table[0][k] = std::uint8_t(out >> 16);
    table[1][k] = std::uint8_t(out >> 8);
    table[2][k] = std::uint8_t(out);
  }
}

template <bool Multiply>
inline std::uint32_t mixByTable(std::uint32_t src, const std::uint8_t (*table)[256]) {
  const std::uint32_t sa = src >> 24;
  const std::uint32_t bias = Multiply ? 255 - sa : 0;
  return 0xFF000000u | std::uint32_t(table[0][((src >> 16) & 0xFF) + bias]) << 16 |
         std::uint32_t(table[1][((src >> 8) & 0xFF) + bias]) << 8 | table[2][(src & 0xFF) + bias];
}

// A mix onto a paint that is not opaque, worked out in full; kept out of
// line, so that the look-up above stays small enough to inline.
template <bool Multiply>
[[gnu::noinline]] std::uint32_t mixInFull(std::uint32_t src, const Writer& how) {
  return src ? mixPixel<Multiply>(how.paint, src, how.mix) : how.paint;
}

template <TexturedMesh::Write W>
inline void writePixel(std::uint32_t& dst, std::uint32_t src, const Writer& how) {
  if constexpr (W == TexturedMesh::Write::MultiplyMix) {
    dst = how.table ? mixByTable<true>(src, how.table) : mixInFull<true>(src, how);
  } else if constexpr (W == TexturedMesh::Write::ScreenMix) {
    dst = how.table ? mixByTable<false>(src, how.table) : mixInFull<false>(src, how);
  } else if constexpr (W == TexturedMesh::Write::Source) {
    dst = src;
  } else {
    const std::uint32_t alpha = src >> 24;
    if (alpha == 255) {
      dst = src;
      return;
    }
    if (alpha == 0) return;
    const std::uint32_t inv = 255 - alpha;
    const std::uint32_t d = dst;
    const std::uint32_t rb = ((((d & 0x00FF00FF) * inv) + 0x00800080) >> 8) & 0x00FF00FF;
    const std::uint32_t ag = ((((d >> 8) & 0x00FF00FF) * inv) + 0x00800080) & 0xFF00FF00;
    dst = src + (rb | ag);
  }
}

#if defined(__SSE2__)
// Per pixel lanes: [p0 p0 p0 p0 p1 p1 p1 p1] and [p2 ... p3 ...] from four
// 32-bit values.
inline void spreadFour(__m128i four, __m128i& low, __m128i& high) {
  const __m128i words = _mm_packs_epi32(four, four);
  const __m128i pairs = _mm_unpacklo_epi16(words, words);
  low = _mm_unpacklo_epi32(pairs, pairs);
  high = _mm_unpackhi_epi32(pairs, pairs);
}

// The samples of two pixels whose texels start at `a` and `b`, as
// sampleInside() gives them, in 16-bit lanes; `fx` and `fy` hold each
// pixel's fractions as spreadFour() lays them out.
inline __m128i sampleTwoInside(const uchar* a, const uchar* b, qsizetype stride, __m128i fx, __m128i fy) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i w256 = _mm_set1_epi16(256);
  const __m128i top = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
  const __m128i bottom = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + stride)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + stride)));
  const __m128i ifx = _mm_sub_epi16(w256, fx);
  const __m128i up = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), ifx),
                                                  _mm_mullo_epi16(_mm_unpackhi_epi8(top, zero), fx)),
                                    8);
  const __m128i down = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(bottom, zero), ifx),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(bottom, zero), fx)),
                                      8);
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(up, _mm_sub_epi16(w256, fy)), _mm_mullo_epi16(down, fy)), 8);
}

// Four pixels of a mix onto an opaque paint, four lanes of 16 bits a pixel:
// the samples as sampleInside() gives them, times a grey of `a` as mulAll()
// does and mixed as the tables of mixTables() would, in the same sums and
// the same rounding steps. Returns how many pixels were written, a multiple
// of four; the caller does the rest.
template <bool Multiply, bool InRange>
int mixRunFour(std::uint32_t* row, int n, int fs, int ft, int ds, int dt, int alpha, int alphaStep, const Texture& tex,
               const Writer& how) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  const __m128i w255 = _mm_set1_epi16(255);
  const __m128i half = _mm_set1_epi16(0x80);
  const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
  const __m128i paint = _mm_unpacklo_epi8(_mm_set1_epi32(int(how.paint)), zero);
  const __m128i mix = _mm_set1_epi16(short(how.mix));
  const __m128i paintRest = _mm_mullo_epi16(paint, _mm_set1_epi16(short(255 - how.mix)));
  auto div255 = [&](__m128i x) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), half), 8);
  };
  constexpr int kHalf = 1 << (kFixShift - 1);
  // The steps to the four pixels, in 32 bits.
  const __m128i dsRamp = _mm_set_epi32(3 * ds, 2 * ds, ds, 0);
  const __m128i dtRamp = _mm_set_epi32(3 * dt, 2 * dt, dt, 0);
  const qsizetype stride = tex.stride;
  bool haveLast = false;
  std::uint32_t lastTexel = 0;
  __m128i lastOut = zero;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_add_epi32(_mm_set1_epi32(fs), dsRamp);
    const __m128i tv = _mm_add_epi32(_mm_set1_epi32(ft), dtRamp);
    __m128i fx01, fx23, fy01, fy23;
    spreadFour(_mm_and_si128(_mm_srli_epi32(sv, 8), byteMask), fx01, fx23);
    spreadFour(_mm_and_si128(_mm_srli_epi32(tv, 8), byteMask), fy01, fy23);
    const uchar* at[4];
    for (int k = 0; k < 4; ++k)
      at[k] = tex.bits + ((ft + k * dt) >> kFixShift) * stride + ((fs + k * ds) >> kFixShift) * 4;
    // The rows below, which the next rows of the target read: asked for
    // ahead, as a run of a row may be too short for the processor to see
    // the pattern.
    _mm_prefetch(reinterpret_cast<const char*>(at[0] + 2 * stride), _MM_HINT_T0);
    // Where the texels of all four pixels are one colour (blank paper) at
    // one grey, the four pixels are what that colour gives: worked out once
    // for a run of them.
    bool uniform = false;
    std::uint32_t texel = 0;
    if (alphaStep == 0) {
      auto load = [](const uchar* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
      std::memcpy(&texel, at[0], 4);
      const __m128i ref = _mm_set1_epi32(int(texel));
      const __m128i top = _mm_and_si128(_mm_cmpeq_epi32(_mm_unpacklo_epi64(load(at[0]), load(at[1])), ref),
                                        _mm_cmpeq_epi32(_mm_unpacklo_epi64(load(at[2]), load(at[3])), ref));
      const __m128i bottom =
          _mm_and_si128(_mm_cmpeq_epi32(_mm_unpacklo_epi64(load(at[0] + stride), load(at[1] + stride)), ref),
                        _mm_cmpeq_epi32(_mm_unpacklo_epi64(load(at[2] + stride), load(at[3] + stride)), ref));
      uniform = _mm_movemask_epi8(_mm_and_si128(top, bottom)) == 0xFFFF;
      if (uniform && haveLast && texel == lastTexel) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), lastOut);
        fs += 4 * ds;
        ft += 4 * dt;
        continue;
      }
    }
    __m128i s01 = sampleTwoInside(at[0], at[1], stride, fx01, fy01);
    __m128i s23 = sampleTwoInside(at[2], at[3], stride, fx23, fy23);
    // The grey of each pixel.
    int a[4];
    for (int k = 0; k < 4; ++k) {
      const int value = alpha + k * alphaStep;
      a[k] = InRange ? (value + kHalf) >> kFixShift : clampFixed255(value);
    }
    __m128i a01, a23;
    spreadFour(_mm_set_epi32(a[3], a[2], a[1], a[0]), a01, a23);
    auto mixed = [&](__m128i sample, __m128i grey) {
      // mulAll(): (c * a + 255) >> 8.
      const __m128i src = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(sample, grey), w255), 8);
      __m128i c;
      if constexpr (Multiply) {
        const __m128i sa =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        const __m128i k = _mm_sub_epi16(_mm_add_epi16(src, w255), sa);
        c = div255(_mm_mullo_epi16(k, paint));
      } else {
        c = _mm_sub_epi16(_mm_add_epi16(src, paint), div255(_mm_mullo_epi16(src, paint)));
      }
      return div255(_mm_add_epi16(_mm_mullo_epi16(c, mix), paintRest));
    };
    const __m128i out = _mm_or_si128(_mm_packus_epi16(mixed(s01, a01), mixed(s23, a23)), opaque);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), out);
    if (uniform) {
      haveLast = true;
      lastTexel = texel;
      lastOut = out;
    }
    fs += 4 * ds;
    ft += 4 * dt;
    alpha += 4 * alphaStep;
  }
  return i;
}

// Four pixels of the texture times an opaque grey, drawn source-over: the
// samples as sampleInside() gives them, each colour channel times the grey
// as mul() does and the alpha kept (mul() by 255 keeps it), then written as
// writePixel() writes them. Returns how many pixels were written, a
// multiple of four; the caller does the rest.
template <bool InRange>
int shadeRunFour(std::uint32_t* row, int n, int fs, int ft, int ds, int dt, int grey, int greyStep,
                 const Texture& tex) {
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  const __m128i w255 = _mm_set1_epi16(255);
  const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
  // The grey in the three colour lanes, 255 in the alpha's.
  const __m128i alphaLanes = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
  const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  constexpr int kHalf = 1 << (kFixShift - 1);
  const __m128i dsRamp = _mm_set_epi32(3 * ds, 2 * ds, ds, 0);
  const __m128i dtRamp = _mm_set_epi32(3 * dt, 2 * dt, dt, 0);
  const qsizetype stride = tex.stride;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_add_epi32(_mm_set1_epi32(fs), dsRamp);
    const __m128i tv = _mm_add_epi32(_mm_set1_epi32(ft), dtRamp);
    __m128i fx01, fx23, fy01, fy23;
    spreadFour(_mm_and_si128(_mm_srli_epi32(sv, 8), byteMask), fx01, fx23);
    spreadFour(_mm_and_si128(_mm_srli_epi32(tv, 8), byteMask), fy01, fy23);
    const uchar* at[4];
    for (int k = 0; k < 4; ++k)
      at[k] = tex.bits + ((ft + k * dt) >> kFixShift) * stride + ((fs + k * ds) >> kFixShift) * 4;
    const __m128i s01 = sampleTwoInside(at[0], at[1], stride, fx01, fy01);
    const __m128i s23 = sampleTwoInside(at[2], at[3], stride, fx23, fy23);
    int g[4];
    for (int k = 0; k < 4; ++k) {
      const int value = grey + k * greyStep;
      g[k] = InRange ? (value + kHalf) >> kFixShift : clampFixed255(value);
    }
    __m128i g01, g23;
    spreadFour(_mm_set_epi32(g[3], g[2], g[1], g[0]), g01, g23);
    // mul(): (c * m + 255) >> 8, by the grey or by 255.
    auto shaded = [&](__m128i sample, __m128i m) {
      const __m128i factor = _mm_or_si128(_mm_and_si128(m, colourLanes), alphaLanes);
      return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(sample, factor), w255), 8);
    };
    const __m128i src = _mm_packus_epi16(shaded(s01, g01), shaded(s23, g23));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(src, opaque), opaque)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), src);
    } else {
      alignas(16) std::uint32_t four[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(four), src);
      for (int k = 0; k < 4; ++k) writePixel<TexturedMesh::Write::SourceOver>(row[i + k], four[k], Writer{});
    }
    fs += 4 * ds;
    ft += 4 * dt;
    grey += 4 * greyStep;
  }
  return i;
}
#endif

// The texture times the colours from `from` to `to`, with the texture
// points and the colours (16.16 fixed point) of the first pixel; whether the
// colours stay within range and the samples away from the edges is known
// for the whole run.
template <TexturedMesh::Write W, bool Constant, bool InRange, bool Inside, bool Grey = false, bool Shade = false>
void texturedRun(std::uint32_t* row, int from, int to, int fs, int ft, int ds, int dt, int* colour,
                 const int* colourStep, const Texture& tex, const Writer& how) {
  constexpr int kHalf = 1 << (kFixShift - 1);
  auto channels = [colour](int& a, int& r, int& g, int& b) {
    if constexpr (InRange) {
      a = (colour[3] + kHalf) >> kFixShift;
      r = (colour[0] + kHalf) >> kFixShift;
      g = (colour[1] + kHalf) >> kFixShift;
      b = (colour[2] + kHalf) >> kFixShift;
    } else {
      a = clampFixed255(colour[3]);
      r = std::min(a, clampFixed255(colour[0]));
      g = std::min(a, clampFixed255(colour[1]));
      b = std::min(a, clampFixed255(colour[2]));
    }
  };
  auto sample = [&tex](int s, int t) { return Inside ? sampleInside(tex, s, t) : sampleClamped(tex, s, t); };
#if defined(__SSE2__)
  // A mix onto an opaque paint of a grey times the texture, four pixels at
  // a time.
  if constexpr (Inside && (W == TexturedMesh::Write::MultiplyMix || W == TexturedMesh::Write::ScreenMix) &&
                (Constant || Grey)) {
    bool grey = how.table != nullptr;
    if constexpr (Constant) {
      int a, r, g, b;
      channels(a, r, g, b);
      grey = grey && a == r && a == g && a == b;
    }
    if (grey) {
      const int done = mixRunFour<W == TexturedMesh::Write::MultiplyMix, InRange>(
          row + from, to - from + 1, fs, ft, ds, dt, colour[3], Constant ? 0 : colourStep[3], tex, how);
      from += done;
      fs += ds * done;
      ft += dt * done;
      if constexpr (!Constant) colour[3] += colourStep[3] * done;
    }
  }
  // An opaque shade of grey times the texture, drawn over, four pixels at a
  // time.
  if constexpr (Inside && W == TexturedMesh::Write::SourceOver && Shade) {
    const int done = shadeRunFour<InRange>(row + from, to - from + 1, fs, ft, ds, dt, colour[0], colourStep[0], tex);
    from += done;
    fs += ds * done;
    ft += dt * done;
    for (int k = 0; k < 4; ++k) colour[k] += colourStep[k] * done;
  }
#endif
  auto modulate = [](std::uint32_t texel, int a, int r, int g, int b) {
    if ((a & r & g & b) == 255) return texel;
    if (a == r && a == g && a == b) return mulAll(texel, std::uint32_t(a));
    return (mul(texel >> 24, a) << 24) | (mul((texel >> 16) & 0xFF, r) << 16) | (mul((texel >> 8) & 0xFF, g) << 8) |
           mul(texel & 0xFF, b);
  };
  if constexpr (Constant) {
    // One colour for the run: the kind of modulation is known up front.
    int a, r, g, b;
    channels(a, r, g, b);
    if ((a & r & g & b) == 255) {
      for (int x = from; x <= to; ++x, fs += ds, ft += dt) writePixel<W>(row[x], sample(fs, ft), how);
    } else if (a == r && a == g && a == b) {
      for (int x = from; x <= to; ++x, fs += ds, ft += dt)
        writePixel<W>(row[x], mulAll(sample(fs, ft), std::uint32_t(a)), how);
    } else {
      for (int x = from; x <= to; ++x, fs += ds, ft += dt)
        writePixel<W>(row[x], modulate(sample(fs, ft), a, r, g, b), how);
    }
  } else if constexpr (Grey) {
    // The four channels are the alpha's, which alone steps on.
    for (int x = from; x <= to; ++x, fs += ds, ft += dt) {
      const int a = InRange ? (colour[3] + kHalf) >> kFixShift : clampFixed255(colour[3]);
      const std::uint32_t texel = sample(fs, ft);
      writePixel<W>(row[x], a == 255 ? texel : mulAll(texel, std::uint32_t(a)), how);
      colour[3] += colourStep[3];
    }
  } else {
    for (int x = from; x <= to; ++x, fs += ds, ft += dt) {
      int a, r, g, b;
      channels(a, r, g, b);
      writePixel<W>(row[x], modulate(sample(fs, ft), a, r, g, b), how);
      for (int k = 0; k < 4; ++k) colour[k] += colourStep[k];
    }
  }
}

// Pixels from..to of a span, with the points and colours of the first.
template <TexturedMesh::Write W, bool Constant>
inline void dispatchRun(std::uint32_t* row, int from, int to, int fs, int ft, int ds, int dt, int* colour,
                        const int* colourStep, const Texture& tex, const Writer& how, const Setup& tri, bool inRange,
                        bool inside) {
  if constexpr (!Constant && W == TexturedMesh::Write::SourceOver) {
    if (tri.opaqueGrey && inside) {
      if (inRange)
        texturedRun<W, false, true, true, false, true>(row, from, to, fs, ft, ds, dt, colour, colourStep, tex, how);
      else
        texturedRun<W, false, false, true, false, true>(row, from, to, fs, ft, ds, dt, colour, colourStep, tex, how);
      return;
    }
  }
  if constexpr (!Constant) {
    if (tri.greyColor) {
      if (inRange && inside)
        texturedRun<W, false, true, true, true>(row, from, to, fs, ft, ds, dt, colour, colourStep, tex, how);
      else if (inRange)
        texturedRun<W, false, true, false, true>(row, from, to, fs, ft, ds, dt, colour, colourStep, tex, how);
      else if (inside)
        texturedRun<W, false, false, true, true>(row, from, to, fs, ft, ds, dt, colour, colourStep, tex, how);
      else
        texturedRun<W, false, false, false, true>(row, from, to, fs, ft, ds, dt, colour, colourStep, tex, how);
      return;
    }
  }
  if (inRange) {
    if (inside)
      texturedRun<W, Constant, true, true>(row, from, to, fs, ft, ds, dt, colour, colourStep, tex, how);
    else
      texturedRun<W, Constant, true, false>(row, from, to, fs, ft, ds, dt, colour, colourStep, tex, how);
  } else {
    if (inside)
      texturedRun<W, Constant, false, true>(row, from, to, fs, ft, ds, dt, colour, colourStep, tex, how);
    else
      texturedRun<W, Constant, false, false>(row, from, to, fs, ft, ds, dt, colour, colourStep, tex, how);
  }
}

// One span of a textured pass, x0..x1, the texture times the colours: the
// pixels from..to of it are written.
template <TexturedMesh::Write W, bool Constant>
void texturedSpan(std::uint32_t* row, int x0, int x1, int from, int to, const Texture& tex, const float* attr,
                  const Setup& tri, const Writer& how) {
  int fs = fixedPoint(attr[0]);
  int ft = fixedPoint(attr[1]);
  const int ds = tri.step[0];
  const int dt = tri.step[1];
  int colour[4];
  for (int k = 0; k < 4; ++k) colour[k] = toFixed(double(attr[2 + k]));
  const int n = x1 - x0;
  // A colour that stays within 0..255 and within its alpha at both ends
  // does so all along the span: no clamping per pixel.
  bool inRange = true;
  for (int k = 0; k < 4 && inRange; ++k) {
    const long long last = colour[k] + (long long)tri.step[2 + k] * n;
    inRange = colour[k] >= 0 && last >= 0 && colour[k] <= (255 << kFixShift) && last <= (255 << kFixShift);
  }
  for (int k = 0; k < 3 && inRange; ++k) {
    const long long last = colour[k] + (long long)tri.step[2 + k] * n;
    const long long lastA = colour[3] + (long long)tri.step[5] * n;
    // Rounded alike, a channel at or below the alpha stays so.
    inRange = colour[k] <= colour[3] && last <= lastA;
  }
  // The pixels of from..to whose samples lie away from the texture's edges:
  // the points step evenly, so they form one run, and only the pixels
  // before and after it need their samples clamped.
  const int count = to - from + 1;
  const long long s0 = fs + (long long)ds * (from - x0);
  const long long t0 = ft + (long long)dt * (from - x0);
  long long insideFrom = 0, insideTo = count - 1;
  const long long maxS = (long long)(tex.w - 1) << kFixShift;
  const long long maxT = (long long)(tex.h - 1) << kFixShift;
  const long long s1 = s0 + (long long)ds * (count - 1);
  const long long t1 = t0 + (long long)dt * (count - 1);
  const bool allInside =
      std::min(s0, s1) >= 0 && std::max(s0, s1) < maxS && std::min(t0, t1) >= 0 && std::max(t0, t1) < maxT;
  auto narrow = [&](long long v, long long d, long long max) {
    // 0 <= v + d * i < max.
    auto floorDiv = [](long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    auto ceilDiv = [](long long a, long long b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); };
    if (d == 0) {
      if (v < 0 || v >= max) insideTo = -1;
    } else if (d > 0) {
      insideFrom = std::max(insideFrom, ceilDiv(-v, d));
      insideTo = std::min(insideTo, floorDiv(max - 1 - v, d));
    } else {
      insideFrom = std::max(insideFrom, ceilDiv(v - max + 1, -d));
      insideTo = std::min(insideTo, floorDiv(v, -d));
    }
  };
  if (!allInside) {
    narrow(s0, ds, maxS);
    narrow(t0, dt, maxT);
  }
  const int* colourStep = tri.step + 2;
  // Pixels a..b, their points and colours stepped on from x0.
  auto run = [&](bool inside, int a, int b) {
    if (a > b) return;
    const int fsA = fs + ds * (a - x0);
    const int ftA = ft + dt * (a - x0);
    int c[4];
    for (int k = 0; k < 4; ++k) c[k] = Constant ? colour[k] : colour[k] + tri.step[2 + k] * (a - x0);
    dispatchRun<W, Constant>(row, a, b, fsA, ftA, ds, dt, c, colourStep, tex, how, tri, inRange, inside);
  };
  if (insideFrom > insideTo) {
    run(false, from, to);
    return;
  }
  run(false, from, from + int(insideFrom) - 1);
  run(true, from + int(insideFrom), from + int(insideTo));
  run(false, from + int(insideTo) + 1, to);
}

// A span of colours alone, with the paint over them or not; the pixels
// skipLeft..skipRight are left as they are.
template <TexturedMesh::Write W>
void colourSpan(std::uint32_t* row, int x0, int x1, int skipLeft, int skipRight, float* attr, const Setup& tri,
                bool paintOver, std::uint32_t paint, const Writer& how) {
  const int paintAlpha = int(paint >> 24);
  for (int x = x0; x <= x1; ++x) {
    if (x >= skipLeft && x <= skipRight) {
      // The colours step on alike, so that the pixels after come out the
      // same.
      for (int k = 2; k < 6; ++k) attr[k] += tri.dx[k];
      continue;
    }
    const int a = clamp255(attr[5]);
    const int r = std::min(a, clamp255(attr[2]));
    const int g = std::min(a, clamp255(attr[3]));
    const int b = std::min(a, clamp255(attr[4]));
    std::uint32_t out;
    if (paintOver) {
      const int inv = 255 - paintAlpha;
      out = (std::uint32_t(qAlpha(paint) + mul(std::uint32_t(a), inv)) << 24) |
            (std::uint32_t(qRed(paint) + mul(std::uint32_t(r), inv)) << 16) |
            (std::uint32_t(qGreen(paint) + mul(std::uint32_t(g), inv)) << 8) |
            std::uint32_t(qBlue(paint) + mul(std::uint32_t(b), inv));
    } else {
      out = (std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
    }
    writePixel<W>(row[x], out, how);
    for (int k = 2; k < 6; ++k) attr[k] += tri.dx[k];
  }
}

// Set-up memory of passes drawn before, for the next: fresh memory costs
// more to map than to fill, frame after frame.
std::vector<std::vector<Setup>>& spareSetups() {
  static thread_local std::vector<std::vector<Setup>> spare;
  return spare;
}

std::vector<Setup> takeSetups() {
  auto& spare = spareSetups();
  if (spare.empty()) return {};
  std::vector<Setup> setups = std::move(spare.back());
  spare.pop_back();
  setups.clear();
  return setups;
}

void keepSetups(std::vector<Setup>&& setups) {
  auto& spare = spareSetups();
  if (spare.size() < 8 && setups.capacity() > 0) spare.push_back(std::move(setups));
}

}  // namespace

struct TexturedMesh::Prepared::Data {
  ~Data() { keepSetups(std::move(setups)); }
  std::vector<Setup> setups;
  // Each triangle's first and last rows.
  std::vector<std::pair<int, int>> rowSpans;
  QRect area;
  uchar* bits = nullptr;
  qsizetype stride = 0;
  Texture tex;
  bool textured = false;
  bool paintOver = false;
  std::uint32_t paint = 0;  // premultiplied
  Write write = Write::SourceOver;
  Writer how{};
  std::uint8_t table[3][256];
  int top = 0;
  int bottom = -1;
  bool fillsPaint() const { return !textured && paintOver && (paint >> 24) == 255; }

  // `skip` as in drawRows(); with `mask`, the pixels written are marked in
  // it, `words` 64-bit words a row from firstRow on.
  template <Write W>
  void rows(int firstRow, int lastRow, const Run* skip, std::uint64_t* mask, int words) const;
  void dispatch(int firstRow, int lastRow, const Run* skip, std::uint64_t* mask, int words) const;
};

namespace {

// Marks bits from..to of a row's mask.
void markRun(std::uint64_t* mask, int from, int to) {
  int first = from >> 6;
  const int last = to >> 6;
  const std::uint64_t head = ~std::uint64_t(0) << (from & 63);
  const std::uint64_t tail = ~std::uint64_t(0) >> (63 - (to & 63));
  if (first == last) {
    mask[first] |= head & tail;
    return;
  }
  mask[first++] |= head;
  for (; first < last; ++first) mask[first] = ~std::uint64_t(0);
  mask[last] |= tail;
}

// The longest run of marked bits in a row's mask.
TexturedMesh::Run longestRun(const std::uint64_t* mask, int words) {
  TexturedMesh::Run best;
  int start = -1;
  auto close = [&](int end) {
    if (start >= 0 && end - 1 - start > best.right - best.left) best = {start, end - 1};
    start = -1;
  };
  for (int i = 0; i < words; ++i) {
    const std::uint64_t word = mask[i];
    if (word == ~std::uint64_t(0)) {
      if (start < 0) start = i * 64;
      continue;
    }
    if (word == 0) {
      close(i * 64);
      continue;
    }
    for (int b = 0; b < 64; ++b) {
      if (word >> b & 1) {
        if (start < 0) start = i * 64 + b;
      } else {
        close(i * 64 + b);
      }
    }
  }
  close(words * 64);
  return best;
}

}  // namespace

template <TexturedMesh::Write W>
void TexturedMesh::Prepared::Data::rows(int firstRow, int lastRow, const Run* skip, std::uint64_t* mask,
                                        int words) const {
  const float left = float(area.left());
  const float right = float(area.right());
  const bool fillPaint = fillsPaint();
  // The triangles that reach these rows, found from their row spans alone;
  // then row by row, so that along a row the spans of neighbouring
  // triangles follow one another, in the target as on the texture.
  // A triangle joins the rows' list at its first row and leaves it after
  // its last. The list is kept in the triangles' order: on each row they
  // are drawn in the order of the pass, as whatever the rows of a call.
  static thread_local std::vector<int> touchingKept;
  static thread_local std::vector<int> activeKept;
  // Looked up once: each use of a thread's own variable costs a call.
  std::vector<int>& touching = touchingKept;
  std::vector<int>& active = activeKept;
  touching.clear();
  active.clear();
  for (int i = 0; i < int(rowSpans.size()); ++i)
    if (rowSpans[std::size_t(i)].first <= lastRow && rowSpans[std::size_t(i)].second >= firstRow) touching.push_back(i);
  // Sorted in place, needing no memory: the list keeps its own order.
  std::sort(touching.begin(), touching.end(),
            [this](int a, int b) { return rowSpans[std::size_t(a)].first < rowSpans[std::size_t(b)].first; });
  std::size_t next = 0;
  for (int y = firstRow; y <= lastRow; ++y) {
    for (; next < touching.size() && rowSpans[std::size_t(touching[next])].first <= y; ++next)
      active.insert(std::upper_bound(active.begin(), active.end(), touching[next]), touching[next]);
    std::size_t kept = 0;
    for (std::size_t at = 0; at < active.size(); ++at) {
      const int index = active[at];
      if (rowSpans[std::size_t(index)].second < y) continue;
      active[kept++] = index;
      const Setup& tri = setups[std::size_t(index)];
      const float py = float(y) + 0.5f;
      float lo = left + 0.5f;
      float hi = right + 0.5f;
      bool empty = false;
      for (int i = 0; i < 3 && !empty; ++i) {
        const float k = tri.eb[i] * py + tri.ec[i];
        const float a = tri.ea[i];
        if (a > 1e-9f)
          lo = std::max(lo, -k * tri.inverseA[i] - 1e-3f);
        else if (a < -1e-9f)
          hi = std::min(hi, -k * tri.inverseA[i] + 1e-3f);
        else if (k < -1e-3f)
          empty = true;
      }
      if (empty || hi < lo) continue;
      const int x0 = int(std::ceil(lo - 0.5f));
      const int x1 = int(std::floor(hi - 0.5f));
      if (x1 < x0) continue;
      auto* row = reinterpret_cast<std::uint32_t*>(bits + y * stride);
      if (mask) markRun(mask + std::ptrdiff_t(y - firstRow) * words, x0 - area.left(), x1 - area.left());
      // The pixels written: the span less the run to skip, which leaves a
      // part before it and one after.
      int skipLeft = x1 + 1, skipRight = x1;
      if (skip) {
        const Run& hole = skip[y - firstRow];
        if (!hole.isEmpty() && hole.left <= x1 && hole.right >= x0) {
          skipLeft = std::max(x0, hole.left);
          skipRight = std::min(x1, hole.right);
        }
      }
      // An opaque paint hides the colours: the span is the paint.
      if (fillPaint) {
        std::fill(row + x0, row + skipLeft, paint);
        std::fill(row + skipRight + 1, row + x1 + 1, paint);
        continue;
      }
      const float px = float(x0) + 0.5f;
      float attr[6];
      for (int k = 0; k < 6; ++k) attr[k] = tri.base[k] + tri.dx[k] * px + tri.dy[k] * py;
      if (textured) {
        for (const auto& [from, to] : {std::make_pair(x0, skipLeft - 1), std::make_pair(skipRight + 1, x1)}) {
          if (from > to) continue;
          if (tri.constantColor)
            texturedSpan<W, true>(row, x0, x1, from, to, tex, attr, tri, how);
          else
            texturedSpan<W, false>(row, x0, x1, from, to, tex, attr, tri, how);
        }
      } else {
        colourSpan<W>(row, x0, x1, skipLeft, skipRight, attr, tri, paintOver, paint, how);
      }
    }
    active.resize(kept);
  }
}

void TexturedMesh::Prepared::Data::dispatch(int firstRow, int lastRow, const Run* skip, std::uint64_t* mask,
                                            int words) const {
  switch (write) {
    case Write::SourceOver: rows<Write::SourceOver>(firstRow, lastRow, skip, mask, words); break;
    case Write::Source: rows<Write::Source>(firstRow, lastRow, skip, mask, words); break;
    case Write::MultiplyMix: rows<Write::MultiplyMix>(firstRow, lastRow, skip, mask, words); break;
    case Write::ScreenMix: rows<Write::ScreenMix>(firstRow, lastRow, skip, mask, words); break;
  }
}

TexturedMesh::Prepared::Prepared(QImage& target, const Pass& pass, const QRect& clip) {
  if (!pass.vertices || pass.vertices->size() < 3 || target.isNull()) return;
  if (target.format() != QImage::Format_ARGB32_Premultiplied) return;
  const QRect area = clip.intersected(target.rect());
  if (area.isEmpty()) return;
  if (pass.blend == Blend::Modulate &&
      (!pass.texture || pass.texture->isNull() || pass.texture->format() != QImage::Format_ARGB32_Premultiplied))
    return;
  auto data = std::make_shared<Data>();
  data->setups = takeSetups();
  data->setups.reserve(pass.vertices->size() / 3);
  const Vertex* v = pass.vertices->data();
  for (std::size_t i = 0; i + 2 < pass.vertices->size(); i += 3) {
    Setup setup;
    if (setUp(v + i, setup, area)) data->setups.push_back(setup);
  }
  if (data->setups.empty()) return;
  data->top = area.bottom();
  data->bottom = area.top();
  data->rowSpans.reserve(data->setups.size());
  for (const Setup& setup : data->setups) {
    data->rowSpans.emplace_back(setup.top, setup.bottom);
    data->top = std::min(data->top, setup.top);
    data->bottom = std::max(data->bottom, setup.bottom);
  }
  data->area = area;
  data->bits = target.bits();
  data->stride = target.bytesPerLine();
  data->textured = pass.blend == Blend::Modulate;
  if (data->textured)
    data->tex = {pass.texture->constBits(), pass.texture->bytesPerLine(), pass.texture->width(),
                 pass.texture->height()};
  data->paintOver = pass.blend == Blend::PaintOverColor;
  data->paint = premultiplied(pass.paint);
  data->write = pass.write;
  data->how = {std::uint32_t(std::clamp(pass.mix, 0, 255)), data->paint};
  if ((data->paint >> 24) == 255 && (pass.write == Write::MultiplyMix || pass.write == Write::ScreenMix)) {
    if (pass.write == Write::MultiplyMix)
      mixTables<true>(data->paint, data->how.mix, data->table);
    else
      mixTables<false>(data->paint, data->how.mix, data->table);
    data->how.table = data->table;
  }
  data_ = std::move(data);
}

int TexturedMesh::Prepared::top() const {
  return data_ ? data_->top : 0;
}

int TexturedMesh::Prepared::bottom() const {
  return data_ ? data_->bottom : -1;
}

void TexturedMesh::Prepared::drawRows(int firstRow, int lastRow, const Run* skip) const {
  if (!data_) return;
  data_->dispatch(firstRow, lastRow, skip, nullptr, 0);
}

bool TexturedMesh::Prepared::hides() const {
  if (!data_) return false;
  // A mix by table writes an opaque pixel from the source alone; an opaque
  // paint over colours writes the paint.
  return data_->how.table != nullptr || data_->fillsPaint();
}

void TexturedMesh::Prepared::drawRowsCovering(int firstRow, int lastRow, Run* covered) const {
  for (int y = firstRow; y <= lastRow; ++y) covered[y - firstRow] = {};
  if (!data_ || lastRow < firstRow) return;
  const int words = (data_->area.width() + 63) / 64;
  static thread_local std::vector<std::uint64_t> mask;
  mask.assign(std::size_t(words) * std::size_t(lastRow - firstRow + 1), 0);
  data_->dispatch(firstRow, lastRow, nullptr, mask.data(), words);
  for (int y = firstRow; y <= lastRow; ++y) {
    Run run = longestRun(mask.data() + std::ptrdiff_t(y - firstRow) * words, words);
    if (!run.isEmpty()) run = {run.left + data_->area.left(), run.right + data_->area.left()};
    covered[y - firstRow] = run;
  }
}

QRect TexturedMesh::pixelBounds(const std::vector<Vertex>& vertices, const QRect& bounds) {
  if (vertices.empty()) return {};
  float minX = vertices[0].x, maxX = minX, minY = vertices[0].y, maxY = minY;
  for (const Vertex& v : vertices) {
    minX = std::min(minX, v.x);
    maxX = std::max(maxX, v.x);
    minY = std::min(minY, v.y);
    maxY = std::max(maxY, v.y);
  }
  const QRect box(QPoint(int(std::floor(minX)) - 1, int(std::floor(minY)) - 1),
                  QPoint(int(std::ceil(maxX)) + 1, int(std::ceil(maxY)) + 1));
  return box.intersected(bounds);
}

void TexturedMesh::draw(QImage& target, const Pass& pass, const QRect& clip) {
  const Prepared prepared(target, pass, clip);
  if (prepared.isEmpty()) return;
  const int top = prepared.top();
  const int rows = prepared.bottom() - top + 1;
  if (rows <= 0) return;
  // The threads of the shared pool pay off only on large areas.
  const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
  const qint64 pixels = qint64(clip.intersected(target.rect()).width()) * rows;
  const int bands = std::clamp(int(pixels / kPixelsPerBand), 1, std::min(threads, rows / kMinRowsPerBand + 1));
  if (bands == 1) {
    prepared.drawRows(top, top + rows - 1);
    return;
  }
  parallelFor(bands, [&](int b) { prepared.drawRows(top + rows * b / bands, top + rows * (b + 1) / bands - 1); });
}

}  // namespace maralen
