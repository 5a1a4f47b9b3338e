// Parity and device traces: not built yet; neither can be armed.
#include "core/parity.h"

extern "C" {

// Accepts every trace call without recording anything: arming is ignored, and the state, total and
// fetch queries all answer 0. Only the two name lookups do real work, turning numeric codes into
// text.
void parity_trace_config(uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t*, int32_t) {}
void parity_trace_arm(int) {}
void parity_trace_reset(void) {}
int parity_trace_is_armed(void) { return 0; }
int parity_trace_is_frozen(void) { return 0; }
uint64_t parity_trace_total(void) { return 0; }

// Returns a static string that the caller must not free. Kinds index the table directly, so its
// order is fixed: 2 gives "rfe", and 7 or more gives "?".
const char* parity_kind_str(uint32_t kind) {
    static const char* const names[] = {"dispatch", "changethread", "rfe",    "yield",
                                        "save",     "restore",      "trigger"};
    return kind < 7 ? names[kind] : "?";
}

void parity_trace_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, parity_reader_fn, void*) {}
void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
void parity_trace_note_read(uint32_t, uint32_t, uint32_t) {}
uint64_t parity_trace_reads_total(void) { return 0; }
// Returns 0 without touching the buffer.
uint32_t parity_trace_get(void*, uint32_t) { return 0; }
uint32_t parity_trace_reads_get(void*, uint32_t) { return 0; }

void device_trace_arm(int) {}
void device_trace_reset(void) {}
int device_trace_is_armed(void) { return 0; }
uint64_t device_trace_total(void) { return 0; }

const char* device_source_str(uint32_t source) {
    static const char* const names[] = {"vblank", "gpu",  "cdrom", "dma", "timer0", "timer1",
                                        "timer2", "sio0", "sio1",  "spu", "pio"};
    // The bound must equal the table's length; source 10 gives "pio", 11 gives "?".
    return source < 11 ? names[source] : "?";
}

void device_trace_note(uint32_t, uint32_t) {}
uint32_t device_trace_get(void*, uint32_t) { return 0; }

} // extern "C"
