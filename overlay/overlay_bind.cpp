// Shard binding: loader start-up, the host callback table, binding one shard against its
// manifest into the candidate table, the registries of loaded shards and validated pairs, the
// candidate shortfall rule and the warm-up preloads.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <system_error>
#include <vector>

#include "cdrom/checksum.h"
#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/gte/gte.h"
#include "core/cpu/icache.h"
#include "core/cpu/interp_slice.h"
#include "core/bus/memory.h"
#include "core/cpu/muldiv.h"
#include "core/cpu/traps.h"
#include "gpu/pgxp.h"
#include "gpu/widescreen.h"
#include "overlay/overlay.h"
#include "overlay/overlay_internal.h"
#include "platform/env.h"
#include "platform/host_clock.h"
#include "platform/path_text.h"

namespace overlay {

// Shard loading meets in load_one_dll: it checks a shard against its manifest and exports, hands
// it the callback table and registers its functions one by one. cand_register fills the next free
// candidate, chains it under its entry address in a hash index and links it to the RAM pages it
// covers. Start-up fills the callback table first, then scans the cache and loads, and sets
// s_active last. A detached thread opens small shards early, with an atomic state per slot
// deciding who closes the module. Shards published later are opened by a prepare call and consumed
// by one commit or discard.
bool s_active = false;
OverlayHostCallbacks s_callbacks;
OverlayCandidate s_cand[kCandCap];
// Entries below this count are complete: cand_register fills an entry first and raises the count
// last.
std::atomic<int> s_cand_n{0};
uint64_t s_cand_overflow = 0;
void (*s_dll_flush[kOwnerCap])(void);
int s_ndlls = 0;
char s_loaded_paths[kLoadedCap][kPathCap];
int s_nloaded_paths = 0;
// Parallel to s_cache_idx. State 0 is unused, 1 queued, 2 opened, 3 cancelled and -1 failed to
// open. The warm-up thread and a cancelling caller settle their races by compare-exchange, so only
// one of them wins.
WarmSlot s_image_warm[kCacheCap];

extern "C" void overlay_image_warm_counts(int* loaded, int* pending)
{
    int l = 0, p = 0;
    for (WarmSlot& w : s_image_warm) {
        const int32_t st = w.state.load(std::memory_order_relaxed);
        l += st == 2;
        p += st == 1;
    }
    if (loaded) *loaded = l;
    if (pending) *pending = p;
}
// Starts at 1 and skips 0 when it wraps, so 0 never stands for a generation.
uint32_t s_range_candidate_generation = 1;
// One list per 4 KiB page, 512 pages for 2 MiB of RAM; values are indices into s_range_links, -1
// for none.
int32_t s_range_page_head[512];
int32_t s_range_page_tail[512];
Link s_range_links[kRangeLinkCap];
int s_range_link_n = 0;
// Set when the link pool runs out. From then on cand_register adds no links, so the page lists no
// longer name every candidate.
int s_range_index_overflow = 0;
uint64_t s_pair_aliases = 0, s_no_manifest = 0, s_valid_count = 0, s_loads = 0;
uint64_t s_load_total_us = 0, s_load_last_us = 0, s_load_max_us = 0;
int s_file_found = 0;

namespace {

// A negative head marks a free slot, whatever addr holds. Collisions go to the next slot, and as
// no single entry is removed here, a lookup may stop at the first free one.
struct IdxSlot {
    uint32_t addr;
    int32_t head;
};
IdxSlot s_idx[65536];

// The range lists and the entry index empty: every head "none".
void range_index_reset()
{
    std::fill(std::begin(s_range_page_head), std::end(s_range_page_head), -1);
    std::fill(std::begin(s_range_page_tail), std::end(s_range_page_tail), -1);
    s_range_link_n = 0;
    s_range_index_overflow = 0;
    for (IdxSlot& s : s_idx) s = {0, -1};
}
// Empty from program start, so a lookup before the loader's start (or without it) finds nothing.
const bool s_range_lists_empty = (range_index_reset(), true);

struct LoadedPair {
    uint64_t id;
    ManifestFunction* fns;
    int count;
    int backend;
    int provenance;
};
LoadedPair s_loaded_pairs[kPairCap];
int s_loaded_pair_n = 0;

std::atomic<int> g_overlay_image_warm_pending{0};
std::atomic<int> g_overlay_image_warm_loaded{0};
int s_capacity_warm_dropped = 0;
uint64_t s_warm_not_before_ns = 0;

struct WarmItem {
    int index;
    char path[kPathCap];
};

// The slot of an address, or of the first empty slot of its probe sequence (-1 when full).
int idx_slot(uint32_t phys, bool create)
{
    uint32_t h = addr_hash(phys);
    // The probe wraps from 65535 to 0, and the counter ends it after one full round if no slot is
    // free.
    for (int n = 0; n < 65536; ++n, h = (h + 1) & 0xFFFFu) {
        if (s_idx[h].addr == phys && s_idx[h].head >= 0) return int(h);
        if (s_idx[h].head < 0) return create ? int(h) : -1;
    }
    return -1;
}

// Looks at whole path components, ignoring case: one named gcc gives 2 at once, tcc gives 1 but
// the search goes on, so tcc/gcc/x is 2 and my-gcc/x is 0. The number is a rank for cand_register,
// higher first, and not the code that overlay_backend_name takes.
int backend_of_path(const char* path)
{
    int found = 0;
    const char* p = path;
    while (*p) {
        const char* q = p;
        while (*q && *q != '/' && *q != '\\') ++q;
        const size_t n = size_t(q - p);
        if (n == 3 && (std::tolower(p[0]) == 'g' && std::tolower(p[1]) == 'c' && std::tolower(p[2]) == 'c')) return 2;
        if (n == 3 && std::tolower(p[0]) == 't' && std::tolower(p[1]) == 'c' && std::tolower(p[2]) == 'c') found = 1;
        p = *q ? q + 1 : q;
    }
    return found;
}

// Order matters: equal functions in another order compare as different. Range starts are compared
// after masking with kPhys, entries in full.
bool same_functions(const ManifestFunction* a, const ManifestFunction* b, int n)
{
    for (int i = 0; i < n; ++i) {
        if (a[i].entry != b[i].entry || a[i].crc != b[i].crc || a[i].valid != b[i].valid || a[i].nranges != b[i].nranges)
            return false;
        for (int j = 0; j < a[i].nranges; ++j)
            if ((a[i].start[j] & kPhys) != (b[i].start[j] & kPhys) || a[i].len[j] != b[i].len[j]) return false;
    }
    return true;
}

int loaded_pair_find(int backend, int provenance, uint64_t id, const ManifestFunction* fns, int count)
{
    // Provenance -1 never matches and is never stored, so such a shard is not treated as a
    // duplicate.
    if (provenance == -1) return -1;
    for (int i = 0; i < s_loaded_pair_n; ++i) {
        const LoadedPair& p = s_loaded_pairs[i];
        // An equal id is not enough; the function lists must agree too, or a different shard would
        // be dropped as a duplicate.
        if (p.backend == backend && p.provenance == provenance && p.id == id && p.count == count &&
            same_functions(p.fns, fns, count))
            return i;
    }
    return -1;
}

void loaded_pair_commit(int backend, int provenance, uint64_t id, const ManifestFunction* fns, int count)
{
    if (provenance == -1 || count <= 0 || s_loaded_pair_n >= kPairCap) return;
    if (loaded_pair_find(backend, provenance, id, fns, count) >= 0) return;
    auto* copy = static_cast<ManifestFunction*>(std::malloc(size_t(count) * sizeof(ManifestFunction)));
    if (!copy) return;
    std::memcpy(copy, fns, size_t(count) * sizeof(ManifestFunction));
    s_loaded_pairs[s_loaded_pair_n++] = {id, copy, count, backend, provenance};
}

// Gives up a warm-up: a queued slot is cancelled, a preloaded module is released.
void drop_warm(int i)
{
    int32_t st = 1;
    // If the thread is already opening the file, its own exchange from 1 now fails and it closes
    // the module itself.
    if (s_image_warm[i].state.compare_exchange_strong(st, 3)) return;
    st = 2;
    if (s_image_warm[i].state.compare_exchange_strong(st, 0)) psx_module_close(s_image_warm[i].module.exchange(nullptr));
}

// Returns 1 when the shard must not be loaded. A need of 8 with 8 free slots passes; with 7 free
// the entry is suppressed and 8 is added to the overflow count, once, since later calls stop at
// the suppressed test.
int cache_entry_suppress_for_shortfall(int index, int need)
{
    if (need <= 0 || index < 0 || index >= s_cache_idx_count.load()) return 0;
    ShardCacheEntry& e = s_cache_idx[index];
    if (e.suppressed) return 1;
    const int room = kCandCap - s_cand_n.load();
    if (room >= need) return 0;
    // With some room left a smaller shard may still fit, so only this warm-up goes; with a full
    // table none can, and all go, once.
    if (s_cand_n.load() < kCandCap || s_capacity_warm_dropped) {
        drop_warm(index);
    } else {
        for (int i = 0; i < s_cache_idx_count.load(); ++i) drop_warm(i);
        s_capacity_warm_dropped = 1;
    }
    e.suppressed = 1;
    s_cand_overflow += uint64_t(need);
    loader_log("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); native "
               "coverage is falling back to the interpreter",
               kCandCap, e.path, need, room);
    return 1;
}

void overlay_image_warm_main(std::vector<WarmItem>* list)
{
    const uint64_t now = psx_platform_monotonic_ns();
    if (s_warm_not_before_ns > now) std::this_thread::sleep_for(std::chrono::nanoseconds(s_warm_not_before_ns - now));
    for (const WarmItem& w : *list) {
        WarmSlot& s = s_image_warm[w.index];
        if (s.state.load() == 1) {
            char why[160];
            PsxModule* m = psx_module_open(w.path, why, sizeof why);
            // The pointer goes in before the state turns 2, since whoever sees 2 takes the module
            // from the slot.
            s.module.store(m);
            int32_t st = 1;
            // Fails if the slot was cancelled while the file was being opened; nobody else will
            // close the module then.
            if (!s.state.compare_exchange_strong(st, m ? 2 : -1)) {
                psx_module_close(s.module.exchange(nullptr));
                s.state.store(0);
            } else if (m) {
                ++g_overlay_image_warm_loaded;
            }
        }
        --g_overlay_image_warm_pending;
    }
    delete list;
}

void start_warmup()
{
    // 5000 times 1000000 ns is 5 seconds from now; the thread sleeps until then.
    s_warm_not_before_ns = psx_platform_monotonic_ns() + 5000ull * 1000000ull;
    const char* env = psx_env_get("PSX_OVERLAY_IMAGE_WARM");
    if (env && (env[0] == '0' || env[0] == 'N' || env[0] == 'n')) return;
    auto* list = new std::vector<WarmItem>;
    const int n = s_cache_idx_count.load();
    for (int i = 0; i < n; ++i) {
        const ShardCacheEntry& e = s_cache_idx[i];
        if (e.region == 0x00010000u && !e.suppressed && !e.removed && e.manifest_funcs >= 1 && e.manifest_funcs <= 8) {
            WarmItem w{i, {}};
            std::memcpy(w.path, e.path, sizeof w.path);
            list->push_back(w);
        }
    }
    if (list->empty() || s_capacity_warm_dropped || s_cand_n.load() > kCandCap - 1) {
        delete list;
        return;
    }
    std::vector<WarmItem> queued;
    for (const WarmItem& w : *list) {
        int32_t st = 0;
        if (s_image_warm[w.index].state.compare_exchange_strong(st, 1)) {
            queued.push_back(w);
            ++g_overlay_image_warm_pending;
        }
    }
    // From here the list holds just the slots this call moved to 1, so the catch below can undo
    // exactly those.
    list->swap(queued);
    try {
        // A started thread owns the list; if the start throws, it is still ours to free.
        std::thread(overlay_image_warm_main, list).detach();
    } catch (...) {
        for (const WarmItem& w : *list) {
            s_image_warm[w.index].state.store(0);
            --g_overlay_image_warm_pending;
        }
        delete list;
    }
}

bool env_on(const char* name)
{
    const char* v = psx_env_get(name);
    // Only the first character counts: 0 and 01 are off, 1 and no are both on.
    return v && v[0] && v[0] != '0';
}

// Takes numbers separated by spaces, tabs or commas; base 0 reads 0x20 as hexadecimal, 32 as
// decimal and 040 as octal, all the same address.
void seed_native_block()
{
    const char* v = psx_env_get("PSX_NATIVE_BLOCK");
    if (!v || !v[0]) return;
    int added = 0;
    const char* p = v;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == ',') ++p;
        if (!*p) break;
        char* end = nullptr;
        const unsigned long x = std::strtoul(p, &end, 0);
        // No digits here: step over the whole word, since strtoul did not move and the loop would
        // never end.
        if (end == p) {
            while (*p && *p != ' ' && *p != '\t' && *p != ',') ++p;
            continue;
        }
        p = end;
        if (x && overlay_loader_native_block_add(uint32_t(x)) > 0) ++added;
    }
    loader_log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", added, added == 1 ? "y" : "ies", v);
}

