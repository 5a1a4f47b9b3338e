// SDL3-named calls carried out with SDL2. Display ids are SDL2 display indices plus one (0 is
// "no display", as in SDL3); pixel formats and logical presentation map to their SDL2 forms.
// The adapter's header comes first: SDL2 defines some of the same names as macros afterwards
// (SDL_INIT_VIDEO), with the values SDL3 gives them too.
#include "host/sdl3/adapter.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>
#include <initializer_list>

namespace sdl3 {

namespace {

// The scoped names on the left are the adapter's enumerators, those with a leading :: are SDL2's.
// A value outside the three cases becomes SDL2's unknown format.
Uint32 sdl2_format(SDL_PixelFormat f)
{
    switch (f) {
    case SDL_PIXELFORMAT_ARGB8888: return ::SDL_PIXELFORMAT_ARGB8888;
    case SDL_PIXELFORMAT_RGB24: return ::SDL_PIXELFORMAT_RGB24;
    case SDL_PIXELFORMAT_ABGR8888: return ::SDL_PIXELFORMAT_ABGR8888;
    }
    return ::SDL_PIXELFORMAT_UNKNOWN;
}

// Backing store for the pointer SDL_GetCurrentDisplayMode returns. Each successful call overwrites
// it, so a caller comparing two displays must copy the first result.
SDL_DisplayMode s_mode{};

}  // namespace

// SDL3's video, gamepad and sensor init bits have SDL2's video, game-controller and sensor values.
static_assert(SDL_INIT_VIDEO == 0x20u && SDL_INIT_GAMECONTROLLER == 0x2000u && SDL_INIT_SENSOR == 0x8000u, "init bits");
// Bits other than these three are dropped before SDL2 sees them, so asking for another subsystem
// neither starts it nor fails. SDL2 reports success as 0, SDL3 as true, hence the comparison here
// and in many wrappers below.
bool SDL_Init(uint32_t flags) { return ::SDL_Init(flags & (0x20u | 0x2000u | 0x8000u)) == 0; }
uint32_t SDL_WasInit(uint32_t flags) { return ::SDL_WasInit(flags & (0x20u | 0x2000u | 0x8000u)); }
void SDL_SetMainReady() { ::SDL_SetMainReady(); }
int SDL_GetVersion()
{
    ::SDL_version v;
    ::SDL_GetVersion(&v);
    // Packs the version the way SDL3 numbers it: 2.30.1 becomes 2030001. It is the version of the
    // SDL2 library loaded at run time.
    return (int)v.major * 1000000 + (int)v.minor * 1000 + (int)v.patch;
}
const char* SDL_GetRevision() { return ::SDL_GetRevision(); }

const char* SDL_GetError() { return ::SDL_GetError(); }
const char* SDL_GetCurrentVideoDriver() { return ::SDL_GetCurrentVideoDriver(); }
bool SDL_SetHint(const char* name, const char* value) { return ::SDL_SetHint(name, value) == SDL_TRUE; }
// The 64-bit SDL2 counter is used because the older 32-bit one wraps after about 49 days.
uint64_t SDL_GetTicks() { return ::SDL_GetTicks64(); }

const char* SDL_GetBasePath()
{
    static char* s_base = nullptr;  // SDL3 keeps the text; SDL2 hands it to the caller
    // The text is allocated once and kept for the life of the process, so callers must not free
    // it. A null result is not remembered, and the next call asks again.
    if (!s_base) s_base = ::SDL_GetBasePath();
    return s_base;
}

namespace {
// SDL2's extension query takes a window while the SDL3-style call has no such parameter, so the
// window is remembered here for SDL_Vulkan_GetInstanceExtensions.
SDL_Window* s_vk_window = nullptr;  // the last window made with the Vulkan flag
}  // namespace

SDL_Window* SDL_CreateWindow(const char* title, int w, int h, SDL_WindowFlags flags)
{
    // Flags are translated one at a time because the two sets of values are not assumed equal. A
    // flag without a line here is silently dropped.
    Uint32 f = 0;
    // Desktop fullscreen covers the screen at its current resolution; SDL2's plain fullscreen flag
    // would switch the video mode.
    if (flags & SDL_WINDOW_FULLSCREEN) f |= ::SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (flags & SDL_WINDOW_OPENGL) f |= ::SDL_WINDOW_OPENGL;
    if (flags & SDL_WINDOW_RESIZABLE) f |= ::SDL_WINDOW_RESIZABLE;
    if (flags & SDL_WINDOW_VULKAN) f |= ::SDL_WINDOW_VULKAN;
    if (flags & SDL_WINDOW_HIGH_PIXEL_DENSITY) f |= ::SDL_WINDOW_ALLOW_HIGHDPI;
    SDL_Window* win = ::SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, f);
    if (win && (f & ::SDL_WINDOW_VULKAN)) s_vk_window = win;
    return win;
}

