// DMA controller: registers, channel start/cancel/complete, the per-channel pacing in guest
// time, the deadline queries of the catch-up loop and the fixed 253-byte snapshot.
#include "devices/dma/dma.h"
#include "devices/dma/dma_diag.h"

#include <cstdio>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/sched/irq.h"
#include "core/bus/memory.h"
#include "devices/spu/audio_trace.h"
#include "devices/device.h"
#include "devices/dma/dma_internal.h"
#include "devices/dma/gpu_dma.h"
#include "devices/mdec/mdec.h"
#include "devices/mdec/mdec_diag.h"
#include "devices/spu/spu.h"
#include "diagnostics/fatal.h"
#include "diagnostics/rings.h"
#include "gpu/gpu.h"
#include "gpu/widescreen.h"
#include "overlay/overlay.h"

// Emulates the seven DMA channels behind the registers at 0x1F801080 to 0x1F8010F4. A CHCR write
// with the busy bit starts a channel. MDEC, CD and GPU linked-list transfers are only set up there
// and move words in dma_advance; GPU block and SPU transfers move their data at once and leave a
// countdown that delays completion; channels 5 and 6 finish inside the start. These paths end in
// complete_transfer, which clears busy, latches the DICR flag and raises the interrupt. The
// deadline queries read the same transfer records to say when dma_advance next has something to
// do.
DmaChannelRegs dma_channels[7];
// One nibble per channel, with the enable in its top bit. No nibble of this reset value reaches 8,
// so every channel starts disabled.
uint32_t dma_dpcr = 0x07654321u;
// Bit 31 is kept at zero here because it is derived; take the guest-visible value from
// dma_dicr_computed.
uint32_t dma_dicr = 0;
DmaGpuOtStats dma_gpu_ot_stats;
uint64_t dma_gpu_walk_start_cycle = 0;
uint64_t dma_open_bus_reads = 0;
uint64_t dma_open_bus_writes = 0;

