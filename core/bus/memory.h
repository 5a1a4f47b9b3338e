/* Guest memory bus: RAM and its mirrors, scratchpad, BIOS ROM, device registers, the cache
 * control word and the two mod regions. Plain C: generated code and shards include it. */
#ifndef PSX_CORE_MEMORY_H
#define PSX_CORE_MEMORY_H

#include <stdint.h>
#include <string.h>
#include "core/exec/code_guard.h"
#include "core/exec/lockstep.h"
#include "core/exec/parity.h"
#include "core/psx_abi.h"
#include "core/bus/slow_paths.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/rings.h"
#include "overlay/overlay.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_RAM_BYTES 0x200000u
#define PSX_SCRATCHPAD_BYTES 0x400u
#define PSX_BIOS_BYTES 524288u
#define PSX_MOD_REGION_BYTES 0x100000u

/* Host image of guest RAM (2 MiB), read by the cycle helpers' fast paths. The interrupt
 * registers i_stat / i_mask live with the interrupt controller (core/sched/interrupts.h). */
extern uint8_t* g_psx_ram;
/* g_psx_ram points at g_psx_ram_image (core/bus/slow_paths.h: RAM, 8 guard bytes, then the
 * page map). */

/* Bus counters. */
extern uint64_t g_guest_store_count;
extern uint64_t g_kseg2_ignored_reads;
extern uint64_t g_kseg2_ignored_writes;
extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;
extern uint64_t g_mmio_access_count;
extern uint64_t g_vblank_ack_count;
extern uint32_t imask_bit7_set_count;
extern uint32_t imask_bit7_clear_count;
extern uint64_t g_shadow_mmio_hits;

/* Interrupt-mask write history. */
typedef struct PsxImaskTraceRecord {
    uint32_t old_mask;
    uint32_t new_mask;
    uint32_t func;
    uint32_t store_pc;
    uint8_t width;
    uint8_t bit7_set;
    uint8_t bit7_cleared;
    uint8_t in_exception;
} PsxImaskTraceRecord;
#define PSX_IMASK_TRACE_SIZE 4096u
extern PsxImaskTraceRecord imask_trace[PSX_IMASK_TRACE_SIZE];
extern uint32_t imask_trace_idx;
extern uint64_t imask_trace_count;

/* Read-outs of the I_MASK write ring: index = next slot written, count = writes so far
 * (saturating); either pointer may be NULL. */
uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);
const PsxImaskTraceRecord* memory_get_imask_trace(int32_t* index, int32_t* count);

/* Stores to the RAM word at 0x79D44. */
typedef struct PsxD44Record {
    uint64_t seq;
    uint32_t new_value;
    uint32_t old_value;
    uint32_t store_pc;
    uint32_t dma_depth;
    uint32_t dma_channel;
    uint32_t dma_addr;
    uint32_t dma_bcr;
    uint32_t frame;
} PsxD44Record;
#define PSX_D44_RING_SIZE 32u
extern PsxD44Record g_d44_ring[PSX_D44_RING_SIZE];
extern uint64_t g_d44_seq;

/* Zeroes every image and the code-integrity state, then reads the 524,288-byte BIOS file.
 * A missing or wrongly sized file ends the process with status 1. */
void memory_init(const char* bios_path);
uint8_t* memory_get_ram_ptr(void);
uint8_t* memory_get_scratchpad_ptr(void);
/* The ROM image (read-only for the guest); for the kernel-body compare and tools. */
const uint8_t* memory_get_bios_ptr(void);
void memory_set_sr_ptr(uint32_t* sr);
/* Puts a CPU context into its power-on form against this bus: zeroed, no pending load
 * (load_delay_reg 0x20), the six access callbacks, SR 0x00400000 (BEV), and registers its SR
 * with the bus. pc stays 0; start-up sets the reset vector. */
void memory_attach_cpu(CPUState* ctx);
uint32_t memory_get_sr(void);
uint32_t memory_get_bios_checksum(void);
/* Zeroes guest 0x00000000-0x0000000F (game start). */
void memory_clear_low_boot_scratch(void);

/* CPUState callbacks. */
uint32_t psx_read_word(uint32_t address);
uint32_t psx_read_half(uint32_t address);
uint32_t psx_read_byte(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint32_t value);
void psx_write_byte(uint32_t address, uint32_t value);

/* The plain store: to RAM above its first 16 bytes, with no store watcher armed (overlay flush,
 * lockstep, data-shard recording, debug server, parity trace, card data writes), the cache not
 * isolated (the slow-path bit PSX_SLOW_CACHE_ISOLATED) and no code guard to tell about the page
 * (the kernel area, a text-image page not yet known to be modified, a page run interpreted or
 * watched for overlays). Such a store only counts and writes its bytes; the callbacks above take
 * every other store the full way. */
