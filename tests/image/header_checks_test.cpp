// Header checks beyond single faults: the order in which combined faults are decided, the mask rows at
// creation and allocation, endless mask chains, sizes that leave 32 bits, and the library's own pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/image.hpp"
#include "support/support.hpp"

namespace {

using zoxtest::Report;
using zoxtest::runIsolated;

// Gives a tile descriptor a non-null callback. The body can be empty because these tests look at
// whether the pointer is set: the same descriptor with nullptr is refused with
// ZOX_STATUS_NO_CALLBACK.
void ZOX_STDCALL noTiles(const ZoxImage *, int32_t, int32_t, int32_t) {}

// A sound 8U one-channel 8x4 header with a data pointer, made by creation; a test breaks some of its words.
struct Plain {
  // More room than the 8x4 8U layout needs, which is 4 rows of 8 bytes, 32 in all. The vector must
  // live as long as h, since h.imageData points into it.
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64);
  ZoxImage h{};
  // Channel of interest first, then x offset, y offset, width and height. It covers the whole 8x4
  // image but has no effect until a test stores its address in h.roi.
  ZoxROI roi{0, 0, 0, 8, 4};
  // 8x8 is a tile size the checks accept; tests swap in 3 or 4 to make it fail.
  ZoxTileInfo tiles{noTiles, nullptr, nullptr, 8, 8};
  explicit Plain(int32_t depth = ZOX_DEPTH_8U) {
    ZoxImage *made =
        zoxCreateImageHeader(1, 0, depth, "GRAY", "G   ", 0, 0, 4, 8, 4, nullptr, nullptr, 0, nullptr);
    // The words are copied out so that the library's header can be given back at once. The fixture
    // then owns h by value, and it must never be passed to zoxDeallocateHeader.
    h = *made;
    zoxDeallocateHeader(made);
    h.imageData = pixels.data();
  }
  // Turns the image into a tiled one: the descriptor takes the place of the pixel pointer, so both
  // words have to change together. h.tileInfo points into this very object, so a Plain must not be
  // copied or moved after this call.
  void tile() {
    h.imageData = nullptr;
    h.tileInfo = &tiles;
  }
};

