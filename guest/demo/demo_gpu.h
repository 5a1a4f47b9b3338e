/* The demo's use of the GPU: display set-up, double buffers, an ordering table walked by DMA
 * channel 2 and a pool of primitive packets per buffer. */
#ifndef DEMO_GPU_H
#define DEMO_GPU_H

#include "psx_guest.h"

#define SCREEN_W 320
#define SCREEN_H 240
#define OT_LEN 256u      /* slot 0 is drawn last (the overlay), slot OT_LEN-1 first */
#define PACKET_WORDS 8192u

/* VRAM layout: two 320x240 buffers at (0,0) and (0,256); the scene texture (15-bit) at
 * (640,0); the font (4-bit) at (704,0) with its colour table at (704,256). */
#define BUFFER_Y(b) ((b) ? 256 : 0)
#define TEX_X 640
#define TEX_Y 0
#define FONT_X 704
#define FONT_Y 0
#define FONT_CLUT_X 704
#define FONT_CLUT_Y 256

/* Texture page and colour-table attributes of textured primitives. */
#define TPAGE(x, y, depth, blend) (((x) / 64) | (((y) / 256) << 4) | ((blend) << 5) | ((depth) << 7))
#define CLUT(x, y) (((x) / 16) | ((y) << 6))

void gpu_setup(void);
/* Starts a frame in buffer b: clears the ordering table and the packet pool. */
void gpu_begin(int b);
/* n words of a primitive (command words only) taken from the pool and linked into slot z,
 * clamped to 0..OT_LEN-1. Returns the first command word, 0 when the pool is full. */
u32* gpu_prim(u32 z, u32 n);
/* Sends the frame's ordering table by DMA and waits until the GPU has drawn it. */
void gpu_draw(void);
/* Shows buffer b from the next frame on. */
void gpu_show(int b);
/* Copies w x h halfwords from RAM to VRAM at (x, y) through GP0 (w * h even). */
void gpu_upload(int x, int y, int w, int h, const u16* data);

static inline u32 xy(int x, int y) { return ((u32)(y & 0xFFFF) << 16) | (u32)(x & 0xFFFF); }

#endif
