#!/usr/bin/env python3
"""Reference for the SPU reverb test: the mix of CD audio through the half-rate reverb with no
voices playing, frame by frame.

usage: spu_reverb_ref.py STATE_FILE FRAMES

STATE_FILE holds the 256 registers (u16 little-endian), the 512 KiB of sound RAM, then the CD
frames (u32: left in the low half). The reverb position starts at the work-area base (the
guest's write of the base register put it there). Prints "O" and the left and right output of
every frame, then "C" and the CRC-32 of the work area afterwards.
"""
import binascii
import struct
import sys

BASE = 0x1F801C00


def main():
    data = open(sys.argv[1], "rb").read()
    frames = int(sys.argv[2])
    regs = list(struct.unpack("<256H", data[:512]))
    ram = bytearray(data[512:512 + 0x80000])
    rest = data[512 + 0x80000:]
    cd = list(struct.unpack("<%dI" % (len(rest) // 4), rest))

    def U(addr):
        return regs[(addr - BASE) // 2]

    def V(addr):
        v = U(addr)
        return v - 0x10000 if v & 0x8000 else v

    def s16(v):
        return v - 0x10000 if v & 0x8000 else v

    def clamp(v):
        return max(-0x8000, min(0x7FFF, v))

    ctrl = U(0x1F801DAA)
    enabled = bool(ctrl & 0x80)
    st = {"cur": U(0x1F801DA2) * 8, "phase": 0, "hl": 0, "hr": 0, "ol": 0, "or": 0}

    def reverb(left, right):
        base = U(0x1F801DA2) * 8
        size = 0x80000 - base
        cur = st["cur"]

        def A(reg, d):
            return (base + ((cur - base + U(reg) * 8 - d) % size)) & 0x7FFFE

        def rd(a):
            return struct.unpack_from("<h", ram, a)[0]

        def wr(a, v):
            if enabled:
                struct.pack_into("<h", ram, a, v)

        lin = (V(0x1F801DFC) * left) >> 15
        rin = (V(0x1F801DFE) * right) >> 15
        for dst, src, x in ((0x1F801DD4, 0x1F801DE0, lin), (0x1F801DD6, 0x1F801DE2, rin),
                            (0x1F801DE4, 0x1F801DF2, lin), (0x1F801DE6, 0x1F801DF0, rin)):
            p = rd(A(dst, 2))
            s = rd(A(src, 0))
            wr(A(dst, 0), clamp(p + ((V(0x1F801DC4) * (x + ((V(0x1F801DCE) * s) >> 15) - p)) >> 15)))
        c = [rd(A(a, 0)) for a in (0x1F801DD8, 0x1F801DDC, 0x1F801DE8, 0x1F801DEC,
                                  0x1F801DDA, 0x1F801DDE, 0x1F801DEA, 0x1F801DEE)]
        lout = ((V(0x1F801DC8) * c[1]) >> 15) + ((V(0x1F801DC6) * c[0]) >> 15) + \
            ((V(0x1F801DCA) * c[2]) >> 15) + ((V(0x1F801DCC) * c[3]) >> 15)
        rout = ((V(0x1F801DC8) * c[5]) >> 15) + ((V(0x1F801DC6) * c[4]) >> 15) + \
            ((V(0x1F801DCA) * c[6]) >> 15) + ((V(0x1F801DCC) * c[7]) >> 15)
        d1 = U(0x1F801DC0) * 8
        d2 = U(0x1F801DC2) * 8
        lout = clamp(lout - ((V(0x1F801DD0) * rd(A(0x1F801DF4, d1))) >> 15))
        wr(A(0x1F801DF4, 0), lout)
        x1 = rd(A(0x1F801DF4, d1))
        rout = clamp(rout - ((V(0x1F801DD0) * rd(A(0x1F801DF6, d1))) >> 15))
        wr(A(0x1F801DF6, 0), rout)
        y1 = rd(A(0x1F801DF6, d1))
        lout = ((lout * V(0x1F801DD0)) >> 15) + x1
        lout = clamp(lout - ((V(0x1F801DD2) * rd(A(0x1F801DF8, d2))) >> 15))
        wr(A(0x1F801DF8, 0), lout)
        x2 = rd(A(0x1F801DF8, d2))
        rout = ((rout * V(0x1F801DD0)) >> 15) + y1
        rout = clamp(rout - ((V(0x1F801DD2) * rd(A(0x1F801DFA, d2))) >> 15))
        wr(A(0x1F801DFA, 0), rout)
        y2 = rd(A(0x1F801DFA, d2))
        st["ol"] = (clamp(x2 + ((V(0x1F801DD2) * lout) >> 15)) * V(0x1F801D84)) >> 15
        st["or"] = (clamp(y2 + ((V(0x1F801DD2) * rout) >> 15)) * V(0x1F801D86)) >> 15
        st["cur"] = max(base, (cur + 2) & 0x7FFFE)

    def main_level(reg):
        return s16((U(reg) << 1) & 0xFFFF)

    out = []
    for f in range(frames):
        fr = cd[f] if f < len(cd) else 0
        cl, cr = s16(fr & 0xFFFF), s16(fr >> 16)
        cvl = (V(0x1F801DB0) * cl) >> 15
        cvr = (V(0x1F801DB2) * cr) >> 15
        il = cvl if (ctrl & 5) == 5 else 0
        ir = cvr if (ctrl & 5) == 5 else 0
        if st["phase"] == 0:
            st["hl"], st["hr"] = il, ir
            rl, rr = st["ol"], st["or"]
            st["phase"] = 1
        else:
            pl, pr = st["ol"], st["or"]
            reverb(clamp((il + st["hl"]) >> 1), clamp((ir + st["hr"]) >> 1))
            rl, rr = (pl + st["ol"]) >> 1, (pr + st["or"]) >> 1
            st["phase"] = 0
        sl, sr = rl, rr
        if ctrl & 1:
            sl += cvl
            sr += cvr
        for side, lvl in ((sl, main_level(0x1F801D80)), (sr, main_level(0x1F801D82))):
            p = clamp(side) * lvl
            out.append(0x7FFF if p > 0x3FFF7FFF else p >> 15)
    print("O " + " ".join(str(v) for v in out))
    base = U(0x1F801DA2) * 8
    crc = binascii.crc32(bytes(ram[base:]))
    print("C %d" % (crc - (1 << 32) if crc >= 1 << 31 else crc))


main()
