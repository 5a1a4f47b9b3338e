// The .pst container: the whole machine as one byte image and back. A load walks, inflates and
// checks every section into staging before anything is applied, and applies the device blobs
// (the only sections whose own readers can still refuse) first, undoing them if one refuses, so
// a refused state never leaves a half-restored machine.
#include "state/state.h"
#include "state/state_internal.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cdrom/cdrom.h"
#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/gte/gte.h"
#include "core/cpu/icache.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "core/timing/timers.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/vram_dirty.h"
#include "platform/file_sync.h"
#include "platform/host_clock.h"

namespace {

// Copied byte for byte between the section and the front of CPUState, so the layout of those 524
// bytes is part of the file format. The loader refuses a section of another length.
constexpr uint32_t kCpuBytes = 524;
// One VRAM row is 1024 pixels of 2 bytes. Row r of the mirror therefore starts at r * 2048, and
// 512 rows make 1 MiB.
constexpr uint32_t kVramRowBytes = 2048;
constexpr uint32_t kVramRows = 512;
// Header layout: id at byte 0, storage kind at 4 (0 raw, 1 zlib), 64-bit stored length at 8. The
// payload follows directly, without padding.
constexpr uint32_t kSectionHeader = 16;

// The device blobs, one table row each: adding a device to the state is one row here.
struct DeviceSection {
    // Section number in the image. It also indexes sec[] and s_inflate during a load, so it has to
    // stay between 1 and 16 unless those arrays grow.
    uint32_t id;
    const char* name;
    // Size of the blob that write would produce now; it is asked before each write so the buffer
    // can be sized first.
    uint32_t (*bytes)(void);
    void (*write)(uint8_t*);
    // Returns 0 to refuse the blob. The rollback in load_checked counts on a refusing reader
    // having changed nothing.
    int (*read)(const uint8_t*, uint32_t);
    // Checked while staging, before any device is touched, so a wrong length never reaches read.
    bool (*length_ok)(uint32_t len);
};

bool gpu_len(uint32_t n) { return n == gpu_snapshot_bytes(); }
bool spu_len(uint32_t n) { return n == spu_snapshot_bytes(); }
bool cd_len(uint32_t n) { return n == cdrom_snapshot_bytes(); }
bool dma_len(uint32_t n) { return n == dma_snapshot_bytes(); }
// Two lengths pass: the current one and one 16 bytes shorter. With a snapshot size of 100, both
// 100 and 84 are taken, and the reader is told which it got.
bool sio_len(uint32_t n) { return n == sio_snapshot_bytes() || n + 16 == sio_snapshot_bytes(); }
// The length varies, so only a minimum is set here. It also guarantees that the format word
// load_checked reads from the start of the blob is present.
bool mdec_len(uint32_t n) { return n >= 340; }

// Row order is the order in which a load applies the blobs, and s_backup uses the same index.
// Saving picks rows by id instead, so a new row also needs its write_device call in save_to, and
// the section count there must match.
const DeviceSection kDevices[] = {
    {7, "gpu", gpu_snapshot_bytes, gpu_snapshot_write, gpu_snapshot_read, gpu_len},
    {9, "spu", spu_snapshot_bytes, spu_snapshot_write, spu_snapshot_read, spu_len},
    {11, "cdrom", cdrom_snapshot_bytes, cdrom_snapshot_write, cdrom_snapshot_read, cd_len},
    {12, "dma", dma_snapshot_bytes, dma_snapshot_write, dma_snapshot_read, dma_len},
    {13, "sio", sio_snapshot_bytes, sio_snapshot_write, sio_snapshot_read, sio_len},
    {15, "mdec", mdec_snapshot_bytes, mdec_snapshot_write, mdec_snapshot_read, mdec_len},
};
constexpr int kDeviceCount = sizeof kDevices / sizeof kDevices[0];

// ---- VRAM mirror (rewind's dirty-row copy) ----
uint8_t s_vram_mirror[GPU_VRAM_BYTES];
// While false, the dirty rows alone cannot bring the mirror up to date, so the next sync copies
// all of VRAM.
bool s_vram_mirror_valid = false;
uint32_t s_last_vram_dirty_rows = kVramRows;
// 1 when the last save copied just the dirty rows into the mirror, 0 when the whole of VRAM was
// taken.
int s_last_vram_incremental = 0;

// ---- game-start capture ----
char s_capture_path[512];
uint32_t s_capture_checksum = 0, s_capture_entry_pc = 0;

// Optional hook that save_to runs before it reads VRAM; null means there is nothing to call.
void (*s_vram_readback)(void) = nullptr;
char s_last_error[256];

// Reused scratch: device blobs on save, inflated sections and device backups on load.
GrowBuffer s_blob;
// One buffer per section id, because the staged pointers keep referring to the inflated data until
// the whole state has been applied.
GrowBuffer s_inflate[17];
// Same index as kDevices: s_backup[k] holds the old state of the device in row k.
GrowBuffer s_backup[kDeviceCount];
GrowBuffer s_vram_tmp;
// The compressed image of the last file save (its pages stay mapped from one save to the next).
uint8_t* s_file_image = nullptr;
// Has to be updated together with s_file_image, since a save may reallocate the block and change
// both.
size_t s_file_image_cap = 0;

void set_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Keeps one message, cut to 255 characters; a later error replaces it.
void set_error(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_last_error, sizeof s_last_error, fmt, ap);
    va_end(ap);
}

