"""Runs a command, copies its standard output to a file and notes, in seconds
from the start, when the console first reached each step of the run, and when
the command ended. Usage: console_marks.py MARKS OUT -- CMD..."""
import json
import os
import subprocess
import sys
import time

STEPS = {
    "model": b"Computing mean range of paired returns",
    "spreads": b"Computing within-pair intensity variance before normalization",
    "report": b"Summary:",
}


def main():
    marks_path, out_path, dash, *command = sys.argv[1:]
    assert dash == "--" and command, __doc__
    start = time.monotonic()
    marks = {}
    tail = b""
    with open(out_path, "wb") as out:
        child = subprocess.Popen(command, stdout=subprocess.PIPE)
        while True:
            chunk = os.read(child.stdout.fileno(), 65536)
            if not chunk:
                break
            now = time.monotonic() - start
            out.write(chunk)
            seen = tail + chunk
            for step, text in STEPS.items():
                if step not in marks and text in seen:
                    marks[step] = now
            tail = seen[-256:]
        status = child.wait()
    marks["end"] = time.monotonic() - start
    marks["status"] = status
    with open(marks_path, "w") as f:
        json.dump(marks, f)
    sys.exit(status)


if __name__ == "__main__":
    main()
