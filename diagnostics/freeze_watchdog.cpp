// Freeze watchdog: the heartbeat thread, its sample ring, the wedge classification, the dump
// policy and the heartbeat file psx_freeze_heartbeat.json.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "core/sched/scheduler.h"
#include "core/timing/timers.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/diag_internal.h"
#include "diagnostics/fatal.h"
#include "diagnostics/freeze_watchdog.h"
#include "diagnostics/rings.h"
#include "host/frontend/frontend.h"
#include "platform/crash_signals.h"
#include "platform/host_clock.h"

namespace diag {
// Samples the emulator about ten times a second from a detached thread, sorts its recent progress
// into a wedge kind and decides whether that deserves a freeze dump. Each pass fills the next ring
// slot, advances the head, classifies the newest 20 samples, asks the dump policy, writes a dump
// if told to and reports the result back, then replaces the heartbeat file. The ring, the dump
// policy and the text buffer are filled by that thread without a lock. Start sets the backend name
// before launching the thread, and stop works with it through two atomics.
HeartbeatSample s_ring[kRingSize];
// The head is the slot the next pass will write, so the newest sample sits one before it; the
// count stops growing at 64.
int s_ring_head = 0, s_ring_count = 0;
char s_backend[32] = "psx-runtime";
// Carries the wedge kind to freeze_dump_write, which has no parameter for it.
volatile uint32_t s_last_wedge_kind = 0;

bool sample_line(Text& t, const HeartbeatSample& s, bool last)
{
    // The line goes in with a single fmt call, so a full buffer drops it whole and returns false
    // rather than leaving half an object.
    return t.fmt("    {\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,\"cur_fn\":\"0x%08X\","
                 "\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"in_exc\":%u,"
                 "\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,\"tcp_ms\":%llu}%s\n",
                 static_cast<long long>(s.wall), static_cast<unsigned long long>(s.frame),
                 static_cast<unsigned long long>(s.cycle), static_cast<unsigned long long>(s.reentry_blocks),
                 static_cast<unsigned long long>(s.dirty_insns), s.func, s.store_pc, s.i_stat, s.sio_stat, s.sio_ctrl,
                 s.in_exception, s.mc_max_state, s.t1_count, static_cast<unsigned long long>(s.t1_irq_count),
                 static_cast<unsigned long long>(s.tcp_stall_ms), last ? "" : ",");
}
}  // namespace diag

using namespace diag;

namespace {

std::atomic<int> s_started{0};
std::atomic<int> s_stopping{0}, s_in_pass{0};
std::atomic<uint32_t> s_paused{0};
FreezeDumpPolicy s_dump_policy;
char s_heartbeat[65536];

}  // namespace

