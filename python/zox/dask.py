"""zox on Dask arrays: the same operations chunk by chunk, giving the bytes of one in-memory call.

Each output chunk is computed by one task from a slab of the source that holds every pixel the chunk's results
depend on (the chunk plus the reach of the box or interpolation, or the source area of a warped chunk); the
slab's result is cut back to the chunk. The library's own border modes fill what lies outside the whole image,
exactly as in the in-memory call. Chunks may be smaller than the kernel: a slab spans as many source chunks as
it needs.

Arrays are ``H x W`` or ``H x W x C`` in pixel order (the channel axis is kept in one chunk). Every function
returns a lazy ``dask.array.Array``; compute it with any scheduler, e.g. a ``dask.distributed.Client``
connected to a cluster: the tasks only need the ``zox`` package on the workers.

What is exact, and therefore all that is offered:

* :func:`blur`: integer dtypes and bool, every border mode, except that ``"repeat"`` must be used on all four
  sides or on none (outside a corner the library lets the top or bottom side's mode decide both coordinates,
  which a slab whose wrapped rows are real pixels cannot reproduce). float32 and int32 box sums are running
  floating-point sums whose last bits depend on where a row or column starts, so a chunked result cannot
  equal the in-memory one; they are refused.
* :func:`decimate` (every mode) and :func:`resize` with ``mode="super"``, when the reduced ratio
  ``xDst/xSrc`` (and ``yDst/ySrc``) has a power of two as its numerator (1/2, 1/3, 2/3, 2/5, 4/7, ...), so
  that the step ``xSrc/xDst`` is a binary fraction and every sampling position a sum the processor computes
  exactly wherever the chunk starts (3/4 is refused: its step 4/3 is rounded, and the rounding errors add up
  differently from different starts).
* :func:`resize` with ``mode="nearest"`` and a whole-number ratio per axis (shrinking by any integer,
  enlarging by a power of two). The linear and cubic enlargement maps the whole image's first and last
  pixels onto each other, so its step depends on the whole size; it is refused.
* :func:`warp` with ``to_source=False`` (the transform gives where the source lands in the destination),
  uint8, uint16 and float32, in bands of whole destination rows (the source may be chunked any way). With
  ``to_source=True`` the corners of the whole destination define the mapping, which a chunk cannot
  reproduce; and the source coordinates are accumulated along each row from its first pixel, which a chunk
  starting mid-row would round differently. Edge blending is not offered. Each band reads the source area
  that the library asks for (found from the transform); a source tile outside it would be refused and the
  computation would raise rather than use pixels it does not have.

:func:`map_files` maps an operation over many image files (``.npy``, or pictures through Pillow), one task per
file.
"""

from fractions import Fraction
from functools import partial
import math
import os

import numpy as np
import dask
import dask.array as da
from dask.base import tokenize
from dask.highlevelgraph import HighLevelGraph

import zox
from . import _zox

__all__ = ["blur", "decimate", "resize", "warp", "map_files"]


def _check_array(fn, x, allowed):
    if not isinstance(x, da.Array):
        raise TypeError(f"zox.dask.{fn}: expected a dask array, got {type(x).__name__}")
    if x.ndim not in (2, 3):
        raise ValueError(f"zox.dask.{fn}: the array must be H x W or H x W x C, got shape {x.shape}")
    if any(math.isnan(s) for s in x.shape):
        raise ValueError(f"zox.dask.{fn}: the array's shape must be known")
    if np.dtype(x.dtype) not in allowed:
        raise TypeError(f"zox.dask.{fn}: dtype {x.dtype} is not supported here; supported: "
                        + ", ".join(str(np.dtype(d)) for d in allowed))
    if x.ndim == 3 and len(x.chunks[2]) > 1:
        x = x.rechunk({2: -1})
    return x


def _bounds(chunks):
    b = np.cumsum((0,) + tuple(chunks))
    return [(int(b[i]), int(b[i + 1])) for i in range(len(chunks))]


