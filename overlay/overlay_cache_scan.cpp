// Shard cache layout and scan: the toolchain directories, shard file names, the ".ranges"
// manifest, the ".resident" and interface markers, and the scan into the cache index, the lazy
// manifest index and the exact-entry bitmap.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/exec/code_guard.h"
#include "overlay/overlay.h"
#include "overlay/overlay_internal.h"
#include "platform/env.h"
#include "platform/path_text.h"

namespace overlay {

char s_cache_dir[512];
char s_game_id[64];
uint32_t s_config_hash = 0;
// The scan appends to this table: a slot is filled first and then made visible by the release
// store to s_cache_idx_count, so a reader must load that count with acquire before it touches the
// slots. Unwanted entries are flagged as removed and keep their slot, because the lazy records
// refer to entries by index.
ShardCacheEntry s_cache_idx[kCacheCap];
std::atomic<int> s_cache_idx_count{0};
LazyManifestEntry s_lazy_man[kLazyCap];
std::atomic<int> s_lazy_man_n{0};
int s_lazy_man_overflow = 0;
// Bucket heads indexed by addr_hash of a function's entry address, holding indexes into
// s_lazy_man, with -1 for an empty bucket. New records go in at the head, so the matching tail
// stays on the record that was inserted first.
int32_t s_lazy_entry_head[65536];
int32_t s_lazy_entry_tail[65536];
int32_t s_lazy_bundle_head[kCacheCap];
// One list per 4 KiB page, 512 pages for 2 MiB of RAM. Unlike the entry buckets these lists grow
// at the tail, so walking one gives the records in the order they were indexed.
int32_t s_lazy_page_head[512];
int32_t s_lazy_page_tail[512];
// Pool of list nodes for the page lists. A record needs one node per page it touches, so nodes
// cannot live inside the record itself; they are handed out in sequence and given back all at once
// by lazy_indexes_reset.
Link s_lazy_range_links[kLazyLinkCap];
int s_lazy_range_link_n = 0;
uint8_t s_exact_entry_bitmap[65536];

namespace fs = std::filesystem;

namespace {

constexpr size_t kSuffixLen = sizeof(PSX_MODULE_SUFFIX) - 1;
// A short name is eight hexadecimal digits, an underscore and eight more digits, which makes 17
// characters before the suffix. The long form adds another underscore and eight digits, which
// makes 26.
constexpr size_t kShortName = 17 + kSuffixLen, kLongName = 26 + kSuffixLen;

bool ends_with_suffix(const std::string& n)
{
    // The size test has to come first, since the subtraction in the compare would wrap for a name
    // shorter than the suffix.
    return n.size() >= kSuffixLen && n.compare(n.size() - kSuffixLen, kSuffixLen, PSX_MODULE_SUFFIX) == 0;
}

// "*_*.so" names of a directory, sorted so that scans are repeatable.
std::vector<std::string> list_shard_files(const char* dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable directory sets ec, so the loop does not run and the result is empty.
    // An error while advancing ends the listing with the names found so far.
    for (fs::directory_iterator it(psx_path(dir), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = psx_path_text(it->path().filename());
        if (n.find('_') != std::string::npos && ends_with_suffix(n) && n.size() > kSuffixLen) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Carriage return counts as blank, so records with CRLF line ends parse like those with plain
// newlines.
bool blank(uint8_t c) { return c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }
bool hexdigit(uint8_t c) { return std::isxdigit(c) != 0; }

// One number of a record line: 1..max hexadecimal digits followed by a blank or the end.
bool take_number(const uint8_t*& p, const uint8_t* end, int max_digits, uint64_t& v)
{
    while (p < end && blank(*p)) ++p;
    int n = 0;
    v = 0;
    while (p < end && hexdigit(*p)) {
        // The digit limit is also the overflow guard: 8 digits fit 32 bits and 16 digits fit the
        // 64-bit accumulator. One digit more fails instead of dropping the high part.
        if (++n > max_digits) return false;
        const uint8_t c = *p++;
        // Setting bit 0x20 folds upper case to lower case, so 'F' becomes 'f' and gives 15. The
        // text "1F" therefore goes 1, then 1 * 16 + 15 = 31.
        v = v * 16 + uint64_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    // A number must end at a blank or at the line's end, so "12G" is refused rather than read as
    // 0x12.
    return n > 0 && (p == end || blank(*p));
}

bool rest_is_blank(const uint8_t* p, const uint8_t* end)
{
    for (; p < end; ++p)
        if (!blank(*p)) return false;
    return true;
}

// Half-open ranges, so neighbours that merely touch do not overlap: 0x1000 with length 0x10 ends
// where 0x1010 begins. The sums must not wrap; the strict check passes in physical ranges that it
// has already bounded to RAM.
bool ranges_overlap(uint32_t a, uint32_t al, uint32_t b, uint32_t bl) { return a < b + bl && b < a + al; }

// Old records and links are left in their arrays. Setting the counts to zero and the heads to -1
// makes them unreachable, and the next indexing pass overwrites them.
void lazy_indexes_reset()
{
    std::memset(s_exact_entry_bitmap, 0, sizeof s_exact_entry_bitmap);
    s_lazy_man_n.store(0, std::memory_order_release);
    s_lazy_man_overflow = 0;
    s_lazy_range_link_n = 0;
    std::fill(std::begin(s_lazy_entry_head), std::end(s_lazy_entry_head), -1);
    std::fill(std::begin(s_lazy_entry_tail), std::end(s_lazy_entry_tail), -1);
    std::fill(std::begin(s_lazy_bundle_head), std::end(s_lazy_bundle_head), -1);
    std::fill(std::begin(s_lazy_page_head), std::end(s_lazy_page_head), -1);
    std::fill(std::begin(s_lazy_page_tail), std::end(s_lazy_page_tail), -1);
}

// Every lazy list starts empty (its heads "none") at program start, so a walk that runs before
// the cache scan, or with the cache off, ends at once instead of following entry 0 for ever.
const bool s_lazy_lists_empty = (lazy_indexes_reset(), true);

// Appends the lazy records of one cache entry; false when an index is full (scanning stops).
bool index_manifest(int e, const ManifestFunction* fns, int count)
{
    for (int k = 0; k < count; ++k) {
        const ManifestFunction& f = fns[k];
        if (!f.valid || f.nranges < 1) continue;
        const uint32_t pe = f.entry & kPhys;
        // The bitmap covers word-aligned entries in main RAM. The bit is set before the capacity
        // test below, so the function that hits a full index still has its bit.
        if (pe < kRamBytes && (pe & 3u) == 0) set_exact_bit(pe);
        const int li = s_lazy_man_n.load(std::memory_order_relaxed);
        if (li >= kLazyCap) {
            s_lazy_man_overflow = 1;
            return false;
        }
        LazyManifestEntry& r = s_lazy_man[li];
        r.cache_index = e;
        r.fn = f;
        r.gen_sum = 0;
        r.match = 255;
        r.next_bundle = s_lazy_bundle_head[e];
        s_lazy_bundle_head[e] = li;
        const uint32_t b = addr_hash(f.entry);
        r.next_bucket = s_lazy_entry_head[b];
        s_lazy_entry_head[b] = li;
        // The tail is set just when the bucket was empty; later records go in front of it, so it
        // needs no further update.
        if (s_lazy_entry_tail[b] < 0) s_lazy_entry_tail[b] = li;
        // Published after the record's fields are filled and it is linked into its bundle and
        // bucket, so a reader that acquires the count does not see a half-written record.
        s_lazy_man_n.store(li + 1, std::memory_order_release);
        ++s_cache_idx[e].lazy_funcs;
        // Ranges of one function may share a page. With ranges at 0x10000 and 0x10100, both 0x20
        // long, page 0x10 gets a single link, so a walk of that page meets the record once.
        bool linked[512] = {};
        for (int j = 0; j < f.nranges; ++j) {
            const uint32_t st = f.start[j] & kPhys;
            overlay_watch_set_range(st, f.len[j]);
            if (st >= kRamBytes) continue;
            // Page of the last byte, not of the end address: start 0x10FF0 with length 0x20 ends
            // at byte 0x1100F, so pages 0x10 and 0x11 are linked. This relies on a non-zero
            // length, which parse_manifest guarantees, and the clamp keeps the page inside the 512
            // list heads.
            const uint32_t last = std::min<uint32_t>((st + f.len[j] - 1) >> 12, 511u);
            for (uint32_t pg = st >> 12; pg <= last; ++pg) {
                if (linked[pg]) continue;
                if (s_lazy_range_link_n >= kLazyLinkCap) {
                    s_lazy_man_overflow = 1;
                    return false;
                }
                linked[pg] = true;
                const int ln = s_lazy_range_link_n++;
                s_lazy_range_links[ln] = {li, -1};
                if (s_lazy_page_tail[pg] >= 0) s_lazy_range_links[s_lazy_page_tail[pg]].next = ln;
                else s_lazy_page_head[pg] = ln;
                s_lazy_page_tail[pg] = ln;
            }
        }
    }
    return true;
}

// Adds the directory's shards that are not in the index yet. It can be repeated at will, because a
// path that is already known keeps its slot, its flags and its recorded time. The backend number
// is stored as given; scan_cache_dir passes 2 for gcc and 1 for tcc.
void scan_one_cache_dir(const char* dir, int backend)
{
    for (const std::string& name : list_shard_files(dir)) {
        uint32_t region = 0, crc = 0;
        if (!psx_overlay_cache_name_parse(name.c_str(), &region, &crc)) continue;
        const int n = s_cache_idx_count.load(std::memory_order_relaxed);
        if (n >= kCacheCap) {
            // Reported once: every later rescan meets the same full index.
            static bool s_reported = false;
            if (!s_reported) {
                s_reported = true;
                loader_log("*** CACHE INDEX FULL (%d): further shared libraries in %s are being IGNORED — their "
                           "regions will run interpreted. Raise CACHE_IDX_CAP.",
                           kCacheCap, dir);
            }
            return;
        }
        char path[kPathCap];
        // snprintf returns the length it would have needed, so a path that would be cut short is
        // skipped rather than indexed under a wrong name.
        if (std::snprintf(path, sizeof path, "%s/%s", dir, name.c_str()) >= int(sizeof path)) continue;
        if (find_cache_entry(path) >= 0) continue;
        ShardCacheEntry& e = s_cache_idx[n];
        std::memset(&e, 0, sizeof e);
        e.region = region;
        e.image_crc = crc;
        std::error_code ec;
        const auto t = fs::last_write_time(psx_path(path), ec);
        // A time that cannot be read is stored as 0, and the shard is still indexed.
        e.mtime = ec ? 0 : uint64_t(t.time_since_epoch().count());
        e.backend = uint8_t(backend);
        std::memcpy(e.path, path, sizeof path);
        e.bios_resident = cache_path_is_bios_resident(path);
        s_cache_idx_count.store(n + 1, std::memory_order_release);
    }
}

// Opens each shard once, asks its overlay_abi function for a version and flags the index entries
// that do not answer with the expected one. It must run after scan_one_cache_dir, since a verdict
// is stored on an existing entry and is lost when the path is not in the index.
void abi_preflight_sweep(const char* dir)
{
    char marker[kPathCap];
    std::snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", dir, unsigned(OVERLAY_SHARD_ABI));
    std::error_code ec;
    // The marker's name carries the ABI number, so raising that number makes the sweep run again
    // even where an older marker remains.
    if (fs::exists(psx_path(marker), ec)) return;
    int rejected = 0, kept = 0;
    for (const std::string& name : list_shard_files(dir)) {
        uint32_t region = 0, crc = 0;
        if (!psx_overlay_cache_name_parse(name.c_str(), &region, &crc)) continue;
        char path[kPathCap];
        if (std::snprintf(path, sizeof path, "%s/%s", dir, name.c_str()) >= int(sizeof path)) continue;
        char why[160];
        PsxModule* m = psx_module_open(path, why, sizeof why);
        // A module that cannot be opened or does not export overlay_abi keeps this -1 and is
        // counted as rejected.
        int answer = -1;
        if (m) {
            if (auto abi = reinterpret_cast<int (*)(void)>(psx_module_symbol(m, "overlay_abi"))) answer = abi();
            psx_module_close(m);
        }
        if (answer == OVERLAY_SHARD_ABI) {
            ++kept;
            continue;
        }
        ++rejected;
        const int ci = find_cache_entry(path);
        // The file stays on disk; the flag alone keeps later steps from using it.
        if (ci >= 0) s_cache_idx[ci].removed = 1;
    }
    if (rejected) {
        loader_log("abi preflight: rejected %d stale shared librar%s, kept %d in %s", rejected,
                   rejected == 1 ? "y" : "ies", kept, dir);
        // No marker is written when something was rejected, so the next scan sweeps this directory
        // again.
        return;
    }
    // Just the existence of the marker matters, so it is left empty. If it cannot be created, the
    // cost is another sweep at the next scan.
    if (FILE* f = std::fopen(marker, "wb")) std::fclose(f);
}

void warn_on_cgtag_mismatch(const char* toolchain)
{
    char base[kPathCap], own[128];
    std::snprintf(base, sizeof base, "%s/%s/%s/%s", s_cache_dir, s_game_id, toolchain, PSX_MODULE_ARCH);
    // Must be spelled exactly like the last component in toolchain_dir; otherwise this build's own
    // directory would be reported as a foreign one.
    std::snprintf(own, sizeof own, "cg%d_%08x_gc%08x_f%u", kCodegenVersion, kCodegenTag, s_config_hash, kFlavour);
    std::error_code ec;
    std::vector<std::string> dirs;
    for (fs::directory_iterator it(psx_path(base), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = psx_path_text(it->path().filename());
        if (n.rfind("cg", 0) == 0 && n != own && it->is_directory(ec)) dirs.push_back(n);
    }
    std::sort(dirs.begin(), dirs.end());
    for (const std::string& n : dirs) {
        // Leftover directories without shards are no sign of a mismatch and stay silent.
        if (list_shard_files((std::string(base) + "/" + n).c_str()).empty()) continue;
        loader_log("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
                   "autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL overlays "
                   "run INTERPRETED (slow). Fix overlay_autocompile_cmd's --recompiler/--runtime-include to match THIS "
                   "build's framework.",
                   base, own, base, n.c_str());
    }
}

}  // namespace

// Builds the directory where one toolchain's shards live. Version 3, tag 0xAB, config hash 0x10
// and flavour 1 end in "cg3_000000ab_gc00000010_f1", so a change in any of the four leads to
// another directory and old shards are not picked up.
void toolchain_dir(const char* toolchain, char* out, size_t cap)
{
    std::snprintf(out, cap, "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u", s_cache_dir, s_game_id, toolchain, PSX_MODULE_ARCH,
                  kCodegenVersion, kCodegenTag, s_config_hash, kFlavour);
}

// Swaps the module suffix for another extension: with the suffix ".so", "a_b.so" and ".ranges"
// give "a_b.ranges". It returns false if the suffix is absent or the result does not fit; in the
// second case out holds cut text that must not be used.
bool sibling_path(const char* path, const char* ext, char* out, size_t cap)
{
    const size_t n = std::strlen(path);
    if (n < kSuffixLen || std::strcmp(path + n - kSuffixLen, PSX_MODULE_SUFFIX) != 0) return false;
    return std::snprintf(out, cap, "%.*s%s", int(n - kSuffixLen), path, ext) < int(cap);
}

// Compares without regard to letter case and treats both slashes as equal, so "Cache\A.so" matches
// "cache/a.so". A shorter string fails at its terminator, which differs from the other string's
// character there.
bool same_path(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = *a == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(*a)));
        char y = *b == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(*b)));
        if (x != y) return false;
        if (!x) return true;
    }
}

const char* file_name_of(const char* path)
{
    const char* s = std::strrchr(path, '/');
    return s ? s + 1 : path;
}

// Linear search that also finds entries flagged as removed; callers that care must test the flag.
// Returns -1 when the path is unknown.
int find_cache_entry(const char* path)
{
    const int n = s_cache_idx_count.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        if (same_path(s_cache_idx[i].path, path)) return i;
    return -1;
}

// A shard is resident when the ".resident" file beside it holds the expected text somewhere in its
// first 255 bytes. A missing or unreadable file simply means no.
int cache_path_is_bios_resident(const char* path)
{
    char rp[kPathCap];
    if (!sibling_path(path, ".resident", rp, sizeof rp)) return 0;
    FILE* f = std::fopen(rp, "rb");
    if (!f) return 0;
    char buf[256];
    const size_t n = std::fread(buf, 1, 255, f);
    std::fclose(f);
    static const char kText[] = "psxvarnok bios resident shard v1";
    return std::search(buf, buf + n, kText, kText + sizeof kText - 1) != buf + n ? 1 : 0;
}

// The full rule set for one function: entry and ranges are word-aligned addresses from 0x80000000
// to 0x801FFFFF, ranges are whole words that stay in RAM and do not overlap, and one range holds
// the complete first instruction, hence the entry + 4 test.
bool manifest_function_strict_ok(const ManifestFunction& f)
{
    if (!f.valid || f.nranges < 1 || f.nranges > kMaxRanges) return false;
    if (f.entry < 0x80000000u || f.entry > 0x801FFFFFu || (f.entry & 3u)) return false;
    bool inside = false;
    for (int j = 0; j < f.nranges; ++j) {
        const uint32_t s = f.start[j], l = f.len[j];
        if (s < 0x80000000u || s > 0x801FFFFFu || (s & 3u) || l < 4 || (l & 3u)) return false;
        // The sum is made in 64 bits because a length close to 4 GiB would wrap in 32 bits and
        // pass.
        if ((s & kPhys) + uint64_t(l) > kRamBytes) return false;
        for (int k = 0; k < j; ++k)
            if (ranges_overlap(s & kPhys, l, f.start[k] & kPhys, f.len[k])) return false;
        if ((f.entry & kPhys) >= (s & kPhys) && (f.entry & kPhys) + 4 <= (s & kPhys) + l) inside = true;
    }
    return inside;
}

// All or nothing: one bad record makes the whole manifest fail with a null result and a count of
// 0. On success the caller owns the array and releases it with free. The provenance is 0 without a
// header, 1 or 2 for the two known values, and -1 for an unknown value or a repeated header.
ManifestFunction* parse_manifest(const char* path, int* count, uint64_t* pair_id, int* pair_present, int* provenance)
{
    if (count) *count = 0;
    if (pair_present) *pair_present = 0;
    if (provenance) *provenance = 0;
    FILE* fp = std::fopen(path, "rb");
    if (!fp) return nullptr;
    std::vector<ManifestFunction> fns;
    fns.reserve(1024);
    bool invalid = false, have_pair = false;
    int prov = 0, headers = 0;
    uint64_t pair = 0;
    static const char kHeader[] = "# psxvarnok overlay provenance ";
    constexpr size_t kHeaderLen = sizeof kHeader - 1;
    uint8_t line[160];
    for (;;) {
        size_t n = 0;
        bool too_long = false, eof = false;
        int c;
        while ((c = std::fgetc(fp)) != EOF && c != '\n') {
            if (n < 159) line[n++] = uint8_t(c);
            else too_long = true;
        }
        if (c == EOF) {
            eof = true;
            // End of file right after a newline is not another line, while a last line without a
            // newline is still parsed before the loop ends.
            if (n == 0 && !too_long) break;
        }
        // Errors set a flag and reading goes on, so the file is closed in one place and the
        // verdict falls after the loop.
        if (too_long) invalid = true;
        size_t before_cr = n;
        for (size_t i = 0; i < n; ++i) {
            if (line[i] >= 0x80 || line[i] == 0) invalid = true;
            if (line[i] == '\r' && before_cr == n) before_cr = i;
        }
        if (before_cr > 128) invalid = true;
        size_t body = n;
        if (body && line[body - 1] == '\r') --body;
        if (body >= kHeaderLen && std::memcmp(line, kHeader, kHeaderLen) == 0) {
            ++headers;
            if (headers > 1) prov = -1;
            else if (body == 40 && std::memcmp(line + 31, "hosted-v1", 9) == 0) prov = 1;
            else if (body == 40 && std::memcmp(line + 31, "orphan-v1", 9) == 0) prov = 2;
            else prov = -1;
        }
        const uint8_t* p = line;
        const uint8_t* end = line + n;
        while (p < end && blank(*p)) ++p;
        // The letter must stand alone, so a line starting with "Foo" is no record. Lines that
        // match no record type, such as those starting with '#', are ignored, but the length and
        // character checks above still apply to them.
        if (p < end && (*p == 'P' || *p == 'F' || *p == 'R') && (p + 1 == end || blank(p[1]))) {
            const uint8_t kind = *p++;
            uint64_t a = 0, b = 0;
            if (kind == 'P') {
                if (!take_number(p, end, 16, a) || !rest_is_blank(p, end) || have_pair) invalid = true;
                have_pair = true;
                pair = a;
            } else if (!take_number(p, end, 8, a) || !take_number(p, end, 8, b) || !rest_is_blank(p, end)) {
                invalid = true;
            } else if (kind == 'F') {
                ManifestFunction f{};
                // Entries are brought to the 0x80000000 form, so 0x00012340 and 0x80012340 name
                // the same function. Range starts keep the form they were written in and are
                // masked where they are checked.
                f.entry = (uint32_t(a) & kPhys) | 0x80000000u;
                f.crc = uint32_t(b);
                f.valid = 1;
                fns.push_back(f);
            } else if (!fns.empty()) {
                // An R line belongs to the nearest F line above it, so the order of lines carries
                // meaning.
                ManifestFunction& f = fns.back();
                if (b == 0 || f.nranges >= kMaxRanges) {
                    invalid = true;
                } else {
                    f.start[f.nranges] = uint32_t(a);
                    f.len[f.nranges] = uint32_t(b);
                    ++f.nranges;
                }
            }
        }
        if (eof) break;
    }
    std::fclose(fp);
    // The last function must pass the strict rules; the others face the looser checks in the loop
    // below, which ask for ranges inside RAM and an entry inside one of them.
    if (invalid || fns.empty() || !manifest_function_strict_ok(fns.back())) return nullptr;
    std::vector<uint32_t> entries;
    for (const ManifestFunction& f : fns) {
        if (f.nranges < 1) return nullptr;
        bool inside = false;
        const uint32_t pe = f.entry & kPhys;
        for (int j = 0; j < f.nranges; ++j) {
            const uint32_t s = f.start[j] & kPhys;
            // Written as a subtraction so that a huge length cannot wrap; the test to its left
            // keeps kRamBytes - s from going negative.
            if (s > 0x1FFFFFu || f.len[j] > kRamBytes - s) return nullptr;
            if (pe >= s && pe - s < f.len[j]) inside = true;
        }
        if (!inside) return nullptr;
        entries.push_back(pe);
    }
    std::sort(entries.begin(), entries.end());
    // After sorting, equal entries are neighbours, so one pass finds two functions that claim the
    // same physical entry.
    if (std::adjacent_find(entries.begin(), entries.end()) != entries.end()) return nullptr;
    auto* out = static_cast<ManifestFunction*>(std::malloc(fns.size() * sizeof(ManifestFunction)));
    if (!out) return nullptr;
    std::memcpy(out, fns.data(), fns.size() * sizeof(ManifestFunction));
    if (count) *count = int(fns.size());
    if (pair_id) *pair_id = pair;
    if (pair_present) *pair_present = have_pair ? 1 : 0;
    if (provenance) *provenance = prov;
    return out;
}

int scan_cache_dir()
{
    char dir[kPathCap];
    toolchain_dir("gcc", dir, sizeof dir);
    scan_one_cache_dir(dir, 2);
    abi_preflight_sweep(dir);
    toolchain_dir("tcc", dir, sizeof dir);
    scan_one_cache_dir(dir, 1);
    abi_preflight_sweep(dir);
    const int n = s_cache_idx_count.load(std::memory_order_acquire);
    // The flag is read again for the whole index, since a marker file may have appeared or gone
    // since the entry was added.
    for (int i = 0; i < n; ++i) s_cache_idx[i].bios_resident = cache_path_is_bios_resident(s_cache_idx[i].path);
    // The lazy index is rebuilt from nothing on every scan. The reset must come before the loop,
    // which appends to the emptied lists.
    lazy_indexes_reset();
    bool full = false;
    for (int e = 0; e < n; ++e) {
        ShardCacheEntry& ce = s_cache_idx[e];
        ce.manifest_funcs = 0;
        ce.lazy_funcs = 0;
        ce.manifest_indexed = 0;
        // Once an index is full the loop still runs to its end, so that the remaining entries have
        // their counters cleared rather than keep those of an earlier scan.
        if (full || ce.removed) continue;
        char mp[kPathCap];
        if (!sibling_path(ce.path, ".ranges", mp, sizeof mp)) continue;
        int count = 0;
        ManifestFunction* fns = parse_manifest(mp, &count, nullptr, nullptr, nullptr);
        if (!fns) continue;
        ce.manifest_indexed = 1;
        ce.manifest_funcs = count;
        full = !index_manifest(e, fns, count);
        std::free(fns);
    }
    // The reset also wiped the bits of candidates that are already registered, so they are set
    // again here; without this their entries would be missing from the bitmap after a rescan.
    const int nc = s_cand_n.load(std::memory_order_acquire);
    for (int i = 0; i < nc; ++i)
        if (s_cand[i].addr < kRamBytes && (s_cand[i].addr & 3u) == 0) set_exact_bit(s_cand[i].addr);
    int live = 0;
    for (int i = 0; i < n; ++i) live += !s_cache_idx[i].removed;
    if (live == 0) {
        warn_on_cgtag_mismatch("gcc");
        warn_on_cgtag_mismatch("tcc");
    }
    const char* inv = psx_env_get("PSX_OVERLAY_CACHE_INVENTORY");
    if (inv && inv[0] && std::strcmp(inv, "0") != 0) {
        std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", live, PSX_MODULE_ARCH);
        for (int i = 0; i < n; ++i) {
            const ShardCacheEntry& ce = s_cache_idx[i];
            if (ce.removed) continue;
            std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, file_name_of(ce.path), ce.region,
                         ce.manifest_funcs, ce.bios_resident ? ", BIOS-resident" : "");
        }
        std::fflush(stderr);
    }
    return live;
}

