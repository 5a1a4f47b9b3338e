// Event ring, unknown-dispatch ring and the memory-card watches.
#include "diagnostics/rings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/sched/interrupts.h"
#include "host/frontend/frontend.h"
#include "overlay/overlay.h"

extern "C" {
uint32_t g_debug_last_store_pc = 0;
// Nonzero from card_data_writes_arm until the first matching check or a reset. Change it through
// set_card_armed, so that the slow-path word follows.
int32_t g_card_data_writes_armed = 0;
}

namespace {

// The card-write switch's only writes (they keep the slow-path word).
inline void set_card_armed(int32_t on) { PSX_SLOW_SWITCH_SET(g_card_data_writes_armed, PSX_SLOW_CARD_WRITES, on); }

// Allocates the zeroed ring on first use and stores it through the reference. When calloc fails it
// returns null and the next call tries again, so each recorder has to test the result.
template <typename T>
T* lazy_ring(T*& ring, size_t count)
{
    if (!ring) ring = static_cast<T*>(std::calloc(count, sizeof(T)));
    return ring;
}

// Copies the newest min(max, total, size) records of a ring, oldest first.
template <typename T>
uint32_t copy_newest(const T* ring, uint64_t total, uint32_t size, T* out, uint32_t max)
{
    if (!ring || !out || max == 0) return 0;
    // Example: total 70000, size 65536 and max 100 give n = 100, and the copy starts at record
    // 69900, slot 4364. The mask works only for power-of-two sizes.
    uint64_t n = total < size ? total : size;
    if (n > max) n = max;
    for (uint64_t i = 0; i < n; ++i) out[i] = ring[(total - n + i) & (size - 1)];
    return static_cast<uint32_t>(n);
}

EventRingRecord* s_event_ring = nullptr;
// Both the number of events recorded since the last clear and the sequence of the next one; masked
// with the ring size it gives the slot to write.
uint64_t s_event_seq = 0;

UnknownDispatchRecord* s_unknown_ring = nullptr;
uint64_t s_unknown_seq = 0;
struct KeySlot {
    uint32_t key;
    uint64_t count;  // 0 = empty bucket
};
// Open-addressed hit counts by key. Lookups stop at the first empty slot, so a single entry can't
// be removed without hiding keys that were pushed past it.
KeySlot s_unknown_keys[UNKNOWN_DISPATCH_KEY_SLOTS];
uint32_t s_unknown_unique_count = 0;

CardDataWriteRecord s_card_writes[CARD_DATA_WRITES_RING_SIZE];
uint64_t s_card_writes_seq = 0;
// Context given by the latest arm call, copied into the record when the matching write arrives.
uint32_t s_card_armed_value = 0, s_card_armed_state = 0, s_card_armed_index = 0, s_card_armed_slot = 0;

// Not a ring: it keeps the first 32 reads after a reset and ignores later ones.
CardReadSummary s_card_reads[CARD_READ_SUMMARY_MAX];
uint32_t s_card_reads_count = 0;

struct BiosCallRecord {
    uint64_t seq;
    uint32_t v[8];
    uint32_t func;
    uint32_t frame;
    uint8_t in_exception;
};
struct BiosCallBucket {
    uint32_t a, b;
    uint64_t count;
};
// Both must be powers of two because they are used as masks, and they have the same values as
// PSX_BIOSCALL_RING_SIZE and PSX_BIOSCALL_SLOTS, which callers see; change them together.
constexpr uint32_t kBiosCallRing = 65536, kBiosCallBuckets = 2048;
BiosCallRecord* s_bioscall_ring = nullptr;
uint64_t s_bioscall_seq = 0;
// Counts per pair of the first two recorded values, probed linearly like the unknown-dispatch
// table; a zero count marks a free bucket.
BiosCallBucket s_bioscall_unique[kBiosCallBuckets];
uint32_t s_bioscall_unique_count = 0;

const char* event_kind_name(uint16_t k)
{
    static const char* const names[] = {"NONE", "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                                        "DMA_DONE", "MODE", "DMA_SCHED", "ENQ", "DEQ"};
    // The table has entries 0 to 10; a larger kind prints as NONE instead of reading past its end.
    // A new kind needs both a name and a higher limit.
    return k <= 10 ? names[k] : "NONE";
}

const char* event_mode_name(uint8_t m)
{
    return m == 1 ? "STATIC" : m == 2 ? "NATIVE_OVERLAY" : m == 3 ? "INTERP" : "UNKNOWN";
}

// Returns what snprintf returns, the length the full text needs, so a result not below size means
// the text was cut.
int format_event(char* out, size_t size, const EventRingRecord& r)
{
    return std::snprintf(out, size,
                         "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                         "\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"detail\":%u,\"aux\":\"0x%08X\"}",
                         static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle),
                         event_kind_name(r.kind), event_mode_name(r.mode), r.store_pc, r.func, r.overlay, r.i_stat,
                         r.i_mask, r.detail, r.value);
}

}  // namespace

