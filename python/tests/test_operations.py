"""Every operation gives the bytes of the C library called directly (ctypes, library-made headers) on the same
pixels, for every dtype it takes, in both orders."""
from fractions import Fraction

import numpy as np
import pytest

import zox
import cref

RNG = np.random.default_rng(20270102)
ALL = [np.bool_, np.uint8, np.int8, np.uint16, np.int16, np.int32, np.float32]
UNSIGNED = [np.bool_, np.uint8, np.uint16, np.float32]


def rand(dtype, shape):
    dtype = np.dtype(dtype)
    if dtype == np.bool_:
        return RNG.integers(0, 2, shape).astype(bool)
    if dtype == np.float32:
        return (RNG.standard_normal(shape) * 1000).astype(np.float32)
    info = np.iinfo(dtype)
    return RNG.integers(info.min, int(info.max) + 1, shape, dtype=np.int64).astype(dtype)


def layouts(dtype):
    """(array shape, order) pairs: one channel, three channels in pixel order, three planes."""
    if np.dtype(dtype) == np.bool_:
        return [((19, 37), "pixels")]
    return [((19, 37), "pixels"), ((19, 37, 3), "pixels"), ((3, 19, 37), "planes"), ((13, 21, 4), "pixels")]


def same(a, b):
    assert a.dtype == b.dtype and a.shape == b.shape, (a.dtype, a.shape, b.dtype, b.shape)
    assert a.tobytes() == b.tobytes(), f"{np.count_nonzero(a != b)} of {a.size} samples differ"


def ref_dst(like_shape, dtype, planes, fill=None, **kw):
    arr = np.zeros(like_shape, dtype) if fill is None else fill
    return cref.Img(arr, planes=planes, **kw)


BORDERS = [("clamp", 0, (1, 1, 1, 1)), ("mirror", 0, (2, 2, 2, 2)), ("repeat", 0, (3, 3, 3, 3)),
           ("fill", 77, (0, 0, 0, 0)), (("fill", "mirror", "repeat", "clamp"), (5, 6, 7, 8), (0, 2, 3, 1))]
BOXES = [((5, 5), None), ((3, 8), (0, 7)), ((9, 2), (8, 1)), ((1, 1), None), ((40, 3), (20, 1))]


