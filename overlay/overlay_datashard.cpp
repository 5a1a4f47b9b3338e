// Data shards: one memoised call of a guest routine (the bytes it read and wrote, its registers
// at return, its cycles), recorded in memory, stored as ".dss" files in the cache's datashards
// folder and loaded per routine. No entry or return hook calls into this store in this build:
// the note hooks return at once and the statistics stay at zero unless a caller enables it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "cdrom/checksum.h"
#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/sched/exceptions.h"
#include "core/bus/memory.h"
#include "overlay/overlay.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

extern "C" {
// Nonzero from the moment psx_datashard_enter arms a capture until the matching psx_datashard_ret.
// While it is zero the note functions leave the flag arrays alone, which may not be allocated yet.
int32_t g_ds_recording = 0;
}

namespace {

// 2 MiB of RAM plus 1 KiB of scratchpad. Each flag array holds this many bytes, so a flat index
// must stay below it.
constexpr uint32_t kFlat = 0x200400u; // RAM, then the scratchpad
constexpr uint32_t kMagic = 0x31534450u; // "PDS1"
// 48 bytes of fixed fields and 19 registers of 4 bytes: 48 + 76 = 124. load_file and write_file
// use the same offsets.
constexpr uint32_t kHeader = 124;
// Compared with s_bytes_touched, where a byte that is read and later written counts twice.
constexpr uint32_t kBudget = 0x400000u;

struct Range {
    uint32_t at, len;
};

// The bytes of all ranges lie end to end in read_bytes and write_bytes, in range order. Each byte
// vector must therefore be as long as the sum of its range lengths, because replay indexes it
// without further checks.
struct DataShard {
    uint32_t key;
    uint32_t args[4];
    uint32_t crc;
    std::vector<Range> reads, writes;
    std::vector<uint8_t> read_bytes, write_bytes;
    // Registers left out, among them r16-r23, sp and ra, keep the caller's values on replay.
    uint32_t regs[19]; // r1-r15, r24, r25, HI, LO
    uint64_t cycles;
    uint64_t replays;
};

struct Stats {
    uint64_t enters, replays, captures_armed, captures_ok, captures_poisoned, verify_fail, bytes_replayed, cyc_credited;
    uint32_t last_key, last_poison_key, shards, poison_mmio, poison_dma, poison_thread, poison_budget, poison_stale;
};

int s_enabled = 0;
std::string s_cache_dir;
// Marks the running capture as unusable. Recording stays on until the matching return, which then
// discards the capture.
bool s_poisoned = false;
uint32_t s_arm_key = 0;
CPUState* s_arm_cpu = nullptr;
// The sp and ra at entry identify the return that ends the capture; the arguments are kept because
// the routine may overwrite r4-r7.
uint32_t s_arm_sp = 0, s_arm_ra = 0, s_arm_args[4];
uint64_t s_arm_cyc0 = 0;
uint8_t* s_rd_flag = nullptr;
uint8_t* s_wr_flag = nullptr;
uint8_t* s_rd_orig = nullptr;
// 512 RAM pages of 4096 bytes and one short page for the scratchpad: flat 0x200000 >> 12 is page
// 512.
bool s_page_touched[513];
uint32_t s_pages[513];
uint32_t s_npages = 0;
uint64_t s_bytes_touched = 0;
// Shards live for the process (never destroyed, so none is freed under a late caller).
std::vector<DataShard*>* const s_buckets = new std::vector<DataShard*>[64];
// Keys whose files have been looked for, including those for which none were found, so the folder
// is scanned once per key on entry.
uint32_t s_loaded_keys[256];
int s_loaded_n = 0;
Stats s_st{};

const uint32_t kRegIndex[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25};

void poison(uint32_t& counter)
{
    // Only the first cause is counted, so one capture adds at most one to the poison counters.
    if (s_poisoned) return;
    s_poisoned = true;
    ++counter;
    ++s_st.captures_poisoned;
    s_st.last_poison_key = s_arm_key;
}

// Flat index of a guest address: 1 with *flat set, 0 for ROM (ignored), -1 for a device register.
int flat_of(uint32_t address, uint32_t* flat)
{
    // Drops the segment bits: 0x80001234 and 0xA0001234 both become 0x00001234.
    const uint32_t low = address & 0x1FFFFFFFu;
    // The 2 MiB of RAM repeats through the first 8 MiB, so 0x00201000 gives flat 0x1000 and all
    // mirrors share one flag.
    if (low <= 0x7FFFFFu) {
        *flat = address & 0x1FFFFFu;
        return 1;
    }
    if (low >= 0x1F800000u && low < 0x1F800400u) {
        *flat = 0x200000u + (low - 0x1F800000u);
        return 1;
    }
    return low <= 0x1FBFFFFFu ? -1 : 0;
}

uint8_t flat_byte(uint32_t flat)
{
    if (flat < 0x200000u) return memory_get_ram_ptr()[flat];
    return memory_get_scratchpad_ptr()[flat - 0x200000u];
}

void touch_page(uint32_t flat)
{
    const uint32_t p = flat >> 12;
    // Listing a page once keeps s_npages within the 513 entries of s_pages.
    if (s_page_touched[p]) return;
    s_page_touched[p] = true;
    s_pages[s_npages++] = p;
}

void note(uint32_t address, uint32_t size, bool write)
{
    if (!g_ds_recording || s_poisoned) return;
    // Each byte is classified on its own, so an access may cross a page border or start at an odd
    // address.
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t f = 0;
        const int kind = flat_of(address + i, &f);
        if (kind < 0) {
            poison(s_st.poison_mmio);
            return;
        }
        if (kind == 0) continue;
        if (write) {
            if (!s_wr_flag[f]) ++s_bytes_touched;
            // A byte written before it is read is not an input: the flag set here stops a later
            // read from recording it.
            s_wr_flag[f] = 1;
        } else if (!s_wr_flag[f] && !s_rd_flag[f]) {
            s_rd_flag[f] = 1;
            // The value must be saved at the first read, since the routine may overwrite the byte
            // before it returns. ds_build_ranges later takes the inputs from here.
            s_rd_orig[f] = flat_byte(f);
            ++s_bytes_touched;
        }
        touch_page(f);
    }
    if (s_bytes_touched > kBudget) poison(s_st.poison_budget);
}