namespace {

// kBusy stays set until completion or cancellation, so a guest polling CHCR sees the transfer
// running. kTrigger is dropped as soon as a start is accepted.
constexpr uint32_t kBusy = 1u << 24;
constexpr uint32_t kTrigger = 1u << 28;
// Keeps an address word-aligned and inside the 2 MiB of RAM, which makes address stepping wrap at
// either end.
constexpr uint32_t kAddrMask = 0x1FFFFCu;
constexpr uint32_t kRamEnd = 0x200000u;
constexpr uint32_t kCaptureLimit = 0x1C0000u;
// 0x80000 words are 2 MiB, the whole of RAM; no longer transfer is accepted.
constexpr uint32_t kMaxWords = 0x80000u;
constexpr uint32_t kDmaBase = 0x1F801080u;
constexpr uint32_t kDpcr = 0x1F8010F0u;
constexpr uint32_t kDicr = 0x1F8010F4u;
constexpr uint32_t kMdecOutCost = 14;
constexpr uint32_t kSpuCyclesPerWord = 48;

// Progress of an MDEC transfer on channel 0 or 1. The current address is not kept here but in the
// channel's madr, which is written back after each advance. remaining_words must not exceed
// total_words, and the snapshot reader refuses a record that breaks this.
struct DmaAsyncTransfer {
    uint8_t active;
    uint8_t started;
    uint32_t total_words;
    uint32_t remaining_words;
    // Cycles granted but not yet spent on words; the remainder carries over to the next advance.
    uint32_t cycles_accum;
    uint32_t reserved;
};

struct DmaCdromTransfer {
    uint8_t active;
    uint8_t reserved;
    uint32_t total_words;
    uint32_t remaining_words;
    uint32_t cycles_accum;
    // Kept apart because madr moves along with the transfer, while the overlay capture at the end
    // needs the address where it began.
    uint32_t start_addr;
};

// Holds back the completion of a transfer whose data has already been moved. countdown is in
// cycles, and each channel has one slot, so a new start replaces whatever was pending there.
struct DmaDelayedCompletion {
    uint8_t active;
    uint32_t total_words;
    uint32_t countdown;
};

DmaAsyncTransfer mdec_async[2];
DmaCdromTransfer cdrom_async;
GpuLinkedListWalker gpu_linked_list;
DmaDelayedCompletion delayed_complete[7];
// Value of g_debug_last_store_pc at each channel's latest accepted start write. It is kept per
// channel so that set_context can bring it back when the transfer is worked on later, from
// dma_advance.
uint32_t s_dma_ch_initiator_pc[7];
// Debug view of the channel being worked on, -1 outside start_channel and dma_advance. The two
// values below are copies taken by set_context and do not follow the registers while words move.
int32_t s_current_channel = -1;
uint32_t s_current_madr = 0;
uint32_t s_current_bcr = 0;

inline bool channel_enabled(int ch) { return (dma_dpcr >> (4 * ch + 3)) & 1; }
// CHCR bit 1 selects backward stepping. The mask wraps both ways: 0x1FFFFC + 4 becomes 0, and 0 -
// 4 becomes 0x1FFFFC.
inline uint32_t step_addr(uint32_t addr, uint32_t chcr) {
    return ((chcr & 2) ? addr - 4 : addr + 4) & kAddrMask;
}
// Saturates so that a very large cycle step cannot wrap the bank round to a small value and lose
// the time.
inline uint32_t sat_add(uint32_t a, uint32_t b) {
    const uint64_t s = uint64_t{a} + b;
    return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
}
inline uint32_t min3(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t m = a < b ? a : b;
    return m < c ? m : c;
}

void set_context(int ch) {
    s_current_channel = ch;
    s_current_madr = dma_channels[ch].madr;
    s_current_bcr = dma_channels[ch].bcr;
    g_dma_initiator_pc = s_dma_ch_initiator_pc[ch];
}

// A block size field of 0 stands for 0x10000 words.
uint32_t block_size(uint32_t bcr) {
    const uint32_t bs = bcr & 0xFFFF;
    return bs ? bs : 0x10000u;
}

// Length of a transfer in words. Sync mode 1 multiplies block size by block count, so BCR
// 0x00200010 gives 16 * 32 = 512 words, and a count of 0 is taken as 1. Other modes ignore the
// upper half. On channel 3 a zero block size asks the CD-ROM for its sector length instead. The
// product cannot overflow, being at most 0x10000 * 0xFFFF.
uint32_t word_count(int ch) {
    const uint32_t bcr = dma_channels[ch].bcr;
    if (ch == 3 && (bcr & 0xFFFF) == 0) return cdrom_dma_sector_word_count();
    const uint32_t bs = block_size(bcr);
    if (((dma_channels[ch].chcr >> 9) & 3) == 1) {
        const uint32_t ba = bcr >> 16;
        return bs * (ba ? ba : 1);
    }
    return bs;
}

void complete_transfer(int ch) {
    const uint32_t dicr_before = dma_dicr_computed();
    const uint32_t istat_before = psx_irq_stat();
    // Clears bits 24 and 28, busy and trigger, whether or not an interrupt follows.
    dma_channels[ch].chcr &= 0xEEFFFFFFu;
    // The flag is latched only if both the channel's enable (bit 16 + ch) and the master enable
    // (bit 23) are set; otherwise the completion shows in CHCR alone.
    if (((dma_dicr >> (16 + ch)) & 1) && ((dma_dicr >> 23) & 1)) {
        // Must be sampled before the new flag goes in. If bit 15 or another flag already holds the
        // summary bit high, there is no new rising edge: the flag is still recorded, but no second
        // interrupt is raised.
        const bool held = (dma_dicr & 0x8000u) || (dma_dicr & 0x7F000000u);
        dma_dicr |= 1u << (24 + ch);
        if (!held) psx_irq_raise(PSX_IRQ_DMA, (dma_dicr >> 24) & 0x7F);
    }
    dma_diag_trace('C', ch, 0, 0, 0, 0, dicr_before, istat_before);
    event_ring_record_aux(6, static_cast<uint8_t>(ch), dma_channels[ch].chcr);
    event_ring_record_aux(10, static_cast<uint8_t>(ch + 1), dma_channels[ch].chcr);
}

// ---- GPU linked-list host operations ----

uint32_t gpu_ll_resolve_address(void*, uint32_t addr) { return psx_mod_gpu_dma_resolve_address(addr); }
uint32_t gpu_ll_read_word(void*, uint32_t addr) { return psx_read_word(addr); }
void gpu_ll_observe_header(void*, uint32_t addr, uint32_t header) {
    gpu_ws_validate_linked_list_header(addr, header);
}
int gpu_ll_begin_node(void*, uint32_t addr, uint32_t word_count) {
    gpu_ws_validate_linked_list_node(addr, word_count);
    gpu_set_gp0_linked_list_node(addr, word_count);
    return 1;
}
// The source address is handed over before the word, so that it is already in place when the GPU
// processes that word.
void gpu_ll_emit_word(void*, uint32_t addr, uint32_t word) {
    gpu_set_gp0_source(addr);
    gpu_write_gp0(word);
}

// Records the walk that just ended as the latest and updates the maxima. Payload words are steps
// minus nodes, which takes one step per node, its header, out of the total. It reads the live
// walker, so it has to run before that state is replaced.
void note_walk_end(DmaGpuOtStats& st) {
    const GpuLinkedListWalker& w = gpu_linked_list;
    const uint32_t words = w.steps - w.nodes;
    const uint64_t cycles = psx_get_cycle_count() - dma_gpu_walk_start_cycle;
    st.nodes_last = w.nodes;
    st.words_last = words;
    st.cycles_last = cycles;
    if (w.nodes > st.nodes_max) st.nodes_max = w.nodes;
    if (words > st.words_max) st.words_max = words;
    if (cycles > st.cycles_max) st.cycles_max = cycles;
}

void gpu_ll_complete(void*, int aborted) {
    dma_gpu_ot_stats.completes++;
    note_walk_end(dma_gpu_ot_stats);
    // A finished walk leaves the end marker in MADR, while an aborted one leaves the node where it
    // stopped.
    dma_channels[2].madr = aborted ? gpu_linked_list.current : DMA_GPU_LL_END;
    gpu_ws_end_linked_list();
    complete_transfer(2);
}

const GpuLinkedListOps gpu_ll_ops = {gpu_ll_resolve_address, gpu_ll_read_word, gpu_ll_observe_header,
                                     gpu_ll_begin_node,      gpu_ll_emit_word,  gpu_ll_complete};

// ---- starting, cancelling ----

void start_gpu(uint32_t chcr) {
    DmaChannelRegs& c = dma_channels[2];
    const uint32_t sync = (chcr >> 9) & 3;
    // Sync mode 2 in the RAM-to-GPU direction, which is a linked list. Nothing is sent to the GPU
    // here; the walker does that from dma_advance.
    if ((chcr & 0x601) == 0x401) {
        // A second start while a list is being walked is counted and ignored, so the running walk
        // keeps its position.
        if (gpu_linked_list.active) {
            dma_gpu_ot_stats.starts_dropped++;
            return;
        }
        const uint32_t start = psx_mod_gpu_dma_resolve_address(c.madr);
        // The pass is opened and the list scanned ahead before the walker emits anything. Every
        // begin needs its matching gpu_ws_end_linked_list, which completion, cancellation and
        // snapshot loading each provide.
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(start);
        dma_gpu_ll_start(&gpu_linked_list, start, DMA_GPU_LL_NODE_LIMIT);
        event_ring_record_aux(8, 2, c.chcr);
        dma_gpu_ot_stats.starts++;
        dma_gpu_walk_start_cycle = psx_get_cycle_count();
        dma_gpu_ot_stats.polls = 0;
        return;
    }
    const uint32_t bs = c.bcr & 0xFFFF, ba = c.bcr >> 16;
    uint32_t n = 0;
    if (chcr & 1) {
        // Unlike word_count, sync mode 1 uses the raw fields here: a zero block size or count
        // means no words, and the channel completes at once.
        n = sync == 1 ? bs * ba : (sync == 2 ? 0 : block_size(c.bcr));
        if (n == 0) {
            c.madr &= kAddrMask;
            complete_transfer(2);
            return;
        }
        uint32_t addr = c.madr & kAddrMask;
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t w = psx_read_word(addr);
            gpu_set_gp0_source(addr);
            gpu_write_gp0(w);
            addr = step_addr(addr, chcr);
        }
        c.madr = addr;
    } else {
        // Reading back from the GPU moves data only in sync mode 1; any other mode completes
        // immediately without touching RAM.
        n = sync == 1 ? bs * ba : 0;
        if (n == 0) {
            complete_transfer(2);
            return;
        }
        uint32_t addr = c.madr & kAddrMask;
        for (uint32_t i = 0; i < n; i++) {
            psx_write_word(addr, gpu_read_gpuread());
            addr = step_addr(addr, chcr);
        }
        c.madr = addr;
    }
    // The words have already moved, but busy stays set and the interrupt waits for one cycle per
    // word: 512 words complete 512 cycles later.
    delayed_complete[2] = DmaDelayedCompletion{1, n, n};
    event_ring_record_aux(8, 2, c.chcr);
}

