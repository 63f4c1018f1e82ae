"""zox: image processing on numpy arrays.

Images are numpy arrays:

* ``H x W`` (one channel) or ``H x W x C`` (C channels, pixel order), or ``C x H x W`` with
  ``order="planes"`` (one plane per channel);
* of dtype ``uint8``, ``int8``, ``uint16``, ``int16``, ``int32``, ``float32``, or ``bool`` for 1-bit images
  (masks). The library keeps 1-bit images packed eight pixels to a byte, most significant bit first; a bool
  array is packed on the way in and unpacked on the way out (always a copy).

Arrays are passed without a copy when their layout is one the library can describe: rows may lie any positive
number of bytes apart (so a slice ``img[10:50, 20:80]`` of a bigger image is used in place), but the samples of
a row must be contiguous (pixels ``C`` samples apart, channels adjacent). Other layouts (negative or
non-contiguous column strides, non-native byte order, planes not exactly ``H`` rows apart) are copied into a
contiguous array first, and so are arrays whose samples are not aligned to their size. A slice is the whole
image as far as the library is concerned: border modes apply at the slice's edges.

Every operation has an ``out=`` argument to write into an existing array (same dtype and layout rules; it must
be writable and is never copied, so a layout that would need a copy raises ``ValueError``). ``out`` may be the
source itself or overlap it: the source is then copied before the call. Without ``out`` a
new array filled with zeros receives the result; pixels an operation does not write (outside a mask, outside a
warped quadrangle) keep the contents of ``out``.

Argument faults that can be seen before the call raise ``TypeError`` (dtype, argument types) or ``ValueError``
(shapes, layouts, names of modes); reports from the library raise :class:`Error` with the library's status,
function name, context text, source name and line. The GIL is released while the library works, so several
Python threads can run operations at once.
"""

from fractions import Fraction
import numbers

import numpy as np

from . import _zox

__all__ = [
    "Error", "blur", "copy", "decimate", "decimate_blur", "get_num_threads", "resize", "set_num_threads",
    "warp", "yuv_to_rgb",
]

_DEPTHS = {
    np.dtype(np.uint8): _zox.DEPTH_8U,
    np.dtype(np.int8): _zox.DEPTH_8S,
    np.dtype(np.uint16): _zox.DEPTH_16U,
    np.dtype(np.int16): _zox.DEPTH_16S,
    np.dtype(np.int32): _zox.DEPTH_32S,
    np.dtype(np.float32): _zox.DEPTH_32F,
    np.dtype(np.bool_): _zox.DEPTH_1U,
}
_ALL = tuple(_DEPTHS)
_UNSIGNED = (np.dtype(np.bool_), np.dtype(np.uint8), np.dtype(np.uint16), np.dtype(np.float32))

_BORDERS = {"fill": 0, "constant": 0, "clamp": 1, "mirror": 2, "repeat": 3}
_MODES = {"nearest": 0, "linear": 1, "cubic": 2, "super": 3}


class Error(RuntimeError):
    """A failure reported by the library.

    Attributes: ``status`` (the library's negative status code), ``status_text``, ``function`` (the
    reporting routine), ``context`` (the failed condition), ``source`` (the module name), ``line`` (the report
    site) of the first report, and ``reports``: every report of the call as ``(status, function, context,
    source, line)`` tuples, in order.
    """

    def __init__(self, reports):
        reports = [tuple(r) for r in reports]
        self.reports = reports
        self.status, self.function, self.context, self.source, self.line = reports[0]
        self.status_text = _zox.status_text(self.status)
        super().__init__(
            f"{self.function or 'zox'}: {self.status_text} (status {self.status}"
            + (f", {self.context!r}" if self.context else "")
            + (f", {self.source}:{self.line}" if self.source else "") + ")")

    def __reduce__(self):
        # Rebuilt from the reports, so the error survives pickling (a Dask worker sends it to the client).
        return (type(self), (self.reports,))