// ---- the first failing row decides ------------------------------------------------------------------------
TEST(ValidateImage, CombinedFaultsAreDecidedInTableOrder) {
  // Each failing entry breaks words belonging to different checks, and the expected status names
  // the one that is decided first. With widthStep -4 and width 0, for instance,
  // ZOX_STATUS_BAD_STEP shows that the step is looked at before the width. The last two entries
  // expect 0 because what they change is not checked. The lambdas capture nothing, which lets them
  // convert to plain function pointers.
  const struct {
    const char *what;
    void (*breakIt)(Plain &);
    int32_t status;
  } cases[] = {
      {"no data and dataSize 0",
       [](Plain &p) {
         p.h.imageData = nullptr;
         p.h.dataSize = 0;
       },
       ZOX_STATUS_NO_DATA},
      {"dataSize 0 and widthStep 0",
       [](Plain &p) {
         // Paired with the entry before it, this places dataSize after the data pointer and ahead
         // of widthStep.
         p.h.dataSize = 0;
         p.h.widthStep = 0;
       },
       ZOX_STATUS_BAD_SIZE},
      {"widthStep -4 and width 0",
       [](Plain &p) {
         p.h.widthStep = -4;
         p.h.width = 0;
       },
       ZOX_STATUS_BAD_STEP},
      {"tiled: dataSize and widthStep are not looked at, width is",
       [](Plain &p) {
         p.tile();
         // Either -1 would be refused in an untiled image. Here both are passed over, and the
         // ZOX_STATUS_BAD_SIZE comes from the width of 0.
         p.h.dataSize = -1;
         p.h.widthStep = -1;
         p.h.width = 0;
       },
       ZOX_STATUS_BAD_SIZE},
      {"channels 0 and depth 7",
       [](Plain &p) {
         p.h.nChannels = 0;
         p.h.depth = 7;
       },
       ZOX_STATUS_BAD_CHANNELS},
      {"1U with 2 channels and alpha 1",
       [](Plain &p) {
         p.h.depth = ZOX_DEPTH_1U;
         p.h.nChannels = 2;
         p.h.alphaChannel = 1;
       },
       ZOX_STATUS_BAD_1U_CHANNELS},
      {"depth 7 and alpha 3",
       [](Plain &p) {
         // Alpha 3 is out of range for one channel, yet the unknown depth is reported.
         p.h.depth = 7;
         p.h.alphaChannel = 3;
       },
       ZOX_STATUS_BAD_DEPTH},
      {"alpha 3 and order 2",
       [](Plain &p) {
         p.h.alphaChannel = 3;
         p.h.dataOrder = 2;
       },
       ZOX_STATUS_BAD_ALPHA},
      {"order 2 and origin 2",
       [](Plain &p) {
         p.h.dataOrder = 2;
         p.h.origin = 2;
       },
       ZOX_STATUS_BAD_ORDER},
      {"origin 2 and alignment 2",
       [](Plain &p) {
         p.h.origin = 2;
         p.h.alignment = 2;
       },
       ZOX_STATUS_BAD_ORIGIN},
      {"tiled without callback, bad tile size",
       [](Plain &p) {
         p.tile();
         // h.tileInfo already holds the address of p.tiles, so replacing the contents afterwards
         // is seen through the header. The missing callback wins over the 3x3 size.
         p.tiles = ZoxTileInfo{nullptr, nullptr, nullptr, 3, 3};
       },
       ZOX_STATUS_NO_CALLBACK},
      {"bad tile size and coi 2",
       [](Plain &p) {
         p.tile();
         p.tiles.tileWidth = 4;
         // A channel of interest of 2 does not exist in a one-channel image; it would be
         // ZOX_STATUS_BAD_COI if the tile size had passed.
         p.roi.coi = 2;
         p.h.roi = &p.roi;
       },
       ZOX_STATUS_BAD_TILE_SIZE},
      {"coi 2 and ROI width 0",
       [](Plain &p) {
         p.roi = ZoxROI{2, 0, 0, 0, 4};
         p.h.roi = &p.roi;
       },
       ZOX_STATUS_BAD_COI},
      {"ROI height 0 and negative offset",
       [](Plain &p) {
         // Height 0 is decided before the x offset of -1.
         p.roi = ZoxROI{1, -1, 0, 3, 0};
         p.h.roi = &p.roi;
       },
       ZOX_STATUS_BAD_ROI_SIZE},
      {"ROI offset wholly past the image",
       [](Plain &p) {
         // A 1x1 region at (100, 100) lies outside the 8x4 image and still validates, so a status
         // of 0 does not promise that the ROI overlaps the pixels.
         p.roi = ZoxROI{1, 100, 100, 1, 1};
         p.h.roi = &p.roi;
       },
       0},
      {"colour model and channel sequence are never examined",
       [](Plain &p) {
         std::memset(p.h.colorModel, 0, 4);
         std::memset(p.h.channelSeq, 0xFF, 4);
         p.h.headerSize = 0;
         p.h.headerVersion = 7;
       },
       0},
  };
  for (const auto &c : cases) {
    // A fresh header for each entry, so that no fault carries over to the next one.
    Plain p;
    c.breakIt(p);
    // 1 is not an expected status, so a call that never assigned result cannot pass for success.
    int32_t result = 1;
    const zoxtest::Isolated run = runIsolated([&] { result = zox::validateImage(&p.h); });
    EXPECT_EQ(result, c.status) << c.what;
    // A failing validation both returns its code and stores it as the error status, but it raises
    // no report; that is left to the routines that call it.
    EXPECT_EQ(run.finalStatus, c.status) << c.what;
    EXPECT_TRUE(run.reports.empty()) << c.what;
  }
}

