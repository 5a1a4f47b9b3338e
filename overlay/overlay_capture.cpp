// The overlay capture store: snapshots of guest RAM with its executed and dispatched words,
// written as "overlay_captures.json" through a temporary file, kept in a content-addressed
// history beside it and optionally in the durable history (addendum lines and persisted
// copies). The DMA hooks preserve outgoing overlays on the preserve writer thread.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifndef EDQUOT
#define EDQUOT ENOSPC  // no quota error of its own on this platform
#endif

#include "cdrom/checksum.h"
#include "core/exec/code_guard.h"
#include "core/exec/fntrace.h"
#include "core/bus/memory.h"
#include "mods/fnv1a.h"
#include "overlay/overlay.h"
#include "overlay/overlay_internal.h"
#include "platform/file_sync.h"
#include "platform/job.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace overlay {
namespace {

constexpr size_t kBlock = 65536;
constexpr int kMaxRecords = 4096;
constexpr uint64_t kMaxRecordBytes = 32ull << 20; // copies kept by the DMA load records
constexpr int kPreserveMaxNodes = 4;      // about 9 MiB of snapshots at most
constexpr uint32_t kPreserveMaxTries = 4; // at shutdown, a node failing more often than this is given up
constexpr uint32_t kHistoryMaxFiles = 4096;
constexpr uint64_t kHistoryMaxBytes = 1ull << 30;

// Copy of one DMA load, owning its bytes. There is at most one record per load address; a load
// with other contents at the same address replaces the copy.
struct DmaLoadRecord {
    uint32_t addr, len;
    uint8_t* bytes;
};

// Queue node that owns its snapshot. Its failure count survives requeueing and sets both the retry
// delay and the moment of giving up during shutdown.
struct PreserveNode {
    CaptureSnapshot* snap;
    PreserveNode* next;
    uint32_t failures;
};

std::string s_capture_path = "overlay_captures.json";
int s_enabled = 0;
// Set at the first DMA load seen after the game has started, and not cleared by the code here.
// Until then no captures are written, whatever s_enabled says.
int s_capture_active = 0;
DmaLoadRecord s_entries[kMaxRecords];
int s_count = 0;
// Sum of the lengths of all records, kept in step with each replacement so that the byte limit can
// be tested without walking the table.
uint64_t s_record_bytes = 0;
std::atomic<uint64_t> s_snapshot_seq{0};
// Highest sequence number that has reached the capture file. The commit step compares against it
// to keep a late, older snapshot from replacing a newer one.
uint64_t s_latest_commit_seq = 0;
// Created when a capture path is first set. Before that it is null and commits run without a lock.
std::mutex* s_commit_mutex = nullptr;
std::atomic<int> s_stopped{0}; // no space left: capturing has stopped

// Durable history; its counters and the addendum appends share one lock.
std::mutex& s_history_mutex = *new std::mutex;
int s_history_enabled = 0;
std::string s_history_persist_dir, s_history_game_id = "UNKNOWN", s_history_session, s_history_addendum;
uint32_t s_history_sequence = 0;
uint64_t s_history_last_sig = 0;
// Tells "nothing written yet" apart from a stored signature, so no hash value has to be reserved
// for that meaning.
int s_history_written = 0;

// Content-addressed history bounds (files and bytes in the folder, counted once per run).
int s_hist_counted = 0, s_hist_full_reported = 0;
uint32_t s_hist_files = 0;
uint64_t s_hist_bytes = 0;

// Never destroyed: the writer may still run while the process ends (no shutdown drain).
std::thread& s_preserve_thread = *new std::thread;
bool s_preserve_started = false;
std::mutex& s_preserve_mutex = *new std::mutex;
std::condition_variable& s_preserve_cond = *new std::condition_variable;
PreserveNode* s_preserve_head = nullptr;
PreserveNode* s_preserve_tail = nullptr;
// Counts waiting nodes; the one the writer is working on has already been taken out.
int s_preserve_nodes = 0;
bool s_preserve_stop = false;

// Reads errno, so it must be called straight after the failed operation, before a close or remove
// can change it. A full device or quota latches s_stopped, and the exchange makes sure the message
// appears once.
void note_write_error(const std::string& what)
{
    if (errno != ENOSPC && errno != EDQUOT) return;
    if (s_stopped.exchange(1) == 0)
        std::fprintf(stderr, "psxvarnok: overlay capture stopped: no space left on the device for %s\n", what.c_str());
}

// One bit per 4-byte word, hence 128 bytes of RAM per bitmap element. Address 0x10084 is element
// 0x201, bit 1.
bool word_bit(const uint32_t* bitmap, uint32_t phys) { return (bitmap[phys >> 7] >> ((phys >> 2) & 31u)) & 1u; }
bool page_in(const uint32_t* pages, uint32_t p) { return (pages[p >> 5] >> (p & 31u)) & 1u; }

// Most callers ignore the result, because the stream keeps its error state and
// write_and_commit_snapshot checks ferror once at the end.
bool write_all(std::FILE* f, const char* s) { return std::fputs(s, f) >= 0; }

// Encodes three bytes as four characters and pads the last group: the two bytes "Ma" become
// "TWE=".
void write_base64(std::FILE* f, const uint8_t* p, size_t n)
{
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char out[4096];
    size_t o = 0;
    for (size_t i = 0; i < n; i += 3) {
        const uint32_t a = p[i], b = i + 1 < n ? p[i + 1] : 0, c = i + 2 < n ? p[i + 2] : 0;
        const uint32_t v = a << 16 | b << 8 | c;
        out[o++] = k[v >> 18];
        out[o++] = k[(v >> 12) & 63u];
        out[o++] = i + 1 < n ? k[(v >> 6) & 63u] : '=';
        out[o++] = i + 2 < n ? k[v & 63u] : '=';
        // The fill level is a multiple of four, so the buffer is flushed at 4092 and the next
        // group still fits.
        if (o >= sizeof out - 4) {
            std::fwrite(out, 1, o, f);
            o = 0;
        }
    }
    std::fwrite(out, 1, o, f);
}

// Lists the marked words of a half-open range as addresses in the 0x80000000 segment. The start
// must be word-aligned, since the walk advances by 4 from it.
void write_pc_list(std::FILE* f, const uint32_t* bitmap, uint32_t start, uint32_t end)
{
    bool first = true;
    for (uint32_t a = start; a < end; a += 4) {
        if (!word_bit(bitmap, a)) continue;
        std::fprintf(f, "%s\"0x%08X\"", first ? "" : ", ", a | 0x80000000u);
        first = false;
    }
}

// Hash of a whole file read in 64 KiB blocks; 0 on a read error.
uint64_t file_signature(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return 0;
    std::vector<uint8_t> buf(kBlock);
    uint64_t h = PSX_FNV1A64_START;
    size_t n;
    while ((n = std::fread(buf.data(), 1, kBlock, f)) > 0) h = psx_fnv1a64_update(h, buf.data(), n);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    // Zero also stands for a file that could not be opened, so write_and_commit_snapshot takes it
    // as a failure and drops the temporary file.
    return bad ? 0 : h;
}

// 1 when both files hold the same bytes, 0 when they differ, -1 when a read fails.
int files_equal(const std::string& a, const std::string& b)
{
    std::FILE* fa = std::fopen(a.c_str(), "rbe");
    if (!fa) return -1;
    std::FILE* fb = std::fopen(b.c_str(), "rbe");
    if (!fb) {
        std::fclose(fa);
        return -1;
    }
    std::vector<uint8_t> x(kBlock), y(kBlock);
    int r = 1;
    for (;;) {
        const size_t n = std::fread(x.data(), 1, kBlock, fa), m = std::fread(y.data(), 1, kBlock, fb);
        if (std::ferror(fa) || std::ferror(fb)) {
            r = -1;
            break;
        }
        // fread returns a short block only at the end of the file or on an error, and errors were
        // handled above, so unequal counts mean unequal lengths.
        if (n != m || std::memcmp(x.data(), y.data(), n) != 0) {
            r = 0;
            break;
        }
        if (n == 0) break;
    }
    std::fclose(fa);
    std::fclose(fb);
    return r;
}

// Copies src to tmp (flushed and synced) and moves it onto dst; false (tmp removed) on failure.
bool copy_replace(const std::string& src, const std::string& tmp, const std::string& dst)
{
    std::FILE* in = std::fopen(src.c_str(), "rbe");
    if (!in) return false;
    std::FILE* out = std::fopen(tmp.c_str(), "wbe");
    if (!out) {
        note_write_error(tmp);
        std::fclose(in);
        return false;
    }
    std::vector<uint8_t> buf(kBlock);
    bool ok = true;
    size_t n;
    while (ok && (n = std::fread(buf.data(), 1, kBlock, in)) > 0) ok = std::fwrite(buf.data(), 1, n, out) == n;
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    // The data is synced before the rename, so dst is not switched over to a copy whose contents
    // are still pending.
    if (ok && !psx_file_sync(out)) ok = false;
    // Has to precede fclose, which may overwrite errno.
    if (!ok) note_write_error(tmp);
    if (std::fclose(out) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), dst.c_str()) != 0) ok = false;
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

