#!/usr/bin/env python3
"""Writes the SPU's 512-entry interpolation table (devices/spu/spu_voices.cpp) as C rows.

Entry j weighs a sample at distance d = (511 - j) / 256 from the interpolation point: a
Gaussian-shaped bell exp(-1.56 d^2.24), tapered to zero towards d = 2, with the anchors the
hardware table is known to have (entries 0-15 are -1, 248 is 4374, 255 is 4807, 256 is 4871,
511 is 22963). The two middle taps of every phase absorb the rounding so that the four taps
i, 0xFF-i, 0x100+i, 0x1FF-i sum to exactly 32640.
"""
import math


def table():
    b, p = 1.56, 2.24

    def curve(j):
        x = (511 - j) / 256.0
        v = 22963 * math.exp(-b * x ** p)
        if x > 1:
            v *= max(0.0, 1 - ((x - 1) / 0.94) ** 4)
        return v

    g = [int(round(curve(j))) for j in range(512)]
    for j in range(16):
        g[j] = -1
    g[248], g[255], g[256], g[511] = 4374, 4807, 4871, 22963
    for i in range(1, 128):
        a, c = g[511 - i], g[256 + i]
        r = 32640 - (a + c + g[255 - i] + g[i])
        g[511 - i] = a + int(round(r * a / (a + c)))
        g[256 + i] = 32640 - (g[511 - i] + g[255 - i] + g[i])
    for i in range(256):
        assert g[0xFF - i] + g[0x1FF - i] + g[0x100 + i] + g[i] == 32640
    assert all(g[j + 1] >= g[j] for j in range(16, 511))
    return g


if __name__ == "__main__":
    g = table()
    for k in range(0, 512, 16):
        print("    " + ", ".join(str(v) for v in g[k:k + 16]) + ",")
