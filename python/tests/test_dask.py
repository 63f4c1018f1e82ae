"""zox.dask on a LocalCluster of two worker processes: chunked results equal one in-memory call on the whole
array, with chunks smaller than the kernels' reach; refused cases say why."""
import os
import sys
from fractions import Fraction

import numpy as np
import pytest

import zox

import dask  # noqa: F401  (the Dask layer is part of the package: missing Dask fails, it is not skipped)
import dask.array as da
import distributed
import zox.dask as zd

RNG = np.random.default_rng(11)


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=40)
    c = distributed.Client(cluster)
    try:
        yield c
    finally:
        c.close()
        cluster.close()


def rand(dtype, shape):
    dtype = np.dtype(dtype)
    if dtype == np.bool_:
        return RNG.integers(0, 2, shape).astype(bool)
    if dtype == np.float32:
        return (RNG.standard_normal(shape) * 100).astype(np.float32)
    info = np.iinfo(dtype)
    return RNG.integers(info.min, int(info.max) + 1, shape, dtype=np.int64).astype(dtype)


def check_all(client, cases):
    """cases: (label, lazy dask array, expected numpy array); computed together on the cluster."""
    results = client.compute([c[1] for c in cases], sync=True)
    bad = []
    for (label, lazy, expect), got in zip(cases, results):
        if got.shape != expect.shape or got.dtype != expect.dtype or got.tobytes() != expect.tobytes():
            n = np.count_nonzero(got != expect) if got.shape == expect.shape else "shape"
            bad.append(f"{label}: {n}")
    assert not bad, "chunked != in-memory: " + "; ".join(bad)
    # the work ran in the worker processes
    assert all(client.run(lambda: "zox._zox" in sys.modules).values())


# (dtype, shape, chunks, border, border value, box, anchor): chunks smaller than the boxes throughout
BLUR_CASES = [
    (np.uint8, (30, 26, 3), (4, 5), "clamp", 0, (7, 9), None),
    (np.uint8, (30, 26, 3), (4, 5), "mirror", 0, (11, 3), (10, 0)),
    (np.uint8, (30, 26, 3), (7, 3), "repeat", 0, (7, 9), None),
    (np.int8, (30, 26), (4, 5), "fill", 9, (1, 13), (0, 0)),
    (np.int8, (30, 26), (4, 5), ("fill", "mirror", "clamp", "mirror"), 3, (11, 3), (10, 0)),
    (np.uint16, (30, 26), (4, 5), "mirror", 0, (2, 2), (1, 1)),
    (np.uint16, (30, 26), (5, 4), "repeat", 0, (40, 3), (39, 2)),
    (np.int16, (30, 26, 2), (4, 5), ("clamp", "fill", "mirror", "fill"), -7, (7, 9), (0, 8)),
    (np.int16, (30, 26, 2), (30, 5), "mirror", 0, (31, 1), None),
    (np.uint8, (30, 26, 3), (6, 6, 1), "clamp", 0, (5, 5), None),  # channels split: joined first
    (np.bool_, (30, 26), (4, 5), "clamp", 0, (7, 9), None),
    (np.bool_, (30, 26), (4, 5), "repeat", 0, (3, 5), (2, 4)),
    (np.bool_, (30, 26), (4, 5), "fill", 1, (4, 4), None),
]


def test_blur_chunks_equal_in_memory(client):
    cases = []
    for dtype, shape, chunks, border, value, box, anchor in BLUR_CASES:
        img = rand(dtype, shape)
        x = da.from_array(img, chunks=chunks + shape[len(chunks):])
        lazy = zd.blur(x, box=box, anchor=anchor, border=border, border_value=value)
        assert lazy.chunks[:2] == x.chunks[:2]
        expect = zox.blur(img, box=box, anchor=anchor, border=border, border_value=value)
        cases.append((f"{np.dtype(dtype)} {shape} {border} {box} {anchor}", lazy, expect))
    check_all(client, cases)


