#!/usr/bin/env bash
# Installs the Debian packages zox needs (only those missing): native build and tests, and with --win32
# (the default) the mingw-w64 cross compiler and Wine for the 32-bit Windows DLL. --bench adds OpenCV.
# Says what it checked and what it installed. Needs root (or sudo) only when something is missing.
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

packages=(cmake ninja-build g++ googletest libbenchmark-dev binutils pkgconf clang libclang-rt-14-dev)
# The zox command: PNG, JPEG and TIFF files.
packages+=(libpng-dev libjpeg62-turbo-dev libtiff-dev)
# The Python package (built with the system interpreter /usr/bin/python3) and its tests.
packages+=(python3-dev python3-numpy pybind11-dev python3-pybind11 python3-pytest python3-dask python3-distributed
  python3-pil)
[ "$want_win32" -eq 1 ] && packages+=(g++-mingw-w64-i686-posix wine wine32:i386)
[ "$want_bench" -eq 1 ] && packages+=(libopencv-dev)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
present=()
for p in "${packages[@]}"; do
  if installed "$p"; then present+=("$p"); else missing+=("$p"); fi
done
echo "setup: checked ${#packages[@]} Debian packages: ${packages[*]}"
[ "${#present[@]}" -gt 0 ] && echo "setup: already installed: ${present[*]}"
if [ "${#missing[@]}" -eq 0 ]; then
  echo "setup: nothing to install"
  exit 0
fi
echo "setup: installing: ${missing[*]}"
if [ "$want_win32" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture (for wine32)"
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
still=()
for p in "${missing[@]}"; do installed "$p" || still+=("$p"); done
if [ "${#still[@]}" -gt 0 ]; then
  echo "setup: still missing after apt-get: ${still[*]}" >&2
  exit 1
fi
echo "setup: installed: ${missing[*]}"
