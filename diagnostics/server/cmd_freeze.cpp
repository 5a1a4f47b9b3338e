// Freeze check and the guest context rings the core keeps (stores to the interrupt status word,
// interrupt entry and exit context, stack-pointer domain switches, dispatch targets).
#include <cinttypes>
#include <cstdio>

#include "core/bus/memory.h"
#include "core/cpu/interp.h"
#include "core/cpu/interp_slice.h"
#include "core/cpu/traps.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/exec/fntrace.h"
#include "core/sched/exceptions.h"
#include "core/sched/interrupts.h"
#include "core/timing/cycles.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "diagnostics/rings.h"
#include "diagnostics/server/debug_server.h"
#include "host/frontend/frontend.h"

namespace dbgsrv {

namespace {
// The core never arms an asynchronous exception-return resume (it only clears the resume pc), so
// it keeps no count of arming; the member reads that count as 0.
constexpr uint64_t kAsyncRfeSets = 0;
// Bounds a count or window taken from a request before anything is computed from it.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Oldest-first window of the newest n entries of a ring with running total t.
uint64_t window_start(uint64_t t, uint64_t want, uint64_t size)
{
    // The result never passes t, so the subtraction can't wrap. With t = 100, want = 32 and size =
    // 64 the window starts at 68; with want = 500 it starts at 36; with t = 10 it starts at 0. A
    // total of zero gives an empty window.
    uint64_t n = want < t ? want : t;
    if (n > size) n = size;
    return t - n;
}
}  // namespace

// Collects counters from the exception code, the serial port, the interpreter and the dispatcher
// into one flat reply. Values are matched to members by position alone, so a new member needs its
// conversion in the format and its argument at the same place in the list. Several members are
// fixed text, among them paused, step_count, run_to and the recent_func pair.
void handle_freeze_check(int id, const char* req)
{
    // The window is bounded and echoed back; hist is an empty list whatever its value.
    const int window = clamp(json_get_int(req, "window", 256), 1, 65536);
    uint64_t checks = 0, cooldown = 0, entries = 0, reentry = 0;
    uint32_t dispatches = 0;
    int32_t in_exc = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);
    int pending = 0, countdown = 0, card_active = 0;
    uint16_t sstat = 0, sctrl = 0;
    sio_get_freeze_diag(&pending, &countdown, &sstat, &sctrl, &card_active);
    // The getter hands out the ring and its index as well as the total, but this reply uses the
    // total alone.
    const SioIrqRecord* irq_ring = nullptr;
    uint32_t irq_index = 0;
    const uint32_t sio_irq_total = sio_get_irq_ring(&irq_ring, &irq_index);
    // A fixed buffer is used here instead of a ReplyText, so this command has no out-of-memory
    // answer. The text has a fixed set of members and does not grow with any ring.
    char b[8192];
    // The 64-bit values need the PRIu64 macros, because the length modifier for uint64_t differs
    // between platforms.
    int n = std::snprintf(
        b, sizeof b,
        "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%" PRIu64
        ",\"dispatch_count\":%u,\"in_exception\":%d,\"post_exception_cooldown\":%d,\"exception_entries\":%" PRIu64
        ",\"exception_reentry_blocks\":%" PRIu64 ",\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\","
        "\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
        "\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%" PRIu64
        ",\"async_rfe_fire\":%" PRIu64 ",\"reach_dirty\":%" PRIu64 ",\"reach_traps\":%" PRIu64
        ",\"reach_async\":\"0x%08X\",\"dirty_ram_blocks\":%" PRIu64 ",\"dirty_ram_insns\":%" PRIu64
        ",\"dirty_ram_aborts\":%" PRIu64 ",\"dirty_ram_guard_yields\":%" PRIu64 ",\"slice_fired\":%" PRIu64
        ",\"slice_irq_taken\":%" PRIu64 ",\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\","
        "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\","
        "\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,\"fn_entry_total\":0,"
        "\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,\"mc_read_done\":%d,"
        "\"tx_writes\":%d,\"psx_cycle_count\":%" PRIu64 ",\"frame_count\":%" PRIu64
        ",\"paused\":0,\"step_count\":0,\"run_to\":0,\"client_connected\":0,\"window\":%d,"
        "\"recent_func_min\":\"0x00000000\",\"recent_func_max\":\"0x00000000\",\"recent_total\":0,"
        "\"pczero_count\":%" PRIu64 ",\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,"
        "\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%" PRIu64
        ",\"nestgate_rfepend\":%" PRIu64 ",\"nestgate_escreason\":%" PRIu64 ",\"nestgate_iec\":%" PRIu64 ",\"hist\":[]}",
        id, g_debug_current_func_addr, g_debug_last_store_pc, checks, dispatches, in_exc, static_cast<int>(cooldown), entries,
        reentry, pending, countdown, sstat, sctrl, card_active, i_stat, i_mask, g_async_rfe_resume_pc,
        g_dirty_safe_resume_pc, kAsyncRfeSets, g_async_rfe_fire_count, g_sentinel_reach_dirty,
        g_sentinel_reach_traps, g_sentinel_reach_async, g_dirty_ram_blocks_run, g_dirty_ram_insns_run, g_dirty_ram_aborts,
        g_dirty_ram_guard_yields, g_slice_fired, g_slice_irq_taken, g_slice_last_block, g_slice_last_first_pc,
        g_slice_last_first_insn, g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr,
        g_slice_entry_deliverable, sio_irq_total, sio_get_seq(), static_cast<int>(sio_get_mc_max_state()),
        static_cast<int>(sio_get_mc_abort_count()), static_cast<int>(sio_get_mc_read_done()),
        static_cast<int>(sio_get_tx_writes()), psx_get_cycle_count(), s_frame_count, window, g_pczero_count,
        g_pczero_first.address, g_pczero_first.ra, g_pczero_first.in_exception, g_pczero_first.async_rfe_pc,
        g_pczero_first.safe_resume_pc, g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec);
    if (n < 0) n = 0;
    debug_server_send_line(b);
}

