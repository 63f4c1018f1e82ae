// Scalar row kernels of the enlargement; they define every result (see zoom_kernels.hpp for the arithmetic).
#include "resample/zoom_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace zox {

namespace {

// floor(v / 2^s) without shifting a negative value.
inline int32_t floorShift(int32_t v, int s) { return v >= 0 ? (v >> s) : ~((~v) >> s); }

inline int32_t saturate(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The single-precision value nearest 1/3.
constexpr float kThird = 1.0f / 3.0f;

// The value is built from forward differences, each rounded to float before the next one uses it,
// while the sum runs in double from left to right. Regrouping the terms or dropping a cast changes
// the last bits. For samples 0, 1, 8, 27 the differences are 1, 6, 6, and t = 0.5 gives 0 + 1.5 +
// 2.25 - 0.375 = 3.375.
inline double cubicValue(double f0, double f1, double f2, double f3, const CubicCoefficients &c) {
  const float d1 = static_cast<float>(f1 - f0);
  const float d2 = static_cast<float>((f2 - f1) - static_cast<double>(d1));
  const float d3 = static_cast<float>((f1 + (f3 - 2.0 * f2)) - static_cast<double>(d2));
  return ((f0 + static_cast<double>(c.c1) * d1) + static_cast<double>(c.c2) * d2) +
         static_cast<double>(c.c3) * d3;
}

// Declared without a body, so a cubic pass for any other output type fails to compile instead of
// storing with an unintended rule.
template <class T>
struct CubicStore;
template <>
struct CubicStore<uint8_t> {
  static uint8_t store(double v) { return static_cast<uint8_t>(roundShifted(v, 0, 255)); }
};
template <>
struct CubicStore<uint16_t> {
  static uint16_t store(double v) { return static_cast<uint16_t>(roundShifted(v, 0, 65535)); }
};
template <>
struct CubicStore<float> {
  // No bias, rounding or clamp here: overshoot and NaN go through to a float destination.
  static float store(double v) { return static_cast<float>(v); }
};

}  // namespace

// At t = 0 the result is (1, 0, 0), which makes the cubic f0 + d1 = f1; at t = 1 it is (2, 1, 0),
// which gives f2. For t = 0.5 it is (1.5, 0.375, -0.0625).
CubicCoefficients cubicCoefficients(float t) {
  const double td = t;
  CubicCoefficients c;
  c.c1 = static_cast<float>(td + 1.0);
  c.c2 = static_cast<float>((td + 1.0) * td * 0.5);
  // Starts from c2 as already rounded to float and from the float third; using the unrounded
  // product or a double 1/3 could give another c3.
  c.c3 = static_cast<float>(static_cast<double>(c.c2) * (td - 1.0) * static_cast<double>(kThird));
  return c;
}

// The half subtracted before rounding makes this act almost like floor: 10.9 becomes 10.40001 and
// gives 10, while 10.0 becomes 9.50001 and still gives 10. The small bias keeps whole values, and
// values a hair below them, from dropping by one.
int32_t roundShifted(double v, int32_t lo, int32_t hi) {
  // Clamping first gives the same result as rounding first, the bounds being integers (lo >= 0, so the
  // truncation below is floor). No branches: cubic results of natural images are unpredictable.
  double r = (v + 0.00001) - 0.5;
  // The argument order matters: std::max returns its first argument when the comparison with NaN
  // is false. The clamp must also precede the conversion below, since converting an out-of-range
  // double to int32_t is undefined.
  r = std::min(std::max(static_cast<double>(lo), r), static_cast<double>(hi));  // NaN becomes lo
  int32_t i = static_cast<int32_t>(r);
  const double d = r - i;  // exact
  // Adds one above the half, or at exactly the half when i is odd: 2.5 stays 2 and 3.5 becomes 4.
  // At r = hi the remainder is 0, so the result cannot pass hi.
  i += static_cast<int32_t>((d > 0.5) | ((d == 0.5) & ((i & 1) != 0)));
  return i;
}

template <class T>
void zoomNearestRow(const T *row, const int32_t *ofs, int32_t n, T *out) {
  // Four at a time: the gather's speed then depends less on where the loop lands in the code.
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const T a = row[ofs[k]], b = row[ofs[k + 1]], c = row[ofs[k + 2]], d = row[ofs[k + 3]];
    out[k] = a;
    out[k + 1] = b;
    out[k + 2] = c;
    out[k + 3] = d;
  }
  // Handles the last 0 to 3 elements, and the whole row when n is below 4.
  for (; k < n; ++k) out[k] = row[ofs[k]];
}
// The template body is visible only in this source file, so other files can link only against the
// element types instantiated here.
template void zoomNearestRow<uint8_t>(const uint8_t *, const int32_t *, int32_t, uint8_t *);
template void zoomNearestRow<uint16_t>(const uint16_t *, const int32_t *, int32_t, uint16_t *);
template void zoomNearestRow<uint32_t>(const uint32_t *, const int32_t *, int32_t, uint32_t *);

