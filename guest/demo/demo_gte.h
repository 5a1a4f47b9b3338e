/* Geometry transformation engine (coprocessor 2) access: register moves and commands. */
#ifndef DEMO_GTE_H
#define DEMO_GTE_H

#include "psx_guest.h"

/* Control registers. */
#define GTE_RT11RT12 0
#define GTE_TRX 5
#define GTE_OFX 24
#define GTE_OFY 25
#define GTE_H 26
#define GTE_ZSF3 29
#define GTE_ZSF4 30
/* Data registers. */
#define GTE_VXY0 0
#define GTE_VZ0 1
#define GTE_VXY1 2
#define GTE_VZ1 3
#define GTE_VXY2 4
#define GTE_VZ2 5
#define GTE_OTZ 7
#define GTE_IR1 9
#define GTE_IR2 10
#define GTE_IR3 11
#define GTE_SXY0 12
#define GTE_SXY1 13
#define GTE_SXY2 14
#define GTE_SZ3 19
#define GTE_MAC0 24

#define GTE_STR2(x) #x
#define GTE_STR(x) GTE_STR2(x)
#define gte_set_ctrl(reg, v) __asm__ volatile("ctc2 %0, $" GTE_STR(reg) : : "r"((u32)(v)))
#define gte_set_data(reg, v) __asm__ volatile("mtc2 %0, $" GTE_STR(reg) : : "r"((u32)(v)))
/* The move's result is ready one instruction later: the nop covers the delay. */
#define gte_get_data(reg, out) __asm__ volatile("mfc2 %0, $" GTE_STR(reg) "\n\tnop" : "=r"(out))
/* Two instructions between the last move and a command that reads it. */
#define gte_command(op) __asm__ volatile("nop\n\tnop\n\tcop2 " GTE_STR(op))

#define GTE_RTPS 0x0180001
#define GTE_RTPT 0x0280030
#define GTE_NCLIP 0x1400006
#define GTE_AVSZ3 0x158002D
#define GTE_AVSZ4 0x168002E
/* Rotation matrix times V0, no translation, results shifted by 12: IR1..IR3. */
#define GTE_MVMVA_RT_V0 0x0486012

typedef struct Vec3 {
    s16 x, y, z;
} Vec3;

/* 4096 units make one turn; results in 1.3.12 fixed point. */
int demo_sin(u32 angle);
int demo_cos(u32 angle);

/* Turns coprocessor 2 on for this program. */
void gte_enable(void);
/* Rotation (about y by ay, then about x by ax) and translation of the next objects. */
void gte_set_transform(u32 ax, u32 ay, int tx, int ty, int tz);
static inline u32 gte_pack(const Vec3* v) { return ((u32)(u16)v->y << 16) | (u16)v->x; }

#endif
