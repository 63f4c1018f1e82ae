// Bitwise AND, OR and XOR with a constant between images: drivers (checks, masks, tile walk) and kernels.
#include <algorithm>
#include <cstring>

#include "image/bit_kernels.hpp"
#include "image/image.hpp"

namespace zox {
namespace bits {
namespace {

// These operator types carry no state and are passed as template arguments, so the operator is
// fixed before the loops start. The cast to T undoes the promotion of 8- and 16-bit operands to
// int.
struct AndOp {
  template <class T>
  static T apply(T a, T b) {
    return T(a & b);
  }
};
struct OrOp {
  template <class T>
  static T apply(T a, T b) {
    return T(a | b);
  }
};
struct XorOp {
  template <class T>
  static T apply(T a, T b) {
    return T(a ^ b);
  }
};

// Rows are worked in pieces of this many bits so the aligned operand bytes fit on the stack.
constexpr int32_t kPieceBits = 4096;
// The extra byte covers a piece that starts inside a byte. With phase 7 and 4096 bits the run
// spans (7 + 4096 + 7) >> 3 = 513 bytes.
constexpr int32_t kPieceBytes = kPieceBits / 8 + 1;

// Masked is fixed per call, so the byte loop carries no test of it.
template <class Op, bool Masked>
void combineBitsT(BitSource a, const BitSource *b, uint8_t bConst, BitTarget d, const BitSource *mask,
                  int32_t width, int32_t height) {
  uint8_t bufA[kPieceBytes], bufB[kPieceBytes], bufM[kPieceBytes];
  // The constant operand is filled in once and is not shifted to the destination's phase, so
  // bConst has to be the same at every bit position: applyChunk passes 0x00 or 0xFF.
  if (!b) std::memset(bufB, bConst, sizeof bufB);
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t *aRow = a.data + r * a.step;
    const uint8_t *bRow = b ? b->data + r * b->step : nullptr;
    const uint8_t *mRow = Masked ? mask->data + r * mask->step : nullptr;
    uint8_t *dRow = d.data + r * d.step;
    // 4096 is a multiple of 8, so phase is the same for each piece of a row. When phase is not 0,
    // one piece ends in the byte where the next begins; the write masks keep their bits apart, and
    // an in-place source still finds its later bits unchanged.
    for (int32_t pos = 0; pos < width; pos += kPieceBits) {
      const int32_t n = std::min(kPieceBits, width - pos);
      const int64_t dBit = d.bit + pos;
      uint8_t *dp = dRow + static_cast<std::ptrdiff_t>(dBit >> 3);
      const int32_t phase = static_cast<int32_t>(dBit & 7);
      // Counts the destination bytes touched, partial ones included: phase 3 with 4 bits gives (3
      // + 4 + 7) >> 3 = 1.
      const int32_t nOut = (phase + n + 7) >> 3;
      // Every operand is brought to the destination's bit phase before any destination byte is written, so
      // an operand that is the destination itself is read unchanged.
      extractBits(aRow, a.bit + pos, n, phase, bufA);
      if (b) extractBits(bRow, b->bit + pos, n, phase, bufB);
      if (Masked) extractBits(mRow, mask->bit + pos, n, phase, bufM);
      for (int32_t j = 0; j < nOut; ++j) {
        // Set bits in write mark the destination bits that may change. For phase 3 and n 4 the
        // first-byte mask is 0x1F and the last-byte mask 0xFE; both apply to the single byte and
        // leave 0x1E, which is bits 3 to 6 counted from the top.
        unsigned write = 0xFFu;
        if (j == 0) write &= 0xFFu >> phase;
        if (j == nOut - 1) {
          const int32_t end = (phase + n) & 7;
          // An end of 0 means the run stops on a byte boundary, so the last byte needs no
          // trimming.
          if (end) write &= (0xFF00u >> end) & 0xFFu;
        }
        // The mask bits were shifted to the destination's phase too, so bit for bit they line up
        // with write.
        if constexpr (Masked) write &= bufM[j];
        const unsigned v = Op::apply(unsigned(bufA[j]), unsigned(bufB[j]));
        // Destination bits outside write are put back as they were, which protects neighbouring
        // pixels and masked-out pixels that share the byte.
        dp[j] = static_cast<uint8_t>((dp[j] & ~write) | (v & write));
      }
    }
  }
}

// Turns the run-time presence of a mask into the Masked template argument. With Masked false the
// mask pointer is not dereferenced.
template <class Op>
void combineBitsOp(BitSource a, const BitSource *b, uint8_t bConst, BitTarget d, const BitSource *mask,
                   int32_t width, int32_t height) {
  if (mask)
    combineBitsT<Op, true>(a, b, bConst, d, mask, width, height);
  else
    combineBitsT<Op, false>(a, b, bConst, d, mask, width, height);
}

// Pixels are packed from the high bit down: bit 10 is in byte 1, shifted right by 7 - 2 = 5.
inline bool maskBitAt(const BitSource &m, int32_t row, int32_t x) {
  const int64_t bit = m.bit + x;
  const uint8_t byte = m.data[row * m.step + static_cast<std::ptrdiff_t>(bit >> 3)];
  return (byte >> (7 - (bit & 7))) & 1;
}

// Masked and ImageB are fixed per call, so the pixel loop carries no test of either.
template <class T, class Op, bool Masked, bool ImageB>
void combineSamplesT(SampleSource a, const SampleSource *b, uint32_t bConst, SampleTarget d,
                     const BitSource *mask, int32_t channels, int32_t width, int32_t height) {
  // Narrowing keeps the low bits of the constant, so for 8-bit samples 0x12A acts as 0x2A and -1
  // as 0xFF.
  const T constant = static_cast<T>(bConst);
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t *aRow = a.data + r * a.step;
    const uint8_t *bRow = ImageB ? b->data + r * b->step : nullptr;
    uint8_t *dRow = d.data + r * d.step;
    for (int32_t x = 0; x < width; ++x) {
      if constexpr (Masked) {
        // A clear mask bit skips all channels of the pixel, so its destination samples keep their
        // values.
        if (!maskBitAt(*mask, r, x)) continue;
      }
      for (int32_t c = 0; c < channels; ++c) {
        T va, vb = constant, vd;
        // memcpy reads the sample without demanding that the address be aligned for T or that the
        // buffer really hold objects of type T. Each result is computed before it is stored, so
        // the destination may be the same image as a source.
        std::memcpy(&va, aRow + x * a.pixelStride + c * a.channelStride, sizeof(T));
        if constexpr (ImageB) std::memcpy(&vb, bRow + x * b->pixelStride + c * b->channelStride, sizeof(T));
        vd = Op::apply(va, vb);
        std::memcpy(dRow + x * d.pixelStride + c * d.channelStride, &vd, sizeof(T));
      }
    }
  }
}

// Settles mask and second source once per call, giving four separate pixel loops. b and mask may
// be null here because each loop reads only the ones its flags promise.
template <class T, class Op>
void combineSamplesSized(SampleSource a, const SampleSource *b, uint32_t bConst, SampleTarget d,
                         const BitSource *mask, int32_t channels, int32_t width, int32_t height) {
  if (mask && b)
    combineSamplesT<T, Op, true, true>(a, b, bConst, d, mask, channels, width, height);
  else if (mask)
    combineSamplesT<T, Op, true, false>(a, b, bConst, d, mask, channels, width, height);
  else if (b)
    combineSamplesT<T, Op, false, true>(a, b, bConst, d, mask, channels, width, height);
  else
    combineSamplesT<T, Op, false, false>(a, b, bConst, d, mask, channels, width, height);
}

template <class Op>
void combineSamplesOp(int32_t sampleBytes, SampleSource a, const SampleSource *b, uint32_t bConst,
                      SampleTarget d, const BitSource *mask, int32_t channels, int32_t width,
                      int32_t height) {
  switch (sampleBytes) {
    case 1:
      combineSamplesSized<uint8_t, Op>(a, b, bConst, d, mask, channels, width, height);
      break;
    case 2:
      combineSamplesSized<uint16_t, Op>(a, b, bConst, d, mask, channels, width, height);
      break;
    // Every size other than 1 and 2 is handled as 4-byte samples. Bit images do not come this way,
    // since applyChunk sends them to combineBits.
    default:
      combineSamplesSized<uint32_t, Op>(a, b, bConst, d, mask, channels, width, height);
      break;
  }
}

// Works byte by byte for any depth, because bitwise operators carry nothing from one byte to the
// next. pattern is read only when b is null.
template <class Op>
void combineBufferT(const uint8_t *a, const uint8_t *b, const uint8_t pattern[4], uint8_t *d,
                    std::ptrdiff_t size) {
  if (b) {
    for (std::ptrdiff_t i = 0; i < size; ++i) d[i] = Op::apply(a[i], b[i]);
  } else {
    // The pattern index restarts every 4 bytes, which suits 1-, 2- and 4-byte samples alike
    // because their sizes divide 4.
    for (std::ptrdiff_t i = 0; i < size; ++i) d[i] = Op::apply(a[i], pattern[i & 3]);
  }
}

}  // namespace

