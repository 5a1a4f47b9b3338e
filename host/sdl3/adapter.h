// The window-system adapters beside the front end: video, events and input here, audio in
// audio_adapter.h; they call SDL2 only and nothing of the runtime.
// The SDL calls the front end makes, under their SDL3 names and signatures, carried out by the
// SDL2 library this build links. Only adapter.cpp includes SDL2's headers; everything else
// sees opaque handles and the few records below, in namespace sdl3 so the names never meet
// SDL2's own declarations.
#pragma once

#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
struct VkInstance_T;
struct VkSurfaceKHR_T;
struct VkAllocationCallbacks;

namespace sdl3 {

using SDL_DisplayID = uint32_t;
using SDL_WindowFlags = uint64_t;

struct SDL_Rect {
    int x, y, w, h;
};
struct SDL_FRect {
    float x, y, w, h;
};

// Event types (SDL3 numbers).
enum : uint32_t {
    SDL_EVENT_QUIT = 0x100,
    SDL_EVENT_KEY_DOWN = 0x300,
    SDL_EVENT_KEY_UP = 0x301,
    SDL_EVENT_GAMEPAD_ADDED = 0x653,
    SDL_EVENT_GAMEPAD_REMOVED = 0x654,
};

struct SDL_KeyboardEvent {
    uint32_t key;      // keycode
    uint32_t scancode;
    uint16_t mod;
    bool repeat;
};
struct SDL_Event {
    uint32_t type;
    SDL_KeyboardEvent key;
    uint32_t which;  // joystick instance id of gamepad events
};

inline constexpr uint32_t SDL_INIT_VIDEO = 0x20u;
inline constexpr uint32_t SDL_INIT_GAMEPAD = 0x2000u;
inline constexpr uint32_t SDL_INIT_SENSOR = 0x8000u;

inline constexpr SDL_WindowFlags SDL_WINDOW_FULLSCREEN = 0x1;
inline constexpr SDL_WindowFlags SDL_WINDOW_OPENGL = 0x2;
inline constexpr SDL_WindowFlags SDL_WINDOW_RESIZABLE = 0x20;
inline constexpr SDL_WindowFlags SDL_WINDOW_MINIMIZED = 0x40;
inline constexpr SDL_WindowFlags SDL_WINDOW_INPUT_FOCUS = 0x200;
inline constexpr SDL_WindowFlags SDL_WINDOW_HIGH_PIXEL_DENSITY = 0x2000;
inline constexpr SDL_WindowFlags SDL_WINDOW_VULKAN = 0x10000000;

enum SDL_RendererLogicalPresentation { SDL_LOGICAL_PRESENTATION_DISABLED = 0, SDL_LOGICAL_PRESENTATION_LETTERBOX = 2 };
enum SDL_ScaleMode { SDL_SCALEMODE_NEAREST = 0, SDL_SCALEMODE_LINEAR = 1 };
enum SDL_PixelFormat : uint32_t { SDL_PIXELFORMAT_ARGB8888 = 1, SDL_PIXELFORMAT_RGB24 = 2, SDL_PIXELFORMAT_ABGR8888 = 3 };
// RGBA byte order in memory (the icon decoder's output) on this little-endian host.
inline constexpr SDL_PixelFormat SDL_PIXELFORMAT_RGBA32 = SDL_PIXELFORMAT_ABGR8888;
enum SDL_TextureAccess { SDL_TEXTUREACCESS_STREAMING = 1 };

struct SDL_DisplayMode {
    int w, h;
    float refresh_rate;
};

bool SDL_Init(uint32_t flags);
void SDL_SetMainReady();
// The linked library's version as major * 1000000 + minor * 1000 + micro, and its revision text.
int SDL_GetVersion();
const char* SDL_GetRevision();
uint32_t SDL_WasInit(uint32_t flags);
const char* SDL_GetError();
const char* SDL_GetCurrentVideoDriver();
bool SDL_SetHint(const char* name, const char* value);
uint64_t SDL_GetTicks();
const char* SDL_GetBasePath();

SDL_Window* SDL_CreateWindow(const char* title, int w, int h, SDL_WindowFlags flags);
void SDL_DestroyWindow(SDL_Window* window);
bool SDL_SetWindowTitle(SDL_Window* window, const char* title);
const char* SDL_GetWindowTitle(SDL_Window* window);
bool SDL_GetWindowSize(SDL_Window* window, int* w, int* h);
SDL_WindowFlags SDL_GetWindowFlags(SDL_Window* window);
bool SDL_SetWindowFullscreen(SDL_Window* window, bool fullscreen);
bool SDL_MaximizeWindow(SDL_Window* window);
bool SDL_SetWindowIcon(SDL_Window* window, SDL_Surface* icon);
SDL_DisplayID SDL_GetDisplayForWindow(SDL_Window* window);
SDL_DisplayID SDL_GetPrimaryDisplay();
// Null when the display or its mode cannot be read; the record stays valid until the next call.
const SDL_DisplayMode* SDL_GetCurrentDisplayMode(SDL_DisplayID display);
bool SDL_GetDisplayUsableBounds(SDL_DisplayID display, SDL_Rect* rect);

SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, const char* name);
void SDL_DestroyRenderer(SDL_Renderer* renderer);
bool SDL_SetRenderVSync(SDL_Renderer* renderer, int vsync);
bool SDL_SetRenderLogicalPresentation(SDL_Renderer* renderer, int w, int h, SDL_RendererLogicalPresentation mode);
bool SDL_GetRenderLogicalPresentation(SDL_Renderer* renderer, int* w, int* h, SDL_RendererLogicalPresentation* mode);
bool SDL_GetRenderOutputSize(SDL_Renderer* renderer, int* w, int* h);
bool SDL_SetRenderDrawColor(SDL_Renderer* renderer, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
bool SDL_RenderClear(SDL_Renderer* renderer);
bool SDL_RenderTexture(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect* src, const SDL_FRect* dst);
bool SDL_RenderPresent(SDL_Renderer* renderer);
// The whole render target (rect null) in window pixels.
SDL_Surface* SDL_RenderReadPixels(SDL_Renderer* renderer, const SDL_Rect* rect);

SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, SDL_PixelFormat format, SDL_TextureAccess access, int w, int h);
void SDL_DestroyTexture(SDL_Texture* texture);
bool SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch);
bool SDL_LockTexture(SDL_Texture* texture, const SDL_Rect* rect, void** pixels, int* pitch);
void SDL_UnlockTexture(SDL_Texture* texture);
bool SDL_SetTextureScaleMode(SDL_Texture* texture, SDL_ScaleMode mode);
bool SDL_SetTextureBlendModeBlend(SDL_Texture* texture);

