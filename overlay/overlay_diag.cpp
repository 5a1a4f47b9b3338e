// Loader diagnostics: the last-message buffer, the native-call and function-pair rings, the
// counters and the JSON dumps over them. The loader never prints while the game runs.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cdrom/checksum.h"
#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"
#include "overlay/overlay.h"
#include "overlay/overlay_internal.h"

namespace overlay {

namespace {

char s_last_msg[256];

struct NativeRec {
    uint32_t addr, crc, frame;
    uint64_t seq;
    int32_t returned;
};
NativeRec s_nring[16384];
uint64_t s_nring_seq = 0;
int64_t s_nring_cur = -1;

struct FpRec {
    uint64_t seq, cycle;
    uint32_t addr, in_crc, out_crc;
    int32_t native;
    uint32_t in_regs[34], out_regs[34];
};
FpRec s_fp[65536];
uint64_t s_fp_seq = 0;

void regs34(const OverlayRegsSnap* s, uint32_t* out)
{
    std::memcpy(out, s->gpr, 32 * sizeof(uint32_t));
    out[32] = s->hi;
    out[33] = s->lo;
}

uint32_t regs_crc(const uint32_t* r34)
{
    return ~crc32_update(0xFFFFFFFFu, r34 + 1, 33 * sizeof(uint32_t));
}

// Appends to a JSON buffer while room is left; returns false once the margin is reached.
struct Out {
    char* buf;
    size_t size, len = 0;
    bool room(size_t margin) const { return len + margin < size; }
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!buf || len >= size) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + len, size - len, fmt, ap);
        va_end(ap);
        if (n > 0) len = std::min(size - 1, len + size_t(n));
    }
};

}  // namespace

void loader_log(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_last_msg, sizeof s_last_msg, fmt, ap);
    va_end(ap);
}

void native_ring_push(uint32_t address, uint32_t crc)
{
    const uint64_t seq = ++s_nring_seq;
    NativeRec& r = s_nring[seq % 16384];
    r = {address, crc, uint32_t(g_vblank_raise_count), seq, 0};
    s_nring_cur = int64_t(seq % 16384);
}

void native_ring_returned()
{
    if (s_nring_cur >= 0) s_nring[s_nring_cur].returned = 1;
}

}  // namespace overlay

