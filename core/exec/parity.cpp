// Parity trace (dispatches and yields of one watched guest thread with the
// watched RAM words and their last writers) and the device-event trace.
#include "core/exec/parity.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exec/fntrace.h"
#include "core/bus/slow_paths.h"
#include "core/exec/dispatch_gates.h"
#include "platform/env.h"

extern "C" {
// Static storage, so all three rings start as zeros. Their sizes are powers of two (131072 and
// 1048576), which the writers rely on when they mask a running count into a slot index.
ParityRecord g_parity_ring[PARITY_RING_SIZE];
ParityRecord g_parity_read_ring[PARITY_RING_SIZE];
DeviceTraceRecord g_device_ring[DEVICE_RING_SIZE];
}

extern "C" {
int32_t g_parity_trace_armed = 0;
}

namespace {

// A watched thread of 0 records whichever thread is current, and a trigger of 0 means the trace
// never freezes itself. The two offsets are added to the watched thread's address when a record is
// made.
uint32_t s_watched_tcb = 0, s_trigger = 0, s_epc_off = 0x88, s_state_off = 0;
// A zero address marks an unused slot and is skipped by both note functions.
uint32_t s_watch[6];
int32_t s_watch_count = 0;
// Last writer of each watched word, indexed like s_watch. These are updated by stores and copied
// whole into each record.
uint32_t s_wpc[6], s_wframe[6], s_wtcb[6];
uint64_t s_wcycle[6];
// Set when the trigger is hit. It stops dispatch, write and read noting alike until
// parity_trace_reset, so the records leading up to the trigger aren't overwritten.
bool s_frozen = false;
uint64_t s_seq = 0, s_rseq = 0;
// The note functions get no memory reader, so they credit accesses to the thread last seen by
// parity_trace_record.
uint32_t s_last_current_tcb = 0;

bool s_dev_armed = false;
uint64_t s_dev_seq = 0;

// Compares byte ranges with the top three address bits dropped, so cached and uncached mirrors of
// the same RAM match. A one-byte store at 0x801FEB7B touches the word at 0x801FEB78, while one at
// 0x801FEB7C does not. Size 0 counts as one byte.
inline bool overlaps(uint32_t a, uint32_t size, uint32_t w) {
    a &= 0x1FFFFFFFu;
    w &= 0x1FFFFFFFu;
    const uint32_t n = size ? size : 1u;
    return a < w + 4u && w < a + n;
}

void fill_writers(ParityRecord& r) {
    for (int i = 0; i < 6; ++i) {
        r.writer_pc[i] = s_wpc[i];
        r.writer_cycle[i] = s_wcycle[i];
        r.writer_frame[i] = s_wframe[i];
        r.writer_tcb[i] = s_wtcb[i];
    }
}

// Copies the newest records, oldest of them first, and returns how many. The request is cut to
// what was written and to what the ring still holds: with total 10, size 8 and n 20, k is 8 and
// the slots read are 2 to 7, then 0 and 1. The caller must give room for n records.
template <typename R>
uint32_t copy_newest(R* out, uint32_t n, const R* ring, uint64_t total, uint64_t size) {
    if (!out || n == 0) return 0;
    uint64_t k = n;
    if (k > total) k = total;
    if (k > size) k = size;
    for (uint64_t i = 0; i < k; ++i) out[i] = ring[(total - k + i) % size];
    return static_cast<uint32_t>(k);
}

} // namespace

extern "C" {

// Sets the filter without arming. Restarting the read count means that reads noted under an
// earlier watch list are no longer returned.
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off,
                         const uint32_t* watch, int32_t count) {
    s_watched_tcb = tcb;
    s_trigger = trigger;
    s_epc_off = epc_off;
    s_state_off = state_off;
    s_watch_count = count < 0 ? 0 : (count > 6 ? 6 : count);
    // Slots past the count, or all of them when watch is null, become zero and so never match.
    for (int i = 0; i < 6; ++i) s_watch[i] = (watch && i < s_watch_count) ? watch[i] : 0;
    s_rseq = 0;
}

// The armed word and the dispatch gate must change together, so arm and disarm only through here.
// Neither action clears the rings or lifts a freeze.
void parity_trace_arm(int flag) {
    PSX_SLOW_SWITCH_SET(g_parity_trace_armed, PSX_SLOW_PARITY_TRACE, flag != 0);
    psx_dispatch_gate_note(PSX_DISPATCH_GATE_PARITY, flag != 0);
}