extern "C" {

const char* freeze_wedge_kind_name(unsigned kind)
{
    switch (kind) {
    case FREEZE_HARD: return "hard_freeze";
    case FREEZE_REENTRY_STORM: return "reentry_storm";
    case FREEZE_SLOW_FRAMES: return "slow_frames";
    case FREEZE_FATAL: return "fatal";
    case FREEZE_SPIN: return "spin_freeze";
    default: return "unknown";
    }
}

// Returns 1 when the caller should write a dump now. Every 1 has to be followed by
// freeze_dump_policy_record_result, which settles the pending kind left here.
int freeze_dump_policy_observe(FreezeDumpPolicy* p, unsigned kind, int fatal)
{
    // A fatal stop leaves the policy state untouched, because the fatal path writes a dump of its
    // own.
    if (fatal || !p) return 0;
    if (kind == FREEZE_NONE) {
        // An episode ends only after 20 healthy passes in a row, roughly two seconds. A wedge
        // after 19 of them restarts the count and still belongs to the same episode, so a
        // flickering wedge does not ask for a dump each time.
        if (p->in_episode && ++p->healthy_streak >= 20) {
            p->healthy_streak = 0;
            p->episode_kind = 0;
            p->in_episode = 0;
        }
        return 0;
    }
    if (kind != FREEZE_HARD && kind != FREEZE_REENTRY_STORM && kind != FREEZE_SLOW_FRAMES && kind != FREEZE_SPIN) return 0;
    p->healthy_streak = 0;
    if (p->in_episode) {
        // A milder wedge that turns into a hard freeze earns one more dump.
        if (kind != FREEZE_HARD || p->episode_kind == FREEZE_HARD) return 0;
    } else {
        p->in_episode = 1;
    }
    p->episode_kind = kind;
    // Hard freezes have their own switch and the other kinds share one. Each is turned off by its
    // first successful dump, so a run writes at most two automatic dumps.
    const bool disabled = kind == FREEZE_HARD ? p->hard_disabled : p->other_disabled;
    if (disabled) {
        // Counts blocked episodes or escalations, not passes: the remaining passes of the same
        // episode return earlier.
        ++p->events_suppressed;
        return 0;
    }
    p->pending_kind = kind;
    return 1;
}

void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int dump_ok)
{
    // Without a pending request there is nothing to settle, so a stray or repeated call changes
    // nothing.
    if (!p || p->pending_kind == 0) return;
    const bool hard = p->pending_kind == FREEZE_HARD;
    if (dump_ok) {
        (hard ? p->hard_disabled : p->other_disabled) = 1;
        ++p->dumps_written;
    } else {
        ++p->dumps_failed;
        uint32_t& failures = hard ? p->hard_failures : p->other_failures;
        // Failures add up over the whole run and the third one turns that category off, so an
        // unwritable directory is not retried forever.
        if (++failures >= 3) (hard ? p->hard_disabled : p->other_disabled) = 1;
        // Closing the episode lets the next wedged pass open a new one and try the dump again;
        // left open, the same wedge would be ignored until it had recovered.
        p->healthy_streak = 0;
        p->episode_kind = 0;
        p->in_episode = 0;
    }
    p->pending_kind = 0;
}

int freeze_heartbeat_set_paused(int paused)
{
    // Any non-zero argument is stored and returned as 1. The heartbeat thread picks it up on its
    // next pass.
    const uint32_t v = paused ? 1u : 0u;
    s_paused.store(v, std::memory_order_relaxed);
    return static_cast<int>(v);
}

unsigned freeze_heartbeat_classify(void)
{
    // The comparison spans 19 steps of at least 100 ms, so it needs 20 samples and looks back
    // about two seconds.
    if (s_ring_count < 20) return FREEZE_NONE;
    // Adding kRingSize before subtracting keeps the index from going negative: with head 3 the
    // newest slot is 2 and the older one is (3 + 64 - 20) % 64 = 47.
    const HeartbeatSample& n = s_ring[(s_ring_head + kRingSize - 1) % kRingSize];
    const HeartbeatSample& o = s_ring[(s_ring_head + kRingSize - 1 - 19) % kRingSize];
    // A counter that went backwards gives 0 here instead of a huge unsigned difference.
    const uint64_t frames = n.frame > o.frame ? n.frame - o.frame : 0;
    const uint64_t re = n.reentry_blocks > o.reentry_blocks ? n.reentry_blocks - o.reentry_blocks : 0;
    // Only the two end samples are compared. Equal function, last store and interpreted
    // instruction count mark a spin, which matters only if frames still advance normally.
    const unsigned spin = (n.func == o.func && n.store_pc == o.store_pc && n.dirty_insns == o.dirty_insns) ? FREEZE_SPIN : 0;
    // Has to come before the division below, since frames is 0 in exactly this case.
    if (n.frame <= o.frame) return FREEZE_HARD;
    // The limit is per frame: 300000 blocked re-entries over 12 frames are 25000 each, a storm. As
    // this is tested first, few frames together with a storm are reported as a storm.
    if (re / frames > 20000) return FREEZE_REENTRY_STORM;
    if (frames < 10) return FREEZE_SLOW_FRAMES;
    return spin;
}

}  // extern "C"

