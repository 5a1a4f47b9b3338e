// Determinism self-check: snapshot at a safe point, record a span of frames (pad input and the
// state digests after each), reload the snapshot several times, replay the input and compare the
// digests of each replay with the previous one. Reports PASS or FAIL per window.
#include "state/state.h"
#include "state/state_internal.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exec/code_guard.h"
#include "core/timing/cycles.h"
#include "core/exec/dirty_dispatch.h"
#include "core/sched/exceptions.h"
#include "core/exec/fntrace.h"
#include "core/timing/idle_skip.h"
#include "core/sched/interrupts.h"
#include "core/sched/scheduler.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gpu.h"
#include "host/frontend/frontend.h"
#include "platform/env.h"

namespace {

// Size of the per-frame tables below. The span setting is clamped to it, so an index below s_span
// is within bounds.
constexpr uint32_t kMaxSpan = 120;

// One row per frame boundary: the input in force and the digests taken there. diff_parts looks at
// neither the pads nor core.core, so those two cannot cause a mismatch.
struct SelfcheckRow {
    PsxNetPad pads[8];
    CoreDigestParts core;
    uint32_t av, aux, cd, spad, dma;
    SioDigestParts sio;
};

// A window runs kArmed, kWaitSave, kRecord, then alternates kWaitLoad and kReplay once per pass
// before returning to kArmed. The order of the values matters: the query functions below test
// ranges such as s_phase >= kRecord, so a new phase must be put in the right place.
enum Phase { kOff = 0, kArmed, kWaitSave, kRecord, kWaitLoad, kReplay };

int s_phase = kOff;
uint32_t s_interval = 600, s_span = 32, s_prime = 1, s_mash_rate = 75, s_mash_rng = 12648430;
int s_fault = 0, s_mash = 0;
// s_boundary counts finished frames and is not rewound by a reload, unlike s_frame_count.
// Deadlines and the start of the next window are therefore measured in s_boundary.
uint32_t s_boundary = 0, s_next_window = 900, s_window_no = 0, s_arm_deadline = 0;
uint32_t s_windows_pass = 0, s_windows_fail = 0;
CPUState* s_cpu = nullptr;
uint32_t s_bios = 0, s_entry = 0;

// Snapshot owned by the current window. It has to outlive every reload and is released when the
// window ends or is aborted.
uint8_t* s_blob = nullptr;
size_t s_blob_len = 0;
// Cycles since vblank and the host frame count are kept beside the blob, and do_load puts them
// back by hand after each restore.
uint32_t s_snap_boundary = 0, s_snap_csv = 0;
uint64_t s_snap_host_frame = 0;
PsxNetPad s_staged[8];
// Number of the counted replay, 1 to 3. It stays 0 during recording and warm-up passes, and
// do_load raises it just before a counted replay starts.
int s_pass = 0;
uint32_t s_prime_left = 0, s_replay_idx = 0;
bool s_warming = false, s_load_after_present = false;
uint32_t s_drift = 0, s_drift_first_idx = 0;
char s_drift_parts[129];
uint32_t s_cold_mismatches = 0, s_cold_first_idx = 0, s_mismatches = 0, s_first_bad_idx = 0;
SelfcheckRow s_post_load_r1;
uint32_t s_post_load_r1_gpr[32], s_post_load_r1_pc = 0;
uint64_t s_post_load_r1_cyc = 0, s_post_load_r1_host_frame = 0;

// s_rec holds the recorded frames. s_r1 and the arrays next to it hold the previous counted
// replay: pass 1 fills them, pass 2 compares and then overwrites them, and pass 3 compares against
// what pass 2 left.
SelfcheckRow s_rec[kMaxSpan], s_r1[kMaxSpan];
uint32_t s_r1_gpr[kMaxSpan][32], s_r1_csv[kMaxSpan], s_r1_pc[kMaxSpan];
uint64_t s_r1_cyc[kMaxSpan];

uint16_t s_mash_word = 0xFFFF;
// Boundary for which the current word was chosen. It is signed and starts at -1 so that boundary 0
// also counts as new.
int64_t s_mash_latched_boundary = -1;
uint32_t s_mash_hold_left = 0, s_mash_edges = 0;
const uint16_t sc_mash_bits[12] = {16, 64, 128, 32, 4096, 8192, 16384, 32768, 1024, 2048, 256, 512};

// Unsigned decimal setting; a negative text counts as the bound.
uint32_t env_u32(const char* name, uint32_t def, uint32_t max)
{
    const char* v = psx_env_get(name);
    if (!v || !v[0]) return def;
    if (v[0] == '-') return max;
    unsigned long long n = std::strtoull(v, nullptr, 10);
    return n > max ? max : static_cast<uint32_t>(n);
}
int env_flag(const char* name)
{
    const char* v = psx_env_get(name);
    return v && v[0] && std::strtol(v, nullptr, 10) != 0;
}

// Digests the live state into row without touching row.pads. The pc is cleared in a local copy so
// that a different resume address alone does not show up as a CPU difference; the raw pc is kept
// in s_r1_pc and printed separately.
void capture_digests(SelfcheckRow& row)
{
    CPUState c = *s_cpu;
    c.pc = 0;
    netplay_core_digest_parts(&c, &row.core);
    row.av = netplay_av_digest();
    row.aux = netplay_aux_digest();
    row.cd = netplay_cdrom_digest();
    row.spad = netplay_spad_digest();
    row.dma = netplay_dma_digest();
    netplay_sio_digest_parts(&row.sio);
}

// Returns how many digests differ and writes their labels to out, separated by commas. All 14
// labels with 13 commas take 60 characters, so the callers' 129-byte buffers hold the full list.
int diff_parts(const SelfcheckRow& a, const SelfcheckRow& b, char* out, size_t size)
{
    struct {
        const char* label;
        uint32_t x, y;
    } parts[] = {{"cpu", a.core.cpu, b.core.cpu}, {"clk", a.core.clk, b.core.clk},   {"tim", a.core.tim, b.core.tim},
                 {"ram", a.core.ram, b.core.ram}, {"dirty", a.core.dirty, b.core.dirty}, {"av", a.av, b.av},
                 {"aux", a.aux, b.aux},           {"cd", a.cd, b.cd},                 {"spad", a.spad, b.spad},
                 {"dma", a.dma, b.dma},           {"sioR", a.sio.regs, b.sio.regs},   {"sioP", a.sio.pads, b.sio.pads},
                 {"sioM", a.sio.cards, b.sio.cards}, {"sioT", a.sio.xfer, b.sio.xfer}};
    int n = 0;
    if (out && size) out[0] = 0;
    for (const auto& p : parts) {
        if (p.x == p.y) continue;
        if (out && size) {
            const size_t used = std::strlen(out);
            std::snprintf(out + used, size - used, "%s%s", n ? "," : "", p.label);
        }
        ++n;
    }
    return n;
}

// n counts all differing registers, but only the first 12 are printed, followed by an ellipsis. An
// entry takes at most 22 characters, so 12 of them need 264 of the 512 bytes.
void dump_gpr_diff(const char* label, const uint32_t* a, const uint32_t* b)
{
    char text[512] = "";
    int n = 0, shown = 0;
    for (int r = 0; r < 32; ++r) {
        if (a[r] == b[r]) continue;
        ++n;
        if (shown < 12) {
            const size_t used = std::strlen(text);
            std::snprintf(text + used, sizeof text - used, "%sr%d=%08x/%08x", shown ? " " : "", r, a[r], b[r]);
            ++shown;
        }
    }
    std::printf("psxvarnok: selfcheck %s gpr_diff n=%d %s%s\n", label, n, n ? text : "(none)", n > 12 ? " ..." : "");
}

void release_blob()
{
    std::free(s_blob);
    s_blob = nullptr;
    s_blob_len = 0;
}

// Common end of finished and aborted windows. The interval runs from this boundary, so with 600 a
// window ending at boundary 1100 lets the next one start at 1700. Overlay loading is not unfrozen
// here; both callers do that first.
void end_window(uint32_t b)
{
    release_blob();
    s_load_after_present = false;
    s_warming = false;
    s_phase = kArmed;
    s_next_window = b + s_interval;
}

// Gives up the window without counting it as pass or fail. The window number stays used, and the
// check is armed again after the normal interval.
void abort_window(const char* why)
{
    std::printf("psxvarnok: selfcheck win#%u aborted (%s)\n", s_window_no, why);
    overlay_loader_set_load_freeze(0);
    end_window(s_boundary);
}

// Requests a reload without doing it: psx_selfcheck_flush_load carries it out later. If that has
// not happened by the deadline, psx_selfcheck_finish_frame aborts the window.
void latch_reload(uint32_t b)
{
    s_phase = kWaitLoad;
    s_load_after_present = true;
    s_arm_deadline = b + 10;
}

void apply_rows(const SelfcheckRow& row)
{
    for (int p = 0; p < 8; ++p) {
        const PsxNetPad& pad = row.pads[p];
        // A slot that got no input while this frame was recorded keeps its present state instead
        // of being set to zeros.
        if (!pad.valid) continue;
        if (sio_pad_on_multitap(p)) sio_set_pad_config_capable(p, 0);
        sio_set_pad_state_slot(p, pad.buttons);
        sio_set_pad_sticks(p, pad.analog[0], pad.analog[1], pad.analog[2], pad.analog[3]);
        sio_request_pad_type(p, pad.analog_mode ? 1 : 0);
    }
}

// Stores this pass as the reference for the next one. Registers, cycle counts and pc are there
// only for the divergence messages; the comparison itself uses the digests in the row.
void keep_r1(uint32_t idx, const SelfcheckRow& row)
{
    s_r1[idx] = row;
    std::memcpy(s_r1_gpr[idx], s_cpu->gpr, sizeof s_r1_gpr[idx]);
    s_r1_cyc[idx] = psx_get_cycle_count();
    s_r1_csv[idx] = interrupts_get_cycles_since_vblank();
    s_r1_pc[idx] = s_cpu->pc;
}

void report()
{
    char drift[200];
    if (s_drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_drift, s_span, s_drift_first_idx,
                      s_drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", s_span);
    // Only differences between passes 2 and 3 decide the verdict. Differences between the
    // recording and pass 1 (drift) or between passes 1 and 2 (cold) are printed but do not fail
    // the window.
    if (s_mismatches) {
        ++s_windows_fail;
        std::printf("psxvarnok: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; cold(#1vs#2) "
                    "mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                    s_window_no, s_mismatches, s_span, s_first_bad_idx, s_cold_mismatches, s_span, s_cold_first_idx, drift,
                    s_windows_pass, s_windows_fail);
    } else {
        ++s_windows_pass;
        std::printf("psxvarnok: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                    "(pass=%u fail=%u)",
                    s_window_no, s_span, s_span, s_cold_mismatches, s_span, drift, s_windows_pass, s_windows_fail);
    }
    if (s_mash) std::printf(" mash_edges=%u", s_mash_edges);
    std::printf("\n");
    std::fflush(stdout);
    overlay_loader_set_load_freeze(0);
}

// Runs at each frame boundary of a replay: applies the recorded input, digests the state, compares
// it according to the pass, and after the last row either requests another reload or reports. With
// a span of 32 and one warm-up pass, a window makes 4 reloads and replays 128 frames.
void replay_row(uint32_t b)
{
    const uint32_t idx = s_replay_idx;
    if (idx >= s_span) return;
    // The input has to be applied before the digests are taken, because they cover the SIO pad
    // state as well.
    apply_rows(s_rec[idx]);
    SelfcheckRow row;
    std::memset(&row, 0, sizeof row);
    capture_digests(row);
    char parts[129];
    // Warm-up passes replay the same input, but their digests are dropped, so they affect neither
    // the counters nor the reference rows.
    if (!s_warming) {
        std::memcpy(row.pads, s_rec[idx].pads, sizeof row.pads);
        if (s_pass == 1) {
            if (diff_parts(s_rec[idx], row, parts, sizeof parts)) {
                // Only the first drifting frame keeps its index and labels; later ones just raise
                // the count. The cold and final comparisons below treat their first mismatch the
                // same way.
                if (!s_drift) {
                    s_drift_first_idx = idx;
                    std::snprintf(s_drift_parts, sizeof s_drift_parts, "%s", parts);
                }
                ++s_drift;
            }
            keep_r1(idx, row);
        } else if (s_pass == 2) {
            if (diff_parts(s_r1[idx], row, parts, sizeof parts)) {
                if (!s_cold_mismatches) {
                    s_cold_first_idx = idx;
                    std::printf("psxvarnok: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s_window_no, idx,
                                parts, s_r1_pc[idx], s_cpu->pc);
                    char label[64];
                    std::snprintf(label, sizeof label, "win#%u cold idx=%u", s_window_no, idx);
                    dump_gpr_diff(label, s_r1_gpr[idx], s_cpu->gpr);
                }
                ++s_cold_mismatches;
            }
            // Replaces pass 1 with pass 2 even when they differ, so that a difference confined to
            // the first counted pass does not carry over into the verdict.
            keep_r1(idx, row);
        } else {
            if (diff_parts(s_r1[idx], row, parts, sizeof parts)) {
                const SelfcheckRow& p = s_r1[idx];
                // Read once so that the printed count and the delta agree. The unsigned difference
                // is cast to signed, so 100 after 105 prints as -5. In each pair the previous pass
                // comes first.
                const uint64_t cyc = psx_get_cycle_count();
                std::printf("psxvarnok: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x "
                            "cpu=%08x/%08x clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu "
                            "d_cyc=%lld csv=%u/%u host_f=%llu raw_pc=%08x/%08x\n",
                            s_window_no, idx, parts, p.core.core, row.core.core, p.core.ram, row.core.ram, p.core.cpu,
                            row.core.cpu, p.core.clk, row.core.clk, p.av, row.av, p.cd, row.cd, p.sio.xfer, row.sio.xfer,
                            static_cast<unsigned long long>(s_r1_cyc[idx]), static_cast<unsigned long long>(cyc),
                            static_cast<long long>(cyc - s_r1_cyc[idx]), s_r1_csv[idx], interrupts_get_cycles_since_vblank(),
                            static_cast<unsigned long long>(s_frame_count), s_r1_pc[idx], s_cpu->pc);
                if (!s_mismatches) {
                    s_first_bad_idx = idx;
                    char label[64];
                    std::snprintf(label, sizeof label, "win#%u idx=%u", s_window_no, idx);
                    dump_gpr_diff(label, s_r1_gpr[idx], s_cpu->gpr);
                }
                ++s_mismatches;
            }
        }
    }
    ++s_replay_idx;
    if (s_replay_idx < s_span) return;
    if (s_warming) {
        // With two warm-up passes the first leaves 1 and another warm-up follows; the second
        // leaves 0 and the next reload starts counted pass 1.
        if (s_prime_left) --s_prime_left;
        if (s_prime_left) {
            std::printf("psxvarnok: selfcheck win#%u ambient-prime pass done (%u left)\n", s_window_no, s_prime_left);
        } else {
            std::printf("psxvarnok: selfcheck win#%u ambient-prime done — starting counted resims\n", s_window_no);
            s_warming = false;
            s_pass = 0;
        }
        latch_reload(b);
        return;
    }
    if (s_pass == 1 && s_fault) {
        s_r1[s_span / 2].core.ram ^= 1u;
        std::printf("psxvarnok: selfcheck win#%u fault injected idx=%u\n", s_window_no, s_span / 2);
    }
    if (s_pass < 3) {
        latch_reload(b);
        return;
    }
    report();
    end_window(b);
}

// Accepts an address the savestate code can resume at, if it also lies in the first 2 MiB of
// physical memory or in the ROM range. The mask drops the segment bits, so 0x80010000 is tested as
// 0x00010000; the ROM range is tested on the unmasked address.
bool pc_usable(uint32_t pc)
{
    if (!savestate_resume_pc_ok(pc)) return false;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return phys < 0x200000u || (pc >= 0xBFC00000u && pc <= 0xBFCFFFFFu);
}

// Restores the snapshot, puts back the counters kept outside it, clears host-side leftovers and
// starts the next pass. On failure the window is aborted and the function returns normally; on
// success it ends by handing control to the scheduler at the restored pc.
void do_load(CPUState* cpu, const char* via)
{
    if (!cpu) {
        abort_window("load with null cpu");
        return;
    }
    if (!s_blob) {
        abort_window("no snap blob");
        return;
    }
    s_load_after_present = false;
    std::printf("psxvarnok: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
                "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu ls_sup=%d "
                "ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
                s_window_no, s_warming ? 0 : s_pass + 1, via, g_dirty_safe_resume_pc, psx_compiled_irq_resume_pc(),
                psx_last_irq_check_pc(), static_cast<unsigned long long>(psx_last_irq_check_cycle()),
                static_cast<unsigned long long>(psx_interrupt_total_checks()), 0u, g_dirty_ram_code_gen, 0ull, 0ull, 0, 0,
                static_cast<int>(g_idle_skip_enabled), 0, 0u, 0ull, 0ull);
    // The load goes into a copy, so a failed load leaves the caller's registers as they were.
    CPUState restored = *cpu;
    if (!boot_state_load_checked(s_blob, s_blob_len, s_bios, s_entry, &restored, nullptr)) {
        abort_window("snap load failed");
        return;
    }
    *cpu = restored;
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    // Set after the interrupt resync so that the value saved with the snapshot is the one that
    // remains.
    interrupts_set_cycles_since_vblank(s_snap_csv);
    s_frame_count = s_snap_host_frame;
    overlay_loader_clear_lazy_miss();
    spu_cd_audio_reset();
    psx_frontend_on_rb_snap_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    s_replay_idx = 0;
    s_phase = kReplay;
    if (s_warming) {
        std::printf("psxvarnok: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s_window_no, cpu->pc,
                    s_span, via);
    } else {
        // The counters are cleared at the first counted load rather than at the end of a window,
        // so the last results stay readable through the psx_selfcheck_last_ functions.
        if (s_pass == 0) {
            s_drift = s_cold_mismatches = s_mismatches = 0;
            s_drift_first_idx = s_cold_first_idx = s_first_bad_idx = 0;
            s_drift_parts[0] = 0;
        }
        ++s_pass;
        SelfcheckRow row;
        std::memset(&row, 0, sizeof row);
        capture_digests(row);
        // The state right after the first counted load is the reference for the later loads. A
        // mismatch here means the reload itself gave a different state, before any frame was
        // replayed.
        if (s_pass == 1) {
            s_post_load_r1 = row;
            std::memcpy(s_post_load_r1_gpr, cpu->gpr, sizeof s_post_load_r1_gpr);
            s_post_load_r1_pc = cpu->pc;
            s_post_load_r1_cyc = psx_get_cycle_count();
            s_post_load_r1_host_frame = s_frame_count;
            std::printf("psxvarnok: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x "
                        "cpu=%08x clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                        s_window_no, cpu->pc, s_span, row.core.core, row.core.ram, row.core.cpu, row.core.clk,
                        static_cast<unsigned long long>(s_post_load_r1_cyc),
                        static_cast<unsigned long long>(s_post_load_r1_host_frame), 0, 1);
        } else {
            char parts[129];
            const int n = diff_parts(s_post_load_r1, row, parts, sizeof parts);
            const SelfcheckRow& p = s_post_load_r1;
            std::printf("psxvarnok: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s "
                        "core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d "
                        "freeze=%d\n",
                        s_window_no, s_pass, cpu->pc, s_span, n ? "MISMATCH" : "MATCH", n ? parts : "-", p.core.core,
                        row.core.core, p.core.ram, row.core.ram, p.core.cpu, row.core.cpu, p.core.clk, row.core.clk,
                        static_cast<unsigned long long>(s_post_load_r1_cyc),
                        static_cast<unsigned long long>(psx_get_cycle_count()),
                        static_cast<unsigned long long>(s_post_load_r1_host_frame),
                        static_cast<unsigned long long>(s_frame_count), 0, 1);
            char label[64];
            if (n) {
                std::snprintf(label, sizeof label, "win#%u post_load", s_window_no);
                dump_gpr_diff(label, s_post_load_r1_gpr, cpu->gpr);
            } else if (std::memcmp(s_post_load_r1_gpr, cpu->gpr, sizeof s_post_load_r1_gpr)) {
                std::snprintf(label, sizeof label, "win#%u post_load_gpr", s_window_no);
                dump_gpr_diff(label, s_post_load_r1_gpr, cpu->gpr);
            }
            if (cpu->pc != s_post_load_r1_pc)
                std::printf("psxvarnok: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s_window_no, cpu->pc,
                            s_post_load_r1_pc);
        }
    }
    // Output is flushed first because the resume below may not return here; anything that must
    // happen on a load belongs above it.
    std::fflush(stdout);
    psx_scheduler_resume_at(cpu->pc);
}

uint32_t xorshift(uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Zero would map to itself for good, so it is replaced by a fixed non-zero value.
    return x ? x : 0xA5A5A5A5u;
}

}  // namespace

extern "C" {

// Reads the settings and arms the first window for boundary 900. Unset, empty or starting with 0
// leaves the check off. It also stays off without the HLE scheduler, which do_load needs to resume
// at the snapshot.
void psx_selfcheck_init(CPUState* cpu, uint32_t bios, uint32_t entry)
{
    const char* on = psx_env_get("PSX_RB_SELFCHECK");
    if (!on || !on[0] || on[0] == '0') return;
    if (!psx_hle_scheduler_enabled()) {
        std::printf("psxvarnok: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    s_cpu = cpu;
    s_bios = bios;
    s_entry = entry;
    s_interval = env_u32("PSX_RB_SELFCHECK_INTERVAL", 600, 1000000);
    if (s_interval <= 120) s_interval = 120;
    s_span = env_u32("PSX_RB_SELFCHECK_SPAN", 32, kMaxSpan);
    // Together with the clamp above, the span ends up between 4 and 120: a setting of 0 gives 4,
    // and 500 gives 120.
    if (s_span < 5) s_span = 4;
    s_fault = env_flag("PSX_RB_SELFCHECK_FAULT");
    s_prime = env_u32("PSX_RB_SELFCHECK_PRIME", 1, 4);
    s_mash = env_flag("PSX_RB_SELFCHECK_MASH");
    s_mash_rate = env_u32("PSX_RB_SELFCHECK_MASH_RATE", 75, 100);
    if (s_mash_rate == 0) s_mash_rate = 1;
    s_mash_rng = env_u32("PSX_RB_SELFCHECK_MASH_SEED", 12648430, 0xFFFFFFFFu);
    // The generator needs a non-zero state. The same seed gives the same series of words.
    if (s_mash_rng == 0) s_mash_rng = 1;
    s_mash_word = 0xFFFF;
    s_mash_hold_left = 0;
    s_mash_latched_boundary = -1;
    s_mash_edges = 0;
    s_phase = kArmed;
    s_boundary = 0;
    s_next_window = 900;
    if (g_idle_skip_enabled != 0) std::printf("psxvarnok: selfcheck — idle_skip forced off\n");
    // Idle skipping is turned off whatever its earlier setting; only the message depends on it.
    psx_idle_skip_set_enabled(0);
    std::printf("psxvarnok: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n", s_interval,
                s_span, s_fault, s_prime, s_mash, s_mash_rate, s_mash_rng);
}

int psx_selfcheck_enabled(void) { return s_phase != kOff; }
int psx_selfcheck_resim_active(void) { return s_phase >= kRecord; }
int psx_selfcheck_input_locked(void) { return s_phase >= kRecord; }
int psx_selfcheck_replay_input(void) { return s_phase == kWaitLoad || s_phase == kReplay; }
int psx_selfcheck_defer_present(void) { return s_phase >= kWaitSave; }
uint32_t psx_selfcheck_windows_passed(void) { return s_windows_pass; }
uint32_t psx_selfcheck_windows_failed(void) { return s_windows_fail; }
uint32_t psx_selfcheck_last_cold_mismatches(void) { return s_cold_mismatches; }
uint32_t psx_selfcheck_last_cold_first_idx(void) { return s_cold_first_idx; }

// Collects the input for the frame in progress; a later call for the same player replaces the
// earlier one. kWaitSave is accepted too, because input can arrive before the snapshot is taken
// within the same frame and still belongs to row 0.
void psx_selfcheck_note_pad(int player, uint16_t buttons, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, int analog)
{
    if (player < 0 || player > 7 || (s_phase != kWaitSave && s_phase != kRecord)) return;
    PsxNetPad& p = s_staged[player];
    p.buttons = buttons;
    p.analog[0] = a0;
    p.analog[1] = a1;
    p.analog[2] = a2;
    p.analog[3] = a3;
    p.analog_mode = analog ? 1 : 0;
    p.valid = 1;
}

// Replaces the pad word with generated input and returns 1, or returns 0 and leaves it alone. It
// does nothing during reload and replay, where the input comes from the recorded rows.
int psx_selfcheck_mash_override(uint16_t* pad)
{
    if (!s_mash || !pad || (s_phase != kArmed && s_phase != kWaitSave && s_phase != kRecord)) return 0;
    // A new word is considered only once per boundary, so repeated calls within one frame return
    // the same buttons.
    if (s_mash_latched_boundary != static_cast<int64_t>(s_boundary)) {
        s_mash_latched_boundary = s_boundary;
        if (s_mash_hold_left) {
            --s_mash_hold_left;
        } else {
            const uint16_t prev = s_mash_word;
            const uint32_t r1 = xorshift(s_mash_rng);
            // With a rate of 75, remainders 0 to 74 press buttons and 75 to 99 release them all. A
            // release lasts 1 to 3 boundaries: the current one plus a hold of 0 to 2.
            if (r1 % 100 >= s_mash_rate) {
                const uint32_t r2 = xorshift(r1);
                s_mash_word = 0xFFFF;
                s_mash_rng = r2;
                s_mash_hold_left = r2 % 3;
            } else {
                const uint32_t r2 = xorshift(r1);
                const uint32_t extra = r2 % 3;
                uint32_t r = xorshift(r2);
                // One to four draws from the table, which may repeat, so fewer distinct buttons
                // can result.
                uint16_t buttons = sc_mash_bits[r % 12];
                for (uint32_t k = 0; k < extra; ++k) {
                    r = xorshift(r);
                    buttons |= sc_mash_bits[r % 12];
                }
                const uint32_t rs = xorshift(r);
                if (rs % 100 < 8) buttons |= 8;
                // Pad words are active low: 16 and 64 together make 0x0050, which is stored as
                // 0xFFAF.
                s_mash_word = static_cast<uint16_t>(~buttons);
                const uint32_t rh = xorshift(rs);
                s_mash_rng = rh;
                // A press lasts 2 to 4 boundaries, the current one plus a hold of 1 to 3.
                s_mash_hold_left = rh % 3 + 1;
            }
            if (s_mash_word != prev) ++s_mash_edges;
        }
    }
    *pad = s_mash_word;
    return 1;
}

// Called once per finished frame; it advances the boundary count and drives the phases, except for
// the save and load steps, which happen in psx_selfcheck_poll and psx_selfcheck_flush_load.
void psx_selfcheck_finish_frame(int want_multitap)
{
    if (s_phase == kOff) return;
    // Netplay ends the check for good, not just the current window; only another
    // psx_selfcheck_init arms it again.
    if (psx_netplay_active()) {
        std::printf("psxvarnok: selfcheck off (netplay active)\n");
        release_blob();
        overlay_loader_set_load_freeze(0);
        s_phase = kOff;
        return;
    }
    if (s_phase == kReplay) psx_scheduler_top_level_resume_clear();
    const uint32_t b = ++s_boundary;
    switch (s_phase) {
    case kArmed:
        // If a condition fails, the window stays due and is tried again at the next boundary.
        if (!want_multitap && b >= s_next_window && fntrace_is_game_started() && !gpu_display_is_depth24() &&
            !savestate_pending()) {
            ++s_window_no;
            std::memset(s_staged, 0, sizeof s_staged);
            // Overlay loading stays frozen from here until report or abort_window, so the
            // recording and all its replays run under the same setting.
            overlay_loader_set_load_freeze(1);
            s_phase = kWaitSave;
            s_arm_deadline = b + 10;
        }
        break;
    case kWaitSave:
        // Input from a frame that ended without a snapshot is dropped, so row 0 holds only the
        // input of the frame in which the snapshot was taken.
        std::memset(s_staged, 0, sizeof s_staged);
        // Armed at boundary 900, the deadline is 910 and the window is aborted at 911.
        if (b > s_arm_deadline) abort_window("no BB-edge save opportunity");
        break;
    case kRecord: {
        if (savestate_pending()) {
            abort_window("user savestate during record");
            break;
        }
        // A snapshot at boundary 1000 gives index 0 at boundary 1001. With a span of 32 the last
        // row, 31, is filled at 1032, where the test below ends the recording.
        const uint32_t idx = (b - 1) - s_snap_boundary;
        if (idx < s_span) {
            SelfcheckRow& row = s_rec[idx];
            std::memset(&row, 0, sizeof row);
            std::memcpy(row.pads, s_staged, sizeof row.pads);
            capture_digests(row);
        }
        std::memset(s_staged, 0, sizeof s_staged);
        if (b - s_snap_boundary >= s_span) {
            s_pass = 0;
            s_prime_left = s_prime;
            s_warming = s_prime > 0;
            latch_reload(b);
        }
        break;
    }
    case kWaitLoad:
        if (b > s_arm_deadline) abort_window("no BB-edge load opportunity");
        break;
    case kReplay:
        if (savestate_pending()) {
            abort_window("user savestate during replay");
            break;
        }
        replay_row(b);
        break;
    default: break;
    }
}

// Takes the snapshot while one is wanted and returns 1 only when it was taken.
int psx_selfcheck_poll(CPUState* cpu, uint32_t hint)
{
    if (!cpu) return 0;
    if (s_phase == kWaitSave) {
        // Candidates in order of preference, starting with the caller's hint; gpr[31] is the MIPS
        // return address. If none is usable, the phase stays kWaitSave and a later poll tries
        // again until the deadline.
        const uint32_t cand[5] = {hint, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), cpu->gpr[31], cpu->pc};
        uint32_t pc = 0;
        for (uint32_t c : cand)
            if (pc_usable(c)) {
                pc = c;
                break;
            }
        if (!pc) return 0;
        // The chosen pc goes into a copy, so taking the snapshot does not change where the running
        // program continues.
        CPUState copy = *cpu;
        copy.pc = pc;
        release_blob();
        if (!boot_state_save_buffer_raw(&copy, s_bios, s_entry, &s_blob, &s_blob_len)) {
            abort_window("snap save failed");
            return 0;
        }
        s_snap_boundary = s_boundary;
        s_snap_csv = interrupts_get_cycles_since_vblank();
        s_snap_host_frame = s_frame_count;
        s_phase = kRecord;
        std::printf("psxvarnok: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
                    s_window_no, s_snap_boundary, pc, s_blob_len, s_span, s_snap_csv,
                    static_cast<unsigned long long>(s_snap_host_frame), pc != hint ? " (picked)" : "");
        return 1;
    }
    if (s_phase == kWaitLoad && !s_load_after_present) do_load(cpu, "poll");
    return 0;
}

// Carries out the reload requested at a frame boundary. It uses the CPU pointer given to
// psx_selfcheck_init, which must therefore stay valid while the check is on.
void psx_selfcheck_flush_load(void)
{
    if (s_phase == kWaitLoad && s_load_after_present && !psx_netplay_active()) do_load(s_cpu, "present");
}

}  // extern "C"