// Slot 40: the aspect cone of the site, over the registers of the native call that reached it.
// The instruction word is read from RAM (the running shard's ranges match RAM), so the site
// entry with that expected word answers, as in the interpreter.
int32_t ws_aspect_cone_result_native(uint32_t site, int32_t vanilla)
{
    CPUState* const ctx = s_native_ctx;
    if (!ctx) return vanilla;
    uint32_t word = 0;
    // The mask drops the segment bits and aligns the address: with 2 MiB of RAM, 0x80012346 reads
    // the word at 0x012344.
    std::memcpy(&word, memory_get_ram_ptr() + (site & (kRamBytes - 4u)), 4);
    int32_t out = vanilla;
    return psx_ws_aspect_cone_site(ctx, site, word, vanilla, &out) ? out : vanilla;
}

// Shards are handed the address of this table, so it has to be filled before the first
// overlay_init call and stay in place. The memset leaves any slot not assigned here null.
void init_callbacks()
{
    OverlayHostCallbacks& c = s_callbacks;
    std::memset(&c, 0, sizeof c);
    c.dispatch_call = overlay_dispatch_call_probed;
    c.check_interrupts = overlay_ci_wrapper;
    c.check_interrupts_at = overlay_ci_at_wrapper;
    c.advance_cycles = psx_advance_cycles;
    c.gte_execute = gte_execute;
    c.syscall = psx_syscall;
    c.unknown_dispatch = psx_unknown_dispatch;
    c.log_call_entry = nullptr;
    c.restore_state_escape = psx_restore_state_escape;
    c.call_bail = &g_psx_call_bail;
    c.bail_first = &g_psx_bail_first;
    c.bail_resolved = &g_psx_bail_resolved;
    c.ws_backdrop_x = psx_ws_backdrop_x;
    c.ws_x_margin = psx_ws_x_margin;
    c.ws_sprite_tag = psx_ws_sprite_tag;
    c.ws_backdrop_value = psx_ws_backdrop_value;
    c.native_bad_entry = psx_native_bad_entry;
    c.load_word = psx_cyc_load_word_slow;
    c.load_half = psx_cyc_load_half_slow;
    c.load_byte = psx_cyc_load_byte;
    c.lwc2_read = psx_cyc_lwc2_read;
    c.icache_fetch = overlay_icache_fetch;
    c.muldiv_set = psx_muldiv_set;
    c.muldiv_stall = psx_muldiv_stall;
    c.mult_latency_s = psx_mult_latency_s;
    c.mult_latency_u = psx_mult_latency_u;
    c.gte_stall = psx_gte_stall;
    c.gte_read = psx_gte_read;
    c.slice_block = overlay_slice_block;
    c.gte_read_data = gte_read_data;
    c.gte_read_ctrl = gte_read_ctrl;
    c.gte_write_data = gte_write_data;
    c.gte_write_ctrl = gte_write_ctrl;
    c.rfe_mark_escape = psx_rfe_mark_escape;
    c.ws_player_x_bound = psx_ws_player_x_bound;
    c.gte_precision_store_word = gte_precision_store_word;
    c.ws_depth_bound = psx_ws_depth_bound;
    c.ws_plane_nx = psx_ws_plane_nx;
    c.ws_xclip_bound = psx_ws_xclip_bound;
    c.ws_cull_keep_result = psx_ws_cull_keep_result;
    c.ws_aspect_cone_result = ws_aspect_cone_result_native;
    c.ws_angle_widen = psx_ws_angle_widen;
    c.game_text_native_ok = psx_game_text_native_ok;
    c.pgxp_hooks = pgxp_hooks_table;
}

}  // namespace