# (dtype, shape, chunks, operation, scale or size, mode)
RESAMPLE_CASES = [
    (np.uint8, (41, 37, 3), (3, 5), "decimate", Fraction(1, 2), "linear"),
    (np.uint8, (41, 37, 3), (3, 5), "decimate", Fraction(2, 3), "cubic"),
    (np.uint8, (41, 37, 3), (3, 5), "decimate", (Fraction(1, 4), Fraction(4, 7)), "super"),
    (np.uint8, (41, 37, 3), (3, 5), "decimate", Fraction(2, 5), "nearest"),
    (np.float32, (41, 37), (5, 3), "decimate", Fraction(2, 3), "linear"),
    (np.float32, (41, 37), (5, 3), "decimate", Fraction(1, 3), "super"),
    (np.float32, (41, 37), (5, 3), "decimate", (Fraction(2, 5), Fraction(1, 2)), "cubic"),
    (np.uint16, (40, 61), (6, 4), "decimate", Fraction(2, 3), "super"),
    (np.uint16, (40, 61), (6, 4), "decimate", Fraction(2, 5), "nearest"),
    (np.bool_, (41, 37), (3, 5), "decimate", Fraction(1, 3), "super"),
    (np.bool_, (41, 37), (3, 5), "decimate", Fraction(2, 3), "linear"),
    (np.uint8, (41, 38), (3, 5), "decimate", {"size": (19, 41)}, "cubic"),
    (np.uint8, (41, 37, 3), (3, 5), "resize", Fraction(2, 3), "super"),
    (np.float32, (41, 37), (5, 3), "resize", Fraction(1, 2), "super"),
    (np.uint8, (41, 37, 3), (3, 5), "resize", Fraction(1, 3), "nearest"),
    (np.uint16, (40, 61), (6, 4), "resize", 4, "nearest"),
    (np.float32, (41, 37), (5, 3), "resize", (Fraction(1, 2), 2), "nearest"),
    (np.bool_, (41, 37), (3, 5), "resize", (8, Fraction(1, 5)), "nearest"),
]


def test_decimate_and_resize_chunks_equal_in_memory(client):
    cases = []
    for dtype, shape, chunks, op, scale, mode in RESAMPLE_CASES:
        img = rand(dtype, shape)
        x = da.from_array(img, chunks=chunks + shape[2:])
        kw = scale if isinstance(scale, dict) else {"scale": scale}
        cases.append((f"{op} {np.dtype(dtype)} {scale} {mode}", getattr(zd, op)(x, mode=mode, **kw),
                      getattr(zox, op)(img, mode=mode, **kw)))
    check_all(client, cases)


QUADS = [[(3, 2), (80, 10), (85, 66), (1, 60)], [(-20, -5), (120, 0), (100, 90), (0, 70)],
         [(40, 1), (60, 30), (40, 60), (10, 30)]]


def test_warp_row_bands_equal_in_memory(client):
    cases = []
    m = [[0.9, 0.1, 3.0], [-0.05, 1.1, 2.0], [0.0005, 0.001, 1.0]]
    for i, (dtype, mode) in enumerate([(np.uint8, "linear"), (np.uint8, "cubic"), (np.uint16, "nearest"),
                                       (np.uint16, "cubic"), (np.float32, "linear"), (np.float32, "cubic")]):
        img = rand(dtype, (70, 90, 3) if i % 2 == 0 else (70, 90))
        x = da.from_array(img, chunks=(6, 7) + img.shape[2:])
        for quad in QUADS:
            lazy = zd.warp(x, quad=quad, mode=mode, out_shape=(64, 80), row_chunks=5)
            assert lazy.chunks[1] == (80,)
            cases.append((f"warp {np.dtype(dtype)} {mode} {quad}", lazy,
                          zox.warp(img, quad=quad, mode=mode, to_source=False, out_shape=(64, 80))))
        cases.append((f"warp matrix {np.dtype(dtype)} {mode}", zd.warp(x, matrix=m, mode=mode, row_chunks=9),
                      zox.warp(img, matrix=m, mode=mode, to_source=False)))
    check_all(client, cases)


REFUSED = [
    ("float32 blur", TypeError, lambda x: zd.blur(x.astype(np.float32))),
    ("int32 blur", TypeError, lambda x: zd.blur(x.astype(np.int32))),
    ("some sides repeat", ValueError, lambda x: zd.blur(x, border=("repeat", "repeat", "clamp", "clamp"))),
    ("anchor outside", ValueError, lambda x: zd.blur(x, box=(3, 3), anchor=(3, 0))),
    ("step 4/3", ValueError, lambda x: zd.decimate(x, scale=Fraction(3, 4))),
    ("decimate enlarges", ValueError, lambda x: zd.decimate(x, scale=2)),
    ("linear resize", ValueError, lambda x: zd.resize(x, scale=2, mode="linear")),
    ("nearest by 3/2", ValueError, lambda x: zd.resize(x, scale=Fraction(3, 2), mode="nearest")),
    ("enlarge by 3", ValueError, lambda x: zd.resize(x, scale=3, mode="nearest")),
    ("warp to source", ValueError, lambda x: zd.warp(x, quad=QUADS[0], to_source=True)),
    ("warp bool", TypeError, lambda x: zd.warp(x > 3, quad=QUADS[0])),
    ("numpy input", TypeError, lambda x: zd.blur(np.zeros((4, 4), np.uint8))),
]