// Lists up to 32 of the newest stores, oldest first. The request's members are not read, so the
// window can't be changed by the client.
void handle_d44_ring(int id, const char*)
{
    // The counter is copied once, so the window, the loop end and the reported total describe the
    // same moment.
    const uint64_t t = g_d44_seq;
    ReplyText r(8192);
    if (!r.ok()) return send_error(id, "oom");
    r.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"entries\":[", id, t);
    bool first = true;
    // Entries stop being added at 7936, which keeps 256 of the 8192 bytes free. One entry is at
    // most 202 characters, so the last one and the closing brackets still fit.
    for (uint64_t s = window_start(t, 32, PSX_D44_RING_SIZE); s < t && r.pos < 7936; ++s) {
        const PsxD44Record& e = g_d44_ring[s % PSX_D44_RING_SIZE];
        // The depth and channel are cast to signed before printing, so a stored 0xFFFFFFFF appears
        // as -1.
        r.fmt("%s{\"seq\":%" PRIu64 ",\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\","
              "\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
              first ? "" : ",", e.seq, e.frame, e.old_value, e.new_value, e.store_pc, static_cast<int32_t>(e.dma_depth),
              static_cast<int32_t>(e.dma_channel), e.dma_addr, e.dma_bcr);
        first = false;
    }
    r.put("]}");
    r.send();
}

