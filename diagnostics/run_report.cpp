// The run report psx_last_run_report.json: built in static buffers, read without locks, written
// with write(2) (into the descriptor opened at start-up when there is one) twice: once before the
// walk over the native stack and once after it.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/cpu/interp_slice.h"
#include "core/bus/memory.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/diag_internal.h"
#include "diagnostics/fatal.h"
#include "diagnostics/rings.h"
#include "host/frontend/frontend.h"
#include "overlay/overlay.h"
#include "platform/crash_signals.h"
#include "platform/file_open.h"
#include "state/state.h"

#ifndef PSX_BUILD_TEXT
// A build that defines this text itself keeps its own value; otherwise this one ends up in the
// report's build member.
#define PSX_BUILD_TEXT "dev-0-g0000000"
#endif

namespace {

// The report text lives in static storage because a dump may follow a stack overflow or a heap
// failure, when neither a large local array nor malloc can be counted on.
constexpr size_t kReportSize = 8u * 1024u * 1024u;
constexpr const char* kReportName = "psx_last_run_report.json";
char s_report[kReportSize];
// Scratch space for the optional sections. Each producer fills its own buffer, and the dump copies
// the text over only when the returned length shows that it fitted.
char s_re954[8192];
char s_stack_profile[24576];
char s_xprobe[1048576];
char s_ce_profile[49152];
// A negative value means no descriptor is held. Once opened, it stays open and both writes of a
// dump go through it.
int s_report_fd = -1;

// Adjacent literals are joined at compile time, so nothing has to be formatted during a dump. The
// date and time are those of compiling this source, not of linking the program.
const char kBuild[] = PSX_BUILD_TEXT " (" __DATE__ " " __TIME__ ")";

// Returns 1 on success and 0 on failure, the reverse of the platform calls it wraps, which report
// success as 0.
int write_report(const char* data, size_t n)
{
    if (s_report_fd >= 0) return psx_platform_report_replace(s_report_fd, data, n) == 0;
    const int fd = psx_platform_report_open(kReportName);
    if (fd < 0) return 0;
    const int ok = psx_platform_file_write(fd, data, n) == 0;
    // The close stands first in the expression so that the descriptor is released even after a
    // failed write. A close that fails also turns the result into 0.
    return psx_platform_file_close(fd) == 0 && ok;
}

// Appends one object member. The caller passes the separator, empty for the first member, and len
// gives the byte count that peek_bytes handed back in n, not the count asked for.
void peek(diag::Text& t, const char* sep, const char* name, uint32_t addr, uint32_t want)
{
    uint32_t n = 0;
    const uint8_t* p = diag::peek_bytes(addr, want, &n);
    if (!t.fmt("%s\"%s\":{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", sep, name, addr, static_cast<int>(n))) return;
    t.hex(p, n);
    t.put("\"}");
}

// Raw reads of stack words and code bytes: outside any object, so the address sanitizer must
// not instrument them.
__attribute__((no_sanitize("address"), noinline)) uintptr_t load_word(uintptr_t a)
{
    // Nothing is checked here: both callers round the address down to a multiple of 8 and ask
    // psx_platform_readable beforehand. Staying out of line keeps the read inside a function that
    // carries the attribute.
    return *reinterpret_cast<const uintptr_t*>(a);
}

// Tells whether the bytes just before x look like an x86 call, which makes x a plausible return
// address. A five-byte E8 call at 0x401000 pushes 0x401005, and b[-5] then finds the E8. This is a
// pattern test, so an unrelated word can match by chance. Bytes as far back as x - 6 are read.
__attribute__((no_sanitize("address"))) bool call_before(uintptr_t x)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(x);
    return b[-5] == 0xE8 || (b[-3] == 0xFF && ((b[-2] & 0xF8) == 0x10 || (b[-2] & 0xF8) == 0xD0)) ||
           (b[-5] == 0x15 && b[-6] == 0xFF) || (b[-4] == 0xFF && (b[-3] & 0xF8) == 0x50);
}