extern "C" {

using namespace overlay;

const char* overlay_loader_last_msg(void) { return s_last_msg; }

void overlay_loader_get_counters(uint64_t* loads, uint64_t* invalidations, uint64_t* no_manifest, uint64_t* native,
                                 uint64_t* interp, uint64_t* stale, uint32_t* selfmod_pc, uint32_t* selfmod_addr,
                                 uint32_t* selfmod_size, uint64_t* loads_again, uint64_t* revalidations)
{
    if (loads) *loads = s_loads;
    if (invalidations) *invalidations = s_invalidations;
    if (no_manifest) *no_manifest = s_no_manifest;
    if (native) *native = s_native_dispatches;
    if (interp) *interp = s_interp_dispatches;
    if (stale) *stale = s_stale_refusals;
    if (selfmod_pc) *selfmod_pc = s_selfmod_pc;
    if (selfmod_addr) *selfmod_addr = s_selfmod_addr;
    if (selfmod_size) *selfmod_size = s_selfmod_size;
    if (loads_again) *loads_again = s_loads;
    if (revalidations) *revalidations = s_revalidations;
}

void overlay_loader_get_load_timing(uint64_t* total, uint64_t* maximum, uint64_t* last)
{
    if (total) *total = s_load_total_us;
    if (maximum) *maximum = s_load_max_us;
    if (last) *last = s_load_last_us;
}

void overlay_loader_get_reload_debug(uint64_t* valid, uint64_t* selfmod, int* candidates, uint64_t* loads,
                                     uint32_t* last_crc, uint64_t* rehash, uint64_t* rehash_miss, uint32_t* last_crc2)
{
    if (valid) *valid = s_valid_count;
    if (selfmod) *selfmod = s_selfmod_kills;
    if (candidates) *candidates = s_cand_n.load();
    if (loads) *loads = s_loads;
    if (last_crc) *last_crc = s_last_crc;
    if (rehash) *rehash = s_rehash;
    if (rehash_miss) *rehash_miss = s_rehash_miss;
    if (last_crc2) *last_crc2 = s_last_crc;
}

int overlay_loader_registered_count(void) { return int(s_valid_count); }
uint64_t overlay_loader_gen_fastpath(void) { return s_gen_fastpath; }
int overlay_loader_range_link_count(void) { return s_range_link_n; }
int overlay_loader_range_index_overflow(void) { return s_range_index_overflow; }
int overlay_loader_lazy_manifest_count(void) { return s_lazy_man_n.load(); }
int overlay_loader_lazy_manifest_overflow(void) { return s_lazy_man_overflow; }
uint64_t overlay_loader_candidate_overflow(void) { return s_cand_overflow; }
uint64_t overlay_loader_pair_aliases(void) { return s_pair_aliases; }

void overlay_loader_get_status(int* active, int* valid, int* examined, char* root, size_t root_size, char* game,
                               size_t game_size, uint32_t* regions, int capacity, int* region_count, uint32_t* last_crc,
                               int* file_found)
{
    if (active) *active = s_active;
    if (valid) *valid = int(s_valid_count);
    if (examined) *examined = s_nchecked;
    if (root && root_size) std::snprintf(root, root_size, "%s", s_cache_dir);
    if (game && game_size) std::snprintf(game, game_size, "%s", s_game_id);
    for (int i = 0; regions && i < s_nchecked && i < capacity; ++i) regions[i] = s_checked[i];
    if (region_count) *region_count = s_nchecked;
    if (last_crc) *last_crc = s_last_crc;
    if (file_found) *file_found = s_file_found;
}

void overlay_regs_snap(OverlayRegsSnap* snap, const CPUState* ctx)
{
    if (!snap || !ctx) return;
    std::memcpy(snap->gpr, ctx->gpr, sizeof snap->gpr);
    snap->hi = ctx->hi;
    snap->lo = ctx->lo;
    snap->pc = ctx->pc;
}

uint32_t overlay_regs_crc(const CPUState* ctx)
{
    OverlayRegsSnap s{};
    overlay_regs_snap(&s, ctx);
    uint32_t r[34];
    regs34(&s, r);
    return regs_crc(r);
}

uint32_t overlay_fp_log(uint32_t target, const OverlayRegsSnap* snap, const CPUState* ctx, int ran)
{
    if (!snap || !ctx) return 0;
    const uint64_t seq = s_fp_seq++;
    FpRec& r = s_fp[seq % 65536];
    r.seq = seq;
    r.cycle = psx_get_cycle_count();
    r.addr = target & kPhys;
    r.native = ran;
    regs34(snap, r.in_regs);
    OverlayRegsSnap out;
    overlay_regs_snap(&out, ctx);
    regs34(&out, r.out_regs);
    r.in_crc = regs_crc(r.in_regs);
    r.out_crc = regs_crc(r.out_regs);
    return r.out_crc;
}

int overlay_loader_write_fp_file(const char* path)
{
    FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) return -1;
    const uint64_t n = s_fp_seq < 65536 ? s_fp_seq : 65536;
    std::fputs("[", f);
    for (uint64_t i = 0; i < n; ++i) {
        const FpRec& r = s_fp[(s_fp_seq - n + i) % 65536];
        std::fprintf(f, "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\",\"native\":%d,\"in_regs\":[",
                     i ? ",\n" : "", static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle),
                     r.addr, r.in_crc, r.out_crc, r.native);
        for (int k = 0; k < 34; ++k) std::fprintf(f, "%s\"0x%08X\"", k ? "," : "", r.in_regs[k]);
        std::fputs("],\"out_regs\":[", f);
        for (int k = 0; k < 34; ++k) std::fprintf(f, "%s\"0x%08X\"", k ? "," : "", r.out_regs[k]);
        std::fputs("]}", f);
    }
    std::fputs("]\n", f);
    std::fclose(f);
    return int(n);
}

