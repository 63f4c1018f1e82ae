#!/usr/bin/env python3
"""Compares peer-table CSV files of the native library with those of the Win32 DLL under Wine.

  peer-table-win32.py --native a.csv b.csv ... --win32 c.csv d.csv ...

Each side's time per row is the median over its files (each file is one run of peer_table, itself a median);
prints `row | native ms | Win32 ms | ratio` and marks rows whose ratio is above the 1.25 limit.
"""
import argparse
import csv
import statistics


def load(paths):
    rows, order = {}, []
    for path in paths:
        with open(path, newline="") as f:
            for r in csv.DictReader(f):
                name = r["row"]
                if name not in rows:
                    rows[name] = []
                    order.append(name)
                rows[name].append(float(r["zox_ms"]))
    return {k: statistics.median(v) for k, v in rows.items()}, order


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--native", nargs="+", required=True)
    ap.add_argument("--win32", nargs="+", required=True)
    ap.add_argument("--limit", type=float, default=1.25)
    a = ap.parse_args()
    nat, order = load(a.native)
    win, _ = load(a.win32)
    print(f"{'row':<36} | {'native ms':>10} | {'Win32 ms':>10} | {'ratio':>6}")
    over = 0
    for name in order:
        if name not in win:
            continue
        n, w = nat[name], win[name]
        ratio = w / n
        mark = "  over" if ratio > a.limit else ""
        over += ratio > a.limit
        print(f"{name:<36} | {n:10.3f} | {w:10.3f} | {ratio:6.2f}{mark}")
    print(f"({len(a.native)} native and {len(a.win32)} Win32 runs; {over} rows above {a.limit})")


if __name__ == "__main__":
    main()