TEST(ValidateImage, MaskRowsComeBeforeTheTileAndRoiRows) {
  // The outer image is 8U and its mask 1U, the depth a mask must have to get past the mask's depth
  // row.
  Plain outer, mask(ZOX_DEPTH_1U);
  outer.tile();
  outer.tiles.callBack = nullptr;  // row 17 fails too
  outer.roi.coi = 5;               // and row 19
  outer.h.roi = &outer.roi;
  outer.h.maskImage = &mask.h;
  mask.h.alignment = 5;
  int32_t result = 0;
  // A fault found while validating the mask comes back less 100. That offset tells it apart from
  // the same fault in the image itself, and it wins here although the tile and ROI words are
  // broken too.
  EXPECT_EQ(runIsolated([&] { result = zox::validateImage(&outer.h); }).finalStatus,
            ZOX_STATUS_BAD_ALIGN - 100);
  EXPECT_EQ(result, ZOX_STATUS_BAD_ALIGN - 100);
  // A tiled 1U mask is -26 before its own validation would fail on it.
  mask.h.alignment = 4;
  // The mask now has two faults, being tiled and having no callback. The outer image's check for a
  // tiled mask answers without the offset of 100.
  mask.tile();
  mask.tiles.callBack = nullptr;
  EXPECT_EQ(runIsolated([&] { result = zox::validateImage(&outer.h); }).finalStatus, ZOX_STATUS_MASK_TILED);
  // The image's own alignment is decided before its mask.
  outer.h.alignment = 3;
  // The mask is still tiled at this point, and the code carries no offset, so it belongs to the
  // outer image.
  EXPECT_EQ(runIsolated([&] { result = zox::validateImage(&outer.h); }).finalStatus, ZOX_STATUS_BAD_ALIGN);
}

// ---- endless mask chains ----------------------------------------------------------------------------------
// A chain of 1U masks that comes back to itself is refused with ZOX_STATUS_BAD_ARG, by validation, creation
// and allocation alike, instead of being followed forever; the rows before the mask row still come first.
TEST(MaskChain, ACycleIsRefusedWhereverTheMaskRowIsChecked) {
  // All three have to be 1U. With any other depth the mask's depth row would refuse the link and
  // the cycle would never be walked.
  Plain a(ZOX_DEPTH_1U), b(ZOX_DEPTH_1U), c(ZOX_DEPTH_1U);
  a.h.maskImage = &b.h;
  b.h.maskImage = &c.h;
  c.h.maskImage = &a.h;

  int32_t result = 0;
  // The code for a cycle is ZOX_STATUS_BAD_ARG itself, without 100 taken off per level as happens
  // for a fault inside a mask.
  EXPECT_EQ(runIsolated([&] { result = zox::validateImage(&a.h); }).finalStatus, ZOX_STATUS_BAD_ARG);
  EXPECT_EQ(result, ZOX_STATUS_BAD_ARG);

  // A non-null start value, so that the nullptr expected below must have come from the call.
  ZoxImage *made = reinterpret_cast<ZoxImage *>(1);
  zoxtest::Isolated run = runIsolated([&] {
    made = zoxCreateImageHeader(1, 0, ZOX_DEPTH_8U, "GRAY", "G   ", 0, 0, 4, 8, 4, nullptr, &a.h, 0, nullptr);
  });
  EXPECT_EQ(made, nullptr);
  // ASSERT rather than EXPECT, because reports[0] is read next and would be out of bounds if
  // nothing had been reported.
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0],
            (Report{ZOX_STATUS_BAD_ARG, "zoxCreateImageHeader", "Incorrect data-ins", "zoxalloc", 158}));

  // Made without a mask, since creation refuses the cyclic chain. The mask is attached by hand
  // afterwards so that allocation is the first to meet it.
  ZoxImage *h =
      zoxCreateImageHeader(1, 0, ZOX_DEPTH_8U, "GRAY", "G   ", 0, 0, 4, 8, 4, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(h, nullptr);
  h->maskImage = &a.h;
  run = runIsolated([&] { zox::zoxAllocateImage(h, 0, 0); });
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0],
            (Report{ZOX_STATUS_BAD_ARG, "zoxAllocateImage", "Incorrect data-ins", "zoxalloc", 283}));
  // The refusal comes before any pixel memory is attached to the header.
  EXPECT_EQ(h->allocatedData, nullptr);
  // The same header and chain, now with the float depth used for the FP routine throughout these
  // tests.
  h->depth = ZOX_DEPTH_32F;
  run = runIsolated([&] { zox::zoxAllocateImageFP(h, 0, 0.f); });
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0],
            (Report{ZOX_STATUS_BAD_ARG, "zoxAllocateImageFP", "Incorrect data-ins", "zoxalloc", 350}));
  zoxDeallocateHeader(h);

  // An 8U image that names itself as its mask fails the mask's depth row (-117) before any chain is followed.
  Plain self;
  self.h.maskImage = &self.h;
  // The depth row is applied to the mask link first, so this self-reference is not reported as
  // ZOX_STATUS_BAD_ARG.
  EXPECT_EQ(runIsolated([&] { result = zox::validateImage(&self.h); }).finalStatus, -117);
  // A 1U image that is its own mask, with a fault of its own in a row before the mask row.
  a.h.maskImage = &a.h;
  a.h.origin = 3;
  EXPECT_EQ(runIsolated([&] { result = zox::validateImage(&a.h); }).finalStatus, ZOX_STATUS_BAD_ORIGIN);
}

