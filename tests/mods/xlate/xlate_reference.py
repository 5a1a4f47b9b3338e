#!/usr/bin/env python3
"""Reference values for the translation tests, from Python alone:
  fnv <hex> <hash>      the 64-bit FNV-1a hash (start 0x14650fb0739d0383) of the bytes, for each argument
  sjis <code> <hex>     for every printable ASCII code, its full-width Shift-JIS code by the
                        shift_jis codec: the full-width form U+FF01..U+FF5E, with the written
                        exceptions (quote, apostrophe and hyphen as U+201D, U+2019 and U+2212;
                        space and # \\ ^ ` { | } ~ as the ideographic space U+3000)."""
import sys

START = 0x14650FB0739D0383
PRIME = 0x100000001B3


def fnv(data):
    h = START
    for b in data:
        h = ((h ^ b) * PRIME) & 0xFFFFFFFFFFFFFFFF
    return h


for arg in sys.argv[1:]:
    print("fnv %s %016x" % (arg, fnv(bytes.fromhex(arg))))

SPECIAL = {'"': "\u201d", "'": "\u2019", "-": "\u2212"}
BLANK = set(" #\\^`{|}~")
for c in range(0x20, 0x7F):
    ch = chr(c)
    if ch in BLANK:
        u = "\u3000"
    elif ch in SPECIAL:
        u = SPECIAL[ch]
    else:
        u = chr(c + 0xFEE0)
    print("sjis %d %s" % (c, u.encode("shift_jis").hex()))
