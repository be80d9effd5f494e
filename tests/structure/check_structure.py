#!/usr/bin/env python3
"""Checks the shape of tool/ against the stage graph that tool/CMakeLists.txt
declares with vordix_stage(<folder> [LIBRARY <name>] SOURCES ... BELOW ...):

- every include of a file of another stage library names a library that the
  including file's library lists in BELOW, and every stage library in BELOW
  is included from (the declaration is the real graph, not a wider one);
- the declared graph has no circle;
- no include circle joins files of tool/ (a .cpp and its .h are one node);
- no file of tool/ is over MAX_LINES lines.

A file belongs to the library whose SOURCES hold its .cpp, or else to its
folder's stage. tool/app holds the programs' main(): it sits above every
stage and is not checked against the graph.

    check_structure.py <source root>    exit status 0 when sound, 1 otherwise
"""
import os
import re
import sys

MAX_LINES = 450
# Include circles known to be open: each is reported as such instead of
# failing the check, and an entry whose circle is gone fails it, so that
# the list only shrinks.
KNOWN_CIRCLES = []
PROGRAMS = "app"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def cmake_calls(text, name):
    """The argument words of every call of name(...) in CMake text."""
    text = re.sub(r"#[^\n]*", "", text)
    for m in re.finditer(r"\b" + name + r"\s*\(([^)]*)\)", text):
        yield m.group(1).split()


def declared_libraries(cmake_file):
    """library -> {folder, sources, below}, from the vordix_stage calls."""
    libraries = {}
    with open(cmake_file, encoding="utf-8") as f:
        text = f.read()
    for words in cmake_calls(text, "vordix_stage"):
        if not words or words[0].startswith("$"):
            continue
        folder, section, lib = words[0], None, None
        entry = {"folder": folder, "sources": set(), "below": set()}
        for w in words[1:]:
            if w in ("LIBRARY", "SOURCES", "BELOW"):
                section = w
            elif section == "LIBRARY":
                lib = w
            elif section == "SOURCES":
                entry["sources"].add(w)
            elif section == "BELOW" and w.startswith("vordix_"):
                entry["below"].add(w)
        libraries["vordix_" + (lib or folder)] = entry
    return libraries


def tool_files(tool):
    """Paths relative to tool/ of every .cpp and .h, sorted."""
    found = []
    for root, _, names in os.walk(tool):
        for n in names:
            if n.endswith((".cpp", ".h")):
                found.append(os.path.relpath(os.path.join(root, n), tool))
    return sorted(found)


def node(path):
    return os.path.splitext(path)[0]


def library_of(path, libraries):
    folder = path.split(os.sep)[0]
    if folder == PROGRAMS:
        return PROGRAMS
    source = os.path.basename(node(path)) + ".cpp"
    for lib, entry in libraries.items():
        if entry["folder"] == folder and source in entry["sources"]:
            return lib
    lib = "vordix_" + folder
    return lib if lib in libraries else None


def circles(edges):
    """The strongly connected components of more than one node (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def check(root, known_circles=()):
    tool = os.path.join(root, "tool")
    libraries = declared_libraries(os.path.join(tool, "CMakeLists.txt"))
    problems = []
    used = {lib: set() for lib in libraries}
    node_edges = {}
    files = tool_files(tool)
    for path in files:
        with open(os.path.join(tool, path), encoding="utf-8") as f:
            text = f.read()
        lines = text.count("\n") + (0 if text.endswith("\n") or not text else 1)
        if lines > MAX_LINES:
            problems.append(f"tool/{path}: {lines} lines, over {MAX_LINES}")
        lib = library_of(path, libraries)
        if lib is None:
            problems.append(f"tool/{path}: its folder has no vordix_stage in tool/CMakeLists.txt")
        for target in INCLUDE.findall(text):
            if not os.path.isfile(os.path.join(tool, target)):
                continue
            node_edges.setdefault(node(path), set())
            if node(target) != node(path):
                node_edges[node(path)].add(node(target))
            target_lib = library_of(target, libraries)
            if lib in (None, PROGRAMS) or target_lib in (None, lib):
                continue
            if target_lib in libraries[lib]["below"]:
                used[lib].add(target_lib)
            else:
                problems.append(
                    f"tool/{path} includes {target} of {target_lib}, which {lib} does not "
                    f"declare BELOW")
    for lib, entry in sorted(libraries.items()):
        for below in sorted(entry["below"] - used[lib]):
            problems.append(f"{lib} declares {below} BELOW but none of its files includes it")
    stage_edges = {lib: {b for b in e["below"] if b in libraries} for lib, e in libraries.items()}
    for component in circles(stage_edges):
        problems.append("the declared stages form a circle: " + " -> ".join(component))
    known = [sorted(c) for c in known_circles]
    notes = []
    found = circles(node_edges)
    for component in found:
        if component in known:
            notes.append("known include circle, still open: " + ", ".join(component))
        else:
            problems.append("include circle between tool/ files: " + ", ".join(component))
    for component in known:
        if component not in found:
            problems.append("the known include circle " + ", ".join(component) +
                            " is gone: take it off KNOWN_CIRCLES")
    return problems, notes, len(files), len(libraries)


def main():
    if len(sys.argv) != 2:
        print("usage: check_structure.py <source root>", file=sys.stderr)
        return 2
    problems, notes, files, libraries = check(sys.argv[1], KNOWN_CIRCLES)
    for p in notes + problems:
        print(p)
    if problems:
        return 1
    print(f"{files} files of tool/ in {libraries} stage libraries: every include follows the "
          f"declared graph, no include circle but the known ones, no file over {MAX_LINES} lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
