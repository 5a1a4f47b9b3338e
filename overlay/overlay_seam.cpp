// Overlay system placeholder: no shard cache and no capture, so nothing ever runs natively.
#include "overlay/overlay.h"

#include <cstring>

extern "C" {

psx_overlay_flush_fn g_overlay_flush_pending_cycles = nullptr;
int32_t g_ds_recording = 0;
int32_t g_call_unit_depth = 0;
uint64_t g_shadow_mmio_watch = 0;

void ds_note_read(uint32_t, uint32_t) {}
void ds_note_write(uint32_t, uint32_t) {}
void ds_note_dma_write(void) {}
void ds_note_thread_switch(void) {}
void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}
int overlay_loader_dispatch(CPUState*, uint32_t) { return 0; }
int overlay_loader_call_native(CPUState*, uint32_t) { return 0; }
int overlay_loader_is_candidate(uint32_t) { return 0; }
void overlay_loader_note_code_write(void) {}
uint32_t overlay_loader_active_write_check(uint32_t, uint32_t) { return 0; }
void overlay_loader_resync_validation_after_restore(void) {}

void overlay_loader_shadow_escape_fixup(uint64_t)
{
    if (g_overlay_flush_pending_cycles) {
        psx_overlay_flush_fn fn = g_overlay_flush_pending_cycles;
        g_overlay_flush_pending_cycles = nullptr;
        fn();
    }
}

int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
void overlay_loader_shadow_scheduler_escape_fixup(void) { overlay_loader_shadow_escape_fixup(0); }
void overlay_dispatch_call_probed(CPUState*, uint32_t, uint32_t) {}

uint32_t psx_overlay_resident_crc_at(uint32_t, uint32_t* flag)
{
    if (flag) *flag = 0;
    return 0;
}

void shadow_escape_cleanup(void) {}
int overlay_fp_enabled(void) { return 0; }

void overlay_regs_snap(OverlayRegsSnap* snap, const CPUState* ctx)
{
    if (!snap || !ctx) return;
    std::memcpy(snap->gpr, ctx->gpr, sizeof snap->gpr);
    snap->hi = ctx->hi;
    snap->lo = ctx->lo;
    snap->pc = ctx->pc;
}

void overlay_fp_log(uint32_t, const OverlayRegsSnap*, const CPUState*, int) {}

}
