#!/usr/bin/env bash
# Installs the Debian packages zox needs (only those missing): native build and tests, and with --win32
# (the default) the mingw-w64 cross compiler and Wine for the 32-bit Windows DLL. --bench adds OpenCV.
set -euo pipefail
want_win32=1 want_bench=0
for arg in "$@"; do
  case "$arg" in
    --native-only) want_win32=0 ;;
    --bench) want_bench=1 ;;
    *) echo "usage: $0 [--native-only] [--bench]" >&2; exit 2 ;;
  esac
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

packages=(cmake ninja-build g++ googletest libbenchmark-dev binutils)
# The Python package (built with the system interpreter /usr/bin/python3) and its tests.
packages+=(python3-dev python3-numpy pybind11-dev python3-pybind11 python3-pytest python3-dask python3-distributed)
[ "$want_win32" -eq 1 ] && packages+=(g++-mingw-w64-i686-posix wine wine32:i386)
[ "$want_bench" -eq 1 ] && packages+=(libopencv-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
if [ "$want_win32" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
