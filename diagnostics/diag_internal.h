// Shared between the crash-trace, run-report and freeze-watchdog sources: a text builder over a
// static buffer, the escaping rule, the guest peeks and the watchdog's sample ring.
#pragma once

#include <cstddef>
#include <cstdint>

namespace diag {

// Appends into a caller-owned buffer; a fragment that does not fit is dropped whole, and the
// text always stays terminated.
struct Text {
    char* buf;
    size_t cap;
    size_t pos;
    bool fmt(const char* f, ...) __attribute__((format(printf, 2, 3)));
    bool put(const char* s);
    void hex(const uint8_t* p, size_t n);  // two lower-case digits per byte while room remains
};

// Copies s into out (size bytes): bytes below 0x20 dropped (or turned into a space), '"' and '\'
// preceded by a backslash, stopping once the output position + 2 reaches size.
void escape(char* out, size_t size, const char* s, bool control_to_space);

// Guest bytes for a peek at addr (scratchpad window or RAM below 8 MiB physical, clipped at their
// ends); returns the host pointer and sets *len, or null with *len 0.
const uint8_t* peek_bytes(uint32_t addr, uint32_t want, uint32_t* len);
// Starts of the ra/s0/jal-target peeks from the registered CPU context (0 without one);
// jal is 0 when the word before ra is not a J/JAL.
void peek_starts(uint32_t* ra, uint32_t* s0, uint32_t* jal);
// Seconds since the epoch as "%Y-%m-%dT%H:%M:%SZ" (computed without the C library's time zone code).
void utc_stamp(char* out, size_t size, int64_t seconds);

// Heartbeat sample, as the freeze watchdog keeps 64 of them.
struct HeartbeatSample {
    uint64_t frame, cycle, reentry_blocks, dirty_insns;
    uint32_t func, store_pc, i_stat;
    uint16_t sio_stat, sio_ctrl;
    uint8_t in_exception, mc_max_state;
    int64_t wall;
    uint64_t tcp_stall_ms;
    uint16_t t1_count;
    uint64_t t1_irq_count;
};
constexpr int kRingSize = 64;
extern HeartbeatSample s_ring[kRingSize];
extern int s_ring_head, s_ring_count;
extern char s_backend[32];
extern volatile uint32_t s_last_wedge_kind;
// One sample line (four spaces, the object, a comma unless last, a newline).
bool sample_line(Text& t, const HeartbeatSample& s, bool last);

}  // namespace diag