extern "C" {

void event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t value)
{
    EventRingRecord* ring = lazy_ring(s_event_ring, EVENT_RING_SIZE);
    // Without memory the event is dropped and the sequence does not advance, so event_ring_total
    // counts stored events only.
    if (!ring) return;
    EventRingRecord& r = ring[s_event_seq & (EVENT_RING_SIZE - 1)];
    r.seq = s_event_seq++;
    r.cycle = psx_get_cycle_count();
    r.store_pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.overlay = overlay_loader_get_inprogress();
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    r.value = value;
    r.kind = kind;
    // An overlay address in progress wins over an active interpreter; with neither, the event
    // counts as native code.
    r.mode = r.overlay ? 2 : (dirty_ram_interp_is_active() ? 3 : 1);
    r.detail = detail;
}

void event_ring_record(uint16_t kind, uint8_t detail) { event_ring_record_aux(kind, detail, 0); }
uint64_t event_ring_total(void) { return s_event_seq; }

uint32_t event_ring_get(EventRingRecord* out, uint32_t max)
{
    return copy_newest(s_event_ring, s_event_seq, EVENT_RING_SIZE, out, max);
}

void psx_unknown_dispatch_record(uint32_t target, uint32_t key, uint32_t ra, uint32_t a0, uint32_t a1)
{
    // The ring and the key table are independent: if the ring can't be allocated the key is still
    // counted below, but the total stays where it was.
    if (UnknownDispatchRecord* ring = lazy_ring(s_unknown_ring, UNKNOWN_DISPATCH_RING_SIZE)) {
        UnknownDispatchRecord& r = ring[s_unknown_seq & (UNKNOWN_DISPATCH_RING_SIZE - 1)];
        r.seq = s_unknown_seq++;
        r.target = target;
        r.key = key;
        r.ra = ra;
        r.a0 = a0;
        r.a1 = a1;
        r.frame = static_cast<uint32_t>(s_frame_count);
    }
    // Linear probing from (key >> 2); once the table is full new keys go uncounted.
    for (uint32_t i = 0; i < UNKNOWN_DISPATCH_KEY_SLOTS; ++i) {
        // Key 0x80012344 starts at slot 209. Key 0x80013344 maps there too, so whichever comes
        // second goes to slot 210 if that is free.
        KeySlot& s = s_unknown_keys[((key >> 2) + i) & (UNKNOWN_DISPATCH_KEY_SLOTS - 1)];
        if (s.count == 0) {
            s.key = key;
            s.count = 1;
            ++s_unknown_unique_count;
            return;
        }
        if (s.key == key) {
            ++s.count;
            return;
        }
    }
}

uint64_t psx_unknown_dispatch_total(void) { return s_unknown_seq; }

