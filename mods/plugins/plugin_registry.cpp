// The plugin and built-in resolver registries: ordered maps created on first use, filled at
// start-up and read on the main thread afterwards.
#include <map>

#include "mods/plugins/mod_plugins.h"
#include "mods/game/game_mods.h"

namespace PSXVarnokV4 {

namespace {

// Keeps two maps keyed by id, one of callback pairs and one of resolvers, each reached through an
// accessor function. The C entry points turn a null id away and pass the rest to the C++
// functions, which share one path for storing a callback and one for finding it. A static object
// at the end registers the built-ins while the program is still initialising. No lock guards the
// maps, so registration has to be finished before another thread reads them.
struct PluginRecord {
    PsxModPluginFn activation = nullptr;
    PsxModPluginFn vblank = nullptr;
};

std::map<std::string, PluginRecord>& plugins()
{
    // Built on the first call, so a static initialiser in another unit can register whatever the
    // order in which units are initialised.
    static std::map<std::string, PluginRecord> registry;
    return registry;
}

std::map<std::string, ModBuiltinResolver>& resolvers()
{
    static std::map<std::string, ModBuiltinResolver> registry;
    return registry;
}

// The member pointer picks the kind of callback, so both kinds share one set of checks.
bool register_slot(const std::string& id, PsxModPluginFn callback, PsxModPluginFn PluginRecord::*slot)
{
    if (!valid_mod_id(id) || !callback) return false;
    // Creates the record if the id is new. An activation and a vblank callback can thus share an
    // id, while a second activation under it finds the slot taken and returns false.
    PluginRecord& record = plugins()[id];
    if (record.*slot) return false;
    record.*slot = callback;
    return true;
}

PsxModPluginFn find_slot(const std::string& id, PsxModPluginFn PluginRecord::*slot)
{
    auto it = plugins().find(id);
    return it == plugins().end() ? nullptr : it->second.*slot;
}

}  // namespace

bool mod_register_activation_plugin(const std::string& id, PsxModPluginFn callback)
{
    return register_slot(id, callback, &PluginRecord::activation);
}

bool mod_register_vblank_plugin(const std::string& id, PsxModPluginFn callback)
{
    return register_slot(id, callback, &PluginRecord::vblank);
}

bool mod_plugin_registered(const std::string& id)
{
    return find_slot(id, &PluginRecord::activation) || find_slot(id, &PluginRecord::vblank);
}

void mod_invoke_activation_plugin(const std::string& id)
{
    // An unknown id, or one with only a vblank callback, does nothing.
    if (PsxModPluginFn fn = find_slot(id, &PluginRecord::activation)) fn();
}

void mod_invoke_vblank_plugin(const std::string& id)
{
    if (PsxModPluginFn fn = find_slot(id, &PluginRecord::vblank)) fn();
}

void mod_clear_plugins_for_tests() { plugins().clear(); }

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver)
{
    if (!valid_mod_id(id) || !resolver) return false;
    // emplace keeps an existing entry and reports false, so the first resolver stays.
    return resolvers().emplace(id, std::move(resolver)).second;
}

const ModBuiltinResolver* mod_find_builtin_resolver(const std::string& id)
{
    auto it = resolvers().find(id);
    // Points into the map's node: later registrations leave it valid, clearing the map does not.
    return it == resolvers().end() ? nullptr : &it->second;
}

void mod_clear_builtin_resolvers_for_tests() { resolvers().clear(); }

}  // namespace PSXVarnokV4

extern "C" {

int psx_mod_register_activation_plugin(const char* id, PsxModPluginFn callback)
{
    // The null test must come first, since building a std::string from a null pointer is
    // undefined.
    return id && PSXVarnokV4::mod_register_activation_plugin(id, callback) ? 1 : 0;
}

int psx_mod_register_vblank_plugin(const char* id, PsxModPluginFn callback)
{
    return id && PSXVarnokV4::mod_register_vblank_plugin(id, callback) ? 1 : 0;
}

}

namespace {

// The host's built-ins join the registry before main. They are registered from this unit, which
// every program using the registry links, so the registration cannot be left out by the linker.
struct BuiltinRegistration {
    BuiltinRegistration()
    {
        psx_register_builtin_speed_plugins();
        psx_register_builtin_pgxp_plugin();
        psx_register_builtin_bezel_plugin();
        wexla2_register_debug_menu_plugin();
        wexla2_register_frame_rate_plugins();
        wexla2_register_skip_fmv_plugin();
        wexla2_register_widescreen_plugins();
    }
} g_builtin_registration;

}  // namespace
