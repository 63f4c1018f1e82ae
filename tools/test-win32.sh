#!/usr/bin/env bash
# Builds the 32-bit Windows DLL and its tests with mingw-w64 and runs them under Wine in a private,
# throw-away Wine prefix. A persistent wineserver keeps Wine's helper processes from holding ctest's pipes.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
WINEPREFIX=$(mktemp -d)
export WINEPREFIX
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
wineserver -p >/dev/null 2>&1
wineboot --init >/dev/null 2>&1
cmake --workflow --preset win32
