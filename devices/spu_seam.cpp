// SPU placeholder: sound RAM exists (savestates and DMA address it), the registers do not.
#include "devices/spu.h"

#include <cstring>

namespace {
uint8_t s_spu_ram[PSX_SPU_RAM_BYTES];
}

extern "C" {

void spu_init(void) { std::memset(s_spu_ram, 0, sizeof s_spu_ram); }
uint16_t spu_read(uint32_t) { return 0; }
void spu_write(uint32_t, uint16_t) {}
uint16_t spu_ctrl_read(void) { return 0; }
void spu_dma_write(uint32_t) {}
uint32_t spu_dma_read(void) { return 0; }
// A constant 1 means a caller that polls this before a transfer goes on at once.
int spu_dma_ready(void) { return 1; }
uint8_t* spu_get_ram(void) { return s_spu_ram; }
uint8_t* spu_get_ram_ptr(void) { return s_spu_ram; }
uint32_t spu_get_ram_bytes(void) { return PSX_SPU_RAM_BYTES; }

uint32_t spu_ram_peek(uint32_t addr, void* dst, uint32_t length)
{
    // This test must come before the clamp: with addr past the end, the unsigned subtraction there
    // would wrap to a huge length.
    if (!dst || addr > PSX_SPU_RAM_BYTES - 1) return 0;
    // A read across the end is shortened, not refused: 16 bytes asked for at 4 bytes before the
    // end copy 4 and return 4.
    if (length > PSX_SPU_RAM_BYTES - addr) length = PSX_SPU_RAM_BYTES - addr;
    std::memcpy(dst, s_spu_ram + addr, length);
    return length;
}

void spu_cd_audio_push(const uint32_t*, int) {}
void spu_cd_audio_reset(void) {}

void spu_render(SpuFrame* frames, int count)
{
    // Rejecting negative counts here matters, because the cast to size_t would turn one into an
    // enormous memset length.
    if (!frames || count < 1) return;
    std::memset(frames, 0, sizeof(SpuFrame) * static_cast<size_t>(count));
}

void spu_shadow_set_enabled(int) {}
uint32_t spu_snapshot_bytes(void) { return 0; }
void spu_snapshot_write(uint8_t*) {}
int spu_snapshot_read(const uint8_t*, uint32_t) { return 0; }

void spu_snapshot_part_digests(uint32_t out[3])
{
    if (out) out[0] = out[1] = out[2] = 0;
}

}
