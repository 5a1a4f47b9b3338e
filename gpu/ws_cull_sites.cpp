// Widescreen cull sites: the guest instructions (by address) that implement the game's own
// screen-space culling, and the widened replacement for each kind of site. Every replacement is
// the plain instruction when the margin is 0.
#include <cmath>

#include "gpu/ws_internal.h"

namespace {

// Capacity of each site table; longer lists are cut to their first 64 entries.
constexpr int32_t kMaxSites = 64;

struct SiteTable {
    uint32_t addr[kMaxSites];
    int32_t n;
};
// Indexes into s_tables, with T_N as the table count, so a new kind must be added before it.
enum {
    T_BIAS, T_SLTI, T_RANGE, T_SLTI_LOWER, T_NEGSUB, T_VXRANGE, T_DEPTH, T_PLANE_NX, T_XCLIP, T_N
};
SiteTable s_tables[T_N];

// A site matches on address and instruction word together, so different code loaded at the same
// address is left alone. forced is stored as 0 or 1.
struct WordSite {
    uint32_t addr, word;
    int32_t forced;
};
struct WordTable {
    WordSite e[kMaxSites];
    int32_t n;
};
WordTable s_keep, s_angle, s_xbound;

uint64_t s_angle_calls = 0, s_angle_identity = 0;
uint32_t s_angle_max_in = 0, s_angle_max_out = 0;

// The immediates that mark a comparison as one against screen width or height. Each list holds at
// most eight.
int32_t s_w_imms[8] = {320, 321};
int32_t s_w_n = 2;
int32_t s_h_imms[8] = {224, 241};
int32_t s_h_n = 2;
int32_t s_auto_cull = 0, s_auto_backdrop = 0;

int32_t clamp_count(int32_t n) { return n <= 0 ? 0 : (n > kMaxSites ? kMaxSites : n); }

void set_table(SiteTable& t, const uint32_t* addrs, int32_t count) {
    // A null list or a count of zero or less empties the table, which switches off that kind of
    // site.
    t.n = addrs ? clamp_count(count) : 0;
    // Dropping the top three bits makes the cached and uncached views of an address equal:
    // 0x80010000 and 0xA0010000 both become 0x00010000. Lookups mask the pc the same way.
    for (int32_t i = 0; i < t.n; ++i) t.addr[i] = addrs[i] & 0x1FFFFFFFu;
}

bool in_table(const SiteTable& t, uint32_t pc) {
    pc &= 0x1FFFFFFFu;
    for (int32_t i = 0; i < t.n; ++i)
        if (t.addr[i] == pc) return true;
    return false;
}

void set_words(WordTable& t, const uint32_t* addrs, const uint32_t* words, const int32_t* forced,
               int32_t count) {
    // Addresses and words are both required; without either the table is emptied. forced may be
    // null and then counts as 0.
    t.n = addrs && words ? clamp_count(count) : 0;
    for (int32_t i = 0; i < t.n; ++i)
        t.e[i] = WordSite{addrs[i] & 0x1FFFFFFFu, words[i], forced ? (forced[i] != 0) : 0};
}

const WordSite* find_word(const WordTable& t, uint32_t pc, uint32_t word) {
    pc &= 0x1FFFFFFFu;
    for (int32_t i = 0; i < t.n; ++i)
        if (t.e[i].addr == pc && t.e[i].word == word) return &t.e[i];
    return nullptr;
}

bool in_list(const int32_t* list, int32_t n, uint32_t v) {
    for (int32_t i = 0; i < n; ++i)
        if ((uint32_t)list[i] == v) return true;
    return false;
}

// This range spans two MIPS opcodes, slti and sltiu, whatever their registers and immediate.
bool is_slti_any(uint32_t w) { return w >= 0x28000000u && w <= 0x2FFFFFFFu; }
bool width_compare(uint32_t w) { return is_slti_any(w) && in_list(s_w_imms, s_w_n, w & 0xFFFF); }

void set_imms(int32_t* list, int32_t& n, const uint32_t* v, int32_t count) {
    // Unlike set_table, a null or empty list keeps the previous values, so the width and height
    // lists can be replaced independently.
    if (!v || count <= 0) return;
    n = count > 8 ? 8 : count;
    for (int32_t i = 0; i < n; ++i) list[i] = (int32_t)v[i];
}

}  // namespace

