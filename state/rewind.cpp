// Rewind: raw snapshots every few frames in a tick-keyed ring, with a thumbnail beside each; a
// sliding 640 x 176 panel to pick one; loading it drops everything newer.
#include "state/state.h"
#include "state/state_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/timing/cycles.h"
#include "core/sched/exceptions.h"
#include "core/sched/interrupts.h"
#include "core/sched/scheduler.h"
#include "devices/mdec/mdec.h"
#include "gpu/gpu.h"
#include "platform/env.h"

// ---- the ring ----
struct SnapRingSlot {
    // Marks the slot as live. The tick cannot do this job, because 0 is a usable tick.
    uint32_t used;
    int32_t tick;
    // Owned by the ring and released with free, so it must come from the malloc family.
    uint8_t* buffer;
    uint64_t size;
};
// The count equals the number of used slots, and each path that fills or empties a slot has to
// keep it so. Slots are not sorted by tick; the cursor is only where the search for a free slot
// begins.
struct rbe_snap_ring {
    SnapRingSlot* slots;
    uint32_t depth, count, cursor;
};

extern "C" {

// The depth is adjusted rather than refused: 0 becomes 40 and 1000 becomes 512. Returns null, with
// nothing left allocated, if either allocation fails.
rbe_snap_ring* rbe_snap_ring_create(uint32_t depth)
{
    if (depth == 0) depth = 40;
    if (depth > 512) depth = 512;
    auto* r = static_cast<rbe_snap_ring*>(std::calloc(1, sizeof(rbe_snap_ring)));
    if (!r) return nullptr;
    r->slots = static_cast<SnapRingSlot*>(std::calloc(depth, sizeof(SnapRingSlot)));
    if (!r->slots) {
        std::free(r);
        return nullptr;
    }
    r->depth = depth;
    return r;
}

// Frees the snapshots but keeps the slot array and depth, so the ring can be filled again.
void rbe_snap_ring_clear(rbe_snap_ring* r)
{
    if (!r) return;
    for (uint32_t i = 0; i < r->depth; ++i) {
        std::free(r->slots[i].buffer);
        r->slots[i] = SnapRingSlot{};
    }
    r->count = r->cursor = 0;
}

void rbe_snap_ring_destroy(rbe_snap_ring* r)
{
    if (!r) return;
    rbe_snap_ring_clear(r);
    std::free(r->slots);
    std::free(r);
}

uint32_t rbe_snap_ring_depth(const rbe_snap_ring* r) { return r ? r->depth : 0; }
uint32_t rbe_snap_ring_count(const rbe_snap_ring* r) { return r ? r->count : 0; }

// Ticks are unique because a store replaces an equal one, so the first match is the only match. A
// null ring finds nothing, which lets the wrappers skip their own check.
static SnapRingSlot* find(const rbe_snap_ring* r, int32_t tick)
{
    if (!r) return nullptr;
    for (uint32_t i = 0; i < r->depth; ++i)
        if (r->slots[i].used && r->slots[i].tick == tick) return &r->slots[i];
    return nullptr;
}

int rbe_snap_ring_has(const rbe_snap_ring* r, int32_t tick) { return find(r, tick) != nullptr; }

// Past the argument check the ring owns the buffer, and frees it even when no slot is found. A
// call refused by the check leaves the buffer with the caller.
int rbe_snap_ring_store(rbe_snap_ring* r, int32_t tick, uint8_t* buffer, uint64_t size)
{
    if (!r || !buffer || size == 0) return 0;
    // Same tick: the slot is refilled in place and count and cursor stay. The new buffer must not
    // be the one already stored, as that is freed first.
    if (SnapRingSlot* s = find(r, tick)) {
        std::free(s->buffer);
        s->buffer = buffer;
        s->size = size;
        return 1;
    }
    uint32_t at = r->depth;
    if (r->count < r->depth) {
        // Starts at the cursor and wraps: with depth 4 and cursor 3 the order is 3, 0, 1, 2.
        for (uint32_t k = 0; k < r->depth; ++k) {
            const uint32_t i = (r->cursor + k) % r->depth;
            if (!r->slots[i].used) {
                at = i;
                break;
            }
        }
        if (at < r->depth) ++r->count;
    } else {
        // Full ring: the smallest tick goes, compared as unsigned, and the highest index among
        // equals. The count stays, as one leaves and one enters. ring_take_evictee must use the
        // same rule.
        for (uint32_t i = 0; i < r->depth; ++i)
            if (r->slots[i].used &&
                (at == r->depth || static_cast<uint32_t>(r->slots[i].tick) <= static_cast<uint32_t>(r->slots[at].tick)))
                at = i;
        if (at < r->depth) std::free(r->slots[at].buffer);
    }
    if (at >= r->depth) {
        std::free(buffer);
        return 0;
    }
    r->slots[at] = SnapRingSlot{1, tick, buffer, size};
    r->cursor = (at + 1) % r->depth;
    return 1;
}

// The pointer is borrowed: it dies when the slot is replaced, dropped or cleared.
const uint8_t* rbe_snap_ring_peek(const rbe_snap_ring* r, int32_t tick, uint64_t* out_size)
{
    const SnapRingSlot* s = find(r, tick);
    if (out_size) *out_size = s ? s->size : 0;
    return s ? s->buffer : nullptr;
}

// The producer allocates the buffer and the ring takes it over through rbe_snap_ring_store.
int rbe_snap_ring_save(rbe_snap_ring* r, int32_t tick, rbe_snap_producer producer, void* user)
{
    if (!r || !producer) return 0;
    uint8_t* buf = nullptr;
    uint64_t size = 0;
    if (!producer(user, tick, &buf, &size)) return 0;
    return rbe_snap_ring_store(r, tick, buf, size);
}

// The consumer only borrows the buffer; the snapshot stays in the ring and its result is passed on
// unchanged.
int rbe_snap_ring_load(rbe_snap_ring* r, int32_t tick, rbe_snap_consumer consumer, void* user)
{
    const SnapRingSlot* s = find(r, tick);
    if (!s || !consumer) return 0;
    return consumer(user, tick, s->buffer, s->size);
}

int rbe_snap_ring_drop_tick(rbe_snap_ring* r, int32_t tick)
{
    SnapRingSlot* s = find(r, tick);
    if (!s) return 0;
    std::free(s->buffer);
    *s = SnapRingSlot{};
    --r->count;
    return 1;
}

// Strictly newer ticks go and the given tick stays: with 15, 30 and 45 stored, 30 drops only 45
// and returns 1.
uint32_t rbe_snap_ring_drop_after(rbe_snap_ring* r, int32_t tick)
{
    if (!r) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < r->depth; ++i) {
        SnapRingSlot& s = r->slots[i];
        if (s.used && static_cast<uint32_t>(s.tick) > static_cast<uint32_t>(tick)) {
            std::free(s.buffer);
            s = SnapRingSlot{};
            --r->count;
            ++n;
        }
    }
    return n;
}

