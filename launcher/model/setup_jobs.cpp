// BIOS choice with its confirmation and PLAY prompt, the PLAY gate, the first-run setup flow
// and its background jobs. The jobs exist only when the host declares build support: one
// worker thread at a time runs a host callback on the job record, under one lock; the model is
// changed only on the UI thread, by the poll, which also joins the finished worker.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/model/launcher_model.h"
#include "platform/paths.h"

namespace {

// Shared between the UI thread and the worker. start_job fills it before the worker exists;
// afterwards progress, progress_text, updated and the final ok and done are written under
// g_prep_lock. The callback writes output_path and message without the lock, so the poll reads
// those two only once done is set.
struct LauncherJob {
    LauncherModel* model;
    char input_path[512];
    char output_path[512];
    char message[256];
    char progress_text[256];
    char toolchain_zip_path[512];
    float progress;
    int32_t kind; /* 0 prepare disc, 1 rebuild, 2 ensure toolchain, 3 PGO optimise, 4 FMV timing */
    int32_t toolchain_mode;
    int32_t ok, done, updated;
    VarnokLauncherJobFn job_fn;
    VarnokLauncherToolchainEnsureFn ensure_fn;
};

// Guards g_job while a worker runs. It is not recursive, so no function may call start_job or a
// progress callback while holding it.
std::mutex g_prep_lock;
LauncherJob g_job;

// The worker thread; a worker still running when the process ends is waited for, never
// abandoned.
struct Worker {
    std::thread thread;
    ~Worker()
    {
        if (thread.joinable()) thread.join();
    }
};
// Defined after the lock, so it is destroyed first and a worker still finishing can take the lock
// during the join. Destroying a std::thread that is still joinable would end the process.
Worker g_worker_holder;
std::thread& g_worker = g_worker_holder.thread;

// The values index the message tables in prep_thread_main and in the poll, so a new kind needs an
// entry in each of them.
enum JobKind { kPrepare = 0, kRebuild = 1, kToolchain = 2, kPgo = 3, kFmvTiming = 4 };

bool same_bios(const char* a, const char* b)
{
#ifdef _WIN32
    // Paths that differ only in case count as the same BIOS on Windows; elsewhere the comparison
    // is exact.
    return lps_streq_ci(a, b) != 0;
#else
    return std::strcmp(a, b) == 0;
#endif
}

// Falls back to the text as given when the full path cannot be formed, and to an empty string for
// null. An empty result stands for the built-in BIOS.
void absolute_candidate(const char* in, char* out, size_t size)
{
    char full[260];
    if (in && in[0] && psx_platform_full_path(in, full, sizeof full) == 0) lm_copy_text(out, size, full);
    else lm_copy_text(out, size, in ? in : "");
}

// A size text of "--" marks a selected file that could not be read, so a loaded ROM alone is not
// enough.
bool rom_readable(const LauncherModel* m) { return m->rom_loaded && std::strcmp(m->rom_size_text, "--") != 0; }

bool is_disc(const LauncherModel* m) { return m->profile && m->profile->is_disc; }

// Verdicts 1 and 2 are both enough to play; netplay accepts only 1.
bool verdict_ok(const LauncherModel* m) { return m->disc_verify.verdict == 1 || m->disc_verify.verdict == 2; }

// Each check counts only when an expected value of that type is configured, so a game with none
// configured passes.
bool identities_match(const LauncherModel* m)
{
    if (m->check_crc32 && !m->rom_crc_ok) return false;
    if (m->sha256_count && !m->rom_sha256_ok) return false;
    if (m->sha1_count && !m->rom_sha1_ok) return false;
    return true;
}

// Netplay needs a disc fingerprint and no note against it; any text in netplay_note refuses.
bool netplay_identity(const LauncherModel* m)
{
    return m->disc_verify.toc_fingerprint[0] && !m->disc_verify.netplay_note[0];
}

// Makes the current BIOS path final by forgetting the one to go back to. settings.bios_path itself
// is not touched.
void commit_uncommitted(LauncherModel* m)
{
    m->bios_prev_saved = 0;
    m->bios_prev_path[0] = 0;
    m->bios_pending_path[0] = 0;
}

// Host callbacks call this from the worker, so it writes only to the job record and leaves the
// model to the poll. Empty text keeps the previous progress line while the number still moves.
void prep_progress_cb(void* job, float progress, const char* text)
{
    LauncherJob* j = static_cast<LauncherJob*>(job);
    std::lock_guard<std::mutex> lock(g_prep_lock);
    j->progress = progress;
    if (text && text[0]) lm_copy_text(j->progress_text, sizeof j->progress_text, text);
    j->updated = 1;
}

// Runs the callback without holding the lock: prep_progress_cb takes the same lock, and the UI
// poll must not wait for a whole build. An exception that leaves the callback would end the
// process, since nothing here catches it.
void prep_thread_main(LauncherJob* job)
{
    job->output_path[0] = 0;
    job->message[0] = 0;
    job->ok = 0;
    int ok = 0;
    const char* missing = nullptr;
    switch (job->kind) {
    case kToolchain:
        if (job->ensure_fn) {
            // An empty zip path is passed as null, so the callback can tell that no zip was
            // chosen.
            ok = job->ensure_fn(job->toolchain_mode, job->toolchain_zip_path[0] ? job->toolchain_zip_path : nullptr,
                                job->message, sizeof job->message,
                                prep_progress_cb,
                                job) != 0;
            if (ok) lm_copy_text(job->output_path, sizeof job->output_path, "ok");
        } else {
            missing = "No toolchain ensure callback.";
        }
        break;
    default:
        if (job->job_fn) {
            ok = job->job_fn(job->input_path, job->output_path, sizeof job->output_path, job->message,
                             sizeof job->message,
                             prep_progress_cb,
                             job) != 0;
        } else {
            static const char* const kMissing[5] = {"No prepare callback.", "No rebuild callback.",
                                                    "No toolchain ensure callback.", "No PGO optimize callback.",
                                                    "No FMV timing optimize callback."};
            missing = kMissing[job->kind];
        }
        break;
    }
    std::lock_guard<std::mutex> lock(g_prep_lock);
    if (missing) lm_copy_text(job->message, sizeof job->message, missing);
    // The host callback filled these buffers, so the last byte is set in case it left no
    // terminator.
    job->output_path[sizeof job->output_path - 1] = 0;
    job->message[sizeof job->message - 1] = 0;
    job->ok = ok ? 1 : 0;
    // Set last and under the lock: once the poll sees done, ok, output_path and message are
    // complete.
    job->done = 1;
}

// Starts one job; refused while one runs. Returns true when the worker started.
bool start_job(LauncherModel* m, int kind, const char* input, const char* label, const char* status,
               int toolchain_mode = 0, const char* zip = nullptr)
{
    // job_running is cleared by the poll, so a worker that has finished but was not yet polled
    // still refuses a new job.
    if (m->job_running) return false;
    // Must come before g_job is cleared, since an old worker could still be using it, and before
    // the assignment to g_worker, which would end the process if the thread were still joinable.
    if (g_worker.joinable()) g_worker.join();  // a finished worker of an earlier job
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        std::memset(&g_job, 0, sizeof g_job);
        g_job.model = m;
        g_job.kind = kind;
        // A negative value means that no progress is known yet; the poll copies only values from 0
        // up.
        g_job.progress = -1.0f;
        if (input) lm_copy_text(g_job.input_path, sizeof g_job.input_path, input);
        g_job.toolchain_mode = toolchain_mode;
        if (zip) lm_copy_text(g_job.toolchain_zip_path, sizeof g_job.toolchain_zip_path, zip);
        switch (kind) {
        // The second prepare callback wins when both are set. If neither is, the worker still
        // starts and reports the missing callback as a failed job.
        case kPrepare: g_job.job_fn = m->prepare_disc2_cb ? m->prepare_disc2_cb : m->prepare_disc_cb; break;
        case kRebuild: g_job.job_fn = m->rebuild_cb; break;
        case kPgo: g_job.job_fn = m->pgo_optimize_cb; break;
        case kFmvTiming: g_job.job_fn = m->fmv_timing_cb; break;
        default: g_job.ensure_fn = m->toolchain_ensure_cb; break;
        }
    }
    m->job_running = 1;
    m->job_anim = 0.0f;
    m->job_progress = -1.0f;
    m->job_error[0] = 0;
    lm_copy_text(m->job_label, sizeof m->job_label, label);
    lm_copy_text(m->job_status, sizeof m->job_status, status);
    // std::thread throws when the system cannot create a thread. The handler then detaches the
    // model from the record and clears job_running, or the poll would wait for a job that never
    // ends.
    try {
        g_worker = std::thread(prep_thread_main, &g_job);
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(g_prep_lock);
            g_job.model = nullptr;
        }
        m->job_running = 0;
        m->job_status[0] = 0;
        lm_copy_text(m->job_error, sizeof m->job_error, "Failed to start prepare thread.");
        return false;
    }
    return true;
}

