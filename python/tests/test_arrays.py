"""Arrays as images: views without copies, layouts that are copied, out=, in-place use, threads."""
from fractions import Fraction
import threading
import time

import numpy as np
import pytest

import zox

RNG = np.random.default_rng(7)


def same(a, b):
    assert a.dtype == b.dtype and a.shape == b.shape
    assert a.tobytes() == b.tobytes(), f"{np.count_nonzero(a != b)} samples differ"


def img8(shape):
    return RNG.integers(0, 256, shape).astype(np.uint8)


# Each operation once with arguments that read neighbours, so a wrong origin or row step shows.
OPS = [
    ("blur", lambda a, **k: zox.blur(a, box=(5, 3), border="mirror", **k)),
    ("copy", lambda a, **k: zox.copy(a, **k)),
    ("resize", lambda a, **k: zox.resize(a, scale=(Fraction(3, 2), Fraction(2, 3)), mode="cubic", **k)),
    ("decimate", lambda a, **k: zox.decimate(a, scale=Fraction(2, 3), mode="linear", **k)),
    ("decimate_blur", lambda a, **k: zox.decimate_blur(a, scale=0.5, **k)),
    ("warp", lambda a, **k: zox.warp(a, quad=[(1, 2), (20, 0), (22, 15), (0, 13)], mode="cubic", **k)),
]


@pytest.mark.parametrize("name,op", OPS, ids=[o[0] for o in OPS])
def test_views_and_copied_layouts_give_the_contiguous_result(name, op):
    big = img8((40, 50, 3))
    view = big[5:29, 7:38]  # rows 150 bytes apart, 31 pixels wide: read in place
    expect = op(np.ascontiguousarray(view))
    same(op(view), expect)
    # layouts the library cannot describe are copied first; the result is the same
    same(op(np.asfortranarray(view)), expect)
    flipped = np.ascontiguousarray(view[::-1])
    same(op(flipped[::-1]), expect)  # negative row stride
    wide = np.repeat(view, 2, axis=1)
    same(op(wide[:, ::2]), expect)  # pixels two apart
    same(op(view.astype(view.dtype.newbyteorder(">")).astype(view.dtype)), expect)
    wide16 = view.astype(np.uint16) * 257
    same(op(wide16.astype(">u2")), op(wide16))  # the other byte order: converted
    # one channel picked from pixels: a strided 2-D view
    same(op(big[5:29, 7:38, 1]), op(np.ascontiguousarray(big[5:29, 7:38, 1])))
    # planes: a C x H x W array and its pixel-order twin give the same planes
    planes = np.ascontiguousarray(np.moveaxis(view, 2, 0))
    same(op(planes, order="planes"), np.ascontiguousarray(np.moveaxis(expect, 2, 0)))


def test_which_layouts_are_read_in_place():
    big = img8((40, 50, 3))
    planes = np.ascontiguousarray(np.moveaxis(big, 2, 0))
    cases = [  # (array, order, read in place)
        (big, "pixels", True),
        (big[5:29, 7:38], "pixels", True),
        (big[5:29, 7:38, 1], "pixels", False),  # samples three apart
        (big[::2], "pixels", True),  # every other row: rows further apart
        (big[::-1], "pixels", False),
        (big[:, ::2], "pixels", False),
        (np.asfortranarray(big), "pixels", False),
        (planes, "planes", True),
        (planes[:, :, 3:20], "planes", True),  # narrower rows, planes still 40 rows apart
        (planes[:, 2:30], "planes", False),  # planes no longer height rows apart
        (big.astype(big.dtype.newbyteorder(">")), "pixels", True),  # one byte: order does not matter
        (big.astype(">u2"), "pixels", False),
        (np.frombuffer(bytearray(40 * 50 * 6 + 1), np.uint16, offset=1).reshape(40, 50, 3), "pixels", False),
    ]
    for arr, order, in_place in cases:
        img, _ = zox._source("t", "img", arr, zox._ALL, order)
        assert (img.array is arr) == in_place, (arr.shape, arr.strides, order)