// Copies n bits starting at srcBit so that the first lands at bit phase of out[0], counted from
// the high bit. n must be at least 1. For srcBit 5, phase 2, n 10: base is 3, r is 3 and two bytes
// come out, the first joining source bits 3 to 10 and the second starting at bit 11.
void extractBits(const uint8_t *src, int64_t srcBit, int32_t n, int32_t phase, uint8_t *out) {
  const int32_t nOut = (phase + n + 7) >> 3;
  const int64_t base = srcBit - phase;  // source bit under out bit 0; may be negative
  const int32_t r = static_cast<int32_t>(base & 7);
  // Subtracting r first makes the division exact, so negative values round down. With srcBit 2 and
  // phase 5, base is -3, r is 5 and k0 is (-3 - 5) / 8 = -1, where plain division would give 0.
  const int64_t k0 = (base - r) / 8;  // floor(base / 8)
  const int64_t lo = srcBit >> 3, hi = (srcBit + n - 1) >> 3;
  // Bytes outside lo..hi count as 0 instead of being read, so the routine does not touch memory
  // before the run's first byte or after its last.
  auto at = [&](int64_t k) -> unsigned {
    return (k >= lo && k <= hi) ? unsigned(src[static_cast<std::ptrdiff_t>(k)]) : 0u;
  };
  if (r == 0) {
    // Same phase: the run's bytes are k0 = lo .. hi, one per output byte.
    std::memcpy(out, src + static_cast<std::ptrdiff_t>(k0), static_cast<std::size_t>(nOut));
  } else {
    // Output bytes whose two source bytes both lie in lo..hi need no range test.
    const int32_t first = k0 < lo ? 1 : 0;
    // Output byte j takes source bytes k0 + j and k0 + j + 1, and the second must not pass hi,
    // hence the bound hi - k0. In the example above that is 1, so only out[0] takes the unchecked
    // loop.
    const int32_t last = static_cast<int32_t>(std::min<int64_t>(nOut, hi - k0));
    // At most one leading byte needs the range test: phase is at most 7, so k0 is never more than
    // one below lo.
    for (int32_t j = 0; j < first && j < nOut; ++j)
      out[j] = static_cast<uint8_t>((at(k0 + j) << r) | (at(k0 + j + 1) >> (8 - r)));
    const uint8_t *p = src + static_cast<std::ptrdiff_t>(k0);
    for (int32_t j = first; j < last; ++j)
      out[j] = static_cast<uint8_t>((unsigned(p[j]) << r) | (p[j + 1] >> (8 - r)));
    // Starting at the larger of first and last keeps a very short run, where last can be below
    // first, from writing a byte twice.
    for (int32_t j = std::max(first, last); j < nOut; ++j)
      out[j] = static_cast<uint8_t>((at(k0 + j) << r) | (at(k0 + j + 1) >> (8 - r)));
  }
  // Bits outside the n requested ones read as 0 (the neighbouring source bits are not part of the row).
  out[0] &= static_cast<uint8_t>(0xFFu >> phase);
  // In the example above end is (2 + 10) & 7 = 4, so the last byte is trimmed with 0xF0 and holds
  // source bits 11 to 14.
  const int32_t end = (phase + n) & 7;
  if (end) out[nOut - 1] &= static_cast<uint8_t>((0xFF00u >> end) & 0xFFu);
}

