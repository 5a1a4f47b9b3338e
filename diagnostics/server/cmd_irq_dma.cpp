// Interrupt, timer, event-timing and DMA commands.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "cdrom/cdrom.h"
#include "core/timing/cycles.h"
#include "core/sched/exceptions.h"
#include "core/sched/interrupts.h"
#include "core/timing/timers.h"
#include "devices/dma/dma.h"
#include "devices/dma/dma_diag.h"
#include "devices/sio/sio.h"
#include "diagnostics/server/debug_server.h"
#include "gpu/gpu.h"

namespace dbgsrv {

namespace {
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// The trace stores its kind as a character code. A code outside these three is still reported, as
// "unknown", so the entry is not lost.
const char* dma_kind(uint32_t k) { return k == 'W' ? "write" : k == 'S' ? "start" : k == 'C' ? "complete" : "unknown"; }
}  // namespace

void handle_irq_state(int id, const char*)
{
    // COP0 register 12 is the MIPS status register. Without a CPU pointer it is reported as 0, so
    // an all-zero cop0_sr can also mean that no CPU is attached. As an example of the bits split
    // out below, 0x00400401 gives IEc, IM2 and BEV all as 1.
    const uint32_t sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[12] : 0;
    // The pending value is the AND of status and mask: i_stat 0x05 with i_mask 0x04 reports 0x04,
    // leaving out the source that is raised but masked.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
                          "\"cop0_sr\":\"0x%08X\",\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
                          id, i_stat, i_mask, i_stat & i_mask, sr, static_cast<int>(sr & 1u),
                          static_cast<int>((sr >> 10) & 1u), static_cast<int>((sr >> 22) & 1u), dma_get_dpcr(),
                          dma_get_dicr());
}

void handle_vblank_rate(int id, const char*)
{
    // Starting from zero gives the reply defined values whatever the call below fills in.
    int32_t lo = 0, hi = 0;
    uint32_t n = 0;
    gpu_doff_last_frame(&lo, &hi, &n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%" PRIu64 ",\"delivered\":%" PRIu64
                          ",\"pollhack_raise\":%" PRIu64 ",\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%u}",
                          id, g_vblank_raise_count, g_vblank_deliver_count, gpu_pollhack_vblank_count(), lo, hi, n);
}

void handle_cycles_to_next_event(int id, const char*)
{
    const uint32_t next = cycles_to_next_event();
    // One copy of the mask goes to the reply and to the four device queries, so their figures can
    // be compared with each other. The combined figure comes from its own call above and is not
    // derived from them here.
    const uint32_t m = i_mask;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,"
                          "\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
                          id, i_stat, m, next, timers_cycles_to_irq(m), cdrom_cycles_to_irq(m), dma_cycles_to_irq(m),
                          sio_cycles_to_irq(m));
}

void handle_timers_state(int id, const char*)
{
    uint16_t counters[3], targets[3];
    uint32_t modes[3], lines[3], fracs[3];
    timers_get_snapshot(counters, modes, targets, lines, fracs);
    char b[768];
    int p = 0;
    // p is the running length, used both as the write position and to shrink the space passed to
    // snprintf. An entry is under 100 characters, so three fit in the 768 bytes and the
    // subtraction cannot wrap. A longer entry format needs that sum checked again.
    for (int i = 0; i < 3; ++i)
        p += std::snprintf(b + p, sizeof b - static_cast<size_t>(p),
                           "%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}",
                           i ? "," : "", i, counters[i], modes[i] & 0xFFFFu, targets[i], static_cast<int>(lines[i]),
                           fracs[i]);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"timers\":[%s]}", id, b);
}

