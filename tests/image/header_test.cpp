// Image headers: creation and its refusals, validation in table order, border constants, release, the
// library's own pixel allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/image.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::CallbackReturns;
using zoxtest::Report;
using zoxtest::runIsolated;

// Drives the image header functions through tables of good and broken inputs and compares what
// they return, store and report. Headers come from zoxCreateImageHeader and go back through
// zoxDeallocateHeader or releaseImage; Header calls the former release by itself. Calls whose
// failure matters run inside runIsolated, which hands back the captured reports and the final
// error status. Validation cases work on a private copy of a sound header and break it just before
// the check, while the pixel tests create a header, let the library allocate into it and then
// release by parts.
struct HeaderDeleter {
  void operator()(ZoxImage *h) const { zoxDeallocateHeader(h); }
};
using Header = std::unique_ptr<ZoxImage, HeaderDeleter>;

// Alpha, origin and user tag are fixed at 0, and ROI, mask and tiles at null, so a refusal can
// come only from the layout arguments. A refused creation gives an empty Header, which callers
// must test before using it.
Header create(int32_t channels, int32_t depth, int32_t order, int32_t alignment, int32_t width, int32_t height) {
  return Header(zoxCreateImageHeader(channels, 0, depth, "RGB", "BGR", order, 0, alignment, width, height, nullptr,
                                     nullptr, 0, nullptr));
}

// The expected widthStep is the row's bits rounded up to whole bytes and then to the alignment.
// The expected dataSize is widthStep times height, times the channel count as well in plane order.
struct LayoutCase {
  int32_t channels, depth, order, alignment, width, height;
  int32_t widthStep, dataSize;
};

TEST(CreateImageHeader, ComputesRowStepAndDataSize) {
  // Five 8U pixels of three channels take 15 bytes, so interleaved rows step by 16 and two rows
  // need 32. In plane order a row is 5 bytes, stepping by 8, and 8 * 2 rows * 3 planes gives 48.
  // For 1U, 33 columns need 5 bytes where 32 need 4, which is why the step jumps from 4 to 8 at
  // alignment 4.
  const LayoutCase cases[] = {
      {3, ZOX_DEPTH_8U, ZOX_INTERLEAVED, 4, 5, 2, 16, 32},
      {3, ZOX_DEPTH_8U, ZOX_PLANAR, 4, 5, 2, 8, 48},
      {1, ZOX_DEPTH_1U, ZOX_INTERLEAVED, 8, 33, 3, 8, 24},
      {1, ZOX_DEPTH_1U, ZOX_PLANAR, 4, 32, 1, 4, 4},
      {1, ZOX_DEPTH_1U, ZOX_PLANAR, 4, 33, 1, 8, 8},
      {2, ZOX_DEPTH_16S, ZOX_INTERLEAVED, 32, 9, 2, 64, 128},
      {4, ZOX_DEPTH_32F, ZOX_PLANAR, 16, 3, 5, 16, 320},
      {1, ZOX_DEPTH_32S, ZOX_INTERLEAVED, 4, 1, 1, 4, 4},
  };
  for (const LayoutCase &c : cases) {
    Header h = create(c.channels, c.depth, c.order, c.alignment, c.width, c.height);
    // The assertion ends the test on an empty header, because the next lines dereference it.
    ASSERT_TRUE(h) << c.width << "x" << c.height;
    EXPECT_EQ(h->widthStep, c.widthStep) << "depth " << c.depth << " width " << c.width;
    EXPECT_EQ(h->dataSize, c.dataSize) << "depth " << c.depth << " width " << c.width;
  }
}

