// Root counters: three 16-bit timers clocked by the guest clock or a fixed division of it.
#include "core/timing/timers.h"

#include <cstring>

#include "core/sched/interrupts.h"
#include "diagnostics/rings.h"

extern "C" {
// Turns elapsed guest cycles into counter steps, reached flags and timer interrupts.
// timers_advance divides the cycles by the rate chosen in the mode word, carries the remainder in
// timer_frac and hands whole ticks to tick, which moves from event to event and calls fire when an
// enabled one is met. timers_cycles_to_irq reads the same counters, modes and remainders to tell
// how far time can run before such an event. Register accesses and snapshots act on that state
// too, so elapsed cycles must be charged first for them to see current values.
RootCounter timers[3];
uint32_t timer_frac[3];
uint64_t g_timer_irq_fired[3];
}

namespace {

constexpr uint32_t kBase = 0x1F801100u;
constexpr uint32_t kEnd = 0x1F801130u;

constexpr uint32_t kModeResetOnTarget = 1u << 3;
constexpr uint32_t kModeIrqOnTarget = 1u << 4;
constexpr uint32_t kModeIrqOnWrap = 1u << 5;
constexpr uint32_t kModeRepeat = 1u << 6;
constexpr uint32_t kModeToggle = 1u << 7;
constexpr uint32_t kModeIrqRequest = 1u << 10; // 0 = requested
constexpr uint32_t kModeReachedTarget = 1u << 11;
constexpr uint32_t kModeReachedWrap = 1u << 12;

// Ticks per divided clock, or 0 when the counter runs at the guest clock.
inline uint32_t divisor(uint32_t n) {
    // Bit 8 selects the divided clock for counters 0 and 1, bit 9 for counter 2. The result 0,
    // rather than 1, lets callers skip the division and leave timer_frac alone.
    const uint32_t mode = timers[n].mode;
    switch (n) {
    case 0: return (mode & 0x100u) ? 5u : 0u;
    case 1: return (mode & 0x100u) ? 2146u : 0u;
    default: return (mode & 0x200u) ? 8u : 0u;
    }
}

// In pulse mode the request bit is low only while psx_irq_raise runs, so a later mode read finds
// it high again. In toggle mode the events alternate: the first sets irq_line, pulls the bit low
// and raises the interrupt, the second only puts both back. Two events therefore give one
// interrupt.
void fire(uint32_t n) {
    RootCounter& t = timers[n];
    g_timer_irq_fired[n]++;
    if (!(t.mode & kModeToggle)) {
        t.mode &= ~kModeIrqRequest;
        psx_irq_raise(PSX_IRQ_TIMER0 + n, n);
        t.mode |= kModeIrqRequest;
    } else {
        t.irq_line ^= 1u;
        if (t.irq_line) {
            t.mode &= ~kModeIrqRequest;
            psx_irq_raise(PSX_IRQ_TIMER0 + n, n);
        } else {
            t.mode |= kModeIrqRequest;
        }
    }
    // One-shot: dropping both enables keeps later events from firing until a mode write or a
    // restored snapshot sets them again.
    if (!(t.mode & kModeRepeat)) t.mode &= ~(kModeIrqOnTarget | kModeIrqOnWrap | kModeRepeat);
    // tick stores the counter before calling here and resets it afterwards, so a target event
    // records the target value and not 0.
    event_ring_record_aux(10, (uint8_t)(0x18 + n), t.counter);
}

// Steps counter n by t ticks, stopping at every target and wrap event.
void tick(uint32_t n, uint64_t t) {
    RootCounter& c = timers[n];
    while (t > 0) {
        // Nothing can fire and the counter sits at 0 resetting on a non-zero target: every
        // whole period from here is one target event and nothing else.
        if (!(c.mode & (kModeIrqOnTarget | kModeIrqOnWrap)) && (c.mode & kModeResetOnTarget) &&
            c.counter == 0 && c.target != 0 && t >= c.target) {
            c.mode |= kModeReachedTarget;
            // With target 100 and 250 ticks left, two whole periods are dropped and 50 ticks
            // remain. Stepping them singly would end in the same state but cost one pass per
            // period, which adds up for a tiny target.
            t %= c.target;
            continue;
        }
        const uint32_t counter = c.counter;
        uint32_t to_target = (uint32_t)(c.target - counter) & 0xFFFFu;
        // A counter already standing on its target has a full lap to go, not zero steps. This also
        // keeps step at 1 or more, so the loop ends.
        if (to_target == 0) to_target = 0x10000u;
        const uint32_t to_wrap = 0x10000u - counter;
        uint32_t step = to_target < to_wrap ? to_target : to_wrap;
        if (t < step) step = (uint32_t)t;
        // Kept wider than the counter so that a wrap shows: 0xFFF0 plus 0x10 gives 0x10000 here
        // but 0 in c.counter. It can't go higher, since step never exceeds to_wrap.
        const uint32_t sum = counter + step;
        c.counter = (uint16_t)sum;
        if (step == to_target) {
            c.mode |= kModeReachedTarget;
            if (c.mode & kModeIrqOnTarget) fire(n);
            if (c.mode & kModeResetOnTarget) c.counter = 0;
        }
        // Tested on sum because c.counter may just have been reset. With target 0 the target and
        // the wrap fall on the same step and both blocks run; a one-shot fire in the first has by
        // then cleared the wrap enable.
        if (sum >= 0x10000u) {
            c.mode |= kModeReachedWrap;
            if (c.mode & kModeIrqOnWrap) fire(n);
        }
        t -= step;
    }
}

} // namespace