TEST(MaskChain, AFiniteChainOfMasksIsFollowedToItsEnd) {
  // Four masks deep, the last one broken: the code comes back less 100 per level.
  std::vector<Plain> chain;
  // Room for all five up front keeps the elements from being relocated while they are added.
  chain.reserve(5);
  chain.emplace_back(ZOX_DEPTH_8U);
  for (int i = 0; i < 4; ++i) chain.emplace_back(ZOX_DEPTH_1U);
  // Linked in a second pass, once all elements stand at their final addresses, because maskImage
  // stores raw pointers into the vector. Nothing may be appended after this.
  for (int i = 0; i < 4; ++i) chain[i].h.maskImage = &chain[i + 1].h;
  int32_t result = 1;
  EXPECT_EQ(runIsolated([&] { result = zox::validateImage(&chain[0].h); }).finalStatus, 0);
  EXPECT_EQ(result, 0);
  // chain[4] is reached through four mask links, and each level on the way back takes off 100,
  // giving ZOX_STATUS_BAD_STEP - 400.
  chain[4].h.widthStep = 0;
  EXPECT_EQ(runIsolated([&] { result = zox::validateImage(&chain[0].h); }).finalStatus,
            ZOX_STATUS_BAD_STEP - 400);
  EXPECT_EQ(result, ZOX_STATUS_BAD_STEP - 400);
}

// ---- creation -------------------------------------------------------------------------------------------
TEST(CreateImageHeader, TheColourPointersSitBetweenTheOneBitAndDepthRows) {
  // The entries fix the place of the colour model check from both sides: it beats a bad depth, but
  // loses to a bad channel count and to 1U with more than one channel.
  const struct {
    const char *what;
    int32_t channels, depth;
    bool nullModel;
    int32_t status;
  } cases[] = {
      {"null model and bad depth", 1, 7, true, ZOX_STATUS_BAD_COLOR_MODEL},
      {"1U with 3 channels and null model", 3, ZOX_DEPTH_1U, true, ZOX_STATUS_BAD_1U_CHANNELS},
      {"no channels and null model", 0, ZOX_DEPTH_8U, true, ZOX_STATUS_BAD_CHANNELS},
  };
  for (const auto &c : cases) {
    const zoxtest::Isolated run = runIsolated([&] {
      EXPECT_EQ(zoxCreateImageHeader(c.channels, 0, c.depth, c.nullModel ? nullptr : "GRAY", "G   ", 0, 0, 4,
                                     2, 2, nullptr, nullptr, 0, nullptr),
                nullptr);
    });
    ASSERT_EQ(run.reports.size(), 1u) << c.what;
    EXPECT_EQ(run.reports[0].status, c.status) << c.what;
  }
}

