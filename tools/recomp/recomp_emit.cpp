// C output: one function per discovered guest function, written so that gcc and tcc both take
// it, with the frame, resume switch, slice gate, fetches, per-instruction steps, named memory
// helpers, delay slots, block-end interrupt checks and pc hand-backs of the translation scheme.
#include "tools/recomp/recomp.h"
#include "tools/recomp/recomp_shard.h"
#include "tools/recomp/recomp_ws_sites.h"

#include <algorithm>
#include <set>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace recomp {

namespace {

inline uint32_t f_rs(uint32_t i) { return (i >> 21) & 31u; }
inline uint32_t f_rt(uint32_t i) { return (i >> 16) & 31u; }
inline uint32_t f_rd(uint32_t i) { return (i >> 11) & 31u; }
inline uint32_t f_sa(uint32_t i) { return (i >> 6) & 31u; }
inline uint32_t simm(uint32_t i) { return uint32_t(int32_t(int16_t(i & 0xFFFFu))); }

// Whether the instruction w may write register r (not r0); anything unknown counts as a write.
bool writes_reg(uint32_t w, uint32_t r) {
    if (r == 0) return false;
    const uint32_t op = w >> 26;
    if (op == 0) {
        const uint32_t fn = w & 0x3Fu;
        const bool none = fn == 0x08 || fn == 0x0C || fn == 0x0D || fn == 0x0F || fn == 0x11 || fn == 0x13 ||
                          (fn >= 0x18 && fn <= 0x1B);
        return !none && f_rd(w) == r;
    }
    if (op == 0x01) return (f_rt(w) & 0x10u) ? r == 31 : false;
    if (op == 0x02 || (op >= 0x04 && op <= 0x07)) return false;
    if (op == 0x03) return r == 31;
    if (op >= 0x28 && op <= 0x2E) return false;
    return f_rt(w) == r;
}

bool has_delay_slot(Flow f) {
    return f != Flow::Plain && f != Flow::Invalid;
}

class Emitter {
public:
    explicit Emitter(const Program& p) : p_(p), bios_(p.kind == UnitKind::Bios) {}

    std::string run();

private:
    const Program& p_;
    const bool bios_;
    std::string o_;
    const Function* f_ = nullptr;
    bool in_alias_ = false;
    // What the code emitted so far has established about the cycle model's pending-load state,
    // so that steps whose effect is already in place are not emitted again. cs_: 0 = nothing
    // known, 1 = no load pending, 2 = no load pending and the empty commit already made (a
    // further commit writes what is there). clr_: registers whose absorb counter is known 0.
    // Both are forgotten at every block head and after every host call that may change them.
    int cs_ = 0;
    uint32_t clr_ = 0;
    // Dual runs: a stretch of instructions that keep that state is emitted twice, once for the
    // common case (plain charging, every absorb counter at 0: every step charges one cycle and
    // clears nothing) and once in full; fast_ selects the first, dual_ marks both.
    bool fast_ = false, dual_ = false;
    // After a load that took the inline RAM path the whole pending-load state is known: the
    // absorb index 0 with nothing to absorb there, the load pending for kpre_. The copy that
    // follows such a load makes the commit with constants (kpre_), then absorbs kcnt_ more
    // cycles from the loaded register's credit without reading it back; once that is spent it
    // is the common-case copy. post_load_ names the register of a load just emitted whose
    // following run can have such a copy (0: none).
    uint32_t kpre_ = 0, kt_ = 0, kcnt_ = 0, post_load_ = 0;
    // fk_ (a local of the generated function) says at a block end whether the code before it
    // ran the common-case copy to its end with that copy's state again: no load pending and the
    // current absorb counter at 0. fkv_: the code just emitted has assigned it.
    bool fkv_ = false;
    // A function entry whose only absorb counter left is the current one (a load's credit still
    // being spent) runs a short prologue before the common-case copy: the first plain
    // instructions with that counter in the local ac_ (its register in aw_), until it is spent or
    // cleared, then on in the common-case copy (label Z_), or, when it outlasts the prologue, in
    // the full copy (label X_). credit_ marks the prologue's steps, credit_first_ the first of them.
    bool credit_ = false, credit_first_ = false;
    std::set<uint32_t> zl_, xl_;
    bool credit_plain(uint32_t a) const;
    size_t credit_len(const std::vector<uint32_t>& units) const;
    std::string credit_prologue(const std::vector<uint32_t>& units, size_t k);
    // Steady loops: a block that is a run ending in a load, then the run after the load ending in a
    // branch back to the block's head. Its common-case copy ends (when clean) with the context's
    // load-delay fields as the copy left them: the credit 5, the counter of no register 5 and
    // read_fudge 0x20. Its branch back goes to a second copy of the two runs (label F2_, F2B_ for
    // its own branch back) that knows so; a load that misses that copy's inline path goes on at the
    // first copy's full post-load run (label N_), and the block end at the first copy's (label E_).
    // steady_ marks the second copy's emission.
    bool steady_ = false, in_r2_ = false, f2_used_ = false;
    // The steady copy keeps to its locals on its common road: the guest registers it writes (not
    // written through), the cycle counter (cc_) and the load-delay fields, which it tracks here
    // (st_f_) against what the context holds all through the copy (st_e_, what the copy's clean end
    // leaves again). The road makes no host call: before each one, and before it leaves the copy,
    // it writes them all (st_flush), and after a host call it goes on in the full copy (labels S_,
    // N_, Y_ before each of its units, E_), which reads them from the context.
    // The last store's pc (g_debug_last_store_pc) is kept the same way, and the branch condition
    // (st_br_) is only worked out where the copy leaves, when the delay slot leaves its registers
    // alone. Its stores are made for the attached CPU, which its head tests (st_stores_).
    struct StFields {
        uint8_t absorb[33];
        uint32_t fudge, which, ldr, store_pc;
    };
    StFields st_f_{}, st_e_{};
    std::string st_br_;
    bool st_stores_ = false;
    uint32_t st_head_ = 0;
    std::vector<uint32_t> st_r1_, st_r2_;
    bool steady_ok(const std::vector<uint32_t>& r1, const std::vector<uint32_t>& r2) const;
    std::string st_flush() const;
    // The flush as a statement before a host call of the steady copy ("" elsewhere).
    std::string st_pre() const { return steady_ ? "(void)" + st_flush() + "; " : std::string(); }
    // The unit of the steady block after a (the full copy's label to go on at).
    uint32_t st_next(uint32_t a) const;
    void steady_copy();
    // The empty commit where it is due (cs_ == 1); in the steady copy only what it changes.
    void commit_none();
    void forget() { cs_ = 0; clr_ = 0; }
    // Game and BIOS units keep the guest registers a function reads in locals of it, loaded at
    // entry; every write goes to the local and to the context at once, so the context is current
    // wherever a host call or an exit may look at it. After a host call that may change the
    // registers (one that can run guest code, deliver an exception or switch threads) and
    // before the function goes on, PSX_RELOAD reads them again. The overlay shard form keeps to
    // the context.
    const char* reload() const { return p_.shard ? "" : " PSX_RELOAD();"; }
    void locals(size_t start);

    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char buf[1024];
        va_list ap, again;
        va_start(ap, fmt);
        va_copy(again, ap);
        const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        if (n >= 0 && static_cast<size_t>(n) < sizeof buf) {
            o_ += buf;
        } else if (n > 0) {
            std::string big(static_cast<size_t>(n) + 1, '\0');
            std::vsnprintf(big.data(), big.size(), fmt, again);
            big.resize(static_cast<size_t>(n));
            o_ += big;
        }
        va_end(again);
    }

    std::string fn_name(uint32_t addr) const {
        if (bios_) return p_.bios_name + "_func_" + hex8(bios_key(p_, addr));
        return "func_" + hex8(addr);
    }
    std::string cont_name(const Function& f, uint32_t pc) const {
        return fn_name(f.start) + "_cont_" + hex8(rom_form(pc));
    }
    // KSEG1 ROM form of a BIOS pc (resume pcs and store notes); game pcs stay as they run.
    uint32_t rom_form(uint32_t pc) const {
        if (!bios_) return pc;
        const uint32_t k = bios_key(p_, pc);
        if (k >= 0x1FC00000u && k < 0x1FC80000u) return k | 0xA0000000u;
        if (k >= p_.kernel_ram_base && k < p_.kernel_ram_end)
            return 0xBFC00000u + p_.kernel_rom_offset + (k - p_.kernel_ram_base);
        return pc;
    }
    uint32_t note_pc(uint32_t pc) const { return rom_form(pc); }

    bool internal(uint32_t a) const { return f_->insns.count(a) != 0; }
    bool is_delay_slot_only(uint32_t a) const {
        if (!internal(a - 4)) return false;
        const uint32_t w = p_.image.word(a - 4);
        return has_delay_slot(classify(w)) && !f_->leaders.count(a);
    }
    bool is_game_function(uint32_t a) const {
        auto it = p_.funcs.find(a);
        return it != p_.funcs.end() && !it->second.stub && it->second.alias_entries.empty() &&
               !p_.stops.count(a);
    }

    const char* exit_stmt() const { return in_alias_ ? "{ PSX_SYNC(); return; }" : "PSX_EXIT();"; }
    // The interrupt check made where control leaves for the dispatcher.
    const char* exit_check() const { return p_.shard ? "psx_check_interrupts_at_flushed" : bios_ ? "PSX_EDGE" : "PSX_EDGE_EXIT"; }
    // The interrupt check made at a block end that stays in the function.
    const char* edge_check() const { return p_.shard ? "psx_check_interrupts_at_flushed" : "PSX_EDGE"; }

    uint32_t block_len(uint32_t leader) const;
    void prefix(uint32_t pc, bool leader);
    void step(uint32_t mask);
    void clears(uint32_t mask);
    void body(uint32_t pc, uint32_t w, bool delay);
    void mfhilo(uint32_t pc, uint32_t rd, const char* src);
    std::set<uint32_t> waits_; // MFHI/MFLO whose wait leaves the common-case copy for the full one
    void transfer(uint32_t target, bool flushed = false);
    void edge_to(uint32_t check_pc, uint32_t target);
    void fall_out(uint32_t target);
    void control_head(uint32_t pc, uint32_t w, Flow fl);
    void control_tail(uint32_t pc, uint32_t w, Flow fl);
    bool keeps_state(uint32_t a) const;
    bool run_load(uint32_t a) const;
    int run_on(uint32_t a) const;
    bool ends_unit(uint32_t a) const;
    void unit(uint32_t a);
    void unit_end(uint32_t a);
    void dual_run(const std::vector<uint32_t>& units, uint32_t loaded = 0, uint32_t head = 0);
    void quick_end(uint32_t a, bool clean);
    void quick_goto(uint32_t target, bool clean, const char* in);
    bool fast_head(uint32_t a) const { return internal(a) && f_->leaders.count(a) && (keeps_state(a) || run_load(a)); }
    void collect_run(const Function& f, const std::vector<uint32_t>& order, size_t& i, std::vector<uint32_t>& run) const;
    void function(const Function& f);
    void alias_entry(const Function& f, uint32_t entry);
    void prelude();
    void forward_decls();
    void game_tables();
    void bios_tables();
};

uint32_t Emitter::block_len(uint32_t leader) const {
    uint32_t n = 0;
    for (uint32_t a = leader; internal(a); a += 4) {
        ++n;
        const Flow fl = classify(p_.image.word(a));
        if (has_delay_slot(fl)) return n + 1;
        if (fl == Flow::Invalid) return n;
        if (f_->leaders.count(a + 4)) return n;
    }
    return n;
}

