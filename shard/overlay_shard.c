/* The fixed part of every overlay shard: the exports the host binds and drives the shard
 * through, the cycle flush, and the thunks behind the host callback table. Included once, at
 * the end of the generated shard unit (after shard/overlay_shard.h and the generated
 * functions); the unit defines OVERLAY_SHARD_PAIR_ID. Plain C for gcc and tcc. */
#include "shard/overlay_shard.h"

#ifndef OVERLAY_SHARD_PAIR_ID
#error "a shard unit defines OVERLAY_SHARD_PAIR_ID before including the fixed part"
#endif

/* Collects the cycles charged by generated code and hands them to the host ahead of most calls
   into it, so that the host sees an up-to-date clock. Calls go through a private copy of the
   host's table. Many thunks test their slot and fall back to a neutral result, but others, such as
   dispatch_call and the GTE register accessors, call theirs untested, so overlay_init must have
   filled those before generated code runs. Thunks that only map a value or write a log leave the
   count pending. Unaligned memory access and the widened cull tests are computed here on top of
   these thunks. */
PSX_SHARD_EXPORT int overlay_abi(void) { return OVERLAY_SHARD_ABI; }

PSX_SHARD_EXPORT uint64_t overlay_pair_id(void) { return (uint64_t)OVERLAY_SHARD_PAIR_ID; }

/* The table is copied by value, so the host may discard its own afterwards, though what its
   pointers refer to must stay valid. A null table leaves the shard as it was. */
PSX_SHARD_EXPORT void overlay_init(const OverlayHostCallbacks* table)
{
    if (!table) return;
    g_cbs = *table;
    s_slot_advance = g_cbs.advance_cycles ? g_cbs.advance_cycles : shard_null_advance;
    s_slot_check_at = g_cbs.check_interrupts_at ? g_cbs.check_interrupts_at : shard_null_check_at;
    s_slot_fetch = g_cbs.icache_fetch ? g_cbs.icache_fetch : shard_null_fetch;
    s_slot_slice = g_cbs.slice_block ? g_cbs.slice_block : shard_null_slice;
    /* A null entry keeps the pointer already in place, at first the shard's own dummy, so these
       three never become null. */
    if (g_cbs.call_bail) g_psx_call_bail_p = g_cbs.call_bail;
    if (g_cbs.bail_first) g_psx_bail_first_p = g_cbs.bail_first;
    if (g_cbs.bail_resolved) g_psx_bail_resolved_p = g_cbs.bail_resolved;
}

/* Does nothing when no cycles are pending, so the host may call it at any time. The count is
   zeroed before the callback runs, so a nested flush cannot charge it twice. */
PSX_SHARD_EXPORT void overlay_flush_cycles(void) { shard_flush_pending(); }

#define FLUSH() shard_flush_pending()

/* Only adds to the count; the host is called just when the 32-bit sum would wrap. With 0xFFFFFFF0
   pending and n = 0x20 the sum is 0x10, less than n, so 0xFFFFFFF0 is handed over and 0x20 stays
   pending. */
static PSX_SHARD_INLINE void psx_advance_cycles(uint32_t n)
{
    uint32_t sum = s_pending_cycles + n;
    if (sum < n) { /* the 32-bit count wraps: hand over what was pending first */
        uint32_t prev = s_pending_cycles;
        /* Cleared before the callback, and read again after it, so that a flush made by the host
           in between is not counted twice. */
        s_pending_cycles = 0;
        if (g_cbs.advance_cycles) g_cbs.advance_cycles(prev);
        sum = s_pending_cycles + n;
    }
    s_pending_cycles = sum;
}

/* gpr[31], the MIPS return address register, goes along as the return point, so it must already
   hold the link value when this is called. */
static void psx_dispatch_call(CPUState* ctx, uint32_t target) { FLUSH(); g_cbs.dispatch_call(ctx, target, ctx->gpr[31]); }
static void psx_check_interrupts(CPUState* ctx) { FLUSH(); g_cbs.check_interrupts(ctx); }
static PSX_SHARD_INLINE void psx_check_interrupts_at_flushed(CPUState* ctx, uint32_t pc)
{
    s_slot_check_at(ctx, pc);
}
static PSX_SHARD_INLINE void psx_check_interrupts_at(CPUState* ctx, uint32_t pc)
{
    FLUSH();
    psx_check_interrupts_at_flushed(ctx, pc);
}
static void gte_execute(CPUState* ctx, uint32_t command) { FLUSH(); g_cbs.gte_execute(ctx, command); }
static uint32_t psx_syscall(CPUState* ctx) { FLUSH(); return g_cbs.syscall(ctx); }
static void psx_unknown_dispatch(CPUState* ctx, uint32_t address, uint32_t key)
{
    FLUSH();
    g_cbs.unknown_dispatch(ctx, address, key);
}
static void debug_server_log_call_entry(uint32_t address)
{
    if (g_cbs.log_call_entry) g_cbs.log_call_entry(address);
}
/* Returns 0 when the host has no such slot, so the caller carries on as usual, and 1 once the
   callback has returned. psx_native_bad_entry follows the same convention. */