def test_one_row_and_one_column_images():
    for shape, order in (((1, 17, 3), "pixels"), ((13, 1, 3), "pixels"), ((3, 1, 17), "planes"),
                         ((3, 13, 1), "planes"), ((1, 1), "pixels")):
        a = img8(shape)
        for op in (lambda x, **k: zox.blur(x, box=(3, 3), **k), lambda x, **k: zox.copy(x, **k)):
            same(op(a, order=order), op(np.ascontiguousarray(a), order=order))
        # the same image as a view whose planes or rows lie further apart
        big = img8(tuple(2 * n for n in shape))
        v = big[: shape[0], : shape[1], : shape[2]] if len(shape) == 3 else big[:1, :1]
        v[...] = a
        same(zox.blur(v, box=(3, 3), order=order), zox.blur(a, box=(3, 3), order=order))


def test_view_is_not_copied():
    # A view is handed over in place: blurring a view in place changes the parent within the view only.
    big = img8((30, 40))
    ref = big.copy()
    v = big[4:20, 6:30]
    expect = zox.blur(np.ascontiguousarray(v), box=(3, 3))
    out = zox.blur(v, box=(3, 3), out=v)
    assert out is v
    same(big[4:20, 6:30], expect)
    mask = np.ones(big.shape, bool)
    mask[4:20, 6:30] = False
    same(big[mask], ref[mask])


def test_out_receives_the_result_and_is_returned():
    a = img8((21, 33, 3))
    expect = zox.blur(a, box=(7, 7))
    out = np.full_like(a, 9)
    assert zox.blur(a, box=(7, 7), out=out) is out
    same(out, expect)
    # out may be a view of a bigger array; only that view changes
    parent = np.full((30, 40, 3), 5, np.uint8)
    zox.blur(a, box=(7, 7), out=parent[2:23, 3:36])
    same(parent[2:23, 3:36], expect)
    rest = np.ones(parent.shape[:2], bool)
    rest[2:23, 3:36] = False
    assert (parent[rest] == 5).all()
    # in place on the same array equals blurring a copy
    b = a.copy()
    zox.blur(b, box=(7, 7), out=b)
    same(b, expect)


@pytest.mark.parametrize("name,op", OPS, ids=[o[0] for o in OPS])
def test_out_overlapping_the_source(name, op):
    a = img8((24, 31, 3))
    expect = op(a.copy())
    buf = img8((max(24, expect.shape[0]), max(31, expect.shape[1]), 3))
    buf[:24, :31] = a
    view = buf[: expect.shape[0], : expect.shape[1]]
    assert op(buf[:24, :31], out=view) is view
    same(view, expect)


def test_bool_images_are_packed_and_unpacked():
    m = RNG.integers(0, 2, (13, 29)).astype(bool)
    same(zox.copy(m), m)
    # a bool view with odd offsets and widths, and the same pixels in column order
    big = RNG.integers(0, 2, (20, 50)).astype(bool)
    v = big[3:17, 5:34]
    same(zox.copy(v), v)
    same(zox.copy(np.asfortranarray(v)), v)
    same(zox.copy(v, mask=np.asfortranarray(np.ones(v.shape, bool))), v)
    fout = np.asfortranarray(np.zeros(v.shape, bool))
    same(zox.copy(v, out=fout), v)
    # majority of a 3 x 1 box equals the numpy majority with the edge clamped
    got = zox.blur(v, box=(3, 1), border="clamp")
    p = np.pad(v, ((0, 0), (1, 1)), mode="edge").astype(int)
    same(got, (p[:, :-2] + p[:, 1:-1] + p[:, 2:]) >= 2)
    out = np.zeros_like(v)
    assert zox.blur(v, box=(3, 1), out=out) is out
    same(out, got)
    # one plane, and one channel in pixel order, are the same 1-bit image
    same(zox.blur(v[None], box=(3, 1), order="planes"), got[None])
    same(zox.blur(v[..., None], box=(3, 1), out=np.zeros(v.shape + (1,), bool)), got[..., None])


