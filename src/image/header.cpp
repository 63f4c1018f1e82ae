// Image headers: creation, validation, release, border and ROI setters, library-owned pixel data.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/image.hpp"
#include "image/region_layout.hpp"

namespace zox {
namespace {

constexpr ReportSite kCreateSite{"zoxCreateImageHeader", "zoxalloc"};
constexpr ReportSite kAllocSite{"zoxAllocateImage", "zoxalloc"};
constexpr ReportSite kAllocFpSite{"zoxAllocateImageFP", "zoxalloc"};

// Longest chain of mask images that validation follows; a longer chain is taken as a cycle.
constexpr int kMaxMaskChain = 16;

bool isKnownDepth(int32_t depth) {
  switch (depth) {
    case ZOX_DEPTH_1U:
    case ZOX_DEPTH_8U:
    case ZOX_DEPTH_16U:
    case ZOX_DEPTH_32F:
    case ZOX_DEPTH_8S:
    case ZOX_DEPTH_16S:
    case ZOX_DEPTH_32S:
      return true;
    default:
      return false;
  }
}

// The row layout of a header's words; false when the row bits, widthStep or dataSize leave 32 bits. Runs
// after the header checks, so the layout's own refusals (order, depth, alignment) do not arise here.
struct Layout {
  int32_t widthStep;
  int32_t dataSize;
};
bool computeLayout(const ZoxImage &h, Layout *out) {
  const RowLayout row = rowLayout(h.width, h.depth, h.nChannels, h.dataOrder, h.alignment);
  if (!row.valid) return false;
  // A header also keeps a row's bit count within 32 bits, a tighter bound than the row step's bytes.
  const int64_t channels = h.dataOrder == ZOX_INTERLEAVED ? h.nChannels : 1;
  if (int64_t(h.width) * row.bits * channels > INT32_MAX) return false;
  const int64_t size = int64_t(h.height) * row.rowStep;  // both below 2^31
  if (size > INT32_MAX / row.planes) return false;
  out->widthStep = row.rowStep;
  out->dataSize = int32_t(size * row.planes);
  return true;
}

// Which rows of the header checks apply.
enum CheckSet { kCreation, kValidation, kAllocation, kAllocationFP };

// Internal result of a mask chain that does not end: passed up unchanged, refused as ZOX_STATUS_BAD_ARG.
constexpr int32_t kEndlessChain = INT32_MIN;

int32_t validateChain(const ZoxImage *image, int depth);

// The mask rows (14-16) shared by creation and validation; `depth` counts the mask links already followed.
int32_t checkMask(const ZoxImage *mask, int depth) {
  if (!mask) return 0;
  if (mask->depth != ZOX_DEPTH_1U) return -117;
  if (mask->tileInfo) return ZOX_STATUS_MASK_TILED;
  // A mask whose chain of masks comes back to itself would be validated forever.
  if (depth >= kMaxMaskChain) return kEndlessChain;
  const int32_t code = validateChain(mask, depth + 1);
  if (code == kEndlessChain) return code;
  return code ? code - 100 : 0;
}

int32_t finalCode(int32_t code) { return code == kEndlessChain ? ZOX_STATUS_BAD_ARG : code; }

// Rows 5-16 of the header checks, on header words (colour-model pointers checked by creation itself).
int32_t checkWords(const ZoxImage &h, CheckSet set, int depth = 0) {
  if (h.width <= 0 || h.height <= 0) return ZOX_STATUS_BAD_SIZE;
  if (h.nChannels <= 0) return ZOX_STATUS_BAD_CHANNELS;
  if (set != kAllocationFP && h.nChannels != 1 && h.depth == ZOX_DEPTH_1U) return ZOX_STATUS_BAD_1U_CHANNELS;
  if (set != kAllocationFP && !isKnownDepth(h.depth)) return ZOX_STATUS_BAD_DEPTH;
  if (h.alphaChannel != 0 && h.alphaChannel != h.nChannels) return ZOX_STATUS_BAD_ALPHA;
  if (h.dataOrder != ZOX_INTERLEAVED && h.dataOrder != ZOX_PLANAR) return ZOX_STATUS_BAD_ORDER;
  if (h.origin != 0 && h.origin != 1) return ZOX_STATUS_BAD_ORIGIN;
  if (h.alignment != 4 && h.alignment != 8 && h.alignment != 16 && h.alignment != 32)
    return ZOX_STATUS_BAD_ALIGN;
  return checkMask(h.maskImage, depth);
}

int32_t validateChain(const ZoxImage *image, int depth) {
  if (!image) return ZOX_STATUS_NULL_HEADER;
  const bool tiled = image->tileInfo != nullptr;
  if ((image->imageData == nullptr) == !tiled) return ZOX_STATUS_NO_DATA;
  if (image->dataSize <= 0 && !tiled) return ZOX_STATUS_BAD_SIZE;
  if (image->widthStep <= 0 && !tiled) return ZOX_STATUS_BAD_STEP;
  if (const int32_t code = checkWords(*image, kValidation, depth)) return code;
  if (tiled) {
    const ZoxTileInfo &t = *image->tileInfo;
    if (!t.callBack) return ZOX_STATUS_NO_CALLBACK;
    if (t.tileWidth <= 0 || t.tileHeight <= 0 || t.tileWidth % 8 || t.tileHeight % 8)
      return ZOX_STATUS_BAD_TILE_SIZE;
  }
  if (const ZoxROI *roi = image->roi) {
    if (roi->coi < 0 || roi->coi > image->nChannels) return ZOX_STATUS_BAD_COI;
    if (roi->height <= 0 || roi->width <= 0) return ZOX_STATUS_BAD_ROI_SIZE;
    if (roi->xOffset < 0 || roi->yOffset < 0) return ZOX_STATUS_BAD_ROI_OFFSET;
  }
  return 0;
}

int32_t clampBorderConstant(int32_t depth, int32_t constant) {
  auto clamp = [constant](int32_t lo, int32_t hi) {
    return constant < lo ? lo : constant > hi ? hi : constant;
  };
  switch (depth) {
    case ZOX_DEPTH_1U:
      return clamp(0, 1);
    case ZOX_DEPTH_8U:
      return clamp(0, 255);
    case ZOX_DEPTH_8S:
      return clamp(-128, 127);
    case ZOX_DEPTH_16U:
      return clamp(0, 65535);
    case ZOX_DEPTH_16S:
      return clamp(-32768, 32767);
    default:
      return constant;
  }
}

// Common body of the two allocators: checks, layout, aligned pixel block, optional 32-bit pattern fill.
void allocatePixels(ZoxImage *image, const ReportSite &site, CheckSet set, int32_t lineChecks,
                    int32_t lineNoMemory, bool doFill, uint32_t pattern) {
  const int32_t code = finalCode(checkWords(*image, set));
  Layout layout{};
  if (code) {
    report(site, code, "Incorrect data-ins", lineChecks);
    return;
  }
  if (!computeLayout(*image, &layout)) {
    report(site, ZOX_STATUS_BAD_SIZE, "Incorrect data-ins", lineChecks);
    return;
  }
  const std::size_t bytes = std::size_t(image->alignment) + std::size_t(layout.dataSize) - 1;
  void *block = std::malloc(bytes);
  if (!block) {
    report(site, ZOX_STATUS_NO_MEMORY, "for allocate image data", lineNoMemory);
    return;
  }
  const std::uintptr_t a = std::uintptr_t(image->alignment);
  image->allocatedData = block;
  image->imageData = reinterpret_cast<void *>((reinterpret_cast<std::uintptr_t>(block) + a - 1) & ~(a - 1));
  image->dataSize = layout.dataSize;
  image->widthStep = layout.widthStep;
  if (doFill) {
    auto *words = static_cast<uint8_t *>(image->imageData);
    // Full-width index: dataSize may lie within 4 of the 32-bit limit, where i + 4 would overflow int32.
    for (std::ptrdiff_t i = 0; i + 4 <= layout.dataSize; i += 4) std::memcpy(words + i, &pattern, 4);
  }
}

// The preconditions of both allocators, each on its own line.
bool allocationPreconditions(const ZoxImage *image, const ReportSite &site, bool wantFloat,
                             int32_t firstLine) {
  const char *depthText = wantFloat ? "( image->depth != 32 )" : "( image->depth == 32 )";
  if (!image) {
    report(site, ZOX_STATUS_BAD_ARG, "( image == ((void *)0) )", firstLine);
    return false;
  }
  if (image->imageData) {
    report(site, ZOX_STATUS_BAD_ARG, "( image->imageData != ((void *)0) )", firstLine + 1);
    return false;
  }
  if (image->tileInfo) {
    report(site, ZOX_STATUS_BAD_ARG, "( image->tileInfo != ((void *)0) )", firstLine + 2);
    return false;
  }
  if ((image->depth == ZOX_DEPTH_32F) != wantFloat) {
    report(site, ZOX_STATUS_BAD_ARG, depthText, firstLine + 3);
    return false;
  }
  return true;
}

}  // namespace

int32_t checkImage(const ZoxImage *image) { return finalCode(validateChain(image, 0)); }

int32_t validateImage(const ZoxImage *image) {
  // A mask's code reaches the outer image less 100 per level; only the outermost code remains stored.
  const int32_t code = checkImage(image);
  if (code) setErrorStatus(code);
  return code;
}

void releaseImage(ZoxImage *image, int32_t parts) {
  if (!image) return;
  if (parts & ZOX_RELEASE_ROI) {
    alignedFree(image->roi);
    image->roi = nullptr;
  }
  if (parts & ZOX_RELEASE_MASK) {
    releaseImage(image->maskImage,
                 ZOX_RELEASE_HEADER | ZOX_RELEASE_DATA | ZOX_RELEASE_ROI | ZOX_RELEASE_TILE);
    image->maskImage = nullptr;
  }
  if (parts & ZOX_RELEASE_TILE) {
    alignedFree(image->tileInfo);
    image->tileInfo = nullptr;
  }
  if ((parts & ZOX_RELEASE_DATA) && image->allocatedData) {
    std::free(image->allocatedData);
    image->allocatedData = nullptr;
    image->imageData = nullptr;
  }
  if (parts & ZOX_RELEASE_HEADER) alignedFree(image);
}

void zoxAllocateImage(ZoxImage *image, int32_t doFill, int32_t fillValue) {
  if (!allocationPreconditions(image, kAllocSite, false, 270)) return;
  uint32_t pattern = uint32_t(fillValue);
  switch (image->depth) {
    case ZOX_DEPTH_1U:
      pattern = (fillValue & 1) ? 0xFFFFFFFFu : 0u;
      break;
    case ZOX_DEPTH_8U:
    case ZOX_DEPTH_8S:
      pattern = (uint32_t(fillValue) & 0xFFu) * 0x01010101u;
      break;
    case ZOX_DEPTH_16U:
    case ZOX_DEPTH_16S:
      pattern = (uint32_t(fillValue) & 0xFFFFu) * 0x00010001u;
      break;
    default:
      break;
  }
  allocatePixels(image, kAllocSite, kAllocation, 283, 315, doFill != 0, pattern);
}

void zoxAllocateImageFP(ZoxImage *image, int32_t doFill, float fillValue) {
  if (!allocationPreconditions(image, kAllocFpSite, true, 337)) return;
  uint32_t pattern;
  std::memcpy(&pattern, &fillValue, 4);
  allocatePixels(image, kAllocFpSite, kAllocationFP, 350, 384, doFill != 0, pattern);
}

}  // namespace zox

