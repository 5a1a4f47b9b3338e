/* Parity and device traces: fixed rings that let a run be compared record
 * by record with a reference run. Off until armed. */
#ifndef PSX_CORE_PARITY_H
#define PSX_CORE_PARITY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while the trace is armed; the bus's store path tests it before calling in. */
extern int32_t g_parity_trace_armed;

typedef uint32_t (*parity_reader_fn)(void* user, uint32_t address);

/* 200 bytes, little-endian on this host (a file and wire format). */
typedef struct ParityRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    uint64_t cycle;
    uint32_t current_tcb;
    uint32_t pc, ra, sp;
    uint32_t tcb_saved_pc;
    uint32_t tcb_state;
    uint32_t arg;
    uint32_t watch_value[6];
    uint32_t writer_pc[6];
    uint32_t zero;
    uint64_t writer_cycle[6];
    uint32_t writer_frame[6];
    uint32_t writer_tcb[6];
} ParityRecord;
typedef struct DeviceTraceRecord {
    uint64_t seq, cycle;
    uint32_t frame, source, value, zero;
} DeviceTraceRecord;
#define PARITY_RING_SIZE 131072u
#define DEVICE_RING_SIZE 1048576u

void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off,
                         const uint32_t* watch, int32_t count);
void parity_trace_arm(int flag);
void parity_trace_reset(void);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
const char* parity_kind_str(uint32_t kind);
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t arg,
                         parity_reader_fn reader, void* user);
void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t writer_pc);
void parity_trace_note_read(uint32_t address, uint32_t size, uint32_t value);
uint64_t parity_trace_reads_total(void);
uint32_t parity_trace_get(void* out, uint32_t n);
uint32_t parity_trace_reads_get(void* out, uint32_t n);

/* Start-up: arms the parity trace from PSX_PARITY_TRACE / _TCB / _TRIGGER /
 * _WATCH and the device trace from PSX_PARITY_TRACE or PSX_DEVTRACE,
 * printing what was armed. */
void parity_traces_arm_from_env(void);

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
