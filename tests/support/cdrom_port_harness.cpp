/*
 * Plays the guest's part at the four CD-ROM ports and moves guest time forward between accesses.
 * Every port access runs the device sync first, so the controller has caught up with the cycle
 * counter before it is read or written. Code that selects another index puts 0 back before
 * returning. The collected audio lives in file-level state shared by all instances, and each
 * constructor clears it.
 */
#include "support/cdrom_port_harness.h"

#include "cdrom/cdrom.h"
#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"
#include "devices/dma/dma.h"

namespace cdrom_test {

namespace {

std::vector<uint32_t> s_audio;
int s_resets;

// A null frames pointer is the reset signal: audio collected so far is dropped and the reset
// counted, so s_audio holds only what came after it.
void tap(const uint32_t* frames, int count)
{
    if (!frames) {
        s_audio.clear();
        ++s_resets;
        return;
    }
    s_audio.insert(s_audio.end(), frames, frames + count);
}

} // namespace

PortHarness::PortHarness(const char* disc)
{
    psx_cycles_reset_for_boot();
    interrupts_init();
    i_mask = 1u << PSX_IRQ_CDROM;
    dma_init();
    cdrom_set_audio_tap(tap);
    cdrom_init(disc);
    // The volume matrix survives a reset: every harness starts from unity.
    const uint8_t unity[][3] = {{2, 2, 0x80}, {2, 3, 0x00}, {3, 2, 0x00}, {3, 1, 0x80}, {3, 3, 0x20}, {0, 0, 0}};
    // Rows are index, port, value. The 0x20 row comes after the four volumes because that write
    // applies them; the last row only selects index 0.
    for (const auto& w : unity) {
        cdrom_write(0x1F801800u, w[0]);
        if (w[0] || w[1]) cdrom_write(0x1F801800u + w[1], w[2]);
    }
    s_audio.clear();
    s_resets = 0;
}

PortHarness::~PortHarness() { cdrom_set_audio_tap(nullptr); }

std::vector<uint32_t>& PortHarness::audio() { return s_audio; }
int PortHarness::audio_resets() { return s_resets; }

uint8_t PortHarness::rd(int port)
{
    psx_devices_mmio_sync();
    return static_cast<uint8_t>(cdrom_read(0x1F801800u + static_cast<uint32_t>(port)));
}

void PortHarness::wr(int port, uint8_t v)
{
    psx_devices_mmio_sync();
    cdrom_write(0x1F801800u + static_cast<uint32_t>(port), v);
}

void PortHarness::command(uint8_t cmd, std::vector<uint8_t> params)
{
    // At index 0 port 2 takes parameters. They must all be queued before the command byte, which
    // starts execution.
    index(0);
    for (uint8_t p : params) wr(2, p);
    wr(1, cmd);
}

std::vector<uint8_t> PortHarness::response()
{
    std::vector<uint8_t> r;
    while (rd(0) & 0x20) r.push_back(rd(1));
    return r;
}

uint8_t PortHarness::flag()
{
    index(1);
    const uint8_t f = rd(3) & 7;
    index(0);
    return f;
}

void PortHarness::ack(uint8_t bits)
{
    index(1);
    wr(3, bits);
    index(0);
    i_stat &= ~(1u << PSX_IRQ_CDROM);
}

bool PortHarness::line()
{
    psx_devices_mmio_sync();
    return (i_stat >> PSX_IRQ_CDROM) & 1;
}

uint64_t PortHarness::now() const { return psx_cycle_count; }

void PortHarness::run(uint64_t cycles) { run_to(psx_cycle_count + cycles); }

void PortHarness::run_to(uint64_t cycle)
{
    while (psx_cycle_count < cycle) {
        const uint64_t gap = cycle - psx_cycle_count;
        // Charged in pieces no larger than the scheduler's horizon, as running guest code does.
        psx_advance_cycles(gap > 0x4000u ? 0x4000u : static_cast<uint32_t>(gap));
    }
}

// Steps one cycle at a time so the returned cycle is exact. A line that is already high returns
// after one cycle, so acknowledge the previous interrupt first.
uint64_t PortHarness::run_until_line(uint64_t limit)
{
    const uint64_t end = psx_cycle_count + limit;
    while (psx_cycle_count < end) {
        psx_advance_cycles(1);
        if ((i_stat >> PSX_IRQ_CDROM) & 1) return psx_cycle_count;
    }
    return 0;
}

} // namespace cdrom_test
