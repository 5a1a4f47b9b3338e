// Frame latency ring: host time stamps of each presented frame and their statistics.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "diagnostics/rings.h"
#include "platform/host_clock.h"

namespace {

// Stamps of one presented frame. A zero in mark means that stage was not reached, and frame holds
// the full frame number so a reader can tell whether the slot still belongs to the frame it looks
// for.
struct LatencyEntry {
    uint64_t begin, mark[3], frame;
};
LatencyEntry s_ring[LATENCY_RING_SIZE];
// Number of frames begun so far. The newest entry is therefore at s_head - 1, and the mask used
// for indexing needs LATENCY_RING_SIZE to stay a power of two.
uint64_t s_head = 0;
char s_backend[16] = "";
int s_present_mode = 0;

uint64_t now_ticks() { return psx_platform_monotonic_ns(); }

double ticks_to_us(uint64_t d)
{
    const uint64_t f = psx_platform_monotonic_frequency();
    return static_cast<double>(d) * (f ? 1000000.0 / static_cast<double>(f) : 1000000.0);
}

// Stamp pair of an entry: 0 frame-begin, 1..3 the marks.
uint64_t stamp(const LatencyEntry& e, int k) { return k == 0 ? e.begin : e.mark[k - 1]; }

struct Stats {
    double mean, min, max, p50, p95;
    int n;
};

// Sorts v in place, so the caller's sample order is lost. With n == 0 the early return keeps all
// figures at zero and avoids dividing by zero.
Stats stats_of(double* v, int n)
{
    Stats s{0, 0, 0, 0, 0, n};
    if (n == 0) return s;
    std::sort(v, v + n);
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += v[i];
    s.mean = sum / n;
    s.min = v[0];
    s.max = v[n - 1];
    // Percentiles pick an existing sample at the truncated index, without interpolation. For n =
    // 240 they are v[120] and v[228]; for n = 1 both are v[0], so the index stays below n.
    s.p50 = v[static_cast<int>(n * 0.5)];
    s.p95 = v[static_cast<int>(n * 0.95)];
    return s;
}

}  // namespace

