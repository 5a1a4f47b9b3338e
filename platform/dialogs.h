/* Message boxes and the open-file, folder and save dialogs through zenity or kdialog when one is on PATH (spawned
 * with an argument vector, never a shell). Without either the caller's text on stderr stands. */
#ifndef PSX_PLATFORM_DIALOGS_H
#define PSX_PLATFORM_DIALOGS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* kind 0 information, 1 warning. Returns once the box is closed; 0 when no box could be shown. */
int psx_platform_message_box(int kind, const char* caption, const char* text);
/* Open-file dialog; patterns is a space-separated glob list ("*.bin *.rom") or NULL. Returns 1
 * with the chosen path in out, 0 on cancel or when no dialog program exists. */
int psx_platform_open_file(const char* title, const char* filter_name, const char* patterns, char* out,
                           size_t out_size);

/* Folder dialog: 1 with the chosen folder in out, 0 on cancel or without a dialog program. */
int psx_platform_pick_folder(const char* title, char* out, size_t out_size);
/* Save dialog (the file may not exist yet); patterns as for the open-file dialog. */
int psx_platform_save_file(const char* title, const char* filter_name, const char* patterns, char* out,
                           size_t out_size);
/* 1 when zenity or kdialog is on PATH (a native dialog can open), else 0. */
int psx_platform_dialogs_available(void);

#ifdef __cplusplus
}
#endif

#endif
