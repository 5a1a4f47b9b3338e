// The SPU's reverb unit: one step per two output frames on the work area at the top of sound
// RAM. Reads happen whether or not the reverb is enabled, writes only when it is; every access
// passes the IRQ test. Each Q15 product is shifted on its own.
#include <cstring>

#include "devices/spu/spu_internal.h"

namespace spu_detail {
namespace {

// The work area of the current render call: registers do not change during one, so every
// address register's distance is reduced modulo the area size once (reverb_prepare).
struct Area {
    uint32_t base, size;
    bool enabled;
    uint32_t off[32];   // register 0x1F801DC0 + 2i x 8, modulo size
    uint32_t d1, d2;    // all-pass distances modulo size
    uint32_t rel;       // rev_cur - base of this step
};
Area s_area;
uint16_t s_prepared_regs[32];
uint16_t s_prepared_base = 0;
bool s_prepared = false;

inline int32_t V(uint32_t addr) { return static_cast<int16_t>(s.regs[reg_index(addr)]); }
inline uint32_t slot(uint32_t addr) { return (addr - 0x1F801DC0u) >> 1; }

// Work-area address of register addr's address minus d bytes (d already modulo size).
inline uint32_t A(const Area& w, uint32_t addr, uint32_t d) {
    uint32_t off = w.rel + w.off[slot(addr)];
    off = off >= d ? off - d : off + w.size - d;
    while (off >= w.size) off -= w.size;
    return (w.base + off) & 0x7FFFEu;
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

void reverb_prepare() {
    const uint16_t* regs = &s.regs[reg_index(0x1F801DC0u)];
    if (s_prepared && s_prepared_base == s.regs[kRegRevBase] && std::memcmp(s_prepared_regs, regs, sizeof s_prepared_regs) == 0) return;
    std::memcpy(s_prepared_regs, regs, sizeof s_prepared_regs);
    s_prepared_base = s.regs[kRegRevBase];
    s_prepared = true;
    Area& w = s_area;
    w.base = uint32_t{s_prepared_base} * 8u;
    w.size = PSX_SPU_RAM_BYTES - w.base;
    for (uint32_t i = 0; i < 32; ++i) w.off[i] = (uint32_t{regs[i]} * 8u) % w.size;
    w.d1 = w.off[slot(0x1F801DC0u)];
    w.d2 = w.off[slot(0x1F801DC2u)];
}

void reverb_step(int32_t left, int32_t right, int enabled) {
    Area& w = s_area;
    w.enabled = enabled != 0;
    // The position lies in the area unless the base moved up past it since the last step.
    const int64_t rel = (int64_t{s.rev_cur} - w.base) % w.size;
    w.rel = static_cast<uint32_t>(rel < 0 ? rel + w.size : rel);

    const int32_t lin = q15(V(0x1F801DFCu), left), rin = q15(V(0x1F801DFEu), right);
    reflect(w, 0x1F801DD4u, 0x1F801DE0u, lin);
    reflect(w, 0x1F801DD6u, 0x1F801DE2u, rin);
    reflect(w, 0x1F801DE4u, 0x1F801DF2u, lin);
    reflect(w, 0x1F801DE6u, 0x1F801DF0u, rin);
    int32_t lout = combs(w, 0x1F801DD8u, 0x1F801DDCu, 0x1F801DE8u, 0x1F801DECu);
    int32_t rout = combs(w, 0x1F801DDAu, 0x1F801DDEu, 0x1F801DEAu, 0x1F801DEEu);

    const uint32_t d1 = w.d1, d2 = w.d2;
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
    const uint32_t next = (s.rev_cur + 2) & 0x7FFFEu;
    s.rev_cur = next < w.base ? w.base : next;
}

} // namespace spu_detail
