// Once per VBLANK: keyboard and gamepad state into the emulated pads (button word, stick bytes,
// analog or digital), the mod controller policy, the input guard after a savestate load, the
// netplay capture of one slot and the gamepad hotkey bindings.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "devices/sio/sio.h"
#include "diagnostics/server/debug_server.h"
#include "host/frontend/input/input.h"
#include "host/frontend/internal.h"
#include "host/frontend/savestate/views.h"
#include "platform/env.h"

using namespace sdl3;

ModControllerPolicy g_mod_controller_policy[2] = {{nullptr, 1, false}, {nullptr, 1, false}};
extern "C" {
int32_t g_mod_controller_mode_override[2] = {-1, -1};
}

namespace {

int s_dev_input = -1;

bool multitap_digital(int slot) { return sio_pad_on_multitap(slot) && !sio_get_multitap_analog(); }

// Runs fn(gamepad) over every connected gamepad; one that no slot holds is opened for the call
// and closed again.
template <typename Fn>
void for_each_gamepad(Fn fn)
{
    SDL_JoystickID ids[64];
    const int n = SDL_GetJoysticks(ids, 64);
    for (int i = 0; i < n; ++i) {
        if (!SDL_IsGamepad(ids[i])) continue;
        SDL_Gamepad* held = nullptr;
        for (const PlayerDevice& d : g_player_devices)
            if (d.gamepad && d.joystick_id == (int32_t)ids[i]) held = d.gamepad;
        SDL_Gamepad* g = held ? held : SDL_OpenGamepad(ids[i]);
        if (!g) continue;
        fn(g, ids[i]);
        if (!held) SDL_CloseGamepad(g);
    }
}

bool any_gamepad_button_held()
{
    bool any = false;
    for_each_gamepad([&](SDL_Gamepad* g, SDL_JoystickID) {
        for (int b = 0; b <= 20 && !any; ++b) any = SDL_GetGamepadButton(g, b);
    });
    return any;
}

bool left_stick_beyond(SDL_Gamepad* g, int deadzone)
{
    const double x = SDL_GetGamepadAxis(g, 0), y = SDL_GetGamepadAxis(g, 1);
    return x * x + y * y > (double)deadzone * deadzone;
}

// The map of a gamepad that no player record names: the one stored under its GUID, else the
// default map.
const ControllerMap& map_for_joystick(SDL_JoystickID id)
{
    char guid[40];
    SDL_GetJoystickGUIDStringForID(id, guid, sizeof guid);
    const ControllerMap* m = controller_map_for_guid(guid);
    return m ? *m : controller_default_map();
}

int query_policy(int slot, int player_number, int base_mode, bool stick_moved, bool dpad_active, uint16_t buttons,
                 const uint8_t sticks[4])
{
    PsxControllerPolicyQuery q{48,        (uint32_t)player_number, (uint32_t)slot, (uint32_t)base_mode,
                               (uint32_t)base_mode, stick_moved,   dpad_active,    buttons,
                               sticks[0], sticks[1], sticks[2], sticks[3]};
    const int mode = g_mod_controller_policy[slot].fn(&q, 0);
    if (mode == 1 || mode == 2) return mode;
    std::fprintf(stderr, "psxvarnok: mod controller policy returned invalid mode %u (player %u)\n", (unsigned)mode,
                 (unsigned)player_number);
    return base_mode;
}

bool guard_blocks(const bool* keys)
{
    uint32_t& min_until = g_savestate_input_guard_min_until;
    uint32_t& max_until = g_savestate_input_guard_max_until;
    if (min_until == 0 && max_until == 0) return false;
    const uint32_t now = (uint32_t)SDL_GetTicks();
    if ((int32_t)(now - max_until) >= 0) {
        min_until = max_until = 0;
        return false;
    }
    const bool busy = (int32_t)(now - min_until) < 0 || keys[40] || keys[88] || keys[44] || keys[15] ||
                      psx_keybinds_any_held(keys, 1) || any_gamepad_button_held();
    if (!busy) min_until = max_until = 0;
    return busy;
}

}  // namespace

void dev_any_input_reset_for_tests() { s_dev_input = -1; }

extern "C" int dev_any_input_enabled(void)
{
    if (s_dev_input < 0) {
        std::string v;
        if (const char* e = psx_env_get("PSX_DEV_INPUT")) v = e;
        size_t a = 0, b = v.size();
        while (a < b && std::isspace((unsigned char)v[a])) ++a;
        while (b > a && std::isspace((unsigned char)v[b - 1])) --b;
        v = v.substr(a, b - a);
        for (char& c : v) c = (char)std::tolower((unsigned char)c);
        s_dev_input = (v == "1" || v == "on" || v == "yes" || v == "true") ? 1 : 0;
    }
    return s_dev_input;
}