void load_bios_resident_shards()
{
    int shards = 0, cands = 0;
    const int n = s_cache_idx_count.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) {
        const ShardCacheEntry& ce = s_cache_idx[i];
        // The two counts differ when the lazy index filled up before all of the manifest's
        // functions were added, and such a shard is not preloaded.
        if (!ce.bios_resident || ce.removed || ce.suppressed || ce.manifest_funcs < 1 || ce.manifest_funcs != ce.lazy_funcs)
            continue;
        // Rescans come through here too, so a shard that is already loaded is passed over instead
        // of being loaded twice.
        if (path_is_loaded(ce.path)) continue;
        const int r = load_one_dll(ce.path, nullptr);
        if (r > 0) {
            ++shards;
            cands += r;
        }
    }
    if (shards) loader_log("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", shards, cands);
}

}  // namespace overlay

extern "C" {

// Reads exactly eight digits and stops at the first other character, including the terminator, so
// a short string is not read past its end. What follows the eight digits is the caller's concern,
// and out is written only on success.
int parse_hex8(const char* text, uint32_t* out)
{
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c)) return 0;
        v = v * 16 + uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    if (out) *out = v;
    return 1;
}

// With the suffix left off, "0001F000_89ABCDEF" gives region 0x0001F000 and crc 0x89ABCDEF. The
// third number of a long name must be valid but is not returned. The outputs are written only once
// the whole name has passed.
int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* crc)
{
    using overlay::kLongName;
    using overlay::kShortName;
    if (!name) return 0;
    const size_t n = std::strlen(name);
    // Checking the length first keeps the fixed positions used below, such as name[8] and
    // name[17], inside the string.
    if (n != kShortName && n != kLongName) return 0;
    if (std::strcmp(name + n - overlay::kSuffixLen, PSX_MODULE_SUFFIX) != 0 || name[8] != '_') return 0;
    uint32_t r = 0, c = 0, x = 0;
    if (!parse_hex8(name, &r) || !parse_hex8(name + 9, &c)) return 0;
    if (n == kLongName && (name[17] != '_' || !parse_hex8(name + 18, &x))) return 0;
    if (region) *region = r;
    if (crc) *crc = c;
    return 1;
}

void overlay_loader_rescan(void)
{
    using namespace overlay;
    if (!s_active || s_load_freeze) return; // no netplay engine runs here: never resimulating
    // The scan has to come first: preloading decides by the resident flags and function counts
    // that it refreshes.
    scan_cache_dir();
    load_bios_resident_shards();
    s_nchecked = 0;
    advance_loader_gen();
}

}
