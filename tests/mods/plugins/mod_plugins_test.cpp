// The plugin registry's rules and the four built-ins, watched through the setters they call.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "core/gte/gte.h"
#include "gpu/gpu.h"
#include "gpu/pgxp.h"
#include "host/frontend/frontend.h"
#include "host/frontend/internal.h"
#include "mods/plugins/mod_plugins.h"
#include "support/own_process.h"

using namespace PSXVarnokV4;

namespace {

// Assigned whole by each case that reads options, so nothing carries over from the case before.
std::map<std::string, std::string> g_options;  // "package/feature/option" -> text

// Stands in for the option reader handed to the builtin_*_activate_with functions. Returns 1 with
// a null-terminated copy, or 0 with the buffer untouched when the option is absent or does not
// fit.
int fake_read(const char* package, const char* feature, const char* option, char* buffer, size_t size)
{
    auto it = g_options.find(std::string(package) + "/" + feature + "/" + option);
    // The + 1 counts the terminator: a 7-character text fits a buffer of 8, an 8-character one
    // counts as absent.
    if (it == g_options.end() || it->second.size() + 1 > size) return 0;
    std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    return 1;
}

int g_calls_a = 0, g_calls_b = 0, g_calls_v = 0;
void cb_a() { ++g_calls_a; }
void cb_b() { ++g_calls_b; }
void cb_v() { ++g_calls_v; }

TEST(ModPlugins, BuiltinsAreRegisteredBeforeMain)
{
    for (const char* id : {"psx.fast-loading", "psx.cd-speed", "psx.pgxp", "psx.bezel"}) EXPECT_TRUE(mod_plugin_registered(id)) << id;
    // The first registration stays: invoking still runs the built-in (no plan: multiplier 4).
    g_calls_a = 0;
    EXPECT_EQ(psx_mod_register_activation_plugin("psx.fast-loading", cb_a), 0);
    // A value the built-in does not leave behind, so the 4 read below proves that it ran.
    g_mod_load_wall_multiplier = -1;
    mod_invoke_activation_plugin("psx.fast-loading");
    EXPECT_EQ(g_mod_load_wall_multiplier, 4);
    EXPECT_EQ(g_calls_a, 0);
}

// Ids may hold 96 characters at most, and each id has one activation slot and one vblank slot,
// filled independently. The registry is shared by the whole process, so ids added here stay
// registered for cases that run later in it.
TEST(ModPlugins, IdRulesAndSlots)
{
    // One character over the limit; the 96-character id further down is accepted.
    const std::string long_id(97, 'a');
    for (const std::string& bad : {long_id, std::string("Upper"), std::string(".lead"), std::string("trail."), std::string(""),
                                   std::string("sp ace")})
        EXPECT_FALSE(mod_register_activation_plugin(bad, cb_a)) << bad;
    EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, cb_a), 0);
    EXPECT_FALSE(mod_register_activation_plugin("ok.id", nullptr));
    EXPECT_TRUE(mod_register_activation_plugin(std::string(96, 'z'), cb_a));
    EXPECT_EQ(psx_mod_register_activation_plugin("a.b_c-1", cb_a), 1);
    // The slot is taken, so cb_b is refused and cb_a stays, as the zero count of cb_b confirms at
    // the end.
    EXPECT_EQ(psx_mod_register_activation_plugin("a.b_c-1", cb_b), 0);
    EXPECT_EQ(psx_mod_register_vblank_plugin("a.b_c-1", cb_v), 1);
    EXPECT_EQ(psx_mod_register_vblank_plugin("a.b_c-1", cb_b), 0);

    EXPECT_EQ(psx_mod_register_vblank_plugin("only.vblank", cb_v), 1);
    EXPECT_TRUE(mod_plugin_registered("only.vblank"));
    EXPECT_FALSE(mod_plugin_registered("never.registered"));
    g_calls_a = g_calls_b = g_calls_v = 0;
    // Invoking an empty slot or an unknown id does nothing, even when the id's other slot is
    // filled.
    mod_invoke_activation_plugin("only.vblank");
    mod_invoke_activation_plugin("never.registered");
    mod_invoke_vblank_plugin("never.registered");
    EXPECT_EQ(g_calls_a + g_calls_b + g_calls_v, 0);
    mod_invoke_vblank_plugin("only.vblank");
    mod_invoke_activation_plugin("a.b_c-1");
    mod_invoke_vblank_plugin("a.b_c-1");
    // cb_v sits under two ids and runs once for each of them.
    EXPECT_EQ(g_calls_v, 2);
    EXPECT_EQ(g_calls_a, 1);
    EXPECT_EQ(g_calls_b, 0);
}

// One option set and what activation must leave in the two globals the setter writes.
struct SpeedCase {
    std::map<std::string, std::string> options;
    int32_t first, second;  // the setter's two arguments as the front end keeps them
};

