/* zox: image-processing routines behind a plain C interface. */
#ifndef ZOX_H
#define ZOX_H

#include <stdint.h>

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

/* Depth codes: the low 31 bits give the bits per sample, the top bit marks signed samples. */
#define ZOX_DEPTH_SIGN ((int32_t)0x80000000)
#define ZOX_DEPTH_1U 1
#define ZOX_DEPTH_8U 8
#define ZOX_DEPTH_16U 16
#define ZOX_DEPTH_32F 32
#define ZOX_DEPTH_8S (ZOX_DEPTH_SIGN | 8)
#define ZOX_DEPTH_16S (ZOX_DEPTH_SIGN | 16)
#define ZOX_DEPTH_32S (ZOX_DEPTH_SIGN | 32)

/* Data orders. */
#define ZOX_INTERLEAVED 0
#define ZOX_PLANAR 1

/* Border modes (low two bits of borderMode) and side bits; side index i is bit i. */
#define ZOX_BORDER_FILL 0
#define ZOX_BORDER_CLAMP 1
#define ZOX_BORDER_MIRROR 2
#define ZOX_BORDER_REPEAT 3
#define ZOX_EDGE_TOP 1
#define ZOX_EDGE_BOTTOM 2
#define ZOX_EDGE_LEFT 4
#define ZOX_EDGE_RIGHT 8
#define ZOX_EDGE_ALL 15

/* Parts of a header that the library's own release frees. */
#define ZOX_RELEASE_HEADER 1
#define ZOX_RELEASE_DATA 2
#define ZOX_RELEASE_ROI 4
#define ZOX_RELEASE_TILE 8
#define ZOX_RELEASE_MASK 16
#define ZOX_RELEASE_ALL 31

/* Tile callback modes. */
#define ZOX_TILE_READ 1
#define ZOX_TILE_WRITE 2
#define ZOX_TILE_RELEASE 4

/* Interpolation codes and the warp's edge-blending flag. */
#define ZOX_INTER_NN 0
#define ZOX_INTER_LINEAR 1
#define ZOX_INTER_CUBIC 2
#define ZOX_INTER_SUPER 3
#define ZOX_WARP_ANTIALIAS 16

/* Status codes: 0 is success, negative values are failures; a fault in an
   image's mask image is reported as the image code minus 100. */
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

/* Receives every report; what it returns is handed back to the reporting routine. */
typedef int32_t(ZOX_STDCALL *ZoxErrorCallback)(int32_t status, const char *functionName,
                                               const char *contextText, const char *sourceName,
                                               int32_t line);
#ifndef ZOX_NO_LEGACY_NAMES
typedef ZoxErrorCallback ErrorCallback;
#endif

/* Makes a tile available (READ/WRITE: store its pixel address in tileInfo->tileData,
   or null when it cannot be had) or takes it back (RELEASE: tileData holds that tile's address). */
typedef void(ZOX_STDCALL *ZoxTileCallback)(const struct ZoxImage *image, int32_t tileX, int32_t tileY,
                                           int32_t mode);

typedef struct ZoxROI {
  int32_t coi; /* 0 = all channels, else the 1-based channel of interest */
  int32_t xOffset;
  int32_t yOffset;
  int32_t width;
  int32_t height;
} ZoxROI;

typedef struct ZoxTileInfo {
  ZoxTileCallback callBack;
  void *tileId;   /* the caller's own word */
  void *tileData; /* where the callback leaves a tile's pixel address */
  int32_t tileWidth;
  int32_t tileHeight;
} ZoxTileInfo;

typedef struct ZoxImage {
  int32_t headerSize; /* sizeof(ZoxImage) */
  int32_t headerVersion;
  int32_t nChannels;
  int32_t alphaChannel; /* 0, or nChannels when the last channel is alpha */
  int32_t depth;
  char colorModel[4];
  char channelSeq[4];
  int32_t dataOrder;
  int32_t origin;
  int32_t alignment; /* row alignment in bytes: 4, 8, 16 or 32 */
  int32_t width;
  int32_t height;
  ZoxROI *roi;
  struct ZoxImage *maskImage;
  int32_t userTag;
  ZoxTileInfo *tileInfo;
  int32_t dataSize;
  void *imageData;
  int32_t widthStep;
  int32_t borderMode[4];  /* top, bottom, left, right */
  int32_t borderValue[4]; /* same sides */
  void *allocatedData;
} ZoxImage;

