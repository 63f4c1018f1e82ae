// 1-bit logic: bit kernels against a bit-by-bit model, zoxAnd/zoxOr/zoxXorS through their frame (ROIs,
// masks, whole-buffer case, integer samples), the tile walk against the plain result, and every report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "image/bit_kernels.hpp"
#include "image/image.hpp"
#include "support/support.hpp"

namespace {

using zox::bits::LogicOp;
using zoxtest::Image;
using zoxtest::Report;
using zoxtest::runIsolated;
using zoxtest::TileProvider;

// Checks AND, OR and XOR on 1-bit images and integer samples at two levels: the kernels on raw
// buffers, then zoxAnd, zoxOr and zoxXorS on images. Expected bits come mainly from slow models
// that use bitOf, which counts from the high bit of each byte, and apply. modelLogic reads the
// destination as it stands, so it has to run before the call under test. The tile tests take the
// plain-image result as their reference, and the report tests provoke one fault per case and
// compare the complete report.
bool bitOf(const uint8_t *row, int64_t bit) { return (row[bit >> 3] >> (7 - (bit & 7))) & 1; }

// Works on whole words, so one function serves both bits and samples. The caller cuts the result
// to the width it needs, with & 1 for a bit or a mask for a sample.
unsigned apply(LogicOp op, unsigned a, unsigned b) {
  switch (op) {
    case LogicOp::And:
      return a & b;
    case LogicOp::Or:
      return a | b;
    default:
      return a ^ b;
  }
}

const char *opName(LogicOp op) { return op == LogicOp::And ? "And" : op == LogicOp::Or ? "Or" : "Xor"; }

TEST(BitKernels, ExtractReadsOnlyTheRunAndAlignsItToThePhase) {
  std::mt19937 gen(7);
  for (int32_t srcBit = 0; srcBit < 16; ++srcBit) {
    for (int32_t phase = 0; phase < 8; ++phase) {
      for (int32_t n = 1; n <= 40; ++n) {
        // Exactly the bytes that hold the run: a read outside them is a heap overflow under ASan.
        const int64_t first = srcBit / 8, last = (srcBit + n - 1) / 8;
        // With srcBit 13 and n 5 the run covers bits 13 to 17, which lie in bytes 1 and 2, so
        // exactly two bytes are allocated.
        std::vector<uint8_t> bytes(std::size_t(last - first + 1));
        for (auto &b : bytes) b = uint8_t(gen());
        const uint8_t *src = bytes.data() - first;  // src[first..last] are the only valid bytes
        // One byte more than the output needs, preset to 0xCC as a guard. Phase 3 with n 10 fills
        // 13 bits, so two bytes are output and the third must stay untouched.
        std::vector<uint8_t> out(std::size_t((phase + n + 7) / 8) + 1, 0xCC);
        zox::bits::extractBits(src, srcBit, n, phase, out.data());
        const int32_t nOut = (phase + n + 7) / 8;
        for (int32_t p = 0; p < nOut * 8; ++p) {
          // Output bit p comes from source bit srcBit + p - phase. The bits before the phase and
          // those after the run, up to the end of the last byte, must be zero rather than
          // leftovers.
          const bool want = p >= phase && p < phase + n ? bitOf(src, srcBit + p - phase) : false;
          ASSERT_EQ(bitOf(out.data(), p), want)
              << "srcBit " << srcBit << " phase " << phase << " n " << n << " p " << p;
        }
        ASSERT_EQ(out[std::size_t(nOut)], 0xCC) << "wrote past the run";
      }
    }
  }
}

// Every bit offset pair 0..7 of source and destination, widths 1..40 and beyond one piece, each operation,
// with and without a mask, against a bit-by-bit model; bits outside the rectangle keep their pattern.
TEST(BitKernels, CombineMatchesBitModelAtEveryOffset) {
  std::mt19937 gen(11);
  const int32_t rows = 2;
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 40; ++w) widths.push_back(w);
  widths.push_back(4096 + 13);  // crosses a piece boundary inside the kernel
  for (LogicOp op : {LogicOp::And, LogicOp::Or, LogicOp::Xor}) {
    for (bool masked : {false, true}) {
      for (bool constantB : {false, true}) {
        for (int32_t aOff = 0; aOff < 8; ++aOff) {
          for (int32_t dOff = 0; dOff < 8; ++dOff) {
            for (int32_t w : widths) {
              // Rows wider than 40 run only for aOff 0, 3 and 6 with dOff 1, 4 and 7, which is
              // nine of the 64 offset pairs.
              if (w > 40 && (aOff % 3 != 0 || dOff % 3 != 1)) continue;
              // The second operand and the mask get offsets derived from the loop variables, so
              // they always differ from those of A and the destination: aOff 7 gives bOff 4, and
              // dOff 0 gives mOff 3.
              const int32_t bOff = (aOff + 5) % 8, mOff = (dOff + 3) % 8;
              // Room for the largest offset plus the width, and two spare bytes that must survive
              // the call. Offsets 7, 4, 0 and 3 with width 10 give (7 + 10 + 7) / 8 = 3, so the
              // step is 5.
              const std::ptrdiff_t step = (std::max({aOff, bOff, dOff, mOff}) + w + 7) / 8 + 2;
              std::vector<uint8_t> a(step * rows), b(step * rows), m(step * rows), d(step * rows);
              for (auto *v : {&a, &b, &m, &d})
                for (auto &x : *v) x = uint8_t(gen());
              const std::vector<uint8_t> before = d;
              // All ones or all zeros, so the constant's lowest bit stands for any of its bits and
              // the model needs no position within the byte.
              const uint8_t bConst = (aOff & 1) ? 0xFF : 0x00;
              zox::bits::BitSource as{a.data(), step, aOff}, bs{b.data(), step, bOff},
                  ms{m.data(), step, mOff};
              zox::bits::BitTarget dt{d.data(), step, dOff};
              zox::bits::combineBits(op, as, constantB ? nullptr : &bs, bConst, dt, masked ? &ms : nullptr, w,
                                     rows);
              for (int32_t r = 0; r < rows; ++r) {
                for (int64_t p = 0; p < step * 8; ++p) {
                  // Position inside the rectangle. A negative value or one from w upward lies
                  // outside it, and there the bit from before must still be present.
                  const int64_t i = p - dOff;
                  bool want = bitOf(before.data() + r * step, p);
                  if (i >= 0 && i < w && (!masked || bitOf(m.data() + r * step, mOff + i))) {
                    const unsigned bv = constantB ? (bConst & 1) : bitOf(b.data() + r * step, bOff + i);
                    want = apply(op, bitOf(a.data() + r * step, aOff + i), bv) & 1;
                  }
                  ASSERT_EQ(bitOf(d.data() + r * step, p), want)
                      << opName(op) << " masked " << masked << " constB " << constantB << " aOff " << aOff
                      << " dOff " << dOff << " w " << w << " row " << r << " bit " << p;
                }
              }
            }
          }
        }
      }
    }
  }
}

