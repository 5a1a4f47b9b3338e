#!/usr/bin/env python3
"""Reference model of the GTE commands, written apart from the runtime's code.

It follows the published command definitions of the console's geometry coprocessor with
this runtime's intended differences applied:
  * NCDS/NCDT/CDP depth-cue the light level (IR) before the RGBC multiply;
  * light transform / light colour always shift by 12, the colour multiply by 8;
  * only MVMVA raises MAC1-3 overflow flags, comparing the shifted result with +-2^35;
  * MVMVA matrix 3 is all zero, vector 3 is IR, translation 2 (FC) is an ordinary one;
  * RTPS/RTPT write no MAC0 (and no MAC0 flags) for the screen X/Y;
  * RTPS IR3 flag follows the unshifted sum >> 12 whatever sf and lm.
A MAC register holds the low 32 bits of its value; saturations read that register.

Writes seeded random register states per command with the expected result:
  V <command> <32 data in> <32 ctrl in> <32 data out> <32 ctrl out>   (hex words)
Standard library only.
"""
import argparse
import random

MASK32 = 0xFFFFFFFF


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def s32(v):
    v &= MASK32
    return v - 0x100000000 if v & 0x80000000 else v


def lo(w):
    return s16(w)


def hi(w):
    return s16(w >> 16)


