/* Diagnostic rings: the event ring, the unknown-dispatch ring and the memory-card watches.
 * Fixed power-of-two arrays indexed by a 64-bit sequence, written by the emulation thread and
 * read without locks (large ones are allocated on first record). Plain C. */
#ifndef PSX_DIAGNOSTICS_RINGS_H
#define PSX_DIAGNOSTICS_RINGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Guest pc of the latest store; generated code writes it before every store. */
extern uint32_t g_debug_last_store_pc;

/* ---- event ring ---- */
typedef struct EventRingRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t store_pc;
    uint32_t func;
    uint32_t overlay;
    uint32_t i_stat;
    uint32_t i_mask;
    uint32_t value;
    uint16_t kind;
    uint8_t mode; /* 1 native, 2 overlay code, 3 interpreter */
    uint8_t detail;
} EventRingRecord;
#define EVENT_RING_SIZE 65536u
void event_ring_record(uint16_t kind, uint8_t detail);
void event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t value);
uint64_t event_ring_total(void);
void event_ring_clear(void);
/* Writes the newest records to path ("event_ring.json" when null); records written, -1 when the
 * file cannot be opened, -2 when a write or the close failed (the file is then incomplete). */
int event_ring_dump_file(const char* path);
/* {"total":N,"events":[...]} with the newest n records (256 when n <= 0); returns the length. */
int event_ring_dump_json(char* buf, int size, int n);
/* Copies the newest min(max, total, ring size) records, oldest first; returns the count. */
uint32_t event_ring_get(EventRingRecord* out, uint32_t max);

/* ---- unknown dispatch ---- */
typedef struct UnknownDispatchRecord {
    uint64_t seq;
    uint32_t target;
    uint32_t key;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint32_t frame;
} UnknownDispatchRecord;
#define UNKNOWN_DISPATCH_RING_SIZE 65536u
#define UNKNOWN_DISPATCH_KEY_SLOTS 1024u
void psx_unknown_dispatch_record(uint32_t target, uint32_t key, uint32_t ra, uint32_t a0, uint32_t a1);
uint64_t psx_unknown_dispatch_total(void);
uint32_t psx_unknown_dispatch_get(UnknownDispatchRecord* out, uint32_t max);
/* Hits counted for key, 0 when it was never seen (or did not fit the table). */
uint32_t psx_unknown_dispatch_key_count(uint32_t key);
uint32_t psx_unknown_dispatch_unique_count(void);
/* The summary: up to max times the address of the highest count (the lowest slot among equal
 * counts) into keys/counts, each taken slot set to 0; then the table is rebuilt from the ring's
 * held records, oldest first. Returns the number listed. */
uint32_t psx_unknown_dispatch_summarize(uint32_t* keys, uint64_t* counts, uint32_t max);
uint64_t crash_trace_unknown_seq_get(void);
/* The record in slot seq modulo the ring size (zeros before the first record). */
UnknownDispatchRecord crash_trace_unknown_get(uint64_t seq);

/* ---- dispatch ring (not kept in this system) ---- */
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint32_t index);

/* ---- memory-card watches ---- */
typedef struct CardDataWriteRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t offset;
    uint32_t store_pc;
    uint32_t func;
    uint32_t value;
    uint32_t card_state;
    uint32_t data_index;
    uint32_t slot;
    uint32_t size;
} CardDataWriteRecord;
#define CARD_DATA_WRITES_RING_SIZE 4096u
extern int32_t g_card_data_writes_armed; /* the bus skips the check while 0 */
void card_data_writes_arm(uint32_t value, uint32_t card_state, uint32_t data_index, uint32_t slot);
int card_data_writes_check(uint32_t offset, uint32_t value, uint32_t size);
uint64_t card_data_writes_total(void);
void card_data_writes_reset(void); /* empties the ring and disarms */
uint32_t card_data_writes_get(CardDataWriteRecord* out, uint32_t max);

typedef struct CardReadSummary {
    uint64_t seq;
    uint64_t cycle;
    uint32_t func;
    uint32_t store_pc;
    uint32_t slot;
    uint32_t command;
    uint32_t sector;
    uint32_t checksum;
    uint32_t data_index;
    uint32_t dest; /* 0 until set */
    uint8_t data[16];
} CardReadSummary;
#define CARD_READ_SUMMARY_MAX 32u
void card_read_summary_record(uint32_t slot, uint32_t command, uint32_t sector, uint32_t checksum,
                              uint32_t data_index, const uint8_t* data);
uint32_t card_read_summary_get(CardReadSummary* out, uint32_t max);
void card_read_summary_reset(void);
void card_read_summary_set_dest(uint32_t dest); /* into the newest record, if any */

/* Call-entry profile: not kept in this system, so the text is constant. Returns its length. */
int ce_profile_json(char* buf, int size);
/* BIOS-call recorder: eight values as given; the first two key its table. */
void psx_bioscall_record(uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, uint32_t v6,
                         uint32_t v7);
uint64_t psx_bioscall_total(void);
typedef struct PsxBiosCallEntry {
    uint64_t seq;
    uint32_t table, index, function, a0, a1, a2, a3, ra; /* the eight values as recorded */
    uint32_t func;                                       /* guest function running */
    uint32_t frame;
    uint8_t in_exception;
} PsxBiosCallEntry;
#define PSX_BIOSCALL_RING_SIZE 65536u
#define PSX_BIOSCALL_SLOTS 2048u
/* The record of sequence seq: 0 when it is not held (never written or overwritten). */
int psx_bioscall_get(uint64_t seq, PsxBiosCallEntry* out);
/* Count table slot i (0 = empty) with its table and index. */
uint64_t psx_bioscall_slot(uint32_t i, uint32_t* table, uint32_t* index);
uint32_t psx_bioscall_unique_count(void);

/* ---- frame latency ring (4096 frames of host time stamps) ---- */
#define LATENCY_RING_SIZE 4096u
void latency_ring_frame_begin(void);
void latency_ring_mark(unsigned m); /* 1 paced, 2 swap_begin, 3 swap_end */
void latency_ring_restamp_input(void);
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int mode);
int latency_ring_summary_json(char* buf, int size, int window);
int latency_ring_dump_json(char* buf, int size, int count);

#ifdef __cplusplus
}
#endif

#endif