// Called after the CHCR write has been merged, so it judges the stored register; value and mask
// serve only the trace. The channel must be busy and enabled in DPCR, or nothing happens.
void start_channel(int ch, uint32_t value, uint32_t mask) {
    DmaChannelRegs& c = dma_channels[ch];
    if (!(c.chcr & kBusy) || !channel_enabled(ch)) return;
    c.chcr &= ~kTrigger;
    const bool linked_list = ch == 2 && (c.chcr & 0x601) == 0x401;
    const uint32_t words = word_count(ch);
    dma_diag_trace('S', ch, words, 0, value, mask, dma_dicr_computed(), psx_irq_stat());
    event_ring_record_aux(5, static_cast<uint8_t>(ch), c.chcr);
    event_ring_record_aux(9, static_cast<uint8_t>(ch + 1), words);
    if (!linked_list) {
        const bool sector = ch == 3 && (c.bcr & 0xFFFF) == 0;
        const bool sync1 = ((c.chcr >> 9) & 3) == 1;
        // Only these two forms can exceed the limit, since a plain block count stops at 0x10000
        // words. The check comes before any data moves or any record is set up.
        if ((sector || sync1) && words > kMaxWords) {
            char msg[160];
            std::snprintf(msg, sizeof msg,
                          "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)",
                          ch, words, c.madr, c.bcr, c.chcr);
            psx_fatal_halt(msg);
        }
    }
    // Has to be stored before set_context, which publishes it as the current initiator.
    s_dma_ch_initiator_pc[ch] = g_debug_last_store_pc;
    // Paired with dma_exec_leave after the switch. The cases therefore leave with break; a return
    // from inside one would skip the leave and the reset of s_current_channel.
    dma_exec_enter();
    set_context(ch);
    switch (ch) {
    case 0:
    case 1: {
        DmaAsyncTransfer& a = mdec_async[ch];
        // A repeated start leaves the running transfer alone, with its remaining count and banked
        // cycles.
        if (a.active) break;
        a = DmaAsyncTransfer{1, 0, words, words, 0, 0};
        if (ch == 0)
            mdec_debug_dma_in_start(c.madr & kAddrMask);
        else
            mdec_debug_dma_out_start(c.madr & kAddrMask);
        a.started = 1;
        break;
    }
    case 2:
        start_gpu(c.chcr);
        break;
    case 3:
        if (c.chcr & 1) {
            // The CD channel only transfers towards RAM. The opposite direction just drops busy,
            // with no DICR flag and no interrupt.
            c.chcr &= ~(kBusy | kTrigger);
            break;
        }
        if (cdrom_async.active) break;
        cdrom_async = DmaCdromTransfer{1, 0, words, words, 0, c.madr & kAddrMask};
        dma_diag_cd_open(words);
        // A sector length of 0 must finish here, because the deadline queries pass over a transfer
        // with no words remaining and would never schedule its end.
        if (words == 0) {
            dma_diag_cd_close(1);
            cdrom_async = DmaCdromTransfer{};
            delayed_complete[3] = DmaDelayedCompletion{};
            complete_transfer(3);
        }
        break;
    // The SPU block is copied in one go, MADR is moved on, and only the completion is paced: 16
    // words at 48 cycles each finish after 768 cycles.
    case 4: {
        const uint32_t start = c.madr & kAddrMask;
        uint32_t addr = start;
        if (c.chcr & 1) {
            for (uint32_t i = 0; i < words; i++) {
                spu_dma_write(psx_read_word(addr));
                addr = step_addr(addr, c.chcr);
            }
        } else {
            for (uint32_t i = 0; i < words; i++) {
                psx_write_word(addr, spu_dma_read());
                addr = step_addr(addr, c.chcr);
            }
        }
        audio_trace_event((c.chcr & 1) ? 8 : 11, static_cast<int32_t>(words), start);
        c.madr = addr;
        const uint64_t cd = uint64_t{words} * kSpuCyclesPerWord;
        delayed_complete[4] =
            DmaDelayedCompletion{1, words, cd > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(cd)};
        event_ring_record_aux(8, 4, c.chcr);
        break;
    }
    // No device is attached here: words read from RAM are discarded, the other direction fills RAM
    // with zeros, and the channel completes at once.
    case 5: {
        uint32_t addr = c.madr & kAddrMask;
        for (uint32_t i = 0; i < words; i++) {
            if (c.chcr & 1)
                (void)psx_read_word(addr);
            else
                psx_write_word(addr, 0);
            addr = step_addr(addr, c.chcr);
        }
        c.madr = addr;
        complete_transfer(5);
        break;
    }
    // Builds an empty ordering table, each word pointing to the one below it. With MADR 0x1000 and
    // 3 words, 0x1000 receives 0xFFC, 0xFFC receives 0xFF8, and 0xFF8 receives the end marker. It
    // runs backward whatever CHCR bit 1 says, takes its length from the block size alone, and
    // leaves MADR as it was.
    case 6: {
        const uint32_t n = block_size(c.bcr);
        uint32_t addr = c.madr & kAddrMask;
        for (uint32_t i = 0; i + 1 < n; i++) {
            psx_write_word(addr, (addr - 4) & 0xFFFFFCu);
            addr = (addr - 4) & kAddrMask;
        }
        psx_write_word(addr, DMA_GPU_LL_END);
        complete_transfer(6);
        break;
    }
    default:
        break;
    }
    dma_exec_leave();
    s_current_channel = -1;
}