// Returns 0 for an empty or null ring, which looks like a real tick 0, so check the count where
// that matters.
static int32_t extreme_tick(const rbe_snap_ring* r, bool newest)
{
    if (!r) return 0;
    bool any = false;
    uint32_t best = 0;
    for (uint32_t i = 0; i < r->depth; ++i) {
        if (!r->slots[i].used) continue;
        const uint32_t t = static_cast<uint32_t>(r->slots[i].tick);
        if (!any || (newest ? t > best : t < best)) best = t;
        any = true;
    }
    return static_cast<int32_t>(best);
}
int32_t rbe_snap_ring_oldest_tick(const rbe_snap_ring* r) { return extreme_tick(r, false); }

}  // extern "C"

// When the ring is full, removes the slot a store would evict (the smallest tick, the highest
// index among equals) and hands its buffer over, so the next snapshot reuses its memory.
static uint8_t* ring_take_evictee(rbe_snap_ring* r, uint64_t* size)
{
    *size = 0;
    if (!r || r->count < r->depth) return nullptr;
    uint32_t at = r->depth;
    for (uint32_t i = 0; i < r->depth; ++i)
        if (r->slots[i].used &&
            (at == r->depth || static_cast<uint32_t>(r->slots[i].tick) <= static_cast<uint32_t>(r->slots[at].tick)))
            at = i;
    if (at == r->depth) return nullptr;
    uint8_t* b = r->slots[at].buffer;
    *size = r->slots[at].size;
    // Emptied without a free, because the buffer now belongs to the caller.
    r->slots[at] = SnapRingSlot{};
    --r->count;
    // The next store starts its search here and so lands in the slot just emptied.
    r->cursor = at;
    return b;
}

