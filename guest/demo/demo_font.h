/* The demo's own 5x7 font, kept in VRAM as a 4-bit texture and drawn as 8x8 sprites. */
#ifndef DEMO_FONT_H
#define DEMO_FONT_H

#include "psx_guest.h"

void font_setup(void);
/* Links the sprites of text s (ASCII; lower case drawn as upper case) into ordering-table slot
 * 0, the overlay, at (x, y) in colour 0x00BBGGRR (0x808080 = the glyphs as stored). */
void font_text(int x, int y, u32 colour, const char* s);
/* Text of unsigned value v in decimal, padded with zeros to digits characters, at out. */
void font_udec(char* out, u32 v, int digits);

#endif
