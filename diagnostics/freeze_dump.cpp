// Freeze dumps: one JSON file with the heartbeat ring, the trace sections, the main thread's
// native stack and the guest CPU block. Written through static buffers with write(2); the fatal
// dump has buffers and a descriptor of its own, so it is never refused or mixed up with an
// automatic dump that runs at the same moment.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/sched/interrupts.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/diag_internal.h"
#include "diagnostics/freeze_watchdog.h"
#include "diagnostics/rings.h"
#include "host/frontend/frontend.h"
#include "host/frontend/internal.h"
#include "platform/crash_signals.h"
#include "platform/host_clock.h"

using namespace diag;

namespace {

// Builds a freeze dump as one JSON stream: text collects in a 64 KiB buffer and goes to the file
// descriptor whenever the buffer fills and once at the end. Automatic and fatal dumps share the
// same writer but each has its own static sink, so one never overwrites the other's buffers. The
// writer takes the sampled counters as arguments, then adds the heartbeat ring, the trace
// sections, the main thread's stack and the guest CPU block. An automatic dump takes its wedge
// kind from a shared variable that has to be set before the call, while the fatal path passes its
// kind directly.
struct DumpSink {
    char stream[65536];
    size_t n;
    int fd;
    // Sticky for the whole dump: after one failed write, flush only discards the buffer, so the
    // formatting code runs on without checks and the failure is reported once at the end.
    bool failed;
    char cpu[6144];
    char line[1024];
    // Part of the static sink rather than the stack, like the other work buffers, since a dump can
    // be written from a crash handler with little stack left.
    uintptr_t frames[128];
    void flush()
    {
        if (n && !failed && psx_platform_file_write(fd, stream, n) != 0) failed = true;
        n = 0;
    }
    void put(const char* s, size_t len)
    {
        // A piece larger than the free room is split. With n at 65000 and 1000 bytes to add, 536
        // fill the buffer, the next round flushes it, and the remaining 464 start the new one.
        while (len) {
            if (n == sizeof stream) flush();
            const size_t k = len < sizeof stream - n ? len : sizeof stream - n;
            std::memcpy(stream + n, s, k);
            n += k;
            s += k;
            len -= k;
        }
    }
    void put(const char* s) { put(s, std::strlen(s)); }
    void fmt(const char* f, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, f);
        const int w = std::vsnprintf(line, sizeof line, f, ap);
        va_end(ap);
        // vsnprintf returns the length the full text needed, so a truncated fragment is clamped to
        // the 1023 characters that are really in line; a negative result adds nothing.
        if (w > 0) put(line, static_cast<size_t>(w) < sizeof line ? static_cast<size_t>(w) : sizeof line - 1);
    }
};

DumpSink s_auto_sink, s_fatal_sink;
// Owns s_auto_sink while it is 1. A second automatic dump that finds it set returns 0 instead of
// waiting.
std::atomic<int> s_dump_in_progress{0};
// Shared by automatic and fatal dumps, so two dumps made within the same second still get
// different file names.
std::atomic<uint32_t> s_dump_sequence{0};
std::atomic<int> s_fatal_dumped{0};
int s_fatal_spare_fd = -1;

