// Overlay dispatch: finds the candidates for a guest address, proves their RAM unchanged (page
// generations, then CRC-32 and the delay-slot check), loads a cached shard on demand, runs the
// native function, and guards running native code against stores into it.
#include <algorithm>
#include <cstring>

#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/bus/memory.h"
#include "diagnostics/rings.h"
#include "overlay/overlay.h"
#include "overlay/overlay_internal.h"

namespace overlay {

uint32_t s_lazy_loader_gen = 1;
int s_nchecked = 0;
uint32_t s_checked[256];
uint32_t s_native_inprogress = 0;
CPUState* s_native_ctx = nullptr;
int s_active_depth = 0;
uint32_t s_last_crc = 0;
uint64_t s_native_dispatches = 0, s_interp_dispatches = 0, s_gen_fastpath = 0, s_rehash = 0, s_rehash_miss = 0,
         s_revalidations = 0, s_invalidations = 0, s_stale_refusals = 0, s_would_run = 0, s_selfmod_kills = 0;
uint32_t s_selfmod_pc = 0, s_selfmod_addr = 0, s_selfmod_size = 0;

namespace {

struct MissEntry {
    uint32_t phys, code_gen, watched_gen, loader_gen;
};
MissEntry s_lazy_miss_cache[16384];
uint32_t s_lazy_watched_code_gen = 1;

struct RangeCacheEntry {
    uint32_t phys, gen;
    int32_t cand;
};
RangeCacheEntry s_range_cache[16384];

int32_t s_active_stack[64];
uint32_t s_native_block[64];
int s_native_block_n = 0;
uint64_t s_native_block_hits = 0;

MissEntry& miss_slot(uint32_t phys) { return s_lazy_miss_cache[(phys & 0xFFFCu) >> 2]; }

bool miss_current(uint32_t phys)
{
    const MissEntry& m = miss_slot(phys);
    return m.phys == phys && m.code_gen == g_dirty_ram_code_gen && m.watched_gen == s_lazy_watched_code_gen &&
           m.loader_gen == s_lazy_loader_gen;
}

bool is_branch(uint32_t w)
{
    const uint32_t op = w >> 26;
    if (op == 0) return (w & 0x3Fu) == 8 || (w & 0x3Fu) == 9;
    return op >= 1 && op <= 7;
}
bool is_likely(uint32_t w) { return (w >> 26) >= 20 && (w >> 26) <= 23; }
bool is_cop_branch(uint32_t w) { return (w >> 26) >= 16 && (w >> 26) <= 19 && ((w >> 21) & 31u) == 8; }

bool in_ranges(const uint32_t* start, const uint32_t* len, int n, uint32_t a)
{
    for (int i = 0; i < n; ++i)
        if (a >= (start[i] & kPhys) && a + 4 <= (start[i] & kPhys) + len[i]) return true;
    return false;
}

// Validation against RAM through a generation sum, then CRC and the delay-slot check.
template <typename Rec>
bool validate_record(Rec& c, uint32_t crc_expected, const uint32_t* start, const uint32_t* len, int n, int32_t& state)
{
    const uint32_t sum = ranges_gen_sum(start, len, n);
    if (sum == c.val_gen && state == 0) {
        ++s_gen_fastpath;
        return true;
    }
    if (sum == c.val_gen && state == 1) return false;
    const uint32_t live = ranges_crc(start, len, n);
    ++s_rehash;
    s_last_crc = live;
    c.val_gen = sum;
    if (live == crc_expected && ranges_delay_slots_hashed(start, len, n)) {
        if (state == 1) ++s_revalidations;
        if (state != 0) ++s_valid_count;
        state = 0;
        return true;
    }
    if (state == 0) {
        ++s_invalidations;
        if (s_valid_count) --s_valid_count;
    }
    state = 1;
    ++s_rehash_miss;
    ++s_stale_refusals;
    return false;
}

bool range_candidate_matches(int ci, uint32_t phys)
{
    OverlayCandidate& c = s_cand[ci];
    if (c.state == 2 || c.nranges < 1) return false;
    if (!in_ranges(c.start, c.len, c.nranges, phys)) return false;
    uint32_t lowest = c.start[0];
    for (int j = 1; j < c.nranges; ++j) lowest = std::min(lowest, c.start[j]);
    if (lowest != c.addr) return false;
    return candidate_validate(ci);
}

bool lazy_man_matches(LazyManifestEntry& r)
{
    const ManifestFunction& f = r.fn;
    if (!manifest_function_strict_ok(f)) {
        r.match = 1;
        return false;
    }
    uint32_t start[kMaxRanges];
    for (int j = 0; j < f.nranges; ++j) start[j] = f.start[j] & kPhys;
    const uint32_t sum = ranges_gen_sum(start, f.len, f.nranges);
    if (r.match != 255 && sum == r.gen_sum) return r.match == 0;
    r.gen_sum = sum;
    const uint32_t live = ranges_crc(start, f.len, f.nranges);
    s_last_crc = live;
    r.match = (live == f.crc && ranges_delay_slots_hashed(start, f.len, f.nranges)) ? 0 : 1;
    return r.match == 0;
}

uint32_t region_base(uint32_t phys)
{
    uint32_t page = phys >> 12;
    uint32_t lower = 0;
    if (phys > 0xFFFFu) lower = page >= (g_overlay_region_floor >> 12) ? (g_overlay_region_floor >> 12) : 16u;
    while (page > lower && dirty_ram_is_dirty((page - 1) << 12)) --page;
    return page << 12;
}

struct Best {
    int li = -1;
};

bool better(int a, int b)
{
    if (b < 0) return true;
    const ShardCacheEntry& x = s_cache_idx[s_lazy_man[a].cache_index];
    const ShardCacheEntry& y = s_cache_idx[s_lazy_man[b].cache_index];
    if (x.backend != y.backend) return x.backend > y.backend;
    if (x.mtime != y.mtime) return x.mtime > y.mtime;
    return std::strcmp(x.path, y.path) > 0;
}

bool shard_usable(int ci, const bool* tried)
{
    const ShardCacheEntry& e = s_cache_idx[ci];
    return e.manifest_indexed && !e.load_failed && !e.suppressed && !e.removed && !tried[ci] && !path_is_loaded(e.path);
}

bool bundle_matches(int ci)
{
    int n = 0;
    for (int li = s_lazy_bundle_head[ci]; li >= 0; li = s_lazy_man[li].next_bundle) {
        if (!lazy_man_matches(s_lazy_man[li])) return false;
        ++n;
    }
    return n == s_cache_idx[ci].manifest_funcs;
}

bool s_tried[kCacheCap];

}  // namespace

uint32_t lazy_region_base(uint32_t phys) { return region_base(phys); }

void advance_loader_gen()
{
    if (++s_lazy_loader_gen == 0) {
        std::memset(s_lazy_miss_cache, 0, sizeof s_lazy_miss_cache);
        s_lazy_loader_gen = 1;
    }
}

bool in_overlay_region(uint32_t phys)
{
    return phys < 0x10000u || phys >= g_overlay_region_floor || dirty_ram_is_dirty(phys);
}

bool candidate_validate(int ci)
{
    OverlayCandidate& c = s_cand[ci];
    if (c.state == 2) return false;
    return validate_record(c, c.crc, c.start, c.len, c.nranges, c.state);
}

bool ranges_delay_slots_hashed(const uint32_t* start, const uint32_t* len, int n)
{
    if (n < 1 || n > kMaxRanges) return false;
    const uint8_t* ram = memory_get_ram_ptr();
    if (!ram) return false;
    for (int i = 0; i < n; ++i) {
        const uint32_t s = start[i] & kPhys;
        if ((s & 3u) || len[i] < 4 || (len[i] & 3u) || s >= kRamBytes || len[i] > kRamBytes - s) return false;
    }
    auto word = [&](uint32_t a) {
        uint32_t w;
        std::memcpy(&w, ram + a, 4);
        return w;
    };
    for (int i = 0; i < n; ++i) {
        const uint32_t s = start[i] & kPhys;
        for (uint32_t j = s; j < s + len[i]; j += 4) {
            const uint32_t w = word(j);
            if ((w >> 26) == 1) {
                const uint32_t rt = (w >> 16) & 31u;
                if (rt != 0 && rt != 1 && rt != 16 && rt != 17) return false;
            }
            if (is_likely(w) || is_cop_branch(w)) return false;
            if (!is_branch(w)) continue;
            if (j > 0x1FFFFBu || !in_ranges(start, len, n, j + 4)) return false;
            const uint32_t d = word(j + 4);
            if (is_branch(d) || is_likely(d) || is_cop_branch(d)) return false;
        }
    }
    return true;
}

int try_load_region(uint32_t phys)
{
    if (s_load_freeze) return 0;
    const uint32_t base = region_base(phys);
    bool listed = false;
    for (int i = 0; i < s_nchecked; ++i) listed |= s_checked[i] == base;
    if (!listed && s_nchecked < 256) s_checked[s_nchecked++] = base;
    const int ncache = s_cache_idx_count.load(std::memory_order_acquire);
    std::fill(s_tried, s_tried + ncache, false);
    for (int attempt = 0; attempt < ncache; ++attempt) {
        int single = -1, bundle = -1;
        const uint32_t entry = phys | 0x80000000u;
        for (int li = s_lazy_entry_head[addr_hash(entry)]; li >= 0; li = s_lazy_man[li].next_bucket) {
            LazyManifestEntry& r = s_lazy_man[li];
            if ((r.fn.entry & kPhys) != phys || !shard_usable(r.cache_index, s_tried) || !lazy_man_matches(r)) continue;
            if (s_cache_idx[r.cache_index].region == base && better(li, single)) single = li;
            if (bundle_matches(r.cache_index) && better(li, bundle)) bundle = li;
        }
        if (single < 0 && phys < kRamBytes) {
            // Range pass over the page's records.
            for (int ln = s_lazy_page_head[phys >> 12]; ln >= 0; ln = s_lazy_range_links[ln].next) {
                const int li = s_lazy_range_links[ln].index;
                LazyManifestEntry& r = s_lazy_man[li];
                if ((r.fn.entry & kPhys) == phys || !in_ranges(r.fn.start, r.fn.len, r.fn.nranges, phys)) continue;
                if (s_cache_idx[r.cache_index].region != base || !shard_usable(r.cache_index, s_tried) ||
                    !lazy_man_matches(r))
                    continue;
                if (better(li, single)) single = li;
                if (bundle_matches(r.cache_index) && better(li, bundle)) bundle = li;
            }
        }
        int chosen = bundle;
        if (single >= 0 && (chosen < 0 || s_cache_idx[s_lazy_man[single].cache_index].backend >
                                               s_cache_idx[s_lazy_man[chosen].cache_index].backend))
            chosen = single;
        if (chosen < 0) return 0;
        const int ci = s_lazy_man[chosen].cache_index;
        s_tried[ci] = true;
        cancel_warm(ci);
        s_file_found = 1;
        const int r = load_one_dll(s_cache_idx[ci].path, nullptr);
        if (r <= 0) s_cache_idx[ci].load_failed = 1;
        int32_t st = 2;
        if (s_image_warm[ci].state.compare_exchange_strong(st, 0)) psx_module_close(s_image_warm[ci].module.exchange(nullptr));
        if (r > 0) return 1;
    }
    return 0;
}

void call_native(CPUState* ctx, int ci)
{
    OverlayCandidate& c = s_cand[ci];
    const uint32_t guest = c.addr | 0x80000000u;
    native_ring_push(guest, c.crc);
    const uint32_t prev_inprogress = s_native_inprogress;
    s_native_inprogress = guest;
    hot_count(guest);
    const int depth = s_active_depth;
    if (depth < 64) s_active_stack[depth] = ci;
    s_active_depth = depth + 1;
    ++s_native_dispatches;
    const psx_overlay_flush_fn prev_hook = g_overlay_flush_pending_cycles;
    if (prev_hook) prev_hook();
    overlay_set_flush_pending((c.owner >= 0 && c.owner < kOwnerCap) ? s_dll_flush[c.owner] : nullptr);
    const int32_t phase = g_exec_phase;
    g_exec_phase = 2;
    CPUState* const prev_ctx = s_native_ctx;
    s_native_ctx = ctx;
    c.fn(ctx);
    s_native_ctx = prev_ctx;
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_exec_phase = phase;
    overlay_set_flush_pending(prev_hook);
    overlay_post_dispatch_pump(ctx);
    // Back to the depth at entry: an escape below this call may have reset the stack already.
    s_active_depth = std::min(depth, s_active_depth);
    native_ring_returned();
    s_native_inprogress = prev_inprogress;
}

void reset_active_after_escape()
{
    s_active_depth = 0;
    s_native_inprogress = 0;
    s_native_ctx = nullptr;
}

// The continuation-lookup probe: what the lookup found for one address and what became of it.
struct CpsProbe {
    uint32_t pc = 0xFFFFFFFFu;  // never a physical address while unarmed
    uint64_t hits = 0;
    uint32_t found = 0;
    int32_t index = -2, nranges = -1, match = -1, outcome = -1;
    uint32_t live_in_range = 0;
};
CpsProbe s_cps_probe;

// Notes one continuation lookup of the probe address (rc: the range candidate or -1), with
// the outcome the dispatch is about to reach.
__attribute__((noinline, cold)) void cps_probe_note(uint32_t phys, int rc)
{
    CpsProbe& p = s_cps_probe;
    ++p.hits;
    p.index = rc;
    p.live_in_range = 0;
    const int n = s_cand_n.load(std::memory_order_acquire);
    for (int ci = 0; ci < n; ++ci)
        if (s_cand[ci].state != 2 && in_ranges(s_cand[ci].start, s_cand[ci].len, s_cand[ci].nranges, phys))
            ++p.live_in_range;
    if (rc < 0) {
        p.found = 0;
        p.nranges = -1;
        // A live candidate holds the address but failed its check: a CRC or delay-slot mismatch.
        p.match = p.live_in_range ? 0 : -1;
        p.outcome = p.live_in_range ? 1 : 0;
        return;
    }
    const OverlayCandidate& c = s_cand[rc];
    p.found = c.addr;
    p.nranges = c.nranges;
    p.match = 1;
    if (c.device_touch)
        p.outcome = 3;
    else if (s_diff_mode)
        p.outcome = 5;
    else if (!s_native_exec || overlay_native_blocked(c.addr) || (c.addr != phys && overlay_native_blocked(phys)))
        p.outcome = 4;
    else
        p.outcome = 2;
}

int run_candidate(CPUState* ctx, int ci, uint32_t address, bool range_entry)
{
    if (s_diff_mode) {
        const int g = shadow_gate(ctx, ci, address, range_entry);
        if (g != 0) return g > 0 ? 1 : 0;
    }
    if (!s_native_exec) {
        ++s_would_run;
        return 0;
    }
    if (overlay_native_blocked(s_cand[ci].addr) || (range_entry && overlay_native_blocked(address))) return 0;
    const uint32_t saved_pc = ctx->pc;
    ctx->pc = range_entry ? address : 0;
    call_native(ctx, ci);
    if (g_native_bad_entry) {
        g_native_bad_entry = 0;
        --s_native_dispatches;
        ++s_interp_dispatches;
        ctx->pc = saved_pc;
        return 0;
    }
    return 1;
}

}  // namespace overlay

