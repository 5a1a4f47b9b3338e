// The launcher's event reading: SDL2's queue read directly (the ImGui back end takes SDL2's own
// event records), mouse coordinates brought to UI units, and each event sent to a pending capture
// or to ImGui. Also the gamepad answers a build without the launcher's input room falls back to.
#include <SDL2/SDL.h>

#include <cstdio>

#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/ui.h"
#include "platform/signals.h"

namespace {

void scale_mouse(SDL_Event* e, float k)
{
    switch (e->type) {
    case SDL_MOUSEMOTION:
        e->motion.x = (Sint32)((float)e->motion.x / k);
        e->motion.y = (Sint32)((float)e->motion.y / k);
        e->motion.xrel = (Sint32)((float)e->motion.xrel / k);
        e->motion.yrel = (Sint32)((float)e->motion.yrel / k);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        e->button.x = (Sint32)((float)e->button.x / k);
        e->button.y = (Sint32)((float)e->button.y / k);
        break;
    default: break;
    }
}

bool s_start_or_east = false;

// SDL2's joystick instance id as the launcher's input room numbers pads (one above, 0 = none).
uint32_t pad_id(SDL_JoystickID which) { return which < 0 ? 0u : (uint32_t)which + 1u; }

LauncherInputEvent convert(const SDL_Event& e)
{
    LauncherInputEvent o{};
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        o.kind = e.type == SDL_KEYDOWN ? LIE_KEY_DOWN : LIE_KEY_UP;
        o.keycode = (uint32_t)e.key.keysym.sym;
        o.scancode = (int32_t)e.key.keysym.scancode;
        o.mod = e.key.keysym.mod;
        o.repeat = e.key.repeat ? 1 : 0;
        break;
    case SDL_MOUSEBUTTONDOWN:
        o.kind = LIE_MOUSE_DOWN;
        o.mouse_button = e.button.button;
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        o.kind = e.type == SDL_CONTROLLERBUTTONDOWN ? LIE_PAD_BUTTON_DOWN : LIE_PAD_BUTTON_UP;
        o.pad = pad_id(e.cbutton.which);
        o.button = e.cbutton.button;
        break;
    case SDL_CONTROLLERAXISMOTION:
        o.kind = LIE_PAD_AXIS;
        o.pad = pad_id(e.caxis.which);
        o.axis = e.caxis.axis;
        o.value = e.caxis.value;
        break;
    default: break;
    }
    return o;
}

void handle(LauncherPlatform* p, LauncherModel* m, SDL_Event* e)
{
    if (p && p->ui_scale_ratio != 1.0f && p->ui_scale_ratio > 0) scale_mouse(e, p->ui_scale_ratio);
    if (e->type == SDL_QUIT || (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE)) {
        if (p) p->quit_requested = 1;
    }
    if (m && launcher_capture_pending(m)) {
        const LauncherInputEvent ev = convert(*e);
        launcher_capture_route(m, &ev);
        return;
    }
    if (e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_JOYBUTTONDOWN) launcher_compat_arm_pad_nav();
    if (e->type == SDL_CONTROLLERBUTTONDOWN &&
        (e->cbutton.button == SDL_CONTROLLER_BUTTON_START || e->cbutton.button == SDL_CONTROLLER_BUTTON_B))
        s_start_or_east = true;
    if (ImGui::GetCurrentContext()) ImGui_ImplSDL2_ProcessEvent(e);
}

}  // namespace

void launcher_ui_pump_events(LauncherPlatform* p, LauncherModel* m, int wait_ms)
{
    s_start_or_east = false;  // presses of this frame only
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, wait_ms)) {
        handle(p, m, &e);
        while (SDL_PollEvent(&e)) handle(p, m, &e);
    }
    // A console stop request (Ctrl+C, a termination signal) closes the window as its close button does.
    if (p && psx_platform_stop_requested()) p->quit_requested = 1;
}

bool launcher_ui_pad_start_or_east_pressed(void) { return s_start_or_east; }

void launcher_open_url(const char* url)
{
    if (url && url[0] && SDL_OpenURL(url) != 0) std::fprintf(stderr, "[vui] cannot open %s: %s\n", url, SDL_GetError());
}

