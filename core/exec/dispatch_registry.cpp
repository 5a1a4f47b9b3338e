// Registration of the compiled BIOS images: each generated image unit puts its backend into its
// slot at load time, so a build without a user ROM holds image A alone.
#include "core/exec/dispatch_image.h"
#include "core/exec/dispatch_gates.h"
#include "core/sched/bios_hooks.h"

namespace {

const PsxBiosBackend* s_slots[PSX_BIOS_SLOTS];
const PsxBiosBackend* s_listed[PSX_BIOS_SLOTS];

}  // namespace

extern "C" {

psx_bios_hle_hook_fn g_psx_bios_hle_hook = nullptr;

void psx_bios_hle_hook_set(psx_bios_hle_hook_fn hook)
{
    g_psx_bios_hle_hook = hook;
    psx_dispatch_gate_note(PSX_DISPATCH_GATE_HOOK, hook != nullptr && hook != bios_hle_dispatch);
}

int psx_bios_register(const PsxBiosBackend* backend, uint32_t slot)
{
    if (!backend || slot >= PSX_BIOS_SLOTS) return 0;
    s_slots[slot] = backend;
    uint32_t n = 0;
    for (const PsxBiosBackend* b : s_slots)
        if (b) s_listed[n++] = b;
    psx_bios_registry = s_listed;
    psx_bios_registry_count = n;
    return 1;
}

}
