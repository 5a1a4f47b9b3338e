/*
 * Boots the demo through the boot harness and gathers what the savestate tests compare. On each
 * VBLANK the frame's VRAM CRC is recorded, then the caller's hook decides whether to go on; the
 * TTY and activation flag are copied out once the harness returns. The hook and result are reached
 * through file-wide pointers, so runs cannot overlap in one process.
 */
#include "state_demo_run.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/checksum.h"
#include "core/bus/memory.h"
#include "core/sched/scheduler.h"
#include "gpu/gpu.h"
#include "support/core_bus_bios.h"
#include "support/open_bios_boot.h"


CPUState g_demo_cpu;

bool MachineDigest::operator==(const MachineDigest& o) const
{
    // spu_regs, spu and mdec take no part in equality; describe() prints them, so comparing its
    // strings is the stricter check.
    return core.cpu == o.core.cpu && core.clk == o.core.clk && core.tim == o.core.tim && core.ram == o.core.ram &&
           core.dirty == o.core.dirty && av == o.av && aux == o.aux && cd == o.cd && spad == o.spad && dma == o.dma &&
           sio == o.sio;
}

MachineDigest machine_digest(const CPUState& cpu, uint32_t pc)
{
    // The pc is replaced in a copy, so taking a digest leaves the caller's CPU state alone.
    CPUState c = cpu;
    c.pc = pc;
    MachineDigest d{};
    netplay_core_digest_parts(&c, &d.core);
    d.av = netplay_av_digest();
    d.aux = netplay_aux_digest();
    d.spu_regs = netplay_spu_regs_digest();
    d.spu = netplay_spu_digest();
    d.mdec = netplay_mdec_digest();
    d.cd = netplay_cdrom_digest();
    d.spad = netplay_spad_digest();
    d.dma = netplay_dma_digest();
    d.sio = netplay_sio_digest();
    return d;
}

std::string describe(const MachineDigest& d)
{
    // The text is 188 characters with 8 digits per value; a new field must still fit the 256
    // bytes.
    char b[256];
    std::snprintf(b, sizeof b, "spu_regs=%08x spu=%08x mdec=%08x cpu=%08x clk=%08x tim=%08x ram=%08x dirty=%08x av=%08x aux=%08x cd=%08x spad=%08x dma=%08x sio=%08x",
                  d.spu_regs, d.spu, d.mdec, d.core.cpu, d.core.clk, d.core.tim, d.core.ram, d.core.dirty, d.av, d.aux, d.cd, d.spad, d.dma, d.sio);
    return b;
}

namespace {
const std::function<bool(uint64_t)>* s_hook = nullptr;
DemoStateRun* s_run = nullptr;

void on_vblank(uint64_t frame)
{
    // Recorded before the hook runs, so the hook's vram_crc.size() already counts this frame.
    s_run->vram_crc.push_back(crc32_compute(gpu_get_vram_ptr(), GPU_VRAM_BYTES));
    if (!(*s_hook)(frame)) psx_request_return_to_lobby();
}
}  // namespace

void run_demo_with(DemoStateRun& run, const std::function<bool(uint64_t)>& hook, uint64_t cycle_limit)
{
    run = DemoStateRun{};
    // on_vblank dereferences both pointers, so they are set before the harness starts; the hook
    // must outlive the run.
    s_hook = &hook;
    s_run = &run;
    BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
    o.cycle_limit = cycle_limit;
    o.on_vblank = on_vblank;
    const BootHarnessResult r = boot_harness_run(&g_demo_cpu, o);
    run.activated = r.activated;
    run.tty = r.tty;
    s_hook = nullptr;
    s_run = nullptr;
}

std::string test_tmp_dir(const char* name)
{
    // Each folder lasts for the test process and is removed when it ends.
    static std::vector<std::unique_ptr<core_bus_test::ProcessTempDir>> dirs;
    dirs.push_back(std::make_unique<core_bus_test::ProcessTempDir>(("state_" + std::string(name)).c_str()));
    return dirs.back()->path().string();
}
