// The debug server's hooks. No TCP server exists in this system, so the trace hooks are empty;
// the CPU registration and the RAM read watch are real because the core reads them.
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
int debug_server_running(void) { return 0; }
void debug_server_get_status(int* running, int* port, int* last_error)
{
    if (running) *running = 0;
    if (port) *port = 4516;
    if (last_error) *last_error = 0;
}
uint64_t debug_server_get_tcp_stall_ms(void) { return 0; }
uint32_t debug_server_get_tcp_drops(void) { return 0; }
void debug_server_shutdown(void) {}

void debug_server_poll(void) {}
void debug_server_wait_if_paused(void) {}
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_trace_write_check(uint32_t, uint32_t, uint32_t, uint32_t) {}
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
uint32_t s_watch_lo = 0, s_watch_hi = 0, s_watch_frame = 0;
}

extern "C" {

void debug_server_arm_ram_read_watch(uint32_t lo, uint32_t hi, uint32_t frame)
{
    if (!s_watch) {
        s_watch = static_cast<DebugRamReadRecord*>(std::calloc(DEBUG_RAM_READ_WATCH_MAX, sizeof(DebugRamReadRecord)));
        if (!s_watch) return;
    }
    s_watch_lo = lo;
    s_watch_hi = hi;
    s_watch_frame = frame;
    s_watch_count = 0;
    s_watch_overflow = 0;
    PSX_SLOW_SWITCH_SET(g_debug_ram_read_watch_armed, PSX_SLOW_READ_WATCH, lo < hi);
}

void debug_server_trace_ram_read_watch(uint32_t offset, uint32_t value)
{
    if (!g_debug_ram_read_watch_armed || !s_watch) return;
    if (offset < s_watch_lo || offset >= s_watch_hi) return;
    if (static_cast<uint32_t>(s_frame_count) != s_watch_frame) return;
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
const DebugRamReadRecord* debug_server_ram_read_watch_records(void) { return s_watch; }

}
