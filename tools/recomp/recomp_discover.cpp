// Function discovery: reachable code from the entry and the seeds (calls become functions,
// branches and jumps inside a function become blocks), jump tables read from the raw image,
// and, for whole-image discovery, every remaining word as a function or an unknown-target stub.
#include "tools/recomp/recomp.h"

#include <algorithm>
#include <deque>
#include <iterator>

namespace recomp {

namespace {

inline uint32_t f_rs(uint32_t i) { return (i >> 21) & 31u; }
inline uint32_t f_rt(uint32_t i) { return (i >> 16) & 31u; }
inline uint32_t f_rd(uint32_t i) { return (i >> 11) & 31u; }
inline uint32_t simm(uint32_t i) { return uint32_t(int32_t(int16_t(i & 0xFFFFu))); }

bool is_lw(uint32_t w) { return (w >> 26) == 0x23; }
bool is_lui(uint32_t w) { return (w >> 26) == 0x0F; }
bool is_addiu(uint32_t w) { return (w >> 26) == 0x09; }
bool is_sltiu(uint32_t w) { return (w >> 26) == 0x0B; }
bool is_addu(uint32_t w) { return (w >> 26) == 0 && (w & 0x3Fu) == 0x21u; }

// The usual switch form: sltiu bound; beq default; sll index; lui hi; [addiu lo]; addu; lw; jr.
// Scans back over the straight-line code before the JR. Returns false when anything is missing
// or a table word is not a code address of the image.
bool match_jump_table(const Image& img, uint32_t jr_pc, JumpTable& out) {
    const uint32_t jr = img.word(jr_pc);
    const uint32_t rz = f_rs(jr);
    constexpr int kWindow = 24;
    uint32_t a = jr_pc;
    auto prev = [&](uint32_t& w) {
        a -= 4;
        if (!img.has(a)) return false;
        w = img.word(a);
        return true;
    };
    uint32_t w = 0;
    int n = 0;
    // 1. lw rz, off(rb)
    uint32_t rb = 0, off = 0;
    for (;;) {
        if (++n > kWindow || !prev(w)) return false;
        if (is_lw(w) && f_rt(w) == rz) { rb = f_rs(w); off = simm(w); break; }
    }
    // 2. addu rb, rx, ry
    uint32_t rx = 0, ry = 0;
    for (;;) {
        if (++n > kWindow || !prev(w)) return false;
        if (is_addu(w) && f_rd(w) == rb) { rx = f_rs(w); ry = f_rt(w); break; }
    }
    // 3. lui (and an optional addiu) of one operand; sltiu for the bound.
    uint32_t hi_reg = 0, base = 0, bound = 0;
    bool have_base = false, have_bound = false;
    uint32_t lo_add = 0;
    for (; n <= kWindow && prev(w); ++n) {
        if (!have_base && is_addiu(w) && f_rs(w) == f_rt(w) && (f_rt(w) == rx || f_rt(w) == ry)) {
            hi_reg = f_rt(w);
            lo_add += simm(w);
            continue;
        }
        if (!have_base && is_lui(w) && (f_rt(w) == rx || f_rt(w) == ry) && (hi_reg == 0 || f_rt(w) == hi_reg)) {
            base = ((w & 0xFFFFu) << 16) + lo_add;
            have_base = true;
            continue;
        }
        if (!have_bound && is_sltiu(w)) {
            bound = w & 0xFFFFu;
            have_bound = true;
        }
        if (have_base && have_bound) break;
    }
    if (!have_base || !have_bound || bound == 0 || bound > 1024) return false;
    const uint32_t table = base + off;
    out.jr_pc = jr_pc;
    out.table = table;
    out.targets.clear();
    for (uint32_t i = 0; i < bound; ++i) {
        const uint32_t ta = table + 4 * i;
        if (!img.has(ta)) return false;
        const uint32_t t = img.word(ta);
        if (!img.has(t) || classify(img.word(t)) == Flow::Invalid) return false;
        out.targets.push_back(t);
    }
    return true;
}

struct Discoverer {
    Program& p;
    std::set<uint32_t> entries;
    std::map<uint32_t, uint32_t> alias_body_of; // alias entry -> body start

