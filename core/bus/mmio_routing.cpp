// Device-register routing of the bus (0x1F801000..0x1F803FFF) and the interrupt-mask write.
#include "core/timing/cycles.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory_internal.h"
#include "core/timing/timers.h"
#include "cdrom/cdrom.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/rings.h"
#include "gpu/gpu.h"
#include "overlay/overlay.h"

using namespace psxmem;

extern "C" {
// An access first syncs the devices and is counted, then runs down a chain of address ranges to
// the register's owner, and last is passed to the debug trace. Narrow accesses are mostly turned
// into a shift and mask within the containing word. An address or width that no range takes reads
// as zero or is dropped, and usually counted as open bus. Writes to the interrupt status and mask
// both end by refreshing the CPU's view of pending interrupts; mask writes also leave a record in
// a ring.
PsxImaskTraceRecord imask_trace[PSX_IMASK_TRACE_SIZE];
uint32_t imask_trace_idx = 0;
uint64_t imask_trace_count = 0;
}

namespace {

inline bool in_range(uint32_t p, uint32_t lo, uint32_t hi) { return p >= lo && p <= hi; }

// Expansion 2 is probed by the BIOS with word and byte accesses; those are not worth counting.
inline bool openbus_counted(uint32_t p, uint32_t size) { return size == 2 || !in_range(p, 0x1F802000u, 0x1F802FFFu); }

inline uint32_t openbus_read(uint32_t p, uint32_t size)
{
    if (openbus_counted(p, size)) ++g_io_openbus_reads;
    return 0;
}

inline void openbus_write(uint32_t p, uint32_t size)
{
    if (openbus_counted(p, size)) ++g_io_openbus_writes;
}

inline void enter()
{
    // The sync comes before routing, so a register is read or written after the devices have
    // caught up.
    psx_devices_mmio_sync();
    ++g_mmio_access_count;
    // Adding the watch value avoids a branch: 0 leaves the counter alone.
    g_shadow_mmio_hits += g_shadow_mmio_watch;
}

// Lane mask and shift of a 16- or 8-bit access inside its word.
inline uint32_t lane_shift(uint32_t p, uint32_t size) { return size == 2 ? 8u * (p & 2u) : 8u * (p & 3u); }
inline uint32_t lane_mask(uint32_t size) { return size == 2 ? 0xFFFFu : size == 1 ? 0xFFu : 0xFFFFFFFFu; }

// Replaces one lane and keeps the rest: word 0x11223344, value 0xAB, shift 8 and mask 0xFF give
// 0x1122AB44.
inline uint32_t merge(uint32_t word, uint32_t value, uint32_t shift, uint32_t mask)
{
    return (word & ~(mask << shift)) | ((value & mask) << shift);
}

void ack_istat(uint32_t value, uint32_t lanes)
{
    uint32_t old = i_stat;
    // A written 0 clears a status bit and a written 1 keeps it; bits outside the lanes and from
    // bit 11 up are kept too. With old 5 and a word write of 4, the result is 4.
    i_stat = old & ((value & lanes) | ~lanes | 0xFFFFF800u);
    // Counts only a real drop of bit 0, not a repeated acknowledge.
    if ((old & 1u) && !(i_stat & 1u)) ++g_vblank_ack_count;
    psx_irq_refresh_cause_ip2();
}

uint32_t gp0_source()
{
    // Adding 0x1FFFFC under this mask steps back one word within 2 MiB: a register value of
    // 0x80001004 gives 0x1000. Any other store reports the port address itself.
    if (g_debug_last_store_pc == 0xBFC38B1Cu && debug_cpu_ptr) return (debug_cpu_ptr->gpr[4] + 0x1FFFFCu) & 0x1FFFFCu;
    return 0x1F801810u;
}

uint32_t route_read(uint32_t p, uint32_t size)
{
    const uint32_t s = lane_shift(p, size), m = lane_mask(size);
    // A halfword read at 0x1F801002 takes entry 0 shifted right by 16. Word reads use shift 0
    // whatever the low address bits are.
    if (in_range(p, 0x1F801000u, 0x1F80103Fu)) return (mem_ctrl[(p - 0x1F801000u) >> 2] >> (size == 4 ? 0 : s)) & m;
    if (in_range(p, 0x1F801040u, 0x1F80105Fu)) {
        if (size == 1) return in_range(p, 0x1F801040u, 0x1F80104Fu) ? (sio_read(p & ~3u) & 0xFFu) : openbus_read(p, size);
        return sio_read(p);
    }
    if (in_range(p, 0x1F801060u, 0x1F801063u)) return (ram_size_reg >> (size == 4 ? 0 : s)) & m;
    if (in_range(p, 0x1F801070u, 0x1F801073u)) {
        // Ticking first lets any change the serial port makes to i_stat show in the value
        // returned.
        sio_tick(0);
        return (i_stat >> (size == 4 ? 0 : s)) & m;
    }
    if (in_range(p, 0x1F801074u, 0x1F801077u)) return (i_mask >> (size == 4 ? 0 : s)) & m;
    if (in_range(p, 0x1F801080u, 0x1F8010FFu)) {
        if (size == 4) return dma_read(p);
        // The device is asked for the aligned word, then the addressed lane is cut out.
        return (dma_read(p & 0x1F8010FCu) >> s) & m;
    }
    if (in_range(p, 0x1F801100u, 0x1F80112Fu)) {
        if (size == 4) return timers_read(p);
        if (size == 2) return timers_read(p) & 0xFFFFu;
        return openbus_read(p, size);
    }
    if (in_range(p, 0x1F801800u, 0x1F801803u)) {
        if (size == 4) return cdrom_read(p);
        if (size == 1) return cdrom_read(p) & 0xFFu;
        return openbus_read(p, size);
    }
    if (size == 4 && p == 0x1F801810u) return gpu_read_gpuread();
    if (size == 4 && p == 0x1F801814u) return gpu_read_gpustat();
    if (in_range(p, 0x1F801820u, 0x1F801827u)) {
        // The mask reduces any address in the range to one of two registers: 0x1F801827 becomes
        // 0x1F801824.
        if (size == 4) return mdec_read(static_cast<int32_t>(p & 0x1F801824u));
        return (mdec_read(static_cast<int32_t>(p & 0x1F801824u)) >> s) & m;
    }
    if (in_range(p, 0x1F801C00u, 0x1F801FFFu) && size != 1) return spu_read(p);
    return openbus_read(p, size);
}

void route_write(uint32_t p, uint32_t value, uint32_t size)
{
    const uint32_t s = lane_shift(p, size), m = lane_mask(size);
    if (in_range(p, 0x1F801000u, 0x1F80103Fu)) {
        uint32_t& w = mem_ctrl[(p - 0x1F801000u) >> 2];
        w = size == 4 ? value : merge(w, value, s, m);
        return;
    }
    if (in_range(p, 0x1F801040u, 0x1F80105Fu)) {
        if (size == 1)
            sio_write(p & ~3u, value & 0xFFu);
        else
            sio_write(p, size == 2 ? (value & 0xFFFFu) : value);
        return;
    }
    if (in_range(p, 0x1F801060u, 0x1F801063u)) {
        ram_size_reg = size == 4 ? value : merge(ram_size_reg, value, s, m);
        return;
    }
    if (in_range(p, 0x1F801070u, 0x1F801073u)) {
        if (size == 4)
            ack_istat(value, 0xFFFFFFFFu);
        else
            ack_istat((value & m) << s, m << s);
        // Passing the lane mask protects the other bits: a byte write of 0xFE to 0x1F801070 clears
        // bit 0 at most.
        return;
    }
    if (in_range(p, 0x1F801074u, 0x1F801077u)) {
        if (size == 4)
            interrupt_write_mask_masked(value, 0xFFFFFFFFu, 32);
        else
            interrupt_write_mask_masked((value & m) << s, m << s, size * 8);
        return;
    }
    if (in_range(p, 0x1F801080u, 0x1F8010FFu)) {
        if (size == 4)
            dma_write(p, value);
        else
            dma_write_masked(p & 0x1F8010FCu, (value & m) << s, m << s);
        return;
    }
    if (in_range(p, 0x1F801100u, 0x1F80112Fu)) {
        if (size == 4)
            timers_write(p, value);
        else if (size == 2)
            timers_write(p, value & 0xFFFFu);
        else
            timers_write(p & 0x1F80113Cu, merge(timers_read(p & 0x1F80113Cu), value, s, m));
        return;
    }
    if (in_range(p, 0x1F801800u, 0x1F801803u)) {
        if (size == 2)
            openbus_write(p, size);
        else
            cdrom_write(p, value);
        return;
    }
    if (size == 4 && p == 0x1F801810u) {
        // Must precede the GP0 write, so the source is in place when the GPU code takes the word.
        gpu_set_gp0_source(gp0_source());
        gpu_write_gp0(value);
        return;
    }
    if (size == 4 && p == 0x1F801814u) {
        gpu_write_gp1(value);
        return;
    }
    if (in_range(p, 0x1F801820u, 0x1F801827u)) {
        const int32_t reg = static_cast<int32_t>(p & 0x1F801824u);
        if (size == 4)
            mdec_write(reg, value);
        else
            mdec_write(reg, merge(mdec_read(reg), value, s, m));
        return;
    }
    if (in_range(p, 0x1F801C00u, 0x1F801FFFu) && size != 1) {
        spu_write(p, static_cast<uint16_t>(value));
        return;
    }
    openbus_write(p, size);
}

inline uint32_t mmio_read(uint32_t p, uint32_t size)
{
    enter();
    uint32_t v = route_read(p, size);
    debug_server_trace_mmio_read(p, v, size);
    return v;
}

inline void mmio_write(uint32_t p, uint32_t value, uint32_t size)
{
    enter();
    route_write(p, value, size);
    debug_server_trace_mmio_write(p, value, size);
}

}  // namespace

