// zoxCopy on plain images: every depth and order with ROIs, channels of interest, alpha channels and masks
// against the model; the masked 1U copy; silent returns; every report; zoxSet.
#include "copy/copy.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "copy_model.hpp"
#include "image/image.hpp"
#include "support/support.hpp"

namespace {

using copytest::modelCopy;
using zoxtest::headerBytes;
using zoxtest::Image;
using zoxtest::Report;
using zoxtest::runIsolated;
using zoxtest::TileProvider;

// The tests take the low byte of a depth as its bits per sample, so (depth & 0xFF) / 8 gives bytes
// per sample. For 1U that comes to 0, which is why 1U needs handling of its own wherever a size in
// bytes is computed.
const int32_t kDepths[] = {ZOX_DEPTH_8U,  ZOX_DEPTH_8S,  ZOX_DEPTH_16U, ZOX_DEPTH_16S,
                           ZOX_DEPTH_32S, ZOX_DEPTH_32F, ZOX_DEPTH_1U};

// Serves both as 1U pixels and as masks. Random bits mix set and clear positions inside one byte,
// so a copy that treats a whole byte alike gives a wrong result.
Image bitImage(int32_t w, int32_t h, uint32_t seed) {
  Image im(ZOX_DEPTH_1U, 1, w, h);
  im.fillRandom(seed);
  return im;
}

// One geometry of source and destination.
struct Layout {
  const char *name;
  // Alpha values are channel numbers counted from 1, with 0 for no alpha channel: 4 of 4 channels
  // marks the last one.
  int32_t srcCh, srcAlpha, dstCh, dstAlpha;
  int32_t srcW, srcH, dstW, dstH;
  // With a flag false, setRoi is not called and the region values of that side, its channel of
  // interest included, are ignored. A layout that names a channel of interest must therefore set
  // the flag too.
  bool srcRoi, dstRoi;
  int32_t srcCoi, srcX, srcY, srcRw, srcRh;
  int32_t dstCoi, dstX, dstY, dstRw, dstRh;
  // extraStep counts samples, not bytes; the test multiplies it by the sample size so that a
  // padded row still holds whole samples.
  int32_t extraStep, misalign;
};

// Regions are clipped to their image and the copy covers the smaller width and height. In "ROIs at
// odd offsets" the destination region starts at (1, 4) in 15 x 11, so 20 x 9 shrinks to 14 x 7,
// and the source's 12 x 6 decides. In "ROI past the edges" the source keeps 5 x 3 and the
// destination 6 x 6, so 5 x 3 is copied.
const Layout kLayouts[] = {
    {"same size, whole images", 3, 0, 3, 0, 13, 6, 13, 6, false, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"ROIs at odd offsets", 3, 0, 3, 0, 17, 9, 15, 11, true, true, 0, 3, 2, 12, 6, 0, 1, 4, 20, 9, 0, 0},
    {"coi 2 on both", 3, 0, 3, 0, 11, 5, 12, 6, true, true, 2, 1, 0, 10, 5, 2, 0, 1, 9, 5, 0, 0},
    {"coi 1 into coi 3", 3, 0, 4, 0, 11, 5, 12, 6, true, true, 1, 0, 0, 11, 5, 3, 2, 1, 9, 5, 0, 0},
    {"RGBA into RGB", 4, 4, 3, 0, 10, 4, 9, 5, false, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"RGB into RGBA", 3, 0, 4, 4, 10, 4, 9, 5, false, true, 0, 0, 0, 0, 0, 0, 1, 1, 8, 4, 0, 0},
    {"one channel into coi 2", 1, 0, 3, 0, 10, 4, 9, 5, false, true, 0, 0, 0, 0, 0, 2, 0, 0, 9, 5, 0, 0},
    {"padded rows, odd bases", 2, 0, 2, 0, 21, 7, 19, 8, true, true, 0, 2, 1, 18, 6, 0, 0, 2, 19, 6, 8, 3},
    {"ROI past the edges", 3, 0, 3, 0, 9, 6, 8, 7, true, true, 0, 4, 3, 30, 30, 0, 2, 1, 30, 30, 0, 0},
};

struct MaskSetup {
  const char *name;
  // shared matters only together with srcMask: the source then gets the destination's mask image
  // instead of its own, so both headers point at one mask.
  bool srcMask, dstMask, shared;
  int32_t fill;  // -1 random, else that byte everywhere
};
// The uniform fills cover the two extremes: 0x00 lets no pixel through and 0xFF lets every pixel
// of the common rectangle through. In the row without masks the fill has no effect on the copy, as
// neither mask is attached.
const MaskSetup kMasks[] = {
    {"no mask", false, false, false, 0},         {"dst mask mixed", false, true, false, -1},
    {"src mask mixed", true, false, false, -1},  {"both masks mixed", true, true, false, -1},
    {"same mask on both", true, true, true, -1}, {"dst mask 0x00", false, true, false, 0x00},
    {"dst mask 0xFF", false, true, false, 0xFF},
};

TEST(CopyPlain, EveryDepthOrderRegionAndMaskMatchesTheModel) {
  uint32_t seed = 1;
  // One recording thread for the whole table (thread start-up is slow under Wine); no case may report.
  const auto all = runIsolated([&] {
    for (int32_t depth : kDepths) {
      for (int32_t order : {ZOX_INTERLEAVED, ZOX_PLANAR}) {
        for (const Layout &L : kLayouts) {
          // Four of the nine layouts remain for 1U: same size, odd offsets, padded rows and past
          // the edges. Their channel counts of 2 or 3 are replaced by 1 below.
          const bool oneBit = depth == ZOX_DEPTH_1U;
          // 1U images have one channel: only the layouts without channels of interest or alpha apply.
          if (oneBit && (L.srcCoi || L.dstCoi || L.srcAlpha || L.dstAlpha || L.srcCh != L.dstCh)) continue;
          const int32_t sch = oneBit ? 1 : L.srcCh, dch = oneBit ? 1 : L.dstCh;
          for (const MaskSetup &M : kMasks) {
            const int32_t sb = (depth & 0xFF) / 8;
            // A 16-bit sample has sb = 2, so extraStep 8 adds 16 bytes to a row; for 1U, sb is 0
            // and the same 8 stands for 8 bytes.
            const int32_t extra = L.extraStep * (sb ? sb : 1);
            Image src(depth, sch, L.srcW, L.srcH, order, 4, oneBit ? 0 : L.srcAlpha, extra, L.misalign);
            Image dst(depth, dch, L.dstW, L.dstH, order, 8, oneBit ? 0 : L.dstAlpha, extra, L.misalign);
            // A fresh seed for each fill gives source, destination and masks unrelated contents,
            // so a skipped or misplaced write is unlikely to match the model by chance.
            src.fillRandom(seed++);
            dst.fillRandom(seed++);
            if (L.srcRoi) src.setRoi(oneBit ? 0 : L.srcCoi, L.srcX, L.srcY, L.srcRw, L.srcRh);
            if (L.dstRoi) dst.setRoi(oneBit ? 0 : L.dstCoi, L.dstX, L.dstY, L.dstRw, L.dstRh);
            // Each mask is made just large enough for the region set below. m1 is dstW + 3 by dstH
            // + 2, which a region of dstW by dstH + 1 at (3, 1) fills up to its right and bottom
            // edges; m2 has one spare column for its region at x = 1. The odd starts put mask bits
            // out of step with byte boundaries.
            Image m1 = bitImage(L.dstW + 3, L.dstH + 2, seed++), m2 = bitImage(L.srcW + 1, L.srcH, seed++);
            if (M.fill >= 0) m1.fillBytes(uint8_t(M.fill)), m2.fillBytes(uint8_t(M.fill));
            m1.setRoi(0, 3, 1, L.dstW, L.dstH + 1);
            m2.setRoi(0, 1, 0, L.srcW, L.srcH);
            if (M.dstMask) dst.setMask(m1.get());
            if (M.srcMask) src.setMask(M.shared ? m1.get() : m2.get());
            // The model has to run before the copy: pixels outside the copied area are expected to
            // keep their present values, and zoxCopy overwrites the rest. ROIs and masks must be
            // in place by now, since the model finds them through the two headers.
            const std::vector<uint8_t> want = modelCopy(src.get(), dst.get());
            const std::vector<uint8_t> srcBytes = src.bytes(), m1Bytes = m1.bytes(), m2Bytes = m2.bytes();
            // Header snapshots follow the setRoi and setMask calls, which change the header
            // themselves. From here on a difference can only come from zoxCopy.
            const std::vector<uint8_t> srcHead = headerBytes(src.get()), dstHead = headerBytes(dst.get()),
                                       m1Head = headerBytes(m1.get());
            zoxCopy(src.get(), dst.get());
            const std::string what = "depth " + std::to_string(depth) + " order " + std::to_string(order) +
                                     " / " + L.name + " / " + M.name;
            // The status comes first because a failing one would stop the following copies on this
            // thread. ASSERT returns from the lambda, not from the test, so a failure ends the
            // table while the check on reports after it still runs.
            ASSERT_EQ(zoxGetErrorStatus(), 0) << what;
            ASSERT_EQ(dst.bytes(), want) << what;
            // The caller's records and pixels other than the destination's stay byte-identical.
            EXPECT_EQ(src.bytes(), srcBytes) << what;
            EXPECT_EQ(m1.bytes(), m1Bytes) << what;
            EXPECT_EQ(m2.bytes(), m2Bytes) << what;
            EXPECT_EQ(headerBytes(src.get()), srcHead) << what;
            EXPECT_EQ(headerBytes(dst.get()), dstHead) << what;
            EXPECT_EQ(headerBytes(m1.get()), m1Head) << what;
          }
        }
      }
    }
  });
  EXPECT_TRUE(all.reports.empty());
}

TEST(CopyPlain, WorkedExamples) {
  {  // 10 x 10 source ROI, 4 x 20 destination ROI: a 4 x 10 rectangle.
    Image s(ZOX_DEPTH_8U, 1, 12, 12), d(ZOX_DEPTH_8U, 1, 8, 24);
    s.fillRandom(1).setRoi(0, 1, 1, 10, 10);
    d.fillBytes(0).setRoi(0, 2, 3, 4, 20);
    runIsolated([&] { zoxCopy(s.get(), d.get()); });
    int32_t written = 0;
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        // The destination rectangle spans columns 2 to 5 and rows 3 to 12. Its corner (2, 3) takes
        // source pixel (1, 1), hence the offsets x - 1 and y - 2.
        const bool inside = x >= 2 && x < 6 && y >= 3 && y < 13;
        if (inside)
          EXPECT_EQ(d.at<uint8_t>(x, y), s.at<uint8_t>(x - 1, y - 2));
        else
          EXPECT_EQ(d.at<uint8_t>(x, y), 0);
        written += inside;
      }
    // The 10 source columns are cut to 4 and the 20 destination rows to 10, so 4 * 10 = 40 pixels.
    EXPECT_EQ(written, 40);
  }
  {  // RGB into RGBA: three channels per pixel, alpha samples untouched.
    // The last argument makes channel 4 the alpha channel, which leaves three processed channels
    // on both sides. Without it the counts would be 3 and 4 and the copy would be refused.
    Image s(ZOX_DEPTH_8U, 3, 4, 2), d(ZOX_DEPTH_8U, 4, 4, 2, ZOX_INTERLEAVED, 4, 4);
    s.fillRandom(2);
    d.fillBytes(0xEE);
    runIsolated([&] { zoxCopy(s.get(), d.get()); });
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 4; ++x) {
        for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(d.at<uint8_t>(x, y, c), s.at<uint8_t>(x, y, c));
        EXPECT_EQ(d.at<uint8_t>(x, y, 3), 0xEE);
      }
  }
  {  // 1U ROIs at columns 3 and 6: bits cross byte boundaries, bits outside keep their values.
    Image s = bitImage(30, 2, 3), d = bitImage(30, 2, 4);
    s.setRoi(0, 3, 0, 20, 2);
    d.setRoi(0, 6, 0, 20, 2);
    const std::vector<uint8_t> before = d.bytes();
    runIsolated([&] { zoxCopy(s.get(), d.get()); });
    // Running to 32 rather than 30 also checks the two padding bits that end the fourth byte of
    // each row.
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 32; ++x) {
        // The leftmost pixel is the highest bit of its byte. Pixel 6 is in byte 0 at shift 1,
        // pixel 8 in byte 1 at shift 7.
        const bool was = (before[std::size_t(y * d->widthStep + x / 8)] >> (7 - x % 8)) & 1;
        // Destination columns 6 to 25 take source columns 3 to 22, a distance of 3 bits, so no
        // byte can be moved as it stands.
        EXPECT_EQ(d.bit(x, y), x >= 6 && x < 26 ? s.bit(x - 3, y) : was) << x << "," << y;
      }
  }
}

