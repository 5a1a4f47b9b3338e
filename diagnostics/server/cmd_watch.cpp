// Cycle watch, PC-probe and dirty-break commands, and the dispatch hook that evaluates the cycle
// watch and the dirty break.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/timing/cycles.h"
#include "diagnostics/server/debug_server.h"
#include "host/frontend/frontend.h"

namespace {

// Measures cycle counts at chosen addresses and catches the first dispatch into an address range.
// Handlers store the settings and set an armed or active flag last; the dispatch hook at the end
// tests those flags, records what it sees and drops the flag when its work is done; the dump and
// state handlers read the results. The cycle watch and the dirty break are independent and keep
// separate state. The PC-probe handlers work on a list held elsewhere and keep just the sample
// limit here.
struct CycHit {
    uint32_t index, pc;
    uint64_t cycles;
};
// Equal to the upper limit of n in handle_cyc_watch, so a watch disarms before it could run past
// the ring.
constexpr uint32_t kCycRing = 1024;
int s_cyc_watch_armed = 0;
// The phys copies drop the top three address bits, so mirrored addresses compare equal: 0x80012340
// and 0xA0012340 both become 0x00012340. The unmasked values are kept for the replies.
uint32_t s_cyc_anchor = 0, s_cyc_anchor_phys = 0, s_cyc_end = 0, s_cyc_end_phys = 0;
int s_cyc_in_region = 0;
uint64_t s_cyc_region_start = 0;
uint32_t s_cyc_max_hits = 16, s_cyc_hits = 0;
// No masked address can have all 32 bits set, so this start value never suppresses the first
// dispatch.
uint32_t s_cyc_last_pc = 0xFFFFFFFFu;
uint64_t s_cyc_last_cycle = ~0ull;
CycHit s_cyc_watch_ring[kCycRing];

int s_dirty_break_active = 0;
uint32_t s_dirty_break_lo = 0, s_dirty_break_hi = 0;
uint64_t s_dirty_break_hits = 0;
uint32_t s_dirty_break_target = 0, s_dirty_break_ra = 0, s_dirty_break_a[4] = {0, 0, 0, 0}, s_dirty_break_sp = 0,
         s_dirty_break_frame = 0;

int s_sample_max = 32;

// Address members: text, optional 0x, hexadecimal.
bool hex_member(const char* req, const char* name, unsigned cap, uint32_t* out)
{
    char t[64];
    // A leading 0x is accepted by strtoul itself. Text without hex digits yields 0 and still
    // counts as present; an absent member leaves *out as the caller set it.
    if (!json_get_str(req, name, t, cap < sizeof t ? cap : sizeof t)) return false;
    *out = static_cast<uint32_t>(std::strtoul(t, nullptr, 16));
    return true;
}

void cyc_record(uint32_t pc, uint64_t cycles)
{
    if (s_cyc_hits < kCycRing) s_cyc_watch_ring[s_cyc_hits] = CycHit{s_cyc_hits, pc, cycles};
    ++s_cyc_hits;
    // Disarms on the last wanted hit; the records and the hit count stay for the dump.
    if (s_cyc_hits >= s_cyc_max_hits) s_cyc_watch_armed = 0;
}

}  // namespace

namespace dbgsrv {

// Stores the value as given; the range 1 to 64 is applied in handle_pc_probe_arm.
void pc_probe_set_sample_max(int n) { s_sample_max = n; }
int pc_probe_sample_max() { return s_sample_max; }

void handle_cyc_watch(int id, const char* req)
{
    uint32_t anchor = 0, end = 0;
    // Refused before any state changes, so a bad request leaves a running watch as it was.
    if (!hex_member(req, "pc", 64, &anchor)) return send_error(id, "cyc_watch requires pc");
    int n = json_get_int(req, "n", 16);
    n = n < 1 ? 1 : n > 1024 ? 1024 : n;
    // Optional, and it picks the mode. An end that masks to 0, whether absent or 0x80000000, logs
    // each visit to the anchor; any other value times the stretch from anchor to end.
    hex_member(req, "end", 64, &end);
    s_cyc_watch_armed = 0;
    s_cyc_anchor = anchor;
    s_cyc_anchor_phys = anchor & 0x1FFFFFFFu;
    s_cyc_end = end;
    s_cyc_end_phys = end & 0x1FFFFFFFu;
    s_cyc_in_region = 0;
    s_cyc_region_start = 0;
    s_cyc_max_hits = static_cast<uint32_t>(n);
    s_cyc_hits = 0;
    s_cyc_last_pc = 0xFFFFFFFFu;
    s_cyc_last_cycle = ~0ull;
    std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
    // Set last, after the old hits and the repeat filter have been reset, so the hook starts from
    // complete settings.
    s_cyc_watch_armed = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
                          id, s_cyc_anchor, s_cyc_anchor_phys, s_cyc_end, s_cyc_end_phys, s_cyc_end_phys != 0 ? 1 : 0,
                          s_cyc_max_hits);
}

