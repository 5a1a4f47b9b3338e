// The overlay loader's shared state: the shard cache index and lazy manifest index (cache scan),
// the candidate table and owner tables (binding), and the switches and counters that dispatch,
// the native-call wrappers, the shadow diff and the diagnostics share. Main thread unless said.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "core/psx_abi.h"
#include "platform/modules.h"

namespace overlay {

constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr uint32_t kRamBytes = 0x200000u;
constexpr int kCacheCap = 4096;
constexpr int kLazyCap = 65536;
constexpr int kLazyLinkCap = 524288;
constexpr int kCandCap = 32768;
constexpr int kRangeLinkCap = 262144;
constexpr int kOwnerCap = 4096;
constexpr int kLoadedCap = 4096;
constexpr int kPairCap = 4096;
constexpr int kPathCap = 768;
constexpr int kMaxRanges = 16;
constexpr int kCodegenVersion = 10;
constexpr uint32_t kCodegenTag = 0xe4839529u;
constexpr unsigned kFlavour = 0;

struct ManifestFunction {
    uint32_t entry;
    uint32_t crc;
    uint32_t valid;
    uint32_t start[kMaxRanges];
    uint32_t len[kMaxRanges];
    int32_t nranges;
};

struct ShardCacheEntry {
    uint32_t region;
    uint32_t image_crc;
    uint64_t mtime;
    int32_t manifest_funcs;
    int32_t lazy_funcs;
    uint8_t backend; // 2 gcc, 1 tcc
    uint8_t manifest_indexed;
    uint8_t load_failed;
    int32_t bios_resident;
    int32_t suppressed;
    uint8_t removed; // refused by the interface sweep: kept in place so no index moves
    char path[kPathCap];
};

struct LazyManifestEntry {
    int32_t cache_index;
    ManifestFunction fn;
    uint32_t gen_sum;
    uint8_t match; // 255 unknown, 0 matches RAM, 1 does not
    int32_t next_bucket;
    int32_t next_bundle;
};

struct OverlayCandidate {
    uint32_t addr; // physical
    void (*fn)(CPUState*);
    uint32_t start[kMaxRanges];
    uint32_t len[kMaxRanges];
    int32_t nranges;
    uint32_t crc;
    uint32_t val_gen;
    int32_t state; // 0 valid, 1 mismatch, 2 dead
    int32_t owner;
    uint8_t backend; // 2 gcc, 1 tcc, 0 neither
    int32_t next;
    uint32_t diff_passes;
    int32_t device_touch;
};

struct Link {
    int32_t index;
    int32_t next;
};

struct WarmSlot {
    std::atomic<int32_t> state; // 0 idle, 1 queued, 2 loaded, -1 failed, 3 cancelled
    std::atomic<PsxModule*> module;
};

// ---- cache scan (overlay_cache_scan.cpp) ----
extern char s_cache_dir[512];
extern char s_game_id[64];
extern uint32_t s_config_hash;
extern ShardCacheEntry s_cache_idx[kCacheCap];
extern std::atomic<int> s_cache_idx_count;
extern LazyManifestEntry s_lazy_man[kLazyCap];
extern std::atomic<int> s_lazy_man_n;
extern int s_lazy_man_overflow;
extern int32_t s_lazy_entry_head[65536];
extern int32_t s_lazy_bundle_head[kCacheCap];
extern int32_t s_lazy_page_head[512];
extern Link s_lazy_range_links[kLazyLinkCap];
extern uint8_t s_exact_entry_bitmap[65536];

inline uint32_t addr_hash(uint32_t a) { return (a * 31153u) & 0xFFFFu; }
inline bool exact_bit(uint32_t phys) { return (s_exact_entry_bitmap[phys >> 5] >> ((phys >> 2) & 7u)) & 1u; }
inline void set_exact_bit(uint32_t phys) { s_exact_entry_bitmap[phys >> 5] |= uint8_t(1u << ((phys >> 2) & 7u)); }

// Directory of one toolchain: "<root>/<game>/<gcc|tcc>/linux-x64/cg10_e4839529_gcHHHHHHHH_f0".
void toolchain_dir(const char* toolchain, char* out, size_t cap);
// Path with the platform suffix replaced by ext; false when it does not end in the suffix.
bool sibling_path(const char* path, const char* ext, char* out, size_t cap);
// Case-insensitive, slash and backslash equal.
bool same_path(const char* a, const char* b);
const char* file_name_of(const char* path);
int scan_cache_dir();
int cache_path_is_bios_resident(const char* path);
int find_cache_entry(const char* path);
ManifestFunction* parse_manifest(const char* path, int* count, uint64_t* pair_id, int* pair_present, int* provenance);
// The strict entry and range rules every registered or lazily matched function meets.
bool manifest_function_strict_ok(const ManifestFunction& f);
void load_bios_resident_shards();

// ---- binding (overlay_bind.cpp) ----
extern bool s_active;
extern OverlayHostCallbacks s_callbacks;
extern OverlayCandidate s_cand[kCandCap];
extern std::atomic<int> s_cand_n;
extern uint64_t s_cand_overflow;
extern void (*s_dll_flush[kOwnerCap])(void);
extern int s_ndlls;
extern char s_loaded_paths[kLoadedCap][kPathCap];
extern int s_nloaded_paths;
extern WarmSlot s_image_warm[kCacheCap];
extern uint32_t s_range_candidate_generation;
extern int32_t s_range_page_head[512];
extern Link s_range_links[kRangeLinkCap];
extern int s_range_link_n;
extern int s_range_index_overflow;
extern uint64_t s_pair_aliases, s_no_manifest, s_valid_count, s_loads;
extern uint64_t s_load_total_us, s_load_last_us, s_load_max_us;
extern int s_file_found;
int load_one_dll(const char* path, PsxModule* preloaded);
int cand_register(uint32_t phys, void (*fn)(CPUState*), const ManifestFunction& mf, int owner, int backend);
int32_t cand_head(uint32_t phys);
bool path_is_loaded(const char* path);
// CRC-32 of the range bytes in range order as one stream (RAM read through its pointer).
uint32_t ranges_crc(const uint32_t* start, const uint32_t* len, int n);
uint32_t ranges_gen_sum(const uint32_t* start, const uint32_t* len, int n);
void cancel_warm(int cache_index);

// ---- dispatch (overlay_dispatch.cpp) ----
extern uint32_t s_lazy_loader_gen;
extern int s_nchecked;
extern uint32_t s_checked[256];
extern uint32_t s_native_inprogress;
// The context of the running native call (null outside one): the widescreen hooks of the
// callback table that take no context read the registers of the guest code that called them.
extern CPUState* s_native_ctx;
extern int s_active_depth;
extern uint32_t s_last_crc;
extern uint64_t s_native_dispatches, s_interp_dispatches, s_gen_fastpath, s_rehash, s_rehash_miss, s_revalidations,
    s_invalidations, s_stale_refusals, s_would_run, s_selfmod_kills;
extern uint32_t s_selfmod_pc, s_selfmod_addr, s_selfmod_size;
void advance_loader_gen();
// The region base the lazy loader searches from for a physical address.
uint32_t lazy_region_base(uint32_t phys);
bool candidate_validate(int ci);
bool ranges_delay_slots_hashed(const uint32_t* start, const uint32_t* len, int n);
int try_load_region(uint32_t phys);
bool in_overlay_region(uint32_t phys);
// Runs a chosen candidate natively (or hands it to the shadow diff): 1 when native code ran.
int run_candidate(CPUState* ctx, int ci, uint32_t address, bool range_entry);
// Steps 3-7 of running a candidate without the gates: used by the shadow replay too.
void call_native(CPUState* ctx, int ci);
// The escape fix-ups end every running native call: the active stack and in-progress address reset.
void reset_active_after_escape();

// ---- native calls and switches (overlay_native.cpp) ----
extern int s_native_exec;
extern int s_load_freeze;
extern int32_t g_native_bad_entry;
extern int s_hot_counting;
void read_irq_switches_from_env();
// The dispatch-return interrupt pump (PSX_OVERLAY_IRQ_POST_PUMP).
void overlay_post_dispatch_pump(CPUState* ctx);
void hot_count(uint32_t address);

// ---- shadow diff (overlay_shadow.cpp) ----
extern int s_diff_mode;
extern uint32_t s_diff_addr;
extern uint8_t s_in_shadow;
// 1 when the shadow diff took the call (the interpreter's result stands), 0 to run natively,
// -1 to interpret instead.
int shadow_gate(CPUState* ctx, int ci, uint32_t address, bool range_entry);

// ---- diagnostics (overlay_diag.cpp) ----
void loader_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void native_ring_push(uint32_t address, uint32_t crc);
void native_ring_returned();

// ---- compile job (overlay_compile_job.cpp) ----
// Host milliseconds of automatic capture and the compile job (a test clock when one is set).
uint64_t overlay_now_ms();

// ---- capture store (overlay_capture.cpp) ----
// One unit of work of a capture writer: whole RAM and both word bitmaps, and the pages to write.
struct CaptureSnapshot {
    uint8_t ram[kRamBytes];
    uint32_t dispatch_pcs[16384];
    uint32_t executed_pcs[16384];
    uint32_t pages[16];
    uint32_t page_words;
    uint64_t result;      // signature of the written capture, 0 until written or after a failure
    uint64_t sequence;
    uint64_t retry_frame; // automatic capture: no retry before this frame
    uint32_t retries;     // automatic capture: failed write attempts
};
void capture_executed_pages(uint32_t* pages, uint32_t page_words, const uint32_t* exec, uint32_t lo, uint32_t hi,
                            int widen);
// Snapshot of [lo, hi) with widening, numbered with the next sequence; null when memory runs out.
CaptureSnapshot* capture_snapshot_create(uint32_t lo, uint32_t hi);
void capture_snapshot_free(CaptureSnapshot* s);
void write_json_window(std::FILE* f, uint32_t first_page, uint32_t end_page, bool& first_object, const uint32_t* pages,
                       const uint32_t* dispatch, const uint32_t* exec, const uint8_t* ram);
// Writes, hashes and commits one capture: its signature, or 0 when it failed.
uint64_t write_and_commit_snapshot(uint32_t page_words, const uint32_t* pages, const uint32_t* dispatch,
                                   const uint32_t* exec, const uint8_t* ram, const char* reason, uint64_t sequence);
bool preserve_writer_start();
// Hands a snapshot to the preserve writer (bounded queue); false when it was not taken.
bool preserve_enqueue(CaptureSnapshot* s);
// Stops the preserve writer after it has written (or given up) everything queued, and joins it.
void preserve_writer_drain();
// Capture became active (first CD-ROM DMA after the game started) and has not stopped.
bool capture_is_active();

}  // namespace overlay