// Returns "." for a bare file name. For a file directly under the root the result is empty, which
// still works because the caller appends a slash and a name.
std::string folder_of(const std::string& path)
{
    const size_t k = path.find_last_of("/\\");
    if (k == std::string::npos) return ".";
    return path.substr(0, std::min<size_t>(k, 511));
}

// Counts the history folder's files once per run; false when a new file would pass the bounds.
bool history_has_room(const std::string& dir, uint64_t add)
{
    // The folder is walked once; afterwards write_and_commit_snapshot keeps the totals up to date
    // as it adds files. Any regular file found there counts, not just captures.
    if (!s_hist_counted) {
        s_hist_counted = 1;
        std::error_code ec;
        for (fs::directory_iterator it(psx_path(dir), ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            ++s_hist_files;
            s_hist_bytes += it->file_size(ec);
        }
    }
    // Both bounds are tested with the new file included, so the 4096th file is accepted and the
    // 4097th refused.
    if (s_hist_files + 1 <= kHistoryMaxFiles && s_hist_bytes + add <= kHistoryMaxBytes) return true;
    if (!s_hist_full_reported) {
        s_hist_full_reported = 1;
        std::fprintf(stderr,
                     "psxvarnok: overlay capture history %s is full (%u files, %llu bytes); new captures replace the "
                     "capture file only\n",
                     dir.c_str(), s_hist_files, static_cast<unsigned long long>(s_hist_bytes));
    }
    return false;
}

void json_string_into(std::string& out, const std::string& s)
{
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04X", c);
            out += b;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

// The capture text with every white-space byte outside strings dropped; false for an open string.
bool compact_json(const std::string& path, std::string& out)
{
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) return false;
    bool in_str = false, esc = false;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (in_str) {
            out += char(c);
            // The byte after a backslash is taken as it is, so an escaped quote does not end the
            // string and blanks inside strings survive.
            if (esc) esc = false;
            else if (c == '\\') esc = true;
            else if (c == '"') in_str = false;
        } else if (c == '"') {
            in_str = true;
            out += '"';
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') {
            out += char(c);
        }
    }
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    return !bad && !in_str;
}

