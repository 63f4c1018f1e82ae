// The DLL under callers whose stack is only 4-byte aligned, as Win32 allows: every export is called through a
// thunk that puts ESP 0, 4, 8 or 12 bytes past a 16-byte boundary, also from inside the library's error and
// tile callbacks while an operation is running. Each call must give the same results as the aligned call
// and leave EBX, ESI, EDI, EBP, ESP, the x87 control word and MXCSR's control bits as it found them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "zox.h"

extern "C" {
// Record shared with the assembly thunk: the caller fills fn, nargs, misalign and args, and the
// thunk fills the rest. args has room for 16 words; the longest call here, zoxCreateImageHeader,
// passes 14.
struct MisalignedCall {
  uint32_t fn, nargs, misalign, args[16];
  uint32_t eax, ebx, esi, edi, ebp, espAfter, espExpected;
  uint32_t mxcsrBefore, mxcsrAfter, fpcwBefore, fpcwAfter;
};
// C linkage keeps the symbol name unmangled, so the assembly can define it.
void zoxtestCallMisaligned(MisalignedCall *call);
}
// The thunk reaches fields by fixed offsets, so adding, removing or reordering one breaks it.
// Three words put args at 12, its 64 bytes put eax at 76, six more words put espExpected at 100,
// and four more put fpcwAfter at 116.
static_assert(offsetof(MisalignedCall, args) == 12 && offsetof(MisalignedCall, eax) == 76 &&
                  offsetof(MisalignedCall, espExpected) == 100 && offsetof(MisalignedCall, fpcwAfter) == 116,
              "the thunk's record layout");

namespace {

// ---- the library, by name -----------------------------------------------------------------------------
struct Dll {
  HMODULE handle = LoadLibraryA(ZOX_LIBRARY_NAME);
  ~Dll() {
    if (handle) FreeLibrary(handle);
  }
  // Gives 0 when the DLL has no such export, which CallRun::call turns into a fault. The cast to
  // 32 bits loses nothing only because this is a 32-bit process.
  uint32_t fn(const char *name) const {
    return uint32_t(reinterpret_cast<uintptr_t>(GetProcAddress(handle, name)));
  }
};

// Turns pointers, function pointers included, into argument words for the thunk.
template <class T>
uint32_t word(T *p) {
  return uint32_t(reinterpret_cast<uintptr_t>(p));
}
// Keeps the two's complement bits, so -13 is passed as 0xFFFFFFF3. Signed variables and negative
// constants need it, because a braced list of uint32_t rejects the narrowing.
uint32_t word(int32_t v) { return uint32_t(v); }

// ---- one run: every call at one misalignment, with what it produced ---------------------------------
class CallRun {
 public:
  CallRun(const Dll &dll, uint32_t misalign) : dll_(dll), misalign_(misalign) {}

  // Calls the export through the thunk and checks what it must preserve.
  uint32_t call(const char *name, std::initializer_list<uint32_t> args) {
    MisalignedCall c{};
    // The export is looked up by name at each call. A missing one is recorded as a fault and
    // yields 0, so the run goes on and can list further faults.
    c.fn = dll_.fn(name);
    if (!c.fn) {
      faults_.push_back(std::string(name) + ": not exported");
      return 0;
    }
    c.nargs = uint32_t(args.size());
    c.misalign = misalign_;
    uint32_t i = 0;
    // No bound is checked here: a call must not pass more than the 16 words args can hold.
    for (uint32_t a : args) c.args[i++] = a;
    zoxtestCallMisaligned(&c);
    std::ostringstream f;
    // These four patterns must still be in the registers once the export has returned; any other
    // value means that the callee did not restore one.
    if (c.ebx != 0x5EB1B1B1 || c.esi != 0x5E515151 || c.edi != 0x5ED1D1D1 || c.ebp != 0x5EBEBEBE)
      f << " callee-saved registers changed (ebx " << std::hex << c.ebx << " esi " << c.esi << " edi "
        << c.edi << " ebp " << c.ebp << ")";
    // The unsigned difference read as signed shows the direction: a callee that leaves 4 argument
    // bytes on the stack is reported as -4.
    if (c.espAfter != c.espExpected) f << " ESP off by " << int32_t(c.espAfter - c.espExpected);
    if (c.fpcwAfter != c.fpcwBefore)
      f << " x87 control word " << std::hex << c.fpcwBefore << " -> " << c.fpcwAfter;
    // The six exception flags are sticky status, set by ordinary arithmetic; the rest is control.
    if ((c.mxcsrAfter & ~0x3Fu) != (c.mxcsrBefore & ~0x3Fu))
      f << " MXCSR " << std::hex << c.mxcsrBefore << " -> " << c.mxcsrAfter;
    // A fault does not end the run. It is kept with the export's name, and the test reports it
    // when the body has finished.
    if (!f.str().empty()) faults_.push_back(std::string(name) + ":" + f.str());
    return c.eax;
  }