using namespace zox;

extern "C" {

ZoxImage *ZOX_STDCALL zoxCreateImageHeader(int32_t nChannels, int32_t alphaChannel, int32_t depth,
                                           const char *colorModel, const char *channelSeq, int32_t dataOrder,
                                           int32_t origin, int32_t alignment, int32_t width, int32_t height,
                                           ZoxROI *roi, ZoxImage *maskImage, int32_t userTag,
                                           ZoxTileInfo *tileInfo) {
  ZoxImage h{};
  h.headerSize = sizeof(ZoxImage);
  h.nChannels = nChannels;
  h.alphaChannel = alphaChannel;
  h.depth = depth;
  h.dataOrder = dataOrder;
  h.origin = origin;
  h.alignment = alignment;
  h.width = width;
  h.height = height;
  h.roi = roi;
  h.maskImage = maskImage;
  h.userTag = userTag;
  h.tileInfo = tileInfo;

  // Creation checks in table order; the colour-model pointers sit between the 1U and depth rows.
  int32_t code = 0;
  if (width <= 0 || height <= 0)
    code = ZOX_STATUS_BAD_SIZE;
  else if (nChannels <= 0)
    code = ZOX_STATUS_BAD_CHANNELS;
  else if (nChannels != 1 && depth == ZOX_DEPTH_1U)
    code = ZOX_STATUS_BAD_1U_CHANNELS;
  else if (!colorModel || !channelSeq)
    code = ZOX_STATUS_BAD_COLOR_MODEL;
  else
    code = finalCode(checkWords(h, kCreation));
  Layout layout{};
  if (!code && !computeLayout(h, &layout)) code = ZOX_STATUS_BAD_SIZE;
  if (code) {
    report(kCreateSite, code, "Incorrect data-ins", 158);
    return nullptr;
  }

  auto *header = static_cast<ZoxImage *>(alignedAlloc(sizeof(ZoxImage)));
  if (!header) return nullptr;
  std::memcpy(h.colorModel, colorModel, 4);
  std::memcpy(h.channelSeq, channelSeq, 4);
  h.widthStep = layout.widthStep;
  h.dataSize = layout.dataSize;
  *header = h;
  zoxSetBorderMode(header, ZOX_BORDER_FILL, ZOX_EDGE_ALL, 0);
  return header;
}

void ZOX_STDCALL zoxDeallocateHeader(ZoxImage *image) { releaseImage(image, ZOX_RELEASE_HEADER); }

void ZOX_STDCALL zoxSetROI(ZoxROI *roi, int32_t coi, int32_t xOffset, int32_t yOffset, int32_t width,
                           int32_t height) {
  if (!roi) return;
  roi->coi = coi;
  roi->xOffset = xOffset;
  roi->yOffset = yOffset;
  roi->width = width;
  roi->height = height;
}

void ZOX_STDCALL zoxSetBorderMode(ZoxImage *image, int32_t mode, int32_t sides, int32_t constant) {
  if (!image) return;  // like zoxSetROI, a null record is left alone
  const int32_t value = clampBorderConstant(image->depth, constant);
  for (int side = 0; side < 4; ++side) {
    if (sides & (1 << side)) {
      image->borderMode[side] = mode;
      image->borderValue[side] = value;
    }
  }
}

}  // extern "C"