def _piece(func, rows, cols, row_bounds, col_bounds, blocks):
    """Runs func on the slab rows x cols (global source indices) gathered from the source chunks `blocks`
    (row chunks by column chunks, with their global bounds)."""
    if rows is None:
        return func(None)

    def run(idx):
        return len(idx) > 0 and idx[-1] - idx[0] == len(idx) - 1 and bool(np.all(np.diff(idx) == 1))
    if run(rows) and run(cols):
        # a plain rectangle: only the needed part of each chunk is taken
        r0, r1, c0, c1 = rows[0], rows[-1] + 1, cols[0], cols[-1] + 1
        parts = []
        for (rs, re), brow in zip(row_bounds, blocks):
            parts.append(np.concatenate([b[max(r0, rs) - rs:min(r1, re) - rs, max(c0, cs) - cs:min(c1, ce) - cs]
                                         for (cs, ce), b in zip(col_bounds, brow)], axis=1))
        return func(np.concatenate(parts, axis=0) if len(parts) > 1 else parts[0])
    piece = np.concatenate([np.concatenate(r, axis=1) for r in blocks], axis=0)

    def positions(idx, bounds):
        starts, ends = bounds[:, 0], bounds[:, 1]
        offsets = np.concatenate([[0], np.cumsum(ends - starts)[:-1]])
        k = np.searchsorted(ends, idx, side="right")
        return offsets[k] + idx - starts[k]
    return func(piece[positions(rows, row_bounds)][:, positions(cols, col_bounds)])


def _gather(name, x, out_chunks, make_block, dtype):
    """A dask array with one task per output block. make_block((p, q), (r, s)) gives (source rows, source
    columns, func): the task gathers those rows and columns from the source chunks that hold them and
    returns func(slab); rows None means func(None) needs no source."""
    rb, cb = np.array(_bounds(x.chunks[0])), np.array(_bounds(x.chunks[1]))
    tail = x.shape[2:]
    extra = (0,) * len(tail)
    layer = {}
    for i, rows_range in enumerate(out_chunks[0]):
        for j, cols_range in enumerate(out_chunks[1]):
            rows, cols, func = make_block(rows_range, cols_range)
            key = (name, i, j) + extra
            if rows is None:
                layer[key] = (_piece, func, None, None, None, None, [])
                continue
            rows, cols = np.asarray(rows, np.int64), np.asarray(cols, np.int64)
            ru = np.unique(np.searchsorted(rb[:, 1], rows, side="right"))
            cu = np.unique(np.searchsorted(cb[:, 1], cols, side="right"))
            keys = [[(x.name, int(a), int(b)) + extra for b in cu] for a in ru]
            layer[key] = (_piece, func, rows, cols, rb[ru], cb[cu], keys)
    graph = HighLevelGraph.from_collections(name, layer, dependencies=[x])
    chunks = (tuple(q - p for p, q in out_chunks[0]), tuple(s - r for r, s in out_chunks[1])) + \
        tuple((t,) for t in tail)
    return da.Array(graph, name, chunks, dtype=dtype)


# --- blur -------------------------------------------------------------------------------------------------

def _blur_piece(crop, box, anchor, border, border_value, slab):
    res = zox.blur(slab, box=box, anchor=anchor, border=border, border_value=border_value)
    (a, b), (c, d) = crop
    return res[a:b, c:d]


