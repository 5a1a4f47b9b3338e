// The run: netplay admission, the CPU context, the BIOS boot mode, savestates and rewind, the
// scheduler run, the exit trace "psx_cps_exit_trace.json", the run summary and the shutdown.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/sched/bios_hooks.h"
#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/exec/fntrace.h"
#include "core/cpu/icache.h"
#include "core/cpu/interp_slice.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "core/exec/parity.h"
#include "core/sched/scheduler.h"
#include "devices/sio/memcard.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/fatal.h"
#include "host/frontend/frontend.h"
#include "host/frontend/audio/audio.h"
#include "host/startup/guest_tty.h"
#include "host/startup/startup.h"
#include "host/startup/startup_services.h"
#include "overlay/overlay.h"
#include "platform/env.h"
#include "platform/file_open.h"
#include "platform/host_clock.h"
#include "state/state.h"
#include "platform/path_text.h"

namespace PSXVarnokV4 {

namespace {

// Takes the finished options through the guest's whole run and back out. startup_run first admits
// netplay, then sets up one static CPU state, the BIOS boot plan, savestates and traces, and hands
// its register addresses to the subsystems before it blocks in the scheduler. A normal end writes
// the exit trace and summary before shutdown_runtime takes the services down, with the window
// last; a return to the lobby leaves earlier without those steps. Switches read through env_on
// count as on when the text is non-empty and does not start with "0".
bool env_on(const char* name)
{
    const char* v = psx_env_get(name);
    return v && v[0] && v[0] != '0';
}

// Gives kContinue when the session has started and 1 on any refusal, which startup_run passes
// straight back. With a disc path the disc is identified afresh here; without one, the result
// already held in the session globals has to be good.
int netplay_admission(StartupOptions& o)
{
    NetplayConfig& n = o.netplay;
    if (!o.disc_path.empty()) {
        const std::string serial = expected_serial_for_disc(o.disc_path, g_lnch_expected_serial);
        const NetplayDiscExpect expect = netplay_expect_for_disc(o.disc_path);
        const DiscIdentity id = identify_disc(psx_path(o.disc_path), serial, g_lnch_expected_crc, g_lnch_has_crc, false, &expect);
        g_session_disc_fp = id.toc_fingerprint;
        // Both conditions are needed: the policy must accept the disc and there must be a
        // fingerprint to show for it.
        g_session_netplay_disc_ok = id.netplay_ok && !id.toc_fingerprint.empty();
        psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
        if (!g_session_netplay_disc_ok) {
            std::fprintf(stderr, "psxvarnok: netplay refused — disc mount not valid for online (%s)\n",
                         id.netplay_message.empty() ? "TOC fingerprint missing or policy failed"
                                                    : id.netplay_message.c_str());
            return 1;
        }
    } else if (!g_session_netplay_disc_ok || g_session_disc_fp.empty()) {
        std::fprintf(stderr, "psxvarnok: netplay refused — no verified disc TOC fingerprint (mount the supported .cue "
                             "dump)\n");
        return 1;
    }
    if (!n.bind[0]) {
        std::fprintf(stderr, "psxvarnok: netplay refused — empty bind (bind='%s' peer='%s' session=%u)\n", n.bind,
                     n.peer, n.session_id);
        return 1;
    }
    // A choice of 0 or 1 is kept. Otherwise the first pad with a device is used, with player 0
    // preferred: kinds {0, 2} give player 1, and {0, 0} falls back to player 0. The slot is
    // range-checked before it indexes g_players.
    if (n.input_player != 0 && n.input_player != 1) {
        if (g_players[0].kind != 0)
            n.input_player = 0;
        else if ((n.slot == 0 || n.slot == 1) && g_players[n.slot].kind != 0)
            n.input_player = n.slot;
        else
            n.input_player = g_players[1].kind != 0 ? 1 : 0;
    }
    // Overwrites any configured count before the start call: a session here has two slots.
    n.slots = 2;
    const int rc = psx_netplay_start(&n);
    if (rc != 0) {
        std::fprintf(stderr,
                     "psxvarnok: netplay start failed (%d) — built without varnok-net, or bind/peer invalid (slot=%d "
                     "bind=%s peer=%s)\n",
                     rc, n.slot, n.bind, n.peer);
        return 1;
    }
    return kContinue;
}

// An output of the clean end in the working folder, opened so that no FIFO holds the end: one
// that is not a regular file is said and not written.
FILE* open_end_output(const char* name)
{
    const char* kind = nullptr;
    FILE* f = psx_fopen_regular(name, "wb", &kind);
    // The message appears only when the open gave a kind; any other failure returns null silently.
    // Callers must test for null, and they close the file themselves.
    if (!f && kind) std::fprintf(stderr, "psxvarnok: %s is %s, not a regular file; not written\n", name, kind);
    return f;
}

// Writes the final registers, the most recent function calls and a window of guest stack as JSON.
// Without an output file it does nothing, and the shutdown goes on.
void write_exit_trace(CPUState& cpu)
{
    FILE* f = open_end_output("psx_cps_exit_trace.json");
    if (!f) return;
    std::fprintf(f,
                 "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n  "
                 "\"fntrace_seq\": %llu,\n  \"tail\": [\n",
                 cpu.pc, cpu.gpr[31], cpu.gpr[29], static_cast<unsigned long long>(g_fntrace_seq));
    // Limits the tail to 128 records without letting the subtraction below go under zero: a
    // sequence of 1000 covers 872 to 999, and a sequence of 5 covers 0 to 4.
    const uint64_t n = g_fntrace_seq < 128 ? g_fntrace_seq : 128;
    for (uint64_t k = g_fntrace_seq - n; k < g_fntrace_seq; ++k) {
        // The mask replaces a modulo, which holds only while FNTRACE_RING_SIZE is a power of two.
        // The ring must also have at least 128 entries, or older tail rows would show newer
        // records.
        const FntraceCallRecord& r = g_fntrace_ring[k & (FNTRACE_RING_SIZE - 1)];
        std::fprintf(f,
                     "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":"
                     "\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
                     static_cast<unsigned long long>(k), r.frame, r.pc, r.ra, r.sp, r.a0, r.a1,
                     k + 1 < g_fntrace_seq ? "," : "");
    }
    std::fputs("  ],\n  \"stack\": [\n", f);
    // Rounds the stack pointer down to a word boundary so that each read below is an aligned
    // 32-bit one.
    const uint32_t base = cpu.gpr[29] & ~3u;
    for (int i = 0; i < 40; ++i) {
        // Covers 16 words below the stack pointer and 24 from it upward. With sp 0x801FFF00 the
        // rows run from 0x801FFEC0 to 0x801FFF5C, and i = 16 is sp itself. The arithmetic is
        // unsigned, so a tiny sp wraps around.
        const uint32_t a = base - 64u + 4u * static_cast<uint32_t>(i);
        std::fprintf(f, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", a, cpu.read32(a), i < 39 ? "," : "");
    }
    std::fputs("  ]\n}\n", f);
    std::fclose(f);
}

// Test statistics (PSX_RUN_STATS): how much of the game's text ran compiled and how much
// through the interpreter, and the guest's TTY text in psx_guest_tty.txt.
void print_run_stats(const StartupOptions& o)
{
    uint64_t text_insns = 0;
    (void)o;
    // Walks the text one 4-byte instruction at a time, stopping at the overlay floor or at 2 MiB,
    // whichever is lower. An address without a record adds nothing.
    for (uint32_t p = g_text_image_lo; p < g_overlay_region_floor && p < 0x200000u; p += 4)
        if (const PsxDirtyPcRecord* r = dirty_ram_pc_record(p)) text_insns += r->insns;
    std::printf("psxvarnok runtime: [run stats] frames=%" PRIu64 " game_rows=%u game_compiled_calls=%" PRIu64
                " game_text_interp_insns=%" PRIu64 " game_started=%d cycles=%" PRIu64 " vblank_cycles=%u\n",
                s_frame_count, psx_game_row_count(), g_dispatch_game_hits, text_insns,
                fntrace_is_game_started(), psx_cycle_count, vblank_cycles);
    if (FILE* tty = open_end_output("psx_guest_tty.txt")) {
        // The two sources are joined one after the other, so the file does not show how their
        // lines interleaved in time.
        const std::string text = openbios_tty_text() + mailbox_tty_text();
        std::fwrite(text.data(), 1, text.size(), tty);
        std::fclose(tty);
    }
}

}  // namespace

// Order matters here: pending captures are waited for before the capture JSON is written. The
// window is not closed here; startup_run does that afterwards.
void shutdown_runtime()
{
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    memcard_flush_all();
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    frontend_audio_shutdown();  // the device first, which stops its callback, then the resampler
    close_controller();
    debug_server_shutdown();
}

// Blocks for the whole guest run. It returns the admission status when netplay is refused and 0
// after the run, whether the guest ended or the player went back to the lobby.
int startup_run(char** argv, StartupOptions& o)
{
    if (o.netplay.enabled) {
        const int rc = netplay_admission(o);
        if (rc != kContinue) return rc;
    }

    // The one guest context of the process.
    static CPUState cpu;
    // Several subsystems receive this address or addresses inside it. Static storage keeps them
    // valid after this function returns, as on the lobby path.
    memory_attach_cpu(&cpu);
    psx_icache_reset();

    // Presence is tested apart from the value: unset leaves the configured choice alone, while "0"
    // switches a configured true off.
    if (psx_env_get("PSX_BIOS_HLE")) o.bios_hle = env_on("PSX_BIOS_HLE");
    if (psx_env_get("PSX_BIOS_HLE_KEEP_INTRO")) o.bios_hle_keep_intro = env_on("PSX_BIOS_HLE_KEEP_INTRO");
    const char* image = psx_bios_image.name ? psx_bios_image.name : "?";
    const uint32_t request[6] = {o.bios_hle, o.bios_hle_keep_intro, o.fast_boot, psx_bios_image.deliver_event_anchor != 0,
                                 psx_bios_image.shell_entry_anchor != 0, o.entry_pc != 0};
    uint32_t plan[4];
    // The request holds what was asked for and what the image offers, in a fixed order. The first
    // two results are the modes to apply; the other two flag a request that this image cannot meet
    // and only lead to messages.
    psx_bios_hle_plan(plan, request);
    if (plan[2])
        std::printf("psxvarnok: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls "
                    "stay LLE\n",
                    image);
    if (plan[3])
        std::printf("psxvarnok: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n",
                    image);
    psx_bios_hle_configure(static_cast<int>(plan[0]), static_cast<int>(plan[1]));
    std::printf("psxvarnok: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", image);
    // The MIPS reset vector, where the BIOS ROM begins. The status value on the next line sets
    // only bit 22 (BEV), which sends exceptions to the ROM vectors until the BIOS has installed
    // its own handlers in RAM.
    cpu.pc = 0xBFC00000u;
    cpu.cop0[PSX_COP0_SR] = 0x00400000u;

    {
        std::error_code ec;
        const std::filesystem::path ini = exe_dir_from_argv(argv[0]) / "config.ini";
        // A file beside the executable wins over one in the working folder; with neither, the
        // loader is called with null. The error-code overload makes an unreadable path count as no
        // file instead of throwing.
        if (std::filesystem::is_regular_file(ini, ec))
            host_keymap_load(psx_path_text(ini).c_str());
        else if (std::filesystem::is_regular_file("config.ini", ec))
            host_keymap_load("config.ini");
        else
            host_keymap_load(nullptr);
    }

    // Without a game entry point there is nothing to tie saved states to, so savestates and rewind
    // are not configured and PSX_LOAD_SLOT is not read.
    if (o.entry_pc != 0) {
        // The disc number sets the scope only for a game with two or more discs; a single-disc
        // game uses 0 whatever disc_number holds.
        savestate_set_disc_scope(o.disc_list.size() >= 2 ? o.disc_number : 0);
        const PsxBiosBackend* b = psx_bios_bundled();
        savestate_configure(psx_path_text(o.card_dir).c_str(), memory_get_bios_checksum(), o.entry_pc,
                            psx_bios_image.built_in ? "openbios" : "scph1001", b ? b->image->check_word : 0);
        psx_rewind_set_enabled(g_rewind_enabled);
        psx_rewind_set_depth(g_rewind_depth);
        psx_rewind_set_interval(g_rewind_interval);
        psx_rewind_configure(memory_get_bios_checksum(), o.entry_pc);
        if (const char* v = psx_env_get("PSX_LOAD_SLOT")) {
            const int n = std::atoi(v);
            // Slots outside 0 to 11 are ignored without a message. The load is only requested
            // here, after savestates were configured and before the guest has run.
            if (n >= 0 && n <= 11) {
                if (psx_netplay_active())
                    std::printf("psxvarnok: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay "
                                "starts)\n",
                                n);
                else if (savestate_request_load(n))
                    std::printf("psxvarnok: PSX_LOAD_SLOT=%d staged\n", n);
            }
        }
    }

    psx_netplay_bind_guest_saves();
    // The memory and interrupt code get pointers to the live registers rather than copies, so
    // these bindings have to be in place before the scheduler starts.
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    debug_server_set_cpu(&cpu);
    psx_netplay_bind_cpu(&cpu);
    psx_selfcheck_init(&cpu, memory_get_bios_checksum(), o.entry_pc);
    std::printf("psxvarnok runtime: executing from PC=0x%08X\n", cpu.pc);
    std::printf("psxvarnok: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    // The scheduler call below may run for a long time, so buffered start-up lines are pushed out
    // first.
    std::fflush(stdout);

    if (env_on("PSX_PARITY_TRACE")) {
        const uint32_t tcb = static_cast<uint32_t>(env_uint_or("PSX_PARITY_TCB", 0xA000E35Cu));
        const uint32_t trigger = static_cast<uint32_t>(env_uint_or("PSX_PARITY_TRIGGER", 0x800CD3F8u));
        uint32_t list[6] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u};
        int count = 6;
        const char* w = psx_env_get("PSX_PARITY_WATCH");
        // A non-empty PSX_PARITY_WATCH replaces the whole built-in list instead of adding to it.
        if (w && w[0]) {
            count = 0;
            std::string s = w;
            size_t start = 0;
            // Takes at most six addresses and drops the rest. Empty items are skipped and base 0
            // accepts hex or decimal: "0x80010000,,4096" yields 0x80010000 and 0x1000. After the
            // last item start is one past the length, which ends the loop.
            while (count < 6 && start <= s.size()) {
                size_t end = s.find(',', start);
                if (end == std::string::npos) end = s.size();
                const std::string item = s.substr(start, end - start);
                if (!item.empty()) list[count++] = static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 0));
                start = end + 1;
            }
        }
        parity_trace_config(tcb, trigger, 136, 0, list, static_cast<uint32_t>(count));
        parity_trace_arm(1);
        std::printf("psxvarnok: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, count);
        std::fflush(stdout);
    }
    // The parity trace brings the device-event trace with it; PSX_DEVTRACE arms the latter alone.
    if (env_on("PSX_PARITY_TRACE") || env_on("PSX_DEVTRACE")) {
        device_trace_arm(1);
        std::printf("psxvarnok: device-event trace ARMED\n");
        std::fflush(stdout);
    }
    // Presence alone asks for the statistics, so a value of 0 still prints them; the number itself
    // goes to the front end.
    const bool stats = psx_env_get("PSX_RUN_STATS") != nullptr;
    if (stats) psx_frontend_run_stats_arm(static_cast<uint32_t>(env_uint_or("PSX_RUN_STATS", 0)));