void clear_touched()
{
    // Clears only the pages in use instead of both whole arrays. Flags set without touch_page
    // would survive into the next capture.
    for (uint32_t i = 0; i < s_npages; ++i) {
        const uint32_t p = s_pages[i];
        // The scratchpad page has only 0x200400 - 0x200000 = 1024 bytes; clearing 4096 would run
        // past the arrays.
        const uint32_t n = std::min<uint32_t>(4096, kFlat - (p << 12));
        std::memset(s_rd_flag + (p << 12), 0, n);
        std::memset(s_wr_flag + (p << 12), 0, n);
        s_page_touched[p] = false;
    }
    s_npages = 0;
    s_bytes_touched = 0;
}

bool read_exact(std::FILE* f, void* p, size_t n) { return n == 0 || std::fread(p, 1, n, f) == n; }

// Reads n ranges and checks each lies inside the flat space; the byte total goes to *total.
bool read_ranges(std::FILE* f, uint32_t n, std::vector<Range>& out, uint64_t* total)
{
    // The caller must have limited n, as this allocates 8 bytes per range.
    out.resize(n);
    if (!read_exact(f, out.data(), size_t(n) * sizeof(Range))) return false;
    uint64_t sum = 0;
    for (const Range& r : out) {
        // The start is tested first so that kFlat - r.at cannot wrap, and the subtraction avoids
        // an overflow in r.at + r.len.
        if (r.len == 0 || r.at >= kFlat || r.len > kFlat - r.at) return false;
        sum += r.len;
    }
    *total = sum;
    return true;
}

const char* file_name(const std::string& p)
{
    const size_t k = p.find_last_of('/');
    return p.c_str() + (k == std::string::npos ? 0 : k + 1);
}

