// State digests: CRC-32 per part of the machine, read through the same accessors and device
// snapshots as the container, never changing anything. Scratch buffers grow and are reused.
#include "state/state.h"
#include "state/state_internal.h"

#include <cstdio>
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/checksum.h"
#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/cpu/icache.h"
#include "core/sched/interrupts.h"
#include "core/bus/memory.h"
#include "core/timing/timers.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gpu.h"
#include "platform/env.h"

namespace {

// A pointer returned by take lasts until the next take on the same buffer. s_misc_buf is shared by
// the SPU, MDEC and DMA digests, which works because each finishes its CRC before another one
// fills the buffer.
GrowBuffer s_cd_buf, s_gpu_buf, s_sio_buf, s_sio_parts_buf, s_misc_buf;
int s_spu_regs_only = -1;

// This continues a running CRC and does not finish it. Callers start from 0xFFFFFFFF and invert
// the result once at the end.
uint32_t crc_word(uint32_t crc, uint32_t v) { return crc32_update(crc, &v, 4); }

// Snapshot of a device into its scratch buffer; null when empty or the buffer cannot grow.
const uint8_t* take(GrowBuffer& b, uint32_t (*bytes)(void), void (*write)(uint8_t*), uint32_t* n)
{
    *n = bytes();
    // Stopping here avoids asking for a zero-byte buffer. The caller can still tell the two null
    // cases apart by n: 0 for an empty snapshot, non-zero for a buffer that could not grow.
    if (!*n) return nullptr;
    uint8_t* p = b.ensure(*n);
    if (!p) return nullptr;
    write(p);
    return p;
}

// The result 0 covers both an empty snapshot and a failed allocation, and a real CRC can also be
// 0. The taken flag tells whether any bytes were hashed.
uint32_t blob_crc(GrowBuffer& b, uint32_t (*bytes)(void), void (*write)(uint8_t*), bool* taken = nullptr)
{
    uint32_t n;
    const uint8_t* p = take(b, bytes, write, &n);
    if (taken) *taken = p != nullptr;
    return p ? crc32_compute(p, n) : 0;
}

bool spu_regs_only()
{
    // -1 means not read yet. The variable is looked up once per process, so later changes to it
    // have no effect, and any text other than exactly "1" keeps sound RAM in the digest.
    if (s_spu_regs_only < 0) {
        const char* v = psx_env_get("PSX_RB_SPU_DIG_REGS_ONLY");
        s_spu_regs_only = v && !std::strcmp(v, "1");
        if (s_spu_regs_only)
            std::fprintf(stderr, "psxvarnok: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)\n");
    }
    return s_spu_regs_only != 0;
}

}  // namespace

extern "C" {

void netplay_core_digest_parts(const CPUState* cpu, CoreDigestParts* parts)
{
    // Clearing comes before the cpu check because netplay_core_digest passes an uninitialised
    // record and returns its core member: a null cpu must yield 0.
    if (parts) std::memset(parts, 0, sizeof *parts);
    if (!cpu || !parts) return;
    uint32_t c = crc32_update(0xFFFFFFFFu, cpu->gpr, sizeof cpu->gpr);
    c = crc_word(c, cpu->pc);
    c = crc_word(c, cpu->hi);
    c = crc_word(c, cpu->lo);
    // Registers 12, 13 and 14 are Status, Cause and EPC. A difference in any other COP0 register
    // does not change the digest.
    c = crc_word(c, cpu->cop0[12]);
    c = crc_word(c, cpu->cop0[13]);
    c = crc_word(c, cpu->cop0[14]);
    c = crc32_update(c, cpu->cop2_data, sizeof cpu->cop2_data);
    c = crc32_update(c, cpu->cop2_ctrl, sizeof cpu->cop2_ctrl);
    parts->cpu = ~c;

    const uint64_t cyc = psx_cycle_count;
    c = crc32_update(0xFFFFFFFFu, &cyc, 8);
    c = crc_word(c, i_stat);
    c = crc_word(c, i_mask);
    c = crc_word(c, interrupts_get_cycles_since_vblank());
    c = crc32_update(c, g_psx_icache_tv, sizeof g_psx_icache_tv);
    parts->clk = ~c;

    uint8_t tim[PSX_TIMERS_SNAPSHOT_BYTES];
    timers_snapshot_write(tim);
    parts->tim = crc32_compute(tim, sizeof tim);

    const uint8_t* ram = memory_get_ram_ptr();
    parts->ram = ram ? crc32_compute(ram, PSX_RAM_BYTES) : 0;

    // With no bitmap words, dirty keeps the 0 set at the top, and that 0 still goes into core
    // below.
    const uint32_t nw = dirty_ram_get_bitmap_word_count();
    if (nw) {
        c = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < nw; ++i) c = crc_word(c, dirty_ram_get_bitmap_word(i));
        parts->dirty = ~c;
    }
    c = crc_word(0xFFFFFFFFu, parts->cpu);
    c = crc_word(c, parts->clk);
    c = crc_word(c, parts->tim);
    c = crc_word(c, parts->ram);
    c = crc_word(c, parts->dirty);
    parts->core = ~c;
}

