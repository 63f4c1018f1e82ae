#!/usr/bin/env bash
# Times the peer-table rows with the native library and with the 32-bit Windows DLL under Wine, alternately
# on one pinned core, and prints `row | native ms | Win32 ms | ratio` from the medians.
#   tools/peer-table-win32.sh [ROUNDS [CORE [peer_table options...]]]   (defaults: 5 rounds, core 5)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
core=${2:-5}
shift $(($# < 2 ? $# : 2))
cmake --preset native >/dev/null
cmake --build --preset native --target peer_table -j6 >/dev/null
cmake -S . -B build/win32-bench -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
  -DCMAKE_BUILD_TYPE=Release -DZOX_BUILD_TESTS=OFF -DZOX_BUILD_BENCH=ON >/dev/null 2>&1
cmake --build build/win32-bench --target peer_table -j6 >/dev/null

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
work=$(mktemp -d)
WINEPREFIX=$work/prefix
export WINEPREFIX
mkdir -p "$WINEPREFIX"
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
wineserver -p >/dev/null 2>&1
wineboot --init >/dev/null 2>&1

native=() win32=()
for ((i = 0; i < rounds; ++i)); do
  taskset -c "$core" build/native/bin/peer_table --runs 5 --no-peer --csv "$work/native$i.csv" "$@" >/dev/null
  taskset -c "$core" wine build/win32-bench/bin/peer_table.exe --runs 5 --csv "$(winepath -w "$work/win32$i.csv")" "$@" >/dev/null
  native+=("$work/native$i.csv") win32+=("$work/win32$i.csv")
done
echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), core $core, load $(cut -d' ' -f1 /proc/loadavg)"
/usr/bin/python3 tools/peer-table-win32.py --native "${native[@]}" --win32 "${win32[@]}"
