/* Memory cards: the two 128 KiB images behind the controller ports, their files ("%s/card%d.mcd"
 * by default), the formatted image and the launcher's card summary. A card file is only ever
 * replaced whole (temporary file, sync, rename); a file that exists but cannot be used as a card
 * is left untouched and its slot stays absent. While a slot has its card open it holds the lock
 * file "<card>.lock" beside it: a card whose lock another program holds stays absent and is
 * never written. Plain C. */
#ifndef PSX_DEVICES_MEMCARD_H
#define PSX_DEVICES_MEMCARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEMCARD_BYTES 131072u
#define MEMCARD_FRAME_BYTES 128u
#define MEMCARD_FRAMES 1024u
#define MEMCARD_PATH_MAX 512u /* longest accepted path is MEMCARD_PATH_MAX - 1 characters */

/* What start-up passes: a null or empty path means the default name in the card folder. */
typedef struct MemcardSlotPaths {
    const char* card1_path;
    int32_t card1_enabled;
    const char* card2_path;
    int32_t card2_enabled;
} MemcardSlotPaths;

typedef struct MemcardSummary {
    int32_t exists;       /* the file exists */
    int32_t valid;        /* 131072 bytes read and "MC" at bytes 0-1 */
    int32_t used_blocks;
    uint32_t total_blocks; /* 15 */
    uint8_t used[15];     /* directory frame 1-15: byte 0 AND 0xF0 = 0x50 */
    uint64_t mtime;       /* seconds since the epoch, when the file could be stat'ed */
    uint64_t bytes_read;
} MemcardSummary;

/* Sets up both slots (paths may be null: both enabled with default names). A missing file gets
 * a freshly formatted card; any other unusable file leaves the slot absent and says why once. */
void memcard_init_slots(const char* card_dir, const MemcardSlotPaths* paths);
void memcard_init(const char* card_dir);
int memcard_is_present(int slot);
/* 0, or -1 for slot > 1, frame >= 1024 or an absent slot (out128 then unchanged). */
int memcard_read_sector(int slot, uint32_t frame, uint8_t* out128);
int memcard_write_sector(int slot, uint32_t frame, const uint8_t* in128);
/* Writes a changed image back to its file; 0 when nothing was left to write, -1 when the file
 * could not be replaced (the image stays marked changed). */
int memcard_flush(int slot);
void memcard_flush_all(void);
/* memcard_flush_all, then both cards are closed: their locks are given up (the lock files
 * removed) and the slots are absent and never written again, until memcard_init_slots. A card
 * whose changes still could not be written says so on standard error, one line each. */
void memcard_close_all(void);
/* The forced end's write-back, called from another thread while the main thread may be writing a
 * card: waits at most wait_ms for a write-back in progress, writes every changed image and keeps
 * the cards locked until the process ends; a card still not written says so as memcard_close_all
 * does. 0, or -1 when the wait ran out or a file could not be written. */
int memcard_flush_for_exit(uint32_t wait_ms);
void memcard_format(uint8_t* image);
/* -1 for a null out; otherwise 0 with out filled from the file as far as it can be read. */
int memcard_summary_path(const char* path, MemcardSummary* out);

/* Whole-image operations (0 / -1). */
int memcard_format_file(const char* path);
int memcard_export_raw(int slot, uint8_t* dst);
int memcard_import_raw(int slot, const uint8_t* src);
int memcard_rebind_dir(const char* dir);
int memcard_rebind_paths(const char* path1, const char* path2);
int memcard_rebind_path(int slot, const char* path);
void memcard_reload_bound(void);
void memcard_ensure_dir(const char* dir);

#ifdef __cplusplus
}
#endif

#endif