// Bits count from the top of each byte: bit 10 lies in byte 1 under the mask 0x80 >> 2 = 0x20.
// Source, destination and mask each have their own bit position, so none of the three needs to be
// aligned with the others.
void zoomNearestRow1u(const uint8_t *srcRow, const int32_t *srcBits, int32_t n, uint8_t *dstRow,
                      int32_t dstBit, const uint8_t *maskRow, int32_t maskBit) {
  for (int32_t k = 0; k < n; ++k) {
    if (maskRow) {
      const int32_t m = maskBit + k;
      if (!((maskRow[m >> 3] >> (7 - (m & 7))) & 1)) continue;
    }
    const int32_t s = srcBits[k];
    const int32_t d = dstBit + k;
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (d & 7));
    // Both branches rewrite the whole destination byte with one bit changed, which keeps
    // neighbouring pixels but means that two threads must not work on bits of the same byte.
    if ((srcRow[s >> 3] >> (7 - (s & 7))) & 1)
      dstRow[d >> 3] = static_cast<uint8_t>(dstRow[d >> 3] | bit);
    else
      dstRow[d >> 3] = static_cast<uint8_t>(dstRow[d >> 3] & ~bit);
  }
}

namespace {
// Shifting by 8 out of the 14 weight bits leaves 6 fraction bits. Samples 100 and 200 with the
// pair (12288, 4096) sum to 2048000 and give 8000, which is 125 * 64. The largest ordinary value,
// 255 * 64 = 16320, fits int16_t.
inline int16_t linear8uH(const uint8_t *s, int32_t next, const int16_t *pair) {
  const int32_t v = static_cast<int32_t>(s[0]) * pair[0] + static_cast<int32_t>(s[next]) * pair[1];
  return static_cast<int16_t>(floorShift(v, 8));
}
}  // namespace

void zoomLinear8uHScalar(const uint8_t *row, const int32_t *ofs, const int16_t *weights, int32_t n,
                         int32_t next, int16_t *out) {
  for (int32_t k = 0; k < n; ++k) out[k] = linear8uH(row + ofs[k], next, weights + 2 * k);
}

void zoomLinear8uHPixelsScalar(const uint8_t *row, const int32_t *ofs, const int16_t *weights, int32_t pixels,
                               int32_t nc, int32_t next, int16_t *out) {
  // The offset and the weight pair advance per pixel, not per element; c only moves the source
  // position within the pixel.
  for (int32_t j = 0; j < pixels; ++j)
    for (int32_t c = 0; c < nc; ++c) out[j * nc + c] = linear8uH(row + ofs[j] + c, next, weights + 2 * j);
}

// Removes the 6 fraction bits of the horizontal pass and the 14 of the weight together, hence the
// shift by 20: 8000 in both rows gives 8000 * 16384 >> 20 = 125.
void zoomLinear8uVScalar(const int16_t *h0, const int16_t *h1, int32_t n, int32_t a, uint8_t *out) {
  const int32_t a0 = 16384 - a;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t v = static_cast<int32_t>(h0[k]) * a0 + static_cast<int32_t>(h1[k]) * a;
    // The clamp has to come before the narrowing cast: a sum just below zero floors to -1, which
    // would otherwise wrap to 255.
    out[k] = static_cast<uint8_t>(saturate(floorShift(v, 20), 0, 255));
  }
}

// The vector rows, each exported by its instruction set's file.
extern const ZoomLinear8uRow kZoomLinear8uSse2;
// A const object at namespace scope is local to its file unless declared extern. The declarations
// are unconditional, but the tables below refer to these objects only under the matching ZOX_HAVE
// macro, so a build without an instruction set needs no definition.
extern const ZoomLinear8uRow kZoomLinear8uAvx2;
extern const ZoomCubicVRow kZoomCubicVSse2;
extern const ZoomCubicVRow kZoomCubicVAvx2;
extern const ZoomCubicHRow kZoomCubicHSse2;
extern const ZoomCubicHRow kZoomCubicHAvx2;
extern const ZoomLinear32fRow kZoomLinear32fSse2;
extern const ZoomLinear32fRow kZoomLinear32fAvx2;

