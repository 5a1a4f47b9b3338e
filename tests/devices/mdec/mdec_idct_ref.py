#!/usr/bin/env python3
"""Reference vectors for the movie-decoder tests (standard library only).

A small encoder turns synthetic pictures into run-length coded macroblock streams with known
quantisation tables; two decoders written from the decoder's definition then give the
expected output:
  * a float model: dequantised coefficients through an exact-cosine inverse DCT, rounded
    once at the end (the independent reference; the fixed-point decoder must stay within a
    rounding tolerance of it);
  * an integer model of the fixed-point arithmetic (the decoder must match it bit for bit).
The script also checks its own encoder: the float decode must reproduce the source pictures.

Output (stdout), whitespace separated:
  QT <64 luma> <64 chroma>
  IDCT <64 halfwords of the guest matrix, row-major>
  CASE <name> <command word> <param words> <result> <out bytes> <float values> <tolerance>
  <param words in hex> <out bytes> <float values>
  END
"""
import math
import random
import sys


def zigzag_to_linear():
    # Standard zigzag over (row, col), stored transposed: index = 8 * col + row.
    order = []
    for s in range(15):
        cells = [(r, s - r) for r in range(8) if 0 <= s - r < 8]
        cells.sort(key=lambda rc: -rc[0] if s % 2 == 0 else rc[0])
        order.extend(8 * c + r for r, c in cells)
    return order


ZZ = zigzag_to_linear()


def a(u):
    return math.sqrt(1.0 / 8.0) if u == 0 else 0.5


COS = [[math.cos((2 * x + 1) * u * math.pi / 16.0) for x in range(8)] for u in range(8)]

# The guest's IDCT matrix: M[u][x] = 2^16 a(u) cos((2x+1) u pi / 16).
GUEST_M = [[int(round(65536.0 * a(u) * COS[u][x])) for x in range(8)] for u in range(8)]