bool append_addendum(const std::string& line)
{
    const std::string& path = s_history_addendum;
    // If an earlier append was cut short, the last line lacks its newline. Adding one first keeps
    // the damaged line from swallowing the new one. For an empty file the seek fails and nothing
    // is added.
    bool need_newline = false;
    if (std::FILE* r = std::fopen(path.c_str(), "rbe")) {
        if (std::fseek(r, -1, SEEK_END) == 0) need_newline = std::fgetc(r) != '\n';
        std::fclose(r);
    }
    std::FILE* f = std::fopen(path.c_str(), "abe");
    if (!f) return false;
    bool ok = (!need_newline || std::fputc('\n', f) != EOF) && std::fwrite(line.data(), 1, line.size(), f) == line.size();
    ok = ok && psx_file_sync(f);
    if (!ok) note_write_error(path);
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

// Step 10 of a commit: the durable history of one written capture.
void durable_history(uint64_t sig, const std::string& history_file, const char* reason)
{
    std::lock_guard<std::mutex> lock(s_history_mutex);
    // Just the directly preceding signature is compared, so repeats in a row are dropped while the
    // sequence A, B, A yields three lines.
    if (!s_history_enabled || (s_history_written && sig == s_history_last_sig)) return;
    // The number is used up even if writing fails, so the sequence may have gaps but is not reused
    // within a session.
    const uint32_t seq = ++s_history_sequence;
    const char* why = reason && reason[0] ? reason : "snapshot";
    char head[512];
    // The values go in unescaped. The game id was reduced to letters, digits, '-' and '_'
    // beforehand; the reason has to be plain text without quotes.
    std::snprintf(head, sizeof head,
                  "\"game\":\"%s\",\"session\":\"%s\",\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",",
                  s_history_game_id.c_str(), s_history_session.c_str(), seq, why, static_cast<unsigned long long>(sig));
    bool persist_failed = false;
    std::string line;
    if (!s_history_persist_dir.empty()) {
        char name[1024];
        std::snprintf(name, sizeof name, "%s/%s_%s_%04u_%016llX.json", s_history_persist_dir.c_str(),
                      s_history_game_id.c_str(), s_history_session.c_str(), seq, static_cast<unsigned long long>(sig));
        const std::string tmp = std::string(name) + ".tmp-p" + std::to_string(psx_process_id());
        if (copy_replace(history_file, tmp, name)) {
            // A v2 line names the persisted copy. When no folder is set or the copy failed, the v1
            // line below carries the whole capture instead, compacted so that it stays on one
            // line.
            line = std::string("{\"schema\":\"psxvarnok overlay capture addendum v2\",") + head + "\"snapshot\":";
            json_string_into(line, name);
            line += "}\n";
        } else {
            std::fprintf(stderr, "psxvarnok: failed to persist overlay capture snapshot %s\n", name);
            persist_failed = true;
        }
    }
    if (line.empty()) {
        std::string captures;
        if (compact_json(history_file, captures))
            line = std::string("{\"schema\":\"psxvarnok overlay capture addendum v1\",") + head + "\"captures\":" +
                   captures + "}\n";
    }
    if (!line.empty() && append_addendum(line)) {
        // After a failed copy the signature is not remembered, so the next commit of the same
        // contents tries to persist it again.
        if (!persist_failed) {
            s_history_last_sig = sig;
            s_history_written = 1;
        }
    } else {
        std::fprintf(stderr, "psxvarnok: failed to append overlay capture history %s\n", s_history_addendum.c_str());
    }
}

void preserve_thread_main()
{
    psx_thread_set_name("overlay-preserve-write");
    psx_thread_lower_priority();
    std::unique_lock<std::mutex> lock(s_preserve_mutex);
    for (;;) {
        s_preserve_cond.wait(lock, [] { return s_preserve_head || s_preserve_stop; });
        // The stop flag ends the loop only when the queue is empty, so snapshots queued before the
        // drain are still processed.
        if (!s_preserve_head) break; // stop with an empty queue
        PreserveNode* n = s_preserve_head;
        s_preserve_head = n->next;
        if (!s_preserve_head) s_preserve_tail = nullptr;
        --s_preserve_nodes;
        // Writing takes place without the lock, so the thread that queues snapshots does not wait
        // for the disk.
        lock.unlock();
        CaptureSnapshot* s = n->snap;
        const uint64_t sig = s_stopped.load() ? 0
                                              : write_and_commit_snapshot(s->page_words, s->pages, s->dispatch_pcs,
                                                                          s->executed_pcs, s->ram, "preserve-outgoing",
                                                                          s->sequence);
        lock.lock();
        if (sig) {
            capture_snapshot_free(s);
            delete n;
            continue;
        }
        ++n->failures;
        // While running a node is retried until it is written; at shutdown it has a few more tries.
        if ((s_preserve_stop && n->failures > kPreserveMaxTries) || s_stopped.load()) {
            if (s_preserve_stop)
                std::fprintf(stderr,
                             "psxvarnok: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
            else
                std::fprintf(stderr, "psxvarnok: ERROR: outgoing overlay snapshot dropped after %u failed writes\n",
                             n->failures);
            capture_snapshot_free(s);
            delete n;
            continue;
        }
        // The failed node goes to the back, so it does not block the others. No limit is checked
        // here: if the queue was refilled to 4 during the write, it briefly holds 5.
        n->next = nullptr;
        if (s_preserve_tail) s_preserve_tail->next = n;
        else s_preserve_head = n;
        s_preserve_tail = n;
        ++s_preserve_nodes;
        // Waits 100, 200 and 300 ms after the first three failures and a full second after each
        // later one.
        const uint32_t ms = n->failures <= 3 ? 100u * n->failures : 1000u;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        lock.lock();
    }
}

}  // namespace

// Selects the 4 KiB pages in [lo, hi) that hold at least one executed word. With widen the range
// grows by one page on each side: 0x10000 to 0x12000 covers pages 0x0F to 0x12 instead of 0x10 to
// 0x11. An empty range leaves the mask cleared.
void capture_executed_pages(uint32_t* pages, uint32_t page_words, const uint32_t* exec, uint32_t lo, uint32_t hi,
                            int widen)
{
    std::memset(pages, 0, page_words * sizeof(uint32_t));
    if (lo >= hi) return;
    uint32_t last = hi < kRamBytes ? (hi - 1) >> 12 : 511u;
    uint32_t first = lo >> 12;
    if (widen) {
        if (lo >= 4096) --first;
        // The bound keeps the widened page at 511 or below, the last page of RAM.
        if (hi <= 0x1FF000u) ++last;
    }
    last = std::min(last, page_words * 32 - 1);
    for (uint32_t p = first; p <= last; ++p) {
        bool any = false;
        // A page has 1024 words, one bit each, which is 32 bitmap elements.
        for (uint32_t w = p * 32; w < p * 32 + 32 && !any; ++w) any = exec[w] != 0;
        if (any) pages[p >> 5] |= 1u << (p & 31u);
    }
}

// Copies RAM and both bitmaps so that the writer thread can work while the game goes on changing
// them. Returns null when RAM is not available or memory runs out; otherwise the caller owns the
// result.
CaptureSnapshot* capture_snapshot_create(uint32_t lo, uint32_t hi)
{
    const uint8_t* ram = memory_get_ram_ptr();
    if (!ram) return nullptr;
    auto* s = new (std::nothrow) CaptureSnapshot;
    if (!s) return nullptr;
    std::memcpy(s->ram, ram, kRamBytes);
    std::memcpy(s->dispatch_pcs, g_dirty_ram_dispatch_pc_bitmap, sizeof s->dispatch_pcs);
    std::memcpy(s->executed_pcs, g_dirty_ram_exec_pc_bitmap, sizeof s->executed_pcs);
    s->page_words = 16;
    capture_executed_pages(s->pages, 16, s->executed_pcs, lo, hi, 1);
    s->result = 0;
    // Numbered when the copy is taken, not when it is written, so the order of commits follows the
    // age of the contents even if the writer is slow or retries.
    s->sequence = ++s_snapshot_seq;
    s->retry_frame = 0;
    s->retries = 0;
    return s;
}

// Null is allowed, which overlay_capture_before_dma relies on when no snapshot could be made.
void capture_snapshot_free(CaptureSnapshot* s) { delete s; }

// Writes one JSON object per run of neighbouring selected pages. Runs are cut at the window's
// bounds, so pages on both sides of a boundary end up in separate objects. first_object is shared
// between the windows to place the commas correctly.
void write_json_window(std::FILE* f, uint32_t first_page, uint32_t end_page, bool& first_object, const uint32_t* pages,
                       const uint32_t* dispatch, const uint32_t* exec, const uint8_t* ram)
{
    uint32_t p = first_page;
    while (p < end_page) {
        if (!page_in(pages, p)) {
            ++p;
            continue;
        }
        uint32_t q = p;
        while (q < end_page && page_in(pages, q)) ++q;
        const uint32_t start = p << 12;
        // One extra word after the run is included unless the run ends at the end of RAM. Pages
        // 0x10 and 0x11 therefore give a size of 2 * 4096 + 4 = 8196.
        const uint32_t guard = (q << 12) < kRamBytes ? 4u : 0u;
        const uint32_t size = (q - p) * 4096u + guard;
        bool marked = false;
        // A run without a single executed or dispatched word is left out, even though its pages
        // were selected.
        for (uint32_t a = start; a < start + size && !marked; a += 4) marked = word_bit(exec, a) || word_bit(dispatch, a);
        if (marked) {
            if (!first_object) write_all(f, ",\n");
            first_object = false;
            std::fprintf(f,
                         "  {\n    \"schema\": \"psxvarnok overlay capture v2\",\n    \"load_addr\": \"0x%08X\",\n"
                         "    \"size\": %u,\n    \"guard_bytes\": %u,\n    \"bytes_b64\": \"",
                         start | 0x80000000u, size, guard);
            write_base64(f, ram + start, size);
            write_all(f, "\",\n    \"executed_pcs\": [");
            write_pc_list(f, exec, start, start + size);
            write_all(f, "],\n    \"dispatch_entry_pcs\": [");
            write_pc_list(f, dispatch, start, start + size);
            write_all(f, "],\n    \"function_entry_pcs\": [],\n    \"seeds\": [");
            write_pc_list(f, dispatch, start, start + size);
            write_all(f, "]\n  }");
        }
        p = q;
    }
}

// Writes the capture to a temporary file, files a copy in the history folder under its hash and
// then moves it onto the capture path. Returns the hash, or 0 if the capture or its history copy
// could not be written; the preserve thread takes 0 as a reason to retry.
uint64_t write_and_commit_snapshot(uint32_t page_words, const uint32_t* pages, const uint32_t* dispatch,
                                   const uint32_t* exec, const uint8_t* ram, const char* reason, uint64_t sequence)
{
    if (s_stopped.load() || !ram) return 0;
    const std::string& cap = s_capture_path;
    const std::string pid = std::to_string(psx_process_id());
    // Process id and sequence number keep the writer thread, the calling thread and other
    // processes from sharing a temporary file. It sits beside the target, so the final rename
    // stays within one folder.
    const std::string tmp = cap + "." + pid + "." + std::to_string(sequence) + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wbe");
    if (!f) {
        note_write_error(tmp);
        return 0;
    }
    write_all(f, "[\n");
    bool first = true;
    // Splits RAM into the first 64 KiB, the part up to the region floor, and the rest. The clamp
    // keeps the bounds in order: with a floor below 0x10000 the middle window is empty.
    const uint32_t floor_page = std::clamp<uint32_t>(g_overlay_region_floor >> 12, 16u, 512u);
    write_json_window(f, 0, 16, first, pages, dispatch, exec, ram);
    write_json_window(f, 16, floor_page, first, pages, dispatch, exec, ram);
    write_json_window(f, floor_page, std::min<uint32_t>(page_words * 32, 512u), first, pages, dispatch, exec, ram);
    write_all(f, "\n]\n");
    bool ok = std::ferror(f) == 0 && psx_file_sync(f);
    if (!ok) note_write_error(tmp);
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::remove(tmp.c_str());
        return 0;
    }
    const uint64_t sig = file_signature(tmp);
    if (sig == 0) {
        std::remove(tmp.c_str());
        return 0;
    }
    std::error_code ec;
    const uint64_t tmp_size = fs::file_size(psx_path(tmp), ec);
    bool history_failed = false;
    std::string history_file;
    {
        std::unique_lock<std::mutex> lock;
        if (s_commit_mutex) lock = std::unique_lock<std::mutex>(*s_commit_mutex);
        const std::string dir = cap + ".d";
        fs::create_directory(psx_path(dir), ec);
        char hex[24];
        std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(sig));
        bool exists = false;
        // The name is the hash, with "-1", "-2" and so on if another file already has it. Equal
        // contents reuse the existing file; different or unreadable ones move on to the next
        // suffix.
        for (uint32_t k = 0;; ++k) {
            history_file = dir + "/" + hex + (k ? "-" + std::to_string(k) : "") + ".json";
            if (!fs::exists(psx_path(history_file), ec)) break;
            if (files_equal(history_file, tmp) == 1) {
                exists = true;
                break;
            }
        }
        if (!exists && history_has_room(dir, tmp_size)) {
            if (copy_replace(tmp, history_file + "." + pid + "." + std::to_string(sequence) + ".tmp", history_file)) {
                ++s_hist_files;
                s_hist_bytes += tmp_size;
            } else {
                std::fprintf(stderr, "psxvarnok: ERROR: additive capture history write failed: %s\n",
                             history_file.c_str());
                history_failed = true;
            }
        } else if (!exists) {
            history_file = tmp; // not kept: the durable history reads the capture itself
        }
        // A newer snapshot was committed while this one waited. It stays in the history, but the
        // capture file keeps the newer contents.
        if (sequence < s_latest_commit_seq) {
            std::remove(tmp.c_str());
            if (history_file == tmp) history_file.clear();
        } else if (std::rename(tmp.c_str(), cap.c_str()) == 0) {
            s_latest_commit_seq = sequence;
            // The temporary name is gone after the rename, so the durable history must read from
            // the final path.
            if (history_file == tmp) history_file = cap;
        } else {
            std::remove(tmp.c_str());
            std::fprintf(stderr, "psxvarnok: ERROR: latest capture write failed: %s\n", cap.c_str());
            if (history_file == tmp) history_file.clear();
        }
    }
    // Reported as a failure although the capture file may already be replaced, so that a queued
    // snapshot is tried again until its history copy exists.
    if (history_failed) return 0;
    if (!history_file.empty()) durable_history(sig, history_file, reason);
    return sig;
}