extern "C" {

int32_t rbe_snap_ring_newest_tick(const rbe_snap_ring* r) { return extreme_tick(r, true); }

}  // extern "C"

// ---- rewind ----
namespace {

struct RewindThumb {
    int32_t tick;
    uint32_t px[SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
};

constexpr int kPanelW = 640, kPanelH = 176;

// -1 means undecided: rewind_wanted settles the first, and a settings call fills the second.
int s_enabled = -1, s_enabled_pref = -1;
uint32_t s_depth = 50, s_interval = 15, s_fmv_interval = 4;
int s_depth_pref = -1, s_interval_pref = -1;

uint32_t s_bios = 0, s_entry = 0;
rbe_snap_ring* s_ring = nullptr;
// The records form a circle of s_depth entries: record i (0 = oldest) sits at s_head + i, so
// dropping the oldest moves no pixels.
RewindThumb* s_thumbs = nullptr;
// Runs parallel to s_thumbs: the same index holds the same record's tick.
uint32_t* s_ticks = nullptr;
uint32_t s_count = 0, s_head = 0;
int s_sel = 0;
// A last capture of -1 means none yet, which makes the first counted frame due at once.
int64_t s_frame = 0, s_last_capture_frame = -1;
// Raised by psx_rewind_note_frame and served by psx_rewind_poll, which has the CPU state a
// snapshot needs.
bool s_capture_due = false, s_configured = false;

bool s_open = false;
float s_slide = 0;
int s_anim_dir = 0;
uint32_t s_anim_t0 = 0;
bool s_load_pending = false;
int32_t s_load_tick = 0;
bool s_prev_left = false, s_prev_right = false, s_prev_accept = false, s_prev_cancel = false;
int s_rep_dir = 0;
uint32_t s_rep_next = 0;
bool s_panel_dirty = false;  // true while the drawn panel is current
uint32_t s_panel[kPanelW * kPanelH];

// Nearest entry, the earlier one on a tie: depth 75 gives 50 and 76 gives 100; interval 10 gives
// 8. The set needs at least one entry.
uint32_t snap_to(long v, const uint32_t* set, int n)
{
    uint32_t best = set[0];
    long bd = -1;
    for (int i = 0; i < n; ++i) {
        const long d = v > static_cast<long>(set[i]) ? v - static_cast<long>(set[i]) : static_cast<long>(set[i]) - v;
        if (bd < 0 || d < bd) {
            bd = d;
            best = set[i];
        }
    }
    return best;
}
const uint32_t kDepths[4] = {50, 100, 150, 200};
const uint32_t kIntervals[5] = {1, 4, 8, 12, 15};

// Integer env value with the rewind rules: 0 -> zero_as, negative -> max, clamp to max.
bool env_setting(const char* name, long zero_as, long low_floor, long low_as, long max, long* out)
{
    const char* v = psx_env_get(name);
    // Leaves the output alone, so the caller's preset or default survives an unset variable.
    if (!v || !v[0]) return false;
    long n = std::strtol(v, nullptr, 10);
    if (n < 0)
        n = max;
    else if (n == 0)
        n = zero_as;
    else if (n < low_floor)
        n = low_as;
    if (n > max) n = max;
    *out = n;
    return true;
}

// The first call settles everything, with the environment ahead of the preference and the
// preference ahead of off. Later calls return the stored answer and do not read the variables
// again.
bool rewind_wanted()
{
    if (s_enabled >= 0) return s_enabled == 1;
    const char* v = psx_env_get("PSX_REWIND");
    if (v && v[0])
        s_enabled = v[0] == '0' ? 0 : 1;
    else
        s_enabled = s_enabled_pref == 1 ? 1 : 0;
    long n = s_interval_pref >= 0 ? s_interval_pref : 15;
    env_setting("PSX_REWIND_INTERVAL", 1, 1, 1, 60, &n);
    // The parsed range is wider than the set, so 60 passes the clamp and still ends as 15. The
    // video interval below is not snapped and may be any value from 1 to 16.
    s_interval = snap_to(n, kIntervals, 5);
    long f = 4;
    env_setting("PSX_REWIND_FMV_INTERVAL", 1, 1, 1, 16, &f);
    s_fmv_interval = static_cast<uint32_t>(f);
    long d = s_depth_pref >= 0 ? s_depth_pref : 50;
    env_setting("PSX_REWIND_DEPTH", 4, 5, 4, 200, &d);
    s_depth = snap_to(d, kDepths, 4);
    return s_enabled == 1;
}

bool running() { return s_enabled == 1 && s_configured && s_ring; }

// Works on a half-built state too, since each release accepts null. It leaves s_enabled and the
// panel's state to the callers.
void free_all()
{
    rbe_snap_ring_destroy(s_ring);
    s_ring = nullptr;
    std::free(s_thumbs);
    s_thumbs = nullptr;
    std::free(s_ticks);
    s_ticks = nullptr;
    s_count = 0;
    s_head = 0;
    s_sel = 0;
    s_configured = false;
}

void start_anim(int dir)
{
    s_anim_dir = dir;
    // Zero means not started: the next psx_rewind_present_tick stamps its own clock, so this
    // function needs no time.
    s_anim_t0 = 0;
}

// With depth 50 and head 48, record 3 sits at 51 % 50 = 1. The depth must not change while the
// arrays exist.
uint32_t ring_index(uint32_t record) { return (s_head + record) % s_depth; }
RewindThumb& thumb_at(uint32_t record) { return s_thumbs[ring_index(record)]; }
uint32_t& tick_at(uint32_t record) { return s_ticks[ring_index(record)]; }

void close_view()
{
    if (!s_open) return;
    s_open = false;
    start_anim(-1);
}

void add_thumb(int32_t tick)
{
    RewindThumb* rec = nullptr;
    for (uint32_t i = 0; i < s_count; ++i)
        if (thumb_at(i).tick == tick) rec = &thumb_at(i);
    if (!rec) {
        if (s_count >= s_depth) {
            // Dropping the oldest frees the very entry the new record takes: from head 0 with 50
            // records, head becomes 1, count 49, and the new index is (1 + 49) % 50 = 0.
            s_head = ring_index(1);
            --s_count;
        }
        rec = &thumb_at(s_count);
        tick_at(s_count) = static_cast<uint32_t>(tick);
        ++s_count;
    }
    rec->tick = tick;
    savestate_sample_display(rec->px, 0);
    s_sel = static_cast<int>(s_count) - 1;
    s_panel_dirty = false;
}

void do_load(CPUState* cpu)
{
    // Cleared before anything can fail, so a refused load is not tried again on each poll.
    s_load_pending = false;
    close_view();
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "psxvarnok: rewind load needs HLE scheduler\n");
        return;
    }
    uint64_t size = 0;
    const uint8_t* snap = rbe_snap_ring_peek(s_ring, s_load_tick, &size);
    if (!snap) return;
    // The restore fills a copy, so a refused snapshot leaves the caller's CPU state as it was.
    CPUState restored = *cpu;
    if (!boot_state_load_checked(snap, size, s_bios, s_entry, &restored, savestate_resume_pc_ok)) return;
    *cpu = restored;
    rbe_snap_ring_drop_after(s_ring, s_load_tick);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s_count; ++i)
        if (static_cast<uint32_t>(thumb_at(i).tick) <= static_cast<uint32_t>(s_load_tick)) {
            // Records only move toward the oldest end, so a copy overwrites nothing still to be
            // read. The test skips copying a record onto itself, which memcpy does not allow.
            if (kept != i) {
                std::memcpy(&thumb_at(kept), &thumb_at(i), sizeof(RewindThumb));
                tick_at(kept) = tick_at(i);
            }
            ++kept;
        }
    s_count = kept;
    s_sel = kept ? static_cast<int>(kept) - 1 : 0;
    s_panel_dirty = false;
    // Frame counting goes back with the state: after loading tick 300 at interval 15, the next
    // capture is due at 315.
    s_frame = s_load_tick;
    s_last_capture_frame = s_load_tick;
    s_capture_due = false;
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    psx_frontend_on_savestate_loaded();
    host_osd_push("Rewind loaded", 1200);
    // Kept last, so that the ring, records and counters already match the restored state when
    // execution resumes at its pc.
    psx_scheduler_resume_at(cpu->pc);
}

