/* Lockstep checker hooks. The checker itself is not built yet: no mode is
 * ever entered (g_ls_mode and g_ls_replay_active stay 0), the bus hooks pass
 * values through and every shadow request is refused. */
#ifndef PSX_CORE_LOCKSTEP_H
#define PSX_CORE_LOCKSTEP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_ls_mode;           /* 0 off, 1 record, 2 replay */
extern int32_t g_ls_replay_active;  /* 1 during any replay */
extern int32_t g_ls_suppress_record;

uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t size, uint32_t value);

int ls_shadow_record_begin(void);
int ls_shadow_record_end(uint32_t* records, uint32_t* saw_exception);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(uint32_t* consumed, uint32_t* kind, uint32_t* pc, uint32_t* addr,
                         uint32_t* expected, uint32_t* actual);
void ls_shadow_abort(void);
void ls_note_exception_entry(void);
void ls_suppress_begin(void);
void ls_suppress_end(void);

#ifdef __cplusplus
}
#endif

#endif