// May be called repeatedly and starts at most one thread at a time. Thread creation can throw,
// which is turned into false here.
bool preserve_writer_start()
{
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    if (s_preserve_started) return true;
    try {
        s_preserve_stop = false;
        s_preserve_thread = std::thread(preserve_thread_main);
        s_preserve_started = true;
    } catch (...) {
        return false;
    }
    return true;
}

// Takes ownership of the snapshot only when it returns true; on false the caller still has to free
// it. It refuses when the queue is full instead of waiting.
bool preserve_enqueue(CaptureSnapshot* s)
{
    if (!s || !preserve_writer_start()) return false;
    auto* n = new (std::nothrow) PreserveNode{s, nullptr, 0};
    if (!n) return false;
    {
        std::lock_guard<std::mutex> lock(s_preserve_mutex);
        if (s_preserve_nodes >= kPreserveMaxNodes) {
            delete n;
            return false;
        }
        if (s_preserve_tail) s_preserve_tail->next = n;
        else s_preserve_head = n;
        s_preserve_tail = n;
        ++s_preserve_nodes;
    }
    s_preserve_cond.notify_one();
    return true;
}

// Lets the writer finish its queue and waits for it. The join happens without the lock, because
// the writer needs that lock to empty the queue. Afterwards the writer can be started again.
void preserve_writer_drain()
{
    {
        std::lock_guard<std::mutex> lock(s_preserve_mutex);
        if (!s_preserve_started) return;
        s_preserve_stop = true;
    }
    s_preserve_cond.notify_all();
    s_preserve_thread.join();
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    s_preserve_started = false;
}

