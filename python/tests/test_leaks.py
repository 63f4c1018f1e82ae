"""Nothing stays behind over many calls, failing ones included: resident memory and Python allocations stay
bounded."""
import gc
import tracemalloc

import numpy as np
import pytest

import zox

RNG = np.random.default_rng(3)
A = RNG.integers(0, 256, (64, 80, 3)).astype(np.uint8)
M = RNG.integers(0, 2, (64, 80)).astype(bool)
F = RNG.standard_normal((64, 80)).astype(np.float32)


def one_round():
    zox.blur(A, box=(5, 5), border="mirror")
    zox.copy(A, out=A.copy(), mask=M)
    zox.blur(M, box=(3, 3))
    zox.resize(F, size=(100, 50), mode="cubic")
    zox.decimate(A, scale=0.5, mode="super")
    zox.decimate_blur(A, scale=0.5)
    zox.warp(A, quad=[(1, 1), (70, 3), (75, 60), (0, 55)], mode="cubic", antialias=True, to_source=False)
    zox.yuv_to_rgb(A)
    for bad in (lambda: zox.blur(A, box=(3, 3), anchor=(4, 4)), lambda: zox.decimate(A, scale=2),
                lambda: zox.warp(A, quad=[(0, 0), (10, 0), (2, 2), (0, 10)])):
        try:
            bad()
        except zox.Error:
            pass
        else:  # pragma: no cover
            raise AssertionError("no report")


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


@pytest.mark.skipif(not __import__("os").path.exists("/proc/self/statm"), reason="needs /proc")
def test_resident_memory_stays_bounded():
    for _ in range(200):
        one_round()
    gc.collect()
    before = rss_bytes()
    for _ in range(2000):
        one_round()
    gc.collect()
    grown = rss_bytes() - before
    # 2000 rounds make about 30000 library calls; a leak of one header (112 bytes) per call would be 3 MB
    assert grown < 2 * 1024 * 1024, f"resident memory grew by {grown} bytes"


def test_python_allocations_stay_bounded():
    for _ in range(50):
        one_round()
    gc.collect()
    tracemalloc.start()
    try:
        first = tracemalloc.take_snapshot()
        for _ in range(500):
            one_round()
        gc.collect()
        second = tracemalloc.take_snapshot()
    finally:
        tracemalloc.stop()
    grown = sum(s.size_diff for s in second.compare_to(first, "filename"))
    assert grown < 64 * 1024, f"Python allocations grew by {grown} bytes"
