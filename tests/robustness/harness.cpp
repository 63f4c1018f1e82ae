// Randomized robustness harness: guarded images, caller-data snapshots and checked calls.
#include "robustness/harness.hpp"

#include <algorithm>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
// SSE arithmetic keeps its rounding, denormal and exception-mask bits in a register of its own.
// Builds without this macro check only what std::fegetround reports.
#define ROBUST_HAVE_MXCSR 1
#endif

namespace robust {

namespace {

// The top bit of a depth is not part of its size: 0x80000008 and 8 both give 8 bits.
int32_t sampleBits(int32_t depth) { return depth & 0x7FFFFFFF; }
// Depths under 8 bits count as one byte, so padding and misalignment given in samples stay whole
// bytes.
int32_t sampleBytes(int32_t depth) { return sampleBits(depth) >= 8 ? sampleBits(depth) / 8 : 1; }
// The pattern depends on the position (0x5A at 0, 0x7F at 1), so a stray write of one repeated
// value cannot match neighbouring guard bytes.
uint8_t guardByte(size_t i) { return uint8_t(0x5Au ^ (i * 37u)); }

// Appends the raw bytes of a record, so T must be trivially copyable. Pointer members go in as
// addresses, not as what they point to.
template <class T>
void appendBytes(std::vector<uint8_t> &out, const T &value) {
  const size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &value, sizeof(T));
}

std::string words4(const char w[4]) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = w[i];
    if (c >= 32 && c < 127)
      s += c;
    else
      s += "\\x" + std::to_string(uint8_t(c));
  }
  return s;
}

}  // namespace