namespace {

void write_heartbeat_file(const HeartbeatSample& s, uint64_t checks, uint32_t dispatches, int32_t in_exc,
                          uint64_t cooldown, uint64_t entries, int sio_pending, int sio_countdown, int card_active,
                          uint32_t tx_writes)
{
    uint32_t t1c = 0, t1t = 0, t1m = 0;
    uint64_t t1irq = 0;
    // Bits 8 and 9 of the mode are printed as the clock source and bit 4 as the target interrupt
    // flag, so 0x0110 gives 1 for both.
    timers_get_debug(1, &t1c, &t1t, &t1m, &t1irq);
    uint32_t b_ra = 0, b_pc = 0, b_sp = 0, b_gsp = 0, b_unique = 0;
    uint64_t b_count = 0;
    psx_bail_ledger_top(&b_ra, &b_pc, &b_sp, &b_gsp, &b_count, &b_unique);
    char fatal_esc[384] = "";
    // The volatile pointer is read once, so the test, the escaping and the choice of format all
    // see the same reason even if a fatal halt begins meanwhile.
    const char* fatal = g_psx_fatal_reason;
    if (fatal) escape(fatal_esc, sizeof fatal_esc, fatal, true);
    char fatal_text[400];
    // The quotes belong to the format, so a healthy run yields a bare JSON null; the unused
    // argument is ignored in that case.
    std::snprintf(fatal_text, sizeof fatal_text, fatal ? "\"%s\"" : "null", fatal_esc);

    Text t{s_heartbeat, sizeof s_heartbeat, 0};
    // The ra tripwire's latch is not exported by this core: its members read 0.
    const bool ok = t.fmt(
        "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n"
        "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n"
        "  \"in_exception\":%d,\n  \"post_exception_cooldown\":%d,\n  \"exception_entries\":%llu,\n"
        "  \"exception_reentry_blocks\":%llu,\n  \"sio_irq_pending\":%d,\n  \"sio_irq_countdown\":%d,\n  \"sio_stat\":\"0x%04X\",\n"
        "  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n"
        "  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n"
        "  \"dirty_pump_max_gap_insns\":%llu,\n  \"dirty_pump_count\":%llu,\n  \"t1_count\":%u,\n  \"t1_target\":%u,\n"
        "  \"t1_mode\":\"0x%04X\",\n  \"t1_clock_src\":%u,\n  \"t1_irq_on_target\":%u,\n  \"t1_irq_fired\":%llu,\n"
        "  \"bail_top_site_ra\":\"0x%08X\",\n  \"bail_top_wild_pc\":\"0x%08X\",\n  \"bail_top_site_sp\":\"0x%08X\",\n"
        "  \"bail_top_guest_sp\":\"0x%08X\",\n  \"bail_top_count\":%llu,\n  \"bail_unique_keys\":%u,\n"
        "  \"bail_first_site_ra\":\"0x%08X\",\n  \"bail_first_wild_pc\":\"0x%08X\",\n  \"bail_first_frame\":%u,\n"
        "  \"bail_first_in_exc\":%u,\n  \"ra_tw_latched\":%u,\n  \"ra_tw_site\":%u,\n  \"ra_tw_pc\":\"0x%08X\",\n"
        "  \"ra_tw_prev_ra\":\"0x%08X\",\n  \"ra_tw_frame\":%u,\n  \"ra_tw_in_exc\":%u,\n  \"ra_tw_sp\":\"0x%08X\",\n"
        "  \"vblank_raise_count\":%llu,\n  \"vblank_deliver_count\":%llu,\n  \"vblank_ack_count\":%llu,\n"
        "  \"irq_deliver_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n  \"bail_first\":%llu,\n"
        "  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n  \"automatic_freeze_dumps\":%u,\n"
        "  \"failed_freeze_dumps\":%u,\n  \"suppressed_freeze_events\":%u,\n  \"automatic_freeze_dump_limit\":%u,\n"
        "  \"fatal\":%s\n}\n",
        s_backend, static_cast<long long>(s.wall), static_cast<unsigned long long>(s.frame),
        static_cast<unsigned long long>(s.cycle), s.func, s.store_pc, static_cast<unsigned long long>(checks), dispatches,
        in_exc, static_cast<int>(cooldown), static_cast<unsigned long long>(entries),
        static_cast<unsigned long long>(s.reentry_blocks), sio_pending, sio_countdown, s.sio_stat, s.sio_ctrl, card_active,
        i_stat, i_mask, s.mc_max_state, static_cast<int>(tx_writes), static_cast<unsigned long long>(g_dirty_ram_blocks_run),
        static_cast<unsigned long long>(g_dirty_ram_insns_run), static_cast<unsigned long long>(g_dirty_pump_max_gap_insns),
        static_cast<unsigned long long>(g_dirty_pump_count), t1c, t1t, t1m, (t1m >> 8) & 3u, (t1m >> 4) & 1u,
        static_cast<unsigned long long>(t1irq), b_ra, b_pc, b_sp, b_gsp, static_cast<unsigned long long>(b_count), b_unique,
        g_bail_first_site_ra, g_bail_first_wild_pc, g_bail_first_frame, static_cast<unsigned>(g_bail_first_in_exc), 0u, 0u,
        0u, 0u, 0u, 0u, 0u, static_cast<unsigned long long>(g_vblank_raise_count),
        static_cast<unsigned long long>(g_vblank_deliver_count), static_cast<unsigned long long>(g_vblank_ack_count),
        static_cast<unsigned long long>(g_irq_deliver_count), static_cast<unsigned long long>(debug_server_get_tcp_stall_ms()),
        debug_server_get_tcp_drops(), static_cast<unsigned long long>(g_psx_bail_first),
        static_cast<unsigned long long>(g_psx_bail_resolved), static_cast<unsigned long long>(g_psx_bail_flattened),
        static_cast<unsigned long long>(g_psx_bail_anomaly), s_dump_policy.dumps_written, s_dump_policy.dumps_failed,
        s_dump_policy.events_suppressed, 2u, fatal_text);
    if (!ok || t.pos < 1) return;
    // Reopen the object for the ring and the CPU block.
    if (t.pos && s_heartbeat[t.pos - 1] == '\n') --t.pos;
    // The text ends in a newline, a brace and a newline. Peeling them off one by one leaves the
    // fatal member last, ready for the comma that introduces the ring.
    if (t.pos && s_heartbeat[t.pos - 1] == '}') --t.pos;
    if (t.pos && s_heartbeat[t.pos - 1] == '\n') --t.pos;
    s_heartbeat[t.pos] = 0;
    t.put(",\n  \"ring\":[\n");
    const int first = s_ring_count < kRingSize ? 0 : s_ring_head;
    for (int i = 0; i < s_ring_count; ++i)
        if (!sample_line(t, s_ring[(first + i) % kRingSize], i + 1 == s_ring_count)) break;
    t.put("  ],\n");
    // The formatter sees only the remaining tail of the buffer and returns how much it used, which
    // keeps t.pos at the real end.
    t.pos += hb_format_cpu_scratchpad(s_heartbeat + t.pos, sizeof s_heartbeat - t.pos);
    // If even the closing brace does not fit, the previous heartbeat file stays in place rather
    // than being replaced by broken JSON.
    if (!t.put("\n}\n")) return;
    // Replaced through a temporary and a rename, so a reader never sees half a file. It is not
    // synced to the disk: ten syncs a second would cost more than the heartbeat is worth. The
    // temporary is made new, so a link planted at its name is removed rather than written through.
    const int fd = psx_platform_file_create_new("psx_freeze_heartbeat.json.tmp");
    if (fd < 0) return;
    const bool written = psx_platform_file_write(fd, s_heartbeat, t.pos) == 0;
    // The close comes first in the condition so that the descriptor is released even when the
    // write failed.
    if (psx_platform_file_close(fd) == 0 && written)
        psx_platform_file_rename("psx_freeze_heartbeat.json.tmp", "psx_freeze_heartbeat.json");
    else
        psx_platform_file_remove("psx_freeze_heartbeat.json.tmp");
}

void heartbeat_pass()
{
    // Refers to the slot itself, so s stays valid for the dump and the heartbeat file after the
    // head has moved on.
    HeartbeatSample& s = s_ring[s_ring_head];
    s.cycle = psx_get_cycle_count();
    s.frame = s_frame_count;
    s.func = g_debug_current_func_addr;
    s.store_pc = g_debug_last_store_pc;
    uint64_t checks = 0, cooldown = 0, entries = 0, reentry = 0;
    uint32_t dispatches = 0;
    int32_t in_exc = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);
    int pending = 0, countdown = 0, card_active = 0;
    uint16_t sio_stat = 0, sio_ctrl = 0;
    sio_get_freeze_diag(&pending, &countdown, &sio_stat, &sio_ctrl, &card_active);
    const int mc_max = sio_get_mc_max_state();
    const uint32_t tx = sio_get_tx_writes();
    s.wall = psx_platform_wall_seconds();
    s.reentry_blocks = reentry;
    s.sio_stat = sio_stat;
    s.sio_ctrl = sio_ctrl;
    s.in_exception = static_cast<uint8_t>(in_exc);
    s.mc_max_state = static_cast<uint8_t>(mc_max);
    s.i_stat = i_stat;
    s.dirty_insns = g_dirty_ram_insns_run;
    s.tcp_stall_ms = debug_server_get_tcp_stall_ms();
    uint32_t t1 = 0;
    uint64_t t1irq = 0;
    timers_get_debug(1, &t1, nullptr, nullptr, &t1irq);
    // Only the low 16 bits are kept: 0x12345 is stored as 0x2345.
    s.t1_count = static_cast<uint16_t>(t1);
    s.t1_irq_count = t1irq;
    // The head has to advance before classification, which takes the slot just before it as the
    // newest sample.
    s_ring_head = (s_ring_head + 1) % kRingSize;

