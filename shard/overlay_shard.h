/* The fixed part of an overlay shard, as generated shard code sees it: the shard's own copy of
 * the host callback table, its pending-cycle count, and the thunks through which generated code
 * reaches the host (each flushing thunk first hands the pending cycles to the host). Plain C for
 * gcc and tcc. A generated shard unit includes this header first and shard/overlay_shard.c last;
 * nothing here links against the host, and everything but the exports is static. */
#ifndef PSX_SHARD_OVERLAY_SHARD_H
#define PSX_SHARD_OVERLAY_SHARD_H

#include <stdint.h>

#include "core/psx_abi.h"

#if defined(__GNUC__) && !defined(__TINYC__)
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-label"
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#define PSX_SHARD_EXPORT __attribute__((visibility("default")))
#define PSX_SHARD_INLINE inline __attribute__((always_inline))
#define PSX_LIKELY(x) __builtin_expect(!!(x), 1)
#define PSX_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define PSX_SHARD_EXPORT
#define PSX_SHARD_INLINE inline
#define PSX_LIKELY(x) (x)
#define PSX_UNLIKELY(x) (x)
#endif

/* ---- exports (every shard) ---- */
PSX_SHARD_EXPORT int overlay_abi(void);
PSX_SHARD_EXPORT uint64_t overlay_pair_id(void);
PSX_SHARD_EXPORT void overlay_init(const OverlayHostCallbacks* table);
PSX_SHARD_EXPORT void overlay_flush_cycles(void);

/* ---- shard-wide state ---- */
static OverlayHostCallbacks g_cbs;
static uint32_t s_pending_cycles;
static uint32_t g_debug_last_store_pc;
static int32_t s_bail_dummy;
static uint64_t s_ctr_dummy0, s_ctr_dummy1;
static int32_t* g_psx_call_bail_p = &s_bail_dummy;
static uint64_t* g_psx_bail_first_p = &s_ctr_dummy0;
static uint64_t* g_psx_bail_resolved_p = &s_ctr_dummy1;
/* Entry notes of the generated code (kept for the same statements as the game unit; unread). */
static uint32_t g_psx_last_fn_entry;
static int32_t g_psx_cyc_bb_defer;

/* The slots generated code reaches at every block (charge, check, fetch, slice gate), resolved
 * once by overlay_init: each holds its slot, or when the slot is null a local routine with the
 * slot's null behaviour, so that the thunks call them without a test. */
static void shard_null_advance(uint32_t n) { (void)n; }
static void shard_null_check_at(CPUState* ctx, uint32_t pc) { (void)pc; g_cbs.check_interrupts(ctx); }
static void shard_null_fetch(CPUState* ctx, uint32_t pc) { (void)ctx; (void)pc; }
static int shard_null_slice(CPUState* ctx, uint32_t block_pc, uint32_t count, int32_t force)
{
    (void)ctx; (void)block_pc; (void)count; (void)force;
    return 0;
}
static void (*s_slot_advance)(uint32_t n) = shard_null_advance;
static void (*s_slot_check_at)(CPUState* ctx, uint32_t pc) = shard_null_check_at;
static void (*s_slot_fetch)(CPUState* ctx, uint32_t pc) = shard_null_fetch;
static int (*s_slot_slice)(CPUState* ctx, uint32_t block_pc, uint32_t count, int32_t force) = shard_null_slice;

/* The flush: hand the pending count to the host (dropped when slot 3 is null). Every flushing
 * thunk and the statements below use this local copy, so the compiler can inline it; the
 * export overlay_flush_cycles does the same for the host. */
static PSX_SHARD_INLINE void shard_flush_pending(void)
{
    uint32_t n = s_pending_cycles;
    if (n) {
        s_pending_cycles = 0;
        s_slot_advance(n);
    }
}

/* ---- thunks ---- */
static PSX_SHARD_INLINE void psx_advance_cycles(uint32_t n);
static void psx_dispatch_call(CPUState* ctx, uint32_t target);
static void psx_check_interrupts(CPUState* ctx);
static PSX_SHARD_INLINE void psx_check_interrupts_at(CPUState* ctx, uint32_t pc);
/* The check that follows a flush directly (PSX_FLUSH at a block end): nothing can be pending
 * (only this shard's own code adds to its count), so it goes straight to the slot. */
static PSX_SHARD_INLINE void psx_check_interrupts_at_flushed(CPUState* ctx, uint32_t pc);
static void gte_execute(CPUState* ctx, uint32_t command);
static uint32_t psx_syscall(CPUState* ctx);
static void psx_unknown_dispatch(CPUState* ctx, uint32_t address, uint32_t key);
static void debug_server_log_call_entry(uint32_t address);
static int psx_restore_state_escape(void);
static int32_t psx_ws_backdrop_x(int32_t value);
static int32_t psx_ws_x_margin(void);
static void psx_ws_sprite_tag(CPUState* ctx);
static int32_t psx_ws_backdrop_value(int32_t value, int32_t flag, int32_t delta);
static int psx_native_bad_entry(CPUState* ctx, uint32_t function, uint32_t pc);
static uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t address, uint32_t reg, uint32_t mask);
static uint32_t psx_cyc_load_half(CPUState* ctx, uint32_t address, uint32_t reg, uint32_t mask);
static uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t address, uint32_t reg, uint32_t mask);
static uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t address);
static PSX_SHARD_INLINE void psx_icache_fetch(CPUState* ctx, uint32_t pc);
static void psx_muldiv_set(CPUState* ctx, uint32_t latency);
static void psx_muldiv_stall(CPUState* ctx);
static uint32_t psx_mult_latency_s(int32_t rs);
static uint32_t psx_mult_latency_u(uint32_t rs);
static void psx_gte_stall(CPUState* ctx);
static void psx_gte_read(CPUState* ctx, uint32_t target_reg);
static PSX_SHARD_INLINE int psx_slice_block(CPUState* ctx, uint32_t block_pc, uint32_t count, int32_t force);
static uint32_t gte_read_data(CPUState* ctx, uint32_t reg);
static uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg);
static void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value);
static void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value);
static void psx_rfe_mark_escape(void);
static int32_t psx_ws_player_x_bound(int32_t value);
static void gte_precision_store_word(uint32_t address, uint32_t reg);
static int32_t psx_ws_depth_bound(int32_t value);
static int32_t psx_ws_plane_nx(int32_t value);
static int32_t psx_ws_xclip_bound(int32_t value);
static int32_t psx_ws_cull_keep_result(int32_t value, int32_t flag);
static int32_t psx_ws_aspect_cone_result(uint32_t site, int32_t value);
static int32_t psx_ws_angle_widen(int32_t value);
static int psx_game_text_native_ok(uint32_t address);