TEST(CreateImageHeader, MaskRowsAreCheckedAndTheRestOfValidationIsNot) {
  Plain mask(ZOX_DEPTH_1U);
  // Captures mask by reference, so each call tries creation with the mask as it stands at that
  // moment. It expects a null result, exactly one report and the same status left stored.
  auto refused = [&](int32_t status) {
    const zoxtest::Isolated run = runIsolated([&] {
      EXPECT_EQ(zoxCreateImageHeader(1, 0, 8, "GRAY", "G   ", 0, 0, 4, 8, 4, nullptr, &mask.h, 0, nullptr),
                nullptr);
    });
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0],
              (Report{status, "zoxCreateImageHeader", "Incorrect data-ins", "zoxalloc", 158}));
    EXPECT_EQ(run.finalStatus, status);
  };
  mask.tile();
  refused(ZOX_STATUS_MASK_TILED);
  // Undoes both halves of tile(); with the data pointer still null the next refusal would be for
  // missing data instead of the ROI.
  mask.h.tileInfo = nullptr;
  mask.h.imageData = mask.pixels.data();
  // The mask gets full validation, ROI included: its empty ROI is refused here, with 100 taken
  // off, while the new header's own ROI is not looked at below.
  mask.roi.width = 0;
  mask.h.roi = &mask.roi;
  refused(-125);
  mask.h.roi = nullptr;
  // The mask's data pointer must be set already at creation, although the new header itself starts
  // without pixels.
  mask.h.imageData = nullptr;
  refused(-112);
  mask.h.imageData = mask.pixels.data();

  // ROI and tile descriptor are stored as given: their rows belong to validation only.
  ZoxROI badRoi{9, -3, -3, 0, 0};
  ZoxTileInfo badTiles{nullptr, nullptr, nullptr, 3, 0};
  ZoxImage *h = nullptr;
  const zoxtest::Isolated run = runIsolated([&] {
    h = zoxCreateImageHeader(1, 0, 8, "GRAY", "G   ", 0, 0, 4, 8, 4, &badRoi, &mask.h, 0, &badTiles);
  });
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(run.reports.empty());
  // The header keeps the caller's pointers, not copies, so the ROI, mask and tile descriptor have
  // to outlive it.
  EXPECT_EQ(h->roi, &badRoi);
  EXPECT_EQ(h->maskImage, &mask.h);
  EXPECT_EQ(h->tileInfo, &badTiles);
  // Eight one-byte pixels already fill a multiple of 4, so the step is 8, and 4 rows make 32
  // bytes.
  EXPECT_EQ(h->widthStep, 8);
  EXPECT_EQ(h->dataSize, 32);
  zoxDeallocateHeader(h);
}

