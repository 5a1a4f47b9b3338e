// Guest memory bus: images, address decode, the six CPU callbacks and the RAM store sequence.
#include <cstdio>
#include <cstdlib>

#include "core/exec/code_guard.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/exec/fntrace.h"
#include "core/sched/interrupts.h"
#include "core/exec/lockstep.h"
#include "core/bus/memory_internal.h"
#include "core/exec/parity.h"
#include "core/bus/bus_master.h"
#include "core/timing/catchup.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/rings.h"
#include "host/frontend/frontend.h"
#include "overlay/overlay.h"
#include "platform/env.h"

namespace psxmem {
// Offsets into this image are rounded down to the access size before use, so the last word starts
// at 0x3FC and no access runs past the end.
alignas(64) uint8_t scratchpad[PSX_SCRATCHPAD_BYTES];
alignas(64) uint8_t bios_rom[PSX_BIOS_BYTES];
uint32_t mem_ctrl[16];
uint32_t ram_size_reg = 0;
uint32_t cache_ctrl = 0;
// A reference, not a copy: assigning through sr_ptr moves g_psx_bus_sr itself, which the inline
// store tests in memory.h read.
const uint32_t*& sr_ptr = g_psx_bus_sr;
alignas(64) uint8_t mod_memory[PSX_MOD_REGION_BYTES];
uint32_t mod_memory_used = 0;
alignas(64) uint8_t mod_gpu_dma_memory[PSX_MOD_REGION_BYTES];
uint32_t mod_gpu_dma_memory_used = 0;
}  // namespace psxmem

// The DMA controller steps these around its transfers (core/bus/bus_master.h).
int32_t g_dma_exec_depth = 0;
// When it is nonzero during a transfer, the parity trace credits RAM stores to this pc instead of
// the CPU's last store pc.
uint32_t g_dma_initiator_pc = 0;

using namespace psxmem;

extern "C" {

uint8_t* g_psx_ram = g_psx_ram_image;
// Before a CPU is attached the bus reads SR from a word that stays zero (cache not isolated).
static const uint32_t s_no_sr = 0;
const uint32_t* g_psx_bus_sr = &s_no_sr;
// While this is null, the inline stores of every real context go through psx_store_plain_other,
// which checks the callback and SR each time.
const CPUState* g_psx_store_cpu = nullptr;

alignas(64) uint8_t g_psx_ram_image[PSX_PAGE_IMAGE_BYTES];
alignas(64) uint8_t g_psx_page_none_image[PSX_PAGE_IMAGE_BYTES];
static_assert(PSX_PAGE_MAP_AT >= PSX_RAM_BYTES + 8 && PSX_PAGE_MAP_AT % 64 == 0, "the page map follows RAM and its guard bytes");
// The inline stores reach RAM by subtracting PSX_PAGE_MAP_AT from this pointer, so it must point
// that far into an image that starts with the RAM bytes.
uint8_t* g_psx_store_pages = g_psx_page_map;
// Load timing is not read yet at start (PSX_SLOW_NO_LOAD_DELAY).
uint8_t* g_psx_byte_load_pages = g_psx_page_none;
uint32_t g_psx_inline_load_block = 0x80000000u;

// Writes one flag byte into all 24 slots through which a RAM page can be addressed. Page 0x79 seen
// through 0x80079000 has segment 4 and mirror 0, so its slot is (4 << 17) | 0x79 = 0x80079, which
// is that address shifted right by 12.
void psx_store_page_note(uint32_t ram_page, int guarded)
{
    // A RAM page's slots: the three segment bits (below 0xC0000000: values 0-5) are index bits
    // 17-19, the 2 MiB mirror bits 21-22 index bits 9-10.
    ram_page &= PSX_RAM_PAGES - 1u;
    // The page holding 0x79D44 never gets the word flag. An inline word store there drops to a
    // second test that turns away only that one word, while its other words stay plain.
    const uint8_t word = ram_page == (0x79D44u >> 12) ? 0 : PSX_PAGE_STORE_WORD;
    // A guarded page keeps PSX_PAGE_RAM, so inline byte loads still work on it; only the store
    // flags go, which sends its stores through the callbacks.
    const uint8_t v = guarded ? PSX_PAGE_RAM : PSX_PAGE_RAM | PSX_PAGE_STORE | word;
    for (uint32_t seg = 0; seg < 6u; ++seg)
        for (uint32_t mirror = 0; mirror < 4u; ++mirror) g_psx_page_map[(seg << 17) | (mirror << 9) | ram_page] = v;
}

uint64_t g_guest_store_count = 0;
uint64_t g_kseg2_ignored_reads = 0;
uint64_t g_kseg2_ignored_writes = 0;
uint64_t g_io_openbus_reads = 0;
uint64_t g_io_openbus_writes = 0;
uint64_t g_mmio_access_count = 0;
uint64_t g_vblank_ack_count = 0;
uint32_t imask_bit7_set_count = 0;
uint32_t imask_bit7_clear_count = 0;
uint64_t g_shadow_mmio_hits = 0;

PsxD44Record g_d44_ring[PSX_D44_RING_SIZE];
uint64_t g_d44_seq = 0;

}