// Walks raw stack words upward instead of unwinding, so it needs no frame pointers or unwind
// tables. Return addresses left over from finished calls can be listed too, so the frames are
// candidates and not a proven call chain.
void native_stack(diag::Text& t, const PsxFaultInfo* fault)
{
    uintptr_t base = 0, lo = 0, hi = 0;
    // Bounds that stay zero print as zero and also switch off the walk below, which leaves an
    // empty but well-formed frames array.
    psx_platform_main_text(&base, &lo, &hi);
    t.fmt("  \"native_stack\": {\n    \"module_base\": \"0x%llX\",\n    \"text_lo_rva\": \"0x%llX\",\n"
          "    \"text_hi_rva\": \"0x%llX\",\n",
          static_cast<unsigned long long>(base), static_cast<unsigned long long>(lo ? lo - base : 0),
          static_cast<unsigned long long>(hi ? hi - base : 0));
    // The address of this local gives a starting point near the current stack pointer when there
    // is no fault record to take one from.
    volatile uintptr_t marker = 0;
    uintptr_t start = fault ? fault->sp : reinterpret_cast<uintptr_t>(&marker);
    start &= ~static_cast<uintptr_t>(7);
    uintptr_t stack_base = 0, stack_limit = 0;
    // With a fault, the current stack's bounds are not consulted, because a signal handler may run
    // on a different stack from the one that faulted. A fault without a stack_base leaves the
    // bound at zero, and the walk then ends at an unreadable page or at the count limit.
    if (fault && fault->stack_base)
        stack_base = fault->stack_base;
    else if (!fault)
        psx_platform_current_stack(&stack_base, &stack_limit);
    struct Run {
        uint32_t rva;
        uint32_t n;
    };
    // Slots below hist are the valid ones. hist restarts at zero and a new slot has both values
    // assigned, so leftovers from an earlier dump do not show.
    static uint32_t hist_rva[24], hist_n[24];
    int hist = 0, total = 0, runs = 0;
    uint32_t run_rva = 0;
    int run_n = 0;
    t.put("    \"frames\": [");
    if (start && lo && hi) {
        uintptr_t page_checked = 0;
        // The limit counts accepted words, not words visited.
        for (uintptr_t a = start; total < 300000; a += 8) {
            // The bound counts only when start lies below it; otherwise the page check alone ends
            // the walk. With a base of 0x7000 the last word read is at 0x6FF8, as the next one
            // would cross the base.
            if (stack_base && start < stack_base && a + 8 > stack_base) break;
            const uintptr_t page = a & ~static_cast<uintptr_t>(4095);
            // Readability is asked once per 4096-byte page, which covers up to 512 words. Reaching
            // an unmapped page ends the walk instead of faulting again inside the report.
            if (page != page_checked) {
                if (!psx_platform_readable(page) || !psx_platform_readable(a)) break;
                page_checked = page;
            }
            const uintptr_t x = load_word(a);
            // The margin of seven keeps the bytes that call_before looks at, back to x - 6, inside
            // the text range.
            if (x < lo + 7 || x >= hi || !call_before(x)) continue;
            ++total;
            const uint32_t rva = static_cast<uint32_t>(x - base);
            // Consecutive equal addresses are folded into one entry, so A A A B is listed as A
            // with n 3 and B with n 1, which keeps deep recursion short. After 256 runs no more
            // are listed, but their words still count in the total and the histogram.
            if (run_n && rva != run_rva) {
                if (runs < 256) t.fmt("%s{\"rva\":\"0x%X\",\"n\":%d}", runs ? "," : "", run_rva, run_n), ++runs;
                run_n = 0;
            }
            run_rva = rva;
            ++run_n;
            int h = 0;
            while (h < hist && hist_rva[h] != rva) ++h;
            // The first 24 distinct addresses get a slot. One first met after that is not counted
            // here, though total_frames includes it.
            if (h < hist)
                ++hist_n[h];
            else if (hist < 24)
                hist_rva[hist] = rva, hist_n[hist++] = 1;
        }
        // The loop writes a run when the address changes, so the last run is still pending here
        // and would otherwise be lost.
        if (run_n && runs < 256) t.fmt("%s{\"rva\":\"0x%X\",\"n\":%d}", runs ? "," : "", run_rva, run_n), ++runs;
    }
    t.fmt("],\n    \"total_frames\": %d,\n    \"runs_emitted\": %d,\n    \"histogram\": [", total, runs);
    for (int h = 0; h < hist; ++h) t.fmt("%s{\"rva\":\"0x%X\",\"n\":%u}", h ? "," : "", hist_rva[h], hist_n[h]);
    t.put("]\n  },\n");
}

