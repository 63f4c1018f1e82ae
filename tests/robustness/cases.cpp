// Random but valid-looking cases for every exported operation, drawn from one seed each.
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "robustness/harness.hpp"

namespace robust {

namespace {

const int32_t kDepths[7] = {ZOX_DEPTH_1U,  ZOX_DEPTH_8U,  ZOX_DEPTH_8S, ZOX_DEPTH_16U,
                            ZOX_DEPTH_16S, ZOX_DEPTH_32S, ZOX_DEPTH_32F};
const int32_t kAlignments[4] = {4, 8, 16, 32};

// Both ends are included, and lo must not exceed hi. The generator is the only state, so the order
// of draws defines a case: adding, removing or moving one changes what the same seed yields from
// there on. Standard distributions may also give other values under another standard library.
int32_t uniform(Rng &rng, int32_t lo, int32_t hi) {
  return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}
double uniformReal(Rng &rng, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(rng);
}
// The draw lies in [0, 1), so a probability of 0 is never true and 1 always is. One value is used
// up either way.
bool chance(Rng &rng, double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p; }
// Taking the table by reference lets the compiler deduce its length, also for a braced list at the
// call. Elements must share one type. Repeating a value raises its weight: {1, 1, 2, -1} gives 1
// half of the time.
template <class T, size_t N>
T pick(Rng &rng, const T (&table)[N]) {
  return table[uniform(rng, 0, int32_t(N) - 1)];
}

// One-pixel extents are favoured: 0.12 plus 0.88 / 40 makes about 14 percent. No extent exceeds
// 40, which other draws rely on for sizes larger than any image.
int32_t drawExtent(Rng &rng) { return chance(rng, 0.12) ? 1 : uniform(rng, 1, 40); }

// Draws a consistent format: 1U has a single channel, and an alpha channel, if there is one, is
// the last, counted from 1. Invalid values are added later, to the finished header.
ImageShape drawShape(Rng &rng) {
  ImageShape s;
  s.depth = pick(rng, kDepths);
  s.channels = s.depth == ZOX_DEPTH_1U ? 1 : uniform(rng, 1, 4);
  s.alpha = s.channels > 1 && chance(rng, 0.2) ? s.channels : 0;
  s.order = chance(rng, 0.25) ? ZOX_PLANAR : ZOX_INTERLEAVED;
  s.alignment = pick(rng, kAlignments);
  s.width = drawExtent(rng);
  s.height = drawExtent(rng);
  s.extraSamples = chance(rng, 0.4) ? uniform(rng, 1, 3) : 0;
  s.misalign = chance(rng, 0.5) ? uniform(rng, 1, 7) : 0;
  static const char *const kModels[][2] = {
      {"GRAY", "G   "}, {"GRAY", "GA  "}, {"RGB ", "BGR "}, {"RGB ", "BGRA"}};
  const int32_t k = std::min(s.channels, 4) - 1;
  // The names are padded to four characters, and exactly four bytes are copied without a
  // terminating null.
  std::memcpy(s.model, kModels[k][0], 4);
  std::memcpy(s.seq, kModels[k][1], 4);
  return s;
}

// A destination that mostly matches the source's format (so the kernels run), with its own size and layout.
ImageShape relatedShape(Rng &rng, const ImageShape &src) {
  // Now and then the destination is drawn independently, so that mismatched formats occur as well.
  if (chance(rng, 0.15)) return drawShape(rng);
  ImageShape d = src;
  d.width = drawExtent(rng);
  d.height = drawExtent(rng);
  d.alignment = pick(rng, kAlignments);
  d.extraSamples = chance(rng, 0.4) ? uniform(rng, 1, 3) : 0;
  d.misalign = chance(rng, 0.5) ? uniform(rng, 1, 7) : 0;
  return d;
}

struct Drawn {
  std::shared_ptr<TestImage> image;
};

// Extra words set directly after the header was built. Only words whose odd value the header can carry
// without lying about its buffer: invalid codes, non-positive sizes, a valid other origin or alignment.
void oddWords(Rng &rng, ZoxImage *h, bool tiled) {
  // Thirteen equally likely changes. Numbers 8 to 11 leave a tiled image as it was.
  switch (uniform(rng, 0, 12)) {
    case 0:
      h->alignment = pick(rng, {0, 3, 64, -4});
      break;
    case 1:
      h->dataOrder = pick(rng, {2, -1, 0x7FFFFFFF});
      break;
    case 2:
      h->origin = pick(rng, {1, 1, 2, -1});
      break;
    case 3:
      // Two values just outside the range 0 to nChannels, and two inside it.
      h->alphaChannel = pick(rng, {-1, 1, h->nChannels + 1, h->nChannels});
      break;
    case 4:
      h->depth = pick(
          rng, {0, ZOX_DEPTH_SIGN, int32_t(ZOX_DEPTH_SIGN | 1), 24, 64, int32_t(ZOX_DEPTH_SIGN | 32) ^ 0x40});
      break;
    case 5:
      h->nChannels = pick(rng, {0, -1, INT_MIN});
      break;
    case 6:
      h->width = pick(rng, {0, -1, INT_MIN});
      break;
    case 7:
      h->height = pick(rng, {0, -3, INT_MIN});
      break;
    case 8:
      if (!tiled) h->widthStep = pick(rng, {0, -1, INT_MIN});
      break;
    case 9:
      if (!tiled) h->dataSize = pick(rng, {0, -16, INT_MIN});
      break;
    case 10:
      if (!tiled) h->imageData = nullptr;  // neither data nor tiles
      break;
    case 11:
      if (!tiled) h->alignment = pick(rng, kAlignments);  // another valid alignment: the step stays as it is
      break;
    default:
      h->headerSize = pick(rng, {0, -1, 4096});
      break;
  }
}

void drawBorders(Rng &rng, ZoxImage *h) {
  if (chance(rng, 0.4)) return;  // as created: constant 0 everywhere
  // The usual values run past both ends of the 8-bit and 16-bit ranges. Each side then has a 10
  // percent chance of an invalid mode, so about a third of the images that get here have at least
  // one (1 - 0.9^4 = 0.34).
  for (int side = 0; side < 4; ++side) {
    h->borderMode[side] = uniform(rng, 0, 3);
    h->borderValue[side] = uniform(rng, -300, 70000);
    if (chance(rng, 0.1)) h->borderMode[side] = pick(rng, {-1, 4, 7, INT_MIN, INT_MAX, 0x12345});
    if (chance(rng, 0.1)) h->borderValue[side] = pick(rng, {INT_MIN, INT_MAX, -1, 1 << 24});
  }
}

void drawRoi(Rng &rng, TestImage &im, double p, bool acceptedOnly = false) {
  if (!chance(rng, p)) return;
  const ZoxImage *h = im.get();
  // The lower limit of 1 keeps the bounds of the draws below in order even for a header with zero
  // or negative extents.
  const int32_t W = std::max(h->width, 1), H = std::max(h->height, 1), C = std::max(h->nChannels, 1);
  int32_t coi = chance(rng, 0.7) ? 0 : uniform(rng, 1, C);
  // The box starts out inside the image. With a width of 40 and x = 35, the region's width is 1 to
  // 5. The switch then moves or stretches it.
  int32_t x = uniform(rng, 0, W - 1), y = uniform(rng, 0, H - 1);
  int32_t w = uniform(rng, 1, W - x), hh = uniform(rng, 1, H - y);
  // Of the 20 numbers, ten keep the box inside, five stretch it and five pick one of the rarer
  // kinds. With acceptedOnly the range ends at 5, which rules out negative offsets, empty sizes,
  // bad channels and huge values, but still allows a box wholly outside.
  switch (uniform(rng, 0, acceptedOnly ? 5 : 19)) {
    default:
      break;  // inside
    case 3:
    case 4:
    case 10:
    case 11:
    case 12:  // partly outside: runs past the right or bottom edge
      w += uniform(rng, 0, 20);
      hh += uniform(rng, 1, 20);
      break;
    case 5:  // wholly outside
      if (chance(rng, 0.5))
        x = W + uniform(rng, 0, 10);
      else
        y = H + uniform(rng, 0, 10);
      break;
    case 6:  // negative offset
      if (chance(rng, 0.5))
        x = -uniform(rng, 1, 5);
      else
        y = -uniform(rng, 1, 5);
      break;
    case 7:  // empty or negative size
      if (chance(rng, 0.5))
        w = pick(rng, {0, -1, INT_MIN});
      else
        hh = pick(rng, {0, -2});
      break;
    case 8:
      coi = pick(rng, {-1, C + 1, INT_MAX});
      break;
    case 9:  // huge sizes and offsets
      // Either choice can push offset plus size past the 32-bit range: x = 2147483646 with a width
      // of 5, for example.
      if (chance(rng, 0.5))
        w = INT_MAX;
      else
        x = INT_MAX - uniform(rng, 0, 2);
      break;
  }
  im.attachRoi(coi, x, y, w, hh);
}

// Draws a single-channel mask that in half the cases takes over the image's width, and
// independently its height. Otherwise the mask's own extent may be smaller or larger than the
// image.
std::shared_ptr<TestImage> drawMask(Rng &rng, const ImageShape &like, bool allowInnerMask = true) {
  ImageShape m;
  m.depth = chance(rng, 0.05) ? ZOX_DEPTH_8U : ZOX_DEPTH_1U;
  m.channels = 1;
  m.order = ZOX_INTERLEAVED;
  m.alignment = pick(rng, kAlignments);
  m.width = chance(rng, 0.5) ? like.width : drawExtent(rng);
  m.height = chance(rng, 0.5) ? like.height : drawExtent(rng);
  m.extraSamples = chance(rng, 0.3) ? uniform(rng, 1, 3) : 0;
  m.misalign = chance(rng, 0.5) ? uniform(rng, 1, 7) : 0;
  const bool tiled = chance(rng, 0.04);  // refused: masks must not be tiled
  auto mask = std::make_shared<TestImage>(m, rng, tiled, 8 * uniform(rng, 1, 4), 8 * uniform(rng, 1, 4), -1);
  drawRoi(rng, *mask, 0.3);
  // The inner mask is built directly and not by this function, so nesting ends at two levels. Its
  // depth is set again because the outer mask may have been drawn as 8U.
  if (allowInnerMask && chance(rng, 0.08)) {  // a mask with a mask of its own
    ImageShape mm = m;
    mm.depth = ZOX_DEPTH_1U;
    auto inner = std::make_shared<TestImage>(mm, rng, false, 0, 0, -1);
    drawRoi(rng, *inner, 0.3);
    mask->attachMask(inner);
  }
  return mask;
}

// The first four are probabilities per image; the defaults are the general mix.
struct DrawOptions {
  double roi = 0.45;
  double mask = 0.2;
  double tiled = 0.15;
  double odd = 0.07;
  bool acceptedRoisOnly = false;  // inside or partly outside only, valid channel of interest
};

// Each case draws from one of three profiles: the general mix, one heavy on tiles and masks, and one whose
// headers validation accepts, so that most calls reach the kernels.
DrawOptions drawProfile(Rng &rng) {
  DrawOptions o;
  switch (uniform(rng, 0, 2)) {
    case 1:
      o.tiled = 0.6, o.mask = 0.35;
      break;
    case 2:
      // With odd at 0 the header words stay as built. Tiles and masks keep their default chances.
      o.odd = 0.0, o.roi = 0.5, o.acceptedRoisOnly = true;
      break;
    default:
      break;
  }
  return o;
}

// The order matters: borders, region and mask are drawn from the header as built, and odd words
// come last, so that the earlier steps do not work with invalid extents or channel counts.
std::shared_ptr<TestImage> drawImage(Rng &rng, const ImageShape &shape, const DrawOptions &o) {
  const bool tiled = chance(rng, o.tiled);
  const int32_t tw = 8 * uniform(rng, 1, 6), th = 8 * uniform(rng, 1, 6);
  // Only tiled images can have a failing request, one of the first six; -1 stands for none.
  const int32_t fail = tiled && chance(rng, 0.3) ? uniform(rng, 0, 5) : -1;
  auto im = std::make_shared<TestImage>(shape, rng, tiled, tw, th, fail);
  drawBorders(rng, im->get());
  drawRoi(rng, *im, o.roi, o.acceptedRoisOnly);
  if (chance(rng, o.mask)) im->attachMask(drawMask(rng, shape));
  if (chance(rng, o.odd)) oddWords(rng, im->get(), tiled);
  return im;
}

// The rarer values include boxes larger than any drawn image, since extents end at 40, as well as
// zero, negative and extreme ones.
int32_t drawBox(Rng &rng) {
  if (chance(rng, 0.8)) return uniform(rng, 1, 7);
  return pick(rng, {0, -1, -7, 41, 64, 300, INT_MIN, INT_MAX, 1 << 16});
}

// Mostly an anchor inside the box, 0 to box - 1. Otherwise the choices include the first position
// past it and one further out: for a box of 7 these are 7 and 12.
int32_t drawAnchor(Rng &rng, int32_t box) {
  if (chance(rng, 0.8) && box > 0 && box < 100) return uniform(rng, 0, box - 1);
  // Adding 5 to a box close to INT_MAX would overflow, so such a box is used unchanged.
  const int32_t past = box < INT_MAX - 5 ? box + 5 : box;
  return pick(rng, {-1, 0, box, past, 1000, INT_MIN, INT_MAX});
}

// A resize needs four of these terms. All four come from the ordinary range 1 to 5 in about 52
// percent of cases (0.85^4); the rest mix in zero, negative and very large terms.
int32_t drawRatioTerm(Rng &rng) {
  if (chance(rng, 0.85)) return uniform(rng, 1, 5);
  return pick(rng, {0, -1, -3, 40, 1000, 1 << 30, INT_MAX, INT_MIN});
}

int32_t drawInterpolation(Rng &rng) {
  if (chance(rng, 0.7)) return uniform(rng, 0, 3);
  return uniform(rng, -1, 20);
}

double drawCoordinate(Rng &rng, double extent) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Ordinary coordinates reach half an extent beyond the image on both sides. The special ones
  // include the first whole numbers outside the 32-bit range at either end and a subnormal value.
  if (chance(rng, 0.9)) return uniformReal(rng, -0.5 * extent, 1.5 * extent);
  return pick(rng, {nan, inf, -inf, 1e9, -1e9, 1e300, -1e300, 2147483648.0, -2147483649.0, 4e-320});
}

// Corners go around the quad, starting at the top left in the plain rectangle. Width and height
// must be at least 1, because the rectangle draws its size from 1 to 1.2 times the extent and the
// bounds would otherwise be reversed.
void drawQuad(Rng &rng, double quad[4][2], double w, double h) {
  switch (uniform(rng, 0, 7)) {
    case 0:
    case 1:
    case 2: {  // a rectangle, corners perturbed
      const double x0 = uniformReal(rng, -0.3 * w, 0.5 * w), y0 = uniformReal(rng, -0.3 * h, 0.5 * h);
      const double x1 = x0 + uniformReal(rng, 1, 1.2 * w), y1 = y0 + uniformReal(rng, 1, 1.2 * h);
      const double c[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
      // Shifts of up to 2 per coordinate make a general quad; a box only a pixel or two wide may
      // even fold over.
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j) quad[i][j] = c[i][j] + uniformReal(rng, -2, 2);
      break;
    }
    case 3: {  // degenerate: one point, or all on a line
      const double x = uniformReal(rng, 0, w), y = uniformReal(rng, 0, h);
      const bool line = chance(rng, 0.5);
      // On a line, the corners step by (3, 1.5) and so share the slope 0.5; otherwise all four
      // coincide.
      for (int i = 0; i < 4; ++i) {
        quad[i][0] = x + (line ? i * 3.0 : 0.0);
        quad[i][1] = y + (line ? i * 1.5 : 0.0);
      }
      break;
    }
    case 4: {  // non-convex: a bow tie or a dart
      // Visiting the corners in this order makes two sides cross in the middle. In the dart below,
      // the third corner lies inside the triangle of the other three.
      const double c[4][2] = {{0, 0}, {w, h}, {w, 0}, {0, h}};
      const double d[4][2] = {{0, 0}, {w, 0}, {w * 0.3, h * 0.3}, {0, h}};
      const bool bow = chance(rng, 0.5);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j) quad[i][j] = bow ? c[i][j] : d[i][j];
      break;
    }
    case 5: {  // far outside
      // An offset of 3e9 is already beyond the 32-bit range, while the quad itself keeps its
      // normal size of w by h.
      const double off = pick(rng, {1e4, -1e4, 1e9, -1e9, 3e9});
      for (int i = 0; i < 4; ++i) {
        quad[i][0] = off + (i == 1 || i == 2 ? w : 0);
        quad[i][1] = off + (i >= 2 ? h : 0);
      }
      break;
    }
    default:  // anything, now and then NaN, infinities and huge values
      // Each coordinate has a 10 percent chance of a special value, so more than half of these
      // quads contain at least one (1 - 0.9^8 = 0.57).
      for (int i = 0; i < 4; ++i) {
        quad[i][0] = drawCoordinate(rng, w);
        quad[i][1] = drawCoordinate(rng, h);
      }
  }
}