    const int c = s_ring_count;
    if (c < kRingSize) s_ring_count = c + 1;
    // A pause empties the ring but the heartbeat file is still written. After resuming, 20 new
    // samples are needed before anything is classified, so the paused time cannot count as a
    // freeze.
    if (s_paused.load(std::memory_order_relaxed)) {
        s_ring_count = 0;
        s_last_wedge_kind = 0;
    } else {
        // c is the count before this pass, so 19 here means the ring now holds 20 samples.
        const unsigned kind = c < 19 ? 0u : freeze_heartbeat_classify();
        if (freeze_dump_policy_observe(&s_dump_policy, kind, g_psx_fatal_reason != nullptr)) {
            // Set before the dump call, which reads the kind from this variable.
            s_last_wedge_kind = kind;
            const int ok = freeze_dump_write(static_cast<uint64_t>(s.wall), s.frame, s.cycle, reentry, s.func, s.store_pc,
                                             i_stat, i_mask, in_exc, checks, dispatches, entries, sio_stat, sio_ctrl,
                                             card_active, mc_max, static_cast<int>(tx));
            freeze_dump_policy_record_result(&s_dump_policy, ok);
        }
    }
    // Comes after the dump so that the dump counters in the file already include this pass.
    write_heartbeat_file(s, checks, dispatches, in_exc, cooldown, entries, pending, countdown, card_active, tx);
}