// One .dss file, checked before anything is allocated from its counts; null with a message.
DataShard* load_file(const std::string& path, uint32_t key, uint64_t file_size)
{
    auto refuse = [&](const char* why) -> DataShard* {
        std::fprintf(stderr, "psxvarnok: data shard %s skipped: %s\n", file_name(path), why);
        return nullptr;
    };
    if (file_size < kHeader) return refuse("shorter than its header");
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return refuse("cannot be opened");
    uint8_t h[kHeader];
    if (!read_exact(f, h, kHeader)) {
        std::fclose(f);
        return refuse("header cannot be read");
    }
    auto u32 = [&](size_t off) {
        uint32_t v;
        std::memcpy(&v, h + off, 4);
        return v;
    };
    // The number of read ranges and write ranges, then their byte totals. The size test below
    // requires an exact fit: one 4-byte read range and one 8-byte write range need 124 + 8 + 4 + 8
    // + 8 = 152 bytes, so a truncated file is refused.
    const uint32_t nr = u32(16), nw = u32(20), rb = u32(24), wb = u32(28);
    const char* why = nullptr;
    if (u32(0) != kMagic) why = "not a data shard";
    else if (u32(4) != key) why = "names another routine";
    else if (nr > kFlat || nw > kFlat || rb > kFlat || wb > kFlat) why = "counts outside the memory it can describe";
    else if (uint64_t(kHeader) + 8ull * nr + rb + 8ull * nw + wb != file_size) why = "counts disagree with its size";
    if (why) {
        std::fclose(f);
        return refuse(why);
    }
    auto* s = new (std::nothrow) DataShard{};
    if (!s) {
        std::fclose(f);
        return nullptr;
    }
    s->key = key;
    std::memcpy(&s->cycles, h + 8, 8);
    std::memcpy(s->args, h + 32, 16);
    std::memcpy(s->regs, h + 48, 76);
    uint64_t rt = 0, wt = 0;
    // The range lengths must add up to the byte count in the header, or the comparison in
    // psx_datashard_enter would read past read_bytes. The same test on the writes protects
    // ds_apply.
    bool ok = read_ranges(f, nr, s->reads, &rt) && rt == rb;
    if (ok) {
        s->read_bytes.resize(rb);
        ok = read_exact(f, s->read_bytes.data(), rb);
    }
    ok = ok && read_ranges(f, nw, s->writes, &wt) && wt == wb;
    if (ok) {
        s->write_bytes.resize(wb);
        ok = read_exact(f, s->write_bytes.data(), wb);
    }
    std::fclose(f);
    if (!ok) {
        delete s;
        return refuse("ranges outside the memory it can describe or not matching their byte counts");
    }
    // The header does not store the checksum, so it is computed again from the input bytes.
    s->crc = crc32_compute(s->read_bytes.data(), s->read_bytes.size());
    return s;
}

void write_file(const DataShard& s)
{
    // Without a cache folder the shard stays usable in memory only.
    if (s_cache_dir.empty()) return;
    char name[1200];
    // Key 0x80012340 with checksum 0x0000ABCD gives "80012340_0000ABCD.dss", the 21 characters
    // ds_load_routine expects. The folder limit in ds_init makes the path fit the buffer.
    std::snprintf(name, sizeof name, "%s/%08X_%08X.dss", s_cache_dir.c_str(), s.key, s.crc);
    std::FILE* f = std::fopen(name, "wbe");
    if (!f) return;
    uint8_t h[kHeader] = {};
    const uint32_t words[] = {kMagic, s.key};
    std::memcpy(h, words, 8);
    std::memcpy(h + 8, &s.cycles, 8);
    const uint32_t counts[] = {uint32_t(s.reads.size()), uint32_t(s.writes.size()), uint32_t(s.read_bytes.size()),
                               uint32_t(s.write_bytes.size())};
    std::memcpy(h + 16, counts, 16);
    std::memcpy(h + 32, s.args, 16);
    std::memcpy(h + 48, s.regs, 76);
    // The order must match load_file: header, read ranges, read bytes, write ranges, write bytes.
    std::fwrite(h, 1, kHeader, f);
    std::fwrite(s.reads.data(), sizeof(Range), s.reads.size(), f);
    std::fwrite(s.read_bytes.data(), 1, s.read_bytes.size(), f);
    std::fwrite(s.writes.data(), sizeof(Range), s.writes.size(), f);
    std::fwrite(s.write_bytes.data(), 1, s.write_bytes.size(), f);
    std::fclose(f);
}

}  // namespace

