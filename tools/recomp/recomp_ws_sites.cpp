// Widescreen site forms: at an instruction the game's widescreen tables name, the generated code
// computes the widened result the interpreter computes there (the same predicates decide, in the
// same order, with the same "widescreen off" test), so compiled and interpreted runs agree.
// The translator loads the tables into this process's widescreen engine and asks it; the
// automatic classifiers read the image from this process's guest RAM.
#include "tools/recomp/recomp_ws_sites.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "core/cpu/interp_slice.h"
#include "core/bus/memory.h"
#include "gpu/widescreen.h"

namespace recomp {

namespace {

bool s_any = false;
bool s_auto_cull = false, s_auto_backdrop = false;
// The overlay shard form: no host symbol is reachable, so the site is decided here and its form
// goes through the shard's thunks (the widescreen hooks of the callback table and the compare
// routines on the margin of slot 13). A form that needs the margin is taken while the margin
// is positive: with widescreen off the margin is 0 and the instruction stays plain, as in the
// interpreter.
bool s_shard = false;
uint32_t s_act_guard = 0; // activation guard pixels of the TOML, as the engine clamps them
std::set<uint32_t> s_emitted; // site pcs (a dual run writes a form twice)

int32_t n_of(size_t n) { return static_cast<int32_t>(n); }

inline uint32_t f_op(uint32_t w) { return w >> 26; }
inline uint32_t f_rs(uint32_t w) { return (w >> 21) & 31u; }
inline uint32_t f_rt(uint32_t w) { return (w >> 16) & 31u; }
inline uint32_t f_rd(uint32_t w) { return (w >> 11) & 31u; }
inline int32_t f_simm(uint32_t w) { return int32_t(int16_t(w & 0xFFFFu)); }

std::string gpr(uint32_t r) { return "ctx->gpr[" + std::to_string(r) + "]"; }

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// r_ holds the plain result; under widescreen the site's form replaces it; then the
// destination (none for r0: the hooks still run, as in the interpreter).
// In a shard, `always` forms call their hook at every pass (the hook itself answers the plain
// result while the margin is 0, and keeps its own state in step with the margin).
std::string wrap(const std::string& plain, const std::string& widened, uint32_t dest, bool always) {
    std::string s = "    { uint32_t r_ = " + plain + ";\n      " +
                    (!s_shard ? "if (ws_mode != 0) " + widened
                     : always ? widened
                              : "{ int32_t m_ = psx_ws_x_margin(); if (m_ > 0) { " + widened + " } }") +
                    "\n";
    s += dest ? "      " + gpr(dest) + " = r_; }\n" : "      (void)r_; }\n";
    return s;
}

// Interpreter-order tests at compare sites that carry their own expected word.
bool cone_site(uint32_t pc, uint32_t w) {
    CPUState probe;
    std::memset(&probe, 0, sizeof probe);
    return psx_ws_aspect_cone_site(&probe, pc, w, 0, nullptr) != 0;
}
bool keep_site(uint32_t pc, uint32_t w) { return psx_ws_cull_keep_site(pc, w, 0, nullptr) != 0; }
const char* kCone = "{ int32_t o_; if (psx_ws_aspect_cone_site(ctx, 0x%08Xu, 0x%08Xu, (int32_t)r_, &o_)) r_ = (uint32_t)o_; }";
const char* kKeep = "{ int32_t o_; if (psx_ws_cull_keep_site(0x%08Xu, 0x%08Xu, (int32_t)r_, &o_)) r_ = (uint32_t)o_; }";

// The compare sites with their own expected word, in either form.
std::string cone_form(uint32_t pc, uint32_t w) {
    return s_shard ? fmt("r_ = (uint32_t)psx_ws_aspect_cone_result(0x%08Xu, (int32_t)r_);", pc) : fmt(kCone, pc, w);
}
std::string keep_form(uint32_t pc, uint32_t w) {
    if (!s_shard) return fmt(kKeep, pc, w);
    // The entry's forced result, as the engine answers it while a margin is active.
    int32_t forced = 0;
    gpu_ws_set_margin_override(1);
    psx_ws_cull_keep_site(pc, w, 0, &forced);
    gpu_ws_set_margin_override(-1);
    return fmt("r_ = (uint32_t)psx_ws_cull_keep_result((int32_t)r_, %d);", forced != 0);
}
// A signed screen-x bound: the immediate moved outwards by the margin (0 stays 0).
std::string screen_x_bound(int32_t x) {
    if (!s_shard) return fmt("r_ = (uint32_t)psx_ws_screen_x_bound(%d);", x);
    if (x == 0) return "r_ = 0u;";
    return fmt("r_ = 0x%08Xu %c (uint32_t)m_;", uint32_t(x), x < 0 ? '-' : '+');
}
// The activation margin (margin plus guard while the margin is positive) inside a shard form.
std::string act_margin() { return s_shard ? fmt("(uint32_t)(m_ + %u)", s_act_guard) : "psx_ws_activation_margin()"; }

bool auto_cull(uint32_t pc, int32_t imm) {
    return s_auto_cull && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc);
}

// A backdrop preload site (the automatic backdrop hook): while the hook is live the destination
// takes the widescreen code's value of the operand, ahead of every other form at the pc.
std::string backdrop_first(uint32_t pc, const std::string& operand, const std::string& other) {
    // The preload form needs the CPU context and the projection mode, which no hook of the
    // callback table carries: the shard form keeps the plain instruction there.
    if (s_shard) return other;
    int16_t d = 0;
    const int k = s_auto_backdrop ? ws_backdrop_site_kind(pc, &d) : 0;
    if (k == 0) return other;
    return fmt("{ if (psx_ws_backdrop_preload()) r_ = psx_ws_backdrop_preload_site(ctx, 0x%08Xu, %d, %d, %s);",
               pc, k, d, operand.c_str()) +
           (other.empty() ? std::string(" }") : " else " + other + " }");
}

} // namespace

