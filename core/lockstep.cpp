// Lockstep checker hooks: no recording or replay mode exists yet, so the bus
// hooks pass through and every shadow request is refused.
#include "core/lockstep.h"

extern "C" {

int32_t g_ls_mode = 0;
int32_t g_ls_replay_active = 0;
int32_t g_ls_suppress_record = 0;

uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t value) { return value; }
void ls_write_hook(uint32_t, uint32_t, uint32_t) {}

int ls_shadow_record_begin(void) { return 0; }
int ls_shadow_record_end(uint32_t* records, uint32_t* saw_exception) {
    if (records) *records = 0;
    if (saw_exception) *saw_exception = 0;
    return 0;
}
int ls_shadow_replay_begin(void) { return 0; }
int ls_shadow_replay_end(uint32_t* consumed, uint32_t* kind, uint32_t* pc, uint32_t* addr,
                         uint32_t* expected, uint32_t* actual) {
    uint32_t* outs[] = {consumed, kind, pc, addr, expected, actual};
    for (uint32_t* o : outs)
        if (o) *o = 0;
    return 0;
}
void ls_shadow_abort(void) {
    g_ls_mode = 0;
    g_ls_replay_active = 0;
}
void ls_note_exception_entry(void) {}
void ls_suppress_begin(void) { ++g_ls_suppress_record; }
void ls_suppress_end(void) {
    if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}

} // extern "C"