void Emitter::prefix(uint32_t pc, bool leader) {
    if (leader) {
        forget();
        put("L_%08X:\n", pc);
        put("    PSX_SYNC();\n");
        // A block end has flushed the local charges before it comes here: nothing to sync.
        if (!p_.shard) put("  H_%08X:;\n", pc);
        if (!bios_ && !p_.shard) {
            // The slice gate's switch sits in the word that the plain test reads next.
            put("    if (PSX_UNLIKELY(g_psx_slow_paths & PSX_SLOW_PRECISE_SLICE)) { "
                "if (psx_slice_block_impl(ctx, 0x%08Xu, %uu, 0)) %s PSX_RELOAD(); }\n",
                pc, block_len(pc), exit_stmt());
            put("    plain = PSX_PLAIN();\n");
        } else {
            if (!bios_)
                put("    if (g_psx_precise_slice && psx_slice_block_impl(ctx, 0x%08Xu, %uu, 0)) %s\n", pc,
                    block_len(pc), exit_stmt());
            put("    plain = PSX_PLAIN();\n");
        }
        // A block end that found the edge horizon ahead comes here: no slicing, charging plain.
        if (!p_.shard) put("  Q_%08X:;\n", pc);
        put("    PSX_FETCH(0x%08Xu);\n", pc);
    } else if ((pc & 15u) == 0) {
        // A miss in the common-case copy may leave a counter to absorb with: the full copy
        // takes over after its own fetch.
        // While the loaded register's credit is being absorbed a miss (which takes the credit)
        // leaves the known copy.
        if (steady_) put("    PSX_FETCH_CC(0x%08Xu, %s, S_%08X);\n", pc, st_flush().c_str(), pc);
        else if (fast_ && kcnt_) put("    PSX_FETCH_TO(0x%08Xu, S_%08X);\n", pc, pc);
        else if (fast_ && !p_.shard) put("    PSX_FETCH_P(0x%08Xu);\n", pc);
        else if (fast_) put("    PSX_FETCH_OR(0x%08Xu, S_%08X);\n", pc, pc);
        else if (dual_) put("    PSX_FETCH(0x%08Xu);\n  S_%08X:;\n", pc, pc);
        else put("    PSX_FETCH(0x%08Xu);\n", pc);
    }
}

// Absorb-or-charge, the counter clears of the named registers, the commit: each part only
// where it can still change something.
void Emitter::step(uint32_t mask) {
    if (credit_) {
        put("    if (ac_) --ac_; else ++cb;");
        if (mask & ~1u) put(" if ((0x%08Xu >> aw_) & 1u) ac_ = 0;", mask & ~1u);
        // With no load pending the commit stores what the counters of no register hold.
        if (credit_first_) put(" PSX_COMMIT_NONE();");
        credit_first_ = false;
        put("\n");
        return;
    }
    if (kpre_) {
        // Nothing to absorb at index 0: one cycle; the commit of the pending load.
        const uint32_t t = kpre_;
        put("    ++cb;");
        clears(mask);
        if (steady_) {
            st_f_.absorb[t] = 5;
            st_f_.fudge = st_f_.which = t;
            st_f_.ldr = 0x20;
            put("\n");
        } else {
            put(" ctx->read_absorb[%u] = 5; ctx->read_fudge = %u; ctx->read_absorb_which = %u; ctx->load_delay_reg = 0x20;\n", t,
                t, t);
        }
        kpre_ = 0;
        kt_ = t;
        kcnt_ = 5;
        clr_ &= ~(1u << t);
        cs_ = 1;
        return;
    }
    if (kcnt_) {
        // One cycle of the loaded register's credit absorbed (all of it when it is read now).
        const uint32_t t = kt_;
        kcnt_ = (mask & (1u << t)) ? 0 : kcnt_ - 1;
        if (steady_) st_f_.absorb[t] = uint8_t(kcnt_);
        else put("    ctx->read_absorb[%u] = %u;", t, kcnt_);
        if (!kcnt_) clr_ |= 1u << t;
        clears(mask);
        if (cs_ == 1) commit_none();
        if (!steady_) put("\n");
        return;
    }
    put(fast_ ? "    ++cb;" : "    PSX_CHARGE1();");
    clears(mask);
    if (steady_ && cs_ == 0) throw std::runtime_error("steady copy: a commit of unknown state");
    if (cs_ == 0) {
        put(" PSX_COMMIT();");
        clr_ = 0; // the commit may have given any register its credit
        cs_ = 1;
    } else if (cs_ == 1) {
        commit_none();
    }
    put("\n");
}

void Emitter::commit_none() {
    if (!steady_) put(" PSX_COMMIT_NONE();");
    else st_f_.fudge = 0x20;
    cs_ = 2;
}

void Emitter::clears(uint32_t mask) {
    mask &= ~1u & ~clr_;
    for (uint32_t r = 1; r < 32; ++r) {
        if (!(mask & (1u << r))) continue;
        if (steady_) st_f_.absorb[r] = 0;
        else put(" ctx->read_absorb[%u] = 0;", r);
    }
    clr_ |= mask;
}

// The steady copy's locals into the context: the counter, the registers (PSX_WB, defined for
// each function) and the load-delay fields that differ from what the context holds.
std::string Emitter::st_flush() const {
    std::string t = "(psx_cycle_count = cc_, PSX_WB()";
    char b[64];
    const auto field = [&](const char* name, uint32_t now, uint32_t held) {
        if (now == held) return;
        std::snprintf(b, sizeof b, ", %s = 0x%Xu", name, now);
        t += b;
    };
    for (uint32_t r = 0; r < 33; ++r) {
        char name[32];
        std::snprintf(name, sizeof name, "ctx->read_absorb[%u]", r);
        field(name, st_f_.absorb[r], st_e_.absorb[r]);
    }
    field("ctx->read_fudge", st_f_.fudge, st_e_.fudge);
    field("ctx->read_absorb_which", st_f_.which, st_e_.which);
    field("ctx->load_delay_reg", st_f_.ldr, st_e_.ldr);
    field("g_debug_last_store_pc", st_f_.store_pc, st_e_.store_pc);
    if (!st_br_.empty()) t += ", br = (" + st_br_ + ")";
    return t + ")";
}

uint32_t Emitter::st_next(uint32_t a) const {
    for (const std::vector<uint32_t>* r : {&st_r1_, &st_r2_})
        for (size_t i = 0; i + 1 < r->size(); ++i)
            if ((*r)[i] == a) return (*r)[i + 1];
    if (!st_r1_.empty() && a == st_r1_.back() && !st_r2_.empty()) return st_r2_.front();
    throw std::runtime_error("steady copy: no unit after a host call");
}

// Hand control to target at the end of a block (interrupt check already done; flushed: after
// the block end's flush, with no local charges left).
void Emitter::transfer(uint32_t target, bool flushed) {
    if (internal(target) && f_->leaders.count(target))
        put(flushed && !p_.shard ? "    goto H_%08X;\n" : "    goto L_%08X;\n", target);
    else
        put("    ctx->pc = 0x%08Xu; %s\n", target, exit_stmt());
}

// The interrupt check at a block end, then on to target (check_pc: the pc the check announces).
// A target inside the function is entered past its slice gate and plain test when the block edge
// takes its quickest outcome, which the horizon allows only while neither can act.
void Emitter::edge_to(uint32_t check_pc, uint32_t target) {
    if (!p_.shard && internal(target) && f_->leaders.count(target)) {
        // From the common-case copy's clean end the target's own common-case copy is entered
        // past its test, once its fetch hits.
        if (fkv_ && fast_head(target))
            put("    if (psx_block_edge_take(ed_)) { if (fk_ && !PSX_FETCH_DUE_P(0x%08Xu)) goto F_%08X; goto Q_%08X; }\n",
                target, target, target);
        else
            put("    if (psx_block_edge_take(ed_)) goto Q_%08X;\n", target);
        put("    psx_block_edge_slow(ctx, 0x%08Xu, ed_); PSX_RELOAD();\n", check_pc);
    } else {
        put("    %s(ctx, 0x%08Xu);\n", edge_check(), check_pc);
    }
    transfer(target, true);
}

// Linear code runs into an address this function does not hold.
void Emitter::fall_out(uint32_t target) {
    if (!bios_ && is_game_function(target)) {
        put("    PSX_SYNC();\n");
        put("    if (psx_game_text_native_ok(0x%08Xu)) { ctx->pc = 0; %s(ctx); %s }\n", target,
            fn_name(target).c_str(), exit_stmt());
    }
    put("    ctx->pc = 0x%08Xu; %s\n", target, exit_stmt());
}

#define G(n) "ctx->gpr[" #n "]"