const char* text_or(const char* given, const char* fallback) { return given && given[0] ? given : fallback; }

// Clears the status so that only the error remains. Setup reopens at step 1, the BIOS and disc
// step, if it asked for the job or is still mandatory; otherwise the user stays where they are.
void reopen_setup_after_failure(LauncherModel* m)
{
    m->job_status[0] = 0;
    if (m->bios_regen_requested || m->setup_required) {
        m->setup_open = 1;
        m->setup_step = 1;
    }
}

// Shared start of the three build jobs, which take the current ROM as input. Without a ROM it sets
// an error that fits the kind and starts nothing.
void start_rebuild_kind(LauncherModel* m, int kind)
{
    if (!m || m->job_running) return;
    if (!m->rom_loaded) {
        lm_copy_text(m->job_error, sizeof m->job_error,
                     kind == kRebuild ? "Select a ROM before rebuilding."
                     : kind == kPgo   ? "Select a disc image before optimizing FMV."
                                      : "Select a disc image before applying FMV timing.");
        return;
    }
    if (kind == kRebuild)
        start_job(m, kind, m->rom_path, text_or(m->build_text, "Building game\xE2\x80\xA6"),
                  text_or(m->build_text, "Building game\xE2\x80\xA6"));
    else if (kind == kPgo)
        start_job(m, kind, m->rom_path, "Optimize FMV Playback",
                  text_or(m->pgo_text, "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6"));
    else
        start_job(m, kind, m->rom_path, "Apply FMV Timing Opt",
                  text_or(m->fmv_timing_text, "Regenerating sources and rebuilding\xE2\x80\xA6"));
}

}  // namespace

