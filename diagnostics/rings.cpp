// Event ring, unknown-dispatch ring and the memory-card watches.
#include "diagnostics/rings.h"

#include <cstdlib>
#include <cstring>

#include "core/cycles.h"
#include "core/dirty_dispatch.h"
#include "core/dispatch.h"
#include "core/interrupts.h"
#include "host/frontend.h"

extern "C" {
uint32_t g_debug_last_store_pc = 0;
uint32_t g_event_ring_running_overlay = 0;
int32_t g_card_data_writes_armed = 0;
}

namespace {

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
    uint64_t n = total < size ? total : size;
    if (n > max) n = max;
    for (uint64_t i = 0; i < n; ++i) out[i] = ring[(total - n + i) & (size - 1)];
    return static_cast<uint32_t>(n);
}

EventRingRecord* s_event_ring = nullptr;
uint64_t s_event_seq = 0;

UnknownDispatchRecord* s_unknown_ring = nullptr;
uint64_t s_unknown_seq = 0;
struct KeySlot {
    uint32_t key;
    uint32_t count;
    uint8_t used;
};
KeySlot s_unknown_keys[UNKNOWN_DISPATCH_KEY_SLOTS];

CardDataWriteRecord s_card_writes[CARD_DATA_WRITES_RING_SIZE];
uint64_t s_card_writes_seq = 0;
uint32_t s_card_armed_value = 0, s_card_armed_state = 0, s_card_armed_index = 0, s_card_armed_slot = 0;

CardReadSummary s_card_reads[CARD_READ_SUMMARY_MAX];
uint32_t s_card_reads_count = 0;

}  // namespace

extern "C" {

void event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t value)
{
    EventRingRecord* ring = lazy_ring(s_event_ring, EVENT_RING_SIZE);
    if (!ring) return;
    EventRingRecord& r = ring[s_event_seq & (EVENT_RING_SIZE - 1)];
    r.seq = s_event_seq++;
    r.cycle = psx_get_cycle_count();
    r.store_pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.overlay = g_event_ring_running_overlay;
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    r.value = value;
    r.kind = kind;
    r.mode = dirty_ram_interp_is_active() ? 3 : (g_event_ring_running_overlay ? 2 : 1);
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
    // Open addressing with linear probing; once the table is full new keys go uncounted.
    uint32_t h = (key * 2654435761u) >> 22;
    for (uint32_t i = 0; i < UNKNOWN_DISPATCH_KEY_SLOTS; ++i) {
        KeySlot& s = s_unknown_keys[(h + i) & (UNKNOWN_DISPATCH_KEY_SLOTS - 1)];
        if (!s.used) {
            s.used = 1;
            s.key = key;
            s.count = 1;
            return;
        }
        if (s.key == key) {
            ++s.count;
            return;
        }
    }
}

uint64_t psx_unknown_dispatch_total(void) { return s_unknown_seq; }

uint32_t psx_unknown_dispatch_get(UnknownDispatchRecord* out, uint32_t max)
{
    return copy_newest(s_unknown_ring, s_unknown_seq, UNKNOWN_DISPATCH_RING_SIZE, out, max);
}

uint32_t psx_unknown_dispatch_key_count(uint32_t key)
{
    uint32_t h = (key * 2654435761u) >> 22;
    for (uint32_t i = 0; i < UNKNOWN_DISPATCH_KEY_SLOTS; ++i) {
        const KeySlot& s = s_unknown_keys[(h + i) & (UNKNOWN_DISPATCH_KEY_SLOTS - 1)];
        if (!s.used) return 0;
        if (s.key == key) return s.count;
    }
    return 0;
}

uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }

void card_data_writes_arm(uint32_t value, uint32_t card_state, uint32_t data_index, uint32_t slot)
{
    g_card_data_writes_armed = 1;
    s_card_armed_value = value & 0xFFu;
    s_card_armed_state = card_state;
    s_card_armed_index = data_index;
    s_card_armed_slot = slot;
}

int card_data_writes_check(uint32_t offset, uint32_t value, uint32_t size)
{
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
    g_card_data_writes_armed = 0;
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
    if (data)
        std::memcpy(r.data, data, sizeof r.data);
    else
        std::memset(r.data, 0, sizeof r.data);
}

uint32_t card_read_summary_get(CardReadSummary* out, uint32_t max)
{
    if (!out) return 0;
    uint32_t n = s_card_reads_count < max ? s_card_reads_count : max;
    std::memcpy(out, s_card_reads, n * sizeof(CardReadSummary));
    return n;
}

}
