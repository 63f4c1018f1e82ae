"""Faults found before the call raise TypeError or ValueError; reports of the library raise zox.Error with every
report of the call, as a recording handler on the C interface sees them."""
import threading
from fractions import Fraction

import numpy as np
import pytest

import zox
import cref

A8 = np.zeros((12, 16, 3), np.uint8)
G8 = np.zeros((12, 16), np.uint8)
QUAD = [(0, 0), (10, 0), (10, 10), (0, 10)]

TYPE_ERRORS = [
    ("not an array", lambda: zox.blur([[1, 2], [3, 4]]), "numpy array"),
    ("float64", lambda: zox.blur(np.zeros((4, 4))), "dtype float64"),
    ("int8 resize", lambda: zox.resize(G8.astype(np.int8), scale=2), "dtype int8"),
    ("int32 warp", lambda: zox.warp(G8.astype(np.int32), quad=QUAD), "dtype int32"),
    ("int8 yuv", lambda: zox.yuv_to_rgb(A8.astype(np.int8)), "dtype int8"),
    ("box text", lambda: zox.blur(G8, box="5"), "box"),
    ("anchor float", lambda: zox.blur(G8, box=(3, 3), anchor=(1.5, 1)), "anchor"),
    ("out dtype", lambda: zox.blur(G8, out=np.zeros((12, 16), np.uint16)), "out has dtype"),
    ("out list", lambda: zox.copy(G8, out=[[0]]), "out must be a numpy array"),
    ("mask dtype", lambda: zox.copy(G8, mask=np.ones((12, 16), np.uint8)), "mask must be a bool"),
    ("scale text", lambda: zox.resize(G8, scale="2"), "scale"),
    ("border value", lambda: zox.blur(G8, border="fill", border_value=1.5), "border values"),
    ("threads", lambda: zox.set_num_threads(1.0), "int"),
    ("to_source", lambda: zox.warp(G8, quad=QUAD, to_source="yes"), "bools"),
]

VALUE_ERRORS = [
    ("1-D", lambda: zox.blur(np.zeros(5, np.uint8)), "H x W"),
    ("4-D", lambda: zox.blur(np.zeros((2, 2, 2, 2), np.uint8)), "H x W"),
    ("empty", lambda: zox.blur(np.zeros((0, 3), np.uint8)), "empty"),
    ("bool channels", lambda: zox.blur(np.zeros((3, 3, 2), bool)), "one channel"),
    ("order", lambda: zox.blur(G8, order="columns"), "order"),
    ("planes 2-D", lambda: zox.blur(G8, order="planes"), "C x H x W"),
    ("border", lambda: zox.blur(G8, border="wrap"), "border modes"),
    ("border count", lambda: zox.blur(G8, border=("clamp", "clamp")), "four"),
    ("size and scale", lambda: zox.resize(G8, size=(4, 4), scale=2), "exactly one"),
    ("neither", lambda: zox.resize(G8), "exactly one"),
    ("size zero", lambda: zox.resize(G8, size=(0, 4)), "positive"),
    ("empty result", lambda: zox.resize(G8, scale=Fraction(1, 100)), "empty"),
    ("mode", lambda: zox.resize(G8, scale=2, mode="area"), "mode"),
    ("empty decimation", lambda: zox.decimate(G8, scale=Fraction(1, 20)), "empty"),
    ("one-pixel decimate_blur", lambda: zox.decimate_blur(np.zeros((10, 2), np.uint8), scale=0.5), "one pixel"),
    ("super in decimate_blur", lambda: zox.decimate_blur(G8, scale=0.5, mode="super"), "mode"),
    ("out shape", lambda: zox.blur(G8, out=np.zeros((12, 15), np.uint8)), "shape"),
    ("out strided", lambda: zox.blur(G8, out=np.zeros((12, 32), np.uint8)[:, ::2]), "written in place"),
    ("mask small", lambda: zox.copy(G8, mask=np.ones((11, 16), bool)), "smaller"),
    ("mask 3-D", lambda: zox.copy(G8, mask=np.ones((12, 16, 1), bool)), "H x W"),
    ("yuv channels", lambda: zox.yuv_to_rgb(np.zeros((4, 4, 4), np.uint8)), "three channels"),
    ("yuv orders", lambda: zox.yuv_to_rgb(np.zeros((3, 4, 4), np.uint16), order="planes",
                                          out_order="pixels"), "orders"),
    ("yuv channels name", lambda: zox.yuv_to_rgb(A8, channels="GBR"), "channels"),
    ("quad shape", lambda: zox.warp(G8, quad=[(0, 0), (1, 1), (2, 2)]), "four"),
    ("matrix shape", lambda: zox.warp(G8, matrix=np.eye(2)), "3 x 3"),
    ("quad and matrix", lambda: zox.warp(G8, quad=QUAD, matrix=np.eye(3)), "exactly one"),
    ("box too big", lambda: zox.blur(G8, box=(2**31, 3)), "32 bits"),
]


def _readonly(shape):
    a = np.zeros(shape, np.uint8)
    a.flags.writeable = False
    return a


@pytest.mark.parametrize("name,call,text", TYPE_ERRORS, ids=[c[0] for c in TYPE_ERRORS])
def test_type_errors(name, call, text):
    with pytest.raises(TypeError, match=text):
        call()


