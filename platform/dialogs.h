/* Message boxes and the open-file, folder and save dialogs through zenity or kdialog when one is on PATH (spawned
 * with an argument vector, never a shell). Without either the caller's text on stderr stands.
 *
 * A dialog program that is missing, cannot start (also: no display to open a window on) or ends with a status
 * other than 0 (chosen) or 1 (cancelled) counts as absent: kdialog is tried after zenity, and the call reports
 * which of the two ways no dialog could be shown. PSX_TEST_NO_DIALOGS (tests only: set, non-empty and not
 * beginning with '0') makes every call behave as on a machine without either program, starting nothing. */
#ifndef PSX_PLATFORM_DIALOGS_H
#define PSX_PLATFORM_DIALOGS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a file, folder or save dialog call came to. */
enum {
    PSX_DIALOG_CHOSEN = 1,      /* a path was chosen (in out) */
    PSX_DIALOG_CANCELLED = 0,   /* the user closed the dialog, or it answered nothing; also a null or empty out */
    PSX_DIALOG_NO_PROGRAM = -1, /* neither zenity nor kdialog was found */
    PSX_DIALOG_FAILED = -2      /* one was found, but none could start or ended with another status */
};

/* kind 0 information, 1 warning. Returns once the box is closed; 0 when no box could be shown. */
int psx_platform_message_box(int kind, const char* caption, const char* text);
/* Open-file dialog; patterns is a space-separated glob list ("*.bin *.rom") or NULL. Returns a PSX_DIALOG_
 * value; out is empty unless a path was chosen. */
int psx_platform_open_file(const char* title, const char* filter_name, const char* patterns, char* out,
                           size_t out_size);

/* Folder dialog; returns a PSX_DIALOG_ value with the chosen folder in out. */
int psx_platform_pick_folder(const char* title, char* out, size_t out_size);
/* Save dialog (the file may not exist yet); patterns as for the open-file dialog. */
int psx_platform_save_file(const char* title, const char* filter_name, const char* patterns, char* out,
                           size_t out_size);
/* 1 when zenity or kdialog is on PATH (a native dialog may open), else 0; 0 under PSX_TEST_NO_DIALOGS. */
int psx_platform_dialogs_available(void);

#ifdef __cplusplus
}
#endif

#endif