TEST(BitKernels, CombineInPlaceReadsTheOperandBeforeWriting) {
  // a == d at the same position, with a phase that puts two pieces' bits in one byte.
  std::mt19937 gen(3);
  const int32_t w = 9000, off = 5;
  const std::ptrdiff_t step = (off + w + 7) / 8;
  std::vector<uint8_t> d(step), b(step);
  for (auto &x : d) x = uint8_t(gen());
  for (auto &x : b) x = uint8_t(gen());
  // Built from d before the call, because the call overwrites its own operand.
  std::vector<uint8_t> want = d;
  for (int32_t i = 0; i < w; ++i) {
    const bool v = bitOf(d.data(), off + i) ^ bitOf(b.data(), i);
    // Bit i lies at off + i, counted from the high end: i = 3 gives position 8, which is byte 1
    // with the bit value 0x80.
    uint8_t &byte = want[std::size_t((off + i) / 8)];
    const uint8_t bit = uint8_t(0x80u >> ((off + i) % 8));
    byte = v ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
  }
  zox::bits::BitSource as{d.data(), step, off}, bs{b.data(), step, 0};
  zox::bits::combineBits(LogicOp::Xor, as, &bs, 0, {d.data(), step, off}, nullptr, w, 1);
  // Comparing whole buffers also checks the five bits before the offset and the unused bits after
  // the last column.
  EXPECT_EQ(d, want);
}

TEST(BitKernels, SamplesAndBufferFollowTheSampleWidth) {
  // 16-bit samples, two of three channels, XOR with a constant cut to 16 bits, under a mask.
  const int32_t w = 5, h = 2, nch = 3;
  std::vector<uint16_t> a(w * h * nch), d(w * h * nch);
  for (std::size_t i = 0; i < a.size(); ++i)
    a[i] = uint16_t(0x1111 * (i % 7) + i), d[i] = uint16_t(0xBEEF + i);
  const std::vector<uint16_t> before = d;
  const uint8_t maskBytes[2] = {0xA8, 0x50};  // row 0: x 0, 2, 4; row 1: x 1, 3
  // Starting two bytes in skips channel 0. The rows are 5 * 3 * 2 = 30 bytes apart, the pixels 6
  // and the samples 2.
  zox::bits::SampleSource as{reinterpret_cast<const uint8_t *>(a.data()) + 2, w * nch * 2, nch * 2, 2};
  zox::bits::SampleTarget dt{reinterpret_cast<uint8_t *>(d.data()) + 2, w * nch * 2, nch * 2, 2};
  zox::bits::BitSource ms{maskBytes, 1, 0};
  // The constant has more than 16 bits; only 0x2345 of it may take part in the result.
  zox::bits::combineSamples(LogicOp::Xor, 2, as, nullptr, 0x12345u, dt, &ms, 2, w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < nch; ++c) {
        const std::size_t i = std::size_t((y * w + x) * nch + c);
        // Channel 0 must keep its old value even where the mask is set, since the operands start
        // at channel 1.
        const bool on = bitOf(maskBytes + y, x) && c >= 1;
        EXPECT_EQ(d[i], on ? uint16_t(a[i] ^ 0x2345) : before[i]) << x << "," << y << "," << c;
      }
  std::vector<uint8_t> x1 = {1, 2, 3, 4, 5, 6}, out(6);
  const uint8_t pattern[4] = {0x10, 0x20, 0x30, 0x40};
  // The four pattern bytes repeat along the buffer, so byte 4 uses 0x10 again: 5 | 0x10 = 0x15,
  // and byte 5 gives 6 | 0x20 = 0x26.
  zox::bits::combineBuffer(LogicOp::Or, x1.data(), nullptr, pattern, out.data(), 6);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x15, 0x26}));
}

// ---- the routines
// ------------------------------------------------------------------------------------------

Image bits(int32_t w, int32_t h, uint32_t seed, int32_t alignment = 4) {
  // The same size and seed must give the same pixels: the tile tests call this twice to get two
  // equal destinations, one for the reference result and one for the tiled call.
  Image im(ZOX_DEPTH_1U, 1, w, h, ZOX_INTERLEAVED, alignment);
  im.fillRandom(seed);
  return im;
}

struct Origin {
  int32_t x, y;
};
Origin originOf(const ZoxImage *im) {
  return im->roi ? Origin{im->roi->xOffset, im->roi->yOffset} : Origin{0, 0};
}
// The ROI may reach past the right edge, so its width is cut to what is left of the image. An
// offset equal to the image width leaves 0, and the model's loops then do nothing.
int32_t clippedW(const ZoxImage *im) {
  return im->roi ? std::min(im->roi->width, im->width - im->roi->xOffset) : im->width;
}
// Nine rows starting at row 1 of a five-row image are cut to 4.
int32_t clippedH(const ZoxImage *im) {
  return im->roi ? std::min(im->roi->height, im->height - im->roi->yOffset) : im->height;
}

