/* zox: image-processing routines behind a plain C interface.

   Reference documentation. The README has the overview (image model with a picture, error model, thread
   safety, operations table); this file says, function by function, what each argument means, what is
   accepted, what is written and what is returned.

   Conventions used throughout:
   - An "image" is a ZoxImage header the caller owns; the library reads it and never writes it (it writes
     destination pixels only, and, while a call runs, the tileData word of a tiled image's ZoxTileInfo).
   - The "region" of an image is its ROI rectangle clipped to the image (the whole image without a ROI);
     an operation processes the smallest width and the smallest height over its images' regions, anchored at
     each region's top-left corner. Its "channels" are the ROI's channel of interest (coi > 0) or all
     channels except a trailing alpha channel.
   - Every failure is reported to the calling thread's error handler (zoxRedirectError) with a status, the
     reporting function's name, a context text, a module name and a line; the status is also stored as the
     thread's status (zoxGetErrorStatus). With the default handler the first report ends the process with
     exit code 1, so the return values below are only ever seen with a handler that returns. Where a return
     value is "what the handler returned", it is the handler's own result for that report (the status
     itself for a handler that returns its first argument, as most do).
   - The stored status is never cleared by an operation. An operation that finds it negative after its
     argument checks stops there, so one failure stops every later call on that thread until the caller
     clears it with zoxSetErrorStatus(0).
   - Reports with ZOX_STATUS_BACKTRACE (-1) follow a failure inside a nested operation: the first report of
     a failing call names the cause, the backtraces name its callers. They do not change the stored status.
   - All functions use the ZOX_STDCALL calling convention (stdcall on 32-bit x86, the platform default
     elsewhere); the Windows DLL exports them under their plain names.
   - Thread safety: every function may be called from any thread, concurrently, as long as no two calls
     write the same destination pixels, header or tile descriptor at once (sources may be shared). The
     error handler, the stored status and the thread count are per thread. */
#ifndef ZOX_H
#define ZOX_H

#include <stdint.h>

/* Version of this header. zoxVersion() gives the version of the library actually loaded. */
#define ZOX_VERSION_MAJOR 1
#define ZOX_VERSION_MINOR 0
#define ZOX_VERSION_PATCH 0
#define ZOX_VERSION "1.0.0"
#define ZOX_VERSION_NUMBER (ZOX_VERSION_MAJOR * 10000 + ZOX_VERSION_MINOR * 100 + ZOX_VERSION_PATCH)

#if defined(_WIN32) && defined(__i386__) || defined(_M_IX86)
#define ZOX_STDCALL __stdcall
#elif defined(__i386__)
#define ZOX_STDCALL __attribute__((stdcall))
#else
#define ZOX_STDCALL
#endif

/* The Windows DLL exports through its .def file (undecorated names), so the
   macro is empty there; ELF builds hide everything but these declarations. */
#if defined(_WIN32)
#define ZOX_API
#elif defined(__GNUC__)
#define ZOX_API __attribute__((visibility("default")))
#else
#define ZOX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Depth codes (ZoxImage.depth): the low 31 bits give the bits per sample, the top bit marks signed samples.
   1U images hold one bit per pixel, most significant bit first, and have exactly one channel.
   ZOX_DEPTH_SIGN alone, a signed 1-bit depth and every other value are refused. */
#define ZOX_DEPTH_SIGN ((int32_t)0x80000000)
#define ZOX_DEPTH_1U 1
#define ZOX_DEPTH_8U 8
#define ZOX_DEPTH_16U 16
#define ZOX_DEPTH_32F 32
#define ZOX_DEPTH_8S (ZOX_DEPTH_SIGN | 8)
#define ZOX_DEPTH_16S (ZOX_DEPTH_SIGN | 16)
#define ZOX_DEPTH_32S (ZOX_DEPTH_SIGN | 32)

/* Data orders (ZoxImage.dataOrder): channels interleaved in each pixel, or one plane per channel, the plane
   of channel c (from 1) starting at imageData + (c - 1) * widthStep * height. */
#define ZOX_INTERLEAVED 0
#define ZOX_PLANAR 1

/* Border modes (ZoxImage.borderMode, per side; only the low two bits count): what an operation reads
   outside the image. FILL: the side's borderValue; CLAMP: the nearest edge pixel; MIRROR: the image
   mirrored with the edge pixel repeated (the column just left of column 0 reads column 0); REPEAT: the image
   repeated periodically (the column left of column 0 reads the last column). Side bits for
   zoxSetBorderMode: bit i selects side index i of borderMode/borderValue. */
