// What the Windows build has no library for: SDL2 (windows, sound devices, gamepads), the OpenGL
// and Vulkan renderers and the launcher are not packaged for mingw-w64, so this build runs
// headless only. Every call here answers as a machine without those devices would: nothing
// opens, nothing is found, the software renderer's frame stays where it is. May call only the
// platform layer.
#include <cstdint>
#include <cstdio>
#include <string>

#include "diagnostics/server/debug_server.h"
#include "host/sdl3/adapter.h"
#include "host/sdl3/audio_adapter.h"
#include "host/startup/startup.h"
#include "launcher/launcher.h"
#include "platform/env.h"
#include "platform/host_clock.h"
#include "renderers/gl/gl_renderer.h"
#include "renderers/vk/vk_renderer.h"

namespace sdl3 {

// Reports failure as SDL3 does, with false, so a caller that checks the result stops before it
// asks for a window, a device or a pad. SDL_InitSubSystem answers the same way, and SDL_WasInit
// agrees with both by showing no subsystem as started.
bool SDL_Init(uint32_t) { return false; }
uint32_t SDL_WasInit(uint32_t) { return 0; }
// The text is a literal: it is never null, must not be freed, and stays the same whichever call
// was made before it.
const char* SDL_GetError() { return "this build has no window, sound or gamepad layer"; }
const char* SDL_GetCurrentVideoDriver() { return nullptr; }
// Answers true although the hint is dropped, so code that treats a refused hint as an error
// carries on.
bool SDL_SetHint(const char*, const char*) { return true; }
// The one call in this group with a real result, since timing is needed without SDL. Whole
// milliseconds are cut from nanoseconds: 1,999,999 ns gives 1. The count starts where the platform
// clock starts, not at SDL_Init, so use differences between two readings.
uint64_t SDL_GetTicks() { return psx_platform_monotonic_ns() / 1000000u; }
const char* SDL_GetBasePath() { return nullptr; }
// Null is SDL's failure value here. The window calls below leave their pointer unnamed and never
// dereference it, so a null window passed on to them does nothing.
SDL_Window* SDL_CreateWindow(const char*, int, int, SDL_WindowFlags) { return nullptr; }
void SDL_DestroyWindow(SDL_Window*) {}
bool SDL_SetWindowTitle(SDL_Window*, const char*) { return false; }
const char* SDL_GetWindowTitle(SDL_Window*) { return ""; }
// The width and height are left unwritten. A caller has to test the result or set its own values
// first; the same holds for the other size, bounds and border queries here that return false.
bool SDL_GetWindowSize(SDL_Window*, int*, int*) { return false; }
SDL_WindowFlags SDL_GetWindowFlags(SDL_Window*) { return 0; }
bool SDL_SetWindowFullscreen(SDL_Window*, bool) { return false; }
bool SDL_MaximizeWindow(SDL_Window*) { return false; }
bool SDL_SetWindowIcon(SDL_Window*, SDL_Surface*) { return false; }
SDL_DisplayID SDL_GetDisplayForWindow(SDL_Window*) { return 0; }
SDL_DisplayID SDL_GetPrimaryDisplay() { return 0; }
// Null, not a zeroed mode, so test the pointer before reading a size or refresh rate from it.
const SDL_DisplayMode* SDL_GetCurrentDisplayMode(SDL_DisplayID) { return nullptr; }
bool SDL_GetDisplayUsableBounds(SDL_DisplayID, SDL_Rect*) { return false; }
SDL_Renderer* SDL_CreateRenderer(SDL_Window*, const char*) { return nullptr; }
void SDL_DestroyRenderer(SDL_Renderer*) {}
bool SDL_SetRenderVSync(SDL_Renderer*, int) { return false; }
bool SDL_SetRenderLogicalPresentation(SDL_Renderer*, int, int, SDL_RendererLogicalPresentation) { return false; }
bool SDL_GetRenderLogicalPresentation(SDL_Renderer*, int*, int*, SDL_RendererLogicalPresentation*) { return false; }
bool SDL_GetRenderOutputSize(SDL_Renderer*, int*, int*) { return false; }
bool SDL_SetRenderDrawColor(SDL_Renderer*, uint8_t, uint8_t, uint8_t, uint8_t) { return false; }
bool SDL_RenderClear(SDL_Renderer*) { return false; }
bool SDL_RenderTexture(SDL_Renderer*, SDL_Texture*, const SDL_FRect*, const SDL_FRect*) { return false; }
bool SDL_RenderPresent(SDL_Renderer*) { return false; }
SDL_Surface* SDL_RenderReadPixels(SDL_Renderer*, const SDL_Rect*) { return nullptr; }
SDL_Texture* SDL_CreateTexture(SDL_Renderer*, SDL_PixelFormat, SDL_TextureAccess, int, int) { return nullptr; }
void SDL_DestroyTexture(SDL_Texture*) {}
bool SDL_UpdateTexture(SDL_Texture*, const SDL_Rect*, const void*, int) { return false; }
// Neither the pixel pointer nor the pitch is written, so on false the caller must not draw through
// them.
bool SDL_LockTexture(SDL_Texture*, const SDL_Rect*, void**, int*) { return false; }
void SDL_UnlockTexture(SDL_Texture*) {}
bool SDL_SetTextureScaleMode(SDL_Texture*, SDL_ScaleMode) { return false; }
bool SDL_SetTextureBlendModeBlend(SDL_Texture*) { return false; }
SDL_Surface* SDL_CreateSurfaceFrom(int, int, SDL_PixelFormat, void*, int) { return nullptr; }
SDL_Surface* SDL_ConvertSurface(SDL_Surface*, SDL_PixelFormat) { return nullptr; }
void SDL_DestroySurface(SDL_Surface*) {}
// Width, height and pitch of 0 go together with the null from SDL_SurfacePixels: a loop over rows
// and columns runs zero times and never touches the pixels.
int SDL_SurfaceWidth(const SDL_Surface*) { return 0; }
int SDL_SurfaceHeight(const SDL_Surface*) { return 0; }
int SDL_SurfacePitch(const SDL_Surface*) { return 0; }
void* SDL_SurfacePixels(const SDL_Surface*) { return nullptr; }
bool SDL_GL_SetAttribute(SDL_GLAttr, int) { return false; }
bool SDL_GL_ResetAttributes() { return false; }
SDL_GLContext SDL_GL_CreateContext(SDL_Window*) { return 0; }
bool SDL_GL_MakeCurrent(SDL_Window*, SDL_GLContext) { return false; }
bool SDL_GL_DestroyContext(SDL_GLContext) { return false; }
bool SDL_GL_SwapWindow(SDL_Window*) { return false; }
bool SDL_GL_SetSwapInterval(int) { return false; }
void* SDL_GL_GetProcAddress(const char*) { return nullptr; }
bool SDL_GetWindowSizeInPixels(SDL_Window*, int*, int*) { return false; }
bool SDL_SetWindowSize(SDL_Window*, int, int) { return false; }
bool SDL_Vulkan_LoadLibrary(const char*) { return false; }
void SDL_Vulkan_UnloadLibrary() {}
void* SDL_Vulkan_GetVkGetInstanceProcAddr() { return nullptr; }
// The count is not written. The null return is the only signal, so check it before using the
// count.
const char* const* SDL_Vulkan_GetInstanceExtensions(uint32_t*) { return nullptr; }
bool SDL_Vulkan_CreateSurface(SDL_Window*, VkInstance_T*, const VkAllocationCallbacks*, VkSurfaceKHR_T**) { return false; }
// An event loop of the form "while (SDL_PollEvent(&e))" ends at once and the event is never filled
// in. SDL_PushQuitEvent returns false to match: a quit request cannot arrive through this queue.
bool SDL_PollEvent(SDL_Event*) { return false; }
void SDL_PumpEvents() {}
void SDL_FlushEvent(uint32_t) {}
bool SDL_PushQuitEvent() { return false; }
const bool* SDL_GetKeyboardState(int* numkeys)
{
    // Static, because callers may keep the returned pointer, as SDL allows for the life of the
    // program. The empty initialiser makes each key read as not pressed.
    static const bool s_none[512] = {};
    // This count has to equal the array length above, since callers use it as the bound when
    // indexing by scancode. The pointer is optional, as in SDL.
    if (numkeys) *numkeys = 512;
    return s_none;
}
uint16_t SDL_GetModState() { return 0; }
void SDL_UpdateGamepads() {}
// The id array is left untouched; with a count of 0 a caller's loop over it does not run.
int SDL_GetJoysticks(SDL_JoystickID*, int) { return 0; }
bool SDL_IsGamepad(SDL_JoystickID) { return false; }
void SDL_GetJoystickGUIDStringForID(SDL_JoystickID, char* out, int size)
{
    // An empty string is still a valid result, so the buffer gets its terminator. With size 0
    // there is no room even for that, and nothing is written.
    if (out && size > 0) out[0] = 0;
}
SDL_Gamepad* SDL_OpenGamepad(SDL_JoystickID) { return nullptr; }
void SDL_CloseGamepad(SDL_Gamepad*) {}
SDL_JoystickID SDL_GetGamepadID(SDL_Gamepad*) { return 0; }
const char* SDL_GetGamepadName(SDL_Gamepad*) { return ""; }
bool SDL_GetGamepadButton(SDL_Gamepad*, int) { return false; }
int16_t SDL_GetGamepadAxis(SDL_Gamepad*, int) { return 0; }
bool SDL_RumbleGamepad(SDL_Gamepad*, uint16_t, uint16_t, uint32_t) { return false; }
// The invalid value rather than 0, because 0 is a real button in SDL's numbering. The axis lookup
// below does likewise, as axis 0 is the left stick's horizontal one.
int SDL_GetGamepadButtonFromString(const char*) { return SDL_GAMEPAD_BUTTON_INVALID; }
void SDL_GetGamepadMappingText(SDL_Gamepad*, char* out, int size)
{
    if (out && size > 0) out[0] = 0;
}
bool SDL_GamepadHasSensor(SDL_Gamepad*, int) { return false; }
bool SDL_SetGamepadSensorEnabled(SDL_Gamepad*, int, bool) { return false; }
bool SDL_GetGamepadSensorData(SDL_Gamepad*, int, float*, int) { return false; }
int SDL_GetGamepadAxisFromString(const char*) { return SDL_GAMEPAD_AXIS_INVALID; }
// Here 0 is the right answer for failure: SDL reserves it for the unknown scancode, and likewise
// for the unknown keycode.
SDL_Scancode SDL_GetScancodeFromName(const char*) { return 0; }
const char* SDL_GetScancodeName(SDL_Scancode) { return ""; }
SDL_Keycode SDL_GetKeyFromName(const char*) { return 0; }
// Empty, not null, as SDL answers for a key without a name; launcher_hotkey_value documents an
// empty result for that case.
const char* SDL_GetKeyName(SDL_Keycode) { return ""; }
uint32_t SDL_GetMouseState(float*, float*) { return 0; }
const char* SDL_GetGamepadStringForButton(int) { return ""; }
const char* SDL_GetGamepadStringForAxis(int) { return ""; }
void SDL_Quit() {}
void SDL_WarpMouseInWindow(SDL_Window*, float, float) {}
bool launcher_push_click(SDL_Window*, float, float) { return false; }
bool launcher_push_key_state(SDL_Keycode, bool) { return false; }
bool launcher_push_text(SDL_Window*, const char*) { return false; }
bool SDL_GetWindowBordersSize(SDL_Window*, int*, int*, int*, int*) { return false; }
bool SDL_SetWindowPosition(SDL_Window*, int, int) { return false; }
// SDL's failure value for a scale is 0, so a caller must test it before dividing by it.
float SDL_GetWindowDisplayScale(SDL_Window*) { return 0; }
bool SDL_InitSubSystem(uint32_t) { return false; }
// The callback is never stored or called, so nothing pulls samples from the program through it.
SDL_AudioStream* SDL_OpenAudioDeviceStream(SDL_AudioDeviceID, const SDL_AudioSpec*, SDL_AudioStreamCallback, void*) { return nullptr; }
SDL_AudioDeviceID SDL_GetAudioStreamDevice(SDL_AudioStream*) { return 0; }
bool SDL_ResumeAudioStreamDevice(SDL_AudioStream*) { return false; }
void SDL_DestroyAudioStream(SDL_AudioStream*) {}
bool SDL_ClearAudioStream(SDL_AudioStream*) { return false; }
// Stays 0 however much is offered, because SDL_PutAudioStreamData drops its data. Code that waits
// for the queue to fill would never finish.
int SDL_GetAudioStreamQueued(SDL_AudioStream*) { return 0; }
bool SDL_PutAudioStreamData(SDL_AudioStream*, const void*, int) { return false; }
bool SDL_LockAudioStream(SDL_AudioStream*) { return false; }
bool SDL_UnlockAudioStream(SDL_AudioStream*) { return false; }
}  // namespace sdl3