// Stops a channel after a CHCR write with busy clear. No DICR flag is set and no interrupt raised.
// Words already moved stay where they are, and dropping the delayed completion keeps a stopped
// channel from completing later.
void cancel_channel(int ch) {
    switch (ch) {
    case 0:
    case 1:
        mdec_async[ch] = DmaAsyncTransfer{};
        break;
    case 3:
        dma_diag_cd_close(0);
        cdrom_async = DmaCdromTransfer{};
        break;
    case 2:
        if (gpu_linked_list.active) {
            DmaGpuOtStats& st = dma_gpu_ot_stats;
            st.cancels++;
            const GpuLinkedListWalker& w = gpu_linked_list;
            const uint64_t cycles = psx_get_cycle_count() - dma_gpu_walk_start_cycle;
            // The last eight cancellations are kept. cancel_head only counts up and the remainder
            // picks the slot, so the tenth cancel, with head 9, overwrites slot 1.
            DmaGpuOtCancel& rec = st.cancel_ring[st.cancel_head % 8];
            rec.pc = s_dma_ch_initiator_pc[2];
            // The cancelling write has already been merged, so this is the new CHCR with busy
            // clear, whereas pc belongs to the latest start.
            rec.chcr = dma_channels[2].chcr;
            rec.nodes = w.nodes;
            rec.words = w.steps - w.nodes;
            rec.cycles = cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(cycles);
            rec.polls = st.polls;
            st.cancel_head++;
            gpu_ws_end_linked_list();
            dma_gpu_ll_cancel(&gpu_linked_list);
        }
        break;
    default:
        break;
    }
    delayed_complete[ch] = DmaDelayedCompletion{};
}

// ---- pacing ----

void finish_mdec(int ch, uint32_t addr) {
    // Read before the record is cleared, as the diagnostics call needs the total. The record is
    // cleared before complete_transfer, so the channel is already idle when the interrupt is
    // raised.
    const uint32_t total = mdec_async[ch].total_words;
    if (ch == 0)
        mdec_debug_dma_in_end(addr, total);
    else
        mdec_debug_dma_out_end(addr, total);
    mdec_async[ch] = DmaAsyncTransfer{};
    delayed_complete[ch] = DmaDelayedCompletion{};
    complete_transfer(ch);
}

void advance_mdec_channel(int ch, uint32_t cycles) {
    DmaAsyncTransfer& a = mdec_async[ch];
    DmaChannelRegs& c = dma_channels[ch];
    if (!a.active || !(c.chcr & kBusy) || !channel_enabled(ch)) return;
    set_context(ch);
    const bool to_mdec = (c.chcr & 1) != 0;
    if ((ch == 0) != to_mdec) {  // pointing the wrong way: nothing to move
        finish_mdec(ch, c.madr & kAddrMask);
        return;
    }
    // Returns before the cycles are banked: time spent waiting for the MDEC earns no words later.
    if (ch == 0 ? !mdec_dma_write_ready() : !mdec_dma_read_ready()) return;
    const uint32_t cost = ch == 0 ? 1 : kMdecOutCost;
    // Each word costs 1 cycle in and 14 out. With 30 cycles banked, channel 1 may move 2 words and
    // keeps 2 cycles. Only words actually moved are charged below, so if the MDEC runs dry after
    // one, 16 cycles remain.
    a.cycles_accum = sat_add(a.cycles_accum, cycles);
    if (a.cycles_accum < cost) return;
    uint32_t budget = a.cycles_accum / cost;
    uint32_t addr = c.madr & kAddrMask;
    uint32_t moved = 0;
    // Forward input takes a bulk path that copies straight from RAM. Backward input and all output
    // go word by word.
    if (ch == 0 && !(c.chcr & 2)) {
        const uint8_t* ram = memory_get_ram_ptr();
        while (a.remaining_words && budget && mdec_dma_write_ready()) {
            // Limited by the words left, the budget and the distance to the end of RAM, so the
            // copy cannot run past it. The address mask then wraps to 0 and the next round goes on
            // from there.
            const uint32_t n = min3(a.remaining_words, budget, (kRamEnd - addr) / 4);
            uint32_t words[256];
            const uint32_t chunk = n < 256 ? n : 256;
            std::memcpy(words, ram + addr, chunk * 4);
            // The MDEC may take fewer words than offered, so address and counters advance by what
            // it accepted. Stopping on 0 prevents an endless loop.
            const uint32_t k = mdec_dma_write_words(words, chunk);
            if (k == 0) break;
            addr = (addr + 4 * k) & kAddrMask;
            a.remaining_words -= k;
            budget -= k;
            moved += k;
        }
    } else if (ch == 0) {
        while (a.remaining_words && budget && mdec_dma_write_ready()) {
            mdec_dma_write_word(psx_read_word(addr));
            addr = step_addr(addr, c.chcr);
            a.remaining_words--;
            budget--;
            moved++;
        }
    } else {
        while (a.remaining_words && budget && mdec_dma_read_ready()) {
            psx_write_word(addr, mdec_dma_read_word());
            addr = step_addr(addr, c.chcr);
            a.remaining_words--;
            budget--;
            moved++;
        }
    }
    a.cycles_accum -= moved * cost;
    c.madr = addr;
    if (a.remaining_words == 0) finish_mdec(ch, addr);
}

