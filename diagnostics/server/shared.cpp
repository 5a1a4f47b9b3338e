// Routines the command families share: the execution-phase sampler with its hot-address tables,
// the input hooks, and the parsers and formatters of several commands.
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/exec/dirty_dispatch.h"
#include "core/sched/exceptions.h"
#include "diagnostics/server/debug_server.h"
#include "overlay/overlay.h"
#include "platform/host_clock.h"

namespace dbgsrv {

PhaseBucket s_phase[kPhaseBuckets];
uint64_t s_phase_samples_all = 0, s_phase_interp_all = 0, s_phot_native_total = 0, s_phot_static_total = 0;
uint32_t s_phot_addr[kHotSlots], s_phots_addr[kHotSlots];
uint64_t s_phot_cnt[kHotSlots], s_phots_cnt[kHotSlots];
uint64_t s_phot_drops = 0, s_phots_drops = 0;

void phot_add_to(uint32_t* addrs, uint64_t* counts, uint64_t* drops, uint32_t address)
{
    if (address == 0) return;
    const uint32_t h = (address / 4u) * 2481u;
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t s = (h + k) % kHotSlots;
        if (addrs[s] == address) {
            ++counts[s];
            return;
        }
        if (addrs[s] == 0) {
            addrs[s] = address;
            counts[s] = 1;
            return;
        }
    }
    ++*drops;
}

namespace {

void phase_sampler_main()
{
    for (;;) {
        psx_platform_sleep_ns(1'000'000);
        const uint64_t s = host_ms() / 1000u;
        PhaseBucket& b = s_phase[s % kPhaseBuckets];
        if (b.sec != s) b = PhaseBucket{s, 0, 0, 0, 0, 0, 0};
        ++b.total;
        ++s_phase_samples_all;
        switch (psx_exec_phase()) {
        case 1:
            ++b.interp;
            ++s_phase_interp_all;
            break;
        case 2:
            ++b.native;
            ++s_phot_native_total;
            phot_add_to(s_phot_addr, s_phot_cnt, &s_phot_drops, overlay_loader_native_inprogress());
            break;
        case 3:
            ++b.stat;
            ++s_phot_static_total;
            phot_add_to(s_phots_addr, s_phots_cnt, &s_phots_drops, g_psx_last_fn_entry);
            break;
        case 4: ++b.gpu; break;
        default: break;
        }
        if (psx_get_in_exception()) ++b.exc;
    }
}

}  // namespace

void phase_sampler_start()
{
    static std::atomic<bool> started{false};
    if (started.exchange(true)) return;
    try {
        std::thread(phase_sampler_main).detach();
    } catch (...) {
        started.store(false);
    }
}

PsxTraceRange s_wtrace_ranges[kMaxTraceRanges];
int s_wtrace_range_count = 0, s_wtrace_boot_range_count = 0, s_wtrace_trans_range_count = 0;
PsxTraceRange s_mmio_rtrace_ranges[kMaxTraceRanges];
int s_mmio_rtrace_range_count = 0;
int s_fn_trace_active = 0;
uint32_t s_fn_trace_filter_lo = 0, s_fn_trace_filter_hi = 0xFFFFFFFFu;

void trace_defaults_reset()
{
    static const PsxTraceRange kWrites[] = {
        {0x79EB0, 0x79EC0},   {0x79DF0, 0x79E04},   {0xE044, 0xE054},     {0x66940, 0x66954},  {0x1B6810, 0x1B6830},
        {0x7514, 0x7518},     {0x7528, 0x7530},     {0x755A, 0x755C},     {0x7520, 0x7524},    {0x74A4, 0x74A8},
        {0x75C0, 0x75C8},     {0x74B8, 0x74C0},     {0x72F0, 0x72F4},     {0xB9D0, 0xB9F0},    {0x66BC0, 0x66BD0},
        {0x97420, 0x97430},   {0xB4E2C, 0xB4E40},   {0xB4E50, 0xB4E68},   {0xB4ECC, 0xB4ED4},  {0xE3880, 0xE3888},
        {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
    };
    static_assert(sizeof kWrites / sizeof kWrites[0] == 22, "22 default write-trace ranges");
    std::memcpy(s_wtrace_ranges, kWrites, sizeof kWrites);
    s_wtrace_range_count = 22;
    s_wtrace_boot_range_count = 1;
    s_wtrace_trans_range_count = 1;
    s_mmio_rtrace_ranges[0] = PsxTraceRange{0x1F801800u, 0x1F801804u};
    s_mmio_rtrace_ranges[1] = PsxTraceRange{0x1F801070u, 0x1F801078u};
    s_mmio_rtrace_range_count = 2;
}

void fn_filter_from_env(const char* value)
{
    s_fn_trace_active = 0;
    s_fn_trace_filter_lo = 0;
    s_fn_trace_filter_hi = 0xFFFFFFFFu;
    if (!value || !*value) return;
    char* end = nullptr;
    const unsigned long lo = std::strtoul(value, &end, 0);
    if (end == value) return;
    const char* p = end;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != ',' && *p != '-' && *p != ':' && *p != ';') return;
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
    const unsigned long hi = std::strtoul(p, &end, 0);
    if (end == p || hi <= lo) return;
    s_fn_trace_filter_lo = static_cast<uint32_t>(lo);
    s_fn_trace_filter_hi = static_cast<uint32_t>(hi);
    s_fn_trace_active = 1;
}