void handle_cyc_watch_dump(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
                          id, s_cyc_anchor, s_cyc_anchor_phys, s_cyc_end, s_cyc_end_phys, s_cyc_end_phys != 0 ? 1 : 0,
                          s_cyc_watch_armed ? 1 : 0, s_cyc_max_hits, s_cyc_hits);
    char line[256];
    // The reply goes out in pieces, with one line per record between the header and the closing
    // brackets. In anchor mode cycles is the absolute counter; in region mode it is the elapsed
    // time.
    for (uint32_t i = 0; i < s_cyc_hits && i < kCycRing; ++i) {
        const CycHit& h = s_cyc_watch_ring[i];
        std::snprintf(line, sizeof line, "%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%" PRIu64 "}", i ? "," : "",
                      h.index, h.pc, h.cycles);
        debug_server_send_line(line);
    }
    debug_server_send_line("]}");
}

void handle_cyc_watch_clear(int id, const char*)
{
    // The hit limit is not reset, so a later dump still shows the last one used. The repeat filter
    // is reset on arming instead.
    s_cyc_watch_armed = 0;
    s_cyc_hits = 0;
    s_cyc_anchor = s_cyc_anchor_phys = s_cyc_end = s_cyc_end_phys = 0;
    s_cyc_in_region = 0;
    s_cyc_region_start = 0;
    std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
    send_ok(id);
}

void handle_pc_probe_arm(int id, const char* req)
{
    // Clearing comes before the sample limit is stored, so nothing the clear does to that limit
    // can override the request.
    pc_probe_clear();
    int n = json_get_int(req, "n", 32);
    s_sample_max = n < 1 ? 1 : n > 64 ? 64 : n;
    const int zr = json_get_int(req, "zr_intro", 0);
    // 0 adds no preset and 2 to 5 have their own; all other values, such as 1, 9 or -1, take the
    // general one. Addresses in pcs are handled after the preset.
    switch (zr) {
    case 0: break;
    case 2: pc_probe_arm_zr_intro_ot_defaults(); break;
    case 3: pc_probe_arm_zr_intro_wood_defaults(); break;
    case 4: pc_probe_arm_zr_intro_depth_defaults(); break;
    case 5: pc_probe_arm_zr_intro_wood_dl_defaults(); break;
    default: pc_probe_arm_zr_intro_defaults(); break;
    }
    char pcs[512];
    if (json_get_str(req, "pcs", pcs, sizeof pcs)) pc_probe_parse_list(pcs);
    // Checked after both sources, since either one is enough. On refusal pc_probe_set_armed is not
    // reached.
    if (pc_probe_count() == 0) return send_error(id, "pc_probe_arm needs pcs=... and/or zr_intro=1..5");
    pc_probe_set_armed(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%d,\"zr_intro\":%d}", id,
                          pc_probe_count(), s_sample_max, zr);
}

void handle_pc_probe_dump(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%d,\"samples_n\":0,\"slots\":[",
                          id, pc_probe_armed() ? 1 : 0, pc_probe_count(), s_sample_max);
    // No hook records visits into the slots here: each keeps its pc and zero counts.
    char line[512];
    for (int i = 0; i < pc_probe_count(); ++i) {
        std::snprintf(line, sizeof line,
                      "%s{\"pc\":\"0x%08X\",\"count\":0,\"t0_zero\":0,\"t0_nonzero\":0,\"last_t0\":\"0x00000000\","
                      "\"last_fp\":\"0x00000000\",\"last_v0\":\"0x00000000\",\"last_mode\":\"0x00000000\","
                      "\"last_depth\":\"0x00000000\",\"last_ot_base\":\"0x00000000\",\"last_ot_index\":\"0x00000000\","
                      "\"last_frame\":0}",
                      i ? "," : "", pc_probe_pc(i));
        debug_server_send_line(line);
    }
    debug_server_send_line("],\"samples\":[]}");
}