// ---- images ----------------------------------------------------------------------------------------------
TestImage::TestImage(const ImageShape &shape, Rng &rng, bool tiled, int32_t tileW, int32_t tileH,
                     int32_t failRequest)
    : shape_(shape), tileW_(tileW), tileH_(tileH), failRequest_(failRequest) {
  // Drawn before the branch, so tiled and plain images both take exactly one number from the
  // caller's generator.
  const uint32_t seed = rng();
  if (tiled) {
    // Tiled images start as a plain image that the provider is built from. The shape's
    // extraSamples and misalign play no part on this path.
    plain_ = std::make_unique<zoxtest::Image>(shape.depth, shape.channels, shape.width, shape.height, shape.order,
                                              shape.alignment, shape.alpha);
    if (shape.depth == ZOX_DEPTH_32F)
      plain_->fillRandomFloat(seed, -300.0f, 300.0f);
    else
      plain_->fillRandom(seed);
    std::memcpy(plain_->get()->colorModel, shape.model, 4);
    std::memcpy(plain_->get()->channelSeq, shape.seq, 4);
    tiles_ = std::make_unique<zoxtest::TileProvider>(*plain_, tileW, tileH);
    // A negative number means no request is refused; 0 is a real request number.
    if (failRequest >= 0) tiles_->failRequest(failRequest);
    header_ = tiles_->get();
    return;
  }
  // The header describes its buffer truly: the row step holds the row's bits rounded up to the alignment
  // plus the padding, the data size is exactly the buffer between the guards.
  own_.headerSize = int32_t(sizeof(ZoxImage));
  own_.headerVersion = 0;
  own_.nChannels = shape.channels;
  own_.alphaChannel = shape.alpha;
  own_.depth = shape.depth;
  std::memcpy(own_.colorModel, shape.model, 4);
  std::memcpy(own_.channelSeq, shape.seq, 4);
  own_.dataOrder = shape.order;
  own_.origin = 0;
  own_.alignment = shape.alignment;
  own_.width = shape.width;
  own_.height = shape.height;
  const int64_t planes = shape.order == ZOX_PLANAR ? shape.channels : 1;
  const int64_t bits =
      int64_t(shape.width) * sampleBits(shape.depth) * (shape.order == ZOX_PLANAR ? 1 : shape.channels);
  const int64_t alignBits = 8 * int64_t(shape.alignment);
  // Five interleaved three-channel 8-bit pixels with alignment 4 need 120 bits, which round up to
  // four 32-bit units, or 16 bytes. Two extra samples make the step 18, so padding can leave it
  // off the alignment.
  const int64_t step = ((bits + alignBits - 1) / alignBits) * shape.alignment +
                       int64_t(shape.extraSamples) * sampleBytes(shape.depth);
  // Step and size are computed in 64 bits and narrowed here, so a shape must keep both within
  // int32_t.
  own_.widthStep = int32_t(step);
  dataBytes_ = size_t(step * shape.height * planes);
  own_.dataSize = int32_t(dataBytes_);
  const size_t misalignBytes = size_t(shape.misalign) * sampleBytes(shape.depth);
  // The vector's block is at least 16-byte aligned; kGuard keeps the data's offset from it as drawn.
  buffer_.resize(kGuard + misalignBytes + dataBytes_ + kGuard);
  // The whole buffer gets the pattern first and the data area is overwritten later. The
  // misalignment bytes thus belong to the front guard.
  for (size_t i = 0; i < buffer_.size(); ++i) buffer_[i] = guardByte(i);
  dataOffset_ = kGuard + misalignBytes;
  // Pixels come from a generator of their own, so the image's size does not shift the caller's
  // later draws.
  Rng fill(seed);
  if (shape.depth == ZOX_DEPTH_32F) {
    std::uniform_real_distribution<float> value(-300.0f, 300.0f);
    const bool rawBits = fill() % 8 == 0;  // now and then any bit pattern: NaN, infinities, denormals
    // The fill covers row padding as well as pixels. Samples are copied as bits, which keeps NaN
    // patterns intact.
    for (size_t i = 0; i + 4 <= dataBytes_; i += 4) {
      float f = value(fill);
      uint32_t u = fill();
      if (!rawBits) std::memcpy(&u, &f, 4);
      std::memcpy(&buffer_[dataOffset_ + i], &u, 4);
    }
  } else {
    for (size_t i = 0; i < dataBytes_; ++i) buffer_[dataOffset_ + i] = uint8_t(fill());
  }
  // An image without data gets a null pointer. Otherwise the header points into buffer_, which
  // must not be resized from here on.
  own_.imageData = dataBytes_ ? &buffer_[dataOffset_] : nullptr;
  own_.allocatedData = nullptr;
  header_ = &own_;
}

// The rectangle is not checked against the image, so a ROI outside it can be attached. A second
// call overwrites the same record.
ZoxROI *TestImage::attachRoi(int32_t coi, int32_t x, int32_t y, int32_t w, int32_t h) {
  roi_ = ZoxROI{coi, x, y, w, h};
  header_->roi = &roi_;
  return &roi_;
}

void TestImage::attachMask(std::shared_ptr<TestImage> mask) {
  mask_ = std::move(mask);
  // Reads mask_ because the parameter has been moved from. The shared pointer keeps the mask's
  // header alive while this header refers to it.
  header_->maskImage = mask_ ? mask_->get() : nullptr;
}

std::string TestImage::describe() const {
  const ZoxImage *h = header_;
  std::ostringstream os;
  os << "{nChannels " << h->nChannels << ", alpha " << h->alphaChannel << ", depth 0x" << std::hex
     << uint32_t(h->depth) << std::dec << ", model '" << words4(h->colorModel) << "', seq '"
     << words4(h->channelSeq) << "', order " << h->dataOrder << ", origin " << h->origin << ", align "
     << h->alignment << ", " << h->width << "x" << h->height << ", widthStep " << h->widthStep
     << ", dataSize " << h->dataSize << ", imageData " << (h->imageData ? "set" : "null");
  if (!tiles_) os << " (+" << shape_.misalign << " samples)";
  os << ", borders";
  for (int i = 0; i < 4; ++i) os << " " << h->borderMode[i] << "/" << h->borderValue[i];
  if (h->roi)
    os << ", roi {coi " << h->roi->coi << ", " << h->roi->xOffset << ", " << h->roi->yOffset << ", "
       << h->roi->width << "x" << h->roi->height << "}";
  if (h->tileInfo)
    os << ", tiled " << h->tileInfo->tileWidth << "x" << h->tileInfo->tileHeight << " refusing request "
       << failRequest_;
  if (h->maskImage) os << ", mask " << (mask_ ? mask_->describe() : std::string("?"));
  os << "}";
  return os.str();
}

