// Boot and device start-up: the mounted disc, the BIOS in memory, the renderer and video
// switches, every device in its order, the disc's region timing, the text-image guard, the CD
// speed, the memory cards and the exit handlers.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/disc_path.h"
#include "config/game_options.h"
#include "core/timing/cycles.h"
#include "core/exec/dispatch.h"
#include "core/exec/fntrace.h"
#include "core/gte/gte.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "core/timing/timers.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/fatal.h"
#include "gpu/gpu.h"
#include "gpu/pgxp.h"
#include "gpu/renderer.h"
#include "host/startup/bios_resolve.h"
#include "host/frontend/frontend.h"
#include "host/startup/game_image.h"
#include "host/startup/startup.h"
#include "host/startup/startup_services.h"
#include "platform/env.h"
#include "platform/signals.h"
#include "renderers/renderers.h"
#include "state/state.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

namespace {

// A set switch is on when its value is not empty and does not begin with "0".
void env_bool_override(const char* name, int32_t& value)
{
    const char* v = psx_env_get(name);
    // A null result keeps the value the caller passed in, so the environment overrides a setting
    // only when it has an answer. Just the first character is looked at: "1" and "yes" give 1, "0"
    // and "0x1" give 0.
    if (v) value = v[0] && v[0] != '0';
}

// Game options are written back only once the game's own code has run (before that, RAM holds
// no options the game loaded) and never after a fatal halt.
void save_game_options_at_exit()
{
    if (psx_fatal_halt_entered() || !fntrace_is_game_started()) return;
    game_options_save_now();
}

// The last write-back, then the cards' locks are given up.
void flush_memcards_at_exit() { memcard_close_all(); }
// The forced end of a stop request (signals.h): a card write-back in progress gets 10 s to end.
void flush_memcards_at_forced_stop() { memcard_flush_for_exit(10000); }

// Rebuilds a slot from its source text: kind 0 for none, 1 for the keyboard, 2 for a gamepad. The
// port loop in startup_devices reads kind and pad_mode back, so both slots must be filled before
// it runs.
void fill_player(PsxPlayerSlot& p, const std::string& source, int32_t mode, int32_t deadzone)
{
    p = PsxPlayerSlot{};
    p.pad_mode = mode;
    p.deadzone = deadzone;
    // Two forms of the source are needed: the normalized one decides the kind, the trimmed one
    // keeps the user's spelling for the device name.
    const std::string t = trim_copy(source);
    const std::string l = normalize_launcher_device(source);
    if (l.empty() || l == "none") {
        p.kind = 0;
    } else if (l == "keyboard") {
        p.kind = 1;
    } else {
        p.kind = 2;
        // The generic words name no particular device, so device_name stays as the reset left it.
        // A longer name is cut to 39 bytes.
        if (l != "auto" && l != "gamepad" && l != "controller")
            std::snprintf(p.device_name, sizeof p.device_name, "%.39s", t.c_str());
    }
}

// Finds a reference copy of the game's program text and registers it at o.load_address, trying the
// local executable first and the mounted disc second. When neither gives a text, nothing is
// registered and the boot goes on with a warning.
void arm_text_guard(const StartupOptions& o, const std::string& mount)
{
    // Forced interpretation covers the game's own text too: without a reference image no
    // compiled game function passes the text guard.
    int force = -1;
    if (psx_env_switch("PSX_FORCE_INTERP", &force)) {
        std::printf("psxvarnok: PSX_FORCE_INTERP: text image guard not armed; the game's code runs in the "
                    "interpreter\n");
        return;
    }
    std::vector<uint8_t> text;
    // A program path that is set but cannot be read does not end the search; the disc is tried
    // next.
    if (!o.program_path.empty() && game_image_text_from_exe(psx_path(o.program_path), text)) {
        // The length is taken before the move, because the message below still needs it and text
        // no longer holds the bytes by then.
        const uint32_t len = static_cast<uint32_t>(text.size());
        game_image_register_text(o.load_address, std::move(text));
        std::printf("psxvarnok: text image guard armed (0x%08X..0x%08X, local EXE)\n", o.load_address,
                    o.load_address + len);
        return;
    }
    std::string name;
    // The disc is searched for program_path's last component first and for the file SYSTEM.CNF
    // names second; name returns the one that was used.
    if (!mount.empty() && game_image_text_from_disc(psx_path(mount), o.program_path, text, name)) {
        const uint32_t len = static_cast<uint32_t>(text.size());
        game_image_register_text(o.load_address, std::move(text));
        std::printf("psxvarnok: text image guard armed (0x%08X..0x%08X, disc %s)\n", o.load_address,
                    o.load_address + len, name.c_str());
        return;
    }
    std::printf("psxvarnok: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text "
                "dispatch will be conservative\n");
}

}  // namespace