SDL_Surface* SDL_CreateSurfaceFrom(int w, int h, SDL_PixelFormat format, void* pixels, int pitch);
SDL_Surface* SDL_ConvertSurface(SDL_Surface* surface, SDL_PixelFormat format);
void SDL_DestroySurface(SDL_Surface* surface);
// SDL3 reads these as surface->w, ->h, ->pitch, ->pixels.
int SDL_SurfaceWidth(const SDL_Surface* s);
int SDL_SurfaceHeight(const SDL_Surface* s);
int SDL_SurfacePitch(const SDL_Surface* s);
void* SDL_SurfacePixels(const SDL_Surface* s);

// ---- OpenGL (SDL3 attribute numbers) ----
using SDL_GLContext = void*;
enum SDL_GLAttr {
    SDL_GL_DOUBLEBUFFER = 5,
    SDL_GL_DEPTH_SIZE = 6,
    SDL_GL_STENCIL_SIZE = 7,
    SDL_GL_CONTEXT_MAJOR_VERSION = 17,
    SDL_GL_CONTEXT_MINOR_VERSION = 18,
    SDL_GL_CONTEXT_FLAGS = 19,
    SDL_GL_CONTEXT_PROFILE_MASK = 20,
};
inline constexpr int SDL_GL_CONTEXT_PROFILE_CORE = 0x0001;
inline constexpr int SDL_GL_CONTEXT_DEBUG_FLAG = 0x0001;
bool SDL_GL_SetAttribute(SDL_GLAttr attr, int value);
bool SDL_GL_ResetAttributes();
SDL_GLContext SDL_GL_CreateContext(SDL_Window* window);
bool SDL_GL_MakeCurrent(SDL_Window* window, SDL_GLContext context);
bool SDL_GL_DestroyContext(SDL_GLContext context);
bool SDL_GL_SwapWindow(SDL_Window* window);
bool SDL_GL_SetSwapInterval(int interval);
void* SDL_GL_GetProcAddress(const char* name);
// The window's drawable size in pixels (the default framebuffer's size).
bool SDL_GetWindowSizeInPixels(SDL_Window* window, int* w, int* h);
bool SDL_SetWindowSize(SDL_Window* window, int w, int h);

// Vulkan: the loader SDL opens, the instance extensions a window surface needs (SDL3's form,
// without a window: the adapter asks SDL2 with the last Vulkan window it created) and the surface.
bool SDL_Vulkan_LoadLibrary(const char* path);
void SDL_Vulkan_UnloadLibrary();
void* SDL_Vulkan_GetVkGetInstanceProcAddr();
const char* const* SDL_Vulkan_GetInstanceExtensions(uint32_t* count);
bool SDL_Vulkan_CreateSurface(SDL_Window* window, VkInstance_T* instance, const VkAllocationCallbacks* allocator,
                              VkSurfaceKHR_T** surface);