@pytest.mark.parametrize("name,exc,call", REFUSED, ids=[r[0] for r in REFUSED])
def test_refused_cases(name, exc, call):
    x = da.from_array(rand(np.uint8, (20, 20)), chunks=5)
    with pytest.raises(exc):
        call(x)


def test_library_reports_reach_the_client(client, tmp_path):
    # a worker's zox.Error arrives as zox.Error with the library's report
    p = tmp_path / "one.npy"
    np.save(p, rand(np.uint8, (10, 10)))
    with pytest.raises(zox.Error) as info:
        zd.map_files(zox.blur, [p], box=(3, 3), anchor=(3, 0))
    assert info.value.line == 388 and info.value.function == "zoxBlur"


def test_map_files(client, tmp_path):
    paths = []
    images = [rand(np.uint8, (30 + i, 40, 3)) for i in range(4)]
    for i, img in enumerate(images):
        p = tmp_path / f"img{i}.npy"
        np.save(p, img)
        paths.append(p)
    out = zd.map_files(zox.blur, paths, out_dir=tmp_path / "out", box=(5, 3), border="mirror")
    assert out == [str(tmp_path / "out" / f"img{i}.npy") for i in range(4)]
    for img, o in zip(images, out):
        got = np.load(o)
        assert got.tobytes() == zox.blur(img, box=(5, 3), border="mirror").tobytes()
    assert not [f for f in os.listdir(tmp_path / "out") if "part" in f]
    arrays = zd.map_files(zox.decimate, paths[:2], scale=0.5, mode="super")
    for img, a in zip(images, arrays):
        assert a.tobytes() == zox.decimate(img, scale=0.5, mode="super").tobytes()
    lazy = zd.map_files(zox.copy, paths[:1], compute=False)
    assert len(lazy) == 1 and lazy[0].compute().tobytes() == images[0].tobytes()
    with pytest.raises(ValueError, match="npy"):
        zd.map_files(zox.blur, [tmp_path / "a.bmp"])


def test_map_files_reads_pictures(client, tmp_path):
    from PIL import Image
    grey, colour = rand(np.uint8, (21, 30)), rand(np.uint8, (17, 23, 3))
    deep = rand(np.uint16, (12, 19))
    Image.fromarray(grey).save(tmp_path / "g.png")
    Image.fromarray(colour).save(tmp_path / "c.png")
    Image.fromarray(deep).save(tmp_path / "d.tif")
    out = zd.map_files(zox.blur, [tmp_path / "g.png", tmp_path / "c.png", tmp_path / "d.tif"],
                       out_dir=tmp_path / "o", box=(3, 3))
    assert out == [str(tmp_path / "o" / n) for n in ("g.npy", "c.npy", "d.npy")]
    for img, o in zip((grey, colour, deep), out):
        got = np.load(o)
        assert got.dtype == img.dtype and got.tobytes() == zox.blur(img, box=(3, 3)).tobytes()


def _tiled_desc(arr, full, origin, roi=None, borders=None):
    c = arr.shape[2] if arr.ndim == 3 else 1
    return (arr, zox._DEPTHS[arr.dtype], c, full[1], full[0], origin[1], origin[0], 32, 32, borders, roi,
            "RGB" if c == 3 else "GRAY", "RGB" if c == 3 else "GRAY")


def test_tiled_pieces_give_the_plain_result_and_refuse_missing_tiles():
    img = rand(np.uint8, (70, 90, 3))
    # a destination piece of rows 20..44 and columns 10..76 (both regions there), the whole source behind it
    expect = zox.blur(img, box=(5, 7), border="mirror")
    out = np.zeros((25, 67, 3), np.uint8)
    zox._zox.tiled("blur", _tiled_desc(img, (70, 90), (0, 0), roi=(0, 10, 20, 67, 25),
                                       borders=(2, 2, 2, 2, 0, 0, 0, 0)),
                   _tiled_desc(out, (70, 90), (20, 10), roi=(0, 10, 20, 67, 25)), [5, 7, 2, 3], [])
    assert out.tobytes() == expect[20:45, 10:77].tobytes()
    # a source piece that lacks tiles the warp needs: the library is refused them and reports
    quad = [3, 2, 80, 10, 85, 66, 1, 60]
    with pytest.raises(zox.Error) as info:
        zd._warp_piece((0, 0), (70, 90), (0, 0), (10, 80, 3), (64, 80), quad, False, 1, 8, 3, np.uint8,
                       np.ascontiguousarray(img[:32, :32]))
    assert info.value.context == "Error get tile to read"