// memcpy allows any alignment, which matters because sections follow each other without padding.
// Values are stored in the host's byte order, and get32 reads them back the same way.
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t get32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// ---- writer ----
struct BootStateWriter {
    // Must be a malloc block or null, because reserve passes it to realloc. The writer has no
    // destructor, so whoever made it frees or keeps the block.
    uint8_t* data = nullptr;
    size_t len = 0, cap = 0;
    // Turns compression off for every section, trading size for speed.
    bool raw = false;
};

// Grows by doubling from 256 KiB: needing 600000 bytes in an empty writer goes 262144, 524288,
// 1048576. A success may move the block, so pointers into w.data taken earlier are void. On
// failure the old block and its capacity stay valid and the caller still owns them.
bool reserve(BootStateWriter& w, size_t extra)
{
    // Tested by subtraction because w.len + extra could wrap to a small number and pass as
    // fitting.
    if (extra > SIZE_MAX - w.len) return false;
    const size_t need = w.len + extra;
    if (need <= w.cap) return true;
    size_t cap = w.cap ? w.cap : 262144;
    while (cap < need) {
        if (cap > SIZE_MAX / 2) return false;
        cap *= 2;
    }
    auto* p = static_cast<uint8_t*>(std::realloc(w.data, cap));
    if (!p) return false;
    w.data = p;
    w.cap = cap;
    return true;
}

// Large raw sections go to rewind's ring buffers, which are not in the cache: streaming stores
// skip reading the old contents in.
void copy_out(uint8_t* dst, const uint8_t* src, size_t n)
{
#if defined(__SSE2__)
    // Below 64 KiB the plain memcpy at the end does the work.
    if (n >= 65536) {
        // Streaming stores need a 16-byte aligned target. A dst ending in hex 5 gives a head of 11
        // bytes; an aligned one gives 16 & 15, which is 0. The source may stay unaligned, since it
        // is read with loadu.
        const size_t head = (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15;
        std::memcpy(dst, src, head);
        dst += head;
        src += head;
        n -= head;
        // Whole 64-byte blocks only; the remaining 0 to 63 bytes go through memcpy after the loop.
        const size_t body = n & ~static_cast<size_t>(63);
        for (size_t i = 0; i < body; i += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
        }
        // Streaming stores are weakly ordered, so the fence makes them visible before any store
        // that follows, such as one that hands the buffer to another thread.
        _mm_sfence();
        std::memcpy(dst + body, src + body, n - body);
        return;
    }
#endif
    std::memcpy(dst, src, n);
}

// w.len moves only after the copy, so a failed reserve leaves the image as it was.
bool put(BootStateWriter& w, const void* src, size_t n)
{
    if (!reserve(w, n)) return false;
    copy_out(w.data + w.len, static_cast<const uint8_t*>(src), n);
    w.len += n;
    return true;
}

// Appends one section. A compressed payload is the 4-byte raw length followed by the zlib stream;
// if compression is skipped or fails, the same bytes go in raw. After a false return the image may
// end in a lone header, so the callers give the whole save up.
bool write_section(BootStateWriter& w, uint32_t id, const void* data, size_t raw_len, bool force_raw = false)
{
    if (!data && raw_len) return false;
    uint8_t hdr[kSectionHeader];
    put32(hdr, id);
    // Tiny sections are not worth a zlib stream, and the raw length has to fit the 32-bit prefix.
    if (!w.raw && !force_raw && raw_len >= 256 && raw_len < 0x100000000ull) {
        const uLong bound = compressBound(static_cast<uLong>(raw_len));
        // Failing to get the worst-case size is not fatal here: the raw path below needs less room
        // and may still succeed.
        if (reserve(w, kSectionHeader + 4 + bound)) {
            // Compresses straight into the image beyond w.len. Nothing counts as written until
            // w.len is advanced, so a failed attempt is simply overwritten by the raw version.
            uint8_t* out = w.data + w.len + kSectionHeader;
            uLongf clen = bound;
            size_t sparse_len = bound;
            // The sparse encoder gets its own length variable, so that when it declines, clen
            // still holds the full bound that compress2 needs as its output size.
            const bool sparse = sparse_zlib_compress(out + 4, &sparse_len, static_cast<const uint8_t*>(data), raw_len);
            if (sparse) clen = static_cast<uLongf>(sparse_len);
            if (sparse || compress2(out + 4, &clen, static_cast<const Bytef*>(data), static_cast<uLong>(raw_len), 1) == Z_OK) {
                put32(out, static_cast<uint32_t>(raw_len));
                put32(hdr + 4, 1);
                // The stored length includes the 4-byte prefix: a 1000-byte stream is recorded as
                // 1004 and moves w.len by 1020 with the header.
                const uint64_t stored = 4 + clen;
                std::memcpy(hdr + 8, &stored, 8);
                std::memcpy(w.data + w.len, hdr, kSectionHeader);
                w.len += kSectionHeader + stored;
                return true;
            }
        }
    }
    put32(hdr + 4, 0);
    const uint64_t stored = raw_len;
    std::memcpy(hdr + 8, &stored, 8);
    return put(w, hdr, kSectionHeader) && put(w, data, raw_len);
}

// Brings s_vram_mirror level with VRAM. With tracking on, a valid mirror needs only the rows
// marked since the last sync; without a CPU copy, or with an invalid mirror or every row dirty,
// all of VRAM is fetched.
void sync_vram_mirror_for_save()
{
    const uint16_t* vram = gpu_get_vram();
    if (gpu_vram_dirty_tracking()) {
        const uint32_t rows = static_cast<uint32_t>(gpu_vram_dirty_row_count());
        const bool was_valid = s_vram_mirror_valid;
        if (!vram) {
            gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(s_vram_mirror));
            s_last_vram_incremental = 0;
        } else if (!s_vram_mirror_valid || rows >= kVramRows) {
            std::memcpy(s_vram_mirror, vram, GPU_VRAM_BYTES);
            s_last_vram_incremental = 0;
        } else {
            // One bit per row, 64 rows to a word: row 70 is bit 6 of mask[1].
            const uint64_t* mask = gpu_vram_dirty_mask();
            for (uint32_t r = 0; r < kVramRows; ++r)
                if (mask[r / 64] >> (r % 64) & 1)
                    std::memcpy(s_vram_mirror + r * kVramRowBytes, reinterpret_cast<const uint8_t*>(vram) + r * kVramRowBytes,
                                kVramRowBytes);
            s_last_vram_incremental = was_valid ? 1 : 0;
        }
        s_vram_mirror_valid = true;
        s_last_vram_dirty_rows = vram ? rows : kVramRows;
        // Self-check: compares the mirror with a full read from the renderer and adopts that read
        // if they differ. If the scratch buffer cannot be had, the check is skipped.
        if (gpu_vram_dirty_verify_enabled()) {
            uint8_t* check = s_vram_tmp.ensure(GPU_VRAM_BYTES);
            if (check) {
                gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(check));
                if (std::memcmp(check, s_vram_mirror, GPU_VRAM_BYTES) != 0) {
                    std::fprintf(stderr, "psxvarnok: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror\n",
                                 s_last_vram_dirty_rows, s_last_vram_incremental);
                    std::memcpy(s_vram_mirror, check, GPU_VRAM_BYTES);
                    s_last_vram_incremental = 0;
                    s_last_vram_dirty_rows = kVramRows;
                }
            }
        }
        // Done only once the mirror holds the rows. From here a dirty bit means "changed since the
        // mirror was made"; clearing before the copy would lose rows for good.
        gpu_vram_dirty_clear();
        return;
    }
    if (vram)
        std::memcpy(s_vram_mirror, vram, GPU_VRAM_BYTES);
    else
        gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(s_vram_mirror));
    s_vram_mirror_valid = true;
    s_last_vram_dirty_rows = kVramRows;
    s_last_vram_incremental = 0;
}

