// The library's reports during a run: recorded by the error callback, printed with a plain explanation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zox.h"

namespace zoxcli {

struct LibraryReport {
  int32_t status, line;
  std::string function, context, source;
};
extern std::vector<LibraryReport> gReports;

int32_t ZOX_STDCALL recordReport(int32_t status, const char *fn, const char *context, const char *source,
                                 int32_t line);

// Prints every recorded report as `zox WHAT: ...`, then (explainCause) what the first real status means.
void printReports(const char *what, int32_t status, bool explainCause);

// The library refused to make a header; its reports are in gReports.
struct HeaderRefused {};

}  // namespace zoxcli