// Returns the first candidate of a chain that runs from the highest backend number to the lowest;
// -1 if the address has none.
int32_t cand_head(uint32_t phys)
{
    const int s = idx_slot(phys, false);
    return s < 0 ? -1 : s_idx[s].head;
}

// Also true for a shard dropped as a duplicate, as load_one_dll records that path too.
bool path_is_loaded(const char* path)
{
    for (int i = 0; i < s_nloaded_paths; ++i)
        if (same_path(s_loaded_paths[i], path)) return true;
    return false;
}

// One CRC runs on through all ranges in order, so 4 bytes at 0x100 followed by 4 at 0x104 give the
// same value as 8 at 0x100.
uint32_t ranges_crc(const uint32_t* start, const uint32_t* len, int n)
{
    const uint8_t* ram = memory_get_ram_ptr();
    uint32_t c = 0xFFFFFFFFu;
    for (int i = 0; i < n; ++i) {
        const uint32_t s = start[i] & kPhys;
        // Comparing the length with the room left avoids an overflowing sum: with 2 MiB, start
        // 0x1FFFFC and length 8 leave room for 4, so it is refused.
        if (s >= kRamBytes || len[i] > kRamBytes - s) return ~c ^ 0x5A5A5A5Au; // cannot match any manifest CRC sensibly
        c = crc32_update(c, ram + s, len[i]);
    }
    return ~c;
}

