// DMA diagnostics: the transfer trace ring, the CD-ROM transfer history, the CD landing log
// and the debug getters. Static rings, written in place; nothing here changes guest state.
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/exec/dispatch.h"
#include "core/sched/irq.h"
#include "devices/dma/dma_internal.h"
#include "diagnostics/rings.h"
#include "host/frontend/frontend.h"
#include "devices/dma/dma_diag.h"

namespace {

// Slot is the sequence number modulo the ring size, so the running count is also the write
// position: record 16384 lands in slot 0 again.
DmaTraceRecord s_trace[DMA_TRACE_RING];
uint64_t s_trace_seq = 0;

DmaCdromHistoryRecord s_cd_hist[DMA_CDROM_HISTORY_RING];
uint64_t s_cd_hist_seq = 0;
// Guards the word and close calls: both return at once while no record is open. An open record
// lives in s_cd_cur and enters the ring on close.
bool s_cd_open = false;
DmaCdromHistoryRecord s_cd_cur;
uint32_t s_cd_last_head = 0;  // next slot of the last-words window

struct CdLogEntry {
    int32_t lba;
    uint32_t dest;
    uint32_t size;
};
CdLogEntry s_cd_log[DMA_CD_LOG_RING];
// Sixteen bits wrap at 65536, exactly DMA_CD_LOG_RING, so the head needs no modulo. Another ring
// size would need one.
uint16_t s_cd_log_head = 0;
uint32_t s_cd_log_total = 0;

}  // namespace

void dma_diag_reset(void) {
    dma_debug_clear_trace();
    dma_debug_clear_cdrom_history();
    s_cd_open = false;
    std::memset(&dma_gpu_ot_stats, 0, sizeof dma_gpu_ot_stats);
    dma_open_bus_reads = 0;
    dma_open_bus_writes = 0;
}

// The before values must be captured by the caller ahead of the change; the after values and
// channel registers are sampled here, so call this once the change is done.
void dma_diag_trace(uint32_t kind, int32_t ch, uint32_t words, uint32_t reg_addr, uint32_t value,
                    uint32_t mask, uint32_t dicr_before, uint32_t istat_before) {
    DmaTraceRecord& r = s_trace[s_trace_seq % DMA_TRACE_RING];
    r.seq = s_trace_seq++;
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.kind = kind;
    r.channel = ch;
    r.words = words;
    r.reg_addr = reg_addr;
    r.value = value;
    r.write_mask = mask;
    // A DICR write passes channel -1, which must not index dma_channels.
    if (ch >= 0 && ch < 7) {
        r.madr = dma_channels[ch].madr;
        r.bcr = dma_channels[ch].bcr;
        r.chcr = dma_channels[ch].chcr;
    } else {
        r.madr = r.bcr = r.chcr = 0;
    }
    r.dpcr = dma_dpcr;
    r.dicr_before = dicr_before;
    r.dicr_after = dma_dicr_computed();
    r.istat_before = istat_before;
    r.istat_after = psx_irq_stat();
    r.guest_function = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
}

// Opening while a record is still open replaces it, and the earlier one never reaches the ring.
void dma_diag_cd_open(uint32_t words_requested) {
    CdromDebugSnapshot snap;
    std::memset(&snap, 0, sizeof snap);
    cdrom_debug_snapshot(&snap);
    std::memset(&s_cd_cur, 0, sizeof s_cd_cur);
    s_cd_cur.frame_start = static_cast<uint32_t>(s_frame_count);
    // Keeps a word-aligned offset within 2 MiB: 0x80012346 becomes 0x012344.
    s_cd_cur.addr_start = dma_channels[3].madr & 0x1FFFFC;
    s_cd_cur.words_requested = words_requested;
    s_cd_cur.bcr = dma_channels[3].bcr;
    s_cd_cur.chcr = dma_channels[3].chcr;
    s_cd_cur.dpcr = dma_dpcr;
    s_cd_cur.dicr_start = dma_dicr_computed();
    s_cd_cur.istat_start = psx_irq_stat();
    s_cd_cur.guest_function = g_debug_current_func_addr;
    s_cd_cur.store_pc = g_debug_last_store_pc;
    s_cd_cur.lba = snap.last_lba;
    s_cd_cur.sector_size = static_cast<int32_t>(snap.slot_bytes);
    s_cd_cur.read_pos_start = static_cast<int32_t>(snap.slot_read_pos);
    s_cd_cur.mode = snap.mode;
    s_cd_cur.avail_start = snap.slot_has_unread;
    s_cd_last_head = 0;
    s_cd_open = true;
}

