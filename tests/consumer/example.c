/* A program outside the zox tree, built against an installed zox: the version it was compiled with is the
   one it runs with, and a blur of a flat image stays flat. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zox.h>

static int32_t ZOX_STDCALL onError(int32_t status, const char *fn, const char *context, const char *module,
                                   int32_t line) {
  fprintf(stderr, "%s: %s (%s, %s:%d)\n", fn, zoxStatusText(status), context, module, line);
  return status;
}

int main(void) {
  ZoxImage *src, *dst;
  int32_t y, x, bad = 0;
  if (strcmp(zoxVersion(), ZOX_VERSION) != 0) {
    fprintf(stderr, "header %s, library %s\n", ZOX_VERSION, zoxVersion());
    return 2;
  }
  zoxRedirectError(onError);
  src = zoxCreateImageHeader(3, 0, ZOX_DEPTH_8U, "RGB", "RGB", ZOX_INTERLEAVED, 0, 4, 33, 17, NULL, NULL, 0,
                             NULL);
  dst = zoxCreateImageHeader(3, 0, ZOX_DEPTH_8U, "RGB", "RGB", ZOX_INTERLEAVED, 0, 4, 33, 17, NULL, NULL, 0,
                             NULL);
  if (!src || !dst) return 3;
  src->imageData = malloc(src->dataSize);
  dst->imageData = calloc(1, dst->dataSize);
  memset(src->imageData, 77, src->dataSize);
  zoxSetBorderMode(src, ZOX_BORDER_CLAMP, ZOX_EDGE_ALL, 0);
  zoxBlur(src, dst, 5, 3, 2, 1);
  if (zoxGetErrorStatus() < 0) return 4;
  for (y = 0; y < dst->height; ++y)
    for (x = 0; x < 3 * dst->width; ++x)
      if (((unsigned char *)dst->imageData)[y * dst->widthStep + x] != 77) ++bad;
  free(src->imageData);
  free(dst->imageData);
  zoxDeallocateHeader(src);
  zoxDeallocateHeader(dst);
  if (bad) {
    fprintf(stderr, "%d samples changed by the blur of a flat image\n", bad);
    return 5;
  }
  printf("zox %s: ok\n", zoxVersion());
  return 0;
}