int controller_policy_resolve_mode(int slot, int player_number, int base_mode, const PadSources& sources, int player,
                                   uint16_t presampled, const uint8_t sticks[4])
{
    if (slot < 0 || slot > 1 || !g_mod_controller_policy[slot].fn) return base_mode;
    const PsxPlayerSlot& p = g_players[player];
    SDL_Gamepad* own = g_player_devices[player].gamepad;
    const bool own_gamepad = sources.own_device && p.kind == 2 && own;
    bool moved = false, dpad = false;
    if (own_gamepad) {
        moved = left_stick_beyond(own, player_deadzone(player));
    } else if (sources.every_gamepad) {
        for_each_gamepad([&](SDL_Gamepad* g, SDL_JoystickID) { moved = moved || left_stick_beyond(g, controller_deadzone); });
    }
    if (own_gamepad) {
        dpad = (controller_pad_buttons(controller_map_for(player), own, true, player_deadzone(player)) & 0x00F0) != 0x00F0;
    } else if (sources.every_gamepad) {
        for_each_gamepad([&](SDL_Gamepad* g, SDL_JoystickID id) {
            dpad = dpad || (controller_pad_buttons(map_for_joystick(id), g, true, 3277) & 0x00F0) != 0x00F0;
        });
    } else if (sources.keyboard) {
        dpad = psx_keybinds_dpad_active(SDL_GetKeyboardState(nullptr), player_number);
    }
    return query_policy(slot, player_number, base_mode, moved, dpad, presampled, sticks);
}

namespace {

// Steps c to e of the sampler: base mode, sticks, pre-sampled word and the policy's mode.
int sample_mode(int slot, int mt_slot, const PadSources& sources, const bool* keys, uint8_t sticks[4],
                uint16_t* presampled)
{
    const PsxPlayerSlot& p = g_players[slot];
    const bool policy = g_mod_controller_policy[slot].fn != nullptr;
    std::memset(sticks, 0x80, 4);
    int base;
    if (multitap_digital(mt_slot) || p.kind == 1) {
        base = 2;
        if (policy) pad_sticks_for(slot, slot + 1, sticks);
    } else {
        base = p.pad_mode;
        if (base == 1 || policy) pad_sticks_for(slot, slot + 1, sticks);
    }
    SDL_Gamepad* g = g_player_devices[slot].gamepad;
    *presampled = p.kind == 2   ? controller_pad_buttons(controller_map_for(slot), g, true, player_deadzone(slot))
                  : p.kind == 1 ? psx_keybinds_pad_word(keys, slot + 1)
                                : 0xFFFF;
    return controller_policy_resolve_mode(slot, slot + 1, base == 2 ? 2 : 1, sources, slot, *presampled, sticks);
}

}  // namespace

extern "C" void sample_pad_into_sio(void)
{
    uint16_t mash = 0xFFFF;
    if (psx_selfcheck_mash_override(&mash)) {
        apply_input_override_to_sio(mash);
        return;
    }
    // A debug client's held word or route replaces player 1's pad (-1 while none is set).
    // When it ends the pad is released, then sampled as usual.
    static bool s_injected = false;
    const int injected = debug_server_get_input_override();
    if (injected >= 0) {
        apply_input_override_to_sio(static_cast<uint16_t>(injected));
        uint32_t axes = 0;
        if (debug_server_get_axis_override(&axes))
            sio_set_pad_sticks(0, axes & 0xFF, (axes >> 8) & 0xFF, (axes >> 16) & 0xFF, axes >> 24);
        s_injected = true;
        return;
    }
    if (s_injected) {
        s_injected = false;
        apply_input_override_to_sio(0xFFFF);
    }
    const uint32_t offline = psx_start_consumer_enabled() ? psx_start_consumer_offline_frame() : 0;
    const bool* keys = SDL_GetKeyboardState(nullptr);
    const int slots = g_offline_pad_count >= 2 ? 2 : 1;
    for (int slot = 0; slot < slots; ++slot) {
        const PsxPlayerSlot& p = g_players[slot];
        const bool dev = slot == 0 && dev_any_input_enabled();
        if (p.kind == 0 && !dev) continue;
        const PadSources sources{(uint8_t)(p.kind != 0), 1, (uint8_t)dev};
        uint8_t sticks[4];
        uint16_t presampled = 0xFFFF;
        const int mode = sample_mode(slot, slot, sources, keys, sticks, &presampled);
        const bool analog = mode == 1;
        uint16_t buttons = 0xFFFF;
        if (guard_blocks(keys)) {
            std::memset(sticks, 0x80, 4);
        } else {
            SDL_Gamepad* g = g_player_devices[slot].gamepad;
            buttons = p.kind == 2   ? controller_pad_buttons(controller_map_for(slot), g, analog, player_deadzone(slot))
                      : p.kind == 1 ? psx_keybinds_pad_word(keys, slot + 1)
                                    : 0xFFFF;
            buttons &= psx_keybinds_pad_word(keys, slot + 1);
            if (dev)
                for_each_gamepad([&](SDL_Gamepad* pad, SDL_JoystickID id) {
                    buttons &= controller_pad_buttons(map_for_joystick(id), pad, analog, controller_deadzone);
                });
            if (analog) {
                psx_keybinds_sticks(keys, slot + 1, sticks);
                if (dev)
                    for_each_gamepad([&](SDL_Gamepad* pad, SDL_JoystickID) {
                        for (int s = 0; s < 2; ++s) {
                            uint8_t x, y;
                            psx_stick_to_dualshock(SDL_GetGamepadAxis(pad, 2 * s), SDL_GetGamepadAxis(pad, 2 * s + 1),
                                                   controller_deadzone, controller_anti_deadzone, &x, &y);
                            if (x != 0x80 || y != 0x80) {
                                sticks[2 * s] = x;
                                sticks[2 * s + 1] = y;
                            }
                        }
                    });
            } else {
                std::memset(sticks, 0x80, 4);
            }
            if (multitap_digital(slot)) sio_set_pad_config_capable(slot, 0);
        }
        sio_set_pad_state_slot(slot, buttons);
        sio_set_pad_sticks(slot, sticks[0], sticks[1], sticks[2], sticks[3]);
        sio_request_pad_type(slot, analog);
        psx_selfcheck_note_pad(slot, buttons, sticks[0], sticks[1], sticks[2], sticks[3], analog);
        if (psx_start_consumer_enabled()) psx_start_consumer_note(slot, offline, buttons);
        if (slot == 0 && psx_start_bisect_enabled()) {
            SDL_Gamepad* g = g_player_devices[0].gamepad;
            const bool start_held = p.kind == 1 ? (psx_keybinds_pad_word(keys, 1) & 0x0008) == 0
                                    : g         ? SDL_GetGamepadButton(g, 6)
                                                : false;
            const int sampled = (buttons & 0x0008) == 0;
            psx_start_bisect_log("offline", offline, start_held, sampled, sampled,
                                 (sio_get_pad_buttons_slot(0) & 0x0008) == 0, 1, 0, 0);
        }
    }
}