bool write_device(BootStateWriter& w, const DeviceSection& d)
{
    const uint32_t n = d.bytes();
    // Asks for at least one byte, since an empty GrowBuffer returns its null data for a size of 0
    // and that would look like running out of memory.
    uint8_t* buf = s_blob.ensure(n ? n : 1);
    if (!buf) return false;
    d.write(buf);
    // s_blob is shared by all devices, so its contents must be copied into the image before the
    // next device writes there.
    return write_section(w, d.id, buf, n);
}

// An unknown id yields the first row, not null. Callers that take ids from a file must compare the
// returned row's id with the one they asked for.
const DeviceSection& device(uint32_t id)
{
    for (const DeviceSection& d : kDevices)
        if (d.id == id) return d;
    return kDevices[0];
}

// Appends the header and all sections to w, and stops at the first failure. Sections may come in
// any order, as the loader files them by id, but their number must equal the count in the header.
bool save_to(BootStateWriter& w, CPUState* cpu, uint32_t bios, uint32_t entry)
{
    if (!cpu) return false;
    // Every device first catches up to the cycle counter (with the batch folded in): the state
    // then holds the devices at the cycle it saves, and a load, which takes that counter as the
    // devices' time, drops none of the cycles they were still owed.
    psx_devices_mmio_sync();
    boot_state_vram_readback();
    uint8_t hdr[BOOT_STATE_HEADER_BYTES];
    // Word 7, at byte 28, is the section count that load_checked reads: 16 for the sections 1 to
    // 16 written below. The words before it are compared one by one in boot_state_check_buffer.
    const uint32_t words[9] = {BOOT_STATE_MAGIC, BOOT_STATE_VERSION, bios, entry, BOOT_STATE_CODEGEN_TAG,
                               BOOT_STATE_ABI_TAG, BOOT_STATE_CODEGEN_VERSION, 16, 0};
    for (int i = 0; i < 9; ++i) put32(hdr + 4 * i, words[i]);
    if (!put(w, hdr, sizeof hdr)) return false;
    if (!write_section(w, 1, cpu, kCpuBytes)) return false;
    if (!write_section(w, 2, memory_get_ram_ptr(), PSX_RAM_BYTES)) return false;
    if (!write_section(w, 3, memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_BYTES)) return false;
    uint8_t irq[12];
    put32(irq, i_stat);
    put32(irq + 4, i_mask);
    put32(irq + 8, interrupts_get_cycles_since_vblank());
    if (!write_section(w, 4, irq, sizeof irq, true)) return false;
    uint8_t tim[PSX_TIMERS_SNAPSHOT_BYTES];
    timers_snapshot_write(tim);
    if (!write_section(w, 5, tim, sizeof tim, true)) return false;
    // Cycles still waiting in the batch are not yet in psx_cycle_count, so they are flushed before
    // it is read.
    psx_cyc_batch_flush();
    const uint64_t cyc = psx_cycle_count;
    if (!write_section(w, 6, &cyc, 8, true)) return false;
    if (!write_device(w, device(7))) return false;
    if (w.raw && gpu_vram_dirty_tracking()) {
        sync_vram_mirror_for_save();
        if (!write_section(w, 8, s_vram_mirror, GPU_VRAM_BYTES)) return false;
    } else if (w.raw) {
        // Raw: VRAM straight into the image (read back when the GPU has no CPU copy).
        s_last_vram_dirty_rows = kVramRows;
        s_last_vram_incremental = 0;
        if (const uint16_t* vram = gpu_get_vram()) {
            if (!write_section(w, 8, vram, GPU_VRAM_BYTES)) return false;
        } else {
            // Reserves header and payload in one go so the renderer can write directly into the
            // image. h stays valid because nothing else reserves before w.len is advanced.
            if (!reserve(w, kSectionHeader + GPU_VRAM_BYTES)) return false;
            uint8_t* h = w.data + w.len;
            put32(h, 8);
            put32(h + 4, 0);
            const uint64_t stored = GPU_VRAM_BYTES;
            std::memcpy(h + 8, &stored, 8);
            gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(h + kSectionHeader));
            w.len += kSectionHeader + GPU_VRAM_BYTES;
        }
    } else {
        // VRAM goes through a scratch buffer here because the compressor needs its whole input in
        // memory.
        uint8_t* v = s_vram_tmp.ensure(GPU_VRAM_BYTES);
        if (!v) return false;
        gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(v));
        s_last_vram_dirty_rows = kVramRows;
        s_last_vram_incremental = 0;
        if (!write_section(w, 8, v, GPU_VRAM_BYTES)) return false;
    }
    if (!write_device(w, device(9))) return false;
    if (!write_section(w, 10, spu_get_ram_ptr(), spu_get_ram_bytes())) return false;
    if (!write_device(w, device(11)) || !write_device(w, device(12)) || !write_device(w, device(13)) ||
        !write_device(w, device(15)))
        return false;
    if (!write_section(w, 16, g_psx_icache_tv, sizeof g_psx_icache_tv)) return false;
    // At most 16 words are saved, which matches the 64-byte limit in section_max_len. The section
    // is as long as the number of words actually present.
    uint32_t bitmap[16] = {};
    const uint32_t nwords = dirty_ram_get_bitmap_word_count();
    for (uint32_t i = 0; i < nwords && i < 16; ++i) bitmap[i] = dirty_ram_get_bitmap_word(i);
    return write_section(w, 14, bitmap, 4u * (nwords < 16 ? nwords : 16));
}