  // What the run produced, to compare with the aligned run: return values, reports, pixels.
  template <class T>
  void record(const T &value) {
    // The raw bytes of the value are compared between runs, so record neither addresses that may
    // change nor types with padding.
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&value);
    out_.insert(out_.end(), p, p + sizeof(T));
  }
  void recordBytes(const void *data, size_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    out_.insert(out_.end(), p, p + n);
  }
  void recordText(const char *s) {
    // The terminating zero is recorded too, so that neighbouring texts cannot run together: "ab",
    // "c" differs from "a", "bc". A null text records nothing.
    if (s) recordBytes(s, std::strlen(s) + 1);
  }

  // Counted by the callbacks and checked by the test after the body, to prove that the callbacks
  // were reached or stayed silent.
  int32_t reports = 0, tileRequests = 0;
  const std::vector<uint8_t> &output() const { return out_; }
  const std::vector<std::string> &faults() const { return faults_; }
  uint32_t misalign() const { return misalign_; }

 private:
  // Held by reference: the Dll must outlive the run.
  const Dll &dll_;
  uint32_t misalign_;
  std::vector<uint8_t> out_;
  std::vector<std::string> faults_;
};

// The error callback has no parameter for user data, so it finds its run here. It must be set
// before the callback is installed and while any Img is destroyed, since the destructor
// deallocates through it.
CallRun *current = nullptr;  // the run the callbacks belong to

// ---- images made through the DLL ----------------------------------------------------------------------
struct Img {
  // Owned: created by the constructor and released by the destructor. An Img must not be copied,
  // since both copies would release the header, and its roi, tileInfo and tileId pointers lead
  // back into the first object.
  ZoxImage *h = nullptr;
  std::vector<uint8_t> data;
  ZoxROI roi{};
  // Tiled form: tiles of tw x th pixels, each laid out with the tile row step.
  ZoxTileInfo info{};
  // One buffer per tile, row of tiles by row of tiles: tile (tx, ty) is at ty * cols + tx.
  std::vector<std::vector<uint8_t>> tiles;
  int32_t tileStep = 0, cols = 0, rows = 0;

