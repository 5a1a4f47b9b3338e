// Instruction-cache model: tag per cached word, refill from the fetched word
// to the end of its 16-byte line.
#include <cstring>

// Hidden visibility: the statically linked runtime reaches these globals directly rather
// than through the global offset table.
#include "core/psx_abi.h"
// Keeps only tags, not instructions: a fetch hits when the entry for its address equals the
// address exactly. A miss drops the pending load credit, then charges a flat cost for uncached
// code or rewrites the tags of one line and charges by position in it. For a replay, the tags
// saved when recording began are swapped in, and the live ones return at the end. That sequence
// runs idle, recorded, replaying, idle, and a begin or end call out of turn does nothing.
PSX_HIDDEN_BEGIN
#include "core/cpu/icache.h"
#include "core/timing/cycles.h"
#include "core/exec/lockstep.h"
#include "platform/env.h"
PSX_HIDDEN_END

extern "C" {

uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
int32_t g_psx_icache_active = -1;

static int s_icache_env = -1;
static int s_icache_shadow_state = 0; // 0 idle, 1 recorded, 2 replaying
static uint32_t s_icache_shadow_entry[PSX_ICACHE_WORDS];
static uint32_t s_icache_shadow_live[PSX_ICACHE_WORDS];

int psx_icache_enabled(void) {
    if (s_icache_env < 0) {
        const char* v = psx_env_get("PSX_ICACHE");
        s_icache_env = (v && v[0] == '0') ? 0 : 1;
    }
    return s_icache_env;
}

static void invalidate_all() {
    // The value 1 cannot equal a word-aligned address, so each entry misses.
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; ++i) g_psx_icache_tv[i] = 1u;
}

void psx_icache_reset(void) {
    g_psx_icache_active = psx_icache_enabled();
    invalidate_all();
}

void psx_icache_fetch_miss(CPUState* ctx, uint32_t pc) {
    // During a lockstep replay a miss changes no tags and charges nothing, unless the shadow tags
    // are installed.
    if (g_ls_replay_active && s_icache_shadow_state != 2) return;
    if (g_psx_icache_active < 0) g_psx_icache_active = psx_icache_enabled();
    if (g_psx_icache_active == 0) return;
    // Address bits 2 to 11 pick the entry: 0x80011234 gives 0x234 >> 2 = 0x8D.
    uint32_t* tag = &g_psx_icache_tv[(pc & 0xFFCu) >> 2];
    if (*tag == pc) return;
    // A miss stalls the pipeline: a pending load's absorb credit is lost.
    ctx->read_absorb[ctx->read_absorb_which] = 0;
    ctx->read_absorb_which = 0;
    // Uncached code leaves the tags alone, so fetching the same address again costs 4 again.
    if (pc >= 0xA0000000u) {
        psx_advance_cycles_fast(4);
        return;
    }
    const uint32_t line_base = pc & ~0xFu;
    uint32_t* line = &g_psx_icache_tv[(pc & 0xFF0u) >> 2];
    // These are the line's four word addresses with bit 1 set, which no aligned address matches,
    // so all start out invalid.
    line[0] = line_base + 2;
    line[1] = line_base + 6;
    line[2] = line_base + 10;
    line[3] = line_base + 14;
    const uint32_t word = (pc >> 2) & 3u;
    // Clearing bit 1 validates the fetched word and those after it. For 0x80010008 the word index
    // is 2, so entries 2 and 3 become valid and the charge is 7 - 2 = 5.
    for (uint32_t w = word; w < 4; ++w) line[w] &= ~2u;
    psx_advance_cycles_fast(7u - word);
}

void psx_icache_fetch(CPUState* ctx, uint32_t pc) { psx_icache_fetch_miss(ctx, pc); }
// The callback-table entry: the hit is tested before the mode checks.
void psx_icache_fetch_fn(CPUState* ctx, uint32_t pc) {
    if (__builtin_expect(psx_icache_hit(pc), 1)) return;
    psx_icache_fetch_miss(ctx, pc);
}

int psx_icache_shadow_record_begin(void) {
    if (s_icache_shadow_state != 0) return 0;
    std::memcpy(s_icache_shadow_entry, g_psx_icache_tv, sizeof g_psx_icache_tv);
    s_icache_shadow_state = 1;
    return 1;
}

int psx_icache_shadow_replay_begin(void) {
    if (s_icache_shadow_state != 1) return 0;
    // The live tags must be set aside before the recorded ones overwrite them.
    std::memcpy(s_icache_shadow_live, g_psx_icache_tv, sizeof g_psx_icache_tv);
    std::memcpy(g_psx_icache_tv, s_icache_shadow_entry, sizeof g_psx_icache_tv);
    s_icache_shadow_state = 2;
    return 1;
}

void psx_icache_shadow_replay_end(void) {
    if (s_icache_shadow_state != 2) return;
    std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
    s_icache_shadow_state = 0;
}

// May be called in any state. Only a running replay has live tags to put back; after recording
// alone, the tags in use are already the live ones.
void psx_icache_shadow_abort(void) {
    if (s_icache_shadow_state == 2)
        std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
    s_icache_shadow_state = 0;
}

size_t psx_icache_state_size(void) { return PSX_ICACHE_STATE_BYTES; }

void psx_icache_state_write(uint8_t* out) {
    if (!out) return;
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; ++i) {
        const uint32_t v = g_psx_icache_tv[i];
        // Shifting out single bytes fixes the order whatever the host's own byte order is.
        out[4 * i + 0] = static_cast<uint8_t>(v);
        out[4 * i + 1] = static_cast<uint8_t>(v >> 8);
        out[4 * i + 2] = static_cast<uint8_t>(v >> 16);
        out[4 * i + 3] = static_cast<uint8_t>(v >> 24);
    }
}

int psx_icache_state_read(const uint8_t* data, size_t size) {
    if (!data || size != PSX_ICACHE_STATE_BYTES) return 0;
    for (uint32_t i = 0; i < PSX_ICACHE_WORDS; ++i) {
        g_psx_icache_tv[i] = static_cast<uint32_t>(data[4 * i]) |
                             (static_cast<uint32_t>(data[4 * i + 1]) << 8) |
                             (static_cast<uint32_t>(data[4 * i + 2]) << 16) |
                             (static_cast<uint32_t>(data[4 * i + 3]) << 24);
    }
    return 1;
}

} // extern "C"
