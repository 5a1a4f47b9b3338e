// What the front end does after a savestate save or load: the toasts, the input guard, and the
// reset of its frame history. The savestate and rewind machinery call these at the safe point.
#include <cstdio>

#include "gpu/gpu.h"
#include "host/frontend/audio/audio.h"
#include "host/frontend/internal.h"
#include "host/frontend/savestate/views.h"
#include "renderers/vk/vk_renderer.h"
#include "state/state.h"

using namespace sdl3;

extern "C" {
// Renderer and mod-runtime services (the mod runtime's weak default in host/frontend/diag.cpp).
void gl_renderer_restage_vram_after_savestate(void);
void gl_renderer_invalidate_present(void);
void mod_runtime_on_savestate_loaded(void);
}

namespace {

void toast_slot(const char* format, int slot)
{
    char text[48];
    std::snprintf(text, sizeof text, format, slot + 1);
    host_osd_push(text, 2000);
}

}  // namespace

extern "C" {

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok)
{
    if (!is_load && ok) {
        psx_savestate_menu_note_slots_changed();
        toast_slot("Saved slot %d", slot);
    } else if (is_load && ok) {
        const uint32_t now = (uint32_t)SDL_GetTicks();
        g_savestate_input_guard_min_until = now + 90;
        g_savestate_input_guard_max_until = now + 700;
        toast_slot("Loaded slot %d", slot);
    } else {
        toast_slot(is_load ? "Load failed slot %d" : "Save failed slot %d", slot);
    }
}

void psx_frontend_on_savestate_loaded(void)
{
    mod_runtime_on_savestate_loaded();
    s_disabled_frame_presented = false;
    s_force_present_after_load = true;
    smooth_60_reset();
    s_frame_pacer.deadline = 0;
    frontend_fps_readout_restart();
    g_audio_cycle_resync = true;
    gpu_depth24_on_savestate_loaded();
    depth24_cutover_clear_blank();
    depth24_cutover_continue(gpu_display_is_depth24() != 0);
    gl_renderer_restage_vram_after_savestate();
    vk_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    post_load_probe_arm_if_enabled();
}


}  // extern "C"