    explicit Discoverer(Program& prog) : p(prog) {}

    bool is_self_loop(uint32_t pc) const {
        const uint32_t w = p.image.word(pc);
        return classify(w) == Flow::Jump && jump_target(pc, w) == pc;
    }

    bool is_entry_elsewhere(uint32_t pc, const Function& f) const {
        if (pc == f.start) return false;
        auto al = alias_body_of.find(pc);
        if (al != alias_body_of.end()) return al->second != f.start;
        return entries.count(pc) != 0;
    }

    uint32_t next_entry_after(uint32_t start) const {
        auto it = entries.upper_bound(start);
        const uint32_t e = p.image.seg_end(start);
        return it == entries.end() || *it > e ? e : *it;
    }

    // A call target: a new function unless it is an alias entry or outside the image.
    void add_call_target(uint32_t t, std::set<uint32_t>& fresh) {
        if (alias_body_of.count(t) || p.stops.count(t)) return;
        if (!p.image.has(t)) return; // handed back at run time; the dispatcher decides
        if (!entries.count(t)) fresh.insert(t);
    }

    Function explore(uint32_t start, std::set<uint32_t>& fresh) {
        Function f;
        f.start = start;
        std::deque<uint32_t> work{start};
        f.leaders.insert(start);
        auto al = p.aliases.find(start);
        if (al != p.aliases.end()) {
            f.alias_entries = al->second;
            for (uint32_t e : al->second) {
                work.push_back(e);
                f.leaders.insert(e);
            }
        }
        const uint32_t limit = next_entry_after(start);
        auto internal_edge = [&](uint32_t t) {
            work.push_back(t);
            f.leaders.insert(t);
            f.resumes.insert(t);
        };
        while (!work.empty()) {
            const uint32_t pc = work.front();
            work.pop_front();
            if (f.insns.count(pc)) continue;
            if (is_entry_elsewhere(pc, f) || p.stops.count(pc) || !p.image.has(pc)) continue;
            const uint32_t w = p.image.word(pc);
            const Flow fl = classify(w);
            if (pc != start && p.stop_self_loops && is_self_loop(pc)) {
                if (!entries.count(pc)) fresh.insert(pc); // an idle loop is a function of its own: it hands its pc back
                continue;
            }
            if (pc == start && fl == Flow::Invalid && f.alias_entries.empty()) {
                f.stub = true; // a data word where code was expected
                break;
            }
            if (fl == Flow::Invalid || fl == Flow::Plain) {
                f.insns.insert(pc);
                if (fl == Flow::Plain) work.push_back(pc + 4);
                continue;
            }
            // Control transfer: the delay slot belongs to it. One whose delay slot lies outside
            // the image is not translated: the code runs on into an unknown target there.
            if (!p.image.has(pc + 4)) continue;
            f.insns.insert(pc);
            if (classify(p.image.word(pc + 4)) != Flow::Plain) continue;
            f.insns.insert(pc + 4);
            switch (fl) {
            case Flow::Branch:
                internal_edge(branch_target(pc, w));
                internal_edge(pc + 8);
                break;
            case Flow::BranchCall:
                add_call_target(branch_target(pc, w), fresh);
                internal_edge(pc + 8);
                break;
            case Flow::Jump: {
                const uint32_t t = jump_target(pc, w);
                if (p.stop_self_loops && t == pc) break; // handed back each turn
                if (t >= start && t < limit && p.image.has(t) && !p.stops.count(t))
                    internal_edge(t);
                else
                    add_call_target(t, fresh);
                break;
            }
            case Flow::Call:
                add_call_target(jump_target(pc, w), fresh);
                internal_edge(pc + 8);
                break;
            case Flow::JumpReg: {
                if (f_rs(w) == 31) break;
                JumpTable jt;
                if (match_jump_table(p.image, pc, jt)) {
                    for (uint32_t t : jt.targets) internal_edge(t);
                    f.tables.push_back(jt);
                }
                break;
            }
            case Flow::CallReg:
                internal_edge(pc + 8);
                break;
            default:
                break;
            }
        }
        // Only addresses translated here can be resumed here.
        for (auto it = f.resumes.begin(); it != f.resumes.end();)
            it = f.insns.count(*it) ? std::next(it) : f.resumes.erase(it);
        for (auto it = f.leaders.begin(); it != f.leaders.end();)
            it = f.insns.count(*it) ? std::next(it) : f.leaders.erase(it);
        f.end = f.insns.empty() ? start + 4 : *f.insns.rbegin() + 4;
        if (f.insns.empty()) f.stub = true;
        if (f.stub) f.resumes.clear(), f.leaders.clear();
        return f;
    }