TEST(CreateImageHeader, StoresEveryWordAndDefaultBorders) {
  // The header keeps the addresses of these two objects, not copies, as the pointer comparisons
  // below show. They must therefore outlive it.
  ZoxROI roi{1, 2, 3, 4, 5};
  ZoxTileInfo tiles{};
  ZoxImage *h = zoxCreateImageHeader(4, 4, ZOX_DEPTH_16U, "RGBA", "BGRA", ZOX_PLANAR, 1, 8, 7, 6, &roi, nullptr,
                                     1234, &tiles);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->headerSize, int32_t(sizeof(ZoxImage)));
  EXPECT_EQ(h->headerVersion, 0);
  EXPECT_EQ(h->nChannels, 4);
  EXPECT_EQ(h->alphaChannel, 4);
  EXPECT_EQ(h->depth, ZOX_DEPTH_16U);
  EXPECT_EQ(std::memcmp(h->colorModel, "RGBA", 4), 0);
  EXPECT_EQ(std::memcmp(h->channelSeq, "BGRA", 4), 0);
  EXPECT_EQ(h->dataOrder, ZOX_PLANAR);
  EXPECT_EQ(h->origin, 1);
  EXPECT_EQ(h->alignment, 8);
  EXPECT_EQ(h->width, 7);
  EXPECT_EQ(h->height, 6);
  EXPECT_EQ(h->roi, &roi);
  EXPECT_EQ(h->userTag, 1234);
  EXPECT_EQ(h->tileInfo, &tiles);
  EXPECT_EQ(h->imageData, nullptr);
  EXPECT_EQ(h->allocatedData, nullptr);
  // The header block itself has to start on a 32-byte boundary, whatever alignment was asked for
  // its rows (8 here).
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 32, 0u);
  // All four sides start as a constant fill of 0, so a header is usable without a call to
  // zoxSetBorderMode.
  for (int side = 0; side < 4; ++side) {
    EXPECT_EQ(h->borderMode[side], ZOX_BORDER_FILL);
    EXPECT_EQ(h->borderValue[side], 0);
  }
  // Only the header may be freed here, since roi and tiles live on the stack. The null call after
  // it must simply return.
  zoxDeallocateHeader(h);
  zoxDeallocateHeader(nullptr);
}

// One row holds a full argument list in the order zoxCreateImageHeader takes it, with the two
// strings reduced to flags that replace them by null.
struct CreateRefusal {
  const char *what;
  int32_t channels, alpha, depth;
  bool nullModel, nullSeq;
  int32_t order, origin, alignment, width, height;
  int32_t status;
};

TEST(CreateImageHeader, ReportsEachRefusedArgument) {
  // The overflow rows each pass one limit. 2^26 pixels of 4 * 32 bits make 2^33 bits in a row;
  // INT32_MAX bytes rounded up to 32 become 2^31; 65536 * 65536 is 2^32; and three planes of 32768
  // * 32768 come to 3 * 2^30, although one plane would fit. The last two rows hold several faults
  // at once and pin down which check runs first.
  const CreateRefusal cases[] = {
      {"width 0", 1, 0, 8, false, false, 0, 0, 4, 0, 1, ZOX_STATUS_BAD_SIZE},
      {"height -1", 1, 0, 8, false, false, 0, 0, 4, 1, -1, ZOX_STATUS_BAD_SIZE},
      {"no channels", 0, 0, 8, false, false, 0, 0, 4, 1, 1, ZOX_STATUS_BAD_CHANNELS},
      {"1U with 2 channels", 2, 0, 1, false, false, 0, 0, 4, 1, 1, ZOX_STATUS_BAD_1U_CHANNELS},
      {"null colour model", 1, 0, 8, true, false, 0, 0, 4, 1, 1, ZOX_STATUS_BAD_COLOR_MODEL},
      {"null channel sequence", 1, 0, 8, false, true, 0, 0, 4, 1, 1, ZOX_STATUS_BAD_COLOR_MODEL},
      {"depth 7", 1, 0, 7, false, false, 0, 0, 4, 1, 1, ZOX_STATUS_BAD_DEPTH},
      {"sign flag alone", 1, 0, ZOX_DEPTH_SIGN, false, false, 0, 0, 4, 1, 1, ZOX_STATUS_BAD_DEPTH},
      {"signed 1U", 1, 0, ZOX_DEPTH_SIGN | 1, false, false, 0, 0, 4, 1, 1, ZOX_STATUS_BAD_DEPTH},
      {"alpha not last", 3, 2, 8, false, false, 0, 0, 4, 1, 1, ZOX_STATUS_BAD_ALPHA},
      {"order 2", 1, 0, 8, false, false, 2, 0, 4, 1, 1, ZOX_STATUS_BAD_ORDER},
      {"origin 2", 1, 0, 8, false, false, 0, 2, 4, 1, 1, ZOX_STATUS_BAD_ORIGIN},
      {"alignment 2", 1, 0, 8, false, false, 0, 0, 2, 1, 1, ZOX_STATUS_BAD_ALIGN},
      {"alignment 64", 1, 0, 8, false, false, 0, 0, 64, 1, 1, ZOX_STATUS_BAD_ALIGN},
      // Sizes that cannot be described in 32 bits.
      {"row bits overflow", 4, 0, ZOX_DEPTH_32F, false, false, 0, 0, 4, 1 << 26, 1, ZOX_STATUS_BAD_SIZE},
      {"widthStep overflow", 1, 0, ZOX_DEPTH_8U, false, false, 0, 0, 32, INT32_MAX, 1, ZOX_STATUS_BAD_SIZE},
      {"dataSize overflow", 1, 0, ZOX_DEPTH_8U, false, false, 0, 0, 4, 65536, 65536, ZOX_STATUS_BAD_SIZE},
      {"planar dataSize overflow", 3, 0, ZOX_DEPTH_8U, false, false, 1, 0, 4, 32768, 32768, ZOX_STATUS_BAD_SIZE},
      // The first failing row decides.
      {"width and channels", 0, 0, 7, false, false, 0, 0, 4, 0, 1, ZOX_STATUS_BAD_SIZE},
      {"depth and alignment", 1, 0, 9, false, false, 0, 0, 3, 1, 1, ZOX_STATUS_BAD_DEPTH},
  };
  for (const CreateRefusal &c : cases) {
    // Starting from a non-null dummy value shows that the null seen afterwards was returned by the
    // call and not left over.
    ZoxImage *made = reinterpret_cast<ZoxImage *>(1);
    auto run = runIsolated([&] {
      made = zoxCreateImageHeader(c.channels, c.alpha, c.depth, c.nullModel ? nullptr : "GRAY",
                                  c.nullSeq ? nullptr : "G   ", c.order, c.origin, c.alignment, c.width, c.height,
                                  nullptr, nullptr, 0, nullptr);
    });
    EXPECT_EQ(made, nullptr) << c.what;
    ASSERT_EQ(run.reports.size(), 1u) << c.what;
    // Every refusal is reported from the same place with the same text, so only the status tells
    // the causes apart.
    EXPECT_EQ(run.reports[0], (Report{c.status, "zoxCreateImageHeader", "Incorrect data-ins", "zoxalloc", 158}))
        << c.what;
    // The status must also stay stored after the call, so a caller who gets null can still ask for
    // the reason.
    EXPECT_EQ(run.finalStatus, c.status) << c.what;
  }
}