namespace {
const ZoomLinear8uRow kLinear8uScalar = {
    "scalar", Isa::scalar, zoomLinear8uHScalar, zoomLinear8uVScalar, zoomLinear8uHPixelsScalar,
    nullptr,  nullptr};
// Holds addresses, so filling the array copies nothing from objects defined in other files during
// static initialisation. The scalar entry is present in every build, so the list is never empty.
const ZoomLinear8uRow *const kLinear8uRows[] = {
    &kLinear8uScalar,
#if defined(ZOX_HAVE_SSE2)
    &kZoomLinear8uSse2,
#endif
#if defined(ZOX_HAVE_AVX2)
    &kZoomLinear8uAvx2,
#endif
};
const VariantTable<ZoomLinear8uRow> kLinear8uTable(kLinear8uRows);
}  // namespace

const VariantTable<ZoomLinear8uRow> &zoomLinear8uTable() { return kLinear8uTable; }

void zoomLinear16uH(const uint16_t *row, const int32_t *ofs, const int32_t *weights, int32_t n, int32_t next,
                    int32_t *out) {
  for (int32_t k = 0; k < n; ++k) {
    const uint16_t *s = row + ofs[k];
    // Halving the samples drops their lowest bit, and the vertical pass makes up the factor of two
    // by shifting 13 instead of 14. A flat area of 40001 is carried as 20000 and comes out as
    // 40000.
    const int32_t v = static_cast<int32_t>(s[0] >> 1) * weights[2 * k] +
                      static_cast<int32_t>(s[next] >> 1) * weights[2 * k + 1];
    // All 14 weight bits go here, so unlike the 8-bit pass the intermediate row keeps no fraction.
    out[k] = floorShift(v, 14);
  }
}

void zoomLinear16uV(const int32_t *h0, const int32_t *h1, int32_t n, int32_t a, uint16_t *out) {
  const int32_t a0 = 16384 - a;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t v = h0[k] * a0 + h1[k] * a;
    out[k] = static_cast<uint16_t>(saturate(floorShift(v, 13), 0, 65535));
  }
}

// There is one weight per element here, not a pair. The right neighbour is read and used even at
// weight 0, so an infinity or NaN there makes the result NaN.
void zoomLinear32fH(const float *row, const int32_t *ofs, const float *weights, int32_t n, int32_t next,
                    float *out) {
  for (int32_t k = 0; k < n; ++k) {
    const float *s = row + ofs[k];
    const float diff = s[next] - s[0];
    // The product is rounded before the addition; fusing the two into one operation could change
    // the last bit.
    const float prod = weights[k] * diff;
    out[k] = s[0] + prod;
  }
}

// With finite inputs, a = 1 returns h1 exactly. The horizontal form s[0] + w * diff does not
// promise that, because its difference is already rounded, so the two forms are not
// interchangeable.
void zoomLinear32fV(const float *h0, const float *h1, int32_t n, float a, float *out) {
  const float a0 = 1.0f - a;
  for (int32_t k = 0; k < n; ++k) {
    const float p0 = a0 * h0[k];
    const float p1 = a * h1[k];
    out[k] = p0 + p1;
  }
}

// Differences of 8-bit and 16-bit samples are small integers, which the rounding to float leaves as they are;
// skipping that identity changes no result.
inline double cubicValueOfIntegers(int32_t f0, int32_t f1, int32_t f2, int32_t f3,
                                   const CubicCoefficients &c) {
  // For 16-bit samples the three differences stay within 65535, 131070 and 262140 in magnitude,
  // all below 2^24, so float would hold them exactly and int32_t cannot overflow.
  const int32_t d1 = f1 - f0;
  const int32_t d2 = (f2 - f1) - d1;
  const int32_t d3 = (f1 + (f3 - 2 * f2)) - d2;
  return ((f0 + static_cast<double>(c.c1) * d1) + static_cast<double>(c.c2) * d2) +
         static_cast<double>(c.c3) * d3;
}

// Reads from one step before to two steps after each offset without any bounds check, so the
// offsets must already keep all four taps inside readable memory.
template <class T>
void zoomCubicH(const T *row, const int32_t *ofs, const CubicCoefficients *coef, int32_t n, int32_t step,
                float *out) {
  for (int32_t k = 0; k < n; ++k) {
    const T *s = row + ofs[k];
    if constexpr (std::is_integral<T>::value) {
      // Overshoot is kept, since clamping happens only in the vertical store: samples 0, 255, 255,
      // 0 at t = 0.5 give 286.875.
      out[k] = static_cast<float>(cubicValueOfIntegers(s[-step], s[0], s[step], s[2 * step], coef[k]));
    } else {
      const double f0 = static_cast<double>(s[-step]);
      const double f1 = static_cast<double>(s[0]);
      const double f2 = static_cast<double>(s[step]);
      const double f3 = static_cast<double>(s[2 * step]);
      out[k] = static_cast<float>(cubicValue(f0, f1, f2, f3, coef[k]));
    }
  }
}