void ws_sites_read(const PSXVarnokV4::GameConfig& g, Program& p) {
    const size_t tables = g.cull_bias_sites.size() + g.cull_range_sites.size() + g.cull_slti_sites.size() +
                          g.cull_slti_lower_sites.size() + g.cull_negsub_sites.size() +
                          g.cull_vxrange_sites.size() + g.cull_depth_sites.size() + g.cull_plane_nx_sites.size() +
                          g.cull_xclip_load_sites.size() + g.cull_keep_sites.size() + g.cull_angle_sites.size() +
                          g.aspect_cone_sites.size() + g.backdrop_x_sites.size() +
                          g.widescreen_signed_x_bounds.size();
    const size_t unused = g.cull_a1_sites.size() + g.cull_screen_x_sites.size() + g.cull_bltz_sites.size() +
                          g.cull_nclip_keep_sites.size() + g.cull_nclip_exact_sites.size() +
                          g.cull_branch_keep_sites.size();
    if (unused)
        p.notes.push_back(std::to_string(unused) +
                          " widescreen.cull entries of the a1, screen_x, bltz, nclip and branch_keep tables: read, "
                          "not used (the widescreen engine takes none of them)");
    s_shard = p.shard;
    s_act_guard = uint32_t(std::clamp(g.cull_activation_guard_pixels, 0, 256));
    s_auto_cull = g.cull_auto_screen_x;
    s_auto_backdrop = g.cull_auto_backdrop;
    s_any = tables != 0 || s_auto_cull || s_auto_backdrop;
    if (!s_any) return;

    std::vector<uint32_t> a, w;
    std::vector<int32_t> r;
    auto pairs = [&](const auto& v) {
        a.clear();
        w.clear();
        for (const auto& x : v) {
            a.push_back(x.address);
            w.push_back(x.expected);
        }
    };
    gpu_ws_set_explicit_cull_sites(g.cull_bias_sites.data(), n_of(g.cull_bias_sites.size()), g.cull_slti_sites.data(),
                                   n_of(g.cull_slti_sites.size()), g.cull_range_sites.data(),
                                   n_of(g.cull_range_sites.size()));
    gpu_ws_set_slti_lower_cull_sites(g.cull_slti_lower_sites.data(), n_of(g.cull_slti_lower_sites.size()));
    gpu_ws_set_negsub_cull_sites(g.cull_negsub_sites.data(), n_of(g.cull_negsub_sites.size()));
    gpu_ws_set_vxrange_cull_sites(g.cull_vxrange_sites.data(), n_of(g.cull_vxrange_sites.size()));
    gpu_ws_set_depth_cull_sites(g.cull_depth_sites.data(), n_of(g.cull_depth_sites.size()));
    gpu_ws_set_plane_nx_sites(g.cull_plane_nx_sites.data(), n_of(g.cull_plane_nx_sites.size()));
    gpu_ws_set_xclip_load_sites(g.cull_xclip_load_sites.data(), n_of(g.cull_xclip_load_sites.size()));
    pairs(g.widescreen_signed_x_bounds);
    gpu_ws_set_signed_x_bound_sites(a.data(), w.data(), n_of(a.size()));
    pairs(g.cull_keep_sites);
    for (const auto& x : g.cull_keep_sites) r.push_back(x.result);
    gpu_ws_set_cull_keep_sites(a.data(), w.data(), r.data(), n_of(a.size()));
    pairs(g.cull_angle_sites);
    gpu_ws_set_angle_sites(a.data(), w.data(), n_of(a.size()));
    // Only the cone's sites decide where its form goes; its geometry is the run's business.
    pairs(g.aspect_cone_sites);
    const uint32_t no_settings[8] = {};
    gpu_ws_set_aspect_cone(a.data(), w.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           n_of(a.size()), no_settings, nullptr, nullptr, nullptr);
    gpu_ws_set_auto_hooks(g.cull_auto_screen_x, g.cull_auto_backdrop);
    gpu_ws_set_cull_imms(g.cull_screen_w_imms.data(), n_of(g.cull_screen_w_imms.size()),
                         g.cull_screen_h_imms.data(), n_of(g.cull_screen_h_imms.size()));
    psx_ws_set_backdrop_sites(g.backdrop_x_sites.data(), n_of(g.backdrop_x_sites.size()));

    // The classifiers scan guest RAM around a pc: the image where it loads.
    uint8_t* ram = memory_get_ram_ptr();
    for (const Segment& s : p.image.segs) {
        const uint32_t at = s.base & 0x1FFFFFFFu;
        if (at >= PSX_RAM_BYTES) continue;
        const size_t n = std::min<size_t>(s.bytes.size(), PSX_RAM_BYTES - at);
        std::memcpy(ram + at, s.bytes.data(), n);
    }
}

