#!/usr/bin/env python3
"""Writes the demo's data file and, with a second argument, the placeholder of its XA stream
(DEMO_XA_SECTORS zero sectors that psx_mkdisc turns into audio sectors). The data file: a 16-byte header ("DEMO", version 1, width 64, height 64,
little-endian words), then a 64x64 texture of 15-bit pixels drawn here: a checkerboard of
colour gradients with a ring. No pixel is 0, which the GPU would treat as transparent."""
import os
import struct
import sys

W = H = 64
DEMO_XA_SECTORS = 160  # ten sectors of channel 0: about a second of sound


def pixel(x, y):
    r = 8 + (x * 23) // 63
    g = 8 + (y * 23) // 63
    b = 31 if ((x // 8) + (y // 8)) % 2 == 0 else 12
    dx, dy = x - 31.5, y - 31.5
    if 18 * 18 <= dx * dx + dy * dy <= 24 * 24:
        r, g, b = 31, 31, 8
    return r | (g << 5) | (b << 10)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: make_demo_data.py OUT [XA_PLACEHOLDER]")
    data = struct.pack("<4I", 0x4F4D4544, 1, W, H)
    data += b"".join(struct.pack("<H", pixel(x, y)) for y in range(H) for x in range(W))
    with open(sys.argv[1] + ".tmp", "wb") as f:
        f.write(data)
    os.replace(sys.argv[1] + ".tmp", sys.argv[1])
    if len(sys.argv) == 3:
        with open(sys.argv[2] + ".tmp", "wb") as f:
            f.write(bytes(2048 * DEMO_XA_SECTORS))
        os.replace(sys.argv[2] + ".tmp", sys.argv[2])


if __name__ == "__main__":
    main()