// g_timer_irq_fired is left alone, so its totals run on across a reset.
extern "C" void timers_init(void) {
    std::memset(timers, 0, sizeof timers);
    std::memset(timer_frac, 0, sizeof timer_frac);
}

extern "C" uint32_t timers_read(uint32_t addr) {
    if (addr < kBase || addr >= kEnd) return 0;
    // The range check above keeps the index within 0 to 2: 0x1F801124 gives counter 2, and its low
    // digit 4 selects the mode word.
    RootCounter& t = timers[(addr - kBase) >> 4];
    switch (addr & 0xFu) {
    case 0: return t.counter;
    case 4: {
        const uint32_t mode = t.mode;
        // Reading the mode acknowledges the reached flags, so the value is taken first and a
        // second read shows them clear. Debug code should use timers_get_debug, which leaves them
        // set.
        t.mode &= ~(kModeReachedTarget | kModeReachedWrap);
        return mode;
    }
    case 8: return t.target;
    default: return 0;
    }
}

extern "C" void timers_write(uint32_t addr, uint32_t value) {
    if (addr < kBase || addr >= kEnd) return;
    const uint32_t n = (addr - kBase) >> 4;
    RootCounter& t = timers[n];
    switch (addr & 0xFu) {
    case 0: t.counter = (uint16_t)value; break;
    case 4:
        // Only the low ten bits come from the guest; the reached flags drop and the request bit
        // goes to its idle level, 1. The counter, toggle state and divider remainder restart with
        // it, so the new mode begins a whole period.
        t.mode = (value & 0x3FFu) | kModeIrqRequest;
        t.counter = 0;
        t.irq_line = 0;
        timer_frac[n] = 0;
        event_ring_record_aux(9, (uint8_t)(0x18 + n), t.target);
        break;
    case 8: t.target = (uint16_t)value; break;
    default: break;
    }
}

extern "C" void timers_advance(uint32_t cycles) {
    if (cycles == 0) return;
    for (uint32_t n = 0; n < 3; n++) {
        const uint32_t div = divisor(n);
        uint64_t t = cycles;
        if (div) {
            // Carrying the remainder keeps the rate exact however time is sliced: divisor 8 with 5
            // left over and 20 new cycles makes 25, hence 3 ticks and 1 left. The sum is 64-bit so
            // that a large charge can't overflow it.
            const uint64_t total = (uint64_t)timer_frac[n] + cycles;
            t = total / div;
            timer_frac[n] = (uint32_t)(total % div);
        }
        tick(n, t);
    }
}