bool ws_sites_none() { return !s_any; }

uint32_t ws_sites_emitted() { return uint32_t(s_emitted.size()); }

std::string ws_sites_prelude() { return s_any && !s_shard ? "#include \"gpu/widescreen.h\"\n" : ""; }

bool ws_site_alu(uint32_t pc, uint32_t w, std::string& stmt) {
    if (!s_any) return false;
    const uint32_t op = f_op(w), rs = f_rs(w), rt = f_rt(w), rd = f_rd(w);
    const int32_t imm = f_simm(w);
    const uint32_t uimm = w & 0xFFFFu;
    const std::string vs = gpr(rs), vt = gpr(rt);
    const std::string svs = "(int32_t)" + vs;
    std::string plain, form;
    bool always = false; // the aspect cone: its hook wipes its object memory while the margin is 0
    uint32_t dest = rt;
    switch (op) {
    case 0x08: case 0x09: // ADDI, ADDIU
        plain = fmt("%s + 0x%08Xu", vs.c_str(), uint32_t(imm));
        if (psx_ws_angle_site(pc, w, nullptr))
            form = fmt("r_ = (uint32_t)psx_ws_angle_widen(%d);", imm);
        else if (op == 0x09 && rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, w))
            form = screen_x_bound(imm);
        else if (psx_ws_is_cull_bias_site(pc))
            form = fmt("r_ = %s + 0x%08Xu + %s;", vs.c_str(), uint32_t(imm), act_margin().c_str());
        form = backdrop_first(pc, "(" + plain + ")", form);
        break;
    case 0x0A: // SLTI
        plain = fmt("(uint32_t)(%s < %d)", svs.c_str(), imm);
        if (cone_site(pc, w)) form = cone_form(pc, w), always = true;
        else if (keep_site(pc, w)) form = keep_form(pc, w);
        else if (psx_ws_is_cull_depth_site(pc))
            form = fmt("r_ = (uint32_t)(%s < psx_ws_depth_bound(%d));", svs.c_str(), imm);
        else if (psx_ws_is_cull_slti_lower_site(pc))
            form = fmt("r_ = (uint32_t)psx_ws_cull_slti_lower(%s, 0x%08Xu);", svs.c_str(), w);
        else if (psx_ws_is_cull_slti_site(pc))
            form = fmt("r_ = (uint32_t)psx_ws_cull_slti(%s, %d);", svs.c_str(), imm);
        else if (auto_cull(pc, imm))
            form = fmt(s_shard ? "r_ = (uint32_t)psx_ws_cull_slti(%s, %d);"
                               : "{ if (psx_ws_auto_cull_on()) r_ = (uint32_t)psx_ws_cull_slti(%s, %d); }",
                       svs.c_str(), imm);
        break;
    case 0x0B: // SLTIU
        plain = fmt("(uint32_t)(%s < 0x%08Xu)", vs.c_str(), uint32_t(imm));
        if (keep_site(pc, w)) form = keep_form(pc, w);
        else if (psx_ws_is_cull_depth_site(pc))
            form = fmt("r_ = (uint32_t)(%s < (uint32_t)psx_ws_depth_bound(%d));", vs.c_str(), imm);
        else if (psx_ws_is_cull_vxrange_site(pc))
            form = fmt("r_ = (uint32_t)psx_ws_cull_vxrange(%s, 0x%08Xu);", vs.c_str(), w);
        else if (psx_ws_is_cull_range_site(pc))
            form = fmt("r_ = (uint32_t)(%s < 0x%08Xu + 2u * %s);", vs.c_str(), uint32_t(imm), act_margin().c_str());
        else if (auto_cull(pc, imm))
            form = s_shard ? fmt("r_ = (uint32_t)psx_ws_cull_sltiu(%s, 0x%08Xu);", vs.c_str(), uint32_t(imm))
                           : fmt("{ if (psx_ws_auto_cull_on()) r_ = (uint32_t)psx_ws_cull_sltiu(%s, %d); }",
                                 vs.c_str(), imm);
        break;
    case 0x0D: // ORI
        plain = fmt("%s | 0x%04Xu", vs.c_str(), uimm);
        if (rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, w)) form = screen_x_bound(int32_t(uimm));
        break;
    case 0x0F: // LUI
        plain = fmt("0x%08Xu", uimm << 16);
        if (psx_ws_is_signed_x_bound_site(pc, w))
            form = fmt("r_ = (uint32_t)psx_ws_player_x_bound((int32_t)0x%08Xu);", uimm << 16);
        break;
    case 0x00: {
        const uint32_t fn = w & 0x3Fu;
        dest = rd;
        if (fn == 0x21 || fn == 0x25) { // ADDU, OR
            plain = vs + (fn == 0x21 ? " + " : " | ") + vt;
            form = backdrop_first(pc, rt ? vt : vs, "");
        } else if (fn == 0x22 || fn == 0x23) { // SUB, SUBU
            plain = vs + " - " + vt;
            if (rs == 0 && psx_ws_is_cull_negsub_site(pc))
                form = "r_ = 0u - " + vt + (s_shard ? " - (uint32_t)m_;" : " - (uint32_t)psx_ws_x_margin();");
        } else if (fn == 0x2A) { // SLT
            plain = "(uint32_t)(" + svs + " < (int32_t)" + vt + ")";
            if (cone_site(pc, w)) form = cone_form(pc, w), always = true;
            else if (keep_site(pc, w)) form = keep_form(pc, w);
        } else if (fn == 0x2B) { // SLTU
            plain = "(uint32_t)(" + vs + " < " + vt + ")";
            if (keep_site(pc, w)) form = keep_form(pc, w);
        }
        break;
    }
    default: break;
    }
    if (form.empty()) return false;
    s_emitted.insert(pc);
    stmt = wrap(plain, form, dest, always);
    return true;
}