// The limit is exact: 65536 * 32767 is 2147418112, while one more row would make 2^31, one above
// INT32_MAX.
TEST(CreateImageHeader, LargestDescribableSizeIsAccepted) {
  // 8U, one channel: widthStep 2^16, dataSize 2^31 - 2^16 still fits.
  Header h = create(1, ZOX_DEPTH_8U, 0, 4, 65536, 32767);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->dataSize, 65536 * 32767);
}

TEST(CreateImageHeader, MaskImageIsChecked) {
  // The header is sound as an image but not as a mask, because a mask must be 1U. The data pointer
  // set next matters, since validation refuses a header that has neither data nor tiles.
  auto mask8u = create(1, ZOX_DEPTH_8U, 0, 4, 4, 4);
  mask8u->imageData = mask8u.get();  // any non-null address: the pixels are never read
  auto run = runIsolated([&] {
    EXPECT_EQ(zoxCreateImageHeader(1, 0, 8, "GRAY", "G   ", 0, 0, 4, 4, 4, nullptr, mask8u.get(), 0, nullptr),
              nullptr);
  });
  ASSERT_EQ(run.reports.size(), 1u);
  // This is the same code validateImage returns for an 8-bit mask: the mask's own fault code less
  // 100.
  EXPECT_EQ(run.reports[0].status, -117);
}

// ---- validation -------------------------------------------------------------------------------------------

// A valid 8U 3-channel 8x4 image with a data pointer; each case breaks one word.
struct ValidImage {
  // A row is 8 * 3 = 24 bytes and four rows take 96, so 256 bytes leave room to spare. The header
  // points into this vector, so a copied ValidImage would still refer to the source's buffer;
  // tests build a new one instead of copying.
  std::vector<uint8_t> pixels = std::vector<uint8_t>(256);
  ZoxImage h{};
  // The ROI covers the whole image but is not attached: h.roi stays null until a case sets it. The
  // same holds for tiles, which start zeroed.
  ZoxROI roi{0, 0, 0, 8, 4};
  ZoxTileInfo tiles{};
  // The library computes the step and size, the result is copied by value and the original is
  // freed at once. The data pointer is set last because the copy would overwrite it.
  ValidImage() {
    ZoxImage *made = zoxCreateImageHeader(3, 0, 8, "RGB", "BGR", 0, 0, 4, 8, 4, nullptr, nullptr, 0, nullptr);
    h = *made;
    zoxDeallocateHeader(made);
    h.imageData = pixels.data();
  }
};

// An empty callback that only supplies a non-null address, so that a tiled case gets past the
// callback check and reaches the checks on the tile size.
void ZOX_STDCALL noTiles(const ZoxImage *, int32_t, int32_t, int32_t) {}

