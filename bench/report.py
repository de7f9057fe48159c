#!/usr/bin/env python3
"""Joins Google Benchmark JSON outputs into one table: each figure beside its peer's.

A benchmark is named "IMPL:CASE[/args...]"; IMPL is "vistrel" for our code and the peer's
name otherwise ("dcmtk", "zlib", "imagemagick", ...). Rows with the same CASE are paired.
"""
import json
import sys
from collections import OrderedDict


def rows(paths):
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "mean":
                continue
            name = b["name"]
            # a peer timed by the clock (a process) carries this suffix; its case is the same
            for suffix in ("/real_time", "/manual_time"):
                if name.endswith(suffix):
                    name = name[: -len(suffix)]
            impl, _, case = name.partition(":")
            if not case:
                impl, case = "vistrel", name
            yield impl, case, b


def figure(b):
    for key in ("bytes_per_second", "items_per_second"):
        if key in b:
            return b[key], key.replace("_per_second", "/s"), True
    unit = b.get("time_unit", "ns")
    return b["real_time"], unit, False


def human(v):
    for unit, div in (("G", 1e9), ("M", 1e6), ("k", 1e3)):
        if abs(v) >= div:
            return f"{v / div:.2f}{unit}"
    return f"{v:.2f}"


def main():
    table = OrderedDict()
    for impl, case, b in rows(sys.argv[1:]):
        table.setdefault(case, OrderedDict())[impl] = b
    print(f"{'case':58} {'vistrel':>14} {'peer':>24} {'ratio':>7}")
    for case, impls in table.items():
        ours = impls.get("vistrel")
        peers = [(k, v) for k, v in impls.items() if k != "vistrel"] or [(None, None)]
        for peer_name, peer in peers:
            ov = figure(ours) if ours else None
            pv = figure(peer) if peer else None
            o = f"{human(ov[0])} {ov[1]}" if ov else "-"
            p = f"{peer_name} {human(pv[0])} {pv[1]}" if pv else "-"
            ratio = "-"
            if ov and pv and pv[0] and ov[1] == pv[1]:
                # higher is better for rates, lower for times: ratio > 1 means we are faster
                ratio = f"{(ov[0] / pv[0]) if ov[2] else (pv[0] / ov[0]):.2f}"
            print(f"{case[:58]:58} {o:>14} {p:>24} {ratio:>7}")


if __name__ == "__main__":
    main()