void handle_dma_state(int id, const char*)
{
    DmaDebugState s{};
    DmaGpuOtStats g{};
    dma_debug_get_state(&s);
    dma_debug_get_gpu_ot_stats(&g);
    ReplyText t(4096);
    if (!t.ok()) return send_error(id, "oom");
    t.fmt("{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id, s.dpcr, s.dicr);
    // The seven entries are under 140 characters each, so the position limit is not what ends this
    // loop.
    for (int c = 0; c < 7 && t.pos < 3904; ++c) {
        const DmaDebugChannel& h = s.ch[c];
        // A channel counts as active when it is either transferring asynchronously or waiting out
        // a delay. "cycles_accum" carries the delay countdown.
        t.fmt("%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
              "\"remaining_words\":%u,\"cycles_accum\":%u}",
              c ? "," : "", c, h.madr, h.bcr, h.chcr, (h.async_active || h.delayed_active) ? 1u : 0u, h.async_remaining,
              h.delayed_countdown);
    }
    t.fmt("],\"gpu_ot\":{\"starts\":%" PRIu64 ",\"starts_dropped\":%" PRIu64 ",\"completes\":%" PRIu64
          ",\"cancels\":%" PRIu64 ",\"nodes_last\":%u,\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,"
          "\"cycles_last\":%" PRIu64 ",\"cycles_max\":%" PRIu64 ",\"active\":%u},\"gpu_ot_chcr\":{\"reads_total\":%" PRIu64
          ",\"reads_in_walk\":%" PRIu64 ",\"cancel_ring_count\":%u,\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
          g.starts, g.starts_dropped, g.completes, g.cancels, g.nodes_last, g.nodes_max, g.words_last, g.words_max,
          g.cycles_last, g.cycles_max, static_cast<unsigned>(s.walker_active), g.reads_total, g.reads_in_walk,
          g.cancel_head, s.current_initiator_pc);
    // cancel_head counts cancels without wrapping, while the ring keeps 8. With a head of 11, n is
    // 8 and k runs from 3 to 10, visiting slots 3 to 7 and then 0 to 2, oldest first. The
    // "cancel_ring_count" member is the head itself, so it can exceed the number of entries
    // listed.
    const uint32_t n = g.cancel_head < 8 ? g.cancel_head : 8;
    for (uint32_t k = g.cancel_head - n, i = 0; k < g.cancel_head && t.pos < 3904; ++k, ++i) {
        const DmaGpuOtCancel& x = g.cancel_ring[k % 8];
        t.fmt("%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
              i ? "," : "", x.pc, x.chcr, x.nodes, x.words, x.cycles, x.polls);
    }
    t.put("]}");
    t.send();
}

void handle_dma_trace_dump(int id, const char* req)
{
    // The lower bound of 1 keeps the reply capacity and the start arithmetic meaningful for zero
    // or negative requests, and the upper bound is what the ring can hold.
    const int count = clamp(json_get_int(req, "count", 256), 1, static_cast<int>(DMA_TRACE_RING));
    // Room for the whole ring is needed whatever count says, because dma_debug_get_trace takes no
    // length and the loop below indexes by seq modulo the ring size.
    DmaTraceRecord* ring = static_cast<DmaTraceRecord*>(std::malloc(DMA_TRACE_RING * sizeof(DmaTraceRecord)));
    const size_t cap = 512u * static_cast<size_t>(count) + 256;
    ReplyText t(cap);
    // The two allocations are tested together. free accepts a null pointer, so this path serves
    // whichever of them failed.
    if (!ring || !t.ok()) {
        std::free(ring);
        return send_error(id, "oom");
    }
    const uint64_t total = dma_debug_get_trace(ring);
    const uint64_t oldest = total > DMA_TRACE_RING ? total - DMA_TRACE_RING : 0;
    // Picks the newest count records, or everything still held when there are fewer. With a total
    // of 40 and a count of 256, oldest and start are both 0; with a total of 40 and a count of 10,
    // start is 30.
    const uint64_t start = total - oldest > static_cast<uint64_t>(count) ? total - static_cast<uint64_t>(count) : oldest;
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"oldest\":%" PRIu64 ",\"entries\":[", id, total, oldest);
    int emitted = 0;
    for (uint64_t seq = start; seq < total && t.pos < cap - 256; ++seq) {
        const DmaTraceRecord& r = ring[seq % DMA_TRACE_RING];
        // A slot whose stored number differs from the expected one does not hold the record being
        // looked for. Because entries can be skipped, the comma and the final count depend on
        // emitted and not on the loop position.
        if (r.seq != seq) continue;
        t.fmt("%s{\"seq\":%" PRIu64 ",\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\","
              "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\","
              "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
              emitted ? "," : "", r.seq, r.frame, dma_kind(r.kind), static_cast<uint32_t>(r.channel), r.words, r.madr,
              r.bcr, r.chcr, r.dpcr, r.dicr_before, r.dicr_after, r.istat_before, r.istat_after, r.guest_function,
              r.store_pc);
        ++emitted;
    }
    t.fmt("],\"emitted\":%d}", emitted);
    t.send();
    std::free(ring);
}