void drawMatrix(Rng &rng, double m[3][3]) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  switch (uniform(rng, 0, 6)) {
    case 0:
    case 1:
    case 2: {  // scale, rotation, shift and a little perspective
      // An angle of up to 3.2 either way covers the full turn.
      const double a = uniformReal(rng, -3.2, 3.2), s = uniformReal(rng, 0.2, 3.0);
      m[0][0] = s * std::cos(a), m[0][1] = -s * std::sin(a), m[0][2] = uniformReal(rng, -20, 20);
      m[1][0] = s * std::sin(a), m[1][1] = s * std::cos(a), m[1][2] = uniformReal(rng, -20, 20);
      // The perspective terms are small but can bring the divisor to zero within an image: with
      // both at -0.02, x = y = 30 gives 1 - 0.6 - 0.6 = -0.2, so the sign changes on the way
      // there.
      m[2][0] = uniformReal(rng, -0.02, 0.02), m[2][1] = uniformReal(rng, -0.02, 0.02), m[2][2] = 1.0;
      break;
    }
    case 3: {  // singular: zero, rank one, a zero row
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = 0.0;
      const int kind = uniform(rng, 0, 2);
      const double u[3] = {uniformReal(rng, -2, 2), uniformReal(rng, -2, 2), uniformReal(rng, -2, 2)};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          // A product of one vector with itself has rank one at most. Kind 2 instead clears the
          // last row, which makes the divisor zero everywhere, and kind 0 keeps the zero matrix.
          if (kind == 1) m[i][j] = u[i] * u[j];
          if (kind == 2) m[i][j] = i == 2 ? 0.0 : uniformReal(rng, -2, 2);
        }
      break;
    }
    case 4:  // identity with one non-finite or huge entry
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0 : 0.0;
      // The position is free: on the diagonal, 1e-300 replaces a 1 and leaves the matrix nearly
      // singular.
      m[uniform(rng, 0, 2)][uniform(rng, 0, 2)] = pick(rng, {nan, inf, -inf, 1e300, 1e-300, -1e20});
      break;
    default:
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = uniformReal(rng, -2, 2);
  }
}

