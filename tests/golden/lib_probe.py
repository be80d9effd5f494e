#!/usr/bin/env python3
"""Calls the exported functions of one libKELDARO_LiDAR.so on fixed inputs and prints what
they return, print and write, so that two builds of the library can be compared.

    lib_probe.py LIB GROUP [FILE ...]

GROUP: sorts, names, numbers, flags, headers, check (check_las and file_access on FILEs),
update (update_header on FILEs, in place), banner.
Each call runs in a child process (several functions exit on bad input); its exit status is
printed after its output.
"""
import ctypes
import hashlib
import os
import random
import sys

lib = ctypes.CDLL(sys.argv[1])
libc = ctypes.CDLL(None)
I16 = ctypes.c_int16
for name in ("check_las", "file_access", "check_file_extension", "check_YN"):
    getattr(lib, name).restype = I16
for name in ("error_msg", "update_header", "initialize_header10", "initialize_header11",
             "initialize_header12", "l_qs", "l_quicksort", "d_qs", "d_quicksort", "l_parallel_qs",
             "l_parallel_quicksort", "d_parallel_qs", "d_parallel_quicksort",
             "check_numeric_argument", "credits", "check_DEM"):
    getattr(lib, name).restype = None


def say(text):
    os.write(1, (text + "\n").encode())


def call(label, fn):
    """Runs fn() in a child; prints the label, whatever the call printed, its result and how
    the child ended."""
    libc.fflush(None)
    say("== " + label)
    pid = os.fork()
    if pid == 0:
        try:
            result = fn()
            libc.fflush(None)
            if result is not None:
                say("-> " + str(result))
        finally:
            libc.fflush(None)
            os._exit(0)
    _, status = os.waitpid(pid, 0)
    say("exit %d" % os.waitstatus_to_exitcode(status))


def digest(*arrays):
    h = hashlib.sha256()
    for a in arrays:
        h.update(bytes(a))
    return h.hexdigest()[:16]


def sorts():
    rng = random.Random(5)
    for n in (0, 1, 2, 7, 1000, 20000):
        # Few distinct keys: the index order among equal keys shows the algorithm.
        keys = [rng.randrange(-50, 50) for _ in range(n)]
        for kind, ctype in (("l", ctypes.c_int32), ("d", ctypes.c_double)):
            for parallel in ("", "parallel_"):
                def run(kind=kind, ctype=ctype, parallel=parallel, keys=keys):
                    p = (ctype * max(n, 1))(*[(k if kind == "l" else k / 4) for k in keys])
                    ind = (ctypes.c_int32 * max(n, 1))(*range(n))
                    getattr(lib, "%s_%squicksort" % (kind, parallel))(p, n, ind)
                    head = " ".join(str(ind[i]) for i in range(min(n, 8)))
                    return "%s [%s]" % (digest(p, ind), head)
                call("%s_%squicksort n=%d" % (kind, parallel, n), run)
        # The range forms on the middle of the array only.
        if n >= 7:
            for kind, ctype in (("l", ctypes.c_int32), ("d", ctypes.c_double)):
                for fn, extra in (("qs", ()), ("parallel_qs", (2,))):
                    def run(kind=kind, ctype=ctype, fn=fn, extra=extra, keys=keys):
                        p = (ctype * n)(*[(k if kind == "l" else k * 0.5) for k in keys])
                        ind = (ctypes.c_int32 * n)(*range(n))
                        getattr(lib, "%s_%s" % (kind, fn))(p, 2, n - 3, ind, *extra)
                        return digest(p, ind)
                    call("%s_%s 2..%d" % (kind, fn, n - 3), run)


def names():
    cases = [("a.las", "las"), ("a.LAS", "las"), ("a.laz", "las"), ("las", "las"),
             (".las", "las"), ("a.las ", "las"), ("d.las/x", "las"), ("a.lasx", "las"),
             ("", "las"), ("grid.flt", "flt"), ("grid.asc", "flt"), ("x.", "")]
    for name, ext in cases:
        call("check_file_extension(%r, %r)" % (name, ext),
             lambda name=name, ext=ext: lib.check_file_extension(name.encode(), ext.encode()))


def numbers():
    for text in ("1", "0", "-5", "1.5", "-.5", ".", "-", "--5", "1.2.3", "1e3", "+5", " 5",
                 "abc", "", "10.", "5-", "0.99", "3600"):
        call("check_numeric_argument(%r)" % text,
             lambda text=text: lib.check_numeric_argument(text.encode()))


def flags():
    for text in ("Y", "N", "y", "n", "yes", "", "YY"):
        call("check_YN(%r)" % text, lambda text=text: lib.check_YN(text.encode()))
    with open("grid.hdr", "w") as f:
        f.write("ncols 1\n")
    for text in ("dem.asc", "grid.flt", "nohdr.flt", "dem.tif", "asc", ""):
        call("check_DEM(%r)" % text, lambda text=text: lib.check_DEM(text.encode()))
    for code in (0, 1, 2, 3, 4):
        call("error_msg(%d)" % code, lambda code=code: lib.error_msg(code, b"name.las"))


def headers():
    for version in ("10", "11", "12"):
        def run(version=version):
            buf = (ctypes.c_ubyte * 227)(*([0xAA] * 227))
            getattr(lib, "initialize_header" + version)(buf)
            return bytes(buf).hex()
        call("initialize_header" + version, run)


def check(files):
    for name in files:
        call("file_access(%s)" % name, lambda name=name: lib.file_access(name.encode()))
        call("check_las(%s)" % name, lambda name=name: lib.check_las(name.encode()))


def update(files):
    for name in files:
        call("update_header(%s)" % name, lambda name=name: lib.update_header(name.encode()))


def banner():
    call("credits", lambda: lib.credits())


GROUPS = {"sorts": sorts, "names": names, "numbers": numbers, "flags": flags,
          "headers": headers, "banner": banner}

if __name__ == "__main__":
    group = sys.argv[2]
    if group in GROUPS:
        GROUPS[group]()
    elif group == "check":
        check(sys.argv[3:])
    elif group == "update":
        update(sys.argv[3:])
    else:
        sys.exit(__doc__)