  Img(CallRun &run, int32_t channels, int32_t depth, int32_t w, int32_t h_, int32_t order = ZOX_INTERLEAVED,
      const char *model = "RGB", const char *seq = "BGR") {
    // The header comes from the DLL through the thunk, so creating an image is itself a checked
    // call.
    h = reinterpret_cast<ZoxImage *>(
        run.call("zoxCreateImageHeader", {word(channels), 0, word(depth), word(model), word(seq), word(order),
                                          0, 4, word(w), word(h_), 0, 0, 0, 0}));
    // Without a header the object stays empty, and the destructor has nothing to release.
    if (!h) return;
    data.resize(size_t(h->dataSize));
    // The header points into the vector, so data must not be resized from here on.
    h->imageData = data.data();
    // Sample values a float image can hold exactly; bytes for the integer depths.
    uint32_t x = 12345u + uint32_t(w * 7 + h_ * 13 + channels);
    // The seed depends only on size and channels, so every run starts from the same pixels and
    // outputs can be compared byte for byte. A 37 x 11 image of 3 channels starts from 12345 + 259
    // + 143 + 3 = 12750.
    if (depth == ZOX_DEPTH_32F) {
      for (size_t i = 0; i + 4 <= data.size(); i += 4) {
        x = x * 1103515245u + 12345u;
        const float v = float((x >> 16) % 256);
        std::memcpy(&data[i], &v, 4);
      }
    } else {
      // The shift leaves 9 bits and the cast keeps the low 8, so each byte is bits 23 to 30 of the
      // generator's state.
      for (uint8_t &b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 23);
    }
  }
  ~Img() {
    // Runs before the members are destroyed, so roi, info and data still exist while the DLL
    // releases the header. It is one more misaligned call of the current run.
    if (h && current) current->call("zoxDeallocateHeader", {word(h)});
  }
  void setRoi(CallRun &run, int32_t coi, int32_t x, int32_t y, int32_t w, int32_t hh) {
    // The DLL fills the Img's own roi, which the header then points to, so the region lives as
    // long as the image.
    run.call("zoxSetROI", {word(&roi), word(coi), word(x), word(y), word(w), word(hh)});
    h->roi = &roi;
  }
  // Moves the pixels into tiles served by the tile callback.
  void tile(int32_t tw, int32_t th);
  void recordPixels(CallRun &run) const;
};

// Clears the top bit of the depth; the rest is used as the number of bits per sample.
int32_t bitsOf(const ZoxImage *h) { return h->depth & 0x7FFFFFFF; }

void Img::tile(int32_t tw, int32_t th) {
  const int32_t planes = h->dataOrder == ZOX_PLANAR ? h->nChannels : 1;
  // With several planes a pixel is one sample of one plane, otherwise all channels together. The
  // copy below moves whole bytes, so this must be a multiple of 8: 1-bit images cannot be tiled
  // here.
  const int32_t pixelBits = bitsOf(h) * (planes == 1 ? h->nChannels : 1);
  const int32_t alignBits = 8 * h->alignment;
  // Rounds the row up to the alignment. With 24-bit pixels and alignment 4, a tile 5 pixels wide
  // needs 15 bytes and gets (120 + 31) / 32 * 4 = 16.
  tileStep = (tw * pixelBits + alignBits - 1) / alignBits * h->alignment;
  // Rounded up so that a partial tile covers the rest: 27 pixels in tiles of 8 give 4 columns, the
  // last with 3 pixels in use.
  cols = (h->width + tw - 1) / tw;
  rows = (h->height + th - 1) / th;
  // Edge tiles have full size too. Bytes outside the image keep the 0xA5 fill unless something
  // writes there, and recordPixels includes them in the comparison.
  tiles.assign(size_t(cols * rows), std::vector<uint8_t>(size_t(tileStep * th * planes), 0xA5));
  for (int32_t p = 0; p < planes; ++p)
    for (int32_t y = 0; y < h->height; ++y)
      for (int32_t x = 0; x < h->width; ++x) {
        const uint8_t *s = data.data() + size_t(p) * h->widthStep * h->height + size_t(y) * h->widthStep +
                           size_t(x) * pixelBits / 8;
        // For a 40 x 30 image in 16 x 8 tiles, pixel (35, 10) goes to tile 1 * 3 + 2 = 5, at row 2
        // and column 3 inside it. With 3 bytes per pixel and a step of 48 that is byte 2 * 48 + 3
        // * 3 = 105.
        uint8_t *d = tiles[size_t((y / th) * cols + x / tw)].data() + size_t(p) * tileStep * th +
                     size_t(y % th) * tileStep + size_t(x % tw) * pixelBits / 8;
        std::memcpy(d, s, size_t(pixelBits / 8));
      }
  info.tileWidth = tw;
  info.tileHeight = th;
  // Lets tileCallback get from the image back to this Img.
  info.tileId = this;
  // From now on the pixels are reached through the tiles only. data keeps the old contents and no
  // longer follows the image.
  h->imageData = nullptr;
  h->tileInfo = &info;
}

