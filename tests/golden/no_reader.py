#!/usr/bin/env python3
"""no_reader.py COMMAND [ARG ...]: runs COMMAND with its standard output a pipe whose reader
has already gone, so that its first write fails (SIGPIPE restored to its default)."""
import os
import signal
import sys

read_end, write_end = os.pipe()
os.close(read_end)
os.dup2(write_end, 1)
os.close(write_end)
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
os.execvp(sys.argv[1], sys.argv[1:])