#define ZOX_BORDER_FILL 0
#define ZOX_BORDER_CLAMP 1
#define ZOX_BORDER_MIRROR 2
#define ZOX_BORDER_REPEAT 3
#define ZOX_EDGE_TOP 1
#define ZOX_EDGE_BOTTOM 2
#define ZOX_EDGE_LEFT 4
#define ZOX_EDGE_RIGHT 8
#define ZOX_EDGE_ALL 15

/* Parts of a header that the library's own release frees (used inside the library; zoxDeallocateHeader
   frees the header block alone). */
#define ZOX_RELEASE_HEADER 1
#define ZOX_RELEASE_DATA 2
#define ZOX_RELEASE_ROI 4
#define ZOX_RELEASE_TILE 8
#define ZOX_RELEASE_MASK 16
#define ZOX_RELEASE_ALL 31

/* Tile callback modes (see ZoxTileCallback). */
#define ZOX_TILE_READ 1
#define ZOX_TILE_WRITE 2
#define ZOX_TILE_RELEASE 4

/* Interpolation codes (the `interpolate` argument of the resampling and warp functions):
   NN nearest neighbour, LINEAR bilinear, CUBIC bicubic, SUPER super-sampling (area averaging; shrinking
   only, zoxDecimate and zoxResize). ZOX_WARP_ANTIALIAS is a flag or-ed into the warps' `interpolate`
   (ZOX_INTER_LINEAR | ZOX_WARP_ANTIALIAS): it blends the quadrangle's slanted edges into the destination. */
#define ZOX_INTER_NN 0
#define ZOX_INTER_LINEAR 1
#define ZOX_INTER_CUBIC 2
#define ZOX_INTER_SUPER 3
#define ZOX_WARP_ANTIALIAS 16

/* Status codes: 0 is success, negative values are failures; a fault in an image's mask image is reported as
   the image code minus 100 (-117: the mask's depth is not 1U). zoxStatusText gives each code's text. */
#define ZOX_STATUS_OK 0
#define ZOX_STATUS_BACKTRACE (-1)
#define ZOX_STATUS_ERROR (-2)
#define ZOX_STATUS_INTERNAL (-3)
#define ZOX_STATUS_NO_MEMORY (-4)
#define ZOX_STATUS_BAD_ARG (-5)
#define ZOX_STATUS_UNSUPPORTED (-6)
#define ZOX_STATUS_NO_CONVERGENCE (-7)
#define ZOX_STATUS_AUTOTRACE (-8)
#define ZOX_STATUS_NULL_HEADER (-9)
#define ZOX_STATUS_BAD_SIZE (-10)
#define ZOX_STATUS_BAD_ROI_OFFSET (-11)
#define ZOX_STATUS_NO_DATA (-12)
#define ZOX_STATUS_BAD_STEP (-13)
#define ZOX_STATUS_BAD_COLOR_MODEL (-14)
#define ZOX_STATUS_BAD_CHANNELS (-15)
#define ZOX_STATUS_BAD_1U_CHANNELS (-16)
#define ZOX_STATUS_BAD_DEPTH (-17)
#define ZOX_STATUS_BAD_ALPHA (-18)
#define ZOX_STATUS_BAD_ORDER (-19)
#define ZOX_STATUS_BAD_ORIGIN (-20)
#define ZOX_STATUS_BAD_ALIGN (-21)
#define ZOX_STATUS_NO_CALLBACK (-22)
#define ZOX_STATUS_BAD_TILE_SIZE (-23)
#define ZOX_STATUS_BAD_COI (-24)
#define ZOX_STATUS_BAD_ROI_SIZE (-25)
#define ZOX_STATUS_MASK_TILED (-26)
#define ZOX_STATUS_NULL_POINTER (-27)
#define ZOX_STATUS_BAD_VECTOR_LENGTH (-28)
#define ZOX_STATUS_BAD_FILTER (-29)
#define ZOX_STATUS_BAD_TRANSFORM (-30)
#define ZOX_STATUS_BAD_FILTER_OFFSET (-31)

struct ZoxImage;

/* The error handler. It receives every report made on the thread it was installed on: the status, the
   reporting function's name (an exported function, or an internal routine such as "Decimate" for
   zoxDecimate's argument checks), a context text naming the failed condition (may be empty), the
   library module's name and a fixed line number. The texts are the library's static strings: do not keep
   or free them. What the handler returns is handed back to the reporting routine; several functions return
   it (see each function). The handler returns (the call then goes on or stops as each function says) or
   ends the process; it must not throw a C++ exception or longjmp through the library's frames. */