void Emitter::body(uint32_t pc, uint32_t w, bool delay) {
    const uint32_t op = w >> 26, rs = f_rs(w), rt = f_rt(w), rd = f_rd(w), sa = f_sa(w);
    const uint32_t imm = w & 0xFFFFu, si = simm(w);
    put("    /* %08X: %08X */\n", pc, w);
    const Flow fl = classify(w);
    if (fl == Flow::Invalid) {
        step(0);
        put("    PSX_SYNC(); psx_unknown_dispatch(ctx, 0x%08Xu, 0x%08Xu); %s\n", pc, pc & 0x1FFFFFu, exit_stmt());
        return;
    }
    if (has_delay_slot(fl)) return; // handled by control()
    if (!bios_) {
        std::string site;
        if (ws_site_alu(pc, w, site)) {
            step(step_mask(w));
            o_ += site;
            return;
        }
    }
    auto set = [&](uint32_t r, const std::string& expr) {
        if (r) put("    ctx->gpr[%u] = %s;\n", r, expr.c_str());
    };
    char e[512];
    auto R = [](uint32_t r) { return std::string("ctx->gpr[") + std::to_string(r) + "]"; };
    auto align_check = [&](const char* addr, uint32_t m) {
        if (bios_)
            put("    if (%s & %uu) { %sPSX_SYNC(); psx_unaligned_access(ctx, %s, 0x%08Xu); %s }\n", addr, m, st_pre().c_str(), addr,
                pc, exit_stmt());
    };
    auto overflow_exit = [&]() {
        put("        ctx->pc = 0x%08Xu; %sPSX_SYNC(); psx_arith_overflow(ctx); %s\n", pc, st_pre().c_str(), exit_stmt());
    };

    // HI/LO ready at the counter plus the latency (the steady copy's counter is its local).
    const char* mset = steady_ ? "PSX_MULDIV_SET_CC(" : "psx_muldiv_set_fast(ctx, ";
    if (op == 0) {
        const uint32_t fn = w & 0x3Fu;
        // A wait for the multiplier leaves the steady copy before the instruction: the full copy
        // makes it whole.
        if (steady_ && (fn == 0x10 || fn == 0x12))
            put("    if (PSX_UNLIKELY(ctx->muldiv_ready_cycle > cc_)) { %sgoto Y_%08X; }\n", st_pre().c_str(), pc);
        if (fn != 0x0C && fn != 0x0D && fn != 0x0F) step(step_mask(w));
        switch (fn) {
        case 0x00: std::snprintf(e, sizeof e, "%s << %u", R(rt).c_str(), sa); set(rd, e); break;
        case 0x02: std::snprintf(e, sizeof e, "%s >> %u", R(rt).c_str(), sa); set(rd, e); break;
        case 0x03: std::snprintf(e, sizeof e, "(uint32_t)((int32_t)%s >> %u)", R(rt).c_str(), sa); set(rd, e); break;
        case 0x04: std::snprintf(e, sizeof e, "%s << (%s & 31u)", R(rt).c_str(), R(rs).c_str()); set(rd, e); break;
        case 0x06: std::snprintf(e, sizeof e, "%s >> (%s & 31u)", R(rt).c_str(), R(rs).c_str()); set(rd, e); break;
        case 0x07: std::snprintf(e, sizeof e, "(uint32_t)((int32_t)%s >> (%s & 31u))", R(rt).c_str(), R(rs).c_str()); set(rd, e); break;
        case 0x0C: // SYSCALL
            step(0);
            put("    PSX_SYNC();\n");
            if (delay) {
                put("    ctx->pc = 0x%08Xu; (void)psx_syscall(ctx);%s ctx->pc = 0;\n", bios_ ? note_pc(pc + 4) : pc, reload());
            } else if (bios_) {
                put("    ctx->pc = 0x%08Xu; if (psx_syscall(ctx)) %s%s ctx->pc = 0;\n", note_pc(pc + 4), exit_stmt(), reload());
            } else {
                // Like the interpreter: the SYSCALL's own pc is the exception pc; a kernel
                // call that moved control elsewhere leaves its pc to be handed back.
                put("    ctx->pc = 0x%08Xu; (void)psx_syscall(ctx);%s if (ctx->pc != 0) %s\n", pc, reload(), exit_stmt());
            }
            put("    plain = PSX_PLAIN();\n");
            forget();
            break;
        case 0x0D:
            step(0);
            put("    PSX_SYNC(); psx_break(ctx, 0x%05Xu, 0x%08Xu); %s\n", (w >> 6) & 0xFFFFFu, pc, exit_stmt());
            break;
        case 0x0F: step(0); break;
        case 0x10: mfhilo(pc, rd, "ctx->hi"); break;
        case 0x11: put("    ctx->hi = %s;\n", R(rs).c_str()); break;
        case 0x12: mfhilo(pc, rd, "ctx->lo"); break;
        case 0x13: put("    ctx->lo = %s;\n", R(rs).c_str()); break;
        case 0x18:
            put("    { int64_t p_ = (int64_t)(int32_t)%s * (int64_t)(int32_t)%s;\n", R(rs).c_str(), R(rt).c_str());
            put("      %spsx_mult_latency_s_fast((int32_t)%s));\n", mset, R(rs).c_str());
            put("      ctx->hi = (uint32_t)((uint64_t)p_ >> 32); ctx->lo = (uint32_t)p_; }\n");
            break;
        case 0x19:
            put("    { uint64_t p_ = (uint64_t)%s * (uint64_t)%s;\n", R(rs).c_str(), R(rt).c_str());
            put("      %spsx_mult_latency_u_fast(%s));\n", mset, R(rs).c_str());
            put("      ctx->hi = (uint32_t)(p_ >> 32); ctx->lo = (uint32_t)p_; }\n");
            break;
        case 0x1A: // DIV: the console's answers for a zero divisor and INT_MIN / -1
            put("    { uint32_t n_ = %s, d_ = %s;\n", R(rs).c_str(), R(rt).c_str());
            put("      if (d_ == 0) { ctx->lo = (n_ & 0x80000000u) ? 1u : 0xFFFFFFFFu; ctx->hi = n_; }\n");
            put("      else if (n_ == 0x80000000u && d_ == 0xFFFFFFFFu) { ctx->lo = 0x80000000u; ctx->hi = 0; }\n");
            put("      else { ctx->lo = (uint32_t)((int32_t)n_ / (int32_t)d_); ctx->hi = (uint32_t)((int32_t)n_ %% (int32_t)d_); }\n");
            put("      %sPSX_DIV_LATENCY); }\n", mset);
            break;
        case 0x1B:
            put("    { uint32_t n_ = %s, d_ = %s;\n", R(rs).c_str(), R(rt).c_str());
            put("      if (d_ == 0) { ctx->lo = 0xFFFFFFFFu; ctx->hi = n_; }\n");
            put("      else { ctx->lo = n_ / d_; ctx->hi = n_ %% d_; }\n");
            put("      %sPSX_DIV_LATENCY); }\n", mset);
            break;
        case 0x20: case 0x21:
            if (fn == 0x20 && bios_) {
                put("    { uint32_t a_ = %s, b_ = %s, r_ = a_ + b_;\n", R(rs).c_str(), R(rt).c_str());
                put("      if (((a_ ^ r_) & (b_ ^ r_)) >> 31) {\n");
                overflow_exit();
                put("      }\n");
                if (rd) put("      ctx->gpr[%u] = r_;\n", rd);
                put("    }\n");
            } else {
                std::snprintf(e, sizeof e, "%s + %s", R(rs).c_str(), R(rt).c_str()); set(rd, e);
            }
            break;
        case 0x22: case 0x23:
            if (fn == 0x22 && bios_) {
                put("    { uint32_t a_ = %s, b_ = %s, r_ = a_ - b_;\n", R(rs).c_str(), R(rt).c_str());
                put("      if (((a_ ^ b_) & (a_ ^ r_)) >> 31) {\n");
                overflow_exit();
                put("      }\n");
                if (rd) put("      ctx->gpr[%u] = r_;\n", rd);
                put("    }\n");
            } else {
                std::snprintf(e, sizeof e, "%s - %s", R(rs).c_str(), R(rt).c_str()); set(rd, e);
            }
            break;
        case 0x24: std::snprintf(e, sizeof e, "%s & %s", R(rs).c_str(), R(rt).c_str()); set(rd, e); break;
        case 0x25: std::snprintf(e, sizeof e, "%s | %s", R(rs).c_str(), R(rt).c_str()); set(rd, e); break;
        case 0x26: std::snprintf(e, sizeof e, "%s ^ %s", R(rs).c_str(), R(rt).c_str()); set(rd, e); break;
        case 0x27: std::snprintf(e, sizeof e, "~(%s | %s)", R(rs).c_str(), R(rt).c_str()); set(rd, e); break;
        case 0x2A: std::snprintf(e, sizeof e, "(uint32_t)((int32_t)%s < (int32_t)%s)", R(rs).c_str(), R(rt).c_str()); set(rd, e); break;
        case 0x2B: std::snprintf(e, sizeof e, "(uint32_t)(%s < %s)", R(rs).c_str(), R(rt).c_str()); set(rd, e); break;
        default: break;
        }
        return;
    }

    switch (op) {
    case 0x08: case 0x09:
        step(step_mask(w));
        if (op == 0x08 && bios_) {
            put("    { uint32_t a_ = %s, b_ = 0x%08Xu, r_ = a_ + b_;\n", R(rs).c_str(), si);
            put("      if (((a_ ^ r_) & (b_ ^ r_)) >> 31) {\n");
            overflow_exit();
            put("      }\n");
            if (rt) put("      ctx->gpr[%u] = r_;\n", rt);
            put("    }\n");
        } else {
            std::snprintf(e, sizeof e, "%s + 0x%08Xu", R(rs).c_str(), si); set(rt, e);
        }
        return;
    case 0x0A: step(step_mask(w)); std::snprintf(e, sizeof e, "(uint32_t)((int32_t)%s < %d)", R(rs).c_str(), int32_t(si)); set(rt, e); return;
    case 0x0B: // nothing is below 0 unsigned
        step(step_mask(w));
        if (si == 0) std::snprintf(e, sizeof e, "0u");
        else std::snprintf(e, sizeof e, "(uint32_t)(%s < 0x%08Xu)", R(rs).c_str(), si);
        set(rt, e);
        return;
    case 0x0C: step(step_mask(w)); std::snprintf(e, sizeof e, "%s & 0x%04Xu", R(rs).c_str(), imm); set(rt, e); return;
    case 0x0D: step(step_mask(w)); std::snprintf(e, sizeof e, "%s | 0x%04Xu", R(rs).c_str(), imm); set(rt, e); return;
    case 0x0E: step(step_mask(w)); std::snprintf(e, sizeof e, "%s ^ 0x%04Xu", R(rs).c_str(), imm); set(rt, e); return;
    case 0x0F: step(step_mask(w)); std::snprintf(e, sizeof e, "0x%08Xu", imm << 16); set(rt, e); return;
    case 0x10: { // COP0
        step(0);
        if (rs == 0 || rs == 2) {
            if (rt) put("    ctx->gpr[%u] = ctx->cop0[%u];\n", rt, rd);
            put("    ctx->load_delay_reg = %uu; ctx->load_delay_absorb = 0;\n", rt);
            forget();
        } else if (rs == 4 || rs == 6) {
            if (rd == 13)
                put("    ctx->cop0[13] = (ctx->cop0[13] & ~0x300u) | (%s & 0x300u);\n", R(rt).c_str());
            else
                put("    ctx->cop0[%u] = %s;\n", rd, R(rt).c_str());
            if (rd == 12 || rd == 13) {
                // A write that unmasks a pending software interrupt takes it at once; one that
                // interrupts cannot take yet keeps the block ends off their quick road.
                if (!p_.shard) put("    psx_cop0_sr_cause_note(ctx);\n");
                put("    if ((ctx->cop0[12] & ctx->cop0[13] & 0x300u) && (ctx->cop0[12] & 1u)) {\n");
                put("        ctx->pc = 0x%08Xu; PSX_SYNC(); psx_check_interrupts_at_fast(ctx, 0x%08Xu);%s\n", pc + 4, pc + 4,
                    reload());
                if (!delay) put("        if (ctx->pc != 0x%08Xu) %s\n", pc + 4, exit_stmt());
                put("        ctx->pc = 0; plain = PSX_PLAIN();\n    }\n");
                forget();
            }
        } else { // RFE
            put("    ctx->cop0[12] = (ctx->cop0[12] & ~0xFu) | ((ctx->cop0[12] >> 2) & 0xFu);\n");
            put("    PSX_SYNC(); psx_rfe_mark_escape();\n");
        }
        return;
    }
    case 0x12: { // COP2
        step(0);
        put("    PSX_SYNC();\n");
        forget();
        if (rs >= 16) {
            put("    gte_execute(ctx, 0x%07Xu);\n", w & 0x1FFFFFFu);
        } else if (rs == 0 || rs == 2) {
            put("    psx_gte_read(ctx, %uu);\n", rt);
            put("    { uint32_t v_ = gte_read_%s(ctx, %uu);", rs == 0 ? "data" : "ctrl", rd);
            if (rt) put(" ctx->gpr[%u] = v_;", rt); else put(" (void)v_;");
            put(" }\n");
        } else {
            put("    psx_gte_stall(ctx);\n");
            put("    gte_write_%s(ctx, %uu, %s);\n", rs == 4 ? "data" : "ctrl", rd, R(rt).c_str());
        }
        return;
    }
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: {
        const uint32_t mask = 1u << rs;
        put("    { uint32_t a_ = %s + 0x%08Xu;\n", R(rs).c_str(), si);
        if (op == 0x21 || op == 0x25) align_check("a_", 1);
        if (op == 0x23) align_check("a_", 3);
        if (op != 0x22 && op != 0x26) {
            // LW/LH/LHU/LB/LBU from RAM with load timing on: the helper's steps inline (the same
            // tests, cycle steps and byte order), everything else through the helper. The byte
            // helper's timing ends in the common charge rather than a batched one, and it reads
            // RAM directly only while nothing records or watches reads.
            struct Form { uint32_t op; const char* shard_ok; const char* ok; const char* charge; const char* ram; const char* helper; const char* ext; };
            static const Form kForms[] = {
                {0x23, "PSX_RAM_OK(a_, 0x001FFFFCu)", "PSX_LOAD_OK(a_, 0x001FFFFCu)", "PSX_CHARGE_N", "PSX_RAM_RD32(a_)",
                 "psx_cyc_load_word", ""},
                {0x21, "PSX_RAM_OK(a_, 0x001FFFFEu)", "PSX_LOAD_OK(a_, 0x001FFFFEu)", "PSX_CHARGE_N", "PSX_RAM_RD16(a_)",
                 "psx_cyc_load_half", "(uint32_t)(int32_t)(int16_t)"},
                {0x25, "PSX_RAM_OK(a_, 0x001FFFFEu)", "PSX_LOAD_OK(a_, 0x001FFFFEu)", "PSX_CHARGE_N", "PSX_RAM_RD16(a_)",
                 "psx_cyc_load_half", "(uint32_t)"},
                {0x20, "PSX_BYTE_RAM_OK(a_)", "PSX_BYTE_LOAD_OK(a_)", "PSX_ADVANCE_N", "g_psx_ram[a_ & 0x1FFFFFu]",
                 "psx_cyc_load_byte", "(uint32_t)(int32_t)(int8_t)"},
                {0x24, "PSX_BYTE_RAM_OK(a_)", "PSX_BYTE_LOAD_OK(a_)", "PSX_ADVANCE_N", "g_psx_ram[a_ & 0x1FFFFFu]",
                 "psx_cyc_load_byte", "(uint32_t)"},
            };
            const Form* f = nullptr;
            for (const Form& k : kForms)
                if (k.op == op) f = &k;
            // A byte load keeps the page-map pointer that answered it, which also reaches RAM; a
            // word or halfword load the masked address that answered it, which is the RAM offset.
            const bool byte_ptr = !p_.shard && (op == 0x20 || op == 0x24);
            put(p_.shard ? "      uint32_t v_;\n" : byte_ptr ? "      uint32_t v_; const uint8_t* lp_;\n" : "      uint32_t v_, ro_;\n");
            // In the common-case copy the step's cycle is a plain charge (nothing to absorb) or,
            // while the loaded register's credit lasts, absorbed; the timing then takes what is
            // known of the absorb index.
            const bool fast_step = fast_ && !kpre_ && !kcnt_;
            // The steady copy's helper call sees the state before the load's step.
            const std::string pre_load = st_pre();
            // The overlay shard form keeps its text (its headers answer both tests with 0); the
            // other units test the load-delay switch and the address in one mask.
            if (p_.shard)
                put("      if (g_psx_load_delay > 0 && %s) {\n        %s", f->shard_ok,
                    fast_step ? "++cb;" : kcnt_ ? "" : "PSX_CHARGE1();");
            else
                put("      if (%s) {\n        %s", f->ok, fast_step ? "++cb;" : kcnt_ ? "" : "PSX_CHARGE1();");
            if (kcnt_ && steady_) throw std::runtime_error("steady copy: a load while a credit is spent");
            if (kcnt_) put("ctx->read_absorb[%u] = %u;", kt_, kcnt_ - 1);
            const uint32_t saved = clr_;
            clears(mask);
            clr_ = saved;
            // The common-case copy runs with charging plain: its charges need not test it.
            const std::string charge = fast_ ? std::string(f->charge) + "_P" : std::string(f->charge);
            std::string site_text;
            const bool site = !bios_ && ws_site_load(pc, w, site_text);
            if (steady_) {
                // The credit is 5 already; the index and the pending register live in st_f_. The
                // byte load's charge goes onto the local counter; past the service horizon the
                // catch-up runs and the copy goes on in the full one after the load (kn_ 0).
                if (!fast_step || rt == 0 || delay || site) throw std::runtime_error("steady copy: a load of unknown form");
                if (cs_ == 1) commit_none();
                st_f_.which = 0;
                st_f_.ldr = rt;
                if (op == 0x20 || op == 0x24) put(" kn_ = 1; PSX_ADVANCE_N_CC(7u, %s);\n", st_flush().c_str());
                else put(" kn_ = 1; cb += 7u;\n");
            } else if (fast_step) {
                put(" %sPSX_LOAD_TIMING_CLEAR(%uu, %s);\n", cs_ == 1 ? "PSX_COMMIT_NONE(); " : "", rt, charge.c_str());
            }
            else
                put(" PSX_LOAD_TIMING%s(%uu, %s);\n", cs_ == 0 ? "" : cs_ == 1 ? "_NONE" : "_SETTLED", rt, charge.c_str());
            // (The shard form keeps its header's RAM name.)
            put("        v_ = %s%s;\n", f->ext, byte_ptr ? "PSX_RAM_RD8(a_)" : f->ram);
            const bool known = rt != 0 && !delay && !p_.shard;
            // kn_ says that charging is plain and every absorb counter is 0 after the load. In the
            // common-case copy they all were before it, and the load leaves them so unless it
            // targets the register of a pending load (whose credit then goes to slot 0).
            if (known && !steady_) {
                if (fast_ && !(kpre_ && kpre_ == rt)) put("        kn_ = 1;\n");
                else put(fast_ ? "        kn_ = PSX_ABSORB_CLEAR();\n" : "        kn_ = plain && PSX_ABSORB_CLEAR();\n");
            }
            put("      } else {\n        %sPSX_SYNC();\n", pre_load.c_str());
            if (known) put("        kn_ = 0;\n");
            post_load_ = known ? rt : 0;
            put("        v_ = %s%s(ctx, a_, %uu, 0x%08Xu);\n", f->ext, f->helper, rt, mask);
            put("      }\n");
            if (site) o_ += site_text;
            if (rt) put("      ctx->gpr[%u] = v_; }\n", rt);
            else put("      (void)v_; }\n");
            forget();
            return;
        }
        char call[256];
        std::snprintf(call, sizeof call, "psx_%s(ctx, a_, %s, %uu, 0x%08Xu)", op == 0x22 ? "lwl" : "lwr",
                          R(rt).c_str(), rt, mask);
        put("      PSX_SYNC();\n");
        if (rt) put("      uint32_t v_ = %s; ctx->gpr[%u] = v_; }\n", call, rt);
        else put("      (void)%s; }\n", call);
        forget();
        return;
    }
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E: {
        // The bus's store path leaves the cycle model's CPU fields alone: what is known of them
        // stays known.
        step(step_mask(w));
        put("    { uint32_t a_ = %s + 0x%08Xu;\n", R(rs).c_str(), si);
        if (op == 0x29) align_check("a_", 1);
        if (op == 0x2B) align_check("a_", 3);
        // A plain store to RAM is made inline (no host call, so the local charges stay local);
        // the overlay shard form keeps to the callbacks.
        if (!p_.shard && (op == 0x28 || op == 0x29 || op == 0x2B)) {
            if (steady_) st_f_.store_pc = note_pc(pc);
            else put("      g_debug_last_store_pc = 0x%08Xu;\n", note_pc(pc));
            const std::string v = op == 0x29 && !bios_ ? ws_site_store_half(pc, w, R(rt)) : R(rt);
            if (steady_) {
                // A store through the callback leaves the steady copy for the full one after it.
                char cont[64];
                if (delay) std::snprintf(cont, sizeof cont, "{ fk_ = 0; goto E_%08X; }", st_r2_.back());
                else std::snprintf(cont, sizeof cont, "goto Y_%08X", st_next(pc));
                if (op == 0x2B)
                    put("      PSX_STORE_WORD_AT_CC(a_, %s, 0x%08Xu, %s, %s); }\n", v.c_str(), note_pc(pc), st_flush().c_str(), cont);
                else
                    put("      PSX_STORE_CC(%s, a_, %s, %s, %s); }\n", op == 0x28 ? "byte" : "half", v.c_str(), st_flush().c_str(),
                        cont);
                st_stores_ = true;
                return;
            }
            if (op == 0x2B)
                put("      PSX_STORE_WORD_AT(a_, %s, 0x%08Xu); }\n", v.c_str(), note_pc(pc));
            else
                put("      PSX_STORE(%s, a_, %s); }\n", op == 0x28 ? "byte" : "half", v.c_str());
            return;
        }
        put("      g_debug_last_store_pc = 0x%08Xu; PSX_SYNC();\n", note_pc(pc));
        switch (op) {
        case 0x28: put("      ctx->write8(a_, %s); }\n", R(rt).c_str()); break;
        case 0x29: put("      ctx->write16(a_, %s); }\n", (bios_ ? R(rt) : ws_site_store_half(pc, w, R(rt))).c_str()); break;
        case 0x2B: put("      ctx->write32(a_, %s); }\n", R(rt).c_str()); break;
        case 0x2A: put("      psx_swl(ctx, a_, %s); }\n", R(rt).c_str()); break;
        default: put("      psx_swr(ctx, a_, %s); }\n", R(rt).c_str()); break;
        }
        return;
    }
    case 0x32: // LWC2
        step(0);
        forget();
        put("    { uint32_t a_ = %s + 0x%08Xu;\n", R(rs).c_str(), si);
        align_check("a_", 3);
        put("      PSX_SYNC();\n");
        put("      psx_gte_stall(ctx); gte_write_data(ctx, %uu, psx_cyc_lwc2_read(ctx, a_)); }\n", rt);
        return;
    case 0x3A: // SWC2
        step(0);
        forget();
        put("    { uint32_t a_ = %s + 0x%08Xu, v_;\n", R(rs).c_str(), si);
        align_check("a_", 3);
        put("      PSX_SYNC();\n");
        put("      psx_gte_stall(ctx); v_ = gte_read_data(ctx, %uu);\n", rt);
        put("      g_debug_last_store_pc = 0x%08Xu; ctx->write32(a_, v_); gte_precision_store_word(a_, %uu); }\n",
            note_pc(pc), rt);
        return;
    default:
        return;
    }
}

