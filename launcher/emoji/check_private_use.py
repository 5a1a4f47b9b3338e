"""Fails when a launcher font maps a character in the range the emoji sprites draw as (U+E000-U+E3FF).

Usage: check_private_use.py STAMP FONT...  (needs Debian's python3-fonttools: run with /usr/bin/python3)
"""
import sys

from fontTools.ttLib import TTFont

LO, HI = 0xE000, 0xE3FF


def main():
    stamp, fonts = sys.argv[1], sys.argv[2:]
    bad = []
    for path in fonts:
        font = TTFont(path, fontNumber=0, lazy=True)
        used = [cp for cp in font.getBestCmap() or {} if LO <= cp <= HI]
        if used:
            bad.append("%s maps %d characters in U+%04X-U+%04X (first U+%04X)" % (path, len(used), LO, HI, used[0]))
    if bad:
        sys.stderr.write("\n".join(bad) + "\nthe launcher's emoji sprites need that range free\n")
        return 1
    with open(stamp, "w") as f:
        f.write("U+%04X-U+%04X free in %d fonts\n" % (LO, HI, len(fonts)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
