// CD-ROM controller placeholder: no drive, no disc, nothing scheduled.
#include "cdrom/cdrom.h"

#include <cstring>

extern "C" {

void cdrom_init(void) {}
uint32_t cdrom_read(uint32_t) { return 0; }
void cdrom_write(uint32_t, uint32_t) {}
void cdrom_advance(uint32_t) {}
// The largest value means no interrupt lies ahead, as nothing is ever scheduled.
uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t cdrom_dma_read(void) { return 0; }
int cdrom_dma_ready(void) { return 0; }
// Gives 512 words, a 2048-byte sector, although none is held.
uint32_t cdrom_dma_sector_word_count(void) { return (2048u + 3u) / 4u; }
int32_t cdrom_get_setloc_lba(void) { return -1; }

void cdrom_debug_snapshot(CdromDebugSnapshot* out)
{
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    // Zero would read as a real sector address.
    out->last_lba = -1;
}

int cdrom_load_in_progress(void) { return 0; }
uint32_t cdrom_notify_game_started(void) { return 1; }

}
