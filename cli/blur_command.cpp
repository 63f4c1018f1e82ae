// zox blur: the box blur.
#include "commands.hpp"
#include "operation.hpp"

namespace zoxcli {

// Packs the box size and anchor, which defaults to half the box (5x4 gives 2,2), into a zoxBlur
// call that runOperation applies with an output shaped like the source.
int cmdBlur(Invocation &in) {
  if (!in.has("box")) throw UsageError("blur needs --box WxH");
  int32_t bw, bh;
  parseSize(in.get("box"), "--box", &bw, &bh);
  int32_t ax = bw / 2, ay = bh / 2;
  if (in.has("anchor")) {
    const auto a = parseInts(in.get("anchor"), "--anchor", 2);
    ax = a[0];
    ay = a[1];
  }
  OperationPlan p;
  p.outputShape = sameShape;
  p.call = [=](ZoxImage *s, ZoxImage *d) { zoxBlur(s, d, bw, bh, ax, ay); };
  return runOperation(in, p);
}

}  // namespace zoxcli