bool SDL_PollEvent(SDL_Event* event);
void SDL_PumpEvents();
void SDL_FlushEvent(uint32_t type);
bool SDL_PushQuitEvent();
const bool* SDL_GetKeyboardState(int* numkeys);
uint16_t SDL_GetModState();
void SDL_UpdateGamepads();

}  // namespace sdl3

// ---- gamepads, keys and the mouse (SDL3 numbering: buttons 0-20 and axes 0-5 agree) ----
namespace sdl3 {

struct SDL_Gamepad;  // SDL2's game controller behind it
using SDL_JoystickID = uint32_t;
using SDL_Keycode = uint32_t;
using SDL_Scancode = int;

inline constexpr uint16_t SDL_KMOD_SHIFT = 0x0003, SDL_KMOD_CTRL = 0x00C0, SDL_KMOD_ALT = 0x0300;
inline constexpr int SDL_GAMEPAD_BUTTON_BACK = 4;
inline constexpr int SDL_GAMEPAD_BUTTON_INVALID = -1, SDL_GAMEPAD_AXIS_INVALID = -1;

// The joysticks connected now (instance ids), into out up to max; answers the count written.
int SDL_GetJoysticks(SDL_JoystickID* out, int max);
bool SDL_IsGamepad(SDL_JoystickID id);
// GUID text (32 lower-case hex digits) of a connected joystick; empty when unknown.
void SDL_GetJoystickGUIDStringForID(SDL_JoystickID id, char* out, int size);
SDL_Gamepad* SDL_OpenGamepad(SDL_JoystickID id);
void SDL_CloseGamepad(SDL_Gamepad* gamepad);
// 0 when unknown.
SDL_JoystickID SDL_GetGamepadID(SDL_Gamepad* gamepad);
const char* SDL_GetGamepadName(SDL_Gamepad* gamepad);
bool SDL_GetGamepadButton(SDL_Gamepad* gamepad, int button);
int16_t SDL_GetGamepadAxis(SDL_Gamepad* gamepad, int axis);
bool SDL_RumbleGamepad(SDL_Gamepad* gamepad, uint16_t low, uint16_t high, uint32_t duration_ms);
int SDL_GetGamepadButtonFromString(const char* name);
// The pad's mapping text into out (empty when it has none).
void SDL_GetGamepadMappingText(SDL_Gamepad* gamepad, char* out, int size);
inline constexpr int SDL_SENSOR_GYRO = 2;
bool SDL_GamepadHasSensor(SDL_Gamepad* gamepad, int type);
bool SDL_SetGamepadSensorEnabled(SDL_Gamepad* gamepad, int type, bool enabled);
bool SDL_GetGamepadSensorData(SDL_Gamepad* gamepad, int type, float* data, int count);
int SDL_GetGamepadAxisFromString(const char* name);

SDL_Scancode SDL_GetScancodeFromName(const char* name);  // 0 when unknown
const char* SDL_GetScancodeName(SDL_Scancode code);      // "" when none
SDL_Keycode SDL_GetKeyFromName(const char* name);        // 0 when unknown
const char* SDL_GetKeyName(SDL_Keycode key);             // "" when none
// Mouse button bits: button n (1..5) is bit n - 1.
uint32_t SDL_GetMouseState(float* x, float* y);

}  // namespace sdl3

// ---- names of gamepad buttons and axes (the launcher's mapping store writes them) ----
namespace sdl3 {
// SDL's name of a gamepad button or axis number; null when it has none.
const char* SDL_GetGamepadStringForButton(int button);
const char* SDL_GetGamepadStringForAxis(int axis);
}  // namespace sdl3

// ---- the launcher's window and automation: sizes, shutdown, synthetic input ----
namespace sdl3 {
void SDL_Quit();
void SDL_WarpMouseInWindow(SDL_Window* window, float x, float y);
// Motion, left button down and up at (x, y) for the window, in that order.
bool launcher_push_click(SDL_Window* window, float x, float y);
// The key's down (down true) or its up, no modifiers, no window.
bool launcher_push_key_state(SDL_Keycode key, bool down);
// One text-input event for the window (text up to 31 bytes per SDL2 event; longer text is split).
bool launcher_push_text(SDL_Window* window, const char* text);
}  // namespace sdl3

// ---- the launcher's OpenGL window: placement on its display ----
namespace sdl3 {
bool SDL_GetWindowBordersSize(SDL_Window* window, int* top, int* left, int* bottom, int* right);
bool SDL_SetWindowPosition(SDL_Window* window, int x, int y);
// The display scale of the window's display (1 when unknown).
float SDL_GetWindowDisplayScale(SDL_Window* window);
}  // namespace sdl3
