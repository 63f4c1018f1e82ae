/* The README example, built as C against the shared library: the interface is usable from C as documented. */
#include <stdio.h>
#include <stdlib.h>
#include "zox.h"

/* Called for every failure on this thread; returning lets the call return instead of ending the process. */
static int32_t ZOX_STDCALL onError(int32_t status, const char *fn, const char *context, const char *module,
                                   int32_t line) {
  fprintf(stderr, "%s: %s (%s, %s:%d)\n", fn, zoxStatusText(status), context, module, line);
  return status;
}

int main(void) {
  zoxRedirectError(onError);

  /* A 640x480 RGB image, pixel order, rows aligned to 4 bytes. */
  ZoxImage *src = zoxCreateImageHeader(3, 0, ZOX_DEPTH_8U, "RGB", "RGB", ZOX_INTERLEAVED, 0, 4, 640, 480,
                                       NULL, NULL, 0, NULL);
  ZoxImage *dst = zoxCreateImageHeader(3, 0, ZOX_DEPTH_8U, "RGB", "RGB", ZOX_INTERLEAVED, 0, 4, 640, 480,
                                       NULL, NULL, 0, NULL);
  src->imageData = calloc(1, src->dataSize); /* the caller owns the pixels */
  dst->imageData = calloc(1, dst->dataSize);

  zoxSetBorderMode(src, ZOX_BORDER_CLAMP, ZOX_EDGE_ALL, 0); /* what lies outside the image */
  zoxBlur(src, dst, 5, 5, 2, 2);                            /* 5x5 box, centred */
  if (zoxGetErrorStatus() < 0) return 1;                    /* the status stays until the next store */

  free(src->imageData);
  free(dst->imageData);
  zoxDeallocateHeader(src);
  zoxDeallocateHeader(dst);
  return 0;
}