_zox._register_error(Error)


def __getattr__(name):
    # zox.dask needs Dask; it is imported when first used, so `import zox` works without it.
    if name == "dask":
        import importlib
        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module 'zox' has no attribute {name!r}")


def set_num_threads(n):
    """Sets how many threads an operation started from the calling thread may use (1 = the calling thread
    only, the default; 0 = one per core) and returns the previous setting.

    The setting belongs to the calling thread, like everything of the library's per-thread state; since
    every operation runs on the thread that called it (the GIL is only released), the setting applies to
    the operations that this Python thread calls.
    """
    if not isinstance(n, numbers.Integral) or isinstance(n, bool):
        raise TypeError("set_num_threads: n must be an int")
    return _zox.set_num_threads(int(n))


def get_num_threads():
    """Returns the calling thread's thread-count setting (see :func:`set_num_threads`)."""
    return _zox.get_num_threads()


# --- arrays as images -------------------------------------------------------------------------------------

class _Img:
    """An array described for the extension, and what to do with the result afterwards."""

    def __init__(self, array, desc, finish=None):
        self.array = array
        self.desc = desc
        self.finish = finish  # for a bool destination: unpack into the caller's array


def _check_dtype(fn, name, a, allowed):
    if not isinstance(a, np.ndarray):
        raise TypeError(f"{fn}: {name} must be a numpy array, not {type(a).__name__}")
    if a.dtype.newbyteorder("=") not in allowed:
        names = ", ".join(str(d) for d in allowed)
        raise TypeError(f"{fn}: {name} has dtype {a.dtype}; supported: {names}")


def _geometry(fn, name, a, order):
    """(height, width, channels) of an array in the given order."""
    if order not in ("pixels", "planes"):
        raise ValueError(f"{fn}: order must be 'pixels' or 'planes', not {order!r}")
    if order == "planes":
        if a.ndim != 3:
            raise ValueError(f"{fn}: {name} must be C x H x W with order='planes', got shape {a.shape}")
        c, h, w = a.shape
    elif a.ndim == 2:
        (h, w), c = a.shape, 1
    elif a.ndim == 3:
        h, w, c = a.shape
    else:
        raise ValueError(f"{fn}: {name} must be H x W or H x W x C, got shape {a.shape}")
    if h < 1 or w < 1 or c < 1:
        raise ValueError(f"{fn}: {name} is empty (shape {a.shape})")
    if a.dtype == np.bool_ and c != 1:
        raise ValueError(f"{fn}: a bool (1-bit) image has one channel, {name} has {c}")
    if h > 2**31 - 1 or w > 2**31 - 1 or c > 2**31 - 1:
        raise ValueError(f"{fn}: {name} is too large")
    return h, w, c


def _layout_ok(a, order):
    """True when the library can read the array in place."""
    if not a.dtype.isnative or not a.flags.aligned or a.strides[0] <= 0 or a.strides[0] % a.itemsize:
        return False
    s = a.itemsize
    if order == "planes":
        c, h, w = a.shape
        return (a.strides[2] == s or w == 1) and a.strides[1] > 0 and a.strides[1] % s == 0 and \
            a.strides[1] >= w * s and (a.strides[0] == a.strides[1] * h or c == 1)
    if a.ndim == 2:
        return (a.strides[1] == s or a.shape[1] == 1) and a.strides[0] >= a.shape[1] * s
    h, w, c = a.shape
    return (a.strides[2] == s or c == 1) and (a.strides[1] == c * s or w == 1) and a.strides[0] >= w * c * s


def _desc(a, depth, h, w, c, order, step, borders=None, mask=None, roi=None, model=None, seq=None):
    if model is None:
        model, seq = ("GRAY", "G") if c == 1 else ("RGB", "RGB") if c == 3 else ("RGBA", "RGBA")
    return (a, depth, c, order == "planes", w, h, step, borders, mask, roi, model, seq)