static int psx_restore_state_escape(void)
{
    FLUSH();
    if (!g_cbs.restore_state_escape) return 0;
    g_cbs.restore_state_escape();
    return 1;
}
/* Without a slot the value is still cut to 16 bits and sign-extended, so 0xFFF0 becomes -16; the
   other value thunks return their input unchanged. */
static int32_t psx_ws_backdrop_x(int32_t value)
{
    return g_cbs.ws_backdrop_x ? g_cbs.ws_backdrop_x(value) : (int32_t)(int16_t)value;
}
/* A margin of 0 turns the cull tests at the end of the file back into plain compares. */
static int32_t psx_ws_x_margin(void) { return g_cbs.ws_x_margin ? g_cbs.ws_x_margin() : 0; }
static void psx_ws_sprite_tag(CPUState* ctx)
{
    if (g_cbs.ws_sprite_tag) g_cbs.ws_sprite_tag(ctx);
}
static int32_t psx_ws_backdrop_value(int32_t value, int32_t flag, int32_t delta)
{
    return g_cbs.ws_backdrop_value ? g_cbs.ws_backdrop_value(value, flag, delta) : value;
}
static int psx_native_bad_entry(CPUState* ctx, uint32_t function, uint32_t pc)
{
    FLUSH();
    if (!g_cbs.native_bad_entry) return 0;
    g_cbs.native_bad_entry(ctx, function, pc);
    return 1;
}
/* reg and mask matter only to the host's own load; the fallback is a bare memory read that does no
   load timing. The count is flushed first because a read may reach a device whose state depends on
   the time. */
static uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t address, uint32_t reg, uint32_t mask)
{
    FLUSH();
    return g_cbs.load_word ? g_cbs.load_word(ctx, address, reg, mask) : ctx->read32(address);
}
/* The fallback keeps the low 16 bits, zero-extended, so sign extension for a signed load is not
   done here. The byte load does the same with 8 bits. */
static uint32_t psx_cyc_load_half(CPUState* ctx, uint32_t address, uint32_t reg, uint32_t mask)
{
    FLUSH();
    return g_cbs.load_half ? (uint32_t)g_cbs.load_half(ctx, address, reg, mask) : (ctx->read16(address) & 0xFFFFu);
}
static uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t address, uint32_t reg, uint32_t mask)
{
    FLUSH();
    return g_cbs.load_byte ? (uint32_t)g_cbs.load_byte(ctx, address, reg, mask) : (ctx->read8(address) & 0xFFu);
}
static uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t address)
{
    FLUSH();
    return g_cbs.lwc2_read ? g_cbs.lwc2_read(ctx, address) : ctx->read32(address);
}
/* The fetch and the slice gate leave the pending count where it is: the host hands it over
 * itself (overlay_flush_cycles) where either reads the counter, before a miss's refill and
 * behind an open gate; a hit and a closed gate change nothing. */
static PSX_SHARD_INLINE void psx_icache_fetch(CPUState* ctx, uint32_t pc) { s_slot_fetch(ctx, pc); }
static void psx_muldiv_set(CPUState* ctx, uint32_t latency)
{
    FLUSH();
    if (g_cbs.muldiv_set) g_cbs.muldiv_set(ctx, latency);
}
static void psx_muldiv_stall(CPUState* ctx)
{
    FLUSH();
    if (g_cbs.muldiv_stall) g_cbs.muldiv_stall(ctx);
}
/* The latency lookups depend on the operand alone, so nothing is flushed; without a slot the
   latency is 0. */