namespace {

// The map starts from the store guard's static form (the kernel area guarded).
const bool s_store_pages_built = [] {
    // Runs during static initialisation. Until a page is noted its slots hold zero and the inline
    // stores refuse it.
    for (uint32_t pg = 0; pg < PSX_RAM_PAGES; ++pg) psx_store_page_note(pg, g_store_guard_page[pg]);
    return true;
}();

// The CPU last given to memory_attach_cpu.
const CPUState* s_attached_cpu = nullptr;

void store_cpu_refresh()
{
    // Must run again whenever the SR pointer or a store callback changes, because the attached
    // inline stores trust the result without looking at either.
    const CPUState* c = s_attached_cpu;
    // All four must match. One foreign callback or a different SR word gives null, and stores then
    // take the checked route in psx_store_plain_other.
    const bool own = c && g_psx_bus_sr == &c->cop0[PSX_COP0_SR] && c->write32 == psx_write_word &&
                     c->write16 == psx_write_half && c->write8 == psx_write_byte;
    g_psx_store_cpu = own ? c : nullptr;
}

uint32_t s_bios_checksum = 0;
// Set around the raw access in lockstep mode 1, so that an access made through the callbacks while
// it runs is not recorded as one of its own.
uint8_t s_ls_op_active = 0;
// -1 means the environment has not been read yet; card_evcb_store_blocked then settles it to 0 or
// 1 for the rest of the run.
int s_card_evcb_protect = -1;

constexpr uint32_t kKseg2 = 0xC0000000u;
constexpr uint32_t kCacheCtrl = 0xFFFE0130u;

inline bool in_exception() { return psx_get_in_exception() != 0; }

// Physical decode of everything above the RAM mirrors for reads of size bytes.
inline uint32_t read_high(uint32_t p, uint32_t size)
{
    // The mod regions are tried before the fixed ranges, so an address they claim never reaches
    // the decode below. p must already have its segment bits removed.
    if (uint8_t* m = mod_region_ptr(p, size)) return size == 4 ? ld32(m) : size == 2 ? ld16(m) : m[0];
    if (p >= 0x1F000000u && p < 0x1F800000u) return size == 4 ? 0xFFFFFFFFu : size == 2 ? 0xFFFFu : 0xFFu;
    if (p >= 0x1F800000u && p < 0x1F800400u) {
        uint32_t o = p - 0x1F800000u;
        // Misaligned accesses round down instead of faulting: a halfword read at 0x1F800003
        // returns the bytes at offsets 2 and 3.
        return size == 4 ? ld32(scratchpad + (o & ~3u)) : size == 2 ? ld16(scratchpad + (o & ~1u)) : scratchpad[o];
    }
    if (p >= 0x1F801000u && p < 0x1F804000u) return size == 4 ? mmio_read32(p) : size == 2 ? mmio_read16(p) : mmio_read8(p);
    if (p >= 0x1FC00000u && p < 0x1FC80000u) {
        uint32_t o = p - 0x1FC00000u;
        return size == 4 ? ld32(bios_rom + (o & ~3u)) : size == 2 ? ld16(bios_rom + (o & ~1u)) : bios_rom[o];
    }
    // Unmapped space reads as zero, unlike the expansion range above, which reads as all ones.
    return 0;
}

inline void write_high(uint32_t p, uint32_t value, uint32_t size)
{
    if (uint8_t* m = mod_region_ptr(p, size)) {
        if (size == 4)
            st32(m, value);
        else if (size == 2)
            st16(m, static_cast<uint16_t>(value));
        else
            m[0] = static_cast<uint8_t>(value);
        return;
    }
    if (p >= 0x1F800000u && p < 0x1F800400u) {
        uint32_t o = p - 0x1F800000u;
        uint8_t* q = scratchpad + (size == 4 ? (o & ~3u) : size == 2 ? (o & ~1u) : o);
        // The old value has to be fetched before the store below overwrites it, since the trace is
        // given both.
        if (g_debug_server_active) {
            uint32_t old = size == 4 ? ld32(q) : size == 2 ? ld16(q) : q[0];
            debug_server_trace_write_check(p, old, value, size);
        }
        if (size == 4)
            st32(q, value);
        else if (size == 2)
            st16(q, static_cast<uint16_t>(value));
        else
            q[0] = static_cast<uint8_t>(value);
        return;
    }
    if (p >= 0x1F801000u && p < 0x1F804000u) {
        if (size == 4)
            mmio_write32(p, value);
        else if (size == 2)
            mmio_write16(p, value);
        else
            mmio_write8(p, value);
    }
    // Expansion 1, BIOS ROM and unmapped space drop the store.
}

inline uint32_t ram_read(uint32_t a, uint32_t size)
{
    // Keeping 21 bits folds the four 2 MiB mirrors and the segments together: 0x80200010 becomes
    // offset 0x10.
    uint32_t d = a & 0x1FFFFFu;
    uint32_t v = size == 4 ? ld32(ram + (d & ~3u)) : size == 2 ? ld16(ram + (d & ~1u)) : ram[d];
    // The watch gets the offset before rounding: a word load at 0x1001 reports 0x1001 with the
    // value read from 0x1000.
    if (__builtin_expect(g_psx_slow_paths & PSX_SLOW_READ_WATCH, 0)) debug_server_trace_ram_read_watch(d, v);
    return v;
}

inline uint32_t read_raw(uint32_t a, uint32_t size)
{
    // This test must come before the segment bits are masked off, or 0xFFFE0130 would turn into
    // physical 0x1FFE0130 and be decoded as ordinary space.
    if (a >= kKseg2) {
        // Only a word access reaches the cache control word; a halfword or byte read of the same
        // address counts as ignored and returns 0.
        if (a == kCacheCtrl && size == 4) return cache_ctrl;
        ++g_kseg2_ignored_reads;
        return 0;
    }
    uint32_t p = a & 0x1FFFFFFFu;
    if (p < 0x800000u) return ram_read(a, size);
    return read_high(p, size);
}

// The notifications every RAM store runs before its bytes are written; d is the aligned offset.
inline void ram_store(uint32_t d, uint32_t value, uint32_t size)
{
    // One test of the shared flag word covers all three watchers, so a store with none armed pays
    // for a single branch. The flags inside then tell which of them wants the call.
    if (__builtin_expect(g_psx_slow_paths & (PSX_SLOW_DEBUG_SERVER | PSX_SLOW_PARITY_TRACE | PSX_SLOW_CARD_WRITES), 0)) {
        if (g_debug_server_active) {
            uint32_t old = size == 4 ? ld32(ram + d) : size == 2 ? ld16(ram + d) : ram[d];
            debug_server_trace_write_check(d, old, value, size);
        }
        if (g_parity_trace_armed)
            parity_trace_note_write(d, size, (g_dma_exec_depth && g_dma_initiator_pc) ? g_dma_initiator_pc : g_debug_last_store_pc);
        if (g_card_data_writes_armed) card_data_writes_check(d, value, size);
    }
    // Most stores touch no guarded page and fall outside the text image: test that here before
    // calling the guards.
    if (psx_ram_store_needs_guard(d)) code_guard_note_ram_store(d, value, size);
    if (size == 4)
        st32(ram + d, value);
    else if (size == 2)
        st16(ram + d, static_cast<uint16_t>(value));
    else
        ram[d] = static_cast<uint8_t>(value);
}

// Card event control blocks that already fired must not be re-armed by the BIOS card handler.
bool card_evcb_store_blocked(uint32_t d, uint32_t value, uint32_t pc)
{
    if (s_card_evcb_protect < 0) {
        // Read once and cached. Only a value whose first character is '1' turns the protection on;
        // unset or anything else leaves it off.
        const char* v = psx_env_get("PSX_WEXL_CARD_EVCB_PROTECT");
        s_card_evcb_protect = (v && v[0] == '1') ? 1 : 0;
    }
    // The bounds on d keep the neighbouring words read below, from d - 4 to d + 8, inside RAM. The
    // cheap tests on value and pc come first because almost every store fails them.
    if (!s_card_evcb_protect || value != 0x2000 || pc != PSX_CARD_EVCB_STORE_PC || d < 4 || d > 0x1FFFF7u) return false;
    if (!fntrace_is_game_started()) return false;
    // The store is refused only if it would turn a current 0x4000 into 0x2000 and the words at d -
    // 4, d + 4 and d + 8 also hold the expected pattern; any mismatch lets it through.
    if (ld32(ram + d) != 0x4000u || ld32(ram + d - 4) != 0xF0000011u || ld32(ram + d + 8) != 0x2000u) return false;
    uint32_t w = ld32(ram + d + 4);
    return w == 4 || w == 0x100 || w == 0x200 || w == 0x2000 || w == 0x8000;
}

bool low_store_filtered(uint32_t d, uint32_t pc)
{
    // Nothing is filtered before the game has started, so the boot code can still write these 16
    // bytes.
    if (d > 15 || !fntrace_is_game_started()) return false;
    // This pc is refused for all 16 bytes, while the pcs in the table below are refused only at
    // offset 0.
    if (pc == 0xBFC10A00u) return true;
    if (d != 0) return false;
    static const uint32_t kPcs[] = {0xBFC04E90u, 0xBFC04EF0u, 0xBFC05164u, 0xBFC0D634u, 0xBFC3EEB4u,
                                    0xBFC405E4u, 0xBFC40788u, 0xBFC41C50u, 0x80012434u, 0x800125ACu};
    for (uint32_t k : kPcs)
        if (pc == k) return true;
    return false;
}

inline bool cache_isolated() { return (*sr_ptr & 0x10000u) != 0; }

inline void write_raw_small(uint32_t a, uint32_t value, uint32_t size)
{
    // Counted before any test, so stores that are then ignored or dropped by cache isolation still
    // add to the total.
    ++g_guest_store_count;
    if (a >= kKseg2) {
        ++g_kseg2_ignored_writes;
        return;
    }
    // Tested before the address is decoded, so an isolated cache drops stores to the scratchpad,
    // mod regions and device registers as well as to RAM.
    if (cache_isolated()) return;
    uint32_t p = a & 0x1FFFFFFFu;
    if (p >= 0x800000u) {
        write_high(p, value, size);
        return;
    }
    uint32_t d = a & 0x1FFFFFu;
    if (size == 2) d &= ~1u;
    // The value is cut to its size first, so the trace and the code guard see only the bits that
    // are stored.
    ram_store(d, size == 2 ? (value & 0xFFFFu) : (value & 0xFFu), size);
}

}  // namespace

