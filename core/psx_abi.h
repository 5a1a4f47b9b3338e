/* The guest CPU context and the host interface that generated guest code,
 * overlay shards and the host share. Plain C: every translation unit that
 * touches the context (host C++, generated C, shards built by tcc) includes
 * this one header, so its layout is fixed here and checked below. */
#ifndef PSX_ABI_H
#define PSX_ABI_H

#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*psx_read_fn)(uint32_t address);
typedef void (*psx_write_fn)(uint32_t address, uint32_t value);

typedef struct CPUState {
    uint32_t gpr[32];       /* r0..r31; r0 reads 0, sp = r29, ra = r31, k0 = r26 */
    uint32_t pc;            /* resume pc on entry, next guest pc on return (0 = return to caller) */
    uint32_t hi, lo;
    uint32_t cop0[32];      /* SR = 12, CAUSE = 13, EPC = 14 */
    uint32_t cop2_data[32]; /* GTE data registers, packed form */
    uint32_t cop2_ctrl[32]; /* GTE control registers, packed form */
    psx_read_fn read32;
    psx_write_fn write32;
    psx_read_fn read16;
    psx_write_fn write16;
    psx_read_fn read8;
    psx_write_fn write8;
    uint64_t muldiv_ready_cycle;
    uint64_t gte_ready_cycle;
    uint8_t read_absorb[33];  /* index 32 = the no-register slot */
    uint8_t read_absorb_which;
    uint8_t read_fudge;       /* 0x20 = none; bit 5 selects the slower RAM load cost */
    uint8_t load_delay_reg;   /* 0x20 = no pending load */
    uint32_t load_delay_absorb;
} CPUState;

#ifdef __cplusplus
#define PSX_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define PSX_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#define PSX_CPU_SAVE_BYTES 524u /* savestate section 1: gpr..cop2_ctrl */

#define PSX_COP0_SR 12
#define PSX_COP0_CAUSE 13
#define PSX_COP0_EPC 14

PSX_STATIC_ASSERT(offsetof(CPUState, gpr) == 0x000, "gpr");
PSX_STATIC_ASSERT(offsetof(CPUState, pc) == 0x080, "pc");
PSX_STATIC_ASSERT(offsetof(CPUState, hi) == 0x084, "hi");
PSX_STATIC_ASSERT(offsetof(CPUState, lo) == 0x088, "lo");
PSX_STATIC_ASSERT(offsetof(CPUState, cop0) == 0x08C, "cop0");
PSX_STATIC_ASSERT(offsetof(CPUState, cop0) + 4 * PSX_COP0_SR == 0x0BC, "SR");
PSX_STATIC_ASSERT(offsetof(CPUState, cop0) + 4 * PSX_COP0_CAUSE == 0x0C0, "CAUSE");
PSX_STATIC_ASSERT(offsetof(CPUState, cop0) + 4 * PSX_COP0_EPC == 0x0C4, "EPC");
PSX_STATIC_ASSERT(offsetof(CPUState, cop2_data) == 0x10C, "cop2_data");
PSX_STATIC_ASSERT(offsetof(CPUState, cop2_ctrl) == 0x18C, "cop2_ctrl");
PSX_STATIC_ASSERT(offsetof(CPUState, cop2_ctrl) + 128 == PSX_CPU_SAVE_BYTES, "first section is 524 bytes");
PSX_STATIC_ASSERT(offsetof(CPUState, read32) == 0x210, "read32");
PSX_STATIC_ASSERT(offsetof(CPUState, write8) == 0x238, "write8");
PSX_STATIC_ASSERT(offsetof(CPUState, muldiv_ready_cycle) == 0x240, "muldiv_ready_cycle");
PSX_STATIC_ASSERT(offsetof(CPUState, gte_ready_cycle) == 0x248, "gte_ready_cycle");
PSX_STATIC_ASSERT(offsetof(CPUState, read_absorb) == 0x250, "read_absorb");
PSX_STATIC_ASSERT(offsetof(CPUState, read_absorb_which) == 0x271, "read_absorb_which");
PSX_STATIC_ASSERT(offsetof(CPUState, read_fudge) == 0x272, "read_fudge");
PSX_STATIC_ASSERT(offsetof(CPUState, load_delay_reg) == 0x273, "load_delay_reg");
PSX_STATIC_ASSERT(offsetof(CPUState, load_delay_absorb) == 0x274, "load_delay_absorb");
PSX_STATIC_ASSERT(sizeof(CPUState) == 0x278, "CPUState size");

#ifdef __cplusplus
}
#endif

#endif
