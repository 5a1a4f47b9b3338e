// Runs a PS-X EXE from RAM under the interpreter with the full cycle model.
#include "core/exec/interp_harness.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/timing/cycles.h"
#include "core/exec/code_guard.h"
#include "core/cpu/icache.h"
#include "core/cpu/interp.h"
#include "core/cpu/interp_internal.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "core/exec/psx_exe.h"
#include "core/timing/timers.h"
#include "guest/include/psx_mailbox.h"
#include "platform/path_text.h"

namespace {

// Loads a parsed program into guest RAM, interprets it in chunks and reports how it ended. A load
// goes through reset_machine, which wipes RAM and the machine state, and then sets the registers
// that psx_harness_run starts from. The guest talks back through mailbox words in RAM, which this
// helper reads: addresses are folded onto the 2 MB of RAM and aligned down, so 0x80010006 reads
// offset 0x10004.
uint32_t ram_u32(uint32_t address) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return w;
}

void reset_machine(CPUState* ctx) {
    // Calls made from interpreted RAM code keep being interpreted.
    dirty_ram_set_force_interp(1);
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_BYTES);
    std::memset(memory_get_scratchpad_ptr(), 0, PSX_SCRATCHPAD_BYTES);
    code_guard_reset();
    psx_cycles_reset_for_boot();
    memory_attach_cpu(ctx);
    psx_irq_set_cause_ptr(&ctx->cop0[PSX_COP0_CAUSE]);
    interrupts_init();
    timers_init();
    psx_icache_reset();
    // Drops a delayed load left by an earlier run, which could otherwise land in a register of the
    // next program.
    s_ld_pend_armed = 0;
}

int load_parsed(CPUState* ctx, const PSXVarnok::PS1Executable& exe) {
    const uint32_t load = exe.header.load_address();
    const uint32_t size = static_cast<uint32_t>(exe.image.size());
    const uint32_t off = load & 0x1FFFFFu;
    // Tested before the reset, so a refused image leaves the machine as it was. 0x80010000 passes
    // with offset 0x10000; 0x1F800000 has bits above the RAM range and is refused.
    if ((load & 0x1FE00000u) != 0 || off + size > PSX_RAM_BYTES) return 0;
    reset_machine(ctx);
    std::memcpy(memory_get_ram_ptr() + off, exe.image.data(), size);
    // The copy goes straight to host memory, so the code guard has to be told which range changed.
    code_guard_note_direct_ram_write(off, size);
    const uint32_t bss = exe.header.bss_start(), bss_size = exe.header.bss_size();
    // A BSS that is empty or would run past the end of RAM is not cleared, and the load still
    // succeeds.
    if (bss_size && bss_size <= PSX_RAM_BYTES - (bss & 0x1FFFFFu)) {
        std::memset(memory_get_ram_ptr() + (bss & 0x1FFFFFu), 0, bss_size);
        code_guard_note_direct_ram_write(bss & 0x1FFFFFu, bss_size);
    }
    ctx->pc = exe.header.entry_pc();
    ctx->gpr[28] = exe.header.initial_gp();
    const uint32_t sp_base = exe.header.word(0x30), sp_size = exe.header.word(0x34);
    ctx->gpr[29] = sp_base ? sp_base + sp_size : PSX_GUEST_STACK_TOP;
    ctx->gpr[30] = ctx->gpr[29];
    return 1;
}

} // namespace

extern "C" {

void psx_harness_reset(CPUState* ctx) { reset_machine(ctx); }

int psx_harness_load_exe(CPUState* ctx, const uint8_t* exe, size_t size) {
    std::string error;
    auto parsed = PSXVarnok::PS1ExeParser::parse_buffer(std::span<const uint8_t>(exe, size), error);
    return parsed ? load_parsed(ctx, *parsed) : 0;
}

int psx_harness_load_exe_file(CPUState* ctx, const char* path) {
    std::string error;
    auto parsed = PSXVarnok::PS1ExeParser::parse_file(psx_path(path), error);
    return parsed ? load_parsed(ctx, *parsed) : 0;
}

PsxHarnessResult psx_harness_run(CPUState* ctx, uint64_t max_instructions) {
    PsxHarnessResult r{};
    r.status = PSX_HARNESS_BUDGET;
    const uint64_t start_insns = g_interp_executed;
    const uint64_t start_cycles = psx_get_cycle_count();
    // The budget is tested after a chunk, so a limit of 1 can still run a full chunk.
    const uint64_t limit = max_instructions ? max_instructions : ~0ull;
    uint32_t pc = ctx->pc;
    for (;;) {
        // Poll the mailbox every 256 instructions; the budget is checked at the same grain.
        int stop = 0;
        r.steps += interp_run_ram(ctx, &pc, 256, &stop);
        if (stop == 1) {
            r.status = PSX_HARNESS_UNSUPPORTED;
            r.unsupported_insn = g_unsupported_insn;
            r.unsupported_reason = g_unsupported_reason;
            pc = g_unsupported_pc;
            break;
        }
        if (stop == 2) {
            r.status = PSX_HARNESS_STOPPED;
            break;
        }
        // Comes before the budget test, so a program that exits in its last chunk is reported as
        // exited.
        if (ram_u32(PSX_MAILBOX_EXIT_MAGIC_ADDR) == PSX_MAILBOX_EXIT_MAGIC) {
            r.status = PSX_HARNESS_EXITED;
            r.exit_code = static_cast<int32_t>(ram_u32(PSX_MAILBOX_EXIT_VALUE_ADDR));
            break;
        }
        if (g_interp_executed - start_insns >= limit) break;
    }
    // Settle a delayed load and the batched cycles first, so that the registers and the cycle
    // total below include them.
    interp_ld_pend_commit(ctx->gpr);
    psx_cyc_batch_flush();
    ctx->pc = pc;
    r.final_pc = pc;
    r.instructions = g_interp_executed - start_insns;
    r.cycles = psx_get_cycle_count() - start_cycles;
    return r;
}

const char* psx_harness_tty(uint32_t* length) {
    uint32_t n = ram_u32(PSX_MAILBOX_TTY_LEN_ADDR);
    // The length is a word the guest can write, so it is clamped to keep a reader inside the text
    // buffer.
    if (n > PSX_MAILBOX_TTY_SIZE) n = PSX_MAILBOX_TTY_SIZE;
    if (length) *length = n;
    return reinterpret_cast<const char*>(memory_get_ram_ptr() + (PSX_MAILBOX_TTY_ADDR & 0x1FFFFFu));
}

} // extern "C"