extern "C" {

void memory_init(const char* bios_path)
{
    // Covers RAM and its 8 guard bytes only; the page map further on in the same image is not
    // touched by this call.
    std::memset(ram, 0, PSX_RAM_BYTES + 8);
    std::memset(scratchpad, 0, sizeof scratchpad);
    std::memset(bios_rom, 0, sizeof bios_rom);
    std::memset(mem_ctrl, 0, sizeof mem_ctrl);
    ram_size_reg = 0;
    i_stat = 0;
    i_mask = 0;
    code_guard_reset();

    FILE* f = bios_path ? std::fopen(bios_path, "rb") : nullptr;
    if (!f) {
        std::fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", bios_path ? bios_path : "(null)");
        std::exit(1);
    }
    size_t n = std::fread(bios_rom, 1, PSX_BIOS_BYTES, f);
    // One byte more tells a long file from an exact one without relying on seekable streams.
    uint8_t extra[4096];
    size_t more = 0, got;
    while ((got = std::fread(extra, 1, sizeof extra, f)) > 0) more += got;
    std::fclose(f);
    // A file one byte too long gives n = 524,288 and more = 1, and is rejected just like a short
    // one.
    if (n + more != PSX_BIOS_BYTES) {
        std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", bios_path, n + more,
                     static_cast<int>(PSX_BIOS_BYTES));
        std::exit(1);
    }
    uint32_t sum = 0;
    // Adds the image up as 131,072 words; the unsigned sum simply wraps at 32 bits.
    for (uint32_t i = 0; i < PSX_BIOS_BYTES; i += 4) sum += ld32(bios_rom + i);
    s_bios_checksum = sum;
}