extern "C" {

// No function table exists to call through, so the result must be tested before use. The Vulkan
// getter below behaves the same.
const GpuBackend* gl_backend_get(void) { return nullptr; }
void gl_renderer_configure_context_attributes(void) {}
int gl_renderer_cpu_auth_dual(void) { return 0; }
// The pixel buffer is left as it was.
int gl_renderer_fbo_peek(int, int, int, int, uint16_t*) { return 0; }
void gl_renderer_flush_cpu_uploads(void) {}
int gl_renderer_init_context(struct SDL_Window*) { return 0; }
int gl_renderer_interpolation_owns_cadence(void) { return 0; }
void gl_renderer_invalidate_present(void) {}
void gl_renderer_present(const uint32_t*, int, int, int, int, int) {}
void gl_renderer_present_blank(void) {}
int gl_renderer_present_hold_last(void) { return 0; }
void gl_renderer_present_probe_reset(void) {}
void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks, int* force_remaining)
{
    // Each output is optional, and those supplied are zeroed so the caller never reads stale
    // counters.
    if (skips) *skips = 0;
    if (swaps) *swaps = 0;
    if (dirty_marks) *dirty_marks = 0;
    if (force_remaining) *force_remaining = 0;
}
int gl_renderer_present_rect_dirty(int, int, int, int) { return 0; }
void gl_renderer_present_vram(int, int, int, int, int, int) {}
int gl_renderer_present_wide_fbo(int, int, int, int) { return 0; }
void gl_renderer_restage_vram_after_savestate(void) {}
void gl_renderer_runtime_diag(uint64_t out[6])
{
    // The array parameter is really a pointer, so the caller must supply room for six values; null
    // is not accepted here.
    for (int i = 0; i < 6; ++i) out[i] = 0;
}
int gl_renderer_set_bezel(const uint8_t*, int, int) { return 0; }
void gl_renderer_set_cpu_auth_dual(int) {}
void gl_renderer_set_display_aspect(int, int) {}
void gl_renderer_set_fmv_filter(int) {}
void gl_renderer_set_interpolation(int, double, double, double, int) {}
void gl_renderer_set_interpolation_suspended(int) {}
int gl_renderer_set_scanlines(int, float) { return 0; }
void gl_renderer_set_swap_interval(int) {}
void gl_renderer_set_wide_fast(int) {}
void gl_renderer_shutdown(void) {}
void gl_renderer_sync_cpu(void) {}

