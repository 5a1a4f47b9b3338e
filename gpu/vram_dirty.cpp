// Dirty-row mask of the CPU VRAM for the savestate mirror.
#include "gpu/vram_dirty.h"

#include "platform/env.h"

extern "C" {
// Keeps one dirty bit per VRAM row, 512 bits in eight words. The mark functions set bits,
// gpu_vram_dirty_clear starts a new interval, and the queries report what changed since. While
// tracking is off, or until a clear has run with it on, the queries answer that everything is
// dirty.
int g_psx_vram_dirty_tracking = 0;
}

static uint64_t s_mask[8];
// Nonzero lets the queries consult the mask; 0 makes them report all 512 rows without looking at
// it.
static uint8_t s_all = 0;
static int s_verify = -1;

static void set_all(uint64_t v) {
    for (auto& w : s_mask) w = v;
}

extern "C" {

int gpu_vram_dirty_set_tracking(int on) {
    g_psx_vram_dirty_tracking = on != 0;
    set_all(g_psx_vram_dirty_tracking ? ~0ull : 0ull);
    s_all = on == 0;
    return g_psx_vram_dirty_tracking;
}

int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking ? 1 : 0; }

void gpu_vram_dirty_mark_row_impl(unsigned row) {
    row &= 511;
    s_mask[row >> 6] |= 1ull << (row & 63);
}

// Rows wrap at 512: first 510 with count 4 marks 510, 511, 0 and 1.
void gpu_vram_dirty_mark_rows(unsigned first, unsigned count) {
    if (count == 0 || !g_psx_vram_dirty_tracking) return;
    if (count >= 512) {
        set_all(~0ull);
        s_all = 0;
        return;
    }
    for (unsigned i = 0; i < count; ++i) gpu_vram_dirty_mark_row_impl(first + i);
}

void gpu_vram_dirty_mark_rect(int x, int y, int w, int h) {
    (void)x;
    if (h <= 0 || w <= 0 || !g_psx_vram_dirty_tracking) return;
    if (h >= 512) {
        set_all(~0ull);
        s_all = 0;
        return;
    }
    for (int i = 0; i < h; ++i) gpu_vram_dirty_mark_row_impl((unsigned)(y + i));
}

void gpu_vram_dirty_mark_all(void) {
    if (!g_psx_vram_dirty_tracking) return;
    set_all(~0ull);
    s_all = 0;
}

void gpu_vram_dirty_clear(void) {
    if (!g_psx_vram_dirty_tracking) return;
    set_all(0);
    s_all = 1;
}

int gpu_vram_dirty_any(void) {
    if (!g_psx_vram_dirty_tracking || !s_all) return 1;
    for (uint64_t w : s_mask)
        if (w) return 1;
    return 0;
}

int gpu_vram_dirty_row_count(void) {
    if (!g_psx_vram_dirty_tracking || !s_all) return 512;
    int n = 0;
    for (uint64_t w : s_mask) n += __builtin_popcountll(w);
    return n;
}

// Live storage, not a copy. Turning tracking off zeroes it while the row count says 512, so read
// it together with the tracking state.
const uint64_t* gpu_vram_dirty_mask(void) { return s_mask; }

int gpu_vram_dirty_verify_enabled(void) {
    // The variable is read on the first call and the answer kept, so later changes have no effect.
    if (s_verify < 0) {
        const char* v = psx_env_get("PSX_NET_VRAM_DIRTY_VERIFY");
        s_verify = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return s_verify;
}

}  // extern "C"