extern "C" {

using namespace overlay;

int overlay_find_by_range(uint32_t phys)
{
    if (!s_active || phys > 0x1FFFFFu) return -1;
    RangeCacheEntry& rc = s_range_cache[(phys * 14769u) & 0x3FFFu];
    if (rc.gen == s_range_candidate_generation && rc.phys == phys && rc.cand >= 0 && range_candidate_matches(rc.cand, phys))
        return rc.cand;
    int best = -1;
    auto consider = [&](int ci) {
        if (!range_candidate_matches(ci, phys)) return;
        if (best < 0 || s_cand[ci].backend > s_cand[best].backend ||
            (s_cand[ci].backend == s_cand[best].backend && ci > best))
            best = ci;
    };
    if (s_range_index_overflow) {
        const int n = s_cand_n.load(std::memory_order_acquire);
        for (int ci = 0; ci < n; ++ci) consider(ci);
    } else {
        for (int ln = s_range_page_head[phys >> 12]; ln >= 0; ln = s_range_links[ln].next) consider(s_range_links[ln].index);
    }
    rc = {phys, s_range_candidate_generation, best};
    return best;
}

int overlay_loader_dispatch(CPUState* ctx, uint32_t address)
{
    if (!s_active) return 0;
    const uint32_t phys = address & kPhys;
    const bool region = in_overlay_region(phys);
    if (region && miss_current(phys)) {
        ++s_interp_dispatches;
        return 0;
    }
    for (int pass = 0; pass < 2; ++pass) {
        const int32_t head = cand_head(phys);
        int rc = -2;
        bool loaded = false;
        if (head < 0 && region) {
            if (g_psx_cps_mode) rc = overlay_find_by_range(phys);
            bool exact_lazy = false;
            for (int li = s_lazy_entry_head[addr_hash(phys | 0x80000000u)]; li >= 0 && !exact_lazy;
                 li = s_lazy_man[li].next_bucket)
                exact_lazy = (s_lazy_man[li].fn.entry & kPhys) == phys;
            if (pass == 0 && (!g_psx_cps_mode || rc < 0 || (exact_lazy && s_cand[rc].device_touch)))
                loaded = try_load_region(phys) != 0;
        }
        if (loaded) continue;
        for (int32_t ci = head; ci >= 0; ci = s_cand[ci].next) {
            if (!candidate_validate(ci)) continue;
            if (s_cand[ci].device_touch) return 0;
            return run_candidate(ctx, ci, address, false);
        }
        if (g_psx_cps_mode) {
            if (rc == -2) rc = overlay_find_by_range(phys);
            if (phys == s_cps_probe.pc) cps_probe_note(phys, rc);
            if (rc >= 0) {
                if (s_cand[rc].device_touch) return 0;
                return run_candidate(ctx, rc, address, s_cand[rc].addr != phys);
            }
        }
        if (pass == 0 && region && try_load_region(phys)) continue;
        break;
    }
    if (region) miss_slot(phys) = {phys, g_dirty_ram_code_gen, s_lazy_watched_code_gen, s_lazy_loader_gen};
    ++s_interp_dispatches;
    return 0;
}

void overlay_loader_cps_probe_set(uint32_t pc)
{
    s_cps_probe = CpsProbe{};
    s_cps_probe.pc = pc & kPhys;
}

void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, int32_t* found, int32_t* index, int32_t* nranges,
                                  int32_t* matched, int32_t* outcome, uint32_t* live_in_range)
{
    const CpsProbe& p = s_cps_probe;
    if (pc) *pc = p.pc == 0xFFFFFFFFu ? 0 : p.pc;
    if (count) *count = p.hits;
    if (found) *found = (int32_t)p.found;
    if (index) *index = p.index;
    if (nranges) *nranges = p.nranges;
    if (matched) *matched = p.match;
    if (outcome) *outcome = p.outcome;
    if (live_in_range) *live_in_range = p.live_in_range;
}

