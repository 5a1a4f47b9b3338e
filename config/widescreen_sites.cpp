// Instruction-site tables of [widescreen]: signed_x_bound, cull.keep, cull.angle, cull.aspect_cone.
#include <set>

#include <fmt/format.h>

#include "config/game_config_internal.h"

namespace PSXVarnokV4::game_detail {

namespace {

// Loads the tables that name guest instructions by address and expected machine word, rejecting
// entries whose word is not of the form the table allows. The readers walk a TOML array, decode
// each word with the field helpers, check it and append a site to GameConfig. Duplicates are
// caught through a set local to one table, so the same address may still appear in two different
// tables. read_signed_x_bounds empties its own list first, whereas the cull readers append and
// count on the caller having reset theirs. Rejection goes through fail, and the code after a check
// assumes the value passed it.
constexpr uint32_t kOpSpecial = 0x00;
constexpr uint32_t kOpAddi = 0x08;
constexpr uint32_t kOpAddiu = 0x09;
constexpr uint32_t kOpSlti = 0x0A;
constexpr uint32_t kOpSltiu = 0x0B;
constexpr uint32_t kOpOri = 0x0D;
constexpr uint32_t kOpLui = 0x0F;
constexpr uint32_t kFnSlt = 0x2A;
constexpr uint32_t kFnSltu = 0x2B;

// These helpers cut a 32-bit MIPS word into its fields. For 0x2402013F they give opcode 0x09
// (ADDIU), rs 0, rt 2 and immediate 0x013F, which is 319.
constexpr uint32_t op_of(uint32_t w) { return w >> 26; }
constexpr uint32_t rs_of(uint32_t w) { return (w >> 21) & 31u; }
constexpr uint32_t rt_of(uint32_t w) { return (w >> 16) & 31u; }
// Returns the raw 16 bits without sign extension; a caller that needs a signed immediate has to
// cast to int16_t itself.
constexpr uint32_t imm_of(uint32_t w) { return w & 0xFFFFu; }
constexpr uint32_t shamt_of(uint32_t w) { return (w >> 6) & 31u; }
constexpr uint32_t funct_of(uint32_t w) { return w & 63u; }

// Fills slots in file order, so index i of each triple describes the same queue. The length check
// comes before the indexing, which would otherwise read past a shorter array.
void read_cone_triple(const toml::value& cone, const std::string& key, const LoadContext& ctx,
                      std::array<uint32_t, 3>& slots) {
    const auto& arr = required(cone, key).as_array();
    if (arr.size() != 3) {
        fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", ctx.path_text, key));
    }
    const std::string label = "widescreen.cull.aspect_cone." + key;
    for (size_t i = 0; i < 3; ++i) slots[i] = get_hex(arr[i], label);
}

// A site may override a register given for the whole cone; without the key it inherits fallback.
// The range check covers both cases, and 31 is the highest MIPS general register number.
int32_t read_site_reg(const toml::value& site, const std::string& key, int32_t fallback, const LoadContext& ctx) {
    const int32_t reg = has_key(site, key) ? static_cast<int32_t>(get_int(required(site, key))) : fallback;
    if (reg < 0 || reg > 31) {
        fail(fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", ctx.path_text, key));
    }
    return reg;
}

// Optional integer that counts as absent when it has another TOML type.
bool lenient_int(const toml::value& t, const char* key, int64_t& out) {
    if (!has_key(t, key)) return false;
    const toml::value& v = required(t, key);
    // A value such as 8.0 is a TOML float, so it takes this exit and the caller uses its own
    // default. out is left untouched on both false returns.
    if (!v.is_integer()) return false;
    out = v.as_integer();
    return true;
}

}  // namespace

// Clears before looking for the key, so a file without the table ends with an empty list rather
// than entries from an earlier load.
void read_signed_x_bounds(const toml::value& ws, const LoadContext& ctx, GameConfig& out) {
    out.widescreen_signed_x_bounds.clear();
    if (!has_key(ws, "signed_x_bound")) return;
    std::set<uint32_t> seen;
    for (const toml::value& e : required(ws, "signed_x_bound").as_array()) {
        WidescreenSignedBoundSite s;
        s.address = get_hex(required(e, "address"), "widescreen.signed_x_bound.address");
        s.expected = get_hex(required(e, "expected"), "widescreen.signed_x_bound.expected");
        const uint32_t op = op_of(s.expected);
        if (op != kOpAddiu && op != kOpOri && op != kOpLui) {
            fail(fmt::format("{}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI", ctx.path_text));
        }
        // LUI skips the three checks below. ADDIU and ORI must load a plain constant: rs must be
        // $zero so that the result is the immediate alone, rt must be a real destination, and the
        // immediate must not be 0.
        if (op != kOpLui) {
            if (rs_of(s.expected) != 0) {
                fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero",
                                 ctx.path_text));
            }
            if (rt_of(s.expected) == 0) {
                fail(fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero",
                                 ctx.path_text));
            }
            if (imm_of(s.expected) == 0) {
                fail(fmt::format(
                    "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge",
                    ctx.path_text));
            }
        }
        // The mask drops the top three address bits, which select the MIPS segment, so 0x80012340
        // and 0xA0012340 both become 0x00012340 and count as duplicates. The site itself keeps the
        // address as written.
        if (!seen.insert(s.address & 0x1FFFFFFFu).second) {
            fail(fmt::format("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", ctx.path_text,
                             s.address));
        }
        out.widescreen_signed_x_bounds.push_back(s);
    }
}