extern "C" {

void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int32_t bias_count, const uint32_t* slti,
                                    int32_t slti_count, const uint32_t* range,
                                    int32_t range_count) {
    set_table(s_tables[T_BIAS], bias, bias_count);
    set_table(s_tables[T_SLTI], slti, slti_count);
    set_table(s_tables[T_RANGE], range, range_count);
}
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* a, int32_t n) { set_table(s_tables[T_SLTI_LOWER], a, n); }
void gpu_ws_set_negsub_cull_sites(const uint32_t* a, int32_t n) { set_table(s_tables[T_NEGSUB], a, n); }
void gpu_ws_set_vxrange_cull_sites(const uint32_t* a, int32_t n) { set_table(s_tables[T_VXRANGE], a, n); }
void gpu_ws_set_depth_cull_sites(const uint32_t* a, int32_t n) { set_table(s_tables[T_DEPTH], a, n); }
void gpu_ws_set_plane_nx_sites(const uint32_t* a, int32_t n) { set_table(s_tables[T_PLANE_NX], a, n); }
void gpu_ws_set_xclip_load_sites(const uint32_t* a, int32_t n) { set_table(s_tables[T_XCLIP], a, n); }
void gpu_ws_set_cull_keep_sites(const uint32_t* addrs, const uint32_t* words,
                                const int32_t* results, int32_t count) {
    set_words(s_keep, addrs, words, results, count);
}
void gpu_ws_set_angle_sites(const uint32_t* addrs, const uint32_t* words, int32_t count) {
    set_words(s_angle, addrs, words, nullptr, count);
    // Statistics restart with the new site list, so they describe the current sites alone.
    s_angle_calls = s_angle_identity = 0;
    s_angle_max_in = s_angle_max_out = 0;
}
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addrs, const uint32_t* words, int32_t count) {
    set_words(s_xbound, addrs, words, nullptr, count);
}
void gpu_ws_set_cull_imms(const uint32_t* w_imms, int32_t w_count, const uint32_t* h_imms,
                          int32_t h_count) {
    set_imms(s_w_imms, s_w_n, w_imms, w_count);
    set_imms(s_h_imms, s_h_n, h_imms, h_count);
}
void gpu_ws_set_auto_hooks(int32_t screen_x, int32_t backdrop) {
    s_auto_cull = screen_x != 0;
    s_auto_backdrop = backdrop != 0;
}

int32_t psx_ws_is_cull_bias_site(uint32_t pc) { return in_table(s_tables[T_BIAS], pc); }
int32_t psx_ws_is_cull_slti_site(uint32_t pc) { return in_table(s_tables[T_SLTI], pc); }
int32_t psx_ws_is_cull_range_site(uint32_t pc) { return in_table(s_tables[T_RANGE], pc); }
int32_t psx_ws_is_cull_slti_lower_site(uint32_t pc) { return in_table(s_tables[T_SLTI_LOWER], pc); }
int32_t psx_ws_is_cull_negsub_site(uint32_t pc) { return in_table(s_tables[T_NEGSUB], pc); }
int32_t psx_ws_is_cull_vxrange_site(uint32_t pc) { return in_table(s_tables[T_VXRANGE], pc); }
int32_t psx_ws_is_cull_depth_site(uint32_t pc) { return in_table(s_tables[T_DEPTH], pc); }
int32_t psx_ws_is_cull_plane_nx_site(uint32_t pc) { return in_table(s_tables[T_PLANE_NX], pc); }
int32_t psx_ws_is_cull_xclip_load_site(uint32_t pc) { return in_table(s_tables[T_XCLIP], pc); }
int32_t psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word) {
    return find_word(s_xbound, pc, word) != nullptr;
}
int32_t psx_ws_auto_cull_on(void) { return s_auto_cull; }
int32_t psx_ws_auto_backdrop_on(void) { return s_auto_backdrop; }
int32_t psx_ws_is_cull_w_imm(int32_t value) { return in_list(s_w_imms, s_w_n, (uint32_t)value); }

