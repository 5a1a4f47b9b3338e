/*
 * Loads a guest program into RAM, runs it under the scheduler and records how it ended. load
 * selects a backend that interprets every block in interp_loop; load_real_route and load_compiled
 * select one that goes through psx_dispatch_impl. A load comes first, then any changes to RAM,
 * then run, which resets the shared result and block budget. The guest reports its exit through
 * mailbox words in RAM, which both routes poll.
 */
#include "support/sched_machine.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/exec/dispatch.h"
#include "core/exec/dispatch_image.h"
#include "core/sched/exceptions.h"
#include "core/cpu/interp.h"
#include "core/exec/interp_harness.h"
#include "core/bus/memory.h"
#include "core/sched/scheduler.h"
#include "core/cpu/traps.h"
#include "guest/include/psx_mailbox.h"

namespace sched_test {
namespace {

RunInfo s_info;
// Counted and enforced in interp_loop alone; the psx_dispatch_impl route neither counts blocks nor
// stops on this limit.
uint64_t s_budget = 0;

// The mask drops the segment bits and aligns to a word within 2 MB, so 0x80009102 reads offset
// 0x9100.
uint32_t ram32(uint32_t address) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return w;
}

bool guest_exited() { return ram32(PSX_MAILBOX_EXIT_MAGIC_ADDR) == PSX_MAILBOX_EXIT_MAGIC; }

// Interprets from target until the guest hands back pc 0 or reaches the
// return pc. No destructors live here: exits are longjmps.
void interp_loop(CPUState* c, uint32_t target, uint32_t ret) {
    ++g_psx_dispatch_depth;
    uint32_t pc = target;
    for (;;) {
        // The return address is compared without its segment bits, so 0xA0010000 matches
        // 0x80010000. A ret of 0 means there is none and only pc 0 ends the loop.
        if (pc == 0 || (ret != 0 && ((pc ^ ret) & 0x1FFFFFFFu) == 0)) break;
        // True for a misaligned pc or one outside the 2 MB of RAM, such as 0xBFC00000. The handler
        // leaves the address to go on from in c->pc.
        if ((pc & 0x1FE00003u) != 0 || pc == PSX_EXCEPTION_SENTINEL) {
            psx_unknown_dispatch(c, pc, pc & 0x1FFFFFFFu);
            pc = c->pc;
            continue;
        }
        // Tested between blocks, so a run never stops in the middle of one. When the budget ends
        // it, exited stays false and exit_code is just whatever the mailbox holds.
        if (guest_exited() || s_info.blocks >= s_budget) {
            s_info.exited = guest_exited();
            s_info.exit_code = static_cast<int32_t>(ram32(PSX_MAILBOX_EXIT_VALUE_ADDR));
            if (g_in_scheduler_run) psx_request_return_to_lobby();
            pc = 0;
            break;
        }
        // One block: up to the first control transfer.
        for (;;) {
            uint32_t next;
            g_unsupported_seen = 0;
            if (exec_one_fetched(c, pc, fetch_word(pc & 0x1FFFFFu), &next)) break;
            pc = next;
            // Straight-line code ran off the end of RAM; storing pc lets the outer loop hand the
            // address to psx_unknown_dispatch.
            if ((pc & 0x1FE00003u) != 0) {
                c->pc = pc;
                break;
            }
        }
        if (g_unsupported_seen) {
            s_info.unsupported = true;
            pc = 0;
            break;
        }
        pc = c->pc;
        ++s_info.blocks;
        psx_rfe_escape_check(c);
        if (pc == 0) break;
        psx_check_interrupts_at(c, pc);
        // Interrupt handling may have redirected c->pc; a zero there keeps the current pc instead
        // of ending the loop.
        if (c->pc != 0) pc = c->pc;
    }
    c->pc = 0;
    --g_psx_dispatch_depth;
}

void backend_dispatch(CPUState* c, uint32_t t) { interp_loop(c, t, 0); }
void backend_dispatch_call(CPUState* c, uint32_t t, uint32_t r) { interp_loop(c, t, r); }

// Both backends point at this image, so switching between them changes only the dispatch
// functions.
PsxBiosImage s_image{0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "SCHED-TEST", 1};
PsxBiosBackend s_backend{&s_image, backend_dispatch, backend_dispatch_call, nullptr, 0};

// Once the guest has exited, the next dispatch ends the run (a thread the
// scheduler would resume after main returned is not run).
int exit_hook(CPUState*, uint32_t) {
    if (guest_exited() && g_in_scheduler_run) psx_request_return_to_lobby();
    return 0;
}

PsxDispatchImage s_real_img{0x1FC1E4D4u, 0x1FC22B73u, 0x500u, 0x4B9Fu, 0x30000u, 0x13D44u, 0x1FC0A500u, nullptr, 0};
void real_dispatch(CPUState* c, uint32_t t) { psx_dispatch_impl(c, t, 0, &s_real_img); }
void real_dispatch_call(CPUState* c, uint32_t t, uint32_t r) { psx_dispatch_impl(c, t, r, &s_real_img); }
PsxBiosBackend s_real_backend{&s_image, real_dispatch, real_dispatch_call, nullptr, 0};

} // namespace