// Takes ownership of reuse whatever happens: it comes back through *out on success, possibly
// moved, and is freed on failure. It must be a malloc block. cap is the starting size when no
// reuse block is given, not a limit.
bool save_buffer(CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** out, size_t* out_len, bool raw, size_t cap,
                 uint8_t* reuse = nullptr, size_t reuse_cap = 0)
{
    if (out) *out = nullptr;
    if (out_len) *out_len = 0;
    if (!out || !out_len) {
        std::free(reuse);
        return false;
    }
    BootStateWriter w;
    w.raw = raw;
    w.data = reuse ? reuse : static_cast<uint8_t*>(std::malloc(cap));
    if (!w.data) return false;
    w.cap = reuse ? reuse_cap : cap;
    if (!save_to(w, cpu, bios, entry)) {
        // Frees w.data rather than reuse, since reserve may already have moved the block and made
        // the old pointer invalid.
        std::free(w.data);
        return false;
    }
    *out = w.data;
    *out_len = w.len;
    return true;
}

void append_reason(char* out, size_t size, bool& any, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
// Adds one reason to a comma-separated list, e.g. "bios=...,entry=...". out must already be a
// terminated string. any is set even without an output buffer, because the check's verdict depends
// on it.
void append_reason(char* out, size_t size, bool& any, const char* fmt, ...)
{
    char scratch[96];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(scratch, sizeof scratch, fmt, ap);
    va_end(ap);
    if (out && size) {
        const size_t used = std::strlen(out);
        std::snprintf(out + used, size - used, "%s%s", any ? "," : "", scratch);
    }
    any = true;
}

// ---- staged load ----
struct Staged {
    // Not owned: points into the caller's image for a raw section or into s_inflate for a
    // compressed one. Null means the section was absent.
    const uint8_t* data = nullptr;
    uint32_t len = 0;
};

bool fixed_len_ok(uint32_t id, uint32_t len)
{
    switch (id) {
    case 1: return len == kCpuBytes;
    case 2: return len == PSX_RAM_BYTES;
    case 3: return len == PSX_SCRATCHPAD_BYTES;
    // The 8-byte form lacks the cycles-since-vblank word, and the load then uses 0.
    case 4: return len == 12 || len == 8;
    case 5: return len == PSX_TIMERS_SNAPSHOT_BYTES;
    case 6: return len == 8;
    case 8: return len == GPU_VRAM_BYTES;
    case 10: return len == spu_get_ram_bytes();
    case 14: return len % 4 == 0;
    case 16: return len == sizeof g_psx_icache_tv;
    // device() falls back to its first row, so the id is compared before that row's length test is
    // used. Ids without a row pass.
    default: return device(id).id == id ? device(id).length_ok(len) : true;
    }
}

// The largest raw length a section of this build can have (0 for ids it does not know): the
// inflate buffers never grow past it.
size_t section_max_len(uint32_t id)
{
    switch (id) {
    case 1: return kCpuBytes;
    case 2: return PSX_RAM_BYTES;
    case 3: return PSX_SCRATCHPAD_BYTES;
    case 4: return 12;
    case 5: return PSX_TIMERS_SNAPSHOT_BYTES;
    case 6: return 8;
    case 8: return GPU_VRAM_BYTES;
    case 10: return spu_get_ram_bytes();
    // 16 bitmap words, the most that save_to writes.
    case 14: return 16 * 4;
    case 15: return mdec_snapshot_max_bytes();
    case 16: return sizeof g_psx_icache_tv;
    default: return device(id).id == id ? device(id).bytes() : 0;
    }
}

// Gives back what a refused load grew: each inflate buffer returns to the size it had before
// (a load that is taken keeps its buffers for the next one, as a real state needed them).
void shrink_inflate_buffers(const size_t* cap_before)
{
    for (uint32_t id = 0; id < 17; ++id) {
        GrowBuffer& b = s_inflate[id];
        // Buffers that did not grow during the refused load are left alone.
        if (b.cap <= cap_before[id]) continue;
        // Freed by hand, because realloc to size 0 does not reliably give an empty buffer.
        if (cap_before[id] == 0) {
            std::free(b.data);
            b.data = nullptr;
            b.cap = 0;
        } else if (auto* p = static_cast<uint8_t*>(std::realloc(b.data, cap_before[id]))) {
            // If the shrinking realloc fails, the larger block and its capacity are both kept, so
            // they still agree.
            b.data = p;
            b.cap = cap_before[id];
        }
    }
}

const char* section_name(uint32_t id)
{
    static const char* const names[17] = {"?", "cpu", "ram", "scratchpad", "interrupts", "timers", "cycles", "gpu",
                                          "vram", "spu", "spuram", "cdrom", "dma", "sio", "dirty", "mdec", "icache"};
    return id < 17 ? names[id] : "?";
}

}  // namespace