static uint32_t psx_mult_latency_s(int32_t rs) { return g_cbs.mult_latency_s ? g_cbs.mult_latency_s(rs) : 0; }
static uint32_t psx_mult_latency_u(uint32_t rs) { return g_cbs.mult_latency_u ? g_cbs.mult_latency_u(rs) : 0; }
static void psx_gte_stall(CPUState* ctx)
{
    FLUSH();
    if (g_cbs.gte_stall) g_cbs.gte_stall(ctx);
}
static void psx_gte_read(CPUState* ctx, uint32_t target_reg)
{
    FLUSH();
    if (g_cbs.gte_read) g_cbs.gte_read(ctx, target_reg);
}
static PSX_SHARD_INLINE int psx_slice_block(CPUState* ctx, uint32_t block_pc, uint32_t count, int32_t force)
{
    return s_slot_slice(ctx, block_pc, count, force);
}
static uint32_t gte_read_data(CPUState* ctx, uint32_t reg) { FLUSH(); return g_cbs.gte_read_data(ctx, reg & 0xFFu); }
static uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg) { FLUSH(); return g_cbs.gte_read_ctrl(ctx, reg & 0xFFu); }
static void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value)
{
    FLUSH();
    g_cbs.gte_write_data(ctx, reg & 0xFFu, value);
}
static void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value)
{
    FLUSH();
    g_cbs.gte_write_ctrl(ctx, reg & 0xFFu, value);
}
static void psx_rfe_mark_escape(void) { FLUSH(); g_cbs.rfe_mark_escape(); }
static int32_t psx_ws_player_x_bound(int32_t value)
{
    return g_cbs.ws_player_x_bound ? g_cbs.ws_player_x_bound(value) : value;
}
static void gte_precision_store_word(uint32_t address, uint32_t reg)
{
    if (g_cbs.gte_precision_store_word) g_cbs.gte_precision_store_word(address, reg & 0xFFu);
}
static int32_t psx_ws_depth_bound(int32_t value) { return g_cbs.ws_depth_bound ? g_cbs.ws_depth_bound(value) : value; }
static int32_t psx_ws_plane_nx(int32_t value) { return g_cbs.ws_plane_nx ? g_cbs.ws_plane_nx(value) : value; }
static int32_t psx_ws_xclip_bound(int32_t value) { return g_cbs.ws_xclip_bound ? g_cbs.ws_xclip_bound(value) : value; }
static int32_t psx_ws_cull_keep_result(int32_t value, int32_t flag)
{
    return g_cbs.ws_cull_keep_result ? g_cbs.ws_cull_keep_result(value, flag) : value;
}
static int32_t psx_ws_aspect_cone_result(uint32_t site, int32_t value)
{
    return g_cbs.ws_aspect_cone_result ? g_cbs.ws_aspect_cone_result(site, value) : value;
}
static int32_t psx_ws_angle_widen(int32_t value) { return g_cbs.ws_angle_widen ? g_cbs.ws_angle_widen(value) : value; }
static int psx_game_text_native_ok(uint32_t address)
{
    return g_cbs.game_text_native_ok ? g_cbs.game_text_native_ok(address) : 0;
}

/* One instruction's cycle step: absorb or charge, clear the named counters, commit the load. */
static void psx_cyc_step(CPUState* ctx, uint32_t mask)
{
    uint8_t r = ctx->read_absorb_which;
    uint32_t k;
    uint8_t d;
    /* A remaining absorb count pays for this instruction, which then adds no cycle; otherwise one
       cycle is charged. */
    if (ctx->read_absorb[r]) {
        --ctx->read_absorb[r];
    } else if (s_pending_cycles == 0xFFFFFFFFu) {
        s_pending_cycles = 0;
        if (g_cbs.advance_cycles) g_cbs.advance_cycles(0xFFFFFFFFu);
        s_pending_cycles += 1;
    } else {
        s_pending_cycles += 1;
    }
    /* Register 0 is skipped. The clear comes before the commit below, so a load landing in a
       register that the mask names keeps its new counter. */
    for (k = 1; k < 32; ++k)
        if (mask & (1u << k)) ctx->read_absorb[k] = 0;
    /* The value 32 means no load is waiting: the commit then writes the spare entry
       read_absorb[32], and d & 31 is 0, which leaves read_absorb_which unchanged. For that reason
       the array needs 33 entries. */
    d = ctx->load_delay_reg;
    ctx->read_absorb[d] = (uint8_t)ctx->load_delay_absorb;
    ctx->read_absorb_which = (uint8_t)(ctx->read_absorb_which | (d & 31u));
    ctx->read_fudge = d;
    /* Marks the load as committed, so the next step does not apply it to the register again. */
    ctx->load_delay_reg = 32;
}

/* LWL and LWR read the whole word around the address, so the low two bits are dropped here and
   serve only to choose the merge. */
static uint32_t aligned_word(CPUState* ctx, uint32_t address, uint32_t reg, uint32_t mask)
{
    FLUSH();
    return g_cbs.load_word ? g_cbs.load_word(ctx, address & ~3u, reg, mask) : ctx->read32(address & ~3u);
}

/* Fills the upper bytes of the register from the bytes at and below the address, in little-endian
   order, and keeps the rest of old. With the word 0x44332211, old 0xAABBCCDD and offset 1 the
   result is 0x2211CCDD. */
