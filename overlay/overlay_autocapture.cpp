// Automatic capture: once per frame, when enough guest code has run outside compiled code, the
// disc is quiet and the compile job idle, a whole-RAM capture is written on a writer thread and
// its signature handed to the code provider; futile requests back off, failed writes and
// refused requests are retried on a frame schedule.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "cdrom/cdrom.h"
#include "core/exec/code_guard.h"
#include "core/exec/dirty_dispatch.h"
#include "host/frontend/frontend.h"
#include "overlay/overlay.h"
#include "overlay/overlay_internal.h"
#include "platform/host_clock.h"
#include "platform/job.h"

namespace overlay {
namespace {

// Runs as a small state machine on the frame tick, where the first step that applies ends the
// frame: join a finished write, retry a failed one, offer a pending signature to the provider, and
// only then sample guest activity for a new capture. The tick and the writer thread share the
// snapshot through the write state: the writer works on it while the state is 1 and gives it back
// by storing 2. The enum records how far the last tick came.
enum Gate { kNone = 0, kWriteJoin, kWriteRetry, kProviderPending, kDisabled, kWriteBusy, kInterval };

int s_autocap_enabled = 0;
// The writer stores 2 only after job->result is written, so a tick that reads 2 may use the
// result.
std::atomic<int> s_autocap_write_state{0}; // 0 idle, 1 writing, 2 done
// Stays set after a failed write, so the retry saves the same snapshot and no new capture starts
// meanwhile.
CaptureSnapshot* s_autocap_write_job = nullptr;
// Never destroyed: a write still in flight when the process ends must not abort it.
std::thread& s_autocap_write_thread = *new std::thread;
// Tells whether the thread object still needs a join; assigning a new thread to a joinable
// std::thread ends the process.
bool s_autocap_thread_live = false;
uint64_t s_autocap_provider_sig_pending = 0;
uint32_t s_autocap_provider_attempts = 0;
uint64_t s_autocap_provider_retry_frame = 0;
// Signature and shard count at the last accepted request; a new signature that finds both
// unchanged counts as futile.
uint64_t s_autocap_sig_at_req = 0;
int s_autocap_reg_at_req = -1;
// Multiplier for the wait after a futile request, doubling from 1 up to 128 and back to 1 once a
// request is accepted.
uint32_t s_autocap_backoff = 1;
uint32_t s_autocap_futile = 0;
uint32_t s_autocap_triggers = 0;
uint64_t s_autocap_last_check = 0, s_autocap_last_check_ms = 0, s_autocap_last_sample_ms = 0;
uint64_t s_autocap_last_disp = 0, s_autocap_last_insns = 0;
uint64_t s_autocap_last_delta = 0, s_autocap_last_insns_delta = 0;
uint64_t s_autocap_next_ok = 0, s_autocap_next_ok_ms = 0;
int s_autocap_gate_hit = kNone;

void writer_main(CaptureSnapshot* job)
{
    psx_thread_set_name("overlay-capture-write");
    psx_thread_lower_priority();
    job->result =
        write_and_commit_snapshot(job->page_words, job->pages, job->dispatch_pcs, job->executed_pcs, job->ram, "autocap",
                                  job->sequence);
    s_autocap_write_state.store(2);
}

bool start_writer(CaptureSnapshot* job)
{
    try {
        s_autocap_write_thread = std::thread(writer_main, job);
        s_autocap_thread_live = true;
        return true;
    } catch (...) {
        return false;
    }
}

void join_writer()
{
    if (s_autocap_thread_live) s_autocap_write_thread.join();
    s_autocap_thread_live = false;
}

void note_failed_write(CaptureSnapshot* job, uint64_t f)
{
    ++job->retries;
    // The first failure waits 6 frames, the second 12, and from the tenth on it stays at 60.
    job->retry_frame = f + std::min<uint64_t>(6ull * job->retries, 60);
}

bool provider_busy(const CodeProvider* p) { return p && p->busy && p->busy() != 0; }

}  // namespace

bool autocap_write_start()
{
    CaptureSnapshot* s = capture_snapshot_create(0, kRamBytes);
    if (!s) return false;
    s->result = 0;
    s_autocap_write_job = s;
    // State 1 must be set before the thread starts: set afterwards, it could overwrite the 2 of a
    // quick writer, and the tick would wait forever.
    s_autocap_write_state.store(1);
    if (!start_writer(s)) {
        s_autocap_write_state.store(0);
        s_autocap_write_job = nullptr;
        capture_snapshot_free(s);
        return false;
    }
    return true;
}

// Either drops the pending signature, as accepted or futile, or keeps it for a later frame when
// the provider is busy, missing or refuses.
void autocap_provider_request_try(const CodeProvider* p, uint64_t f)
{
    if (!s_autocap_provider_sig_pending || f < s_autocap_provider_retry_frame || provider_busy(p)) return;
    const int reg = overlay_loader_registered_count();
    if (s_autocap_provider_sig_pending == s_autocap_sig_at_req && reg == s_autocap_reg_at_req) {
        ++s_autocap_futile;
        if (s_autocap_backoff <= 64) s_autocap_backoff *= 2;
        // The first futile request doubles the factor to 2, so the next capture waits 600 frames
        // or 10 seconds, whichever ends first.
        s_autocap_next_ok = f + 300ull * s_autocap_backoff;
        s_autocap_next_ok_ms = overlay_now_ms() + 5000ull * s_autocap_backoff;
    } else {
        if (!p || !p->request || p->request() == 0) {
            ++s_autocap_provider_attempts;
            s_autocap_provider_retry_frame = f + std::min<uint64_t>(6ull * s_autocap_provider_attempts, 60);
            return;
        }
        s_autocap_backoff = 1;
        s_autocap_sig_at_req = s_autocap_provider_sig_pending;
        s_autocap_reg_at_req = reg;
        ++s_autocap_triggers;
    }
    s_autocap_provider_sig_pending = 0;
    s_autocap_provider_retry_frame = 0;
    s_autocap_provider_attempts = 0;
}

}  // namespace overlay