extern "C" {

// Undoes a BIOS switch whose generate step did not succeed. With no saved path the setting stays
// as it is, but the pending path is still dropped and the status refreshed and saved.
void lm_bios_revert_uncommitted(LauncherModel* m)
{
    if (!m) return;
    if (m->bios_prev_saved) lm_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_prev_path);
    commit_uncommitted(m);
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

// Sorts a chosen BIOS into three outcomes: set at once when usable as it is, held as pending when
// it needs regeneration, or refused with a message. Choosing the current path again does nothing,
// not even a check.
void launcher_model_request_bios_path(LauncherModel* m, const char* path)
{
    if (!m) return;
    char cand[512];
    absolute_candidate(path, cand, sizeof cand);
    if (same_bios(cand, m->settings.bios_path)) return;
    // Without a verify callback these defaults stand, and the path is accepted unchecked.
    bool usable = true, regen = false;
    char message[160] = {};
    if (m->bios_verify_cb) {
        VarnokLauncherCBiosVerify r;
        std::memset(&r, 0, sizeof r);
        if (m->bios_verify_cb(cand, &r)) {
            usable = r.usable != 0;
            regen = r.needs_regen != 0;
            r.message[sizeof r.message - 1] = 0;
            lm_copy_text(message, sizeof message, r.message);
        } else {
            usable = false;
            // A failed check of a nonempty path also counts as needing regeneration, so it takes
            // the pending route below with the failure text as its message.
            regen = cand[0] != 0;
            lm_copy_text(message, sizeof message, "BIOS verification failed.");
        }
    }
    // The empty path has nothing to generate, so it is either set or refused and never goes
    // through the confirmation.
    if (!cand[0]) {
        if (usable) launcher_model_set_bios_path(m, "");
        else if (message[0]) lm_copy_text(m->bios_message, sizeof m->bios_message, message);
        return;
    }
    if (usable && !regen) {
        launcher_model_set_bios_path(m, cand);
        return;
    }
    if (regen) {
        lm_copy_text(m->bios_pending_path, sizeof m->bios_pending_path, cand);
        lm_copy_text(m->bios_message, sizeof m->bios_message,
                     message[0] ? message
                                : "This retail BIOS is not compiled into the current build. Generate & rebuild to add "
                                  "it (or Use OpenBIOS).");
        // Outside setup the settings stay untouched until the user confirms; only the pending path
        // is held.
        if (!m->setup_open) {
            m->bios_confirm_open = 1;
            return;
        }
        char kept[256];
        lm_copy_text(kept, sizeof kept, m->bios_message);
        // Only the first switch saves the old path. Going from A to B and then to C keeps A, so a
        // later revert returns to the last committed BIOS and not to B.
        if (!m->bios_prev_saved) {
            lm_copy_text(m->bios_prev_path, sizeof m->bios_prev_path, m->settings.bios_path);
            m->bios_prev_saved = 1;
        }
        lm_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, cand);
        launcher_model_refresh_bios_status(m);
        // The refresh may leave bios_message empty, so the reason kept before it is put back in
        // that case.
        if (!m->bios_message[0]) lm_copy_text(m->bios_message, sizeof m->bios_message, kept);
        return;
    }
    if (message[0]) lm_copy_text(m->bios_message, sizeof m->bios_message, message);
}