// Layouts whose words would need more than 32 bits, also where the products themselves would leave 64 bits.
TEST(CreateImageHeader, SizesBeyondThirtyTwoBitsAreRefusedWithoutOverflow) {
  // The first three entries go beyond 64-bit products: the first needs about 2^31 channels * 2^5
  // bits * 2^31 pixels = 2^67 bits per row. The last two sit right on the limit: 2^28 pixels * 8
  // bits and 2 planes * 2^14 * 2^16 bytes are both 2^31, one more than an int32_t holds.
  const struct {
    const char *what;
    int32_t channels, depth, order, width, height;
  } cases[] = {
      {"most channels, widest rows", INT32_MAX, ZOX_DEPTH_32S, ZOX_INTERLEAVED, INT32_MAX, 1},
      {"most planes, tallest planes", INT32_MAX, ZOX_DEPTH_32F, ZOX_PLANAR, 1, INT32_MAX},
      {"most planes and rows, widest rows", INT32_MAX, ZOX_DEPTH_16U, ZOX_PLANAR, INT32_MAX, INT32_MAX},
      {"row bits just past 2^31", 1, ZOX_DEPTH_8U, ZOX_INTERLEAVED, (1 << 28), 1},
      {"planes just past 2^31 bytes", 2, ZOX_DEPTH_8U, ZOX_PLANAR, 1 << 14, 1 << 16},
  };
  for (const auto &c : cases) {
    ZoxImage *made = reinterpret_cast<ZoxImage *>(1);
    const zoxtest::Isolated run = runIsolated([&] {
      made = zoxCreateImageHeader(c.channels, 0, c.depth, "GRAY", "G   ", c.order, 0, 4, c.width, c.height,
                                  nullptr, nullptr, 0, nullptr);
    });
    EXPECT_EQ(made, nullptr) << c.what;
    ASSERT_EQ(run.reports.size(), 1u) << c.what;
    EXPECT_EQ(run.reports[0],
              (Report{ZOX_STATUS_BAD_SIZE, "zoxCreateImageHeader", "Incorrect data-ins", "zoxalloc", 158}))
        << c.what;
  }
  // Just inside: 2^31 - 8 bits per row, planes of 2^31 - 2^16 bytes in all.
  ZoxImage *h = zoxCreateImageHeader(1, 0, ZOX_DEPTH_8U, "GRAY", "G   ", 0, 0, 4, (1 << 28) - 1, 1, nullptr,
                                     nullptr, 0, nullptr);
  ASSERT_NE(h, nullptr);
  // The row of 2^28 - 1 bytes is rounded up to the next multiple of 4. The limit is applied to the
  // row's bits before padding; the padded row would be 2^31 bits.
  EXPECT_EQ(h->widthStep, (1 << 28));
  zoxDeallocateHeader(h);
  h = zoxCreateImageHeader(2, 0, ZOX_DEPTH_8U, "GRAY", "G   ", 1, 0, 4, 1 << 14, (1 << 16) - 2, nullptr,
                           nullptr, 0, nullptr);
  ASSERT_NE(h, nullptr);
  // 2^15 * 65534 = 2147418112, which still fits an int, so the expected value does not overflow
  // either.
  EXPECT_EQ(h->dataSize, 2 * (1 << 14) * ((1 << 16) - 2));
  zoxDeallocateHeader(h);
}

using CreateImageHeaderDeathTest = ::testing::Test;

// Calls creation outside runIsolated so that the default handler is the one that meets the report.
// The process has to exit with code 1, and the pattern ^$ demands that nothing was written to
// stderr.
TEST(CreateImageHeaderDeathTest, ARefusalWithTheDefaultHandlerEndsTheProcessSilently) {
  // In this style the child process runs the test binary afresh instead of continuing from a fork,
  // which is dependable when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(zoxCreateImageHeader(1, 0, 7, "GRAY", "G   ", 0, 0, 4, 1, 1, nullptr, nullptr, 0, nullptr),
              ::testing::ExitedWithCode(1), "^$");
}

// ---- the library's own pixels ----------------------------------------------------------------------------
TEST(AllocateImage, RecomputesTheLayoutAndFillsEveryPlaneWithItsPadding) {
  ZoxImage *h = zoxCreateImageHeader(3, 0, ZOX_DEPTH_8U, "RGB ", "BGR ", ZOX_PLANAR, 0, 16, 5, 3, nullptr,
                                     nullptr, 0, nullptr);
  ASSERT_NE(h, nullptr);
  // Allocation has to work the layout out again from depth, width, alignment and order. If it
  // trusted these two words, the block would be far too small for the image.
  h->widthStep = 1;  // stale words are replaced
  h->dataSize = 7;
  const zoxtest::Isolated run = runIsolated([&] { zox::zoxAllocateImage(h, 1, 0x5A); });
  EXPECT_TRUE(run.reports.empty());
  EXPECT_EQ(run.finalStatus, 0);
  // A planar row holds one channel: 5 bytes, padded to the alignment of 16. Three rows in each of
  // three planes then give 144 bytes.
  EXPECT_EQ(h->widthStep, 16);
  EXPECT_EQ(h->dataSize, 16 * 3 * 3);
  ASSERT_NE(h->allocatedData, nullptr);
  const auto block = reinterpret_cast<uintptr_t>(h->allocatedData);
  const auto data = reinterpret_cast<uintptr_t>(h->imageData);
  // The block may start at any address, so imageData is moved up to the next multiple of 16, by
  // less than 16 bytes. allocatedData keeps the original start, which is what has to be freed.
  EXPECT_EQ(data % 16, 0u);
  EXPECT_GE(data, block);
  EXPECT_LT(data - block, 16u);
  const uint8_t *p = static_cast<const uint8_t *>(h->imageData);
  // Runs over dataSize, not over the visible pixels, so the 11 padding bytes of each row are
  // checked as well.
  for (int32_t i = 0; i < h->dataSize; ++i) ASSERT_EQ(p[i], 0x5A) << "byte " << i;
  // Releasing the data clears both pointers but leaves the header usable; after the second release
  // h must not be touched.
  zox::releaseImage(h, ZOX_RELEASE_DATA);
  EXPECT_EQ(h->imageData, nullptr);
  EXPECT_EQ(h->allocatedData, nullptr);
  zox::releaseImage(h, ZOX_RELEASE_HEADER);
}