uint32_t ranges_gen_sum(const uint32_t* start, const uint32_t* len, int n)
{
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i) sum += overlay_watch_pagegen_sum(start[i] & kPhys, len[i]);
    return sum;
}

// Stops a warm-up that is still queued; unlike drop_warm it leaves an opened module in its slot.
void cancel_warm(int ci)
{
    int32_t st = 1;
    s_image_warm[ci].state.compare_exchange_strong(st, 3);
}

// Builds entry n beyond the published count, so an early return leaves that count unchanged.
// Expects one caller at a time: the count is read here and stored later without a compare.
int cand_register(uint32_t phys, void (*fn)(CPUState*), const ManifestFunction& mf, int owner, int backend)
{
    const int n = s_cand_n.load(std::memory_order_relaxed);
    if (n >= kCandCap) {
        ++s_cand_overflow;
        return 0;
    }
    if (!manifest_function_strict_ok(mf)) return 0;
    OverlayCandidate& c = s_cand[n];
    std::memset(&c, 0, sizeof c);
    c.addr = phys;
    c.fn = fn;
    c.nranges = mf.nranges;
    for (int j = 0; j < mf.nranges; ++j) {
        c.start[j] = mf.start[j] & kPhys;
        c.len[j] = mf.len[j];
        overlay_watch_set_range(c.start[j], c.len[j]);
    }
    c.crc = mf.crc;
    c.owner = owner;
    c.backend = uint8_t(backend);
    c.next = -1;
    // Taken before RAM is hashed, so the sum is never newer than the bytes behind the state below.
    c.val_gen = ranges_gen_sum(c.start, c.len, c.nranges);
    const uint32_t live = ranges_crc(c.start, c.len, c.nranges);
    s_last_crc = live;
    // A mismatch does not refuse the candidate; it is registered with state 1 and left out of
    // s_valid_count.
    c.state = (live == c.crc && ranges_delay_slots_hashed(c.start, c.len, c.nranges)) ? 0 : 1;
    const int slot = idx_slot(phys, true);
    if (slot < 0) return 0;
    IdxSlot& s = s_idx[slot];
    // Keeps the chain sorted by falling backend, newest first among equals: adding a 1 to 2, 2, 1
    // gives 2, 2, new 1, old 1, while a new 2 becomes the head.
    if (s.head >= 0 && backend < s_cand[s.head].backend) {
        int prev = s.head;
        while (s_cand[prev].next >= 0 && s_cand[s_cand[prev].next].backend > backend) prev = s_cand[prev].next;
        c.next = s_cand[prev].next;
        s_cand[prev].next = n;
    } else {
        c.next = s.head;
        s.head = n;
        s.addr = phys;
    }
    if (phys < kRamBytes && (phys & 3u) == 0) set_exact_bit(phys);
    bool linked[512] = {};
    for (int j = 0; j < c.nranges && !s_range_index_overflow; ++j) {
        if (c.start[j] >= kRamBytes) continue;
        // The last byte decides the last page: start 0x1FF0 with length 0x20 ends at 0x200F, so
        // pages 1 and 2 are linked.
        const uint32_t last = std::min<uint32_t>((c.start[j] + c.len[j] - 1) >> 12, 511u);
        for (uint32_t pg = c.start[j] >> 12; pg <= last; ++pg) {
            if (linked[pg]) continue;
            if (s_range_link_n >= kRangeLinkCap) {
                s_range_index_overflow = 1;
                break;
            }
            linked[pg] = true;
            const int ln = s_range_link_n++;
            s_range_links[ln] = {n, -1};
            if (s_range_page_tail[pg] >= 0) s_range_links[s_range_page_tail[pg]].next = ln;
            else s_range_page_head[pg] = ln;
            s_range_page_tail[pg] = ln;
        }
    }
    // Release order makes the finished entry visible to a reader that loads the new count with
    // acquire.
    s_cand_n.store(n + 1, std::memory_order_release);
    if (++s_range_candidate_generation == 0) s_range_candidate_generation = 1;
    if (c.state == 0) ++s_valid_count;
    return 1;
}

