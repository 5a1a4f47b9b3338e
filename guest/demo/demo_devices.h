/* The demo's use of the devices that sit behind compile-time switches (all on by default):
 * DEMO_WITH_SPU  a looping melody on SPU voices 0 and 1 through the reverb, and the disc's XA
 *                stream through the CD-ROM's decoder;
 * DEMO_WITH_PADS the pad in port 1, which speeds the scene up and turns it back, and shows a
 *                marker while cross is held;
 * DEMO_WITH_CARD a save file on the memory card in port 1, read at start and written at frame
 *                60 and whenever start is pressed (the runs that saved, the frame). */
#ifndef DEMO_DEVICES_H
#define DEMO_DEVICES_H

#include "psx_guest.h"

#define DEMO_XA_PATH_DIR "DEMO"
#define DEMO_XA_PATH_FILE "STREAM.XA"

/* Pad buttons (pressed = 1), as the pad sends them inverted. */
#define PAD_SELECT 0x0001u
#define PAD_START 0x0008u
#define PAD_UP 0x0010u
#define PAD_RIGHT 0x0020u
#define PAD_DOWN 0x0040u
#define PAD_LEFT 0x0080u
#define PAD_CROSS 0x4000u

int k_printf(const char* fmt, ...);

#if DEMO_WITH_SPU
void sound_start(void);
void sound_frame(u32 frame);
#endif
#if DEMO_WITH_PADS
/* The buttons held on the pad in port 1; 0 without a pad. */
u32 pad_read(void);
/* Links the pad marker into the frame being built (a square while cross is held). */
void pad_draw_marker(u32 buttons);
#endif
#if DEMO_WITH_CARD
/* The demo's save: how many runs saved so far, and the frame of the last save. */
typedef struct DemoSave {
    u32 runs, frame;
} DemoSave;
/* Reads the demo's save from the card in port 1. 0 when one was read. */
int card_load(DemoSave* save);
/* Writes the demo's save file (one block) to the card in port 1. 0 on success. */
int card_save(const DemoSave* save);
#endif

#endif