bool ws_site_load(uint32_t pc, uint32_t w, std::string& stmt) {
    if (!s_any || f_op(w) != 0x23) return false;
    const char* fn = psx_ws_is_cull_plane_nx_site(pc)        ? "psx_ws_plane_nx"
                     : psx_ws_is_cull_xclip_load_site(pc) ? "psx_ws_xclip_bound"
                                                             : nullptr;
    if (!fn) return false;
    s_emitted.insert(pc);
    stmt = fmt(s_shard ? "      if (psx_ws_x_margin() > 0) v_ = (uint32_t)%s((int32_t)v_);\n"
                       : "      if (ws_mode != 0) v_ = (uint32_t)%s((int32_t)v_);\n",
               fn);
    return true;
}

std::string ws_site_store_half(uint32_t pc, uint32_t w, const std::string& value) {
    if (!s_any || f_op(w) != 0x29 || !psx_ws_is_backdrop_site(pc)) return value;
    s_emitted.insert(pc);
    // With widescreen off the hook gives the value's low half back sign-extended: the stored
    // halfword is the plain one, so the shard calls it unconditionally.
    if (s_shard) return "(uint32_t)psx_ws_backdrop_x((int32_t)" + value + ")";
    return "(ws_mode != 0 ? (uint32_t)psx_ws_backdrop_x((int32_t)" + value + ") : " + value + ")";
}

std::string ws_site_bltz(uint32_t pc, uint32_t w, const std::string& cond) {
    if (!s_any || !s_auto_cull || f_op(w) != 0x01 || f_rt(w) != 0 || !ws_cull_bltz_site(pc)) return cond;
    s_emitted.insert(pc);
    // rs < -m: the plain condition while the margin is 0.
    if (s_shard) return fmt("psx_ws_cull_bltz((int32_t)%s) != 0", gpr(f_rs(w)).c_str());
    return fmt("(ws_mode != 0 && psx_ws_auto_cull_on()) ? psx_ws_cull_bltz((int32_t)%s) != 0 : (%s)",
               gpr(f_rs(w)).c_str(), cond.c_str());
}

} // namespace recomp