void dma_diag_cd_word(uint32_t word) {
    if (!s_cd_open) return;
    // words_moved still holds the count before this word, so it serves as the index until 16 are
    // stored.
    if (s_cd_cur.words_moved < 16) s_cd_cur.first_words[s_cd_cur.words_moved] = word;
    s_cd_cur.last_words[s_cd_last_head] = word;
    s_cd_last_head = (s_cd_last_head + 1) & 15;
    s_cd_cur.words_moved++;
}

void dma_diag_cd_close(int completed) {
    if (!s_cd_open) return;
    s_cd_open = false;
    CdromDebugSnapshot snap;
    std::memset(&snap, 0, sizeof snap);
    cdrom_debug_snapshot(&snap);
    DmaCdromHistoryRecord& r = s_cd_hist[s_cd_hist_seq % DMA_CDROM_HISTORY_RING];
    // Copies the open record first; the end fields below then overwrite their zeros.
    r = s_cd_cur;
    r.seq = s_cd_hist_seq++;
    r.frame_end = static_cast<uint32_t>(s_frame_count);
    r.addr_final = dma_channels[3].madr & 0x1FFFFC;
    r.dicr_end = dma_dicr_computed();
    r.istat_end = psx_irq_stat();
    r.read_pos_end = static_cast<int32_t>(snap.slot_read_pos);
    r.avail_end = snap.slot_has_unread;
    r.completed = completed ? 1 : 0;
    r.first_count = s_cd_cur.words_moved < 16 ? s_cd_cur.words_moved : 16;
    r.last_count = r.first_count;
    // The window holds the newest words; put them oldest first.
    const uint32_t n = r.last_count;
    // Reads from s_cd_cur, not r, so the rotation cannot overwrite its own source. After 20 words
    // the head is 4 and n is 16: output 0 comes from slot 4 (word 4) and output 15 from slot 3
    // (word 19). After 3 words, slots 0 to 2 are taken.
    for (uint32_t i = 0; i < n; i++)
        r.last_words[i] = s_cd_cur.last_words[(s_cd_last_head + 16 - n + i) & 15];
}

void dma_diag_cd_log(int32_t lba, uint32_t dest, uint32_t size) {
    s_cd_log[s_cd_log_head] = CdLogEntry{lba, dest, size};
    s_cd_log_head = static_cast<uint16_t>(s_cd_log_head + 1);
    s_cd_log_total++;
}

void dma_debug_get_gpu_ot_stats(DmaGpuOtStats* out) {
    if (out) *out = dma_gpu_ot_stats;
}

// A null out asks for the count alone. Otherwise out must have room for DMA_TRACE_RING records.
uint64_t dma_debug_get_trace(DmaTraceRecord* out) {
    if (out) std::memcpy(out, s_trace, sizeof s_trace);
    return s_trace_seq;
}

uint64_t dma_debug_get_cdrom_history(DmaCdromHistoryRecord* out) {
    if (out) std::memcpy(out, s_cd_hist, sizeof s_cd_hist);
    return s_cd_hist_seq;
}

// The rings stay untouched (and out of memory) until something is recorded.
void dma_debug_clear_trace(void) {
    if (s_trace_seq) std::memset(s_trace, 0, sizeof s_trace);
    s_trace_seq = 0;
}

void dma_debug_clear_cdrom_history(void) {
    if (s_cd_hist_seq) std::memset(s_cd_hist, 0, sizeof s_cd_hist);
    s_cd_hist_seq = 0;
}

uint32_t cd_dma_log_get_total(void) { return s_cd_log_total; }

void cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* dest, uint32_t* size) {
    // The first test keeps the subtraction from wrapping. With a total of 70000, indices 4464 to
    // 69999 are held, since 70000 - 4464 is 65536. Head and total advance together, so index
    // modulo the ring size finds the slot.
    const bool held = index < s_cd_log_total && s_cd_log_total - index <= DMA_CD_LOG_RING;
    const CdLogEntry e = held ? s_cd_log[index % DMA_CD_LOG_RING] : CdLogEntry{-1, 0, 0};
    if (lba) *lba = e.lba;
    if (dest) *dest = e.dest;
    if (size) *size = e.size;
}
