/* Launcher texts: the Italian table the launcher screens pass their English texts through.
 * May call the C library only. */
#ifndef PSX_LAUNCHER_I18N_I18N_H
#define PSX_LAUNCHER_I18N_I18N_H

#ifdef __cplusplus
extern "C" {
#endif

/* "it": the launcher's one language. */
const char* launcher_i18n_language(void);
/* The Italian text of an English UI text (exact, case-sensitive match), else the text itself;
 * "" for null. A "##" suffix (the UI library's identifier) is the same in both texts. */
const char* launcher_i18n_text(const char* english);
/* The table's size, and pair i (0-based) into the pointers; 0 when i is out of range. */
int launcher_i18n_count(void);
int launcher_i18n_pair(int index, const char** english, const char** italian);

#ifdef __cplusplus
}
#endif

#endif