void Img::recordPixels(CallRun &run) const {
  if (!h->tileInfo) {
    run.recordBytes(data.data(), data.size());
    return;
  }
  // Whole tiles are recorded, padding included, so a differing write outside the image shows up as
  // well.
  for (const auto &t : tiles) run.recordBytes(t.data(), t.size());
}

// ---- callbacks: each makes misaligned calls of its own while the library waits ------------------------
// A small, independent operation from inside a callback: status cleared for it (a report has just stored a
// failure, which would stop it) and put back afterwards.
void nestedOperation(CallRun &run) {
  // Read first, so that the interrupted operation later finds the status it had when it called
  // back.
  const int32_t saved = int32_t(run.call("zoxGetErrorStatus", {}));
  run.call("zoxSetErrorStatus", {0});
  {
    // The inner block destroys both images, and so makes their deallocation calls, before the
    // status is put back. Neither image is tiled, so this work does not enter the tile callback
    // again.
    Img s(run, 1, ZOX_DEPTH_32F, 9, 7, ZOX_INTERLEAVED, "GRAY", "G   "),
        d(run, 1, ZOX_DEPTH_32F, 5, 4, ZOX_INTERLEAVED, "GRAY", "G   ");
    run.record(run.call("zoxDecimate", {word(s.h), word(d.h), 1, 2, 1, 2, ZOX_INTER_CUBIC}));
    // Blurs in place: the same image is source and destination.
    run.call("zoxBlur", {word(d.h), word(d.h), 3, 2, 1, 1});
    d.recordPixels(run);
  }
  run.call("zoxSetErrorStatus", {word(saved)});
}

// Records every argument, so a report must agree with the aligned run in status, texts and line
// number, and in its place among the other output.
int32_t ZOX_STDCALL errorCallback(int32_t status, const char *function, const char *context,
                                  const char *source, int32_t line) {
  // Never null here: the test installs this callback after setting current and removes it before
  // clearing it.
  CallRun &run = *current;
  ++run.reports;
  run.record(status);
  run.recordText(function);
  run.recordText(context);
  run.recordText(source);
  run.record(line);
  // The text is recorded, not its address.
  run.recordText(reinterpret_cast<const char *>(run.call("zoxStatusText", {word(status)})));
  nestedOperation(run);
  return status;
}

// Requests are recorded in the order they arrive, so the runs must also ask for the same tiles in
// the same sequence. Modes other than read and write are recorded but supply no data.
void ZOX_STDCALL tileCallback(const ZoxImage *image, int32_t tx, int32_t ty, int32_t mode) {
  Img &img = *static_cast<Img *>(image->tileInfo->tileId);
  CallRun &run = *current;
  run.record(tx);
  run.record(ty);
  run.record(mode);
  if (mode == ZOX_TILE_READ || mode == ZOX_TILE_WRITE) {
    ++run.tileRequests;
    const bool inside = tx >= 0 && tx < img.cols && ty >= 0 && ty < img.rows;
    // A request outside the grid gets a null pointer rather than a neighbouring tile. The nested
    // operation uses images of its own and leaves this pointer alone until the library reads it.
    img.info.tileData = inside ? img.tiles[size_t(ty * img.cols + tx)].data() : nullptr;
    nestedOperation(run);
  }
}

// ---- the calls --------------------------------------------------------------------------------------
struct Case {
  const char *name;
  std::function<void(CallRun &)> body;
  // Without reports, a single report fails the test. Without tiles, the number of tile requests is
  // not checked.
  bool reports = false, tiles = false;  // the calls must reach the error callback / the tile callback
};