    // Function starts translating each address, kept beside p.funcs.
    std::map<uint32_t, std::set<uint32_t>> cover;

    void replace_function(uint32_t start, Function f) {
        auto old = p.funcs.find(start);
        if (old != p.funcs.end())
            for (uint32_t a : old->second.insns) {
                auto c = cover.find(a);
                c->second.erase(start);
                if (c->second.empty()) cover.erase(c);
            }
        for (uint32_t a : f.insns) cover[a].insert(start);
        p.funcs[start] = std::move(f);
    }

    // Makes every function the exploration of its entry under the current entry set, after
    // `added` joined it. A function depends on the entries only through the words it
    // translates (an entry there ends it) and its limit (the next entry after its start), so
    // only the functions a new entry cuts are explored again, not all of them.
    void settle(std::set<uint32_t> added) {
        while (!added.empty()) {
            std::set<uint32_t> redo = added;
            for (uint32_t e : added) {
                auto c = cover.find(e);
                if (c != cover.end()) redo.insert(c->second.begin(), c->second.end());
                auto below = entries.lower_bound(e);
                if (below != entries.begin()) redo.insert(*std::prev(below));
            }
            std::set<uint32_t> fresh;
            for (uint32_t s : redo) replace_function(s, explore(s, fresh));
            added.clear();
            for (uint32_t t : fresh)
                if (entries.insert(t).second) added.insert(t);
        }
    }

    bool covered(uint32_t a) const {
        auto c = cover.find(a);
        return c != cover.end() && *c->second.begin() <= a;
    }

    void run() {
        for (auto& [body, list] : p.aliases) {
            entries.insert(body);
            for (uint32_t e : list)
                if (e != body) alias_body_of[e] = body;
        }
        if (p.image.has(p.entry)) entries.insert(p.entry);
        for (uint32_t s : p.seeds) {
            if (p.image.has(s) && !alias_body_of.count(s)) entries.insert(s);
            else if (!p.image.has(s)) p.notes.push_back("seed 0x" + hex8(s) + " is outside the image: ignored");
        }
        p.funcs.clear();
        settle(entries);
        if (!p.whole_image) return;
        // Every word left over becomes code when it decodes, else an unknown-target stub.
        std::set<uint32_t> stubs;
        std::vector<uint32_t> scan;
        for (const Segment& sg : p.image.segs)
            for (uint32_t a = sg.base; a + 4 <= sg.end(); a += 4) scan.push_back(a);
        for (uint32_t a : scan) {
            if (covered(a) || p.stops.count(a) || alias_body_of.count(a)) continue;
            if (classify(p.image.word(a)) == Flow::Invalid) {
                stubs.insert(a);
                continue;
            }
            if (entries.insert(a).second) settle({a});
        }
        for (uint32_t a : stubs) {
            if (p.funcs.count(a)) continue;
            Function f;
            f.start = a;
            f.end = a + 4;
            f.stub = true;
            p.funcs[a] = f;
        }
        if (!stubs.empty())
            p.notes.push_back(std::to_string(stubs.size()) + " data words became unknown-target stubs");
    }
};

} // namespace

void discover(Program& p) {
    Discoverer d(p);
    d.run();
}

} // namespace recomp