// Ranges of one flag array over the touched pages: runs of set flags, continued into the next
// page only when that page follows directly. Bytes from the saved first reads or from memory.
static uint32_t ds_build_ranges(const uint8_t* flags, std::vector<Range>& ranges, std::vector<uint8_t>& bytes,
                         const uint8_t* saved, bool from_memory, uint64_t* total)
{
    // Pages are listed in order of first touch; sorting gives ascending ranges and puts
    // neighbouring pages next to each other.
    std::vector<uint32_t> pages(s_pages, s_pages + s_npages);
    std::sort(pages.begin(), pages.end());
    ranges.clear();
    ranges.reserve(64);
    uint32_t prev_page = ~0u;
    for (uint32_t p : pages) {
        const uint32_t lo = p << 12, hi = std::min<uint32_t>(lo + 4096, kFlat);
        // Flags set from 0x3FFE to 0x4001 give the single range {0x3FFE, 4} across pages 3 and 4.
        // The test against ~0u keeps page 0 from joining the start value, which wraps to 0 when 1
        // is added.
        const bool joins = prev_page != ~0u && p == prev_page + 1;
        for (uint32_t a = lo; a < hi; ++a) {
            if (!flags[a]) continue;
            if (!ranges.empty() && ranges.back().at + ranges.back().len == a && (a != lo || joins)) ++ranges.back().len;
            else ranges.push_back({a, 1});
        }
        prev_page = p;
    }
    bytes.clear();
    for (const Range& r : ranges)
        for (uint32_t a = r.at; a < r.at + r.len; ++a) bytes.push_back(from_memory || !saved ? flat_byte(a) : saved[a]);
    if (total) *total = bytes.size();
    return uint32_t(ranges.size());
}

static uint64_t ds_apply(CPUState* c, const DataShard& s)
{
    size_t k = 0;
    for (const Range& r : s.writes) {
        for (uint32_t i = 0; i < r.len; ++i) {
            const uint32_t f = r.at + i;
            // Turns the flat index back into a guest address: 0x1000 becomes 0x80001000 and
            // 0x200010 becomes 0x1F800010.
            const uint32_t guest = f < 0x200000u ? 0x80000000u + f : 0x1F800000u + (f - 0x200000u);
            psx_write_byte(guest, s.write_bytes[k++]);
        }
        // Reports the changed RAM to the code guard. A range can run from the end of RAM into the
        // scratchpad, so its length is cut: at 0x1FFFFE with length 4, only 2 bytes are reported.
        if (r.at < 0x200000u) dirty_ram_mark_executable_range(r.at, std::min<uint32_t>(r.len, 0x200000u - r.at));
    }
    for (int i = 0; i < 17; ++i) c->gpr[kRegIndex[i]] = s.regs[i];
    c->hi = s.regs[17];
    c->lo = s.regs[18];
    s_st.bytes_replayed += s.write_bytes.size();
    // Cycles are credited in steps with an interrupt check after each, so a long routine does not
    // pass as one jump: 5000 cycles go as 2048, 2048 and 904. Memory and registers are already
    // final here, and ra is passed as the address where execution resumes.
    for (uint64_t left = s.cycles; left;) {
        const uint32_t step = uint32_t(std::min<uint64_t>(left, 2048));
        psx_advance_cycles(step);
        psx_check_interrupts_at(c, c->gpr[31]);
        left -= step;
    }
    s_st.cyc_credited += s.cycles;
    return s.cycles;
}