// The returned image belongs to this module: callers must not free it, and the next call
// overwrites it or moves it.
const uint8_t* boot_state_encode_for_file(CPUState* cpu, uint32_t bios, uint32_t entry, size_t* out_len)
{
    *out_len = 0;
    BootStateWriter w;
    w.data = s_file_image;
    w.cap = s_file_image_cap;
    const bool ok = save_to(w, cpu, bios, entry);
    // Stored back even after a failure, because the save may have reallocated the block before it
    // gave up and the old pointer would then dangle.
    s_file_image = w.data;
    s_file_image_cap = w.cap;
    if (!ok) return nullptr;
    *out_len = w.len;
    return s_file_image;
}

int boot_state_save_raw_reusing(CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t* reuse, size_t reuse_cap,
                                uint8_t** out_data, size_t* out_len)
{
    return save_buffer(cpu, bios, entry, out_data, out_len, true, 5u << 20, reuse, reuse_cap) ? 1 : 0;
}

// ---- shared helpers of this subsystem ----
uint8_t* GrowBuffer::ensure(size_t n)
{
    // Never shrinks. Growing may move the block, so pointers from an earlier call are void after a
    // larger request.
    if (n <= cap) return data;
    auto* p = static_cast<uint8_t*>(std::realloc(data, n));
    // The old block and its size stay as they were, so the buffer remains usable after a failed
    // request.
    if (!p) return nullptr;
    data = p;
    cap = n;
    return data;
}

