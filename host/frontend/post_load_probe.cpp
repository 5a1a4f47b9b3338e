// The post-load probe (PSX_POST_LOAD_PROBE=1): for the 300 VBLANKs after a savestate load it
// prints, on standard error, what the guest and the devices did in each frame, follows stalls
// (frames without a GP0 command) with histograms of where the guest was, and ends with a total.
#include <cstdio>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/bus/memory.h"
#include "core/exec/dirty_dispatch.h"
#include "core/exec/dispatch.h"
#include "core/sched/exceptions.h"
#include "core/sched/interrupts.h"
#include "core/sched/irq.h"
#include "core/timing/cycles.h"
#include "core/timing/idle_skip.h"
#include "core/timing/vsync_query.h"
#include "diagnostics/debug_server.h"
#include "host/frontend/internal.h"
#include "overlay/overlay.h"
#include "platform/env.h"

namespace {

// Measures a window of frames as differences between snapshots of running counters. Arming takes
// the first snapshot, clears the totals and switches the cycle diagnostics on; after that
// post_load_probe_scope, called once per VBLANK, takes a new snapshot, subtracts the old one and
// keeps the new one as baseline. Frames without GP0 work also feed two address histograms, which
// are printed and cleared once drawing resumes. When the countdown reaches zero the totals are
// printed and the diagnostics go off again. The state is file-wide and unlocked, so arming and the
// per-frame call belong on one thread.
constexpr int kProbeFrames = 300;

// Counters followed from frame to frame: the current value becomes the next baseline.
enum Counter {
    kGp0,
    kVbRaise,
    kVbDeliver,
    kVbAck,
    kDirtyBlocks,
    kChkEntry,
    kChkFastSr,
    kChkFastNone,
    kChkMid,
    kChkEval,
    kChkIrq,
    kCiUnit,
    kCiSupp,
    kCiNone,
    kCiSr,
    kCiDeliv,
    kCiEnter,
    kCycles,
    kSvc,
    kAdvCalls,
    kAdvCycles,
    kDirtyInsns,
    kDirtyPumps,
    kStores,
    kIdleSkips,
    kIdleCycles,
    kHorizonHits,
    kHorizonCycles,
    // Sizes the snapshot arrays, so it stays last. A counter added above it also needs its line in
    // read_counters, or its slot in the local snapshot is used uninitialised.
    kCounters
};

// Counts how often an address was seen, for the first eight distinct addresses only. Entries 0 to
// n-1 are in use, in order of first sighting and not sorted by count.
struct Histogram {
    uint32_t addr[8];
    uint32_t count[8];
    int n;
    void add(uint32_t a)
    {
        // Zero stands for "no address known" and is not counted.
        if (!a) return;
        for (int i = 0; i < n; ++i)
            if (addr[i] == a) {
                // Saturates instead of wrapping, so a very long stall cannot turn a large count
                // into a small one.
                if (count[i] != 0xFFFFFFFFu) ++count[i];
                return;
            }
        // With eight addresses stored, a ninth distinct one is dropped, while the stored ones keep
        // counting.
        if (n < 8) {
            addr[n] = a;
            count[n++] = 1;
        }
    }
};

// -1 until the environment has been read, then 0 or 1 for the rest of the run.
int s_post_load_probe_enabled = -1;
// Frames left in the window; 0 means the probe is idle. It counts down while s_index counts up, so
// after the first frame they are 299 and 1.
int s_post_load_probe_left = 0;
int s_index = 0;
uint64_t s_base[kCounters];
double s_base_ms = 0;
uint64_t s_tot_swap = 0, s_tot_skip = 0, s_tot_dirty = 0, s_tot_gp0 = 0;
bool s_in_stall = false;
int s_stall_run = 0;
Histogram s_stall_pcs, s_live_pcs;

// Fills all kCounters slots with absolute values. Arming and the per-frame step both go through
// here, so the two sides of a subtraction come from the same sources.
void read_counters(uint64_t* v)
{
    v[kGp0] = gpu_get_gp0_count();
    v[kVbRaise] = g_vblank_raise_count;
    v[kVbDeliver] = g_vblank_deliver_count;
    v[kVbAck] = g_vblank_ack_count;
    v[kDirtyBlocks] = g_dirty_ram_blocks_run;
    psx_interrupt_check_path_diag(&v[kChkEntry], &v[kChkFastSr], &v[kChkFastNone], &v[kChkMid], &v[kChkEval],
                                  &v[kChkIrq]);
    overlay_loader_get_ci_skip_diag(&v[kCiUnit], &v[kCiSupp], &v[kCiNone], &v[kCiSr], &v[kCiDeliv], &v[kCiEnter]);
    v[kCycles] = psx_cycle_count;
    v[kSvc] = g_plp_svc_calls;
    v[kAdvCalls] = g_plp_adv_calls;
    v[kAdvCycles] = g_plp_adv_cycles;
    v[kDirtyInsns] = g_dirty_ram_insns_run;
    v[kDirtyPumps] = g_dirty_pump_count;
    v[kStores] = g_guest_store_count;
    v[kIdleSkips] = g_idle_skip_count;
    v[kIdleCycles] = g_idle_skip_cycles;
    psx_vsync_query_hle_horizon_totals(&v[kHorizonHits], &v[kHorizonCycles]);
}

// A word of guest RAM (0 outside the 2 MiB window).
uint32_t ram_word(uint32_t address)
{
    const uint8_t* ram = memory_get_ram_ptr();
    // Drops the segment bits, so 0x80000108 and 0xA0000108 both give offset 0x108.
    const uint32_t off = address & 0x1FFFFFFFu;
    // The limit leaves room for four bytes: 0x1FFFFC is the last offset accepted, 0x1FFFFD is
    // refused.
    if (!ram || off >= 0x200000u - 3u) return 0;
    uint32_t w;
    // Copying bytes allows an unaligned address, which a cast to a word pointer would not.
    std::memcpy(&w, ram + off, 4);
    return w;
}

void dump(const char* what, const Histogram& h, const char* tag)
{
    if (!h.n) return;
    std::fprintf(stderr, "post_load_probe %s (%s):", what, tag);
    // Prints pairs such as 0x80012340×12; the two escaped bytes are the multiplication sign in
    // UTF-8.
    for (int i = 0; i < h.n; ++i) std::fprintf(stderr, " 0x%08X\xC3\x97%u", h.addr[i], h.count[i]);
    std::fputc('\n', stderr);
}

void reset_stall()
{
    s_in_stall = false;
    s_stall_run = 0;
    s_stall_pcs = Histogram{};
    s_live_pcs = Histogram{};
}

}  // namespace

