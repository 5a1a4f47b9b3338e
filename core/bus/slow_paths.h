/* The slow-path word: one bit per switch that takes guest loads, stores or cycle charges off
 * their plain inline paths. A bit is set exactly while its switch is non-zero, so the hot tests
 * (generated code, the bus's inline stores, the cycle helpers) read one word instead of each
 * switch. The switches keep their own variables; every write of one goes through its setter
 * (declared beside the variable), which keeps the bit, and the page-map pointers and the load
 * block word below that stand for the store, byte-load and inline-load bits. Emulation thread only. Plain C. */
#ifndef PSX_CORE_SLOW_PATHS_H
#define PSX_CORE_SLOW_PATHS_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

PSX_HIDDEN extern uint32_t g_psx_slow_paths;

#define PSX_SLOW_OVERLAY_FLUSH 0x0001u  /* g_overlay_flush_pending_cycles set */
#define PSX_SLOW_LS_MODE 0x0002u        /* g_ls_mode: lockstep recording or replay */
#define PSX_SLOW_DS_RECORDING 0x0004u   /* g_ds_recording: data-shard recording */
#define PSX_SLOW_DEBUG_SERVER 0x0008u   /* g_debug_server_active */
#define PSX_SLOW_PARITY_TRACE 0x0010u   /* g_parity_trace_armed */
#define PSX_SLOW_CARD_WRITES 0x0020u    /* g_card_data_writes_armed */
#define PSX_SLOW_READ_WATCH 0x0040u     /* g_debug_ram_read_watch_armed */
#define PSX_SLOW_DMA_EXEC 0x0080u       /* g_dma_exec_depth: a DMA start or advance runs */
#define PSX_SLOW_POLL_PROOF 0x0100u     /* g_psx_poll_proof: on, or not read yet (-1) */
#define PSX_SLOW_CONSERVATIVE 0x0200u   /* g_event_step_conservative */
#define PSX_SLOW_DEVICE_SERVICE 0x0400u /* psx_in_device_service: the catch-up runs */
#define PSX_SLOW_LS_REPLAY 0x0800u      /* g_ls_replay_active */
#define PSX_SLOW_LOCAL_ACC 0x1000u      /* g_psx_cyc_local_acc set */
#define PSX_SLOW_NO_LOAD_DELAY 0x2000u  /* g_psx_load_delay not 1: load timing off, or not read yet */
#define PSX_SLOW_PRECISE_SLICE 0x4000u  /* g_psx_precise_slice: translated blocks ask the slice gate */
#define PSX_SLOW_CACHE_ISOLATED 0x8000u /* the SR the bus reads isolates the cache (memory_note_sr) */

/* A RAM store must take the bus's full path (store watchers, the isolated cache). */
#define PSX_SLOW_STORE                                                                                \
    (PSX_SLOW_OVERLAY_FLUSH | PSX_SLOW_LS_MODE | PSX_SLOW_DS_RECORDING | PSX_SLOW_DEBUG_SERVER |      \
     PSX_SLOW_PARITY_TRACE | PSX_SLOW_CARD_WRITES | PSX_SLOW_CACHE_ISOLATED)
/* A word or halfword RAM load must go through the bus (recorded or replayed reads). */
#define PSX_SLOW_LOAD (PSX_SLOW_LS_MODE | PSX_SLOW_DS_RECORDING)
/* A RAM read may not skip the bus callbacks (also watched reads and reads made by DMA). */
#define PSX_SLOW_DIRECT_READ (PSX_SLOW_LOAD | PSX_SLOW_READ_WATCH | PSX_SLOW_DMA_EXEC)
/* A byte RAM load must take the slow timing (the above, or poll-proof cycles). */
#define PSX_SLOW_BYTE_LOAD (PSX_SLOW_DIRECT_READ | PSX_SLOW_POLL_PROOF)
/* Generated code's inline RAM loads, whose timing steps are the load-delay model's. */
#define PSX_SLOW_INLINE_LOAD (PSX_SLOW_LOAD | PSX_SLOW_NO_LOAD_DELAY)
#define PSX_SLOW_INLINE_BYTE_LOAD (PSX_SLOW_BYTE_LOAD | PSX_SLOW_NO_LOAD_DELAY)
/* Charges step the devices at once (replay, conservative stepping, a catch-up running). */
#define PSX_SLOW_CHARGE_STEP (PSX_SLOW_CONSERVATIVE | PSX_SLOW_DEVICE_SERVICE | PSX_SLOW_LS_REPLAY)
/* Charging is not plain: the above, or a local accumulator takes the charges. */
#define PSX_SLOW_CHARGE (PSX_SLOW_CHARGE_STEP | PSX_SLOW_LOCAL_ACC)