// The masked 1U copy gives (dst AND NOT mask) OR (src AND mask), for every pair of ROI bit offsets and
// widths.
TEST(CopyMasked1u, EveryBitOffsetPairAndWidthUnderMixedAndUniformMasks) {
  uint32_t seed = 100;
  const auto all = runIsolated([&] {
    for (int32_t fill : {-1, 0x00, 0xFF}) {
      // Widths run 1 to 12 one by one, then 19, 26, 33 and 40. The short ones start and end inside
      // one byte or two neighbouring bytes, the longer ones have whole bytes between the ends.
      // With 64 offset pairs and 16 widths each fill makes 1024 copies.
      for (int32_t so = 0; so < 8; ++so)
        for (int32_t dof = 0; dof < 8; ++dof)
          for (int32_t w = 1; w <= 40; w += (w < 12 ? 1 : 7)) {
            // The images hold the largest regions used: 7 + 40 columns in the source, 15 + 45 = 60
            // in the destination and 7 + 42 in the mask.
            Image s = bitImage(56, 3, seed++), d = bitImage(60, 4, seed++), m = bitImage(50, 3, seed++);
            if (fill >= 0) m.fillBytes(uint8_t(fill));
            s.setRoi(0, so, 0, w, 3);
            // Adding 8 keeps the bit offset but leaves at least one whole byte before the region,
            // where a write that starts too early shows up. The region is also 5 wider than the
            // source's, so the bits after column w must survive.
            d.setRoi(0, dof + 8, 1, w + 5, 3);
            // Tying the mask offset to the other two gives cases where all three differ: source 3
            // and destination 6 put the mask at bit 1.
            m.setRoi(0, (so + dof) % 8, 0, w + 2, 3);
            d.setMask(m.get());
            const std::vector<uint8_t> want = modelCopy(s.get(), d.get()), mBytes = m.bytes();
            const std::vector<uint8_t> dHead = headerBytes(d.get()), mHead = headerBytes(m.get());
            zoxCopy(s.get(), d.get());
            ASSERT_EQ(zoxGetErrorStatus(), 0);
            ASSERT_EQ(d.bytes(), want)
                << "fill " << fill << " src bit " << so << " dst bit " << dof << " width " << w;
            ASSERT_EQ(m.bytes(), mBytes);
            ASSERT_EQ(headerBytes(d.get()), dHead);
            ASSERT_EQ(headerBytes(m.get()), mHead);
          }
    }
  });
  EXPECT_TRUE(all.reports.empty());
}

