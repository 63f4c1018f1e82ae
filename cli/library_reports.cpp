// Recording the library's reports and printing them with what they mean for the command's user.
#include "library_reports.hpp"

#include <cstdio>

namespace zoxcli {

// Keeps the library's error reports in one shared list and prints them for the user. recordReport,
// which main installs as the library's error callback, appends to gReports in order of arrival;
// printReports writes them all to stderr and can add a plain explanation of the cause. Printing
// does not empty the list, so it must be cleared before a new run, as makeHeader does.
std::vector<LibraryReport> gReports;

int32_t ZOX_STDCALL recordReport(int32_t status, const char *fn, const char *context, const char *source,
                                 int32_t line) {
  // The texts are copied into strings, with null turned into an empty one, so a report does not
  // depend on the library's pointers later.
  gReports.push_back({status, line, fn ? fn : "", context ? context : "", source ? source : ""});
  return status;
}

namespace {

// Maps a status to advice in terms of the command's options; statuses without a case get the
// general sentence.
const char *explain(int32_t status) {
  switch (status) {
    case ZOX_STATUS_NO_MEMORY:
      return "the library could not get memory for its work; try a tiled TIFF (--tile) or a smaller region";
    case ZOX_STATUS_BAD_ARG:
      return "an option value is outside what the operation accepts (the condition above says which)";
    case ZOX_STATUS_BAD_SIZE:
      return "the image or region size is not one the operation can take";
    case ZOX_STATUS_BAD_ROI_OFFSET:
    case ZOX_STATUS_BAD_ROI_SIZE:
      return "a --roi/--dst-roi rectangle is empty, negative or outside the image";
    case ZOX_STATUS_BAD_COI:
      return "the channel of interest (--coi/--channel) does not fit the images' channels";
    case ZOX_STATUS_BAD_CHANNELS:
      return "source and output have channel counts the operation cannot pair";
    case ZOX_STATUS_BAD_DEPTH:
      return "the operation does not handle this sample depth, or source and output depths differ";
    case ZOX_STATUS_BAD_FILTER:
    case ZOX_STATUS_BAD_FILTER_OFFSET:
      return "the box size or anchor is not accepted (the anchor must lie inside the box)";
    case ZOX_STATUS_BAD_TRANSFORM:
      return "the transform cannot be used (degenerate matrix or quadrangle)";
    case ZOX_STATUS_ERROR:
    case ZOX_STATUS_INTERNAL:
      return "a tile could not be had from its file (see the file message above), or the library met an "
             "internal fault";
    default:
      return "the library refused the operation (the condition above says why)";
  }
}

}  // namespace

void printReports(const char *what, int32_t status, bool explainCause) {
  for (const LibraryReport &r : gReports)
    std::fprintf(stderr, "zox %s: %s reported %d (%s): \"%s\" [%s, line %d]\n", what, r.function.c_str(),
                 r.status, zoxStatusText(r.status), r.context.c_str(), r.source.c_str(), r.line);
  // The caller's status serves only when no report names a cause. Backtrace entries are passed
  // over, so the reports backtrace, BAD_COI, BAD_ARG are explained as BAD_COI.
  int32_t cause = status;
  for (const LibraryReport &r : gReports)
    if (r.status != ZOX_STATUS_BACKTRACE) {
      cause = r.status;
      break;
    }
  if (explainCause) std::fprintf(stderr, "zox %s: %s\n", what, explain(cause));
}

}  // namespace zoxcli