def test_masked_copy_keeps_unmasked_pixels():
    a, before = img8((10, 12, 3)), img8((10, 12, 3))
    mask = np.zeros((10, 12), bool)
    mask[2:5, 3:9] = True
    got = zox.copy(a, out=before.copy(), mask=mask)
    same(got[mask], a[mask])
    same(got[~mask], before[~mask])
    # bool images under a mask (the library's masked 1-bit copy)
    b, bb = RNG.integers(0, 2, (10, 12)).astype(bool), RNG.integers(0, 2, (10, 12)).astype(bool)
    got = zox.copy(b, out=bb.copy(), mask=mask)
    same(got, np.where(mask, b, bb))


def test_threads_give_the_single_thread_bytes():
    a = img8((300, 257, 3))
    f = RNG.standard_normal((211, 300)).astype(np.float32)
    cases = [
        lambda: zox.blur(a, box=(9, 5)),
        lambda: zox.blur(f, box=(4, 7), border="repeat"),
        lambda: zox.resize(a, size=(401, 170), mode="cubic"),
        lambda: zox.decimate(f, scale=Fraction(2, 5), mode="super"),
        lambda: zox.decimate_blur(a, scale=Fraction(1, 3), mode="cubic"),
        lambda: zox.warp(a, quad=[(3, 4), (250, 10), (240, 280), (0, 290)], mode="cubic"),
        lambda: zox.yuv_to_rgb(a),
    ]
    prev = zox.set_num_threads(1)
    try:
        single = [c() for c in cases]
        for n in (2, 4, 0):
            zox.set_num_threads(n)
            assert zox.get_num_threads() == n
            for c, s in zip(cases, single):
                same(c(), s)
    finally:
        zox.set_num_threads(prev)


def test_thread_setting_belongs_to_the_calling_thread():
    zox.set_num_threads(1)
    seen = {}

    def worker():
        seen["initial"] = zox.get_num_threads()
        zox.set_num_threads(3)
        seen["set"] = zox.get_num_threads()
    t = threading.Thread(target=worker)
    t.start()
    t.join()
    assert seen == {"initial": 1, "set": 3}
    assert zox.get_num_threads() == 1


def test_gil_is_released_during_a_call():
    a = img8((2500, 2500, 3))
    state = {}

    def worker():
        t0 = time.perf_counter()
        zox.warp(a, quad=[(3, 4), (2400, 10), (2450, 2480), (0, 2490)], mode="cubic")
        state["took"] = time.perf_counter() - t0
    t = threading.Thread(target=worker)
    gaps, last = [], time.perf_counter()
    t.start()
    while t.is_alive():
        now = time.perf_counter()
        gaps.append(now - last)
        last = now
    t.join()
    gaps.append(time.perf_counter() - last)
    if state["took"] < 0.05:
        pytest.skip(f"the call took {state['took'] * 1000:.1f} ms, too short to tell")
    # With the GIL held the loop above would stall for the whole call (one gap as long as the call); released,
    # its gaps are the scheduler's, far shorter (a margin for a loaded machine).
    assert max(gaps) < state["took"] * 0.8, (max(gaps), state["took"])


def test_concurrent_calls_from_threads_match():
    a = img8((120, 130, 3))
    expect = zox.blur(a, box=(6, 6), border="mirror")
    results, errors = [], []

    def worker():
        try:
            for _ in range(20):
                results.append(zox.blur(a, box=(6, 6), border="mirror"))
            try:
                zox.blur(a, box=(3, 3), anchor=(5, 0))
            except zox.Error as e:
                errors.append(e.line)
        except Exception as e:  # pragma: no cover - shown by the assertion below
            errors.append(e)
    ts = [threading.Thread(target=worker) for _ in range(4)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    assert errors == [388] * 4
    assert len(results) == 80
    for r in results:
        same(r, expect)