QT_LUMA = [max(1, min(255, 2 + (k * 3) // 4)) for k in range(64)]
QT_CHROMA = [max(1, min(255, 3 + k)) for k in range(64)]


def sext(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v & (1 << (bits - 1)) else v


def wrap32(v):
    return sext(v, 32)


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


# ---------------------------------------------------------------- encoder

def fdct(block):
    """Orthonormal 2-D DCT of an 8x8 block (rows = y). Result g[v][u]."""
    g = [[0.0] * 8 for _ in range(8)]
    for v in range(8):
        for u in range(8):
            s = 0.0
            for y in range(8):
                for x in range(8):
                    s += block[y][x] * COS[u][x] * COS[v][y]
            g[v][u] = a(u) * a(v) * s
    return g


def encode_block(block, qt, qscale):
    """Run-length halfwords of one block, ending with the end code."""
    g = fdct(block)
    out = []
    dc = int(round(g[0][0] / qt[0]))
    out.append(((qscale & 63) << 10) | (clamp(dc, -511, 511) & 0x3FF))
    run = 0
    for k in range(1, 64):
        idx = ZZ[k]
        u, v = idx >> 3, idx & 7
        q = qt[k] * qscale
        val = clamp(int(round(8.0 * g[v][u] / q)), -511, 511)
        if val == 0:
            run += 1
            continue
        out.append((run << 10) | (val & 0x3FF))
        run = 0
    out.append(0xFE00)
    return out


def rgb_to_ycc(r, g, b):
    y = 0.299 * r + 0.587 * g + 0.114 * b
    return y, (b - y) / 1.772, (r - y) / 1.402


def encode_macroblock(rgb, qscale):
    """rgb[y][x] = (r, g, b) for a 16x16 picture. Returns halfwords Cr, Cb, Y1..Y4."""
    ycc = [[rgb_to_ycc(*rgb[y][x]) for x in range(16)] for y in range(16)]
    luma = [[clamp(ycc[y][x][0], -128, 127) for x in range(16)] for y in range(16)]
    cb = [[sum(ycc[2 * y + dy][2 * x + dx][1] for dy in (0, 1) for dx in (0, 1)) / 4 for x in range(8)] for y in range(8)]
    cr = [[sum(ycc[2 * y + dy][2 * x + dx][2] for dy in (0, 1) for dx in (0, 1)) / 4 for x in range(8)] for y in range(8)]
    hw = encode_block(cr, QT_CHROMA, qscale) + encode_block(cb, QT_CHROMA, qscale)
    for oy, ox in ((0, 0), (0, 8), (8, 0), (8, 8)):
        hw += encode_block([[luma[oy + y][ox + x] for x in range(8)] for y in range(8)], QT_LUMA, qscale)
    return hw


# ---------------------------------------------------------------- shared decode front end

def rbias(v):
    return 0 if v == 0 else (8 if v < 0 else -8)


class Stream:
    def __init__(self, hw):
        self.hw = hw
        self.pos = 0

    def left(self):
        return self.pos < len(self.hw)


def rle_block(st, qt):
    """Dequantised coefficients (index 8u+v), or None when the input is exhausted."""
    coef = [0] * 64
    if not st.left():
        return None
    while st.left() and st.hw[st.pos] == 0xFE00:
        st.pos += 1
    if not st.left():
        return None
    h = st.hw[st.pos]
    st.pos += 1
    qscale = h >> 10
    v = sext(h, 10)
    c = v * qt[0] * 16 + rbias(v) if qt[0] else v * 32
    coef[0] = clamp(c, -0x4000, 0x3FFF)
    k = 0
    while st.left():
        h = st.hw[st.pos]
        st.pos += 1
        if h == 0xFE00:
            break
        k += (h >> 10) + 1
        if k > 63:
            break
        q = qt[k] * qscale
        v = sext(h, 10)
        c = 2 * ((v * q) & ~7) + rbias(v) if q else v * 32
        coef[ZZ[k]] = clamp(c, -0x4000, 0x3FFF)
        if k == 63:
            break
    return coef


# ---------------------------------------------------------------- float model

def idct_float(coef):
    """out[y][x] = (1/16) sum a(u)a(v) cos cos F[v][u], F[v][u] = coef[8u + v]."""
    out = [[0.0] * 8 for _ in range(8)]
    for y in range(8):
        for x in range(8):
            s = 0.0
            for u in range(8):
                for v in range(8):
                    c = coef[8 * u + v]
                    if c:
                        s += a(u) * a(v) * COS[u][x] * COS[v][y] * c
            out[y][x] = s / 16.0
    return out


# ---------------------------------------------------------------- integer model

def int_table():
    t = [0] * 64
    for row in range(8):
        for col in range(8):
            t[8 * col + row] = GUEST_M[row][col] >> 3
    return t


def idct_int(coef, t):
    tmp = [0] * 64
    for i in range(8):
        row = coef[8 * i:8 * i + 8]
        if not any(row):
            continue
        for j in range(8):
            s = sum(t[8 * j + k] * row[k] for k in range(8))
            tmp[8 * j + i] = sext(wrap32(s + 0x4000) >> 15, 16)
    out = [0] * 64
    for m in range(8):
        row = tmp[8 * m:8 * m + 8]
        if not any(row):
            continue
        for j in range(8):
            s = wrap32(sum(t[8 * j + i] * row[i] for i in range(8)))
            out[8 * m + j] = clamp(wrap32(s * 256 + 0x400000) >> 23, -128, 127)
    return out


def sx9(v):
    return sext(v, 9)


def color_int(y, cr, cb):
    r = clamp(sx9(y + ((359 * cr + 128) >> 8)), -128, 127)
    g = clamp(sx9(y + ((((-88 * cb) & ~31) - 183 * cr + 128) >> 8)), -128, 127)
    b = clamp(sx9(y + ((454 * cb + 128) >> 8)), -128, 127)
    return r, g, b


def c5(c):
    return 31 if c >= 116 else ((c & ~3) + 132) >> 3


# ---------------------------------------------------------------- whole decodes

def decode(hw, depth, signed, bit15):
    """Returns (output bytes from the integer model, float values per output byte or pixel,
    result code, max float deviation seen)."""
    st_i = Stream(hw)
    t = int_table()
    out, flt = [], []
    result = 1
    if depth <= 1:
        while st_i.left():
            coef = rle_block(st_i, QT_LUMA)
            if coef is None:
                result = 4
                break
            iv = idct_int(coef, t)
            fv = idct_float(coef)
            for e in range(64):
                out.append((iv[e] + (0 if signed else 128)) & 0xFF)
                flt.append(clamp(int(round(fv[e // 8][e % 8])), -128, 127) + (0 if signed else 128))
        return out, flt, result
    while st_i.left():
        blocks = []
        for b in range(6):
            coef = rle_block(st_i, QT_CHROMA if b < 2 else QT_LUMA)
            if coef is None:
                result = 2 + b
                break
            blocks.append(coef)
        if len(blocks) < 6:
            break
        ib = [idct_int(c, t) for c in blocks]
        fb = [idct_float(c) for c in blocks]
        for y in range(16):
            for x in range(16):
                yb = 2 + (1 if x >= 8 else 0) + (2 if y >= 8 else 0)
                ci = 8 * (y // 2) + x // 2
                yi = ib[yb][8 * (y & 7) + (x & 7)]
                r, g, b = color_int(yi, ib[0][ci], ib[1][ci])
                yf = fb[yb][y & 7][x & 7]
                crf, cbf = fb[0][y // 2][x // 2], fb[1][y // 2][x // 2]
                rf = yf + 1.402 * crf
                gf = yf - 0.344136 * cbf - 0.714136 * crf
                bf = yf + 1.772 * cbf
                comps = (r, g, b)
                fcomps = [clamp(int(round(v)), -128, 127) for v in (rf, gf, bf)]
                if depth == 2:
                    for c, f in zip(comps, fcomps):
                        out.append((c + (0 if signed else 128)) & 0xFF)
                        flt.append(f + (0 if signed else 128))
                else:
                    px = c5(r) | (c5(g) << 5) | (c5(b) << 10)
                    if signed:
                        px ^= 0x4210
                    if bit15:
                        px |= 0x8000
                    out += [px & 0xFF, px >> 8]
                    flt += [int(round((f + 128) / 8.0)) for f in fcomps]
    return out, flt, result


def smooth_picture(rng, w, h, amp):
    """Sum of a few low-frequency waves, values within +-amp."""
    waves = [(rng.uniform(-1, 1), rng.uniform(0.05, 0.4), rng.uniform(0.05, 0.4), rng.uniform(0, 6.3)) for _ in range(3)]
    pic = []
    for y in range(h):
        row = []
        for x in range(w):
            v = sum(c * math.sin(fx * x + fy * y + ph) for c, fx, fy, ph in waves)
            row.append(amp * v / 3.0)
        pic.append(row)
    return pic


def main():
    rng = random.Random(20240611)
    cases = []

    def words_of(hw):
        if len(hw) % 2:
            hw = hw + [0xFE00]
        return [hw[i] | (hw[i + 1] << 16) for i in range(0, len(hw), 2)]

    # Monochrome: smooth pictures, one flat block, one noisy block (coefficient 63 is reached),
    # end codes before a DC word and a run that jumps past the block end.
    mono_hw = []
    mono_src = []
    for n in range(4):
        pic = smooth_picture(rng, 8, 8, 90)
        mono_src.append(pic)
        mono_hw += encode_block(pic, QT_LUMA, 1 + n)
    flat = [[40.0] * 8 for _ in range(8)]
    mono_src.append(flat)
    mono_hw += [0xFE00, 0xFE00] + encode_block(flat, QT_LUMA, 2)
    noisy = [[rng.uniform(-60, 60) for _ in range(8)] for _ in range(8)]
    noisy_hw = encode_block(noisy, QT_LUMA, 1)
    if sum((h >> 10) + 1 for h in noisy_hw[1:-1]) != 63:
        sys.exit("the noisy block must code its last coefficient")
    mono_hw += noisy_hw
    crafted = encode_block(smooth_picture(rng, 8, 8, 50), QT_LUMA, 3)
    crafted = crafted[:3] + [(62 << 10) | 5]  # run past 63 ends the block, consumed
    mono_hw += crafted + encode_block(smooth_picture(rng, 8, 8, 70), QT_LUMA, 2)

    # Self-check of the encoder and the float model: the smooth pictures come back.
    st = Stream(mono_hw)
    for n, pic in enumerate(mono_src[:5]):
        coef = rle_block(st, QT_LUMA)
        fv = idct_float(coef)
        err = max(abs(fv[y][x] - pic[y][x]) for y in range(8) for x in range(8))
        if err > 12:
            sys.exit("encoder self-check failed on block %d: error %.1f" % (n, err))

    for depth, signed, name in ((1, 0, "mono8_unsigned"), (1, 1, "mono8_signed"), (0, 0, "mono4_unsigned")):
        cmd = (1 << 29) | (depth << 27) | (signed << 26)
        cases.append((name, cmd, mono_hw, depth, signed, 0, 1))

    # Colour: three macroblocks (flat colour, smooth colour waves, noisy texture).
    mbs = []
    flat_rgb = [[(60.0, -20.0, 10.0)] * 16 for _ in range(16)]
    mbs.append(flat_rgb)
    for _ in range(2):
        pr, pg, pb = (smooth_picture(rng, 16, 16, 80) for _ in range(3))
        mbs.append([[(pr[y][x], pg[y][x], pb[y][x]) for x in range(16)] for y in range(16)])
    colour_hw = []
    for n, mb in enumerate(mbs):
        colour_hw += encode_macroblock(mb, 1 + n)
    if len(colour_hw) % 2:
        colour_hw.pop()  # the last block then ends where the input runs out
    # Self-check: each macroblock decodes back to its source picture, pixel for pixel in
    # place (a misplaced luma or chroma block shows up as a large error).
    for n, mb in enumerate(mbs):
        _, flt, _ = decode(encode_macroblock(mb, 1 + n), 2, 1, 0)
        errs = [abs(flt[3 * (16 * y + x) + c] - mb[y][x][c]) for y in range(16) for x in range(16) for c in range(3)]
        if max(errs) > 20 or sum(errs) / len(errs) > 4:
            sys.exit("encoder self-check failed on macroblock %d: max %.1f mean %.2f" % (n, max(errs), sum(errs) / len(errs)))

    for depth, signed, bit15, name in ((2, 0, 0, "rgb24_unsigned"), (2, 1, 0, "rgb24_signed"),
                                       (3, 0, 1, "rgb15_unsigned_bit15"), (3, 1, 0, "rgb15_signed")):
        cmd = (1 << 29) | (depth << 27) | (signed << 26) | (bit15 << 25)
        cases.append((name, cmd, colour_hw, depth, signed, bit15, 3 if depth == 2 else 1))

    # Input that runs out at Y2 of the second macroblock: only the first one is output.
    first = encode_macroblock(mbs[1], 2)
    second = encode_macroblock(mbs[2], 2)
    cut = 0
    blocks_seen = 0
    while blocks_seen < 3:  # keep Cr, Cb and Y1 of the second macroblock
        if second[cut] == 0xFE00:
            blocks_seen += 1
        cut += 1
    truncated = first + second[:cut]
    if len(truncated) % 2:
        truncated.append(0xFE00)  # skipped before Y2's DC, which then is missing
    cases.append(("rgb24_truncated", (1 << 29) | (2 << 27), truncated, 2, 0, 0, 3))

    print("QT", " ".join(map(str, QT_LUMA)), " ".join(map(str, QT_CHROMA)))
    print("IDCT", " ".join(str(GUEST_M[r][c]) for r in range(8) for c in range(8)))
    worst = {}
    for name, cmd, hw, depth, signed, bit15, tol in cases:
        words = words_of(hw)
        hw_even = hw + ([0xFE00] if len(hw) % 2 else [])
        out, flt, result = decode(hw_even, depth, signed, bit15)
        if depth == 3:
            comps = []
            for i in range(0, len(out), 2):
                px = (out[i] | (out[i + 1] << 8)) ^ (0x4210 if signed else 0)
                comps += [px & 31, (px >> 5) & 31, (px >> 10) & 31]
        else:
            comps = [sext(b, 8) if signed else b for b in out]
        dev = max((abs(o - f) for o, f in zip(comps, flt)), default=0)
        if dev > tol:
            sys.exit("%s: integer model deviates %d from the float model (tolerance %d)" % (name, dev, tol))
        worst[name] = dev
        cmdw = cmd | len(words)
        print("CASE", name, "%08x" % cmdw, len(words), result, len(out), len(flt), tol)
        print(" ".join("%08x" % w for w in words))
        print(" ".join(map(str, out)))
        print(" ".join(map(str, flt)))
    print("END")
    sys.stderr.write("max deviation from the float model: %s\n" % worst)


if __name__ == "__main__":
    main()
