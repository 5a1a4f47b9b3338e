// CD-ROM controller: speed divisor and instant budget, warm CD routes, consumer waits, the
// post-load boost and the activity queries.
#include <cstdio>
#include <cstring>

#include "cdrom/cdrom_internal.h"
#include "devices/dma/dma.h"
#include "platform/env.h"

namespace cdrom_detail {

namespace {

constexpr int kMaxRoutes = 16;
constexpr int kMaxRouteLbas = 64;

// A read sequence known in advance: a seek to arm_lba arms it, and the first count entries of lbas
// must then follow in order. rate is in sectors per frame.
struct WarmRoute {
    int32_t arm_lba;
    int32_t lbas[kMaxRouteLbas];
    int32_t count;
    int32_t rate;
};

WarmRoute s_warm_routes[kMaxRoutes];
int32_t s_warm_routes_count;
int32_t s_warm_route_configured, s_warm_route_enabled;
// The matcher goes from idle to armed to active. The index means something only while active, and
// next is the entry expected after the last match.
int32_t s_warm_route_armed, s_warm_route_armed_lba = -1;
int32_t s_warm_route_active, s_warm_route_active_index = -1;
int32_t s_warm_route_next, s_warm_route_last_lba = -1;
uint64_t s_warm_route_matches, s_warm_route_mismatches, s_warm_route_sectors, s_warm_route_consumer_waits,
    s_warm_route_consumer_wait_cycles;

// Returns the matcher to idle but keeps the routes and the statistics.
void clear_matcher()
{
    s_warm_route_armed = 0;
    s_warm_route_armed_lba = -1;
    s_warm_route_active = 0;
    s_warm_route_active_index = -1;
    s_warm_route_next = 0;
    s_warm_route_last_lba = -1;
}

// True while a data-ready is held, or while an interrupt is unacknowledged with no CD DMA running.
bool last_sector_unconsumed()
{
    return cd.pending_dataready || (cd.irq_flag != 0 && !dma_cdrom_transfer_active());
}

// XA playback, or mode bits 0x40 (XA audio) and 0x08 (filter), keep the drive at its real pace so
// that streamed audio is not fed too fast.
bool real_rate_read() { return cd.xa_stream_active || (cd.mode_reg & 0x48); }

// Only ever shortens waits, so it can be repeated safely on each vblank. A due time of 0 stays 0.
void apply_caps(bool verbose)
{
    const uint64_t n = now();
    const uint64_t cap = n + static_cast<uint64_t>(kBoostCap);
    if (cd.pending.active && cd.pending.due > cap) {
        if (verbose)
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", cd.pending.cmd,
                         static_cast<int>(remaining(cd.pending.due)), kBoostCap);
        cd.pending.due = cap;
    }
    if (cd.reading && !cd.xa_stream_active && cd.read_delay > kBoostCap) {
        if (verbose)
            std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", cd.read_delay, kBoostCap);
        // The countdown and its absolute due time must be shortened together.
        cd.read_delay = kBoostCap;
        cd.s_cd_timing_next_due = cap;
    }
    if (cd.cdrom_irq_present_due > cap) cd.cdrom_irq_present_due = cap;
}

} // namespace

// A divisor of 1 or more divides the delay; anything lower selects the instant mode, which spreads
// a number of sectors over one frame. The result is at least 500 cycles: 451584 / 8 gives 56448,
// but 225792 / 1024 gives 220 and becomes 500.
uint32_t scaled(uint32_t d)
{
    uint32_t r;
    if (cd.g_disc_speed_divisor >= 1) r = d / static_cast<uint32_t>(cd.g_disc_speed_divisor);
    else r = kFrameCycles / static_cast<uint32_t>(cd.g_instant_max_per_frame > 0 ? cd.g_instant_max_per_frame : 1);
    return r < 501 ? 500 : r;
}

int32_t warm_route_rate()
{
    // 32 is used when no valid route is active.
    if (s_warm_route_active_index < 0 || s_warm_route_active_index >= s_warm_routes_count) return 32;
    return s_warm_routes[s_warm_route_active_index].rate;
}

// Real-rate streams come first, then an active warm route, then the speed divisor.
uint32_t data_read_delay(uint32_t d)
{
    if (real_rate_read()) return d;
    if (s_warm_route_active) {
        const int32_t rate = warm_route_rate();
        const uint32_t r = kFrameCycles / static_cast<uint32_t>(rate > 0 ? rate : 1);
        return r < 501 ? 500 : r;
    }
    return scaled(d);
}

bool warm_route_active() { return s_warm_route_active != 0; }

bool warm_route_waiting() { return s_warm_route_active && last_sector_unconsumed(); }