extern "C" {

// Prints without clearing, so it can be called in the middle of a stall; reset_stall does the
// clearing.
void post_load_probe_stall_pc_dump(const char* tag) { dump("stall_pcs", s_stall_pcs, tag); }
void post_load_probe_live_pc_dump(const char* tag) { dump("live_pcs", s_live_pcs, tag); }

}  // extern "C"

// Starts the window, or restarts it from frame 0 if one is already running.
void post_load_probe_arm_if_enabled(void)
{
    if (s_post_load_probe_enabled < 0) {
        const char* v = psx_env_get("PSX_POST_LOAD_PROBE");
        // Only the first character is tested, so a value has to begin with 1 to switch the probe
        // on.
        s_post_load_probe_enabled = v && v[0] == '1';
    }
    if (!s_post_load_probe_enabled) {
        s_post_load_probe_left = 0;
        return;
    }
    s_post_load_probe_left = kProbeFrames;
    s_index = 0;
    s_tot_swap = s_tot_skip = s_tot_dirty = s_tot_gp0 = 0;
    reset_stall();
    // Switched on before the baseline is read, and off again when the window ends.
    g_plp_cycle_diag = 1;
    g_plp_adv_max = 0;
    read_counters(s_base);
    // A frequency of 0 is replaced by 1 to keep the division defined.
    s_base_ms = (double)psx_host_perf_counter() * 1000.0 / (double)(psx_host_perf_frequency() ? psx_host_perf_frequency() : 1);
    // Discards present counts from before the load, so the first take in post_load_probe_scope
    // covers the first frame only.
    gl_renderer_present_probe_reset();
    std::fprintf(stderr, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

extern "C" void post_load_probe_scope(int load_accel_active, int presented)
{
    // The idle path: nothing is read or printed outside an armed window.
    if (s_post_load_probe_left <= 0) return;
    --s_post_load_probe_left;
    ++s_index;
    uint64_t skips = 0, swaps = 0, dirty_marks = 0;
    int forced = 0;
    gl_renderer_present_probe_take(&skips, &swaps, &dirty_marks, &forced);
    s_tot_swap += swaps;
    s_tot_skip += skips;
    s_tot_dirty += dirty_marks;
    uint64_t now[kCounters], d[kCounters];
    read_counters(now);
    // Unsigned subtraction gives the right difference even if a counter wrapped between the two
    // frames.
    for (int i = 0; i < kCounters; ++i) d[i] = now[i] - s_base[i];
    std::memcpy(s_base, now, sizeof s_base);
    const uint64_t freq = psx_host_perf_frequency() ? psx_host_perf_frequency() : 1;
    const double now_ms = (double)psx_host_perf_counter() * 1000.0 / (double)freq;
    const double host_ms = now_ms - s_base_ms;
    s_base_ms = now_ms;
    s_tot_gp0 += d[kGp0];
    // A maximum cannot be obtained by subtracting snapshots as the sums are, so it is read and
    // zeroed here once per frame.
    const uint32_t adv_max = g_plp_adv_max;  // this frame's largest catch-up
    g_plp_adv_max = 0;

    const CPUState* c = debug_cpu_ptr;
    // Register 31 is the return address and register 28 the global pointer. Without a CPU state
    // these values are all 0.
    const uint32_t live = c ? c->pc : 0, ra = c ? c->gpr[31] : 0, sr = c ? c->cop0[PSX_COP0_SR] : 0;
    const uint32_t cause = c ? c->cop0[PSX_COP0_CAUSE] : 0, gp = c ? c->gpr[28] : 0;
    // Two reads in a row: the word at 0x80000108 is a pointer, and the word it points to is the
    // value printed.
    const uint32_t tcb = ram_word(ram_word(0x80000108u));  // the kernel's process block: current thread
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int rect_dirty = gl_renderer_present_rect_dirty(info.x, info.y, info.width, info.visible_height);
    CdromDebugSnapshot cd;
    cdrom_debug_snapshot(&cd);
    uint64_t checks = 0, cooldown = 0, entries = 0, reentry = 0;
    uint32_t dispatches = 0;
    int32_t in_exc = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);
    const uint32_t irq_pc = psx_last_irq_check_pc(), resume = psx_compiled_irq_resume_pc();
    const uint32_t func = g_debug_current_func_addr;
    const int unit = overlay_loader_call_unit_depth();

    // GP0 traffic alone decides; a frame that only swapped or ran guest code still counts as
    // stalled.
    const bool stalled = d[kGp0] == 0;
    if (stalled) {
        s_in_stall = true;
        ++s_stall_run;
        // Two samples go in per stalled frame, this one and the function address. If both are the
        // same address, a stall of 10 frames shows it 20 times.
        s_stall_pcs.add(irq_pc ? irq_pc : resume);
        s_stall_pcs.add(func);
        s_live_pcs.add(live);
    } else if (s_in_stall) {
        std::fprintf(stderr,
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                     "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     s_index, s_stall_run, irq_pc, resume, func, live, ra, unit, g_psx_dispatch_depth);
        // Both histograms are printed before reset_stall empties them for the next stall.
        post_load_probe_stall_pc_dump("end");
        post_load_probe_live_pc_dump("end");
        reset_stall();
    }
    const bool last = s_post_load_probe_left == 0;
    // Busy frames are thinned out after the first 32: frame 44 prints nothing, 45 prints, and a
    // stalled frame always prints.
    if (stalled || s_index <= 32 || s_index % 15 == 0 || last) {
        std::fprintf(
            stderr,
            "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
            "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
            "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d xa=%d "
            "wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X gp9f8=%d "
            "gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d cause=0x%08X cyc=%llu "
            "host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) ci(unit=%llu supp=%llu none=%llu "
            "sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) idle_skip(n=%llu cyc=%llu) "
            "hz(n=%llu cyc=%llu)\n",
            s_index, live, ra, irq_pc, resume, func, g_debug_last_store_pc, g_idle_skip_last_pc, unit,
            g_psx_dispatch_depth, load_accel_active ? 1 : 0, presented ? 1 : 0, (unsigned long long)swaps,
            (unsigned long long)skips, (unsigned long long)dirty_marks, forced, rect_dirty, (unsigned)info.width,
            (unsigned)info.visible_height, (unsigned)info.x, (unsigned)info.y, info.display_disabled, info.depth24,
            (unsigned long long)d[kGp0], cd.pending_active, cd.read_cmd, (int)cd.pending_in, cd.reading, cd.read_delay,
            cdrom_xa_stream_active(), cdrom_savestate_cd_wait_active(), cdrom_savestate_boost_vblanks_remaining(),
            in_exc, cooldown ? 1 : 0, i_stat, i_mask, (unsigned long long)d[kVbRaise], (unsigned long long)d[kVbDeliver],
            (unsigned long long)d[kVbAck], tcb, (int32_t)ram_word(gp + 0x9F8u), (int32_t)ram_word(gp + 0xA48u),
            (unsigned long long)d[kDirtyBlocks], (unsigned long long)d[kDirtyInsns], (unsigned long long)d[kDirtyPumps],
            (unsigned long long)d[kStores], sr, (int)(sr & 1u), (int)((sr >> 10) & 1u), cause,
            (unsigned long long)d[kCycles], host_ms, (unsigned long long)d[kChkEntry], (unsigned long long)d[kChkFastSr],
            (unsigned long long)d[kChkFastNone], (unsigned long long)d[kChkMid], (unsigned long long)d[kChkEval],
            (unsigned long long)d[kChkIrq], (unsigned long long)d[kCiUnit], (unsigned long long)d[kCiSupp],
            (unsigned long long)d[kCiNone], (unsigned long long)d[kCiSr], (unsigned long long)d[kCiDeliv],
            (unsigned long long)d[kCiEnter], (unsigned long long)d[kAdvCalls], (unsigned long long)d[kAdvCycles], adv_max,
            (unsigned long long)d[kSvc],
            (unsigned long long)d[kIdleSkips], (unsigned long long)d[kIdleCycles], (unsigned long long)d[kHorizonHits],
            (unsigned long long)d[kHorizonCycles]);
    }
    if (last) {
        // A stall still open here would never reach the STALL_END branch, so its histograms are
        // printed now.
        if (s_in_stall) {
            post_load_probe_stall_pc_dump("done-still-stalled");
            post_load_probe_live_pc_dump("done-still-stalled");
        }
        g_plp_cycle_diag = 0;
        std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
                     s_index, (unsigned long long)s_tot_swap, (unsigned long long)s_tot_skip,
                     (unsigned long long)s_tot_dirty, (unsigned long long)s_tot_gp0);
    }
}