TEST(CopySilent, ReturnsWithoutReportOrWrite) {
  struct Case {
    const char *name;
    // Selects the setup applied in the loop below; the tests on kind there must stay in step with
    // the table.
    int32_t kind;
  };
  const Case cases[] = {{"same header", 0},
                        {"source ROI starts at its width", 1},
                        {"alpha-only source", 2},
                        {"masks with no common size", 3},
                        {"status already negative", 4},
                        {"destination ROI starts at its height", 5},
                        {"alpha-only 1U destination under a mask", 6},
                        {"alpha-only source into a tiled destination", 7},
                        {"alpha-only 1U source, both tiled", 8}};
  for (const Case &c : cases) {
    const int32_t depth = c.kind == 6 || c.kind == 8 ? ZOX_DEPTH_1U : ZOX_DEPTH_8U;
    // The image has a single channel, and marking channel 1 as alpha leaves nothing to process.
    const bool srcAlpha = c.kind == 2 || c.kind == 7 || c.kind == 8;
    Image s(depth, 1, 16, 16, ZOX_INTERLEAVED, 4, srcAlpha ? 1 : 0),
        d(depth, 1, 16, 16, ZOX_INTERLEAVED, 4, c.kind == 6 ? 1 : 0);
    Image m1 = bitImage(16, 16, 1), m2 = bitImage(16, 16, 2);
    s.fillRandom(3);
    d.fillRandom(4);
    // Column 16 is one past the last of 16 columns, so clipping leaves an empty region.
    if (c.kind == 1) s.setRoi(0, 16, 0, 2, 2);
    if (c.kind == 3) {
      // Only m2's region is empty. Both images have pixels to copy, yet the two masks together
      // allow none.
      m2.setRoi(0, 16, 0, 4, 4);
      s.setMask(m1.get());
      d.setMask(m2.get());
    }
    if (c.kind == 5) d.setRoi(0, 0, 16, 2, 2);
    if (c.kind == 6) d.setMask(m1.get());
    TileProvider ts(s, 8, 8), td(d, 8, 8);
    // In case 0 both pointers are the header of d; comparing headers, not pixels, is what makes it
    // the same image.
    const ZoxImage *src = c.kind == 0 ? d.get() : c.kind == 8 ? ts.get() : s.get();
    ZoxImage *dst = c.kind == 7 || c.kind == 8 ? td.get() : d.get();
    const std::vector<uint8_t> before = d.bytes();
    const auto run = runIsolated([&] {
      // Set inside the lambda so that the copy finds it on its own thread. It must still be -7
      // afterwards, as a silent return neither clears nor replaces it.
      if (c.kind == 4) zoxSetErrorStatus(-7);
      zoxCopy(src, dst);
    });
    // The message is built only when the expectation fails, so reports[0] is read only when there
    // is a report.
    EXPECT_TRUE(run.reports.empty()) << c.name << ": " << run.reports[0];
    EXPECT_EQ(run.finalStatus, c.kind == 4 ? -7 : 0) << c.name;
    // A write to the tiled destination lands in its tiles. Bringing them back into d lets the byte
    // comparison below see it.
    if (dst == td.get()) td.toPlain(d);
    EXPECT_EQ(d.bytes(), before) << c.name;
    EXPECT_EQ(ts.protocolError(), "") << c.name;
    EXPECT_EQ(td.protocolError(), "") << c.name;
  }
}