void SDL_DestroyWindow(SDL_Window* window)
{
    // Forgotten before the window goes, so the extension query cannot use a dangling pointer. An
    // earlier Vulkan window that is still open is not put back in its place.
    if (window == s_vk_window) s_vk_window = nullptr;
    ::SDL_DestroyWindow(window);
}

bool SDL_Vulkan_LoadLibrary(const char* path) { return ::SDL_Vulkan_LoadLibrary(path) == 0; }
void SDL_Vulkan_UnloadLibrary() { ::SDL_Vulkan_UnloadLibrary(); }
void* SDL_Vulkan_GetVkGetInstanceProcAddr() { return ::SDL_Vulkan_GetVkGetInstanceProcAddr(); }
const char* const* SDL_Vulkan_GetInstanceExtensions(uint32_t* count)
{
    static const char* s_names[32];
    // n goes in as the capacity of s_names and comes out as the number of names written. The array
    // is static, so the result stays readable after the return but is overwritten by the next
    // call.
    unsigned n = 32;
    if (!::SDL_Vulkan_GetInstanceExtensions(s_vk_window, &n, s_names)) return nullptr;
    if (count) *count = n;
    return s_names;
}
bool SDL_Vulkan_CreateSurface(SDL_Window* window, VkInstance_T* instance, const VkAllocationCallbacks* allocator,
                              VkSurfaceKHR_T** surface)
{
    (void)allocator;  // SDL2 creates the surface with the default allocator
    // This SDL2 call answers with SDL_bool, not with 0 for success, so it is compared with
    // SDL_TRUE.
    return ::SDL_Vulkan_CreateSurface(window, instance, surface) == SDL_TRUE;
}
namespace {
// Returns false for an attribute without a mapping and leaves *out unwritten, so the caller must
// test the result before using it.
bool gl_attr(SDL_GLAttr a, ::SDL_GLattr* out)
{
    switch (a) {
    case SDL_GL_DOUBLEBUFFER: *out = ::SDL_GL_DOUBLEBUFFER; return true;
    case SDL_GL_DEPTH_SIZE: *out = ::SDL_GL_DEPTH_SIZE; return true;
    case SDL_GL_STENCIL_SIZE: *out = ::SDL_GL_STENCIL_SIZE; return true;
    case SDL_GL_CONTEXT_MAJOR_VERSION: *out = ::SDL_GL_CONTEXT_MAJOR_VERSION; return true;
    case SDL_GL_CONTEXT_MINOR_VERSION: *out = ::SDL_GL_CONTEXT_MINOR_VERSION; return true;
    case SDL_GL_CONTEXT_FLAGS: *out = ::SDL_GL_CONTEXT_FLAGS; return true;
    case SDL_GL_CONTEXT_PROFILE_MASK: *out = ::SDL_GL_CONTEXT_PROFILE_MASK; return true;
    }
    return false;
}
}  // namespace

// SDL_GL_SetAttribute translates the attribute's name but passes its value through unchanged.
// These two checks stop the build if the profile or debug bit ever differs between the two sets.
static_assert(SDL_GL_CONTEXT_PROFILE_CORE == ::SDL_GL_CONTEXT_PROFILE_CORE, "profile bit");
static_assert(SDL_GL_CONTEXT_DEBUG_FLAG == ::SDL_GL_CONTEXT_DEBUG_FLAG, "debug flag");

bool SDL_GL_SetAttribute(SDL_GLAttr attr, int value)
{
    ::SDL_GLattr a;
    // SDL2 is not called for an unmapped attribute, so SDL_GetError gets no new text for this
    // failure.
    if (!gl_attr(attr, &a)) return false;
    return ::SDL_GL_SetAttribute(a, value) == 0;
}
bool SDL_GL_ResetAttributes()
{
    ::SDL_GL_ResetAttributes();
    // SDL2's function returns nothing, so there is no failure to pass on. The same holds for the
    // other wrappers that end in a plain return true.
    return true;
}
SDL_GLContext SDL_GL_CreateContext(SDL_Window* window) { return ::SDL_GL_CreateContext(window); }
bool SDL_GL_MakeCurrent(SDL_Window* window, SDL_GLContext context)
{
    return ::SDL_GL_MakeCurrent(window, static_cast<::SDL_GLContext>(context)) == 0;
}
bool SDL_GL_DestroyContext(SDL_GLContext context)
{
    ::SDL_GL_DeleteContext(static_cast<::SDL_GLContext>(context));
    return true;
}
bool SDL_GL_SwapWindow(SDL_Window* window)
{
    ::SDL_GL_SwapWindow(window);
    return true;
}
// The interval goes through as it is: 0 for no wait, 1 for vertical sync, -1 for adaptive sync.
// The driver may refuse one, which gives false.
bool SDL_GL_SetSwapInterval(int interval) { return ::SDL_GL_SetSwapInterval(interval) == 0; }
void* SDL_GL_GetProcAddress(const char* name) { return ::SDL_GL_GetProcAddress(name); }
bool SDL_GetWindowSizeInPixels(SDL_Window* window, int* w, int* h)
{
    int a = 0, b = 0;
    if (window) ::SDL_GL_GetDrawableSize(window, &a, &b);
    // If the drawable size is not usable, the window size in screen coordinates is reported
    // instead. A null window gives 0 by 0 and a false result.
    if (a <= 0 || b <= 0) {
        if (window) ::SDL_GetWindowSize(window, &a, &b);
    }
    if (w) *w = a;
    if (h) *h = b;
    return window != nullptr;
}
bool SDL_SetWindowSize(SDL_Window* window, int w, int h)
{
    if (!window) return false;
    ::SDL_SetWindowSize(window, w, h);
    return true;
}