uint8_t* memory_get_ram_ptr(void) { return ram; }
uint8_t* memory_get_scratchpad_ptr(void) { return scratchpad; }
const uint8_t* memory_get_bios_ptr(void) { return bios_rom; }
void memory_set_sr_ptr(uint32_t* sr)
{
    // The pointer has to move first, because both calls below read through it. Null falls back to
    // the zero word, which reads as not isolated.
    sr_ptr = sr ? sr : &s_no_sr;
    store_cpu_refresh();
    memory_note_sr();
}
void memory_note_cpu_callbacks(void) { store_cpu_refresh(); }
uint32_t memory_get_sr(void) { return *sr_ptr; }
uint32_t memory_get_bios_checksum(void) { return s_bios_checksum; }
// Clears the bytes directly, so the store count, the watchers and low_store_filtered see nothing
// of it.
void memory_clear_low_boot_scratch(void) { std::memset(ram, 0, 16); }

void d44_note(uint32_t old_value, uint32_t new_value)
{
    // The sequence number runs on without wrapping to the ring size: record 33 (seq 32) lands in
    // slot 0 again and replaces the oldest.
    PsxD44Record& r = g_d44_ring[g_d44_seq % PSX_D44_RING_SIZE];
    r.seq = g_d44_seq++;
    r.new_value = new_value;
    r.old_value = old_value;
    r.store_pc = g_debug_last_store_pc;
    r.dma_depth = static_cast<uint32_t>(g_dma_exec_depth);
    // These stay zero for a CPU store; only a store made during a transfer has them filled in.
    r.dma_channel = r.dma_addr = r.dma_bcr = 0;
    if (g_dma_exec_depth) psx_dev_dma_current(&r.dma_channel, &r.dma_addr, &r.dma_bcr);
    r.frame = static_cast<uint32_t>(s_frame_count);
}