TEST(CopyReports, EveryReportSite) {
  struct Case {
    const char *name;
    // Selects the fault set up in the loop, and want lists the expected reports in the order they
    // are made.
    int32_t fault;
    std::vector<Report> want;
  };
  const std::string nch =
      "Number of processed channels of srcImage != Number of processed channels of dstImage";
  // The fields of a report are status, function, text, source and line. Two mismatches give two
  // reports, because the comparisons go on after the first. When a nested call fails, its own
  // report comes first and zoxCopy may add a -1 with an empty text: a refused tile in the masked
  // 1U copy gives -5 from zoxOr or zoxAnd, then -1.
  const Case cases[] = {
      {"source invalid", 0, {{-12, "zoxCopy", "Incorrect Image", "zoxsce", 61}}},
      {"destination invalid", 1, {{-12, "zoxCopy", "Incorrect Image", "zoxsce", 62}}},
      {"destination's mask invalid", 2, {{-117, "zoxCopy", "Incorrect Image", "zoxsce", 62}}},
      {"depths differ", 3, {{-5, "zoxCopy", "srcImage->depth != dstImage->depth", "zoxsce", 63}}},
      {"origins differ", 4, {{-5, "zoxCopy", "srcImage->origin != dstImage->origin", "zoxsce", 63}}},
      {"orders differ", 5, {{-5, "zoxCopy", "srcImage->dataOrder != dstImage->dataOrder", "zoxsce", 63}}},
      {"depth and origin differ",
       6,
       {{-5, "zoxCopy", "srcImage->depth != dstImage->depth", "zoxsce", 63},
        {-5, "zoxCopy", "srcImage->origin != dstImage->origin", "zoxsce", 63}}},
      {"channel counts differ", 7, {{-5, "zoxCopy", nch, "zoxsce", 281}}},
      {"destination tile refused", 8, {{-2, "zoxCopy", "Error get tile to write", "zoxsce", 243}}},
      {"source piece unreadable", 9, {{-1, "zoxCopy", "", "zoxsce", 249}}},
      {"source tile refused", 10, {{-2, "zoxCopy", "Error get tile to read", "zoxsce", 255}}},
      {"masked 1U, destination tile refused",
       11,
       {{-5, "zoxOr", "(dstImage->tileInfo->tileData == 0)", "zoxor", 1798},
        {-1, "zoxCopy", "", "zoxsce", 118}}},
      {"masked 1U, source tile refused",
       12,
       {{-5, "zoxAnd", "(srcImageA->tileInfo->tileData == 0)", "zoxand", 1754},
        {-1, "zoxCopy", "", "zoxsce", 118}}},
      // Tiled: the first piece's nested copy finds the counts; later pieces stop at the status.
      {"channel counts differ, tiled destination", 13, {{-5, "zoxCopy", nch, "zoxsce", 281}}},
      {"channel counts differ, both tiled",
       14,
       {{-5, "zoxCopy", nch, "zoxsce", 281}, {-1, "zoxCopy", "", "zoxsce", 249}}},
  };
  for (const Case &c : cases) {
    const bool oneBit = c.fault == 11 || c.fault == 12;
    const int32_t depth = oneBit ? ZOX_DEPTH_1U : ZOX_DEPTH_8U;
    const int32_t ch = oneBit ? 1 : 3;
    // badMask is 8U where a mask has to be 1U, which makes the destination that carries it
    // invalid.
    Image s(depth, ch, 20, 12), d(depth, ch, 20, 12), m = bitImage(20, 12, 5), badMask(ZOX_DEPTH_8U, 1, 4, 4);
    Image s16(ZOX_DEPTH_16U, ch, 20, 12), planar(depth, ch, 20, 12, ZOX_PLANAR);
    s.fillRandom(1);
    d.fillRandom(2);
    // A copy of the header alone, so clearing its pixel pointer leaves s intact and owning its
    // pixels.
    ZoxImage broken = *s.get();
    broken.imageData = nullptr;
    const ZoxImage *src = s.get();
    ZoxImage *dst = d.get();
    if (c.fault == 0) src = &broken;
    if (c.fault == 1) dst = &broken;
    if (c.fault == 2) d.setMask(badMask.get());
    if (c.fault == 3) src = s16.get();
    if (c.fault == 4 || c.fault == 6) s->origin = 1;
    if (c.fault == 5) src = planar.get();
    if (c.fault == 6) src = s16.get(), s16->origin = 1;
    // Channel of interest 1 leaves one processed channel in the source against three in the
    // destination. It is set before the providers are made from s, so the tiled source has the
    // mismatch too.
    if (c.fault == 7 || c.fault >= 13) s.setRoi(1, 0, 0, 20, 12);
    if (oneBit) d.setMask(m.get());
    TileProvider ts(s, 8, 8), td(d, 8, 8);
    // failRequest(0) refuses the very first tile request.
    if (c.fault == 8 || c.fault == 9 || c.fault == 11) dst = td.get(), td.failRequest(0);
    // Fault 9 needs the destination tile granted and the source tile refused, so -1 withdraws the
    // refusal set on the line above.
    if (c.fault == 9) src = ts.get(), td.failRequest(-1), ts.failRequest(0);
    if (c.fault == 10 || c.fault == 12) src = ts.get(), ts.failRequest(0);
    if (c.fault >= 13) dst = td.get();
    if (c.fault == 14) src = ts.get();
    const std::vector<uint8_t> before = d.bytes();
    const auto run = runIsolated([&] { zoxCopy(src, dst); });
    EXPECT_EQ(run.reports, c.want) << c.name;
    // A Backtrace report leaves the stored status as it was.
    EXPECT_EQ(run.finalStatus, c.want[0].status == ZOX_STATUS_BACKTRACE ? 0 : c.want[0].status) << c.name;
    EXPECT_EQ(ts.protocolError(), "") << c.name;
    EXPECT_EQ(td.protocolError(), "") << c.name;
    if (c.fault == 12) {
      // The source is read into private memory before the destination is touched: a refused source tile
      // leaves every destination byte as it was.
      EXPECT_EQ(d.bytes(), before) << c.name;
    } else if (c.fault != 9) {
      EXPECT_EQ(d.bytes(), before) << c.name;
    }
  }
}