// Takes x and y from the image's corner and ignores the ROI; callers that work in rectangle
// coordinates add the origin first.
bool rawBit(const ZoxImage *im, int32_t x, int32_t y) {
  return bitOf(static_cast<const uint8_t *>(im->imageData) + std::ptrdiff_t(y) * im->widthStep, x);
}

// The model: the rectangle is the smallest clipped region over operands and masks; a destination bit changes
// where every mask (each from its own ROI offset) is set. Sources are read from snapshots taken before.
std::vector<uint8_t> modelLogic(LogicOp op, const ZoxImage *a, const ZoxImage *b, int32_t constant,
                                ZoxImage *d) {
  std::vector<const ZoxImage *> all = {a, d};
  if (b) all.push_back(b);
  int32_t w = INT32_MAX, h = INT32_MAX;
  std::vector<const ZoxImage *> masks;
  for (const ZoxImage *im : all) {
    w = std::min(w, clippedW(im));
    h = std::min(h, clippedH(im));
    // Collects the masks of A, B and the destination. Without B its mask is not considered either,
    // which matches a call to zoxXorS.
    if (im->maskImage) masks.push_back(im->maskImage);
  }
  // A mask also limits the rectangle through its own clipped ROI, so a small mask shrinks the
  // region and does not merely block bits inside it.
  for (const ZoxImage *m : masks) w = std::min(w, clippedW(m)), h = std::min(h, clippedH(m));
  const auto bytesOf = [](const ZoxImage *im) {
    const uint8_t *p = static_cast<const uint8_t *>(im->imageData);
    return std::vector<uint8_t>(p, p + im->dataSize);
  };
  const std::vector<uint8_t> sa = bytesOf(a), sb = b ? bytesOf(b) : std::vector<uint8_t>();
  // The model changes this copy and never the image, so the destination is still in its old state
  // when the real call follows.
  std::vector<uint8_t> out = bytesOf(d);
  const Origin oa = originOf(a), od = originOf(d), ob = b ? originOf(b) : Origin{0, 0};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      bool allowed = true;
      for (const ZoxImage *m : masks) allowed = allowed && rawBit(m, originOf(m).x + x, originOf(m).y + y);
      if (!allowed) continue;
      const unsigned av = bitOf(sa.data() + std::ptrdiff_t(oa.y + y) * a->widthStep, oa.x + x);
      // Without B the constant's lowest bit is the second operand for every pixel: 3 acts like 1,
      // and 2 like 0.
      const unsigned bv =
          b ? bitOf(sb.data() + std::ptrdiff_t(ob.y + y) * b->widthStep, ob.x + x) : unsigned(constant & 1);
      const bool v = apply(op, av, bv) & 1;
      // With an ROI offset of 11, x = 6 is column 17, which is byte 2 of the row and bit value
      // 0x40.
      uint8_t &byte = out[std::size_t(std::ptrdiff_t(od.y + y) * d->widthStep + (od.x + x) / 8)];
      const uint8_t bit = uint8_t(0x80u >> ((od.x + x) % 8));
      byte = v ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
    }
  return out;
}

// AND and OR ignore the constant and XOR ignores b, so tests can pass the same arguments for each
// operation. The argument order differs too: zoxXorS takes the destination before the constant.
void callLogic(LogicOp op, const ZoxImage *a, const ZoxImage *b, int32_t constant, ZoxImage *d) {
  if (op == LogicOp::And)
    zox::zoxAnd(a, b, d);
  else if (op == LogicOp::Or)
    zox::zoxOr(a, b, d);
  else
    zox::zoxXorS(a, d, constant);
}

TEST(BitLogic, RoisAcrossByteBoundariesAndMasksOfEveryOperand) {
  // ROIs at columns 3 and 5 into column 0, then every mix of masks on A, B and the destination.
  for (LogicOp op : {LogicOp::And, LogicOp::Or, LogicOp::Xor}) {
    // The bits of maskSet choose the masked operands, 1 for A, 2 for B and 4 for the destination,
    // so 5 masks A and the destination.
    for (int32_t maskSet = 0; maskSet < 8; ++maskSet) {
      Image a = bits(45, 6, 1), b = bits(50, 7, 2), d = bits(37, 5, 3);
      Image ma = bits(40, 8, 4), mb = bits(33, 9, 5), md = bits(60, 6, 6);
      a.setRoi(0, 3, 1, 40, 5);
      b.setRoi(0, 5, 0, 41, 7);
      d.setRoi(0, 0, 1, 37, 9);  // runs past the bottom edge: clipped to 4 rows
      ma.setRoi(0, 2, 1, 36, 6);
      mb.setRoi(0, 7, 2, 30, 7);
      // Without masks the rectangle is 37 by 4. The mask on A narrows it to 36 columns, and the
      // one on B to 26, because its ROI starts at column 7 of 33.
      if (maskSet & 1) a.setMask(ma.get());
      if (maskSet & 2) b.setMask(mb.get());
      if (maskSet & 4) d.setMask(md.get());
      // zoxXorS has no second image, so the model must not see B or its mask in that case.
      const ZoxImage *bImage = op == LogicOp::Xor ? nullptr : b.get();
      const std::vector<uint8_t> want = modelLogic(op, a.get(), bImage, 1, d.get());
      const std::vector<uint8_t> aHead = zoxtest::headerBytes(a.get()), maBytes = ma.bytes();
      const auto run = runIsolated([&] { callLogic(op, a.get(), bImage, 1, d.get()); });
      EXPECT_TRUE(run.reports.empty()) << opName(op) << " masks " << maskSet;
      EXPECT_EQ(d.bytes(), want) << opName(op) << " masks " << maskSet;
      // The call may use the source header and the mask while it works, but both must be unchanged
      // when it returns.
      EXPECT_EQ(zoxtest::headerBytes(a.get()), aHead);
      EXPECT_EQ(ma.bytes(), maBytes);
    }
  }
}