// The main thread's stack from a sample taken by signalling it; symbols are looked up only after
// its handler returned, so nothing here waits on a lock the main thread holds.
void main_stack_json(DumpSink& k)
{
    uintptr_t sp = 0;
    const int n = psx_platform_thread_sample(k.frames, 128, &sp, 200);
    // No sample still yields an empty array, which keeps the surrounding JSON valid.
    if (n <= 0) {
        k.put("[]");
        return;
    }
    k.put("[");
    for (int d = 0; d < n; ++d) {
        const uintptr_t a = k.frames[d];
        k.fmt("%s{\"depth\":%d,\"addr\":\"0x%016llX\"", d ? "," : "", d, static_cast<unsigned long long>(a));
        const char* name = nullptr;
        uintptr_t sym = 0;
        if (psx_platform_symbol_of(a, &name, &sym) && name) {
            char clean[511];
            size_t o = 0;
            // Quotes, backslashes and control characters become one underscore each, so the name
            // needs no escaping and never grows; stopping at 510 leaves room for the terminator.
            for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p && o < 510; ++p)
                clean[o++] = (*p < 0x20 || *p == '"' || *p == '\\') ? '_' : static_cast<char>(*p);
            clean[o] = 0;
            // The displacement is the distance from the symbol's start: address 0x401234 in a
            // symbol starting at 0x401200 gives 52.
            k.fmt(",\"symbol\":\"%s\",\"displacement\":%llu", clean, static_cast<unsigned long long>(a - sym));
        }
        const char* path = nullptr;
        uintptr_t base = 0;
        if (psx_platform_module_of(a, &path, &base) && path && path[0]) {
            char esc[520];
            escape(esc, sizeof esc, path, false);
            k.fmt(",\"module\":\"%s\",\"rva\":\"0x%llX\"", esc, static_cast<unsigned long long>(a - base));
        }
        k.put("}");
    }
    k.put("]");
}