const GpuBackend* vk_backend_get(void) { return nullptr; }
size_t vk_perf_json(char* buffer, size_t size, int)
{
    // Writes the JSON literal null, which keeps a surrounding document valid when this text is
    // placed in it as a value.
    const int n = std::snprintf(buffer, size, "null");
    // snprintf returns the length the full text needs, not what fitted: with size 3 the buffer
    // holds "nu" and the result is still 4. A negative result becomes 0, as the cast would turn it
    // into a huge size.
    return n > 0 ? size_t(n) : 0;
}
int vk_renderer_init_context(struct SDL_Window*)
{
    // Unlike the OpenGL counterpart, which fails silently, this one says why on standard error,
    // once per call.
    std::fprintf(stderr, "psxvarnok: this build has no Vulkan renderer\n");
    return 0;
}
void vk_renderer_present_blank(void) {}
void vk_renderer_present_cpu(const uint32_t*, int, int, int, int) {}
int vk_renderer_present_vram(int, int, int, int, int, int) { return 0; }
int vk_renderer_present_wide(int, int, int, int) { return 0; }
void vk_renderer_restage_vram_after_savestate(void) {}
void vk_renderer_set_display_aspect(int, int) {}
void vk_renderer_set_present_mode(int) {}
void vk_renderer_shutdown(void) {}
void vk_renderer_sync_cpu(void) {}