// Only the exact text "true" turns uncapped on, and it then beats the multiplier and gives 0.
// Otherwise the multiplier must be a whole positive number: "8x", "0" and an empty text fall back
// to 4.
TEST(ModPlugins, FastLoadingOptions)
{
    const std::string p = "psx.enhancement.fast-loading/fast-loading/";
    const std::vector<SpeedCase> cases = {
        {{{p + "uncapped", "true"}, {p + "multiplier", "8"}}, 0, 0},
        {{{p + "uncapped", "false"}, {p + "multiplier", "8"}}, 8, 0},
        {{{p + "uncapped", "TRUE"}, {p + "multiplier", "8"}}, 8, 0},
        {{{p + "multiplier", "8x"}}, 4, 0},
        {{{p + "multiplier", "0"}}, 4, 0},
        {{{p + "multiplier", ""}}, 4, 0},
        {{}, 4, 0},
    };
    for (const SpeedCase& c : cases) {
        g_options = c.options;
        // Both start at -1, so an expected 0 has to be written by the activation.
        g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
        builtin_fast_loading_activate_with(fake_read);
        EXPECT_EQ(g_mod_load_wall_multiplier, c.first);
        EXPECT_EQ(g_mod_load_release_frames, c.second);
    }
    // Too large a multiplier reaches the setter, which refuses it.
    g_options = {{p + "multiplier", "5000"}};
    // Still -1 afterwards: a refused call changes nothing, and 5000 is not replaced by the default
    // 4.
    g_mod_load_wall_multiplier = -1;
    builtin_fast_loading_activate_with(fake_read);
    EXPECT_EQ(g_mod_load_wall_multiplier, -1);
}

// With instant on, the divisor is 0 and the rate is the budget, or 32 when that is missing or
// negative. With instant off, the divisor is the multiplier, or 4 when unreadable, and the rate is
// -1.
TEST(ModPlugins, CdSpeedOptions)
{
    const std::string p = "psx.enhancement.cd-speed/cd-speed/";
    const std::vector<SpeedCase> cases = {
        {{{p + "instant", "true"}}, 0, 32},
        {{{p + "instant", "true"}, {p + "instant_budget", "7"}}, 0, 7},
        {{{p + "instant", "true"}, {p + "instant_budget", "-3"}}, 0, 32},
        {{{p + "instant", "false"}, {p + "multiplier", "2"}}, 2, -1},
        {{{p + "multiplier", "two"}}, 4, -1},
        {{}, 4, -1},
    };
    for (const SpeedCase& c : cases) {
        g_options = c.options;
        // -9 rather than -1, because -1 is one of the results expected here.
        g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -9;
        builtin_cd_speed_activate_with(fake_read);
        EXPECT_EQ(g_mod_disc_speed_divisor, c.first);
        EXPECT_EQ(g_mod_disc_instant_rate, c.second);
    }
}

TEST(ModPlugins, PgxpAlwaysSwitchesBothCorrections)
{
    for (const char* cpu : {"true", "false", "1"}) {
        gte_geometry_correction_set(0);
        gpu_texture_correction_set(0);
        // Primes the mode with the opposite of the expected result: strcmp gives 0 for "true", so
        // the mode starts at 0 and must become 1. For "false" and "1" it starts at 1 and must
        // become 0.
        pgxp_set_cpu_mode(std::strcmp(cpu, "true") ? 1 : 0);
        g_options = {{"psx.enhancement.pgxp/pgxp/cpu_mode", cpu}};
        builtin_pgxp_activate_with(fake_read);
        EXPECT_EQ(gte_geometry_correction_enabled(), 1);
        EXPECT_EQ(gpu_texture_correction_enabled(), 1);
        EXPECT_EQ(pgxp_cpu_mode(), std::strcmp(cpu, "true") == 0 ? 1 : 0) << cpu;
    }
}

TEST(ModPlugins, BezelWithoutArtworkSaysSoAndChangesNothing)
{
    g_bezel_path = "/kept.png";
    testing::internal::CaptureStdout();
    // Goes through the registered callback, which is handed no fake reader here.
    mod_invoke_activation_plugin("psx.bezel");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "psxvarnok: bezel artwork enabled with no image selected\n");
    EXPECT_EQ(g_bezel_path, "/kept.png");
}

TEST(ModPlugins, ClearingEmptiesTheRegistry)
{
    // In a process of its own: the other cases find the built-ins registered before main.
    test_files::run_in_own_process([] {
        mod_clear_plugins_for_tests();
        EXPECT_FALSE(mod_plugin_registered("psx.pgxp"));
        // Clearing removes the built-ins too, and registration before main does not happen again,
        // so the function is called by hand.
        psx_register_builtin_pgxp_plugin();
        EXPECT_TRUE(mod_plugin_registered("psx.pgxp"));
    });
}

}  // namespace