// Widens the one-compare test 0 <= x < imm to -m <= x < imm + m. Adding m first moves the left
// edge to 0, and anything further left wraps to a huge unsigned value. With m = 40 and imm = 320,
// x = -30 gives 10 < 400 and passes, while x = -50 wraps and fails.
int32_t psx_ws_cull_sltiu(uint32_t rs, int32_t imm) {
    const uint32_t m = (uint32_t)psx_ws_x_margin();
    return (uint32_t)(int32_t)(int16_t)(rs & 0xFFFF) + m < (uint32_t)imm + 2u * m;
}
int32_t psx_ws_cull_slti(int32_t rs, int32_t imm) {
    // The sum is made in unsigned arithmetic because signed overflow would be undefined in C++.
    return rs < (int32_t)((uint32_t)imm + (uint32_t)psx_ws_x_margin());
}
// For a left-edge test the bound moves down instead of up: an immediate of -16 with a margin of 40
// becomes -56.
int32_t psx_ws_cull_slti_lower(int32_t rs, uint32_t word) {
    return rs < (int32_t)((uint32_t)(int32_t)(int16_t)(word & 0xFFFF) - (uint32_t)psx_ws_x_margin());
}
int32_t psx_ws_cull_bltz(int32_t rs) { return rs < -psx_ws_x_margin(); }
int32_t psx_ws_cull_vxrange(uint32_t rs, uint32_t word) {
    const uint32_t m = (uint32_t)psx_ws_x_margin();
    // Here the sum, not the input, is cut to 16 bits, so the wrap happens at 65536. With m = 40, x
    // = -50 becomes 65526 and fails against 400.
    return (uint32_t)(uint16_t)(rs + m) < (uint32_t)(int32_t)(int16_t)(word & 0xFFFF) + 2u * m;
}
// Pushes a signed bound away from the centre by the margin: with m = 40, -160 becomes -200 and 160
// becomes 200. Zero has no side and stays.
int32_t psx_ws_screen_x_bound(int32_t x) {
    const int32_t m = psx_ws_x_margin();
    if (x < 0) return (int32_t)((uint32_t)x - (uint32_t)m);
    if (x > 0) return (int32_t)((uint32_t)x + (uint32_t)m);
    return 0;
}
int32_t psx_ws_player_x_bound(int32_t x) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return x;
    // Scales in proportion to the wide width instead of adding the margin: with m = 40, x = 80
    // becomes 400 * 80 / 320 = 100. The 64-bit constants keep the product from overflowing.
    return (int32_t)((320ll + 2ll * m) * x / 320);
}
int32_t psx_ws_depth_bound(int32_t b) {
    if (psx_ws_x_margin() <= 0 || ws_cfg_den <= 0) return b;
    // Scales by the configured aspect relative to 4:3. At 16:9 the factor is 48 / 36, so 3000
    // becomes 4000.
    return (int32_t)ws_round_div((int64_t)b * ws_cfg_num * 3, (int64_t)ws_cfg_den * 4);
}
int32_t psx_ws_plane_nx(int32_t v) {
    if (psx_ws_x_margin() <= 0 || ws_cfg_num <= 0) return v;
    // The inverse of the depth factor: at 16:9, 4096 becomes 3072.
    return (int32_t)ws_round_div((int64_t)v * ws_cfg_den * 4, (int64_t)ws_cfg_num * 3);
}
int32_t psx_ws_xclip_bound(int32_t v) { return psx_ws_x_margin() > 0 ? 0x7FFFFFFF : v; }
int32_t psx_ws_cull_keep_result(int32_t vanilla, int32_t forced) {
    return psx_ws_x_margin() > 0 ? (forced != 0) : vanilla;
}
// Returns 1 when the site is listed and puts the comparison result in *out: the forced one with a
// margin, the vanilla one without. On 0, *out is untouched.
int32_t psx_ws_cull_keep_site(uint32_t pc, uint32_t word, int32_t vanilla, int32_t* out) {
    const WordSite* s = find_word(s_keep, pc, word);
    if (!s) return 0;
    if (out) *out = psx_ws_x_margin() > 0 ? s->forced : vanilla;
    return 1;
}
int32_t psx_ws_angle_site(uint32_t pc, uint32_t word, int32_t* out) {
    if (!find_word(s_angle, pc, word)) return 0;
    // The angle is the instruction's own signed 16-bit immediate, so no register value is needed.
    if (out) *out = psx_ws_angle_widen((int16_t)(word & 0xFFFF));
    return 1;
}
int32_t psx_ws_angle_widen(int32_t a) {
    s_angle_calls++;
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) {
        s_angle_identity++;
        return a;
    }
    const int32_t r = psx_ws_widen_angle_q12(a, m);
    if ((uint32_t)a > s_angle_max_in) s_angle_max_in = (uint32_t)a;
    if ((uint32_t)r > s_angle_max_out) s_angle_max_out = (uint32_t)r;
    return r;
}
// Widens a half-angle given in 4096ths of a turn. The tangent, not the angle, grows with screen
// width, so it is scaled by (160 + m) / 160. For a = 512 (45 degrees) and m = 40, atan(1.25) gives
// 584.
int32_t psx_ws_widen_angle_q12(int32_t a, int32_t m) {
    if (m <= 0) return a;
    if (a == 0) return 0;
    // 1024 is a quarter turn, where the tangent has no finite value. The unsigned compare sends
    // negative angles here too.
    if ((uint32_t)a > 1023u) return 1023;
    const double pi2 = 6.283185307179586;
    const double theta = a * pi2 / 4096.0;
    const double ratio = (m + 160.0) / 160.0;
    long r = std::lround(std::atan(std::tan(theta) * ratio) * 4096.0 / pi2);
    // A nonzero angle stays nonzero after rounding, and the result stays below a quarter turn.
    if (r < 1) r = 1;
    if (r > 1023) r = 1023;
    return (int32_t)r;
}