// The last row makes the divisor vary across the image while staying well above zero: at (39, 29)
// it is 0.0156 + 0.0203 + 1 = 1.0359.
const double kMatrix[3][3] = {{0.9, 0.12, 1.5}, {-0.08, 1.1, 0.7}, {0.0004, 0.0007, 1.0}};
// All corners lie inside both the 23 x 17 source and the 27 x 19 destination of the warp case, so
// one quadrangle serves both flags.
const double kQuad[4][2] = {{1.5, 0.5}, {20.25, 2.0}, {18.0, 15.5}, {0.75, 13.0}};

void tiledTileCallback(Img &img, int32_t tw, int32_t th) {
  img.tile(tw, th);
  img.info.callBack = tileCallback;
}

// Builds the same list in the same order at each call. The test and the name generator both pick a
// case by its index, so the order must not depend on anything that changes.
std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({"frame and header exports", [](CallRun &run) {
                   run.record(run.call("zoxRedirectError", {word(errorCallback)}) != 0);
                   run.record(run.call("zoxGetErrorStatus", {}));
                   run.call("zoxSetErrorStatus", {word(-13)});
                   run.record(run.call("zoxGetErrorStatus", {}));
                   // Cleared again, because a stored failure would stop the operations that
                   // follow.
                   run.call("zoxSetErrorStatus", {0});
                   for (int32_t s : {0, -4, -13, -113, -200})
                     run.recordText(reinterpret_cast<const char *>(run.call("zoxStatusText", {word(s)})));
                   const uint32_t before = run.call("zoxSetNumThreads", {3});
                   run.record(run.call("zoxGetNumThreads", {}));
                   // Hands back the count returned by the first call, so the setting does not
                   // carry over. That count is not recorded.
                   run.call("zoxSetNumThreads", {before});
                   Img a(run, 3, ZOX_DEPTH_16U, 5, 2, ZOX_PLANAR);
                   run.record(a.h->widthStep);
                   run.record(a.h->dataSize);
                   // 70000 does not fit in 16 bits, so the recorded border values also compare how
                   // the out-of-range value is stored.
                   run.call("zoxSetBorderMode", {word(a.h), ZOX_BORDER_FILL, ZOX_EDGE_ALL, word(70000)});
                   run.recordBytes(a.h->borderValue, sizeof(a.h->borderValue));
                   a.setRoi(run, 2, 1, 0, 3, 2);
                   run.recordBytes(&a.roi, sizeof(a.roi));
                 }});
  all.push_back({"copy", [](CallRun &run) {
                   Img s(run, 3, ZOX_DEPTH_8U, 37, 11), d(run, 3, ZOX_DEPTH_8U, 37, 11);
                   s.setRoi(run, 0, 2, 1, 30, 9);
                   run.call("zoxCopy", {word(s.h), word(d.h)});
                   d.recordPixels(run);
                   Img m(run, 1, ZOX_DEPTH_1U, 37, 11, ZOX_INTERLEAVED, "GRAY", "G   ");
                   d.h->maskImage = m.h;
                   Img f(run, 1, ZOX_DEPTH_32F, 37, 11, ZOX_INTERLEAVED, "GRAY", "G   ");
                   Img g(run, 1, ZOX_DEPTH_32F, 37, 11, ZOX_INTERLEAVED, "GRAY", "G   ");
                   run.call("zoxCopy", {word(s.h), word(d.h)});
                   run.call("zoxCopy", {word(f.h), word(g.h)});
                   // Detached before the block ends: m is declared after d and so destroyed first,
                   // and d's header must not keep pointing at it.
                   d.h->maskImage = nullptr;
                   d.recordPixels(run);
                   g.recordPixels(run);
                   // 70 one-bit pixels fill 8 bytes and 6 bits, so each row ends inside a byte.
                   Img b(run, 1, ZOX_DEPTH_1U, 70, 9, ZOX_INTERLEAVED, "GRAY", "G   ");
                   Img c(run, 1, ZOX_DEPTH_1U, 70, 9, ZOX_INTERLEAVED, "GRAY", "G   ");
                   c.h->maskImage = m.h;
                   run.call("zoxCopy", {word(b.h), word(c.h)});
                   c.h->maskImage = nullptr;
                   c.recordPixels(run);
                 }});
  all.push_back({"blur", [](CallRun &run) {
                   for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16S, ZOX_DEPTH_32F}) {
                     Img s(run, 3, depth, 41, 13), d(run, 3, depth, 41, 13);
                     run.call("zoxSetBorderMode", {word(s.h), ZOX_BORDER_MIRROR, ZOX_EDGE_ALL, 0});
                     run.call("zoxBlur", {word(s.h), word(d.h), 5, 3, 2, 1});
                     d.recordPixels(run);
                   }
                 }});
  all.push_back({"decimate, every mode", [](CallRun &run) {
                   for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F})
                     for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC, ZOX_INTER_SUPER}) {
                       // The sizes fit the ratios exactly: 45 * 4 / 9 = 20 and 21 * 3 / 7 = 9.
                       Img s(run, 3, depth, 45, 21), d(run, 3, depth, 20, 9);
                       run.record(run.call("zoxDecimate", {word(s.h), word(d.h), 4, 9, 3, 7, word(mode)}));
                       d.recordPixels(run);
                     }
                 }});
  all.push_back({"resize up and down", [](CallRun &run) {
                   for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_32F})
                     for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC, ZOX_INTER_SUPER}) {
                       // Enlarging by 7/3 gives 39.67 x 21, held by 40 x 21. Halving gives 8.5 x
                       // 4.5, of which 8 x 4 is kept.
                       Img s(run, 3, depth, 17, 9), up(run, 3, depth, 40, 21), down(run, 3, depth, 8, 4);
                       // The super mode is used for shrinking only. In that pass up keeps its
                       // initial pixels, which are the same in every run.
                       if (mode != ZOX_INTER_SUPER)
                         run.record(run.call("zoxResize", {word(s.h), word(up.h), 7, 3, 7, 3, word(mode)}));
                       run.record(run.call("zoxResize", {word(s.h), word(down.h), 1, 2, 1, 2, word(mode)}));
                       up.recordPixels(run);
                       down.recordPixels(run);
                     }
                 }});
  all.push_back(
      {"decimate with blur", [](CallRun &run) {
         for (int32_t channels : {1, 3, 4})
           for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC}) {
             // One third of 48 x 24 is exactly 16 x 8.
             Img s(run, channels, ZOX_DEPTH_8U, 48, 24), d(run, channels, ZOX_DEPTH_8U, 16, 8);
             run.record(run.call("zoxDecimateBlur", {word(s.h), word(d.h), 1, 3, 1, 3, word(mode), 3, 3}));
             d.recordPixels(run);
           }
       }});
  all.push_back(
      {"perspective warps", [](CallRun &run) {
         for (int32_t depth : {ZOX_DEPTH_8U, ZOX_DEPTH_16U, ZOX_DEPTH_32F})
           for (int32_t mode : {ZOX_INTER_NN, ZOX_INTER_LINEAR, ZOX_INTER_CUBIC})
             for (int32_t flag : {0, 1}) {  // quadrangle in the destination / in the source
               Img s(run, 3, depth, 23, 17), d(run, 3, depth, 27, 19), q(run, 3, depth, 27, 19);
               run.record(run.call("zoxWarpPerspective",
                                   {word(s.h), word(d.h), word(&kMatrix[0][0]), word(flag), word(mode)}));
               run.record(run.call("zoxWarpPerspective", {word(s.h), word(d.h), word(&kMatrix[0][0]),
                                                          word(flag), word(mode | ZOX_WARP_ANTIALIAS)}));
               run.record(run.call("zoxWarpPerspectiveQ",
                                   {word(s.h), word(q.h), word(&kQuad[0][0]), word(flag), word(mode)}));
               run.record(run.call("zoxWarpPerspectiveQ", {word(s.h), word(q.h), word(&kQuad[0][0]),
                                                           word(flag), word(mode | ZOX_WARP_ANTIALIAS)}));
               // The plain and the antialiased call draw into the same image in turn, so the
               // pixels show what both left behind, while each return value is recorded
               // separately.
               d.recordPixels(run);
               q.recordPixels(run);
             }
       }});
  all.push_back({"YUV to RGB", [](CallRun &run) {
                   for (int32_t order : {ZOX_INTERLEAVED, ZOX_PLANAR}) {
                     Img s(run, 3, ZOX_DEPTH_8U, 35, 6, order, "YUV ", "YUV "),
                         d(run, 3, ZOX_DEPTH_8U, 35, 6, order);
                     run.record(run.call("zoxYUV2RGB", {word(s.h), word(d.h)}));
                     d.recordPixels(run);
                   }
                 }});
  all.push_back(
      {"tiled sources and destinations",
       [](CallRun &run) {
         Img s(run, 3, ZOX_DEPTH_8U, 40, 30), d(run, 3, ZOX_DEPTH_8U, 40, 30);
         Img small(run, 3, ZOX_DEPTH_8U, 20, 15), w(run, 3, ZOX_DEPTH_8U, 27, 19);
         tiledTileCallback(s, 16, 8);
         // Source and destination tiles differ in shape, 16 x 8 against 8 x 16, so their borders
         // do not coincide and one tile spans parts of several others.
         tiledTileCallback(d, 8, 16);
         run.call("zoxCopy", {word(s.h), word(d.h)});
         run.call("zoxBlur", {word(s.h), word(d.h), 3, 3, 1, 1});
         d.recordPixels(run);
         tiledTileCallback(small, 8, 8);
         run.record(run.call("zoxDecimate", {word(s.h), word(small.h), 1, 2, 1, 2, ZOX_INTER_LINEAR}));
         run.record(
             run.call("zoxDecimateBlur", {word(s.h), word(small.h), 1, 2, 1, 2, ZOX_INTER_CUBIC, 3, 3}));
         small.recordPixels(run);
         tiledTileCallback(w, 8, 8);
         run.record(run.call("zoxWarpPerspective", {word(s.h), word(w.h), word(&kMatrix[0][0]), 0,
                                                    ZOX_INTER_CUBIC | ZOX_WARP_ANTIALIAS}));
         w.recordPixels(run);
         // Here only the source is tiled; the destination is an ordinary image.
         Img y(run, 3, ZOX_DEPTH_8U, 33, 9, ZOX_INTERLEAVED, "YUV ", "YUV "), r(run, 3, ZOX_DEPTH_8U, 33, 9);
         tiledTileCallback(y, 16, 8);
         run.record(run.call("zoxYUV2RGB", {word(y.h), word(r.h)}));
         r.recordPixels(run);
       },
       false, true});
  all.push_back({"reports",
                 [](CallRun &run) {
                   // Different channel counts make the two images a mismatched pair.
                   Img a(run, 3, ZOX_DEPTH_8U, 8, 8), b(run, 1, ZOX_DEPTH_8U, 8, 8);
                   run.call("zoxCopy", {word(a.h), word(b.h)});
                   // The status is not cleared after the copy, so this call starts with whatever
                   // the copy left, and its return value is recorded in that state.
                   run.record(run.call("zoxDecimate", {word(a.h), word(b.h), 2, 1, 1, 1, ZOX_INTER_LINEAR}));
                   run.call("zoxSetErrorStatus", {0});
                   // Passes a null matrix, mode 9, and one image as both source and destination.
                   run.record(run.call("zoxWarpPerspective", {word(a.h), word(a.h), 0, 0, 9}));
                   run.call("zoxSetErrorStatus", {0});
                 },
                 true});
  return all;
}

