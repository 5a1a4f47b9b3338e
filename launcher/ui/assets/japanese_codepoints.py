#!/usr/bin/env python3
"""Writes the code points of the launcher's Japanese font subset, one U+XXXX per line: CJK punctuation,
hiragana, katakana, full- and half-width forms and the first-level kanji of Shift JIS (rows 0x889F-0x9872)."""
import sys

points = set(range(0x3000, 0x3100)) | set(range(0x31F0, 0x3200)) | set(range(0xFF00, 0xFFF0))
for lead in range(0x88, 0x99):
    for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
        try:
            ch = bytes([lead, trail]).decode("shift_jis")
        except UnicodeDecodeError:
            continue
        if len(ch) == 1 and 0x4E00 <= ord(ch) <= 0x9FFF:
            points.add(ord(ch))
with open(sys.argv[1], "w") as f:
    for p in sorted(points):
        f.write("U+%04X\n" % p)