/* The 32-bit layout is part of the interface (checked where the language has static assertions). */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define ZOX_STATIC_ASSERT(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZOX_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
#ifdef ZOX_STATIC_ASSERT
ZOX_STATIC_ASSERT(sizeof(void *) != 4 || sizeof(ZoxImage) == 112, "ZoxImage must be 112 bytes on 32-bit targets");
ZOX_STATIC_ASSERT(sizeof(void *) != 4 || sizeof(ZoxROI) == 20, "ZoxROI must be 20 bytes on 32-bit targets");
ZOX_STATIC_ASSERT(sizeof(void *) != 4 || sizeof(ZoxTileInfo) == 20, "ZoxTileInfo must be 20 bytes on 32-bit targets");
#undef ZOX_STATIC_ASSERT
#endif

/* Error handling (per thread). */
ZOX_API ZoxErrorCallback ZOX_STDCALL zoxRedirectError(ZoxErrorCallback callback);
ZOX_API int32_t ZOX_STDCALL zoxGetErrorStatus(void);
ZOX_API void ZOX_STDCALL zoxSetErrorStatus(int32_t status);
ZOX_API const char *ZOX_STDCALL zoxStatusText(int32_t status);

/* Threads (per calling thread, like the error handler): how many threads an operation on untiled images may
   use, the calling thread included. 1 (the default) runs everything on the calling thread; 0 means one per
   available core; a negative count is reported as ZOX_STATUS_BAD_ARG and changes nothing. Returns the
   previous setting. */
ZOX_API int32_t ZOX_STDCALL zoxSetNumThreads(int32_t n);
ZOX_API int32_t ZOX_STDCALL zoxGetNumThreads(void);

ZOX_API const char *ZOX_STDCALL zoxVersion(void);

/* Headers. */
ZOX_API ZoxImage *ZOX_STDCALL zoxCreateImageHeader(int32_t nChannels, int32_t alphaChannel, int32_t depth,
                                                   const char *colorModel, const char *channelSeq,
                                                   int32_t dataOrder, int32_t origin, int32_t alignment,
                                                   int32_t width, int32_t height, ZoxROI *roi,
                                                   ZoxImage *maskImage, int32_t userTag,
                                                   ZoxTileInfo *tileInfo);
ZOX_API void ZOX_STDCALL zoxDeallocateHeader(ZoxImage *image);
ZOX_API void ZOX_STDCALL zoxSetROI(ZoxROI *roi, int32_t coi, int32_t xOffset, int32_t yOffset, int32_t width,
                                   int32_t height);
ZOX_API void ZOX_STDCALL zoxSetBorderMode(ZoxImage *image, int32_t mode, int32_t sides, int32_t constant);

/* Operations. */
ZOX_API void ZOX_STDCALL zoxCopy(const ZoxImage *srcImage, ZoxImage *dstImage);
ZOX_API void ZOX_STDCALL zoxBlur(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t nCols, int32_t nRows,
                                 int32_t anchorX, int32_t anchorY);
ZOX_API int32_t ZOX_STDCALL zoxDecimate(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t xDst, int32_t xSrc,
                                        int32_t yDst, int32_t ySrc, int32_t interpolate);
ZOX_API int32_t ZOX_STDCALL zoxResize(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t xDst, int32_t xSrc,
                                      int32_t yDst, int32_t ySrc, int32_t interpolate);
ZOX_API int32_t ZOX_STDCALL zoxDecimateBlur(const ZoxImage *srcImage, ZoxImage *dstImage, int32_t xDst,
                                            int32_t xSrc, int32_t yDst, int32_t ySrc, int32_t interpolate,
                                            int32_t xMaskSize, int32_t yMaskSize);
ZOX_API int32_t ZOX_STDCALL zoxWarpPerspective(const ZoxImage *srcImage, ZoxImage *dstImage,
                                               const double coeffs[3][3], int32_t warpFlag, int32_t interpolate);
ZOX_API int32_t ZOX_STDCALL zoxWarpPerspectiveQ(const ZoxImage *srcImage, ZoxImage *dstImage,
                                                const double quad[4][2], int32_t warpFlag, int32_t interpolate);
ZOX_API int32_t ZOX_STDCALL zoxYUV2RGB(const ZoxImage *srcImage, ZoxImage *dstImage);

#ifdef __cplusplus
}
#endif

#endif /* ZOX_H */