// Appends to cull_keep_sites without clearing it. An entry is accepted when its word is one of the
// four set-on-less-than compares and its result is a value such a compare can produce.
void read_cull_keep(const toml::value& cull, const LoadContext& ctx, GameConfig& out) {
    if (!has_key(cull, "keep")) return;
    std::set<uint32_t> seen;
    for (const toml::value& e : required(cull, "keep").as_array()) {
        WidescreenCullKeepSite s;
        s.address = get_hex(required(e, "address"), "widescreen.cull.keep.address");
        s.expected = get_hex(required(e, "expected"), "widescreen.cull.keep.expected");
        s.result = static_cast<int32_t>(get_int(required(e, "result")));
        const uint32_t op = op_of(s.expected);
        const bool is_imm = op == kOpSlti || op == kOpSltiu;
        // The register forms share opcode 0 with many other instructions, so the function field
        // must be tested as well. 0x0043102A has opcode 0 and function 0x2A, hence SLT; 0x28420140
        // is SLTI by its opcode alone.
        const bool is_reg = op == kOpSpecial && (funct_of(s.expected) == kFnSlt || funct_of(s.expected) == kFnSltu);
        if (!is_imm && !is_reg) {
            fail(fmt::format("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", ctx.path_text));
        }
        // The unsigned cast lets one comparison cover both ends: -1 becomes 0xFFFFFFFF and fails
        // like 2 does.
        if (static_cast<uint32_t>(s.result) > 1u) {
            fail(fmt::format("{}: [[widescreen.cull.keep]] result must be 0 or 1", ctx.path_text));
        }
        if (!seen.insert(s.address & 0x1FFFFFFFu).second) {
            fail(fmt::format("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", ctx.path_text, s.address));
        }
        out.cull_keep_sites.push_back(s);
    }
}

void read_cull_angle(const toml::value& cull, const LoadContext& ctx, GameConfig& out) {
    if (!has_key(cull, "angle")) return;
    std::set<uint32_t> seen;
    for (const toml::value& e : required(cull, "angle").as_array()) {
        WidescreenAngleSite s;
        s.address = get_hex(required(e, "address"), "widescreen.cull.angle.address");
        s.expected = get_hex(required(e, "expected"), "widescreen.cull.angle.expected");
        const uint32_t op = op_of(s.expected);
        // Going through int16_t sign-extends the immediate, as ADDI and ADDIU do. 0x24040200 gives
        // 512 and is accepted; 0x2404FFFF gives -1 and is rejected.
        const int32_t imm = static_cast<int16_t>(imm_of(s.expected));
        if (rs_of(s.expected) != 0 || (op != kOpAddi && op != kOpAddiu) || imm < 1 || imm > 1023) {
            fail(fmt::format("{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]",
                             ctx.path_text));
        }
        // Checked before the duplicate test, whose mask also clears the low two bits; on an
        // aligned address that clearing changes nothing.
        if ((s.address & 3u) != 0) {
            fail(fmt::format("{}: cull-angle address 0x{:08X} is not instruction-aligned", ctx.path_text, s.address));
        }
        if (!seen.insert(s.address & 0x1FFFFFFCu).second) {
            fail(fmt::format("{}: duplicate cull-angle address 0x{:08X}", ctx.path_text, s.address));
        }
        out.cull_angle_sites.push_back(s);
    }
}