void capture(CPUState* cpu)
{
    const uint32_t pc = savestate_pick_resume_pc(cpu, 0);
    // Leaves s_capture_due set, so the next poll tries again until a resumable point comes up.
    if (!pc || !psx_irq_resume_context_snapshot_safe_at(pc)) return;
    // The chosen pc goes into a copy; the running CPU keeps its own.
    CPUState copy = *cpu;
    copy.pc = pc;
    uint64_t old_size = 0;
    uint8_t* reuse = ring_take_evictee(s_ring, &old_size);
    uint8_t* buf = nullptr;
    size_t len = 0;
    if (!boot_state_save_raw_reusing(&copy, s_bios, s_entry, reuse, old_size, &buf, &len)) return;
    const int32_t tick = static_cast<int32_t>(s_frame);
    // A thumbnail is added only once its snapshot is stored, so a refused store adds no record to
    // the panel.
    if (rbe_snap_ring_store(s_ring, tick, buf, len)) add_thumb(tick);
    s_last_capture_frame = s_frame;
    s_capture_due = false;
}

void draw_panel()
{
    const OsdImage im{s_panel, kPanelW, kPanelH};
    osd_fill_rect(im, 0, 0, kPanelW, kPanelH, 0xE0101218u);
    osd_draw_text(im, 12, 8, "REWIND", 0xFFFFD24Du, 1);
    char text[64];
    if (s_count) {
        std::snprintf(text, sizeof text, "%d / %u   F%u", s_sel + 1, s_count, tick_at(static_cast<uint32_t>(s_sel)));
        osd_draw_text(im, 120, 8, text, 0xFFE8E8E8u, 1);
    } else {
        osd_draw_text(im, 120, 8, "NO SNAPSHOTS YET", 0xFF888888u, 1);
    }
    osd_draw_psx_button(im, 12, 159, 'd');
    osd_draw_text(im, 36, 159, "SEEK", 0xFFE2E5EBu, 1);
    osd_draw_psx_button(im, 116, 159, 'x');
    osd_draw_text(im, 140, 159, "LOAD", 0xFFE2E5EBu, 1);
    osd_draw_psx_button(im, 216, 159, 'o');
    osd_draw_text(im, 240, 159, "CLOSE", 0xFFE2E5EBu, 1);
    const char* label = host_keymap_label(5);  // Rewind
    // Falls back to F8 when the label is null, as the weak default returns, or empty.
    std::snprintf(text, sizeof text, "%s MENU", label && label[0] ? label : "F8");
    osd_draw_text(im, 512, 159, text, 0xFFAAAAAAu, 1);
    for (uint32_t e = 0; e < s_count; ++e) {
        const int rel = static_cast<int>(e) - s_sel;
        // The selected thumbnail spans 260 to 380, centred in 640. Those to its right shift by 24
        // because it is 120 wide, not 96: neighbours start at 154 and 390, leaving a gap of 10 on
        // both sides.
        const int x = 260 + 106 * rel + (rel > 0 ? 24 : 0);
        const bool sel = rel == 0;
        const int w = sel ? 120 : 96, h = sel ? 90 : 72, y = sel ? 20 : 28;
        const int frame = sel ? 3 : 1;
        // Counts the frame as part of the thumbnail. Offsets -3 (x -58) and 3 (x 602) still show
        // partly, while -4 and 4 fall outside.
        if (x + w + frame <= 0 || x - frame >= kPanelW) continue;
        const uint32_t fc = sel ? 0xFFFFD24Du : 0xFF3A3A3Au;
        for (int k = 1; k <= frame; ++k) osd_stroke_rect(im, x - k, y - k, w + 2 * k, h + 2 * k, fc);
        osd_blit_thumb(im, x, y, w, h, thumb_at(static_cast<uint32_t>(e)).px);
    }
    s_panel_dirty = true;
}

}  // namespace