typedef int32_t(ZOX_STDCALL *ZoxErrorCallback)(int32_t status, const char *functionName,
                                               const char *contextText, const char *sourceName, int32_t line);
#ifndef ZOX_NO_LEGACY_NAMES
/* The earlier name of ZoxErrorCallback; define ZOX_NO_LEGACY_NAMES to leave it out. */
typedef ZoxErrorCallback ErrorCallback;
#endif

/* The tile callback of a tiled image (ZoxTileInfo.callBack), called on the calling thread while an
   operation runs. tileX and tileY count tiles (not pixels) from the image's top-left corner.
   - mode ZOX_TILE_READ or ZOX_TILE_WRITE: make that tile's pixels available and store their address in
     image->tileInfo->tileData (null when the tile cannot be had; the operation then fails or skips that
     piece as it documents). A tile holds tileHeight rows of tileWidth pixels in the image's depth, order and
     channels, rows aligned like the image's (row step: the tile width's bits rounded up to a multiple of
     alignment bytes). READ tiles are only read; WRITE tiles are read and written.
   - mode ZOX_TILE_RELEASE: the library is done with the tile whose address tileData holds (after a WRITE,
     its pixels hold the result).
   Several tiles of one tile row may be held at once; each is released before the call returns. */
typedef void(ZOX_STDCALL *ZoxTileCallback)(const struct ZoxImage *image, int32_t tileX, int32_t tileY,
                                           int32_t mode);

/* A region of interest. Sizes and offsets in pixels. Valid when 0 <= coi <= nChannels, width > 0,
   height > 0, xOffset >= 0 and yOffset >= 0; the rectangle may reach past the image (operations clip it). */
typedef struct ZoxROI {
  int32_t coi; /* 0 = all channels, else the 1-based channel of interest */
  int32_t xOffset;
  int32_t yOffset;
  int32_t width;
  int32_t height;
} ZoxROI;

/* Tiling through the caller's callback. A tiled image has tileInfo set and imageData null. */
typedef struct ZoxTileInfo {
  ZoxTileCallback callBack;
  void *tileId;       /* the caller's own word */
  void *tileData;     /* where the callback leaves a tile's pixel address */
  int32_t tileWidth;  /* pixels, a positive multiple of 8 */
  int32_t tileHeight; /* pixels, a positive multiple of 8 */
} ZoxTileInfo;

/* The image header. Made by zoxCreateImageHeader (which sets every field) or filled by the caller; either
   way it must pass the checks listed under zoxCreateImageHeader. The caller owns it, its ROI, mask image,
   tile descriptor and pixels. */
typedef struct ZoxImage {
  int32_t headerSize;    /* sizeof(ZoxImage) */
  int32_t headerVersion; /* 0 */
  int32_t nChannels;     /* >= 1; 1 for depth 1U */
  int32_t alphaChannel;  /* 0, or nChannels when the last channel is alpha */
  int32_t depth;         /* a ZOX_DEPTH_ code */
  char colorModel[4];    /* four characters, e.g. "RGB ", "GRAY", "YUV " (only zoxYUV2RGB looks at them) */
  char channelSeq[4];    /* four characters naming the channel order, e.g. "RGB ", "BGR ", "G   " */
  int32_t dataOrder;     /* ZOX_INTERLEAVED or ZOX_PLANAR */
  int32_t origin;        /* 0 or 1: compared between images and copied, never used to reorder rows */
  int32_t alignment;     /* row alignment in bytes: 4, 8, 16 or 32 */
  int32_t width;         /* pixels per row, > 0 */
  int32_t height;        /* rows, > 0 */
  ZoxROI *roi;           /* null: the whole image, all channels */
  struct ZoxImage *maskImage; /* null, or an untiled 1U image: its set bits mark the writable pixels */
  int32_t userTag;            /* the caller's own word */
  ZoxTileInfo *tileInfo;      /* null for an image whose pixels lie at imageData */
  int32_t dataSize;           /* bytes of pixel data: widthStep * height, times nChannels in plane order */
  void *imageData;   /* first byte of the pixels (null for a tiled image); any address, no alignment needed */
  int32_t widthStep; /* bytes from one row to the next (within a plane), > 0 */
  int32_t borderMode[4];  /* top, bottom, left, right */
  int32_t borderValue[4]; /* same sides */
  void *allocatedData;    /* pixel block the library allocated for its own images; null in caller images */
} ZoxImage;