// The operator is chosen once per call, outside the row loops. A null b selects bConst as the
// second operand and a null mask lets every pixel be written.
void combineBits(LogicOp op, BitSource a, const BitSource *b, uint8_t bConst, BitTarget d,
                 const BitSource *mask, int32_t width, int32_t height) {
  switch (op) {
    case LogicOp::And:
      combineBitsOp<AndOp>(a, b, bConst, d, mask, width, height);
      break;
    case LogicOp::Or:
      combineBitsOp<OrOp>(a, b, bConst, d, mask, width, height);
      break;
    case LogicOp::Xor:
      combineBitsOp<XorOp>(a, b, bConst, d, mask, width, height);
      break;
  }
}

void combineSamples(LogicOp op, int32_t sampleBytes, SampleSource a, const SampleSource *b, uint32_t bConst,
                    SampleTarget d, const BitSource *mask, int32_t channels, int32_t width, int32_t height) {
  switch (op) {
    case LogicOp::And:
      combineSamplesOp<AndOp>(sampleBytes, a, b, bConst, d, mask, channels, width, height);
      break;
    case LogicOp::Or:
      combineSamplesOp<OrOp>(sampleBytes, a, b, bConst, d, mask, channels, width, height);
      break;
    case LogicOp::Xor:
      combineSamplesOp<XorOp>(sampleBytes, a, b, bConst, d, mask, channels, width, height);
      break;
  }
}