extern "C" {

void latency_ring_frame_begin(void)
{
    LatencyEntry& e = s_ring[s_head & (LATENCY_RING_SIZE - 1)];
    // The slot may still hold a frame from 4096 frames ago; clearing its marks keeps those old
    // stamps from being paired with the new begin.
    e.mark[0] = e.mark[1] = e.mark[2] = 0;
    e.frame = s_head;
    e.begin = now_ticks();
    ++s_head;
}

void latency_ring_mark(unsigned m)
{
    // Marks go to the frame opened last, so frame_begin has to come first. A repeated mark in the
    // same frame replaces the earlier stamp.
    if (m < 1 || m > 3 || s_head == 0) return;
    s_ring[(s_head - 1) & (LATENCY_RING_SIZE - 1)].mark[m - 1] = now_ticks();
}

void latency_ring_restamp_input(void)
{
    // Moves the begin stamp of the open frame to now. This shortens the input_to_* metrics and
    // also shifts frame_period, which is measured between begin stamps.
    if (s_head) s_ring[(s_head - 1) & (LATENCY_RING_SIZE - 1)].begin = now_ticks();
}

void latency_ring_set_backend(const char* name)
{
    if (name) std::snprintf(s_backend, sizeof s_backend, "%.15s", name);
}

void latency_ring_set_present_mode(int mode) { s_present_mode = mode; }

int latency_ring_summary_json(char* buf, int size, int window)
{
    if (!buf || size <= 0) return 0;
    if (window <= 0) window = 240;
    // Static, so 32 KB of doubles stay off the stack; the buffer is reused for each metric and two
    // calls must not overlap.
    static double samples[LATENCY_RING_SIZE];
    int pos = std::snprintf(buf, static_cast<size_t>(size), "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,",
                            s_backend, s_present_mode, static_cast<unsigned long long>(s_head));
    struct Metric {
        const char* name;
        int later, earlier;  // stamp indices; -1 earlier = the previous entry's frame-begin
    };
    // Each row is a difference of two stamp() indices: swap_block is mark 3 minus mark 2. The -1
    // row takes the branch that compares the begin stamps of neighbouring entries.
    static const Metric metrics[] = {{"frame_period", 0, -1}, {"input_to_swap", 2, 0}, {"swap_block", 3, 2}, {"input_to_paced", 1, 0}};
    const uint64_t first = s_head > static_cast<uint64_t>(window) ? s_head - static_cast<uint64_t>(window) : 0;
    for (int m = 0; m < 4 && pos > 0 && pos < size; ++m) {
        int n = 0;
        for (uint64_t i = first; i < s_head && n < static_cast<int>(LATENCY_RING_SIZE); ++i) {
            const LatencyEntry& e = s_ring[i & (LATENCY_RING_SIZE - 1)];
            // Drops frames that were already overwritten. With s_head = 10000 and a window of 5000
            // the walk starts at frame 5000, but its slot 904 now holds frame 9096; only frames
            // from 5904 on pass.
            if (e.frame != i) continue;
            uint64_t a, b;
            if (metrics[m].earlier < 0) {
                if (i == 0) continue;
                const LatencyEntry& p = s_ring[(i - 1) & (LATENCY_RING_SIZE - 1)];
                if (p.frame != i - 1) continue;
                a = e.begin;
                b = p.begin;
            } else {
                a = stamp(e, metrics[m].later);
                b = stamp(e, metrics[m].earlier);
            }
            // Unset stamps and pairs in reverse order, such as a begin restamped after the paced
            // mark, give no sample, so n can differ from metric to metric.
            if (a == 0 || b == 0 || a < b) continue;
            samples[n++] = ticks_to_us(a - b);
        }
        const Stats s = stats_of(samples, n);
        const int w = std::snprintf(buf + pos, static_cast<size_t>(size - pos),
                                    "%s\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,"
                                    "\"p95_us\":%.1f,\"n\":%d}",
                                    m ? "," : "", metrics[m].name, s.mean, s.min, s.max, s.p50, s.p95, s.n);
        if (w < 0 || w >= size - pos) return pos;
        pos += w;
    }
    const int w = std::snprintf(buf + pos, static_cast<size_t>(size - pos), "}");
    return w > 0 && w < size - pos ? pos + w : pos;
}

int latency_ring_dump_json(char* buf, int size, int count)
{
    if (!buf || size < 2) return 0;
    if (count <= 0) count = 120;
    const uint64_t first = s_head > static_cast<uint64_t>(count) ? s_head - static_cast<uint64_t>(count) : 0;
    int pos = 0;
    buf[pos++] = '[';
    uint64_t origin = 0;
    bool any = false;
    // Stops while fewer than 128 bytes are left, which keeps space for one more entry.
    for (uint64_t i = first; i < s_head && size - pos >= 128; ++i) {
        const LatencyEntry& e = s_ring[i & (LATENCY_RING_SIZE - 1)];
        if (e.frame != i) continue;
        // The begin of the first listed frame becomes time zero for the whole dump, so stamps can
        // be compared across frames.
        if (!any) origin = e.begin;
        double v[4];
        for (int k = 0; k < 4; ++k) {
            const uint64_t t = stamp(e, k);
            v[k] = t ? (t >= origin ? ticks_to_us(t - origin) : -ticks_to_us(origin - t)) : -1.0;
        }
        const int w = std::snprintf(buf + pos, static_cast<size_t>(size - pos),
                                    "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
                                    any ? "," : "", static_cast<unsigned long long>(i), v[0], v[1], v[2], v[3]);
        if (w < 0 || w >= size - pos) break;
        pos += w;
        any = true;
    }
    // When an entry did not fit, pos was not advanced, so the bracket and the terminator overwrite
    // its partial text.
    if (pos < size - 1) buf[pos++] = ']';
    buf[pos] = 0;
    return pos;
}

}  // extern "C"
