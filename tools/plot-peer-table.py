#!/usr/bin/env python3
"""Draws the peer table's ratios (zox time / OpenCV time, one bar per row) from its CSV files.

usage: plot-peer-table.py OUT.png CSV [CSV ...]   (one CSV per thread setting, e.g. --threads 1 and 0)
"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def read(path):
    rows = []
    with open(path, newline="") as f:
        for r in csv.DictReader(f):
            if r["ratio"]:
                rows.append((r["row"], int(r["threads"]), float(r["ratio"])))
    return rows


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out, paths = sys.argv[1], sys.argv[2:]
    series = [read(p) for p in paths]
    names = [name for name, _, _ in series[0]]
    fig, ax = plt.subplots(figsize=(9, 0.32 * len(names) + 1.5))
    height = 0.8 / len(series)
    for i, rows in enumerate(series):
        ratio = {name: r for name, _, r in rows}
        threads = rows[0][1] if rows else 1
        label = "1 thread" if threads == 1 else ("all cores" if threads == 0 else f"{threads} threads")
        ax.barh([k + i * height for k in range(len(names))], [ratio.get(n, 0) for n in names], height, label=label)
    ax.axvline(1.0, color="black", linewidth=0.8)
    ax.axvline(0.8, color="gray", linewidth=0.8, linestyle="--")
    ax.set_yticks([k + height * (len(series) - 1) / 2 for k in range(len(names))])
    ax.set_yticklabels(names, fontsize=8)
    ax.invert_yaxis()
    ax.set_xlabel("zox time / OpenCV time (lower is faster; dashed: 0.8)")
    ax.legend(loc="lower right", fontsize=8)
    fig.tight_layout()
    fig.savefig(out, dpi=90)


if __name__ == "__main__":
    main()