bool SDL_SetWindowTitle(SDL_Window* window, const char* title)
{
    ::SDL_SetWindowTitle(window, title);
    return true;
}
const char* SDL_GetWindowTitle(SDL_Window* window) { return ::SDL_GetWindowTitle(window); }
bool SDL_GetWindowSize(SDL_Window* window, int* w, int* h)
{
    ::SDL_GetWindowSize(window, w, h);
    return true;
}

SDL_WindowFlags SDL_GetWindowFlags(SDL_Window* window)
{
    const Uint32 f = ::SDL_GetWindowFlags(window);
    SDL_WindowFlags out = 0;
    // SDL2's desktop-fullscreen value contains the plain fullscreen bit, so this test also
    // recognises windows made fullscreen by this adapter.
    if (f & ::SDL_WINDOW_FULLSCREEN) out |= SDL_WINDOW_FULLSCREEN;
    if (f & ::SDL_WINDOW_OPENGL) out |= SDL_WINDOW_OPENGL;
    if (f & ::SDL_WINDOW_RESIZABLE) out |= SDL_WINDOW_RESIZABLE;
    if (f & ::SDL_WINDOW_MINIMIZED) out |= SDL_WINDOW_MINIMIZED;
    if (f & ::SDL_WINDOW_INPUT_FOCUS) out |= SDL_WINDOW_INPUT_FOCUS;
    if (f & ::SDL_WINDOW_VULKAN) out |= SDL_WINDOW_VULKAN;
    // Only the flags tested above are reported. A window created with
    // SDL_WINDOW_HIGH_PIXEL_DENSITY, for one, reads back without that flag.
    return out;
}

bool SDL_SetWindowFullscreen(SDL_Window* window, bool fullscreen)
{
    return ::SDL_SetWindowFullscreen(window, fullscreen ? ::SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}
bool SDL_MaximizeWindow(SDL_Window* window)
{
    ::SDL_MaximizeWindow(window);
    return true;
}
bool SDL_SetWindowIcon(SDL_Window* window, SDL_Surface* icon)
{
    ::SDL_SetWindowIcon(window, icon);
    return true;
}

SDL_DisplayID SDL_GetDisplayForWindow(SDL_Window* window)
{
    const int i = ::SDL_GetWindowDisplayIndex(window);
    // Index 0 becomes id 1. SDL2's negative error result becomes 0, the "no display" id that the
    // display queries below refuse.
    return i < 0 ? 0 : (SDL_DisplayID)i + 1;
}
// SDL2 puts the primary display at index 0, hence id 1 as soon as one display exists.
SDL_DisplayID SDL_GetPrimaryDisplay() { return ::SDL_GetNumVideoDisplays() > 0 ? 1 : 0; }

const SDL_DisplayMode* SDL_GetCurrentDisplayMode(SDL_DisplayID display)
{
    ::SDL_DisplayMode m;
    // Id 0 is turned away before the subtraction, which would otherwise ask SDL2 for index -1.
    if (display == 0 || ::SDL_GetCurrentDisplayMode((int)display - 1, &m) != 0) return nullptr;
    s_mode = SDL_DisplayMode{m.w, m.h, (float)m.refresh_rate};
    return &s_mode;
}

bool SDL_GetDisplayUsableBounds(SDL_DisplayID display, SDL_Rect* rect)
{
    ::SDL_Rect r;
    // The usable area leaves out parts the desktop reserves, such as a taskbar. *rect is not
    // touched on failure.
    if (display == 0 || ::SDL_GetDisplayUsableBounds((int)display - 1, &r) != 0) return false;
    *rect = SDL_Rect{r.x, r.y, r.w, r.h};
    return true;
}

SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, const char* name)
{
    // -1 lets SDL2 choose the first driver that fits. With a name given, the driver must match it,
    // ignoring case.
    int index = -1;
    if (name) {
        for (int i = 0, n = ::SDL_GetNumRenderDrivers(); i < n; ++i) {
            ::SDL_RendererInfo info;
            if (::SDL_GetRenderDriverInfo(i, &info) == 0 && SDL_strcasecmp(info.name, name) == 0) index = i;
        }
        // A named driver that is not found is an error rather than a fallback to another one, and
        // the error text is set so that SDL_GetError explains the null result.
        if (index < 0) {
            ::SDL_SetError("renderer %s not available", name);
            return nullptr;
        }
    }
    // No flags are passed, so vertical sync is not requested here; SDL_SetRenderVSync turns it on
    // afterwards.
    return ::SDL_CreateRenderer(window, index, 0);
}