// MFHI/MFLO. A wait for the multiplier takes its cycles out of the current absorb counter: while
// the common-case copy is spending a load's credit it no longer knows the counter after a wait,
// so it goes on in the full copy after this instruction.
void Emitter::mfhilo(uint32_t pc, uint32_t rd, const char* src) {
    if (steady_) { // the wait was tested before the step
        if (rd) put("    ctx->gpr[%u] = %s;\n", rd, src);
        return;
    }
    if (fast_ && kcnt_) {
        put("    if (ctx->muldiv_ready_cycle > psx_cycle_count) { PSX_SYNC(); psx_muldiv_stall_fast(ctx);");
        if (rd) put(" ctx->gpr[%u] = %s;", rd, src);
        put(" goto M_%08X; }\n", pc);
        waits_.insert(pc);
    } else {
        put(fast_ && !p_.shard ? "    PSX_MULDIV_STALL_P();\n" : "    PSX_MULDIV_STALL();\n");
    }
    if (rd) put("    ctx->gpr[%u] = %s;\n", rd, src);
    if (!fast_ && waits_.count(pc)) put("  M_%08X:;\n", pc);
}

void Emitter::control_head(uint32_t pc, uint32_t w, Flow fl) {
    const uint32_t rs = f_rs(w), rt = f_rt(w), rd = f_rd(w), op = w >> 26;
    const uint32_t ds = pc + 4;
    put("    /* %08X: %08X */\n", pc, w);
    step(step_mask(w));
    switch (fl) {
    case Flow::Branch:
    case Flow::BranchCall: {
        const char* cond = "";
        char c[128];
        switch (op) {
        case 0x04: std::snprintf(c, sizeof c, "ctx->gpr[%u] == ctx->gpr[%u]", rs, rt); break;
        case 0x05: std::snprintf(c, sizeof c, "ctx->gpr[%u] != ctx->gpr[%u]", rs, rt); break;
        case 0x06: std::snprintf(c, sizeof c, "(int32_t)ctx->gpr[%u] <= 0", rs); break;
        case 0x07: std::snprintf(c, sizeof c, "(int32_t)ctx->gpr[%u] > 0", rs); break;
        default: std::snprintf(c, sizeof c, "(int32_t)ctx->gpr[%u] %s 0", rs, (rt & 1u) ? ">=" : "<"); break;
        }
        const std::string site = bios_ ? std::string(c) : ws_site_bltz(pc, w, c);
        cond = site.c_str();
        if (steady_ && fl == Flow::Branch && !writes_reg(p_.image.word(ds), rs) && !writes_reg(p_.image.word(ds), rt))
            st_br_ = site;
        else
            put("    br = (%s);\n", cond);
        if (fl == Flow::BranchCall) put("    ctx->gpr[31] = 0x%08Xu;\n", pc + 8);
        break;
    }
    case Flow::Jump: break;
    case Flow::Call:
        put("    ctx->gpr[31] = 0x%08Xu;\n", pc + 8);
        break;
    case Flow::JumpReg: put("    tgt = ctx->gpr[%u];\n", rs); break;
    case Flow::CallReg:
        put("    tgt = ctx->gpr[%u];\n", rs);
        put("    ctx->gpr[%u] = 0x%08Xu;\n", rd ? rd : 31u, pc + 8);
        break;
    default: break;
    }
    prefix(ds, false);
    body(ds, p_.image.word(ds), true);
}

void Emitter::control_tail(uint32_t pc, uint32_t w, Flow fl) {
    uint32_t target = 0;
    if (fl == Flow::Branch || fl == Flow::BranchCall) target = branch_target(pc, w);
    else if (fl == Flow::Jump || fl == Flow::Call) target = jump_target(pc, w);
    put("    PSX_FLUSH();\n");
    // The checks below follow the flush directly.
    switch (fl) {
    case Flow::Branch:
        put("    if (br) {\n");
        edge_to(target, target);
        put("    }\n");
        if (internal(pc + 8)) {
            edge_to(pc + 8, pc + 8);
        } else {
            put("    %s(ctx, 0x%08Xu);\n", edge_check(), pc + 8);
            fall_out(pc + 8);
        }
        break;
    case Flow::BranchCall:
        put("    if (br) { %s(ctx, 0x%08Xu); ctx->pc = 0x%08Xu; %s }\n", exit_check(), target, target, exit_stmt());
        if (internal(pc + 8)) {
            edge_to(pc + 8, pc + 8);
        } else {
            put("    %s(ctx, 0x%08Xu);\n", edge_check(), pc + 8);
            fall_out(pc + 8);
        }
        break;
    case Flow::Jump:
        if (p_.stop_self_loops && target == pc) {
            put("    %s(ctx, 0x%08Xu);\n", edge_check(), target);
            put("    ctx->pc = 0x%08Xu; %s\n", target, exit_stmt());
        } else {
            edge_to(target, target);
        }
        break;
    case Flow::Call:
        put("    %s(ctx, 0x%08Xu);\n    ctx->pc = 0x%08Xu; %s\n", exit_check(), target, target, exit_stmt());
        break;
    case Flow::JumpReg:
    case Flow::CallReg:
        put("    %s(ctx, tgt);\n    ctx->pc = tgt; %s\n", exit_check(), exit_stmt());
        break;
    default: break;
    }
}