def blur(x, box=(5, 5), anchor=None, border="clamp", border_value=0):
    """:func:`zox.blur` of a dask array, chunk by chunk (same arguments; no mask).

    dtypes: bool, uint8, int8, uint16, int16 (see the module's notes on float32 and int32).
    """
    fn = "blur"
    x = _check_array(fn, x, (np.bool_, np.uint8, np.int8, np.uint16, np.int16))
    nc, nr = zox._pair(fn, "box", box)
    if nc < 1 or nr < 1:
        raise ValueError(f"zox.dask.blur: box must be positive, got {box!r}")
    ax, ay = (nc // 2, nr // 2) if anchor is None else zox._pair(fn, "anchor", anchor)
    if not (0 <= ax < nc and 0 <= ay < nr):
        raise ValueError(f"zox.dask.blur: anchor {(ax, ay)} must lie inside the box {(nc, nr)}")
    zox._borders(fn, border, border_value)  # the same checks as the in-memory call
    names = [border] * 4 if isinstance(border, str) else list(border)
    repeat = [zox._BORDERS[m] == 3 for m in names]  # top, bottom, left, right
    if any(repeat) and not all(repeat):
        raise ValueError("zox.dask.blur: 'repeat' must be the mode of all four sides or of none (see zox.dask)")
    h, w = x.shape[:2]

    # Along each axis: the source index of every position of an extended axis (the sides that repeat get
    # their wrapped rows or columns in front or behind), the offset of the image in it, and the margin.
    def axis(n, size, before, after):
        reach = size + 1
        pre = np.arange(-reach, 0) % n if before else np.empty(0, np.int64)
        post = np.arange(n, n + reach) % n if after else np.empty(0, np.int64)
        return np.concatenate([pre, np.arange(n), post]).astype(np.int64), len(pre), reach

    yidx, yoff, yreach = axis(h, nr, repeat[0], repeat[1])
    xidx, xoff, xreach = axis(w, nc, repeat[2], repeat[3])

    def make_block(rows, cols):
        (p, q), (r, s) = rows, cols
        ya, yb = max(0, p + yoff - yreach), min(len(yidx), q + yoff + yreach)
        xa, xb = max(0, r + xoff - xreach), min(len(xidx), s + xoff + xreach)
        crop = ((p + yoff - ya, q + yoff - ya), (r + xoff - xa, s + xoff - xa))
        return yidx[ya:yb], xidx[xa:xb], partial(_blur_piece, crop, (nc, nr), (ax, ay), border, border_value)

    name = "zox-blur-" + tokenize(x, nc, nr, ax, ay, border, border_value)
    return _gather(name, x, [_bounds(x.chunks[0]), _bounds(x.chunks[1])], make_block, x.dtype)


# --- decimate and resize ----------------------------------------------------------------------------------

def _is_pow2(v):
    return v > 0 and v & (v - 1) == 0


def _resample_plan(n, d, s, out_chunks, pad):
    """Per output chunk along one axis: (source start, source end, crop start, crop end)."""
    n_out = n * d // s
    plans = []
    for (p, q) in out_chunks:
        p0 = max(0, p - pad) // d * d  # the slab's first output sample lies on a whole source pixel
        src0 = p0 * s // d
        src1 = n if q + pad >= n_out else min(n, -(-(q + pad) * s // d))
        plans.append((src0, src1, p - p0, q - p0))
    return plans


def _out_chunks(in_chunks, d, s, n):
    n_out = n * d // s
    cuts = sorted({min(n_out, b * d // s) for (_, b) in _bounds(in_chunks)} | {0, n_out})
    return [(a, b) for a, b in zip(cuts[:-1], cuts[1:]) if b > a]


def _resample_piece(crop, op, xd, xs, yd, ys, mode, slab):
    f = {"decimate": zox.decimate, "resize": zox.resize}[op]
    res = f(slab, scale=(Fraction(xd, xs), Fraction(yd, ys)), mode=mode)
    (a, b), (c, e) = crop
    if res.shape[0] < b or res.shape[1] < e:
        raise RuntimeError("zox.dask: a slab gave fewer samples than planned")
    return res[a:b, c:e]


def _resample(fn, op, x, size, scale, mode, allowed, check_axis):
    x = _check_array(fn, x, allowed)
    h, w = x.shape[:2]
    xd, xs, yd, ys = zox._ratio(fn, size, scale, h, w)
    fx, fy = Fraction(xd, xs), Fraction(yd, ys)
    for f, name in ((fx, "x"), (fy, "y")):
        check_axis(f, name)
    ow, oh = w * fx.numerator // fx.denominator, h * fy.numerator // fy.denominator
    if ow < 1 or oh < 1:
        raise ValueError(f"zox.dask.{fn}: the result would be empty")
    ych = _out_chunks(x.chunks[0], fy.numerator, fy.denominator, h)
    xch = _out_chunks(x.chunks[1], fx.numerator, fx.denominator, w)
    # Four output samples of margin on each side (at least four source pixels: cubic reaches two), rounded
    # so that every slab starts at a sample that falls on a whole source pixel.
    yplan = dict(zip(ych, _resample_plan(h, fy.numerator, fy.denominator, ych, 4 * fy.numerator)))
    xplan = dict(zip(xch, _resample_plan(w, fx.numerator, fx.denominator, xch, 4 * fx.numerator)))

    def make_block(rows, cols):
        ya, yb, ca, cb = yplan[rows]
        xa, xb, da_, db = xplan[cols]
        return np.arange(ya, yb), np.arange(xa, xb), partial(
            _resample_piece, ((ca, cb), (da_, db)), op, fx.numerator, fx.denominator, fy.numerator,
            fy.denominator, mode)

    name = f"zox-{op}-" + tokenize(x, fx, fy, mode)
    return _gather(name, x, [ych, xch], make_block, x.dtype)


_RESAMPLED = (np.bool_, np.uint8, np.uint16, np.float32)


def _exact_positions(fn):
    def check(f, name):
        if f > 1:
            raise ValueError(f"zox.dask.{fn}: the {name} factor {f} enlarges; this mode only shrinks")
        if not _is_pow2(f.numerator) or f.denominator >= 1 << 24:
            raise ValueError(f"zox.dask.{fn}: the {name} factor {f} is not exact chunk by chunk; the reduced "
                             "ratio needs a power of two as its numerator (e.g. 1/3, 2/3, 2/5)")
    return check


def decimate(x, size=None, scale=None, mode="linear"):
    """:func:`zox.decimate` of a dask array, chunk by chunk (same arguments).

    The reduced ratio of each axis must have a power of two as its numerator (see the module's notes).
    dtypes: bool, uint8, uint16, float32.
    """
    zox._mode("decimate", mode, ("nearest", "linear", "cubic", "super"))
    return _resample("decimate", "decimate", x, size, scale, mode, _RESAMPLED, _exact_positions("decimate"))


def resize(x, size=None, scale=None, mode="nearest"):
    """:func:`zox.resize` of a dask array, chunk by chunk, for ``mode="nearest"`` with a whole-number ratio per
    axis (any integer shrink, enlargement by a power of two) and ``mode="super"`` (as :func:`decimate`).
    dtypes: bool, uint8, uint16, float32.
    """
    fn = "resize"
    zox._mode(fn, mode, ("nearest", "linear", "cubic", "super"))
    if mode == "super":
        return _resample(fn, "resize", x, size, scale, mode, _RESAMPLED, _exact_positions(fn))
    if mode != "nearest":
        raise ValueError("zox.dask.resize: linear and cubic resizing map the whole image's corners onto each "
                         "other and cannot be computed chunk by chunk; use mode='nearest' or 'super', or "
                         "zox.dask.decimate")

    def check(f, name):
        if not ((f.numerator == 1) or (f.denominator == 1 and _is_pow2(f.numerator))):
            raise ValueError(f"zox.dask.resize: nearest resizing by {f} along {name} is not exact chunk by "
                             "chunk; use an integer shrink (1/k) or an enlargement by a power of two")
    return _resample(fn, "resize", x, size, scale, mode, _RESAMPLED, check)


# --- warp -------------------------------------------------------------------------------------------------

def _homography(src_pts, dst_pts):
    """The 3 x 3 matrix carrying four points onto four points (least-squares solve of the 8 x 8 system)."""
    a, b = [], []
    for (x, y), (u, v) in zip(src_pts, dst_pts):
        a.append([x, y, 1, 0, 0, 0, -u * x, -u * y])
        a.append([0, 0, 0, x, y, 1, -v * x, -v * y])
        b += [u, v]
    h = np.linalg.solve(np.array(a, float), np.array(b, float))
    return np.append(h, 1.0).reshape(3, 3)


def _clip_polygon(poly, x0, y0, x1, y1):
    """Sutherland-Hodgman clip of a polygon by the rectangle [x0, x1] x [y0, y1]."""
    def clip(pts, inside, cut):
        out = []
        for i, p in enumerate(pts):
            q = pts[i - 1]
            if inside(p):
                if not inside(q):
                    out.append(cut(q, p))
                out.append(p)
            elif inside(q):
                out.append(cut(q, p))
        return out

    def cx(v):
        return lambda q, p: (v, q[1] + (p[1] - q[1]) * (v - q[0]) / (p[0] - q[0]))

    def cy(v):
        return lambda q, p: (q[0] + (p[0] - q[0]) * (v - q[1]) / (p[1] - q[1]), v)

    pts = list(poly)
    for inside, cut in ((lambda p: p[0] >= x0, cx(x0)), (lambda p: p[0] <= x1, cx(x1)),
                        (lambda p: p[1] >= y0, cy(y0)), (lambda p: p[1] <= y1, cy(y1))):
        pts = clip(pts, inside, cut)
        if not pts:
            break
    return pts


_TILE = 32


def _warp_piece(slab_origin, full_src, out_origin, out_shape_chunk, full_dst, q, is_matrix, mode, depth,
                channels, dtype, slab):
    out = np.zeros(out_shape_chunk, dtype=dtype)
    if slab is not None and slab.size:
        slab = np.ascontiguousarray(slab)
        model = "GRAY" if channels == 1 else "RGB" if channels == 3 else "RGBA"
        src = (slab, depth, channels, full_src[1], full_src[0], slab_origin[1], slab_origin[0], _TILE, _TILE,
               None, None, model, model)
        dst = (out, depth, channels, full_dst[1], full_dst[0], out_origin[1], out_origin[0], _TILE, _TILE,
               None, (0, out_origin[1], out_origin[0], out.shape[1], out.shape[0]), model, model)
        _zox.tiled("warp", src, dst, [0, mode, 1 if is_matrix else 0], q)
    return out


def warp(x, quad=None, matrix=None, out_shape=None, to_source=False, mode="linear", row_chunks=None):
    """:func:`zox.warp` of a dask array with ``to_source=False``: the source region is carried onto ``quad``
    in the destination (or ``matrix`` maps source to destination coordinates). Only pixels inside the
    quadrangle are written; the rest are 0, as in the in-memory call without ``out``. No edge blending.

    The destination is cut into bands of whole rows: the library walks every row from its first pixel inside
    the quadrangle, accumulating the source coordinates, so a chunk that started a row elsewhere would
    round them differently. ``row_chunks`` gives the band heights (an int or a tuple; default: the source's
    row chunk size). The source may be chunked any way. ``out_shape`` is ``(height, width)`` (default: the
    source's). dtypes: uint8, uint16, float32.
    """
    fn = "warp"
    if to_source:
        raise ValueError("zox.dask.warp: with to_source=True the whole destination's corners define the mapping; "
                         "only to_source=False is computed chunk by chunk")
    x = _check_array(fn, x, (np.uint8, np.uint16, np.float32))
    q, is_matrix = zox._transform(fn, quad, matrix)
    m = zox._mode(fn, mode, ("nearest", "linear", "cubic"))
    h, w = x.shape[:2]
    c = x.shape[2] if x.ndim == 3 else 1
    oh, ow = (h, w) if out_shape is None else zox._pair(fn, "out_shape", out_shape)
    if oh < 1 or ow < 1:
        raise ValueError(f"zox.dask.warp: out_shape must be positive, got {out_shape!r}")
    if row_chunks is None:
        row_chunks = x.chunksize[0]
    out = da.zeros((oh, ow) + x.shape[2:], chunks=(row_chunks, ow) + x.shape[2:], dtype=x.dtype)
    # Where the source's corners land, to find each chunk's source area.
    corners = [(0, 0), (w - 1, 0), (w - 1, h - 1), (0, h - 1)]
    if is_matrix:
        mt = np.array(q).reshape(3, 3)
        pts = [tuple((mt @ [px, py, 1.0])[:2] / (mt @ [px, py, 1.0])[2]) for px, py in corners]
    else:
        pts = [tuple(q[2 * i:2 * i + 2]) for i in range(4)]
    inverse = _homography(pts, corners)
    depth = zox._DEPTHS[np.dtype(x.dtype)]

    def make_block(rows, cols):
        (p, qq), (r, s) = rows, cols
        poly = _clip_polygon(pts, r - 1, p - 1, s, qq)
        if not poly:
            return None, None, partial(_zeros, (qq - p, s - r) + x.shape[2:], x.dtype)
        # The library reads, for every destination tile of the chunk, the bounding box of the tile's mapped
        # corners (the whole source when the tile reaches over the horizon) widened by 3 pixels; the slab
        # holds the union of those areas, two pixels more for the rounding of this estimate.
        lo_x, lo_y, hi_x, hi_y = math.inf, math.inf, -math.inf, -math.inf
        for ty in range(p // _TILE, (qq - 1) // _TILE + 1):
            for tx in range(r // _TILE, (s - 1) // _TILE + 1):
                cx = (tx * _TILE, tx * _TILE + _TILE - 1)
                cy = (ty * _TILE, ty * _TILE + _TILE - 1)
                mapped = [inverse @ [u, v, 1.0] for u, v in ((cx[0], cy[0]), (cx[1], cy[0]), (cx[1], cy[1]),
                                                              (cx[0], cy[1]))]
                if not (all(t[2] > 0 for t in mapped) or all(t[2] < 0 for t in mapped)):
                    lo_x, lo_y, hi_x, hi_y = 0, 0, w - 1, h - 1
                    continue
                us = [t[0] / t[2] for t in mapped]
                vs = [t[1] / t[2] for t in mapped]
                lo_x, hi_x = min(lo_x, min(us)), max(hi_x, max(us))
                lo_y, hi_y = min(lo_y, min(vs)), max(hi_y, max(vs))
        if not (math.isfinite(lo_x) and math.isfinite(hi_x) and math.isfinite(lo_y) and math.isfinite(hi_y)):
            lo_x, lo_y, hi_x, hi_y = 0, 0, w - 1, h - 1
        margin = 5
        xa = max(0, int(math.floor(max(lo_x, -1e9))) - margin) // _TILE * _TILE
        ya = max(0, int(math.floor(max(lo_y, -1e9))) - margin) // _TILE * _TILE
        xb = min(w, -(-(int(math.ceil(min(hi_x, 1e9))) + margin + 1) // _TILE) * _TILE)
        yb = min(h, -(-(int(math.ceil(min(hi_y, 1e9))) + margin + 1) // _TILE) * _TILE)
        if xa >= xb or ya >= yb:
            return None, None, partial(_zeros, (qq - p, s - r) + x.shape[2:], x.dtype)
        return np.arange(ya, yb), np.arange(xa, xb), partial(
            _warp_piece, (ya, xa), (h, w), (p, r), (qq - p, s - r) + x.shape[2:], (oh, ow), q, is_matrix, m,
            depth, c, x.dtype)

    name = "zox-warp-" + tokenize(x, q, is_matrix, m, oh, ow, row_chunks)
    return _gather(name, x, [_bounds(out.chunks[0]), _bounds(out.chunks[1])], make_block, x.dtype)


def _zeros(shape, dtype, slab):
    return np.zeros(shape, dtype)


# --- many files -------------------------------------------------------------------------------------------

_PICTURES = (".png", ".tif", ".tiff", ".jpg", ".jpeg")


def _read(path):
    if path.endswith(".npy"):
        return np.load(path, allow_pickle=False)
    try:
        from PIL import Image
    except ImportError:  # pragma: no cover - python3-pil is installed by tools/setup.sh
        raise RuntimeError(f"zox.dask.map_files: reading {path!r} needs Pillow (Debian: python3-pil)") from None
    with Image.open(path) as im:
        return np.array(im)


def _process_file(path, out_path, op, kwargs):
    res = op(_read(path), **kwargs)
    if out_path is None:
        return res
    tmp = out_path[:-4] + ".part.npy"
    np.save(tmp, res, allow_pickle=False)
    os.replace(tmp, out_path)
    return out_path


def map_files(op, paths, out_dir=None, compute=True, **kwargs):
    """Applies ``op`` (any zox function, or a callable taking an array) to every image file of ``paths``, one
    task per file, with ``kwargs`` passed on.

    Files are ``.npy`` arrays, or pictures read with Pillow (``.png``, ``.tif``, ``.jpg``: grey gives
    ``H x W``, colour ``H x W x 3`` or ``x 4``, 16-bit grey uint16). With ``out_dir`` each result is saved as
    ``out_dir/<name>.npy`` (written to a temporary name first, so a file is either complete or absent) and
    the output paths are returned; without it the arrays are returned. ``compute=False`` returns the list of
    ``dask.delayed`` values instead, to be computed with other work or on a ``dask.distributed.Client``.
    """
    if not callable(op):
        raise TypeError("zox.dask.map_files: op must be callable")
    paths = [os.fspath(p) for p in paths]
    for p in paths:
        if not p.lower().endswith((".npy",) + _PICTURES):
            raise ValueError(f"zox.dask.map_files: {p!r} is neither a .npy file nor a picture "
                             f"({', '.join(_PICTURES)})")
    if out_dir is not None:
        out_dir = os.fspath(out_dir)
        os.makedirs(out_dir, exist_ok=True)
    tasks = []
    for p in paths:
        target = None
        if out_dir is not None:
            target = os.path.join(out_dir, os.path.splitext(os.path.basename(p))[0] + ".npy")
        tasks.append(dask.delayed(_process_file, pure=False)(p, target, op, kwargs))
    if not compute:
        return tasks
    return list(dask.compute(*tasks))
