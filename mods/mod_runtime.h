/* Mod runtime and text-translation services the core calls: the committed plan's entry-dispatch
 * and VBLANK hooks, function-entry plugins, and the option and resource reads of plugins. The
 * runtime itself is mods/runtime/mod_runtime_api.h. Plain C. */
#ifndef PSX_MODS_MOD_RUNTIME_H
#define PSX_MODS_MOD_RUNTIME_H

#include <stddef.h>
#include <stdint.h>
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

void mod_runtime_on_dispatch(uint32_t pc);
/* The physical entry pc whose dispatch applies the plan's boot writes, while they are still to be
 * handled; 0xFFFFFFFF (no pc) otherwise. mod_runtime_on_dispatch does nothing at any other pc, so
 * the per-dispatch paths may skip the call. */
extern uint32_t g_mod_boot_entry_watch;
static inline int psx_mod_boot_entry_may_act(uint32_t pc) { return (pc & 0x1FFFFFFFu) == g_mod_boot_entry_watch; }
void mod_runtime_on_vblank(void);
void psx_mod_function_entry(CPUState* ctx, uint32_t pc);
/* Function-entry hooks registered; psx_mod_function_entry does nothing while there are none, so
 * the per-transfer paths may skip the call. */
extern uint32_t g_mod_function_entry_hooks;
static inline int psx_mod_function_entry_may_act(void) { return g_mod_function_entry_hooks != 0; }
/* Writes the word through the bus and marks it code-dirty. */
void psx_mod_write_code_word(uint32_t address, uint32_t word);
void builtin_pgxp_activate(void);
/* The option's current text of the active plan into buffer (NUL-terminated): 1 when a plan is
 * active, it has the option and the text fits; else 0. */
int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                         size_t size);
/* The chosen path of the current plugin's resource: 1 when there is one and it fits; else 0. */
int psx_mod_current_resource_path(const char* resource_id, char* buffer, size_t size);

void text_xlate_on_dispatch(CPUState* ctx, uint32_t pc);
/* Nonzero while text capture or translation is on; text_xlate_on_dispatch does nothing while it
 * is 0, so the per-dispatch paths may skip the call. */
extern int32_t g_text_xlate_dispatch_on;
static inline int psx_text_xlate_dispatch_may_act(void) {
    return __atomic_load_n(&g_text_xlate_dispatch_on, __ATOMIC_RELAXED) != 0;
}
void text_xlate_vram_upload(int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif

#endif