// Brings the machine up in a fixed order and returns kContinue, or 1 when the BIOS does not
// validate or the given disc does not mount. Later steps read what earlier ones left in globals,
// such as the scale, the player slots and the mounted disc, so a step cannot be moved without
// checking what follows it.
int startup_devices(char**, StartupOptions& o)
{
    // 1. Mount path.
    std::string mount = o.disc_path;
    const fs::path eff = mod_runtime_effective_disc_path();
    // Only the local mount changes; o.disc_path goes on naming the stock disc. An empty effective
    // path means that disc is mounted itself.
    if (!eff.empty()) {
        mount = psx_path_text(eff);
        std::printf("psxvarnok: stock disc remains %s; mounting private mod cache %s\n", o.disc_path.c_str(),
                    mount.c_str());
    }
    std::printf("psxvarnok runtime: loading BIOS from %s%s\n", o.bios_path.c_str(), "");

    // 3. Per-session resets.
    psx_cycles_reset_for_boot();
    starvation_ring_reset();
    gpu_vblank_clear_deferred_present();
    psx_netplay_cold_reset();
    s_frame_count = 0;
    g_debug_current_func_addr = 0;
    g_psx_dispatch_depth = 0;

    // 4. BIOS.
    if (!validate_bios_for_launch(o.bios_path)) {
        std::fprintf(stderr, "psxvarnok: BIOS activate failed for %s%s\n", o.bios_path.c_str(), "");
        return 1;
    }
    // Reached only once the check above has accepted this same path, so memory is not set up for a
    // BIOS that was refused.
    memory_init(o.bios_path.c_str());
    {
        std::vector<const char*> discs;
        for (const std::string& d : o.disc_list) discs.push_back(d.c_str());
        // Without a list the single disc counts as a list of one; with neither, the debug server
        // gets a count of 0. The array borrows its pointers from o's strings and lives only for
        // this block.
        if (discs.empty() && !o.disc_path.empty()) discs.push_back(o.disc_path.c_str());
        debug_server_set_game_files(o.bios_path.c_str(), o.program_path.c_str(), discs.data(), static_cast<int>(discs.size()));
    }

    // 5-7. Renderer, GPU, scale. Headless keeps the software rasterizer: no context exists.
    const bool netplay = o.netplay.enabled != 0;
    gl_renderer_set_cpu_auth_dual(0);
    int renderer = g_headless ? 0 : g_video_renderer;
    if (netplay) {
        if (renderer == 2) {
            std::printf("psxvarnok: netplay — Vulkan present not yet CPU-auth; using software window (was vulkan)\n");
            renderer = 0;
        }
        // Netplay knows two backends: 1 stays OpenGL and any other value becomes software, Vulkan
        // having been lowered to 0 above.
        gr_set_backend(renderer == 1 ? 1 : 0);
        std::printf("psxvarnok: renderer backend requested: %s\n",
                    renderer == 1 ? "opengl (netplay dual-raster)" : "software (netplay sim)");
    } else {
        // A value other than 1 or 2 falls back to software, so an odd setting never reaches
        // gr_set_backend.
        gr_set_backend(renderer == 2 ? 2 : renderer == 1 ? 1 : 0);
        std::printf("psxvarnok: renderer backend requested: %s\n",
                    renderer == 2 ? "vulkan" : renderer == 1 ? "opengl" : "software");
    }
    gpu_init();
    // A setting of 0 becomes 1 and a setting of 8 becomes 4. s keeps the user's scale for the
    // messages even when netplay renders at 1.
    const int s = std::clamp(g_video_scale, 1, 4);
    gr_set_scale(netplay ? 1 : s);
    if (netplay && s >= 2)
        std::printf("psxvarnok: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n", s);
    // The setting is overwritten with what the renderer reports, so the supersampling message
    // further down shows the scale in use and not the one asked for.
    g_video_scale = gr_scale();
    gr_set_texture_filter(g_video_texfilter);

    // 8-12. Video switches.
    env_bool_override("PSX_GEOMETRY_CORRECTION", g_video_geometry_correction);
    env_bool_override("PSX_PERSPECTIVE_TEXTURING", g_video_perspective_texturing);
    env_bool_override("PSX_PGXP_CPU_MODE", g_video_pgxp_cpu_mode);
    // The environment overrides have to come before these calls, which hand the final values to
    // the GTE, the GPU and PGXP.
    gte_geometry_correction_set(g_video_geometry_correction);
    gpu_texture_correction_set(g_video_perspective_texturing);
    pgxp_set_cpu_mode(g_video_pgxp_cpu_mode);
    pgxp_set_tolerance(g_video_pgxp_tolerance);
    // Scanlines go through a local copy, so the global ends as exactly 0 or 1 whatever number the
    // settings held.
    int32_t scan = g_video_scanlines;
    env_bool_override("PSX_SCANLINES", scan);
    g_video_scanlines = scan != 0;
    if (const char* v = psx_env_get("PSX_SCANLINE_STRENGTH")) {
        // "0.5" is taken, while "1.5", "-1" or a NaN fails the range test and keeps the configured
        // strength. Text that is no number parses as 0, which is in range and therefore applies.
        const float f = static_cast<float>(std::strtod(v, nullptr));
        if (f >= 0.0f && f <= 1.0f) g_video_scanline_strength = f;
    }
    gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
    if (g_video_geometry_correction || g_video_perspective_texturing)
        std::printf("psxvarnok: geometry correction %s, perspective texturing %s%s\n",
                    g_video_geometry_correction ? "on" : "off", g_video_perspective_texturing ? "on" : "off",
                    g_video_geometry_correction && s < 2 ? " (needs [video] supersampling >= 2 to be visible)" : "");
    gl_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    vk_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    // Cross-multiplying compares the aspect with 4:3 without a division: 4:3 gives 12 and 12, 8:6
    // gives 24 and 24, and 16:9 gives 48 against 36, which engages widescreen.
    if (g_video_aspect_num * 3 != g_video_aspect_den * 4) {
        g_ws_engaged = 1;
        std::printf("psxvarnok: widescreen %d:%d (%s%s%s; engages at game entry)\n", g_video_aspect_num,
                    g_video_aspect_den, g_ws_native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                    g_ws_anchor_addr ? " + sprite tags" : "", g_ws_hud_sprt ? " + HUD squash" : "");
    }
    gpu_set_screen_kind(g_video_screen);
    if (g_video_scale > 1 || g_video_texfilter)
        std::printf("psxvarnok: supersampling %dx (antialiasing %s, texture filter %s)\n", g_video_scale,
                    g_video_aa ? "on" : "off", g_video_texfilter ? "bilinear" : "nearest");
    if (g_video_screen != 0)
        std::printf("psxvarnok: screen-colour model %s\n",
                    g_video_screen == 1 ? "crt" : g_video_screen == 2 ? "composite" : "trinitron");

    // 13. Devices.
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    psx_event_step_conservative_env_init();

    // 14-15. Players and pads.
    fill_player(g_players[0], o.p1_source, o.p1_pad_mode, o.p1_deadzone);
    fill_player(g_players[1], o.p2_source, o.p2_pad_mode, o.p2_deadzone);
    // Under netplay the ports take their pads from the session call, and the local modes in the
    // slots are not applied here.
    if (netplay) {
        sio_netplay_canonicalize_session_pads(2);
    } else {
        for (int port = 0; port < 2; ++port) {
            const PsxPlayerSlot& p = g_players[port];
            // Mode 2 is forced for a keyboard, and for a pad on a multitap whose analog setting is
            // off. A keyboard player with pad_mode 1 thus ends at 2: analog off and not config
            // capable.
            const int mode = (sio_pad_on_multitap(port) && !sio_get_multitap_analog()) || p.kind == 1 ? 2 : p.pad_mode;
            // Port 0 can count as connected without a source of its own when
            // dev_any_input_enabled() says so; port 1 needs one.
            sio_set_pad_connected(port, p.kind != 0 || (port == 0 && dev_any_input_enabled()));
            sio_set_pad_analog(port, mode == 1, 128, 128, 128, 128);
            sio_set_pad_config_capable(port, mode != 2);
        }
    }

    // 16-18. SPU and CD-ROM.
    spu_shadow_set_enabled(g_audio_spu_hq);
    if (g_audio_spu_hq) std::printf("psxvarnok: SPU float-shadow enabled (verified-enhancement)\n");
    spu_init();
    // No path is a valid boot into the BIOS with an empty drive. Only a path that was given and
    // left the drive without a disc ends start-up, just below.
    cdrom_init(mount.empty() ? nullptr : mount.c_str());
    if (!mount.empty() && !cdrom_has_disc()) {
        std::string text = "The disc image was found and verified, but the CD-ROM drive could not mount it, so the "
                           "game would boot with an empty drive.\n\nSelected:\n" +
                           mount;
        // The path is resolved again only to explain the failure: the dialog adds the file it was
        // redirected to, if that differs, and the resolver's own message.
        const DiscPathResolution r = resolve_disc_path(psx_path(mount));
        if (r.mount_path != r.requested) text += "\nMounted as:\n" + psx_path_text(r.mount_path);
        if (!r.message.empty()) text += "\n\n" + r.message;
        text += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
                "directly also works.";
        launcher_warning("Disc Could Not Be Mounted", text);
        return 1;
    }
    // This only reports; a disc image that is cut short still boots as far as it can.
    if (!mount.empty()) game_image_check_disc(psx_path(mount));
    for (const RuntimeConfig::WarmCdRoute& w : o.warm_cd_routes) {
        const std::vector<int32_t> lbas(w.lbas.begin(), w.lbas.end());
        cdrom_register_warm_route(static_cast<int32_t>(w.arm_lba), lbas.data(), static_cast<int32_t>(lbas.size()),
                                  static_cast<int32_t>(w.instant_max_per_frame));
        std::printf("psxvarnok: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n",
                    static_cast<int>(w.arm_lba), w.lbas.size(), static_cast<int>(w.instant_max_per_frame));
    }

    // 20. Region timing.
    if (!mount.empty()) {
        // Looks at the mounted image, which may be the mod cache. Only the region and serial are
        // used, and a mismatch does not stop the boot here.
        const DiscIdentity id = identify_disc(psx_path(mount), g_lnch_expected_serial, g_lnch_expected_crc, g_lnch_has_crc,
                                              false, nullptr);
        // PAL shows 50 fields a second: 33868800 CPU cycles / 50 = 677376 cycles a field, and 1000
        // ms / 50 = 20 ms. Any other region keeps the timing already set.
        if (id.region == "PAL") {
            vblank_cycles = 677376;
            g_guest_frame_period_ms = g_frame_period_ms = 20.0;
        }
        if (!id.region.empty())
            std::printf("psxvarnok: disc region %s (serial %s)\n", id.region.c_str(), id.serial.c_str());
    }

    // 21. Text-image guard.
    if (o.game_config_path) arm_text_guard(o, mount);
    mod_runtime_enable_disc_patches();

    // 23. CD speed.
    // A mod's choice (psx.cd-speed) wins over the game TOML's.
    int speed = o.disc_speed == "4x" ? 4 : o.disc_speed == "2x" ? 2 : o.disc_speed == "instant" ? 0 : 1;
    // A mod that chose nothing leaves -1, so 0 has to pass this test: it is the divisor for
    // "instant". Disc speed text that matches no case above has already become 1.
    if (g_mod_disc_speed_divisor >= 0) speed = g_mod_disc_speed_divisor;
    cdrom_set_game_speed(speed);
    // The mod's rate comes first, then the game's; 0 means that neither gave one, and the drive
    // keeps the rate it has.
    const int rate = g_mod_disc_instant_rate > 0 ? g_mod_disc_instant_rate
                     : o.instant_max_per_frame > 0 ? static_cast<int>(o.instant_max_per_frame)
                                                   : 0;
    if (rate > 0) cdrom_set_instant_rate(rate);
    if (speed != 1)
        std::printf("psxvarnok: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", speed,
                    cdrom_get_instant_rate());

    // 24-26. Memory cards, exit handlers, watchdog, game-start latch.
    const MemcardSlotPaths slots{o.card1_path.empty() ? nullptr : o.card1_path.c_str(), o.card1_enabled ? 1 : 0,
                             o.card2_path.empty() ? nullptr : o.card2_path.c_str(), o.card2_enabled ? 1 : 0};
    const std::string card_dir = psx_path_text(o.card_dir);
    memcard_init_slots(card_dir.c_str(), &slots);
    // Handlers run in reverse order of registration, so at exit the game options are saved first
    // and the cards closed after. The failure returns above come before this point and leave
    // neither handler behind.
    std::atexit(flush_memcards_at_exit);
    psx_platform_at_forced_stop(flush_memcards_at_forced_stop);
    std::atexit(save_game_options_at_exit);
    freeze_heartbeat_start("psx-runtime");
    // An entry of 0 means that none is known, and no range is set. save_game_options_at_exit asks
    // the same trace code whether the game has started.
    if (o.entry_pc != 0) fntrace_set_game_range(o.entry_pc, 0);
    // Pushes the start-up lines out now, even where standard output is a buffered file or pipe.
    std::fflush(stdout);
    return kContinue;
}

}  // namespace PSXVarnokV4