bool capture_is_active() { return s_capture_active != 0 && !s_stopped.load(); }

}  // namespace overlay

extern "C" {

using namespace overlay;

// An empty path selects the default name. A path of 768 bytes or more is refused and the old one
// stays. The mutex must exist before the writer starts, since the writer commits through it.
int overlay_capture_set_path(const char* path)
{
    const std::string p = path && path[0] ? path : "overlay_captures.json";
    if (p.size() >= 768) {
        std::fprintf(stderr, "psxvarnok: overlay capture path is too long (%zu bytes)\n", p.size());
        return 0;
    }
    s_capture_path = p;
    if (!s_commit_mutex) s_commit_mutex = new std::mutex;
    preserve_writer_start();
    return 1;
}

int overlay_capture_set_out_dir(const char* dir)
{
    const std::string p = std::string(dir && dir[0] ? dir : ".") + "/overlay_captures.json";
    if (p.size() >= 768) return 0;
    s_capture_path = p;
    if (!s_commit_mutex) s_commit_mutex = new std::mutex;
    return preserve_writer_start() ? 1 : 0;
}

int overlay_capture_init(const char* dir) { return overlay_capture_set_out_dir(dir); }

void overlay_capture_set_enabled(int enabled) { s_enabled = enabled ? 1 : 0; }

// The pointer refers to the stored string and may become invalid when the path is set again.
const char* overlay_capture_path(void) { return s_capture_path.c_str(); }

// Starts a new history session with fresh numbering. The capture path must be set before this
// call, because the addendum file's folder is taken from it here and does not follow later
// changes.
void overlay_capture_configure_history(int enabled, const char* dir, const char* game_id)
{
    std::lock_guard<std::mutex> lock(s_history_mutex);
    s_history_enabled = enabled ? 1 : 0;
    s_history_persist_dir.clear();
    s_history_sequence = 0;
    s_history_last_sig = 0;
    s_history_written = 0;
    std::string id = game_id && game_id[0] ? game_id : "UNKNOWN";
    // Anything but ASCII letters, digits and '-' becomes '_', so "AB 1.2" turns into "AB_1_2". The
    // id goes into file names and unescaped JSON.
    for (char& c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80)
            if (c != '-') c = '_';
    s_history_game_id = id.substr(0, 63);
    if (dir && dir[0]) s_history_persist_dir = std::string(dir).substr(0, 599);
    s_history_addendum = folder_of(s_capture_path) + "/overlay_captures.addendum.jsonl";
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32], session[64];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    // UTC time plus process id tells sessions apart, even two that start within the same second.
    std::snprintf(session, sizeof session, "%s-p%ld", stamp, psx_process_id());
    s_history_session = session;
    if (s_history_enabled)
        std::printf("psxvarnok: durable overlay capture history enabled (%s%s%s)\n", s_history_addendum.c_str(),
                    s_history_persist_dir.empty() ? "" : "; immutable dir=", s_history_persist_dir.c_str());
}