// Returns the number of registered functions, -1 for a duplicate of a loaded pair and 0 for a
// refusal. A module passed as pre belongs to this function from the call on: it is kept when its
// functions are registered and closed otherwise.
int load_one_dll(const char* path, PsxModule* pre)
{
    auto refuse = [&](PsxModule* m) {
        psx_module_close(m);
        return 0;
    };
    // Checked first, because the path is stored at the end without another test.
    if (s_nloaded_paths >= kLoadedCap) {
        loader_log("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.",
                   kLoadedCap, path);
        return refuse(pre);
    }
    if (!psx_overlay_cache_name_parse(file_name_of(path), nullptr, nullptr)) {
        loader_log("not a shard file name: %s -- left to interpreter", path);
        return refuse(pre);
    }
    int backend = backend_of_path(path);
    const int ci = find_cache_entry(path);
    if (ci >= 0) backend = s_cache_idx[ci].backend;
    const uint64_t t0 = psx_platform_monotonic_ns();
    char mpath[kPathCap] = "";
    int count = 0, pair_present = 0, provenance = 0;
    uint64_t pair_id = 0;
    ManifestFunction* fns = sibling_path(path, ".ranges", mpath, sizeof mpath)
                                ? parse_manifest(mpath, &count, &pair_id, &pair_present, &provenance)
                                : nullptr;
    if (!fns || count == 0) {
        loader_log("no/empty manifest %s — shared library left to interpreter", mpath);
        std::free(fns);
        return refuse(pre);
    }
    // A duplicate needs no candidate slots, so the shortfall rule below is skipped for it.
    const int equal_pair = pair_present ? loaded_pair_find(backend, provenance, pair_id, fns, count) : -1;
    if (ci >= 0 && equal_pair < 0) {
        int need = count;
        if (s_cand_n.load() >= kCandCap) {
            if (s_cache_idx[ci].suppressed) {
                std::free(fns);
                return refuse(pre);
            }
            // With no slots left any need of 1 or more is refused, so this figure only feeds the
            // overflow count and the log.
            need = s_cache_idx[ci].lazy_funcs > 0 ? s_cache_idx[ci].lazy_funcs : std::max(1, s_cache_idx[ci].manifest_funcs);
        }
        if (cache_entry_suppress_for_shortfall(ci, need)) {
            std::free(fns);
            return refuse(pre);
        }
    }
    int result = 0;
    PsxModule* m = pre;
    char why[200];
    do {
        if (!m && !(m = psx_module_open(path, why, sizeof why))) {
            loader_log("refusing shard %s: it %s", path, why);
            break;
        }
        // The ABI is asked first; the other exports are called only after it matches. A library
        // without this export answers 0.
        auto abi = reinterpret_cast<int (*)(void)>(psx_module_symbol(m, "overlay_abi"));
        const int answer = abi ? abi() : 0;
        if (answer != OVERLAY_SHARD_ABI) {
            loader_log("ABI/flavor mismatch in %s: shard=0x%X runtime=0x%X — rejecting without pathname deletion", path,
                       unsigned(answer), unsigned(OVERLAY_SHARD_ABI));
            break;
        }
        auto pair_fn = reinterpret_cast<uint64_t (*)(void)>(psx_module_symbol(m, "overlay_pair_id"));
        // Manifest and library must both carry a pair id or both lack it, and the ids must agree,
        // so a mixed pair fails here.
        if (bool(pair_fn) != bool(pair_present) || (pair_fn && pair_fn() != pair_id)) {
            loader_log("shared library/manifest pair mismatch in %s -- rejecting without deleting (publication may be in "
                       "progress)",
                       path);
            break;
        }
        auto init = reinterpret_cast<void (*)(const OverlayHostCallbacks*)>(psx_module_symbol(m, "overlay_init"));
        if (!init) {
            loader_log("no overlay_init in %s", path);
            break;
        }
        bool missing = false;
        // Every manifest function is looked up before anything is registered, so a missing one
        // rejects the shard while no candidate points into it.
        for (int i = 0; i < count && !missing; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "func_%08X", fns[i].entry);
            if (!psx_module_symbol(m, name)) {
                loader_log("manifest/export mismatch in %s: missing %s -- rejecting whole shared library", path, name);
                missing = true;
            }
        }
        if (missing) break;
        auto flush = reinterpret_cast<void (*)(void)>(psx_module_symbol(m, "overlay_flush_cycles"));
        if (!flush) {
            loader_log("no ABI-v11 cycle flush export in %s", path);
            break;
        }
        // Asked again now that the library has passed its checks; only then does it count as a
        // duplicate and get closed, with no owner slot used.
        if (pair_present && loaded_pair_find(backend, provenance, pair_id, fns, count) >= 0) {
            ++s_pair_aliases;
            loader_log("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
            psx_module_close(m);
            m = nullptr;
            result = -1;
            break;
        }
        if (s_ndlls >= kOwnerCap) {
            loader_log("overlay shared-library owner table full for %s", path);
            break;
        }
        if (kCandCap - s_cand_n.load() < count) {
            s_cand_overflow += uint64_t(count);
            loader_log("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native "
                       "coverage is falling back to the interpreter",
                       kCandCap, path, count);
            break;
        }
        const int nexports = psx_module_export_count(m);
        if (nexports < 0) {
            loader_log("no export dir in %s", path);
            break;
        }
        // Runs before the first cand_register, so no candidate leads into a shard without its
        // callbacks.
        init(&s_callbacks);
        // Provisional: s_ndlls rises only on success, so after a failure the next shard reuses
        // this number.
        const int owner = s_ndlls;
        s_dll_flush[owner] = flush;
        const uint64_t overflow_before = s_cand_overflow;
        int registered = 0, matched = 0;
        for (int i = 0; i < nexports; ++i) {
            const char* name = psx_module_export_name(m, i);
            uint32_t v = 0;
            // Accepts func_ plus 8 hex digits, 5 + 8 = 13 characters; func_80010000 gives
            // 0x80010000.
            if (std::strncmp(name, "func_", 5) != 0 || std::strlen(name) != 13 || !parse_hex8(name + 5, &v) || v == 0)
                continue;
            const ManifestFunction* mf = nullptr;
            for (int k = 0; k < count && !mf; ++k)
                if (fns[k].entry == v) mf = &fns[k];
            if (!mf) {
                ++s_no_manifest;
                continue;
            }
            ++matched;
            registered += cand_register(v & kPhys, reinterpret_cast<void (*)(CPUState*)>(psx_module_symbol(m, name)),
                                        *mf, owner, backend);
        }
        // A partly registered shard is not recorded, or a later complete copy would be dropped as
        // its duplicate.
        if (pair_present && registered == count && matched == count)
            loaded_pair_commit(backend, provenance, pair_id, fns, count);
        const uint64_t dropped = s_cand_overflow - overflow_before;
        if (dropped == 0)
            loader_log("loaded %s -> %d candidates (%llu no-manifest)", path, registered,
                       static_cast<unsigned long long>(s_no_manifest));
        else
            loader_log("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is "
                       "falling back to the interpreter. Raise CAND_CAP.",
                       kCandCap, path, registered, static_cast<unsigned long long>(dropped));
        if (registered == 0) {
            s_dll_flush[owner] = nullptr;
            break;
        }
        result = registered;
        m = nullptr; // kept for the life of the process
    } while (false);
    if (m) psx_module_close(m);
    const uint64_t us = (psx_platform_monotonic_ns() - t0) / 1000u;
    s_load_last_us = us;
    s_load_total_us += us;
    s_load_max_us = std::max(s_load_max_us, us);
    std::free(fns);
    if (result == 0) return 0;
    advance_loader_gen();
    std::snprintf(s_loaded_paths[s_nloaded_paths++], kPathCap, "%s", path);
    if (result > 0) {
        ++s_ndlls;
        ++s_loads;
    }
    return result;
}

}  // namespace overlay