void zoomCubicHPixels8uScalar(const uint8_t *row, const int32_t *ofs, const CubicCoefficients *coef,
                              int32_t pixels, int32_t nc, int32_t step, float *out) {
  for (int32_t j = 0; j < pixels; ++j)
    for (int32_t c = 0; c < nc; ++c) {
      const uint8_t *s = row + ofs[j] + c;
      // Uses the same integer evaluation as zoomCubicH, which keeps the two passes equal bit for
      // bit; coef[j] serves all nc elements of the pixel.
      out[j * nc + c] =
          static_cast<float>(cubicValueOfIntegers(s[-step], s[0], s[step], s[2 * step], coef[j]));
    }
}

namespace {
const ZoomCubicHRow kCubicHScalar = {"scalar", Isa::scalar, zoomCubicHPixels8uScalar};
const ZoomCubicHRow *const kCubicHRows[] = {
    &kCubicHScalar,
#if defined(ZOX_HAVE_SSE2)
    &kZoomCubicHSse2,
#endif
#if defined(ZOX_HAVE_AVX2)
    &kZoomCubicHAvx2,
#endif
};
const VariantTable<ZoomCubicHRow> kCubicHTable(kCubicHRows);
}  // namespace

const VariantTable<ZoomCubicHRow> &zoomCubicHTable() { return kCubicHTable; }

template <class T>
void zoomCubicV(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                const CubicCoefficients &c, T *out) {
  // One coefficient set serves the whole row, and the output type alone selects rounding and
  // clamping through CubicStore.
  for (int32_t k = 0; k < n; ++k) out[k] = CubicStore<T>::store(cubicValue(r0[k], r1[k], r2[k], r3[k], c));
}

void zoomCubicV8uRowsScalar(const float *r0, const float *r1, const float *r2, const float *r3, int32_t n,
                            const CubicCoefficients *c, int32_t rows, uint8_t *const *out) {
  // Each destination row is computed independently, so grouping rows does not affect values, and
  // rows = 0 writes nothing.
  for (int32_t m = 0; m < rows; ++m) zoomCubicV(r0, r1, r2, r3, n, c[m], out[m]);
}

namespace {
// Initialised by position, so the order must follow the struct: 8-bit, 16-bit, float, then the
// multi-row 8-bit pass.
const ZoomCubicVRow kCubicVScalar = {
    "scalar",          Isa::scalar,           zoomCubicV<uint8_t>, zoomCubicV<uint16_t>,
    zoomCubicV<float>, zoomCubicV8uRowsScalar};
const ZoomCubicVRow *const kCubicVRows[] = {
    &kCubicVScalar,
#if defined(ZOX_HAVE_SSE2)
    &kZoomCubicVSse2,
#endif
#if defined(ZOX_HAVE_AVX2)
    &kZoomCubicVAvx2,
#endif
};
const VariantTable<ZoomCubicVRow> kCubicVTable(kCubicVRows);

// The ordinary vertical pass also fills the slot for large destinations, so that pointer is never
// null in this entry.
const ZoomLinear32fRow kLinear32fScalar = {"scalar", Isa::scalar, zoomLinear32fH, zoomLinear32fV,
                                           zoomLinear32fV};
const ZoomLinear32fRow *const kLinear32fRows[] = {
    &kLinear32fScalar,
#if defined(ZOX_HAVE_SSE2)
    &kZoomLinear32fSse2,
#endif
#if defined(ZOX_HAVE_AVX2)
    &kZoomLinear32fAvx2,
#endif
};
const VariantTable<ZoomLinear32fRow> kLinear32fTable(kLinear32fRows);
}  // namespace

const VariantTable<ZoomCubicVRow> &zoomCubicVTable() { return kCubicVTable; }
const VariantTable<ZoomLinear32fRow> &zoomLinear32fTable() { return kLinear32fTable; }

// As with the nearest-neighbour rows, a new sample type for either cubic pass needs its own
// instantiation here; a new vertical output type also needs a CubicStore specialisation.
template void zoomCubicH<uint8_t>(const uint8_t *, const int32_t *, const CubicCoefficients *, int32_t,
                                  int32_t, float *);
template void zoomCubicH<uint16_t>(const uint16_t *, const int32_t *, const CubicCoefficients *, int32_t,
                                   int32_t, float *);
template void zoomCubicH<float>(const float *, const int32_t *, const CubicCoefficients *, int32_t, int32_t,
                                float *);
template void zoomCubicV<uint8_t>(const float *, const float *, const float *, const float *, int32_t,
                                  const CubicCoefficients &, uint8_t *);
template void zoomCubicV<uint16_t>(const float *, const float *, const float *, const float *, int32_t,
                                   const CubicCoefficients &, uint16_t *);
template void zoomCubicV<float>(const float *, const float *, const float *, const float *, int32_t,
                                const CubicCoefficients &, float *);

}  // namespace zox