// Instructions whose code neither calls a host operation that may change the pending-load state
// nor leaves the function by a path other than the block end; for a branch or jump, its delay
// slot too.
bool Emitter::keeps_state(uint32_t a) const {
    const uint32_t w = p_.image.word(a);
    const Flow fl = classify(w);
    if (fl == Flow::Invalid) return false;
    if (has_delay_slot(fl)) {
        const uint32_t d = p_.image.word(a + 4);
        return !has_delay_slot(classify(d)) && keeps_state(a + 4);
    }
    const uint32_t op = w >> 26;
    if (op == 0) {
        // Shifts, JR/JALR, HI/LO moves, multiply/divide, ALU and set-on-less-than.
        constexpr uint64_t kPlainSpecial = 0xCFF0F0F03DDull;
        return (kPlainSpecial >> (w & 0x3Fu)) & 1u;
    }
    if (op >= 0x08 && op <= 0x0F) return true;
    return op == 0x28 || op == 0x29 || op == 0x2A || op == 0x2B || op == 0x2E;
}

// A load with the inline RAM path, which may end a run: its copy in the common case charges its
// step without reading the absorb state.
bool Emitter::run_load(uint32_t a) const {
    const uint32_t op = p_.image.word(a) >> 26;
    return !p_.shard && (op == 0x20 || op == 0x21 || op == 0x23 || op == 0x24 || op == 0x25);
}

// Where straight-line code goes after the instruction at a: 0 = on into the next word emitted,
// 1 = out of the function (the next word is not its own), 2 = to the next word's block by goto.
int Emitter::run_on(uint32_t a) const {
    if (!internal(a + 4) || is_delay_slot_only(a + 4)) return 1;
    return f_->leaders.count(a + 4) && a + 4 != *std::next(f_->insns.find(a)) ? 2 : 0;
}

// An instruction after which the code does not simply run on into the next one.
bool Emitter::ends_unit(uint32_t a) const {
    const Flow fl = classify(p_.image.word(a));
    return has_delay_slot(fl) || fl == Flow::Invalid || run_on(a) != 0;
}

void Emitter::unit(uint32_t a) {
    const uint32_t w = p_.image.word(a);
    const Flow fl = classify(w);
    if (fast_ && zl_.count(a)) put("  Z_%08X:;\n", a);
    if (!fast_ && dual_ && xl_.count(a)) put("  X_%08X:;\n", a);
    // The full copy of a steady block's runs, where its steady copy goes on after a host call.
    if (!fast_ && dual_ && st_head_) put("  Y_%08X:;\n", a);
    if (!f_->leaders.count(a)) prefix(a, false);
    if (has_delay_slot(fl)) control_head(a, w, fl);
    else body(a, w, false);
}

void Emitter::unit_end(uint32_t a) {
    const uint32_t w = p_.image.word(a);
    const Flow fl = classify(w);
    if (has_delay_slot(fl)) {
        control_tail(a, w, fl);
        return;
    }
    if (fl == Flow::Invalid) return;
    // Straight-line code continues with the next word, here or in another function.
    const int next = run_on(a);
    if (next == 1) fall_out(a + 4);
    else if (next == 2) transfer(a + 4);
}

// The common-case copy is entered when charging is plain, every absorb counter is 0 (in the
// overlay shard form: the current one) and, where that is not known already, no load is pending;
// the full copy's knowledge is never more than the common one's at the same point, so a fall
// back from one to the other is sound.
void Emitter::dual_run(const std::vector<uint32_t>& units, uint32_t loaded, uint32_t head) {
    const int cs0 = cs_;
    const uint32_t clr0 = clr_;
    // The credit prologue for a block head (nothing known there, no load pending by the test).
    // Only at a function's entry: where a caller's load left its credit (a load before the call);
    // elsewhere the prologue is seldom run, and its text costs the function's hot loops registers.
    const size_t pk = (!p_.shard && head && head == f_->start && !loaded && cs0 == 0) ? credit_len(units) : 0;
    for (size_t k = 1; k <= pk; ++k) zl_.insert(units[k]);
    if (pk) xl_.insert(units[pk]);
    std::string before;
    before.swap(o_);
    fast_ = dual_ = true;
    cs_ = cs0 == 0 ? 1 : cs0;
    // The copy is entered with every absorb counter at 0 (the overlay shard form: the current one).
    clr_ = p_.shard ? clr0 : ~0u;
    if (loaded) {
        kpre_ = loaded;
        cs_ = 0;
        if (p_.shard) clr_ = 0;
    }
    for (uint32_t a : units) unit(a);
    // A clean end: nothing pending (the last unit was not a load) and the credit spent.
    const bool clean = cs_ != 0 && kcnt_ == 0 && kpre_ == 0;
    quick_end(units.back(), clean);
    kpre_ = kcnt_ = 0;
    if (!p_.shard) put("    fk_ = %d;\n", clean ? 1 : 0);
    const int fast_cs = cs_;
    const uint32_t fast_clr = clr_;
    std::string fast;
    fast.swap(o_);
    cs_ = cs0;
    clr_ = clr0;
    fast_ = false;
    for (uint32_t a : units) unit(a);
    dual_ = false;
    if (!p_.shard) put("    fk_ = 0;\n");
    cs_ = std::min(cs_, fast_cs);
    clr_ &= fast_clr;
    std::string full;
    full.swap(o_);
    o_.swap(before);
    if (loaded)
        put("    if (kn_) {\n");
    else
        put(p_.shard ? "    if (plain && %s!ctx->read_absorb[ctx->read_absorb_which]) {\n"
                     : "    if (plain && %sPSX_ABSORB_CLEAR()) {\n",
            cs0 == 0 ? "ctx->load_delay_reg == 0x20 && " : "");
    if (head && !p_.shard) put("  F_%08X:;\n", head);
    o_ += fast;
    put("    } else {\n");
    if (in_r2_) put("  N_%08X:;\n", units.front());
    if (pk) {
        put("    if (plain && ctx->load_delay_reg == 0x20 && (ac_ = psx_absorb_one(ctx->read_absorb, ctx->read_absorb_which)) != 0) {\n");
        put("    aw_ = ctx->read_absorb_which;\n");
        o_ += credit_prologue(units, pk);
        put("    }\n");
    }
    o_ += full;
    put("    }\n");
    zl_.clear();
    xl_.clear();
}

// Instructions the credit prologue can run: register arithmetic, shifts and immediates with no
// exit (the BIOS's trapping add and subtract have one) and no site text of their own.
bool Emitter::credit_plain(uint32_t a) const {
    const uint32_t w = p_.image.word(a), op = w >> 26;
    if (op == 0) {
        const uint32_t fn = w & 0x3Fu;
        const bool alu = fn == 0x00 || fn == 0x02 || fn == 0x03 || fn == 0x04 || fn == 0x06 || fn == 0x07 ||
                         (fn >= 0x20 && fn <= 0x27) || fn == 0x2A || fn == 0x2B;
        if (!alu || (bios_ && (fn == 0x20 || fn == 0x22))) return false;
    } else if (op < 0x08 || op > 0x0F || (bios_ && op == 0x08)) {
        return false;
    }
    std::string site;
    return bios_ || !ws_site_alu(a, w, site);
}

// How many of the run's first units the prologue runs: plain ones, at most six (a RAM load's
// credit is five cycles), none but the first at a cache line's start (the prologue makes no
// fetch), and never the last (the prologue always goes on inside the run).
size_t Emitter::credit_len(const std::vector<uint32_t>& units) const {
    size_t k = 0;
    while (k + 1 < units.size() && k < 6 && credit_plain(units[k]) && (k == 0 || (units[k] & 15u) != 0)) ++k;
    return k;
}

std::string Emitter::credit_prologue(const std::vector<uint32_t>& units, size_t k) {
    const int cs = cs_;
    const uint32_t clr = clr_;
    std::string saved;
    saved.swap(o_);
    credit_ = credit_first_ = true;
    for (size_t i = 0; i < k; ++i) {
        body(units[i], p_.image.word(units[i]), false);
        if (i + 1 < k)
            put("    if (!ac_) { ctx->read_absorb[aw_] = 0; goto Z_%08X; }\n", units[i + 1]);
        else
            put("    ctx->read_absorb[aw_] = (uint8_t)ac_;\n    if (!ac_) goto Z_%08X;\n    goto X_%08X;\n", units[k],
                units[k]);
    }
    credit_ = credit_first_ = false;
    cs_ = cs;
    clr_ = clr;
    std::string text;
    text.swap(o_);
    o_.swap(saved);
    return text;
}

// The common-case copy's own block end for a branch or jump whose targets are heads of this
// function: with the batch empty (charging is plain in this copy) the flush and the interrupt
// check's quickest outcome in one test; any other case goes on to the shared block end, which
// makes the flush and the check from the start.
void Emitter::quick_end(uint32_t a, bool clean) {
    if (p_.shard) return;
    const uint32_t w = p_.image.word(a);
    const Flow fl = classify(w);
    auto head = [&](uint32_t t) { return internal(t) && f_->leaders.count(t) != 0; };
    if (fl == Flow::Branch) {
        const uint32_t target = branch_target(a, w);
        if (!head(target) || !head(a + 8)) return;
        put("    if (%s) {\n      cb = 0;\n      if (%s) {\n", steady_ ? "PSX_EDGE_QUICK_CC()" : "psx_block_edge_quick_plain(ctx, cb)",
            st_br_.empty() ? "br" : st_br_.c_str());
        quick_goto(target, clean, "        ");
        put("      }\n");
        quick_goto(a + 8, clean, "      ");
        put("    }\n");
    } else if (fl == Flow::Jump) {
        const uint32_t target = jump_target(a, w);
        if (!head(target) || (p_.stop_self_loops && target == a)) return;
        put("    if (%s) {\n      cb = 0;\n", steady_ ? "PSX_EDGE_QUICK_CC()" : "psx_block_edge_quick_plain(ctx, cb)");
        quick_goto(target, clean, "      ");
        put("    }\n");
    }
}

void Emitter::quick_goto(uint32_t target, bool clean, const char* in) {
    // The steady copy goes round with its locals, and writes them before it goes elsewhere.
    bool flushed = !steady_;
    auto flush = [&]() {
        if (!flushed) put("%s%s\n", in, st_pre().c_str());
        flushed = true;
    };
    if (clean && in_r2_ && target == st_head_ && cs_ == 2) {
        put("%sif (!PSX_FETCH_DUE_P(0x%08Xu)) goto F2%s_%08X;\n", in, target, steady_ ? "B" : "", target);
        f2_used_ = true;
    } else if (clean && fast_head(target)) {
        flush();
        put("%sif (!PSX_FETCH_DUE_P(0x%08Xu)) goto F_%08X;\n", in, target, target);
    }
    flush();
    put("%sgoto Q_%08X;\n", in, target);
}