// Switches to the pending BIOS provisionally, keeping the old path, and starts generation. A
// successful job commits the switch and a failed one reverts it.
void launcher_model_bios_confirm_accept(LauncherModel* m)
{
    if (!m || m->job_running) return;
    m->bios_confirm_open = 0;
    if (!m->bios_prev_saved) {
        lm_copy_text(m->bios_prev_path, sizeof m->bios_prev_path, m->settings.bios_path);
        m->bios_prev_saved = 1;
    }
    lm_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_pending_path);
    launcher_model_refresh_bios_status(m);
    lm_bios_kick_generate(m);
}

// The path in the settings was never changed on this route, so dropping the pending one is enough.
// If setup had asked for the regeneration, the user goes back there.
void launcher_model_bios_confirm_cancel(LauncherModel* m)
{
    if (!m) return;
    m->bios_confirm_open = 0;
    m->bios_pending_path[0] = 0;
    if (m->bios_regen_requested) {
        m->bios_regen_requested = 0;
        m->setup_open = 1;
    }
    launcher_model_refresh_bios_status(m);
}

// Either starts the prepare job for the provisional BIOS or, when it cannot, returns to a state
// the user can act on. The dialogs close first, so was_open must be read before that.
void lm_bios_kick_generate(LauncherModel* m)
{
    if (!m || m->job_running) return;
    if (!m->build_support) {
        lm_bios_revert_uncommitted(m);
        m->bios_regen_requested = 0;
        return;
    }
    const bool was_open = m->setup_open;
    m->setup_open = 0;
    m->bios_confirm_open = 0;
    m->bios_play_prompt_open = 0;
    if (m->toolchain_step) {
        const bool present = m->toolchain_check_cb && m->toolchain_check_cb(m);
        // Without build tools, a setup request goes to step 0 to install them. A call from outside
        // setup reverts the BIOS, while an open setup just reopens with the switch still pending.
        if (!present) {
            if (m->bios_regen_requested || m->setup_required) {
                m->setup_open = 1;
                m->setup_step = 0;
            } else if (!was_open) {
                lm_bios_revert_uncommitted(m);
            } else {
                m->setup_open = 1;
            }
            return;
        }
    }
    if (m->rom_loaded && (m->prepare_disc_cb || m->prepare_disc2_cb)) {
        // Saves the provisional BIOS path before the job starts. If the job fails,
        // lm_bios_revert_uncommitted restores the old path and saves again.
        lm_persist_setup_sidecars(m);
        launcher_model_start_prepare_disc(m, m->rom_path);
        return;
    }
    // Reached when no ROM is loaded or no prepare callback exists, so nothing can be generated and
    // the switch is undone.
    lm_bios_revert_uncommitted(m);
    if (m->bios_regen_requested || m->setup_required || !was_open) {
        m->setup_open = 1;
        m->setup_step = 1;
    }
}

