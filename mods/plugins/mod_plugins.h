// Process-wide registries of the trusted plugins compiled into the program (activation and
// VBLANK callbacks by id) and of built-in resolvers, plus the host's four built-in plugins.
// May call the mod plan records, the mod runtime's option and resource reads and the front end's setters.
#pragma once
#include <string>

#include "mods/resolve/mod_resolution.h"

extern "C" {
typedef void (*PsxModPluginFn)(void);
// 1 when registered; 0 for a null or invalid id, a null callback or a second registration.
int psx_mod_register_activation_plugin(const char* id, PsxModPluginFn callback);
int psx_mod_register_vblank_plugin(const char* id, PsxModPluginFn callback);

// The built-ins' start-up registrations (run before main).
void psx_register_builtin_speed_plugins(void);
void psx_register_builtin_pgxp_plugin(void);
void psx_register_builtin_bezel_plugin(void);
}

namespace PSXVarnokV4 {

// Registration: the first callback of each kind under an id stays.
bool mod_register_activation_plugin(const std::string& id, PsxModPluginFn callback);
bool mod_register_vblank_plugin(const std::string& id, PsxModPluginFn callback);
// An id with at least one callback.
bool mod_plugin_registered(const std::string& id);
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_clear_plugins_for_tests();

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);
// The registered resolver, or null.
const ModBuiltinResolver* mod_find_builtin_resolver(const std::string& id);
void mod_clear_builtin_resolvers_for_tests();

// Reads an option's current text for a built-in: false when it cannot be read.
using ModBuiltinOptionRead = int (*)(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                                     size_t size);
// The built-ins' work, with the option reader handed in (the registered callbacks use the mod
// runtime's psx_mod_option_value).
void builtin_fast_loading_activate_with(ModBuiltinOptionRead read);
void builtin_cd_speed_activate_with(ModBuiltinOptionRead read);
void builtin_pgxp_activate_with(ModBuiltinOptionRead read);

}  // namespace PSXVarnokV4
