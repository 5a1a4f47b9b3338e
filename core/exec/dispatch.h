/* Dispatch of guest addresses to generated functions, and the compiled BIOS images. Generated
 * units register their backend and the game's function table at load time (core/exec/dispatch_image.h);
 * with no backend active psx_dispatch and psx_dispatch_call run nothing, and without a game table
 * the game-row queries answer 0. */
#ifndef PSX_CORE_DISPATCH_H
#define PSX_CORE_DISPATCH_H

#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*psx_guest_fn)(CPUState* ctx);

typedef struct PsxBiosImage {
    uint32_t kernel_ram_base;
    uint32_t kernel_ram_end;      /* exclusive */
    uint32_t kernel_rom_offset;
    uint32_t shell_entry_anchor;
    uint32_t deliver_event_anchor; /* 0 = none */
    uint32_t rom_length;
    uint32_t rom_crc32;
    uint32_t check_word;
    const char* sha256_text;      /* 64 lowercase hex digits */
    const char* name;
    uint32_t built_in;            /* 1 = usable without a user BIOS file */
} PsxBiosImage;

typedef struct PsxBiosKernelBody {
    uint32_t entry;
    uint32_t body_start;
    uint32_t body_end; /* exclusive */
} PsxBiosKernelBody;

typedef struct PsxBiosDispatchEntry {
    uint32_t address; /* canonical key */
    psx_guest_fn fn;
} PsxBiosDispatchEntry;

typedef struct PsxBiosBackend {
    const PsxBiosImage* image;
    void (*dispatch)(CPUState* ctx, uint32_t target);
    void (*dispatch_call)(CPUState* ctx, uint32_t target, uint32_t return_pc);
    const PsxBiosKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
} PsxBiosBackend;

typedef struct PsxGameDispatchEntry {
    uint32_t address;
    uint32_t resume_pc; /* 0 = function entry */
    uint32_t first_range;
    uint32_t range_count;
    psx_guest_fn fn;
} PsxGameDispatchEntry;

typedef struct PsxGameCodeRange {
    uint32_t start;
    uint32_t length;
} PsxGameCodeRange;

extern const PsxBiosBackend* const* psx_bios_registry;
extern uint32_t psx_bios_registry_count;
extern const PsxBiosBackend* psx_bios_active;
extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;

extern int32_t g_psx_dispatch_depth;
extern int32_t g_psx_call_bail;
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_psx_bail_flattened;
extern uint64_t g_psx_bail_anomaly;
extern uint64_t g_dispatch_static_hits;
/* Calls of the game unit's compiled functions. */
extern uint64_t g_dispatch_game_hits;
extern uint32_t g_debug_current_func_addr;
extern int32_t g_psx_cps_mode;

void psx_dispatch(CPUState* ctx, uint32_t target);
void psx_dispatch_call(CPUState* ctx, uint32_t target, uint32_t return_pc);

const PsxBiosBackend* psx_bios_find(const char* name);
const PsxBiosBackend* psx_bios_bundled(void);
int psx_bios_has_selectable(void);
int psx_bios_activate(const PsxBiosBackend* backend);

/* Physical 0x00010000..0x00037FFF. */
static inline int psx_game_address_in_text(uint32_t address) {
    return ((address & 0x1FFF8000u) - 0x10000u) < 0x28000u;
}
int psx_game_is_function_entry(uint32_t address);
int psx_game_text_native_ok(uint32_t address);
int psx_game_text_native_ok_full(uint32_t address);
int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address);
/* Rows of the linked game table (0 without a game unit). */
uint32_t psx_game_row_count(void);

/* Inactive interpreter interface offered to tools: each returns 0, except
 * interp_break_add, which returns 0xFFFFFFFF. */
uint32_t interp_init(void);
uint32_t interp_step(void);
uint32_t interp_run(void);
uint32_t interp_hit_breakpoint(void);
uint32_t interp_break_add(uint32_t address);
uint32_t interp_break_remove(uint32_t address);
uint32_t interp_break_clear_all(void);
uint32_t interp_trace_enable(uint32_t on);
uint32_t interp_trace_count(void);
uint32_t interp_trace_get(uint32_t index);

#ifdef __cplusplus
}
#endif

#endif