std::string describeDoubles(const double *v, int n) {
  std::ostringstream os;
  // Seventeen significant digits are enough to restore a finite double exactly, so a logged matrix
  // or quad can be used again as it stands.
  os.precision(17);
  os << "{";
  for (int i = 0; i < n; ++i) os << (i ? ", " : "") << v[i];
  os << "}";
  return os.str();
}

}  // namespace

const char *opName(Op op) {
  // There is no default branch, so a compiler can warn when a new operation lacks its name. The
  // text after the switch covers values outside the enumeration.
  switch (op) {
    case Op::Copy:
      return "zoxCopy";
    case Op::Blur:
      return "zoxBlur";
    case Op::Decimate:
      return "zoxDecimate";
    case Op::Resize:
      return "zoxResize";
    case Op::DecimateBlur:
      return "zoxDecimateBlur";
    case Op::WarpPerspective:
      return "zoxWarpPerspective";
    case Op::WarpPerspectiveQ:
      return "zoxWarpPerspectiveQ";
    case Op::YUV2RGB:
      return "zoxYUV2RGB";
  }
  return "?";
}

// Builds and runs one case. Shapes are drawn first and adjusted to the operation, then images are
// made from them, masks and channels of interest are tied together, and the arguments are drawn
// and bound into a call. Everything comes from the one generator, so operation and seed together
// name the case.
CaseOutcome runRandomCase(Op op, uint32_t seed) {
  Rng rng(seed);
  CaseOutcome out;
  std::ostringstream desc;
  desc << opName(op) << " seed " << seed;

  // One profile serves both images, so a case meant to pass validation is not spoiled by the other
  // side.
  DrawOptions srcOptions = drawProfile(rng);
  DrawOptions dstOptions = srcOptions;
  ImageShape srcShape = drawShape(rng);
  ImageShape dstShape = relatedShape(rng, srcShape);
  if (op == Op::YUV2RGB) {
    static const int32_t kYuvDepths[6] = {ZOX_DEPTH_8U,  ZOX_DEPTH_16U, ZOX_DEPTH_32S,
                                          ZOX_DEPTH_32F, ZOX_DEPTH_8S,  ZOX_DEPTH_16S};
    if (srcShape.depth == ZOX_DEPTH_1U && chance(rng, 0.8)) srcShape.depth = pick(rng, kYuvDepths);
    if (srcShape.depth != ZOX_DEPTH_1U)
      srcShape.channels = chance(rng, 0.85) ? uniform(rng, 3, 4) : uniform(rng, 1, 2);
    srcShape.alpha = srcShape.channels == 4 && chance(rng, 0.3) ? 4 : 0;
    std::memcpy(srcShape.model, chance(rng, 0.9) ? "YUV " : "GRAY", 4);
    std::memcpy(srcShape.seq, chance(rng, 0.9) ? "YUV " : "YVU ", 4);
    // Drawn again because the first destination was derived from the source before it became a YUV
    // image.
    dstShape = relatedShape(rng, srcShape);
    if (dstShape.depth != ZOX_DEPTH_1U) dstShape.channels = chance(rng, 0.9) ? 3 : uniform(rng, 1, 4);
    dstShape.alpha = 0;
    // Swaps planar and interleaved, which relies on the two codes being 0 and 1.
    if (chance(rng, 0.2)) dstShape.order = 1 - srcShape.order;
    // Besides usable orders there are a repeated letter, a fourth channel and letters that name no
    // colour.
    static const char *const kSeqs[] = {"RGB ", "BGR ", "GBR ", "RRG ", "BGRA", "xyz "};
    std::memcpy(dstShape.model, "RGB ", 4);
    std::memcpy(dstShape.seq, pick(rng, kSeqs), 4);
    srcOptions.roi = dstOptions.roi = 0.1;
  }
  // Mostly depths the operation supports, so that the kernels run; now and then any depth.
  static const int32_t kResampleDepths[4] = {ZOX_DEPTH_1U, ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F};
  if (op != Op::Copy && op != Op::Blur && op != Op::YUV2RGB && chance(rng, 0.85)) {
    srcShape.depth = pick(rng, kResampleDepths);
    // Changing the depth afterwards could break the rule that 1U has one channel, so it is
    // restored here.
    if (srcShape.depth == ZOX_DEPTH_1U) srcShape.channels = 1, srcShape.alpha = 0;
    if (chance(rng, 0.9)) {
      // The destination takes over the source's new format but keeps the size and layout drawn for
      // it; without this, the changed depth would mostly cause a mismatch.
      const ImageShape keep = dstShape;
      dstShape = srcShape;
      dstShape.width = keep.width, dstShape.height = keep.height, dstShape.alignment = keep.alignment;
      dstShape.extraSamples = keep.extraSamples, dstShape.misalign = keep.misalign;
    }
  }
  if (op == Op::DecimateBlur) srcOptions.mask = dstOptions.mask = 0.1;  // not honoured there: fewer draws
  const bool sameHeader = chance(rng, 0.08);
  std::shared_ptr<TestImage> src = drawImage(rng, srcShape, srcOptions);
  // With the same header both pointers share one image, so the call reads and writes the same
  // pixels.
  std::shared_ptr<TestImage> dst = sameHeader ? src : drawImage(rng, dstShape, dstOptions);
  // At most one of these links is made. They copy plain header pointers and move no ownership,
  // which works because both images live until the checked call has returned.
  if (!sameHeader && chance(rng, 0.05) && src->get()->maskImage && !dst->get()->maskImage)
    dst->get()->maskImage = src->get()->maskImage;  // one mask on both images
  else if (!sameHeader && chance(rng, 0.1) && srcShape.depth == ZOX_DEPTH_1U && !src->tiled() &&
           !dst->get()->maskImage)
    dst->get()->maskImage = src->get();  // the 1U source masks the destination
  else if (chance(rng, 0.03) && dstShape.depth == ZOX_DEPTH_1U && !dst->tiled() && !dst->get()->maskImage)
    dst->get()->maskImage = dst->get();  // a 1U destination as its own mask
  ZoxImage *s = src->get();
  ZoxImage *d = dst->get();
  if (!sameHeader && s->roi && d->roi && chance(rng, 0.7)) {  // channels of interest on both sides or neither
    // The channel count is tested because odd header words may have made it zero or negative, and
    // then there would be no range to draw from.
    if (s->roi->coi > 0 && s->roi->coi <= s->nChannels && d->roi->coi == 0 && d->nChannels > 0)
      d->roi->coi = uniform(rng, 1, d->nChannels);
    if (s->roi->coi == 0 && d->roi->coi > 0) d->roi->coi = 0;
  }

  // The calls below capture by value, because the variables of a switch branch are gone by the
  // time the call is made.
  std::function<void()> call;
  switch (op) {
    case Op::Copy:
      call = [=] { zoxCopy(s, d); };
      break;
    case Op::Blur: {
      const int32_t nCols = drawBox(rng), nRows = drawBox(rng);
      const int32_t ax = drawAnchor(rng, nCols), ay = drawAnchor(rng, nRows);
      desc << " nCols " << nCols << " nRows " << nRows << " anchor " << ax << "," << ay;
      call = [=] { zoxBlur(s, d, nCols, nRows, ax, ay); };
      break;
    }
    case Op::Decimate:
    case Op::Resize:
    case Op::DecimateBlur: {
      int32_t xDst = drawRatioTerm(rng), xSrc = drawRatioTerm(rng);
      int32_t yDst = drawRatioTerm(rng), ySrc = drawRatioTerm(rng);
      if (op != Op::Resize && chance(rng, 0.7)) {  // mostly shrinking ratios for the decimations
        // The terms are swapped only when both are positive: 5/2 becomes 2/5, while a ratio with a
        // zero or negative source term stays as drawn.
        if (xDst > xSrc && xSrc > 0) std::swap(xDst, xSrc);
        if (yDst > ySrc && ySrc > 0) std::swap(yDst, ySrc);
      }
      const int32_t interp =
          op == Op::DecimateBlur && chance(rng, 0.8) ? uniform(rng, 0, 2) : drawInterpolation(rng);
      desc << " xDst/xSrc " << xDst << "/" << xSrc << " yDst/ySrc " << yDst << "/" << ySrc << " interpolate "
           << interp;
      if (op == Op::Decimate) call = [=] { zoxDecimate(s, d, xDst, xSrc, yDst, ySrc, interp); };
      if (op == Op::Resize) call = [=] { zoxResize(s, d, xDst, xSrc, yDst, ySrc, interp); };
      if (op == Op::DecimateBlur) {
        const int32_t mx = drawBox(rng), my = drawBox(rng);
        desc << " mask " << mx << "x" << my;
        call = [=] { zoxDecimateBlur(s, d, xDst, xSrc, yDst, ySrc, interp, mx, my); };
      }
      break;
    }
    case Op::WarpPerspective:
    case Op::WarpPerspectiveQ: {
      const int32_t flag = chance(rng, 0.85) ? uniform(rng, 0, 1) : pick(rng, {-1, 2, 16, INT_MIN});
      int32_t interp = chance(rng, 0.8) ? uniform(rng, 0, 2) : drawInterpolation(rng);
      // The flag is combined with any mode, valid or not; a mode of -1 already has all bits set
      // and does not change.
      if (chance(rng, 0.3)) interp |= ZOX_WARP_ANTIALIAS;
      desc << " warpFlag " << flag << " interpolate " << interp;
      if (op == Op::WarpPerspective) {
        // The call holds a shared pointer to the coefficients, which keeps them alive after this
        // block ends. The nine values lie row by row, as the cast to rows of three needs.
        auto m = std::make_shared<std::array<double, 9>>();
        drawMatrix(rng, reinterpret_cast<double(*)[3]>(m->data()));
        desc << " coeffs " << describeDoubles(m->data(), 9);
        call = [=] {
          zoxWarpPerspective(s, d, reinterpret_cast<const double(*)[3]>(m->data()), flag, interp);
        };
      } else {
        auto q = std::make_shared<std::array<double, 8>>();
        // The quad is laid out on the destination's extents, raised to at least 1 because odd
        // header words can make them zero or negative.
        drawQuad(rng, reinterpret_cast<double(*)[2]>(q->data()), std::max(d->width, 1),
                 std::max(d->height, 1));
        desc << " quad " << describeDoubles(q->data(), 8);
        call = [=] {
          zoxWarpPerspectiveQ(s, d, reinterpret_cast<const double(*)[2]>(q->data()), flag, interp);
        };
      }
      break;
    }
    case Op::YUV2RGB:
      call = [=] { zoxYUV2RGB(s, d); };
      break;
  }
  desc << "\n  src " << src->describe();
  if (sameHeader)
    desc << "\n  dst = the same header";
  else
    desc << "\n  dst " << dst->describe();
  out.description = desc.str();
  // Printed before the call, so that the case is known even if the process dies in it. Notes on
  // the callback or a leftover status are added only afterwards.
  if (std::getenv("ROBUST_TRACE")) std::fprintf(stderr, "%s\n", out.description.c_str());
  const int rounding = uniform(rng, 0, 3);
  std::vector<const TestImage *> sources{src.get()}, destinations{dst.get()};
  // Mostly a callback that returns the status; now and then one returning 0 or 1, or a failure left on the
  // thread by an earlier call.
  const int32_t variant = uniform(rng, 0, 19);
  // Of 20 equally likely variants, 0 and 1 change the callback's return value and 2 leaves an
  // earlier failure's status, 5 percent each. They do not combine.
  const zoxtest::CallbackReturns returns = variant == 0   ? zoxtest::CallbackReturns::Zero
                                           : variant == 1 ? zoxtest::CallbackReturns::One
                                                          : zoxtest::CallbackReturns::Status;
  const int32_t stale = variant == 2 ? ZOX_STATUS_BAD_ARG : 0;
  if (variant <= 2)
    out.description += variant == 2   ? "\n  status -5 left on the thread"
                       : variant == 0 ? "\n  callback returns 0"
                                      : "\n  callback returns 1";
  // The images are still owned here, so the raw pointers in the call and in both lists stay valid
  // while it runs. With a shared header, both lists name the same image.
  out.result = checkedCall(call, sources, destinations, rounding, returns, stale);
  return out;
}

}  // namespace robust
