// The frame of every operation: source, output, region, mask, the library call (and its alpha pass),
// progress over the tiles, and the write.
#include <cstdio>
#include <cstdlib>

#include "library_reports.hpp"
#include "operation.hpp"
#include "progress.hpp"

namespace zoxcli {

// Runs one library operation between a source and a destination and turns the outcome into an exit
// code. runOperation fixes the source region before it asks the plan for the output shape, builds
// the destination and its mask, then sends the library call through runLibrary once or twice.
// runLibrary judges a run by three things: the collected reports, the library's status, and a
// failure kept by the tile source or sink. The output is written only after the last run
// succeeded.
int runLibrary(const char *what, const std::function<void()> &call, const SourceImage *src,
               const DestImage *dst) {
  // Both records outlive a call, so they are reset here; otherwise the alpha pass would be judged
  // by what the first pass left.
  gReports.clear();
  zoxSetErrorStatus(ZOX_STATUS_OK);
  call();
  const int32_t status = zoxGetErrorStatus();
  const FileError *fileFailure = nullptr;
  if (src && src->tiles && src->tiles->failure()) fileFailure = src->tiles->failure();
  if (!fileFailure && dst && dst->tiles && dst->tiles->failure()) fileFailure = dst->tiles->failure();
  if (gReports.empty() && status >= 0 && !fileFailure) return kExitOk;
  if (fileFailure) std::fprintf(stderr, "zox %s: %s\n", what, fileFailure->what());
  printReports(what, status, !fileFailure);
  // A file failure decides the exit code even when the library also reported an error, and the
  // source's failure goes before the destination's.
  return fileFailure ? fileFailure->code : kExitLibrary;
}

int runOperation(Invocation &in, OperationPlan &plan) {
  if (in.positional.size() != 2)
    throw UsageError(std::string(in.cmd->name) + " takes an input and an output file");
  Options o = commonOptions(in);
  SourceImage src;
  loadSource(src, in.positional[0], o, plan.yuvSource, plan.keepPlanar);
  const int32_t coi = in.has("coi") ? parseInt(in.get("coi"), "--coi") : 0;
  setRoi(*src.header, in.get("roi"), coi, "--roi");
  setBorder(src.header->image, in.get("border"));
  // A region replaces the full size: a 100x50 region of a 640x480 source passes 100 and 50 to
  // outputShape.
  int32_t srcW = src.shape.width, srcH = src.shape.height;
  if (src.header->image->roi) {
    srcW = src.header->image->roi->width;
    srcH = src.header->image->roi->height;
  }
  DestImage dst;
  makeDest(dst, in.positional[1], plan.outputShape(src, srcW, srcH), o, &src, in, false);
  setRoi(*dst.header, in.get("dst-roi"), in.has("channel") ? 0 : coi, "--dst-roi");
  // The mask comes after the destination region because attachMask copies that region onto the
  // mask.
  if (in.has("mask")) attachMask(dst, in.get("mask"));

  const bool show = progressWanted(o);
  std::unique_ptr<Progress> progress;
  const std::string label = std::string("zox ") + in.cmd->name;
  int64_t progressTotal = 0;
  // Progress counts the tiles of one side: the output's when it is tiled, otherwise the source's.
  if (dst.tiles) {
    progressTotal = int64_t(dst.tiles->tilesAcross()) * dst.tiles->tilesDown();
    progress = std::make_unique<Progress>(label, progressTotal, show);
    dst.tiles->setProgress(progress.get());
  } else if (src.tiles) {
    progressTotal = int64_t(src.tiles->tilesAcross()) * src.tiles->tilesDown();
    progress = std::make_unique<Progress>(label, progressTotal, show);
    src.tiles->setProgress(progress.get());
  }
  // The lambda reads both headers when it is called, so the second run sees the changes made by
  // useAlphaAsCoi.
  auto call = [&] { plan.call(src.header->image, dst.header->image); };
  int rc = runLibrary(in.cmd->name, call, &src, &dst);
  // The library leaves an alpha channel out of every operation; without a channel of interest the command
  // runs the same operation once more on the alpha channel alone (as the channel of interest).
  if (rc == kExitOk && src.shape.alpha && dst.shape.alpha && coi == 0) {
    useAlphaAsCoi(*src.header);
    useAlphaAsCoi(*dst.header);
    // The alpha pass visits the tiles again: a count of 12 becomes 24.
    if (progress) progress->setTotal(2 * progressTotal);
    rc = runLibrary(in.cmd->name, call, &src, &dst);
  }
  if (progress) progress->finish();
  if (rc != kExitOk) return rc;
  writeDest(dst, o);
  if (std::getenv("ZOX_REPORT_MEMORY"))
    std::fprintf(stderr, "zox %s: peak resident memory %.1f MB, tile requests %lld\n", in.cmd->name,
                 double(peakResidentBytes()) / 1048576.0,
                 static_cast<long long>((src.tiles ? src.tiles->requests() : 0) +
                                        (dst.tiles ? dst.tiles->requests() : 0)));
  return kExitOk;
}

ImageShape sameShape(const SourceImage &s, int32_t w, int32_t h) {
  ImageShape o = s.shape;
  o.width = w;
  o.height = h;
  return o;
}

}  // namespace zoxcli