int overlay_native_blocked(uint32_t address)
{
    const uint32_t p = address & kPhys;
    for (int i = 0; i < s_native_block_n; ++i)
        if (s_native_block[i] == p) {
            ++s_native_block_hits;
            return 1;
        }
    return 0;
}

int overlay_loader_native_block_add(uint32_t address)
{
    const uint32_t p = address & kPhys;
    for (int i = 0; i < s_native_block_n; ++i)
        if (s_native_block[i] == p) return s_native_block_n;
    if (s_native_block_n >= 64) return -1;
    s_native_block[s_native_block_n++] = p;
    return s_native_block_n;
}

void overlay_loader_native_block_clear(void)
{
    s_native_block_n = 0;
    s_native_block_hits = 0;
}

int overlay_loader_native_block_list(uint32_t* out, int capacity)
{
    for (int i = 0; out && i < s_native_block_n && i < capacity; ++i) out[i] = s_native_block[i];
    return s_native_block_n;
}

uint64_t overlay_loader_native_block_hits(void) { return s_native_block_hits; }

int overlay_loader_is_candidate(uint32_t address)
{
    return overlay_loader_is_candidate_inline(address);
}

uint32_t overlay_loader_active_write_check(uint32_t physical, uint32_t size)
{
    const int depth = std::min(s_active_depth, 64);
    const uint32_t p = physical & kPhys;
    for (int i = 0; i < depth; ++i) {
        OverlayCandidate& c = s_cand[s_active_stack[i]];
        if (c.state == 2) continue;
        for (int j = 0; j < c.nranges; ++j) {
            if (p < c.start[j] + c.len[j] && c.start[j] < p + size) {
                if (c.state == 0 && s_valid_count) --s_valid_count;
                c.state = 2;
                ++s_selfmod_kills;
                s_selfmod_pc = g_debug_last_store_pc;
                s_selfmod_addr = p;
                s_selfmod_size = size;
                loader_log("blacklist self-mod entry 0x%08X (write 0x%08X)", c.addr | 0x80000000u, p | 0x80000000u);
                break;
            }
        }
    }
    return uint32_t(s_active_depth);
}

void overlay_loader_note_code_write(void)
{
    if (++s_lazy_watched_code_gen == 0) {
        std::memset(s_lazy_miss_cache, 0, sizeof s_lazy_miss_cache);
        s_lazy_watched_code_gen = 1;
    }
}

void overlay_loader_clear_lazy_miss(void)
{
    advance_loader_gen();
    s_nchecked = 0;
}

void overlay_loader_rearm_watch_after_reset(void)
{
    const int n = s_cand_n.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) {
        OverlayCandidate& c = s_cand[i];
        for (int j = 0; j < c.nranges; ++j) overlay_watch_set_range(c.start[j], c.len[j]);
        // Every page generation is 0 after the reset, so no range sums to this.
        c.val_gen = 0x80000000u;
    }
    overlay_loader_note_code_write();
}

void overlay_loader_resync_validation_after_restore(void)
{
    const int n = s_cand_n.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) s_cand[i].val_gen ^= 0x80000000u;
}

}
