#!/usr/bin/env python3
"""Reference for the flag sheet's cell scaling, written from the formula: output box rows
y0 = int(y * sy) .. max(int((y + 1) * sy), y0 + 1) clamped to the cell (columns alike, sx, sy float32),
colour = alpha-weighted mean + 0.5, alpha = plain mean * 255 + 0.5, truncated and limited to 0..255.

  flags_ref.py scale IN.rgba CELL_W CELL_H OUT_W OUT_H OUT.rgba
  flags_ref.py png16 OUT.png   (a 26 x 26 RGBA PNG with 16-bit samples, see png16)
"""
import struct
import sys
import zlib


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def scale(src, cw, ch, ow, oh):
    sx, sy = f32(cw / ow), f32(ch / oh)
    out = bytearray(ow * oh * 4)
    for y in range(oh):
        y0 = int(f32(y * sy))
        y1 = min(max(int(f32((y + 1) * sy)), y0 + 1), ch)
        if y1 <= y0:
            continue
        for x in range(ow):
            x0 = int(f32(x * sx))
            x1 = min(max(int(f32((x + 1) * sx)), x0 + 1), cw)
            asum = rs = gs = bs = 0.0
            n = 0
            for yy in range(y0, y1):
                for xx in range(x0, x1):
                    r, g, b, a = src[(yy * cw + xx) * 4:(yy * cw + xx) * 4 + 4]
                    w = a / 255.0
                    asum += w
                    rs += r * w
                    gs += g * w
                    bs += b * w
                    n += 1
            o = (y * ow + x) * 4
            if n == 0 or asum <= 0:
                continue
            lim = lambda v: max(0, min(255, int(v)))
            out[o:o + 4] = bytes([lim(rs / asum + 0.5), lim(gs / asum + 0.5), lim(bs / asum + 0.5),
                                  lim(asum / n * 255.0 + 0.5)])
    return bytes(out)


def png16(path):
    # Pixel (x, y): high bytes (x * 9, y * 9, 200, 255 when x < 13 else 0), low bytes 0x7F noise.
    rows = b""
    for y in range(26):
        row = b"\x00"
        for x in range(26):
            for hi in (x * 9, y * 9, 200, 255 if x < 13 else 0):
                row += bytes([hi, 0x7F])
        rows += row
    def chunk(t, body):
        return struct.pack(">I", len(body)) + t + body + struct.pack(">I", zlib.crc32(t + body) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 26, 26, 16, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    open(path, "wb").write(data)


def main():
    if sys.argv[1] == "scale":
        src = open(sys.argv[2], "rb").read()
        cw, ch, ow, oh = map(int, sys.argv[3:7])
        open(sys.argv[7], "wb").write(scale(src, cw, ch, ow, oh))
    elif sys.argv[1] == "png16":
        png16(sys.argv[2])


if __name__ == "__main__":
    main()