extern "C" {

// A nonempty PSX_REWIND outranks this call. Switching on allocates nothing: running() stays false
// until psx_rewind_configure has built the ring.
void psx_rewind_set_enabled(int32_t on)
{
    s_enabled_pref = on ? 1 : 0;
    const char* v = psx_env_get("PSX_REWIND");
    if (s_enabled >= 0 && !(v && v[0])) s_enabled = s_enabled_pref;
}

void psx_rewind_set_depth(int32_t n)
{
    s_depth_pref = static_cast<int>(snap_to(n, kDepths, 4));
    // Once configured, the arrays and ring_index depend on s_depth, so it is left alone. The
    // interval sizes nothing and can change at any time.
    if (s_enabled >= 0 && !s_configured) s_depth = static_cast<uint32_t>(s_depth_pref);
}

void psx_rewind_set_interval(int32_t n)
{
    s_interval_pref = static_cast<int>(snap_to(n, kIntervals, 5));
    if (s_enabled >= 0) s_interval = static_cast<uint32_t>(s_interval_pref);
}

// Starts afresh: a second call discards all snapshots and restarts the frame count. The two
// arguments go into each save and into the check on load.
void psx_rewind_configure(uint32_t bios, uint32_t entry)
{
    if (!rewind_wanted()) return;
    free_all();
    s_open = false;
    s_slide = 0;
    s_anim_dir = 0;
    s_load_pending = false;
    s_bios = bios;
    s_entry = entry;
    // Built after free_all, and with the depth that rewind_wanted has already settled.
    s_ring = rbe_snap_ring_create(s_depth);
    s_thumbs = static_cast<RewindThumb*>(std::calloc(s_depth, sizeof(RewindThumb)));
    s_ticks = static_cast<uint32_t*>(std::calloc(s_depth, sizeof(uint32_t)));
    if (!s_ring || !s_thumbs || !s_ticks) {
        free_all();
        std::fprintf(stderr, "psxvarnok: rewind alloc failed — disabled\n");
        s_enabled = 0;
        return;
    }
    s_configured = true;
    s_frame = 0;
    s_last_capture_frame = -1;
    s_count = 0;
    s_sel = 0;
    s_capture_due = false;
    // The span assumes 60 frames a second: 50 snapshots at interval 15 give about 12.5 s.
    std::fprintf(stderr, "psxvarnok: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3\n", s_interval,
                 s_fmv_interval, s_depth, s_depth * s_interval / 60.0);
}

void psx_rewind_shutdown(void)
{
    free_all();
    s_open = false;
    s_slide = 0;
    s_anim_dir = 0;
    s_load_pending = false;
}

void psx_rewind_note_frame(void)
{
    // Frames shown while the panel is open are not counted, so browsing does not use up ring
    // space.
    if (!rewind_wanted() || !running() || s_open || psx_netplay_active()) return;
    ++s_frame;
    uint32_t interval = s_interval;
    // Video or streamed audio tightens the interval, from 15 to 4 by default, but does not
    // lengthen one that is already shorter.
    if ((gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active()) && s_fmv_interval < interval)
        interval = s_fmv_interval;
    if (s_last_capture_frame < 0 || s_frame - s_last_capture_frame >= interval) s_capture_due = true;
}

void psx_rewind_poll(CPUState* cpu, uint32_t)
{
    if (!cpu || !rewind_wanted() || !running()) return;
    // A pending load goes ahead of a due capture, which would otherwise store a state about to be
    // left behind.
    if (s_load_pending) {
        do_load(cpu);
        return;
    }
    if (s_capture_due && !s_open && !psx_netplay_active()) capture(cpu);
}

// Returns 1 when the panel opened or closed, and 0 when refused with a message.
int psx_rewind_toggle(void)
{
    if (!running()) {
        host_osd_push("Rewind is off \xE2\x80\x94 enable it in Settings", 1800);
        return 0;
    }
    if (psx_netplay_active()) {
        host_osd_push("Rewind off during netplay", 1500);
        return 0;
    }
    if (s_open) {
        close_view();
        return 1;
    }
    s_open = true;
    start_anim(1);
    // Treats all four buttons as already down, so one held while opening must be released before
    // it acts.
    s_prev_left = s_prev_right = s_prev_accept = s_prev_cancel = true;
    s_rep_dir = 0;
    s_sel = s_count ? static_cast<int>(s_count) - 1 : 0;
    s_panel_dirty = false;
    host_osd_push(s_count ? "Rewind" : "Rewind (no snaps yet)", 1200);
    return 1;
}

void psx_rewind_move(int delta)
{
    if (!s_count) return;
    // Stops at both ends instead of wrapping: -1 from record 0 stays at 0 and does not cause a
    // redraw.
    int n = s_sel + delta;
    if (n < 0) n = 0;
    if (n > static_cast<int>(s_count) - 1) n = static_cast<int>(s_count) - 1;
    if (n != s_sel) s_panel_dirty = false;
    s_sel = n;
}

void psx_rewind_cancel(void) { close_view(); }

void psx_rewind_accept(void)
{
    if (!s_count) return;
    // Only records the request; psx_rewind_poll does the load. Keeping the tick rather than the
    // index means a shift of the records cannot change the choice.
    s_load_tick = static_cast<int32_t>(tick_at(static_cast<uint32_t>(s_sel)));
    s_load_pending = true;
}

void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now)
{
    if (!s_open) return;
    const bool l = left, r = right, a = accept, c = cancel;
    const bool el = l && !s_prev_left, er = r && !s_prev_right, ea = a && !s_prev_accept, ec = c && !s_prev_cancel;
    // Stored before the early returns below, so one press acts once. Cancel wins over accept, and
    // accept over movement.
    s_prev_left = l;
    s_prev_right = r;
    s_prev_accept = a;
    s_prev_cancel = c;
    if (ec) {
        close_view();
        return;
    }
    if (ea) {
        if (s_count) {
            psx_rewind_accept();
            close_view();
        }
        return;
    }
    if (el) {
        psx_rewind_move(-1);
        s_rep_dir = -1;
        // A press at 1000 moves at once, repeats from 1280, and then every 70 while held.
        s_rep_next = now + 280;
        return;
    }
    if (er) {
        psx_rewind_move(1);
        s_rep_dir = 1;
        s_rep_next = now + 280;
        return;
    }
    if (!l && !r) {
        s_rep_dir = 0;
        return;
    }
    const int held = l ? -1 : 1;
    // The signed difference stays right when the clock wraps: now 5 against 0xFFFFFFF0 gives 21,
    // which is due.
    if (s_rep_dir == held && static_cast<int32_t>(now - s_rep_next) >= 0) {
        psx_rewind_move(held);
        s_rep_next = now + 70;
    }
}

