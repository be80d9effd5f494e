#!/usr/bin/env python3
"""The structure check on small trees: a sound one passes, and each kind of
fault it exists for is reported."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_structure  # noqa: E402

# Two stages: high uses low. Each case changes files of this tree (None
# removes one) and names a piece of the problem the check must report.
SOUND = {
    "tool/CMakeLists.txt": "vordix_stage(low SOURCES a.cpp c.cpp BELOW)\n"
                           "vordix_stage(high SOURCES b.cpp\n  BELOW vordix_low)  # a comment\n",
    "tool/low/a.h": "#include <vector>\n",
    "tool/low/a.cpp": '#include "low/a.h"\n#include "low/c.h"\n',
    "tool/low/c.h": "",
    "tool/low/c.cpp": '#include "low/c.h"\n',
    "tool/high/b.h": '#include "low/a.h"\n',
    "tool/high/b.cpp": '#include "high/b.h"\n',
    "tool/app/main.cpp": '#include "high/b.h"\n#include "low/c.h"\n',
}

CASES = [
    ("upward include", {"tool/low/c.cpp": '#include "high/b.h"\n'},
     "tool/low/c.cpp includes high/b.h of vordix_high, which vordix_low does not declare BELOW"),
    ("declared but not included", {"tool/high/b.h": ""},
     "vordix_high declares vordix_low BELOW but none of its files includes it"),
    ("circle through a header", {"tool/low/c.h": '#include "low/a.h"\n'},
     "include circle between tool/ files: low/a, low/c"),
    ("circle through a .cpp", {"tool/low/c.cpp": '#include "low/c.h"\n#include "low/a.h"\n'},
     "include circle between tool/ files: low/a, low/c"),
    ("long file", {"tool/low/c.cpp": "\n" * 451}, "tool/low/c.cpp: 451 lines, over 450"),
    ("folder without a stage", {"tool/extra/d.h": ""}, "tool/extra/d.h: its folder has no"),
    ("stages in a circle",
     {"tool/CMakeLists.txt": "vordix_stage(low SOURCES a.cpp c.cpp BELOW vordix_high)\n"
                             "vordix_stage(high SOURCES b.cpp BELOW vordix_low)\n",
      "tool/low/c.cpp": '#include "high/b.h"\n'},
     "the declared stages form a circle: vordix_high -> vordix_low"),
    ("second library of a folder",
     {"tool/CMakeLists.txt": SOUND["tool/CMakeLists.txt"] +
      "vordix_stage(low LIBRARY low_extra SOURCES e.cpp BELOW vordix_low)\n",
      "tool/low/e.cpp": '#include "low/c.h"\n', "tool/low/a.cpp": '#include "low/e.h"\n',
      "tool/low/e.h": ""},
     "tool/low/a.cpp includes low/e.h of vordix_low_extra, which vordix_low does not declare"),
]


def write(root, files):
    for path, text in files.items():
        if text is None:
            continue
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def problems(files, known=()):
    with tempfile.TemporaryDirectory() as root:
        write(root, files)
        found, notes, _, _ = check_structure.check(root, known)
        return found, notes


def main():
    failures = []
    found, _ = problems(SOUND)
    if found:
        failures.append(f"sound tree: {found}")
    for name, change, expected in CASES:
        found, _ = problems({**SOUND, **change})
        if not any(expected in p for p in found):
            failures.append(f"{name}: expected '{expected}' among {found}")
    # A known circle is a note while open and a fault once gone.
    circle = {**SOUND, "tool/low/c.h": '#include "low/a.h"\n'}
    found, notes = problems(circle, [["low/c", "low/a"]])
    if found or not notes:
        failures.append(f"known open circle: problems {found}, notes {notes}")
    found, _ = problems(SOUND, [["low/c", "low/a"]])
    if not any("is gone" in p for p in found):
        failures.append(f"known circle gone: {found}")
    for f in failures:
        print("FAIL", f)
    print(f"{len(CASES) + 3} cases, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
