/* Screen colour tables: 15-bit VRAM colours to 8-bit output through a television model. */
#ifndef PSX_GPU_SCREEN_COLOUR_H
#define PSX_GPU_SCREEN_COLOUR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SCREEN_RAW = 0, SCREEN_CRT = 1, SCREEN_COMPOSITE = 2, SCREEN_TRINITRON = 3 };
typedef int ScreenKind;

typedef struct ColorLutParams {
    int kind;
    double strength; /* negative: the model's default */
    int gamut;       /* 1 Display P3, else sRGB */
} ColorLutParams;

#define COLOR_LUT_BYTES 98305u
typedef struct ColorLut {
    uint8_t rgb[32768 * 3];
    uint8_t passthrough;
} ColorLut;

int screen_kind_from_name(const char* name, int* kind);
ColorLut* color_lut_create(const ColorLutParams* p);
void color_lut_destroy(ColorLut* lut);
int color_lut_is_passthrough(const ColorLut* lut);
void color_lut_map555(const ColorLut* lut, uint16_t pixel, uint8_t* r, uint8_t* g, uint8_t* b);

#ifdef __cplusplus
}
#endif

#endif
