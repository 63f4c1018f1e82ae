// Refusing every allocation and every tile request a call makes, one at a time: the call must end with a
// negative status or give the bytes of the undisturbed call; an untiled destination of a failed call keeps
// its bytes; the tile protocol holds (nothing left held) whatever was refused.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "resample/decimate_alloc_faults.hpp"
#include "support/support.hpp"
#include "zox.h"

namespace faults {

// The reports of a call, recorded without allocating (the recorder must not take the refused block).
struct Recorded {
  int32_t status[16];
  int32_t line[16];
  int32_t count;
};
inline Recorded gRecorded;
inline int32_t ZOX_STDCALL record(int32_t status, const char *, const char *, const char *, int32_t line) {
  if (gRecorded.count < 16) {
    gRecorded.status[gRecorded.count] = status;
    gRecorded.line[gRecorded.count] = line;
  }
  ++gRecorded.count;
  return status;
}

// One call of the table: builds its images (tiled views made on request) and runs the operation.
struct Case {
  const char *name;
  int32_t depth, channels, order, sw, sh, dw, dh;
  bool tiledSrc, tiledDst;
  std::function<int32_t(const ZoxImage *, ZoxImage *)> call;
};

struct Outcome {
  std::vector<uint8_t> dst;
  int32_t result, status, reports;
  std::string protocol;
};

inline void fillSource(zoxtest::Image &im, uint32_t seed) {
  if (im->depth == ZOX_DEPTH_32F) {
    im.fillRandomFloat(seed, -100.0f, 300.0f);
  } else {
    im.fillRandom(seed);
  }
}

// Runs the case with allocation `refuseAlloc` or tile request `refuseTile` refused (-1: none);
// *allocations receives the number of allocations the call made.
inline Outcome runCase(const Case &c, int64_t refuseAlloc, int32_t refuseTile, int64_t *allocations) {
  zoxtest::Image src(c.depth, c.channels, c.sw, c.sh, c.order), dst(c.depth, c.channels, c.dw, c.dh, c.order);
  fillSource(src, 11);
  dst.fillRandom(12);
  std::unique_ptr<zoxtest::TileProvider> ts, td;
  const ZoxImage *s = src.get();
  ZoxImage *d = dst.get();
  if (c.tiledSrc) {
    ts = std::make_unique<zoxtest::TileProvider>(src, 16, 8);
    s = ts->get();
  }
  if (c.tiledDst) {
    td = std::make_unique<zoxtest::TileProvider>(dst, 16, 8);
    d = td->get();
  }
  if (refuseTile >= 0) (ts ? ts : td)->failRequest(refuseTile);
  const ErrorCallback previous = zoxRedirectError(record);
  zoxSetErrorStatus(0);
  gRecorded.count = 0;
  allocfaults::arm(refuseAlloc);
  Outcome o;
  o.result = c.call(s, d);
  *allocations = allocfaults::disarm();
  o.status = zoxGetErrorStatus();
  o.reports = gRecorded.count;
  zoxSetErrorStatus(0);
  zoxRedirectError(previous);
  if (ts) o.protocol += ts->protocolError();
  if (td) {
    o.protocol += td->protocolError();
    td->toPlain(dst);
  }
  o.dst = dst.bytes();
  return o;
}

inline int32_t tileRequests(const Case &c) {
  zoxtest::Image src(c.depth, c.channels, c.sw, c.sh, c.order), dst(c.depth, c.channels, c.dw, c.dh, c.order);
  fillSource(src, 11);
  zoxtest::TileProvider ts(src, 16, 8), td(dst, 16, 8);
  const ErrorCallback previous = zoxRedirectError(record);
  c.call(c.tiledSrc ? ts.get() : src.get(), c.tiledDst ? td.get() : dst.get());
  zoxSetErrorStatus(0);
  zoxRedirectError(previous);
  return (c.tiledSrc ? ts.requests() : 0) + (c.tiledDst ? td.requests() : 0);
}

// Every refusal of the case: a call whose bytes differ from the undisturbed call's must leave a negative
// status (a report or a stored status), and the destination of a failed untiled call is unchanged (tiled
// calls write piece by piece: pieces done before the failure stay written).
inline void checkCase(const Case &c) {
  SCOPED_TRACE(c.name);
  int64_t allocations = 0;
  const Outcome clean = runCase(c, -1, -1, &allocations);
  ASSERT_EQ(clean.status, 0);
  ASSERT_EQ(clean.reports, 0);
  ASSERT_EQ(clean.protocol, "");
  zoxtest::Image untouched(c.depth, c.channels, c.dw, c.dh, c.order);
  untouched.fillRandom(12);
  ASSERT_NE(clean.dst, untouched.bytes()) << "the call writes nothing: the case shows no fault";
  ASSERT_GT(allocations + (c.tiledSrc || c.tiledDst ? 1 : 0), 0) << "the case refuses nothing";
  auto check = [&](const Outcome &o, const char *what, int64_t k) {
    SCOPED_TRACE(::testing::Message() << what << " " << k);
    EXPECT_EQ(o.protocol, "");
    if (o.dst == clean.dst && o.status == 0) return;  // the refused block was not needed for the result
    EXPECT_LT(o.status, 0) << "a failed call left no status (result " << o.result << ")";
    // Pieces done are as the undisturbed call writes them, pieces not done as before: nothing made up.
    const std::vector<uint8_t> old = untouched.bytes();
    size_t madeUp = 0;
    for (size_t i = 0; i < o.dst.size(); ++i)
      for (int bit = 0; bit < 8; ++bit) {  // 1U pieces may split a byte: each bit is one of the two
        const int mask = c.depth == ZOX_DEPTH_1U ? 1 << bit : 0xFF;
        if (c.depth != ZOX_DEPTH_1U && bit > 0) break;
        madeUp += (o.dst[i] & mask) != (old[i] & mask) && (o.dst[i] & mask) != (clean.dst[i] & mask);
      }
    EXPECT_EQ(madeUp, 0u) << "destination bytes neither as before nor as the undisturbed call wrote them";
    if (!c.tiledSrc && !c.tiledDst) {
      EXPECT_EQ(o.dst, untouched.bytes()) << "a failed untiled call wrote";
    }
  };
  for (int64_t k = 0; k < allocations; ++k) {
    int64_t unused = 0;
    check(runCase(c, k, -1, &unused), "allocation", k);
  }
  if (c.tiledSrc || c.tiledDst) {
    const int32_t requests = tileRequests(c);
    for (int32_t k = 0; k < requests; ++k) {
      int64_t unused = 0;
      check(runCase(c, -1, k, &unused), "tile request", k);
    }
  }
}

}  // namespace faults