class MisalignedStack : public ::testing::TestWithParam<size_t> {};

TEST_P(MisalignedStack, SameResultsAndRegistersKept) {
  Dll dll;
  ASSERT_NE(dll.handle, nullptr) << ZOX_LIBRARY_NAME;
  // Copied, because the vector returned by cases() is gone at the end of this statement.
  const Case c = cases()[GetParam()];
  std::vector<uint8_t> aligned;
  // 0 must come first: that run fills aligned, which the other three are compared with.
  for (uint32_t misalign : {0u, 4u, 8u, 12u}) {
    CallRun run(dll, misalign);
    // Set before the callback is installed and cleared only after it is removed, so no report can
    // find it null. The images are local to the body and are gone by then.
    current = &run;
    run.call("zoxRedirectError", {word(errorCallback)});
    run.call("zoxSetErrorStatus", {0});
    c.body(run);
    run.call("zoxRedirectError", {0});
    current = nullptr;
    if (c.reports)
      EXPECT_GT(run.reports, 0) << c.name;
    else
      EXPECT_EQ(run.reports, 0) << c.name << ": valid calls must not report";
    if (c.tiles) EXPECT_GT(run.tileRequests, 0) << c.name;
    for (const std::string &f : run.faults())
      ADD_FAILURE() << c.name << ", ESP mod 16 = " << misalign << ": " << f;
    if (misalign == 0)
      aligned = run.output();
    else
      EXPECT_TRUE(run.output() == aligned)
          << c.name << ": ESP mod 16 = " << misalign << " gave other results (" << run.output().size()
          << " bytes against " << aligned.size() << ")";
  }
  // The calls did something to compare.
  EXPECT_GT(aligned.size(), 64u) << c.name;
}

