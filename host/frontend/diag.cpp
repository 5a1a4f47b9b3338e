// Front-end records that the run report and the debug server read (host stack depth, the ring
// of present decisions, the ring of load-state transitions), the runtime cadence switches of the
// environment, and the hooks the savestate and rewind machinery call after a save or a load.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/exec/dirty_dispatch.h"
#include "devices/mdec/mdec.h"
#include "devices/spu/audio_trace.h"
#include "gpu/gpu.h"
#include "gpu/widescreen.h"
#include "host/frontend/audio/audio.h"
#include "host/frontend/internal.h"
#include "overlay/overlay.h"
#include "platform/crash_signals.h"
#include "platform/env.h"
#include "state/state.h"

using namespace sdl3;

namespace {

// ---- stack profile ----
constexpr uint32_t kStackSamples = 512, kStackStride = 128;
// The sequence number counts samples ever stored; its remainder by kStackSamples is the next slot
// to write.
uint32_t g_stack_frame_now = 0, g_stack_used_now_kb = 0, g_stack_used_max_kb = 0, g_stack_prof_seq = 0;
StackSample g_stack_prof[kStackSamples];

// ---- present and load rings ----
constexpr uint64_t kPresentRing = 4096, kLoadRing = 512;
PresentRecord s_pres_ring[kPresentRing];
// Counts records ever committed, and so is also the sequence number the next one will get.
uint64_t s_pres_ring_total = 0;
LoadTransitionRecord s_load_transitions[kLoadRing];
uint64_t s_load_transition_total = 0;
// No real flag is -1, so the first call to load_transition_note always records a transition.
int s_load_prev[3] = {-1, -1, -1};

// ---- runtime performance diagnostics ----
// Counters as one tick or the bench window reads them (times in performance-counter ticks).
struct PerfCounters {
    uint64_t t = 0, frame = 0;
    uint64_t sums[4] = {};  // guest work, pacer waits, automatic capture, code-provider poll
    uint64_t dirty_insns = 0, dirty_dispatches = 0;
    uint64_t ov_loads = 0, ov_inval = 0, ov_unregistered = 0, ov_native = 0, ov_interp = 0, ov_stale = 0,
             ov_reval = 0;
    uint64_t hot_native_count = 0;
    uint32_t hot_native = 0, first_div = 0;
    uint64_t shadow_calls = 0, shadow_div = 0;
    uint32_t capture_triggers = 0;
    int capture_count = 0;
    uint64_t capture_last_delta = 0;
    uint64_t spu_frames = 0, underruns = 0, overflows = 0;
    double audio_fill_ms = 0, correction = 0;
    uint64_t gl[6] = {};  // flushes, rectangles, pixels, conversion, upload and draw ticks
    uint64_t load_total_us = 0, load_max_us = 0, load_last_us = 0;
};

// switched_on remembers what the environment asked for, while enabled is the live switch that
// pausing toggles. bench_snap and tick_snap are separate baselines, so the periodic line does not
// disturb the bench window.
struct RuntimePerf {
    bool read = false, enabled = false, switched_on = false;
    uint32_t interval_ms = 5000;
    bool bench = false, bench_started = false, bench_done = false;
    unsigned long long bench_start = 0, bench_end = 0;
    uint64_t freq = 1, frame_end = 0;
    uint64_t sums[4] = {};
    PerfCounters bench_snap, tick_snap;
    bool have_tick = false;
};
RuntimePerf g_runtime_perf;

// Copies running totals; the print functions subtract two such snapshots. The bench path passes
// false for with_tick_extras, so the hot-native, audio, GL and load-timing fields keep their zero
// defaults, and print_bench uses none of them.
void take_counters(PerfCounters& c, uint64_t now, bool with_tick_extras)
{
    const RuntimePerf& p = g_runtime_perf;
    // The caller's timestamp is stored instead of a new reading, so the cost of gathering counters
    // does not shift the interval.
    c.t = now;
    c.frame = s_frame_count;
    std::memcpy(c.sums, p.sums, sizeof c.sums);
    c.dirty_insns = g_dirty_ram_insns_run;
    c.dirty_dispatches = g_dirty_window_dispatches;
    overlay_loader_get_counters(&c.ov_loads, &c.ov_inval, &c.ov_unregistered, &c.ov_native, &c.ov_interp, &c.ov_stale,
                                nullptr, nullptr, nullptr, nullptr, &c.ov_reval);
    overlay_loader_get_shadow_summary(&c.shadow_calls, &c.shadow_div, &c.first_div);
    overlay_autocapture_get_status(nullptr, &c.capture_triggers, &c.capture_last_delta);
    c.capture_count = overlay_capture_count();
    if (!with_tick_extras) return;
    overlay_loader_take_hot_native(&c.hot_native, &c.hot_native_count);
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    c.spu_frames = st.tap_total[0];
    psx_audio_out_stats(&c.audio_fill_ms, nullptr, &c.underruns, &c.overflows, &c.correction, nullptr, nullptr);
    gl_renderer_runtime_diag(c.gl);
    overlay_loader_get_load_timing(&c.load_total_us, &c.load_max_us, &c.load_last_us);
}

// The divisor is never zero: freq starts at 1, and a reported frequency of 0 is replaced by 1 when
// the environment is read.
double ticks_ms(uint64_t ticks) { return (double)ticks * 1000.0 / (double)g_runtime_perf.freq; }

// Everything is the difference between end snapshot n and start snapshot b, except
// capture_last_delta, which is printed as it stood at the end.
void print_bench(const PerfCounters& n, const PerfCounters& b)
{
    const RuntimePerf& p = g_runtime_perf;
    std::printf("[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
                "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
                "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
                "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
                "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
                p.bench_start, p.bench_end, (unsigned long long)(n.frame - b.frame), ticks_ms(n.t - b.t),
                ticks_ms(n.sums[0] - b.sums[0]), ticks_ms(n.sums[1] - b.sums[1]), ticks_ms(n.sums[2] - b.sums[2]),
                ticks_ms(n.sums[3] - b.sums[3]), (unsigned long long)(n.dirty_insns - b.dirty_insns),
                (unsigned long long)(n.dirty_dispatches - b.dirty_dispatches),
                (unsigned long long)(n.ov_native - b.ov_native), (unsigned long long)(n.ov_interp - b.ov_interp),
                (unsigned)(n.ov_loads - b.ov_loads), (unsigned)(n.ov_inval - b.ov_inval),
                (unsigned)(n.ov_unregistered - b.ov_unregistered), (unsigned long long)(n.ov_stale - b.ov_stale),
                (unsigned)(n.ov_reval - b.ov_reval), n.capture_triggers - b.capture_triggers,
                n.capture_count - b.capture_count, (unsigned long long)n.capture_last_delta);
    std::fflush(stdout);
}

// Totals become rates over the real time between the snapshots, not the nominal interval. Fill,
// correction, the hot-native pair, first_div and the load maximum and last values are not
// differences; they are printed as read in n.
void print_cadence(const PerfCounters& n, const PerfCounters& b)
{
    const double secs = ticks_ms(n.t - b.t) / 1000.0;
    // Keeps the divisions below finite if both snapshots carry the same time.
    const double s = secs > 0 ? secs : 1e-9;
    auto per_s = [&](uint64_t now, uint64_t before) { return (double)(now - before) / s; };
    // Gives milliseconds spent per second of wall time: 500 ms of pacer waits over 5 s prints as
    // 100.
    auto ms_per_s = [&](uint64_t now, uint64_t before) { return ticks_ms(now - before) / s; };
    std::printf("psxvarnok: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
                "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f "
                "draw=%.1f ms/s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f "
                "insn/s %.0f dispatch/s; overlay native=+%llu interp=+%llu hot_native=0x%08X/+%llu shadow=+%llu "
                "div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; "
                "capture triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
                per_s(n.frame, b.frame), per_s(n.spu_frames, b.spu_frames), n.audio_fill_ms,
                (unsigned long long)(n.underruns - b.underruns), (unsigned long long)(n.overflows - b.overflows),
                n.correction, per_s(n.gl[0], b.gl[0]), per_s(n.gl[1], b.gl[1]), per_s(n.gl[2], b.gl[2]) / 1e6,
                ms_per_s(n.gl[3], b.gl[3]), ms_per_s(n.gl[4], b.gl[4]), ms_per_s(n.gl[5], b.gl[5]),
                ms_per_s(n.sums[0], b.sums[0]), ms_per_s(n.sums[1], b.sums[1]), ms_per_s(n.sums[2], b.sums[2]),
                ms_per_s(n.sums[3], b.sums[3]), per_s(n.dirty_insns, b.dirty_insns),
                per_s(n.dirty_dispatches, b.dirty_dispatches), (unsigned long long)(n.ov_native - b.ov_native),
                (unsigned long long)(n.ov_interp - b.ov_interp), n.hot_native, (unsigned long long)n.hot_native_count,
                (unsigned long long)(n.shadow_calls - b.shadow_calls), (unsigned long long)(n.shadow_div - b.shadow_div),
                n.first_div, (unsigned)(n.ov_loads - b.ov_loads), (unsigned)(n.ov_reval - b.ov_reval),
                (double)(n.load_total_us - b.load_total_us) / 1000.0, (double)n.load_max_us / 1000.0,
                (double)n.load_last_us / 1000.0, n.capture_triggers - b.capture_triggers,
                n.capture_count - b.capture_count, (unsigned long long)n.capture_last_delta);
    std::fflush(stdout);
}

// Accepts a value only if the whole string is consumed, so "12x" fails, and leaves the output
// untouched on failure.
bool parse_decimal(const char* s, unsigned long long* out)
{
    if (!s || !*s) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 10);
    // strtoull accepts a sign and would turn "-1" into a huge value, hence the check on the first
    // character.
    if (*end || *s == '-' || *s == '+') return false;
    *out = v;
    return true;
}


}  // namespace

