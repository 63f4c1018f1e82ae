"""A second way into the library for the tests: the C functions called through ctypes on headers that the
library itself lays out (zoxCreateImageHeader, rows padded to 4 bytes), with the pixels copied in and out by
plain numpy code. The package under test must give the same bytes."""
import ctypes
import os
from ctypes import POINTER, c_char_p, c_double, c_int32, c_void_p

import numpy as np

import zox

_pkg = os.path.dirname(zox.__file__)
_lib_path = os.path.join(os.path.dirname(os.path.dirname(_pkg)), "lib", "libzox.so")
lib = ctypes.CDLL(_lib_path)


class ZoxROI(ctypes.Structure):
    _fields_ = [("coi", c_int32), ("xOffset", c_int32), ("yOffset", c_int32), ("width", c_int32),
                ("height", c_int32)]


class ZoxImage(ctypes.Structure):
    pass


ZoxImage._fields_ = [
    ("headerSize", c_int32), ("headerVersion", c_int32), ("nChannels", c_int32), ("alphaChannel", c_int32),
    ("depth", c_int32), ("colorModel", ctypes.c_char * 4), ("channelSeq", ctypes.c_char * 4),
    ("dataOrder", c_int32), ("origin", c_int32), ("alignment", c_int32), ("width", c_int32),
    ("height", c_int32), ("roi", POINTER(ZoxROI)), ("maskImage", POINTER(ZoxImage)), ("userTag", c_int32),
    ("tileInfo", c_void_p), ("dataSize", c_int32), ("imageData", c_void_p), ("widthStep", c_int32),
    ("borderMode", c_int32 * 4), ("borderValue", c_int32 * 4), ("allocatedData", c_void_p)]

ERRCB = ctypes.CFUNCTYPE(c_int32, c_int32, c_char_p, c_char_p, c_char_p, c_int32)
lib.zoxRedirectError.restype = c_void_p
lib.zoxRedirectError.argtypes = [c_void_p]
lib.zoxCreateImageHeader.restype = POINTER(ZoxImage)
lib.zoxCreateImageHeader.argtypes = [c_int32, c_int32, c_int32, c_char_p, c_char_p, c_int32, c_int32, c_int32,
                                     c_int32, c_int32, c_void_p, c_void_p, c_int32, c_void_p]
lib.zoxDeallocateHeader.argtypes = [POINTER(ZoxImage)]
lib.zoxGetErrorStatus.restype = c_int32
for name in ("zoxDecimate", "zoxResize"):
    getattr(lib, name).argtypes = [POINTER(ZoxImage), POINTER(ZoxImage)] + [c_int32] * 5
lib.zoxDecimateBlur.argtypes = [POINTER(ZoxImage), POINTER(ZoxImage)] + [c_int32] * 7
lib.zoxBlur.argtypes = [POINTER(ZoxImage), POINTER(ZoxImage)] + [c_int32] * 4
lib.zoxCopy.argtypes = [POINTER(ZoxImage), POINTER(ZoxImage)]
lib.zoxYUV2RGB.argtypes = [POINTER(ZoxImage), POINTER(ZoxImage)]
lib.zoxWarpPerspective.argtypes = [POINTER(ZoxImage), POINTER(ZoxImage), POINTER(c_double * 9), c_int32, c_int32]
lib.zoxWarpPerspectiveQ.argtypes = [POINTER(ZoxImage), POINTER(ZoxImage), POINTER(c_double * 8), c_int32,
                                    c_int32]

DEPTH = {np.dtype(np.uint8): 8, np.dtype(np.int8): -2147483640, np.dtype(np.uint16): 16,
         np.dtype(np.int16): -2147483632, np.dtype(np.int32): -2147483616, np.dtype(np.float32): 32,
         np.dtype(np.bool_): 1}


class Img:
    """An image in a buffer laid out by the library's own header routine."""

    def __init__(self, arr, planes=False, model=None, seq=None, border=None):
        arr = np.asarray(arr)
        self.dtype = arr.dtype
        if planes:
            c, h, w = arr.shape
        elif arr.ndim == 2:
            (h, w), c = arr.shape, 1
        else:
            h, w, c = arr.shape
        self.shape, self.planes, self.c, self.h, self.w = arr.shape, planes, c, h, w
        if model is None:
            model = seq = {1: "GRAY", 3: "RGB", 4: "RGBA"}.get(c, "RGB")
        self.hdr = lib.zoxCreateImageHeader(c, 0, DEPTH[arr.dtype], model.encode(), (seq or model).encode(),
                                            1 if planes else 0, 0, 4, w, h, None, None, 0, None)
        assert self.hdr, "zoxCreateImageHeader failed"
        H = self.hdr.contents
        self.buf = np.zeros(H.dataSize, np.uint8)
        H.imageData = self.buf.ctypes.data
        self.step = H.widthStep
        if border is not None:
            for i in range(4):
                H.borderMode[i], H.borderValue[i] = border[i], border[4 + i]
        self.put(arr)

    def _rows(self):
        # (plane, row) -> byte slice of the padded buffer
        bpr = (self.w + 7) // 8 if self.dtype == np.bool_ else \
            self.w * self.dtype.itemsize * (1 if self.planes else self.c)
        return bpr

    def put(self, arr):
        bpr = self._rows()
        if self.dtype == np.bool_:
            rows = np.packbits(arr, axis=1)
            for y in range(self.h):
                self.buf[y * self.step:y * self.step + bpr] = rows[y]
            return
        planes = [arr[i] for i in range(self.c)] if self.planes else [arr]
        for p, plane in enumerate(planes):
            raw = np.ascontiguousarray(plane).view(np.uint8).reshape(self.h, -1)
            base = p * self.step * self.h
            for y in range(self.h):
                self.buf[base + y * self.step:base + y * self.step + bpr] = raw[y]

    def get(self):
        bpr = self._rows()
        if self.dtype == np.bool_:
            rows = np.stack([self.buf[y * self.step:y * self.step + bpr] for y in range(self.h)])
            return np.unpackbits(rows, axis=1, count=self.w).astype(bool)
        n = self.c if self.planes else 1
        out = []
        for p in range(n):
            base = p * self.step * self.h
            rows = np.stack([self.buf[base + y * self.step:base + y * self.step + bpr] for y in range(self.h)])
            out.append(rows.view(self.dtype).reshape((self.h, self.w) if self.planes else self.shape))
        return np.stack(out) if self.planes else out[0]

    def __del__(self):
        if getattr(self, "hdr", None):
            lib.zoxDeallocateHeader(self.hdr)
            self.hdr = None


class Recording:
    """A recording error handler around one call."""

    def __enter__(self):
        self.reports = []

        def cb(status, fn, ctx, src, line):
            self.reports.append((status, fn.decode(), ctx.decode(), src.decode(), line))
            return status
        self.cb = ERRCB(cb)
        self.prev = lib.zoxRedirectError(ctypes.cast(self.cb, c_void_p))
        lib.zoxSetErrorStatus(0)
        return self

    def __exit__(self, *exc):
        lib.zoxSetErrorStatus(0)
        lib.zoxRedirectError(self.prev)
        return False


def call(name, src, dst, *args):
    """Runs lib.<name>(src.hdr, dst.hdr, *args) with a recording handler; returns the reports."""
    with Recording() as r:
        getattr(lib, name)(src.hdr, dst.hdr, *args)
    return r.reports