extern "C" {

void boot_state_set_vram_readback(void (*readback)(void)) { s_vram_readback = readback; }
void boot_state_vram_readback(void)
{
    if (s_vram_readback) s_vram_readback();
}

// Static storage, rewritten by the next load. It is empty after a successful load, and saves do
// not set it.
const char* boot_state_last_error(void) { return s_last_error; }

double boot_state_mono_ms(void)
{
    return static_cast<double>(psx_platform_monotonic_ns()) / 1e6;
}

// On success the caller owns *out and releases it with free.
int boot_state_save_buffer(CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** out, size_t* out_len)
{
    return save_buffer(cpu, bios, entry, out, out_len, false, 2u << 20) ? 1 : 0;
}

int boot_state_save_buffer_raw(CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** out, size_t* out_len)
{
    return save_buffer(cpu, bios, entry, out, out_len, true, 5u << 20) ? 1 : 0;
}

int boot_state_save(CPUState* cpu, uint32_t bios, uint32_t entry, const char* path)
{
    if (!path || !*path) return 0;
    size_t len = 0;
    const uint8_t* data = boot_state_encode_for_file(cpu, bios, entry, &len);
    // The file is replaced only after the whole image has been encoded, so a failed encode leaves
    // an existing state on disk as it was.
    return data && psx_file_replace_atomic(path, data, len) ? 1 : 0;
}

// Checks the header alone. Mismatches are gathered rather than stopping at the first, so the
// reason lists everything that differs; size problems return at once.
int boot_state_check_buffer(const uint8_t* data, size_t len, uint32_t bios, uint32_t entry, char* reason,
                            size_t reason_size)
{
    if (reason && reason_size) reason[0] = 0;
    bool any = false;
    if (!data || len < BOOT_STATE_HEADER_BYTES) {
        append_reason(reason, reason_size, any, "missing_or_truncated");
        return 0;
    }
    if (len > BOOT_STATE_MAX_BYTES) {
        append_reason(reason, reason_size, any, "too_large");
        return 0;
    }
    const uint32_t magic = get32(data), version = get32(data + 4), b = get32(data + 8), e = get32(data + 12);
    const uint32_t tag = get32(data + 16), abi = get32(data + 20), ver = get32(data + 24);
    if (magic != BOOT_STATE_MAGIC) append_reason(reason, reason_size, any, "magic=%08X(want %08X)", magic, BOOT_STATE_MAGIC);
    if (version != BOOT_STATE_VERSION)
        append_reason(reason, reason_size, any, "version=%u(want %u..%u)", version, BOOT_STATE_VERSION, BOOT_STATE_VERSION);
    if (b != bios) append_reason(reason, reason_size, any, "bios=%08X(want %08X)", b, bios);
    if (e != entry) append_reason(reason, reason_size, any, "entry=%08X(want %08X)", e, entry);
    if (tag != BOOT_STATE_CODEGEN_TAG)
        append_reason(reason, reason_size, any, "codegen_hash=%08X(want %08X)", tag, BOOT_STATE_CODEGEN_TAG);
    if (abi != BOOT_STATE_ABI_TAG)
        append_reason(reason, reason_size, any, "abi_tag=%d(want %d)", static_cast<int>(abi), static_cast<int>(BOOT_STATE_ABI_TAG));
    if (ver != BOOT_STATE_CODEGEN_VERSION)
        append_reason(reason, reason_size, any, "codegen_ver=%u(want %u)", ver, BOOT_STATE_CODEGEN_VERSION);
    return any ? 0 : 1;
}

}  // extern "C"

namespace {
int load_checked(const uint8_t* data, size_t len, uint32_t bios, uint32_t entry, CPUState* cpu, int (*pc_ok)(uint32_t));
}  // namespace

int boot_state_load_checked(const uint8_t* data, size_t len, uint32_t bios, uint32_t entry, CPUState* cpu,
                            int (*pc_ok)(uint32_t))
{
    size_t cap_before[17];
    // Remembers the sizes from before the walk so that a refusal, at whatever stage, can give back
    // the growth.
    for (uint32_t id = 0; id < 17; ++id) cap_before[id] = s_inflate[id].cap;
    const int ok = load_checked(data, len, bios, entry, cpu, pc_ok);
    if (!ok) shrink_inflate_buffers(cap_before);
    return ok;
}

size_t boot_state_inflate_bytes_held(void)
{
    size_t n = 0;
    for (const GrowBuffer& b : s_inflate) n += b.cap;
    return n;
}

