#!/usr/bin/python3
"""Table of a bench/run_bench.sh run: reads the logs in WORK/SET and prints one row per set.

    bench_table.py WORK SET [SET ...]

Standard library only.  Writes WORK/SET/report.diff when the two summary blocks differ.
"""
import difflib
import os
import re
import struct
import sys

CHUNK = 1 << 20


def read(path):
    try:
        with open(path, 'rb') as f:
            return f.read().decode('latin-1')
    except OSError:
        return None


def wall(d, tag):
    text = read(os.path.join(d, tag + '.wall'))
    return float(text) if text else None


def write_rate(d):
    """Returns a second of the write step, as step_times measured it."""
    text = read(os.path.join(d, 'steps.err')) or ''
    m = re.search(r'step_times: write ([0-9.]+) s, (\d+) returns', text)
    return int(m.group(2)) / float(m.group(1)) if m and float(m.group(1)) > 0 else None


def peak_gb(d, tag):
    """Maximum resident set size from the time -v log (KiB) in GB."""
    text = read(os.path.join(d, tag + '.time')) or ''
    m = re.search(r'Maximum resident set size \(kbytes\):\s*(\d+)', text)
    return int(m.group(1)) * 1024 / 1e9 if m else None


def exit_status(d, tag):
    text = read(os.path.join(d, tag + '.rc'))
    return int(text) if text else None


def summary(d, tag):
    """Lines from 'Summary:' through 'Optimal Range Normalization Exponent:', \\r read as \\n."""
    text = read(os.path.join(d, tag + '.out'))
    if text is None:
        return None
    lines = text.replace('\r\n', '\n').replace('\r', '\n').split('\n')
    start = next((k for k, l in enumerate(lines) if l.startswith('Summary:')), None)
    if start is None:
        return None
    end = next((k for k in range(start, len(lines))
                if lines[k].startswith('Optimal Range Normalization Exponent:')), None)
    return lines[start:end + 1] if end is not None else None


def total_pairs(block):
    for line in block or []:
        if line.startswith('Total:'):
            return int(line.split()[1])
    return None


def listed(d):
    with open(os.path.join(d, 'list.txt'), encoding='latin-1') as f:
        return [l.strip() for l in f if l.strip()]


def returns(d):
    n = 0
    for name in listed(d):
        with open(os.path.join(d, name), 'rb') as f:
            head = f.read(111)
        n += struct.unpack_from('<I', head, 107)[0]
    return n


def first_difference(a, b):
    """None if the files are byte-identical, else a short description of where they differ."""
    sa, sb = os.path.getsize(a), os.path.getsize(b)
    with open(a, 'rb') as fa, open(b, 'rb') as fb:
        pos = 0
        while True:
            ca, cb = fa.read(CHUNK), fb.read(CHUNK)
            if ca != cb:
                k = next((i for i in range(min(len(ca), len(cb))) if ca[i] != cb[i]),
                         min(len(ca), len(cb)))
                pos += k
                break
            if not ca:
                return None
            pos += len(ca)
    with open(a, 'rb') as f:
        head = f.read(107)
    where = 'byte %d' % pos
    if len(head) >= 107:
        off, = struct.unpack_from('<I', head, 96)
        length, = struct.unpack_from('<H', head, 105)
        if pos >= off and length:
            where += ' (point %d, byte %d of the record)' % ((pos - off) // length, (pos - off) % length)
        else:
            where += ' (header)'
    if sa != sb:
        where += '; sizes %d and %d' % (sa, sb)
    return where


def compare_outputs(d):
    """(all identical, notes) for NAME_NormI.las beside the inputs against peer_out/."""
    notes = []
    for name in listed(d):
        out = os.path.splitext(name)[0] + '_NormI.las'
        mine, peer = os.path.join(d, out), os.path.join(d, 'peer_out', os.path.basename(out))
        missing = [p for p in (mine, peer) if not os.path.isfile(p)]
        if missing:
            notes.append('%s: missing %s' % (out, ', '.join(missing)))
            continue
        diff = first_difference(mine, peer)
        if diff:
            notes.append('%s: differs at %s' % (out, diff))
    return not notes, notes


def fmt(x, spec):
    return '-' if x is None else format(x, spec)


def rate(x):
    return '-' if x is None else '%.2f M' % (x / 1e6)


def main(argv):
    work, sets = argv[1], argv[2:]
    head = ['set', 'returns', 'pairs', 'tool s', 'peer s', 'peer/tool', 'tool GB', 'peer GB',
            'tool ret/s', 'writer ret/s', 'report same', 'outputs same']
    rows, notes = [], []
    for s in sets:
        d = os.path.join(work, s)
        n = returns(d)
        tw, pw = wall(d, 'tool'), wall(d, 'peer')
        for tag in ('tool', 'peer', 'steps'):
            rc = exit_status(d, tag)
            if rc:
                notes.append('%s: %s exited with status %d' % (s, tag, rc))
        mine, peer = summary(d, 'tool'), summary(d, 'peer')
        has_peer = os.path.exists(os.path.join(d, 'peer.out'))
        if not has_peer:
            same_report = same_out = '-'
        else:
            if mine is None or peer is None:
                same_report = 'no'
                notes.append('%s: no summary block in %s' % (
                    s, ' and '.join(t + '.out' for t, b in (('tool', mine), ('peer', peer)) if b is None)))
            elif mine == peer:
                same_report = 'yes'
                if os.path.exists(os.path.join(d, 'report.diff')):
                    os.remove(os.path.join(d, 'report.diff'))
            else:
                same_report = 'no'
                diff = list(difflib.unified_diff(mine, peer, 'tool', 'peer', lineterm='', n=0))
                with open(os.path.join(d, 'report.diff'), 'w') as f:
                    f.write('\n'.join(diff) + '\n')
                notes.append('%s: summary blocks differ:\n    ' % s + '\n    '.join(
                    repr(l) if l[:1] in '+-' and l[:3] not in ('---', '+++') else l for l in diff))
            ok, out_notes = compare_outputs(d)
            same_out = 'yes' if ok else 'no'
            notes += ['%s: %s' % (s, t) for t in out_notes]
        writer = write_rate(d)
        if writer is None:
            notes.append('%s: no write step in steps.err; no writer rate' % s)
        rows.append([s, format(n, ','), fmt(total_pairs(mine), ','), fmt(tw, '.2f'), fmt(pw, '.2f'),
                     fmt(pw / tw if pw and tw else None, '.2f'), fmt(peak_gb(d, 'tool'), '.2f'),
                     fmt(peak_gb(d, 'peer'), '.2f'), rate(n / tw if tw else None), rate(writer),
                     same_report, same_out])
    widths = [max(len(r[k]) for r in [head] + rows) for k in range(len(head))]
    line = lambda r: '| ' + ' | '.join(c.ljust(w) if k == 0 else c.rjust(w)
                                         for k, (c, w) in enumerate(zip(r, widths))) + ' |'
    print(line(head))
    print('|' + '|'.join('-' * (w + 2) for w in widths) + '|')
    for r in rows:
        print(line(r))
    print('\nwall: best of the runs, ns clock around /usr/bin/time -v; GB: its max RSS (10^9 bytes);'
          '\nwriter ret/s: returns / wall time of the write step alone (step_times).')
    if notes:
        print('\nNotes:')
        for t in notes:
            print('  ' + t)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
