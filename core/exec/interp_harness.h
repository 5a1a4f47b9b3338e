/* Runs a PS-X EXE under the interpreter with the full cycle model until the
 * guest mailbox reports an exit or an instruction budget runs out. For tests,
 * the demo and the benchmark. */
#ifndef PSX_CORE_INTERP_HARNESS_H
#define PSX_CORE_INTERP_HARNESS_H

#include <stdint.h>
#include <stddef.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PSX_HARNESS_EXITED = 0,      /* the mailbox exit magic appeared */
    PSX_HARNESS_BUDGET = 1,      /* instruction budget used up */
    PSX_HARNESS_UNSUPPORTED = 2, /* an unsupported instruction stopped the run */
    PSX_HARNESS_BAD_EXE = 3,     /* for callers: the image was refused (load returned 0) */
    PSX_HARNESS_STOPPED = 4      /* control left RAM (pc 0 or outside RAM) */
};

typedef struct PsxHarnessResult {
    int status;              /* PSX_HARNESS_* */
    int32_t exit_code;       /* main's return value when status is EXITED */
    uint64_t instructions;   /* instructions executed */
    uint64_t steps;          /* the same, a branch and its delay slot counted as one */
    uint64_t cycles;         /* guest cycles elapsed */
    uint32_t final_pc;       /* pc at which the run stopped */
    uint32_t unsupported_insn;
    const char* unsupported_reason;
} PsxHarnessResult;

/* Zeroes RAM and scratchpad, resets the code guards, cycles, interrupt
 * controller, root counters and icache, and builds a fresh CPU context (SR
 * 0x00400000, bus callbacks set). Calls from RAM keep being interpreted. */
void psx_harness_reset(CPUState* ctx);

/* Resets as psx_harness_reset, loads the EXE image
 * (bytes, size) into RAM and sets pc, gp and sp from its header (sp falls
 * back to 0x801FFF00 when the header gives none). Returns 1 on success, 0
 * when the parser refuses the image or it does not fit in RAM. */
int psx_harness_load_exe(CPUState* ctx, const uint8_t* exe, size_t size);
/* Same, reading the file at path. */
int psx_harness_load_exe_file(CPUState* ctx, const char* path);
/* Runs from ctx->pc for at most max_instructions (0 = no limit). */
PsxHarnessResult psx_harness_run(CPUState* ctx, uint64_t max_instructions);

/* Mailbox TTY text written so far (not terminated; *length receives its
 * byte count, at most 4096). */
const char* psx_harness_tty(uint32_t* length);

#ifdef __cplusplus
}
#endif

#endif