int write_dump(DumpSink& k, int fd, uint64_t wall, uint64_t frame, uint64_t cycle, uint64_t reentry, uint32_t func,
               uint32_t store_pc, uint32_t ist, uint32_t imk, int in_exc, uint64_t checks, uint32_t dispatches,
               uint64_t entries, uint16_t sio_stat, uint16_t sio_ctrl, int card_active, int mc_max, int tx,
               unsigned kind)
{
    // The sinks are static and reused, so the fill level and failure flag of an earlier dump have
    // to be cleared first.
    k.n = 0;
    k.fd = fd;
    k.failed = false;
    k.fmt("{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n"
          "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n"
          "  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n  \"exception_entries\":%llu,\n"
          "  \"exception_reentry_blocks\":%llu,\n",
          s_backend, static_cast<long long>(wall), static_cast<unsigned long long>(frame),
          static_cast<unsigned long long>(cycle), func, store_pc, static_cast<unsigned long long>(checks), dispatches,
          in_exc, static_cast<unsigned long long>(entries), static_cast<unsigned long long>(reentry));
    k.fmt("  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n"
          "  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n  \"dirty_ram_blocks\":%llu,\n"
          "  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n  \"dirty_pump_count\":%llu,\n",
          sio_stat, sio_ctrl, card_active, ist, imk, mc_max, tx, static_cast<unsigned long long>(g_dirty_ram_blocks_run),
          static_cast<unsigned long long>(g_dirty_ram_insns_run), static_cast<unsigned long long>(g_dirty_pump_max_gap_insns),
          static_cast<unsigned long long>(g_dirty_pump_count));
    // The presenter's slow-present guard: presents over 250 ms, and whether it turned vsync off.
    k.fmt("  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n"
          "  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n  \"present_slow_count\":%u,\n"
          "  \"present_vsync_disabled\":%d,\n  \"wedge_kind\":%u,\n  \"wedge_kind_name\":\"%s\",\n",
          static_cast<unsigned long long>(debug_server_get_tcp_stall_ms()), debug_server_get_tcp_drops(),
          static_cast<unsigned long long>(g_psx_bail_first), static_cast<unsigned long long>(g_psx_bail_resolved),
          static_cast<unsigned long long>(g_psx_bail_flattened), static_cast<unsigned long long>(g_psx_bail_anomaly),
          static_cast<unsigned>(g_present_slow_count), g_present_vsync_disabled ? 1 : 0, kind, freeze_wedge_kind_name(kind));
    k.put("  \"caps\":{\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,\"sio_pc\":65536,\"thread\":65536,"
          "\"restore\":65536,\"fn_entry\":65536,\"dirty_block\":262144},\n");
    k.put("  \"heartbeat_ring\":[\n");
    // Read once, so the loop bound and the decision which line goes without a comma agree even if
    // the heartbeat thread adds a sample during a fatal dump.
    const int count = s_ring_count;
    // In a full ring the head slot is the next to be overwritten and therefore the oldest: head 5
    // lists slots 5 to 63, then 0 to 4.
    const int first = count < kRingSize ? 0 : s_ring_head;
    for (int i = 0; i < count; ++i) {
        // Borrows the sink's line buffer as scratch. That works because put copies the finished
        // text into the stream before anything else formats into line.
        Text t{k.line, sizeof k.line, 0};
        if (sample_line(t, s_ring[(first + i) % kRingSize], i + 1 == count)) k.put(k.line, t.pos);
    }
    k.put("  ],\n");
    // The frame history comes from the debug server's per-frame recorder and the dirty-block
    // section from the interpreter's block log; the trace rings are not recorded in this build:
    // their sections are empty arrays.
    for (const char* key : {"wtrace_all", "wtrace", "frame_history", "sio_pc_trace", "thread_trace", "restore_trace",
                            "fn_entry", "dirty_block"}) {
        if (std::strcmp(key, "frame_history") == 0) {
            k.put("  \"frame_history\":");
            // The lambda captures nothing and gets the sink back through the user pointer, so the
            // recorder's text goes through the same buffer and flush logic as the rest.
            debug_server_frame_history_json(
                [](void* user, const char* text, size_t len) { static_cast<DumpSink*>(user)->put(text, len); }, &k, 3600);
            k.put(",\n");
            continue;
        }
        PsxDirtyBlockRecord b{};
        // The block log is asked only for its own key. When it returns 0, control falls through to
        // the empty array written at the end of the loop.
        if (std::strcmp(key, "dirty_block") == 0 && dirty_ram_block_log(&b) != 0) {
            k.fmt("  \"dirty_block\":[{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                  "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"sp\":\"0x%08X\","
                  "\"frame\":%u}],\n",
                  static_cast<unsigned long long>(b.seq), b.target, b.ra, b.a0, b.a1, b.a2, b.a3, b.t0, b.t1, b.t2, b.sp,
                  b.frame);
            continue;
        }
        k.fmt("  \"%s\":[],\n", key);
    }
    k.put("  \"main_stack\":");
    const bool on_main = psx_platform_on_sampled_thread();
    // Both stack members are written for every kind so that the keys stay the same: a hard freeze
    // fills main_stack with one sample, while a fatal dump leaves both arrays empty.
    if (kind == FREEZE_HARD) {
        main_stack_json(k);
        k.put(",\n  \"main_stack_samples\":[]");
    } else {
        k.put("[],\n  \"main_stack_samples\":");
        // These kinds can still have a moving main thread, so eight stacks are taken with a 2 ms
        // pause after each. It is skipped when the dump itself runs on the sampled thread.
        if ((kind == FREEZE_REENTRY_STORM || kind == FREEZE_SLOW_FRAMES || kind == FREEZE_SPIN) && !on_main) {
            k.put("[");
            for (int i = 0; i < 8; ++i) {
                if (i) k.put(",");
                main_stack_json(k);
                psx_platform_sleep_ns(2000000);
            }
            k.put("]");
        } else {
            k.put("[]");
        }
    }
    // The CPU formatter starts directly with its own key, so the separating comma has to come from
    // here.
    k.put("\n,\n");
    const size_t c = hb_format_cpu_scratchpad(k.cpu, sizeof k.cpu);
    k.put(k.cpu, c);
    k.put("\n}\n");
    // The last partial buffer reaches the file only here, so failed must not be read before this
    // call.
    k.flush();
    return k.failed ? 0 : 1;
}

}  // namespace

