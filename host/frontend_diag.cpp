// Front-end records that the run report and the debug server read (host stack depth, the ring
// of present decisions, the ring of load-state transitions), the runtime cadence switches of the
// environment, and the hooks the savestate and rewind machinery call after a save or a load.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/widescreen.h"
#include "host/frontend_audio.h"
#include "host/frontend_internal.h"
#include "platform/crash_signals.h"
#include "platform/env.h"
#include "state/state.h"

using namespace sdl3;

extern "C" {
// Renderer and mod-runtime services the load hooks call; nothing to do without them.
__attribute__((weak)) void vk_renderer_restage_vram_after_savestate(void) {}
// Weak, so a strong definition elsewhere takes its place at link time without a duplicate-symbol
// error, and the callers need no test for its presence.
__attribute__((weak)) void mod_runtime_on_savestate_loaded(void) {}
}

namespace {

// ---- stack profile ----
constexpr uint32_t kStackSamples = 512, kStackStride = 128;
// g_stack_prof_seq counts the samples ever written, not those still held. The slot comes from it
// modulo 512, and the JSON writer derives the oldest held sample from it.
uint32_t g_stack_frame_now = 0, g_stack_used_now_kb = 0, g_stack_used_max_kb = 0, g_stack_prof_seq = 0;
StackSample g_stack_prof[kStackSamples];

// ---- present and load rings ----
constexpr uint64_t kPresentRing = 4096, kLoadRing = 512;
PresentRecord s_pres_ring[kPresentRing];
// The total is also the sequence number the next record gets. Record seq sits in slot seq % 4096
// until record seq + 4096 overwrites it.
uint64_t s_pres_ring_total = 0;
LoadTransitionRecord s_load_transitions[kLoadRing];
uint64_t s_load_transition_total = 0;
// The stored flags are 0 or 1, so -1 equals none of them and the first call to
// load_transition_note makes a record whatever its arguments.
int s_load_prev[3] = {-1, -1, -1};

// ---- runtime performance switches ----
struct RuntimePerf {
    // read tells "environment not looked at yet" from "looked at and left off"; without it a
    // disabled run would query the environment on each tick.
    bool read, enabled;
    uint32_t interval_ms;
    bool bench;
    unsigned long long bench_start, bench_end;
};
RuntimePerf g_runtime_perf{false, false, 5000, false, 0, 0};

// Accepts a string only if strtoull consumes it to the end: "250" passes, while "250ms", "abc" and
// an empty string fail. *out is written on success only.
bool parse_decimal(const char* s, unsigned long long* out)
{
    if (!s || !*s) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 10);
    // strtoull itself takes a sign and negates, so "-1" would come back as the largest unsigned
    // value. The test on the first character refuses it.
    if (*end || *s == '-' || *s == '+') return false;
    *out = v;
    return true;
}


}  // namespace