// Reading the summary changes the table. Picking the highest counts zeroes slots, which breaks
// probe chains, so the table is always rebuilt afterwards, even if keys or counts is null and
// nothing is listed. Hits whose records have left the ring are gone from the counts after this
// call.
uint32_t psx_unknown_dispatch_summarize(uint32_t* keys, uint64_t* counts, uint32_t max)
{
    uint32_t n = 0;
    for (; keys && counts && n < max; ++n) {
        // The slot count serves as "none found", since valid slots end one below it. The strict
        // comparison keeps the lowest slot among equals.
        uint32_t best = UNKNOWN_DISPATCH_KEY_SLOTS;
        for (uint32_t i = 0; i < UNKNOWN_DISPATCH_KEY_SLOTS; ++i)
            if (s_unknown_keys[i].count && (best == UNKNOWN_DISPATCH_KEY_SLOTS || s_unknown_keys[i].count > s_unknown_keys[best].count))
                best = i;
        if (best == UNKNOWN_DISPATCH_KEY_SLOTS) break;
        keys[n] = s_unknown_keys[best].key;
        counts[n] = s_unknown_keys[best].count;
        s_unknown_keys[best].count = 0;
    }
    std::memset(s_unknown_keys, 0, sizeof s_unknown_keys);
    s_unknown_unique_count = 0;
    // Only the last 65536 records are still held; starting at s_unknown_seq - held avoids counting
    // a slot twice once the ring has wrapped.
    const uint64_t held = s_unknown_seq < UNKNOWN_DISPATCH_RING_SIZE ? s_unknown_seq : UNKNOWN_DISPATCH_RING_SIZE;
    for (uint64_t q = s_unknown_seq - held; s_unknown_ring && q < s_unknown_seq; ++q) {
        const uint32_t key = s_unknown_ring[q & (UNKNOWN_DISPATCH_RING_SIZE - 1)].key;
        // Same probing as in psx_unknown_dispatch_record; the two must stay alike, or lookups by
        // key would miss rebuilt entries.
        for (uint32_t i = 0; i < UNKNOWN_DISPATCH_KEY_SLOTS; ++i) {
            KeySlot& k = s_unknown_keys[((key >> 2) + i) & (UNKNOWN_DISPATCH_KEY_SLOTS - 1)];
            if (k.count == 0) {
                k.key = key;
                k.count = 1;
                ++s_unknown_unique_count;
                break;
            }
            if (k.key == key) {
                ++k.count;
                break;
            }
        }
    }
    return n;
}

uint32_t psx_unknown_dispatch_get(UnknownDispatchRecord* out, uint32_t max)
{
    return copy_newest(s_unknown_ring, s_unknown_seq, UNKNOWN_DISPATCH_RING_SIZE, out, max);
}

uint32_t psx_unknown_dispatch_key_count(uint32_t key)
{
    for (uint32_t i = 0; i < UNKNOWN_DISPATCH_KEY_SLOTS; ++i) {
        const KeySlot& s = s_unknown_keys[((key >> 2) + i) & (UNKNOWN_DISPATCH_KEY_SLOTS - 1)];
        // An empty slot ends the probe chain: the recorder would have put the key here at the
        // latest.
        if (s.count == 0) return 0;
        if (s.key == key) return static_cast<uint32_t>(s.count);
    }
    return 0;
}

uint32_t psx_unknown_dispatch_unique_count(void) { return s_unknown_unique_count; }
uint64_t crash_trace_unknown_seq_get(void) { return s_unknown_seq; }

// Does not check that seq is still held. A caller that needs that exact record should compare the
// seq field of the result, because an overwritten slot returns the newer record.
UnknownDispatchRecord crash_trace_unknown_get(uint64_t seq)
{
    UnknownDispatchRecord r{};
    if (s_unknown_ring) r = s_unknown_ring[seq & (UNKNOWN_DISPATCH_RING_SIZE - 1)];
    return r;
}

uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }

// Sets up a one-shot watch for a single byte value. Arming again before a match replaces the
// earlier value and context.
void card_data_writes_arm(uint32_t value, uint32_t card_state, uint32_t data_index, uint32_t slot)
{
    set_card_armed(1);
    s_card_armed_value = value & 0xFFu;
    s_card_armed_state = card_state;
    s_card_armed_index = data_index;
    s_card_armed_slot = slot;
}

int card_data_writes_check(uint32_t offset, uint32_t value, uint32_t size)
{
    // Only the low byte is compared: armed with 0x41, a stored 0x12345641 matches and 0x41000000
    // does not. A mismatch leaves the watch armed.
    if (!g_card_data_writes_armed || (value & 0xFFu) != s_card_armed_value) return 0;
    CardDataWriteRecord& r = s_card_writes[s_card_writes_seq & (CARD_DATA_WRITES_RING_SIZE - 1)];
    r.seq = s_card_writes_seq++;
    r.cycle = psx_get_cycle_count();
    r.offset = offset;
    r.store_pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.value = value;
    r.card_state = s_card_armed_state;
    r.data_index = s_card_armed_index;
    r.slot = s_card_armed_slot;
    r.size = size;
    // Disarming here means one arm call yields at most one record, and the bus can skip the check
    // again.
    set_card_armed(0);
    return 1;
}