TEST(BitLogic, XorOfAMaskIntoItselfInvertsItsRegionAndTwiceRestores) {
  Image m = bits(30, 4, 9);
  m.setRoi(0, 4, 1, 20, 2);
  const std::vector<uint8_t> original = m.bytes();
  const auto run = runIsolated([&] { zox::zoxXorS(m.get(), m.get(), 1); });
  EXPECT_TRUE(run.reports.empty());
  // Runs to 32 although the image is 30 wide: rows are padded to four bytes, and the two padding
  // bits must keep their values as well.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const bool inside = x >= 4 && x < 24 && y >= 1 && y < 3;
      const bool was = bitOf(original.data() + y * m->widthStep, x);
      EXPECT_EQ(rawBit(m.get(), x, y), inside ? !was : was) << x << "," << y;
    }
  runIsolated([&] { zox::zoxXorS(m.get(), m.get(), 3); });  // odd value: the same inversion
  EXPECT_EQ(m.bytes(), original);
  runIsolated([&] { zox::zoxXorS(m.get(), m.get(), 2); });  // even value: XOR with 0
  EXPECT_EQ(m.bytes(), original);
}

TEST(BitLogic, OrWithAMaskSetsTheImagesBitsWhereTheMaskIsSet) {
  Image im = bits(21, 3, 12), mask = bits(21, 3, 13);
  // The image is both operand and destination here, so its old bits have to be saved for the
  // comparison.
  const std::vector<uint8_t> before = im.bytes();
  runIsolated([&] { zox::zoxOr(im.get(), mask.get(), im.get()); });
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 21; ++x)
      EXPECT_EQ(rawBit(im.get(), x, y),
                rawBit(mask.get(), x, y) || bitOf(before.data() + y * im->widthStep, x));
}

TEST(BitLogic, MasksOnAllThreeOperandsAllowOnlyWhereAllAreSet) {
  Image a = bits(16, 2, 1), b = bits(16, 2, 2), d = bits(16, 2, 3);
  Image m1(ZOX_DEPTH_1U, 1, 16, 2), m2(ZOX_DEPTH_1U, 1, 16, 2), m3(ZOX_DEPTH_1U, 1, 16, 2);
  // With both sources all ones and the destination all zeros, the result shows directly which bits
  // the combined masks let through.
  a.fillBytes(0xFF);
  b.fillBytes(0xFF);
  d.fillBytes(0x00);
  m1.fillBytes(0xF0);
  m2.fillBytes(0x3C);
  m3.fillBytes(0xE7);
  a.setMask(m1.get());
  b.setMask(m2.get());
  d.setMask(m3.get());
  runIsolated([&] { zox::zoxAnd(a.get(), b.get(), d.get()); });
  EXPECT_EQ(d.data()[0], 0x20);  // 0xF0 & 0x3C & 0xE7
  EXPECT_EQ(d.data()[1], 0x20);
}

TEST(BitLogic, EmptyRegionsEndTheCallWithoutAReport) {
  struct Case {
    const char *name;
    int32_t maskRoiX;  // mask ROI offset; >= width leaves nothing after clipping
    bool twoMasks;
  };
  // An offset of 16 equals the mask's width, so its clipped ROI has no columns. The third case
  // uses offset 0 and shows that the same setup does write when the region is not empty.
  for (const Case &c : {Case{"two masks, one empty", 16, true}, Case{"one mask, empty", 16, false},
                        Case{"two masks, both fine", 0, true}}) {
    Image a = bits(16, 2, 1), d = bits(16, 2, 3), m1 = bits(16, 2, 4), m2 = bits(16, 2, 5);
    m1.setRoi(0, c.maskRoiX, 0, 8, 2);
    a.setMask(m1.get());
    if (c.twoMasks) d.setMask(m2.get());
    const std::vector<uint8_t> before = d.bytes();
    // An empty region must leave each destination byte as it was; otherwise the model supplies the
    // expected bytes.
    const std::vector<uint8_t> want =
        c.maskRoiX < 16 ? modelLogic(LogicOp::Xor, a.get(), nullptr, 1, d.get()) : before;
    const auto run = runIsolated([&] { zox::zoxXorS(a.get(), d.get(), 1); });
    EXPECT_TRUE(run.reports.empty()) << c.name;
    EXPECT_EQ(run.finalStatus, 0) << c.name;
    EXPECT_EQ(d.bytes(), want) << c.name;
  }
}

TEST(BitLogic, WholeBufferCaseCombinesPaddingToo) {
  // 1U width 10 in rows of 4 bytes: 22 padding bits per row. The whole-buffer case takes them along; a ROI
  // with channel of interest 0 (or any offset) keeps the call to the rectangle.
  struct Case {
    const char *name;
    bool roi;
    int32_t coi;
    bool whole;
  };
  for (const Case &c : {Case{"no ROI", false, 0, true}, Case{"full ROI, coi 1", true, 1, true},
                        Case{"full ROI, coi 0", true, 0, false}}) {
    Image a = bits(10, 3, 21), b = bits(10, 3, 22), d = bits(10, 3, 23);
    if (c.roi) {
      a.setRoi(c.coi, 0, 0, 10, 3);
      // Claims 12 columns of a 10-column image. After clipping it still covers the full width, so
      // with channel of interest 1 the whole-buffer case applies.
      d.setRoi(c.coi, 0, 0, 12, 3);
    }
    std::vector<uint8_t> want = d.bytes();
    if (c.whole) {
      // Combines complete bytes, so the expected result includes the 22 padding bits at the end of
      // each row.
      for (std::size_t i = 0; i < want.size(); ++i) want[i] = uint8_t(a.data()[i] | b.data()[i]);
    } else {
      want = modelLogic(LogicOp::Or, a.get(), b.get(), 0, d.get());
    }
    runIsolated([&] { zox::zoxOr(a.get(), b.get(), d.get()); });
    EXPECT_EQ(d.bytes(), want) << c.name;
  }
  // XOR in the whole-buffer case flips every bit, padding included.
  Image s = bits(10, 3, 31), d = bits(10, 3, 32);
  runIsolated([&] { zox::zoxXorS(s.get(), d.get(), 1); });
  for (std::size_t i = 0; i < s.dataSize(); ++i) EXPECT_EQ(d.data()[i], uint8_t(~s.data()[i])) << i;
}

