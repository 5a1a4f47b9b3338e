/* Precise geometry: sub-pixel (16.16) shadows of vertex values as they travel through the GTE,
 * the registers, the scratchpad and RAM, invalidated all at once by a generation counter.
 * Plain C: the interpreter, the GTE and generated code call it. */
#ifndef PSX_GPU_PGXP_H
#define PSX_GPU_PGXP_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- control ---- */
void pgxp_set_enabled(int32_t on);
int32_t pgxp_enabled(void);
void pgxp_invalidate_all(void);
void pgxp_suppress_begin(void);
int32_t pgxp_suppress_end(void);
void pgxp_set_cpu_mode(int32_t flag);
int32_t pgxp_cpu_mode(void);
void pgxp_set_tolerance(float tolerance);
float pgxp_tolerance(void);
/* Copies the ten counters (null: nothing). */
void pgxp_get_stats(uint64_t out[10]);

/* ---- GTE side ---- */
void pgxp_gte_push_sxy(int32_t x, int32_t y, int32_t w, uint32_t raw);
int32_t pgxp_get_gte_sxy(int32_t i, int32_t* x, int32_t* y);
int32_t pgxp_get_gte_sxy_checked(int32_t i, uint32_t raw, int32_t check, int32_t* x, int32_t* y);
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
int32_t pgxp_load_precise_word(uint32_t address, uint32_t raw, int32_t* x, int32_t* y,
                               uint16_t* w);

/* ---- GPU side: 2 precise from memory, 1 from geometry correction, 0 integer fallback ---- */
int32_t pgxp_get_precise_vertex(uint32_t address, uint32_t raw, int32_t sx, int32_t sy,
                                int32_t* x, int32_t* y, uint16_t* w);

/* ---- interpreter hooks ---- */
/* Non-zero while the hooks below do anything (enabled and not suppressed): callers on hot paths
 * test it before calling them. */
extern int32_t g_pgxp_active;
void psx_pgxp_load(CPUState* cpu, uint32_t word, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState* cpu, uint32_t word, uint32_t address, uint32_t value);
void psx_pgxp_cop2(CPUState* cpu, uint32_t word, uint32_t value, uint32_t address);
void psx_pgxp_muldiv(CPUState* cpu, uint32_t word, uint32_t hi, uint32_t lo);
void psx_pgxp_alu(CPUState* cpu, uint32_t word, uint32_t result, uint32_t a, uint32_t b);

/* The five interpreter hooks in the order load, store, alu, muldiv, cop2 (overlay slot 43). */
extern const void* const pgxp_hooks_table[5];

/* ---- test hooks (no production caller) ---- */
void pgxp_test_seed_gte_sxy(int32_t i, uint32_t raw, int32_t x, int32_t y, int32_t w,
                            int32_t current);
void pgxp_test_get_gte_sxy(int32_t i, uint32_t* raw, int32_t* x, int32_t* y, int32_t* w,
                           int32_t* live);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t g);
uint32_t pgxp_test_suppress_depth(void);
int32_t pgxp_test_active(void);
int32_t pgxp_test_get_reg(uint32_t r, int32_t* x, int32_t* y, uint16_t* flags);
void pgxp_test_set_reg(uint32_t r, uint32_t raw, int32_t x, int32_t y, uint16_t flags);

/* ---- ordering-table address notes offered to generated guest code ---- */
void psx_zr_note_wood_batch_ot(uint32_t address);
void psx_zr_note_sibling_ot_hint(uint32_t address);
void psx_zr_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
uint32_t psx_zr_wood_batch_ot(void);
uint32_t psx_zr_sibling_ot_hint(void);

#ifdef __cplusplus
}
#endif

#endif