static uint32_t psx_lwl(CPUState* ctx, uint32_t address, uint32_t old, uint32_t reg, uint32_t mask)
{
    uint32_t w = aligned_word(ctx, address, reg, mask);
    switch (address & 3u) {
    case 0: return (old & 0x00FFFFFFu) | (w << 24);
    case 1: return (old & 0x0000FFFFu) | (w << 16);
    case 2: return (old & 0x000000FFu) | (w << 8);
    default: return w;
    }
}

/* Counterpart of psx_lwl: fills the lower bytes from the address upwards. The same word and old
   value at offset 1 give 0xAA443322. An unaligned load chains the two, each taking the other's
   result as old. */
static uint32_t psx_lwr(CPUState* ctx, uint32_t address, uint32_t old, uint32_t reg, uint32_t mask)
{
    uint32_t w = aligned_word(ctx, address, reg, mask);
    switch (address & 3u) {
    case 0: return w;
    case 1: return (old & 0xFF000000u) | (w >> 8);
    case 2: return (old & 0xFFFF0000u) | (w >> 16);
    default: return (old & 0xFFFFFF00u) | (w >> 24);
    }
}

/* Stores the upper bytes of value at and below the address by rewriting the whole aligned word, so
   the neighbouring bytes must be read first. Over 0x44332211, value 0xAABBCCDD at offset 1 writes
   0x4433AABB. */
static void psx_swl(CPUState* ctx, uint32_t address, uint32_t value)
{
    uint32_t a = address & ~3u, m, r;
    FLUSH();
    m = ctx->read32(a);
    switch (address & 3u) {
    case 0: r = (m & 0xFFFFFF00u) | (value >> 24); break;
    case 1: r = (m & 0xFFFF0000u) | (value >> 16); break;
    case 2: r = (m & 0xFF000000u) | (value >> 8); break;
    default: r = value; break;
    }
    ctx->write32(a, r);
}

/* Stores the lower bytes of value from the address upwards, again as a read and a full-word write.
   The same inputs at offset 1 write 0xBBCCDD11. */
static void psx_swr(CPUState* ctx, uint32_t address, uint32_t value)
{
    uint32_t a = address & ~3u, m, r;
    FLUSH();
    m = ctx->read32(a);
    switch (address & 3u) {
    case 0: r = value; break;
    case 1: r = (m & 0x000000FFu) | (value << 8); break;
    case 2: r = (m & 0x0000FFFFu) | (value << 16); break;
    default: r = (m & 0x00FFFFFFu) | (value << 24); break;
    }
    ctx->write32(a, r);
}

static uint32_t sext16(uint32_t v) { return (uint32_t)(int32_t)(int16_t)(v & 0xFFFFu); }

/* Widens the test 0 <= x < imm by the margin on both sides with one unsigned compare. With imm 320
   and margin 53, x = -40 gives 13 < 426 and passes, x = -60 wraps to a huge number and fails, and
   373 is the first value too large. */
static int32_t psx_ws_cull_sltiu(uint32_t a, uint32_t imm)
{
    uint32_t m = (uint32_t)psx_ws_x_margin();
    return (sext16(a) + m) < (imm + 2u * m) ? 1 : 0;
}
/* Moves an upper limit outwards: with imm 320 and margin 53, 372 passes and 373 does not. The sum
   is unsigned because signed overflow is undefined in C. */
static int32_t psx_ws_cull_slti(int32_t a, int32_t imm)
{
    uint32_t m = (uint32_t)psx_ws_x_margin();
    return (int32_t)((uint32_t)imm + m) > a ? 1 : 0;
}
/* Moves a lower limit outwards instead; imm is a 16-bit immediate, so 0xFFF0 is -16 and a margin
   of 53 gives the limit -69. */
static int32_t psx_ws_cull_slti_lower(int32_t a, uint32_t imm)
{
    uint32_t m = (uint32_t)psx_ws_x_margin();
    return a < (int32_t)(sext16(imm) - m) ? 1 : 0;
}
/* Less than zero becomes less than minus the margin: at 53, -54 passes and -53 does not. */
static int32_t psx_ws_cull_bltz(int32_t a)
{
    uint32_t m = (uint32_t)psx_ws_x_margin();
    return a < (int32_t)(0u - m) ? 1 : 0;
}
/* Like psx_ws_cull_sltiu, but the shifted coordinate wraps at 16 bits. With b = 320 and margin 53,
   a = 0xFFF0 gives 37 < 426 and passes, while 0xFFC4 gives 65529 and fails. */
static int32_t psx_ws_cull_vxrange(uint32_t a, uint32_t b)
{
    uint32_t m = (uint32_t)psx_ws_x_margin();
    return ((a + m) & 0xFFFFu) < (sext16(b) + 2u * m) ? 1 : 0;
}