extern "C" {

using namespace overlay;

void overlay_autocapture_set_enabled(int enabled) { s_autocap_enabled = enabled ? 1 : 0; }

void overlay_autocapture_tick_provider(const CodeProvider* p)
{
    const uint64_t f = s_frame_count;
    if (s_autocap_write_state.load() == 2) {
        s_autocap_gate_hit = kWriteJoin;
        join_writer();
        s_autocap_write_state.store(0);
        CaptureSnapshot* job = s_autocap_write_job;
        if (!job) return;
        if (job->result != 0) {
            s_autocap_write_job = nullptr;
            s_autocap_provider_sig_pending = job->result;
            // Due at once, so the request goes out in this same frame unless the provider is busy.
            s_autocap_provider_retry_frame = f;
            s_autocap_provider_attempts = 0;
            autocap_provider_request_try(p, f);
            capture_snapshot_free(job);
            return;
        }
        note_failed_write(job, f);
        return;
    }
    // Also taken while the first write is still running, because the job pointer is set from the
    // start.
    if (CaptureSnapshot* job = s_autocap_write_job) {
        s_autocap_gate_hit = kWriteRetry;
        if (s_autocap_write_state.load() != 0 || f < job->retry_frame) return;
        job->result = 0;
        s_autocap_write_state.store(1);
        join_writer();
        if (!start_writer(job)) {
            s_autocap_write_state.store(0);
            note_failed_write(job, f);
        }
        return;
    }
    if (s_autocap_provider_sig_pending) {
        s_autocap_gate_hit = kProviderPending;
        autocap_provider_request_try(p, f);
        return;
    }
    // Tested after the pending work, so switching capture off still lets a running write and its
    // signature finish.
    if (!s_autocap_enabled || !capture_is_active()) {
        s_autocap_gate_hit = kDisabled;
        return;
    }
    if (s_autocap_write_state.load() != 0) {
        s_autocap_gate_hit = kWriteBusy;
        return;
    }
    const uint64_t now = overlay_now_ms();
    // Skips only while both limits are unmet: 120 frames or 2000 ms since the last check are each
    // enough.
    if (f - s_autocap_last_check <= 119 && now - s_autocap_last_check_ms <= 1999) {
        s_autocap_gate_hit = kInterval;
        return;
    }
    s_autocap_last_check = f;
    s_autocap_last_check_ms = now;
    s_autocap_last_sample_ms = now;
    s_autocap_gate_hit = kNone;
    // The counters become the new baseline before the thresholds are tested, so activity from a
    // quiet interval does not add up with the next.
    s_autocap_last_delta = g_dirty_window_dispatches - s_autocap_last_disp;
    s_autocap_last_insns_delta = g_dirty_ram_insns_run - s_autocap_last_insns;
    s_autocap_last_disp = g_dirty_window_dispatches;
    s_autocap_last_insns = g_dirty_ram_insns_run;
    if (s_autocap_last_delta < 128 && s_autocap_last_insns_delta < 100000) return;
    if (cdrom_load_in_progress() || provider_busy(p)) return;
    if (f < s_autocap_next_ok && now < s_autocap_next_ok_ms) return;
    // Set before the start is tried, so a failed start also waits 300 frames or 5 seconds.
    s_autocap_next_ok = f + 300;
    s_autocap_next_ok_ms = now + 5000;
    if (!autocap_write_start()) return;
    // Reached only once the writer runs; after a failed start the marks are kept for the next
    // attempt.
    code_guard_exec_marks_clear(0, PSX_RAM_PAGES - 1u);
    code_guard_store_guard_refresh(0, PSX_PAGE_BITMAP_WORDS * 32u - 1u);
}

void overlay_autocapture_tick(void) { overlay_autocapture_tick_provider(code_provider_active()); }

void overlay_autocapture_shutdown(void)
{
    if (s_autocap_write_state.load() == 0) return;
    // The writer uses the snapshot until its thread ends, so the join has to come before the free.
    join_writer();
    capture_snapshot_free(s_autocap_write_job);
    s_autocap_write_job = nullptr;
    s_autocap_write_state.store(0);
}

// Settles the one open job: a written snapshot is freed, an unwritten one moves to the preserve
// queue, and it is freed here only if the queue refuses it.
void overlay_capture_wait_pending(void)
{
    if (CaptureSnapshot* job = s_autocap_write_job) {
        join_writer();
        s_autocap_write_job = nullptr;
        s_autocap_write_state.store(0);
        if (job->result != 0) {
            capture_snapshot_free(job);
        } else if (!preserve_enqueue(job)) {
            std::fprintf(stderr,
                         "psxvarnok: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
            capture_snapshot_free(job);
        }
    }
    preserve_writer_drain();
}

void overlay_autocapture_get_status(int* enabled, uint32_t* accepted, uint64_t* last_delta)
{
    if (enabled) *enabled = s_autocap_enabled;
    if (accepted) *accepted = s_autocap_triggers;
    if (last_delta) *last_delta = s_autocap_last_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s_autocap_last_insns_delta; }

void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile)
{
    if (backoff) *backoff = s_autocap_backoff;
    if (futile) *futile = s_autocap_futile;
}

// Also answers none when the sample was taken but a threshold, the disc, the provider or the
// backoff stopped the capture.
const char* overlay_autocapture_gate_name(void)
{
    switch (s_autocap_gate_hit) {
    case kWriteJoin: return "write-join";
    case kWriteRetry: return "write-retry";
    case kProviderPending: return "provider-pending";
    case kDisabled: return "disabled";
    case kWriteBusy: return "write-busy";
    case kInterval: return "interval";
    default: return "none";
    }
}

uint64_t overlay_autocapture_ms_since_sample(void)
{
    const uint64_t now = overlay_now_ms();
    // No sample yet, or a clock that reads earlier than the sample, gives 0 instead of a huge
    // wrapped number.
    if (s_autocap_last_sample_ms == 0 || now < s_autocap_last_sample_ms) return 0;
    return now - s_autocap_last_sample_ms;
}

void overlay_autocapture_get_gates(int* active, int* writer_state, int* job_pending, uint32_t* job_failures,
                                   uint64_t* sig_pending, uint32_t* attempts)
{
    if (active) *active = capture_is_active() ? 1 : 0;
    if (writer_state) *writer_state = s_autocap_write_state.load();
    if (job_pending) *job_pending = s_autocap_write_job ? 1 : 0;
    if (job_failures) *job_failures = s_autocap_write_job ? s_autocap_write_job->retries : 0;
    if (sig_pending) *sig_pending = s_autocap_provider_sig_pending;
    if (attempts) *attempts = s_autocap_provider_attempts;
}

}