// Covers size consecutive bytes with no notion of rows, ROI or mask, so the caller must first
// establish that the buffers match byte for byte, as wholeBufferCase does.
void combineBuffer(LogicOp op, const uint8_t *a, const uint8_t *b, const uint8_t pattern[4], uint8_t *d,
                   std::ptrdiff_t size) {
  switch (op) {
    case LogicOp::And:
      combineBufferT<AndOp>(a, b, pattern, d, size);
      break;
    case LogicOp::Or:
      combineBufferT<OrOp>(a, b, pattern, d, size);
      break;
    case LogicOp::Xor:
      combineBufferT<XorOp>(a, b, pattern, d, size);
      break;
  }
}

}  // namespace bits

namespace {

using bits::LogicOp;

constexpr ReportSite kAndSite{"zoxAnd", "zoxand"};
constexpr ReportSite kOrSite{"zoxOr", "zoxor"};
constexpr ReportSite kXorSSite{"zoxXorS", "zoxxors"};

// Report sites of one routine: validation, checks, masks, 32F and the tile requests per operand
// (sources first, destination last).
struct LogicLines {
  int32_t validate[3];
  int32_t depth[2];
  int32_t order[2];
  int32_t channels[2];
  int32_t noMemory;
  int32_t float32;
  int32_t firstTile[3];
  int32_t laterTile[3];
  const char *depthText[2];
  const char *orderText[2];
  const char *channelText[2];
  const char *tileText[3];
};

constexpr LogicLines kBinaryLines{
    {1594, 1595, 1596},
    {1598, 1599},
    {1602, 1603},
    {1638, 1639},
    1647,
    1667,
    {1754, 1775, 1798},
    {1846, 1872, 1894},
    {"(srcImageA->depth != dstImage->depth)", "(srcImageB->depth != dstImage->depth)"},
    {"(srcImageA->dataOrder != dstImage->dataOrder)", "(srcImageB->dataOrder != dstImage->dataOrder)"},
    {"(nChSrcA != nChDst)", "(nChSrcB != nChDst)"},
    {"(srcImageA->tileInfo->tileData == 0)", "(srcImageB->tileInfo->tileData == 0)",
     "(dstImage->tileInfo->tileData == 0)"},
};

// With a single source the destination sits at index 1 of the three-entry arrays. The trailing 0
// and nullptr entries are not reached, because the loops that index these arrays stop at nSources.
constexpr LogicLines kXorSLines{
    {1096, 1097, 0},
    {1099, 0},
    {1102, 0},
    {1128, 0},
    1135,
    1160,
    {1228, 1251, 0},
    {1290, 1315, 0},
    {"(srcImage->depth != dstImage->depth)", nullptr},
    {"(srcImage->dataOrder != dstImage->dataOrder)", nullptr},
    {"(nChSrc != nChDst)", nullptr},
    {"(srcImage->tileInfo->tileData == 0)", "(dstImage->tileInfo->tileData == 0)", nullptr},
};

using Point = PixelPoint;

// coi counts from 1, and 0 stands for no single channel, so coi 3 gives index 2 while a missing
// ROI or coi 0 gives index 0.
int32_t firstChannel(const ZoxImage *image) {
  return image->roi && image->roi->coi > 0 ? image->roi->coi - 1 : 0;
}

// Where an operand's pixels lie right now: its own buffer, or the tile it holds.
struct Place {
  uint8_t *data;
  std::ptrdiff_t step;
  // Distance in bytes from one channel plane to the next; samplesAt uses it only for planar
  // images.
  std::ptrdiff_t planeSize;
};

Place plainPlace(const ZoxImage *image) {
  return {static_cast<uint8_t *>(image->imageData), image->widthStep,
          static_cast<std::ptrdiff_t>(image->widthStep) * image->height};
}

// step: the image's tile row step, worked out once per call (tileRowStep runs the header checks).
Place tilePlace(const ZoxImage *image, uint8_t *tile, std::ptrdiff_t step) {
  // Inside a tile the planes are a full tileHeight of rows apart, even when the image ends partway
  // down the tile.
  return {tile, step, step * image->tileInfo->tileHeight};
}

// The column stays a bit offset from the row start, and the kernels split it into byte and bit. No
// channel offset is needed, as validation allows a 1U image only one channel.
bits::BitTarget bitsAt(const Place &p, Point at) { return {p.data + at.y * p.step, p.step, at.x}; }

// Gives the address of the first processed sample plus the strides to the next pixel and channel.
// For interleaved 16-bit data with 3 channels, x 5 and coi 2, pixel is 6 bytes and the offset in
// the row is 5 * 6 + 2 = 32.
bits::SampleTarget samplesAt(const ZoxImage *image, const Place &p, Point at) {
  const std::ptrdiff_t sb = sampleBytes(image->depth);
  const std::ptrdiff_t ch0 = firstChannel(image);
  uint8_t *row = p.data + at.y * p.step;
  if (image->dataOrder == ZOX_PLANAR) return {row + at.x * sb + ch0 * p.planeSize, p.step, sb, p.planeSize};
  const std::ptrdiff_t pixel = sb * image->nChannels;
  return {row + at.x * pixel + ch0 * sb, p.step, pixel, sb};
}

bits::BitSource asSource(const bits::BitTarget &t) { return {t.data, t.step, t.bit}; }
bits::SampleSource asSource(const bits::SampleTarget &t) {
  return {t.data, t.step, t.pixelStride, t.channelStride};
}

// One call's operands: sources first, the destination last.
struct LogicCall {
  const ReportSite *site;
  const LogicLines *lines;
  LogicOp op;
  int32_t nSources;  // 1 (XOR with a constant) or 2
  // The destination is at index nSources, so with one source the last entry is null and must not
  // be dereferenced.
  const ZoxImage *operand[3];
  uint32_t constant;  // zoxXorS's value
};

const ZoxImage *destinationOf(const LogicCall &call) { return call.operand[call.nSources]; }

// Runs the kernel on a width x height chunk whose corner lies at pos[i] in operand i's place.
void applyChunk(const LogicCall &call, const Place place[], const Point pos[], const ZoxImage *mask,
                Point maskAt, int32_t width, int32_t height) {
  const ZoxImage *dst = destinationOf(call);
  bits::BitSource maskBits{};
  // The mask is always addressed through its own buffer, since validation refuses a mask that has
  // tiles.
  if (mask) maskBits = asSource(bitsAt(plainPlace(mask), maskAt));
  const bits::BitSource *m = mask ? &maskBits : nullptr;
  if (dst->depth == ZOX_DEPTH_1U) {
    const bits::BitSource a = asSource(bitsAt(place[0], pos[0]));
    const bits::BitTarget d = bitsAt(place[call.nSources], pos[call.nSources]);
    if (call.nSources == 2) {
      const bits::BitSource b = asSource(bitsAt(place[1], pos[1]));
      bits::combineBits(call.op, a, &b, 0, d, m, width, height);
    } else {
      // Only the lowest bit of the constant counts for bit images: 6 gives 0x00 and 7 gives 0xFF,
      // spread over the byte so that it suits any phase.
      bits::combineBits(call.op, a, nullptr, (call.constant & 1) ? 0xFF : 0x00, d, m, width, height);
    }
    return;
  }
  // Taking the count from the destination is enough, because runLogic has already required the
  // same count of every source.
  const int32_t channels = processedChannels(dst);
  const bits::SampleSource a = asSource(samplesAt(call.operand[0], place[0], pos[0]));
  const bits::SampleTarget d = samplesAt(dst, place[call.nSources], pos[call.nSources]);
  const int32_t sb = sampleBytes(dst->depth);
  if (call.nSources == 2) {
    const bits::SampleSource b = asSource(samplesAt(call.operand[1], place[1], pos[1]));
    bits::combineSamples(call.op, sb, a, &b, 0, d, m, channels, width, height);
  } else {
    bits::combineSamples(call.op, sb, a, nullptr, call.constant, d, m, channels, width, height);
  }
}

// Whole-buffer case: every operand plain, alpha-free, of one geometry, and any ROI the full image. Byte i
// is then the same sample in every buffer only when the rows lie equally far apart, and the buffers hold
// exactly the image's rows: a caller's longer block does not belong to the image.
bool wholeBufferCase(const LogicCall &call) {
  const ZoxImage *first = call.operand[0];
  for (int32_t i = 0; i <= call.nSources; ++i) {
    const ZoxImage *im = call.operand[i];
    if (im->tileInfo || im->alphaChannel != 0) return false;
    if (im->width != first->width || im->height != first->height || im->alignment != first->alignment ||
        im->dataSize != first->dataSize || im->widthStep != first->widthStep)
      return false;
    const int64_t planes = im->dataOrder == ZOX_PLANAR ? im->nChannels : 1;
    // Rejects an image whose dataSize differs from its rows times its planes. A step of 12, height
    // 10 and 3 planes must come to exactly 360 bytes; the product is formed in 64 bits so that it
    // cannot wrap.
    if (int64_t(im->widthStep) * im->height * planes != im->dataSize) return false;
    if (const ZoxROI *roi = im->roi) {
      // A ROI names channel 1: the whole buffer is that channel only when the image has one channel.
      if (roi->coi != 1 || im->nChannels != 1 || roi->xOffset != 0 || roi->yOffset != 0 ||
          roi->width < im->width || roi->height < im->height)
        return false;
    }
  }
  return true;
}

// Relies on wholeBufferCase having returned true. dataSize includes the padding at the row ends,
// so the destination's padding bytes are combined along with the pixels.
void runWholeBuffer(const LogicCall &call) {
  const ZoxImage *dst = destinationOf(call);
  uint8_t pattern[4] = {0, 0, 0, 0};
  if (call.nSources == 1) {
    uint32_t word = call.constant;
    // Repeats the constant to fill 32 bits at the sample's width, 0 being the size for 1U. For
    // 8-bit samples 0x12A becomes 0x2A2A2A2A; for 16-bit samples 0x1234 becomes 0x12341234, stored
    // as 34 12 34 12.
    switch (sampleBytes(dst->depth)) {
      case 0:
        word = (call.constant & 1) ? 0xFFFFFFFFu : 0u;
        break;
      case 1:
        word = (word & 0xFFu) * 0x01010101u;
        break;
      case 2:
        word = (word & 0xFFFFu) * 0x00010001u;
        break;
      default:
        break;
    }
    for (int i = 0; i < 4; ++i)
      pattern[i] = static_cast<uint8_t>(word >> (8 * i));  // the samples' byte order
  }
  const uint8_t *a = static_cast<const uint8_t *>(call.operand[0]->imageData);
  const uint8_t *b = call.nSources == 2 ? static_cast<const uint8_t *>(call.operand[1]->imageData) : nullptr;
  bits::combineBuffer(call.op, a, b, pattern, static_cast<uint8_t *>(dst->imageData), dst->dataSize);
}

// One operand of the tile walk.
struct Walker {
  const ZoxImage *image = nullptr;
  int32_t shares = -1;  // index of the operand whose tiles it uses (the destination header), or -1
  bool tiled = false;
  int32_t mode = 0;
  Point origin{0, 0};
  TileLease lease;
  // Column of the tile now held; -1 means none, so no real column compares equal to it.
  int32_t col = -1;
  std::ptrdiff_t tileStep = 0;  // tiled operands: the tile row step
  Place place{};
};

// Requests operand k's tile (col, row); reports and returns false when the callback leaves no data.
bool request(const LogicCall &call, Walker &w, int32_t k, int32_t col, int32_t row, bool first) {
  w.lease = TileLease(w.image, col, row, w.mode);
  if (!w.lease) {
    report(*call.site, ZOX_STATUS_BAD_ARG, call.lines->tileText[k],
           first ? call.lines->firstTile[k] : call.lines->laterTile[k]);
    return false;
  }
  // Column and place are updated only once the lease has data, so they always describe a tile that
  // was obtained.
  w.col = col;
  w.place = tilePlace(w.image, w.lease.data(), w.tileStep);
  return true;
}

// Follows the destination's rectangle in strips as high as the fewest rows left in any tiled operand's
// current tile row, and in chunks as wide as the fewest columns left in the current tiles.
void tileWalk(const LogicCall &call, const ZoxImage *mask, int32_t width, int32_t height) {
  const int32_t n = call.nSources + 1;
  Walker w[3];
  const ZoxImage *dst = destinationOf(call);
  for (int32_t k = 0; k < n; ++k) {
    w[k].image = call.operand[k];
    w[k].origin = regionOrigin(call.operand[k]);
    // A source that is the destination header itself requests no tiles of its own. Its tiled flag
    // stays false, so the loops below skip it and the destination's single write tile serves both
    // roles.
    if (k < call.nSources && call.operand[k] == dst) {
      w[k].shares = call.nSources;
      continue;
    }
    w[k].tiled = call.operand[k]->tileInfo != nullptr;
    w[k].mode = (k == call.nSources) ? ZOX_TILE_WRITE : ZOX_TILE_READ;
    if (w[k].tiled)
      w[k].tileStep = tileRowStep(call.operand[k]);
    else
      w[k].place = plainPlace(call.operand[k]);
  }
  // When there is no mask this point is still passed along, but applyChunk does not use it.
  const Point maskOrigin = regionOrigin(mask);

  for (int32_t y = 0; y < height;) {
    int32_t stripH = height - y;
    for (int32_t k = 0; k < n; ++k) {
      if (!w[k].tiled) continue;
      const int32_t th = w[k].image->tileInfo->tileHeight;
      // With tile height 64 and origin 10 the first strip is at most 64 - 10 = 54 rows and the
      // next starts on a tile edge. The remainder is below th, so a strip has at least one row and
      // the walk moves on.
      stripH = std::min(stripH, th - (w[k].origin.y + y) % th);
    }
    for (int32_t k = 0; k < n; ++k) {
      if (!w[k].tiled) continue;
      const ZoxTileInfo *ti = w[k].image->tileInfo;
      // Each strip begins by requesting the tile under its left edge for every tiled operand.
      // Later columns are requested in the loop below, which reports from laterTile instead of
      // firstTile.
      if (!request(call, w[k], k, w[k].origin.x / ti->tileWidth, (w[k].origin.y + y) / ti->tileHeight, true))
        return;
    }
    for (int32_t x = 0; x < width;) {
      for (int32_t k = 0; k < n; ++k) {
        if (!w[k].tiled) continue;
        const ZoxTileInfo *ti = w[k].image->tileInfo;
        const int32_t col = (w[k].origin.x + x) / ti->tileWidth;
        // Operands can have different tile widths, so only those whose column has changed get a
        // new tile. At x 0 the columns already match and nothing is requested again.
        if (col == w[k].col) continue;
        // The old tile is given back before the next one is requested, so an operand holds one
        // tile at a time.
        w[k].lease.release();
        if (!request(call, w[k], k, col, (w[k].origin.y + y) / ti->tileHeight, false)) return;
      }
      int32_t chunkW = width - x;
      for (int32_t k = 0; k < n; ++k) {
        if (!w[k].tiled) continue;
        const int32_t tw = w[k].image->tileInfo->tileWidth;
        // Widths are measured after the tile changes above. With one tile 64 wide entered at
        // column 20 and another 32 wide entered at 0, the chunk is min(44, 32) = 32 columns.
        chunkW = std::min(chunkW, tw - (w[k].origin.x + x) % tw);
      }
      Place place[3];
      Point pos[3];
      for (int32_t k = 0; k < n; ++k) {
        const Walker &src = w[k].shares >= 0 ? w[w[k].shares] : w[k];
        place[k] = src.place;
        const Point at{src.origin.x + x, src.origin.y + y};
        // A tile's place starts at the tile's own corner, so image coordinates are reduced to
        // positions within it; a plain image keeps them whole.
        if (src.tiled) {
          const ZoxTileInfo *ti = src.image->tileInfo;
          pos[k] = {at.x % ti->tileWidth, at.y % ti->tileHeight};
        } else {
          pos[k] = at;
        }
      }
      applyChunk(call, place, pos, mask, {maskOrigin.x + x, maskOrigin.y + y}, chunkW, stripH);
      x += chunkW;
    }
    for (int32_t k = 0; k < n; ++k) {
      if (w[k].tiled) w[k].lease.release();
      // Forgetting the column matters because the next strip may lie in another tile row, where an
      // equal column number means a different tile.
      w[k].col = -1;
    }
    y += stripH;
  }
}

// The frame shared by the three routines, after validation.
void runLogic(const LogicCall &call) {
  const LogicLines &L = *call.lines;
  const ZoxImage *dst = destinationOf(call);
  for (int32_t i = 0; i < call.nSources; ++i) {
    if (call.operand[i]->depth != dst->depth) {
      report(*call.site, ZOX_STATUS_BAD_ARG, L.depthText[i], L.depth[i]);
      return;
    }
  }
  // Data order is not compared for bit images, since with one channel interleaved and planar rows
  // are laid out alike.
  if (dst->depth != ZOX_DEPTH_1U) {
    for (int32_t i = 0; i < call.nSources; ++i) {
      if (call.operand[i]->dataOrder != dst->dataOrder) {
        report(*call.site, ZOX_STATUS_BAD_ARG, L.orderText[i], L.order[i]);
        return;
      }
    }
  }
  const int32_t nChDst = processedChannels(dst);
  for (int32_t i = 0; i < call.nSources; ++i) {
    if (processedChannels(call.operand[i]) != nChDst) {
      report(*call.site, ZOX_STATUS_BAD_ARG, L.channelText[i], L.channels[i]);
      return;
    }
  }
  // Declared at function level so that whatever combineMasks stores in it lives until the kernels
  // have finished reading the mask.
  ImageOwner owned;
  const ZoxImage *mask = nullptr;
  const int32_t code = combineMasks(call.operand[0]->maskImage, call.operand[1]->maskImage,
                                    call.nSources == 2 ? call.operand[2]->maskImage : nullptr, &owned, &mask);
  // This return precedes the 32F test, so a float call with an empty mask result ends without a
  // report.
  if (code == kMaskEmpty) return;
  if (code == kMaskNoMemory) {
    report(*call.site, ZOX_STATUS_NO_MEMORY, "Out of memory", L.noMemory);
    return;
  }
  if (dst->depth == ZOX_DEPTH_32F) {
    report(*call.site, ZOX_STATUS_BAD_ARG, "This function does not support depth 32F", L.float32);
    return;
  }
  // An image whose only channel is its alpha channel has nothing to combine.
  if (nChDst == 0) return;

  RegionSize rect{};
  if (!commonRoiSize(call.operand[0], call.operand[1], call.nSources == 2 ? call.operand[2] : nullptr, true,
                     &rect))
    return;
  if (mask) {
    RegionSize m{};
    if (!roiSize(mask, true, &m)) return;
    // The mask also limits the area: pixels beyond its region are left unchanged, not treated as
    // selected.
    rect.width = std::min(rect.width, m.width);
    rect.height = std::min(rect.height, m.height);
  }
  if (rect.width <= 0 || rect.height <= 0) return;

  bool tiled = false;
  // One tiled operand is enough to send the whole call through the tile walk, which handles plain
  // operands alongside it.
  for (int32_t i = 0; i <= call.nSources; ++i) tiled = tiled || call.operand[i]->tileInfo != nullptr;
  if (tiled) {
    tileWalk(call, mask, rect.width, rect.height);
    return;
  }
  // A mask needs a decision per pixel, which the byte-run path cannot make, so it rules that path
  // out.
  if (!mask && wholeBufferCase(call)) {
    runWholeBuffer(call);
    return;
  }
  Place place[3];
  Point pos[3];
  for (int32_t i = 0; i <= call.nSources; ++i) {
    place[i] = plainPlace(call.operand[i]);
    pos[i] = regionOrigin(call.operand[i]);
  }
  // With no tiles involved the entire rectangle is one chunk, each operand starting at its own
  // region origin.
  applyChunk(call, place, pos, mask, regionOrigin(mask), rect.width, rect.height);
}

void binaryLogic(const ReportSite &site, LogicOp op, const ZoxImage *a, const ZoxImage *b, ZoxImage *dst) {
  const ZoxImage *images[3] = {a, b, dst};
  for (int i = 0; i < 3; ++i) {
    // validateImage also refuses a null header, so the operands can be dereferenced from here on.
    // Checking stops at the first bad image, in the order A, B, destination.
    if (const int32_t status = validateImage(images[i])) {
      report(site, status, "Incorrect Image", kBinaryLines.validate[i]);
      return;
    }
  }
  runLogic(LogicCall{&site, &kBinaryLines, op, 2, {a, b, dst}, 0});
}

}  // namespace

void zoxAnd(const ZoxImage *srcImageA, const ZoxImage *srcImageB, ZoxImage *dstImage) {
  binaryLogic(kAndSite, LogicOp::And, srcImageA, srcImageB, dstImage);
}

void zoxOr(const ZoxImage *srcImageA, const ZoxImage *srcImageB, ZoxImage *dstImage) {
  binaryLogic(kOrSite, LogicOp::Or, srcImageA, srcImageB, dstImage);
}

void zoxXorS(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t value) {
  if (const int32_t status = validateImage(srcImage)) {
    report(kXorSSite, status, "Incorrect Image", kXorSLines.validate[0]);
    return;
  }
  if (const int32_t status = validateImage(dstImage)) {
    report(kXorSSite, status, "Incorrect Image", kXorSLines.validate[1]);
    return;
  }
  // The conversion keeps the bit pattern of a negative value: -1 becomes 0xFFFFFFFF, so XOR
  // inverts every bit of each processed sample at any supported depth.
  runLogic(LogicCall{
      &kXorSSite, &kXorSLines, LogicOp::Xor, 1, {srcImage, dstImage, nullptr}, static_cast<uint32_t>(value)});
}

}  // namespace zox