void memory_attach_cpu(CPUState* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    ctx->load_delay_reg = 0x20;
    ctx->read32 = psx_read_word;
    ctx->write32 = psx_write_word;
    ctx->read16 = psx_read_half;
    ctx->write16 = psx_write_half;
    ctx->read8 = psx_read_byte;
    ctx->write8 = psx_write_byte;
    ctx->cop0[PSX_COP0_SR] = 0x00400000u;
    // The callbacks above and this pointer must be in place before memory_set_sr_ptr, whose
    // refresh compares them to decide whether this CPU gets the attached inline stores.
    s_attached_cpu = ctx;
    memory_set_sr_ptr(&ctx->cop0[PSX_COP0_SR]);
}

// ---- raw accesses ----

uint32_t psx_read_word_raw(uint32_t address) { return read_raw(address, 4); }
uint32_t psx_read_half_raw(uint32_t address) { return read_raw(address, 2); }

namespace {

inline void write_word_raw(uint32_t a, uint32_t value)
{
    ++g_guest_store_count;
    if (a >= kKseg2) {
        // Handled ahead of the isolation test, so the cache control word can still be written
        // while the cache is isolated.
        if (a == kCacheCtrl)
            cache_ctrl = value;
        else
            ++g_kseg2_ignored_writes;
        return;
    }
    if (cache_isolated()) return;
    uint32_t p = a & 0x1FFFFFFFu;
    // High addresses keep their full physical value here. Masked to RAM size, scratchpad address
    // 0x1F800000 would become 0 and wrongly meet the low-store filter below.
    uint32_t d = p >= 0x800000u ? p : (a & 0x1FFFFFu);
    if (d <= 15 && low_store_filtered(d, g_debug_last_store_pc)) return;
    if (p >= 0x800000u) {
        write_high(p, value, 4);
        return;
    }
    d &= ~3u;
    // Needs the rounded d, since the block's neighbouring words are read relative to it. A refused
    // store returns before any watcher or guard is told.
    if (__builtin_expect(value == 0x2000u, 0) && card_evcb_store_blocked(d, value, g_debug_last_store_pc)) return;
    // Must come before ram_store, while the word still holds its old value.
    if (__builtin_expect(d == 0x79D44u, 0)) d44_note(ld32(ram + d), value);
    ram_store(d, value, 4);
}

}  // namespace