def _row_step(a, order, h):
    if order == "planes":
        if h > 1:
            return a.strides[1]
        # one row per plane: the planes are one row step apart
        return a.strides[0] if a.shape[0] > 1 else a.shape[2] * a.itemsize
    return a.strides[0] if h > 1 else a.shape[1] * (a.shape[2] if a.ndim == 3 else 1) * a.itemsize


def _source(fn, name, a, allowed, order, **kw):
    _check_dtype(fn, name, a, allowed)
    h, w, c = _geometry(fn, name, a, order)
    if a.dtype == np.bool_:
        packed = np.ascontiguousarray(np.packbits(a.reshape(h, w), axis=1))
        return _Img(packed, _desc(packed, _zox.DEPTH_1U, h, w, 1, "pixels", packed.strides[0], **kw)), (h, w, c)
    if not _layout_ok(a, order) or (h == 1 and a.strides[0] <= 0):
        a = np.ascontiguousarray(a, dtype=a.dtype.newbyteorder("="))
    return _Img(a, _desc(a, _DEPTHS[a.dtype], h, w, c, order, _row_step(a, order, h), **kw)), (h, w, c)


def _destination(fn, out, shape, dtype, order, **kw):
    """The destination for `shape` (H, W, C): the caller's `out` (checked) or a new zero array."""
    h, w, c = shape
    if order == "planes":
        want = (c, h, w)
    else:
        want = (h, w) if c == 1 else (h, w, c)
    if out is None:
        out = np.zeros(want, dtype=dtype)
    else:
        if not isinstance(out, np.ndarray):
            raise TypeError(f"{fn}: out must be a numpy array, not {type(out).__name__}")
        if out.dtype != dtype:
            raise TypeError(f"{fn}: out has dtype {out.dtype}, the result is {np.dtype(dtype)}")
        if out.shape != want and not (c == 1 and order == "pixels" and out.shape == (h, w, 1)):
            raise ValueError(f"{fn}: out has shape {out.shape}, the result has shape {want}")
        if not out.flags.writeable:
            raise ValueError(f"{fn}: out is read-only")
    if out.dtype == np.bool_:
        packed = np.ascontiguousarray(np.packbits(out.reshape(h, w), axis=1))
        target = out

        def unpack():
            target[...] = np.unpackbits(packed, axis=1, count=w).astype(bool).reshape(target.shape)
        return _Img(out, _desc(packed, _zox.DEPTH_1U, h, w, 1, "pixels", packed.strides[0], **kw), unpack)
    if not _layout_ok(out, order):
        raise ValueError(f"{fn}: out must have contiguous rows of samples and positive row strides "
                         f"(strides {out.strides}); it is written in place, never copied")
    return _Img(out, _desc(out, _DEPTHS[out.dtype], h, w, c, order, _row_step(out, order, h), **kw))


def _mask(fn, mask, shape):
    if mask is None:
        return None
    if not isinstance(mask, np.ndarray) or mask.dtype != np.bool_:
        raise TypeError(f"{fn}: mask must be a bool numpy array")
    if mask.ndim != 2:
        raise ValueError(f"{fn}: mask must be H x W, got shape {mask.shape}")
    if mask.shape[0] < shape[0] or mask.shape[1] < shape[1]:
        raise ValueError(f"{fn}: mask {mask.shape} is smaller than the image {shape[:2]}")
    packed = np.ascontiguousarray(np.packbits(mask, axis=1))
    return _desc(packed, _zox.DEPTH_1U, mask.shape[0], mask.shape[1], 1, "pixels", packed.strides[0])


