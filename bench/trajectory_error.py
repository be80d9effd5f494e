#!/usr/bin/env python3
"""3-D position error of a rebuilt trajectory against the true one.

    bench/trajectory_error.py REBUILT TRUE

Both are "X Y Z T" text. Every record of REBUILT whose time lies inside TRUE is
compared with TRUE interpolated linearly at that time; prints the count, the
median, the 95th percentile and the largest error, in the files' units."""
import bisect
import sys


def load(name):
    words = open(name).read().split()
    rows = [tuple(map(float, words[k:k + 4])) for k in range(0, len(words) - 3, 4)]
    return sorted(rows, key=lambda r: r[3])


def main():
    rebuilt, true = load(sys.argv[1]), load(sys.argv[2])
    times = [r[3] for r in true]
    errors = []
    for x, y, z, t in rebuilt:
        k = bisect.bisect_right(times, t)
        if k == 0 or k >= len(true):
            continue
        a, b = true[k - 1], true[k]
        s = (t - a[3]) / (b[3] - a[3])
        p = [a[i] + (b[i] - a[i]) * s for i in range(3)]
        errors.append(((x - p[0]) ** 2 + (y - p[1]) ** 2 + (z - p[2]) ** 2) ** 0.5)
    errors.sort()
    if not errors:
        sys.exit("no record of the rebuilt trajectory lies inside the true one")
    n = len(errors)
    print("records %d  median %.3f  p95 %.3f  max %.3f" %
          (n, errors[n // 2], errors[min(n - 1, int(0.95 * n))], errors[-1]))


if __name__ == "__main__":
    main()