// Returns 1 only when the BIOS is what stands in the way: an unreadable file or a refused disc
// gives 0, leaving those to launcher_model_launch_blocker. It also counts a BIOS that needs
// regeneration, which the blocker does not test.
int launcher_model_bios_blocks_play(const LauncherModel* m)
{
    if (!m || !m->bios_offered || m->job_running || !rom_readable(m)) return 0;
    if (is_disc(m) && !verdict_ok(m)) return 0;
    if (!m->settings.bios_path[0]) return 0;  // the built-in BIOS never blocks
    return m->bios_needs_regen || !m->bios_usable ? 1 : 0;
}

void launcher_model_bios_play_prompt(LauncherModel* m)
{
    if (m && launcher_model_bios_blocks_play(m)) m->bios_play_prompt_open = 1;
}

void launcher_model_bios_play_use_openbios(LauncherModel* m)
{
    if (!m) return;
    m->bios_play_prompt_open = 0;
    // The empty path selects the built-in BIOS and goes through the same check as any other
    // choice.
    launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel* m)
{
    if (!m || m->job_running) return;
    m->bios_play_prompt_open = 0;
    lm_bios_kick_generate(m);
}

void launcher_model_bios_play_cancel(LauncherModel* m)
{
    if (m) m->bios_play_prompt_open = 0;
}

// Returns the first reason against starting the game, or null when there is none. The order
// matters: the file must be selected and readable before its identity or disc verdict means
// anything.
const char* launcher_model_launch_blocker(const LauncherModel* m)
{
    if (!m) return "No launcher model.";
    if (!m->rom_loaded) return "No game file is selected.";
    if (!rom_readable(m)) return "The selected game file cannot be read.";
    if (m->rom_patch_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0])
        return "The ROM patch is on but no patch file is selected.";
    if (is_disc(m)) {
        if (!verdict_ok(m)) return "Disc image not accepted.";
    } else if (!identities_match(m)) {
        return "The game file does not match the expected image.";
    }
    if (m->bios_offered && !m->bios_usable) return "The selected BIOS cannot be used.";
    if (m->job_running) return "Wait for the current job to finish.";
    return nullptr;
}

int launcher_model_can_launch(const LauncherModel* m) { return launcher_model_launch_blocker(m) ? 0 : 1; }

// Games that are not on disc pass at once. A disc needs verdict 1 exactly, so one with verdict 2
// can be played but not used for netplay.
int launcher_model_netplay_disc_ok(const LauncherModel* m)
{
    if (!m) return 0;
    if (!is_disc(m)) return 1;
    return m->rom_loaded && m->disc_verify.verdict == 1 && netplay_identity(m) ? 1 : 0;
}

int launcher_model_can_finish_setup(const LauncherModel* m)
{
    if (!m || m->job_running || !m->rom_loaded) return 0;
    if (m->bios_offered && !m->bios_usable) return 0;
    // A set of two or more discs needs each one located; a single disc is covered by rom_loaded.
    if (m->discs && m->disc_count >= 2 && launcher_model_discs_ready_count(m) < m->disc_count) return 0;
    // A mandatory setup can end only after a job has set build_ready, which the poll does on
    // success.
    if (m->setup_required && !m->build_ready) return 0;
    if (is_disc(m)) {
        if (!verdict_ok(m)) return 0;
        if (m->netplay && !netplay_identity(m)) return 0;
    }
    return 1;
}