// Temporary images that cannot be had: the combined mask of two different masks (their headers claim
// 2^31 - 1 columns, more than one image can hold), combining inside zoxAnd (the masks' own masks claim that
// size), and the masked 1U copy's intermediate (source, destination and mask claim it). Only headers are
// involved: no pixel is read or written.
TEST(CopyReports, TemporaryImagesThatCannotBeMade) {
  // The loop value is the line expected in zoxCopy's last report and also selects which of the
  // three temporary images cannot be made.
  for (int32_t line : {72, 77, 118}) {
    const int32_t depth = line == 118 ? ZOX_DEPTH_1U : ZOX_DEPTH_8U;
    // Eight rows: 2^31 - 1 columns of 1U then need 2^31 bytes, one more than a header can describe.
    Image s(depth, 1, 16, 8), d(depth, 1, 16, 8);
    Image m1 = bitImage(8, 8, 1), m2 = bitImage(8, 8, 2), mm1 = bitImage(8, 8, 3), mm2 = bitImage(8, 8, 4);
    s.fillRandom(5);
    d.fillRandom(6);
    if (line == 72) {
      // Both masks have to claim the width, as the smaller one would decide the common size. Only
      // the header field changes; the pixel buffer stays 8 columns wide.
      m1->width = m2->width = INT32_MAX;
    } else if (line == 77) {
      mm1->width = mm2->width = INT32_MAX;
      m1.setMask(mm1.get());
      m2.setMask(mm2.get());
    } else {
      s->width = d->width = m2->width = INT32_MAX;
    }
    // With a mask on the destination alone there is nothing to combine, so the call gets as far as
    // the intermediate image.
    if (line != 118) s.setMask(m1.get());
    d.setMask(m2.get());
    const std::vector<uint8_t> before = d.bytes();
    const auto run = runIsolated([&] { zoxCopy(s.get(), d.get()); });
    ASSERT_FALSE(run.reports.empty());
    EXPECT_EQ(run.reports.back(), (Report{-1, "zoxCopy", "", "zoxsce", line}));
    if (line == 77) {
      // Guards the index size() - 2: zoxAnd's own report stands just before the backtrace from
      // zoxCopy.
      ASSERT_GE(run.reports.size(), 2u);
      EXPECT_EQ(run.reports[run.reports.size() - 2], (Report{-4, "zoxAnd", "Out of memory", "zoxand", 1647}));
    }
    EXPECT_EQ(d.bytes(), before);
    EXPECT_LT(run.finalStatus, 0) << "line " << line << ": a failed call must leave a failing status";
  }
}

