/* The demo's second executable part: a PS-X EXE of its own, loaded from the disc by the game
 * at run time (above the game's image) and called once a frame. It keeps its own count and
 * answers with the colour and the sway of the scene's semi-transparent panel: each colour
 * channel is a triangle wave smoothed over its last 64 phases, a loop of some thousand
 * instructions a frame, the kind of steady work an overlay does. */
#include "demo_shared.h"

int k_printf(const char* fmt, ...);

/* Initialised, so that the count lives in the loaded image (Load does not clear .bss). The
 * part's writable words start a page of their own: a store into the page that holds the code
 * would make the host re-prove that code on every call. */
static unsigned s_calls __attribute__((section(".data"))) = 0;
unsigned part2_last_frame __attribute__((section(".data"), aligned(4096))) = 0xFFFFFFFFu;

/* A triangle wave of period 256 and height 0..127. */
static unsigned tri(unsigned x) {
    x &= 255u;
    return x < 128u ? x : 255u - x;
}

/* The mean of the wave over the 64 phases up to x. */
static unsigned smooth(unsigned x) {
    unsigned s = 0;
    for (unsigned k = 0; k < 64u; ++k) s += tri(x - k);
    return s >> 6;
}

__attribute__((section(".text.start"))) void _start(DemoPart2Call* call, const char* caption) {
    ++s_calls;
    if (s_calls == 1) k_printf("part2: first call at frame %d\n", (int)call->frame);
    part2_last_frame = call->frame;
    const unsigned f = call->frame;
    const unsigned r = 64u + smooth(f * 3u), g = 32u + smooth(f * 2u + 85u), b = 96u + smooth(f + 170u);
    call->tint = (b << 16) | (g << 8) | r;
    call->wobble = (int)tri(call->phase >> 4) / 8 - 8;
    call->calls = s_calls;
    call->caption = caption;
}
