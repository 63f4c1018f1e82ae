// Build-flag regression: a double rounded to float and widened again must carry the float's value. GCC 12's
// SLP vectoriser at -O2/-O3 drops that rounding when it pairs two such conversions; the library and its
// tests are built with -fno-tree-slp-vectorize, which this pattern checks.
#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Pair {
  double a, b;
};

__attribute__((noinline)) Pair roundPairThroughFloat(const double *in) {
  Pair p;
  p.a = static_cast<double>(static_cast<float>(in[0]));
  p.b = static_cast<double>(static_cast<float>(in[1]));
  return p;
}

TEST(FloatRounding, DoubleThroughFloatKeepsTheFloatRounding) {
  const double in[2] = {0.1, 1.0 / 3.0};
  volatile const double *opaque = in;  // keeps the compiler from folding the conversions
  const double copy[2] = {opaque[0], opaque[1]};
  const Pair p = roundPairThroughFloat(copy);
  EXPECT_EQ(p.a, static_cast<double>(0.1f));
  EXPECT_EQ(p.b, static_cast<double>(1.0f / 3.0f));
  EXPECT_NE(p.a, 0.1);
}

}  // namespace
