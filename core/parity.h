/* Parity and device traces. Not built yet: neither trace can be armed, so
 * notes and records are dropped and read-outs copy nothing. */
#ifndef PSX_CORE_PARITY_H
#define PSX_CORE_PARITY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares two trace recorders with separate state, one taking guest execution and memory-access
   notes and one taking device notes. Each has calls to arm, reset, feed, count and read out, and
   the callback type below gives the first a way to read guest words. */
typedef uint32_t (*parity_reader_fn)(void* user, uint32_t address);

void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off,
                         const uint32_t* watch, int32_t count);
void parity_trace_arm(int flag);
void parity_trace_reset(void);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
const char* parity_kind_str(uint32_t kind);
/* The reader takes its user pointer as the first argument, so a caller can pass context without a
   global. */
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t arg,
                         parity_reader_fn reader, void* user);
void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t writer_pc);
void parity_trace_note_read(uint32_t address, uint32_t size, uint32_t value);
uint64_t parity_trace_reads_total(void);
/* The output is untyped, so caller and implementation must agree on the record layout. */
uint32_t parity_trace_get(void* out, uint32_t n);
uint32_t parity_trace_reads_get(void* out, uint32_t n);

void device_trace_arm(int flag);
void device_trace_reset(void);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
const char* device_source_str(uint32_t source);
void device_trace_note(uint32_t source, uint32_t value);
uint32_t device_trace_get(void* out, uint32_t n);

#ifdef __cplusplus
}
#endif

#endif