void gpu_ws_angle_debug(uint64_t* calls, uint64_t* identity, uint32_t* max_in, uint32_t* max_out) {
    if (calls) *calls = s_angle_calls;
    if (identity) *identity = s_angle_identity;
    if (max_in) *max_in = s_angle_max_in;
    if (max_out) *max_out = s_angle_max_out;
}

// Reports a function as culling by screen when it compares against both a width and a height
// immediate; one alone could be an unrelated constant. A value in both lists counts as a width.
int32_t psx_ws_func_has_screen_cull(const uint32_t* words, int32_t n) {
    if (!words || n <= 0) return 0;
    bool w = false, h = false;
    for (int32_t i = 0; i < n; ++i) {
        if (!is_slti_any(words[i])) continue;
        const uint32_t imm = words[i] & 0xFFFF;
        if (in_list(s_w_imms, s_w_n, imm))
            w = true;
        else if (in_list(s_h_imms, s_h_n, imm))
            h = true;
        if (w && h) return 1;
    }
    return 0;
}

int32_t psx_ws_cull_bltz_at(const uint32_t* words, int32_t n, int32_t i) {
    // The mask accepts bltz with any source register and branch offset.
    if (!words || i < 0 || i >= n || (words[i] & 0xFC1F0000u) != 0x04000000u) return 0;
    if (i + 1 < n && width_compare(words[i + 1])) return 1;
    if (i == 0) return 0;
    // Second pattern: an addu makes the value that bltz tests, and a subu of the same two
    // registers is then compared with the width. This is x + r < 0 followed by x - r < width.
    const uint32_t addu = words[i - 1];
    const uint32_t bltz_rs = (words[i] >> 21) & 31;
    if ((addu & 0xFC00003Fu) != 0x00000021u || ((addu >> 11) & 31) != bltz_rs) return 0;
    for (int32_t j = i + 1; j <= i + 4 && j < n; ++j) {
        const uint32_t w = words[j];
        // The upper halves hold the opcode and both source registers, so equality means the same
        // operands in the same order.
        if ((w & 0xFC00003Fu) != 0x00000023u || (w >> 16) != (addu >> 16)) continue;
        // The compare may follow the subu directly or after one other instruction.
        if (j + 1 < n && (width_compare(words[j + 1]) || (j + 2 < n && width_compare(words[j + 2]))))
            return 1;
    }
    return 0;
}

}  // extern "C"