// Returning true makes read_step leave its countdown alone, so the drive stalls until the program
// has taken the last sector.
bool consumer_wait(uint32_t cycles)
{
    if (!last_sector_unconsumed()) return false;
    // A warm route waits without limit.
    if (s_warm_route_active) {
        ++s_warm_route_consumer_waits;
        s_warm_route_consumer_wait_cycles += cycles;
        return true;
    }
    // Other accelerated reads wait for at most about one real sector period, totalled in
    // s_accel_block_accum until read_step clears it. Divisor 1 and modes with any of 0x40, 0x20 or
    // 0x08 never wait here.
    if (!cd.xa_stream_active && !(cd.mode_reg & 0x68) && cd.g_disc_speed_divisor != 1) {
        const int32_t period = (cd.mode_reg & 0x80) ? 225792 : 451584;
        if (cd.s_accel_block_accum < period) {
            cd.s_accel_block_accum += static_cast<int32_t>(cycles);
            ++counters.accel_consumer_waits;
            counters.accel_consumer_wait_cycles += cycles;
            return true;
        }
    }
    return false;
}

// Feeds each seek target to the matcher. With arm 100 and entries 200, 210: 100 arms, 200
// activates, 210 advances, a second 210 is ignored, and 300 drops the route as a mismatch.
void warm_route_offer(int32_t t)
{
    if (!s_warm_route_configured || !s_warm_route_enabled) return;
    // Arm addresses are tested first, so hitting one restarts matching even in the middle of a
    // route.
    for (int i = 0; i < s_warm_routes_count; ++i) {
        if (s_warm_routes[i].arm_lba == t) {
            s_warm_route_armed = 1;
            s_warm_route_armed_lba = t;
            s_warm_route_active = 0;
            s_warm_route_active_index = -1;
            s_warm_route_next = 0;
            s_warm_route_last_lba = t;
            return;
        }
    }
    if (s_warm_route_active && t != s_warm_route_last_lba) {
        const int idx = s_warm_route_active_index;
        // Running past the last entry is handled like a wrong address, so a new target after a
        // completed route also counts as a mismatch.
        if (idx < 0 || idx >= s_warm_routes_count || s_warm_route_next >= s_warm_routes[idx].count ||
            t != s_warm_routes[idx].lbas[s_warm_route_next]) {
            clear_matcher();
            ++s_warm_route_mismatches;
        } else {
            s_warm_route_last_lba = t;
            ++s_warm_route_next;
        }
        return;
    }
    if (s_warm_route_active) return; // a repeated Setloc to the last LBA
    if (s_warm_route_armed) {
        for (int i = 0; i < s_warm_routes_count; ++i) {
            // Several routes may share an arm address, so the first entry decides between them.
            if (s_warm_routes[i].arm_lba == s_warm_route_armed_lba && s_warm_routes[i].lbas[0] == t) {
                s_warm_route_active = 1;
                s_warm_route_active_index = i;
                s_warm_route_next = 1;
                s_warm_route_last_lba = t;
                s_warm_route_armed = 0;
                s_warm_route_armed_lba = -1;
                ++s_warm_route_matches;
                return;
            }
        }
        // An armed route gets a single chance: the next target must match or the arming is lost.
        s_warm_route_armed = 0;
        s_warm_route_armed_lba = -1;
        ++s_warm_route_mismatches;
    }
}

void warm_route_count_sector() { ++s_warm_route_sectors; }

// Setting the count to 0 forgets the routes without wiping the table. The speed divisor is not
// touched.
void speed_reset()
{
    s_warm_routes_count = 0;
    s_warm_route_configured = 0;
    s_warm_route_enabled = 0;
    clear_matcher();
    s_warm_route_matches = s_warm_route_mismatches = s_warm_route_sectors = 0;
    s_warm_route_consumer_waits = s_warm_route_consumer_wait_cycles = 0;
}

} // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

// Only stored here; it takes effect when cdrom_notify_game_started copies it, whereas
// cdrom_set_speed acts at once.
void cdrom_set_game_speed(int32_t divisor) { cd.g_game_divisor = divisor; }

uint32_t cdrom_notify_game_started(void)
{
    cd.g_disc_speed_divisor = cd.g_game_divisor;
    return static_cast<uint32_t>(cd.g_disc_speed_divisor);
}

void cdrom_set_speed(int32_t divisor) { cd.g_disc_speed_divisor = divisor; }

// Clamped to 1..4096, the range section_valid accepts on load.
void cdrom_set_instant_rate(int32_t n) { cd.g_instant_max_per_frame = n < 1 ? 1 : (n > 4096 ? 4096 : n); }

int32_t cdrom_get_instant_rate(void) { return cd.g_instant_max_per_frame; }

