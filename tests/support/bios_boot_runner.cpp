// Reset-vector runner for the open BIOS tests.
#include "tests/support/bios_boot_runner.h"

#include <cstdio>

#include "host/startup/guest_tty.h"

#include <cstring>

#include "core/timing/cycles.h"
#include "core/cpu/interp.h"
#include "core/exec/interp_harness.h"
#include "core/cpu/interp_internal.h"
#include "core/cpu/interp_slice.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "guest/bios/openbios_layout.h"
#include "guest/bios/testprog/printf_cases.h"
#include "guest/include/psx_mailbox.h"

namespace {

// The mask keeps a word offset within 2 MB, so every segment's mirror reads the same word and the
// low two address bits are dropped: 0x80010006 reads offset 0x10004.
uint32_t ram32(uint32_t address) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return w;
}

uint32_t rom32(uint32_t physical) {
    uint32_t w;
    std::memcpy(&w, memory_get_bios_ptr() + (physical & 0x7FFFCu), 4);
    return w;
}

// Unsigned wrap lets one compare check both ends: 0xBFC00000 becomes 0, while 0x80010000 wraps to
// 0xE0410000 and fails.
bool in_rom(uint32_t pc) { return ((pc & 0x1FFFFFFFu) - 0x1FC00000u) < PSX_BIOS_BYTES; }

// The CPU's exception entry: EPC, CAUSE code, the SR mode stack, then the vector.
void take_exception(CPUState* ctx, uint32_t pc, uint32_t code) {
    // A load still in its delay must land first, or the handler would save the register's old
    // value.
    interp_ld_pend_commit(ctx->gpr);
    uint32_t& sr = ctx->cop0[PSX_COP0_SR];
    ctx->cop0[PSX_COP0_EPC] = pc;
    ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | (code << 2);
    const uint32_t before = sr;
    // The three two-bit mode pairs move up one and the current pair becomes 0, kernel mode with
    // interrupts off. SR 0x401 becomes 0x404, so bios_boot_run takes no further interrupt until
    // the guest restores the pair.
    sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3Fu);
    ctx->pc = (before & (1u << 22)) ? 0xBFC00180u : 0x80000080u;
}

bool is_control_transfer(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op >= 1 && op <= 7) return true;
    return op == 0 && ((w & 0x3Fu) == 8u || (w & 0x3Fu) == 9u);
}

// A branch or jump fetched from the ROM, with its delay slot from the ROM too.
void rom_branch(CPUState* ctx, uint32_t pc, uint32_t w) {
    uint32_t* g = ctx->gpr;
    const uint32_t op = w >> 26, rs = (w >> 21) & 31u, rt = (w >> 16) & 31u, rd = (w >> 11) & 31u;
    // Both operands are read before the link write and the delay slot, since either may change the
    // registers that decide the branch.
    const int32_t vs = static_cast<int32_t>(g[rs]);
    const int32_t vt = static_cast<int32_t>(g[rt]);
    // The offset counts words from the delay slot, so 0xFFFF (-1) branches back to pc itself.
    const uint32_t rel = pc + 4 + (static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFFu))) << 2);
    const uint32_t abs = ((pc + 4) & 0xF0000000u) | ((w & 0x3FFFFFFu) << 2);
    bool taken = true;
    uint32_t target = rel, link = 0;
    switch (op) {
    case 0: target = static_cast<uint32_t>(vs); if ((w & 0x3Fu) == 9u) link = rd; break;
    // Bit 0 of rt selects >= 0 over < 0. The linking forms write register 31 even when the branch
    // is not taken.
    case 1: taken = (rt & 1u) ? vs >= 0 : vs < 0; if ((rt & 0x1Eu) == 0x10u) link = 31; break;
    case 2: target = abs; break;
    case 3: target = abs; link = 31; break;
    case 4: taken = vs == vt; break;
    case 5: taken = vs != vt; break;
    case 6: taken = vs <= 0; break;
    case 7: taken = vs > 0; break;
    }
    // The slot already sees the new return address, which lies past it at pc + 8. A link of 0
    // means none, which also keeps register 0 untouched by a JALR with rd 0.
    if (link) g[link] = pc + 8;
    const uint32_t slot = rom32(pc + 4);
    uint32_t next = 0;
    g_unsupported_seen = 0;
    exec_one_fetched(ctx, pc + 4, slot, &next);
    ctx->pc = taken ? target : pc + 8;
}

} // namespace

