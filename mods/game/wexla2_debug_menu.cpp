// The debug menu plugin: at every VBLANK once the game runs, checks that the code it hooks is
// the build it knows, installs its payload into free kernel RAM when needed and points the five
// detour sites at it; each change of state is reported once.
#include <cstdio>

#include "mods/game/game_mods.h"
#include "mods/plugins/mod_plugins.h"
#include "mods/runtime/mod_runtime_api.h"

namespace PSXVarnokV4 {

alignas(4) const uint32_t kWexla2DebugMenuPayload[kWexla2DebugMenuWords] = {
#include "mods/debug_menu_payload.inc"
};

namespace {

struct Word {
    uint32_t address;
    uint32_t value;
};

// Game code the menu relies on.
constexpr Word kCodeCheck[] = {
    {0x800788ACu, 0x27BDFFE8u},
    {0x80080F6Cu, 0x3C02800Au},
    {0x800896E0u, 0x3C02800Cu},
    {0x8009B0C0u, 0xAFA50004u},
};

struct Detour {
    uint32_t site;
    uint32_t stock;
    uint32_t patched;
};

constexpr Detour kDetours[] = {
    {0x80050CB0u, 0x0C01E22Bu, 0x0C003000u},  // jal 0x8000C000
    {0x80050CC0u, 0x0C0203DBu, 0x0C00300Bu},  // jal 0x8000C02C
    {0x8007A904u, 0x3C028010u, 0x0800301Du},  // j 0x8000C074
    {0x8007A908u, 0x8C44B168u, 0x00000000u},  // nop
    {0x80108B60u, 0x0C01EA41u, 0x0C003290u},  // jal 0x8000CA40
};

constexpr uint32_t kRegionLast = 0x8000DB04u;  // the free-region check covers up to this word
constexpr uint32_t kTailFirst = 0x8000DAE0u;   // ten words cleared after the payload

bool s_payload_written = false;
int s_report = 0;

bool report(int state)
{
    if (s_report == state) return false;
    s_report = state;
    return true;
}

}  // namespace

int wexla2_debug_menu_report() { return s_report; }

void wexla2_debug_menu_reset_for_tests()
{
    s_payload_written = false;
    s_report = 0;
}

}  // namespace PSXVarnokV4

using namespace PSXVarnokV4;

extern "C" {

void wexla2_debug_menu_vblank(void)
{
    if (!psx_mod_game_started()) return;
    for (const Word& w : kCodeCheck)
        if (psx_mod_read_word(w.address) != w.value) return;
    for (const Detour& d : kDetours) {
        const uint32_t found = psx_mod_read_word(d.site);
        if (found != d.stock && found != d.patched) {
            if (report(2))
                std::fprintf(stderr,
                             "[wexla2.debug.menu] NOT installed: detour site 0x%08X holds 0x%08X, expected stock 0x%08X. "
                             "Refusing to patch an overlay this build does not recognise.\n",
                             d.site, found, d.stock);
            return;
        }
    }
    const uint32_t last = kWexla2DebugMenuBase + 4 * (kWexla2DebugMenuWords - 1);
    const bool present = psx_mod_read_word(kWexla2DebugMenuBase) == kWexla2DebugMenuPayload[0] &&
                         psx_mod_read_word(last) == kWexla2DebugMenuPayload[kWexla2DebugMenuWords - 1];
    if (!present) {
        if (!s_payload_written) {
            for (uint32_t a = kWexla2DebugMenuBase; a <= kRegionLast; a += 4) {
                const uint32_t w = psx_mod_read_word(a);
                if (w != 0) {
                    if (report(3))
                        std::fprintf(stderr,
                                     "[wexla2.debug.menu] NOT installed: kernel RAM 0x%08X holds 0x%08X before install; "
                                     "the payload region is in use.\n",
                                     a, w);
                    return;
                }
            }
        }
        for (uint32_t a = kTailFirst; a <= kRegionLast; a += 4) psx_mod_write_word(a, 0);
        for (uint32_t i = 0; i < kWexla2DebugMenuWords; ++i) {
            const uint32_t a = kWexla2DebugMenuBase + 4 * i;
            if (i < kWexla2DebugMenuCodeWords)
                psx_mod_write_code_word(a, kWexla2DebugMenuPayload[i]);
            else
                psx_mod_write_word(a, kWexla2DebugMenuPayload[i]);
        }
        s_payload_written = true;
    }
    for (const Detour& d : kDetours) {
        const uint32_t found = psx_mod_read_word(d.site);
        if (found != d.patched) psx_mod_write_code_word(d.site, d.patched);
    }
    if (report(1))
        std::fprintf(stderr, "[wexla2.debug.menu] installed: %u payload words at 0x%08X, %u detour words\n",
                     kWexla2DebugMenuWords, kWexla2DebugMenuBase, 5u);
}

void wexla2_register_debug_menu_plugin(void)
{
    psx_mod_register_vblank_plugin("wexla2.debug.menu", wexla2_debug_menu_vblank);
}

}