void psx_rewind_present_tick(uint32_t now)
{
    if (!s_anim_dir) return;
    // A clock reading of 0 is stored as 1, since 0 means the start is not stamped yet.
    if (!s_anim_t0) s_anim_t0 = now ? now : 1;
    float t = static_cast<float>(static_cast<int32_t>(now - s_anim_t0)) / 180.0f;
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    // Quadratic ease-out over 180 clock units: halfway, u is 0.25, so an opening panel is at 0.75
    // and a closing one at 0.25.
    const float u = (1 - t) * (1 - t);
    s_slide = s_anim_dir > 0 ? 1 - u : u;
    if (s_anim_dir > 0 && s_slide >= 0.999f) {
        s_slide = 1;
        s_anim_dir = 0;
    } else if (s_anim_dir < 0 && s_slide <= 0.001f) {
        s_slide = 0;
        s_anim_dir = 0;
    }
}

int psx_rewind_is_open(void) { return s_open; }
// Stays true through the closing slide, after psx_rewind_is_open has turned false.
int psx_rewind_needs_present(void) { return s_open || s_anim_dir != 0 || s_slide > 0.01f; }
float psx_rewind_slide(void) { return s_slide; }
int psx_rewind_enabled(void) { return running(); }

int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height)
{
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    if (s_slide <= 0.01f) return 0;
    // Redraws only after a change. The pixels belong to this file, and the next redraw overwrites
    // them.
    if (!s_panel_dirty) draw_panel();
    if (pixels) *pixels = s_panel;
    if (width) *width = kPanelW;
    if (height) *height = kPanelH;
    return 1;
}

uint32_t psx_rewind_depth(void) { return s_depth; }
uint32_t psx_rewind_interval(void) { return s_interval; }
uint32_t psx_rewind_fmv_interval(void) { return s_fmv_interval; }
uint32_t psx_rewind_count(void) { return s_count; }
int psx_rewind_selected(void) { return s_sel; }
int32_t psx_rewind_tick_at(uint32_t record) { return record < s_count ? thumb_at(record).tick : -1; }
uint32_t psx_rewind_ring_count(void) { return rbe_snap_ring_count(s_ring); }

}  // extern "C"