def _borders(fn, border, value):
    modes = [border] * 4 if isinstance(border, str) else list(border)
    if isinstance(value, (numbers.Number, str, bytes)):
        values = [value] * 4
    else:
        try:
            values = list(value)
        except TypeError:
            raise TypeError(f"{fn}: border values must be ints, got {value!r}") from None
    if len(modes) != 4 or len(values) != 4:
        raise ValueError(f"{fn}: border and border_value take one entry or four (top, bottom, left, right)")
    try:
        codes = [_BORDERS[m] for m in modes]
    except (KeyError, TypeError):
        raise ValueError(f"{fn}: border modes are {sorted(_BORDERS)}, got {border!r}") from None
    for v in values:
        if not isinstance(v, numbers.Integral) or isinstance(v, bool):
            raise TypeError(f"{fn}: border values must be ints, got {value!r}")
        if not -2**31 <= v < 2**31:
            raise ValueError(f"{fn}: border value {v} does not fit 32 bits")
    return tuple(codes) + tuple(int(v) for v in values)


def _pair(fn, name, v):
    if isinstance(v, numbers.Integral) and not isinstance(v, bool):
        return int(v), int(v)
    try:
        a, b = v
    except (TypeError, ValueError):
        raise TypeError(f"{fn}: {name} must be an int or a pair of ints, not {v!r}") from None
    for x in (a, b):
        if not isinstance(x, numbers.Integral) or isinstance(x, bool):
            raise TypeError(f"{fn}: {name} must be an int or a pair of ints, not {v!r}")
    return int(a), int(b)


def _apart(img, out):
    """The source as the library may read it while it writes out: a copy when the two may share memory."""
    if isinstance(out, np.ndarray) and isinstance(img, np.ndarray) and np.may_share_memory(img, out):
        return img.copy()
    return img


def _finish(dst):
    if dst.finish is not None:
        dst.finish()
    return dst.array


def _int32(fn, name, v):
    if not -2**31 <= v < 2**31:
        raise ValueError(f"{fn}: {name} {v} does not fit 32 bits")
    return v


# --- operations -------------------------------------------------------------------------------------------

def copy(img, out=None, mask=None, order="pixels"):
    """Copies ``img`` into ``out`` (or a new array), only where ``mask`` is True when a mask is given.

    ``mask`` is a bool ``H x W`` array (at least the image's size) whose set pixels may be written; the other
    pixels of ``out`` keep their values. Every dtype, either order. Returns ``out``.
    """
    fn = "copy"
    img = _apart(img, out)
    src, shape = _source(fn, "img", img, _ALL, order)
    dst = _destination(fn, out, shape, img.dtype.newbyteorder("="), order, mask=_mask(fn, mask, shape))
    _zox.copy(src.desc, dst.desc)
    return _finish(dst)