void launcher_model_finish_setup(LauncherModel* m)
{
    if (!launcher_model_can_finish_setup(m)) return;
    lm_persist_setup_sidecars(m);
    m->setup_open = 0;
    m->job_status[0] = 0;
    m->job_error[0] = 0;
}

int launcher_model_setup_media_confirm_only(const LauncherModel* m)
{
    return m && !m->setup_required && (m->prepare_disc_cb || m->prepare_disc2_cb) ? 1 : 0;
}

int launcher_model_setup_needs_bios_regen(const LauncherModel* m)
{
    return m && m->settings.bios_path[0] && m->bios_needs_regen ? 1 : 0;
}

// Returns null for a null model as well as for "nothing blocks", so both callers below test m
// themselves.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m)
{
    if (!m) return nullptr;
    if (m->job_running) return "Wait for the current job to finish";
    if (!m->prepare_disc_cb && !m->prepare_disc2_cb) return "Generate is unavailable (project/SDK not found)";
    if (!rom_readable(m)) return "Select a disc image first";
    if (m->discs && m->disc_count >= 2 && launcher_model_discs_ready_count(m) < m->disc_count)
        return "Locate every disc of the set first";
    if (m->disc_verify.verdict == 0 || m->disc_verify.verdict == 3) return "Disc image not accepted";
    return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel* m)
{
    return m && !launcher_model_setup_bios_regen_blocker(m) ? 1 : 0;
}

void launcher_model_setup_start_bios_regen(LauncherModel* m)
{
    if (!m || launcher_model_setup_bios_regen_blocker(m)) return;
    // Remembers that setup asked for this, so that a failure or a missing toolchain leads back to
    // setup.
    if (m->setup_open) m->bios_regen_requested = 1;
    lm_bios_kick_generate(m);
}

int launcher_model_can_advance_toolchain(const LauncherModel* m)
{
    if (!m) return 0;
    if (!m->toolchain_step) return 1;
    if (m->job_running) return 0;
    // An installed toolchain is enough unless an update is waiting that the user has not skipped.
    // Otherwise going on requires a way to install: download enabled or a zip chosen.
    if (m->toolchain_ready && (!m->toolchain_update_available || m->toolchain_update_skipped)) return 1;
    return m->toolchain_download || m->toolchain_zip_path[0] ? 1 : 0;
}

