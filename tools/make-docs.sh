#!/usr/bin/env bash
# Regenerates the README pictures in docs/ with the zox command from charts it draws itself.
# Usage: tools/make-docs.sh [path/to/zox]   (default build/native/bin/zox; build first)
set -euo pipefail
cd "$(dirname "$0")/.."
zox=${1:-build/native/bin/zox}
[ -x "$zox" ] || { echo "no zox command at $zox: build first (cmake --preset native && cmake --build --preset native)" >&2; exit 1; }
out=docs
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
z() { echo "+ zox $*"; "$zox" "$@" --quiet; }

# The test images: a composite chart (zone plate, sector star, colour bars) and a zone plate alone.
z chart --kind chart --size 256x192 "$out/chart.png"
z chart --kind zoneplate --size 200x200 "$out/zoneplate.png"

# Shrinking to 2/5 in each mode: nearest and the interpolating modes fold the zone plate's outer rings back
# (moire), super-sampling averages them away.
for m in nearest linear cubic super; do
  z decimate --scale 2/5 --mode "$m" "$out/zoneplate.png" "$out/zoneplate-$m.png"
done

# The README's first example, and an enlargement.
z resize --scale 1/2 --mode super "$out/chart.png" "$out/small.png"
z resize --scale 3/1 --mode cubic --roi 162,26,60,44 "$out/chart.png" "$out/enlarged.png"

# Box blur 7x7 with mirrored borders, and a shrink that blurs as it goes.
z blur --box 7x7 --border mirror "$out/chart.png" "$out/blur.png"
z decimate-blur --scale 1/2 --box 3x3 --mode linear "$out/chart.png" "$out/decimate-blur.png"

# Perspective warp of the chart onto a quadrangle, without and with edge antialiasing; the 4x crops of
# one slanted edge (enlarged with nearest neighbour) show the difference.
quad=32,24,240,6,224,180,8,160
z warp --quad "$quad" --mode linear "$out/chart.png" "$out/warp.png"
z warp --quad "$quad" --mode linear --antialias "$out/chart.png" "$out/warp-antialias.png"
z resize --scale 4/1 --mode nearest --roi 118,6,36,27 "$out/warp.png" "$out/warp-edge.png"
z resize --scale 4/1 --mode nearest --roi 118,6,36,27 "$out/warp-antialias.png" "$out/warp-edge-antialias.png"

# YUV to RGB: colour bars stored as Y, U and V planes stacked in one gray image, converted back.
z chart --kind bars --size 240x120 --yuv planar "$out/bars-yuv-planes.png"
z yuv2rgb --planar "$out/bars-yuv-planes.png" "$out/bars-rgb.png"

du -ch "$out"/*.png | tail -1
