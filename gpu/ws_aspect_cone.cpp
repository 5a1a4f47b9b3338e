// Aspect cone: at configured view-cone cull compares, an object the game would cull is tested
// again against a cone widened by the widescreen margin, with a per-object memory so objects do
// not flicker at the edge and an optional limit on the game's own object queues.
#include <cmath>
#include <cstring>

#include "core/bus/memory.h"
#include "gpu/ws_internal.h"

namespace {

// Decides whether an object culled by the game should be kept in a wider view.
// psx_ws_aspect_cone_site matches the instruction and reads the object and its coordinates from
// guest registers; psx_ws_aspect_cone_result then combines the game's verdict, the cone geometry,
// the object's memory and the queue limit. A verdict of 0 keeps the object and 1 culls it.
// gpu_ws_set_aspect_cone has to fill the tables first, and it resets the memory and counters.
// These counter indices are also the order of the debug arrays.
enum { C_CALLS, C_IDENTITY, C_VANILLA, C_VISIBLE, C_GUARD, C_HYST, C_OUTSIDE, C_QUEUE, C_N };

// The address is held without its segment bits, the cosine in units of 1/1024, and obj, x, z and y
// are guest register numbers.
struct ConeSite {
    uint32_t addr, word;
    int32_t cos;
    uint8_t obj, x, z, y, queue_check;
    uint64_t counters[C_N];
};
ConeSite s_sites[64];
int32_t s_site_n = 0;

// Guest address of the view's forward vector, three signed halfwords at +0, +2 and +4, and the
// offset of the type byte inside an object.
uint32_t s_forward = 0, s_type_offset = 0;
int32_t s_hyst = 0, s_reserve = 0;
uint32_t s_q_addr[3], s_q_mask[3];
int32_t s_q_cap[3];
uint32_t s_q_high[3];
uint64_t s_global[C_N];

// One object's last verdict at one site. Object 0 marks an empty entry, and last is the frame of
// the latest lookup.
struct Memo {
    uint32_t site, object, last;
    uint8_t visible;
};
Memo s_memo[512];
// Set once the memory may hold verdicts, so that it is wiped a single time when the margin drops
// to 0.
bool s_latch = false;

const ConeSite* find_site(uint32_t pc) {
    // Drops the segment bits, so 0x80012340 and 0xA0012340 find the same site.
    pc &= 0x1FFFFFFFu;
    for (int32_t i = 0; i < s_site_n; ++i)
        if (s_sites[i].addr == pc) return &s_sites[i];
    return nullptr;
}

void count(ConeSite& s, int c) {
    s.counters[c]++;
    s_global[c]++;
}

int16_t read_s16(uint32_t address) { return (int16_t)(psx_read_half_raw(address) & 0xFFFF); }

// Looks in eight consecutive slots from the hash, wrapping at 512. The scan goes on past a free
// slot because the match may lie behind it. Without a match it takes the first free slot, else the
// least recently used of the eight, so an old verdict can be lost but a lookup cannot fail.
Memo& memo_entry(uint32_t site, uint32_t object, uint32_t now) {
    const uint32_t h = ((site >> 2) * 0x77u) ^ ((object >> 2) * 0x1B1u);
    int32_t free_slot = -1, oldest = -1;
    for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t i = (h + k) & 511;
        Memo& e = s_memo[i];
        if (e.object == object && e.site == site && object != 0) {
            e.last = now;
            return e;
        }
        // An entry untouched for more than 120 frames counts as free: last 379 at frame 500 is 121
        // frames old. The unsigned difference also holds when the frame counter wraps.
        const bool free = e.object == 0 || now - e.last > 120u;
        if (free && free_slot < 0) free_slot = (int32_t)i;
        if (oldest < 0 || e.last < s_memo[oldest].last) oldest = (int32_t)i;
    }
    Memo& e = s_memo[free_slot >= 0 ? free_slot : oldest];
    // A new entry starts as not visible, so an object gets the hysteresis allowance only after it
    // has been kept once.
    e = Memo{site, object, now, 0};
    return e;
}

}  // namespace