TEST(CopyReports, AHandlerThatReturnsStillStopsAfterTheComparisons) {
  // Whether the handler returns 0 or 1, the outcome must be the same: one report, status -5 and no
  // byte written.
  for (auto returns : {zoxtest::CallbackReturns::Zero, zoxtest::CallbackReturns::One}) {
    Image s(ZOX_DEPTH_8U, 1, 4, 4), d(ZOX_DEPTH_16U, 1, 4, 4);
    s.fillRandom(1);
    d.fillRandom(2);
    const std::vector<uint8_t> before = d.bytes();
    const auto run = runIsolated([&] { zoxCopy(s.get(), d.get()); }, returns);
    EXPECT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.finalStatus, -5);
    EXPECT_EQ(d.bytes(), before);
  }
}

TEST(CopySet, ClearsOrSetsOnlyUnderTheMaskAndLeavesTheMaskAlone) {
  for (int32_t value : {0, 1, 5, -3}) {
    for (bool masked : {true, false}) {
      Image im = bitImage(30, 5, 1), m = bitImage(25, 6, 2);
      im.setRoi(0, 3, 1, 20, 3);
      // The mask region is 22 x 4, larger than the image's 20 x 3, so the image region decides
      // what is set.
      m.setRoi(0, 2, 2, 22, 4);
      if (masked) im.setMask(m.get());
      const std::vector<uint8_t> before = im.bytes(), mBytes = m.bytes(), head = headerBytes(im.get());
      const auto run = runIsolated([&] { EXPECT_EQ(zox::zoxSet(im.get(), value), 0); });
      EXPECT_TRUE(run.reports.empty());
      const bool v = value >= 1;  // clamped to 0..1
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 32; ++x) {
          const bool was = (before[std::size_t(y * im->widthStep + x / 8)] >> (7 - x % 8)) & 1;
          const bool inRect = x >= 3 && x < 23 && y >= 1 && y < 4;
          // The two region corners coincide: image pixel (3, 1) is governed by mask bit (2, 2),
          // and (22, 3) by (21, 4).
          const bool allowed = inRect && (!masked || m.bit(2 + x - 3, 2 + y - 1));
          EXPECT_EQ(im.bit(x, y), allowed ? v : was)
              << "value " << value << " masked " << masked << " " << x << "," << y;
        }
      EXPECT_EQ(m.bytes(), mBytes);
      EXPECT_EQ(headerBytes(im.get()), head);
    }
  }
}