void launcher_model_skip_toolchain_update(LauncherModel* m)
{
    if (!m || !m->toolchain_ready || !m->toolchain_update_available) return;
    m->toolchain_update_skipped = 1;
    m->setup_step = 1;
    m->job_error[0] = 0;
    lm_copy_text(m->job_status, sizeof m->job_status,
                 "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
}

// Moves on to step 1 when the tools are already usable, or starts the install job; the poll moves
// to step 1 once that job succeeds.
void launcher_model_start_ensure_toolchain(LauncherModel* m)
{
    if (!m || m->job_running) return;
    if (!m->toolchain_step) {
        m->toolchain_ready = 1;
        m->setup_step = 1;
        return;
    }
    const bool update_pending = m->toolchain_update_available && !m->toolchain_update_skipped;
    const bool wants_update = update_pending && m->toolchain_download;
    // The disk check is left out when the user wants the update, because finding the old tools
    // would end the step before the update began. With download off, a pending update does not
    // stop existing tools from being used.
    if ((m->toolchain_ready && !update_pending) ||
        (!wants_update && m->toolchain_check_cb && m->toolchain_check_cb(m))) {
        m->toolchain_ready = 1;
        m->setup_step = 1;
        m->job_error[0] = 0;
        lm_copy_text(m->job_status, sizeof m->job_status, "Using existing portable toolchain.");
        return;
    }
    if (!m->toolchain_ensure_cb) {
        lm_copy_text(m->job_error, sizeof m->job_error, "Toolchain install is not available in this build.");
        return;
    }
    if (!m->toolchain_download && !m->toolchain_ready && !m->toolchain_zip_path[0]) {
        lm_copy_text(m->job_error, sizeof m->job_error,
                     "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    int mode = 0;
    // Mode 0 installs from the zip, 1 downloads and 2 updates. An installed toolchain with a
    // pending update and download enabled gives 2; with nothing installed, download gives 1.
    if (m->toolchain_download) mode = wants_update && m->toolchain_ready ? 2 : 1;
    const bool update = mode == 2;
    start_job(m, kToolchain, nullptr, update ? "Updating build tools\xE2\x80\xA6" : "Installing build tools\xE2\x80\xA6",
              mode == 2   ? "Downloading toolchain update\xE2\x80\xA6"
              : mode == 1 ? "Downloading portable cmake/clang\xE2\x80\xA6"
                          : "Installing toolchain from zip\xE2\x80\xA6",
              mode, mode == 0 ? m->toolchain_zip_path : nullptr);
}

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path)
{
    if (!m || m->job_running) return;
    const char* p = path && path[0] ? path : m->rom_path;
    if (p != m->rom_path && std::strcmp(p, m->rom_path) != 0) {
        // path may point into the model itself, so it is copied before launcher_model_set_rom
        // changes the model.
        const std::string chosen = p;
        launcher_model_set_rom(m, chosen.c_str());
        lm_persist_setup_sidecars(m);
    }
    start_job(m, kPrepare, m->rom_path, text_or(m->prepare_text, "Preparing disc image\xE2\x80\xA6"),
              text_or(m->prepare_text, "Preparing disc image\xE2\x80\xA6"));
}

void launcher_model_start_rebuild(LauncherModel* m) { start_rebuild_kind(m, kRebuild); }

// The rebuild started on behalf of a finished step (a prepared disc with build-after-prepare),
// keeping the uncommitted BIOS switch for the build to commit.
void launcher_model_begin_rebuild_locked(LauncherModel* m) { start_rebuild_kind(m, kRebuild); }

void launcher_model_request_pgo_optimize(LauncherModel* m)
{
    if (!m || m->job_running) return;
    m->pgo_confirm_open = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m)
{
    if (m) m->pgo_confirm_open = 0;
}

// Closes the dialog first, so a refused start, such as one without a disc, shows its error with no
// dialog open.
void launcher_model_pgo_confirm_accept(LauncherModel* m)
{
    if (!m) return;
    m->pgo_confirm_open = 0;
    start_rebuild_kind(m, kPgo);
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m)
{
    if (!m || m->job_running) return;
    m->fmv_timing_confirm_open = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m)
{
    if (m) m->fmv_timing_confirm_open = 0;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* m)
{
    if (!m) return;
    m->fmv_timing_confirm_open = 0;
    start_rebuild_kind(m, kFmvTiming);
}

// Meant to be called repeatedly while a job runs: it copies progress into the model and, once the
// worker is done, applies the result for the kind of job. Without these calls job_running stays
// set and no other job can start.
void launcher_model_poll_prepare_disc(LauncherModel* m)
{
    if (!m || !m->job_running) return;
    // Drives an animation for jobs that report no progress: it climbs by 0.02 per call and
    // restarts after about 50 calls.
    m->job_anim += 0.02f;
    if (m->job_anim > 1.0f) m->job_anim = 0.0f;
    char output[512], message[256];
    int kind, ok;
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        // The job record is shared by all models, so a job started by another model is left for
        // that model to collect.
        if (g_job.model != m) return;
        if (g_job.updated) {
            if (g_job.progress >= 0.0f) m->job_progress = g_job.progress;
            if (g_job.progress_text[0]) lm_copy_text(m->job_status, sizeof m->job_status, g_job.progress_text);
            g_job.updated = 0;
        }
        if (!g_job.done) return;
        // The results are copied out under the lock, so the rest can run without it and can start
        // a new job that clears g_job.
        lm_copy_text(output, sizeof output, g_job.output_path);
        lm_copy_text(message, sizeof message, g_job.message);
        kind = g_job.kind;
        ok = g_job.ok;
        g_job.model = nullptr;
    }
    // The worker sets done as its last step, so this join returns almost at once.
    if (g_worker.joinable()) g_worker.join();
    // Must be cleared before the follow-up build below, which is refused while a job counts as
    // running.
    m->job_running = 0;
    m->job_progress = -1.0f;
    if (kind == kToolchain) {
        if (ok) {
            m->toolchain_ready = 1;
            m->toolchain_update_skipped = 0;
            m->setup_step = 1;
            lm_copy_text(m->job_status, sizeof m->job_status,
                         "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
        } else {
            lm_copy_text(m->job_error, sizeof m->job_error, message[0] ? message : "Toolchain install failed.");
            reopen_setup_after_failure(m);
        }
        return;
    }
    if (kind == kPrepare) {
        if (ok) {
            if (output[0]) launcher_model_set_rom(m, output);
            // When a build follows, the BIOS switch stays provisional and build_ready stays unset;
            // the outcome of that build decides both.
            if (m->build_after_prepare && m->rebuild_cb) {
                lm_copy_text(m->job_status, sizeof m->job_status,
                             "Sources ready \xE2\x80\x94 starting build\xE2\x80\xA6");
                launcher_model_begin_rebuild_locked(m);
                return;
            }
            commit_uncommitted(m);
            m->build_ready = 1;
            lm_copy_text(m->job_status, sizeof m->job_status, text_or(m->prepare_done_text, "Disc ready."));
        } else {
            lm_bios_revert_uncommitted(m);
            lm_copy_text(m->job_error, sizeof m->job_error, message[0] ? message : "Disc prepare failed.");
            reopen_setup_after_failure(m);
        }
        return;
    }
    // Indexed by job kind. Entries 0 and 2 are null because prepare and toolchain jobs have
    // already returned above.
    static const char* const kDone[5] = {nullptr, "Build complete.", nullptr, "FMV optimize complete.",
                                         "FMV timing applied."};
    static const char* const kRestart[5] = {nullptr, "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6", nullptr,
                                            "FMV optimize complete \xE2\x80\x94 restarting\xE2\x80\xA6",
                                            "FMV timing applied \xE2\x80\x94 restarting\xE2\x80\xA6"};
    static const char* const kFailed[5] = {nullptr, "Rebuild failed.", nullptr, "FMV optimize failed.",
                                           "FMV timing apply failed."};
    // A build counts as done only if it also names its output, since that path becomes
    // relaunch_exe. Success with an empty output takes the failure branch.
    if (ok && output[0]) {
        lm_copy_text(m->relaunch_exe, sizeof m->relaunch_exe, output);
        commit_uncommitted(m);
        lm_persist_setup_sidecars(m);
        m->build_ready = 1;
        const char* given = kind == kRebuild ? m->build_done_text : kind == kPgo ? m->pgo_done_text : m->fmv_timing_done_text;
        lm_copy_text(m->job_status, sizeof m->job_status, text_or(given, kDone[kind]));
        if (m->restart_after_build) {
            // The restart text replaces the done text, including one given by the host.
            lm_copy_text(m->job_status, sizeof m->job_status, kRestart[kind]);
            m->result = 3;
        }
    } else {
        lm_bios_revert_uncommitted(m);
        lm_copy_text(m->job_error, sizeof m->job_error, message[0] ? message : kFailed[kind]);
        reopen_setup_after_failure(m);
    }
}

// Waits for the running callback to return, however long that takes, as there is no way to cancel
// it. Call it before the model is released, because the job record points to the model.
void launcher_model_shutdown(LauncherModel* m)
{
    if (!m) return;
    if (g_worker.joinable()) {
        bool ours;
        {
            std::lock_guard<std::mutex> lock(g_prep_lock);
            // A worker that belongs to another model is not waited for; a null owner means nobody
            // else will collect it.
            ours = g_job.model == m || g_job.model == nullptr;
        }
        // Joined outside the lock, because the worker needs that lock to report progress and to
        // finish; holding it here would block both threads for good.
        if (ours) g_worker.join();
    }
    std::lock_guard<std::mutex> lock(g_prep_lock);
    if (g_job.model == m) g_job.model = nullptr;
    m->job_running = 0;
}

}  // extern "C"