// load installs the interpreting backend and clears the hook, so both are set again after it. The
// scan then finds the first jump to itself (at 0x10000 that is 0x08004000) and turns it into jr
// $zero, so reaching it yields pc 0 instead of spinning. Returns false if there is no such jump.
bool load_real_route(CPUState* ctx, const char* exe_path, uint32_t mode) {
    if (!load(ctx, exe_path, mode)) return false;
    psx_bios_activate(&s_real_backend);
    psx_bios_hle_hook_set(exit_hook);
    for (uint32_t a = 0x10000u; a < 0x38000u; a += 4) {
        const uint32_t w = ram32(a);
        if ((w >> 26) == 2u && ((w & 0x3FFFFFFu) << 2) == a) {
            const uint32_t jr_zero = 0x00000008u;
            std::memcpy(memory_get_ram_ptr() + a, &jr_zero, 4);
            return true;
        }
    }
    return false;
}

// Copy of the program text at 0x10000..0x37FFF, given to the dirty-RAM tracking as the reference
// image.
uint8_t s_text[0x28000];

bool load_compiled(CPUState* ctx, const char* exe_path, uint32_t mode) {
    if (!psx_harness_load_exe_file(ctx, exe_path)) return false;
    unsetenv("PSX_FORCE_INTERP");
    std::memcpy(memory_get_ram_ptr() + 0x9100u, &mode, 4);
    // Taken before the self-jump is patched below, so the image keeps the original word there.
    std::memcpy(s_text, memory_get_ram_ptr() + 0x10000u, sizeof s_text);
    dirty_ram_register_text_image(0x10000u, s_text, sizeof s_text);
    psx_bios_activate(&s_real_backend);
    psx_bios_hle_hook_set(exit_hook);
    for (uint32_t a = 0x10000u; a < 0x38000u; a += 4) {
        const uint32_t w = ram32(a);
        if ((w >> 26) == 2u && ((w & 0x3FFFFFFu) << 2) == a) {
            // Through the bus: the page turns dirty and is interpreted.
            ctx->write32(0x80000000u | a, 0x00000008u);
            return true;
        }
    }
    return false;
}

// poke writes RAM directly, so the range has to be marked executable separately; its length is in
// bytes, 12 for three words.
void dma_place_code(uint32_t address, std::initializer_list<uint32_t> words) {
    poke(address, words);
    dirty_ram_mark_executable_range(address & 0x1FFFFFu, static_cast<uint32_t>(4 * words.size()));
}

// Changes RAM and the reference text together, so the two still agree at this word. Outside the
// text range only RAM changes.
void inject_code_fault(uint32_t address, uint32_t word) {
    const uint32_t off = address & 0x1FFFFCu;
    std::memcpy(memory_get_ram_ptr() + off, &word, 4);
    if (off >= 0x10000u && off < 0x10000u + sizeof s_text) std::memcpy(s_text + (off - 0x10000u), &word, 4);
}

// Drops the exit hook a previous real-route load may have left. The mode word is written after the
// program, so loading can't overwrite it.
bool load(CPUState* ctx, const char* exe_path, uint32_t mode) {
    psx_bios_hle_hook_set(nullptr);
    if (!psx_harness_load_exe_file(ctx, exe_path)) return false;
    std::memcpy(memory_get_ram_ptr() + 0x9100u, &mode, 4);
    psx_bios_activate(&s_backend);
    return true;
}

void reset(CPUState* ctx) {
    psx_harness_reset(ctx);
    psx_bios_activate(&s_backend);
    s_info = RunInfo{};
    s_budget = ~0ull;
}

// Only the start address is masked, so the list must end inside RAM.
void poke(uint32_t address, std::initializer_list<uint32_t> words) {
    uint32_t a = address & 0x1FFFFCu;
    for (uint32_t w : words) {
        std::memcpy(memory_get_ram_ptr() + a, &w, 4);
        a += 4;
    }
}

RunInfo run(CPUState* ctx, uint64_t max_blocks) {
    s_info = RunInfo{};
    s_budget = max_blocks;
    // A return request left from an earlier run would otherwise still be pending here.
    psx_clear_return_to_lobby();
    psx_scheduler_run(ctx);
    psx_cyc_batch_flush();
    // Fills in the result when the exit was not recorded by interp_loop, as on the
    // psx_dispatch_impl route.
    if (guest_exited() && !s_info.exited) {
        s_info.exited = true;
        s_info.exit_code = static_cast<int32_t>(ram32(PSX_MAILBOX_EXIT_VALUE_ADDR));
    }
    return s_info;
}

std::string tty() {
    uint32_t n = 0;
    const char* p = psx_harness_tty(&n);
    return std::string(p, n);
}

uint32_t ram_word(uint32_t address) { return ram32(address); }

// Expects a hex address and then a name as the first two words of a line, and takes the first
// match. Returns 0 when the file or the name is not found.
uint32_t symbol(const char* map_path, const char* name) {
    std::ifstream in(map_path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string addr, sym;
        if (ls >> addr >> sym && sym == name) return static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
    }
    return 0;
}

} // namespace sched_test