TEST(BitLogic, WholeBufferCaseNeedsOneRowStep) {
  // Equal sizes and data sizes but rows 8 and 4 bytes apart: byte i of one buffer is not byte i of the
  // other, so the call works on the rectangle. The destination's buffer is larger than its rows need.
  Image s(ZOX_DEPTH_8U, 1, 4, 4, ZOX_INTERLEAVED, 4, 0, 4);
  Image d(ZOX_DEPTH_8U, 1, 4, 8);
  // The buffer was made for eight rows of 4 bytes. Cutting only the height keeps dataSize at 32,
  // the same as the source's four rows of 8 bytes, so the two images differ in row step alone.
  d->height = 4;
  ASSERT_EQ(s->dataSize, d->dataSize);
  ASSERT_NE(s->widthStep, d->widthStep);
  s.fillRandom(41);
  d.fillRandom(42);
  const std::vector<uint8_t> before = d.bytes();
  runIsolated([&] { zox::zoxXorS(s.get(), d.get(), 0x5A); });
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(d.at<uint8_t>(x, y), uint8_t(s.at<uint8_t>(x, y) ^ 0x5A)) << x << "," << y;
  // Nothing past the rectangle's last row is written.
  for (std::size_t i = 16; i < before.size(); ++i) EXPECT_EQ(d.data()[i], before[i]) << i;
}

TEST(BitLogic, IntegerSamplesPerProcessedChannel) {
  struct Case {
    int32_t depth, channels, order, alpha, coi;
  };
  for (const Case &c :
       {Case{ZOX_DEPTH_8U, 3, ZOX_INTERLEAVED, 0, 0}, Case{ZOX_DEPTH_16S, 4, ZOX_INTERLEAVED, 4, 0},
        Case{ZOX_DEPTH_32S, 3, ZOX_PLANAR, 0, 2}, Case{ZOX_DEPTH_8U, 2, ZOX_PLANAR, 0, 0}}) {
    for (LogicOp op : {LogicOp::And, LogicOp::Or, LogicOp::Xor}) {
      Image a(c.depth, c.channels, 9, 4, c.order, 4, c.alpha),
          b(c.depth, c.channels, 9, 4, c.order, 4, c.alpha),
          d(c.depth, c.channels, 8, 5, c.order, 4, c.alpha), m = bits(9, 5, 40);
      a.fillRandom(41).setRoi(c.coi, 1, 0, 8, 4);
      b.fillRandom(42).setRoi(c.coi, 0, 1, 7, 3);
      d.fillRandom(43).setRoi(c.coi, 2, 1, 6, 4).setMask(m.get());
      // Holds the destination's pixels from before the call, in an image of the same shape, so old
      // and new samples can be read through the same address function.
      Image before(c.depth, c.channels, 8, 5, c.order, 4, c.alpha);
      std::memcpy(before.data(), d.data(), d.dataSize());
      // Wider than 16 bits, so the smaller depths must cut it: 8-bit samples see 0xD1 and 16-bit
      // samples 0xC3D1.
      const int32_t value = 0x7A5C3D1;
      const auto run = runIsolated(
          [&] { callLogic(op, a.get(), op == LogicOp::Xor ? nullptr : b.get(), value, d.get()); });
      ASSERT_TRUE(run.reports.empty());
      // The low byte of the depth code is the number of bits per sample, so ZOX_DEPTH_16S gives 2
      // bytes.
      const int32_t sb = (c.depth & 0xFF) / 8;
      // The channel of interest counts from 1, so 2 selects index 1. With 0, every channel is
      // processed except the last one when the image has alpha: four channels with alpha give 0, 1
      // and 2.
      std::vector<int32_t> chans;
      if (c.coi)
        chans.push_back(c.coi - 1);
      else
        for (int32_t k = 0; k < c.channels - (c.alpha ? 1 : 0); ++k) chans.push_back(k);
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 8; ++x)
          for (int32_t k = 0; k < c.channels; ++k) {
            uint32_t want = 0, got = 0;
            // Copying into a zeroed word lets samples of 1, 2 and 4 bytes be compared as one type;
            // on a little-endian machine the sample ends up in the low bytes.
            std::memcpy(&want, before.sampleAddress(x, y, k), sb);
            std::memcpy(&got, d.sampleAddress(x, y, k), sb);
            // Turns destination coordinates into rectangle coordinates by taking off its ROI
            // origin (2, 1). Each source then adds its own origin: A is read at (i + 1, j) and B
            // at (i, j + 1).
            const int32_t i = x - 2, j = y - 1;
            const int32_t rectH = op == LogicOp::Xor ? 4 : 3;  // B (7 x 3) is no operand of zoxXorS
            const bool inRect = i >= 0 && i < 6 && j >= 0 && j < rectH;
            // The mask has no ROI, so its first pixel belongs to the rectangle's corner and it is
            // read at (i, j), not at (x, y).
            if (inRect && std::count(chans.begin(), chans.end(), k) && m.bit(i, j)) {
              uint32_t av = 0, bv = 0;
              std::memcpy(&av, a.sampleAddress(i + 1, j, k), sb);
              std::memcpy(&bv, b.sampleAddress(i, j + 1, k), sb);
              if (op == LogicOp::Xor) bv = uint32_t(value);
              // Cuts the expected value to the sample's width. Four bytes need their own constant,
              // because shifting a 32-bit one by 32 is undefined; two bytes give 0xFFFF.
              want = apply(op, av, bv) & (sb == 4 ? 0xFFFFFFFFu : (1u << (8 * sb)) - 1);
            }
            ASSERT_EQ(got, want) << "depth " << c.depth << " " << opName(op) << " at " << x << "," << y << ","
                                 << k;
          }
    }
  }
}

