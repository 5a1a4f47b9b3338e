// The demo booted from its disc with per-VBLANK hooks for the savestate tests: every frame's
// VRAM CRC, and the state digests of the machine (with the CPU's pc replaced) on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/psx_abi.h"
#include "state/state.h"

struct MachineDigest {
    CoreDigestParts core;
    uint32_t av, aux, cd, spad, dma, sio, spu_regs, spu, mdec;
    bool operator==(const MachineDigest& o) const;
};
MachineDigest machine_digest(const CPUState& cpu, uint32_t pc);
std::string describe(const MachineDigest& d);

struct DemoStateRun {
    std::vector<uint32_t> vram_crc;  // one per VBLANK, in order
    std::string tty;
    bool activated = false;
};

extern CPUState g_demo_cpu;
constexpr uint32_t kDemoBios = 0x0B105EEDu;  // the checksum the tests configure
constexpr uint32_t kDemoEntry = 0x80010000u;   // the entry pc the tests configure
// Boots the demo; on_vblank(frame) returns false to stop the run.
// The frames recorded so far are in run.vram_crc while the hook runs.
void run_demo_with(DemoStateRun& run, const std::function<bool(uint64_t frame)>& on_vblank,
                   uint64_t cycle_limit = 3'000'000'000ull);
std::string test_tmp_dir(const char* name);