// Starts from a fresh state, so sums, snapshots and bench progress are dropped on each call.
// Invalid interval or window values only cause a message: the interval keeps its default, the
// bench stays off, and the diagnostics still run.
void runtime_perf_diag_read_env()
{
    RuntimePerf& p = g_runtime_perf;
    p = RuntimePerf{};
    // Set before the early return, so that a run with diagnostics off does not look up the
    // environment again at every tick.
    p.read = true;
    const char* on = psx_env_get("PSX_RUNTIME_PERF_DIAG");
    // Unset, empty, or anything beginning with 0 means off.
    if (!on || !on[0] || on[0] == '0') return;
    p.enabled = p.switched_on = true;
    const uint64_t f = psx_host_perf_frequency();
    p.freq = f ? f : 1;
    if (const char* ms = psx_env_get("PSX_RUNTIME_PERF_DIAG_MS")) {
        unsigned long long v = 0;
        // Values are clamped to between 250 ms and 10 minutes, so 0 becomes 250.
        if (parse_decimal(ms, &v))
            p.interval_ms = v <= 250 ? 250 : v > 600000 ? 600000 : (uint32_t)v;
        else
            std::fprintf(stderr, "psxvarnok: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms);
    }
    if (const char* w = psx_env_get("PSX_BENCH_WINDOW")) {
        const char* colon = std::strchr(w, ':');
        unsigned long long a = 0, b = 0;
        const std::string first = colon ? std::string(w, colon) : std::string();
        // For "100:700" the window starts at frame 100 and ends at frame 700, reporting 600
        // frames. Both parts must parse, and the end must lie after the start.
        if (colon && parse_decimal(first.c_str(), &a) && parse_decimal(colon + 1, &b) && a >= 1 && b > a) {
            p.bench = true;
            p.bench_start = a;
            p.bench_end = b;
        } else {
            std::fprintf(stderr,
                         "psxvarnok: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > "
                         "start)\n",
                         w);
        }
    }
    std::printf("psxvarnok: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
    if (p.bench) std::printf(", bench=%llu:%llu", p.bench_start, p.bench_end);
    std::printf("\n");
    std::fflush(stdout);
}

uint32_t runtime_perf_interval_ms() { return g_runtime_perf.interval_ms; }

// May be called before the first tick, hence the read on demand. Resuming cannot turn on
// diagnostics that the environment left off, because switched_on guards the change.
void runtime_perf_diag_set_paused(int paused)
{
    RuntimePerf& p = g_runtime_perf;
    if (!p.read) runtime_perf_diag_read_env();
    if (p.switched_on) p.enabled = paused == 0;
}
// Both outputs are written even without a window, as 0 and 0, so neither pointer may be null; the
// return value tells whether they mean anything.
bool runtime_perf_bench_window(unsigned long long* start, unsigned long long* end)
{
    *start = g_runtime_perf.bench_start;
    *end = g_runtime_perf.bench_end;
    return g_runtime_perf.bench;
}

// Treats the stack as growing down from base, so the depth is base minus the local address: 70000
// bytes gives 68 KB. An address at or above base counts as 0.
void stack_profile_note(uintptr_t base, uintptr_t local)
{
    const uint32_t kb = base > local ? (uint32_t)((base - local) / 1024) : 0;
    g_stack_frame_now = (uint32_t)s_frame_count;
    g_stack_used_now_kb = kb;
    if (kb > g_stack_used_max_kb) g_stack_used_max_kb = kb;
    // The current and maximum depths follow every call, but the ring takes a sample only on frames
    // divisible by 128. Its 512 slots therefore span far more time than one entry per frame would.
    if (g_stack_frame_now % kStackStride == 0) g_stack_prof[g_stack_prof_seq++ % kStackSamples] = {g_stack_frame_now, kb};
}

extern "C" {

// Copies a record while it is still in the ring. With 600 recorded, sequence numbers 88 to 599 are
// available: 87 is already overwritten and 600 not yet written. On a return of 0 the output is
// left alone.
int load_transition_get(uint64_t seq, LoadTransitionRecord* out)
{
    if (seq >= s_load_transition_total || s_load_transition_total - seq > kLoadRing) return 0;
    *out = s_load_transitions[seq % kLoadRing];
    return 1;
}
uint64_t load_transition_total() { return s_load_transition_total; }
// Same window rule as load_transition_get, with 4096 slots: after 5000 commits the oldest readable
// sequence number is 904.
int present_ring_get(uint64_t seq, PresentRecord* out)
{
    if (seq >= s_pres_ring_total || s_pres_ring_total - seq > kPresentRing) return 0;
    *out = s_pres_ring[seq % kPresentRing];
    return 1;
}
uint64_t present_ring_total() { return s_pres_ring_total; }

// Returns 0 while diagnostics are off, which runtime_perf_end takes as "not measured". Callers can
// therefore bracket work without testing the switch themselves.
uint64_t runtime_perf_begin(void) { return g_runtime_perf.enabled ? psx_host_perf_counter() : 0; }

void runtime_perf_end(int sum, uint64_t begin)
{
    // The index follows the order of the sums array, and anything outside 0 to 3 is ignored.
    if (begin && sum >= 0 && sum < 4) g_runtime_perf.sums[sum] += psx_host_perf_counter() - begin;
}

// Leaves the timestamp from which the next runtime_perf_diag_tick measures guest work, so it
// belongs after the host's work for the frame and before the guest runs on.
void runtime_perf_frame_end(void)
{
    if (g_runtime_perf.enabled) g_runtime_perf.frame_end = psx_host_perf_counter();
}

// Called once per frame. It closes the guest work interval, then checks the bench window, then the
// periodic report. The sum must be updated first so that both reports include the frame just
// finished.
void runtime_perf_diag_tick(void)
{
    RuntimePerf& p = g_runtime_perf;
    if (!p.read) runtime_perf_diag_read_env();
    if (!p.enabled) return;
    // One reading serves the guest work sum, the snapshots and the interval test, so they all
    // agree on the time.
    const uint64_t start = psx_host_perf_counter();
    // Zero means that no frame end has been stamped yet, as on the first tick, so there is no
    // interval to add.
    if (p.frame_end) p.sums[0] += start - p.frame_end;
    const unsigned long long frame = (unsigned long long)s_frame_count;
    if (p.bench && !p.bench_done) {
        // Both ends are matched by equality, so a tick has to run on exactly those frames. The end
        // counts only after the start snapshot exists, and bench_done limits the report to one.
        if (frame == p.bench_start) {
            take_counters(p.bench_snap, start, false);
            p.bench_started = true;
        } else if (frame == p.bench_end && p.bench_started) {
            PerfCounters now;
            take_counters(now, start, false);
            print_bench(now, p.bench_snap);
            p.bench_done = true;
        }
    }
    // Converts the interval to counter ticks: 5000 ms at 10 MHz is 50,000,000. The first pass
    // skips this test and prints nothing; it only stores the baseline.
    if (p.have_tick && start - p.tick_snap.t < (uint64_t)p.interval_ms * p.freq / 1000u) return;
    PerfCounters now;
    take_counters(now, start, true);
    if (p.have_tick) print_cadence(now, p.tick_snap);
    // The new snapshot becomes the baseline, so each line covers only the time since the previous
    // one.
    p.tick_snap = now;
    p.have_tick = true;
}

void stack_profile_sample(void)
{
    uintptr_t base = 0, limit = 0;
    psx_platform_current_stack(&base, &limit);
    // Its address stands in for the current stack pointer, so the result is the depth at this
    // call, not the deepest point reached since the last sample.
    volatile char local = 0;
    stack_profile_note(base, (uintptr_t)&local);
}

// Writes the samples oldest first and returns the length. A small buffer ends the list early, so
// count, the number of samples held, can exceed the entries written.
int stack_profile_json(char* buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    const uint32_t count = g_stack_prof_seq < kStackSamples ? g_stack_prof_seq : kStackSamples;
    int n = std::snprintf(buffer, (size_t)size,
                          "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                          g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb, kStackStride, count);
    for (uint32_t i = 0; i < count; ++i) {
        // An entry takes at most 33 characters with both numbers at ten digits, so a 48-byte
        // reserve leaves room for it, the closing brackets and the terminator.
        if (n >= size - 48) break;
        // Starts at the oldest sample still held: after 600 samples, count is 512 and the first
        // index is 88.
        const StackSample& s = g_stack_prof[(g_stack_prof_seq - count + i) % kStackSamples];
        n += std::snprintf(buffer + n, (size_t)(size - n), "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", s.frame, s.kb);
    }
    // If the header alone overflowed, n is already at least size. The write then goes to the last
    // byte with room for only the terminator, and the returned length of size or more tells the
    // caller that the text was cut.
    n += std::snprintf(buffer + (n < size ? n : size - 1), (size_t)(n < size ? size - n : 1), "]}");
    return n;
}

// Stores one present decision together with the widescreen state read at that moment, overwriting
// the oldest record once the ring is full.
void present_ring_commit(int kind, int width, int height, int present_width, int fallback)
{
    PresentRecord& r = s_pres_ring[s_pres_ring_total % kPresentRing];
    // Clears the slot first, so nothing from the record 4096 commits earlier remains in it.
    r = PresentRecord{};
    r.frame = (uint32_t)s_frame_count;
    r.width = (uint16_t)width;
    r.height = (uint16_t)height;
    r.present_width = (uint16_t)present_width;
    // Only kind 2 carries an offset, stored doubled; a negative one is stored as 0 because the
    // field is unsigned.
    const int32_t off = kind == 2 ? ws_nw_configured_offset() * 2 : 0;
    r.nw_offset = (uint16_t)(off > 0 ? off : 0);
    r.kind = (uint8_t)kind;
    r.fallback = (uint8_t)(fallback != 0);
    GpuWsDebug ws;
    gpu_ws_get_debug(&ws);
    r.ws_game_mode = (uint8_t)ws.game_mode;
    r.native43 = (uint8_t)ws.present_native_43;
    // The layer's stamps are frame numbers compared as unsigned differences.
    const uint32_t since = (uint32_t)ws.cur_frame - ws.last_tag_frame;
    // A stamp ahead of the current frame wraps to a huge difference and is stored as the largest
    // positive value: frame 100 with stamp 90 gives 10, while frame 90 with stamp 100 gives
    // 0x7FFFFFFF.
    r.frames_since_tag = since > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)since;
    // Clamped rather than cut to 16 bits, so that 65536 vertices read as 65535 and not as 0.
    r.ws_vertices = (uint16_t)(ws.gte_verts > 65535u ? 65535u : ws.gte_verts);
    r.ws_overhead = (uint16_t)(ws.ovh_prims > 65535u ? 65535u : ws.ovh_prims);
    // Advanced last; until then present_ring_get refuses this sequence number.
    ++s_pres_ring_total;
}

// Can be called repeatedly with unchanged flags, since only a change of one of the three adds a
// record. A new run_length alone does not; it is merely stored with the next transition.
void load_transition_note(int data_read, int loading, int accelerating, int run_length)
{
    // Reduces each flag to 0 or 1, so that two different nonzero values do not count as a change.
    const int now[3] = {data_read != 0, loading != 0, accelerating != 0};
    if (!std::memcmp(now, s_load_prev, sizeof now)) return;
    std::memcpy(s_load_prev, now, sizeof now);
    LoadTransitionRecord& r = s_load_transitions[s_load_transition_total % kLoadRing];
    r = LoadTransitionRecord{};
    r.frame = (uint32_t)s_frame_count;
    r.ms = (uint32_t)SDL_GetTicks();
    // Limits the length to what the 16-bit field holds; a negative length becomes 0.
    r.run = (uint16_t)(run_length > 65535 ? 65535 : run_length < 0 ? 0 : run_length);
    r.data_read = (uint8_t)now[0];
    r.loading = (uint8_t)now[1];
    r.accel = (uint8_t)now[2];
    ++s_load_transition_total;
}

// After a rollback snapshot load (the savestate hooks are in host/frontend/savestate/hooks.cpp).
void psx_frontend_on_rb_snap_loaded(void)
{
    // The guest's cycle count has just jumped to another point in time, so the audio pump must not
    // take the difference for elapsed guest time.
    g_audio_cycle_resync = true;
    gpu_depth24_on_savestate_loaded();
    depth24_cutover_clear_blank();
    // In a 24-bit picture or a movie the restored frames go on as the running movie did.
    const bool is24 = gpu_display_is_depth24() != 0, movie = mdec_recently_active(8);
    // A pending movie stream or active XA audio is enough to enter here, but the continue call is
    // then passed false: its argument covers only the 24-bit picture and recent decoder activity.
    if (is24 || movie || cdrom_fmv_stream_pending() || cdrom_xa_stream_active()) {
        depth24_cutover_continue(is24 || movie);
        s_disabled_frame_presented = false;
        s_force_present_after_load = true;
    }
    // Both renderers are told, without a test here for which one is in use.
    gl_renderer_restage_vram_after_savestate();
    vk_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    psx_netplay_on_rb_snap_loaded();
}

}  // extern "C"
