// A machine for scheduler tests: guest programs from RAM run by the
// interpreter behind a BIOS backend, with an interrupt check at every block
// edge, so the scheduler, exception delivery and threads see the same
// dispatch protocol as with compiled code.
#ifndef PSX_TESTS_SUPPORT_SCHED_MACHINE_H
#define PSX_TESTS_SUPPORT_SCHED_MACHINE_H

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/psx_abi.h"

namespace sched_test {

struct RunInfo {
    bool exited = false;       // the mailbox exit magic appeared
    int32_t exit_code = 0;
    bool unsupported = false;
    uint64_t blocks = 0;       // block edges checked
};

// Loads the PS-X EXE (full machine reset) and installs the interpreter
// backend. mode is written to the program's mode word.
bool load(CPUState* ctx, const char* exe_path, uint32_t mode);
// As load, but behind the real dispatch loop (a BIOS image with no rows):
// RAM code takes the dirty-RAM route. The exit spin of the program is
// turned into a return to pc 0 so the run ends by itself.
bool load_real_route(CPUState* ctx, const char* exe_path, uint32_t mode);
// As load_real_route, with the program's text registered as the reference
// image and the forced interpreter off, so the compiled game unit linked
// into the test runs where its text is unchanged. Call before anything else
// asks whether RAM is dirty (the forced-interpreter switch is read once).
bool load_compiled(CPUState* ctx, const char* exe_path, uint32_t mode);
// Changes a RAM word behind the guards' back (RAM and the reference image
// alike): compiled code then no longer matches the guest code it stands for.
void inject_code_fault(uint32_t address, uint32_t word);
// Writes code as a CD DMA would (no CPU stores) and marks it executable.
void dma_place_code(uint32_t address, std::initializer_list<uint32_t> words);
// Fresh machine with zeroed RAM and the interpreter backend, no program.
void reset(CPUState* ctx);
// Writes words to RAM from address on.
void poke(uint32_t address, std::initializer_list<uint32_t> words);
// Runs psx_scheduler_run until the guest exits (the backend then asks the
// run loop to return) or the block budget runs out.
RunInfo run(CPUState* ctx, uint64_t max_blocks = 400000000ull);
std::string tty();
uint32_t ram_word(uint32_t address);
// Address of a symbol in the program's map file, 0 when absent.
uint32_t symbol(const char* map_path, const char* name);

} // namespace sched_test

#endif