namespace {

// Returns 1 if the state was applied and 0 if it was refused, with the reason in s_last_error.
// data must stay valid throughout, since raw sections are used in place.
int load_checked(const uint8_t* data, size_t len, uint32_t bios, uint32_t entry, CPUState* cpu, int (*pc_ok)(uint32_t))
{
    const double t0 = boot_state_mono_ms();
    s_last_error[0] = 0;
    char reason[256];
    if (!boot_state_check_buffer(data, len, bios, entry, reason, sizeof reason)) {
        std::printf("boot_state: reject — %s\n", reason[0] ? reason : "unknown");
        set_error("%s", reason[0] ? reason : "unknown");
        return 0;
    }
    if (!cpu) {
        set_error("no_cpu");
        return 0;
    }
    const uint32_t count = get32(data + 28);
    if (count == 0) {
        set_error("no_sections");
        return 0;
    }

    // 1. Walk and stage every section; nothing of the machine is touched here.
    Staged sec[17];
    uint32_t mask = 0;
    size_t at = BOOT_STATE_HEADER_BYTES;
    double inflate_ms = 0;
    // count comes from the file, but each pass uses up at least the 16 header bytes, so a huge
    // value ends in a truncation error.
    for (uint32_t i = 0; i < count; ++i) {
        // at never exceeds len, so the subtraction cannot wrap. With len 1000 and at 990, the 10
        // bytes left are too few for a header.
        if (len - at < kSectionHeader) {
            set_error("truncated_at_section=%u", i);
            return 0;
        }
        const uint32_t id = get32(data + at), storage = get32(data + at + 4);
        uint64_t stored;
        std::memcpy(&stored, data + at + 8, 8);
        at += kSectionHeader;
        // Compared with what remains instead of testing at + stored, which could overflow for a
        // huge 64-bit length.
        if (stored > BOOT_STATE_MAX_BYTES || stored > len - at) {
            set_error("section=%u(%s) stored_length=%llu beyond_data", id, section_name(id),
                      static_cast<unsigned long long>(stored));
            return 0;
        }
        const uint8_t* payload = data + at;
        at += stored;
        const uint8_t* raw = payload;
        uint64_t raw_len = stored;
        if (storage == 1) {
            if (stored < 4) {
                set_error("section=%u(%s) zlib_too_short", id, section_name(id));
                return 0;
            }
            raw_len = get32(payload);
            if (raw_len < 1 || raw_len > BOOT_STATE_MAX_BYTES) {
                set_error("section=%u(%s) raw_length=%llu", id, section_name(id), static_cast<unsigned long long>(raw_len));
                return 0;
            }
            // Sections this build does not know are skipped without inflating.
            if (id >= 17 || id == 0) continue;
            // Tested before the buffer is sized, so a small section that claims a large raw length
            // is refused without allocating for it.
            if (raw_len > section_max_len(id)) {
                set_error("section=%u(%s) length=%llu", id, section_name(id), static_cast<unsigned long long>(raw_len));
                return 0;
            }
            uint8_t* out = s_inflate[id].ensure(raw_len);
            if (!out) {
                set_error("section=%u(%s) out_of_memory", id, section_name(id));
                return 0;
            }
            const double ti = boot_state_mono_ms();
            uLongf got = static_cast<uLongf>(raw_len);
            const int zr = uncompress(out, &got, payload + 4, static_cast<uLong>(stored - 4));
            inflate_ms += boot_state_mono_ms() - ti;
            // A stream that ends early can still return Z_OK, so the number of bytes produced must
            // match the declared length too.
            if (zr != Z_OK || got != raw_len) {
                set_error("section=%u(%s) inflate_failed", id, section_name(id));
                return 0;
            }
            raw = out;
        } else if (storage != 0) {
            set_error("section=%u(%s) storage=%u", id, section_name(id), storage);
            return 0;
        }
        // Raw sections with unknown ids are skipped as well. This also keeps the index into sec[]
        // and the shift for mask in range.
        if (id == 0 || id >= 17) continue;
        if (!fixed_len_ok(id, static_cast<uint32_t>(raw_len))) {
            set_error("section=%u(%s) length=%llu", id, section_name(id), static_cast<unsigned long long>(raw_len));
            return 0;
        }
        if (id == 15 && get32(raw) != 1) {
            set_error("section=15(mdec) format=%u", get32(raw));
            return 0;
        }
        // If an id occurs twice, the later section takes the slot.
        sec[id].data = raw;
        sec[id].len = static_cast<uint32_t>(raw_len);
        mask |= 1u << id;
    }
    // Sections 1 to 15 are required. 16 is optional and is tested by its pointer when it is
    // applied.
    for (uint32_t id = 1; id <= 15; ++id)
        if (!(mask & (1u << id))) {
            set_error("section=%u(%s) missing", id, section_name(id));
            return 0;
        }
    // The program counter sits at byte 128 of the CPU section. It is tested here, while a refusal
    // still costs nothing.
    const uint32_t resume_pc = get32(sec[1].data + 128);
    if (pc_ok && !pc_ok(resume_pc)) {
        set_error("resume_pc=0x%08X(null/undispatchable)", resume_pc);
        return 0;
    }

    // 2. Interrupts, root counters and the cycle counter go in first, as in the file's order
    //    (device readers such as the MDEC's rebase their timestamps on the restored counter);
    //    then the device blobs: each reader refuses before changing anything, and when one
    //    refuses, the ones already applied and the three small sections are put back.
    const double ta = boot_state_mono_ms();
    const uint64_t old_cyc = psx_cycle_count;
    const uint32_t old_stat = i_stat, old_mask = i_mask, old_csv = interrupts_get_cycles_since_vblank();
    uint8_t old_tim[PSX_TIMERS_SNAPSHOT_BYTES];
    timers_snapshot_write(old_tim);
    // All backups are taken before the first change, so running out of memory in this loop leaves
    // the machine untouched.
    for (int k = 0; k < kDeviceCount; ++k) {
        const DeviceSection& d = kDevices[k];
        const uint32_t n = d.bytes();
        uint8_t* b = s_backup[k].ensure(n ? n : 1);
        if (!b) {
            set_error("backup_out_of_memory");
            return 0;
        }
        d.write(b);
        // The blob's real size, needed for the rollback; the buffer's capacity may be larger from
        // an earlier load.
        s_backup[k].used = n;
    }
    i_stat = get32(sec[4].data);
    i_mask = get32(sec[4].data + 4);
    // Called after i_stat and i_mask are assigned directly; the rollback repeats it for the same
    // reason.
    psx_edge_horizon_pull();
    interrupts_set_cycles_since_vblank(sec[4].len == 12 ? get32(sec[4].data + 8) : 0);
    timers_snapshot_read(sec[5].data, sec[5].len);
    std::memcpy(&psx_cycle_count, sec[6].data, 8);
    for (int k = 0; k < kDeviceCount; ++k) {
        const DeviceSection& d = kDevices[k];
        if (!d.read(sec[d.id].data, sec[d.id].len)) {
            // The old counter goes back before the old blobs are read, as device readers may
            // rebase on it.
            psx_cycle_count = old_cyc;
            i_stat = old_stat;
            i_mask = old_mask;
            psx_edge_horizon_pull();
            interrupts_set_cycles_since_vblank(old_csv);
            timers_snapshot_read(old_tim, sizeof old_tim);
            // Row k itself refused without changing, so only the rows before it are undone. If sio
            // (k = 4) refuses, gpu, spu, cdrom and dma are read back.
            for (int j = 0; j < k; ++j) kDevices[j].read(s_backup[j].data, static_cast<uint32_t>(s_backup[j].used));
            set_error("section=%u(%s) refused_by_device", d.id, d.name);
            return 0;
        }
    }

    // 3. The plain sections, which cannot fail any more.
    std::memcpy(cpu, sec[1].data, kCpuBytes);
    memory_note_sr();
    gte_canonicalize_cpu_state(cpu);
    const double tr = boot_state_mono_ms();
    std::memcpy(memory_get_ram_ptr(), sec[2].data, PSX_RAM_BYTES);
    // The memcpy goes around the bus write path, so the whole RAM range is reported by hand.
    psx_kernel_bless_note_range(0, PSX_RAM_BYTES);
    const double ram_ms = boot_state_mono_ms() - tr;
    std::memcpy(memory_get_scratchpad_ptr(), sec[3].data, PSX_SCRATCHPAD_BYTES);
    const double tv = boot_state_mono_ms();
    gr_vram_transfer_in(0, 0, 1024, 512, reinterpret_cast<const uint16_t*>(sec[8].data));
    if (gpu_vram_dirty_tracking()) {
        // The mirror now equals VRAM, so the dirty bits can be cleared and the next raw save
        // copies only rows changed after the load.
        std::memcpy(s_vram_mirror, sec[8].data, GPU_VRAM_BYTES);
        s_vram_mirror_valid = true;
        gpu_vram_dirty_clear();
    } else {
        // Without tracking nobody records what changes from here on, so the mirror must not serve
        // as a base later.
        s_vram_mirror_valid = false;
    }
    const double vram_ms = boot_state_mono_ms() - tv;
    const double ts = boot_state_mono_ms();
    std::memcpy(spu_get_ram_ptr(), sec[10].data, spu_get_ram_bytes());
    const double spu_ms = boot_state_mono_ms() - ts;
    dirty_ram_set_bitmap_words(reinterpret_cast<const uint32_t*>(sec[14].data), sec[14].len / 4);
    // A state without this section leaves the current cache contents in place.
    if (sec[16].data) std::memcpy(g_psx_icache_tv, sec[16].data, sizeof g_psx_icache_tv);

    // Has to come after the RAM copy, because what it invalidates was based on the old contents.
    overlay_watch_invalidate_after_ram_restore();
    const double total = boot_state_mono_ms() - t0;
    // Time since the apply phase began, less the three parts measured separately; inflating
    // happened before ta and is not in it.
    const double other = (boot_state_mono_ms() - ta) - ram_ms - vram_ms - spu_ms;
    std::printf("savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
                "apply_other=%.1f total=%.1f ms (file=%zu)\n",
                inflate_ms, ram_ms, vram_ms, spu_ms, other, total, len);
    return 1;
}

}  // namespace