uint64_t card_data_writes_total(void) { return s_card_writes_seq; }

uint32_t card_data_writes_get(CardDataWriteRecord* out, uint32_t max)
{
    return copy_newest(s_card_writes, s_card_writes_seq, CARD_DATA_WRITES_RING_SIZE, out, max);
}

void card_read_summary_record(uint32_t slot, uint32_t command, uint32_t sector, uint32_t checksum,
                              uint32_t data_index, const uint8_t* data)
{
    // Once 32 reads are held, new ones are dropped until card_read_summary_reset, so the list
    // shows the start of a run, not its end.
    if (s_card_reads_count >= CARD_READ_SUMMARY_MAX) return;
    CardReadSummary& r = s_card_reads[s_card_reads_count];
    r.seq = s_card_reads_count++;
    r.cycle = psx_get_cycle_count();
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.slot = slot;
    r.command = command;
    r.sector = sector;
    r.checksum = checksum;
    r.data_index = data_index;
    r.dest = 0;
    // data must hold at least 16 bytes, the size of the field; a null pointer stores zeros
    // instead.
    if (data)
        std::memcpy(r.data, data, sizeof r.data);
    else
        std::memset(r.data, 0, sizeof r.data);
}

// Copies from the start of the list, so a small max returns the oldest reads, unlike the ring
// getters, which return the newest.
uint32_t card_read_summary_get(CardReadSummary* out, uint32_t max)
{
    if (!out) return 0;
    uint32_t n = s_card_reads_count < max ? s_card_reads_count : max;
    std::memcpy(out, s_card_reads, n * sizeof(CardReadSummary));
    return n;
}

// Keeps the allocation and restarts numbering at 0, so sequence numbers taken before the call no
// longer identify the same events.
void event_ring_clear(void)
{
    s_event_seq = 0;
    if (s_event_ring) std::memset(s_event_ring, 0, EVENT_RING_SIZE * sizeof(EventRingRecord));
}

int event_ring_dump_file(const char* path)
{
    FILE* f = std::fopen(path ? path : "event_ring.json", "w");
    if (!f) return -1;
    // The total is read once, so the range of records stays fixed while the file is written, even
    // if more events arrive.
    const uint64_t total = s_event_seq;
    const uint64_t n = total < EVENT_RING_SIZE ? total : EVENT_RING_SIZE;
    // Every write is checked, the close too: a full disk or a failed write is the caller's to
    // report, never a file cut short counted as whole.
    bool ok = std::fputs("[", f) >= 0;
    char line[512];
    for (uint64_t i = 0; ok && i < n && s_event_ring; ++i) {
        format_event(line, sizeof line, s_event_ring[(total - n + i) & (EVENT_RING_SIZE - 1)]);
        ok = std::fprintf(f, "%s%s", i ? ",\n" : "", line) >= 0;
    }
    ok = ok && std::fputs("]\n", f) >= 0 && !std::ferror(f);
    // The file is closed on the failure path too. Buffered data may reach the disk only here, so a
    // failing close also turns the result into -2.
    if (std::fclose(f) != 0) ok = false;
    return ok ? static_cast<int>(n) : -2;
}

int event_ring_dump_json(char* buf, int size, int n)
{
    if (!buf || size <= 0) return 0;
    int pos = std::snprintf(buf, static_cast<size_t>(size), "{\"total\":%llu,\"events\":[",
                            static_cast<unsigned long long>(s_event_seq));
    if (pos < 0 || pos >= size) return 0;
    if (n <= 0) n = 256;
    const uint64_t total = s_event_seq;
    uint64_t count = total < EVENT_RING_SIZE ? total : EVENT_RING_SIZE;
    if (count > static_cast<uint64_t>(n)) count = static_cast<uint64_t>(n);
    bool first = true;
    // Leaves 600 bytes for one more record and the closing brackets. Records go in oldest first,
    // so a buffer too small for the chosen count ends before the newest ones, and one of 600 bytes
    // or less lists none.
    for (uint64_t i = 0; i < count && s_event_ring && pos < size - 600; ++i) {
        if (!first) buf[pos++] = ',';
        const int w = format_event(buf + pos, static_cast<size_t>(size - pos),
                                   s_event_ring[(total - count + i) & (EVENT_RING_SIZE - 1)]);
        if (w < 0 || w >= size - pos) break;
        pos += w;
        first = false;
    }
    const int w = std::snprintf(buf + pos, static_cast<size_t>(size - pos), "]}");
    return w > 0 && w < size - pos ? pos + w : pos;
}

