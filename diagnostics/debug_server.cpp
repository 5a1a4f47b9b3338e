// The debug server's hooks. The trace hooks here are empty (the write-trace hook is the
// server's, in diagnostics/server/); the CPU registration and the RAM read watch are real
// because the core and the server read them.
#include "diagnostics/debug_server.h"

#include <cstdlib>

#include "core/timing/cycles.h"
#include "host/frontend/frontend.h"

extern "C" {

CPUState* debug_cpu_ptr = nullptr;
int32_t g_debug_ram_read_watch_armed = 0;
int32_t g_debug_server_active = 0;

void debug_server_set_cpu(CPUState* ctx) { debug_cpu_ptr = ctx; }
uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }
void debug_server_wait_if_paused(void) {}
uint32_t g_psx_recent_fn[64];
uint32_t g_psx_recent_fn_i = 0;
uint32_t g_psx_recursion_func = 0;
void debug_server_trace_dispatch(uint32_t pc) { psx_recent_fn_note(pc); }
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_sio_write(uint32_t) {}
void debug_server_log_thread_event(uint32_t, const CPUState*, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}

}

namespace {
// 400,000 records is 9.6 MiB: allocated on arming, never on a normal run.
DebugRamReadRecord* s_watch = nullptr;
uint32_t s_watch_count = 0;
uint64_t s_watch_overflow = 0;
uint32_t s_watch_lo = 0, s_watch_hi = 0;
int64_t s_watch_frame = -1;  // the frame being recorded, -1 = off

bool watch_buffer()
{
    // The buffer is made once and kept, so re-arming reuses it; after a failed allocation the next
    // arming tries again.
    if (!s_watch) s_watch = static_cast<DebugRamReadRecord*>(std::calloc(DEBUG_RAM_READ_WATCH_MAX, sizeof(DebugRamReadRecord)));
    return s_watch != nullptr;
}
}

extern "C" {

void debug_server_arm_ram_read_watch(uint32_t lo, uint32_t hi, uint32_t frame)
{
    // Without a buffer the old range and armed switch stay as they were.
    if (!debug_server_recorder_arm(frame)) return;
    debug_server_set_read_watch_range(lo, hi);
}

void debug_server_set_read_watch_range(uint32_t lo, uint32_t hi)
{
    s_watch_lo = lo;
    s_watch_hi = hi;
    // Equal or reversed bounds switch the watch off. The macro is used rather than a plain
    // assignment because it keeps the combined slow-path word in step with this flag.
    PSX_SLOW_SWITCH_SET(g_debug_ram_read_watch_armed, PSX_SLOW_READ_WATCH, lo < hi);
}

int debug_server_recorder_arm(int64_t frame)
{
    // Resetting the count is what empties the recorder; old records stay in memory until they are
    // overwritten.
    s_watch_count = 0;
    s_watch_overflow = 0;
    // Switching off needs no buffer, so it succeeds even if none was ever allocated.
    if (frame < 0) {
        s_watch_frame = -1;
        return 1;
    }
    if (!watch_buffer()) return 0;
    // Set only once the buffer exists, so a frame of 0 or more implies that s_watch is valid.
    s_watch_frame = frame;
    return 1;
}

int64_t debug_server_recorder_frame(void) { return s_watch_frame; }

void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value)
{
    if (!g_debug_ram_read_watch_armed || !s_watch || s_watch_frame < 0) return;
    // The range is half-open and only the start offset is tested: with lo 0x100 and hi 0x104,
    // offset 0x103 is recorded and 0x104 is not.
    if (offset < s_watch_lo || offset >= s_watch_hi) return;
    // The cast is harmless because negative frames have already returned above.
    if (s_frame_count != static_cast<uint64_t>(s_watch_frame)) return;
    // When full, the earliest records are kept and later ones are only counted.
    if (s_watch_count >= DEBUG_RAM_READ_WATCH_MAX) {
        ++s_watch_overflow;
        return;
    }
    DebugRamReadRecord& r = s_watch[s_watch_count++];
    r.kind = 4;
    r.offset = offset;
    r.value = value;
    r.cycle = psx_get_cycle_count();
}

uint32_t debug_server_ram_read_watch_count(void) { return s_watch_count; }
uint64_t debug_server_ram_read_watch_overflow(void) { return s_watch_overflow; }
// Null until the first successful arming; only the first s_watch_count entries belong to the
// current recording.
const DebugRamReadRecord* debug_server_ram_read_watch_records(void) { return s_watch; }

}
