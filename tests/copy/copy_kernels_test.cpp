// Copy kernels by name against a sample-by-sample model: sizes, channel runs, strides, plane steps, masks,
// and the 1U row copy at every pair of bit offsets.
#include "copy/copy_kernels.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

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
