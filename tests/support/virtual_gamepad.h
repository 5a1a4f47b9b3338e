// An SDL virtual gamepad for tests: the 15 classic buttons, six axes and an optional rumble hook.
#ifndef PSX_TESTS_SUPPORT_VIRTUAL_GAMEPAD_H
#define PSX_TESTS_SUPPORT_VIRTUAL_GAMEPAD_H

#include <SDL2/SDL.h>

// The device index of the attached pad, or a negative value (SDL_GetError says why).
inline int attach_virtual_gamepad(const char* name, int(SDLCALL* rumble)(void*, Uint16, Uint16) = nullptr)
{
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 15;
    d.button_mask = 0x7FFF;
    d.axis_mask = 0x3F;
    d.name = name;
    d.Rumble = rumble;
    return SDL_JoystickAttachVirtualEx(&d);
}

#endif