// breakIt is a plain function pointer, so the lambdas in the table cannot capture and must reach
// everything through the ValidImage they are given.
struct ValidationCase {
  const char *what;
  void (*breakIt)(ValidImage &);
  int32_t status;
};

TEST(ValidateImage, EachRowInTableOrder) {
  const ValidationCase cases[] = {
      {"sound", [](ValidImage &) {}, 0},
      {"no data, no tiles", [](ValidImage &v) { v.h.imageData = nullptr; }, ZOX_STATUS_NO_DATA},
      {"data and tiles", [](ValidImage &v) { v.h.tileInfo = &v.tiles; }, ZOX_STATUS_NO_DATA},
      {"dataSize 0", [](ValidImage &v) { v.h.dataSize = 0; }, ZOX_STATUS_BAD_SIZE},
      {"widthStep 0", [](ValidImage &v) { v.h.widthStep = 0; }, ZOX_STATUS_BAD_STEP},
      {"height 0", [](ValidImage &v) { v.h.height = 0; }, ZOX_STATUS_BAD_SIZE},
      {"channels 0", [](ValidImage &v) { v.h.nChannels = 0; }, ZOX_STATUS_BAD_CHANNELS},
      {"1U, 3 channels", [](ValidImage &v) { v.h.depth = 1; }, ZOX_STATUS_BAD_1U_CHANNELS},
      {"depth 24", [](ValidImage &v) { v.h.depth = 24; }, ZOX_STATUS_BAD_DEPTH},
      {"alpha 1", [](ValidImage &v) { v.h.alphaChannel = 1; }, ZOX_STATUS_BAD_ALPHA},
      {"order -1", [](ValidImage &v) { v.h.dataOrder = -1; }, ZOX_STATUS_BAD_ORDER},
      {"origin 5", [](ValidImage &v) { v.h.origin = 5; }, ZOX_STATUS_BAD_ORIGIN},
      {"alignment 0", [](ValidImage &v) { v.h.alignment = 0; }, ZOX_STATUS_BAD_ALIGN},
      {"tiled without callback",
       [](ValidImage &v) {
         // The data pointer has to go before tiles are attached, because a header with both is
         // refused with ZOX_STATUS_NO_DATA and the later checks would not be reached.
         v.h.imageData = nullptr;
         v.h.tileInfo = &v.tiles;
         // Both tile sides are valid, which leaves the null callback as the only fault.
         v.tiles.tileWidth = v.tiles.tileHeight = 8;
       },
       ZOX_STATUS_NO_CALLBACK},
      {"tile width 12",
       [](ValidImage &v) {
         v.h.imageData = nullptr;
         v.h.tileInfo = &v.tiles;
         // A tile side must be a positive multiple of 8; 12 is positive but leaves a remainder of
         // 4.
         v.tiles = ZoxTileInfo{noTiles, nullptr, nullptr, 12, 8};
       },
       ZOX_STATUS_BAD_TILE_SIZE},
      {"tile height 0",
       [](ValidImage &v) {
         v.h.imageData = nullptr;
         v.h.tileInfo = &v.tiles;
         v.tiles = ZoxTileInfo{noTiles, nullptr, nullptr, 8, 0};
       },
       ZOX_STATUS_BAD_TILE_SIZE},
      {"tiled image needs no data size",
       [](ValidImage &v) {
         v.h.imageData = nullptr;
         // Both values are refused when they are 0 in an image with its own pixels, but a tiled
         // header has no single pixel block, so here they are ignored.
         v.h.dataSize = v.h.widthStep = 0;
         v.h.tileInfo = &v.tiles;
         v.tiles = ZoxTileInfo{noTiles, nullptr, nullptr, 8, 16};
       },
       0},
      {"coi 4",
       [](ValidImage &v) {
         // Channels of interest count from 1, with 0 meaning no single channel, so 4 is one past
         // the last of three channels.
         v.roi.coi = 4;
         v.h.roi = &v.roi;
       },
       ZOX_STATUS_BAD_COI},
      {"coi -1",
       [](ValidImage &v) {
         v.roi.coi = -1;
         v.h.roi = &v.roi;
       },
       ZOX_STATUS_BAD_COI},
      {"roi width 0",
       [](ValidImage &v) {
         v.roi.width = 0;
         v.h.roi = &v.roi;
       },
       ZOX_STATUS_BAD_ROI_SIZE},
      {"roi offset -1",
       [](ValidImage &v) {
         // The offset alone is at fault, since the size is still the valid 8 x 4.
         v.roi.yOffset = -1;
         v.h.roi = &v.roi;
       },
       ZOX_STATUS_BAD_ROI_OFFSET},
      {"roi past the right edge",
       [](ValidImage &v) {
         // Validation checks the sign of the offsets and sizes, not the fit. A 100 x 100 region at
         // (6, 3) in an 8 x 4 image passes, and cutting it to the image is left to functions such
         // as roiSize.
         v.roi = ZoxROI{2, 6, 3, 100, 100};
         v.h.roi = &v.roi;
       },
       0},
  };
  for (const ValidationCase &c : cases) {
    // Each case gets a new image, so one broken word cannot leak into the next case.
    ValidImage v;
    c.breakIt(v);
    // The result starts at 1 so that a call that did not run cannot pass for the success code 0.
    int32_t result = 1;
    auto run = runIsolated([&] {
      zoxSetErrorStatus(-77);  // a sound header leaves the stored status alone
      result = zox::validateImage(&v.h);
    });
    EXPECT_EQ(result, c.status) << c.what;
    // The marker -77 has to survive a sound header, while a fault replaces it with its own code.
    EXPECT_EQ(run.finalStatus, c.status == 0 ? -77 : c.status) << c.what;
    // Validation only stores a status; raising the error with a function name and place is left to
    // its callers, such as zoxCreateImageHeader.
    EXPECT_TRUE(run.reports.empty()) << c.what;
  }
  auto run = runIsolated([] { EXPECT_EQ(zox::validateImage(nullptr), ZOX_STATUS_NULL_HEADER); });
  EXPECT_EQ(run.finalStatus, ZOX_STATUS_NULL_HEADER);
}

