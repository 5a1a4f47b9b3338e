// The SPU's reverb unit: one step per two output frames on the work area at the top of sound
// RAM. Reads happen whether or not the reverb is enabled, writes only when it is; every access
// passes the IRQ test. Each Q15 product is shifted on its own.
#include "devices/spu_internal.h"

namespace spu_detail {
namespace {

struct Area {
    uint32_t base, size, cur;
    bool enabled;
};

inline int32_t V(uint32_t addr) { return static_cast<int16_t>(s.regs[reg_index(addr)]); }
inline uint32_t U(uint32_t addr) { return s.regs[reg_index(addr)]; }

// Work-area address of register addr's address minus d bytes.
inline uint32_t A(const Area& w, uint32_t addr, uint32_t d) {
    int64_t off = int64_t{w.cur} - w.base + int64_t{U(addr)} * 8 - d;
    off %= w.size;
    if (off < 0) off += w.size;
    return (w.base + static_cast<uint32_t>(off)) & 0x7FFFEu;
}

inline int32_t rd(uint32_t a) {
    irq_test(a, a);
    return ram16(a);
}

inline void wr(const Area& w, uint32_t a, int32_t v) {
    if (!w.enabled) return;
    irq_test(a, a);
    ram16_put(a, static_cast<int16_t>(v));
}

inline int32_t q15(int32_t a, int32_t b) { return (a * b) >> 15; }

// Same-side or cross reflection into dst from input in, with the wall source src.
inline void reflect(const Area& w, uint32_t dst, uint32_t src, int32_t in) {
    const int32_t p = rd(A(w, dst, 2));
    const int32_t sv = rd(A(w, src, 0));
    const int64_t t = int64_t{in} + q15(V(0x1F801DCEu), sv) - p;
    wr(w, A(w, dst, 0), clamp16(p + static_cast<int32_t>((V(0x1F801DC4u) * t) >> 15)));
}

inline int32_t combs(const Area& w, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4) {
    const int32_t a = rd(A(w, c1, 0)), b = rd(A(w, c2, 0)), c = rd(A(w, c3, 0)), d = rd(A(w, c4, 0));
    return q15(V(0x1F801DC8u), b) + q15(V(0x1F801DC6u), a) + q15(V(0x1F801DCAu), c) + q15(V(0x1F801DCCu), d);
}

// One all-pass stage on the address register addr at distance d with coefficient k; returns
// the filtered value and leaves the re-read delayed sample in delayed.
inline int32_t allpass(const Area& w, int32_t in, uint32_t addr, uint32_t d, int32_t k, int32_t& delayed) {
    const int32_t out = clamp16(in - q15(k, rd(A(w, addr, d))));
    wr(w, A(w, addr, 0), out);
    delayed = rd(A(w, addr, d));
    return out;
}

} // namespace

void reverb_step(int32_t left, int32_t right, int enabled) {
    Area w;
    w.base = uint32_t{s.regs[kRegRevBase]} * 8u;
    w.size = PSX_SPU_RAM_BYTES - w.base;
    w.cur = s.rev_cur;
    w.enabled = enabled != 0;

    const int32_t lin = q15(V(0x1F801DFCu), left), rin = q15(V(0x1F801DFEu), right);
    reflect(w, 0x1F801DD4u, 0x1F801DE0u, lin);
    reflect(w, 0x1F801DD6u, 0x1F801DE2u, rin);
    reflect(w, 0x1F801DE4u, 0x1F801DF2u, lin);
    reflect(w, 0x1F801DE6u, 0x1F801DF0u, rin);
    int32_t lout = combs(w, 0x1F801DD8u, 0x1F801DDCu, 0x1F801DE8u, 0x1F801DECu);
    int32_t rout = combs(w, 0x1F801DDAu, 0x1F801DDEu, 0x1F801DEAu, 0x1F801DEEu);

    const uint32_t d1 = U(0x1F801DC0u) * 8u, d2 = U(0x1F801DC2u) * 8u;
    const int32_t k1 = V(0x1F801DD0u), k2 = V(0x1F801DD2u);
    int32_t x1, y1, x2, y2;
    lout = allpass(w, lout, 0x1F801DF4u, d1, k1, x1);
    rout = allpass(w, rout, 0x1F801DF6u, d1, k1, y1);
    lout = q15(lout, k1) + x1;
    lout = allpass(w, lout, 0x1F801DF8u, d2, k2, x2);
    rout = q15(rout, k1) + y1;
    rout = allpass(w, rout, 0x1F801DFAu, d2, k2, y2);

    s.rev_out_l = q15(clamp16(x2 + q15(k2, lout)), V(0x1F801D84u));
    s.rev_out_r = q15(clamp16(y2 + q15(k2, rout)), V(0x1F801D86u));
    const uint32_t next = (w.cur + 2) & 0x7FFFEu;
    s.rev_cur = next < w.base ? w.base : next;
}

} // namespace spu_detail