TEST(CopySet, SamplesOfOtherDepthsTakeTheClampedValue) {
  Image im(ZOX_DEPTH_8U, 3, 6, 3), m = bitImage(6, 3, 4);
  // Channel of interest 2 is index 1 in the checks below. The mask has no region, so its column 0
  // lies over image column 1.
  im.fillRandom(3).setRoi(2, 1, 0, 4, 3).setMask(m.get());
  // Same shape as im, so the sizes in the memcpy agree and at() can address the old samples.
  Image before(ZOX_DEPTH_8U, 3, 6, 3);
  std::memcpy(before.data(), im.data(), im.dataSize());
  runIsolated([&] { zox::zoxSet(im.get(), 300); });
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 6; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        // Where the mask allows it the value 300 is stored as 255, the largest 8U sample; the
        // other two channels stay as they were.
        const bool on = c == 1 && x >= 1 && x < 5 && m.bit(x - 1, y);
        EXPECT_EQ(im.at<uint8_t>(x, y, c), on ? 255 : before.at<uint8_t>(x, y, c))
            << x << "," << y << "," << c;
      }
}

TEST(CopySet, Reports) {
  {
    Image im = bitImage(8, 2, 1);
    ZoxImage broken = *im.get();
    broken.imageData = nullptr;
    const auto run = runIsolated([&] { EXPECT_EQ(zox::zoxSet(&broken, 1), -12); });
    EXPECT_EQ(run.reports, (std::vector<Report>{{-12, "zoxSet", "Incorrect Image", "zoxsce", 395}}));
  }
  {
    Image im = bitImage(16, 8, 1), m = bitImage(16, 8, 2);
    im.setMask(m.get());
    TileProvider t(im, 8, 8);
    // Under a mask the value is written through zoxOr, so the refused tile is reported there first
    // and zoxSet adds its backtrace.
    t.failRequest(0);
    const auto run = runIsolated([&] { zox::zoxSet(t.get(), 1); });
    EXPECT_EQ(run.reports,
              (std::vector<Report>{{-5, "zoxOr", "(dstImage->tileInfo->tileData == 0)", "zoxor", 1798},
                                   {-1, "zoxSet", "", "zoxsce", 433}}));
    EXPECT_EQ(t.protocolError(), "");
  }
}

}  // namespace
