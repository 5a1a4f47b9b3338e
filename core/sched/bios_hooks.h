/* Kernel-call and boot-skip hooks of the compiled BIOS: the B0 event calls done by the host,
 * the shell skipped at start-up, and a ring of the kernel calls seen. Plain C. */
#ifndef PSX_CORE_BIOS_HOOKS_H
#define PSX_CORE_BIOS_HOOKS_H

#include <stdint.h>
#include "core/exec/dispatch_image.h"
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_HLE_RING_SIZE 16384u

/* Handling codes of a ring record. */
#define PSX_HLE_PASSED 0u       /* left to the BIOS */
#define PSX_HLE_PERFORMED 1u    /* done by the host */
#define PSX_HLE_SHELL_SKIPPED 2u

typedef struct PsxHleRecord {
    uint64_t seq;
    uint64_t first_cycle;
    uint64_t last_cycle;
    uint32_t vector;   /* 0xA0, 0xB0, 0xC0 or the shell entry anchor */
    uint32_t fn;       /* t1; 0 for the shell */
    uint32_t a0, a1, a2, a3;
    uint32_t ra;
    uint32_t result;   /* v0 when performed, else 0 */
    uint32_t repeat;
    uint32_t tcb;      /* current thread control block */
    uint8_t handled;   /* PSX_HLE_* */
    uint8_t in_exception;
} PsxHleRecord;

/* out[0] call tier on, [1] boot skip on, [2] call tier unavailable, [3] boot skip unavailable;
 * in[0] call tier wanted, [1] real intro wanted, [2] boot skip wanted, [3] image has a
 * DeliverEvent anchor, [4] image has a shell entry anchor, [5] boot skip permitted. */
void psx_bios_hle_plan(uint32_t out[4], const uint32_t in[6]);
/* Applies a plan against the active image's anchors; installs or removes the hook. */
void psx_bios_hle_configure(int call_tier, int boot_skip);

int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
int psx_bios_hle_boot_turbo_active(void);
const char* psx_bios_hle_backend_name(void);

uint64_t psx_hle_ring_seq(void);
/* The record of that sequence number while the ring still holds it, else NULL. */
const PsxHleRecord* psx_hle_ring_entry(uint64_t seq);

/* The hook itself (installed in g_psx_bios_hle_hook by psx_bios_hle_configure). */
int bios_hle_dispatch(CPUState* ctx, uint32_t target);
/* Whether hook, installed as the kernel-call hook, can act on the physical target: every hook
 * but this one's own may; this one acts only on the call vectors and the shell's entry, and
 * everywhere else returns 0 without side effects. */
static inline int bios_hle_hook_may_act(psx_bios_hle_hook_fn hook, uint32_t target) {
    return hook != bios_hle_dispatch || target == 0xA0u || target == 0xB0u || target == 0xC0u ||
           target == psx_bios_image.shell_entry_anchor;
}

#ifdef __cplusplus
}
#endif

#endif