// Clears what was recorded but keeps the configuration and the armed state.
void parity_trace_reset(void) {
    // Rings never written are still untouched zero pages: leave them be.
    if (s_seq) std::memset(g_parity_ring, 0, sizeof g_parity_ring);
    if (s_rseq) std::memset(g_parity_read_ring, 0, sizeof g_parity_read_ring);
    // Must follow the two tests above, which use the counts to tell whether a ring was written.
    s_seq = s_rseq = 0;
    s_frozen = false;
    std::memset(s_wpc, 0, sizeof s_wpc);
    std::memset(s_wcycle, 0, sizeof s_wcycle);
    std::memset(s_wframe, 0, sizeof s_wframe);
    std::memset(s_wtcb, 0, sizeof s_wtcb);
    s_last_current_tcb = 0;
}

int parity_trace_is_armed(void) { return g_parity_trace_armed ? 1 : 0; }
int parity_trace_is_frozen(void) { return s_frozen ? 1 : 0; }
uint64_t parity_trace_total(void) { return s_seq; }

const char* parity_kind_str(uint32_t kind) {
    static const char* const names[] = {"dispatch", "changethread", "rfe",    "yield",
                                        "save",     "restore",      "trigger"};
    return kind < 7 ? names[kind] : "?";
}

// Adds one record for the current thread, which is found through guest memory: the word at 0x108
// is a pointer, and the word it points to is the thread. A null pointer gives thread 0.
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t arg,
                         parity_reader_fn reader, void* user) {
    if (!reader || !g_parity_trace_armed || s_frozen) return;
    const uint32_t ptr = reader(user, 0x108);
    const uint32_t cur = ptr ? reader(user, ptr) : 0;
    // Stored before the filter, so that accesses by unwatched threads are still credited to the
    // right one.
    s_last_current_tcb = cur;
    if (s_watched_tcb != 0 && cur != s_watched_tcb) return;
    ParityRecord& r = g_parity_ring[s_seq & (PARITY_RING_SIZE - 1)];
    // After the ring wraps, the slot holds an old record; clearing it keeps fields not set below
    // at zero.
    std::memset(&r, 0, sizeof r);
    r.seq = s_seq;
    r.frame = parity_host_frame();
    r.kind = kind;
    r.cycle = parity_host_cycle();
    r.current_tcb = cur;
    r.pc = pc;
    r.ra = ra;
    r.sp = sp;
    if (s_watched_tcb != 0) {
        r.tcb_saved_pc = reader(user, s_watched_tcb + s_epc_off);
        r.tcb_state = reader(user, s_watched_tcb + s_state_off);
    }
    r.arg = arg;
    for (int i = 0; i < 6; ++i)
        r.watch_value[i] = (i < s_watch_count && s_watch[i] != 0) ? reader(user, s_watch[i]) : 0;
    fill_writers(r);
    ++s_seq;
    // Tested only for records that passed the thread filter. The triggering record is already
    // counted, so it stays as the last one, with its kind replaced by 6 ("trigger").
    if (s_trigger != 0 && arg == s_trigger) {
        r.kind = 6;
        s_frozen = true;
    }
}

// Adds no record itself: the stamp shows up in the records made afterwards. Every slot is checked
// because one store can overlap more than one watched word.
void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t writer_pc) {
    if (!g_parity_trace_armed || s_frozen) return;
    for (int i = 0; i < s_watch_count; ++i) {
        if (s_watch[i] == 0 || !overlaps(address, size, s_watch[i])) continue;
        s_wpc[i] = writer_pc;
        s_wcycle[i] = parity_host_cycle();
        s_wframe[i] = parity_host_frame();
        s_wtcb[i] = s_last_current_tcb;
    }
}