void launcher_boot_timing_mark(const char*) {}

}  // extern "C"

// The debug server's renderer commands: no renderer answers them here.
namespace dbgsrv {
namespace {
// Replies with the request's own id, so a client that matches answers to requests gets an error
// instead of waiting. The handlers below ignore their argument text, and each sends exactly this
// one reply.
void not_here(int id) { send_error(id, "not available: this build has no hardware renderer or window"); }
}  // namespace
void handle_frame_perf(int id, const char*) { not_here(id); }
void handle_gl_coh_ring(int id, const char*) { not_here(id); }
void handle_gl_fbo_peek(int id, const char*) { not_here(id); }
void handle_gl_interp(int id, const char*) { not_here(id); }
void handle_gl_present_ring(int id, const char*) { not_here(id); }
void handle_gl_vram_diff(int id, const char*) { not_here(id); }
void handle_gl_wide_fast(int id, const char*) { not_here(id); }
void handle_gl_ws_ablate(int id, const char*) { not_here(id); }
void handle_present_ring(int id, const char*) { not_here(id); }
void handle_synth_recurse(int id, const char*) { not_here(id); }
}  // namespace dbgsrv

namespace PSXVarnokV4 {

// These globals are defined here so that code referring to them links. Nothing in startup_launcher
// below changes them, so it leaves them at these initial values.
std::string g_lnch_expected_serial;
uint32_t g_lnch_expected_crc = 0;
bool g_lnch_has_crc = false;
std::string g_lnch_argv0;
bool g_netplay_from_lobby = false;

// The launcher needs a window: start-up goes on without it, as it does where no display opens.
int startup_launcher(char**, StartupOptions& o)
{
    // A forced launcher outranks the three ways of skipping it: with force_launcher and
    // no_launcher both set, skip is false.
    const bool skip = !o.force_launcher && (psx_env_get("PSX_NO_LAUNCHER") || o.skip_launcher || o.no_launcher);
    // Only an explicit request gets the message. With no option set skip is also false, but
    // force_launcher is too, so an ordinary start stays quiet.
    if (!skip && o.force_launcher) std::fprintf(stderr, "psxvarnok: this build has no launcher; starting the game\n");
    // The same result on each path, the value startup_frontend also returns on success; a missing
    // launcher never ends start-up.
    return kContinue;
}

}  // namespace PSXVarnokV4