// Gives the cycles to the nearest enabled event among the counters whose interrupt bit is in mask,
// or 0xFFFFFFFF if there is none. It is a lower bound: the event may be the silent half of a
// toggle pair, and a reset on target can put off the wrap.
extern "C" uint32_t timers_cycles_to_irq(uint32_t mask) {
    uint32_t best = 0xFFFFFFFFu;
    for (uint32_t n = 0; n < 3; n++) {
        const RootCounter& t = timers[n];
        if (!((mask >> (PSX_IRQ_TIMER0 + n)) & 1u)) continue;
        const bool on_target = (t.mode & kModeIrqOnTarget) != 0;
        const bool on_wrap = (t.mode & kModeIrqOnWrap) != 0;
        if (!on_target && !on_wrap) continue;
        uint32_t to_target = (uint32_t)(t.target - t.counter) & 0xFFFFu;
        if (to_target == 0) to_target = 0x10000u;
        const uint32_t to_wrap = 0x10000u - t.counter;
        uint32_t a;
        if (on_target && on_wrap) a = to_target < to_wrap ? to_target : to_wrap;
        else a = on_target ? to_target : to_wrap;
        const uint32_t div = divisor(n);
        uint32_t cyc = a;
        if (div) {
            const uint32_t full = a * div; // at most 0x10000 * 2146, no overflow
            // Cycles already held in the remainder count towards the event: 3 ticks at divisor 8
            // with 5 held need 24 - 5 = 19 cycles. timers_advance leaves less than one divisor
            // behind, so the 0 case guards the subtraction against a larger restored remainder.
            cyc = timer_frac[n] >= full ? 0 : full - timer_frac[n];
        }
        if (cyc < best) best = cyc;
    }
    return best;
}

extern "C" void timers_tick(uint32_t cycles) {
    if ((timers[1].mode & 0x100u)) tick(1, 263);
    for (uint32_t n = 0; n < 3; n++) {
        const uint32_t mode = timers[n].mode;
        if (n == 2) {
            tick(2, (mode & 0x200u) ? cycles / 8u : cycles);
        } else if (!(mode & 0x100u)) {
            tick(n, cycles);
        }
    }
}

extern "C" void timers_get_snapshot(uint16_t counters[3], uint32_t modes[3], uint16_t targets[3],
                                    uint32_t irq_lines[3], uint32_t fracs[3]) {
    for (int n = 0; n < 3; n++) {
        counters[n] = timers[n].counter;
        modes[n] = timers[n].mode;
        targets[n] = timers[n].target;
        irq_lines[n] = timers[n].irq_line;
        fracs[n] = timer_frac[n];
    }
}

extern "C" void timers_set_snapshot(const uint16_t counters[3], const uint32_t modes[3],
                                    const uint16_t targets[3], const uint32_t irq_lines[3],
                                    const uint32_t fracs[3]) {
    for (int n = 0; n < 3; n++) {
        timers[n].counter = counters[n];
        timers[n].mode = modes[n];
        timers[n].target = targets[n];
        timers[n].irq_line = irq_lines[n];
        timer_frac[n] = fracs[n];
    }
}

namespace {
void put16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
} // namespace

// The caller must provide PSX_TIMERS_SNAPSHOT_BYTES. Fields are packed without padding, so the
// mode words start at offset 6; writing byte by byte, low byte first, avoids unaligned stores and
// any dependence on host byte order.
extern "C" void timers_snapshot_write(uint8_t* buf) {
    if (!buf) return;
    uint16_t counters[3], targets[3];
    uint32_t modes[3], lines[3], fracs[3];
    timers_get_snapshot(counters, modes, targets, lines, fracs);
    for (int n = 0; n < 3; n++) {
        put16(buf + 0 + 2 * n, counters[n]);
        put32(buf + 6 + 4 * n, modes[n]);
        put16(buf + 18 + 2 * n, targets[n]);
        put32(buf + 24 + 4 * n, lines[n]);
        put32(buf + 36 + 4 * n, fracs[n]);
    }
}

extern "C" int timers_snapshot_read(const uint8_t* buf, uint32_t len) {
    // Any other length is refused before anything is decoded, so a failed read leaves the running
    // counters as they were.
    if (!buf || len != PSX_TIMERS_SNAPSHOT_BYTES) return 0;
    uint16_t counters[3], targets[3];
    uint32_t modes[3], lines[3], fracs[3];
    for (int n = 0; n < 3; n++) {
        counters[n] = get16(buf + 0 + 2 * n);
        modes[n] = get32(buf + 6 + 4 * n);
        targets[n] = get16(buf + 18 + 2 * n);
        lines[n] = get32(buf + 24 + 4 * n);
        fracs[n] = get32(buf + 36 + 4 * n);
    }
    timers_set_snapshot(counters, modes, targets, lines, fracs);
    return 1;
}

extern "C" void timers_get_debug(uint32_t n, uint32_t* counter, uint32_t* target, uint32_t* mode,
                                 uint64_t* irq_fired) {
    if (n > 2) return;
    if (counter) *counter = timers[n].counter;
    if (target) *target = timers[n].target;
    if (mode) *mode = timers[n].mode;
    if (irq_fired) *irq_fired = g_timer_irq_fired[n];
}