void handle_pc_probe_clear(int id, const char*)
{
    // Saved and restored so that the sample limit survives whatever pc_probe_clear does to it.
    const int keep = s_sample_max;
    pc_probe_clear();
    s_sample_max = keep;
    send_ok(id);
}

void handle_dirty_break_range(int id, const char* req)
{
    uint32_t lo = 0, hi = 0;
    if (!hex_member(req, "lo", 32, &lo)) return send_error(id, "missing lo");
    if (!hex_member(req, "hi", 32, &hi)) return send_error(id, "missing hi");
    // The range excludes hi, so equal bounds would match nothing. To catch a single instruction at
    // 0x80010000, pass hi as 0x80010004.
    if (!(lo < hi)) return send_error(id, "invalid range");
    s_dirty_break_lo = lo;
    s_dirty_break_hi = hi;
    // Wipes the previous capture so that the state reply cannot show it under the new range. The
    // hit total is kept across arms.
    s_dirty_break_target = s_dirty_break_ra = s_dirty_break_sp = s_dirty_break_frame = 0;
    std::memset(s_dirty_break_a, 0, sizeof s_dirty_break_a);
    s_dirty_break_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_dirty_break_clear(int id, const char*)
{
    // The range, the last capture and the hit total stay readable through
    // handle_dirty_break_state.
    s_dirty_break_active = 0;
    send_ok(id);
}

void handle_dirty_break_state(int id, const char*)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%" PRIu64
                          ",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                          "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":false}",
                          id, s_dirty_break_active ? "true" : "false", s_dirty_break_lo, s_dirty_break_hi,
                          s_dirty_break_hits, s_dirty_break_target, s_dirty_break_ra, s_dirty_break_a[0],
                          s_dirty_break_a[1], s_dirty_break_a[2], s_dirty_break_a[3], s_dirty_break_sp,
                          s_dirty_break_frame);
}

}  // namespace dbgsrv

// Evaluates the cycle watch first, then the dirty break. The result concerns the break alone: 1
// when this target hit it, else 0. A null cpu is allowed and gives zero registers.
extern "C" int debug_server_dirty_break_maybe_pause(unsigned target, const CPUState* cpu)
{
    if (s_cyc_watch_armed) {
        const uint32_t phys = target & 0x1FFFFFFFu;
        const uint64_t now = psx_get_cycle_count();
        // A dispatch reported again with the same address at the same cycle count is dropped, so
        // it cannot count twice or open and close a region at once. A change in either value makes
        // it a new visit.
        if (!(phys == s_cyc_last_pc && now == s_cyc_last_cycle)) {
            s_cyc_last_pc = phys;
            s_cyc_last_cycle = now;
            if (s_cyc_end_phys == 0) {
                if (phys == s_cyc_anchor_phys && s_cyc_hits < s_cyc_max_hits) cyc_record(phys, now);
            } else if (!s_cyc_in_region && phys == s_cyc_anchor_phys) {
                s_cyc_in_region = 1;
                s_cyc_region_start = now;
            } else if (s_cyc_in_region && phys == s_cyc_end_phys) {
                s_cyc_in_region = 0;
                cyc_record(phys, now - s_cyc_region_start);
            }
        }
    }
    // Compares the address unmasked, unlike the cycle watch: a range given at 0x80010000 does not
    // match a target of 0x00010000.
    if (!s_dirty_break_active || target < s_dirty_break_lo || target >= s_dirty_break_hi) return 0;
    // One shot: the range must be sent again to catch another dispatch.
    s_dirty_break_active = 0;
    ++s_dirty_break_hits;
    s_dirty_break_target = target;
    // By the MIPS convention register 31 is the return address, 29 the stack pointer and 4 to 7
    // the first four arguments.
    s_dirty_break_ra = cpu ? cpu->gpr[31] : 0;
    for (int i = 0; i < 4; ++i) s_dirty_break_a[i] = cpu ? cpu->gpr[4 + i] : 0;
    s_dirty_break_sp = cpu ? cpu->gpr[29] : 0;
    s_dirty_break_frame = static_cast<uint32_t>(s_frame_count);
    return 1;
}