void psx_write_word_raw(uint32_t a, uint32_t value) { write_word_raw(a, value); }

void psx_write_half_raw(uint32_t address, uint32_t value) { write_raw_small(address, value, 2); }
void psx_write_byte_raw(uint32_t address, uint32_t value) { write_raw_small(address, value, 1); }

// ---- callbacks ----

uint32_t psx_read_word(uint32_t address)
{
    if (__builtin_expect(g_psx_slow_paths & PSX_SLOW_LOAD, 0)) {
        // In mode 2 the hook supplies the value and the bus is not read at all, so a device
        // register sees no access.
        if (g_ls_mode == 2) return ls_read_hook(address, 4, 0);
        if (g_ds_recording && !g_dma_exec_depth && !in_exception()) ds_note_read(address, 4);
        // In mode 1 the real read comes first, because the hook needs its result. Transfers are
        // left out, and reads inside an exception are performed but not recorded.
        if (g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && !g_dma_exec_depth) {
            s_ls_op_active = 1;
            uint32_t v = read_raw(address, 4);
            s_ls_op_active = 0;
            if (!in_exception()) ls_read_hook(address, 4, v);
            return v;
        }
    }
    return read_raw(address, 4);
}

uint32_t psx_read_half(uint32_t address)
{
    if (__builtin_expect(g_psx_slow_paths & PSX_SLOW_LOAD, 0)) {
        if (g_ls_mode == 2) return ls_read_hook(address, 2, 0);
        if (g_ds_recording && !g_dma_exec_depth && !in_exception()) ds_note_read(address, 2);
        if (g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && !g_dma_exec_depth) {
            s_ls_op_active = 1;
            uint32_t v = read_raw(address, 2);
            s_ls_op_active = 0;
            if (!in_exception()) ls_read_hook(address, 2, v);
            return v;
        }
    }
    return read_raw(address, 2);
}

uint32_t psx_read_byte(uint32_t address)
{
    // Tests the lockstep bit alone: byte loads are not reported to data-shard recording, unlike
    // the word and halfword forms.
    if (__builtin_expect(g_psx_slow_paths & PSX_SLOW_LS_MODE, 0)) {
        if (g_ls_mode == 2) return ls_read_hook(address, 1, 0);
        if (g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && !g_dma_exec_depth) {
            s_ls_op_active = 1;
            uint32_t v = read_raw(address, 1);
            s_ls_op_active = 0;
            if (!in_exception()) ls_read_hook(address, 1, v);
            return v;
        }
    }
    return read_raw(address, 1);
}

namespace {
typedef void (*raw_store_fn)(uint32_t, uint32_t);

// Shared full path of the three store sizes: raw does the bus work, and note_ds says whether
// data-shard recording hears of this size.
inline void write_callback(uint32_t address, uint32_t value, uint32_t size, raw_store_fn raw, bool note_ds)
{
    // Runs ahead of the hooks and of the write itself; the pointer is null when there is nothing
    // to call.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    if (__builtin_expect(g_psx_slow_paths & (PSX_SLOW_LS_MODE | PSX_SLOW_DS_RECORDING), 0)) {
        // In mode 2 the store goes to the hook only; memory and devices are left unchanged.
        if (g_ls_mode == 2) {
            ls_write_hook(address, size, value);
            return;
        }
        if (note_ds && g_ds_recording) {
            // A transfer's store is noted without address or size, whereas a CPU store outside an
            // exception passes both.
            if (g_dma_exec_depth)
                ds_note_dma_write();
            else if (!in_exception())
                ds_note_write(address, size);
        }
        if (g_ls_mode == 1 && !s_ls_op_active && !g_ls_suppress_record && !g_dma_exec_depth) {
            // Recorded before the write is made, the reverse of the loads, since a store's value
            // is already known.
            if (!in_exception()) ls_write_hook(address, size, value);
            s_ls_op_active = 1;
            raw(address, value);
            s_ls_op_active = 0;
            return;
        }
    }
    raw(address, value);
}
}  // namespace