extern const uint32_t* g_psx_bus_sr; /* the attached CPU's SR (cache isolation); a zero word before attach */
/* After a write that may set the isolate bit of the SR the bus reads (a state's SR put back, the
 * SR pointer moved; the CPU's own SR writes call psx_cop0_sr_cause_note, core/sched/exceptions.h,
 * which calls this): the slow-path bit follows it. A write that clears
 * the bit behind it only leaves the plain stores off until the next note. */
static inline void memory_note_sr(void) {
    psx_slow_paths_note(PSX_SLOW_CACHE_ISOLATED, (*g_psx_bus_sr & 0x10000u) != 0);
}
static inline int psx_ram_store_needs_guard(uint32_t d) {
    return g_store_guard_page[d >> 12];
}
/* (The store-guard page map holds the kernel area, so a plain store is never below 0x10000.) The
 * store-page byte stands for the watchers, the address range and the page guard. */
static inline int psx_ram_store_plain_ok(uint32_t address) {
    /* The bus's own callbacks also serve overlay shards, whose MTC0 tells no one until their
     * block end (memory_note_sr): the SR itself is read here. */
    return !(*g_psx_bus_sr & 0x10000u) && (g_psx_store_pages[address >> 12] & PSX_PAGE_STORE);
}
/* The attached CPU while the bus reads its SR and its three store callbacks are the bus's own,
 * NULL otherwise: the plain stores made for it look at neither the callbacks nor the SR.
 * Code that changes the attached CPU's store callbacks other than by memory_attach_cpu calls
 * memory_note_cpu_callbacks() after it. */
PSX_HIDDEN extern const CPUState* g_psx_store_cpu;
void memory_note_cpu_callbacks(void);
/* The plain store test and store for a context other than g_psx_store_cpu, which looks at ctx's
 * callback of the size (4, 2 or 1): 1 when the store was made. (It tests a word's value whatever
 * the store's pc.) */
int psx_store_plain_other(const CPUState* ctx, uint32_t address, uint32_t value, uint32_t size);
/* The store pc (g_debug_last_store_pc) of the one word store whose value 0x2000 the bus may
 * refuse (a card event control block that already fired): a word store from any other pc needs
 * no test of its value. */
#define PSX_CARD_EVCB_STORE_PC 0xBFC117E4u
/* The plain store made inline while ctx's store callbacks are the bus's own: 1 when it was
 * made, 0 when the store must go through the callback (the _attached forms: for
 * g_psx_store_cpu, which the caller knows ctx is). The page-map pointer that found the page
 * plain also reaches the bytes. The word form with the store's pc known (a constant in generated
 * code) leaves the value test out for every pc but PSX_CARD_EVCB_STORE_PC (for the attached CPU;
 * another context keeps it, with the same result). */
static inline int psx_store_word_plain_attached(uint32_t address, uint32_t value, uint32_t pc) {
    uint8_t* const pg = g_psx_store_pages;
    const uint32_t d = address & 0x1FFFFCu;
    /* The card-event and 0x79D44 stores have duties of their own (the other words of that page
     * are plain). */
    if (__builtin_expect(!(pg[address >> 12] & PSX_PAGE_STORE_WORD), 0) && (!(pg[address >> 12] & PSX_PAGE_STORE) || d == 0x79D44u))
        return 0;
    if (pc == PSX_CARD_EVCB_STORE_PC && value == 0x2000u) return 0;
    ++g_guest_store_count;
    memcpy(pg - PSX_PAGE_MAP_AT + d, &value, 4);
    return 1;
}
static inline int psx_store_half_plain_attached(uint32_t address, uint32_t value) {
    uint8_t* const pg = g_psx_store_pages;
    const uint16_t h = (uint16_t)value;
    if (!(pg[address >> 12] & PSX_PAGE_STORE)) return 0;
    ++g_guest_store_count;
    memcpy(pg - PSX_PAGE_MAP_AT + (address & 0x1FFFFEu), &h, 2);
    return 1;
}
static inline int psx_store_byte_plain_attached(uint32_t address, uint32_t value) {
    uint8_t* const pg = g_psx_store_pages;
    if (!(pg[address >> 12] & PSX_PAGE_STORE)) return 0;
    ++g_guest_store_count;
    (pg - PSX_PAGE_MAP_AT)[address & 0x1FFFFFu] = (uint8_t)value;
    return 1;
}
static inline int psx_store_word_plain_at(const CPUState* ctx, uint32_t address, uint32_t value, uint32_t pc) {
    if (__builtin_expect(ctx != g_psx_store_cpu, 0)) return psx_store_plain_other(ctx, address, value, 4);
    return psx_store_word_plain_attached(address, value, pc);
}
static inline int psx_store_word_plain(const CPUState* ctx, uint32_t address, uint32_t value) {
    return psx_store_word_plain_at(ctx, address, value, PSX_CARD_EVCB_STORE_PC);
}
static inline int psx_store_half_plain(const CPUState* ctx, uint32_t address, uint32_t value) {
    if (__builtin_expect(ctx != g_psx_store_cpu, 0)) return psx_store_plain_other(ctx, address, value, 2);
    return psx_store_half_plain_attached(address, value);
}
static inline int psx_store_byte_plain(const CPUState* ctx, uint32_t address, uint32_t value) {
    if (__builtin_expect(ctx != g_psx_store_cpu, 0)) return psx_store_plain_other(ctx, address, value, 1);
    return psx_store_byte_plain_attached(address, value);
}
/* Stores through ctx's callbacks, the plain ones inline. */
static inline void psx_store_word(CPUState* ctx, uint32_t address, uint32_t value) {
    if (!psx_store_word_plain(ctx, address, value)) ctx->write32(address, value);
}
static inline void psx_store_half(CPUState* ctx, uint32_t address, uint32_t value) {
    if (!psx_store_half_plain(ctx, address, value)) ctx->write16(address, value);
}
static inline void psx_store_byte(CPUState* ctx, uint32_t address, uint32_t value) {
    if (!psx_store_byte_plain(ctx, address, value)) ctx->write8(address, value);
}

