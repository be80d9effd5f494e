"""Table of bench/mpi_scaling.sh: mpi_scaling_table.py WORK "RANKS" SET..."""
import glob
import json
import os
import re
import sys


def peak_mb(time_file):
    with open(time_file) as f:
        m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
    return int(m.group(1)) / 1024 if m else float("nan")


def lasting(path):
    """The console without progress pieces, blank pieces and the elapsed time."""
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    pieces = re.split(r"[\r\n]", text)
    return [p for p in pieces if p.strip() and not p.startswith("  ...")
            and not p.startswith("Elapsed CPU time")]


def main():
    work, ranks, sets = sys.argv[1], sys.argv[2].split(), sys.argv[3:]
    print(f"{'set':5} {'run':10} {'wall s':>7} {'pairing':>8} {'spreads':>8} {'share':>6} "
          f"{'writing':>8} {'peak MB per rank':>22} {'bytes sent':>11} {'same':>5}")
    for s in sets:
        d = os.path.join(work, s)
        expected = lasting(os.path.join(d, "single.out"))
        for tag in ["single"] + [f"mpi{n}" for n in ranks]:
            try:
                with open(os.path.join(d, f"{tag}.marks")) as f:
                    m = json.load(f)
            except OSError:
                continue
            end = m["end"]
            pairing = m.get("model", float("nan"))
            spreads = m.get("report", float("nan")) - m.get("spreads", float("nan"))
            writing = end - m.get("report", float("nan"))
            times = sorted(glob.glob(os.path.join(d, f"{tag}.rank*.time")),
                           key=lambda p: int(re.search(r"rank(\d+)", p).group(1)))
            peaks = "/".join(f"{peak_mb(t):.0f}" for t in times)
            sent = 0
            with open(os.path.join(d, f"{tag}.err"), errors="replace") as f:
                for line in f:
                    hit = re.match(r"mpi_traffic rank \d+ sent (\d+) bytes", line)
                    if hit:
                        sent += int(hit.group(1))
            same = lasting(os.path.join(d, f"{tag}.out")) == expected and m["status"] == 0
            name = "LAS_Vordix" if tag == "single" else f"{tag[3:]} rank" + ("s" if tag != "mpi1" else "")
            print(f"{s:5} {name:10} {end:7.2f} {pairing:8.2f} {spreads:8.2f} "
                  f"{100 * spreads / end:5.1f}% {writing:8.2f} {peaks:>22} "
                  f"{sent if tag != 'single' else '-':>11} {'yes' if same else 'NO':>5}")


if __name__ == "__main__":
    main()
