#!/usr/bin/env python3
"""Reference for the SPU voice test: decodes 16-byte sound blocks and predicts what one voice
renders at pitch 1.0.

usage: spu_adpcm_ref.py BLOCKS_FILE FRAMES

The blocks play in order; a block whose flags have the end bit continues at the last block
that carried the loop-start bit. Prints "S" and the decoded sample stream (28 per block
played), then "O" and the left output of each frame for the test's set-up: attack rate 0,
level held at 0x7FFF, voice and main volume 0x3FFF, interpolation weights 4807, 22963, 4871
and -1 at phase 0.

The decoder follows the published format: a header byte holding the shift (low nibble, 13-15
act as 12) and the filter (high nibble, 5-15 act as 0), a flags byte, then 28 4-bit samples,
low nibble first, each predicted from the two previous outputs with the filter pairs
(0, 0), (60, 0), (115, -52), (98, -55), (122, -60) in 1/64 units.
"""
import sys

FILTERS = [(0, 0), (60, 0), (115, -52), (98, -55), (122, -60)]


def clamp16(v):
    return max(-32768, min(32767, v))


def decode(block, hist):
    shift = block[0] & 15
    if shift > 12:
        shift = 12
    flt = block[0] >> 4
    k0, k1 = FILTERS[flt] if flt < 5 else (0, 0)
    out = []
    h1, h2 = hist
    for i in range(28):
        byte = block[2 + i // 2]
        nib = (byte >> 4) if i % 2 else (byte & 15)
        if nib >= 8:
            nib -= 16
        base = (nib << 12) >> shift
        # Python's >> floors like the hardware's arithmetic shift
        s = clamp16(base + ((k0 * h1 + k1 * h2 + 32) >> 6))
        out.append(s)
        h2, h1 = h1, s
    return out, (h1, h2)


def main():
    data = open(sys.argv[1], "rb").read()
    frames = int(sys.argv[2])
    blocks = [data[i:i + 16] for i in range(0, len(data), 16)]
    stream, hist, b, loop = [], (0, 0), 0, 0
    while len(stream) < frames + 28:
        blk = blocks[b]
        if blk[1] & 4:
            loop = b
        s, hist = decode(blk, hist)
        stream += s
        b = loop if blk[1] & 1 else b + 1
    print("S " + " ".join(str(v) for v in stream))

    def at(i):
        return stream[i] if i >= 0 else 0

    out = []
    for f in range(frames):
        g = (4807 * at(f - 3) + 22963 * at(f - 2) + 4871 * at(f - 1) - at(f)) >> 15
        g = ((g + 32768) & 0xFFFF) - 32768  # low 16 bits, signed
        level = [0, 14336, 28672][f] if f < 3 else 0x7FFF
        voice = clamp16((g * level) >> 15)
        dry = (voice * 0x7FFE) >> 15
        out.append((clamp16(dry) * 0x7FFE) >> 15)
    print("O " + " ".join(str(v) for v in out))


main()