void SDL_DestroyRenderer(SDL_Renderer* renderer) { ::SDL_DestroyRenderer(renderer); }
// Any non-zero value becomes 1, so an adaptive request of -1 gets ordinary vertical sync.
bool SDL_SetRenderVSync(SDL_Renderer* renderer, int vsync) { return ::SDL_RenderSetVSync(renderer, vsync ? 1 : 0) == 0; }

bool SDL_SetRenderLogicalPresentation(SDL_Renderer* renderer, int w, int h, SDL_RendererLogicalPresentation mode)
{
    // A logical size of 0 by 0 is how SDL2 switches the scaling off; w and h are ignored in this
    // case.
    if (mode == SDL_LOGICAL_PRESENTATION_DISABLED) return ::SDL_RenderSetLogicalSize(renderer, 0, 0) == 0;
    return ::SDL_RenderSetLogicalSize(renderer, w, h) == 0;  // SDL2's logical size letterboxes
}

bool SDL_GetRenderLogicalPresentation(SDL_Renderer* renderer, int* w, int* h, SDL_RendererLogicalPresentation* mode)
{
    int lw = 0, lh = 0;
    ::SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    if (w) *w = lw;
    if (h) *h = lh;
    // The mode is worked out from the size, not remembered, so any logical size in force reads
    // back as letterbox.
    if (mode) *mode = (lw > 0 && lh > 0) ? SDL_LOGICAL_PRESENTATION_LETTERBOX : SDL_LOGICAL_PRESENTATION_DISABLED;
    return true;
}

bool SDL_GetRenderOutputSize(SDL_Renderer* renderer, int* w, int* h)
{
    return ::SDL_GetRendererOutputSize(renderer, w, h) == 0;
}
bool SDL_SetRenderDrawColor(SDL_Renderer* renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return ::SDL_SetRenderDrawColor(renderer, r, g, b, a) == 0;
}
bool SDL_RenderClear(SDL_Renderer* renderer) { return ::SDL_RenderClear(renderer) == 0; }

bool SDL_RenderTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* src, const SDL_FRect* dst)
{
    // SDL2 takes an integer source rectangle.
    ::SDL_Rect s;
    // The casts cut fractions off: a source x of 1.9 becomes 1 and a width of 320.5 becomes 320.
    // The destination keeps its fractions.
    if (src) s = ::SDL_Rect{(int)src->x, (int)src->y, (int)src->w, (int)src->h};
    // A null src means the whole texture and a null dst the whole target. The cast requires both
    // SDL_FRect types to hold the same four floats in the same order.
    return ::SDL_RenderCopyF(renderer, texture, src ? &s : nullptr, reinterpret_cast<const ::SDL_FRect*>(dst)) == 0;
}

bool SDL_RenderPresent(SDL_Renderer* renderer)
{
    ::SDL_RenderPresent(renderer);
    return true;
}

// Returns a new surface that the caller must release with SDL_DestroySurface, or null when the
// size query, the allocation or the read fails.
SDL_Surface* SDL_RenderReadPixels(SDL_Renderer* renderer, const SDL_Rect* rect)
{
    // SDL2 reads the letterboxed viewport; SDL3 (and the caller) want the whole target, bars
    // included, so the logical size is lifted for the read.
    int lw = 0, lh = 0;
    ::SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    if (lw > 0 && lh > 0) ::SDL_RenderSetLogicalSize(renderer, 0, 0);
    int w = 0, h = 0;
    ::SDL_Surface* out = nullptr;
    if (::SDL_GetRendererOutputSize(renderer, &w, &h) == 0 && w > 0 && h > 0) {
        ::SDL_Rect r{0, 0, w, h};
        // With the logical size lifted, a given rectangle is in output pixels, not in logical
        // coordinates.
        if (rect) r = ::SDL_Rect{rect->x, rect->y, rect->w, rect->h};
        out = ::SDL_CreateRGBSurfaceWithFormat(0, r.w, r.h, 32, ::SDL_PIXELFORMAT_ARGB8888);
        if (out && ::SDL_RenderReadPixels(renderer, &r, ::SDL_PIXELFORMAT_ARGB8888, out->pixels, out->pitch) != 0) {
            ::SDL_FreeSurface(out);
            out = nullptr;
        }
    }
    // Reached after a failed read as well, so the renderer gets its logical size back on each path
    // and later frames keep their letterbox.
    if (lw > 0 && lh > 0) ::SDL_RenderSetLogicalSize(renderer, lw, lh);
    return out;
}

SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, SDL_PixelFormat format, SDL_TextureAccess, int w, int h)
{
    // The access argument is ignored: each texture is a streaming one, the kind SDL_LockTexture
    // needs.
    return ::SDL_CreateTexture(renderer, sdl2_format(format), ::SDL_TEXTUREACCESS_STREAMING, w, h);
}
void SDL_DestroyTexture(SDL_Texture* texture) { ::SDL_DestroyTexture(texture); }

bool SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch)
{
    ::SDL_Rect r;
    if (rect) r = ::SDL_Rect{rect->x, rect->y, rect->w, rect->h};
    // The rectangle is copied field by field because the two SDL_Rect types are distinct. A null
    // rect is passed on as null and means the whole texture.
    return ::SDL_UpdateTexture(texture, rect ? &r : nullptr, pixels, pitch) == 0;
}

bool SDL_LockTexture(SDL_Texture* texture, const SDL_Rect* rect, void** pixels, int* pitch)
{
    ::SDL_Rect r;
    if (rect) r = ::SDL_Rect{rect->x, rect->y, rect->w, rect->h};
    // The memory handed out is for writing only and need not hold the old picture.
    // SDL_UnlockTexture must follow before the changes can be drawn.
    return ::SDL_LockTexture(texture, rect ? &r : nullptr, pixels, pitch) == 0;
}
void SDL_UnlockTexture(SDL_Texture* texture) { ::SDL_UnlockTexture(texture); }

bool SDL_SetTextureScaleMode(SDL_Texture* texture, SDL_ScaleMode mode)
{
    return ::SDL_SetTextureScaleMode(texture, mode == SDL_SCALEMODE_LINEAR ? ::SDL_ScaleModeLinear
                                                                           : ::SDL_ScaleModeNearest) == 0;
}
bool SDL_SetTextureBlendModeBlend(SDL_Texture* texture)
{
    return ::SDL_SetTextureBlendMode(texture, ::SDL_BLENDMODE_BLEND) == 0;
}

SDL_Surface* SDL_CreateSurfaceFrom(int w, int h, SDL_PixelFormat format, void* pixels, int pitch)
{
    const Uint32 f = sdl2_format(format);
    // The surface uses the caller's pixels without copying them, so they must outlive it. SDL2
    // also wants a depth, taken from the format: 24 for RGB24 and 32 for ARGB8888.
    return ::SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, (int)SDL_BITSPERPIXEL(f), pitch, f);
}
SDL_Surface* SDL_ConvertSurface(SDL_Surface* surface, SDL_PixelFormat format)
{
    // Makes a new surface and leaves the source alone, so the caller releases both, as
    // present_shot_sdl does.
    return ::SDL_ConvertSurfaceFormat(surface, sdl2_format(format), 0);
}
void SDL_DestroySurface(SDL_Surface* surface) { ::SDL_FreeSurface(surface); }
int SDL_SurfaceWidth(const SDL_Surface* s) { return s->w; }
int SDL_SurfaceHeight(const SDL_Surface* s) { return s->h; }
// A row may end in padding bytes, so code must step rows by this value and not by width times
// bytes per pixel.
int SDL_SurfacePitch(const SDL_Surface* s) { return s->pitch; }
void* SDL_SurfacePixels(const SDL_Surface* s) { return s->pixels; }

bool SDL_PollEvent(SDL_Event* event)
{
    ::SDL_Event e;
    // Goes on past events without a case, so one call may take several from the queue. False
    // therefore means the queue is empty, not that an event was ignored.
    while (::SDL_PollEvent(&e)) {
        switch (e.type) {
        case ::SDL_QUIT:
            *event = SDL_Event{SDL_EVENT_QUIT, {}, 0};
            return true;
        case ::SDL_KEYDOWN:
        case ::SDL_KEYUP:
            *event = SDL_Event{e.type == ::SDL_KEYDOWN ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP,
                               {(uint32_t)e.key.keysym.sym, (uint32_t)e.key.keysym.scancode, e.key.keysym.mod,
                                e.key.repeat != 0},
                               0};
            return true;
        // With instance id 3, both the added and the removed event carry 4, the number
        // SDL_GetJoysticks and SDL_GetGamepadID report for that device.
        case ::SDL_CONTROLLERDEVICEADDED:
        case ::SDL_CONTROLLERDEVICEREMOVED:
            // SDL2 names the added device by its index, the removed one by its instance id; SDL3
            // gives both as the joystick id (the instance id plus one here).
            *event = SDL_Event{e.type == ::SDL_CONTROLLERDEVICEADDED ? SDL_EVENT_GAMEPAD_ADDED : SDL_EVENT_GAMEPAD_REMOVED,
                               {},
                               (uint32_t)(1 + (e.type == ::SDL_CONTROLLERDEVICEADDED
                                                   ? ::SDL_JoystickGetDeviceInstanceID(e.cdevice.which)
                                                   : e.cdevice.which))};
            return true;
        default:
            break;  // events the front end does not handle are dropped here
        }
    }
    return false;
}