void advance_cdrom(uint32_t cycles) {
    DmaCdromTransfer& t = cdrom_async;
    DmaChannelRegs& c = dma_channels[3];
    if (!t.active || !(c.chcr & kBusy) || (c.chcr & 1) || !((dma_dpcr >> 15) & 1) || !cdrom_dma_ready())
        return;
    set_context(3);
    t.cycles_accum = sat_add(t.cycles_accum, cycles);
    uint32_t addr = c.madr & kAddrMask;
    // No word has been moved yet, so the overlay code still sees the old RAM contents. The length
    // is cut off at the end of RAM.
    if (t.remaining_words == t.total_words && addr < kCaptureLimit) {
        const uint64_t want = uint64_t{t.remaining_words} * 4;
        const uint32_t room = kRamEnd - addr;
        overlay_capture_before_dma(addr, want < room ? static_cast<uint32_t>(want) : room);
    }
    uint32_t moved = 0;
    // One cycle pays for one word, and the drive is asked again before each, since its data can
    // run out midway. Unused cycles stay banked.
    while (t.remaining_words > 0 && moved < t.cycles_accum && cdrom_dma_ready()) {
        const uint32_t w = cdrom_dma_read();
        psx_write_word(addr, w);
        // Freshly loaded data may replace code, so every stored word is also reported as a change
        // to executable RAM.
        dirty_ram_mark_executable_range(addr, 4);
        dma_diag_cd_word(w);
        t.remaining_words--;
        moved++;
        addr = step_addr(addr, c.chcr);
    }
    t.cycles_accum -= moved;
    c.madr = addr;
    if (t.remaining_words != 0) return;
    // Only a forward transfer covers start_addr upward; a backward one would have written below
    // it. This must come before cdrom_async is cleared, because t refers to that record.
    if (!(c.chcr & 2) && t.start_addr < kCaptureLimit) {
        const uint64_t want = uint64_t{t.total_words} * 4;
        const uint32_t room = kRamEnd - t.start_addr;
        const uint32_t len = want < room ? static_cast<uint32_t>(want) : room;
        const int32_t lba = cdrom_get_setloc_lba();
        if (lba >= 0) dma_diag_cd_log(lba, t.start_addr, len);
        overlay_capture_on_dma(t.start_addr, len, memory_get_ram_ptr() + t.start_addr);
    }
    dma_diag_cd_close(1);
    cdrom_async = DmaCdromTransfer{};
    delayed_complete[3] = DmaDelayedCompletion{};
    complete_transfer(3);
}

inline uint32_t umin(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Deadline over every pending completion; with `deliverable`, only channels whose DICR
// flag would be set.
uint32_t cycles_to_completion(bool deliverable) {
    // With deliverable set, applies the same two enable bits that complete_transfer tests, so
    // completions that would leave no flag are passed over.
    auto counts = [&](int ch) {
        return !deliverable || (((dma_dicr >> (16 + ch)) & 1) && ((dma_dicr >> 23) & 1));
    };
    uint32_t best = PSX_DEVICE_NO_EVENT;
    for (int ch = 0; ch < 2; ch++) {
        const DmaAsyncTransfer& a = mdec_async[ch];
        if (a.active && a.remaining_words && counts(ch))
            best = umin(best, a.remaining_words > a.cycles_accum ? a.remaining_words - a.cycles_accum : 0);
    }
    // Assumes a word per cycle, so 512 words left with 12 cycles banked gives 500. This is the
    // earliest possible finish, as a drive that is not ready can only delay it.
    if (cdrom_async.active && cdrom_async.remaining_words && counts(3)) {
        const DmaCdromTransfer& t = cdrom_async;
        best = umin(best, t.remaining_words > t.cycles_accum ? t.remaining_words - t.cycles_accum : 0);
    }
    if (gpu_linked_list.active && counts(2)) best = umin(best, dma_gpu_ll_cycles_to_event(&gpu_linked_list));
    for (int ch = 0; ch < 7; ch++)
        if (delayed_complete[ch].active && counts(ch)) best = umin(best, delayed_complete[ch].countdown);
    return best;
}

}  // namespace