extern "C" {

int freeze_dump_format_path(char* buf, size_t size, const char* backend, long long epoch, unsigned seq)
{
    if (!buf || size == 0 || !backend) return 0;
    const int n = std::snprintf(buf, size, "psx_freeze_dump_%s_%lld_%u.json", backend, epoch, seq);
    // A truncated name counts as failure, so callers never create a file under a cut path. Backend
    // "psx-runtime", epoch 100 and sequence 3 give psx_freeze_dump_psx-runtime_100_3.json.
    return n > 0 && static_cast<size_t>(n) < size;
}

int freeze_dump_write(uint64_t wall, uint64_t frame, uint64_t cycle, uint64_t reentry_blocks, uint32_t func,
                      uint32_t store_pc, uint32_t i_stat_v, uint32_t i_mask_v, int in_exception, uint64_t checks,
                      uint32_t dispatches, uint64_t exc_entries, uint16_t sio_stat, uint16_t sio_ctrl, int card_active,
                      int mc_max_state, int tx_writes)
{
    const unsigned kind = s_last_wedge_kind;
    int expected = 0;
    if (!s_dump_in_progress.compare_exchange_strong(expected, 1)) return 0;
    // The number is used up even when the file cannot be created, so gaps in the sequence are
    // normal.
    const uint32_t seq = s_dump_sequence.fetch_add(1);
    char path[128];
    int fd = -1;
    if (freeze_dump_format_path(path, sizeof path, s_backend, static_cast<long long>(wall), seq))
        fd = psx_platform_file_create(path);
    if (fd < 0) {
        s_dump_in_progress.exchange(0);
        return 0;
    }
    int ok = write_dump(s_auto_sink, fd, wall, frame, cycle, reentry_blocks, func, store_pc, i_stat_v, i_mask_v,
                        in_exception, checks, dispatches, exc_entries, sio_stat, sio_ctrl, card_active, mc_max_state,
                        tx_writes, kind);
    // A failing close counts as a failed write, and the incomplete file is then removed instead of
    // being left beside the good dumps.
    if (psx_platform_file_close(fd) != 0) ok = 0;
    if (!ok) psx_platform_file_remove(path);
    // Every return after the flag was claimed has to clear it, or all later automatic dumps would
    // be refused.
    s_dump_in_progress.exchange(0);
    return ok;
}

// Opened at start-up so that a crash handler can publish the fatal dump without opening a file.
void freeze_dump_prepare_fatal(void)
{
    // A repeated call keeps the descriptor it already has.
    if (s_fatal_spare_fd < 0) s_fatal_spare_fd = psx_platform_spare_file_open();
}

void freeze_heartbeat_fatal_dump(const char* reason)
{
    (void)reason;  // the run report and the heartbeat file carry it
    // Never cleared, so at most one fatal dump is attempted per process, even if that attempt
    // fails further down.
    if (s_fatal_dumped.exchange(1)) return;
    uint64_t checks = 0, cooldown = 0, entries = 0, reentry = 0;
    uint32_t dispatches = 0;
    int32_t in_exc = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);
    int pending = 0, countdown = 0, card_active = 0;
    uint16_t sio_stat = 0, sio_ctrl = 0;
    sio_get_freeze_diag(&pending, &countdown, &sio_stat, &sio_ctrl, &card_active);
    s_last_wedge_kind = FREEZE_FATAL;
    const int64_t wall = psx_platform_wall_seconds();
    const uint32_t seq = s_dump_sequence.fetch_add(1);
    char path[128];
    if (!freeze_dump_format_path(path, sizeof path, s_backend, static_cast<long long>(wall), seq)) return;
    const bool spare = s_fatal_spare_fd >= 0;
    // With the spare descriptor no file is opened here; path is then only the name under which the
    // finished file gets published.
    const int fd = spare ? s_fatal_spare_fd : psx_platform_file_create(path);
    if (fd < 0) return;
    const int ok = write_dump(s_fatal_sink, fd, static_cast<uint64_t>(wall), s_frame_count, psx_get_cycle_count(), reentry,
                              g_debug_current_func_addr, g_debug_last_store_pc, i_stat, i_mask, in_exc, checks, dispatches,
                              entries, sio_stat, sio_ctrl, card_active, sio_get_mc_max_state(),
                              static_cast<int>(sio_get_tx_writes()), FREEZE_FATAL);
    if (spare) {
        // Published only after a complete write, so a failed fatal dump does not appear under a
        // dump name.
        if (ok) psx_platform_spare_file_publish(fd, path);
    } else {
        psx_platform_file_close(fd);
        if (!ok) psx_platform_file_remove(path);
    }
}