/* Local helpers (left out by the compiler when unused). */
static void psx_cyc_step(CPUState* ctx, uint32_t mask);
static uint32_t psx_lwl(CPUState* ctx, uint32_t address, uint32_t old, uint32_t reg, uint32_t mask);
static uint32_t psx_lwr(CPUState* ctx, uint32_t address, uint32_t old, uint32_t reg, uint32_t mask);
static void psx_swl(CPUState* ctx, uint32_t address, uint32_t value);
static void psx_swr(CPUState* ctx, uint32_t address, uint32_t value);
static int32_t psx_ws_cull_sltiu(uint32_t a, uint32_t imm);
static int32_t psx_ws_cull_slti(int32_t a, int32_t imm);
static int32_t psx_ws_cull_slti_lower(int32_t a, uint32_t imm);
static int32_t psx_ws_cull_bltz(int32_t a);
static int32_t psx_ws_cull_vxrange(uint32_t a, uint32_t b);

/* ---- the translation scheme's statements in shard form ----
 * Cycles charged by an instruction collect in the function's local cb and move to the pending
 * count before every host call and at every block end (PSX_SYNC); every call into the host
 * but the fetch and the slice gate hands the pending count over first. Loads always go through
 * the host (the RAM fast path of the game unit is compiled out), and the host's store path, a
 * fetch that misses and an open slice gate flush the running shard's pending count themselves. */
#define PSX_PLAIN() 1
#define PSX_SYNC() do { if (cb) { psx_advance_cycles(cb); cb = 0; } } while (0)
#define PSX_CHARGE_N(n) do { cb += (n); } while (0)
#define PSX_CHARGE1() do { uint8_t w_ = ctx->read_absorb_which; \
    if (ctx->read_absorb[w_]) --ctx->read_absorb[w_]; else { if (PSX_UNLIKELY(cb == 0xFFFFFFFFu)) PSX_SYNC(); ++cb; } } while (0)
#define PSX_COMMIT() do { uint8_t r_ = ctx->load_delay_reg; ctx->read_absorb[r_] = (uint8_t)ctx->load_delay_absorb; \
    ctx->read_fudge = r_; if (r_ != 0x20) { ctx->read_absorb_which = (uint8_t)(ctx->read_absorb_which | (r_ & 0x1Fu)); \
    ctx->load_delay_reg = 0x20; } } while (0)
#define PSX_COMMIT_NONE() do { ctx->read_absorb[32] = (uint8_t)ctx->load_delay_absorb; ctx->read_fudge = 0x20; } while (0)
#define g_psx_load_delay 0
#define g_psx_poll_proof 1
#define g_psx_precise_slice 1
#define g_psx_ram ((const uint8_t*)&s_pending_cycles)
#define PSX_RAM_OK(a, last) 0
#define PSX_BYTE_RAM_OK(a) 0
#define PSX_RAM_RD32(a) 0u
#define PSX_RAM_RD16(a) 0u
#define PSX_LOAD_TIMING(t, charge) do { } while (0)
#define PSX_LOAD_TIMING_NONE(t, charge) do { } while (0)
#define PSX_LOAD_TIMING_SETTLED(t, charge) do { } while (0)
#define PSX_FETCH(pc) do { PSX_SYNC(); psx_icache_fetch(ctx, (pc)); } while (0)
#define PSX_FETCH_OR(pc, full) do { PSX_SYNC(); psx_icache_fetch(ctx, (pc)); \
    if (ctx->read_absorb[ctx->read_absorb_which]) goto full; } while (0)
#define PSX_MULDIV_STALL() do { PSX_SYNC(); psx_muldiv_stall(ctx); } while (0)
#define PSX_FLUSH() do { PSX_SYNC(); shard_flush_pending(); } while (0)
#define PSX_EXIT() do { PSX_SYNC(); return; } while (0)
#define PSX_DIV_LATENCY 37u
#define psx_slice_block_impl psx_slice_block
#define psx_muldiv_set_fast(ctx, latency) do { PSX_SYNC(); psx_muldiv_set((ctx), (latency)); } while (0)
#define psx_mult_latency_s_fast psx_mult_latency_s
#define psx_mult_latency_u_fast psx_mult_latency_u
#define psx_check_interrupts_at_fast psx_check_interrupts_at
/* A BREAK hands its own pc back: the dispatcher finds no resume point there and the
 * interpreter raises the exception. */
#define psx_break(ctx, code, pc) ((void)(code), (ctx)->pc = (pc))

#endif
