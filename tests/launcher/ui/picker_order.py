#!/usr/bin/env python3
"""Reference of the built-in browser's listing: prints the names of a folder's entries in browser
order, one a line: folders first, then the files that match one of the patterns (ASCII case
ignored: "", "*" and "*.*" match all, "*x" matches names ending in x, else the whole name), each
group sorted by the ASCII-lower-cased name compared as bytes. Usage: picker_order.py FOLDER [PATTERN...]"""
import os
import sys


def lower(s):
    return bytes(c + 32 if 65 <= c <= 90 else c for c in s)


def matches(name, patterns):
    if not patterns:
        return True
    n = lower(name)
    for p in patterns:
        p = lower(p)
        if p in (b"", b"*", b"*.*"):
            return True
        if p.startswith(b"*"):
            if n.endswith(p[1:]):
                return True
        elif n == p:
            return True
    return False


folder = os.fsencode(sys.argv[1])
patterns = [os.fsencode(p) for p in sys.argv[2:]]
entries = []
for name in os.listdir(folder):
    full = os.path.join(folder, name)
    if os.path.isdir(full):
        entries.append((0, lower(name), name))
    elif os.path.exists(full) and matches(name, patterns):
        entries.append((1, lower(name), name))
for _, _, name in sorted(entries):
    sys.stdout.buffer.write(name + b"\n")