// Reads the settings shared by the cone first, then the three queues, then the sites. This order
// matters because sites inherit the registers, and the queue checks need the reserve. Members of
// out are written before later checks run, so a rejected table can leave out partly filled.
void read_aspect_cone(const toml::value& cull, const LoadContext& ctx, GameConfig& out) {
    if (!has_key(cull, "aspect_cone")) return;
    const toml::value& cone = required(cull, "aspect_cone");
    const std::string& p = ctx.path_text;

    const uint32_t forward = get_hex(required(cone, "forward_addr"), "widescreen.cull.aspect_cone.forward_addr");
    const uint32_t type_offset = static_cast<uint32_t>(get_int(required(cone, "object_type_offset")));
    uint32_t regs[4];
    static const char* const kRegKeys[] = {"object_reg", "x_reg", "z_reg", "y_reg"};
    // The position in kRegKeys fixes the meaning of regs: object, x, z, y. Note that z comes
    // before y, and the assignments below follow the same order.
    for (int i = 0; i < 4; ++i) regs[i] = static_cast<uint32_t>(get_int(required(cone, kRegKeys[i])));
    int64_t raw = 0;
    // raw can serve both optional keys because it is read only when lenient_int returns true; an
    // absent or non-integer key gives 0.
    const uint32_t hysteresis = lenient_int(cone, "hysteresis_pixels", raw) ? static_cast<uint32_t>(raw) : 0u;
    const uint32_t reserve = lenient_int(cone, "queue_reserve", raw) ? static_cast<uint32_t>(raw) : 0u;

    // The value was cast to unsigned, so an offset of -1 is 4294967295 here and fails the upper
    // bound without a separate test for negatives.
    if (type_offset > 65535u) {
        fail(fmt::format("{}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]", p));
    }
    for (uint32_t r : regs) {
        if (r > 31u) fail(fmt::format("{}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]", p));
    }
    if (hysteresis > 256u || reserve > 256u) {
        fail(fmt::format(
            "{}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]", p));
    }
    if (forward & 1u) fail(fmt::format("{}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned", p));

    // Stored before the sites are parsed, since read_site_reg takes its fallbacks from these
    // members.
    out.aspect_cone_forward_addr = forward;
    out.aspect_cone_object_type_offset = static_cast<int32_t>(type_offset);
    out.aspect_cone_object_reg = static_cast<int32_t>(regs[0]);
    out.aspect_cone_x_reg = static_cast<int32_t>(regs[1]);
    out.aspect_cone_z_reg = static_cast<int32_t>(regs[2]);
    out.aspect_cone_y_reg = static_cast<int32_t>(regs[3]);
    out.aspect_cone_hysteresis_pixels = static_cast<int32_t>(hysteresis);
    out.aspect_cone_queue_reserve = static_cast<int32_t>(reserve);

    read_cone_triple(cone, "queue_count_addrs", ctx, out.aspect_cone_queue_count_addrs);
    {
        // Capacities are read here rather than through read_cone_triple because they go through
        // get_int, while that helper parses its values with get_hex.
        const auto& caps = required(cone, "queue_capacities").as_array();
        if (caps.size() != 3) {
            fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", p,
                             "queue_capacities"));
        }
        for (size_t i = 0; i < 3; ++i) {
            const int32_t c = static_cast<int32_t>(get_int(caps[i]));
            if (c < 0) {
                fail(fmt::format("{}: [widescreen.cull.aspect_cone] {} values must be non-negative", p,
                                 "queue_capacities"));
            }
            out.aspect_cone_queue_capacities[i] = c;
        }
    }
    read_cone_triple(cone, "queue_type_masks", ctx, out.aspect_cone_queue_type_masks);

    const auto& addrs = out.aspect_cone_queue_count_addrs;
    const auto& caps = out.aspect_cone_queue_capacities;
    const auto& masks = out.aspect_cone_queue_type_masks;
    for (int q = 0; q < 3; ++q) {
        if (addrs[q] & 1u) {
            fail(fmt::format("{}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned", p));
        }
        // The upper limit is the largest signed 16-bit value. The lower limit also guarantees that
        // the cast to unsigned in the reserve check sees a positive capacity.
        if (caps[q] < 1 || caps[q] > 32767) {
            fail(fmt::format("{}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]", p));
        }
        // Strictly smaller, so at least one slot remains outside the reserve: with a capacity of
        // 64, a reserve of 63 passes and 64 fails.
        if (!(reserve < static_cast<uint32_t>(caps[q]))) {
            fail(fmt::format(
                "{}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity", p));
        }
        // Queue 0 has nothing earlier to compare with; queue 1 is tested against 0, and queue 2
        // against the union of both, which covers all three pairs. Masks 0x3, 0x4 and 0x6 fail at
        // queue 2, since (0x3 | 0x4) & 0x6 is 0x6.
        const bool overlap = (q == 1 && (masks[0] & masks[1]) != 0) ||
                             (q == 2 && ((masks[0] | masks[1]) & masks[2]) != 0);
        if (overlap) fail(fmt::format("{}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap", p));
    }

    if (!has_key(cone, "sites")) {
        fail(fmt::format("{}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry", p));
    }
    std::set<uint32_t> seen;
    for (const toml::value& e : required(cone, "sites").as_array()) {
        WidescreenAspectConeSite s;
        s.address = get_hex(required(e, "address"), "widescreen.cull.aspect_cone.sites.address");
        s.expected = get_hex(required(e, "expected"), "widescreen.cull.aspect_cone.sites.expected");
        const uint32_t op = op_of(s.expected);
        // The unsigned compares SLTIU and SLTU, which cull.keep takes, are refused here. The
        // register form must also have a zero shift field.
        const bool is_slti = op == kOpSlti;
        const bool is_slt = op == kOpSpecial && shamt_of(s.expected) == 0 && funct_of(s.expected) == kFnSlt;
        if (!is_slti && !is_slt) {
            fail(fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT", p));
        }
        int64_t threshold = 0;
        if (lenient_int(e, "cosine_threshold", threshold)) {
            s.cosine_threshold = static_cast<int32_t>(threshold);
        } else {
            // SLTI carries its threshold in the word: 0x28420380 yields 0x380, or 896. SLT
            // compares two registers and has no constant, so -1 makes the range check below reject
            // an entry without an explicit threshold.
            s.cosine_threshold = is_slti ? static_cast<int32_t>(imm_of(s.expected)) : -1;
        }
        if (s.cosine_threshold < 1 || s.cosine_threshold > 1023) {
            fail(fmt::format(
                "{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)",
                p));
        }
        s.object_reg = read_site_reg(e, "object_reg", out.aspect_cone_object_reg, ctx);
        s.x_reg = read_site_reg(e, "x_reg", out.aspect_cone_x_reg, ctx);
        s.z_reg = read_site_reg(e, "z_reg", out.aspect_cone_z_reg, ctx);
        s.y_reg = read_site_reg(e, "y_reg", out.aspect_cone_y_reg, ctx);
        // The guard is on unless the file turns it off with a boolean; a value of another type
        // leaves it on.
        s.queue_guard = true;
        if (has_key(e, "queue_guard")) {
            const toml::value& g = required(e, "queue_guard");
            if (g.is_boolean()) s.queue_guard = g.as_boolean();
        }
        if ((s.address & 3u) != 0) {
            fail(fmt::format("{}: aspect-cone address 0x{:08X} is not instruction-aligned", p, s.address));
        }
        if (!seen.insert(s.address & 0x1FFFFFFCu).second) {
            fail(fmt::format("{}: duplicate aspect-cone address 0x{:08X}", p, s.address));
        }
        out.aspect_cone_sites.push_back(s);
    }
}

}  // namespace PSXVarnokV4::game_detail
