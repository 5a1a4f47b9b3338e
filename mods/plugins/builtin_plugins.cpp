// The host's built-in plugins: faster loading, CD speed, precise geometry and bezel artwork.
// Each reads its options from the active plan and hands them to the front end, the GTE or the GPU.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/gte/gte.h"
#include "gpu/gpu.h"
#include "gpu/pgxp.h"
#include "host/frontend/frontend.h"
#include "mods/mod_runtime.h"
#include "mods/plugins/mod_plugins.h"

namespace PSXVarnokV4 {

namespace {

bool read_true(ModBuiltinOptionRead read, const char* package, const char* feature, const char* option)
{
    char text[16];
    return read(package, feature, option, text, sizeof text) && std::strcmp(text, "true") == 0;
}

enum class Number { unreadable, empty, invalid, valid };

// A whole base-10 number above zero; values past 32 bits saturate so the setters refuse them.
Number read_number(ModBuiltinOptionRead read, const char* package, const char* feature, const char* option,
                   uint32_t& out)
{
    char text[32];
    if (!read(package, feature, option, text, sizeof text)) return Number::unreadable;
    if (!text[0]) return Number::empty;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != 0 || v <= 0) return Number::invalid;
    out = (errno == ERANGE || v > 0xFFFFFFFFll) ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    return Number::valid;
}

constexpr const char* kFastPackage = "psx.enhancement.fast-loading";
constexpr const char* kCdPackage = "psx.enhancement.cd-speed";
constexpr const char* kPgxpPackage = "psx.enhancement.pgxp";

}  // namespace

void builtin_fast_loading_activate_with(ModBuiltinOptionRead read)
{
    if (read_true(read, kFastPackage, "fast-loading", "uncapped")) {
        psx_mod_set_load_acceleration(0, 0);
        return;
    }
    uint32_t m = 4;
    if (read_number(read, kFastPackage, "fast-loading", "multiplier", m) != Number::valid) m = 4;
    psx_mod_set_load_acceleration(m, 0);
}

void builtin_cd_speed_activate_with(ModBuiltinOptionRead read)
{
    if (read_true(read, kCdPackage, "cd-speed", "instant")) {
        uint32_t budget = 32;
        if (read_number(read, kCdPackage, "cd-speed", "instant_budget", budget) != Number::valid) budget = 32;
        psx_mod_set_disc_speed(0, budget);
        return;
    }
    uint32_t m = 4;
    if (read_number(read, kCdPackage, "cd-speed", "multiplier", m) != Number::valid) m = 4;
    psx_mod_set_disc_speed(m, 0);
}

// The three values are also the run's video settings from here on, so that device set-up, which
// applies the configured ones after the plugins ran, keeps the mod's.
void builtin_pgxp_activate_with(ModBuiltinOptionRead read)
{
    g_video_geometry_correction = 1;
    g_video_perspective_texturing = 1;
    g_video_pgxp_cpu_mode = read_true(read, kPgxpPackage, "pgxp", "cpu_mode") ? 1 : 0;
    gte_geometry_correction_set(g_video_geometry_correction);
    gpu_texture_correction_set(g_video_perspective_texturing);
    pgxp_set_cpu_mode(g_video_pgxp_cpu_mode);
}

}  // namespace PSXVarnokV4

namespace {

void fast_loading_activate() { PSXVarnokV4::builtin_fast_loading_activate_with(psx_mod_option_value); }
void cd_speed_activate() { PSXVarnokV4::builtin_cd_speed_activate_with(psx_mod_option_value); }

void bezel_activate()
{
    char path[1024];
    if (psx_mod_current_resource_path("artwork", path, sizeof path))
        psx_mod_set_bezel_artwork(path);
    else
        std::printf("psxvarnok: bezel artwork enabled with no image selected\n");
}

}  // namespace

extern "C" {

void builtin_pgxp_activate(void) { PSXVarnokV4::builtin_pgxp_activate_with(psx_mod_option_value); }

void psx_register_builtin_speed_plugins(void)
{
    psx_mod_register_activation_plugin("psx.fast-loading", fast_loading_activate);
    psx_mod_register_activation_plugin("psx.cd-speed", cd_speed_activate);
}

void psx_register_builtin_pgxp_plugin(void) { psx_mod_register_activation_plugin("psx.pgxp", builtin_pgxp_activate); }

void psx_register_builtin_bezel_plugin(void) { psx_mod_register_activation_plugin("psx.bezel", bezel_activate); }

}