// The steady loop's second copy (see steady_): entered only from a clean end of the post-load run's
// common-case copy, where no load is pending, every absorb counter is 0 and the empty commit has
// stored what is there.
void Emitter::steady_copy() {
    const uint32_t head = st_head_;
    std::string before;
    before.swap(o_);
    put("  F2_%08X:;\n", head);
    const size_t entry = o_.size();
    put("    cc_ = psx_cycle_count;\n  F2B_%08X:;\n", head);
    fast_ = dual_ = steady_ = true;
    st_stores_ = false;
    st_br_.clear();
    cs_ = 2;
    clr_ = ~0u;
    kpre_ = kcnt_ = 0;
    // What the clean end leaves: every counter 0 but that of no register (5), read_fudge 0x20, the
    // index at the loaded register, no load pending.
    st_e_ = StFields{};
    st_e_.absorb[32] = 5;
    st_e_.fudge = st_e_.ldr = 0x20;
    st_e_.which = f_rt(p_.image.word(st_r1_.back()));
    for (const std::vector<uint32_t>* r : {&st_r1_, &st_r2_})
        for (uint32_t a : *r) {
            const uint32_t op = p_.image.word(a) >> 26;
            if (op == 0x28 || op == 0x29 || op == 0x2B) st_e_.store_pc = note_pc(a);
        }
    {
        const uint32_t d = st_r2_.back() + 4, op = p_.image.word(d) >> 26;
        if (op == 0x28 || op == 0x29 || op == 0x2B) st_e_.store_pc = note_pc(d);
    }
    st_f_ = st_e_;
    for (uint32_t a : st_r1_) unit(a);
    const uint32_t t = post_load_;
    post_load_ = 0;
    if (t != st_e_.which) throw std::runtime_error("steady copy: the run does not end in its load");
    put("    if (!kn_) { PSX_WB(); goto N_%08X; }\n", st_r2_.front());
    kpre_ = t;
    cs_ = 0;
    clr_ = ~0u;
    in_r2_ = true;
    for (uint32_t a : st_r2_) unit(a);
    const bool clean = cs_ != 0 && kcnt_ == 0 && kpre_ == 0;
    quick_end(st_r2_.back(), clean);
    in_r2_ = false;
    put("    %sfk_ = %d;\n    goto E_%08X;\n", st_pre().c_str(), clean ? 1 : 0, st_r2_.back());
    // Its stores' inline form is the attached CPU's.
    if (st_stores_) o_.insert(entry, "    if (PSX_UNLIKELY(ctx != g_psx_store_cpu)) goto Q_" + hex8(head) + ";\n");
    st_br_.clear();
    fast_ = dual_ = steady_ = false;
    kpre_ = kcnt_ = 0;
    post_load_ = 0;
    forget();
    // The copy's register writes stay in the locals (locals() reads ctx->gpl[n] so).
    std::string f2;
    f2.swap(o_);
    o_.swap(before);
    static const char kReg[] = "ctx->gpr[";
    for (size_t at = 0; (at = f2.find(kReg, at)) != std::string::npos;) {
        size_t e = at + sizeof kReg - 1;
        while (e < f2.size() && f2[e] >= '0' && f2[e] <= '9') ++e;
        size_t n = e + 1;
        while (n < f2.size() && f2[n] == ' ') ++n;
        if (e < f2.size() && f2[e] == ']' && n + 1 < f2.size() && f2[n] == '=' && f2[n + 1] != '=') f2[at + 7] = 'l';
        at = e;
    }
    o_ += f2;
}

// A steady block's runs may have the steady copy when every host call in them can leave it: no
// unaligned store merge, no site form of the game's, no multiplier wait in the delay slot.
bool Emitter::steady_ok(const std::vector<uint32_t>& r1, const std::vector<uint32_t>& r2) const {
    std::vector<uint32_t> all(r1);
    all.insert(all.end(), r2.begin(), r2.end());
    all.push_back(r2.back() + 4);
    for (uint32_t a : all) {
        const uint32_t w = p_.image.word(a), op = w >> 26;
        if (op == 0x2A || op == 0x2E) return false;
        if (bios_) continue;
        std::string t;
        if (ws_site_alu(a, w, t)) return false;
        if (op >= 0x20 && op <= 0x26 && ws_site_load(a, w, t)) return false;
        if (op == 0x29 && ws_site_store_half(a, w, "v") != "v") return false;
        if ((op == 0x01 || (op >= 0x04 && op <= 0x07)) && ws_site_bltz(a, w, "c") != "c") return false;
    }
    const uint32_t d = p_.image.word(r2.back() + 4);
    return !((d >> 26) == 0 && ((d & 0x3Fu) == 0x10 || (d & 0x3Fu) == 0x12));
}

// The run from order[i]: instructions that keep the pending-load state, up to a block head or the
// end of a unit, and a load straight after them.
void Emitter::collect_run(const Function& f, const std::vector<uint32_t>& order, size_t& i,
                          std::vector<uint32_t>& run) const {
    if (run_load(order[i])) {
        run.push_back(order[i++]);
        return;
    }
    while (i < order.size() && (run.empty() || !f.leaders.count(order[i])) && keeps_state(order[i])) {
        run.push_back(order[i++]);
        if (ends_unit(run.back())) return;
    }
    if (!run.empty() && i < order.size() && !f.leaders.count(order[i]) && run_load(order[i])) run.push_back(order[i++]);
}

void Emitter::function(const Function& f) {
    f_ = &f;
    waits_.clear();
    in_alias_ = !f.alias_entries.empty();
    const std::string name = in_alias_ ? "psx_alias_body_" + hex8(f.start) : fn_name(f.start);
    if (f.stub) {
        put("void %s(CPUState* ctx) {\n    psx_unknown_dispatch(ctx, 0x%08Xu, 0x%08Xu);\n}\n\n", name.c_str(),
            f.start, f.start & 0x1FFFFFu);
        return;
    }
    const size_t start = o_.size();
    if (in_alias_)
        put("static void %s(CPUState* ctx, uint32_t entry) {\n", name.c_str());
    else
        put("void %s(CPUState* ctx) {\n", name.c_str());
    put("    int plain;\n    uint32_t cb = 0; /* cycles charged here, not yet in the batch */\n");
    put("    uint32_t br = 0, tgt = 0;\n    int kn_ = 0;\n    (void)br; (void)tgt; (void)cb; (void)kn_;\n");
    if (!p_.shard)
        put("    int ed_ = 0, fk_ = 0; (void)ed_; (void)fk_;\n    uint32_t aw_ = 0, ac_ = 0; (void)aw_; (void)ac_;\n"
            "    uint64_t cc_ = 0; (void)cc_;\n");
    if (!in_alias_) put("    ++g_psx_cyc_bb_defer;\n");
    put("    if (ctx->pc != 0) {\n        uint32_t rp_ = ctx->pc;\n        ctx->pc = 0;\n        switch (rp_) {\n");
    for (uint32_t r : f.resumes) put("        case 0x%08Xu: goto L_%08X;\n", rom_form(r), r);
    put("        default: %s\n        }\n    }\n", p_.shard ? shard_unknown_resume(f).c_str() : "break;");
    if (in_alias_) {
        put("    switch (entry) {\n");
        for (uint32_t e : f.alias_entries) put("    case 0x%08Xu: goto L_%08X;\n", e, e);
        put("    default: %s\n    }\n", p_.shard ? shard_unknown_alias_entry(f).c_str() : "break;");
    } else {
        put("    g_psx_last_fn_entry = 0x%08Xu;\n", bios_ ? bios_key(p_, f.start) : f.start);
        if (!bios_ && p_.vsync && f.start == p_.vsync_func)
            put("    if (psx_vsync_query_hle_enter(ctx, 0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu)) PSX_EXIT();%s\n",
                p_.vsync_func, p_.vsync_counter, p_.vsync_gpustat, p_.vsync_timer1, p_.vsync_cache, reload());
    }
    if (f.start != *f.insns.begin() || !f.leaders.count(f.start)) put("    goto L_%08X;\n", f.start);
    std::vector<uint32_t> order;
    for (uint32_t a : f.insns)
        if (!is_delay_slot_only(a)) order.push_back(a);
    for (size_t i = 0; i < order.size();) {
        const uint32_t a = order[i];
        const bool leader = f.leaders.count(a) != 0;
        const uint32_t loaded = post_load_;
        post_load_ = 0;
        if (leader) prefix(a, true);
        // Straight on from a load: the run after it with a copy for the inline path's state.
        if (loaded && !leader && keeps_state(a)) {
            std::vector<uint32_t> run;
            collect_run(f, order, i, run);
            in_r2_ = st_head_ && run == st_r2_;
            f2_used_ = false;
            dual_run(run, loaded);
            const bool f2 = in_r2_ && f2_used_;
            in_r2_ = false;
            if (f2) put("  E_%08X:;\n", run.back());
            fkv_ = true;
            unit_end(run.back());
            fkv_ = false;
            if (f2) steady_copy();
            st_head_ = 0;
            continue;
        }
        st_head_ = 0;
        // A run starts at a block head or where no load is pending (just after a load one is).
        // A block that starts with a load gets the two copies for the load alone.
        if (((!leader && cs_ == 0) || !keeps_state(a)) && !(leader && run_load(a))) {
            unit(a);
            unit_end(a);
            ++i;
            continue;
        }
        std::vector<uint32_t> run;
        collect_run(f, order, i, run);
        if (leader && !p_.shard && run_load(run.back()) && f_rt(p_.image.word(run.back())) != 0 && i < order.size() &&
            !f.leaders.count(order[i]) && keeps_state(order[i])) {
            // A steady loop when the run after the load ends in a branch back here.
            std::vector<uint32_t> r2;
            size_t j = i;
            collect_run(f, order, j, r2);
            const uint32_t e = r2.back(), w = p_.image.word(e);
            if (classify(w) == Flow::Branch && branch_target(e, w) == a && internal(e + 8) && f.leaders.count(e + 8) &&
                steady_ok(run, r2)) {
                st_head_ = a;
                st_r1_ = run;
                st_r2_ = r2;
            }
        }
        dual_run(run, 0, leader ? a : 0);
        fkv_ = true;
        unit_end(run.back());
        fkv_ = false;
    }
    put("}\n");
    if (!p_.shard) locals(start);
    put("\n");
    if (in_alias_)
        for (uint32_t e : f.alias_entries) alias_entry(f, e);
    in_alias_ = false;
}

// The function text from start on names its registers as ctx->gpr[n]. Each register it reads
// becomes the local gn_ (written through to the context), r0 the constant 0; PSX_RELOAD, defined
// for this function alone, reads the locals again. A write named ctx->gpl[n] (the steady copy's)
// goes to the local alone; PSX_WB, defined beside PSX_RELOAD, writes those locals back.
void Emitter::locals(size_t start) {
    static const char kReg[] = "ctx->gp";
    const size_t kn = sizeof kReg + 1;
    struct Use { size_t at, end; uint32_t r; bool store, local; };
    std::vector<Use> uses;
    uint32_t read = 0, kept = 0;
    for (size_t at = start; (at = o_.find(kReg, at)) != std::string::npos;) {
        const bool local = o_.compare(at + kn - 2, 2, "l[") == 0;
        if (!local && o_.compare(at + kn - 2, 2, "r[") != 0) {
            at += kn - 2;
            continue;
        }
        size_t e = at + kn;
        uint32_t r = 0;
        while (e < o_.size() && o_[e] >= '0' && o_[e] <= '9') r = r * 10 + uint32_t(o_[e++] - '0');
        if (e == at + kn || e >= o_.size() || o_[e] != ']' || r > 31)
            throw std::runtime_error("generated text names a register by a non-constant index");
        ++e;
        size_t n = e;
        while (n < o_.size() && o_[n] == ' ') ++n;
        const bool store = n + 1 < o_.size() && o_[n] == '=' && o_[n + 1] != '=';
        if (r == 0 && store) throw std::runtime_error("generated text writes r0");
        if (local && !store) throw std::runtime_error("generated text reads a local-only register name");
        uses.push_back({at, e, r, store, local});
        if (!store) read |= 1u << r;
        if (local) kept |= 1u << r;
        at = e;
    }
    read &= ~1u;
    std::string text;
    text.reserve(o_.size() - start);
    size_t at = start;
    for (const Use& u : uses) {
        text.append(o_, at, u.at - at);
        at = u.end;
        const std::string g = "g" + std::to_string(u.r) + "_";
        if (u.r == 0) text += "0u";
        else if (!(read & (1u << u.r))) text += "ctx->gpr[" + std::to_string(u.r) + "]";
        else if (u.local) text += g;
        else if (u.store) text += g + " = ctx->gpr[" + std::to_string(u.r) + "]";
        else text += g;
    }
    text.append(o_, at, std::string::npos);
    o_.resize(start);
    if (!read) {
        o_ += text;
        return;
    }
    std::string reload, decl, wb;
    for (uint32_t r = 1; r < 32; ++r) {
        if (!(read & (1u << r))) continue;
        const std::string g = "g" + std::to_string(r) + "_", c = "ctx->gpr[" + std::to_string(r) + "]";
        decl += (decl.empty() ? "    uint32_t " : ", ") + g + " = " + c;
        reload += g + " = " + c + ", ";
        if (kept & (1u << r)) wb += c + " = " + g + ", ";
    }
    put("#undef PSX_RELOAD\n#define PSX_RELOAD() (%s(void)0)\n", reload.c_str());
    if (!wb.empty()) put("#undef PSX_WB\n#define PSX_WB() (%s(void)0)\n", wb.c_str());
    const size_t open = text.find('\n') + 1;
    o_.append(text, 0, open);
    o_ += decl + ";\n";
    o_.append(text, open, std::string::npos);
    put("#undef PSX_RELOAD\n#define PSX_RELOAD() ((void)0)\n");
    if (!wb.empty()) put("#undef PSX_WB\n#define PSX_WB() ((void)0)\n");
}

