// Copy kernels by name against a sample-by-sample model: sizes, channel runs, strides, plane steps, masks,
// and the 1U row copy at every pair of bit offsets.
#include "copy/copy_kernels.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using zox::copy::CopyArgs;
using zox::copy::CopyLayout;

bool bitOf(const uint8_t *row, int64_t bit) { return (row[bit >> 3] >> (7 - (bit & 7))) & 1; }

TEST(CopyKernels, TableNamesEveryKernelOnceAndDispatchAgrees) {
  int32_t n = 0;
  const zox::copy::NamedCopyKernel *table = zox::copy::copyKernelTable(&n);
  ASSERT_EQ(n, 13);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < i; ++j) EXPECT_STRNE(table[i].name, table[j].name);
    if (table[i].sampleBytes > 0) {
      EXPECT_EQ(zox::copy::copyKernel(table[i].sampleBytes, table[i].layout), table[i].kernel)
          << table[i].name;
    }
  }
}

// Source and destination planes with their own pixel strides, plane steps, padded rows and odd bases.
TEST(CopyKernels, SampleKernelsMatchTheModel) {
  int32_t n = 0;
  const zox::copy::NamedCopyKernel *table = zox::copy::copyKernelTable(&n);
  std::mt19937 gen(5);
  for (int32_t k = 0; k < n; ++k) {
    const auto &kern = table[k];
    if (kern.sampleBytes == 0) continue;
    const int32_t sz = kern.sampleBytes;
    const bool planes = kern.layout == CopyLayout::Rows || kern.layout == CopyLayout::PlanesMasked;
    const bool masked = kern.layout == CopyLayout::PlanesMasked || kern.layout == CopyLayout::PixelsMasked;
    for (int32_t channels : {1, 2, 3, 4, 5}) {
      for (int32_t width : {1, 2, 7, 16, 33, 70}) {
        // (mask bit offset, pixel padding): padding 0 gives pixels of exactly the processed channels.
        for (const auto &variant : {std::pair<int32_t, int32_t>{5, 1}, {0, 1}, {0, 0}}) {
          const int32_t maskBit = variant.first, pad = variant.second;
          const int32_t height = 3, srcPixel = planes ? 1 : channels + pad,
                        dstPixel = planes ? 1 : channels + 2 * pad;
          const std::ptrdiff_t srcStep = std::ptrdiff_t(width) * srcPixel * sz + 3 * sz;
          const std::ptrdiff_t dstStep = std::ptrdiff_t(width) * dstPixel * sz + 5 * sz;
          const std::ptrdiff_t srcPlane = planes ? srcStep * (height + 1) : 0,
                               dstPlane = planes ? dstStep * height : 0;
          const std::size_t srcBytes = std::size_t(srcStep * height + srcPlane * channels + 16);
          const std::size_t dstBytes = std::size_t(dstStep * height + dstPlane * channels + 16);
          std::vector<uint8_t> src(srcBytes), dst(dstBytes), mask(std::size_t(height) * 12);
          for (auto &b : src) b = uint8_t(gen());
          for (auto &b : dst) b = uint8_t(gen());
          // Mask bytes: mixed, and whole 0x00 / 0xFF bytes (the kernels' eight-pixel paths).
          for (auto &b : mask) {
            const uint32_t kind = gen() % 3;
            b = kind == 0 ? 0x00 : kind == 1 ? 0xFF : uint8_t(gen());
          }
          const std::vector<uint8_t> before = dst;
          CopyArgs a{};
          a.src = src.data() + 1 * sz;  // the first processed sample lies one sample in
          a.srcStep = srcStep;
          a.srcPlane = srcPlane;
          a.srcPixel = srcPixel;
          a.dst = dst.data() + 3;  // an odd base: kernels must not rely on alignment
          a.dstStep = dstStep;
          a.dstPlane = dstPlane;
          a.dstPixel = dstPixel;
          a.channels = channels;
          a.width = width;
          a.height = height;
          a.mask = mask.data();
          a.maskStep = 12;
          a.maskBit = maskBit;
          if (!planes && channels > srcPixel) continue;
          kern.kernel(a);
          std::vector<uint8_t> want = before;
          for (int32_t r = 0; r < height; ++r)
            for (int32_t x = 0; x < width; ++x) {
              if (masked && !bitOf(mask.data() + r * 12, maskBit + x)) continue;
              for (int32_t c = 0; c < channels; ++c) {
                const std::ptrdiff_t so =
                    1 * sz + r * srcStep + (planes ? c * srcPlane + x * sz : (x * srcPixel + c) * sz);
                const std::ptrdiff_t d0 =
                    3 + r * dstStep + (planes ? c * dstPlane + x * sz : (x * dstPixel + c) * sz);
                std::memcpy(want.data() + d0, src.data() + so, std::size_t(sz));
              }
            }
          ASSERT_EQ(dst, want) << kern.name << " channels " << channels << " width " << width << " mask bit "
                               << maskBit;
        }
      }
    }
  }
}

