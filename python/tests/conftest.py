"""Finds the built package: ZOX_PYTHON_DIR, else build/native/python of this checkout."""
import os
import sys

_here = os.path.dirname(os.path.abspath(__file__))
_root = os.path.dirname(os.path.dirname(_here))
_dir = os.environ.get("ZOX_PYTHON_DIR", os.path.join(_root, "build", "native", "python"))
if not os.path.isdir(os.path.join(_dir, "zox")):
    raise RuntimeError(f"the zox package is not built in {_dir} (build first, or set ZOX_PYTHON_DIR)")
sys.path.insert(0, _dir)
sys.path.insert(0, _here)
# Worker processes of the Dask tests start fresh interpreters: they find the package through the environment.
os.environ["PYTHONPATH"] = os.pathsep.join([_dir, _here] + [p for p in [os.environ.get("PYTHONPATH")] if p])