void Emitter::alias_entry(const Function& f, uint32_t entry) {
    put("void %s(CPUState* ctx) {\n", fn_name(entry).c_str());
    put("    uint32_t cb = 0;\n");
    put("    ++g_psx_cyc_bb_defer;\n");
    put("    g_psx_last_fn_entry = 0x%08Xu;\n", entry);
    put("    psx_alias_body_%08X(ctx, 0x%08Xu);\n", f.start, entry);
    put("    PSX_EXIT();\n}\n\n");
}

void Emitter::prelude() {
    if (p_.shard) {
        o_ += shard_prelude(p_);
        forward_decls();
        return;
    }
    put("/* Generated by psx_recomp: do not edit. */\n");
    put("#include \"core/psx_host_ops.h\"\n");
    put("#include <string.h>\n");
    if (!bios_) o_ += ws_sites_prelude();
    put("\n");
    put("#if defined(__GNUC__) && !defined(__TINYC__)\n");
    put("#pragma GCC diagnostic ignored \"-Wunused-label\"\n");
    put("#pragma GCC diagnostic ignored \"-Wunused-function\"\n");
    put("#endif\n\n");
    put("__attribute__((weak)) uint32_t g_psx_last_fn_entry = 0;\n\n");
    // Cycles charged in plain mode (no lockstep replay, conservative stepping, device service
    // or local accumulator) collect in the function's local cb and join the batch before every
    // host call and at every block end, so the guest registers stay in host registers between.
    put("#if defined(__GNUC__) && !defined(__TINYC__)\n#define PSX_LIKELY(x) __builtin_expect(!!(x), 1)\n"
        "#define PSX_UNLIKELY(x) __builtin_expect(!!(x), 0)\n#else\n#define PSX_LIKELY(x) (x)\n#define PSX_UNLIKELY(x) (x)\n#endif\n");
    // The register locals read again from the context: each function with locals defines its own.
    put("#define PSX_RELOAD() ((void)0)\n");
    put("#define PSX_PLAIN() psx_cyc_plain()\n");
    put("#define PSX_SYNC() do { g_psx_cyc_batch += cb; cb = 0; } while (0)\n");
    put("#define PSX_CHARGE_N(n) do { if (plain) cb += (n); else psx_cyc_charge(n); } while (0)\n");
    put("#define PSX_CHARGE_N_P(n) do { cb += (n); } while (0)\n");
    // Every register's absorb counter (and slot 0) at 0: what the common-case copy runs with.
    put("#define PSX_ABSORB_CLEAR() psx_absorb_clear(ctx->read_absorb)\n");
    put("static inline int psx_absorb_clear(const uint8_t* a) { uint64_t w0, w1, w2, w3; memcpy(&w0, a, 8); "
        "memcpy(&w1, a + 8, 8); memcpy(&w2, a + 16, 8); memcpy(&w3, a + 24, 8); return (w0 | w1 | w2 | w3) == 0; }\n");
    // The current counter when it is the only one left (0 when none is, or another one is too).
    put("static inline uint32_t psx_absorb_one(const uint8_t* a, uint32_t w) { uint64_t q[4]; memcpy(q, a, 32); "
        "q[w >> 3] &= ~((uint64_t)0xFFu << ((w & 7u) * 8u)); return (q[0] | q[1] | q[2] | q[3]) == 0 ? a[w] : 0u; }\n");
    // The per-instruction step inline: absorb or charge one cycle, then commit the pending load
    // (with none pending, the index and the pending register already hold their values; once that
    // empty commit is made, repeating it writes nothing new and is left out).
    put("#define PSX_CHARGE1() do { uint8_t w_ = ctx->read_absorb_which; "
        "if (ctx->read_absorb[w_]) --ctx->read_absorb[w_]; else PSX_CHARGE_N(1u); } while (0)\n");
    put("#define PSX_COMMIT() do { uint8_t r_ = ctx->load_delay_reg; ctx->read_absorb[r_] = (uint8_t)ctx->load_delay_absorb; "
        "ctx->read_fudge = r_; if (r_ != 0x20) { ctx->read_absorb_which = (uint8_t)(ctx->read_absorb_which | (r_ & 0x1Fu)); "
        "ctx->load_delay_reg = 0x20; } } while (0)\n");
    put("#define PSX_COMMIT_NONE() do { ctx->read_absorb[32] = (uint8_t)ctx->load_delay_absorb; ctx->read_fudge = 0x20; } while (0)\n");
    // The RAM fast path of a load: the same tests, cycle steps and byte order as the helpers; the
    // _NONE and _SETTLED forms of its timing are the same steps with no load pending.
    // (psx_ram_load_inline_ok in one compare: with no switch on, a masked address at most last
    // has bits 21-31 clear, so it is the RAM offset the read takes.)
    put("#define PSX_LOAD_OK(a, last) ((ro_ = ((a) & 0x1F9FFFFFu) | g_psx_inline_load_block) <= (last))\n");
    put("#define PSX_RAM_RD32(a) psx_ram_rd32(g_psx_ram_image + ro_)\n");
    put("static inline uint32_t psx_ram_rd32(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | "
        "((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24); }\n");
    put("#define PSX_RAM_RD16(a) psx_ram_rd16(g_psx_ram_image + ro_)\n");
    put("static inline uint32_t psx_ram_rd16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }\n");
    // (A byte load's page-map pointer lp_ is the map itself whenever it found the page plain.)
    put("#define PSX_RAM_RD8(a) (lp_ - PSX_PAGE_MAP_AT)[(a) & 0x1FFFFFu]\n");
    // A load's pending-load steps; charge is PSX_CHARGE_N (the word and halfword helpers batch)
    // or PSX_ADVANCE_N (the byte helper makes the common charge that psx_advance_cycles makes:
    // batch and cycles into the counter, catch-up when due).
    put("#define PSX_LOAD_TIMING(t, charge) do { uint8_t r_ = ctx->load_delay_reg; uint8_t d_ = (r_ == (t)) ? 0 : r_; uint8_t w_; "
        "ctx->read_absorb[d_] = (uint8_t)ctx->load_delay_absorb; ctx->read_fudge = d_; "
        "w_ = (uint8_t)(ctx->read_absorb_which | (d_ & 0x1Fu)); ctx->read_absorb[w_] = 0; "
        "ctx->read_absorb_which = 0; ctx->load_delay_absorb = 5; ctx->load_delay_reg = (uint8_t)(t); "
        "charge((d_ & 0x20u) ? 7u : 5u); } while (0)\n");
    put("#define PSX_LOAD_TIMING_SETTLED(t, charge) do { ctx->read_absorb[ctx->read_absorb_which] = 0; ctx->read_absorb_which = 0; "
        "ctx->load_delay_absorb = 5; ctx->load_delay_reg = (uint8_t)(t); charge(7u); } while (0)\n");
    put("#define PSX_LOAD_TIMING_NONE(t, charge) do { PSX_COMMIT_NONE(); PSX_LOAD_TIMING_SETTLED(t, charge); } while (0)\n");
    put("#define PSX_LOAD_TIMING_CLEAR(t, charge) do { ctx->read_absorb_which = 0; ctx->load_delay_absorb = 5; "
        "ctx->load_delay_reg = (uint8_t)(t); charge(7u); } while (0)\n");
    // The byte helper reads RAM directly only while nothing records or watches reads and no
    // poll-proof cycles are added.
    put("#define PSX_BYTE_LOAD_OK(a) (((lp_ = g_psx_byte_load_pages)[(a) >> 12] & PSX_PAGE_RAM) != 0)\n");
    // Cycles onto the counter, with the catch-up when it is due (plain mode: nothing servicing).
    // (A service horizon of 0, "catch up at the next charge", is below every count.) The batch
    // limit only means something while a batch is open, so an empty batch is left as it is.
    put("#define PSX_COUNT_ADD(n) do { psx_cycle_count += (n); "
        "if (PSX_UNLIKELY(psx_cycle_count >= psx_next_service_cycle)) psx_devices_service_to_now(); } while (0)\n");
    put("#define PSX_ADVANCE_N(n) do { uint32_t o_ = g_psx_cyc_batch; uint32_t b_ = o_ + cb; cb = 0; "
        "if (PSX_LIKELY(plain) && b_ <= 0xFFFFFFF0u) { if (PSX_UNLIKELY(o_ != 0)) { g_psx_cyc_batch = 0; g_psx_cyc_batch_limit = 0; } "
        "PSX_COUNT_ADD(b_ + (n)); } else { g_psx_cyc_batch = b_; psx_advance_cycles(n); } } while (0)\n");
    // (With the batch empty the local charges of one block are far below the overflow guard.)
    put("#define PSX_ADVANCE_N_P(n) do { if (PSX_LIKELY(g_psx_cyc_batch == 0)) { PSX_COUNT_ADD((uint64_t)cb + (n)); cb = 0; } "
        "else PSX_ADVANCE_N(n); } while (0)\n");
    // The steady copy's forms: its counter is the local cc_, and the batch is empty all through
    // it (it is entered from a quick block end and makes no host call on its common road); w
    // writes its locals back before a host call, after which the full copy goes on.
    put("#define PSX_ADVANCE_N_CC(n, w) do { cc_ += (uint64_t)cb + (n); cb = 0; "
        "if (PSX_UNLIKELY(cc_ >= psx_next_service_cycle)) { (void)(w); psx_devices_service_to_now(); kn_ = 0; } } while (0)\n");
    put("#define PSX_EDGE_QUICK_CC() (psx_edge_quick_take(cc_ + cb) ? (cc_ += cb, 1) : 0)\n");
    put("#define PSX_MULDIV_SET_CC(lat) (ctx->muldiv_ready_cycle = cc_ + (lat))\n");
    put("#define PSX_WB() ((void)0)\n");
    // Instruction fetch with the hit (and model-off) case inline.
    // A block whose head found charging plain runs with no replay (the plain test covers it). A
    // hit is tested before the model switch: a hit needs no fetch either way.
    put("#define PSX_FETCH_DUE(pc) PSX_UNLIKELY((!plain && g_ls_replay_active) || "
        "(g_psx_icache_tv[((pc) & 0xFFCu) >> 2] != (pc) && g_psx_icache_active != 0))\n");
    // With charging plain (the common-case copy) no replay runs.
    put("#define PSX_FETCH_DUE_P(pc) PSX_UNLIKELY(g_psx_icache_tv[((pc) & 0xFFCu) >> 2] != (pc) && g_psx_icache_active != 0)\n");
    put("#define PSX_FETCH(pc) do { if (PSX_FETCH_DUE(pc)) { PSX_SYNC(); psx_icache_fetch(ctx, (pc)); } } while (0)\n");
    put("#define PSX_FETCH_OR(pc, full) do { if (PSX_FETCH_DUE_P(pc)) { PSX_SYNC(); psx_icache_fetch(ctx, (pc)); "
        "if (ctx->read_absorb[ctx->read_absorb_which]) goto full; } } while (0)\n");
    // In the common-case copy every absorb counter is 0: a miss leaves them so.
    put("#define PSX_FETCH_P(pc) do { if (PSX_FETCH_DUE_P(pc)) { PSX_SYNC(); psx_icache_fetch(ctx, (pc)); } } while (0)\n");
    // A miss that goes on in the full copy (the steady copy's _CC form writes its locals w first).
    put("#define PSX_FETCH_CC(pc, w, full) do { if (PSX_FETCH_DUE_P(pc)) { (void)(w); PSX_SYNC(); psx_icache_fetch(ctx, (pc)); "
        "goto full; } } while (0)\n");
    put("#define PSX_FETCH_TO(pc, full) PSX_FETCH_CC(pc, 0, full)\n");
    // MFHI/MFLO: nothing to wait for is the common case. In the common-case copy the absorb counter
    // the wait would take its cycles from is 0, and the wait is the byte helper's common charge.
    put("#define PSX_MULDIV_STALL_P() do { uint64_t r_ = ctx->muldiv_ready_cycle, n_ = psx_cycle_count; if (r_ > n_) { "
        "if (r_ == n_ + 1u) ctx->muldiv_ready_cycle = n_; else PSX_ADVANCE_N_P((uint32_t)(r_ - n_)); } } while (0)\n");
    put("#define PSX_MULDIV_STALL() do { if (ctx->muldiv_ready_cycle > psx_cycle_count) { PSX_SYNC(); psx_muldiv_stall_fast(ctx); } } while (0)\n");
    // Block end: the local charges and the batch into the counter. Charging is plain for the
    // whole block once its head found it so (the steps above rely on that too); then no
    // accumulator, replay, conservative stepping or catch-up is running and the flush is short.
    // The catch-up that falls due is left to the interrupt check that follows (PSX_EDGE), which
    // learns from ed_ whether the flush charged anything and whether charging was plain.
    put("#define PSX_FLUSH() do { if (PSX_LIKELY(plain)) { uint32_t o_ = g_psx_cyc_batch; uint32_t b_ = o_ + cb; cb = 0; "
        "ed_ = b_ != 0 ? PSX_EDGE_PLAIN_CHARGED : PSX_EDGE_PLAIN_NONE; "
        "if (PSX_UNLIKELY(o_ != 0)) { g_psx_cyc_batch = 0; g_psx_cyc_batch_limit = 0; } psx_cycle_count += b_; "
        "} else { PSX_SYNC(); psx_cyc_batch_flush(); ed_ = PSX_EDGE_FLUSHED; } } while (0)\n");
    put("#define PSX_EDGE(c, pc) psx_block_edge((c), (pc), ed_)\n");
    put("#define PSX_EDGE_EXIT(c, pc) psx_block_edge_exit((c), (pc), ed_)\n");
    // Stores: the plain store to RAM inline, any other through the bus callback after the sync.
    put("#define PSX_STORE(size, a, v) do { uint32_t sv_ = (v); if (!psx_store_##size##_plain(ctx, (a), sv_)) { PSX_SYNC(); "
        "psx_store_##size##_call(ctx, (a), sv_); } } while (0)\n");
    // A word store names its pc (the one g_debug_last_store_pc holds), which settles its value test.
    put("#define PSX_STORE_WORD_AT(a, v, pc) do { uint32_t sv_ = (v); if (!psx_store_word_plain_at(ctx, (a), sv_, (pc))) { "
        "PSX_SYNC(); psx_store_word_call(ctx, (a), sv_); } } while (0)\n");
    // The steady copy's stores, made for the attached CPU (its head tests that ctx is it).
    put("#define PSX_STORE_CC(size, a, v, w, cont) do { uint32_t sv_ = (v); if (!psx_store_##size##_plain_attached((a), sv_)) { "
        "(void)(w); PSX_SYNC(); psx_store_##size##_call(ctx, (a), sv_); cont; } } while (0)\n");
    put("#define PSX_STORE_WORD_AT_CC(a, v, pc, w, cont) do { uint32_t sv_ = (v); if (!psx_store_word_plain_attached((a), sv_, (pc))) { "
        "(void)(w); PSX_SYNC(); psx_store_word_call(ctx, (a), sv_); cont; } } while (0)\n");
    put("#define psx_store_word_call(c, a, v) (c)->write32((a), (v))\n");
    put("#define psx_store_half_call(c, a, v) (c)->write16((a), (v))\n");
    put("#define psx_store_byte_call(c, a, v) (c)->write8((a), (v))\n");
    put("#define PSX_EXIT() do { PSX_SYNC(); if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush_fast(); return; } while (0)\n\n");
    forward_decls();
}

