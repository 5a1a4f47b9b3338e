/* Shared between the MDEC register/command side and its transform file (and the tests that
 * check the transforms): the inverse DCT and colour conversion in their reference and vector
 * forms, and the start-up comparison between the two. */
#ifndef PSX_DEVICES_MDEC_INTERNAL_H
#define PSX_DEVICES_MDEC_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#define MDEC_SELFTEST_BLOCKS 512
#define MDEC_SELFTEST_ROWS 320

/* The IDCT table (entry 8j + k = T[j][k]) laid out for the vector form. Rebuilt whenever the
 * table changes. */
struct MdecIdctPrepared {
    alignas(16) int16_t pair_lo[4][8]; /* lanes j = 0..3: T[j][2p], T[j][2p+1] */
    alignas(16) int16_t pair_hi[4][8]; /* lanes j = 4..7 */
    alignas(16) int16_t col0[8];       /* T[j][0] for j = 0..7 */
    int16_t table[64];
};

/* One row of 8 converted pixels, components -128..127. */
struct MdecRgbRow {
    alignas(16) int16_t r[8];
    alignas(16) int16_t g[8];
    alignas(16) int16_t b[8];
};

void mdec_idct_prepare(MdecIdctPrepared* p, const int16_t table[64]);

/* Plain arithmetic of the transform, straight from its definition. */
void mdec_idct_ref(const int16_t table[64], const int16_t coef[64], int8_t out[64]);
void mdec_color_row_ref(const int8_t y[8], const int8_t cr[4], const int8_t cb[4], MdecRgbRow* out);

/* Vector forms. rowmask: bit i set when coefficient row i may be non-zero; ac: any of
 * coefficients 1..63 may be non-zero (0 selects the DC-only short form). */
void mdec_idct_fast(const MdecIdctPrepared* p, const int16_t coef[64], uint32_t rowmask, int ac,
                    int8_t out[64]);
void mdec_color_row_fast(const int8_t y[8], const int8_t cr[4], const int8_t cb[4], MdecRgbRow* out);

typedef void (*mdec_idct_fn)(const MdecIdctPrepared*, const int16_t*, uint32_t, int, int8_t*);
typedef void (*mdec_color_fn)(const int8_t*, const int8_t*, const int8_t*, MdecRgbRow*);

/* Compares idct/color against the reference forms on MDEC_SELFTEST_BLOCKS pseudo-random
 * blocks and MDEC_SELFTEST_ROWS pseudo-random rows. 0 when identical; otherwise writes why
 * into `why` and returns non-zero. */
int mdec_self_test_run(mdec_idct_fn idct, mdec_color_fn color, char* why, size_t why_len);
/* Runs the comparison; on a difference prints the reason to stderr and aborts. */
void mdec_self_test_or_abort(mdec_idct_fn idct, mdec_color_fn color);

#endif
