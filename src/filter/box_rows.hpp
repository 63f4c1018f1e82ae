// The row-vector box kernel's walk, written once over lane types that each instruction-set file supplies
// (box_kernels_sse2.cpp, box_kernels_avx2.cpp). Included only by those files: everything here has internal
// linkage, so each file gets its own copy built with its own instruction set.
//
// Walk (every channel count and order; its scalar twin is the generic integer kernel):
//   column sums of every sample of a window row, exact integers in lanes of Col::T (16 or 32 bits): start
//     at 0, add window rows 0..nRows-1; after each output row but the last, add (entering - leaving);
//   window sums, exact integers in lanes of Win::T: for boxes up to 8 wide the nCols column sums added
//     directly, wider ones as the difference of two running prefixes (wrapping lanes: every true window sum
//     fits a lane, so the difference is exact);
//   results: Out::store converts each window sum (see the Out types of the instruction-set files).
// Loads and stores on caller memory never pass a row's last processed sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filter/box_kernels.hpp"

namespace zox {
namespace {

inline bool rowMaskBit(const uint8_t *row, int32_t i) { return ((row[i >> 3] >> (7 - (i & 7))) & 1) != 0; }

inline std::ptrdiff_t roundUp32(std::ptrdiff_t v) { return (v + 31) & ~static_cast<std::ptrdiff_t>(31); }

template <class S>
inline S loadS(const uint8_t *p) {
  S v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// cs[t] += in[t] - out[t] for t < count (out null: cs[t] += in[t]); never reads past sample count - 1.
template <class C, class S>
void columnStep(typename C::T *cs, const uint8_t *in, const uint8_t *out, std::ptrdiff_t count) {
  using T = typename C::T;
  std::ptrdiff_t t = 0;
  const std::ptrdiff_t k = C::kStep;
  for (; t + k <= count; t += k)
    C::template step<S>(cs + t, in + t * std::ptrdiff_t(sizeof(S)),
                        out ? out + t * std::ptrdiff_t(sizeof(S)) : nullptr);
  for (; t < count; ++t) {
    const uint32_t p = loadS<S>(in + t * std::ptrdiff_t(sizeof(S)));
    const uint32_t o = out ? loadS<S>(out + t * std::ptrdiff_t(sizeof(S))) : 0u;
    cs[t] = static_cast<T>(cs[t] + p - o);
  }
}

// Results of the sample positions t0 <= t < t1 (t1 - t0 a multiple of the group) into dest[t - t0]: window
// sums of K column sums n lanes apart, added directly.
template <class C, class W, class O, int K>
void directResults(const typename C::T *cs, std::ptrdiff_t n, std::ptrdiff_t t0, std::ptrdiff_t t1,
                   uint8_t *dest, const typename O::Scale &scale) {
  // A local copy: stores through dest could otherwise alias the caller's scale and make it reload.
  const typename O::Scale s = scale;
  for (std::ptrdiff_t t = t0; t < t1; t += W::kGroup) {
    typename W::Group v = W::loadCols(cs + t);
    for (int k = 1; k < K; ++k) v = W::add(v, W::loadCols(cs + t + k * n));
    O::store(dest + (t - t0) * std::ptrdiff_t(sizeof(typename O::S)), v, s);
  }
}
// The same from running prefixes: window sum = pre[t + span] - pre[t].
template <class W, class O>
void prefixResults(const typename W::T *pre, std::ptrdiff_t span, std::ptrdiff_t t0, std::ptrdiff_t t1,
                   uint8_t *dest, const typename O::Scale &scale) {
  const typename O::Scale s = scale;  // as in directResults
  for (std::ptrdiff_t t = t0; t < t1; t += W::kGroup)
    O::store(dest + (t - t0) * std::ptrdiff_t(sizeof(typename O::S)),
             W::sub(W::load(pre + t + span), W::load(pre + t)), s);
}

template <class C, class O>
using DirectFn = void (*)(const typename C::T *, std::ptrdiff_t, std::ptrdiff_t, std::ptrdiff_t, uint8_t *,
                          const typename O::Scale &);

template <class C, class W, class O>
DirectFn<C, O> directFor(int32_t nCols) {
  switch (nCols) {
    case 1:
      return directResults<C, W, O, 1>;
    case 2:
      return directResults<C, W, O, 2>;
    case 3:
      return directResults<C, W, O, 3>;
    case 4:
      return directResults<C, W, O, 4>;
    case 5:
      return directResults<C, W, O, 5>;
    case 6:
      return directResults<C, W, O, 6>;
    case 7:
      return directResults<C, W, O, 7>;
    case 8:
      return directResults<C, W, O, 8>;
    default:
      return nullptr;
  }
}

// pre[t + n] = pre[t] + cs[t] for t < W * n, pre[0..n-1] = 0: one running sum per channel.
template <class C, class W>
void runningPrefix(typename W::T *pre, const typename C::T *cs, std::ptrdiff_t n, std::ptrdiff_t cols) {
  using T = typename W::T;
  const std::ptrdiff_t N = cols * n;
  if (n == 1) {
    typename W::Carry carry = W::zeroCarry();
    std::ptrdiff_t t = 0;
    pre[0] = 0;
    for (; t + W::kGroup <= N; t += W::kGroup) W::store(pre + t + 1, W::prefix(W::loadCols(cs + t), &carry));
    for (; t < N; ++t) pre[t + 1] = static_cast<T>(pre[t] + cs[t]);
  } else if (n <= 4) {
    W::prefixInterleaved(pre, cs, n, cols);
  } else {
    for (std::ptrdiff_t t = 0; t < n; ++t) pre[t] = 0;
    for (std::ptrdiff_t t = 0; t < N; ++t) pre[t + n] = static_cast<T>(pre[t] + cs[t]);
  }
}

// Scratch layout of one pass: column sums (N lanes), prefix ((W + 1) * n lanes), one row of results (outN
// samples); every part padded so that whole-group loads and stores past its end stay inside the block.
struct RowsLayout {
  std::ptrdiff_t csBytes, preBytes, resBytes;
  RowsLayout(int32_t n, int32_t w, int32_t nCols, std::ptrdiff_t colBytes, std::ptrdiff_t winBytes,
             std::ptrdiff_t sampleBytes) {
    const std::ptrdiff_t W = static_cast<std::ptrdiff_t>(w) + nCols - 1;
    const std::ptrdiff_t N = W * n, outN = static_cast<std::ptrdiff_t>(w) * n;
    csBytes = roundUp32((N + 32) * colBytes);
    preBytes = roundUp32(((W + 1) * n + 32) * winBytes);
    resBytes = roundUp32((outN + 32) * sampleBytes);
  }
  std::ptrdiff_t total() const { return csBytes + preBytes + resBytes; }
};

template <class C, class W, class O>
void boxRows(const BoxRows &a, void *scratch) {
  using S = typename O::S;
  const std::ptrdiff_t n = a.n, cols = static_cast<std::ptrdiff_t>(a.w) + a.nCols - 1;
  const std::ptrdiff_t N = cols * n, outN = static_cast<std::ptrdiff_t>(a.w) * n;
  const std::ptrdiff_t span = static_cast<std::ptrdiff_t>(a.nCols) * n;
  const RowsLayout layout(a.n, a.w, a.nCols, sizeof(typename C::T), sizeof(typename W::T), sizeof(S));
  uint8_t *const base = static_cast<uint8_t *>(scratch);
  typename C::T *cs = reinterpret_cast<typename C::T *>(base);
  typename W::T *pre = reinterpret_cast<typename W::T *>(base + layout.csBytes);
  uint8_t *res = base + layout.csBytes + layout.preBytes;
  if (a.resume) {
    // The sums of the row before src, carried in the scratch: the walk's update of that row.
    columnStep<C, S>(cs, a.src + (a.nRows - 1) * a.srcRowStep, a.src - a.srcRowStep, N);
  } else {
    std::memset(scratch, 0, static_cast<size_t>(layout.total()));
    for (int32_t r = 0; r < a.nRows; ++r) columnStep<C, S>(cs, a.src + r * a.srcRowStep, nullptr, N);
  }
  const typename O::Scale s = O::scale(a.scale);
  const DirectFn<C, O> direct = directFor<C, W, O>(a.nCols);
  const std::ptrdiff_t es = sizeof(S);
  const bool contiguous = !a.mask && a.first == 0 && a.channels == n && a.dstPix == n * es &&
                          (a.channels == 1 || a.dstChan == es);
  const std::ptrdiff_t G = W::kGroup;
  const std::ptrdiff_t whole = outN / G * G;
  for (int32_t j = 0; j < a.h; ++j) {
    uint8_t *drow = a.dst + j * a.dstRowStep;
    // Results of every sample position t < outN; straight into a contiguous row where whole groups fit.
    auto results = [&](std::ptrdiff_t t0, std::ptrdiff_t t1, uint8_t *dest) {
      if (direct)
        direct(cs, n, t0, t1, dest, s);
      else
        prefixResults<W, O>(pre, span, t0, t1, dest, s);
    };
    if (!direct) runningPrefix<C, W>(pre, cs, n, cols);
    if (contiguous) {
      results(0, whole, drow);
      if (whole < outN) {
        results(whole, whole + G, res);
        std::memcpy(drow + whole * es, res, static_cast<size_t>((outN - whole) * es));
      }
    } else {
      results(0, (outN + G - 1) / G * G, res);
      const uint8_t *mrow = a.mask ? a.mask + j * a.maskRowStep : nullptr;
      for (int32_t i = 0; i < a.w; ++i) {
        if (mrow && !rowMaskBit(mrow, i)) continue;
        const uint8_t *r = res + (i * n + a.first) * es;
        uint8_t *px = drow + i * a.dstPix;
        for (int32_t c = 0; c < a.channels; ++c) std::memcpy(px + c * a.dstChan, r + c * es, sizeof(S));
      }
    }
    if (j + 1 < a.h) {
      const uint8_t *out = a.src + j * a.srcRowStep;
      columnStep<C, S>(cs, out + a.nRows * a.srcRowStep, out, N);
    }
  }
}

}  // namespace
}  // namespace zox