int s_input_override = -1, s_input_frames = 0, s_axis_override = 0, s_turbo_enabled = 0;
uint32_t s_axis_st = 0x80808080u;
InputRouteStep s_input_route[kInputRouteSteps];
uint8_t s_input_route_active = 0;
uint32_t s_input_route_index = 0, s_input_route_count = 0;
int32_t s_input_route_remaining = 0;

void* s_mmio_trace = nullptr;
void* s_mmio_rtrace = nullptr;
void* s_gp1_trace = nullptr;
void* s_fn_entry = nullptr;
void* s_fn_exit = nullptr;
void* s_wtrace_boot = nullptr;
void* s_wtrace_all = nullptr;
void* s_wtrace_trans = nullptr;
void* s_call_focus = nullptr;
void* s_evcb_ring = nullptr;

void trace_buffers_alloc()
{
    if (!s_mmio_trace) s_mmio_trace = std::calloc(1, kMmioTraceBytes);
    if (!s_mmio_rtrace) s_mmio_rtrace = std::calloc(1, kMmioTraceBytes);
    if (!s_gp1_trace) s_gp1_trace = std::calloc(1, kGp1TraceBytes);
    if (!s_fn_entry) s_fn_entry = std::calloc(1, kFnEntryBytes);
    if (!s_fn_exit) s_fn_exit = std::calloc(1, kFnExitBytes);
    if (!s_wtrace_boot) s_wtrace_boot = std::calloc(1, kWtraceBootBytes);
    if (!s_wtrace_all) s_wtrace_all = std::calloc(1, kWtraceAllBytes);
    if (!s_wtrace_trans) s_wtrace_trans = std::calloc(1, kWtraceTransBytes);
    if (!s_call_focus) s_call_focus = std::calloc(1, kCallFocusBytes);
    if (!s_evcb_ring) s_evcb_ring = std::calloc(1, kEvcbRingBytes);
    recorder_alloc();
    wtrace_alloc();
}

}  // namespace dbgsrv

using namespace dbgsrv;

namespace {


// One number of a range list: present, not negative, no overflow.
bool range_number(const char*& p, uint32_t* out)
{
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '-' || *p == '+' || !std::isdigit(static_cast<unsigned char>(*p))) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(p, &end, 0);
    if (end == p || errno == ERANGE || v > 0xFFFFFFFFul) return false;
    *out = static_cast<uint32_t>(v);
    p = end;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    return true;
}

}  // namespace

extern "C" {

int psx_debug_parse_trace_ranges(const char* text, PsxTraceRange* out, int max)
{
    if (!text || !out || max < 0) return -1;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) return 0;
    int n = 0;
    for (;;) {
        uint32_t lo, hi;
        if (!range_number(p, &lo) || *p != ',') return -1;
        ++p;
        if (!range_number(p, &hi)) return -1;
        lo &= 0x1FFFFFFFu;
        hi &= 0x1FFFFFFFu;
        if (lo >= hi) return -1;
        if (n >= max) return -2;
        out[n++] = PsxTraceRange{lo, hi};
        if (!*p) return n;
        if (*p != ';') return -1;
        ++p;
    }
}

void fn_dump_parse(const char* request, uint64_t* seq_lo, uint64_t* seq_hi, uint32_t* addr_lo, uint32_t* addr_hi,
                   int* count)
{
    char t[32];
    *seq_lo = json_get_str(request, "seq_lo", t, sizeof t) ? std::strtoull(t, nullptr, 0) : 0;
    *seq_hi = json_get_str(request, "seq_hi", t, sizeof t) ? std::strtoull(t, nullptr, 0) : 0;
    *addr_lo = json_get_str(request, "addr_lo", t, sizeof t) ? static_cast<uint32_t>(std::strtoul(t, nullptr, 0)) : 0;
    *addr_hi = json_get_str(request, "addr_hi", t, sizeof t) ? static_cast<uint32_t>(std::strtoul(t, nullptr, 0))
                                                              : 0xFFFFFFFFu;
    int c = json_get_int(request, "count", 256);
    *count = c < 1 ? 1 : c > 2048 ? 2048 : c;
}

size_t append_word_array(char* buf, size_t size, size_t* pos, const uint32_t* words, unsigned count)
{
    auto put = [&](const char* s) {
        const size_t n = std::strlen(s);
        if (*pos + n < size) {
            std::memcpy(buf + *pos, s, n + 1);
            *pos += n;
        }
    };
    put("[");
    for (unsigned i = 0; i < count && *pos < size - 16; ++i) {
        char w[16];
        std::snprintf(w, sizeof w, "%s\"0x%08X\"", i ? "," : "", words[i]);
        put(w);
    }
    put("]");
    return 1;
}

int debug_server_get_input_override(void)
{
    if (s_input_route_active && s_input_route_index < s_input_route_count) {
        const int buttons = s_input_route[s_input_route_index].buttons;
        if (s_input_route_remaining != 0 && --s_input_route_remaining == 0) {
            if (++s_input_route_index < s_input_route_count)
                s_input_route_remaining = s_input_route[s_input_route_index].frames;
            else
                s_input_route_active = 0;
        }
        return buttons;
    }
    const int v = s_input_override;
    if (v >= 0 && s_input_frames > 0 && --s_input_frames == 0) s_input_override = -1;
    return v;
}

int debug_server_get_axis_override(uint32_t* axes)
{
    if (!s_axis_override) return 0;
    if (axes) *axes = s_axis_st;
    return 1;
}

int debug_server_turbo_enabled(void) { return s_turbo_enabled != 0; }

}