int boot_state_load_file_checked(const char* path, uint32_t bios, uint32_t entry, CPUState* cpu,
                                 int (*pc_ok)(uint32_t))
{
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        std::printf("boot_state: reject — missing %s\n", path ? path : "(null)");
        set_error("missing");
        return 0;
    }
    // Stays -1 if the seek fails, so the lower bound below refuses that case too.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < static_cast<long>(BOOT_STATE_HEADER_BYTES) || size > static_cast<long>(BOOT_STATE_MAX_BYTES)) {
        std::printf("boot_state: reject — bad size %ld for %s\n", size, path);
        std::fclose(f);
        set_error("bad_size=%ld", size);
        return 0;
    }
    std::rewind(f);
    auto* buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    // Both a failed allocation and an incomplete read end up as short_read.
    const bool ok = buf && std::fread(buf, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    std::fclose(f);
    int r = 0;
    if (ok)
        r = boot_state_load_checked(buf, static_cast<size_t>(size), bios, entry, cpu, pc_ok);
    else
        set_error("short_read");
    std::free(buf);
    return r;
}

extern "C" {

int boot_state_load_buffer(const uint8_t* data, size_t len, uint32_t bios, uint32_t entry, CPUState* cpu)
{
    return boot_state_load_checked(data, len, bios, entry, cpu, nullptr);
}

int boot_state_load(const char* path, uint32_t bios, uint32_t entry, CPUState* cpu)
{
    return boot_state_load_file_checked(path, bios, entry, cpu, nullptr);
}

// Arms a one-time save. A null or empty path disarms it, and a path longer than 511 characters is
// cut.
void boot_state_set_capture(const char* path, uint32_t bios, uint32_t entry)
{
    std::snprintf(s_capture_path, sizeof s_capture_path, "%.511s", path ? path : "");
    s_capture_checksum = bios;
    s_capture_entry_pc = entry;
}

void boot_state_trigger_capture(CPUState* cpu)
{
    if (!s_capture_path[0]) return;
    boot_state_save(cpu, s_capture_checksum, s_capture_entry_pc, s_capture_path);
    // Cleared whether or not the save worked, so later triggers do nothing until a new path is
    // set.
    s_capture_path[0] = 0;
}

uint32_t boot_state_last_vram_dirty_rows(void) { return s_last_vram_dirty_rows; }
int boot_state_last_vram_incremental(void) { return s_last_vram_incremental; }
// Makes the next tracked raw save copy all of VRAM instead of relying on the dirty rows.
void boot_state_vram_mirror_reset(void)
{
    s_vram_mirror_valid = false;
    s_last_vram_dirty_rows = kVramRows;
    s_last_vram_incremental = 0;
}

}  // extern "C"
