#!/usr/bin/env python3
"""Inputs of the golden runs that the simulator does not write itself.

    golden_inputs.py cli DIR              the refusal fixture: tiny LAS files and list files
    golden_inputs.py break DIR CHANGE     breaks the survey in DIR in the named way (see CHANGES)
    golden_inputs.py later-pass SRC DIR   SRC's records plus a copy 100 s later, as DIR/real.las,
                                          with a level track above the tile as DIR/traj.txt

Every output is a pure function of the input bytes, so both builds see the same inputs.
"""
import math
import os
import struct
import sys

# LAS public header fields (offsets shared by every version).
GLOBAL_ENCODING = 6
VERSION_MINOR = 25
OFFSET_TO_DATA = 96
FORMAT = 104
RECORD_LENGTH = 105
COUNT32 = 107
SCALE = {"X": 131, "Y": 139, "Z": 147}
OFFSET = {"X": 155, "Y": 163, "Z": 171}
MAX_X, MIN_X, MAX_Y, MIN_Y, MAX_Z = 179, 187, 195, 203, 211
EVLR_START, EVLR_COUNT, COUNT64 = 235, 243, 247  # LAS 1.4
RECORD_X, RECORD_INTENSITY = 0, 12


def get(b, at, fmt):
    return struct.unpack_from("<" + fmt, b, at)[0]


def put(b, at, fmt, value):
    struct.pack_into("<" + fmt, b, at, value)


class Las:
    def __init__(self, path):
        self.path = path
        self.b = bytearray(open(path, "rb").read())

    offset = property(lambda s: get(s.b, OFFSET_TO_DATA, "I"))
    length = property(lambda s: get(s.b, RECORD_LENGTH, "H"))

    @property
    def count(self):
        if self.b[VERSION_MINOR] == 4:
            return get(self.b, COUNT64, "Q")
        return get(self.b, COUNT32, "I")

    @property
    def gps(self):  # where a record keeps its GPS time
        return 22 if self.b[FORMAT] >= 6 else 20

    def record(self, k):
        return self.offset + k * self.length

    def times(self):
        return [get(self.b, self.record(k) + self.gps, "d") for k in range(self.count)]

    def save(self):
        with open(self.path, "wb") as f:
            f.write(self.b)


def read_trajectory(path):
    with open(path) as f:
        return f.read().split("\n")


def write_lines(path, lines):
    with open(path, "w") as f:
        f.write("".join(line + "\n" for line in lines))


def trajectory_word(path, record, column, word):
    """Replaces one word of record `record` (from 1) of the trajectory."""
    lines = [l for l in read_trajectory(path) if l != ""]
    words = lines[record - 1].split()
    words[column] = word
    lines[record - 1] = " ".join(words[:4])
    write_lines(path, lines)


def rewrite_trajectory(path, keep, shift=0.0):
    """Keeps the records whose time passes keep(t), their times moved by shift."""
    out = []
    for line in read_trajectory(path):
        w = line.split()
        if len(w) < 4:
            continue
        x, y, z, t = (float(v) for v in w[:4])
        if keep(t):
            out.append("%.17g %.17g %.17g %.17g" % (x, y, z, t + shift))
    write_lines(path, out)