TEST(ValidateImage, MaskFaultsAreTheMaskCodeLessOneHundred) {
  ValidImage outer;
  ValidImage mask;
  // A mask has to be a single 1U channel. Its step and size still describe the three-channel 8U
  // layout, and the success expected below shows that validation does not compare them with the
  // depth.
  mask.h.nChannels = 1;
  mask.h.depth = ZOX_DEPTH_1U;
  outer.h.maskImage = &mask.h;
  EXPECT_EQ(runIsolated([&] { EXPECT_EQ(zox::validateImage(&outer.h), 0); }).finalStatus, 0);

  // An 8U image with one channel is valid by itself and fails only in the role of a mask. The
  // depth is put back afterwards so that the next fault stands alone.
  mask.h.depth = ZOX_DEPTH_8U;
  EXPECT_EQ(runIsolated([&] { EXPECT_EQ(zox::validateImage(&outer.h), -117); }).finalStatus, -117);
  mask.h.depth = ZOX_DEPTH_1U;

  // An empty ROI in the mask has code -25, which comes back through the outer image as -125.
  mask.roi.width = 0;
  mask.h.roi = &mask.roi;
  EXPECT_EQ(runIsolated([&] { EXPECT_EQ(zox::validateImage(&outer.h), -125); }).finalStatus, -125);
  mask.h.roi = nullptr;

  // A tiled mask has a status of its own. The attached descriptor is all zeroes, with no callback
  // and no tile size, yet the expected answer is that the mask is tiled.
  mask.h.imageData = nullptr;
  mask.h.tileInfo = &mask.tiles;
  EXPECT_EQ(runIsolated([&] { EXPECT_EQ(zox::validateImage(&outer.h), ZOX_STATUS_MASK_TILED); }).finalStatus,
            ZOX_STATUS_MASK_TILED);
  mask.h.tileInfo = nullptr;
  mask.h.imageData = mask.pixels.data();

  // A mask's own mask is validated too: its fault comes back less 200.
  ValidImage inner;
  // Only the alignment is wrong in this third image. Each level of nesting takes off another 100,
  // once for mask and once for outer.
  inner.h.nChannels = 1;
  inner.h.depth = ZOX_DEPTH_1U;
  inner.h.alignment = 3;
  mask.h.maskImage = &inner.h;
  EXPECT_EQ(runIsolated([&] { EXPECT_EQ(zox::validateImage(&outer.h), ZOX_STATUS_BAD_ALIGN - 200); }).finalStatus,
            ZOX_STATUS_BAD_ALIGN - 200);
}