    psx_scheduler_run(&cpu);

    // Both conditions are needed: a return request counts only when the session came from the
    // lobby. This path writes no exit trace and does not call shutdown_runtime.
    if (psx_return_to_lobby_requested() && g_netplay_from_lobby) {
        psx_lobby_disconnect();
        return 0;
    }
    // Drops a request that did not lead back to the lobby, so that it does not linger.
    psx_clear_return_to_lobby();
    psx_cyc_batch_flush();
    write_exit_trace(cpu);
    // Placed after the exit trace so that the file is already written when the halt takes over.
    if (env_on("PSX_EXIT_HALT")) psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit — inspect live)");
    std::printf("psxvarnok runtime: execution completed, PC=0x%08X\n", cpu.pc);
    std::printf("psxvarnok runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu "
                "exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
                static_cast<unsigned long long>(g_slice_fired), static_cast<unsigned long long>(g_slice_irq_taken),
                static_cast<unsigned long long>(g_dirty_ram_insns_run), g_slice_exit_pc, g_slice_exit_reason,
                g_slice_exit_iter, g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text,
                g_slice_exit_want);
    if (stats) print_run_stats(o);
    std::fflush(stdout);
    // Tests hold the clean end here for that many seconds, to see a later stop signal force it.
    if (const char* hold = psx_env_get("PSX_TEST_HOLD_CLEAN_END"))
        psx_platform_sleep_ns(std::strtoull(hold, nullptr, 10) * 1000000000ull);
    shutdown_runtime();
    // The window goes last, after shutdown_runtime has closed the audio device and the controller.
    frontend_windowed_shutdown();
    return 0;
}

}  // namespace PSXVarnokV4