// For a tiled image this overwrites plain_ with the current tile contents, even though the method
// is const.
std::vector<uint8_t> TestImage::pixelSnapshot() const {
  if (tiles_) {
    tiles_->toPlain(*plain_);
    return plain_->bytes();
  }
  return buffer_;
}

std::string TestImage::guardFault() const {
  if (tiles_) return std::string();  // tiles are separate heap blocks: AddressSanitizer guards them
  std::ostringstream os;
  for (size_t i = 0; i < dataOffset_; ++i)
    if (buffer_[i] != guardByte(i)) {
      // The scan runs upwards, so this is the damaged byte farthest from the data; -1 is the one
      // directly before it.
      os << "byte " << (std::ptrdiff_t(i) - std::ptrdiff_t(dataOffset_)) << " before imageData overwritten; ";
      break;
    }
  for (size_t i = dataOffset_ + dataBytes_; i < buffer_.size(); ++i)
    if (buffer_[i] != guardByte(i)) {
      // Counted from 0, the first byte after the data.
      os << "byte " << (i - dataOffset_ - dataBytes_) << " past the data's end overwritten; ";
      break;
    }
  return os.str();
}

// Pointer fields are included, so redirecting imageData or dropping the ROI shows up as a change
// too.
std::vector<uint8_t> TestImage::descriptorSnapshot() const {
  std::vector<uint8_t> out;
  appendBytes(out, *header_);
  if (header_->roi) appendBytes(out, *header_->roi);
  if (header_->tileInfo) {
    ZoxTileInfo info = *header_->tileInfo;
    // Blanked in a local copy, so a new tileData value does not count as a changed descriptor and
    // the live record stays untouched.
    info.tileData = nullptr;
    appendBytes(out, info);
  }
  // A mask is not listed among the sources, so its pixels are compared here. A mask's own mask is
  // followed the same way.
  if (mask_) {
    std::vector<uint8_t> m = mask_->descriptorSnapshot();
    out.insert(out.end(), m.begin(), m.end());
    m = mask_->pixelSnapshot();
    out.insert(out.end(), m.begin(), m.end());
  }
  return out;
}

// ---- checked calls ---------------------------------------------------------------------------------------
namespace {

struct ReportCheck {
  ErrorCallback next = nullptr;
  std::vector<std::string> *faults = nullptr;
};
// The callback has no parameter for user data, so its state travels through the thread. On a
// thread where nothing was set, it just returns the status.
thread_local ReportCheck tlsCheck;

// Checks a report, then passes it to the callback that was installed before, whose return value
// decides what the library sees. All defects of one report form a single fault.
int32_t ZOX_STDCALL checkingCallback(int32_t status, const char *functionName, const char *contextText,
                                     const char *sourceName, int32_t line) {
  if (tlsCheck.faults) {
    std::ostringstream os;
    if (status >= 0) os << "report with non-negative status " << status << "; ";
    if (!functionName || !*functionName) os << "report without a function name; ";
    if (!contextText) os << "report with a null context text; ";
    if (!sourceName || !*sourceName) os << "report without a source name; ";
    if (line <= 0) os << "report with line " << line << "; ";
    if (!os.str().empty())
      tlsCheck.faults->push_back(os.str() + "(status " + std::to_string(status) + ", function " +
                                 (functionName ? functionName : "null") + ", context " +
                                 (contextText ? contextText : "null") + ")");
  }
  return tlsCheck.next ? tlsCheck.next(status, functionName, contextText, sourceName, line) : status;
}

const int kRoundingModes[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};

}  // namespace

