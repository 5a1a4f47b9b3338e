/* Front-end services the core calls. Until the front end is built the present step only
 * advances the frame counter and the audio pumps do nothing. Plain C. */
#ifndef PSX_HOST_FRONTEND_H
#define PSX_HOST_FRONTEND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Presented VBLANKs since start-up; the core reads the low 32 bits as the frame number. */
extern uint64_t s_frame_count;
/* Set by the front end after a state load: the catch-up then counts its calls. */
extern int32_t g_plp_cycle_diag;

/* The VBLANK callback (registered with the GPU core by start-up). */
void sdl_vblank_present(void);
void sdl_audio_pump(void);
void sdl_audio_pump_midframe(void);
void refresh_widescreen_projection(void);

#ifdef __cplusplus
}
#endif

#endif