/* Raw forms: no lockstep, data-shard or overlay-flush hooks. */
uint32_t psx_read_word_raw(uint32_t address);
uint32_t psx_read_half_raw(uint32_t address);
void psx_write_word_raw(uint32_t address, uint32_t value);
void psx_write_half_raw(uint32_t address, uint32_t value);
void psx_write_byte_raw(uint32_t address, uint32_t value);

/* For tools and diagnostics. */
uint32_t psx_guest_read_word(uint32_t address);
uint32_t psx_guest_read_half(uint32_t address);
uint32_t psx_guest_read_byte(uint32_t address);

/* Device-register routing; p is physical. */
uint32_t mmio_read32(uint32_t p);
uint32_t mmio_read16(uint32_t p);
uint32_t mmio_read8(uint32_t p);
void mmio_write32(uint32_t p, uint32_t value);
void mmio_write16(uint32_t p, uint32_t value);
void mmio_write8(uint32_t p, uint32_t value);

/* I_MASK write under a lane mask; width 8, 16 or 32 for the trace. */
void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width);
void d44_note(uint32_t old_value, uint32_t new_value);

/* Bus-timed loads (the cycle helpers' slow paths). */
int psx_load_delay_enabled(void);
uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
uint16_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
uint8_t psx_cyc_load_byte(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
/* PSX_POLL_PROOF as read on first use (-1 until then): extra cycles of every RAM byte load
 * through the slow timing. Generated code takes its inline byte loads only while it is 0. */
extern int64_t g_psx_poll_proof;
/* The plain RAM loads, which generated code and the cycle helpers make inline: a word or
 * halfword while no lockstep or data-shard recording sees reads (last = the highest RAM offset
 * the access may start at); a byte also while no read watch is armed, no DMA runs and poll-proof
 * cycles are known to be off. */
static inline int psx_ram_load_plain_ok(uint32_t address, uint32_t last) {
    /* Bits 23-28 set make the masked address larger than any last (last < 0x200000). */
    return (g_psx_slow_paths & PSX_SLOW_LOAD) == 0 && (address & 0x1F9FFFFFu) <= last;
}
static inline int psx_ram_byte_load_plain_ok(uint32_t address) {
    return (g_psx_slow_paths & PSX_SLOW_BYTE_LOAD) == 0 && address < 0xC0000000u && (address & 0x1F800000u) == 0;
}
/* The same tests with load timing on (g_psx_load_delay 1), as generated code makes them: a word
 * or halfword by the slow-path word and one masked compare of the address (the 2 MiB mirror bits
 * 21 and 22 cleared), a byte by one byte of the page map (core/bus/slow_paths.h). */
static inline int psx_ram_load_inline_ok(uint32_t address, uint32_t last) {
    return (g_psx_slow_paths & PSX_SLOW_INLINE_LOAD) == 0 && (address & 0x1F9FFFFFu) <= last;
}
static inline int psx_ram_byte_load_inline_ok(uint32_t address) {
    return (g_psx_byte_load_pages[address >> 12] & PSX_PAGE_RAM) != 0;
}
uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t address);
void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t address, uint32_t target, uint32_t mask);
void psx_cyc_load_timing(CPUState* ctx, uint32_t address, uint32_t size, uint32_t target, uint32_t mask);
void psx_cyc_readmem(CPUState* ctx, uint32_t physical, uint32_t size, uint32_t base, uint32_t target);

/* Mod regions: guest address of a zeroed block, or 0 when refused. */
uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