// Adds at most one record per read, for the first matching slot. ParityRecord is reused with other
// meanings: pc holds the value read, tcb_saved_pc the address and arg the size, which is repeated
// in watch_value at the slot that matched. Kind 0 is also the dispatch kind, so only the ring
// tells them apart.
void parity_trace_note_read(uint32_t address, uint32_t size, uint32_t value) {
    if (!g_parity_trace_armed || s_frozen) return;
    for (int i = 0; i < s_watch_count; ++i) {
        if (s_watch[i] == 0 || !overlaps(address, 4, s_watch[i])) continue;
        ParityRecord& r = g_parity_read_ring[s_rseq & (PARITY_RING_SIZE - 1)];
        std::memset(&r, 0, sizeof r);
        r.seq = s_rseq;
        r.frame = parity_host_frame();
        r.kind = 0;
        r.cycle = parity_host_cycle();
        r.current_tcb = s_last_current_tcb;
        r.pc = value;
        r.tcb_saved_pc = address;
        r.arg = size;
        r.watch_value[i] = size;
        fill_writers(r);
        ++s_rseq;
        return;
    }
}

uint64_t parity_trace_reads_total(void) { return s_rseq; }

uint32_t parity_trace_get(void* out, uint32_t n) {
    return copy_newest(static_cast<ParityRecord*>(out), n, g_parity_ring, s_seq, PARITY_RING_SIZE);
}

uint32_t parity_trace_reads_get(void* out, uint32_t n) {
    return copy_newest(static_cast<ParityRecord*>(out), n, g_parity_read_ring, s_rseq, PARITY_RING_SIZE);
}

void parity_traces_arm_from_env(void) {
    int parity_cache = -1, dev_cache = -1;
    const bool parity = psx_env_switch("PSX_PARITY_TRACE", &parity_cache) != 0;
    if (parity) {
        const uint32_t tcb = static_cast<uint32_t>(psx_env_int("PSX_PARITY_TCB", 0xA000E35C));
        const uint32_t trigger = static_cast<uint32_t>(psx_env_int("PSX_PARITY_TRIGGER", 0x800CD3F8));
        uint32_t watch[6] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u};
        int32_t count = 6;
        if (const char* w = psx_env_get("PSX_PARITY_WATCH")) {
            // A given list replaces the defaults entirely. Base 0 accepts hex, octal and decimal,
            // and parsing stops at the first item that is no number: "0x80010000,foo" gives one
            // word. Defaults left in the array past count are ignored by parity_trace_config.
            count = 0;
            const char* p = w;
            while (*p && count < 6) {
                char* end = nullptr;
                const unsigned long v = std::strtoul(p, &end, 0);
                if (end == p) break;
                watch[count++] = static_cast<uint32_t>(v);
                p = end;
                if (*p == ',') ++p;
            }
        }
        // Configured before arming, so that the first record already obeys the filter.
        parity_trace_config(tcb, trigger, 0x88, 0, watch, count);
        parity_trace_arm(1);
        std::printf("psxvarnok: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, count);
    }
    if (parity || psx_env_switch("PSX_DEVTRACE", &dev_cache)) {
        device_trace_arm(1);
        std::printf("psxvarnok: device-event trace ARMED\n");
    }
}

// The device trace has its own switch, and a parity freeze does not stop it.
void device_trace_arm(int flag) { s_dev_armed = flag != 0; }
void device_trace_reset(void) {
    if (s_dev_seq) std::memset(g_device_ring, 0, sizeof g_device_ring);
    s_dev_seq = 0;
}
int device_trace_is_armed(void) { return s_dev_armed ? 1 : 0; }
uint64_t device_trace_total(void) { return s_dev_seq; }

const char* device_source_str(uint32_t source) {
    static const char* const names[] = {"vblank", "gpu",  "cdrom", "dma", "timer0", "timer1",
                                        "timer2", "sio0", "sio1",  "spu", "pio"};
    return source < 11 ? names[source] : "?";
}

// Every field is assigned, so a reused slot needs no clearing first.
void device_trace_note(uint32_t source, uint32_t value) {
    if (!s_dev_armed) return;
    DeviceTraceRecord& r = g_device_ring[s_dev_seq & (DEVICE_RING_SIZE - 1)];
    r.seq = s_dev_seq++;
    r.cycle = parity_host_cycle();
    r.frame = parity_host_frame();
    r.source = source;
    r.value = value;
    r.zero = 0;
}

uint32_t device_trace_get(void* out, uint32_t n) {
    return copy_newest(static_cast<DeviceTraceRecord*>(out), n, g_device_ring, s_dev_seq, DEVICE_RING_SIZE);
}

} // extern "C"