// Prints the fault record, then lists stack words that point into a loaded module. Unlike
// native_stack it accepts addresses outside the main program's text and does not look for a
// preceding call.
void fault_block(diag::Text& t, const PsxFaultInfo* f)
{
    static char mod_esc[520], base_esc[520];
    const char* path = "?";
    uintptr_t mbase = 0;
    // Both values are reset together: a zero mbase is what makes module_offset print as zero below
    // instead of as the raw pc.
    if (!psx_platform_module_of(f->pc, &path, &mbase)) path = "?", mbase = 0;
    diag::escape(mod_esc, sizeof mod_esc, path, false);
    // Access faults (SIGSEGV, SIGBUS) carry the access kind and address; other faults do not.
    const bool av = f->sig == 11 || f->sig == 7;
    const char* access = !av ? "?" : f->access == 0 ? "read" : f->access == 1 ? "write" : "execute";
    // The code member holds the signal number in hex, so signal 11 prints as 0x0000000B.
    t.fmt("  \"seh\": {\n    \"code\": \"0x%08lX\",\n    \"address\": \"%p\",\n    \"access\": \"%s\",\n"
          "    \"fault_addr\": \"0x%llX\",\n    \"rip\": \"0x%llX\",\n    \"rsp\": \"0x%llX\",\n"
          "    \"stack_base\": \"0x%llX\",\n    \"stack_limit\": \"0x%llX\",\n    \"thread_id\": %lu,\n"
          "    \"registers\": {\"rax\":\"0x%llX\",\"rcx\":\"0x%llX\",\"rdx\":\"0x%llX\",\"r8\":\"0x%llX\",\"r9\":\"0x%llX\"},\n"
          "    \"module\": \"%s\",\n    \"module_base\": \"0x%llX\",\n    \"module_offset\": \"0x%llX\",\n"
          "    \"stack_scan\": [",
          static_cast<unsigned long>(f->sig), reinterpret_cast<void*>(f->pc), access,
          static_cast<unsigned long long>(av ? f->fault_addr : 0), static_cast<unsigned long long>(f->pc),
          static_cast<unsigned long long>(f->sp), static_cast<unsigned long long>(f->stack_base),
          static_cast<unsigned long long>(f->stack_limit), f->thread_id, static_cast<unsigned long long>(f->rax),
          static_cast<unsigned long long>(f->rcx), static_cast<unsigned long long>(f->rdx),
          static_cast<unsigned long long>(f->r8), static_cast<unsigned long long>(f->r9), mod_esc,
          static_cast<unsigned long long>(mbase), static_cast<unsigned long long>(mbase ? f->pc - mbase : 0));
    int entries = 0;
    uintptr_t a = f->sp & ~static_cast<uintptr_t>(7);
    // At most 512 words, the 4 KiB from the stack pointer up, are looked at and at most 24 are
    // listed. Testing a ends the loop should the address wrap round to zero.
    for (int i = 0; i < 512 && entries < 24 && a; ++i, a += 8) {
        if (!psx_platform_readable(a)) break;
        const uintptr_t x = load_word(a);
        const char* mp = nullptr;
        uintptr_t mb = 0;
        // Small values are turned away first, which spares a module lookup for the counters and
        // flags found on a stack.
        if (x < 0x10000 || !psx_platform_module_of(x, &mp, &mb)) continue;
        const char* slash = std::strrchr(mp, '/');
        diag::escape(base_esc, sizeof base_esc, slash ? slash + 1 : mp, false);
        t.fmt("%s\n      {\"module\": \"%s\", \"offset\": \"0x%llX\"}", entries ? "," : "", base_esc,
              static_cast<unsigned long long>(x - mb));
        ++entries;
    }
    t.put("\n    ]\n  },\n");
}

}  // namespace