uint32_t netplay_core_digest(const CPUState* cpu)
{
    CoreDigestParts p;
    netplay_core_digest_parts(cpu, &p);
    return p.core;
}

uint32_t netplay_av_digest(void)
{
    boot_state_vram_readback();
    uint32_t n;
    const uint8_t* snap = take(s_gpu_buf, gpu_snapshot_bytes, gpu_snapshot_write, &n);
    // An empty GPU snapshot is accepted and VRAM is then hashed alone. A non-empty one that could
    // not be taken gives 0, so that a partial digest is not mistaken for a complete one.
    if (!snap && gpu_snapshot_bytes()) return 0;
    const uint16_t* vram = gpu_get_vram();
    if (!snap && !vram) return 0;
    uint32_t c = 0xFFFFFFFFu;
    if (snap) c = crc32_update(c, snap, n);
    if (vram) c = crc32_update(c, vram, GPU_VRAM_BYTES);
    return ~c;
}

uint32_t netplay_cdrom_digest(void) { return blob_crc(s_cd_buf, cdrom_snapshot_bytes, cdrom_snapshot_write); }
uint32_t netplay_spu_regs_digest(void) { return blob_crc(s_misc_buf, spu_snapshot_bytes, spu_snapshot_write); }

uint32_t netplay_spu_digest(void)
{
    const uint32_t regs = netplay_spu_regs_digest();
    // The register CRC is hashed again as a word, so even without sound RAM this value is not the
    // plain register digest.
    uint32_t c = crc_word(0xFFFFFFFFu, regs);
    const uint8_t* ram = spu_get_ram_ptr();
    if (!spu_regs_only() && ram) c = crc32_update(c, ram, spu_get_ram_bytes());
    return ~c;
}

uint32_t netplay_mdec_digest(void) { return blob_crc(s_misc_buf, mdec_snapshot_bytes, mdec_snapshot_write); }

uint32_t netplay_aux_digest(void)
{
    uint32_t c = crc_word(0xFFFFFFFFu, netplay_spu_digest());
    c = crc_word(c, netplay_mdec_digest());
    return ~c;
}

uint32_t netplay_spad_digest(void)
{
    const uint8_t* p = memory_get_scratchpad_ptr();
    return p ? crc32_compute(p, PSX_SCRATCHPAD_BYTES) : 0;
}

uint32_t netplay_dma_digest(void) { return blob_crc(s_misc_buf, dma_snapshot_bytes, dma_snapshot_write); }

uint32_t netplay_sio_digest(void)
{
    uint32_t n;
    const uint8_t* p = take(s_sio_buf, sio_snapshot_bytes, sio_snapshot_write, &n);
    if (!p) return 0;
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    // ends[3] is where the last section starts, so that section is left out. With ends of 10, 20,
    // 50, 80, 90 and n = 90, the first 80 bytes are hashed. If the ends do not match the snapshot
    // size, all n bytes are.
    if (ends[4] == n && ends[3] <= n) return crc32_compute(p, ends[3]);
    return crc32_compute(p, n);
}

void netplay_sio_digest_parts(SioDigestParts* parts)
{
    if (!parts) return;
    std::memset(parts, 0, sizeof *parts);
    uint32_t n;
    const uint8_t* p = take(s_sio_parts_buf, sio_snapshot_bytes, sio_snapshot_write, &n);
    if (!p) return;
    uint32_t e[5];
    sio_snapshot_section_ends(e);
    if (e[4] != n) return;
    // The ends must not decrease, or the unsigned length e[i] - start below would wrap to a huge
    // value. On a mismatch every part stays 0.
    for (int i = 0; i < 4; ++i)
        if (e[i] > e[i + 1] || e[i] > n) return;
    uint32_t* out[5] = {&parts->regs, &parts->pads, &parts->cards, &parts->xfer, &parts->tail};
    uint32_t start = 0;
    for (int i = 0; i < 5; ++i) {
        *out[i] = crc32_compute(p + start, e[i] - start);
        // Each section begins where the previous one ended. With ends 10, 20, 50, 80, 90, xfer
        // covers bytes 50 to 79.
        start = e[i];
    }
}

uint32_t netplay_baseline_ext_digest(void)
{
    // The order of these words is part of the result, so both sides of a comparison must combine
    // them alike.
    uint32_t c = crc_word(0xFFFFFFFFu, netplay_aux_digest());
    c = crc_word(c, netplay_cdrom_digest());
    c = crc_word(c, netplay_spad_digest());
    c = crc_word(c, netplay_dma_digest());
    c = crc_word(c, netplay_sio_digest());
    return ~c;
}

uint32_t netplay_master_digest(const CPUState* cpu)
{
    if (!cpu) return 0;
    uint32_t c = crc_word(0xFFFFFFFFu, netplay_core_digest(cpu));
    c = crc_word(c, netplay_cdrom_digest());
    return ~c;
}

}  // extern "C"