def blur(img, box=(5, 5), anchor=None, border="clamp", border_value=0, mask=None, out=None, order="pixels"):
    """Box filter: every pixel becomes the mean of a ``box = (width, height)`` box of source pixels.

    ``anchor = (x, y)`` is the box column and row placed over the output pixel (default: the centre,
    ``(width // 2, height // 2)``). Pixels outside the image come from ``border``: one of ``"clamp"``
    (nearest edge pixel), ``"mirror"`` (mirror image repeating the edge pixel), ``"repeat"`` (periodic),
    ``"fill"`` (``border_value``), or four of them for the top, bottom, left and right sides. Integer results
    are truncated toward zero; a bool (1-bit) image takes the majority. ``mask`` limits the written pixels
    as in :func:`copy`. Every dtype, either order. ``img`` and ``out`` may be the same array.
    """
    fn = "blur"
    img = _apart(img, out)
    nc, nr = _pair(fn, "box", box)
    ax, ay = (nc // 2, nr // 2) if anchor is None else _pair(fn, "anchor", anchor)
    for name, v in (("box", nc), ("box", nr), ("anchor", ax), ("anchor", ay)):
        _int32(fn, name, v)
    src, shape = _source(fn, "img", img, _ALL, order, borders=_borders(fn, border, border_value))
    dst = _destination(fn, out, shape, img.dtype.newbyteorder("="), order, mask=_mask(fn, mask, shape))
    _zox.blur(src.desc, dst.desc, nc, nr, ax, ay)
    return _finish(dst)


def _ratio(fn, size, scale, h, w):
    """(xDst, xSrc, yDst, ySrc) from a target size (w, h) or a scale (one number or (x, y))."""
    if (size is None) == (scale is None):
        raise ValueError(f"{fn}: give exactly one of size=(w, h) and scale=")
    if size is not None:
        tw, th = _pair(fn, "size", size)
        if tw < 1 or th < 1:
            raise ValueError(f"{fn}: size must be positive, got {size!r}")
        return _int32(fn, "size", tw), w, _int32(fn, "size", th), h
    if isinstance(scale, numbers.Number):
        sx, sy = scale, scale
    else:
        try:
            sx, sy = scale
        except (TypeError, ValueError):
            raise TypeError(f"{fn}: scale must be a number or a pair of numbers, not {scale!r}") from None
    out = []
    for s in (sx, sy):
        if isinstance(s, bool) or not isinstance(s, numbers.Real):
            raise TypeError(f"{fn}: scale must be a number or a pair of numbers, not {scale!r}")
        f = Fraction(s).limit_denominator(1 << 16) if not isinstance(s, Fraction) else s
        if f <= 0:
            raise ValueError(f"{fn}: scale must be positive, got {scale!r}")
        out.append(f)
    (fx, fy) = out
    return (_int32(fn, "scale", fx.numerator), _int32(fn, "scale", fx.denominator),
            _int32(fn, "scale", fy.numerator), _int32(fn, "scale", fy.denominator))


def _mode(fn, mode, allowed):
    if mode not in allowed:
        raise ValueError(f"{fn}: mode must be one of {list(allowed)}, not {mode!r}")
    return _MODES[mode]


def resize(img, size=None, scale=None, mode="cubic", out=None, order="pixels"):
    """Resamples ``img`` to ``size = (width, height)`` or by ``scale`` (a number, a ``Fraction`` or an
    ``(x, y)`` pair; floats are turned into fractions with denominators up to 65536).

    ``mode``: ``"nearest"``, ``"linear"`` and ``"cubic"`` map the first and last pixels of each axis onto the
    first and last source pixels (nearest with an integer ratio replicates or picks every k-th pixel);
    ``"super"`` averages the source area under each pixel and only shrinks. dtypes: bool, uint8, uint16,
    float32; either order. The result is ``floor(W * xDst / xSrc)`` by ``floor(H * yDst / ySrc)`` pixels.
    """
    fn = "resize"
    img = _apart(img, out)
    _check_dtype(fn, "img", img, _UNSIGNED)
    h, w, c = _geometry(fn, "img", img, order)
    m = _mode(fn, mode, ("nearest", "linear", "cubic", "super"))
    xd, xs, yd, ys = _ratio(fn, size, scale, h, w)
    ow, oh = w * xd // xs, h * yd // ys
    if ow < 1 or oh < 1:
        raise ValueError(f"{fn}: the result would be empty ({ow} x {oh})")
    src, shape = _source(fn, "img", img, _UNSIGNED, order)
    dst = _destination(fn, out, (oh, ow, c), img.dtype.newbyteorder("="), order)
    _zox.resample("resize", src.desc, dst.desc, xd, xs, yd, ys, m, 0, 0)
    return _finish(dst)


def decimate(img, size=None, scale=None, mode="linear", out=None, order="pixels"):
    """Shrinks ``img`` by factors of at most 1, given as ``size = (width, height)`` or ``scale``.

    Destination pixel ``j`` samples source position ``j * xSrc / xDst`` (aligned at the first pixel; nearest
    with a non-integer ratio rounds half up). ``mode``: ``"nearest"``, ``"linear"``, ``"cubic"`` or ``"super"``
    (area average). An axis whose ratio is an integer samples whole pixels. dtypes: bool, uint8, uint16,
    float32; either order. The result is ``floor(W * xDst / xSrc)`` by ``floor(H * yDst / ySrc)``.
    """
    fn = "decimate"
    img = _apart(img, out)
    _check_dtype(fn, "img", img, _UNSIGNED)
    h, w, c = _geometry(fn, "img", img, order)
    m = _mode(fn, mode, ("nearest", "linear", "cubic", "super"))
    xd, xs, yd, ys = _ratio(fn, size, scale, h, w)
    ow, oh = w * xd // xs, h * yd // ys
    if ow < 1 or oh < 1:
        raise ValueError(f"{fn}: the result would be empty ({ow} x {oh})")
    src, shape = _source(fn, "img", img, _UNSIGNED, order)
    dst = _destination(fn, out, (oh, ow, c), img.dtype.newbyteorder("="), order)
    _zox.resample("decimate", src.desc, dst.desc, xd, xs, yd, ys, m, 0, 0)
    return _finish(dst)


def _decimate_blur_size(n, d, s):
    """Destination pixels along one axis: round(n / (s / d) + 0.00001 - 0.5), ties to even, at least 1."""
    return max(1, round(n / (s / d) + 0.00001 - 0.5))


def decimate_blur(img, size=None, scale=None, mode="linear", box=(0, 0), out=None, order="pixels"):
    """Shrinks ``img`` while box-smoothing it: each sample is the mean of a ``box = (width, height)`` box
    around its source position (0 = the shrink factor, rounded), then interpolated with ``mode``
    (``"nearest"``, ``"linear"`` or ``"cubic"``). Source pixels outside the image count as 0.

    The first and last destination pixels of an axis sample the first and last source pixels. The result has
    ``round(W * xDst / xSrc - 0.5)`` columns (at least 1) and likewise rows. dtypes: bool, uint8, uint16,
    float32; either order.
    """
    fn = "decimate_blur"
    img = _apart(img, out)
    _check_dtype(fn, "img", img, _UNSIGNED)
    h, w, c = _geometry(fn, "img", img, order)
    m = _mode(fn, mode, ("nearest", "linear", "cubic"))
    bw, bh = _pair(fn, "box", box)
    xd, xs, yd, ys = _ratio(fn, size, scale, h, w)
    ow = _decimate_blur_size(w, xd, xs) if 0 < xd <= xs else 1
    oh = _decimate_blur_size(h, yd, ys) if 0 < yd <= ys else 1
    # The library does nothing when the first and last samples of an axis would coincide.
    if (0 < xd < xs and xd * (w / xs) <= 1) or (0 < yd < ys and yd * (h / ys) <= 1):
        raise ValueError(f"{fn}: the result would be at most one pixel wide or high")
    src, shape = _source(fn, "img", img, _UNSIGNED, order)
    dst = _destination(fn, out, (oh, ow, c), img.dtype.newbyteorder("="), order)
    _zox.resample("decimate_blur", src.desc, dst.desc, xd, xs, yd, ys, m, _int32(fn, "box", bw),
                  _int32(fn, "box", bh))
    return _finish(dst)


def _transform(fn, quad, matrix):
    if (quad is None) == (matrix is None):
        raise ValueError(f"{fn}: give exactly one of quad= and matrix=")
    if quad is not None:
        q = np.asarray(quad, dtype=np.float64)
        if q.shape != (4, 2):
            raise ValueError(f"{fn}: quad must be four (x, y) points, got shape {q.shape}")
        return [float(v) for v in q.ravel()], False
    mt = np.asarray(matrix, dtype=np.float64)
    if mt.shape != (3, 3):
        raise ValueError(f"{fn}: matrix must be 3 x 3, got shape {mt.shape}")
    return [float(v) for v in mt.ravel()], True


def warp(img, quad=None, matrix=None, out_shape=None, to_source=True, antialias=False, mode="linear",
         out=None, order="pixels"):
    """Perspective warp.

    With ``to_source=True`` the transform lies in the source: ``quad`` gives the four source points
    (x, y) that the destination's corners (0, 0), (w-1, 0), (w-1, h-1), (0, h-1) come from, or ``matrix``
    (3 x 3) maps destination coordinates to source coordinates; every destination pixel whose point falls in
    the source is written. With ``to_source=False`` the transform lies in the destination: the source's
    corners go to the four ``quad`` points, or ``matrix`` maps source coordinates to destination
    coordinates; only pixels inside that quadrangle are written, and ``antialias=True`` blends its slanted
    edges into what ``out`` held. ``out_shape`` is ``(height, width)`` (default: the source's). ``mode``:
    ``"nearest"``, ``"linear"`` or ``"cubic"``. dtypes: bool, uint8, uint16, float32; either order.
    """
    fn = "warp"
    img = _apart(img, out)
    _check_dtype(fn, "img", img, _UNSIGNED)
    h, w, c = _geometry(fn, "img", img, order)
    q, is_matrix = _transform(fn, quad, matrix)
    m = _mode(fn, mode, ("nearest", "linear", "cubic"))
    if not isinstance(to_source, (bool, np.bool_)) or not isinstance(antialias, (bool, np.bool_)):
        raise TypeError(f"{fn}: to_source and antialias must be bools")
    if out_shape is None:
        oh, ow = (out.shape[1:3] if order == "planes" else out.shape[:2]) if out is not None else (h, w)
    else:
        oh, ow = _pair(fn, "out_shape", out_shape)
        if oh < 1 or ow < 1:
            raise ValueError(f"{fn}: out_shape must be positive, got {out_shape!r}")
    src, shape = _source(fn, "img", img, _UNSIGNED, order)
    dst = _destination(fn, out, (oh, ow, c), img.dtype.newbyteorder("="), order)
    _zox.warp(src.desc, dst.desc, q, is_matrix, 1 if to_source else 0, m | (16 if antialias else 0))
    return _finish(dst)


def yuv_to_rgb(img, out=None, order="pixels", out_order=None, channels="RGB"):
    """Converts a three-channel YUV image to RGB (``channels="RGB"``) or BGR (``channels="BGR"``).

    ``order`` is the source's layout and ``out_order`` the result's (default: the same). Between equal
    orders U and V are centred at 127 (uint8) or 32767 (uint16), or taken as they are (int32, float32);
    a uint8 source in plane order converted to pixel order goes through the library's vector routine, which
    centres them at 128. dtypes: uint8, uint16, int32, float32.
    """
    fn = "yuv_to_rgb"
    img = _apart(img, out)
    out_order = order if out_order is None else out_order
    allowed = (np.dtype(np.uint8), np.dtype(np.uint16), np.dtype(np.int32), np.dtype(np.float32))
    _check_dtype(fn, "img", img, allowed)
    h, w, c = _geometry(fn, "img", img, order)
    if c != 3:
        raise ValueError(f"{fn}: img must have three channels (Y, U, V), it has {c}")
    if channels not in ("RGB", "BGR"):
        raise ValueError(f"{fn}: channels must be 'RGB' or 'BGR', not {channels!r}")
    if order != out_order and not (order == "planes" and out_order == "pixels" and img.dtype == np.uint8):
        raise ValueError(f"{fn}: only uint8 converts from planes to pixels; other orders must match")
    src, shape = _source(fn, "img", img, allowed, order, model="YUV", seq="YUV")
    if out_order not in ("pixels", "planes"):
        raise ValueError(f"{fn}: out_order must be 'pixels' or 'planes', not {out_order!r}")
    dst = _destination(fn, out, (h, w, 3), img.dtype.newbyteorder("="), out_order, model="RGB", seq=channels)
    _zox.yuv_to_rgb(src.desc, dst.desc)
    return _finish(dst)