// Does nothing once a descriptor is held. After a failure the descriptor stays negative, and
// write_report then tries to open the file by name for each write.
extern "C" void psx_crash_trace_open_report_file(void)
{
    if (s_report_fd >= 0) return;
    s_report_fd = psx_platform_report_open(kReportName);
    if (s_report_fd < 0)
        if (const char* kind = psx_endless_file_kind(kReportName))
            std::fprintf(stderr, "psxvarnok: %s is %s, not a regular file; no run report is written\n", kReportName,
                         kind);
}

// Sections are appended to one buffer in statement order, and each one before the last ends with
// the comma that the next needs. A new section has to keep to that. The return value is that of
// the final write; the result of the first is dropped.
extern "C" int psx_crash_trace_dump(const char* reason, const PsxFaultInfo* fault)
{
    diag::Text t{s_report, kReportSize, 0};
    s_report[0] = 0;
    char stamp[64], reason_esc[384], degraded_esc[640];
    diag::utc_stamp(stamp, sizeof stamp, psx_platform_wall_seconds());
    const char* degraded = autocompile_degraded_reason();
    diag::escape(degraded_esc, sizeof degraded_esc, degraded, true);
    diag::escape(reason_esc, sizeof reason_esc, reason, false);
    const PsxDirtyUnsupported& u = g_dirty_ram_unsupported_last;
    t.fmt("{\n  \"reason\": \"%s\",\n  \"exit_origin\": \"%s\",\n  \"autocompile_degraded\": %d,\n"
          "  \"autocompile_degraded_reason\": \"%s\",\n  \"build\": \"%s\",\n  \"timestamp\": \"%s\",\n"
          "  \"frame\": %llu,\n  \"dispatch_depth\": %d,\n  \"last_func_addr\": \"0x%08X\",\n"
          "  \"last_store_pc\": \"0x%08X\",\n  \"interp_unsupported\": {\n    \"midblock_count\": %llu,\n"
          "    \"pc\": \"0x%08X\",\n    \"insn\": \"0x%08X\",\n    \"reason\": \"%s\",\n    \"block_entry\": \"0x%08X\",\n"
          "    \"entry_ra\": \"0x%08X\",\n    \"entry_sp\": \"0x%08X\",\n    \"insns_into_block\": %u\n  },\n",
          reason_esc[0] ? reason_esc : "(unknown)", psx_crash_trace_exit_origin(), degraded ? 1 : 0, degraded_esc,
          kBuild, stamp, static_cast<unsigned long long>(s_frame_count), g_psx_dispatch_depth,
          g_debug_current_func_addr, g_debug_last_store_pc,
          static_cast<unsigned long long>(g_dirty_ram_unsupported_midblock), u.pc, u.word,
          u.reason ? u.reason : "(none)", u.entry_pc, u.ra, u.sp, static_cast<unsigned>(u.insns_run));
    if (fault) fault_block(t, fault);

    const CPUState* c = debug_cpu_ptr;
    if (c) {
        // Bit 0 of SR is the current interrupt enable and bit 10 the mask of the hardware
        // interrupt line, so an SR of 0x00000401 prints iec 1 and im2 1.
        const uint32_t sr = c->cop0[PSX_COP0_SR];
        t.fmt("  \"cpu\": {\n    \"pc\": \"0x%08X\",\n    \"hi\": \"0x%08X\",\n    \"lo\": \"0x%08X\",\n"
              "    \"sr\": \"0x%08X\",\n    \"cause\": \"0x%08X\",\n    \"epc\": \"0x%08X\",\n    \"iec\": %u,\n"
              "    \"im2\": %u,\n    \"gpr\": [",
              c->pc, c->hi, c->lo, sr, c->cop0[PSX_COP0_CAUSE], c->cop0[PSX_COP0_EPC], sr & 1u, (sr >> 10) & 1u);
        for (int i = 0; i < 32; ++i) t.fmt("%s\"0x%08X\"", i ? "," : "", c->gpr[i]);
        t.put("]\n  },\n");
    } else {
        t.put("  \"cpu\": null,\n");
    }

    uint32_t ra0, s00, jal;
    diag::peek_starts(&ra0, &s00, &jal);
    t.put("  \"ram_peeks\": {");
    peek(t, "", "ra", ra0, 64);
    peek(t, ",", "s0", s00, 48);
    // A zero address means there is no jump target to show. The member is still written, with
    // length 0, so that a reader finds the same keys in either case.
    if (jal)
        peek(t, ",", "jal_target", jal, 64);
    else
        t.put(",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    peek(t, ",", "overlay_80165000", 0x80165000u, 64);
    // These 1024 bytes are the whole of the console's scratchpad memory.
    peek(t, ",", "scratchpad", 0x1F800000u, 1024);
    t.put("},\n");

    // The loader's counters as they stand; the cache folder and game id are not wanted here.
    int ov_active = 0, ov_valid = 0, ov_checked = 0, ov_found = 0;
    uint32_t ov_crc = 0;
    overlay_loader_get_status(&ov_active, &ov_valid, &ov_checked, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &ov_crc,
                              &ov_found);
    uint64_t ov_loads = 0, ov_inval = 0, ov_native = 0, ov_interp = 0, ov_stale = 0, ov_reval = 0;
    overlay_loader_get_counters(&ov_loads, &ov_inval, nullptr, &ov_native, &ov_interp, &ov_stale, nullptr, nullptr,
                                nullptr, nullptr, &ov_reval);
    const int frozen = overlay_loader_load_frozen() ? 1 : 0;
    const int resim = psx_netplay_is_resimulating() ? 1 : 0;
    // Loads count as allowed when the loader is not frozen and netplay is not resimulating. The
    // loads, invalidations and revalidations counters are cut to 32 bits here, while the dispatch
    // counters keep 64.
    t.fmt("  \"overlay_loader\": {\n    \"inprogress\": \"0x%08X\",\n    \"load_freeze\": %d,\n    \"resimulating\": %d,\n"
          "    \"loads_allowed\": %d,\n    \"active\": %d,\n    \"valid_count\": %d,\n    \"registered\": %d,\n"
          "    \"regions_checked\": %d,\n    \"last_crc\": \"0x%08X\",\n    \"last_file_found\": %d,\n    \"loads\": %u,\n"
          "    \"invalidations\": %u,\n    \"revalidations\": %u,\n    \"stale_blocked\": %llu,\n    \"disp_native\": %llu,\n"
          "    \"disp_interp\": %llu\n  },\n",
          overlay_loader_get_inprogress(), frozen, resim, !frozen && !resim ? 1 : 0, ov_active ? 1 : 0, ov_valid,
          overlay_loader_registered_count(), ov_checked, ov_crc, ov_found, static_cast<unsigned>(ov_loads),
          static_cast<unsigned>(ov_inval), static_cast<unsigned>(ov_reval), static_cast<unsigned long long>(ov_stale),
          static_cast<unsigned long long>(ov_native), static_cast<unsigned long long>(ov_interp));

    // The functions the dispatcher entered last, oldest first.
    {
        // The running total is read once so that count and the ring positions agree. With a total
        // of 70 the count is 64 and the slots visited run 6 to 63 and then 0 to 5; the mask does
        // the wrapping.
        const uint32_t total = g_psx_recent_fn_i;
        const int count = total < 64u ? static_cast<int>(total) : 64;
        t.fmt("  \"recursion_func\": \"0x%08X\",\n  \"recent_fn\": {\"total\": %u, \"count\": %d, \"addrs\": [",
              g_psx_recursion_func, total, count);
        for (int k = 0; k < count; ++k)
            t.fmt("%s\"0x%08X\"", k ? ", " : "", g_psx_recent_fn[(total - static_cast<uint32_t>(count) + static_cast<uint32_t>(k)) & 63u]);
        t.put("]},\n");
    }

    // This text is appended bare, so it has to bring its own key and trailing comma, unlike the
    // three sections below. A length that reaches the buffer size means cut text, which would
    // break the JSON, so the section is left out whole.
    const int re = dirty_ram_re954_json(s_re954, sizeof s_re954);
    if (re > 0 && re < static_cast<int>(sizeof s_re954)) t.put(s_re954);
    const int sp = stack_profile_json(s_stack_profile, sizeof s_stack_profile);
    if (sp > 0 && sp < static_cast<int>(sizeof s_stack_profile)) {
        t.put("  \"stack_profile\": ");
        t.put(s_stack_profile);
        t.put(",\n");
    }
    const int xp = dirty_ram_xprobe_json(s_xprobe, sizeof s_xprobe);
    if (xp > 0 && xp < static_cast<int>(sizeof s_xprobe)) {
        t.put("  \"xprobe\": ");
        t.put(s_xprobe);
        t.put(",\n");
    }
    const int ce = ce_profile_json(s_ce_profile, sizeof s_ce_profile);
    if (ce > 0 && ce < static_cast<int>(sizeof s_ce_profile)) {
        t.put("  \"ce_profile\": ");
        t.put(s_ce_profile);
        t.put(",\n");
    }

    // First write: complete with a null native stack, so a fault in the walk leaves a valid file.
    const size_t before = t.pos;
    {
        // The copy has its own position but shares the buffer, so closing the document through it
        // leaves t where it was.
        diag::Text tail = t;
        tail.put("  \"native_stack\": null\n}\n");
        write_report(s_report, tail.pos);
        // The terminator goes back to the old end, and what follows overwrites the temporary
        // ending. Without this the buffer would still read as the closed document.
        t.buf[before] = 0;
    }

    native_stack(t, fault);

    const uint64_t dtotal = crash_trace_dispatch_seq_get();
    int dcount = static_cast<int>(dtotal < 256 ? dtotal : 256);
    t.fmt("  \"dispatch_tail\": {\"total\": %llu, \"count\": %d, \"addrs\": [", static_cast<unsigned long long>(dtotal), dcount);
    // The ring is indexed by the low 16 bits of the sequence number. With a total of 70000 the
    // oldest of the 256 entries is number 69744, found in slot 4208.
    for (int i = 0; i < dcount; ++i)
        t.fmt("%s\"0x%08X\"", i ? "," : "", crash_trace_dispatch_ring_get(static_cast<uint32_t>((dtotal - dcount + i) & 0xFFFF)));
    t.put("]},\n");

    const uint64_t utotal = crash_trace_unknown_seq_get();
    const int ucount = static_cast<int>(utotal < 50 ? utotal : 50);
    t.fmt("  \"unknown_dispatch_tail\": {\"total\": %llu, \"count\": %d, \"entries\": [", static_cast<unsigned long long>(utotal), ucount);
    for (int i = 0; i < ucount; ++i) {
        // Records are fetched by absolute sequence number, oldest first, so no ring arithmetic is
        // needed here.
        const UnknownDispatchRecord r = crash_trace_unknown_get(utotal - static_cast<uint64_t>(ucount) + static_cast<uint64_t>(i));
        t.fmt("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
              i ? "," : "", static_cast<unsigned long long>(r.seq), r.target, r.key, r.ra, r.a0, r.a1, r.frame);
    }
    t.put("]},\n");
    // The dirty-block log keeps its latest entry (recorded while the debug server is active).
    PsxDirtyBlockRecord blk{};
    // The call returns the running total and fills in one record, so count is 0 or 1 however large
    // the total is.
    const uint64_t btotal = dirty_ram_block_log(&blk);
    t.fmt("  \"dirty_block_tail\": {\"total\": %llu, \"count\": %d, \"entries\": [", static_cast<unsigned long long>(btotal),
          btotal ? 1 : 0);
    if (btotal)
        t.fmt("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
              "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
              static_cast<unsigned long long>(blk.seq), blk.target, blk.ra, blk.a0, blk.a1, blk.a2, blk.a3, blk.t0, blk.t1,
              blk.t2, blk.sp, blk.frame);
    t.put("]}\n}\n");
    // Replaces the shorter document from the first write with the complete one.
    return write_report(s_report, t.pos);
}