TEST(AllocateImage, RefusesWhatTheHeaderWordsCannotDescribe) {
  // Each entry changes one header that was sound when made. At 16U a row is 16 * 2 = 32 bytes, so
  // INT32_MAX rows need nearly 2^36 bytes; at 32F a row is 64 bytes, so 2^28 rows need 2^34. The
  // second lambda argument is a sound 1U mask, attached just by the entries that break it.
  const struct {
    const char *what;
    bool fp;
    void (*breakIt)(ZoxImage *, ZoxImage *);
    Report report;
  } cases[] = {
      {"rows past 32 bits",
       false,
       [](ZoxImage *h, ZoxImage *) { h->width = INT32_MAX; },
       {ZOX_STATUS_BAD_SIZE, "zoxAllocateImage", "Incorrect data-ins", "zoxalloc", 283}},
      {"data past 32 bits",
       false,
       [](ZoxImage *h, ZoxImage *) { h->height = INT32_MAX; },
       {ZOX_STATUS_BAD_SIZE, "zoxAllocateImage", "Incorrect data-ins", "zoxalloc", 283}},
      {"FP data past 32 bits",
       true,
       [](ZoxImage *h, ZoxImage *) { h->height = 1 << 28; },
       {ZOX_STATUS_BAD_SIZE, "zoxAllocateImageFP", "Incorrect data-ins", "zoxalloc", 350}},
      {"8U mask",
       false,
       [](ZoxImage *h, ZoxImage *m) {
         m->depth = ZOX_DEPTH_8U;
         h->maskImage = m;
       },
       {-117, "zoxAllocateImage", "Incorrect data-ins", "zoxalloc", 283}},
      {"mask with bad alignment",
       true,
       [](ZoxImage *h, ZoxImage *m) {
         m->alignment = 1;
         h->maskImage = m;
       },
       {ZOX_STATUS_BAD_ALIGN - 100, "zoxAllocateImageFP", "Incorrect data-ins", "zoxalloc", 350}},
      {"bad alpha",
       false,
       [](ZoxImage *h, ZoxImage *) { h->alphaChannel = 2; },
       {ZOX_STATUS_BAD_ALPHA, "zoxAllocateImage", "Incorrect data-ins", "zoxalloc", 283}},
      {"FP bad origin",
       true,
       [](ZoxImage *h, ZoxImage *) { h->origin = -1; },
       {ZOX_STATUS_BAD_ORIGIN, "zoxAllocateImageFP", "Incorrect data-ins", "zoxalloc", 350}},
  };
  for (const auto &c : cases) {
    // Created sound and broken afterwards, because creation would refuse these faults itself and
    // allocation would never be reached.
    ZoxImage *h = zoxCreateImageHeader(1, 0, c.fp ? ZOX_DEPTH_32F : ZOX_DEPTH_16U, "GRAY", "G   ", 0, 0, 4,
                                       16, 16, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(h, nullptr);
    Plain mask(ZOX_DEPTH_1U);
    c.breakIt(h, &mask.h);
    const zoxtest::Isolated run = runIsolated([&] {
      if (c.fp)
        zox::zoxAllocateImageFP(h, 1, 1.f);
      else
        zox::zoxAllocateImage(h, 1, 1);
    });
    ASSERT_EQ(run.reports.size(), 1u) << c.what;
    // The report names the routine that was called and its own place, so the integer and FP
    // variants are told apart.
    EXPECT_EQ(run.reports[0], c.report) << c.what;
    EXPECT_EQ(run.finalStatus, c.report.status) << c.what;
    // A refused allocation leaves both pointers null, so giving back the header is all the cleanup
    // needed.
    EXPECT_EQ(h->allocatedData, nullptr) << c.what;
    EXPECT_EQ(h->imageData, nullptr) << c.what;
    zoxDeallocateHeader(h);
  }
}

// Only a report or a failing validation stores a status: routines that succeed leave a stored failure as it
// is.
TEST(HeaderRoutines, SucceedingCallsLeaveAStoredStatusAlone) {
  Plain mask(ZOX_DEPTH_1U);
  const zoxtest::Isolated run = runIsolated([&] {
    // Stored inside the isolated run, ahead of the calls, so that a routine clearing the status on
    // success would show up in finalStatus.
    zoxSetErrorStatus(ZOX_STATUS_BAD_STEP);
    ZoxImage *h = zoxCreateImageHeader(1, 0, ZOX_DEPTH_16S, "GRAY", "G   ", 0, 0, 8, 5, 5, nullptr, &mask.h,
                                       0, nullptr);
    ASSERT_NE(h, nullptr);
    zox::zoxAllocateImage(h, 1, 3);
    ASSERT_NE(h->imageData, nullptr);
    // Returns 0 while the stored status is still a failure: the return value speaks for this
    // image, the stored status for the last failure.
    EXPECT_EQ(zox::validateImage(h), 0);
    ZoxROI roi{};
    zoxSetROI(&roi, 1, 0, 0, 2, 2);
    zoxSetBorderMode(h, ZOX_BORDER_REPEAT, ZOX_EDGE_ALL, 9);
    // Both flags in one call free the pixels and the header together.
    zox::releaseImage(h, ZOX_RELEASE_DATA | ZOX_RELEASE_HEADER);
  });
  EXPECT_TRUE(run.reports.empty());
  EXPECT_EQ(run.finalStatus, ZOX_STATUS_BAD_STEP);
}

TEST(SetBorderMode, SideBitsAboveTheFourSidesAndTheModeWordAsGiven) {
  ZoxImage *h =
      zoxCreateImageHeader(1, 0, ZOX_DEPTH_8U, "GRAY", "G   ", 0, 0, 4, 2, 2, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(h, nullptr);
  zoxSetBorderMode(h, ZOX_BORDER_CLAMP, 0x30, 5);  // no side named
  // Bits 0x30 match none of the four sides, so the call changes nothing and the header keeps its
  // initial fill mode and value 0.
  for (int side = 0; side < 4; ++side) {
    EXPECT_EQ(h->borderMode[side], ZOX_BORDER_FILL);
    EXPECT_EQ(h->borderValue[side], 0);
  }
  zoxSetBorderMode(h, ZOX_BORDER_MIRROR, ZOX_EDGE_TOP | ZOX_EDGE_RIGHT | 0x10, 7);
  // Index 0 is the top side and index 3 the right one. The two sides not named keep what they had,
  // and the extra bit 0x10 is ignored.
  const int32_t modes[4] = {ZOX_BORDER_MIRROR, ZOX_BORDER_FILL, ZOX_BORDER_FILL, ZOX_BORDER_MIRROR};
  const int32_t values[4] = {7, 0, 0, 7};
  for (int side = 0; side < 4; ++side) {
    EXPECT_EQ(h->borderMode[side], modes[side]) << side;
    EXPECT_EQ(h->borderValue[side], values[side]) << side;
  }
  zoxSetBorderMode(h, ZOX_BORDER_FILL, ZOX_EDGE_ALL, 256);
  for (int side = 0; side < 4; ++side) {
    EXPECT_EQ(h->borderMode[side], ZOX_BORDER_FILL);
    // For this 8U image a border value of 256 is held at the largest pixel value, 255; keeping
    // just the low eight bits would have given 0.
    EXPECT_EQ(h->borderValue[side], 255);
  }
  zoxDeallocateHeader(h);
}

}  // namespace
