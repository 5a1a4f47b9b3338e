#!/usr/bin/env python3
"""Emoji scan cases: each text is written as pieces of code points, the expected emoji sequences
marked; the byte offsets and lengths come from Python's own UTF-8 encoder.
Prints one line per case: HEX_OF_TEXT then START:LENGTH for every sequence a scan from 0 finds."""

ZWJ, VS16, KEYCAP, CANCEL = "\u200d", "\ufe0f", "\u20e3", "\U000E007F"
RI = lambda c: chr(0x1F1E6 + ord(c) - ord("A"))
TAGS = "".join(chr(0xE0000 + ord(c)) for c in "gbsct")
E = lambda s: ("E", s)  # an emoji sequence
T = lambda s: ("T", s)  # plain text

CASES = [
    [T("a"), E("\u2764" + VS16)],
    [T("a\u2764b")],
    [E("1" + VS16 + KEYCAP)],
    [E("1" + KEYCAP), T("x")],
    [T("1 # *")],
    [E("#" + KEYCAP), E("*" + VS16 + KEYCAP)],
    [E(RI("I") + RI("T"))],
    [E(RI("I") + RI("T")), E(RI("F"))],
    [E(RI("Z"))],
    [E("\U0001F44D\U0001F3FD")],
    [E("\U0001F3FD"), E("\U0001F3FD")],
    [E("\U0001F468" + ZWJ + "\U0001F469" + ZWJ + "\U0001F467")],
    [E("\U0001F468"), T(ZWJ)],
    [E("\U0001F468"), T(ZWJ + "x")],
    [E("\U0001F3F3" + VS16 + ZWJ + "\U0001F308")],
    [E("\U0001F3F4" + TAGS + CANCEL), T("!")],
    [E("\U0001F3F4"), T(TAGS)],
    [E("\U0001F3F4"), T(TAGS + "x")],
    [T("\u00a9 "), E("\u00a9" + VS16)],
    [E("\u231a"), T(" "), E("\u231b" + VS16)],
    [E("\u270c" + VS16 + "\U0001F3FB")],
    [T("\u270c"), E("\U0001F3FB")],
    [T("\u2b05"), T(" "), E("\u2b05" + VS16)],
    [T("\u26a2 "), E("\u26a2" + VS16), E("\u26a1")],
    [E("\U0001F600"), E("\U0001F600" + VS16)],
    [T("\u00e9t\u00e9 "), E("\U0001F44B\U0001F3FF" + ZWJ + "\u2642" + VS16)],
]

# Invalid bytes mixed in: skipped one at a time, never matched, never read past the end.
RAW = [
    (b"\xff\xfe", []),
    (b"\xf0\x9f\x98", []),
    (b"\x80\xe2\x9d\xa4\xef\xb8\x8f\xc3", [(1, 6)]),
    (b"\xf0\x9f\x87\xae\xf0\x9f\x87", [(0, 4)]),
]


def main():
    for case in CASES:
        text, spans = b"", []
        for kind, s in case:
            b = s.encode("utf-8")
            if kind == "E":
                spans.append((len(text), len(b)))
            text += b
        print(text.hex(), " ".join("%d:%d" % sp for sp in spans))
    for raw, spans in RAW:
        print(raw.hex(), " ".join("%d:%d" % sp for sp in spans))


if __name__ == "__main__":
    main()
