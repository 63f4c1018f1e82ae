// The library's version string, as the build was configured (the header's ZOX_VERSION names the same).
#include "zox.h"

#ifndef ZOX_BUILD_VERSION
#error "ZOX_BUILD_VERSION is defined by the build"
#endif

extern "C" ZOX_API const char *ZOX_STDCALL zoxVersion(void) { return ZOX_BUILD_VERSION; }
