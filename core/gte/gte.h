/* The geometry coprocessor (COP2), its commands, precision paths and the PGXP and widescreen
 * hooks; it may call the multiply/divide timing and the GPU's projection hooks, no device.
 * Its registers live in the COP2 words of CPUState;
 * generated code, overlay shards and the interpreter reach it only through these calls.
 * Plain C so generated units (gcc and tcc) can include it. */
#ifndef PSX_CORE_GTE_H
#define PSX_CORE_GTE_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Register accessors: MFC2/SWC2, CFC2, MTC2/LWC2, CTC2. reg above 31 reads 0 / is ignored. */
uint32_t gte_read_data(CPUState* ctx, uint32_t reg);
uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg);
void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value);
void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value);

/* One COP2 command (the instruction's low 25 bits are enough); charges its latency. */
void gte_execute(CPUState* ctx, uint32_t command);

/* After the CPU section of a savestate was loaded. */
void gte_canonicalize_cpu_state(CPUState* ctx);

/* Shadow replay of the overlay loader: no side effects outside the register file.
 * begin returns 1 only when it entered the sandbox (0 when already inside). */
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);

/* There is no command counter: always 0. */
uint64_t gte_get_exec_count(void);

/* Widescreen knobs of the perspective transform. */
void gte_set_display_aspect(int32_t num, int32_t den);
int32_t gte_ws_set_suppress(int32_t flag);
void gte_ws_set_far_threshold(int32_t threshold);
int32_t gte_ws_get_far_threshold(void);
/* Reads and resets the depth statistics; null pointers are skipped. */
void gte_ws_get_sz_stats(int32_t* min, int32_t* max, int32_t* n, int32_t* far_count);
void gte_ws_set_dome_expand(int32_t flag, int32_t a, int32_t b);
void gte_ws_configure_dome_sites(const uint32_t* sites, int32_t count);
void gte_dome_probe(int32_t flag, int32_t threshold);
int32_t gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* max_sz, int32_t capacity);

/* Geometry correction: integer screen position -> last 16.16 position projected onto it. */
void gte_geometry_correction_set(int32_t flag);
int32_t gte_geometry_correction_enabled(void);
int32_t gte_geometry_correction_hits(void);
void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* miss_unrec,
                                   uint32_t* miss_ambig);
int32_t gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y);

/* Precision tracking of GTE screen words. */
void gte_precision_store_word(uint32_t address, uint32_t reg); /* after every SWC2 */
int32_t gte_precision_load_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y, uint16_t* w);
void gte_precision_invalidate_word(uint32_t address);
void gte_precision_tracking_set(int32_t on);
void gte_precision_timeline_invalidate(void);
void gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);

/* Precise NCLIP winding. */
int gte_nclip_precise_bltz(uint32_t v);
void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements);

/* Debug rings: recording is compiled out; the dumps write an empty string and return 0. */
uint64_t gte_rtp_ring_total(void);
uint64_t gte_latch_total(void);
uint64_t gte_intpl_ring_total(void);
int gte_rtp_ring_dump_json(char* out, int size, int count, int newest_first, int frame);
int gte_intpl_ring_dump_json(char* out, int size, int count, int newest_first, int frame, int offset);
int gte_fstat_dump_json(char* out, int size, int frames);
int gte_latch_dump_json(char* out, int size, int count);

#ifdef __cplusplus
}
#endif

#endif