UNR = [max(0, (0x40000 // (i + 0x100) + 1) // 2 - 0x101) for i in range(257)]


class Gte:
    """Named registers decoded from the 64 packed words."""

    def __init__(self, data, ctrl):
        d, c = data, ctrl
        self.v = [[lo(d[0]), hi(d[0]), lo(d[1])],
                  [lo(d[2]), hi(d[2]), lo(d[3])],
                  [lo(d[4]), hi(d[4]), lo(d[5])]]
        self.rgbc = d[6]
        self.otz = d[7] & 0xFFFF
        self.ir = [lo(d[8]), lo(d[9]), lo(d[10]), lo(d[11])]
        self.sxy = [[lo(d[12 + i]), hi(d[12 + i])] for i in range(3)]
        self.sz = [d[16 + i] & 0xFFFF for i in range(4)]
        self.rgb = [d[20], d[21], d[22]]
        self.mac = [s32(d[24 + i]) for i in range(4)]
        self.lzcs = d[30]

        def matrix(base):
            e = []
            for k in range(9):
                w = c[base + k // 2]
                e.append(hi(w) if k % 2 else lo(w))
            return [e[0:3], e[3:6], e[6:9]]

        self.rt = matrix(0)
        self.tr = [s32(c[5]), s32(c[6]), s32(c[7])]
        self.llm = matrix(8)
        self.bk = [s32(c[13]), s32(c[14]), s32(c[15])]
        self.lcm = matrix(16)
        self.fc = [s32(c[21]), s32(c[22]), s32(c[23])]
        self.ofx = s32(c[24])
        self.ofy = s32(c[25])
        self.h = c[26] & 0xFFFF
        self.dqa = lo(c[27])
        self.dqb = s32(c[28])
        self.zsf3 = lo(c[29])
        self.zsf4 = lo(c[30])
        self.flag = 0

    # ---- flag helpers ----
    def setf(self, bit):
        self.flag |= 1 << bit

    def lim_ir(self, i, value, lm):
        """IR1..3 from a value (1-based i); flag 25 - i."""
        low = 0 if lm else -0x8000
        if value < low:
            self.setf(25 - i)
            return low
        if value > 0x7FFF:
            self.setf(25 - i)
            return 0x7FFF
        return value

    def mac0_store(self, value):
        if value > 0x7FFFFFFF:
            self.setf(16)
        if value < -0x80000000:
            self.setf(15)
        self.mac[0] = s32(value)

    def push_rgb(self, r, g, b):
        out = []
        for i, comp in enumerate((r, g, b)):
            if comp < 0:
                comp = 0
                self.setf(21 - i)
            elif comp > 255:
                comp = 255
                self.setf(21 - i)
            out.append(comp)
        self.rgb = [self.rgb[1], self.rgb[2],
                    out[0] | (out[1] << 8) | (out[2] << 16) | (self.rgbc & 0xFF000000)]

    def color_byte(self, i):
        return (self.rgbc >> (8 * i)) & 0xFF

    # ---- steps ----
    def mac_ir_vector(self, values, lm):
        for i in range(3):
            self.mac[i + 1] = s32(values[i])
            self.ir[i + 1] = self.lim_ir(i + 1, self.mac[i + 1], lm)

    def transform_light(self, vec, lm):
        vals = [(self.llm[i][0] * vec[0] + self.llm[i][1] * vec[1] + self.llm[i][2] * vec[2]) >> 12
                for i in range(3)]
        self.mac_ir_vector(vals, lm)

    def color_light(self, lm):
        x = self.ir[1:4]
        vals = [(self.bk[i] * 4096 + self.lcm[i][0] * x[0] + self.lcm[i][1] * x[1]
                 + self.lcm[i][2] * x[2]) >> 12 for i in range(3)]
        self.mac_ir_vector(vals, lm)

    def multiply_color(self, lm):
        """MAC = IR*C >> 8, IR = MAC with values under the lm bound becoming 0."""
        prods = []
        low = 0 if lm else -0x8000
        for i in range(3):
            p = self.ir[i + 1] * self.color_byte(i)
            prods.append(p)
            self.mac[i + 1] = s32(p >> 8)
            if self.mac[i + 1] < low:
                self.setf(24 - i)
                self.ir[i + 1] = 0
            else:
                self.ir[i + 1] = self.mac[i + 1]
        return prods

    def output_color(self, lm):
        p = self.multiply_color(lm)
        self.push_rgb(p[0] >> 12, p[1] >> 12, p[2] >> 12)

    def depth_cue(self, sf, lm):
        sh = 12 if sf else 0
        for i in range(3):
            t = (self.fc[i] * 4096 - self.ir[i + 1] * 4096) >> sh
            if t < -0x8000:
                t = -0x8000
                self.setf(24 - i)
            elif t > 0x7FFF:
                t = 0x7FFF
                self.setf(24 - i)
            m = (self.ir[i + 1] * 4096 + self.ir[0] * t) >> sh
            self.mac[i + 1] = s32(m)
            self.ir[i + 1] = self.lim_ir(i + 1, self.mac[i + 1], lm)

    def rgb_from_mac(self):
        self.push_rgb(self.mac[1] >> 4, self.mac[2] >> 4, self.mac[3] >> 4)

    def divide(self):
        h, sz3 = self.h, self.sz[3]
        if h < 2 * sz3:
            z = 16 - sz3.bit_length()
            d = sz3 << z
            u = UNR[(d - 0x7FC0) >> 7] + 0x101
            d = (0x2000080 - d * u) >> 8
            d = (0x80 + d * u) >> 8
            return min(0x1FFFF, ((h << z) * d + 0x8000) >> 16)
        self.setf(17)
        return 0x1FFFF

    def perspective(self, idx, last, sf, lm):
        vec = self.v[idx]
        sums = [self.tr[i] * 4096 + self.rt[i][0] * vec[0] + self.rt[i][1] * vec[1]
                + self.rt[i][2] * vec[2] for i in range(3)]
        sh = 12 if sf else 0
        for i in range(3):
            self.mac[i + 1] = s32(sums[i] >> sh)
        self.ir[1] = self.lim_ir(1, self.mac[1], lm)
        self.ir[2] = self.lim_ir(2, self.mac[2], lm)
        low = 0 if lm else -0x8000
        self.ir[3] = max(low, min(0x7FFF, self.mac[3]))
        depth = sums[2] >> 12
        if depth < -0x8000 or depth > 0x7FFF:
            self.setf(22)
        self.sz = [self.sz[1], self.sz[2], self.sz[3], 0]
        if depth < 0:
            self.sz[3] = 0
            self.setf(18)
        elif depth > 0xFFFF:
            self.sz[3] = 0xFFFF
            self.setf(18)
        else:
            self.sz[3] = depth
        n = self.divide()
        x = self.ir[1] * n + self.ofx
        y = self.ir[2] * n + self.ofy
        sx, sy = x >> 16, y >> 16
        if sx < -0x400 or sx > 0x3FF:
            self.setf(14)
            sx = max(-0x400, min(0x3FF, sx))
        if sy < -0x400 or sy > 0x3FF:
            self.setf(13)
            sy = max(-0x400, min(0x3FF, sy))
        self.sxy = [self.sxy[1], self.sxy[2], [sx, sy]]
        if last:
            self.mac0_store(n * self.dqa + self.dqb)
            q = self.mac[0] >> 12
            if q < 0 or q > 0x1000:
                self.setf(12)
            self.ir[0] = max(0, min(0x1000, q))

    # ---- commands ----
    def run(self, cmd):
        sf = (cmd >> 19) & 1
        lm = (cmd >> 10) & 1
        sh = 12 if sf else 0
        op = cmd & 0x3F
        if op == 0x01:
            self.perspective(0, True, sf, lm)
        elif op == 0x30:
            self.perspective(0, False, sf, lm)
            self.perspective(1, False, sf, lm)
            self.perspective(2, True, sf, lm)
        elif op == 0x06:
            (x0, y0), (x1, y1), (x2, y2) = self.sxy
            self.mac0_store(x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1)
        elif op == 0x0C:
            d1, d2, d3 = self.rt[0][0], self.rt[1][1], self.rt[2][2]
            i1, i2, i3 = self.ir[1:4]
            self.mac_ir_vector([(i3 * d2 - i2 * d3) >> sh, (i1 * d3 - i3 * d1) >> sh,
                                (i2 * d1 - i1 * d2) >> sh], lm)
        elif op == 0x10:
            for i in range(3):
                self.ir[i + 1] = self.color_byte(i) << 4
            self.depth_cue(sf, lm)
            self.rgb_from_mac()
        elif op == 0x11:
            self.depth_cue(sf, lm)
            self.rgb_from_mac()
        elif op == 0x12:
            self.mvmva(cmd, sh, lm)
        elif op in (0x13, 0x16):
            for idx in ((0,) if op == 0x13 else (0, 1, 2)):
                self.transform_light(self.v[idx], lm)
                self.color_light(lm)
                self.depth_cue(sf, lm)
                self.output_color(lm)
        elif op == 0x14:
            self.color_light(lm)
            self.depth_cue(sf, lm)
            self.output_color(lm)
        elif op in (0x1B, 0x3F):
            for idx in ((0,) if op == 0x1B else (0, 1, 2)):
                self.transform_light(self.v[idx], lm)
                self.color_light(lm)
                self.output_color(lm)
        elif op == 0x1C:
            self.color_light(lm)
            self.output_color(lm)
        elif op in (0x1E, 0x20):
            for idx in ((0,) if op == 0x1E else (0, 1, 2)):
                self.transform_light(self.v[idx], lm)
                self.color_light(lm)
                self.rgb_from_mac()
        elif op == 0x28:
            self.mac_ir_vector([(self.ir[i] * self.ir[i]) >> sh for i in (1, 2, 3)], lm)
        elif op == 0x29:
            self.multiply_color(lm)
            self.depth_cue(sf, lm)
            self.rgb_from_mac()
        elif op == 0x2A:
            for _ in range(3):
                for i in range(3):
                    self.ir[i + 1] = ((self.rgb[0] >> (8 * i)) & 0xFF) << 4
                self.depth_cue(sf, lm)
                self.rgb_from_mac()
        elif op in (0x2D, 0x2E):
            if op == 0x2D:
                total = self.zsf3 * (self.sz[1] + self.sz[2] + self.sz[3])
            else:
                total = self.zsf4 * sum(self.sz)
            self.mac0_store(total)
            q = self.mac[0] >> 12
            if q < 0 or q > 0xFFFF:
                self.setf(18)
            self.otz = max(0, min(0xFFFF, q))
        elif op == 0x3D:
            self.mac_ir_vector([(self.ir[0] * self.ir[i]) >> sh for i in (1, 2, 3)], lm)
            self.rgb_from_mac()
        elif op == 0x3E:
            self.mac_ir_vector([((self.mac[i] << sh) + self.ir[0] * self.ir[i]) >> sh
                                for i in (1, 2, 3)], lm)
            self.rgb_from_mac()
        else:
            raise ValueError("no such command %#x" % op)
        if self.flag & 0x7F87E000:
            self.flag |= 0x80000000

    def mvmva(self, cmd, sh, lm):
        mx = (cmd >> 17) & 3
        vx = (cmd >> 15) & 3
        tx = (cmd >> 13) & 3
        m = [self.rt, self.llm, self.lcm, [[0, 0, 0]] * 3][mx]
        w = self.v[vx] if vx < 3 else self.ir[1:4]
        t = [self.tr, self.bk, self.fc, [0, 0, 0]][tx]
        vals = []
        for i in range(3):
            r = (t[i] * 4096 + m[i][0] * w[0] + m[i][1] * w[1] + m[i][2] * w[2]) >> sh
            if r > 0x7FFFFFFFF:
                self.setf(30 - i)
            if r < -0x800000000:
                self.setf(27 - i)
            vals.append(r)
        self.mac_ir_vector(vals, lm)

    # ---- canonical packed words ----
    def pack(self):
        def pair(a, b):
            return (a & 0xFFFF) | ((b & 0xFFFF) << 16)

        def c5(x):
            if x <= 0:
                return 0
            return min(31, x >> 7)

        d = [0] * 32
        for i in range(3):
            d[2 * i] = pair(self.v[i][0], self.v[i][1])
            d[2 * i + 1] = self.v[i][2] & 0xFFFF
        d[6] = self.rgbc
        d[7] = self.otz
        for i in range(4):
            d[8 + i] = self.ir[i] & MASK32
            d[16 + i] = self.sz[i]
            d[24 + i] = self.mac[i] & MASK32
        for i in range(3):
            d[12 + i] = pair(*self.sxy[i])
            d[20 + i] = self.rgb[i]
        d[15] = d[14]
        d[23] = 0
        d[28] = d[29] = c5(self.ir[1]) | (c5(self.ir[2]) << 5) | (c5(self.ir[3]) << 10)
        d[30] = self.lzcs
        d[31] = lzcr(self.lzcs)

        def flat(mtx):
            return [e for row in mtx for e in row]

        c = [0] * 32
        for base, mtx in ((0, self.rt), (8, self.llm), (16, self.lcm)):
            e = flat(mtx)
            for k in range(4):
                c[base + k] = pair(e[2 * k], e[2 * k + 1])
            c[base + 4] = e[8] & 0xFFFF
        for i in range(3):
            c[5 + i] = self.tr[i] & MASK32
            c[13 + i] = self.bk[i] & MASK32
            c[21 + i] = self.fc[i] & MASK32
        c[24] = self.ofx & MASK32
        c[25] = self.ofy & MASK32
        c[26] = self.h
        c[27] = self.dqa & MASK32
        c[28] = self.dqb & MASK32
        c[29] = self.zsf3 & MASK32
        c[30] = self.zsf4 & MASK32
        c[31] = self.flag
        return d, c


def lzcr(v):
    sign = (v >> 31) & 1
    n = 0
    for bit in range(31, -1, -1):
        if (v >> bit) & 1 != sign:
            break
        n += 1
    return n


COMMANDS = [0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C, 0x1E, 0x20,
            0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F]

EDGES = [0, 1, 0xFFFFFFFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFF7FFF, 0x80008000, 0x00010000,
         0x7FFFFFFF, 0x80000000, 0x1000, 0xF000, 0x0FFF0FFF]


def random_word(rng, style):
    if style == "wild":
        return rng.getrandbits(32)
    if style == "edge":
        return rng.choice(EDGES)
    return None


def pair_words(rng, span):
    return (rng.randint(-span, span) & 0xFFFF) | ((rng.randint(-span, span) & 0xFFFF) << 16)


def tame_state(rng):
    """Values in the ranges games use, so most results stay unsaturated."""
    d = [0] * 32
    c = [0] * 32
    for i in range(3):
        d[2 * i] = pair_words(rng, 0x800)
        d[2 * i + 1] = rng.randint(-0x800, 0x800) & 0xFFFF
    d[6] = rng.getrandbits(32)
    d[7] = rng.getrandbits(16)
    d[8] = rng.randint(0, 0x1000)
    for i in range(9, 12):
        d[i] = rng.randint(-0x1000, 0x1000) & MASK32
    for i in range(12, 15):
        d[i] = pair_words(rng, 0x200)
    for i in range(16, 20):
        d[i] = rng.randint(0, 0x3000)
    for i in range(20, 23):
        d[i] = rng.getrandbits(32)
    for i in range(24, 28):
        d[i] = rng.randint(-0x100000, 0x100000) & MASK32
    d[30] = rng.getrandbits(32)
    for base in (0, 8, 16):
        for k in range(4):
            c[base + k] = pair_words(rng, 0x1000)
        c[base + 4] = rng.randint(-0x1000, 0x1000) & 0xFFFF
    for i in (5, 6, 7):
        c[i] = rng.randint(-0x400, 0x400) & MASK32
    c[7] = rng.randint(0x100, 0x2000)
    for i in (13, 14, 15, 21, 22, 23):
        c[i] = rng.randint(-0x1000, 0x1000) & MASK32
    c[24] = (rng.randint(0, 320) << 16) & MASK32
    c[25] = (rng.randint(0, 240) << 16) & MASK32
    c[26] = rng.randint(0x80, 0x400)
    c[27] = rng.randint(-0x100, 0x100) & MASK32
    c[28] = rng.randint(0, 0x1000000)
    c[29] = rng.randint(0, 0x800)
    c[30] = rng.randint(0, 0x800)
    c[31] = 0
    return d, c


def random_state(rng):
    style = rng.choice(["wild", "edge", "tame", "tame"])
    if style == "tame":
        d, c = tame_state(rng)
    else:
        d = [random_word(rng, style) for _ in range(32)]
        c = [random_word(rng, style) for _ in range(32)]
    # canonical form of the inputs
    g = Gte(d, c)
    d2, c2 = g.pack()
    c2[31] = c[31] & 0x7FFFF000
    return d2, c2


def random_command(rng, op):
    return op | (rng.getrandbits(19) << 6)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=0x6E7E)
    ap.add_argument("--per-command", type=int, default=300)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    lines = ["# GTE reference vectors, seed %d" % args.seed]
    for op in COMMANDS:
        for _ in range(args.per_command):
            d, c = random_state(rng)
            cmd = random_command(rng, op)
            g = Gte(d, c)
            g.run(cmd)
            od, oc = g.pack()
            words = [cmd] + d + c + od + oc
            lines.append("V " + " ".join("%08X" % w for w in words))
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
