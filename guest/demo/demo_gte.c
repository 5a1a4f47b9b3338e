/* Coprocessor 2 set-up, integer sines and the object transform. */
#include "demo_gte.h"

void gte_enable(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 0x40000000u; /* CU2 */
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr));
}

/* A rational approximation of the sine over half a turn (within 0.2 %), no tables and no
 * floating point: s = 4 p / (5/4 - p) for p = x (1 - x), x the fraction of the half turn. */
int demo_sin(u32 angle) {
    angle &= 4095u;
    const int neg = angle >= 2048u;
    const u32 x = angle & 2047u;
    const u32 p = (x * (2048u - x)) >> 4;     /* x (H - x) / 16, at most 65536 */
    const u32 den = (5u * 2048u * 2048u / 4u >> 4) - p;
    const int s = (int)((p * 4u * 4096u) / den);
    return neg ? -s : s;
}

int demo_cos(u32 angle) { return demo_sin(angle + 1024u); }

static u32 pair(int lo, int hi) { return ((u32)lo & 0xFFFFu) | ((u32)hi << 16); }

void gte_set_transform(u32 ax, u32 ay, int tx, int ty, int tz) {
    const int sx = demo_sin(ax), cx = demo_cos(ax), sy = demo_sin(ay), cy = demo_cos(ay);
    /* R = Rx * Ry. */
    const int m11 = cy, m12 = 0, m13 = sy;
    const int m21 = (sx * sy) >> 12, m22 = cx, m23 = -((sx * cy) >> 12);
    const int m31 = -((cx * sy) >> 12), m32 = sx, m33 = (cx * cy) >> 12;
    gte_set_ctrl(0, pair(m11, m12));
    gte_set_ctrl(1, pair(m13, m21));
    gte_set_ctrl(2, pair(m22, m23));
    gte_set_ctrl(3, pair(m31, m32));
    gte_set_ctrl(4, (u32)m33 & 0xFFFFu);
    gte_set_ctrl(5, tx);
    gte_set_ctrl(6, ty);
    gte_set_ctrl(7, tz);
}