// Derives bit 31: set when bit 15 is set, or when the master enable meets at least one flag. A
// stored 0x04840000 reads as 0x84840000.
uint32_t dma_dicr_computed(void) {
    const uint32_t v = dma_dicr & 0x7FFFFFFFu;
    const bool b31 = (v & 0x8000u) || ((v & 0x800000u) && (v & 0x7F000000u));
    return v | (b31 ? 0x80000000u : 0u);
}

void dma_init(void) {
    std::memset(dma_channels, 0, sizeof dma_channels);
    std::memset(mdec_async, 0, sizeof mdec_async);
    cdrom_async = DmaCdromTransfer{};
    std::memset(delayed_complete, 0, sizeof delayed_complete);
    std::memset(s_dma_ch_initiator_pc, 0, sizeof s_dma_ch_initiator_pc);
    dma_gpu_ll_cancel(&gpu_linked_list);
    dma_dpcr = 0x07654321u;
    dma_dicr = 0;
    dma_exec_reset();
    g_dma_initiator_pc = 0;
    s_current_channel = -1;
    s_current_madr = s_current_bcr = 0;
    dma_gpu_walk_start_cycle = 0;
    dma_diag_reset();
}

uint32_t dma_read(uint32_t addr) {
    // Removes the segment bits, so mirrors reach the same registers: 0xBF8010A8 becomes
    // 0x1F8010A8, which is channel 2, offset 8, its CHCR. The range check below leaves only
    // channel numbers 0 to 6.
    addr &= 0x1FFFFFFFu;
    if (addr >= kDmaBase && addr < kDpcr) {
        const int ch = static_cast<int>((addr - kDmaBase) >> 4);
        switch (addr & 0xC) {
        case 0:
            return dma_channels[ch].madr;
        case 4:
            return dma_channels[ch].bcr;
        case 8:
            // Reading this register has a side effect on the statistics: reads during a walk count
            // as polls, which a later cancel record reports.
            if (ch == 2) {
                dma_gpu_ot_stats.reads_total++;
                if (gpu_linked_list.active) {
                    dma_gpu_ot_stats.reads_in_walk++;
                    dma_gpu_ot_stats.polls++;
                }
            }
            return dma_channels[ch].chcr;
        default:
            return 0;
        }
    }
    if (addr == kDpcr) return dma_dpcr;
    if (addr == kDicr) return dma_dicr_computed();
    dma_open_bus_reads++;
    return 0;
}

void dma_write(uint32_t addr, uint32_t value) { dma_write_masked(addr, value, 0xFFFFFFFFu); }

// Only the bits set in mask are stored, so value must already sit in its position within the
// 32-bit register.
void dma_write_masked(uint32_t addr, uint32_t value, uint32_t mask) {
    addr &= 0x1FFFFFFFu;
    if (addr >= kDmaBase && addr < kDpcr) {
        const int ch = static_cast<int>((addr - kDmaBase) >> 4);
        DmaChannelRegs& c = dma_channels[ch];
        switch (addr & 0xC) {
        case 0:
            c.madr ^= (value ^ c.madr) & mask;
            break;
        case 4:
            c.bcr ^= (value ^ c.bcr) & mask;
            break;
        case 8:
            c.chcr ^= (value ^ c.chcr) & mask;
            // A narrow write that misses the top byte changes the register without starting or
            // cancelling anything.
            if (mask & kBusy) {
                if (!(value & kBusy))
                    cancel_channel(ch);
                else
                    start_channel(ch, value, mask);
            }
            break;
        default:
            break;
        }
        return;
    }
    if (addr == kDpcr) {
        dma_dpcr ^= (value ^ dma_dpcr) & mask;
        return;
    }
    if (addr == kDicr) {
        const uint32_t before = dma_dicr_computed();
        const uint32_t istat_before = psx_irq_stat();
        // Bits 0 to 6 and 15 to 23 are stored as written. Flags 24 to 30 are cleared by writing a
        // one: with 0x04840000 stored, writing 0x04840000 leaves 0x00840000. Bit 31 is stripped as
        // always.
        const uint32_t w = mask & 0x00FF807Fu;
        const uint32_t merged = (dma_dicr & ~w) | (value & w);
        dma_dicr = merged & (~(value & mask) | 0x80FFFFFFu) & 0x7FFFFFFFu;
        const bool sets15 = (value & mask & 0x8000u) != 0;
        const bool flagged = (dma_dicr & 0x800000u) && (dma_dicr & 0x7F000000u);
        // Raises an interrupt only if the summary bit was low before. This also covers turning on
        // the master enable while an older flag is still set.
        if (!(before & 0x80000000u) && (sets15 || flagged))
            psx_irq_raise(PSX_IRQ_DMA, (dma_dicr >> 24) & 0x7F);
        dma_diag_trace('W', -1, 0, kDicr, value, mask, before, istat_before);
        return;
    }
    dma_open_bus_writes++;
}

// Gives every channel the same span of cycles. Running transfers go first, then the countdowns;
// the context is reset at the end because the steps before may have set it.
void dma_advance(uint32_t cycles) {
    if (cycles == 0) return;
    dma_exec_enter();
    advance_mdec_channel(0, cycles);
    advance_mdec_channel(1, cycles);
    if (gpu_linked_list.active && (dma_channels[2].chcr & kBusy) && ((dma_dpcr >> 11) & 1)) {
        set_context(2);
        dma_gpu_ll_advance(&gpu_linked_list, cycles, &gpu_ll_ops, nullptr);
    }
    advance_cdrom(cycles);
    for (int ch = 0; ch < 7; ch++) {
        DmaDelayedCompletion& d = delayed_complete[ch];
        if (!d.active) continue;
        // A countdown equal to the elapsed cycles is due now. The slot is emptied before
        // completion is signalled.
        if (d.countdown > cycles) {
            d.countdown -= cycles;
            continue;
        }
        d = DmaDelayedCompletion{};
        complete_transfer(ch);
    }
    s_current_channel = -1;
    dma_exec_leave();
}

