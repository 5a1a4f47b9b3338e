// Runs the machine from the reset vector under the interpreter: ROM code is stepped here
// (the interpreter fetches from RAM only), RAM code by the interpreter, and exceptions
// (interrupts, SYSCALL) enter the guest's own vector at 0x80000080 as the CPU does.
#pragma once

#include <cstdint>
#include <string>

#include "core/psx_abi.h"

// What the boot test program (guest/bios/testprog/boottest.c) prints, worked out from its and
// the kernel's format strings (LF goes out as CR LF; rand's values from
// x = x * 0x41C64E6D + 0x3039 with seed 1). The shell's intro lines come before it.
inline constexpr char kBoottestTty[] =
    "boottest: hello kernel -42 beef|    7|3   |002A|Z|%\r\n"
    "strlen=8 strcmp=1\r\n"
    "rand 16838 5758\r\n"
    "malloc ok\r\n"
    "event f1000000\r\n"
    "vblank events >= 3, timer irqs >= 3\r\n"
    "thread ff000001\r\n"
    "thread B: run 1\r\n"
    "main: back 1, B ran 1\r\n"
    "thread B: run 2\r\n"
    "main: back 1, B ran 2\r\n"
    "boottest: done\r\n";
// What the console-program test (guest/bios/testprog/consoleprog.c) prints: its printf cases
// as the host's snprintf formats them where C and the kernel agree and in the console's form
// where they differ (printf_cases.h), then its putchar-hook and unresolved-exception lines and
// its long report (more than 4 KiB in all).
std::string consoleprog_expected_tty();
inline constexpr char kShellEmbeddedIntro[] = "openbios\r\nshell: booting the embedded program\r\n";
inline constexpr char kShellDiscIntro[] = "openbios\r\nshell: booting the disc\r\n";

struct BiosBootResult {
    enum Status { kExited, kBudget, kUnsupported, kLeftMemory } status = kBudget;
    int32_t exit_code = 0;
    uint64_t instructions = 0;
    uint64_t cycles = 0;
    uint32_t final_pc = 0;
    uint32_t unsupported_insn = 0;
    std::string unsupported_reason;
    uint64_t exceptions = 0;          // exceptions entered (interrupts and syscalls)
    uint64_t interrupts = 0;
    uint64_t rom_instructions = 0;    // instructions fetched from the ROM
    // Cycle and instruction count when the pc first reached watch_pc (0 = never).
    uint64_t watch_cycle = 0;
    uint64_t watch_instructions = 0;
};

// Loads the ROM file with memory_init, resets the machine and sets pc to 0xBFC00000.
void bios_boot_reset(CPUState* ctx, const char* rom_path);
// Runs until the mailbox exit magic appears or max_instructions ran. watch_pc: see above.
BiosBootResult bios_boot_run(CPUState* ctx, uint64_t max_instructions, uint32_t watch_pc = 0);
// The kernel's TTY ring, oldest byte first (at most the ring's size).
std::string bios_tty_text();