TEST(ValidateImage, CyclicMaskChainIsRefusedInsteadOfRecursingForever) {
  ValidImage a, b;
  // Both images must be sound masks, or an ordinary depth or channel fault would end the walk
  // before the cycle is met.
  a.h.nChannels = b.h.nChannels = 1;
  a.h.depth = b.h.depth = ZOX_DEPTH_1U;
  a.h.maskImage = &a.h;  // a mask that is its own mask
  // A cycle gives the plain ZOX_STATUS_BAD_ARG. It is not lowered by 100 per level, so the code is
  // the same from whichever image the walk starts, as the outer image below confirms.
  EXPECT_EQ(runIsolated([&] { EXPECT_EQ(zox::validateImage(&a.h), ZOX_STATUS_BAD_ARG); }).finalStatus,
            ZOX_STATUS_BAD_ARG);
  a.h.maskImage = &b.h;  // a two-image cycle, seen from an outer image
  b.h.maskImage = &a.h;
  ValidImage outer;
  outer.h.maskImage = &a.h;
  EXPECT_EQ(runIsolated([&] { EXPECT_EQ(zox::validateImage(&outer.h), ZOX_STATUS_BAD_ARG); }).finalStatus,
            ZOX_STATUS_BAD_ARG);
}

// ---- setters ----------------------------------------------------------------------------------------------

TEST(SetBorderMode, ClampsTheConstantByDepthAndSetsOnlyTheChosenSides) {
  // The value stored is the constant limited to the range one sample of that depth can hold.
  struct Case {
    int32_t depth, constant, stored;
  };
  // Limits are applied, not truncation: 300 in 8U becomes 255 and not 44, and -300 in 8S becomes
  // -128. A 1U constant ends as 0 or 1, while 32S and 32F keep the integer as given.
  const Case cases[] = {
      {ZOX_DEPTH_8U, 300, 255},         {ZOX_DEPTH_8U, -5, 0},           {ZOX_DEPTH_8S, 300, 127},
      {ZOX_DEPTH_8S, -300, -128},       {ZOX_DEPTH_16U, 70000, 65535},   {ZOX_DEPTH_16U, -1, 0},
      {ZOX_DEPTH_16S, 40000, 32767},    {ZOX_DEPTH_16S, -40000, -32768}, {ZOX_DEPTH_32S, 300, 300},
      {ZOX_DEPTH_32S, INT32_MIN, INT32_MIN}, {ZOX_DEPTH_32F, -7, -7},     {ZOX_DEPTH_1U, 2, 1},
      {ZOX_DEPTH_1U, -1, 0},
  };
  for (const Case &c : cases) {
    Header h = create(1, c.depth, 0, 4, 2, 2);
    // The two flags select slots 1 and 2 of the border arrays. Slots 0 and 3 must keep the fill
    // mode they got at creation.
    zoxSetBorderMode(h.get(), ZOX_BORDER_MIRROR, ZOX_EDGE_LEFT | ZOX_EDGE_BOTTOM, c.constant);
    EXPECT_EQ(h->borderValue[1], c.stored) << c.depth << " " << c.constant;
    EXPECT_EQ(h->borderValue[2], c.stored) << c.depth << " " << c.constant;
    EXPECT_EQ(h->borderMode[1], ZOX_BORDER_MIRROR);
    EXPECT_EQ(h->borderMode[2], ZOX_BORDER_MIRROR);
    EXPECT_EQ(h->borderMode[0], ZOX_BORDER_FILL);
    EXPECT_EQ(h->borderValue[0], 0);
    EXPECT_EQ(h->borderMode[3], ZOX_BORDER_FILL);
  }
  zoxSetBorderMode(nullptr, ZOX_BORDER_CLAMP, ZOX_EDGE_ALL, 1);  // nothing to set: no crash
}

TEST(SetROI, StoresTheFiveValuesInOrder) {
  ZoxROI roi{};
  // The negative offset and the zero width are stored as they are. The setter checks nothing, so a
  // bad region comes to light only at validation or when it is used.
  zoxSetROI(&roi, 2, -3, 4, 0, 6);
  EXPECT_EQ(roi.coi, 2);
  EXPECT_EQ(roi.xOffset, -3);
  EXPECT_EQ(roi.yOffset, 4);
  EXPECT_EQ(roi.width, 0);
  EXPECT_EQ(roi.height, 6);
  zoxSetROI(nullptr, 1, 1, 1, 1, 1);
}

// ---- library-owned pixels and release ---------------------------------------------------------------------