@pytest.mark.parametrize("dtype", ALL)
def test_blur_matches_library(dtype):
    for shape, order in layouts(dtype):
        img = rand(dtype, shape)
        for border, value, modes in BORDERS:
            for box, anchor in BOXES:
                got = zox.blur(img, box=box, anchor=anchor, border=border, border_value=value, order=order)
                ax, ay = (box[0] // 2, box[1] // 2) if anchor is None else anchor
                vals = (value,) * 4 if isinstance(value, int) else value
                src = cref.Img(img, planes=order == "planes", border=modes + tuple(vals))
                dst = ref_dst(shape, dtype, order == "planes")
                assert cref.call("zoxBlur", src, dst, box[0], box[1], ax, ay) == []
                same(got, dst.get())


@pytest.mark.parametrize("dtype", ALL)
def test_masked_blur_matches_library(dtype):
    for shape, order in layouts(dtype):
        img, before = rand(dtype, shape), rand(dtype, shape)
        hw = shape[1:] if order == "planes" else shape[:2]
        mask = rand(np.bool_, hw)
        got = zox.blur(img, box=(4, 3), border="mirror", mask=mask, out=before.copy(), order=order)
        src = cref.Img(img, planes=order == "planes", border=(2, 2, 2, 2, 0, 0, 0, 0))
        dst = ref_dst(shape, dtype, order == "planes", fill=before)
        m = cref.Img(mask)
        dst.hdr.contents.maskImage = m.hdr
        assert cref.call("zoxBlur", src, dst, 4, 3, 2, 1) == []
        same(got, dst.get())
        sel = np.broadcast_to(mask[None] if order == "planes" else mask if len(shape) == 2 else mask[..., None],
                              shape)
        same(got[~sel], before[~sel])


@pytest.mark.parametrize("dtype", ALL)
def test_copy_with_and_without_mask_matches_library(dtype):
    for shape, order in layouts(dtype):
        img, before = rand(dtype, shape), rand(dtype, shape)
        hw = shape[1:] if order == "planes" else shape[:2]
        mask = rand(np.bool_, hw)
        same(zox.copy(img, order=order), img)
        got = zox.copy(img, out=before.copy(), mask=mask, order=order)
        src = cref.Img(img, planes=order == "planes")
        dst = ref_dst(shape, dtype, order == "planes", fill=before)
        m = cref.Img(mask)
        dst.hdr.contents.maskImage = m.hdr
        assert cref.call("zoxCopy", src, dst) == []
        same(got, dst.get())
        # only the masked pixels changed, and they hold the source
        sel = (mask[None] if order == "planes" else mask if len(shape) == 2 else mask[..., None])
        sel = np.broadcast_to(sel, shape)
        same(got[sel], img[sel])
        same(got[~sel], before[~sel])


RATIOS = [(1, 2, 1, 2), (1, 3, 2, 3), (2, 5, 1, 4), (3, 7, 5, 6), (1, 1, 1, 3)]


def _resampled(op, dtype, mode_names, ratios, call, extra=()):
    lib_name = {"resize": "zoxResize", "decimate": "zoxDecimate", "decimate_blur": "zoxDecimateBlur"}[op]
    for shape, order in layouts(dtype):
        img = rand(dtype, shape)
        for mode in mode_names:
            for xd, xs, yd, ys in ratios:
                for ex in extra or [()]:
                    got = call(img, mode, xd, xs, yd, ys, order, *ex)
                    # every pixel of the result is written: two different prefills give the same bytes
                    other = call(img, mode, xd, xs, yd, ys, order, *ex, out=~np.zeros_like(got)
                                 if got.dtype == np.bool_ else np.full_like(got, 3))
                    same(got, other)
                    planes = order == "planes"
                    # one spare row and column in the reference destination: they must stay unwritten
                    if planes:
                        big = (shape[0], got.shape[1] + 1, got.shape[2] + 1)
                    else:
                        big = (got.shape[0] + 1, got.shape[1] + 1) + shape[2:]
                    src, dst = cref.Img(img, planes=planes), ref_dst(big, dtype, planes)
                    code = zox._MODES[mode]
                    assert cref.call(lib_name, src, dst, xd, xs, yd, ys, code, *ex) == []
                    full = dst.get()
                    inner = full[:, :-1, :-1] if planes else full[:-1, :-1]
                    same(got, inner)
                    edge = np.concatenate([(full[:, -1, :] if planes else full[-1]).ravel(),
                                           (full[:, :, -1] if planes else full[:, -1]).ravel()])
                    assert not edge.any(), f"{op} wrote past the result's size {got.shape}"


@pytest.mark.parametrize("dtype", UNSIGNED)
def test_resize_matches_library(dtype):
    ratios = RATIOS + [(3, 1, 2, 1), (5, 3, 7, 4), (2, 1, 1, 2)]

    def call(img, mode, xd, xs, yd, ys, order, out=None):
        return zox.resize(img, scale=(Fraction(xd, xs), Fraction(yd, ys)), mode=mode, order=order, out=out)
    _resampled("resize", dtype, ["nearest", "linear", "cubic"], ratios, call)
    _resampled("resize", dtype, ["super"], RATIOS, call)


@pytest.mark.parametrize("dtype", UNSIGNED)
def test_decimate_matches_library(dtype):
    def call(img, mode, xd, xs, yd, ys, order, out=None):
        return zox.decimate(img, scale=(Fraction(xd, xs), Fraction(yd, ys)), mode=mode, order=order, out=out)
    _resampled("decimate", dtype, ["nearest", "linear", "cubic", "super"], RATIOS, call)


@pytest.mark.parametrize("dtype", UNSIGNED)
def test_decimate_blur_matches_library(dtype):
    def call(img, mode, xd, xs, yd, ys, order, bw, bh, out=None):
        return zox.decimate_blur(img, scale=(Fraction(xd, xs), Fraction(yd, ys)), mode=mode,
                                 box=(bw, bh), order=order, out=out)
    _resampled("decimate_blur", dtype, ["nearest", "linear", "cubic"], RATIOS, call,
               extra=[(0, 0), (3, 2), (1, 5)])


QUADS = [[(2.5, 1.0), (30.0, 3.0), (34.0, 17.5), (0.0, 15.0)],
         [(-6.0, -4.0), (45.0, 2.0), (40.0, 30.0), (-3.0, 22.0)],
         [(18.0, 0.5), (35.0, 9.0), (18.0, 18.0), (1.0, 9.0)]]
MATRICES = [[[0.9, 0.12, 2.0], [-0.05, 1.05, 1.5], [0.001, 0.002, 1.0]],
            [[1.2, 0.0, -3.0], [0.0, 0.8, 2.0], [0.0, 0.0, 1.0]]]


@pytest.mark.parametrize("dtype", UNSIGNED)
def test_warp_matches_library(dtype):
    for shape, order in layouts(dtype):
        img = rand(dtype, shape)
        planes = order == "planes"
        out_hw = (17, 29)
        oshape = (shape[0],) + out_hw if planes else out_hw + shape[2:]
        before = rand(dtype, oshape)
        for to_source in (True, False):
            for antialias in (False, True):
                for mode in ("nearest", "linear", "cubic"):
                    for kind, t in [("quad", q) for q in QUADS] + [("matrix", m) for m in MATRICES]:
                        got = zox.warp(img, out_shape=out_hw, to_source=to_source, antialias=antialias,
                                       mode=mode, out=before.copy(), order=order, **{kind: t})
                        src = cref.Img(img, planes=planes)
                        dst = ref_dst(oshape, dtype, planes, fill=before)
                        code = zox._MODES[mode] | (16 if antialias else 0)
                        flat = [v for row in t for v in row]
                        if kind == "quad":
                            arg = (cref.c_double * 8)(*flat)
                            reports = cref.call("zoxWarpPerspectiveQ", src, dst, arg, int(to_source), code)
                        else:
                            arg = (cref.c_double * 9)(*flat)
                            reports = cref.call("zoxWarpPerspective", src, dst, arg, int(to_source), code)
                        assert reports == []
                        same(got, dst.get())


YUV = [np.uint8, np.uint16, np.int32, np.float32]


@pytest.mark.parametrize("dtype", YUV)
def test_yuv_to_rgb_matches_library(dtype):
    cases = [("pixels", "pixels"), ("planes", "planes")]
    if dtype == np.uint8:
        cases.append(("planes", "pixels"))
    for order, out_order in cases:
        for channels in ("RGB", "BGR"):
            shape = (3, 11, 26) if order == "planes" else (11, 26, 3)
            img = rand(dtype, shape)
            if dtype == np.int32:
                img = (img // 4).astype(np.int32)
            got = zox.yuv_to_rgb(img, order=order, out_order=out_order, channels=channels)
            oshape = (3, 11, 26) if out_order == "planes" else (11, 26, 3)
            src = cref.Img(img, planes=order == "planes", model="YUV", seq="YUV")
            dst = ref_dst(oshape, dtype, out_order == "planes", model="RGB", seq=channels)
            assert cref.call("zoxYUV2RGB", src, dst) == []
            same(got, dst.get())


def test_yuv_to_rgb_known_pixel():
    # Y=100, U=V=128: the generic routine centres chroma at 127, the plane-to-pixel routine at 128.
    px = np.array([[[100, 128, 128]]], np.uint8)
    same(zox.yuv_to_rgb(px), np.array([[[101, 99, 102]]], np.uint8))
    planes = np.array([[[100]], [[128]], [[128]]], np.uint8)
    same(zox.yuv_to_rgb(planes, order="planes", out_order="pixels"), np.array([[[100, 100, 100]]], np.uint8))


def test_blur_known_values():
    # single-precision 1/25 lies below 1/25, and results are truncated
    same(zox.blur(np.full((8, 8), 255, np.uint8), box=(5, 5)), np.full((8, 8), 254, np.uint8))
    same(zox.blur(np.full((8, 8), 255, np.uint8), box=(3, 3)), np.full((8, 8), 255, np.uint8))


def test_random_shapes_views_and_borders_match_library():
    # Seeded draws of sizes from 1 pixel, channel counts, orders, view offsets, boxes and per-side modes.
    rng = np.random.default_rng(123)
    names = ["fill", "clamp", "mirror", "repeat"]
    for t in range(160):
        dtype = np.dtype(ALL[t % len(ALL)])
        c = 1 if dtype == np.bool_ else int(rng.choice([1, 2, 3, 4]))
        h, w = (int(v) for v in rng.integers(1, 40, 2))
        planes = dtype != np.bool_ and c > 1 and bool(rng.integers(0, 2))
        shape = (c, h, w) if planes else ((h, w) if c == 1 else (h, w, c))
        off = [0 if (planes and i == 0) else int(v) for i, v in enumerate(rng.integers(0, 5, len(shape)))]
        big = rand(dtype, tuple(s + (0 if (planes and i == 0) else 5) for i, s in enumerate(shape)))
        view = big[tuple(slice(o, o + s) for o, s in zip(off, shape))]
        order = "planes" if planes else "pixels"
        nc, nr = (int(v) for v in rng.integers(1, 12, 2))
        ax, ay = int(rng.integers(0, nc)), int(rng.integers(0, nr))
        modes = [int(v) for v in rng.integers(0, 4, 4)]
        got = zox.blur(view, box=(nc, nr), anchor=(ax, ay), border=tuple(names[m] for m in modes), border_value=3,
                       order=order)
        src = cref.Img(np.ascontiguousarray(view), planes=planes, border=tuple(modes) + (3,) * 4)
        dst = ref_dst(shape, dtype, planes)
        assert cref.call("zoxBlur", src, dst, nc, nr, ax, ay) == []
        same(got, dst.get())
        if dtype not in UNSIGNED:
            continue
        xd, xs, yd, ys = (int(v) for v in rng.integers(1, 6, 4))
        mode = ["nearest", "linear", "cubic", "super"][t % 4]
        if mode == "super":
            xd, xs, yd, ys = min(xd, xs), max(xd, xs), min(yd, ys), max(yd, ys)
        if w * xd // xs < 1 or h * yd // ys < 1:
            continue
        got = zox.resize(view, scale=(Fraction(xd, xs), Fraction(yd, ys)), mode=mode, order=order)
        src, dst = cref.Img(np.ascontiguousarray(view), planes=planes), ref_dst(got.shape, dtype, planes)
        assert cref.call("zoxResize", src, dst, xd, xs, yd, ys, zox._MODES[mode]) == []
        same(got, dst.get())