// The window is the newest count records, and the frame bounds are applied inside it. A request
// for an older frame can thus list nothing even though the ring still holds that frame; a larger
// count reaches further back.
void handle_irqctx_ring(int id, const char* req)
{
    const int32_t lo = json_get_int(req, "frame_lo", -1), hi = json_get_int(req, "frame_hi", -1);
    const int count = clamp(json_get_int(req, "count", 128), 1, 4096);
    const uint64_t t = g_irqctx_seq;
    const uint64_t start = window_start(t, static_cast<uint64_t>(count), PSX_IRQCTX_RING_SIZE);
    // Counts 410 bytes per record in the window. It is the limit at which a new entry may still
    // begin, and an empty window gives 0, in which case the loop has nothing to visit anyway.
    const size_t budget = 410u * (t - start);
    ReplyText r(budget + 512);
    if (!r.ok()) return send_error(id, "oom");
    r.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"entries\":[", id, t);
    int emitted = 0;
    for (uint64_t s = start; s < t && r.pos < budget; ++s) {
        const PsxIrqCtxRecord& e = g_irqctx_ring[s % PSX_IRQCTX_RING_SIZE];
        const int32_t f = static_cast<int32_t>(e.frame);
        // The frame bounds are inclusive, and a negative bound is not applied.
        if ((lo >= 0 && f < lo) || (hi >= 0 && f > hi)) continue;
        // Several members are named differently from the fields behind them: d44 is probe_word,
        // take_pc is resume_candidate, exit_reason is escape_reason, redirects is restore_escapes,
        // entry_sp is sp_at_delivery and pump_site is snapshot_site. Keep the two lists in step
        // when changing either.
        r.fmt("%s{\"seq\":%" PRIu64 ",\"cycle\":%" PRIu64 ",\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
              "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
              "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
              "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
              "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u}",
              emitted ? "," : "", e.seq, e.cycle, e.frame, e.vblank_pending, e.probe_word, e.cdrom_dma_active,
              static_cast<int32_t>(e.dma_exec_depth), e.sr, e.i_stat, e.i_mask, e.resume_candidate, e.epc, e.exit_pc,
              e.escape_reason, e.same_thread, e.restored, e.v0_exit, e.v0_saved, e.v1_exit, e.v1_saved, e.ra_exit,
              e.ra_saved, e.restore_escapes, e.sp_at_delivery, e.snapshot_site);
        ++emitted;
    }
    // Since the filter and the byte limit can both shorten the list, the number written is
    // reported separately from the total.
    r.fmt("],\"emitted\":%d}", emitted);
    r.send();
}

// Lists the newest stack-pointer switches, oldest first, with the stack pointer before and after
// each.
void handle_sp_ring(int id, const char* req)
{
    int count = json_get_int(req, "count", 64);
    // Needed before the cast to unsigned below, where -1 would become a huge request. No upper
    // bound is applied here because window_start limits the window to the ring size.
    if (count < 1) count = 1;
    const uint64_t t = g_spdom_seq;
    const uint64_t start = window_start(t, static_cast<uint64_t>(count), FNTRACE_SPDOM_SIZE);
    // An entry is at most 181 characters, so 200 per record leaves slack that also absorbs the
    // opening text. The additional 256 bytes hold the closing brackets.
    const size_t budget = 200u * (t - start);
    ReplyText r(budget + 256);
    if (!r.ok()) return send_error(id, "oom");
    r.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"entries\":[", id, t);
    bool first = true;
    for (uint64_t s = start; s < t && r.pos < budget; ++s) {
        const FntraceSpdomRecord& e = g_spdom_ring[s % FNTRACE_SPDOM_SIZE];
        r.fmt("%s{\"seq\":%" PRIu64 ",\"cycle\":%" PRIu64 ",\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
              "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
              first ? "" : ",", e.seq, e.cycle, e.frame, e.prev_sp, e.new_sp, e.pc, e.ra, e.thread);
        first = false;
    }
    r.put("]}");
    r.send();
}

// Works like the stack-pointer ring but for dispatch targets, with smaller records and therefore a
// smaller allowance per entry.
void handle_disp_ring(int id, const char* req)
{
    int count = json_get_int(req, "count", 64);
    if (count < 1) count = 1;
    const uint64_t t = g_disp_tail_seq;
    const uint64_t start = window_start(t, static_cast<uint64_t>(count), FNTRACE_TAIL_SIZE);
    // At most 116 characters go into one entry, so 130 per record is enough. The 56 added here
    // help cover the opening text, and the reply is 200 bytes larger than this limit so that an
    // entry begun just below it can finish.
    const size_t budget = 130u * (t - start) + 56;
    ReplyText r(130u * (t - start) + 256);
    if (!r.ok()) return send_error(id, "oom");
    r.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"entries\":[", id, t);
    bool first = true;
    for (uint64_t s = start; s < t && r.pos < budget; ++s) {
        const FntraceTailRecord& e = g_disp_tail[s % FNTRACE_TAIL_SIZE];
        // The sequence number printed is the loop's own s, while the other rings in this file
        // print the one stored in the record.
        r.fmt("%s{\"seq\":%" PRIu64 ",\"cycle\":%" PRIu64 ",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
              first ? "" : ",", s, e.cycle, e.pc, e.ra, e.sp);
        first = false;
    }
    r.put("]}");
    r.send();
}

}  // namespace dbgsrv