TEST(AllocateImage, FillsEveryWordWithTheDepthsPattern) {
  // word is what each aligned group of four bytes must hold after the fill, whatever the sample
  // size.
  struct Case {
    int32_t depth, fill;
    uint32_t word;
  };
  // The fill keeps only the low bits that fit the depth and repeats them: 0x1AB in 8U leaves AB in
  // four bytes, and 0x12345 in 16U leaves 2345 twice. In 1U the lowest bit decides, so 3 sets
  // every bit and 2 clears them all. Unlike border constants, these values wrap instead of being
  // clamped.
  const Case cases[] = {
      {ZOX_DEPTH_1U, 3, 0xFFFFFFFFu},  {ZOX_DEPTH_1U, 2, 0u},          {ZOX_DEPTH_8U, 0x1AB, 0xABABABABu},
      {ZOX_DEPTH_8S, -1, 0xFFFFFFFFu}, {ZOX_DEPTH_16U, 0x12345, 0x23452345u},
      {ZOX_DEPTH_16S, -2, 0xFFFEFFFEu}, {ZOX_DEPTH_32S, -123456, uint32_t(-123456)},
  };
  for (const Case &c : cases) {
    ZoxImage *h = zoxCreateImageHeader(1, 0, c.depth, "GRAY", "G   ", ZOX_PLANAR, 0, 16, 5, 3, nullptr, nullptr, 0,
                                       nullptr);
    auto run = runIsolated([&] { zox::zoxAllocateImage(h, 1, c.fill); });
    EXPECT_TRUE(run.reports.empty());
    ASSERT_NE(h->imageData, nullptr);
    ASSERT_NE(h->allocatedData, nullptr);
    // The pixel address follows the header's alignment of 16, as the row step does.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h->imageData) % 16, 0u);
    // The loop runs over dataSize, so the padding at the end of each row is checked too. Steps are
    // multiples of 16, hence no partial word is left at the end.
    for (int32_t i = 0; i < h->dataSize; i += 4) {
      uint32_t w;
      std::memcpy(&w, static_cast<uint8_t *>(h->imageData) + i, 4);
      ASSERT_EQ(w, c.word) << "depth " << c.depth << " byte " << i;
    }
    // One call frees both the pixels and the header, so h must not be touched afterwards.
    zox::releaseImage(h, ZOX_RELEASE_HEADER | ZOX_RELEASE_DATA);
  }
}

TEST(AllocateImage, FloatFillWritesTheFloatsBits) {
  ZoxImage *h = zoxCreateImageHeader(2, 0, ZOX_DEPTH_32F, "GRAY", "G   ", 0, 0, 8, 3, 2, nullptr, nullptr, 0,
                                     nullptr);
  auto run = runIsolated([&] { zox::zoxAllocateImageFP(h, 1, -1.5f); });
  EXPECT_TRUE(run.reports.empty());
  const float *f = static_cast<const float *>(h->imageData);
  // Two channels of three pixels take 24 bytes, and two rows make 48, or 12 floats. The value -1.5
  // has an exact binary form, so comparing with equality is sound.
  for (int32_t i = 0; i < h->dataSize / 4; ++i) ASSERT_EQ(f[i], -1.5f);
  zox::releaseImage(h, ZOX_RELEASE_HEADER | ZOX_RELEASE_DATA);
}

TEST(AllocateImage, ReportsEachPrecondition) {
  // The flags say which precondition to break, and fp picks the function. The depth rule is
  // mirrored: the integer version refuses 32F and the float version refuses everything else
  // tested.
  struct Case {
    const char *what;
    bool fp, nullImage, withData, tiled;
    int32_t depth;
    Report report;
  };
  const Case cases[] = {
      {"null", false, true, false, false, 8, {-5, "zoxAllocateImage", "( image == ((void *)0) )", "zoxalloc", 270}},
      {"data set", false, false, true, false, 8,
       {-5, "zoxAllocateImage", "( image->imageData != ((void *)0) )", "zoxalloc", 271}},
      {"tiled", false, false, false, true, 8,
       {-5, "zoxAllocateImage", "( image->tileInfo != ((void *)0) )", "zoxalloc", 272}},
      {"32F", false, false, false, false, 32, {-5, "zoxAllocateImage", "( image->depth == 32 )", "zoxalloc", 273}},
      {"bad width", false, false, false, false, 8,
       {ZOX_STATUS_BAD_SIZE, "zoxAllocateImage", "Incorrect data-ins", "zoxalloc", 283}},
      {"FP null", true, true, false, false, 32,
       {-5, "zoxAllocateImageFP", "( image == ((void *)0) )", "zoxalloc", 337}},
      {"FP data set", true, false, true, false, 32,
       {-5, "zoxAllocateImageFP", "( image->imageData != ((void *)0) )", "zoxalloc", 338}},
      {"FP tiled", true, false, false, true, 32,
       {-5, "zoxAllocateImageFP", "( image->tileInfo != ((void *)0) )", "zoxalloc", 339}},
      {"FP 8U", true, false, false, false, 8, {-5, "zoxAllocateImageFP", "( image->depth != 32 )", "zoxalloc", 340}},
      {"FP bad width", true, false, false, false, 32,
       {ZOX_STATUS_BAD_SIZE, "zoxAllocateImageFP", "Incorrect data-ins", "zoxalloc", 350}},
  };
  for (const Case &c : cases) {
    // A sound header is made even for the null rows, so the checks and the release at the end of
    // the loop are the same for each case.
    ZoxImage *h = zoxCreateImageHeader(1, 0, c.depth, "GRAY", "G   ", 0, 0, 4, 4, 4, nullptr, nullptr, 0, nullptr);
    ZoxTileInfo tiles{};
    uint8_t byte = 0;
    if (c.withData) h->imageData = &byte;
    if (c.tiled) h->tileInfo = &tiles;
    // The width is spoilt only after creation, because zoxCreateImageHeader would refuse 0 and
    // return null. The fault then surfaces in the validation inside the allocation call.
    if (c.report.context == "Incorrect data-ins") h->width = 0;
    auto run = runIsolated([&] {
      ZoxImage *target = c.nullImage ? nullptr : h;
      if (c.fp) zox::zoxAllocateImageFP(target, 0, 0.f);
      else zox::zoxAllocateImage(target, 0, 0);
    });
    ASSERT_EQ(run.reports.size(), 1u) << c.what;
    EXPECT_EQ(run.reports[0], c.report) << c.what;
    // A refused call must leave no allocation behind; otherwise the header-only release below
    // would lose it.
    EXPECT_EQ(h->allocatedData, nullptr) << c.what;
    zoxDeallocateHeader(h);
  }
}