void runtime_perf_diag_read_env()
{
    RuntimePerf& p = g_runtime_perf;
    // read becomes true before the first early return, so the tick does not come back here when
    // diagnostics are off. The rest returns to its defaults.
    p = RuntimePerf{true, false, 5000, false, 0, 0};
    const char* on = psx_env_get("PSX_RUNTIME_PERF_DIAG");
    // Only the first character counts: unset, empty, "0" and "01" leave diagnostics off, "1" or
    // "yes" turns them on.
    if (!on || !on[0] || on[0] == '0') return;
    p.enabled = true;
    if (const char* ms = psx_env_get("PSX_RUNTIME_PERF_DIAG_MS")) {
        unsigned long long v = 0;
        // The value is held between 250 ms and 10 minutes: 100 becomes 250 and 1000000 becomes
        // 600000. A refused text keeps the 5000 ms default.
        if (parse_decimal(ms, &v))
            p.interval_ms = v <= 250 ? 250 : v > 600000 ? 600000 : (uint32_t)v;
        else
            std::fprintf(stderr, "psxvarnok: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms);
    }
    if (const char* w = psx_env_get("PSX_BENCH_WINDOW")) {
        const char* colon = std::strchr(w, ':');
        unsigned long long a = 0, b = 0;
        const std::string first = colon ? std::string(w, colon) : std::string();
        // "100:400" gives start 100 and end 400. "0:10", "5:5" and "5" are refused, which leaves
        // only the window unset; the diagnostics stay enabled.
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
// Both pointers are written even when the result is false, and then hold 0, so they must not be
// null.
bool runtime_perf_bench_window(unsigned long long* start, unsigned long long* end)
{
    *start = g_runtime_perf.bench_start;
    *end = g_runtime_perf.bench_end;
    return g_runtime_perf.bench;
}

void stack_profile_note(uintptr_t base, uintptr_t local)
{
    // The stack grows down from base, so depth is base minus the local's address: 20000 bytes give
    // 19 KB. When base is not above local, as when it stayed 0, the unsigned subtraction would
    // wrap, so the depth counts as 0.
    const uint32_t kb = base > local ? (uint32_t)((base - local) / 1024) : 0;
    g_stack_frame_now = (uint32_t)s_frame_count;
    g_stack_used_now_kb = kb;
    if (kb > g_stack_used_max_kb) g_stack_used_max_kb = kb;
    // The current and maximum values are updated on each call, but the ring takes a sample only on
    // frames divisible by 128.
    if (g_stack_frame_now % kStackStride == 0) g_stack_prof[g_stack_prof_seq++ % kStackSamples] = {g_stack_frame_now, kb};
}

extern "C" {

int load_transition_get(uint64_t seq, LoadTransitionRecord* out)
{
    // The first test must come first: with seq at or past the total, the subtraction would wrap.
    // After 600 transitions, 88 to 599 can be read; 87 has been overwritten.
    if (seq >= s_load_transition_total || s_load_transition_total - seq > kLoadRing) return 0;
    *out = s_load_transitions[seq % kLoadRing];
    return 1;
}
uint64_t load_transition_total() { return s_load_transition_total; }
int present_ring_get(uint64_t seq, PresentRecord* out)
{
    // The same window as for load transitions, with 4096 slots: after 5000 presents the oldest
    // readable record is 904.
    if (seq >= s_pres_ring_total || s_pres_ring_total - seq > kPresentRing) return 0;
    *out = s_pres_ring[seq % kPresentRing];
    return 1;
}
uint64_t present_ring_total() { return s_pres_ring_total; }

void runtime_perf_diag_tick(void)
{
    if (!g_runtime_perf.read) runtime_perf_diag_read_env();
}

void stack_profile_sample(void)
{
    uintptr_t base = 0, limit = 0;
    psx_platform_current_stack(&base, &limit);
    // The address of a local stands in for the stack pointer, so the depth measured is that of the
    // code calling this function. volatile keeps the variable from being optimised away.
    volatile char local = 0;
    stack_profile_note(base, (uintptr_t)&local);
}

// Returns the length snprintf would have needed, so a result of size or more means the text was
// cut short.
int stack_profile_json(char* buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    const uint32_t count = g_stack_prof_seq < kStackSamples ? g_stack_prof_seq : kStackSamples;
    int n = std::snprintf(buffer, (size_t)size,
                          "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                          g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb, kStackStride, count);
    for (uint32_t i = 0; i < count; ++i) {
        // The longest entry is 33 characters, so a reserve of 48 bytes leaves room for it, the
        // closing brackets and the terminator. A small buffer therefore loses its newest samples
        // but still ends as valid JSON.
        if (n >= size - 48) break;
        // Walks from the oldest held sample to the newest: with 600 written and 512 held, i = 0
        // reads sample 88 from slot 88.
        const StackSample& s = g_stack_prof[(g_stack_prof_seq - count + i) % kStackSamples];
        n += std::snprintf(buffer + n, (size_t)(size - n), "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", s.frame, s.kb);
    }
    n += std::snprintf(buffer + (n < size ? n : size - 1), (size_t)(n < size ? size - n : 1), "]}");
    return n;
}

void present_ring_commit(int kind, int width, int height, int present_width, int fallback)
{
    PresentRecord& r = s_pres_ring[s_pres_ring_total % kPresentRing];
    // The slot may hold a record from 4096 presents ago, so it is cleared first and fields not set
    // below read as zero.
    r = PresentRecord{};
    r.frame = (uint32_t)s_frame_count;
    r.width = (uint16_t)width;
    r.height = (uint16_t)height;
    r.present_width = (uint16_t)present_width;
    // The offset is recorded, doubled, only for kind 2. A negative one is stored as 0, since the
    // field is unsigned.
    const int32_t off = kind == 2 ? ws_nw_configured_offset() * 2 : 0;
    r.nw_offset = (uint16_t)(off > 0 ? off : 0);
    r.kind = (uint8_t)kind;
    r.fallback = (uint8_t)(fallback != 0);
    r.ws_game_mode = (uint8_t)ws_game_mode();
    r.native43 = (uint8_t)gpu_ws_present_native_43();
    r.frames_since_tag = 0x7FFFFFFF;
    ++s_pres_ring_total;
}

void load_transition_note(int data_read, int loading, int accelerating, int run_length)
{
    // Reducing each flag to 0 or 1 keeps two different non-zero values from looking like a change.
    // run_length is not compared, so a change in it alone makes no record.
    const int now[3] = {data_read != 0, loading != 0, accelerating != 0};
    if (!std::memcmp(now, s_load_prev, sizeof now)) return;
    std::memcpy(s_load_prev, now, sizeof now);
    LoadTransitionRecord& r = s_load_transitions[s_load_transition_total % kLoadRing];
    r = LoadTransitionRecord{};
    r.frame = (uint32_t)s_frame_count;
    r.ms = (uint32_t)SDL_GetTicks();
    // Held to the 16-bit field instead of wrapping: 70000 is stored as 65535 and -3 as 0.
    r.run = (uint16_t)(run_length > 65535 ? 65535 : run_length < 0 ? 0 : run_length);
    r.data_read = (uint8_t)now[0];
    r.loading = (uint8_t)now[1];
    r.accel = (uint8_t)now[2];
    ++s_load_transition_total;
}

// After a rollback snapshot load (the savestate hooks are in frontend_savestate_hooks.cpp).
void psx_frontend_on_rb_snap_loaded(void)
{
    g_audio_cycle_resync = true;
    gpu_depth24_on_savestate_loaded();
    gl_renderer_restage_vram_after_savestate();
    // With the weak version above linked in, this does nothing, so no check for an active Vulkan
    // renderer is needed here.
    vk_renderer_restage_vram_after_savestate();
    gl_renderer_invalidate_present();
    psx_netplay_on_rb_snap_loaded();
}

}  // extern "C"