@pytest.mark.parametrize("name,call,text", VALUE_ERRORS, ids=[c[0] for c in VALUE_ERRORS])
def test_value_errors(name, call, text):
    with pytest.raises(ValueError, match=text):
        call()


def test_read_only_out():
    with pytest.raises(ValueError, match="read-only"):
        zox.blur(G8, out=_readonly((12, 16)))


# Library reports: the package's call, and the same call through ctypes with a recording handler.
def _ref(name, src, dst, *args):
    return cref.call(name, cref.Img(src), cref.Img(dst), *args)


LIBRARY_ERRORS = [
    ("blur anchor", lambda: zox.blur(G8, box=(3, 3), anchor=(3, 1)),
     lambda: _ref("zoxBlur", G8, G8.copy(), 3, 3, 3, 1)),
    ("blur negative box", lambda: zox.blur(G8, box=(-1, 3), anchor=(0, 0)),
     lambda: _ref("zoxBlur", G8, G8.copy(), -1, 3, 0, 0)),
    ("decimate enlarges", lambda: zox.decimate(G8, scale=2),
     lambda: _ref("zoxDecimate", G8, np.zeros((24, 32), np.uint8), 2, 1, 2, 1, 1)),
    ("super enlarges", lambda: zox.resize(G8, scale=2, mode="super"),
     lambda: _ref("zoxResize", G8, np.zeros((24, 32), np.uint8), 2, 1, 2, 1, 3)),
    ("decimate_blur box", lambda: zox.decimate_blur(G8, scale=0.5, box=(-2, 1)),
     lambda: _ref("zoxDecimateBlur", G8, np.zeros((6, 8), np.uint8), 1, 2, 1, 2, 1, -2, 1)),
    ("concave quad", lambda: zox.warp(G8, quad=[(0, 0), (10, 0), (2, 2), (0, 10)]),
     lambda: _ref("zoxWarpPerspectiveQ", G8, G8.copy(),
                  (cref.c_double * 8)(0, 0, 10, 0, 2, 2, 0, 10), 1, 1)),
    ("degenerate matrix", lambda: zox.warp(G8, matrix=np.zeros((3, 3))),
     lambda: _ref("zoxWarpPerspective", G8, G8.copy(), (cref.c_double * 9)(*[0.0] * 9), 1, 1)),
]


@pytest.mark.parametrize("name,call,ref", LIBRARY_ERRORS, ids=[c[0] for c in LIBRARY_ERRORS])
def test_library_reports_raise_zox_error(name, call, ref):
    expected = ref()
    assert expected, "the reference call reported nothing"
    with pytest.raises(zox.Error) as info:
        call()
    e = info.value
    assert e.reports == expected
    assert (e.status, e.function, e.context, e.source, e.line) == expected[0]
    assert e.status < 0 and e.status_text == zox._zox.status_text(e.status)
    assert e.function in str(e) and str(e.line) in str(e)
    # the thread goes on: the stored status was cleared and the next call works
    zox.blur(G8, box=(3, 3))


def test_known_report_fields():
    with pytest.raises(zox.Error) as info:
        zox.blur(G8, box=(3, 3), anchor=(1, 3))
    e = info.value
    assert (e.status, e.function, e.context, e.source, e.line) == \
        (-5, "zoxBlur", "(anchorX>=nCols||anchorY>=nRows)", "zoxBlur", 388)
    assert e.status_text == "Bad argument"


def test_error_survives_pickling():
    import pickle
    with pytest.raises(zox.Error) as info:
        zox.decimate(G8, scale=2)
    back = pickle.loads(pickle.dumps(info.value))
    assert type(back) is zox.Error and back.reports == info.value.reports and str(back) == str(info.value)


def test_negative_thread_count_is_a_library_report():
    prev = zox.get_num_threads()
    with pytest.raises(zox.Error) as info:
        zox.set_num_threads(-2)
    assert info.value.status == -5
    assert zox.get_num_threads() == prev


def test_reports_in_other_threads_are_raised_there():
    # every thread gets the recording handler around its calls; the default one (which ends the process)
    # never sees a report
    seen = []

    def worker():
        try:
            zox.decimate(G8, scale=3)
        except zox.Error as e:
            seen.append(e.line)
    ts = [threading.Thread(target=worker) for _ in range(3)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    assert seen == [122, 122, 122]


def test_thread_status_is_kept_for_other_code():
    # C code on this thread left a failure stored; zox calls work regardless and leave it in place.
    cref.lib.zoxSetErrorStatus(-5)
    try:
        zox.blur(G8, box=(3, 3))
        with pytest.raises(zox.Error):
            zox.blur(G8, box=(3, 3), anchor=(9, 9))
        assert cref.lib.zoxGetErrorStatus() == -5
    finally:
        cref.lib.zoxSetErrorStatus(0)


def test_previous_handler_is_restored():
    # A handler installed by other code on this thread is back in place after a failing call.
    with cref.Recording() as r:
        with pytest.raises(zox.Error):
            zox.blur(G8, box=(3, 3), anchor=(9, 9))
        cref.lib.zoxBlur(cref.Img(G8).hdr, cref.Img(G8).hdr, 3, 3, 9, 9)
    assert [x[-1] for x in r.reports] == [388]
