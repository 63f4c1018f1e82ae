#!/usr/bin/env python3
"""Draws docs/image-model.svg, the README's picture of a zox image: the pixel rows with their padding up to
widthStep, the region of interest, the border sides around the image, the tile grid of a tiled image and
the 1-bit mask that limits what a destination may have written. Standard library only."""
import pathlib
import sys

W, H = 930, 500
CELL = 22                 # one pixel
COLS, ROWS = 16, 10       # image width and height in pixels
PAD = 3                   # padding pixels up to widthStep
X0, Y0 = 90, 120          # top-left pixel of the image
ROI = (4, 2, 8, 5)        # xOffset, yOffset, width, height
TILE = 8                  # tile size in pixels (tiled images)

out = []


def add(s):
    out.append(s)


def rect(x, y, w, h, fill, stroke="none", sw=1, extra=""):
    add(f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{fill}" stroke="{stroke}" stroke-width="{sw}" {extra}/>')


def text(x, y, s, size=13, anchor="start", weight="normal", fill="#222"):
    s = s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    add(f'<text x="{x}" y="{y}" font-family="sans-serif" font-size="{size}" text-anchor="{anchor}" '
        f'font-weight="{weight}" fill="{fill}">{s}</text>')


def line(x1, y1, x2, y2, stroke="#222", sw=1, extra=""):
    add(f'<line x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}" stroke="{stroke}" stroke-width="{sw}" {extra}/>')


add(f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" viewBox="0 0 {W} {H}">')
add('<defs><marker id="a" markerWidth="8" markerHeight="8" refX="7" refY="4" orient="auto">'
    '<path d="M0,0 L8,4 L0,8 z" fill="#222"/></marker></defs>')
rect(0, 0, W, H, "#ffffff")
text(20, 28, "A zox image: header fields and what operations do with them", 16, weight="bold")

# Border sides: what an operation reads outside the image (borderMode/borderValue per side).
b = 2 * CELL
rect(X0 - b, Y0 - b, COLS * CELL + 2 * b, ROWS * CELL + 2 * b, "#f3e6c8")
text(X0 + COLS * CELL / 2, Y0 - b + 15, "top side: borderMode[0], borderValue[0]", 11, "middle")
text(X0 + COLS * CELL / 2, Y0 + ROWS * CELL + b - 6, "bottom side: borderMode[1], borderValue[1]", 11, "middle")
add(f'<text x="{X0 - b + 15}" y="{Y0 + ROWS * CELL / 2}" font-family="sans-serif" font-size="11" '
    f'text-anchor="middle" transform="rotate(-90 {X0 - b + 15} {Y0 + ROWS * CELL / 2})">left side: borderMode[2]</text>')

# Pixels.
for r in range(ROWS):
    for c in range(COLS):
        rect(X0 + c * CELL, Y0 + r * CELL, CELL, CELL, "#cfe0f5", "#ffffff")
add(f'<text x="{X0 + COLS * CELL + b - 15}" y="{Y0 + ROWS * CELL / 2}" font-family="sans-serif" font-size="11" '
    f'text-anchor="middle" transform="rotate(90 {X0 + COLS * CELL + b - 15} {Y0 + ROWS * CELL / 2})">right side: borderMode[3]</text>')

# Tile grid (tiled images: tileWidth x tileHeight pieces through the tile callback).
for c in range(0, COLS + 1, TILE):
    line(X0 + c * CELL, Y0, X0 + c * CELL, Y0 + ROWS * CELL, "#2a7a2a", 2, 'stroke-dasharray="6,3"')
for r in range(0, ROWS + 1, TILE):
    line(X0, Y0 + r * CELL, X0 + COLS * CELL, Y0 + r * CELL, "#2a7a2a", 2, 'stroke-dasharray="6,3"')

# Region of interest.
rx, ry, rw, rh = ROI
rect(X0 + rx * CELL, Y0 + ry * CELL, rw * CELL, rh * CELL, "#f5b7a8", "#c0392b", 3, 'fill-opacity="0.75"')
text(X0 + (rx + rw / 2) * CELL, Y0 + (ry + rh / 2) * CELL + 5, "ROI", 14, "middle", "bold", "#7b1d12")

# Dimension arrows: width, height, offsets.
yy = Y0 - b - 10
line(X0, yy, X0 + COLS * CELL, yy, extra='marker-end="url(#a)"')
text(X0 + COLS * CELL / 2, yy - 5, "width (pixels)", 12, "middle")
xx = X0 + COLS * CELL + b + 12
line(xx, Y0, xx, Y0 + ROWS * CELL, extra='marker-end="url(#a)"')
text(xx + 6, Y0 + ROWS * CELL / 2, "height", 12)
# One row in memory: the row's samples, then padding up to widthStep.
my = Y0 + ROWS * CELL + b + 30
text(X0 - b, my - 8, "one row in memory (imageData + y * widthStep):", 12)
for c in range(COLS + PAD):
    pad = c >= COLS
    rect(X0 - b + c * CELL, my, CELL, CELL, "#e4e4e4" if pad else "#cfe0f5", "#888")
text(X0 - b + (COLS + PAD / 2) * CELL, my + 38, "padding", 11, "middle")
line(X0 - b, my + 50, X0 - b + (COLS + PAD) * CELL, my + 50, extra='marker-end="url(#a)"')
text(X0 - b + (COLS + PAD) * CELL / 2, my + 66, "widthStep bytes: width x channels samples, rounded up to alignment", 12,
     "middle")
line(X0, Y0 + ry * CELL + 4, X0 + rx * CELL, Y0 + ry * CELL + 4, "#7b1d12", 1, 'marker-end="url(#a)"')
text(X0 + 4, Y0 + ry * CELL - 4, "xOffset", 11, fill="#7b1d12")
line(X0 + (rx + rw) * CELL + 6, Y0, X0 + (rx + rw) * CELL + 6, Y0 + ry * CELL, "#7b1d12", 1, 'marker-end="url(#a)"')
text(X0 + (rx + rw) * CELL + 10, Y0 + ry * CELL - 12, "yOffset", 11, fill="#7b1d12")
text(X0 + 3, Y0 + 15, "(0,0)", 10)

# Right-hand notes: channels, order, alpha, mask.
nx = 640
text(nx, 110, "Pixel order (ZOX_INTERLEAVED)", 13, weight="bold")
for i, (ch, col) in enumerate([("R", "#e57373"), ("G", "#81c784"), ("B", "#64b5f6"), ("A", "#bdbdbd")]):
    rect(nx + i * 30, 120, 30, 24, col, "#555")
    text(nx + i * 30 + 15, 137, ch, 12, "middle")
text(nx + 126, 137, "... one pixel", 11)
text(nx, 162, "alphaChannel = nChannels: A is never", 11)
text(nx, 176, "processed unless it is the ROI's coi", 11)
text(nx, 204, "Plane order (ZOX_PLANAR)", 13, weight="bold")
for i, (ch, col) in enumerate([("R plane", "#e57373"), ("G plane", "#81c784"), ("B plane", "#64b5f6")]):
    rect(nx, 214 + i * 22, 150, 20, col, "#555")
    text(nx + 75, 228 + i * 22, ch + ": height x widthStep", 10, "middle")
text(nx, 298, "coi = 0: all channels; coi = c: channel c", 11)
text(nx, 326, "Mask (1U maskImage)", 13, weight="bold")
bits = "0011110000111100"
for i, bit in enumerate(bits):
    rect(nx + i * 14, 336, 14, 16, "#333" if bit == "1" else "#fff", "#555")
text(nx, 368, "set bits: destination pixels that copy,", 11)
text(nx, 382, "blur and enlargement may write", 11)
line(nx, 402, nx + 30, 402, "#2a7a2a", 2, 'stroke-dasharray="6,3"')
text(nx + 36, 406, "tiles (tileInfo): tileWidth x tileHeight", 11)
rect(nx, 416, 30, 14, "#f3e6c8")
text(nx + 36, 427, "border sides: FILL, CLAMP, MIRROR, REPEAT", 11)
add('</svg>')

target = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "docs" / "image-model.svg")
target.write_text("\n".join(out) + "\n")
print(f"wrote {target}")