extern "C" void apply_input_override_to_sio(uint16_t word)
{
    const PsxPlayerSlot& p = g_players[0];
    sio_set_pad_state_slot(0, word);
    int mode = p.kind == 1 ? 2 : p.kind == 2 ? p.pad_mode : dev_any_input_enabled() ? 1 : p.pad_mode;
    if (g_mod_controller_policy[0].fn) {
        const uint8_t centre[4] = {128, 128, 128, 128};
        const int base = mode == 2 ? 2 : 1;
        mode = query_policy(0, 1, base, false, (word & 0x00F0) != 0x00F0, word, centre);
    }
    uint8_t s[4] = {0x80, 0x80, 0x80, 0x80};
    if (mode == 1) {
        s[0] = !(word & 0x0020) ? 0xFF : !(word & 0x0080) ? 0x00 : 0x80;
        s[1] = !(word & 0x0040) ? 0xFF : !(word & 0x0010) ? 0x00 : 0x80;
    }
    sio_set_pad_sticks(0, s[0], s[1], s[2], s[3]);
    sio_request_pad_type(0, mode == 1);
    psx_selfcheck_note_pad(0, word, s[0], s[1], s[2], s[3], mode == 1);
}

int capture_pad_slot_exclusive(int slot, PsxNetPad* out, int sio_slot)
{
    *out = PsxNetPad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 0};
    if (slot < 0 || slot > 1 || g_players[slot].kind == 0) return 0;
    const PsxPlayerSlot& p = g_players[slot];
    const bool* keys = SDL_GetKeyboardState(nullptr);
    uint8_t sticks[4];
    uint16_t presampled = 0xFFFF;
    const int mode = sample_mode(slot, sio_slot >= 0 ? sio_slot : slot, PadSources{1, 1, 0}, keys, sticks, &presampled);
    SDL_Gamepad* g = g_player_devices[slot].gamepad;
    const uint16_t buttons = p.kind == 2   ? controller_pad_buttons(controller_map_for(slot), g, mode == 1,
                                                                    player_deadzone(slot))
                             : p.kind == 1 ? psx_keybinds_pad_word(keys, slot + 1)
                                           : 0xFFFF;
    out->buttons = buttons;
    if (mode == 1) std::memcpy(out->analog, sticks, 4);
    out->analog_mode = mode == 1;
    out->valid = 1;
    return 1;
}

extern "C" int hotkey_pad_binding_down(int32_t binding)
{
    SDL_Gamepad* g = g_player_devices[0].gamepad;
    if (!g || binding <= 0 || binding == 1000) return 0;
    const bool back = SDL_GetGamepadButton(g, SDL_GAMEPAD_BUTTON_BACK);
    if (binding <= 26) return back && SDL_GetGamepadButton(g, binding - 1);
    if (binding >= 100 && binding <= 111) {
        const int16_t v = SDL_GetGamepadAxis(g, (binding - 100) / 2);
        return back && ((binding & 1) ? v > 16000 : v < -16000);
    }
    if (binding < 1000) return 0;
    const uint32_t mask = (uint32_t)(binding - 1000) & 0x03FFFFFFu;
    if (mask == 0) return 0;
    for (int b = 0; b < 26; ++b)
        if ((mask >> b) & 1u && !SDL_GetGamepadButton(g, b)) return 0;
    return 1;
}