void handle_dma_trace_clear(int id, const char*)
{
    dma_debug_clear_trace();
    send_ok(id);
}

void handle_dma_cdrom_history(int id, const char* req)
{
    const int count = clamp(json_get_int(req, "count", 256), 1, static_cast<int>(DMA_CDROM_HISTORY_RING));
    // A missing or negative bound leaves that end of the frame range open.
    const int32_t flo = json_get_int(req, "frame_lo", -1), fhi = json_get_int(req, "frame_hi", -1);
    const int newest = json_get_int(req, "newest", 0);
    DmaCdromHistoryRecord* ring =
        static_cast<DmaCdromHistoryRecord*>(std::malloc(DMA_CDROM_HISTORY_RING * sizeof(DmaCdromHistoryRecord)));
    // Larger per entry than in the DMA trace, because a record also carries two arrays of up to 16
    // words.
    const size_t cap = 1152u * static_cast<size_t>(count) + 256;
    ReplyText t(cap);
    if (!ring || !t.ok()) {
        std::free(ring);
        return send_error(id, "oom");
    }
    const uint64_t total = dma_debug_get_cdrom_history(ring);
    const uint64_t oldest = total > DMA_CDROM_HISTORY_RING ? total - DMA_CDROM_HISTORY_RING : 0;
    const uint64_t want = static_cast<uint64_t>(count);
    // By default the walk starts at the oldest record, and a nonzero newest starts it count
    // records before the end: with a total of 1000, a count of 100 and nothing overwritten, at 900
    // instead of 0. Testing want < total first keeps the unsigned subtraction from wrapping, and
    // the last test keeps start from falling before the oldest record.
    const uint64_t start = (newest && want < total && oldest < total - want) ? total - want : oldest;
    t.fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"oldest\":%" PRIu64 ",\"entries\":[", id, total, oldest);
    int emitted = 0;
    // The count limits emitted entries, so records rejected by the frame filter do not use it up.
    // With newest set, however, the filter only sees the last count records, so fewer may come
    // back.
    for (uint64_t seq = start; seq < total && emitted < count && t.pos < cap - 896; ++seq) {
        const DmaCdromHistoryRecord& r = ring[seq % DMA_CDROM_HISTORY_RING];
        if (r.seq != seq) continue;
        // Widening to a signed 64-bit value keeps the comparison with the int32_t bounds signed
        // and exact. The start frame alone decides: a transfer running from frame 99 to 101 is
        // left out by frame_lo=100.
        const int64_t f = r.frame_start;
        if ((flo >= 0 && f < flo) || (fhi >= 0 && f > fhi)) continue;
        t.fmt("%s{\"seq\":%" PRIu64 ",\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
              "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
              "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
              "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,"
              "\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\",\"sector_available_start\":%u,\"sector_available_end\":%u,"
              "\"completed\":%u,\"first_words\":",
              emitted ? "," : "", r.seq, r.frame_start, r.frame_end, r.addr_start, r.addr_final, r.words_requested,
              r.words_moved, r.bcr, r.chcr, r.dpcr, r.dicr_start, r.dicr_end, r.istat_start, r.istat_end,
              r.guest_function, r.store_pc, r.lba, r.sector_size, r.read_pos_start, r.read_pos_end, r.mode,
              r.avail_start, r.avail_end, r.completed);
        // The helper writes straight into the reply's buffer and advances its position, so the put
        // that follows continues after the array. The stored counts are capped at 16 before being
        // used as lengths.
        append_word_array(t.buf, t.cap, &t.pos, r.first_words, r.first_count < 16 ? r.first_count : 16);
        t.put(",\"last_words\":");
        append_word_array(t.buf, t.cap, &t.pos, r.last_words, r.last_count < 16 ? r.last_count : 16);
        t.put("}");
        ++emitted;
    }
    t.fmt("],\"emitted\":%d}", emitted);
    t.send();
    std::free(ring);
}

}  // namespace dbgsrv
