/* With ZOX_NO_LEGACY_NAMES the header leaves the unprefixed name free: a program may use it for its own type
   (this file fails to compile if zox.h still declared it). */
#define ZOX_NO_LEGACY_NAMES
#include "zox.h"

typedef int ErrorCallback;

ErrorCallback zoxNoLegacyNamesCheck(ZoxErrorCallback callback) { return callback != 0; }
