#pragma once

#include <QtGlobal>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Skipping to the next code unit a pass acts on. The passes of the
// conversion look for marks that are rare in prose (digits, quotation
// marks, punctuation); testing unit by unit costs a mispredicted branch at
// nearly every space, while eight units compared at once cost one test.
namespace maralen::tote {

// Which units findUnit stops at: the listed ones, and ASCII digits when
// `digits` is set.
template <bool digits, char16_t... listed>
inline bool isScanTarget(char16_t u) {
  return (digits && u >= u'0' && u <= u'9') || ((u == listed) || ...);
}

// First position in [from, n) of s whose unit isScanTarget, or n.
template <bool digits, char16_t... listed>
inline qsizetype findUnit(const char16_t* s, qsizetype from, qsizetype n) {
  qsizetype i = from;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, _mm_set1_epi16(short(listed))))), ...);
    if constexpr (digits) {
      // u - '0' below 10 as an unsigned compare, made signed by moving the
      // range to the bottom of the signed values.
      const __m128i shifted = _mm_xor_si128(_mm_sub_epi16(v, _mm_set1_epi16(u'0')), _mm_set1_epi16(short(0x8000)));
      hit = _mm_or_si128(hit, _mm_cmplt_epi16(shifted, _mm_set1_epi16(short(0x8000 + 10))));
    }
    if (const int mask = _mm_movemask_epi8(hit)) return i + (__builtin_ctz(unsigned(mask)) >> 1);
  }
#endif
  for (; i < n; ++i) {
    if (isScanTarget<digits, listed...>(s[i])) return i;
  }
  return n;
}

}  // namespace maralen::tote