void SDL_PumpEvents() { ::SDL_PumpEvents(); }
void SDL_FlushEvent(uint32_t type) { ::SDL_FlushEvent(type); }  // SDL2 uses the same event numbers
bool SDL_PushQuitEvent()
{
    ::SDL_Event e{};
    e.type = ::SDL_QUIT;
    // SDL_PushEvent gives 1 when the event is queued, 0 when a filter drops it and a negative
    // value on error, so only 1 counts as success.
    return ::SDL_PushEvent(&e) == 1;
}
const bool* SDL_GetKeyboardState(int* numkeys)
{
    static_assert(sizeof(bool) == sizeof(Uint8), "key states are one byte each");
    // The array belongs to SDL and changes as events are pumped; callers must not free it, and
    // must copy it to compare two moments.
    return reinterpret_cast<const bool*>(::SDL_GetKeyboardState(numkeys));
}
uint16_t SDL_GetModState() { return (uint16_t)::SDL_GetModState(); }
void SDL_UpdateGamepads() { ::SDL_GameControllerUpdate(); }

}  // namespace sdl3

namespace sdl3 {

namespace {

// SDL3's joystick ids are never 0; SDL2's instance ids start at 0. An SDL3 id here is the SDL2
// instance id plus one.
SDL_JoystickID id_of_instance(::SDL_JoystickID instance) { return instance < 0 ? 0 : (SDL_JoystickID)instance + 1; }

// SDL2 opens by device index; SDL3 by id. -1 when the id is not connected.
int device_index_of(SDL_JoystickID id)
{
    // Searched afresh on each call because a device index can shift when another device is plugged
    // in or removed, while the instance id stays.
    for (int i = 0, n = ::SDL_NumJoysticks(); i < n; ++i)
        if (id_of_instance(::SDL_JoystickGetDeviceInstanceID(i)) == id) return i;
    return -1;
}

::SDL_GameController* gc(SDL_Gamepad* g) { return reinterpret_cast<::SDL_GameController*>(g); }

}  // namespace

int SDL_GetJoysticks(SDL_JoystickID* out, int max)
{
    int k = 0;
    // Stops at max, so the result is the number of ids written, which may be lower than the number
    // of devices connected.
    for (int i = 0, n = ::SDL_NumJoysticks(); i < n && k < max; ++i) {
        const SDL_JoystickID id = id_of_instance(::SDL_JoystickGetDeviceInstanceID(i));
        // A device whose instance id could not be read gets id 0 and is left out, since 0 is no
        // valid id.
        if (id) out[k++] = id;
    }
    return k;
}

bool SDL_IsGamepad(SDL_JoystickID id)
{
    const int i = device_index_of(id);
    return i >= 0 && ::SDL_IsGameController(i) == SDL_TRUE;
}

void SDL_GetJoystickGUIDStringForID(SDL_JoystickID id, char* out, int size)
{
    if (size <= 0) return;
    // Emptied first, so a caller finds a terminated string even when the id is not connected.
    out[0] = '\0';
    const int i = device_index_of(id);
    if (i < 0) return;
    // A GUID is 32 hexadecimal digits, plus the terminator. The copy below cuts it if the caller's
    // buffer is smaller.
    char text[33];
    ::SDL_JoystickGetGUIDString(::SDL_JoystickGetDeviceGUID(i), text, sizeof text);
    SDL_strlcpy(out, text, (size_t)size);
}

SDL_Gamepad* SDL_OpenGamepad(SDL_JoystickID id)
{
    const int i = device_index_of(id);
    // SDL2 counts the opens of a device: opening one twice gives the same handle and needs two
    // calls to SDL_CloseGamepad.
    return i < 0 ? nullptr : reinterpret_cast<SDL_Gamepad*>(::SDL_GameControllerOpen(i));
}
void SDL_CloseGamepad(SDL_Gamepad* g) { ::SDL_GameControllerClose(gc(g)); }

SDL_JoystickID SDL_GetGamepadID(SDL_Gamepad* g)
{
    return id_of_instance(::SDL_JoystickInstanceID(::SDL_GameControllerGetJoystick(gc(g))));
}
const char* SDL_GetGamepadName(SDL_Gamepad* g) { return ::SDL_GameControllerName(gc(g)); }
bool SDL_GetGamepadButton(SDL_Gamepad* g, int b)
{
    // The number is used as SDL2's button index without translation, so callers must pass values
    // in that numbering.
    return ::SDL_GameControllerGetButton(gc(g), (::SDL_GameControllerButton)b) != 0;
}
// Sticks report -32768 to 32767 and triggers 0 to 32767. The axis number is SDL2's, as for the
// buttons.
int16_t SDL_GetGamepadAxis(SDL_Gamepad* g, int a) { return ::SDL_GameControllerGetAxis(gc(g), (::SDL_GameControllerAxis)a); }
// Strengths run from 0 to 65535 and ms is the duration. A new call replaces the running effect,
// and zero strengths stop it.
bool SDL_RumbleGamepad(SDL_Gamepad* g, uint16_t low, uint16_t high, uint32_t ms)
{
    return ::SDL_GameControllerRumble(gc(g), low, high, ms) == 0;
}
int SDL_GetGamepadButtonFromString(const char* name) { return ::SDL_GameControllerGetButtonFromString(name); }
void SDL_GetGamepadMappingText(SDL_Gamepad* g, char* out, int size)
{
    if (size <= 0) return;
    out[0] = '\0';
    // SDL2 allocates this text for the caller, so it is copied into the buffer and then freed.
    // With no mapping, out stays an empty string.
    char* m = ::SDL_GameControllerMapping(gc(g));
    if (!m) return;
    SDL_strlcpy(out, m, (size_t)size);
    ::SDL_free(m);
}
bool SDL_GamepadHasSensor(SDL_Gamepad* g, int type)
{
    return ::SDL_GameControllerHasSensor(gc(g), (::SDL_SensorType)type) == SDL_TRUE;
}
// Gamepad sensors are off by default, so this must succeed before SDL_GetGamepadSensorData has
// readings to give.
bool SDL_SetGamepadSensorEnabled(SDL_Gamepad* g, int type, bool on)
{
    return ::SDL_GameControllerSetSensorEnabled(gc(g), (::SDL_SensorType)type, on ? SDL_TRUE : SDL_FALSE) == 0;
}
bool SDL_GetGamepadSensorData(SDL_Gamepad* g, int type, float* data, int count)
{
    return ::SDL_GameControllerGetSensorData(gc(g), (::SDL_SensorType)type, data, count) == 0;
}
int SDL_GetGamepadAxisFromString(const char* name) { return ::SDL_GameControllerGetAxisFromString(name); }

SDL_Scancode SDL_GetScancodeFromName(const char* name)
{
    const ::SDL_Scancode s = ::SDL_GetScancodeFromName(name);
    return s == ::SDL_SCANCODE_UNKNOWN ? 0 : (int)s;
}
const char* SDL_GetScancodeName(SDL_Scancode code)
{
    // Codes of 0 or below and those past SDL2's table give an empty string instead of reaching the
    // library.
    return code > 0 && code < ::SDL_NUM_SCANCODES ? ::SDL_GetScancodeName((::SDL_Scancode)code) : "";
}
SDL_Keycode SDL_GetKeyFromName(const char* name)
{
    const ::SDL_Keycode k = ::SDL_GetKeyFromName(name);
    return k == SDLK_UNKNOWN ? 0 : (SDL_Keycode)k;
}
const char* SDL_GetKeyName(SDL_Keycode key) { return ::SDL_GetKeyName((::SDL_Keycode)key); }
// Returns the mask of pressed buttons. SDL2 knows whole pixels only, so the floats have no
// fraction, and either pointer may be null.
uint32_t SDL_GetMouseState(float* x, float* y)
{
    int ix = 0, iy = 0;
    const uint32_t b = ::SDL_GetMouseState(&ix, &iy);
    if (x) *x = (float)ix;
    if (y) *y = (float)iy;
    return b;
}

}  // namespace sdl3