// The range follows the length of the list, so a new entry in cases() becomes a test by itself.
INSTANTIATE_TEST_SUITE_P(EveryExport, MisalignedStack, ::testing::Range(size_t(0), cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                           std::string n = cases()[info.param].name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names: "decimate, every mode" becomes "decimate__every_mode". Names
                           // must still differ after the replacement.
                           for (char &ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// The thunk itself: a function that disturbs what it must keep is caught.
uint32_t __attribute__((stdcall, naked)) clobberEbx(uint32_t) { __asm__("movl $1, %ebx\n\tret $4"); }
// Under stdcall the callee removes its arguments. This one leaves its single word, so ESP ends 4
// bytes too low.
uint32_t __attribute__((stdcall, naked)) wrongPop(uint32_t) { __asm__("ret"); }
// On entry ESP points at the return address, so ESP + 4 is its value just before the call
// instruction, with the argument already pushed.
uint32_t __attribute__((stdcall, naked)) reportEsp(uint32_t) { __asm__("leal 4(%esp), %eax\n\tret $4"); }

TEST(MisalignedStackThunk, SeesTheFaultsItChecksFor) {
  for (uint32_t misalign : {0u, 4u, 8u, 12u}) {
    MisalignedCall c{};
    c.fn = word(reinterpret_cast<void *>(reportEsp));
    c.nargs = 1;
    c.misalign = misalign;
    zoxtestCallMisaligned(&c);
    // Checks that the thunk really produces the requested offset; otherwise the other tests could
    // pass without ever misaligning the stack.
    EXPECT_EQ(c.eax % 16, misalign) << "ESP at the call";
    EXPECT_EQ(c.espAfter, c.espExpected);
    EXPECT_EQ(c.ebx, 0x5EB1B1B1u);
  }
  MisalignedCall c{};
  c.fn = word(reinterpret_cast<void *>(clobberEbx));
  c.nargs = 1;
  zoxtestCallMisaligned(&c);
  // The thunk must hand over the changed value rather than hide it: this is what CallRun::call
  // compares with its pattern.
  EXPECT_EQ(c.ebx, 1u);
  // Starts from a zeroed record, so nothing from the previous call can satisfy the next check.
  c = MisalignedCall{};
  c.fn = word(reinterpret_cast<void *>(wrongPop));
  c.nargs = 1;
  zoxtestCallMisaligned(&c);
  EXPECT_EQ(c.espAfter + 4, c.espExpected);
}

}  // namespace
