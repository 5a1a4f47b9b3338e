/* Launcher input: the connected gamepads (listed each frame, their buttons and rest state) and the
 * desktop's file, folder and save pickers with the check of a chosen file against the patterns.
 * May call host/sdl3/adapter.h, platform/dialogs.h and the C library. UI thread only. */
#ifndef PSX_LAUNCHER_INPUT_INPUT_H
#define PSX_LAUNCHER_INPUT_INPUT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { LAUNCHER_INPUT_SLOTS = 8 };

/* A connected gamepad as the poll lists it. */
typedef struct ConnectedPad {
    uint32_t instance_id;
    char name[64];  /* SDL's name, "Gamepad" when it has none */
    char guid[40];
    int32_t gyro_valid; /* a gyroscope reading was taken this poll */
    float gyro_z;       /* rotation rate about z, radians per second */
} ConnectedPad;

/* Lists up to min(capacity, 8) connected gamepads, opening new ones in free slots and closing the
 * slots of pads no longer listed. Returns the number of entries filled. */
int launcher_input_poll(ConnectedPad* list, int capacity, int want_gyro);
/* Bit i set when button i (0..25) of that open pad is pressed; 0 for an unknown id. */
uint32_t launcher_input_gamepad_button_mask(int instance_id);
/* 1 when no button is pressed and every axis lies within -7999..7999; 1 for an unknown id. */
int launcher_input_gamepad_at_rest(int instance_id);
/* Closes every open slot. */
void launcher_input_shutdown(void);
/* The number of open slots (tests). */
int launcher_input_open_count(void);

/* ---- pickers ---- */
/* What a picker call came to: a dialog program that is missing, cannot start or fails has results
 * of its own (the screens fall back to their own browser, or say so). */
enum {
    LAUNCHER_PICK_CHOSEN = 1,
    LAUNCHER_PICK_CANCELLED = 0, /* cancelled, nothing answered, or a file of another type */
    LAUNCHER_PICK_NO_BUFFER = -1,
    LAUNCHER_PICK_NO_PROGRAM = -2, /* neither zenity nor kdialog was found */
    LAUNCHER_PICK_FAILED = -3      /* one was found but could not start or failed */
};
/* 1 when a native dialog program exists; without one the screens use their own browser. */
int launcher_native_file_picker_available(void);
/* The text the screens show when no native picker exists. */
extern const char* const kLauncherNoNativePicker;
/* What to tell the user for LAUNCHER_PICK_NO_PROGRAM or LAUNCHER_PICK_FAILED; NULL for other results. */
const char* launcher_picker_unavailable_text(int result);
int launcher_pick_rom(char* buf, size_t size);
/* The try_ forms return a LAUNCHER_PICK_ result; the others 1 only when a path was chosen, else 0. */
int launcher_try_pick_folder(const char* title, char* buf, size_t size);
int launcher_pick_folder(const char* title, char* buf, size_t size);
int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* buf, size_t size);
int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* buf,
                       size_t size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* buf, size_t size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                            char* buf, size_t size);
/* 1 when the file's name passes the patterns ("*", "*.*" or "*.ext" by whole extension, any case). */
int launcher_file_matches_patterns(const char* path, const char* const* patterns, int count);

#ifdef __cplusplus
}
#endif

#endif