// Earliest completion of any kind, even one whose DICR enables would keep it from raising an
// interrupt; the deliverable variant below filters those out.
uint32_t dma_cycles_to_irq(uint32_t mask) {
    if (!(mask & (1u << PSX_IRQ_DMA))) return PSX_DEVICE_NO_EVENT;
    return cycles_to_completion(false);
}

uint32_t dma_cycles_to_deliverable_irq(uint32_t mask) {
    if (!(mask & (1u << PSX_IRQ_DMA))) return PSX_DEVICE_NO_EVENT;
    return cycles_to_completion(true);
}

// Tells when dma_advance would next change something, which for a running transfer is usually its
// next word rather than its end. A stalled device contributes no deadline, since advancing could
// not move a word.
uint32_t dma_cycles_to_internal_event(void) {
    uint32_t best = PSX_DEVICE_NO_EVENT;
    auto running = [](int ch) { return (dma_channels[ch].chcr & kBusy) && channel_enabled(ch); };
    if (mdec_async[0].active && mdec_async[0].remaining_words && running(0)) {
        // A channel pointing the wrong way is finished by the next advance without consulting the
        // MDEC, so it is due in 1 cycle even when the MDEC is not ready.
        if (!(dma_channels[0].chcr & 1) || mdec_dma_write_ready()) best = umin(best, 1);
    }
    if (mdec_async[1].active && mdec_async[1].remaining_words && running(1)) {
        if (dma_channels[1].chcr & 1)
            best = umin(best, 1);
        else if (mdec_dma_read_ready())
            best = umin(best, mdec_async[1].cycles_accum >= kMdecOutCost ? 1 : kMdecOutCost - mdec_async[1].cycles_accum);
    }
    if (cdrom_async.active && cdrom_async.remaining_words && running(3)) {
        if ((dma_channels[3].chcr & 1) || cdrom_dma_ready()) best = umin(best, 1);
    }
    if (gpu_linked_list.active && running(2)) best = umin(best, dma_gpu_ll_cycles_to_event(&gpu_linked_list));
    for (int ch = 0; ch < 7; ch++)
        if (delayed_complete[ch].active) best = umin(best, delayed_complete[ch].countdown);
    return best;
}

int dma_cdrom_transfer_active(void) {
    const uint32_t chcr = dma_channels[3].chcr;
    return cdrom_async.active && (chcr & kBusy) && ((dma_dpcr >> 15) & 1) && !(chcr & 1);
}

uint32_t dma_get_dicr(void) { return dma_dicr_computed(); }
uint32_t dma_get_dpcr(void) { return dma_dpcr; }

uint32_t dma_snapshot_bytes(void) { return DMA_SNAPSHOT_BYTES; }

// Writes a packed layout with no padding: 84 bytes of channel registers, 8 for DPCR and DICR, 36
// for MDEC, 18 for CD, 44 for the walker and 63 for delayed completions, 253 in all. The buffer
// must hold that many. Order and widths have to match dma_snapshot_read.
void dma_snapshot_write(uint8_t* buf) {
    if (!buf) return;
    std::memset(buf, 0, DMA_SNAPSHOT_BYTES);
    uint8_t* p = buf;
    for (int ch = 0; ch < 7; ch++) {
        psx_le_put32(p, dma_channels[ch].madr);
        psx_le_put32(p + 4, dma_channels[ch].bcr);
        psx_le_put32(p + 8, dma_channels[ch].chcr);
        p += 12;
    }
    psx_le_put32(p, dma_dpcr);
    psx_le_put32(p + 4, dma_dicr & 0x7FFFFFFFu);
    p += 8;
    for (int ch = 0; ch < 2; ch++) {
        const DmaAsyncTransfer& a = mdec_async[ch];
        p[0] = a.active;
        p[1] = a.started;
        psx_le_put32(p + 2, a.total_words);
        psx_le_put32(p + 6, a.remaining_words);
        psx_le_put32(p + 10, a.cycles_accum);
        psx_le_put32(p + 14, a.reserved);
        p += 18;
    }
    p[0] = cdrom_async.active;
    p[1] = cdrom_async.reserved;
    psx_le_put32(p + 2, cdrom_async.total_words);
    psx_le_put32(p + 6, cdrom_async.remaining_words);
    psx_le_put32(p + 10, cdrom_async.cycles_accum);
    psx_le_put32(p + 14, cdrom_async.start_addr);
    p += 18;
    const GpuLinkedListWalker& w = gpu_linked_list;
    p[0] = w.active;
    p[1] = w.phase;
    p[2] = w.emit;
    p[3] = w.aborted;
    const uint32_t words[10] = {w.head,       w.current, w.next,  w.node_words,                 w.node_done,
                                w.wait,       w.nodes,   w.node_limit, w.steps, static_cast<uint32_t>(w.rank)};
    for (int i = 0; i < 10; i++) psx_le_put32(p + 4 + 4 * i, words[i]);
    p += 44;
    for (int ch = 0; ch < 7; ch++) {
        p[0] = delayed_complete[ch].active;
        psx_le_put32(p + 1, delayed_complete[ch].total_words);
        psx_le_put32(p + 5, delayed_complete[ch].countdown);
        p += 9;
    }
}