namespace {

[[gnu::noinline]] void write_word_full(uint32_t address, uint32_t value) { write_callback(address, value, 4, write_word_raw, true); }
[[gnu::noinline]] void write_half_full(uint32_t address, uint32_t value) { write_callback(address, value, 2, psx_write_half_raw, true); }
// Passes false, so byte stores are not reported to data-shard recording, just as byte loads are
// not.
[[gnu::noinline]] void write_byte_full(uint32_t address, uint32_t value) { write_callback(address, value, 1, psx_write_byte_raw, false); }

}  // namespace

extern "C++" {
namespace {

// A store that passes the test above, and extra (the size's own exceptions), is counted and
// written here; any other goes the full way.
template <uint32_t AlignMask, typename Write, typename Full>
inline void store_plain_or_full(uint32_t address, uint32_t value, bool extra, Write write, Full full)
{
    // The mask folds the mirrors and aligns in one step: with the word mask, 0xA0201236 becomes
    // 0x1234.
    const uint32_t d = address & AlignMask;
    if (__builtin_expect(extra && psx_ram_store_plain_ok(address), 1)) {
        // Counted here because this branch skips the raw functions, which do the counting on the
        // full way; a store never passes through both.
        ++g_guest_store_count;
        write(ram + d, value);
        return;
    }
    full(address, value);
}

}  // namespace
}

void psx_write_word(uint32_t address, uint32_t value)
{
    // The card-event and 0x79D44 stores have duties of their own.
    store_plain_or_full<0x1FFFFCu>(address, value, value != 0x2000u && (address & 0x1FFFFCu) != 0x79D44u,
                                   [](uint8_t* p, uint32_t v) { st32(p, v); }, write_word_full);
}

void psx_write_half(uint32_t address, uint32_t value)
{
    // No exceptions of its own: the card-event refusal and the 0x79D44 record apply to word stores
    // only.
    store_plain_or_full<0x1FFFFEu>(address, value, true,
                                   [](uint8_t* p, uint32_t v) { st16(p, static_cast<uint16_t>(v)); }, write_half_full);
}

void psx_write_byte(uint32_t address, uint32_t value)
{
    store_plain_or_full<0x1FFFFFu>(address, value, true, [](uint8_t* p, uint32_t v) { *p = static_cast<uint8_t>(v); },
                                   write_byte_full);
}

// A return of 0 means nothing was written or counted, and the caller must then make the store
// through ctx's callback.
int psx_store_plain_other(const CPUState* ctx, uint32_t address, uint32_t value, uint32_t size)
{
    if (size == 4) {
        const uint32_t d = address & 0x1FFFFCu;
        // A context with its own callback must not be served here, or that callback would miss the
        // store.
        if (ctx->write32 != psx_write_word || value == 0x2000u || d == 0x79D44u || !psx_ram_store_plain_ok(address))
            return 0;
        ++g_guest_store_count;
        st32(g_psx_ram + d, value);
    } else if (size == 2) {
        const uint32_t d = address & 0x1FFFFEu;
        if (ctx->write16 != psx_write_half || !psx_ram_store_plain_ok(address)) return 0;
        ++g_guest_store_count;
        st16(g_psx_ram + d, static_cast<uint16_t>(value));
    } else {
        // Any size other than 4 or 2 ends up here and is stored as a byte.
        const uint32_t d = address & 0x1FFFFFu;
        if (ctx->write8 != psx_write_byte || !psx_ram_store_plain_ok(address)) return 0;
        ++g_guest_store_count;
        g_psx_ram[d] = static_cast<uint8_t>(value);
    }
    return 1;
}

// These use the callbacks, not the raw forms, so lockstep and the read watch apply to a tool's
// reads as they do to the guest's.
uint32_t psx_guest_read_word(uint32_t address) { return psx_read_word(address); }
uint32_t psx_guest_read_half(uint32_t address) { return psx_read_half(address); }
uint32_t psx_guest_read_byte(uint32_t address) { return psx_read_byte(address); }

}
