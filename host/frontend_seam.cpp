// Front-end placeholder for headless runs: a present only counts the frame.
#include "host/frontend.h"

extern "C" {

uint64_t s_frame_count = 0;
int32_t g_plp_cycle_diag = 0;

void sdl_vblank_present(void) { ++s_frame_count; }
void sdl_audio_pump(void) {}
void sdl_audio_pump_midframe(void) {}
void refresh_widescreen_projection(void) {}

}