/* Sets (on != 0) or clears bit in a word of switch bits (this one, or another kept the same way);
 * with a constant on it is one instruction. */
static inline void psx_switch_word_note(uint32_t* word, uint32_t bit, int on) {
    if (on)
        *word |= bit;
    else
        *word &= ~bit;
}
/* The block-edge horizon of generated code (core/sched/irq_quick.h): a block end below it goes on
 * past the next block head's slice gate and plain test, so charging that stops being plain and
 * precise slicing pull it in. */
PSX_HIDDEN extern uint64_t g_psx_edge_horizon;
#define PSX_SLOW_EDGE_HORIZON (PSX_SLOW_CHARGE | PSX_SLOW_PRECISE_SLICE)

/* The page map: one byte per 4 KiB of the guest address space (index address >> 12). Bit
 * PSX_PAGE_RAM is set on the RAM mirrors (below 0xC0000000 with bits 23-28 clear); PSX_PAGE_STORE
 * also needs a page the code guard does not watch (its byte map g_store_guard_page,
 * core/exec/code_guard.h, tells every change to psx_store_page_note). Two pointers lead to it:
 * g_psx_store_pages while no PSX_SLOW_STORE switch is on, g_psx_byte_load_pages while no
 * PSX_SLOW_INLINE_BYTE_LOAD one is; otherwise each points at a map of zeroes (never written). So
 * one byte answers the address, the page guard and the switches of a plain store or of
 * generated code's byte load. */
#define PSX_PAGE_SLOTS 0x100000u
#define PSX_PAGE_STORE 0x01u
#define PSX_PAGE_RAM 0x02u
/* PSX_PAGE_STORE, and a word store needs no duty of its own there (the page of the 0x79D44 note
 * has none of this bit). */
#define PSX_PAGE_STORE_WORD 0x04u
/* The map sits in one object after the RAM image (2 MiB, 8 guard bytes, padding: the RAM
 * image of core/bus/memory.h): a page-map pointer that found a page plain reaches its bytes
 * PSX_PAGE_MAP_AT before it, with no second base to load. The map of zeroes sits in an object of
 * the same form (nothing ever reaches its head). */
#define PSX_PAGE_MAP_AT (0x200000u + 64u)
#define PSX_PAGE_IMAGE_BYTES (PSX_PAGE_MAP_AT + PSX_PAGE_SLOTS)
PSX_HIDDEN extern uint8_t g_psx_ram_image[PSX_PAGE_IMAGE_BYTES];
PSX_HIDDEN extern uint8_t g_psx_page_none_image[PSX_PAGE_IMAGE_BYTES];
#define g_psx_page_map (g_psx_ram_image + PSX_PAGE_MAP_AT)
#define g_psx_page_none (g_psx_page_none_image + PSX_PAGE_MAP_AT)
PSX_HIDDEN extern uint8_t* g_psx_store_pages;
PSX_HIDDEN extern uint8_t* g_psx_byte_load_pages;
/* 0 while no PSX_SLOW_INLINE_LOAD switch is on, else 0x80000000: generated code's word and
 * halfword loads OR it into their masked address, so that one compare with the last offset
 * answers the switches and the range, and the masked address is the RAM offset. */
PSX_HIDDEN extern uint32_t g_psx_inline_load_block;
/* RAM page ram_page (0..511) became guarded (1) or free (0): its entries in every mirror follow. */
void psx_store_page_note(uint32_t ram_page, int guarded);

static inline void psx_slow_paths_note(uint32_t bit, int on) {
    psx_switch_word_note(&g_psx_slow_paths, bit, on);
    if (on && (bit & PSX_SLOW_EDGE_HORIZON)) g_psx_edge_horizon = 0;
    if (bit & PSX_SLOW_STORE)
        g_psx_store_pages = (g_psx_slow_paths & PSX_SLOW_STORE) ? g_psx_page_none : g_psx_page_map;
    if (bit & PSX_SLOW_INLINE_LOAD) g_psx_inline_load_block = (g_psx_slow_paths & PSX_SLOW_INLINE_LOAD) ? 0x80000000u : 0u;
    if (bit & PSX_SLOW_INLINE_BYTE_LOAD)
        g_psx_byte_load_pages = (g_psx_slow_paths & PSX_SLOW_INLINE_BYTE_LOAD) ? g_psx_page_none : g_psx_page_map;
}

/* A switch's write: var = v, and its bit follows. */
#define PSX_SLOW_SWITCH_SET(var, bit, v) do { (var) = (v); psx_slow_paths_note((bit), (var) != 0); } while (0)

#ifdef __cplusplus
}
#endif

#endif
