// Dispatch entry points, the registry of compiled BIOS images and their activation, the game-row
// queries and the inert interpreter interface offered to tools. Generated image units fill the
// registry at load time (psx_bios_register); the dispatch loop itself is dispatch_impl.cpp.
#include "core/exec/dispatch.h"
#include "core/sched/bios_hooks.h"

#include <cstring>

#include "core/exec/dispatch_internal.h"

extern "C" {

// Null while nothing is registered. The registry walks below are bounded by
// psx_bios_registry_count, so a count of 0 keeps this pointer from being read.
static const PsxBiosBackend* const* const k_no_backends = nullptr;
const PsxBiosBackend* const* psx_bios_registry = k_no_backends;
uint32_t psx_bios_registry_count = 0;
const PsxBiosBackend* psx_bios_active = nullptr;
// A by-value copy of the active backend's image record, filled by psx_bios_activate; all zeros
// until then.
PsxBiosImage psx_bios_image;
const PsxBiosKernelBody* psx_bios_kernel_bodies = nullptr;
uint32_t psx_bios_kernel_body_count = 0;

int32_t g_psx_dispatch_depth = 0;
int32_t g_psx_call_bail = 0;
uint64_t g_psx_bail_first = 0;
uint64_t g_psx_bail_resolved = 0;
uint64_t g_psx_bail_flattened = 0;
uint64_t g_psx_bail_anomaly = 0;
uint64_t g_dispatch_static_hits = 0;
uint64_t g_dispatch_game_hits = 0;
uint32_t g_debug_current_func_addr = 0;
int32_t g_psx_cps_mode = 0;

void psx_dispatch(CPUState* ctx, uint32_t target) {
    if (psx_bios_active && psx_bios_active->dispatch) psx_bios_active->dispatch(ctx, target);
}

void psx_dispatch_call(CPUState* ctx, uint32_t target, uint32_t return_pc) {
    if (psx_bios_active && psx_bios_active->dispatch_call)
        psx_bios_active->dispatch_call(ctx, target, return_pc);
}

// Exact, case-sensitive match in registry order, so the first of two images with the same name
// wins. Entries lacking a backend, an image or a name are skipped, and a null name finds nothing.
const PsxBiosBackend* psx_bios_find(const char* name) {
    if (!name) return nullptr;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && b->image->name && std::strcmp(b->image->name, name) == 0) return b;
    }
    return nullptr;
}

// Registry order decides here too: the first image with a nonzero built_in is returned, or null
// when there is none.
const PsxBiosBackend* psx_bios_bundled(void) {
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && b->image->built_in) return b;
    }
    return nullptr;
}

int psx_bios_has_selectable(void) {
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && !b->image->built_in) return 1;
    }
    return 0;
}

// The argument check comes before any write, so a rejected backend returns 0 and leaves the
// previous activation whole.
int psx_bios_activate(const PsxBiosBackend* backend) {
    if (!backend || !backend->image) return 0;
    psx_bios_active = backend;
    // Only the struct is copied. Its name and sha256_text pointers still refer to the backend's
    // strings, which must stay alive.
    psx_bios_image = *backend->image;
    dispatch_quick_forget();
    // The body table is borrowed, not copied. Pointer and count are replaced together, so a
    // backend without bodies also clears those of the one before it.
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    // Runs on every successful activation, so a caller that wants other settings has to configure
    // them after activating.
    psx_bios_hle_configure(0, 0);
    return 1;
}

// Tells only that the table has a row at the address. Whether the code there may run natively is
// what the next two queries test.
int psx_game_is_function_entry(uint32_t address) { return dispatch_game_find(address) != nullptr; }
int psx_game_text_native_ok(uint32_t address) { return dispatch_game_text_native_ok(address, 0); }
int psx_game_text_native_ok_full(uint32_t address) { return dispatch_game_text_native_ok(address, 1); }
// Returns 1 when a compiled function was run, 0 when no row was accepted and the caller must run
// the target another way.
int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address) { return dispatch_game_compiled(ctx, address); }
uint32_t psx_game_row_count(void) { return dispatch_game_row_count(); }

uint32_t interp_init(void) { return 0; }
uint32_t interp_step(void) { return 0; }
uint32_t interp_run(void) { return 0; }
uint32_t interp_hit_breakpoint(void) { return 0; }
uint32_t interp_break_add(uint32_t) { return 0xFFFFFFFFu; }
uint32_t interp_break_remove(uint32_t) { return 0; }
uint32_t interp_break_clear_all(void) { return 0; }
uint32_t interp_trace_enable(uint32_t) { return 0; }
uint32_t interp_trace_count(void) { return 0; }
uint32_t interp_trace_get(uint32_t) { return 0; }

} // extern "C"