void bios_boot_reset(CPUState* ctx, const char* rom_path) {
    memory_init(rom_path);
    psx_harness_reset(ctx);
    ctx->pc = 0xBFC00000u;
    // Calls and returns are plain jumps here: the whole run is one interpreted stream.
    g_precise_mode = 1;
}

// Runs from ctx->pc until the guest posts its exit magic, pc becomes unusable, an instruction is
// unsupported or the budget is spent; in the last case r.status keeps its initial value. The
// budget can be passed by one, because a ROM branch counts its slot too.
BiosBootResult bios_boot_run(CPUState* ctx, uint64_t max_instructions, uint32_t watch_pc) {
    BiosBootResult r;
    const uint64_t start_cycles = psx_get_cycle_count();
    uint64_t n = 0;
    uint32_t pc = ctx->pc;
    while (n < max_instructions) {
        if ((n & 15u) == 0) {
            // Batched cycles go into the counter first, so that the devices are serviced up to the
            // current time.
            psx_cyc_batch_flush();
            psx_devices_service_to_now();
            if (ram32(PSX_MAILBOX_EXIT_MAGIC_ADDR) == PSX_MAILBOX_EXIT_MAGIC) {
                r.status = BiosBootResult::kExited;
                r.exit_code = static_cast<int32_t>(ram32(PSX_MAILBOX_EXIT_VALUE_ADDR));
                break;
            }
            const uint32_t sr = ctx->cop0[PSX_COP0_SR];
            // Needs a pending unmasked line plus SR bit 0 (interrupts enabled) and bit 10 (the
            // hardware interrupt line's mask).
            if ((i_stat & i_mask & PSX_IRQ_LINES_MASK) && (sr & 0x401u) == 0x401u) {
                const uint32_t w = in_rom(pc) ? rom32(pc) : ram32(pc);
                // The CPU takes the interrupt after a GTE command issues; the kernel's
                // return skips it, so run it first.
                if ((w >> 25) == 0x25u) {
                    uint32_t next = 0;
                    // pc stays on the command although it has run, so EPC still names it. This
                    // extra step is not added to n.
                    exec_one_fetched(ctx, pc, w, &next);
                }
                take_exception(ctx, pc, 0);
                ++r.exceptions;
                ++r.interrupts;
                pc = ctx->pc;
            }
        }
        // Taken before the watched instruction runs, so n excludes it. The compare uses the full
        // address, segment bits included, and a watch_pc of 0 turns it off.
        if (watch_pc && pc == watch_pc && !r.watch_cycle) {
            psx_cyc_batch_flush();
            r.watch_cycle = psx_get_cycle_count() - start_cycles;
            r.watch_instructions = n;
        }
        // The fetch helpers drop the low two bits, so a misaligned pc must stop here or the wrong
        // word would run.
        if (pc & 3u) {
            r.status = BiosBootResult::kLeftMemory;
            break;
        }
        uint32_t w;
        const bool rom = in_rom(pc);
        if (rom) {
            w = rom32(pc);
            ++r.rom_instructions;
        } else if ((pc & 0x1FE00000u) == 0) {
            w = ram32(pc);
        } else {
            // Neither ROM nor the first 2 MB of a segment: 0x801FFFFC is still fetched, 0x80200000
            // ends the run.
            r.status = BiosBootResult::kLeftMemory;
            break;
        }
        ++n;
        // The mask leaves out the 20-bit code field, so a SYSCALL matches whatever code it
        // carries.
        if ((w & 0xFC00003Fu) == 0x0000000Cu) { // SYSCALL: the guest kernel serves it
            psx_cyc_batch_flush();
            take_exception(ctx, pc, 8);
            ++r.exceptions;
            pc = ctx->pc;
            continue;
        }
        g_unsupported_seen = 0;
        if (rom && is_control_transfer(w)) {
            rom_branch(ctx, pc, w);
            ++n;
            pc = ctx->pc;
        } else {
            uint32_t next = pc + 4;
            if (exec_one_fetched(ctx, pc, w, &next)) {
                pc = ctx->pc;
            } else {
                pc = next;
            }
        }
        // Checked after both paths, so it also catches a delay slot run by rom_branch; final_pc
        // then names the failing instruction, not the branch.
        if (g_unsupported_seen) {
            r.status = BiosBootResult::kUnsupported;
            r.unsupported_insn = g_unsupported_insn;
            r.unsupported_reason = g_unsupported_reason ? g_unsupported_reason : "";
            pc = g_unsupported_pc;
            break;
        }
    }
    interp_ld_pend_commit(ctx->gpr);
    psx_cyc_batch_flush();
    // Written back so that the caller sees where the run stopped and a further call resumes there.
    ctx->pc = pc;
    r.final_pc = pc;
    r.instructions = n;
    r.cycles = psx_get_cycle_count() - start_cycles;
    return r;
}