// Writes on the calling thread straight from live RAM and the live bitmaps, without a copy.
// Returns 0 while capturing is inactive or has stopped.
uint64_t overlay_capture_write_current(const char* reason, uint32_t lo, uint32_t hi, int widen)
{
    if (!capture_is_active()) return 0;
    uint32_t pages[16];
    capture_executed_pages(pages, 16, g_dirty_ram_exec_pc_bitmap, lo, hi, widen);
    return write_and_commit_snapshot(16, pages, g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_exec_pc_bitmap,
                                     memory_get_ram_ptr(), reason, ++s_snapshot_seq);
}

uint64_t overlay_capture_write_json(void) { return overlay_capture_write_current("shutdown-or-manual", 0, kRamBytes, 0); }

// Must run before the DMA overwrites its target: it saves code that was executed there and then
// forgets the marks. A load over pages without executed words does nothing.
void overlay_capture_before_dma(uint32_t addr, uint32_t len)
{
    if (len == 0 || !s_enabled || !capture_is_active()) return;
    const uint32_t s = addr & 0x1FFFFFu;
    const uint64_t end = std::min<uint64_t>(uint64_t(s) + len, kRamBytes);
    const uint32_t last = uint32_t(end - 1);
    // Widened to whole pages: address 0x80010800 with length 0x1000 ends at byte 0x117FF, so lo is
    // 0x10000 and hi is 0x12000.
    const uint32_t lo = s & 0x1FF000u, hi = std::min<uint32_t>((last | 0xFFFu) + 1, kRamBytes);
    bool any = false;
    for (uint32_t w = lo >> 7; w < hi >> 7 && !any; ++w) any = g_dirty_ram_exec_pc_bitmap[w] != 0;
    if (!any) return;
    CaptureSnapshot* snap = capture_snapshot_create(lo, hi);
    if (!snap || !preserve_enqueue(snap)) {
        capture_snapshot_free(snap);
        // With no memory or no room in the queue, the capture is written here and now, since the
        // old bytes are about to disappear.
        if (overlay_capture_write_current("preserve-sync-fallback", lo, hi, 1) == 0)
            std::fprintf(stderr,
                         "psxvarnok: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
    }
    // Cleared after the snapshot has copied them and even if saving failed: the marks describe the
    // old contents, and keeping them would count the incoming bytes as executed.
    code_guard_exec_marks_clear(s >> 12, last >> 12);
    code_guard_store_guard_refresh(s >> 12, last >> 12);
}

// Keeps a copy of the latest data loaded at each address. Loads before the game has started are
// not recorded, and the first one afterwards switches capturing on.
void overlay_capture_on_dma(uint32_t addr, uint32_t len, const uint8_t* data)
{
    if (len == 0 || !s_enabled || !data) return;
    if (!s_capture_active) {
        if (!fntrace_is_game_started()) return;
        s_capture_active = 1;
    }
    for (int i = 0; i < s_count; ++i) {
        DmaLoadRecord& r = s_entries[i];
        if (r.addr != addr) continue;
        if (r.len == len && std::memcmp(r.bytes, data, len) == 0) return;
        // The old copy's size is taken off before the limit is tested, because it is about to be
        // replaced. If the new data does not fit, the old record stays.
        if (s_record_bytes - r.len + len > kMaxRecordBytes) return;
        // The new copy is allocated before the old one is released, so a failed allocation leaves
        // the record intact.
        auto* copy = new (std::nothrow) uint8_t[len];
        if (!copy) return;
        std::memcpy(copy, data, len);
        delete[] r.bytes;
        s_record_bytes = s_record_bytes - r.len + len;
        r.bytes = copy;
        r.len = len;
        return;
    }
    if (s_count >= kMaxRecords || s_record_bytes + len > kMaxRecordBytes) return;
    auto* copy = new (std::nothrow) uint8_t[len];
    if (!copy) return;
    std::memcpy(copy, data, len);
    s_entries[s_count++] = {addr, len, copy};
    s_record_bytes += len;
}

int overlay_capture_count(void) { return s_count; }

// Checksum of a region rebuilt from the recorded loads, not from RAM. Gaps count as zero bytes,
// and where records overlap the one later in the table wins. Returns 0 if the buffer cannot be
// allocated.
uint32_t overlay_capture_get_region_crc(uint32_t addr, uint32_t size)
{
    auto* buf = new (std::nothrow) uint8_t[size ? size : 1]();
    if (!buf) return 0;
    for (int i = 0; i < s_count; ++i) {
        const DmaLoadRecord& r = s_entries[i];
        // Only records that start inside the region take part; one that starts below it is left
        // out even if it reaches in.
        if (r.addr < addr || r.addr - addr >= size) continue;
        const uint32_t off = r.addr - addr;
        // Cut off at the region's end: for a region of 0x100 bytes, a record at offset 0xF0 with
        // length 0x40 contributes 0x10 bytes.
        std::memcpy(buf + off, r.bytes, std::min(r.len, size - off));
    }
    const uint32_t crc = crc32_compute(buf, size);
    delete[] buf;
    return crc;
}

}
