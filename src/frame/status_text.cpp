// Status texts: a table of 126 entries indexed by status + 125.
#include "frame/frame.hpp"

namespace zox {
namespace {

// Turns a status code into a constant string through a table that is built once, on the first
// lookup. The switch in imageText is the only place that pairs codes with texts; the table
// constructor runs it over -125 to 0, and statusText then just indexes the result. Codes without a
// text, inside or outside that range, give the unknown text, so callers never get null. The
// strings are literals: they stay valid for the whole run and must not be freed.
constexpr const char *kUnknown = "Unknown error or status code";

// Mask texts are stored once; the image code's text is the same string after "Mask. ".
constexpr const char *kMaskSize = "Mask. Incorrect image size";
constexpr const char *kMaskRoiOffset = "Mask. Incorrect offset of ROI of the image";
constexpr const char *kMaskNoData = "Mask. Image must be tiled or must have nonzero data pointer";
constexpr const char *kMaskStep = "Mask. Incorrect widthStep of the image";
constexpr const char *kMaskColorModel = "Mask. Incorrect Color model or channel sequence of the image";
constexpr const char *kMaskChannels = "Mask. Incorrect number of channels in the image";
constexpr const char *kMaskDepth = "Mask. Incorrect depth value in the image header";
constexpr const char *kMaskAlpha = "Mask. Incorrect alpha channel number in the image header";
constexpr const char *kMaskOrder = "Mask. Incorrect data order value in the image header";
constexpr const char *kMaskOrigin = "Mask. Incorrect data origin value in the image header";
constexpr const char *kMaskAlign = "Mask. Incorrect data alignment value in the image header";
constexpr const char *kMaskCoi = "Mask. Incorrect COI of the image";
constexpr const char *kMaskRoiSize = "Mask. Incorrect size of ROI in the image header";
constexpr const char *kMaskNullHeader = "Mask. Null pointer to an image header";
constexpr const char *kMask1uChannels = "Mask. Number of channels for 1U depth image must be one";
// Adding this to a mask text skips its first six characters, so kMaskStep + 6 reads "Incorrect
// widthStep of the image". A constant used this way must begin with exactly that prefix, or the
// image text starts at the wrong character.
constexpr int kMaskPrefix = 6;  // strlen("Mask. ")

// Covers mask codes as well as image codes. Gaps such as -2 and -32 to -109 reach the default.
const char *imageText(int32_t status) {
  switch (status) {
    case 0:
      return "No Error";
    case -1:
      return "Backtrace";
    case -3:
      return "Internal error (bad state)";
    case -4:
      return "Insufficient memory";
    case -5:
      return "Bad argument";
    case -6:
      return "Unsupported function";
    case -7:
      return "Iteration convergence failed";
    case -8:
      return "Autotrace call";
    case -9:
      return kMaskNullHeader + kMaskPrefix;
    case -10:
      return kMaskSize + kMaskPrefix;
    case -11:
      return kMaskRoiOffset + kMaskPrefix;
    case -12:
      return kMaskNoData + kMaskPrefix;
    case -13:
      return kMaskStep + kMaskPrefix;
    case -14:
      return kMaskColorModel + kMaskPrefix;
    case -15:
      return kMaskChannels + kMaskPrefix;
    case -16:
      return kMask1uChannels + kMaskPrefix;
    case -17:
      return kMaskDepth + kMaskPrefix;
    case -18:
      return kMaskAlpha + kMaskPrefix;
    case -19:
      return kMaskOrder + kMaskPrefix;
    case -20:
      return kMaskOrigin + kMaskPrefix;
    case -21:
      return kMaskAlign + kMaskPrefix;
    case -22:
      return "Null pointer to callback function";
    case -23:
      return "Incorrect size of the tile";
    case -24:
      return kMaskCoi + kMaskPrefix;
    case -25:
      return kMaskRoiSize + kMaskPrefix;
    case -26:
      return "Mask image is taled";
    case -27:
      return "Null pointer";
    case -28:
      return "Incorrect vector length";
    case -29:
      return "Incorrect filter structure content";
    case -30:
      return "Incorrect transform kernel content";
    case -31:
      return "Incorrect filter ofset value";
    // A mask code is its image code minus 100: -13 and -113 share one literal, the latter with the
    // prefix kept.
    case -110:
      return kMaskSize;
    case -111:
      return kMaskRoiOffset;
    case -112:
      return kMaskNoData;
    case -113:
      return kMaskStep;
    case -114:
      return kMaskColorModel;
    case -115:
      return kMaskChannels;
    case -117:
      return kMaskDepth;
    case -118:
      return kMaskAlpha;
    case -119:
      return kMaskOrder;
    case -120:
      return kMaskOrigin;
    case -121:
      return kMaskAlign;
    case -124:
      return kMaskCoi;
    case -125:
      return kMaskRoiSize;
    default:
      return kUnknown;
  }
}

struct StatusTable {
  const char *text[126];
  StatusTable() {
    // Entry 0 holds the text of -125 and entry 125 that of 0. The array size, this offset and the
    // bounds in statusText must change together.
    for (int i = 0; i < 126; ++i) text[i] = imageText(i - 125);
  }
};

}  // namespace

const char *statusText(int32_t status) {
  static const StatusTable table;
  // Widened before adding, since a status near INT32_MAX would overflow 32 bits. Status -5 gives
  // index 120; status 1 gives 126 and is rejected below.
  const int64_t index = static_cast<int64_t>(status) + 125;
  if (index < 0 || index > 125) return kUnknown;
  return table.text[index];
}

}  // namespace zox