// ---- tile walk -------------------------------------------------------------------------------------------

TEST(BitLogicTiles, TiledOperandsGiveThePlainResultAndKeepTheProtocol) {
  struct Case {
    int32_t tileW, tileH;
    bool tiledA, tiledB, tiledD, inPlace, masked;
  };
  const Case cases[] = {
      {8, 8, true, false, false, false, false},  {16, 8, false, true, false, false, true},
      {8, 16, false, false, true, false, false}, {24, 16, true, true, true, false, true},
      {64, 64, true, false, true, false, false}, {32, 8, false, true, true, true, false},
      {16, 24, false, false, true, true, true},  {40, 32, true, true, false, false, false},
  };
  for (LogicOp op : {LogicOp::And, LogicOp::Or, LogicOp::Xor}) {
    for (const Case &c : cases) {
      Image a = bits(70, 50, 51), b = bits(66, 47, 52), d = bits(75, 52, 53), m = bits(60, 40, 54);
      a.setRoi(0, 5, 3, 60, 41);
      b.setRoi(0, 17, 9, 49, 38);
      d.setRoi(0, 11, 6, 61, 44);
      m.setRoi(0, 3, 2, 55, 37);
      if (c.masked) d.setMask(m.get());
      // A second destination with the same seed, ROI and mask. It receives the untiled result,
      // which the tiled call must match byte for byte.
      Image plain = bits(75, 52, 53);
      plain.setRoi(0, 11, 6, 61, 44);
      if (c.masked) plain.setMask(m.get());
      const bool xorS = op == LogicOp::Xor;
      // In place: the destination header is also the first operand.
      const ZoxImage *plainA = c.inPlace ? plain.get() : a.get();
      runIsolated([&] { callLogic(op, plainA, xorS ? nullptr : b.get(), 1, plain.get()); });

      TileProvider ta(a, c.tileW, c.tileH), tb(b, c.tileW, c.tileH), td(d, c.tileW, c.tileH);
      ZoxImage *dh = c.tiledD ? td.get() : d.get();
      // In place wins over tiledA: operand A is then the destination's own header, whether that is
      // tiled or plain.
      const ZoxImage *ah = c.inPlace ? dh : (c.tiledA ? ta.get() : a.get());
      const ZoxImage *bh = c.tiledB ? tb.get() : b.get();
      const auto run = runIsolated([&] { callLogic(op, ah, xorS ? nullptr : bh, 1, dh); });
      EXPECT_TRUE(run.reports.empty());
      // A tiled result lies in the provider's tiles and must be brought back into d before the
      // buffers are compared.
      if (c.tiledD) td.toPlain(d);
      EXPECT_EQ(d.bytes(), plain.bytes())
          << opName(op) << " tiles " << c.tileW << "x" << c.tileH << " A" << c.tiledA << " B" << c.tiledB
          << " D" << c.tiledD << " inPlace " << c.inPlace;
      for (const TileProvider *p : {&ta, &tb, &td}) EXPECT_EQ(p->protocolError(), "");
      // The destination's tiles are asked for writing, the sources' for reading.
      for (const auto &e : td.events()) EXPECT_NE(e.mode, ZOX_TILE_READ);
      for (const auto &e : ta.events()) EXPECT_NE(e.mode, ZOX_TILE_WRITE);
    }
  }
}