// ---- names of gamepad buttons and axes ----
namespace sdl3 {
const char* SDL_GetGamepadStringForButton(int button)
{
    // The -1 that SDL_GetGamepadButtonFromString gives for an unknown name ends here as null.
    // Callers must check for null before using the text.
    if (button < 0 || button >= ::SDL_CONTROLLER_BUTTON_MAX) return nullptr;
    return ::SDL_GameControllerGetStringForButton((::SDL_GameControllerButton)button);
}
const char* SDL_GetGamepadStringForAxis(int axis)
{
    if (axis < 0 || axis >= ::SDL_CONTROLLER_AXIS_MAX) return nullptr;
    return ::SDL_GameControllerGetStringForAxis((::SDL_GameControllerAxis)axis);
}
}  // namespace sdl3

// ---- the launcher's window and automation ----
namespace sdl3 {
void SDL_Quit() { ::SDL_Quit(); }
// A window coordinate as SDL's integer one: NaN is 0 and a value beyond any window is held at
// a million pixels (a float out of int's range has no integer).
namespace {
// NaN has to be tested first: comparisons with it are false, so it would pass both limits and
// reach the cast. 12.9 becomes 12 and 2.5e9 becomes 1000000.
int window_pixel(float v) { return v != v ? 0 : v > 1e6f ? 1000000 : v < -1e6f ? -1000000 : (int)v; }
}  // namespace
void SDL_WarpMouseInWindow(SDL_Window* window, float x, float y)
{
    // SDL2 takes a null window to mean the one with mouse focus, so the test keeps the pointer
    // still in that case.
    if (window) ::SDL_WarpMouseInWindow(window, window_pixel(x), window_pixel(y));
}
// Queues a move, a press and a release at the same point. The move goes first so that an interface
// which tracks the pointer by motion events knows the position before the press.
bool launcher_push_click(SDL_Window* window, float x, float y)
{
    const Uint32 id = window ? ::SDL_GetWindowID(window) : 0;
    ::SDL_Event e;
    SDL_zero(e);
    e.motion.type = ::SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = window_pixel(x);
    e.motion.y = window_pixel(y);
    // Here and in the loop the push stands before any test of ok, so a refused event does not hold
    // back the later ones; the release is still attempted after a failed press.
    bool ok = ::SDL_PushEvent(&e) == 1;
    for (const Uint32 type : {(Uint32)::SDL_MOUSEBUTTONDOWN, (Uint32)::SDL_MOUSEBUTTONUP}) {
        SDL_zero(e);
        e.button.type = type;
        e.button.windowID = id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == ::SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = window_pixel(x);
        e.button.y = window_pixel(y);
        ok = ::SDL_PushEvent(&e) == 1 && ok;
    }
    return ok;
}
// Queues one event, so a full key stroke takes two calls. The event does not change the array
// SDL_GetKeyboardState returns.
bool launcher_push_key_state(SDL_Keycode key, bool down)
{
    ::SDL_Event e;
    SDL_zero(e);
    e.key.type = down ? ::SDL_KEYDOWN : ::SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = (::SDL_Keycode)key;
    // The scancode is looked up from the key through the current keyboard layout, so handlers that
    // read either field see the same key.
    e.key.keysym.scancode = ::SDL_GetScancodeFromKey((::SDL_Keycode)key);
    return ::SDL_PushEvent(&e) == 1;
}
bool launcher_push_text(SDL_Window* window, const char* text)
{
    if (!text) return false;
    bool ok = true;
    size_t at = 0;
    const size_t len = SDL_strlen(text);
    // The body runs at least once, so an empty string still queues one empty text event.
    do {
        // Pieces of at most 31 bytes, never cut inside a UTF-8 sequence.
        size_t n = len - at < 31 ? len - at : 31;
        while (n > 0 && at + n < len && ((unsigned char)text[at + n] & 0xC0) == 0x80) --n;
        if (n == 0) n = len - at < 31 ? len - at : 31;  // a run of continuation bytes is not UTF-8: cut it anyway
        ::SDL_Event e;
        // SDL2's text field has 32 bytes. Zeroing it and copying at most 31 leaves the terminator
        // in place. If a three-byte character starts at byte 30 of a 33-byte text, the first piece
        // ends at 30 and the second carries the other 3 bytes.
        SDL_zero(e);
        e.text.type = ::SDL_TEXTINPUT;
        e.text.windowID = window ? ::SDL_GetWindowID(window) : 0;
        SDL_memcpy(e.text.text, text + at, n);
        ok = ::SDL_PushEvent(&e) == 1 && ok;
        at += n;
    } while (at < len);
    return ok;
}
}  // namespace sdl3