extern "C" {

void ds_init(const char* cache_root, const char* game_id)
{
    if (!cache_root || !game_id || !cache_root[0] || !game_id[0]) return;
    const std::string dir = std::string(cache_root) + "/" + game_id + "/datashards";
    if (dir.size() > 1023) return;
    std::error_code ec;
    fs::create_directories(psx_path(dir), ec);
    s_cache_dir = dir;
}

// Switching off stops new replays and captures, but a capture already running is still finished by
// psx_datashard_ret.
void ds_set_enabled(int on) { s_enabled = on ? 1 : 0; }

int ds_load_routine(uint32_t key)
{
    if (s_cache_dir.empty()) return 0;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%08X_", key);
    int taken = 0;
    std::error_code ec;
    for (fs::directory_iterator it(psx_path(s_cache_dir), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = psx_path_text(it->path().filename());
        // 8 key digits, an underscore, 8 checksum digits and the extension. The checksum digits
        // are not compared with the content.
        if (name.size() != 21 || name.compare(0, 9, prefix) != 0 || name.compare(17, 4, ".dss") != 0) continue;
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        const uint64_t size = it->file_size(e2);
        if (e2) continue;
        DataShard* s = load_file(psx_path_text(it->path()), key, size);
        if (!s) continue;
        // The low two bits of the key do not choose the bucket: 0x80010004 goes to bucket 1.
        // Different keys share buckets, so a lookup must compare the whole key. Inserting at the
        // front makes the newest shard the first one tried.
        s_buckets[(key >> 2) & 63u].insert(s_buckets[(key >> 2) & 63u].begin(), s);
        ++s_st.shards;
        ++taken;
    }
    return taken;
}

// Returns 1 when a shard was replayed and pc already points at the return address, so the routine
// must not run as well. With 0 the routine runs normally, possibly while being recorded.
int psx_datashard_enter(CPUState* c, uint32_t k)
{
    if (!s_enabled) return 0;
    ++s_st.enters;
    s_st.last_key = k;
    if (g_ds_recording) {
        if (s_poisoned) return 0;
        // Accesses of the inner routine belong to the outer capture, so it continues. The armed
        // key coming in again, as in recursion, or an entry from another CPU state poisons it
        // below.
        if (c == s_arm_cpu && k != s_arm_key) return 0; // a nested call
        s_poisoned = true;
        ++s_st.poison_stale;
        ++s_st.captures_poisoned;
        s_st.last_poison_key = s_arm_key;
        return 0;
    }
    bool known = false;
    for (int i = 0; i < s_loaded_n; ++i) known |= s_loaded_keys[i] == k;
    if (!known) {
        // Past 256 remembered routines further ones are not loaded from disk (no duplicates).
        if (s_loaded_n < 256) {
            s_loaded_keys[s_loaded_n++] = k;
            ds_load_routine(k);
        }
    }
    // A shard fits only if the key, the four argument registers and every recorded input byte
    // agree with the present state. A shard with no read ranges fits on key and arguments alone.
    for (DataShard* s : s_buckets[(k >> 2) & 63u]) {
        if (s->key != k || std::memcmp(s->args, &c->gpr[4], 16) != 0) continue;
        bool match = true;
        size_t off = 0;
        for (const Range& r : s->reads) {
            for (uint32_t i = 0; i < r.len && match; ++i) match = flat_byte(r.at + i) == s->read_bytes[off + i];
            off += r.len;
            if (!match) break;
        }
        if (!match) {
            ++s_st.verify_fail;
            continue;
        }
        ++s_st.replays;
        ++s->replays;
        ds_apply(c, *s);
        c->pc = c->gpr[31];
        return 1;
    }
    // The arrays are allocated at the first capture and then kept. Either all three exist or none,
    // so testing one pointer is enough.
    if (!s_rd_flag) {
        s_rd_flag = new (std::nothrow) uint8_t[kFlat]();
        s_wr_flag = new (std::nothrow) uint8_t[kFlat]();
        s_rd_orig = new (std::nothrow) uint8_t[kFlat]();
        if (!s_rd_flag || !s_wr_flag || !s_rd_orig) {
            delete[] s_rd_flag;
            delete[] s_wr_flag;
            delete[] s_rd_orig;
            s_rd_flag = s_wr_flag = s_rd_orig = nullptr;
            return 0;
        }
    }
    // Old flags must be gone before recording starts, or they would appear as ranges of the new
    // shard.
    clear_touched();
    s_poisoned = false;
    s_arm_cpu = c;
    s_arm_key = k;
    s_arm_sp = c->gpr[29];
    s_arm_ra = c->gpr[31];
    std::memcpy(s_arm_args, &c->gpr[4], 16);
    s_arm_cyc0 = psx_get_cycle_count();
    ds_set_recording(1);
    ++s_st.captures_armed;
    return 0;
}

void psx_datashard_ret(CPUState* c)
{
    // Returns of nested calls arrive here too. They differ in ra or sp: armed with ra 0x80010008,
    // a return carrying 0x80020010 is ignored and recording goes on.
    if (!g_ds_recording || c != s_arm_cpu || c->gpr[29] != s_arm_sp || c->gpr[31] != s_arm_ra) return;
    ds_set_recording(0);
    if (!s_poisoned) {
        auto* s = new (std::nothrow) DataShard{};
        if (s) {
            s->key = s_arm_key;
            std::memcpy(s->args, s_arm_args, 16);
            // Inputs take the values saved at first read; outputs take what memory holds now, so
            // only the last value of a byte written repeatedly is kept.
            ds_build_ranges(s_rd_flag, s->reads, s->read_bytes, s_rd_orig, false, nullptr);
            ds_build_ranges(s_wr_flag, s->writes, s->write_bytes, nullptr, true, nullptr);
            s->crc = crc32_compute(s->read_bytes.data(), s->read_bytes.size());
            for (int i = 0; i < 17; ++i) s->regs[i] = c->gpr[kRegIndex[i]];
            s->regs[17] = c->hi;
            s->regs[18] = c->lo;
            // Includes the cycles of nested calls, since the counter was taken at entry.
            s->cycles = psx_get_cycle_count() - s_arm_cyc0;
            ++s_st.captures_ok;
            ++s_st.shards;
            auto& b = s_buckets[(s->key >> 2) & 63u];
            b.insert(b.begin(), s);
            write_file(*s);
        }
    }
    // Done for poisoned captures as well, so that the next entry can arm a new one.
    clear_touched();
    s_poisoned = false;
    s_arm_cpu = nullptr;
}

void ds_note_read(uint32_t address, uint32_t size) { note(address, size, false); }
void ds_note_write(uint32_t address, uint32_t size) { note(address, size, true); }

void ds_note_dma_write(void)
{
    // Such a write is not among the routine's noted accesses, so a replay could not reproduce it.
    if (g_ds_recording) poison(s_st.poison_dma);
}

void ds_note_thread_switch(void)
{
    if (g_ds_recording) poison(s_st.poison_thread);
}

void ds_note_mmio(void)
{
    if (g_ds_recording) poison(s_st.poison_mmio);
}

size_t ds_stats_json(char* buf, size_t size)
{
    if (!buf || !size) return 0;
    // Writes the members without enclosing braces, for the caller to place inside an object.
    const int n = std::snprintf(
        buf, size,
        "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
        "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,\"cyc_credited\":%llu,"
        "\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%u,"
        "\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
        s_enabled, static_cast<unsigned long long>(s_st.enters), static_cast<unsigned long long>(s_st.replays),
        static_cast<unsigned long long>(s_st.captures_armed), static_cast<unsigned long long>(s_st.captures_ok),
        static_cast<unsigned long long>(s_st.captures_poisoned), static_cast<unsigned long long>(s_st.verify_fail),
        s_st.shards, static_cast<unsigned long long>(s_st.bytes_replayed),
        static_cast<unsigned long long>(s_st.cyc_credited), g_ds_recording ? 1 : 0, s_st.last_key,
        s_st.last_poison_key, s_st.poison_mmio, s_st.poison_dma, s_st.poison_thread, s_st.poison_budget,
        s_st.poison_stale);
    if (n < 0) return 0;
    // snprintf returns the length the full text needs. When the text was cut, the count actually
    // stored is reported: 63 for a buffer of 64.
    return size_t(n) < size ? size_t(n) : size - 1;
}

}
