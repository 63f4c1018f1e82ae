// zox warp: the perspective warp by a matrix or a quadrangle.
#include "commands.hpp"
#include "operation.hpp"

namespace zoxcli {

// Turns the warp options into a plan of two lambdas, one choosing the output size and one calling
// the library, and hands it to runOperation.
int cmdWarp(Invocation &in) {
  // Equal answers mean both or neither were given, and both cases are refused.
  if (in.has("matrix") == in.has("quad"))
    throw UsageError("give either --matrix a,b,c,d,e,f,g,h,i or --quad x0,y0,...,x3,y3");
  int32_t mode = parseMode(in, false);
  if (in.flags.count("antialias")) mode |= ZOX_WARP_ANTIALIAS;
  const int32_t flag = in.flags.count("to-source") ? 1 : 0;
  const bool matrix = in.has("matrix");
  const auto v =
      matrix ? parseNumbers(in.get("matrix"), "--matrix", 9) : parseNumbers(in.get("quad"), "--quad", 8);
  int32_t ow = 0, oh = 0;
  // A size left at 0 falls back to the source's own.
  if (in.has("size")) parseSize(in.get("size"), "--size", &ow, &oh);
  OperationPlan p;
  p.outputShape = [=](const SourceImage &s, int32_t, int32_t) {
    return sameShape(s, ow ? ow : s.shape.width, oh ? oh : s.shape.height);
  };
  p.call = [=](ZoxImage *s, ZoxImage *d) {
    if (matrix) {
      double c[3][3];
      for (int i = 0; i < 9; ++i) c[i / 3][i % 3] = v[size_t(i)];
      zoxWarpPerspective(s, d, c, flag, mode);
    } else {
      double q[4][2];
      // Values alternate x and y: i = 5 fills q[2][1], the y of the third point.
      for (int i = 0; i < 8; ++i) q[i / 2][i % 2] = v[size_t(i)];
      zoxWarpPerspectiveQ(s, d, q, flag, mode);
    }
  };
  return runOperation(in, p);
}

}  // namespace zoxcli