// Forward declarations: fall-through calls may go forward.
void Emitter::forward_decls() {
    for (const auto& [a, f] : p_.funcs) {
        if (!f.alias_entries.empty()) {
            put("static void psx_alias_body_%08X(CPUState* ctx, uint32_t entry);\n", a);
            for (uint32_t e : f.alias_entries) put("void %s(CPUState* ctx);\n", fn_name(e).c_str());
        } else {
            put("void %s(CPUState* ctx);\n", fn_name(a).c_str());
        }
    }
    put("\n");
}

// Rows sorted by physical address: entries, resume rows (resume pc = address) and alias entries.
void Emitter::game_tables() {
    struct Row { uint32_t addr, resume, range; std::string fn; int order; };
    std::vector<Row> rows;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (const auto& [a, f] : p_.funcs) {
        const uint32_t ri = uint32_t(ranges.size());
        ranges.emplace_back(f.start, f.end - f.start);
        if (!f.alias_entries.empty()) {
            const std::string first = fn_name(f.alias_entries.front());
            for (uint32_t e : f.alias_entries) rows.push_back({e, 0, ri, fn_name(e), 0});
            for (uint32_t r : f.resumes) rows.push_back({r, r, ri, first, 1});
            continue;
        }
        rows.push_back({a, 0, ri, fn_name(a), 0});
        for (uint32_t r : f.resumes)
            if (r != a) rows.push_back({r, r, ri, fn_name(a), 1});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
        const uint32_t px = x.addr & 0x1FFFFFFFu, py = y.addr & 0x1FFFFFFFu;
        return px != py ? px < py : x.order < y.order;
    });
    // One row per address: a function entry wins over a resume row of the same pc.
    std::vector<Row> uniq;
    for (const Row& r : rows)
        if (uniq.empty() || (uniq.back().addr & 0x1FFFFFFFu) != (r.addr & 0x1FFFFFFFu)) uniq.push_back(r);
    put("const PsxGameCodeRange k_psx_game_code_ranges[] = {\n");
    for (auto& [s, l] : ranges) put("    {0x%08Xu, 0x%Xu},\n", s, l);
    put("};\nconst uint32_t k_psx_game_code_range_count = %zuu;\n\n", ranges.size());
    put("const PsxGameDispatchEntry k_psx_game_dispatch[] = {\n");
    for (const Row& r : uniq) put("    {0x%08Xu, 0x%08Xu, %uu, 1u, %s},\n", r.addr, r.resume, r.range, r.fn.c_str());
    put("};\nconst uint32_t k_psx_game_dispatch_count = %zuu;\n\n", uniq.size());
    put("__attribute__((constructor)) static void psx_cps_mark_game_ctor(void) {\n"
        "    g_psx_cps_mode = 1;\n"
        "    psx_game_register_tables(k_psx_game_dispatch, k_psx_game_dispatch_count, k_psx_game_code_ranges,\n"
        "                             k_psx_game_code_range_count);\n}\n");
}

// BIOS image: resume entries, the sorted dispatch table, kernel bodies, the descriptor, the
// dispatch entry points bound to the image's windows, and the backend registered at load time.
void Emitter::bios_tables() {
    const std::string& n = p_.bios_name;
    struct Row { uint32_t key; std::string fn; int order; };
    std::vector<Row> rows;
    struct Body { uint32_t entry, start, end; };
    std::vector<Body> bodies;
    auto kernel = [&](uint32_t k) { return k >= p_.kernel_ram_base && k < p_.kernel_ram_end; };
    for (const auto& [a, f] : p_.funcs) {
        const uint32_t key = bios_key(p_, a);
        rows.push_back({key, fn_name(a), 0});
        if (kernel(key)) bodies.push_back({key, bios_key(p_, f.start), bios_key(p_, f.end - 4) + 4});
        if (f.stub) continue;
        for (uint32_t r : f.resumes) {
            if (r == f.start) continue;
            const std::string cn = cont_name(f, r);
            put("void %s(CPUState* ctx) { ctx->pc = 0x%08Xu; %s(ctx); }\n", cn.c_str(), rom_form(r), fn_name(a).c_str());
            rows.push_back({bios_key(p_, r), cn, 1});
            if (kernel(key)) bodies.push_back({bios_key(p_, r), bios_key(p_, f.start), bios_key(p_, f.end - 4) + 4});
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
        return x.key != y.key ? x.key < y.key : x.order < y.order;
    });
    std::vector<Row> uniq;
    for (const Row& r : rows)
        if (uniq.empty() || uniq.back().key != r.key) uniq.push_back(r);
    put("\nstatic const PsxBiosDispatchEntry dispatch_table[] = {\n");
    for (const Row& r : uniq) put("    {0x%08Xu, %s},\n", r.key, r.fn.c_str());
    put("};\n\n");
    put("static const PsxBiosKernelBody %s_kernel_bodies[] = {\n", n.c_str());
    for (const Body& b : bodies) put("    {0x%08Xu, 0x%08Xu, 0x%08Xu},\n", b.entry, b.start, b.end);
    if (bodies.empty()) put("    {0u, 0u, 0u},\n");
    put("};\n\n");
    put("const PsxBiosImage %s_psx_image = {\n", n.c_str());
    put("    0x%Xu, 0x%Xu, 0x%Xu, 0x%Xu, 0x%08Xu, 0x%Xu,\n", p_.kernel_ram_base, p_.kernel_ram_end,
        p_.kernel_rom_offset, p_.shell_ram_lo, p_.deliver_event_anchor, 0x80000u);
    put("    0x%08Xu, 0x%08Xu, \"%s\", \"%s\", %uu\n};\n\n", p_.rom_crc32, p_.check_word, p_.sha256.c_str(),
        p_.image_display_name.c_str(), p_.built_in);
    const uint32_t krom = 0x1FC00000u + p_.kernel_rom_offset;
    put("static const PsxDispatchImage k_img = {\n");
    put("    0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%Xu, 0x%08Xu,\n", krom,
        krom + (p_.kernel_ram_end - p_.kernel_ram_base) - 1, p_.kernel_ram_base, p_.kernel_ram_end - 1, p_.shell_ram_lo,
        p_.shell_ram_size, p_.shell_rom_origin);
    put("    dispatch_table, %zuu\n};\n\n", uniq.size());
    put("void %s_psx_dispatch(CPUState* ctx, uint32_t target) { psx_dispatch_impl(ctx, target, 0, &k_img); }\n", n.c_str());
    put("void %s_psx_dispatch_call(CPUState* ctx, uint32_t target, uint32_t return_pc) {\n"
        "    psx_dispatch_impl(ctx, target, return_pc, &k_img);\n}\n\n", n.c_str());
    put("const PsxBiosBackend %s_psx_backend = {\n    &%s_psx_image, %s_psx_dispatch, %s_psx_dispatch_call,\n"
        "    %s_kernel_bodies, %zuu\n};\n\n", n.c_str(), n.c_str(), n.c_str(), n.c_str(), n.c_str(), bodies.size());
    put("__attribute__((constructor)) static void psx_cps_mark_bios_ctor(void) {\n"
        "    g_psx_cps_mode = 1;\n    psx_bios_register(&%s_psx_backend, %s);\n}\n", n.c_str(),
        p_.built_in ? "PSX_BIOS_SLOT_A" : "PSX_BIOS_SLOT_B");
}

std::string Emitter::run() {
    prelude();
    for (const auto& [a, f] : p_.funcs) function(f);
    if (bios_) bios_tables();
    else if (p_.shard) o_ += shard_epilogue(p_);
    else game_tables();
    return o_;
}

} // namespace

uint32_t bios_key(const Program& p, uint32_t addr) {
    const uint32_t ph = addr & 0x1FFFFFFFu;
    uint32_t x = ph >= 0x800000u ? ph : (addr & 0x1FFFFFu);
    const uint32_t krom = 0x1FC00000u + p.kernel_rom_offset;
    const uint32_t ksize = p.kernel_ram_end - p.kernel_ram_base;
    if (x - krom < ksize) x = x - krom + p.kernel_ram_base;
    if (x - p.shell_ram_lo < p.shell_ram_size) x = x - p.shell_ram_lo + p.shell_rom_origin;
    return x;
}

std::string emit_unit(const Program& p) {
    Emitter e(p);
    return e.run();
}

} // namespace recomp