size_t overlay_loader_dump_native_ring(char* buf, size_t size)
{
    Out o{buf, size};
    o.add("{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
          s_native_exec, static_cast<unsigned long long>(s_nring_seq), static_cast<unsigned long long>(s_would_run),
          s_native_inprogress);
    for (uint64_t k = 0; k < 16384 && k < s_nring_seq && o.room(140); ++k) {
        const NativeRec& r = s_nring[(s_nring_seq - k) % 16384];
        o.add("%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}", k ? "," : "", r.addr,
              r.crc, r.frame, static_cast<unsigned long long>(r.seq), r.returned);
    }
    o.add("]}");
    return o.len;
}

size_t overlay_loader_dump_candidates(char* buf, size_t size)
{
    Out o{buf, size};
    o.add("[");
    const int n = s_cand_n.load();
    for (int i = 0; i < n && o.room(160); ++i) {
        const OverlayCandidate& c = s_cand[i];
        const uint32_t live = ranges_crc(c.start, c.len, c.nranges);
        o.add("%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,"
              "\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
              i ? "," : "", c.addr, c.state, c.nranges, c.crc, live, live == c.crc ? 1 : 0, c.val_gen,
              ranges_gen_sum(c.start, c.len, c.nranges), c.owner, c.diff_passes);
    }
    o.add("]");
    return o.len;
}

size_t overlay_loader_dump_candidates_at(uint32_t address, char* buf, size_t size)
{
    Out o{buf, size};
    o.add("[");
    const uint32_t phys = address & kPhys;
    const int n = s_cand_n.load();
    bool first = true;
    for (int i = 0; i < n && o.room(180); ++i) {
        const OverlayCandidate& c = s_cand[i];
        if (c.addr != phys) continue;
        const uint32_t live = ranges_crc(c.start, c.len, c.nranges);
        o.add("%s{\"index\":%d,\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
              "\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u,\"device_touch\":%d}",
              first ? "" : ",", i, c.addr, c.state, c.nranges, c.crc, live, live == c.crc ? 1 : 0, c.val_gen,
              ranges_gen_sum(c.start, c.len, c.nranges), c.owner, c.diff_passes, c.device_touch);
        first = false;
    }
    o.add("]");
    return o.len;
}

size_t overlay_loader_dump_lazy_at(uint32_t address, char* buf, size_t size)
{
    Out o{buf, size};
    const uint32_t phys = address & kPhys;
    o.add("{\"recovered_region\":\"0x%08X\",\"entries\":[", phys < kRamBytes ? lazy_region_base(phys) : 0u);
    bool first = true;
    for (int li = s_lazy_entry_head[addr_hash(phys | 0x80000000u)]; li >= 0 && o.room(320);
         li = s_lazy_man[li].next_bucket) {
        const LazyManifestEntry& r = s_lazy_man[li];
        const ManifestFunction& f = r.fn;
        if ((f.entry & kPhys) != phys) continue;
        const ShardCacheEntry& e = s_cache_idx[r.cache_index];
        uint32_t start[kMaxRanges];
        bool contains = (f.entry & kPhys) == phys;
        for (int j = 0; j < f.nranges; ++j) {
            start[j] = f.start[j] & kPhys;
            contains |= phys >= start[j] && phys - start[j] < f.len[j];
        }
        const uint32_t live = f.nranges > 0 ? ranges_crc(start, f.len, f.nranges) : 0;
        o.add("%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,\"indexed\":%d,\"loaded\":%d,"
              "\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
              first ? "" : ",", li, r.cache_index, e.region, file_name_of(e.path), e.manifest_funcs, e.manifest_indexed,
              path_is_loaded(e.path) ? 1 : 0, f.crc, live, live == f.crc ? 1 : 0, contains ? 1 : 0);
        first = false;
    }
    o.add("]}");
    return o.len;
}

}