TEST(ReleaseImage, DataBitLeavesCallerPixelsAlone) {
  ZoxImage *h = zoxCreateImageHeader(1, 0, 8, "GRAY", "G   ", 0, 0, 4, 4, 4, nullptr, nullptr, 0, nullptr);
  // Four rows with a step of 4 need exactly these 16 bytes.
  std::vector<uint8_t> pixels(16);
  h->imageData = pixels.data();
  // allocatedData is null here, which marks the pixels as the caller's. The data bit then frees
  // nothing and does not even clear imageData.
  zox::releaseImage(h, ZOX_RELEASE_DATA);
  EXPECT_EQ(h->imageData, pixels.data());
  zox::releaseImage(h, ZOX_RELEASE_HEADER);
  zox::releaseImage(nullptr, ZOX_RELEASE_ALL);
}

TEST(ReleaseImage, AllPartsOfALibraryMadeImage) {
  // Header, ROI, tile descriptor and a mask with its own data: ASan/LSan show a leak or a double free.
  ZoxImage *mask = zoxCreateImageHeader(1, 0, 1, "GRAY", "G   ", 0, 0, 4, 8, 8, nullptr, nullptr, 0, nullptr);
  runIsolated([&] { zox::zoxAllocateImage(mask, 0, 0); });
  // The ROI and the tile descriptor are freed by releaseImage, so they must come from alignedAlloc
  // and not from the stack as in the other tests.
  mask->roi = static_cast<ZoxROI *>(zox::alignedAlloc(sizeof(ZoxROI)));
  zoxSetROI(mask->roi, 0, 0, 0, 8, 8);
  ZoxImage *h = zoxCreateImageHeader(1, 0, 8, "GRAY", "G   ", 0, 0, 4, 8, 8, nullptr, mask, 0, nullptr);
  runIsolated([&] { zox::zoxAllocateImage(h, 0, 0); });
  h->roi = static_cast<ZoxROI *>(zox::alignedAlloc(sizeof(ZoxROI)));
  // The descriptor is attached after the pixels are allocated, because zoxAllocateImage refuses an
  // image that already has tileInfo set.
  h->tileInfo = static_cast<ZoxTileInfo *>(zox::alignedAlloc(sizeof(ZoxTileInfo)));
  ASSERT_NE(h->allocatedData, nullptr);
  ASSERT_NE(mask->allocatedData, nullptr);
  // The header bit is left out so that the cleared pointers can still be read. The mask goes with
  // this call, including its own header, pixels and ROI, so it must not be released again.
  zox::releaseImage(h, ZOX_RELEASE_ALL & ~ZOX_RELEASE_HEADER);
  EXPECT_EQ(h->roi, nullptr);
  EXPECT_EQ(h->maskImage, nullptr);
  EXPECT_EQ(h->tileInfo, nullptr);
  EXPECT_EQ(h->imageData, nullptr);
  EXPECT_EQ(h->allocatedData, nullptr);
  // With every part already null, only the header block is left to free.
  zox::releaseImage(h, ZOX_RELEASE_HEADER);
}

}  // namespace
