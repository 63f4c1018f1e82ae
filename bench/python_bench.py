"""Timings of the Python layer: the cost of one call over the C function, and zox.dask against one in-memory
call. Run: PYTHONPATH=build/native/python /usr/bin/python3 bench/python_bench.py"""
import os
import sys
import time

import numpy as np

import zox

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "python", "tests"))
import cref  # noqa: E402


def per_call(f, n):
    f()
    t = time.perf_counter()
    for _ in range(n):
        f()
    return (time.perf_counter() - t) / n


def main():
    rng = np.random.default_rng(0)
    small = rng.integers(0, 256, (8, 8), dtype=np.uint8)
    out = np.zeros_like(small)
    s, d = cref.Img(small), cref.Img(small)
    print(f"blur 8x8, zox.blur with out=:       {per_call(lambda: zox.blur(small, box=(3, 3), out=out), 20000) * 1e6:8.1f} us")
    print(f"blur 8x8, zoxBlur through ctypes:   {per_call(lambda: cref.lib.zoxBlur(s.hdr, d.hdr, 3, 3, 1, 1), 20000) * 1e6:8.1f} us")
    big = rng.integers(0, 256, (4096, 4096), dtype=np.uint8)
    bo = np.zeros_like(big)
    s, d = cref.Img(big), cref.Img(big)
    print(f"blur 4096x4096, zox.blur:           {per_call(lambda: zox.blur(big, box=(5, 5), out=bo), 10) * 1e3:8.1f} ms")
    print(f"blur 4096x4096, zoxBlur via ctypes: {per_call(lambda: cref.lib.zoxBlur(s.hdr, d.hdr, 5, 5, 2, 2), 10) * 1e3:8.1f} ms")

    import dask.array as da
    import distributed
    import zox.dask as zd
    with distributed.Client(n_workers=4, threads_per_worker=1, dashboard_address=None) as client:
        x = da.from_array(rng.integers(0, 256, (8192, 8192), dtype=np.uint8), chunks=2048).persist()
        whole = x.compute()
        y = zd.decimate(zd.blur(x, box=(9, 9), border="mirror"), scale=0.25, mode="super")
        t = time.perf_counter()
        got = y.compute()
        td = time.perf_counter() - t
        t = time.perf_counter()
        expect = zox.decimate(zox.blur(whole, box=(9, 9), border="mirror"), scale=0.25, mode="super")
        tm = time.perf_counter() - t
        print(f"8192x8192 blur 9x9 + 1/4 super: zox.dask on 4 workers {td:.2f} s, in memory {tm:.2f} s, "
              f"same bytes: {got.tobytes() == expect.tobytes()}")
        del client


if __name__ == "__main__":
    main()
