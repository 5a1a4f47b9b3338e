// A machine for dispatch tests: a counting BIOS image, zeroed RAM, fresh guards, cycles and
// interrupt controller, and a CPU context with the bus callbacks.
#ifndef PSX_TESTS_SUPPORT_DISPATCH_MACHINE_H
#define PSX_TESTS_SUPPORT_DISPATCH_MACHINE_H

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/timing/cycles.h"
#include "core/exec/dispatch.h"
#include "core/exec/dispatch_image.h"
#include "core/cpu/icache.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "core/timing/timers.h"
#include "support/core_bus_bios.h"

namespace dispatch_test {

// Image A's window constants.
inline PsxDispatchImage image_a_windows(const PsxBiosDispatchEntry* table, uint32_t rows)
{
    return PsxDispatchImage{0x1FC1E4D4u, 0x1FC22B73u, 0x500u, 0x4B9Fu, 0x30000u, 0x13D44u, 0x1FC0A500u, table, rows};
}

inline const std::string& bios_path()
{
    static const core_bus_test::ProcessTempDir dir("dispatch");
    static const std::string path = core_bus_test::write_counting_bios(dir.path(), PSX_BIOS_BYTES);
    return path;
}

inline void reset(CPUState* c)
{
    memory_init(bios_path().c_str());
    psx_cycles_reset_for_boot();
    memory_attach_cpu(c);
    psx_irq_set_cause_ptr(&c->cop0[PSX_COP0_CAUSE]);
    interrupts_init();
    timers_init();
    psx_icache_reset();
    c->gpr[29] = 0x801FFF00u;
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
}

inline void poke(uint32_t address, uint32_t word) { std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFCu), &word, 4); }
inline uint32_t peek(uint32_t address)
{
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return w;
}

}  // namespace dispatch_test

#endif