int hb_append_ram_peek(char* buf, int pos, size_t size, unsigned addr, unsigned len)
{
    // An unusable position is handed back unchanged, which lets callers store the result as their
    // new position without checking it.
    if (!buf || pos < 0 || static_cast<size_t>(pos) >= size) return pos;
    Text t{buf, size, static_cast<size_t>(pos)};
    uint32_t n = 0;
    const uint8_t* p = peek_bytes(addr, len, &n);
    // Prints the clipped length n, not the requested one, so len matches the bytes in hex. If this
    // opening does not fit, nothing is appended and the position stays put.
    if (!t.fmt("{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", addr, static_cast<int>(n))) return static_cast<int>(t.pos);
    t.hex(p, n);
    t.put("\"}");
    return static_cast<int>(t.pos);
}

size_t hb_format_cpu_scratchpad(char* buf, size_t size)
{
    // A buffer too small to be useful gets an empty string, and a zero-sized one is not touched at
    // all.
    if (size < 64) {
        if (size) buf[0] = 0;
        return 0;
    }
    Text t{buf, size, 0};
    buf[0] = 0;
    const CPUState* c = debug_cpu_ptr;
    const uint32_t sr = c ? c->cop0[PSX_COP0_SR] : 0;
    // Without a CPU every register prints as zero and the keys stay the same. The iec and im2
    // members are bits 0 and 10 of sr, so 0x00000401 sets both.
    t.fmt("  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
          "\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
          c ? c->pc : 0, c ? c->hi : 0, c ? c->lo : 0, sr, c ? c->cop0[PSX_COP0_CAUSE] : 0, c ? c->cop0[PSX_COP0_EPC] : 0,
          sr & 1u, (sr >> 10) & 1u);
    for (int i = 0; i < 32; ++i) t.fmt("%s\"0x%08X\"", i ? "," : "", c ? c->gpr[i] : 0u);
    t.put("]},\n  \"scratchpad\":\"");
    uint32_t n = 0;
    const uint8_t* sp = peek_bytes(0x1F800000u, 1024, &n);
    t.hex(sp, n);
    t.put("\",\n  \"ram_peeks\":{\"ra\":");
    uint32_t ra, s0, jal;
    peek_starts(&ra, &s0, &jal);
    // The peek builds its own Text over the same buffer, so its end has to be copied back into
    // t.pos; otherwise the next put would overwrite the peek.
    t.pos = static_cast<size_t>(hb_append_ram_peek(buf, static_cast<int>(t.pos), size, ra, 64));
    t.put(",\"s0\":");
    t.pos = static_cast<size_t>(hb_append_ram_peek(buf, static_cast<int>(t.pos), size, s0, 48));
    t.put(",\"jal_target\":");
    // A jal of 0 means no target was found. Since address 0 lies in RAM, the length is forced to 0
    // too, so that unrelated bytes are not shown as the target.
    t.pos = static_cast<size_t>(hb_append_ram_peek(buf, static_cast<int>(t.pos), size, jal, jal ? 64 : 0));
    t.put(",\"overlay_80165000\":");
    t.pos = static_cast<size_t>(hb_append_ram_peek(buf, static_cast<int>(t.pos), size, 0x80165000u, 64));
    t.put("}");
    return t.pos;
}

}  // extern "C"
