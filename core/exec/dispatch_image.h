/* What a generated translation unit hands the dispatcher: the image's window constants, its sorted
 * dispatch table, and the load-time registration of BIOS backends and of the game's function table.
 * Plain C (gcc and tcc).
 *
 * A BIOS unit defines, for its image name N (OpenBIOS, SCPH1001):
 *   static const PsxDispatchImage k_img = { ..windows.., dispatch_table, rows };
 *   void N_psx_dispatch(CPUState* c, uint32_t t) { psx_dispatch_impl(c, t, 0, &k_img); }
 *   void N_psx_dispatch_call(CPUState* c, uint32_t t, uint32_t r) { psx_dispatch_impl(c, t, r, &k_img); }
 *   const PsxBiosBackend N_backend = { &descriptor, N_psx_dispatch, N_psx_dispatch_call, bodies, count };
 *   __attribute__((constructor)) static void psx_cps_mark_bios_ctor(void)
 *       { g_psx_cps_mode = 1; psx_bios_register(&N_backend, PSX_BIOS_SLOT_A); }
 * The game unit calls psx_game_register_tables(k_psx_game_dispatch, rows, k_psx_game_code_ranges,
 * ranges) from its psx_cps_mark_game_ctor. */
#ifndef PSX_CORE_DISPATCH_IMAGE_H
#define PSX_CORE_DISPATCH_IMAGE_H

#include <stdint.h>
#include "core/exec/dispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Windows are inclusive physical / RAM bounds. */
typedef struct PsxDispatchImage {
    uint32_t kernel_rom_lo, kernel_rom_hi; /* physical ROM copy of the kernel */
    uint32_t kernel_ram_lo, kernel_ram_hi; /* RAM copy of the kernel */
    uint32_t shell_ram_lo, shell_ram_size; /* shell copy in RAM */
    uint32_t shell_rom_origin;             /* physical ROM address of the shell's first byte */
    const PsxBiosDispatchEntry* table;     /* sorted ascending by canonical key */
    uint32_t rows;
} PsxDispatchImage;

/* The dispatch loop bound to one image. return_pc 0 = run until pc 0 is handed back. */
void psx_dispatch_impl(CPUState* ctx, uint32_t target, uint32_t return_pc, const PsxDispatchImage* img);

/* Canonical key of a target under the image's windows. */
uint32_t psx_dispatch_canonical_key(const PsxDispatchImage* img, uint32_t target);

/* Row of the table with exactly this key, or NULL. */
const PsxBiosDispatchEntry* psx_dispatch_find_row(const PsxDispatchImage* img, uint32_t key);

/* Pages of the game text (bit k: physical 0x10000 + k * 4 KiB) whose addresses the loop hands to
 * dirty_ram_dispatch under their own address when no other route takes them: outside the shell
 * window, not moved by a window, and with no table row. */
uint64_t psx_dispatch_plain_text_pages(const PsxDispatchImage* img);

/* Registry slots: image A (built in) first, image B (user ROM) second. */
#define PSX_BIOS_SLOT_A 0u
#define PSX_BIOS_SLOT_B 1u
#define PSX_BIOS_SLOTS 2u
/* Puts a backend into its slot (a later call for the same slot replaces it); the registry lists
 * the filled slots in slot order. Returns 0 for a null backend or a slot out of range. */
int psx_bios_register(const PsxBiosBackend* backend, uint32_t slot);

/* Installs the game's function table (rows sorted by address AND 0x1FFFFFFF) and its code
 * ranges. Rows whose ranges fall outside the range table count as having no ranges. */
void psx_game_register_tables(const PsxGameDispatchEntry* rows, uint32_t row_count, const PsxGameCodeRange* ranges,
                              uint32_t range_count);

/* Host kernel-call hook tried first on every dispatch (non-zero answer = handled, pc = ra). */
typedef int (*psx_bios_hle_hook_fn)(CPUState* ctx, uint32_t physical_pc);
extern psx_bios_hle_hook_fn g_psx_bios_hle_hook;
/* Every write of the hook goes through this: it keeps the dispatch gate word's hook bit. */
void psx_bios_hle_hook_set(psx_bios_hle_hook_fn hook);

#ifdef __cplusplus
}
#endif

#endif