// Bad arguments or a full table are ignored without notice. The addresses are copied, so the
// caller keeps its array. Success also turns routes back on and drops a match in progress.
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int32_t count, int32_t rate)
{
    if (s_warm_routes_count >= kMaxRoutes || count < 1 || count > kMaxRouteLbas || arm_lba < 0 || !lbas) return;
    WarmRoute& r = s_warm_routes[s_warm_routes_count++];
    r.arm_lba = arm_lba;
    std::memset(r.lbas, 0, sizeof r.lbas);
    std::memcpy(r.lbas, lbas, sizeof(int32_t) * static_cast<size_t>(count));
    r.count = count;
    r.rate = rate < 1 ? 1 : (rate > 4096 ? 4096 : rate);
    s_warm_route_configured = 1;
    s_warm_route_enabled = 1;
    clear_matcher();
}

// Disabling drops the current match but keeps the routes registered. Returns the new state as 0 or
// 1.
int cdrom_warm_route_set_enabled(int enabled)
{
    s_warm_route_enabled = enabled != 0;
    if (!s_warm_route_enabled) clear_matcher();
    return s_warm_route_enabled;
}

// Writes bare key/value pairs with no braces, so the caller has to enclose them. Output that does
// not fit is cut off.
void cdrom_warm_route_stats_json(char* buffer, int size)
{
    if (!buffer || size <= 0) return;
    int arm = -1, entries = 0, rate = 0;
    // With no active route, the first registered one is described.
    const int idx = s_warm_route_active ? s_warm_route_active_index : (s_warm_routes_count > 0 ? 0 : -1);
    if (idx >= 0 && idx < s_warm_routes_count) {
        arm = s_warm_routes[idx].arm_lba;
        entries = s_warm_routes[idx].count;
        rate = s_warm_routes[idx].rate;
    }
    std::snprintf(buffer, static_cast<size_t>(size),
                  "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
                  "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,"
                  "\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
                  s_warm_route_configured, s_warm_route_enabled, s_warm_route_armed, s_warm_route_active,
                  s_warm_routes_count, s_warm_route_active ? s_warm_route_active_index : -1, arm, entries,
                  s_warm_route_next, rate, static_cast<unsigned long long>(s_warm_route_matches),
                  static_cast<unsigned long long>(s_warm_route_mismatches),
                  static_cast<unsigned long long>(s_warm_route_sectors),
                  static_cast<unsigned long long>(s_warm_route_consumer_waits),
                  static_cast<unsigned long long>(s_warm_route_consumer_wait_cycles));
}

void cdrom_accelerate_after_savestate(void)
{
    cd.s_savestate_cd_boost_vblanks = 180;
    const char* probe_env = psx_env_get("PSX_POST_LOAD_PROBE");
    if (probe_env) {
        // The variable only controls logging; the caps are applied on either path.
        const bool verbose = probe_env[0] == '1';
        if (verbose)
            std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", 180, kBoostCap);
        cdrom_apply_savestate_delay_caps(verbose ? 1 : 0);
    } else {
        apply_caps(false);
    }
    pull_service_horizon();
}

void cdrom_apply_savestate_delay_caps(int verbose) { apply_caps(verbose != 0); }

// Applied on each vblank, so delays started after the load are shortened too. Since it caps before
// counting down, 180 gives 180 passes.
void cdrom_savestate_boost_vblank(void)
{
    if (cd.s_savestate_cd_boost_vblanks <= 0) return;
    apply_caps(false);
    --cd.s_savestate_cd_boost_vblanks;
}

int cdrom_savestate_cd_wait_active(void)
{
    if (cd.s_savestate_cd_boost_vblanks <= 0) return 0;
    // A command already due does not count as waiting.
    const bool pending_future = cd.pending.active && cd.pending.due > now();
    const bool data_read = cd.reading && !cd.xa_stream_active;
    return (pending_future || data_read) ? 1 : 0;
}

int cdrom_savestate_boost_vblanks_remaining(void) { return cd.s_savestate_cd_boost_vblanks; }

int cdrom_xa_stream_active(void) { return cd.xa_stream_active ? 1 : 0; }

int cdrom_fmv_stream_pending(void) { return (cd.xa_stream_active || (cd.reading && (cd.mode_reg & 0x68))) ? 1 : 0; }

int cdrom_data_read_active(void) { return (cd.reading && !cd.xa_stream_active) ? 1 : 0; }

int cdrom_load_in_progress(void)
{
    if (cd.xa_stream_active) return 0;
    if (cd.reading) return 1;
    uint32_t last = 0;
    // Covers the gaps between reads: with a last burst frame of 100 this still reports loading
    // through frame 130.
    if (newest_burst_last_frame(&last) && static_cast<uint32_t>(last + 30u) >= frame_now()) return 1;
    return 0;
}

// Derives the absolute due time from the restored countdown and puts the lid back to its default
// state.
void cdrom_resync_deadlines_after_restore(void)
{
    if (cd.reading && cd.read_delay > 0) cd.s_cd_timing_next_due = now() + static_cast<uint32_t>(cd.read_delay);
    else if (!cd.reading) cd.s_cd_timing_next_due = 0;
    cd.s_lid = Lid{};
    cd.s_lid_irq_pending = 0;
}

} // extern "C"