void heartbeat_thread()
{
    psx_platform_thread_alt_stack();
    for (;;) {
        // Raised before s_stopping is read, while stop sets s_stopping before it reads this flag.
        // Either this pass sees the stop or stop sees the pass; the reverse order would let a pass
        // slip through unnoticed.
        s_in_pass.store(1);
        if (!s_stopping.load()) heartbeat_pass();
        s_in_pass.store(0);
        psx_platform_sleep_ns(100000000ull);
    }
}

}  // namespace

// At exit: no new pass starts, and a pass under way may finish its file (bounded wait), so no
// half-written temporary is left behind.
extern "C" void freeze_heartbeat_stop(void)
{
    s_stopping.store(1);
    if (!s_started.load()) return;
    // Up to 500 waits of 1 ms, so a pass that hangs delays the exit by about half a second and no
    // longer.
    for (int i = 0; i < 500 && s_in_pass.load(); ++i) psx_platform_sleep_ns(1000000);
}

extern "C" void freeze_heartbeat_start(const char* backend)
{
    if (s_started.load()) return;
    // Written before the thread exists, since the thread reads the name without a lock. A null or
    // empty name keeps the default, and a longer one is cut to 31 characters.
    if (backend && backend[0]) std::snprintf(s_backend, sizeof s_backend, "%.31s", backend);
    psx_platform_thread_sampler_init();
    try {
        // The std::thread constructor throws when no thread can be created; s_started is then
        // still 0.
        std::thread(heartbeat_thread).detach();
    } catch (...) {
        return;  // not started; a later call may try again
    }
    s_started.store(1);
}