int dma_snapshot_read(const uint8_t* buf, uint32_t len) {
    if (!buf || len != DMA_SNAPSHOT_BYTES) return 0;
    // Decode and check everything first: a refused snapshot changes nothing.
    DmaChannelRegs regs[7];
    const uint8_t* p = buf;
    for (int ch = 0; ch < 7; ch++) {
        regs[ch] = DmaChannelRegs{psx_le_get32(p), psx_le_get32(p + 4), psx_le_get32(p + 8)};
        p += 12;
    }
    const uint32_t dpcr = psx_le_get32(p), dicr = psx_le_get32(p + 4) & 0x7FFFFFFFu;
    p += 8;
    DmaAsyncTransfer md[2];
    for (int ch = 0; ch < 2; ch++) {
        md[ch] = DmaAsyncTransfer{p[0], p[1], psx_le_get32(p + 2), psx_le_get32(p + 6), psx_le_get32(p + 10), psx_le_get32(p + 14)};
        p += 18;
    }
    const DmaCdromTransfer cd{p[0], p[1], psx_le_get32(p + 2), psx_le_get32(p + 6), psx_le_get32(p + 10), psx_le_get32(p + 14)};
    p += 18;
    GpuLinkedListWalker w;
    w.active = p[0];
    w.phase = p[1];
    w.emit = p[2];
    w.aborted = p[3];
    w.head = psx_le_get32(p + 4);
    w.current = psx_le_get32(p + 8);
    w.next = psx_le_get32(p + 12);
    w.node_words = psx_le_get32(p + 16);
    w.node_done = psx_le_get32(p + 20);
    w.wait = psx_le_get32(p + 24);
    w.nodes = psx_le_get32(p + 28);
    w.node_limit = psx_le_get32(p + 32);
    w.steps = psx_le_get32(p + 36);
    w.rank = static_cast<int32_t>(psx_le_get32(p + 40));
    p += 44;
    DmaDelayedCompletion dc[7];
    for (int ch = 0; ch < 7; ch++) {
        dc[ch] = DmaDelayedCompletion{p[0], psx_le_get32(p + 1), psx_le_get32(p + 5)};
        p += 9;
    }

    // Range checks on the walker's phase and counters, so that a resumed walk cannot start in an
    // unknown phase or past the end of its node.
    if (w.phase >= 4 || w.node_done > w.node_words || w.node_words > 0xFF) return 0;
    if (w.active > 1 || w.emit > 1 || w.aborted > 1 || w.node_limit > DMA_GPU_LL_NODE_LIMIT) return 0;
    for (const DmaAsyncTransfer& a : md)
        if (a.active > 1 || a.started > 1 || a.remaining_words > a.total_words || a.total_words > kMaxWords)
            return 0;
    // start_addr later becomes an offset into the RAM pointer for the overlay capture, so it must
    // be aligned and inside RAM.
    if (cd.active > 1 || cd.remaining_words > cd.total_words || cd.total_words > kMaxWords ||
        cd.start_addr > kAddrMask || (cd.start_addr & 3))
        return 0;
    for (const DmaDelayedCompletion& d : dc)
        if (d.active > 1) return 0;

    // Must be noted before the walker is overwritten, as it decides whether an open widescreen
    // pass has to be ended.
    const bool was_walking = gpu_linked_list.active != 0;
    std::memcpy(dma_channels, regs, sizeof regs);
    dma_dpcr = dpcr;
    dma_dicr = dicr;
    std::memcpy(mdec_async, md, sizeof md);
    // The diagnostic record stays open only if a CD transfer is active both before and after
    // loading.
    if (!cdrom_async.active || !cd.active) dma_diag_cd_close(0);
    cdrom_async = cd;
    gpu_linked_list = w;
    std::memcpy(delayed_complete, dc, sizeof dc);
    // The old pass is ended before a new one begins. For a restored walk the list is scanned again
    // from its head, and only then is the saved rank put back.
    if (was_walking) gpu_ws_end_linked_list();
    if (gpu_linked_list.active) {
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(gpu_linked_list.head);
        gpu_ws_restore_linked_list_rank(gpu_linked_list.rank);
    }
    return 1;
}

// Fills a snapshot for debugging and ignores a null pointer. Fields that do not apply to a channel
// keep the zero from the memset, such as async_remaining on channel 2, whose progress is in the
// walker fields.
void dma_debug_get_state(DmaDebugState* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    for (int ch = 0; ch < 7; ch++) {
        DmaDebugChannel& d = out->ch[ch];
        d.madr = dma_channels[ch].madr;
        d.bcr = dma_channels[ch].bcr;
        d.chcr = dma_channels[ch].chcr;
        d.initiator_pc = s_dma_ch_initiator_pc[ch];
        if (ch < 2) {
            d.async_active = mdec_async[ch].active;
            d.async_remaining = mdec_async[ch].remaining_words;
        } else if (ch == 3) {
            d.async_active = cdrom_async.active;
            d.async_remaining = cdrom_async.remaining_words;
        } else if (ch == 2) {
            d.async_active = gpu_linked_list.active;
        }
        d.delayed_active = delayed_complete[ch].active;
        d.delayed_countdown = delayed_complete[ch].countdown;
    }
    out->dpcr = dma_dpcr;
    out->dicr = dma_dicr_computed();
    out->exec_depth = g_dma_exec_depth;
    out->current_channel = s_current_channel;
    out->current_madr = s_current_madr;
    out->current_bcr = s_current_bcr;
    out->current_initiator_pc = g_dma_initiator_pc;
    out->walker_active = gpu_linked_list.active;
    out->walker_phase = gpu_linked_list.phase;
    out->walker_current = gpu_linked_list.current;
    out->walker_nodes = gpu_linked_list.nodes;
    out->walker_rank = gpu_linked_list.rank;
    out->open_bus_reads = dma_open_bus_reads;
    out->open_bus_writes = dma_open_bus_writes;
}