TEST(BitLogicTiles, StripsAndChunksFollowTheTightestTile) {
  // Source tiles 16x8 starting inside a tile, destination tiles 8x16: the walk requests in strip order
  // (first tile column of a strip, then each next column when the chunk reaches it).
  Image a = bits(40, 24, 1), d = bits(40, 24, 2);
  a.setRoi(0, 4, 2, 20, 10);
  d.setRoi(0, 2, 5, 20, 10);
  // In rectangle columns the source tiles cut at 12 (16 - 4) and the destination tiles at 6 and 14
  // (8 - 2 and 16 - 2). Rows are cut at 6 (8 - 2) by the source alone, since the destination's
  // next tile row would start at 11, past the ten rows.
  TileProvider ta(a, 16, 8), td(d, 8, 16);
  runIsolated([&] { zox::zoxXorS(ta.get(), td.get(), 1); });
  EXPECT_EQ(ta.protocolError(), "");
  EXPECT_EQ(td.protocolError(), "");
  // Rows: src rows 2..11 (tile rows 0 | 1 at row 8), dst rows 5..14 (tile row 0): strips of 6 and 4 rows.
  // Columns: src 4..23 (tiles 0 | 1 at 16), dst 2..21 (tiles 0 | 1 | 2 at 8, 16): chunks of 6, 6, 2, 6.
  std::vector<std::pair<int32_t, int32_t>> srcTiles, dstTiles;
  // Release events are left out here, so this list shows only the order in which tiles were
  // requested.
  for (const auto &e : ta.events())
    if (e.mode == ZOX_TILE_READ) srcTiles.push_back({e.tileX, e.tileY});
  for (const auto &e : td.events())
    if (e.mode == ZOX_TILE_WRITE) dstTiles.push_back({e.tileX, e.tileY});
  using P = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(srcTiles, (P{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  // A tile is given back before the next one in the row is asked for.
  std::vector<std::vector<int32_t>> srcEvents;
  for (const auto &e : ta.events()) srcEvents.push_back({e.mode, e.tileX, e.tileY});
  const int32_t R = ZOX_TILE_READ, F = ZOX_TILE_RELEASE;
  EXPECT_EQ(srcEvents,
            (std::vector<std::vector<int32_t>>{
                {R, 0, 0}, {F, 0, 0}, {R, 1, 0}, {F, 1, 0}, {R, 0, 1}, {F, 0, 1}, {R, 1, 1}, {F, 1, 1}}));
  // Both strips lie in destination tile row 0, so its three tiles are requested a second time for
  // the second strip.
  EXPECT_EQ(dstTiles, (P{{0, 0}, {1, 0}, {2, 0}, {0, 0}, {1, 0}, {2, 0}}));
  // The reference works on the plain source and a fresh destination with the same seed, so the
  // comparison also covers bits outside the rectangle.
  Image plainD = bits(40, 24, 2);
  plainD.setRoi(0, 2, 5, 20, 10);
  runIsolated([&] { zox::zoxXorS(a.get(), plainD.get(), 1); });
  td.toPlain(d);
  EXPECT_EQ(d.bytes(), plainD.bytes());
}

// ---- reports ---------------------------------------------------------------------------------------------

TEST(BitLogicReports, EveryReportSite) {
  struct Case {
    const char *name;
    int32_t routine;  // 0 zoxAnd, 1 zoxOr, 2 zoxXorS
    int32_t fault;
    // The full report is compared: status, function name, context text, module and line argument.
    // A change to any of these in the library needs the same change in the table.
    Report want;
  };
  // Faults: 0-2 invalid operand (null data), 3/4 depth of A/B, 5/6 order of A/B (8U), 7/8 channels of A/B,
  // 9 depth 32F, 10-12 first tile refused for A, B, dst, 13-15 a later tile refused.
  const Case cases[] = {
      {"And A invalid", 0, 0, {-12, "zoxAnd", "Incorrect Image", "zoxand", 1594}},
      {"And B invalid", 0, 1, {-12, "zoxAnd", "Incorrect Image", "zoxand", 1595}},
      {"And dst invalid", 0, 2, {-12, "zoxAnd", "Incorrect Image", "zoxand", 1596}},
      {"Or A invalid", 1, 0, {-12, "zoxOr", "Incorrect Image", "zoxor", 1594}},
      {"And A depth", 0, 3, {-5, "zoxAnd", "(srcImageA->depth != dstImage->depth)", "zoxand", 1598}},
      {"Or B depth", 1, 4, {-5, "zoxOr", "(srcImageB->depth != dstImage->depth)", "zoxor", 1599}},
      {"And A order", 0, 5, {-5, "zoxAnd", "(srcImageA->dataOrder != dstImage->dataOrder)", "zoxand", 1602}},
      {"And B order", 0, 6, {-5, "zoxAnd", "(srcImageB->dataOrder != dstImage->dataOrder)", "zoxand", 1603}},
      {"And A channels", 0, 7, {-5, "zoxAnd", "(nChSrcA != nChDst)", "zoxand", 1638}},
      {"Or B channels", 1, 8, {-5, "zoxOr", "(nChSrcB != nChDst)", "zoxor", 1639}},
      {"And 32F", 0, 9, {-5, "zoxAnd", "This function does not support depth 32F", "zoxand", 1667}},
      {"And A first tile", 0, 10, {-5, "zoxAnd", "(srcImageA->tileInfo->tileData == 0)", "zoxand", 1754}},
      {"And B first tile", 0, 11, {-5, "zoxAnd", "(srcImageB->tileInfo->tileData == 0)", "zoxand", 1775}},
      {"Or dst first tile", 1, 12, {-5, "zoxOr", "(dstImage->tileInfo->tileData == 0)", "zoxor", 1798}},
      {"Or A later tile", 1, 13, {-5, "zoxOr", "(srcImageA->tileInfo->tileData == 0)", "zoxor", 1846}},
      {"And B later tile", 0, 14, {-5, "zoxAnd", "(srcImageB->tileInfo->tileData == 0)", "zoxand", 1872}},
      {"And dst later tile", 0, 15, {-5, "zoxAnd", "(dstImage->tileInfo->tileData == 0)", "zoxand", 1894}},
      {"XorS src invalid", 2, 0, {-12, "zoxXorS", "Incorrect Image", "zoxxors", 1096}},
      {"XorS dst invalid", 2, 2, {-12, "zoxXorS", "Incorrect Image", "zoxxors", 1097}},
      {"XorS depth", 2, 3, {-5, "zoxXorS", "(srcImage->depth != dstImage->depth)", "zoxxors", 1099}},
      {"XorS order", 2, 5, {-5, "zoxXorS", "(srcImage->dataOrder != dstImage->dataOrder)", "zoxxors", 1102}},
      {"XorS channels", 2, 7, {-5, "zoxXorS", "(nChSrc != nChDst)", "zoxxors", 1128}},
      {"XorS 32F", 2, 9, {-5, "zoxXorS", "This function does not support depth 32F", "zoxxors", 1160}},
      {"XorS src first tile", 2, 10, {-5, "zoxXorS", "(srcImage->tileInfo->tileData == 0)", "zoxxors", 1228}},
      {"XorS dst first tile", 2, 12, {-5, "zoxXorS", "(dstImage->tileInfo->tileData == 0)", "zoxxors", 1251}},
      {"XorS src later tile", 2, 13, {-5, "zoxXorS", "(srcImage->tileInfo->tileData == 0)", "zoxxors", 1290}},
      {"XorS dst later tile", 2, 15, {-5, "zoxXorS", "(dstImage->tileInfo->tileData == 0)", "zoxxors", 1315}},
  };
  for (const Case &c : cases) {
    // Faults 5 to 9 use three channels of samples, because planar order and a differing channel
    // count need more than one channel.
    const bool samples = c.fault >= 5 && c.fault <= 9;
    const int32_t depth = c.fault == 9 ? ZOX_DEPTH_32F : samples ? ZOX_DEPTH_8U : ZOX_DEPTH_1U;
    const int32_t ch = samples ? 3 : 1;
    Image a(depth, ch, 20, 10), b(depth, ch, 20, 10), d(depth, ch, 20, 10);
    Image other8(ZOX_DEPTH_8U, ch, 20, 10), planar(depth, ch, 20, 10, ZOX_PLANAR);
    const ZoxImage *ops[3] = {a.get(), b.get(), d.get()};
    // A copy of the header, so that clearing its data pointer leaves image a intact.
    ZoxImage broken = *a.get();
    broken.imageData = nullptr;
    if (c.fault <= 2) ops[c.fault] = &broken;
    // The fault number less 3 is the operand slot: 3 puts the 8U image in place of A, and 4 in
    // place of B, while the others stay 1U.
    if (c.fault == 3 || c.fault == 4) ops[c.fault - 3] = other8.get();
    if (c.fault == 5 || c.fault == 6) ops[c.fault - 5] = planar.get();
    // A channel of interest of 2 leaves A with one processed channel against the destination's
    // three.
    if (c.fault == 7) a.setRoi(2, 0, 0, 20, 10);
    if (c.fault == 8) b.setRoi(2, 0, 0, 20, 10);
    // Tiles 8x8 over a 20x10 rectangle: each operand requests (0,0) first, then (1,0) within the strip.
    TileProvider tiled[3] = {{a, 8, 8}, {b, 8, 8}, {d, 8, 8}};
    if (c.fault >= 10) {
      // Faults 10 to 12 and 13 to 15 go through A, B and destination in the same order. Fault 14
      // gives slot 1, which is B, and refuses request number 1, its second, counted from 0.
      const int32_t k = (c.fault - 10) % 3;
      ops[k] = tiled[k].get();
      tiled[k].failRequest(c.fault >= 13 ? 1 : 0);
    }
    // zoxXorS's operands are (src, dst): fault slots 0 and 2, (1 is never used).
    const auto run = runIsolated([&] {
      if (c.routine == 0)
        zox::zoxAnd(ops[0], ops[1], const_cast<ZoxImage *>(ops[2]));
      else if (c.routine == 1)
        zox::zoxOr(ops[0], ops[1], const_cast<ZoxImage *>(ops[2]));
      else
        zox::zoxXorS(ops[0], const_cast<ZoxImage *>(ops[2]), 1);
    });
    // Exactly one report is allowed, so the call must stop at the first fault and not report it
    // again on the way out.
    ASSERT_EQ(run.reports.size(), 1u) << c.name;
    EXPECT_EQ(run.reports[0], c.want) << c.name;
    EXPECT_EQ(run.finalStatus, c.want.status) << c.name;
    // Checked after refusals as well: the tiles an operand had already been given must still be
    // handled in the proper order.
    for (const TileProvider &t : tiled) EXPECT_EQ(t.protocolError(), "") << c.name;
  }
}

// Two masks whose headers claim more rows and columns than a header can hold (2^31 - 1 by 8): the combined
// mask cannot be made, which is reported as no memory; nothing is read or written.
TEST(BitLogicReports, CombinedMaskThatCannotBeMade) {
  struct Case {
    int32_t routine;  // 0 zoxAnd, 1 zoxOr, 2 zoxXorS
    Report last;
  };
  for (const Case &c : {Case{0, {-4, "zoxAnd", "Out of memory", "zoxand", 1647}},
                        Case{1, {-4, "zoxOr", "Out of memory", "zoxor", 1647}},
                        Case{2, {-4, "zoxXorS", "Out of memory", "zoxxors", 1135}}}) {
    Image a = bits(16, 4, 1), b = bits(16, 4, 2), d = bits(16, 4, 3), m1 = bits(8, 8, 4), m2 = bits(8, 8, 5);
    for (Image *m : {&m1, &m2}) (*m)->width = INT32_MAX;  // the headers only: their pixels are never reached
    // The masks sit on A and the destination, the two operands that all three routines have; a
    // mask on B would not count for zoxXorS.
    a.setMask(m1.get());
    d.setMask(m2.get());
    const std::vector<uint8_t> before = d.bytes();
    const auto run = runIsolated([&] {
      if (c.routine == 0)
        zox::zoxAnd(a.get(), b.get(), d.get());
      else if (c.routine == 1)
        zox::zoxOr(a.get(), b.get(), d.get());
      else
        zox::zoxXorS(a.get(), d.get(), 1);
    });
    ASSERT_FALSE(run.reports.empty());
    // Only the last report is compared, so others may come before it as long as the routine ends
    // with its own.
    EXPECT_EQ(run.reports.back(), c.last);
    EXPECT_EQ(run.finalStatus, -4);
    EXPECT_EQ(d.bytes(), before);
  }
}

TEST(BitLogicReports, ValidationReportsTheStoredMaskCode) {
  // A mask has to be 1-bit, so this 8U one fails. The report carries the mask form of the depth
  // code, -17 - 100 = -117, although the failing operand is A.
  Image a = bits(8, 2, 1), d = bits(8, 2, 2), badMask(ZOX_DEPTH_8U, 1, 8, 2);
  a.setMask(badMask.get());
  // d is both the second source and the destination. Neither matters, because A is validated first
  // and its mask already ends the call.
  const auto run = runIsolated([&] { zox::zoxAnd(a.get(), d.get(), d.get()); });
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0], (Report{-117, "zoxAnd", "Incorrect Image", "zoxand", 1594}));
  EXPECT_EQ(run.finalStatus, -117);
}

}  // namespace