extern "C" {

// At most 64 sites are taken, and a null address list gives none. Other missing arrays read as
// zeros, except queue_guards: without it the queue check is on for every site.
void gpu_ws_set_aspect_cone(const uint32_t* addrs, const uint32_t* words, const int32_t* cosines,
                            const int32_t* object_regs, const int32_t* x_regs, const int32_t* z_regs,
                            const int32_t* y_regs, const int32_t* queue_guards, int32_t count,
                            const uint32_t settings[8], const uint32_t queue_count_addrs[3],
                            const int32_t queue_capacities[3], const uint32_t queue_type_masks[3]) {
    std::memset(s_sites, 0, sizeof s_sites);
    s_site_n = addrs ? (count < 0 ? 0 : (count > 64 ? 64 : count)) : 0;
    for (int32_t i = 0; i < s_site_n; ++i) {
        ConeSite& s = s_sites[i];
        s.addr = addrs[i] & 0x1FFFFFFFu;
        s.word = words ? words[i] : 0;
        s.cos = cosines ? cosines[i] : 0;
        // Masking to five bits keeps the number inside the 32 guest registers it later indexes.
        s.obj = (uint8_t)((object_regs ? object_regs[i] : 0) & 0x1F);
        s.x = (uint8_t)((x_regs ? x_regs[i] : 0) & 0x1F);
        s.z = (uint8_t)((z_regs ? z_regs[i] : 0) & 0x1F);
        s.y = (uint8_t)((y_regs ? y_regs[i] : 0) & 0x1F);
        s.queue_check = queue_guards ? (queue_guards[i] != 0) : 1;
    }
    s_forward = settings ? settings[0] : 0;
    s_type_offset = settings ? settings[1] : 0;
    s_hyst = settings ? (int32_t)settings[6] : 0;
    s_reserve = settings ? (int32_t)settings[7] : 0;
    for (int q = 0; q < 3; ++q) {
        s_q_addr[q] = queue_count_addrs ? queue_count_addrs[q] : 0;
        s_q_cap[q] = queue_capacities ? queue_capacities[q] : 0;
        s_q_mask[q] = queue_type_masks ? queue_type_masks[q] : 0;
        s_q_high[q] = 0;
    }
    std::memset(s_memo, 0, sizeof s_memo);
    s_latch = false;
    std::memset(s_global, 0, sizeof s_global);
}

int32_t psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t f0, int32_t f1,
                                    int32_t f2, int32_t cos, int32_t margin) {
    // A cosine of 0 would divide by zero below, and 1024 would be a cone without width.
    if (cos < 1 || cos > 1023 || margin < 0) return 0;
    const double L = std::hypot((double)f0, (double)f1);
    // A forward vector with no horizontal part gives no sideways direction, and L is a divisor
    // below.
    if (L < 1.0) return 0;
    const double depth = ((double)f0 * x + (double)f1 * z + (double)f2 * y) / 4096.0;
    if (depth <= 0.0) return 0;
    const double c = cos / 1024.0;
    // Half-width of the cone at this depth, depth times the tangent: cos 512 is 0.5, so at depth
    // 1000 it is about 1732.
    const double half = depth * std::sqrt((1.0 - c * c) / (c * c));
    const double vertical = ((double)f0 * f2 * x + (double)f1 * f2 * z - L * L * y) / (4096.0 * L);
    if (std::fabs(vertical) > half) return 0;
    const double horizontal = ((double)f1 * x - (double)f0 * z) / L;
    // Only the horizontal limit grows, measured against a 160-pixel half screen: margin 53 scales
    // it by 213/160, turning 1732 into about 2306. The axes are tested separately, so the accepted
    // cross-section is a rectangle.
    return std::fabs(horizontal) <= ((margin + 160.0) / 160.0) * half;
}

