// Gamepads for the launcher screens: eight slots opened lazily by the per-frame poll, the button
// mask a binding capture reads and the rest test Auto Map waits on.
#include "launcher/input/input.h"

#include <cstdio>
#include <cstring>

#include "host/sdl3/adapter.h"

namespace {

// Keeps a small table of open gamepads that the per-frame poll fills and empties, and answers
// button and rest questions from it. The poll refreshes SDL, lists the pads, opens a slot for each
// new one while slots last, and finally closes slots whose pad it did not list. The mask and rest
// queries only look slots up by instance id, so a pad must have been polled before they can see
// it. The table is shared without a lock, so calls belong on one thread.
struct Slot {
    uint32_t id;
    // Null marks a free slot; id and gyro_on mean something only while this is set.
    sdl3::SDL_Gamepad* pad;
    bool gyro_on;
};

// Static storage starts zeroed, so every slot is free at first.
Slot s_open[LAUNCHER_INPUT_SLOTS];

void close_slot(Slot& s)
{
    if (!s.pad) return;
    // The sensor goes off while the handle is still open. Clearing the slot afterwards makes a
    // second close do nothing.
    if (s.gyro_on) sdl3::SDL_SetGamepadSensorEnabled(s.pad, sdl3::SDL_SENSOR_GYRO, false);
    sdl3::SDL_CloseGamepad(s.pad);
    s = Slot{};
}

Slot* slot_of(uint32_t id)
{
    // pad is tested as well because a free slot has id 0, which would otherwise match a request
    // for 0.
    for (Slot& s : s_open)
        if (s.pad && s.id == id) return &s;
    return nullptr;
}

void copy_text(char* dst, size_t size, const char* src)
{
    std::snprintf(dst, size, "%s", src ? src : "");
}

}  // namespace

extern "C" int launcher_input_poll(ConnectedPad* list, int capacity, int want_gyro)
{
    if (!list || capacity < 1) return 0;
    const int n = capacity < LAUNCHER_INPUT_SLOTS ? capacity : LAUNCHER_INPUT_SLOTS;
    // Only the first n entries are cleared, whatever the capacity.
    std::memset(list, 0, sizeof(ConnectedPad) * (size_t)n);
    sdl3::SDL_UpdateGamepads();
    sdl3::SDL_JoystickID ids[64];
    const int found = sdl3::SDL_GetJoysticks(ids, 64);
    int filled = 0;
    for (int i = 0; i < found && filled < n; ++i) {
        // Joysticks that are not gamepads take no entry, which is why filled counts apart from i.
        if (!sdl3::SDL_IsGamepad(ids[i])) continue;
        ConnectedPad& e = list[filled++];
        e.instance_id = ids[i];
        sdl3::SDL_GetJoystickGUIDStringForID(ids[i], e.guid, (int)sizeof e.guid);
        Slot* s = slot_of(ids[i]);
        if (!s) {
            // Takes the first free slot and stops there even if opening fails, so there is one
            // attempt per poll and the next poll tries again. With all slots taken, s stays null.
            for (Slot& f : s_open)
                if (!f.pad) {
                    f.pad = sdl3::SDL_OpenGamepad(ids[i]);
                    if (f.pad) {
                        f.id = ids[i];
                        f.gyro_on = false;
                        s = &f;
                        char mapping[512];
                        sdl3::SDL_GetGamepadMappingText(f.pad, mapping, (int)sizeof mapping);
                        const char* nm = sdl3::SDL_GetGamepadName(f.pad);
                        std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                                     (unsigned)ids[i], nm && nm[0] ? nm : "Gamepad", e.guid[0] ? e.guid : "unknown",
                                     mapping);
                    }
                    break;
                }
        }
        const char* nm = s ? sdl3::SDL_GetGamepadName(s->pad) : nullptr;
        copy_text(e.name, sizeof e.name, nm && nm[0] ? nm : "Gamepad");
        // A pad without a slot is still listed with its id, GUID and a default name, but gives no
        // gyro reading.
        if (!s) continue;
        if (want_gyro) {
            // gyro_on keeps the result of enabling, so a refused request is repeated at the next
            // poll.
            if (!s->gyro_on && sdl3::SDL_GamepadHasSensor(s->pad, sdl3::SDL_SENSOR_GYRO))
                s->gyro_on = sdl3::SDL_SetGamepadSensorEnabled(s->pad, sdl3::SDL_SENSOR_GYRO, true);
            float v[3] = {};
            if (s->gyro_on && sdl3::SDL_GetGamepadSensorData(s->pad, sdl3::SDL_SENSOR_GYRO, v, 3)) {
                e.gyro_valid = 1;
                e.gyro_z = v[2];
            }
        } else if (s->gyro_on) {
            sdl3::SDL_SetGamepadSensorEnabled(s->pad, sdl3::SDL_SENSOR_GYRO, false);
            s->gyro_on = false;
        }
    }
    // Slots whose pad is gone (or beyond the capacity) close.
    for (Slot& s : s_open) {
        // Runs after the listing, so a slot freed here serves a new pad from the next poll on. A
        // small capacity closes slots too: with capacity 1, only the first listed pad stays open.
        if (!s.pad) continue;
        bool listed = false;
        for (int i = 0; i < filled && !listed; ++i) listed = list[i].instance_id == s.id;
        if (!listed) close_slot(s);
    }
    return filled;
}

extern "C" uint32_t launcher_input_gamepad_button_mask(int instance_id)
{
    const Slot* s = slot_of((uint32_t)instance_id);
    if (!s) return 0;
    uint32_t mask = 0;
    // Buttons 0 and 3 held give 1 | 8 = 9.
    for (int b = 0; b <= 25; ++b)
        if (sdl3::SDL_GetGamepadButton(s->pad, b)) mask |= 1u << b;
    return mask;
}

extern "C" int launcher_input_gamepad_at_rest(int instance_id)
{
    const Slot* s = slot_of((uint32_t)instance_id);
    // An unknown pad counts as at rest, so a wait for rest ends when the pad is unplugged.
    if (!s) return 1;
    if (launcher_input_gamepad_button_mask(instance_id)) return 0;
    for (int a = 0; a <= 5; ++a) {
        // Small stick drift is tolerated: 7999 is still rest, 8000 is not.
        const int v = sdl3::SDL_GetGamepadAxis(s->pad, a);
        if (v < -7999 || v > 7999) return 0;
    }
    return 1;
}

extern "C" void launcher_input_shutdown(void)
{
    // Free slots are skipped by close_slot, so this may be called repeatedly; a later poll opens
    // pads again.
    for (Slot& s : s_open) close_slot(s);
}

extern "C" int launcher_input_open_count(void)
{
    int n = 0;
    for (const Slot& s : s_open) n += s.pad != nullptr;
    return n;
}
