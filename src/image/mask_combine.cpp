// The effective mask of an operation: the AND of up to three mask images.
#include <cstring>
#include <utility>

#include "image/bit_kernels.hpp"
#include "image/image.hpp"

namespace zox {
namespace {

bits::BitSource maskSource(const ZoxImage *mask) {
  const auto [x, y] = regionOrigin(mask);
  return {static_cast<const uint8_t *>(mask->imageData) + static_cast<std::ptrdiff_t>(y) * mask->widthStep,
          mask->widthStep, x};
}

}  // namespace

int32_t combineMasks(const ZoxImage *m1, const ZoxImage *m2, const ZoxImage *m3, ImageOwner *owner,
                     const ZoxImage **effective) {
  const ZoxImage *masks[3];
  int32_t n = 0;
  for (const ZoxImage *m : {m1, m2, m3})
    if (m) masks[n++] = m;
  *effective = nullptr;
  if (n == 0) return kMaskAsIs;
  if (n == 1) {
    *effective = masks[0];
    return kMaskAsIs;
  }
  RegionSize size{};
  if (!commonRoiSize(masks[0], masks[1], n == 3 ? masks[2] : nullptr, true, &size) || size.width <= 0 ||
      size.height <= 0)
    return kMaskEmpty;

  static const char kChannelSeq[4] = {'G', 0, 0, 0};
  ZoxImage *made = zoxCreateImageHeader(1, 0, ZOX_DEPTH_1U, "GRAY", kChannelSeq, ZOX_PLANAR, masks[0]->origin,
                                        8, size.width, size.height, nullptr, nullptr, 0, nullptr);
  if (!made) return kMaskNoMemory;
  ImageOwner hold(made, ZOX_RELEASE_HEADER | ZOX_RELEASE_DATA);
  zoxAllocateImage(made, 1, 0);  // filled: no byte of it ever depends on heap contents
  if (!made->imageData) return kMaskNoMemory;

  // Bit (i, j) of the new mask is the AND of every mask's bit (i, j) counted from that mask's ROI offset.
  const bits::BitTarget out{static_cast<uint8_t *>(made->imageData), made->widthStep, 0};
  const bits::BitSource outSource{out.data, out.step, 0};
  const bits::BitSource first = maskSource(masks[0]);
  bits::combineBits(bits::LogicOp::Or, first, nullptr, 0x00, out, nullptr, size.width, size.height);
  for (int32_t i = 1; i < n; ++i) {
    const bits::BitSource other = maskSource(masks[i]);
    bits::combineBits(bits::LogicOp::And, outSource, &other, 0, out, nullptr, size.width, size.height);
  }
  *owner = std::move(hold);
  *effective = owner->get();
  return kMaskOwned;
}

}  // namespace zox