int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t vanilla, uint32_t object, int32_t x,
                                  int32_t z, int32_t y) {
    ConeSite* s = const_cast<ConeSite*>(find_site(pc));
    if (!s) return vanilla;
    count(*s, C_CALLS);
    const int32_t m = psx_ws_x_margin();
    if (m < 1) {
        count(*s, C_IDENTITY);
        if (s_latch) {
            std::memset(s_memo, 0, sizeof s_memo);
            s_latch = false;
        }
        return vanilla;
    }
    s_latch = true;
    for (int q = 0; q < 3; ++q)
        if (s_q_addr[q]) {
            const uint32_t c = psx_read_half_raw(s_q_addr[q]) & 0xFFFF;
            if (c > s_q_high[q]) s_q_high[q] = c;
        }
    // Looked up before the game's verdict is examined, so objects the game keeps are remembered
    // too and get the hysteresis when they reach the edge.
    Memo& e = memo_entry(s->addr, object, ws_frame());
    if (vanilla == 0) {
        e.visible = 1;
        count(*s, C_VANILLA);
        return 0;
    }
    const int32_t f0 = read_s16(s_forward), f1 = read_s16(s_forward + 2), f2 = read_s16(s_forward + 4);
    // The inner test stops short of the full margin: margin 53 with guard 16 tests 37. Objects it
    // accepts are kept without a queue check; those kept by the outer tests must pass it.
    int32_t g = m - ws_cull_guard_pixels;
    if (g < 0) g = 0;
    if (psx_ws_aspect_cone_contains(x, z, y, f0, f1, f2, s->cos, g)) {
        e.visible = 1;
        count(*s, C_VISIBLE);
        return 0;
    }
    const bool inside = psx_ws_aspect_cone_contains(x, z, y, f0, f1, f2, s->cos, m) != 0;
    // Outside the full margin, an object survives if it was visible at its last lookup and lies
    // within the hysteresis. With margin 53 and 8 extra pixels, one at 58 stays if it was already
    // shown, but does not appear anew.
    if (!inside &&
        !(e.visible && psx_ws_aspect_cone_contains(x, z, y, f0, f1, f2, s->cos, m + s_hyst))) {
        e.visible = 0;
        count(*s, C_OUTSIDE);
        return 1;
    }
    if (s->queue_check) {
        if (object == 0) {
            e.visible = 0;
            count(*s, C_QUEUE);
            return 1;
        }
        const uint32_t type = psx_read_byte(object + s_type_offset) & 0xFF;
        // The type is used as a bit number in a 32-bit mask; larger types belong to no queue and
        // skip the limit.
        if (type < 32) {
            for (int q = 0; q < 3; ++q) {
                if (!(s_q_mask[q] >> type & 1u)) continue;
                if (s_q_cap[q] != 0 && s_q_addr[q] != 0) {
                    const int32_t c = (int32_t)(psx_read_half_raw(s_q_addr[q]) & 0xFFFF);
                    // The reserve leaves room for objects the game keeps itself: capacity 40 with
                    // reserve 4 accepts at a count of 35 and rejects at 36.
                    int32_t limit = s_q_cap[q] - s_reserve;
                    if (limit < 0) limit = 0;
                    if (c >= limit) {
                        e.visible = 0;
                        count(*s, C_QUEUE);
                        return 1;
                    }
                }
                // The first queue whose mask holds the type decides; later ones are not consulted.
                break;
            }
        }
    }
    e.visible = 1;
    count(*s, inside ? C_GUARD : C_HYST);
    return 0;
}

int32_t psx_ws_aspect_cone_site(CPUState* cpu, uint32_t pc, uint32_t word, int32_t vanilla,
                                int32_t* out) {
    if (s_site_n == 0 || !cpu) return 0;
    const uint32_t m = pc & 0x1FFFFFFFu;
    for (int32_t i = 0; i < s_site_n; ++i) {
        const ConeSite& s = s_sites[i];
        // A nonzero word must equal the configured instruction, so other code loaded at the same
        // address is left alone. Word 0 matches by address only.
        if (s.addr != m || (word != 0 && s.word != word)) continue;
        // Without an output pointer the site is still reported as matched, but no test runs and no
        // counter moves.
        if (out)
            *out = psx_ws_aspect_cone_result(pc, vanilla, cpu->gpr[s.obj],
                                             (int16_t)(cpu->gpr[s.x] & 0xFFFF),
                                             (int16_t)(cpu->gpr[s.z] & 0xFFFF),
                                             (int16_t)(cpu->gpr[s.y] & 0xFFFF));
        return 1;
    }
    return 0;
}

int32_t gpu_ws_get_aspect_cone_site_debug(uint32_t pc, uint32_t* out_pc, uint64_t counters[8]) {
    const ConeSite* s = find_site(pc);
    if (!s || !out_pc || !counters) return 0;
    *out_pc = s->addr | 0x80000000u;
    for (int i = 0; i < C_N; ++i) counters[i] = s->counters[i];
    return 1;
}

void gpu_ws_aspect_cone_debug(uint64_t counters[8], uint32_t high_water[3]) {
    if (counters)
        for (int i = 0; i < C_N; ++i) counters[i] = s_global[i];
    if (high_water)
        for (int q = 0; q < 3; ++q) high_water[q] = s_q_high[q];
}

}  // extern "C"