void card_read_summary_reset(void)
{
    std::memset(s_card_reads, 0, sizeof s_card_reads);
    s_card_reads_count = 0;
}

void card_read_summary_set_dest(uint32_t dest)
{
    if (s_card_reads_count) s_card_reads[s_card_reads_count - 1].dest = dest;
}

void card_data_writes_reset(void)
{
    std::memset(s_card_writes, 0, sizeof s_card_writes);
    s_card_writes_seq = 0;
    set_card_armed(0);
}

int ce_profile_json(char* buf, int size)
{
    if (!buf || size <= 0) return 0;
    const int n = std::snprintf(buf, static_cast<size_t>(size),
                                "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
                                "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
                                0xFFFFFFFFu, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    // Text that does not fit counts as nothing: the result is 0, not a shortened length.
    return n > 0 && n < size ? n : 0;
}

void psx_bioscall_record(uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6,
                         uint32_t v7)
{
    // As with unknown dispatches, a failed ring allocation loses the detailed record but not the
    // count per pair.
    if (BiosCallRecord* ring = lazy_ring(s_bioscall_ring, kBiosCallRing)) {
        BiosCallRecord& r = ring[s_bioscall_seq & (kBiosCallRing - 1)];
        r.seq = s_bioscall_seq++;
        const uint32_t v[8] = {v0, v1, v2, v3, v4, v5, v6, v7};
        std::memcpy(r.v, v, sizeof v);
        r.func = g_debug_current_func_addr;
        r.frame = static_cast<uint32_t>(s_frame_count);
        r.in_exception = psx_get_in_exception() ? 1 : 0;
    }
    // Mixes both key values into a start bucket. For v0 = 0xA0 and v1 = 0x3C: 40 xor 25980, masked
    // to 11 bits, gives 1364.
    const uint32_t h = ((v0 >> 2) ^ (v1 * 433u)) & (kBiosCallBuckets - 1);
    // Ends at the matching or first empty bucket. When all 2048 are taken, a new pair is probed
    // through the whole table and left uncounted.
    for (uint32_t i = 0; i < kBiosCallBuckets; ++i) {
        BiosCallBucket& b = s_bioscall_unique[(h + i) & (kBiosCallBuckets - 1)];
        if (b.count == 0) {
            b = {v0, v1, 1};
            ++s_bioscall_unique_count;
            return;
        }
        if (b.a == v0 && b.b == v1) {
            ++b.count;
            return;
        }
    }
}

uint64_t psx_bioscall_total(void) { return s_bioscall_seq; }

int psx_bioscall_get(uint64_t seq, PsxBiosCallEntry* out)
{
    // After 70000 calls the oldest sequence still held is 4464, at a distance of exactly 65536;
    // 4463 is refused. The test on seq >= total comes first, so the subtraction can't wrap.
    if (!out || !s_bioscall_ring || seq >= s_bioscall_seq || s_bioscall_seq - seq > kBiosCallRing) return 0;
    const BiosCallRecord& r = s_bioscall_ring[seq & (kBiosCallRing - 1)];
    // The stored sequence has to agree as well, which catches a slot reused since the range test.
    // The copy below fills PsxBiosCallEntry by position, so reordering its fields would silently
    // mix up the values.
    if (r.seq != seq) return 0;
    *out = PsxBiosCallEntry{r.seq, r.v[0], r.v[1], r.v[2], r.v[3], r.v[4], r.v[5], r.v[6], r.v[7], r.func, r.frame,
                            r.in_exception};
    return 1;
}

// Meant for walking i from 0 to 2047 and skipping zero counts; used buckets lie in hash order, not
// sorted. For an i out of range the outputs are left untouched.
uint64_t psx_bioscall_slot(uint32_t i, uint32_t* table, uint32_t* index)
{
    if (i >= kBiosCallBuckets) return 0;
    if (table) *table = s_bioscall_unique[i].a;
    if (index) *index = s_bioscall_unique[i].b;
    return s_bioscall_unique[i].count;
}

uint32_t psx_bioscall_unique_count(void) { return s_bioscall_unique_count; }

}