extern "C" {

uint32_t mmio_read32(uint32_t p) { return mmio_read(p, 4); }
uint32_t mmio_read16(uint32_t p) { return mmio_read(p, 2); }
uint32_t mmio_read8(uint32_t p) { return mmio_read(p, 1); }
void mmio_write32(uint32_t p, uint32_t value) { mmio_write(p, value, 4); }
void mmio_write16(uint32_t p, uint32_t value) { mmio_write(p, value, 2); }
void mmio_write8(uint32_t p, uint32_t value) { mmio_write(p, value, 1); }

uint32_t memory_get_imask_bit7_set_count(void) { return imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count(void) { return imask_bit7_clear_count; }

// Gives out the live ring, not a copy. The index is the slot written next, which is the oldest
// record once the ring has wrapped. The count is the total ever recorded, clamped to 0x7FFFFFFF,
// so it can exceed the ring size. Either pointer may be null.
const PsxImaskTraceRecord* memory_get_imask_trace(int32_t* index, int32_t* count)
{
    if (index) *index = static_cast<int32_t>(imask_trace_idx);
    if (count) *count = imask_trace_count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(imask_trace_count);
    return imask_trace;
}

void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width)
{
    const uint32_t old = i_mask;
    // Takes the value's bits where mask is 1 and the old bits elsewhere, then keeps 11 bits: old
    // 0x081, value 0x400 and mask 0xFF00 give 0x481.
    uint32_t nw = (old ^ (mask & (value ^ old))) & 0x7FFu;
    // While the card code asks for a hold, a write cannot clear bit 7; the matching status bit is
    // raised too, so the interrupt is both enabled and pending.
    if ((old & 0x80u) && !(nw & 0x80u) && sio_card_should_hold_imask_bit7()) {
        nw |= 0x80u;
        if (!(i_stat & 0x80u)) i_stat |= 0x80u;
    }
    i_mask = nw;
    // Compared after the hold, so a refused clear counts as no change. Both flags are 0 or 1,
    // which lets them be added to the counters below.
    const uint8_t set7 = !(old & 0x80u) && (nw & 0x80u);
    const uint8_t clr7 = (old & 0x80u) && !(nw & 0x80u);
    PsxImaskTraceRecord& r = imask_trace[imask_trace_idx];
    r.old_mask = old;
    r.new_mask = nw;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.width = static_cast<uint8_t>(width);
    r.bit7_set = set7;
    r.bit7_cleared = clr7;
    r.in_exception = psx_get_in_exception() != 0;
    imask_trace_idx = (imask_trace_idx + 1) % PSX_IMASK_TRACE_SIZE;
    ++imask_trace_count;
    imask_bit7_set_count += set7;
    imask_bit7_clear_count += clr7;
    // Runs once i_mask holds the new value and before the refresh, which then also covers any
    // interrupt state changed here.
    sio_card_handoff_on_imask(old, nw);
    psx_irq_refresh_cause_ip2();
}

}