/* The 32-bit layout is part of the interface (checked where the language has static assertions). */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define ZOX_STATIC_ASSERT(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZOX_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
#ifdef ZOX_STATIC_ASSERT
ZOX_STATIC_ASSERT(sizeof(void *) != 4 || sizeof(ZoxImage) == 112,
                  "ZoxImage must be 112 bytes on 32-bit targets");
ZOX_STATIC_ASSERT(sizeof(void *) != 4 || sizeof(ZoxROI) == 20, "ZoxROI must be 20 bytes on 32-bit targets");
ZOX_STATIC_ASSERT(sizeof(void *) != 4 || sizeof(ZoxTileInfo) == 20,
                  "ZoxTileInfo must be 20 bytes on 32-bit targets");
#undef ZOX_STATIC_ASSERT
#endif

/* ==== Errors (per thread) ==== */

/* Installs `callback` as the calling thread's error handler; null installs the default handler, which ends
   the process with exit code 1 at the first report (through exit(), so atexit handlers run). Returns the
   handler the thread had before. Other threads keep their own: a handler installed in main() does not cover
   a worker thread, whose first failing call ends the process unless that thread installs a handler too.
   Reports nothing. */
ZOX_API ZoxErrorCallback ZOX_STDCALL zoxRedirectError(ZoxErrorCallback callback);

/* The calling thread's stored status: 0 until a failure is stored, then the last failure's status (every
   report stores its status, Backtrace and Autotrace reports excepted; header checks store theirs too). It
   stays until the next store or zoxSetErrorStatus. Reports nothing. */
ZOX_API int32_t ZOX_STDCALL zoxGetErrorStatus(void);

/* Stores `status` as the calling thread's status, without a report; zoxSetErrorStatus(0) clears a failure
   so that later operations run again. Reports nothing. */
ZOX_API void ZOX_STDCALL zoxSetErrorStatus(int32_t status);

/* The text of a status code (a static string): "No Error" for 0, "Bad argument" for ZOX_STATUS_BAD_ARG,
   "Mask. ..." for the mask codes that have one, "Unknown error or status code" for every code without a
   text. Pure lookup, reports nothing. */
ZOX_API const char *ZOX_STDCALL zoxStatusText(int32_t status);

/* ==== Threads (per calling thread) ==== */

/* How many threads an operation on untiled images may use, the calling thread included: 1 (the default)
   runs everything on the calling thread, 0 means one per available core, n > 1 at most n (counts above 256
   count as 256). Operations may then split destination rows into bands computed on other threads; the
   result is byte for byte the one a single thread gives. Tiled images, tile callbacks and error reports
   always stay on the calling thread. Returns the previous setting. A negative n is reported
   (ZOX_STATUS_BAD_ARG, "zoxSetNumThreads", "Thread count must not be negative", "zoxframe") and changes
   nothing; the previous setting is returned. */
ZOX_API int32_t ZOX_STDCALL zoxSetNumThreads(int32_t n);

/* The calling thread's current setting (1 on a new thread). Reports nothing. */
ZOX_API int32_t ZOX_STDCALL zoxGetNumThreads(void);

/* ==== Version ==== */

/* The loaded library's version, "MAJOR.MINOR.PATCH" (a static string); compare it with ZOX_VERSION to detect
   a library older or newer than the header a program was built with. Reports nothing. */
ZOX_API const char *ZOX_STDCALL zoxVersion(void);

/* ==== Headers ==== */

/* Makes a header (a library block the caller releases with zoxDeallocateHeader) describing a width x height
   image of nChannels channels of `depth`. colorModel and channelSeq each point to at least four
   bytes, copied as they are ("RGB" with its terminating zero, or "G   "; "G" alone is too short); roi,
   maskImage, userTag and tileInfo are stored as given. The header's widthStep is the row's bits rounded up to
   a multiple of `alignment` bytes, dataSize is widthStep * height (times nChannels in plane order), all four
   sides get border mode FILL with constant 0, imageData and allocatedData are null: point imageData at a
   buffer of your own of at least dataSize bytes (or fill tileInfo for a tiled image) before calling
   operations. Checks, in this order (the first failure is reported with its status, "zoxCreateImageHeader",
   "Incorrect data-ins", "zoxalloc", line 158, and null is returned):
     width <= 0 or height <= 0: ZOX_STATUS_BAD_SIZE; nChannels <= 0: ZOX_STATUS_BAD_CHANNELS;
     depth 1U with nChannels != 1: ZOX_STATUS_BAD_1U_CHANNELS; colorModel or channelSeq null:
     ZOX_STATUS_BAD_COLOR_MODEL; depth not a ZOX_DEPTH_ code: ZOX_STATUS_BAD_DEPTH; alphaChannel not 0 or
     nChannels: ZOX_STATUS_BAD_ALPHA; dataOrder not 0/1: ZOX_STATUS_BAD_ORDER; origin not 0/1:
     ZOX_STATUS_BAD_ORIGIN; alignment not 4, 8, 16 or 32: ZOX_STATUS_BAD_ALIGN; maskImage not 1U: -117;
     maskImage tiled: ZOX_STATUS_MASK_TILED; maskImage invalid: its code - 100; a row or data size that does
     not fit 31 bits: ZOX_STATUS_BAD_SIZE.
   Operations run the same checks on every header they get (plus: imageData and tileInfo both null or both
   set: ZOX_STATUS_NO_DATA; dataSize or widthStep <= 0 for an untiled image: ZOX_STATUS_BAD_SIZE /
   ZOX_STATUS_BAD_STEP; a tiled image without callBack: ZOX_STATUS_NO_CALLBACK or with a tile size that is
   not a positive multiple of 8: ZOX_STATUS_BAD_TILE_SIZE; a ROI with coi outside 0..nChannels:
   ZOX_STATUS_BAD_COI, width or height <= 0: ZOX_STATUS_BAD_ROI_SIZE, a negative offset:
   ZOX_STATUS_BAD_ROI_OFFSET) and report a failure with their own name and "Incorrect Image".
   When the block itself cannot be allocated, null is returned without a report. */
ZOX_API ZoxImage *ZOX_STDCALL zoxCreateImageHeader(int32_t nChannels, int32_t alphaChannel, int32_t depth,
                                                   const char *colorModel, const char *channelSeq,
                                                   int32_t dataOrder, int32_t origin, int32_t alignment,
                                                   int32_t width, int32_t height, ZoxROI *roi,
                                                   ZoxImage *maskImage, int32_t userTag,
                                                   ZoxTileInfo *tileInfo);
/* Frees a header made by zoxCreateImageHeader, and nothing else: pixels, ROI, mask and tile descriptor stay
   the caller's. Null does nothing. Only for headers from zoxCreateImageHeader. Reports nothing. */
ZOX_API void ZOX_STDCALL zoxDeallocateHeader(ZoxImage *image);
/* Stores the five values into the caller's ZoxROI (null does nothing). No checks: operations validate the
   ROI when they use it. Reports nothing. */
ZOX_API void ZOX_STDCALL zoxSetROI(ZoxROI *roi, int32_t coi, int32_t xOffset, int32_t yOffset, int32_t width,
                                   int32_t height);
/* For each side whose bit is set in `sides` (ZOX_EDGE_ bits), sets the border mode (ZOX_BORDER_) and the
   border constant, clamped to the image's depth (1U 0..1, 8U 0..255, 8S -128..127, 16U 0..65535,
   16S -32768..32767; 32S and 32F keep it; 32F images read the integer as a float). Null does nothing.
   No checks, reports nothing. */
ZOX_API void ZOX_STDCALL zoxSetBorderMode(ZoxImage *image, int32_t mode, int32_t sides, int32_t constant);

/* ==== Operations =========================================================================================
   Each reads srcImage's region and writes dstImage's region (see the conventions at the top); pixels outside
   the processed rectangle, channels not processed and row padding are never written. Unless a function says
   otherwise, depths, origins and data orders of the two images must agree and their processed channel
   counts must be equal. "Tiled" means either image may be tiled. Masks: only zoxCopy, zoxBlur and the
   enlarging modes of zoxResize honour mask images; the others ignore them. */

/* Copies the source region into the destination region, channel for channel.
   Depths: all seven; both data orders; tiled; masks of both images (their intersection) limit the pixels
   written. The same header as source and destination does nothing.
   Returns nothing: test zoxGetErrorStatus() afterwards (a negative value that was 0 before means failure).
   Reports ("zoxCopy", "zoxsce"): an invalid header, "Incorrect Image" (line 61 source, 62 destination);
   ZOX_STATUS_BAD_ARG for different depths, origins or data orders (line 63; data orders may differ for 1U or
   two one-channel images) and for different processed channel counts (line 281); ZOX_STATUS_ERROR
   "Error get tile to write"/"Error get tile to read" (lines 243, 255) when a tile callback leaves no data;
   ZOX_STATUS_BACKTRACE after a failure inside the mask handling or a tile read (lines 72, 77, 118, 249).
   An empty region, or an image whose only channel is alpha, ends the call silently with nothing written. */
ZOX_API void ZOX_STDCALL zoxCopy(const ZoxImage *srcImage, ZoxImage *dstImage);

/* Box filter: each destination pixel receives the mean of nCols x nRows source pixels placed so that the
   box's column anchorX and row anchorY lie over it (anchor (nCols/2, nRows/2) centres an odd box). Source
   pixels outside the source image come from its border modes. The sum is scaled by the single-precision
   reciprocal of the box area and truncated toward zero (integer depths); 1U takes the majority.
   0 <= anchorX < nCols and 0 <= anchorY < nRows (so both sizes are at least 1); a 1 x 1 box is a zoxCopy.
   Depths: all seven; both data orders; tiled; masks of both images; in place (srcImage == dstImage) allowed.
   The alpha channel is never blurred unless it is the channel of interest.
   Returns nothing: test zoxGetErrorStatus() afterwards.
   Reports ("zoxBlur" as function and module): an invalid header, "Incorrect Image" (383 source,
   384 destination); ZOX_STATUS_BAD_ARG for different depths (385), nRows or nCols < 0 (386), a negative
   anchor (387), an anchor outside the box (388), different data orders with more than one channel (414);
   ZOX_STATUS_BAD_ALPHA for an image (or mask) whose only channel is alpha (400, 403, 409, 412);
   ZOX_STATUS_BAD_CHANNELS for different processed channel counts (406); ZOX_STATUS_NO_MEMORY
   "Allocation failure" when scratch or temporaries cannot be had. A failure within a piece of a tiled image
   leaves the pieces already computed in the destination. */
ZOX_API void ZOX_STDCALL zoxBlur(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t nCols, int32_t nRows,
                                 int32_t anchorX, int32_t anchorY);

/* Shrinks the source region into the destination region by xDst/xSrc horizontally and yDst/ySrc
   vertically (each factor in (0, 1]; 1 copies that axis), with `interpolate` ZOX_INTER_NN, _LINEAR, _CUBIC
   or _SUPER (super-sampling: the area mean of the source pixels each destination pixel covers).
   Depths: 1U, 8U, 16U, 32F (1U always nearest); both data orders; tiled; one channel (channel of interest
   on either side) or all colour channels. srcImage and dstImage must differ. Masks are ignored.
   Returns 1 when done. On failure (with a handler that returns): what the handler returned for an invalid
   header (normally that status, negative); the negative thread status after the argument checks (every
   check is made and reported first); 0 after a tile callback failure.
   Reports (function "Decimate", module "zoxdecim", checks first): "Incorrect Image" (84, 85);
   ZOX_STATUS_BAD_ARG "srcImage == dstImage" (86); ZOX_STATUS_BAD_DEPTH for different depths (87) or a depth
   other than 1U/8U/16U/32F (88); ZOX_STATUS_BAD_ORIGIN (94); ZOX_STATUS_BAD_ORDER (95); ZOX_STATUS_BAD_COI
   when one image names a channel of interest and the other has several colour channels and none (103, 106);
   ZOX_STATUS_BAD_CHANNELS for different colour channel counts (109); ZOX_STATUS_BAD_ARG for an unknown mode
   (112), a factor term <= 0 (118-121), a factor > 1 (122, 123). Then ("zoxDecimate"): ZOX_STATUS_INTERNAL
   when a tile callback leaves no data (369 source, 374 destination); ZOX_STATUS_NO_MEMORY from the
   super-sampling kernel when its scratch cannot be had (the piece keeps its old contents and the call goes
   on). */
ZOX_API int32_t ZOX_STDCALL zoxDecimate(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t xDst,
                                        int32_t xSrc, int32_t yDst, int32_t ySrc, int32_t interpolate);

/* Resamples the source region into the destination region by xDst/xSrc and yDst/ySrc, enlarging or
   shrinking (factors > 0). ZOX_INTER_SUPER shrinks only and is done by zoxDecimate; ZOX_INTER_NN, _LINEAR and
   _CUBIC run the zoom, which samples so that the source region's first and last pixels meet the destination
   region's (a destination region of xDst * srcWidth / xSrc pixels is covered exactly). Small sources fall
   back to simpler modes (under 2 pixels wide or high: nearest; cubic under 4: linear).
   Depths: 1U, 8U, 16U, 32F; both data orders; tiled; the zoom honours masks (the source's mask is scaled
   with it, the destination's limits the pixels written). srcImage and dstImage must differ.
   Returns the thread status after the work: 0 when done. On failure, what the handler returned for the
   final backtrace report (-1 with a handler that returns its status), or for the super-sampling factor
   report; the cause is the first report.
   Reports ("zoxResize", "zoxresiz"): ZOX_STATUS_BAD_ARG "(xDst > xSrc || yDst > ySrc)" (55) for an enlarging
   super-sampling request; otherwise the worker's reports (zoxDecimate's above, or the zoom's: "zoxZoom",
   "Incorrect Image" 811/812, ZOX_STATUS_BAD_ARG for an unknown mode 813, depths 814/815, data orders 816,
   factor terms <= 0 817/818, in place 855, ZOX_STATUS_NO_MEMORY, ZOX_STATUS_ERROR for refused tiles), then
   ZOX_STATUS_BACKTRACE (58). */
ZOX_API int32_t ZOX_STDCALL zoxResize(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t xDst,
                                      int32_t xSrc, int32_t yDst, int32_t ySrc, int32_t interpolate);

/* Shrinks like zoxDecimate while smoothing: each destination pixel is interpolated (ZOX_INTER_NN, _LINEAR or
   _CUBIC) from means of xMaskSize x yMaskSize source boxes centred on the sampling positions; a mask size of
   0 picks a default box for that axis's factor. Source pixels outside the image come from its border modes.
   Factors in (0, 1]; mask sizes >= 0.
   Depths: 1U (always nearest), 8U, 16U, 32F; both data orders; tiled; channel of interest or all colour
   channels; the alpha channels of both images must agree. srcImage and dstImage must differ. Masks are
   ignored.
   Returns a non-negative value when done (1 also when an image's only channel is alpha: nothing is done). On
   failure: what the handler returned for a report that ends the call, or the negative thread status after
   the checks.
   Reports ("zoxDecimateBlur", "zoxdext"): ZOX_STATUS_BAD_ARG for an unknown mode (1591; checking goes on),
   "Incorrect Image" (1593, 1594), different depths (1595), data orders (1596), alpha channels (1597), a
   signed depth (1598; checking goes on), a factor > 1 (1599), factor terms <= 0 (1600, 1601), a negative
   mask size (1602), in place (1606), a channel of interest on one side only (1616, 1624), a ROI offset at or
   past the image's edge (1633-1644); ZOX_STATUS_BAD_CHANNELS when the processed channels exceed an image's;
   ZOX_STATUS_NO_MEMORY "Not enough memory for work buffers"; ZOX_STATUS_ERROR for a source region or
   destination tile that cannot be had. */
ZOX_API int32_t ZOX_STDCALL zoxDecimateBlur(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t xDst,
                                            int32_t xSrc, int32_t yDst, int32_t ySrc, int32_t interpolate,
                                            int32_t xMaskSize, int32_t yMaskSize);

/* Perspective warp given by a 3x3 matrix (row by row: x' = (c00 x + c01 y + c02) / (c20 x + c21 y + c22),
   y' likewise with the second row). warpFlag 0: the matrix maps source pixel coordinates to destination
   coordinates, and the source region is drawn onto the image of its rectangle; warpFlag 1: it maps
   destination coordinates to source coordinates, and the whole destination region is filled. The matrix is
   turned into a quadrangle (the image of the region's corners) and zoxWarpPerspectiveQ does the rest; see
   there for the modes, depths and reports.
   Returns the thread status after the work: 0 when done; on failure what the handler returned for the
   final backtrace report ("zoxWarpPerspective", "zoxwarp", line 1132 after the quadrangle, 1134 after the
   warp; -1 with a handler that returns its status). The quadrangle step reports ("zoxGetPerspectiveQuad")
   an invalid header (1741), ZOX_STATUS_NULL_POINTER for a null matrix (1742) and ZOX_STATUS_BAD_ARG for a
   region outside its image (1744). */
ZOX_API int32_t ZOX_STDCALL zoxWarpPerspective(const ZoxImage *srcImage, ZoxImage *dstImage,
                                               const double coeffs[3][3], int32_t warpFlag,
                                               int32_t interpolate);

/* Perspective warp given by a quadrangle: four points (x, y) in pixel coordinates, P0..P3 in order around
   it, convex and not degenerate.
   warpFlag 1 (quadrangle in the source): the destination region's corners (0, 0), (w-1, 0), (w-1, h-1),
   (0, h-1) correspond to P0..P3; every destination pixel takes the source sample at its mapped point;
   pixels whose point falls outside the source region keep their values.
   warpFlag 0 (quadrangle in the destination): the source region's corners (left, top), (right, top),
   (right, bottom), (left, bottom) are carried onto P0..P3; only destination pixels inside the quadrangle
   (and the destination region) are written.
   warpFlag takes no other value. `interpolate` is ZOX_INTER_NN, _LINEAR or _CUBIC, optionally or-ed with
   ZOX_WARP_ANTIALIAS (warpFlag 0: the slanted edges are then blended into the old destination contents).
   Small sources fall back to simpler modes (1U or 1 pixel wide or high: nearest; cubic under 4: linear).
   Depths: 1U, 8U, 16U, 32F (signed depths are refused); both data orders; tiled; channel of interest or all
   colour channels. srcImage and dstImage must differ. Masks are ignored.
   Returns, when done, a non-negative value without further meaning (test zoxGetErrorStatus). On failure:
   what the handler returned for a report that ends the call, or the negative thread status after the
   header comparisons; 0, with nothing written, for a region wholly outside its image.
   Reports ("zoxWarpPerspectiveQ", "zoxwarp"): "Incorrect Image" (1145, 1146); ZOX_STATUS_BAD_ARG for
   different depths, origins or data orders (1147), a signed depth (1148), warpFlag other than 0/1 (1149),
   in place (1151), a degenerate quadrangle (1155), a concave one (1157), an unknown mode (1158), a
   destination or source region of one pixel's width or height (293, 593) and different processed channel
   counts (441 quadrangle in the source, 758 in the destination); ZOX_STATUS_NULL_POINTER for a null
   quadrangle (1153); ZOX_STATUS_NO_MEMORY; ZOX_STATUS_ERROR "Error get tile to read"/"Error get tile to
   write" for refused tiles. */
ZOX_API int32_t ZOX_STDCALL zoxWarpPerspectiveQ(const ZoxImage *srcImage, ZoxImage *dstImage,
                                                const double quad[4][2], int32_t warpFlag,
                                                int32_t interpolate);

/* YUV to RGB, sample by sample. Input: a source whose colorModel and channelSeq both start with "YUV", at
   least three channels (Y, U, V; a fourth is ignored), U and V centred on 127 for 8U (on 128 in the 8U
   planes-to-pixels conversion, which works in 16-bit fixed point), 32767 for 16U, 0 for 32S and 32F.
   Arithmetic: 8U and 16U integer coefficients and an arithmetic shift by 15 (the 8U planes-to-pixels path
   16-bit fixed point), clamped; 32S double, clamped and truncated; 32F extended precision, rounded to
   float, unclamped. Output: three channels of the same depth in the order the destination's channelSeq
   names ("RGB": R first; any other first letter: B first).
   Both images whole: no ROI on either. Depths 8U, 16U, 32S, 32F (8S and 16S are refused); pixel order to
   pixel order, plane order to plane order, or for 8U three planes to pixel order. Tiled: destination tile by
   destination tile. srcImage and dstImage may be the same image. Masks are ignored.
   Returns 1 when done, 0 after a report.
   Reports: "zoxYUV2RGB", "Incorrect Image" (716, 717); module "owncolor": ZOX_STATUS_BAD_ARG when the
   source's colour model (279) or channel sequence (285) is not YUV, either image has a ROI (289), the depths
   differ (293), or the channel counts, orders or origins do not fit (302); "ownYUV2RGB" "ownyuv"
   ZOX_STATUS_BAD_ARG for 8S/16S (464); ZOX_STATUS_BAD_TILE_SIZE and ZOX_STATUS_ERROR for tiled images
   whose tiles do not fit or cannot be had. */
ZOX_API int32_t ZOX_STDCALL zoxYUV2RGB(const ZoxImage *srcImage, ZoxImage *dstImage);

/* ==== Failures without a report ==========================================================================
   (to be completed: the failure paths that store a failing status without calling the error handler, and
   what each function returns then.) */

#ifdef __cplusplus
}
#endif

#endif /* ZOX_H */
