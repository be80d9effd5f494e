#!/usr/bin/env python3
"""Copies a LAS file (point data format 1, 3, 6 or 7) with every flight line
cut by GPS time into pieces, each piece a line of its own: a survey with many
lines in one file, for the cost of the gain fit as lines grow.

    split_lines.py IN.las OUT.las LINES [--mix]

The pieces of a line are equally long in time; PointSourceIDs 1 .. LINES in
order of time within each original line. With --mix every return takes one
of the LINES PointSourceIDs at random (seeded) instead, so that every line
meets nearly every other: the worst case for the fit's cost.
"""
import random
import struct
import sys


def main():
    src, dst, lines = sys.argv[1], sys.argv[2], int(sys.argv[3])
    mix = "--mix" in sys.argv[4:]
    draw = random.Random(1)
    data = bytearray(open(src, "rb").read())
    offset = struct.unpack_from("<I", data, 96)[0]
    fmt = data[104] & 0x3F
    length = struct.unpack_from("<H", data, 105)[0]
    count = struct.unpack_from("<I", data, 107)[0]
    if fmt >= 6 and count == 0:
        count = struct.unpack_from("<Q", data, 247)[0]
    id_at, time_at = (18, 20) if fmt < 6 else (20, 22)
    spans = {}
    for i in range(count):
        at = offset + i * length
        sid = struct.unpack_from("<H", data, at + id_at)[0]
        t = struct.unpack_from("<d", data, at + time_at)[0]
        lo, hi = spans.get(sid, (t, t))
        spans[sid] = (min(lo, t), max(hi, t))
    ids = sorted(spans)
    per = max(1, lines // len(ids))
    for i in range(count):
        at = offset + i * length
        sid = struct.unpack_from("<H", data, at + id_at)[0]
        t = struct.unpack_from("<d", data, at + time_at)[0]
        lo, hi = spans[sid]
        piece = min(per - 1, int((t - lo) / (hi - lo + 1e-9) * per))
        new = 1 + draw.randrange(lines) if mix else 1 + ids.index(sid) * per + piece
        struct.pack_into("<H", data, at + id_at, new)
    open(dst, "wb").write(data)


if __name__ == "__main__":
    main()
