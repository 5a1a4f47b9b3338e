/* The guest CPU context and the host interface that generated guest code,
 * overlay shards and the host share. Plain C: every translation unit that
 * touches the context (host C++, generated C, shards built by tcc) includes
 * this one header, so its layout is fixed here and checked below. */
#ifndef PSX_ABI_H
#define PSX_ABI_H

#include <stdint.h>
#include <stddef.h>

/* The runtime's internal globals are hidden, so the statically linked runtime reaches them
 * directly rather than through the global offset table. A build that shares the runtime between
 * programs as one library (PSX_RUNTIME_SHARED) leaves them visible, and PE images have no such visibility. */
#if defined(__GNUC__) && !defined(__TINYC__) && !defined(PSX_RUNTIME_SHARED) && !defined(_WIN32)
#define PSX_HIDDEN __attribute__((visibility("hidden")))
#define PSX_HIDDEN_BEGIN _Pragma("GCC visibility push(hidden)")
#define PSX_HIDDEN_END _Pragma("GCC visibility pop")
#else
#define PSX_HIDDEN
#define PSX_HIDDEN_BEGIN
#define PSX_HIDDEN_END
#endif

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

/* The host routines an overlay shard reaches, in the slot order of shard interface version
 * 22 (OVERLAY_SHARD_ABI). The host fills one table at loader start-up; every shard copies it
 * in overlay_init. Slots 9-11 and 43 are data pointers; slot 7 stays null in this host. */
#define OVERLAY_SHARD_ABI 22
#define OVERLAY_HOST_CALLBACK_SLOTS 44

typedef struct OverlayHostCallbacks {
    void (*dispatch_call)(CPUState* ctx, uint32_t target, uint32_t return_pc);       /* 0 */
    void (*check_interrupts)(CPUState* ctx);                                         /* 1 */
    void (*check_interrupts_at)(CPUState* ctx, uint32_t pc);                         /* 2 */
    void (*advance_cycles)(uint32_t n);                                              /* 3 */
    void (*gte_execute)(CPUState* ctx, uint32_t command);                            /* 4 */
    uint32_t (*syscall)(CPUState* ctx);                                              /* 5 */
    void (*unknown_dispatch)(CPUState* ctx, uint32_t address, uint32_t key);         /* 6 */
    void (*log_call_entry)(uint32_t address);                                        /* 7 */
    void (*restore_state_escape)(void);                                              /* 8 */
    int32_t* call_bail;                                                              /* 9 */
    uint64_t* bail_first;                                                            /* 10 */
    uint64_t* bail_resolved;                                                         /* 11 */
    int32_t (*ws_backdrop_x)(int32_t value);                                         /* 12 */
    int32_t (*ws_x_margin)(void);                                                    /* 13 */
    void (*ws_sprite_tag)(CPUState* ctx);                                            /* 14 */
    int32_t (*ws_backdrop_value)(int32_t value, int32_t flag, int32_t delta);        /* 15 */
    void (*native_bad_entry)(CPUState* ctx, uint32_t function, uint32_t pc);         /* 16 */
    uint32_t (*load_word)(CPUState* ctx, uint32_t address, uint32_t reg, uint32_t mask); /* 17 */
    uint16_t (*load_half)(CPUState* ctx, uint32_t address, uint32_t reg, uint32_t mask); /* 18 */
    uint8_t (*load_byte)(CPUState* ctx, uint32_t address, uint32_t reg, uint32_t mask);  /* 19 */
    uint32_t (*lwc2_read)(CPUState* ctx, uint32_t address);                          /* 20 */
    void (*icache_fetch)(CPUState* ctx, uint32_t pc);                                /* 21 */
    void (*muldiv_set)(CPUState* ctx, uint32_t latency);                             /* 22 */
    void (*muldiv_stall)(CPUState* ctx);                                             /* 23 */
    uint32_t (*mult_latency_s)(int32_t rs);                                          /* 24 */
    uint32_t (*mult_latency_u)(uint32_t rs);                                         /* 25 */
    void (*gte_stall)(CPUState* ctx);                                                /* 26 */
    void (*gte_read)(CPUState* ctx, uint32_t target_reg);                            /* 27 */
    int (*slice_block)(CPUState* ctx, uint32_t block_pc, uint32_t count, int32_t force); /* 28 */
    uint32_t (*gte_read_data)(CPUState* ctx, uint32_t reg);                          /* 29 */
    uint32_t (*gte_read_ctrl)(CPUState* ctx, uint32_t reg);                          /* 30 */
    void (*gte_write_data)(CPUState* ctx, uint32_t reg, uint32_t value);             /* 31 */
    void (*gte_write_ctrl)(CPUState* ctx, uint32_t reg, uint32_t value);             /* 32 */
    void (*rfe_mark_escape)(void);                                                   /* 33 */
    int32_t (*ws_player_x_bound)(int32_t value);                                     /* 34 */
    void (*gte_precision_store_word)(uint32_t address, uint32_t reg);                /* 35 */
    int32_t (*ws_depth_bound)(int32_t value);                                        /* 36 */
    int32_t (*ws_plane_nx)(int32_t value);                                           /* 37 */
    int32_t (*ws_xclip_bound)(int32_t value);                                        /* 38 */
    int32_t (*ws_cull_keep_result)(int32_t value, int32_t flag);                     /* 39 */
    int32_t (*ws_aspect_cone_result)(uint32_t site, int32_t value);                  /* 40 */
    int32_t (*ws_angle_widen)(int32_t value);                                        /* 41 */
    int (*game_text_native_ok)(uint32_t address);                                    /* 42 */
    const void* pgxp_hooks;                                                          /* 43 */
} OverlayHostCallbacks;

PSX_STATIC_ASSERT(sizeof(OverlayHostCallbacks) == OVERLAY_HOST_CALLBACK_SLOTS * sizeof(void*), "44 slots");
PSX_STATIC_ASSERT(offsetof(OverlayHostCallbacks, advance_cycles) == 3 * sizeof(void*), "slot 3");
PSX_STATIC_ASSERT(offsetof(OverlayHostCallbacks, call_bail) == 9 * sizeof(void*), "slot 9");
PSX_STATIC_ASSERT(offsetof(OverlayHostCallbacks, native_bad_entry) == 16 * sizeof(void*), "slot 16");
PSX_STATIC_ASSERT(offsetof(OverlayHostCallbacks, slice_block) == 28 * sizeof(void*), "slot 28");
PSX_STATIC_ASSERT(offsetof(OverlayHostCallbacks, game_text_native_ok) == 42 * sizeof(void*), "slot 42");
PSX_STATIC_ASSERT(offsetof(OverlayHostCallbacks, pgxp_hooks) == 43 * sizeof(void*), "slot 43");

#ifdef __cplusplus
}
#endif

#endif
