/* CD-ROM controller entry points the core and DMA call. Until the controller is built: the
 * registers read 0 and writes are dropped, nothing is ever scheduled (cdrom_cycles_to_irq answers
 * 0xFFFFFFFF), DMA channel 3 is never ready and reads 0, no Setloc has happened (-1) and no disc
 * load is in progress. Plain C. */
#ifndef PSX_CDROM_CDROM_H
#define PSX_CDROM_CDROM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CdromDebugSnapshot {
    uint8_t mode;             /* mode register */
    uint8_t slot_has_unread;  /* unread bytes remain in the current sector slot */
    uint32_t slot_read_pos;   /* read position in the current sector slot */
    uint32_t slot_bytes;      /* byte count of the current sector slot */
    int32_t last_lba;         /* last delivered sector */
    uint32_t last_bytes;
    uint8_t last_mode;
} CdromDebugSnapshot;

void cdrom_init(void);
/* Register access for 0x1F801800..0x1F801803 (32- and 8-bit; the register takes the low byte). */
uint32_t cdrom_read(uint32_t addr);
void cdrom_write(uint32_t addr, uint32_t value);

/* Device contract. */
void cdrom_advance(uint32_t n);
uint32_t cdrom_cycles_to_irq(uint32_t mask);

/* DMA channel 3. */
uint32_t cdrom_dma_read(void);
int cdrom_dma_ready(void);
uint32_t cdrom_dma_sector_word_count(void);
int32_t cdrom_get_setloc_lba(void);
void cdrom_debug_snapshot(CdromDebugSnapshot* out);

int cdrom_load_in_progress(void);
uint32_t cdrom_notify_game_started(void);

#ifdef __cplusplus
}
#endif

#endif