CallResult checkedCall(const std::function<void()> &op, const std::vector<const TestImage *> &sources,
                       const std::vector<const TestImage *> &destinations, int roundingIndex,
                       zoxtest::CallbackReturns returns, int32_t staleStatus) {
  CallResult result;
  // Sources come first, then destinations not yet listed, and "image N" in a fault counts in this
  // order. An in-place image appears once.
  std::vector<const TestImage *> all = sources;
  for (const TestImage *d : destinations)
    if (std::find(all.begin(), all.end(), d) == all.end()) all.push_back(d);
  std::vector<std::vector<uint8_t>> descriptors, sourcePixels;
  for (const TestImage *im : all) descriptors.push_back(im->descriptorSnapshot());
  for (const TestImage *s : sources) sourcePixels.push_back(s->pixelSnapshot());

  std::vector<std::string> callbackFaults;
  // The mask keeps any index in range: 5 selects entry 1, FE_DOWNWARD.
  const int mode = kRoundingModes[roundingIndex & 3];
  const zoxtest::Isolated isolated = zoxtest::runIsolated(
      [&] {
        // Set inside the lambda because tlsCheck belongs to the thread that runs the operation.
        tlsCheck.faults = &callbackFaults;
        tlsCheck.next = zoxRedirectError(checkingCallback);
        if (staleStatus < 0) zoxSetErrorStatus(staleStatus);
        std::fesetround(mode);
#ifdef ROBUST_HAVE_MXCSR
        // Read after fesetround, since the rounding bits are among those kept and would otherwise
        // differ at once.
        const unsigned csrBefore =
            _mm_getcsr() & 0xFFC0u;  // control bits; the sticky exception flags may change
#endif
        op();
        const int after = std::fegetround();
#ifdef ROBUST_HAVE_MXCSR
        // Also catches changed denormal handling, which fegetround cannot show.
        const unsigned csrAfter = _mm_getcsr() & 0xFFC0u;
        if (csrAfter != csrBefore) {
          std::ostringstream os;
          os << "SSE control word changed from 0x" << std::hex << csrBefore << " to 0x" << csrAfter;
          callbackFaults.push_back(os.str());
        }
#endif
        if (after != mode)
          callbackFaults.push_back("rounding mode changed from " + std::to_string(mode) + " to " +
                                   std::to_string(after));
        // Restored even when the operation changed the mode, so the comparisons and later cases
        // run with the default.
        std::fesetround(FE_TONEAREST);
        // Must come before tlsCheck is reset, which clears the saved callback.
        zoxRedirectError(tlsCheck.next);
        tlsCheck = ReportCheck{};
      },
      returns);
  result.reports = isolated.reports.size();
  if (!isolated.reports.empty()) {
    const zoxtest::Report &r = isolated.reports.front();
    result.firstReport = std::to_string(r.status) + " " + r.function + " " + r.context;
  }
  result.faults = callbackFaults;
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string which = "image " + std::to_string(i);
    if (all[i]->descriptorSnapshot() != descriptors[i])
      result.faults.push_back(which + ": header, ROI, tile descriptor or mask changed");
    // Guards are checked on sources as well as destinations.
    const std::string guard = all[i]->guardFault();
    if (!guard.empty()) result.faults.push_back(which + ": " + guard);
    const std::string protocol = all[i]->protocolError();
    if (!protocol.empty()) result.faults.push_back(which + ": tile protocol: " + protocol);
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    // An image that is also a destination may change its pixels, so only its descriptors, guards
    // and tile protocol are checked.
    if (std::find(destinations.begin(), destinations.end(), sources[i]) != destinations.end()) continue;
    if (sources[i]->pixelSnapshot() != sourcePixels[i])
      result.faults.push_back("source " + std::to_string(i) + ": pixels changed");
  }
  return result;
}

}  // namespace robust