namespace sdl3 {
bool SDL_GetWindowBordersSize(SDL_Window* window, int* top, int* left, int* bottom, int* right)
{
    int t = 0, l = 0, b = 0, r = 0;
    // If the window is null or the system cannot tell the sizes, each non-null output below is set
    // to 0, so a caller that ignores the result still has defined values.
    const bool ok = window && ::SDL_GetWindowBordersSize(window, &t, &l, &b, &r) == 0;
    if (top) *top = ok ? t : 0;
    if (left) *left = ok ? l : 0;
    if (bottom) *bottom = ok ? b : 0;
    if (right) *right = ok ? r : 0;
    return ok;
}
bool SDL_SetWindowPosition(SDL_Window* window, int x, int y)
{
    if (!window) return false;
    ::SDL_SetWindowPosition(window, x, y);
    return true;
}
float SDL_GetWindowDisplayScale(SDL_Window* window)
{
    // SDL2 reports no content scale on X11: the drawable over the window size stands for it.
    int w = 0, h = 0, pw = 0, ph = 0;
    if (!window) return 1.0f;
    ::SDL_GetWindowSize(window, &w, &h);
    ::SDL_GL_GetDrawableSize(window, &pw, &ph);
    // A drawable 1600 pixels wide in a window of width 800 gives 2.0. Only widths are compared,
    // and a zero width gives 1.0 instead of a division by zero or a scale of 0.
    return w > 0 && pw > 0 ? (float)pw / (float)w : 1.0f;
}
}  // namespace sdl3