extern "C" {

using namespace overlay;

void overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash)
{
    const char* perf = psx_env_get("PSX_RUNTIME_PERF_DIAG");
    s_hot_counting = perf && perf[0] && perf[0] != '0';
    range_index_reset();
    if (++s_range_candidate_generation == 0) s_range_candidate_generation = 1;
    std::snprintf(s_cache_dir, sizeof s_cache_dir, "%s", cache_root ? cache_root : "");
    std::snprintf(s_game_id, sizeof s_game_id, "%s", game_id ? game_id : "");
    ds_init(cache_root, game_id);
    s_config_hash = config_hash;
    // Has to precede every shard load, and the scan has to precede the warm-up, which reads the
    // entries it found.
    init_callbacks();
    scan_cache_dir();
    load_bios_resident_shards();
    start_warmup();
    seed_native_block();
    if (env_on("PSX_OVERLAY_NATIVE_OFF")) {
        s_native_exec = 0;
        loader_log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    read_irq_switches_from_env();
    if (env_on("PSX_OVERLAY_DIFF")) {
        s_diff_mode = 1;
        loader_log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if (const char* a = psx_env_get("PSX_OVERLAY_DIFF_ADDR"); a && a[0]) {
        s_diff_addr = uint32_t(std::strtoul(a, nullptr, 0));
        loader_log("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", s_diff_addr);
    }
    // Last, since published shards are refused until this is true.
    s_active = true;
}

}

// ---- publication: shards the compile job publishes while the game runs ----
namespace overlay {
namespace {

// An opened library not yet registered. Pass it to commit or discard once; both free the record.
struct PreparedShard {
    PsxModule* module;
    char path[kPathCap];
};

char s_canonical_root[kPathCap];

bool canonical(const char* path, char* out, size_t cap)
{
    // canonical() resolves links and dot parts and fails for a path that does not exist.
    std::error_code ec;
    const std::string c = psx_path_text(std::filesystem::canonical(psx_path(path), ec));
    if (ec || c.empty() || c.size() >= cap) return false;
    std::memcpy(out, c.c_str(), c.size() + 1);
    return true;
}

// The final path lies below the canonical cache root and names a shard file.
bool published_path_valid(const char* canonical_path)
{
    if (!s_active) return false;
    if (!s_canonical_root[0] && !canonical(s_cache_dir, s_canonical_root, sizeof s_canonical_root)) {
        loader_log("publication rejected: cache root %s does not canonicalize", s_cache_dir);
        return false;
    }
    size_t n = std::strlen(s_canonical_root);
    while (n > 1 && s_canonical_root[n - 1] == '/') --n;
    char root[kPathCap];
    std::snprintf(root, sizeof root, "%.*s", int(n), s_canonical_root);
    char head[kPathCap];
    std::snprintf(head, sizeof head, "%.*s", int(n), canonical_path);
    // The separator test matters: with root /c/cache, n is 8, and /c/cache2/x has the same first 8
    // characters but a 2 at position 8, so it is refused.
    if (std::strlen(canonical_path) <= n || !same_path(head, root) || canonical_path[n] != '/') return false;
    return psx_overlay_cache_name_parse(file_name_of(canonical_path), nullptr, nullptr) != 0;
}

}  // namespace
}  // namespace overlay

extern "C" {

void* overlay_loader_prepare_published(const char* path)
{
    char canon[kPathCap];
    // The path is tested before the library is opened, since opening one can already run its
    // start-up code.
    if (!path || !canonical(path, canon, sizeof canon) || !published_path_valid(canon)) return nullptr;
    auto* p = new PreparedShard{};
    std::memcpy(p->path, canon, sizeof canon);
    char why[200];
    p->module = psx_module_open(canon, why, sizeof why);
    if (!p->module) {
        delete p;
        return nullptr;
    }
    return p;
}

int overlay_loader_commit_published(void* record)
{
    auto* p = static_cast<PreparedShard*>(record);
    if (!p) return 0;
    int r = 0;
    // Checked again because a freeze or another load may have come since the prepare call.
    // load_one_dll takes over the module, so only the refused case closes it here.
    if (s_load_freeze || !published_path_valid(p->path) || path_is_loaded(p->path)) psx_module_close(p->module);
    else r = load_one_dll(p->path, p->module);
    delete p;
    return r > 0 ? r : 0;
}

void overlay_loader_discard_prepared(void* record)
{
    auto* p = static_cast<PreparedShard*>(record);
    if (!p) return;
    psx_module_close(p->module);
    delete p;
}

}
