// memcpy, memmove and memset for the Windows DLL: the library's own, linked in place of the C runtime's.
//
// The DLL would otherwise import them from msvcrt.dll. Measured under Wine 8 on the 15-core EPYC (one
// pinned core): its memset fills in-cache memory at 11.6 GB/s where glibc fills 40-45 GB/s, and each call
// costs about 17 ns, so a 16-byte copy runs at 0.95 GB/s (glibc 5 GB/s); the kernels make many short copies
// and fills of rows and pixels. These routines keep exactly the C semantics: memcpy and memmove copy n
// bytes from src to dst (memmove as if through a temporary, so the ranges may overlap), memset stores
// (unsigned char)c into n bytes; each returns dst. Every access stays inside the n bytes: short runs use
// two overlapping loads and stores of the largest width that fits, longer ones 16-byte unaligned loads and
// stores with an overlapping last (or, going backwards, first) block that is loaded before anything is
// stored.
#if defined(_WIN32) && defined(ZOX_HAVE_SSE2)
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

using Byte = unsigned char;

inline __m128i load16(const Byte *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void store16(Byte *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
inline __m128i load8(const Byte *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
inline void store8(Byte *p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v); }
template <class W>
inline W loadW(const Byte *p) {
  W w;
  __builtin_memcpy(&w, p, sizeof(W));  // a constant size: one move, never a call
  return w;
}
template <class W>
inline void storeW(Byte *p, W w) {
  __builtin_memcpy(p, &w, sizeof(W));
}

// n <= 32 bytes; every load comes before the first store, so the ranges may overlap.
inline void copyShort(Byte *d, const Byte *s, std::size_t n) {
  if (n >= 16) {
    const __m128i a = load16(s), b = load16(s + n - 16);
    store16(d, a);
    store16(d + n - 16, b);
  } else if (n >= 8) {
    const __m128i a = load8(s), b = load8(s + n - 8);
    store8(d, a);
    store8(d + n - 8, b);
  } else if (n >= 4) {
    const uint32_t a = loadW<uint32_t>(s), b = loadW<uint32_t>(s + n - 4);
    storeW(d, a);
    storeW(d + n - 4, b);
  } else if (n >= 2) {
    const uint16_t a = loadW<uint16_t>(s), b = loadW<uint16_t>(s + n - 2);
    storeW(d, a);
    storeW(d + n - 2, b);
  } else if (n == 1) {
    *d = *s;
  }
}

// n > 32, ascending; right for disjoint ranges and for dst below src.
inline void copyForward(Byte *d, const Byte *s, std::size_t n) {
  const __m128i last = load16(s + n - 16);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m128i a = load16(s + i), b = load16(s + i + 16);
    store16(d + i, a);
    store16(d + i + 16, b);
  }
  if (i + 16 <= n) store16(d + i, load16(s + i));
  store16(d + n - 16, last);
}

// n > 32, descending; right for dst above src.
inline void copyBackward(Byte *d, const Byte *s, std::size_t n) {
  const __m128i first = load16(s);
  std::size_t i = n;
  for (; i >= 32; i -= 32) {
    const __m128i a = load16(s + i - 16), b = load16(s + i - 32);
    store16(d + i - 16, a);
    store16(d + i - 32, b);
  }
  if (i >= 16) store16(d + i - 16, load16(s + i - 16));
  store16(d, first);
}

}  // namespace

extern "C" {

void *memcpy(void *dst, const void *src, std::size_t n) {
  Byte *d = static_cast<Byte *>(dst);
  const Byte *s = static_cast<const Byte *>(src);
  if (n <= 32)
    copyShort(d, s, n);
  else
    copyForward(d, s, n);
  return dst;
}

void *memmove(void *dst, const void *src, std::size_t n) {
  Byte *d = static_cast<Byte *>(dst);
  const Byte *s = static_cast<const Byte *>(src);
  if (n <= 32)
    copyShort(d, s, n);
  else if (reinterpret_cast<std::uintptr_t>(d) - reinterpret_cast<std::uintptr_t>(s) >= n)
    copyForward(d, s, n);  // dst below src, or no overlap at all
  else
    copyBackward(d, s, n);
  return dst;
}

void *memset(void *dst, int c, std::size_t n) {
  Byte *d = static_cast<Byte *>(dst);
  const Byte b = static_cast<Byte>(c);
  const __m128i v = _mm_set1_epi8(static_cast<char>(b));
  if (n >= 16) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
      store16(d + i, v);
      store16(d + i + 16, v);
    }
    if (i + 16 <= n) store16(d + i, v);
    store16(d + n - 16, v);
  } else if (n >= 8) {
    store8(d, v);
    store8(d + n - 8, v);
  } else if (n >= 4) {
    const uint32_t w = 0x01010101u * b;
    storeW(d, w);
    storeW(d + n - 4, w);
  } else if (n >= 2) {
    const uint16_t w = static_cast<uint16_t>(0x0101u * b);
    storeW(d, w);
    storeW(d + n - 2, w);
  } else if (n == 1) {
    *d = b;
  }
  return dst;
}

}  // extern "C"
#endif