def half_trajectory(d):
    """Keeps the trajectory from the middle of the first pass to the middle of the second."""
    times = sorted(Las(os.path.join(d, "in.las")).times())
    gap = 1
    for k in range(1, len(times)):
        if times[k] - times[k - 1] > times[gap] - times[gap - 1]:
            gap = k
    lo, hi = times[gap // 2], times[gap + (len(times) - gap) // 2]
    path = os.path.join(d, "traj.txt")
    kept = [l for l in read_trajectory(path) if len(l.split()) >= 4 and lo <= float(l.split()[3]) <= hi]
    write_lines(path, kept)


def trajectory_hole(d):
    """Removes six seconds of trajectory around the middle return of survey_01.las."""
    times = sorted(Las(os.path.join(d, "survey_01.las")).times())
    middle = times[len(times) // 2]
    rewrite_trajectory(os.path.join(d, "traj.txt"), lambda t: abs(t - middle) > 3)


def las_change(name, change):
    def apply(d):
        las = Las(os.path.join(d, name))
        change(las)
        las.save()
    return apply


def field(at, fmt, value):
    return lambda las: put(las.b, at, fmt, value)


def mirror_x(las):
    put(las.b, SCALE["X"], "d", -get(las.b, SCALE["X"], "d"))
    for k in range(las.count):
        at = las.record(k) + RECORD_X
        put(las.b, at, "i", -get(las.b, at, "i"))


def shift_times(shift):
    def change(las):
        for k in range(las.count):
            at = las.record(k) + las.gps
            put(las.b, at, "d", get(las.b, at, "d") + shift)
    return change


def both_surveys(change):
    def apply(d):
        for name in ("survey_01.las", "survey_02.las"):
            las_change(name, change)(d)
    return apply


def keep_first_two_thirds(d):
    path = os.path.join(d, "traj.txt")
    lines = [l for l in read_trajectory(path) if l != ""]
    write_lines(path, lines[: len(lines) * 2 // 3])


def set_time(k, t):
    return lambda las: put(las.b, las.record(k) + las.gps, "d", t)


INF, NAN = math.inf, math.nan
IN = "in.las"

# Each change breaks a copy of a simulated survey in place.
CHANGES = {
    # One LAS 1.2 file, in.las, with traj.txt.
    "more-records": las_change(IN, lambda l: put(l.b, COUNT32, "I", l.count + 1)),
    "offset-past-end": las_change(IN, lambda l: put(l.b, OFFSET_TO_DATA, "I", len(l.b) + 1000)),
    "four-billion-records": las_change(IN, field(COUNT32, "I", 4000000000)),
    "record-length-0": las_change(IN, field(RECORD_LENGTH, "H", 0)),
    "x-scale-0": las_change(IN, field(SCALE["X"], "d", 0.0)),
    "y-scale-nan": las_change(IN, field(SCALE["Y"], "d", NAN)),
    "z-scale-minus-inf": las_change(IN, field(SCALE["Z"], "d", -INF)),
    "x-offset-inf": las_change(IN, field(OFFSET["X"], "d", INF)),
    "max-z-inf": las_change(IN, field(MAX_Z, "d", INF)),
    "max-x-nan": las_change(IN, field(MAX_X, "d", NAN)),
    "min-y-minus-inf": las_change(IN, field(MIN_Y, "d", -INF)),
    "min-x-inf": las_change(IN, field(MIN_X, "d", INF)),
    "gps-time-nan": las_change(IN, set_time(0, NAN)),
    "gps-time-inf": las_change(IN, set_time(7, INF)),
    "mirrored-x": las_change(IN, mirror_x),
    "trajectory-time-nan": lambda d: trajectory_word(os.path.join(d, "traj.txt"), 100, 3, "nan"),
    "trajectory-x-minus-inf": lambda d: trajectory_word(os.path.join(d, "traj.txt"), 5, 0, "-inf"),
    "trajectory-z-1e999": lambda d: trajectory_word(os.path.join(d, "traj.txt"), 2, 2, "1e999"),
    "half-trajectory": half_trajectory,
    # Two files survey_01.las, survey_02.las (LAS 1.4 for the first three).
    "records-29-bytes": las_change("survey_02.las", field(RECORD_LENGTH, "H", 29)),
    "count64-too-large": las_change(
        "survey_02.las",
        lambda l: (put(l.b, COUNT64, "Q", l.count + 100), put(l.b, EVLR_COUNT, "I", 0))),
    "evlr-inside-records": las_change(
        "survey_02.las", lambda l: put(l.b, EVLR_START, "Q", l.offset + l.count * l.length - 30)),
    "trajectory-hole": trajectory_hole,
    "encoding-adjusted": both_surveys(field(GLOBAL_ENCODING, "H", 1)),
    "adjusted-times-week-header": lambda d: (
        both_surveys(shift_times(1.5e8))(d),
        rewrite_trajectory(os.path.join(d, "traj.txt"), lambda t: True, 1.5e8)),
    "trajectory-other-time-scale": lambda d: rewrite_trajectory(
        os.path.join(d, "traj.txt"), lambda t: True, 1.5e8),
    # Three files: the last one cut short, or a trajectory that ends before its passes.
    "last-file-cut": lambda d: os.truncate(os.path.join(d, "survey_03.las"), 5000),
    "trajectory-two-thirds": keep_first_two_thirds,
}


def lasfile(fmt, length, records):
    """A LAS 1.2 file of `records` zero records; coordinates and GPS times all 0."""
    h = bytearray(227)
    h[0:4] = b"LASF"
    h[24], h[25] = 1, 2
    put(h, 94, "H", 227)
    put(h, OFFSET_TO_DATA, "I", 227)
    h[FORMAT] = fmt
    put(h, RECORD_LENGTH, "H", length)
    put(h, COUNT32, "I", records)
    for axis in "XYZ":
        put(h, SCALE[axis], "d", 0.01)
    for at in (MAX_X, MAX_Y, MAX_Z):
        put(h, at, "d", 1.0)
    return bytes(h) + bytes(records * length)


def cli_fixture(d):
    good = lasfile(1, 28, 3)
    files = {
        "good.las": good,
        "a.las": good,
        "a_NormI.las": good,
        "f0.las": lasfile(0, 20, 3),
        "short50.las": good[:50],
        "short150.las": good[:150],
        "bad.las": b"LASX" + good[4:],
        "traj.txt": b"0 0 1000 100\n100 50 1100 200\n",
        "list_good.txt": b"good.las\n",
        "list_empty.txt": b"",
        "list_blank.txt": b"  \n\t\n \r\n",
        "list_missing.txt": b"missing.las\n",
        "list_f0.txt": b"good.las\nf0.las\nmissing.las\n",
        "list_short50.txt": b"short50.las\n",
        "list_short150.txt": b"short150.las\n",
        "list_bad.txt": b"bad.las\n",
        "list_twice.txt": b"good.las a.las good.las\n",
        "list_twice_path.txt": b"good.las\n./good.las\n",
        "list_norm.txt": b"a.las\na_NormI.las\n",
        "list_65535.txt": b"x.las\n" * 65535,
        "list_65536.txt": b"x.las\n" * 65536,
    }
    for name, data in files.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)


def later_pass(src, d):
    """The records of a single-line tile twice, the copy 100 s later: two passes over the
    same ground. Any bytes after the records (extended VLRs) stay at the end."""
    orig = Las(src)
    end = orig.offset + orig.count * orig.length
    out = bytearray(orig.b[:end])
    first, last = math.inf, -math.inf
    for k in range(orig.count):
        rec = bytearray(orig.b[orig.record(k):orig.record(k) + orig.length])
        t = get(rec, orig.gps, "d")
        first, last = min(first, t), max(last, t)
        put(rec, orig.gps, "d", t + 100.0)
        out += rec
    out += orig.b[end:]
    if get(out, COUNT32, "I") != 0:
        put(out, COUNT32, "I", 2 * orig.count)
    if orig.b[VERSION_MINOR] == 4:
        put(out, COUNT64, "Q", 2 * orig.count)
        if get(out, EVLR_COUNT, "I") != 0:
            put(out, EVLR_START, "Q", get(out, EVLR_START, "Q") + orig.count * orig.length)
    with open(os.path.join(d, "real.las"), "wb") as f:
        f.write(out)
    x = (get(orig.b, MIN_X, "d") + get(orig.b, MAX_X, "d")) / 2
    y = (get(orig.b, MIN_Y, "d") + get(orig.b, MAX_Y, "d")) / 2
    z = get(orig.b, MAX_Z, "d") + 1000
    lines, k = [], 0
    while first - 10 + 0.5 * k <= last + 110:
        lines.append("%.3f %.3f %.3f %.6f" % (x + 0.01 * k, y + 0.01 * k, z + 0.001 * k,
                                              first - 10 + 0.5 * k))
        k += 1
    write_lines(os.path.join(d, "traj.txt"), lines)
    write_lines(os.path.join(d, "list.txt"), ["real.las"])


def main(argv):
    if len(argv) == 3 and argv[1] == "cli":
        cli_fixture(argv[2])
    elif len(argv) == 4 and argv[1] == "break" and argv[3] in CHANGES:
        CHANGES[argv[3]](argv[2])
    elif len(argv) == 4 and argv[1] == "later-pass":
        later_pass(argv[2], argv[3])
    else:
        sys.exit(__doc__ + "\nchanges: " + " ".join(CHANGES))


if __name__ == "__main__":
    main(sys.argv)