std::string bios_tty_text() { return PSXVarnokV4::openbios_tty_text(); }

namespace {

struct PrintfRow {
    const char* fmt;
    int a, b;
    const char* s;    // string argument, or the console's text for a console row
    int args;         // 1 or 2 int arguments, 0 a string, -1 a console row
};

#define OB_ROW_INT(f, v) {f, v, 0, nullptr, 1},
#define OB_ROW_STAR(f, x, y) {f, x, y, nullptr, 2},
#define OB_ROW_STR(f, v) {f, 0, 0, v, 0},
#define OB_ROW_CONSOLE(f, v, want) {f, v, 0, want, -1},
// Row order is output order: consoleprog_expected_tty walks the table from front to back.
const PrintfRow kPrintfRows[] = {OB_PRINTF_INT_CASES(OB_ROW_INT) OB_PRINTF_STAR_CASES(OB_ROW_STAR)
                                     OB_PRINTF_STR_CASES(OB_ROW_STR) OB_PRINTF_CONSOLE_CASES(OB_ROW_CONSOLE)};

} // namespace

std::string consoleprog_expected_tty() {
    std::string out;
    char buf[128];
    for (const PrintfRow& r : kPrintfRows) {
        int n;
        // The formats come from a table, so the host's printf sees them as C does at run time.
        if (r.args == 1) n = std::snprintf(buf, sizeof buf, r.fmt, r.a);
        else if (r.args == 2) n = std::snprintf(buf, sizeof buf, r.fmt, r.a, r.b);
        else if (r.args == 0) n = std::snprintf(buf, sizeof buf, r.fmt, r.s);
        else n = std::snprintf(buf, sizeof buf, "%s", r.s);
        // n is both the copied length and the reported count, so a row's text must fit in buf. A
        // row that prints 42 gives "42 n=2".
        out += std::string(buf, static_cast<size_t>(n)) + " n=" + std::to_string(n) + "\r\n";
    }
    // "hooked tty\n" and "puts\n": 11 + 5 characters reach the program's putchar.
    out += "hooked tty\r\nputs\r\nputchar saw 16\r\n";
    out += "load: calls 1 code 4 epc at the load badvaddr 80100002 value 5a5a5a5a event 1\r\n";
    out += "store: calls 2 code 5 epc at the store badvaddr 80100001 event 1\r\n";
    for (int i = 0; i < OB_LONG_REPORT_LINES; ++i) {
        const int n = std::snprintf(buf, sizeof buf, OB_LONG_REPORT_LINE, i);
        out += std::string(buf, static_cast<size_t>(n - 1)) + "\r\n"; // LF goes out as CR LF
    }
    return out;
}