// Accessible pages with a page between each two, and before the first and after the last, that faults on
// any access: a kernel that touches a byte just outside an accessible page stops the test.
class FencedPages {
 public:
  explicit FencedPages(int32_t count) : count_(count) {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = std::size_t(info.dwPageSize);
    base_ = static_cast<uint8_t *>(
        VirtualAlloc(nullptr, page_ * (2 * count + 1), MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    for (int32_t i = 0; base_ && i < count; ++i) {
      DWORD old = 0;
      VirtualProtect(begin(i), page_, PAGE_READWRITE, &old);
    }
#else
    page_ = std::size_t(sysconf(_SC_PAGESIZE));
    void *p = mmap(nullptr, page_ * (2 * count + 1), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
    for (int32_t i = 0; base_ && i < count; ++i) mprotect(begin(i), page_, PROT_READ | PROT_WRITE);
#endif
  }
  FencedPages(const FencedPages &) = delete;
  FencedPages &operator=(const FencedPages &) = delete;
  ~FencedPages() {
    if (!base_) return;
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, page_ * (2 * count_ + 1));
#endif
  }
  bool ok() const { return base_ != nullptr; }
  uint8_t *begin(int32_t i) const { return base_ + page_ * (2 * i + 1); }
  uint8_t *end(int32_t i) const { return begin(i) + page_; }
  std::size_t pageSize() const { return page_; }
  std::ptrdiff_t stride() const { return std::ptrdiff_t(2 * page_); }

 private:
  uint8_t *base_ = nullptr;
  std::size_t page_ = 0;
  int32_t count_ = 0;
};

// The masked kernels never touch a pixel whose mask bit is clear, and read no mask byte beyond the bits of
// the row: clear pixels lie in a faulting page right after (or before) the allowed ones, in every plane, and
// the mask row ends at a faulting page. Covers whole 0xFF and 0x00 groups and mixed groups at every mask
// bit offset.
TEST(CopyKernels, MaskedKernelsNeverTouchAClearPixel) {
  int32_t n = 0;
  const zox::copy::NamedCopyKernel *table = zox::copy::copyKernelTable(&n);
  FencedPages dstPages(5), maskPage(1);
  ASSERT_TRUE(dstPages.ok() && maskPage.ok());
  std::mt19937 gen(11);
  std::vector<uint8_t> src(4096);
  for (auto &b : src) b = uint8_t(gen());
  for (int32_t k = 0; k < n; ++k) {
    const auto &kern = table[k];
    const bool planes = kern.layout == CopyLayout::PlanesMasked;
    if (!planes && kern.layout != CopyLayout::PixelsMasked) continue;
    const int32_t sz = kern.sampleBytes;
    for (int32_t channels = 1; channels <= 5; ++channels)
      for (int32_t maskBit = 0; maskBit < 8; ++maskBit)
        for (int32_t width : {3, 8, 13, 29})
          for (int32_t split = 1; split<width; split += width> 13 && split % 8 != 0 ? 3 : 1)
            for (bool allowedFirst : {true, false}) {
              const std::ptrdiff_t pixelBytes = planes ? sz : channels * sz;
              const int32_t allowed = allowedFirst ? split : width - split;
              // Allowed pixels [0, split) end at a page's end, or [split, width) start at a page's start.
              uint8_t *row0 = allowedFirst ? dstPages.end(0) - split * pixelBytes
                                           : dstPages.begin(0) - split * pixelBytes;
              uint8_t *firstAllowed = row0 + (allowedFirst ? 0 : split * pixelBytes);
              // The allowed run and a margin on its open side, in each processed page, start filled.
              const std::ptrdiff_t span = allowed * pixelBytes, margin = 64;
              const std::ptrdiff_t windowStart = allowedFirst ? -margin : 0;
              const int32_t pages = planes ? channels : 1;
              for (int32_t c = 0; c < pages; ++c)
                std::memset(firstAllowed + c * dstPages.stride() + windowStart, 0xA5,
                            std::size_t(span + margin));
              const int32_t maskBytes = (maskBit + width + 7) / 8;
              uint8_t *mask = maskPage.end(0) - maskBytes;
              std::memset(mask, 0, std::size_t(maskBytes));
              for (int32_t x = 0; x < width; ++x)
                if ((x < split) == allowedFirst)
                  mask[(maskBit + x) / 8] |= uint8_t(0x80u >> ((maskBit + x) % 8));
              CopyArgs a{};
              a.src = src.data();
              a.srcStep = 1024;
              a.srcPlane = planes ? 800 : 0;
              a.srcPixel = planes ? 1 : channels;
              a.dst = row0;
              a.dstStep = 0;  // one row
              a.dstPlane = planes ? dstPages.stride() : 0;
              a.dstPixel = planes ? 1 : channels;
              a.channels = channels;
              a.width = width;
              a.height = 1;
              a.mask = mask;
              a.maskStep = 0;
              a.maskBit = maskBit;
              kern.kernel(a);
              // Expected window contents: the fill, with the allowed pixels' samples from the source.
              std::vector<uint8_t> want(std::size_t(span + margin), 0xA5);
              for (int32_t c = 0; c < pages; ++c) {
                for (int32_t i = 0; i < allowed; ++i) {
                  const int32_t x = allowedFirst ? i : split + i;
                  for (int32_t k = 0; k < (planes ? 1 : channels); ++k) {
                    const int32_t ch = planes ? c : k;
                    const std::ptrdiff_t so = planes ? ch * a.srcPlane + x * sz : (x * channels + ch) * sz;
                    std::memcpy(want.data() + (i * pixelBytes + k * sz - windowStart), src.data() + so,
                                std::size_t(sz));
                  }
                }
                const uint8_t *window = firstAllowed + c * dstPages.stride() + windowStart;
                ASSERT_EQ(std::vector<uint8_t>(window, window + span + margin), want)
                    << kern.name << " channels " << channels << " mask bit " << maskBit << " width " << width
                    << " split " << split << (allowedFirst ? " allowed first" : " allowed last") << " plane "
                    << c;
              }
            }
  }
}

TEST(CopyKernels, Bits1uAtEveryPairOfBitOffsets) {
  std::mt19937 gen(9);
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 40; ++w) widths.push_back(w);
  widths.push_back(8192 + 29);  // more than one piece per row
  for (int32_t srcOff = 0; srcOff < 8; ++srcOff)
    for (int32_t dstOff = 0; dstOff < 8; ++dstOff)
      for (int32_t w : widths) {
        for (int32_t extra : {0, 16}) {  // bit offsets beyond the first byte
          const int32_t rows = 2, so = srcOff + extra, d0 = dstOff + (extra ? 8 : 0);
          const std::ptrdiff_t sStep = (so + w + 7) / 8 + 1, dStep = (d0 + w + 7) / 8 + 2;
          // The source has exactly the bytes its rows need (plus the step's one): reads past show under ASan.
          std::vector<uint8_t> src(std::size_t(sStep * (rows - 1) + (so + w + 7) / 8)),
              dst(std::size_t(dStep * rows));
          for (auto &b : src) b = uint8_t(gen());
          for (auto &b : dst) b = uint8_t(gen());
          const std::vector<uint8_t> before = dst;
          CopyArgs a{};
          a.src = src.data();
          a.srcStep = sStep;
          a.dst = dst.data();
          a.dstStep = dStep;
          a.width = w;
          a.height = rows;
          a.channels = 1;
          a.srcBit = so;
          a.dstBit = d0;
          zox::copy::copyBits1u(a);
          for (int32_t r = 0; r < rows; ++r)
            for (int64_t p = 0; p < dStep * 8; ++p) {
              const int64_t i = p - d0;
              const bool want = (i >= 0 && i < w) ? bitOf(src.data() + r * sStep, so + i)
                                                  : bitOf(before.data() + r * dStep, p);
              ASSERT_EQ(bitOf(dst.data() + r * dStep, p), want)
                  << "src bit " << so << " dst bit " << d0 << " width " << w << " row " << r << " bit " << p;
            }
        }
      }
}

}  // namespace
