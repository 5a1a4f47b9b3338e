// Twelve slots per BIOS image, game build and disc: slot file names, the one-time move of older
// files into per-BIOS folders, 128 x 96 thumbnails, and the save and load requests carried out
// at the guest's safe points.
#include "state/state.h"
#include "state/state_internal.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cdrom/cdrom.h"
#include "core/timing/cycles.h"
#include "core/sched/exceptions.h"
#include "core/timing/host_time.h"
#include "core/sched/interrupts.h"
#include "core/sched/scheduler.h"
#include "gpu/gpu.h"
#include "platform/file_sync.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace {

// Turns save and load requests into work done later, at a point where the guest can be resumed. A
// request checks that it is allowed and stores a slot number; savestate_poll, called with the CPU
// state, picks that up, writes or restores the state, and records the result in flags, a status
// record and front end notifications. Configuration sets the folder, checksum and entry pc that
// slot names and state checks depend on, so it comes before any slot access. The remaining
// functions read, write and inspect slot files directly, without waiting for a poll.
bool s_configured = false;
uint32_t s_bios_checksum = 0, s_entry_pc = 0;
char s_root[512], s_bios_token[32], s_dir[512], s_disc_token[16];
uint32_t s_openbios_wordsum = 0;

// Slot 0 to 11 while a request waits, -1 when there is none. A save and a load can wait at the
// same time.
int32_t s_save_pending = -1, s_load_pending = -1;
// The slot whose save is being put off and the host time of its first refusal. -1 means no wait
// has begun.
int32_t s_save_defer_slot = -1;
uint64_t s_save_defer_t0 = 0;
// Owned malloc copy of a state to load from memory. While it is non-null, poll_load uses it in
// place of the slot file.
uint8_t* s_load_blob = nullptr;
size_t s_load_blob_len = 0;
// Latched results: each stays set until its take function reads it or a new request of the same
// kind clears it.
int s_save_failed = 0, s_load_failed = 0, s_load_completed = 0;
uint32_t s_last_save_pc = 0;
uint32_t s_status_generation = 0;
int s_status_pending = 0, s_status_last_ok = 0, s_status_last_load = 0, s_status_last_slot = -1;

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t get32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Builds the file name that all slot access goes through: entry 80010000, disc 2, slot 3 and "pst"
// give state_80010000_disc2_slot03.pst inside s_dir. A name that does not fit is refused, since a
// cut name would be a different file. With an empty s_dir the name is relative to the working
// directory.
bool slot_file(int32_t slot, const char* ext, char* out, size_t size)
{
    if (!s_configured || slot < 0 || slot > 11 || !out || !size) return false;
    const int n = std::snprintf(out, size, "%s%sstate_%08X%s_slot%02d.%s", s_dir, s_dir[0] ? "/" : "", s_entry_pc,
                                s_disc_token, slot, ext);
    return n > 0 && static_cast<size_t>(n) < size;
}

bool is_legacy_name(const std::string& n)
{
    // "state_" + 1..8 hex + "_slot" + 2 digits + ".pst"
    if (n.size() < 6 + 1 + 5 + 2 + 4 || n.compare(0, 6, "state_") != 0) return false;
    size_t i = 6, hex = 0;
    while (i < n.size() && std::isxdigit(static_cast<unsigned char>(n[i]))) ++i, ++hex;
    // For state_80010000_slot03.pst i is now 14 and hex is 8, and 14 + 5 + 2 + 4 matches the
    // length of 25. A name with a disc token fails the "_slot" comparison below, so it is not
    // taken for an old one.
    if (hex < 1 || hex > 8) return false;
    return n.size() == i + 5 + 2 + 4 && n.compare(i, 5, "_slot") == 0 && std::isdigit(static_cast<unsigned char>(n[i + 5])) &&
           std::isdigit(static_cast<unsigned char>(n[i + 6])) && n.compare(i + 7, 4, ".pst") == 0;
}

// Chooses the BIOS folder for an old file from its first 12 bytes: magic, version and BIOS word
// sum. A file that cannot be read or does not match goes to the default folder.
const char* legacy_token(const fs::path& p)
{
    uint8_t h[12];
    std::FILE* f = std::fopen(psx_path_text(p).c_str(), "rb");
    bool full = false;
    if (f) {
        full = std::fread(h, 1, sizeof h, f) == sizeof h;
        std::fclose(f);
    }
    // A stored word sum of 0 means it is not known, so it must not match a header that also holds
    // 0.
    if (full && get32(h) == BOOT_STATE_MAGIC && get32(h + 4) == BOOT_STATE_VERSION && s_openbios_wordsum != 0 &&
        get32(h + 8) == s_openbios_wordsum)
        return "openbios";
    return "scph1001";
}

// Moves old files from the root into a folder per BIOS, then leaves a marker file so that later
// runs return at once. Needs s_root and s_openbios_wordsum to be set already.
void migrate_once()
{
    char marker[600];
    std::snprintf(marker, sizeof marker, "%s/.pst_bios_isolated", s_root);
    std::error_code ec;
    if (fs::exists(psx_path(marker), ec)) return;
    ensure_dir(s_root);
    int moved = 0, skipped = 0;
    for (const auto& e : fs::directory_iterator(psx_path(s_root), ec)) {
        std::error_code e2;
        if (e.is_directory(e2)) continue;
        const std::string name = psx_path_text(e.path().filename());
        if (!is_legacy_name(name)) continue;
        const char* token = legacy_token(e.path());
        const fs::path folder = psx_path(s_root) / psx_path(token);
        ensure_dir(psx_path_text(folder).c_str());
        const fs::path target = folder / psx_path(name);
        // Never overwrite: an existing file there stays, and the legacy file stays where it is.
        if (fs::exists(target, e2)) {
            ++skipped;
            continue;
        }
        // A failed rename leaves the file in the root and counts as skipped; it does not stop the
        // others from moving.
        fs::rename(e.path(), target, e2);
        if (e2)
            ++skipped;
        else
            ++moved;
    }
    char text[128];
    const int n = std::snprintf(text, sizeof text, "psxvarnok-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
    // Written after the loop, so a run that is killed midway starts again next time and moves what
    // is left. Skipped files do not hold the marker back.
    psx_file_replace_atomic(marker, text, static_cast<size_t>(n));
    if (moved || skipped)
        std::printf("psxvarnok: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under %s\n", moved, skipped,
                    s_root);
}

// What writes killed midway left in the folder: "state_....tmp" beside a slot's state or
// thumbnail that no running writer holds.
void remove_stale_slot_temporaries(const char* dir)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(psx_path(dir), ec)) {
        const std::string name = psx_path_text(e.path().filename());
        if (name.size() <= 10 || name.compare(0, 6, "state_") != 0 || name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        // Dropping ".tmp" gives the name the temporary was meant to replace, such as
        // state_80010000_slot03.pst, which is what the removal call takes.
        const std::string final_path = psx_path_text(e.path()).substr(0, psx_path_text(e.path()).size() - 4);
        psx_remove_stale_temporary(final_path.c_str());
    }
}

// Only reports. Once a disc token is set, slot_file puts it in each name, so files without "_disc"
// can no longer be reached through a slot number.
void count_undiscted_states()
{
    std::error_code ec;
    int n = 0;
    for (const auto& e : fs::directory_iterator(psx_path(s_dir), ec)) {
        std::error_code e2;
        if (e.is_directory(e2)) continue;
        const std::string name = psx_path_text(e.path().filename());
        if (name.size() > 10 && name.compare(0, 6, "state_") == 0 && name.compare(name.size() - 4, 4, ".pst") == 0 &&
            name.find("_disc") == std::string::npos)
            ++n;
    }
    if (n)
        std::printf("psxvarnok: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says "
                    "which disc they were taken on, so rename with the disc token to use one.\n",
                    n, s_dir);
}

// Checks a request and records it; 1 means accepted, not done. A second request of the same kind
// before the next poll replaces the slot of the first.
int request_common(int32_t slot, bool load, bool netplay_check)
{
    if (netplay_check && psx_netplay_active()) {
        std::printf(psx_netplay_is_host() ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                                          : "savestate: netplay guest cannot save/load (host-only)\n");
        return 0;
    }
    if (!s_configured) {
        std::printf("savestate: not configured\n");
        return 0;
    }
    if (slot < 0 || slot > 11) return 0;
    // A load ends by handing the restored pc to the scheduler in poll_load, so it is refused here
    // when that scheduler is off.
    if (load && !psx_hle_scheduler_enabled()) {
        std::printf("savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load states.\n");
        return 0;
    }
    if (load) {
        s_load_failed = 0;
        s_load_completed = 0;
        s_load_pending = slot;
    } else {
        s_save_failed = 0;
        s_last_save_pc = 0;
        // Forgets any earlier wait, so the new save gets its full two seconds.
        s_save_defer_slot = -1;
        s_save_pending = slot;
    }
    s_status_pending = 1;
    s_status_last_load = load ? 1 : 0;
    s_status_last_slot = slot;
    return 1;
}

// Ends the pending status. The generation goes up with each result, which lets a reader of the
// status tell a second identical result from the first.
void finish_status(int ok)
{
    s_status_pending = 0;
    s_status_last_ok = ok;
    ++s_status_generation;
}

// The thumbnail file of the current display.
uint8_t* thumb_file()
{
    // Static, so the returned pointer stays valid but the next call overwrites it. The layout is
    // three 32-bit words (magic, width, height) followed by the pixels, as savestate_read_thumb
    // expects.
    static uint8_t file[SAVESTATE_THUMB_BYTES];
    static uint32_t px[SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
    put32(file, SAVESTATE_THUMB_MAGIC);
    put32(file + 4, SAVESTATE_THUMB_W);
    put32(file + 8, SAVESTATE_THUMB_H);
    savestate_sample_display(px, 0xFF000000u);
    std::memcpy(file + 12, px, sizeof px);
    return file;
}

// The state and its thumbnail replaced together with one wait for the storage device: the state
// is encoded (which reads a hardware renderer's VRAM back first), the thumbnail of the display is
// staged, then the state; both are synced, then the state is renamed into place, then the
// thumbnail. The state decides the result; a thumbnail that cannot be written is left out and
// the old one stays. A failed state leaves both old files as they were. The folder is not synced:
// the renames reach the disk with the file system's next commit, and until then a crash brings
// back the previous files of the slot, whole.
int save_slot_files(CPUState* cpu, int32_t slot, const char* path)
{
    size_t len = 0;
    const uint8_t* data = boot_state_encode_for_file(cpu, s_bios_checksum, s_entry_pc, &len);
    if (!data) return 0;
    // The longest name fits: 511 for the folder, 1 for the slash, 14 for state_ and the entry, 15
    // for the disc token, 7 for the slot and 6 for ".thumb" make 554 characters.
    char thumb_path[600];
    PsxStagedFile thumb, state;
    bool thumb_ok = slot_file(slot, "thumb", thumb_path, sizeof thumb_path) &&
                    psx_staged_write(&thumb, thumb_path, thumb_file(), SAVESTATE_THUMB_BYTES);
    const bool ok = psx_staged_write(&state, path, data, len) && psx_staged_sync(&state);
    thumb_ok = thumb_ok && psx_staged_sync(&thumb);
    if (!ok || !psx_staged_commit(&state)) {
        psx_staged_discard(&thumb);
        return 0;
    }
    if (thumb_ok) psx_staged_commit(&thumb);
    return 1;
}

// The MIPS exception entry points. Execution found there is in the middle of exception entry, so
// savestate_resume_pc_ok refuses them as places to resume.
bool vector_pc(uint32_t pc) { return pc == 0xBFC00180u || pc == 0x80000000u || pc == 0x80000080u; }

// Returns true when the poll must stop here (a save is deferred).
bool poll_save(CPUState* cpu, uint32_t hint)
{
    const int32_t slot = s_save_pending;
    const uint32_t pc = savestate_pick_resume_pc(cpu, hint);
    const int safe = psx_irq_resume_context_snapshot_safe_at(pc);
    const uint32_t site = psx_irq_resume_context_snapshot_site();
    // Masks off the top three bits so that the same memory seen through different segments
    // compares equal: 0x80010000 and 0xA0010000 both become 0x00010000.
    const bool at_pc = cpu->pc != 0 && (pc & 0x1FFFFFFFu) == (cpu->pc & 0x1FFFFFFFu);
    // With a hint of 0 the chosen pc must also be where the CPU stands; a fallback such as the
    // return address would not match the registers being saved. With a nonzero hint any candidate
    // that passed the pick is accepted.
    if (pc && psx_is_dispatchable(pc) && (hint != 0 || at_pc) && safe) {
        // Cleared before the write, so a failed write is reported once and not tried again at the
        // next poll.
        s_save_pending = -1;
        s_save_defer_slot = -1;
        if (hint == 0) std::printf("savestate: slot %d resume_pc was 0 — using fallback pc=0x%08X\n", slot, pc);
        char path[600];
        int ok = 0;
        if (slot_file(slot, "pst", path, sizeof path)) {
            ensure_dir(s_dir);
            // The chosen pc goes into a copy; the running CPU keeps its own.
            CPUState copy = *cpu;
            copy.pc = pc;
            ok = save_slot_files(&copy, slot, path);
            if (ok) {
                s_last_save_pc = pc;
                s_save_failed = 0;
            } else {
                s_save_failed = 1;
                s_last_save_pc = 0;
            }
            std::printf("savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot, pc, path);
        } else {
            s_save_failed = 1;
            s_last_save_pc = 0;
        }
        finish_status(ok);
        psx_frontend_on_savestate_notify(0, slot, ok);
        return false;
    }
    const uint64_t now = psx_host_mono_ms();
    const uint32_t compiled = psx_compiled_irq_resume_pc(), last = psx_last_irq_check_pc(),
                   sticky = psx_netplay_rb_sticky_bb_pc();
    // The first refusal starts the clock and logs once; later polls for the same slot stay quiet.
    if (s_save_defer_slot != slot) {
        s_save_defer_slot = slot;
        s_save_defer_t0 = now;
        std::printf("savestate: deferring slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X "
                    "last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                    slot, hint, cpu->pc, compiled, last, sticky, cpu->gpr[31], safe, static_cast<int>(site));
    }
    // Refused first at 5000 ms, the save is still retried at 6999 and given up at 7000. Returning
    // true also holds back a waiting load, so the save captures the state from before that load.
    if (now - s_save_defer_t0 < 2000) return true;
    s_save_pending = -1;
    s_save_defer_slot = -1;
    s_last_save_pc = 0;
    s_save_failed = 1;
    finish_status(0);
    std::printf("savestate: SAVE FAILED slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X "
                "sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                slot, hint, cpu->pc, compiled, last, sticky, cpu->gpr[31], safe, static_cast<int>(site));
    psx_frontend_on_savestate_notify(0, slot, 0);
    return false;
}

// The restore's pc test, remembering a refused pc so the failure can name it.
uint32_t s_refused_pc = 0;
bool s_pc_refused = false;
// Passed to the state loader as a callback. It records the refusal in statics because the loader
// itself returns only success or failure; poll_load clears s_pc_refused before each load so that
// an old refusal is not reported again.
int load_pc_ok(uint32_t pc)
{
    if (savestate_resume_pc_ok(pc)) return 1;
    s_refused_pc = pc;
    s_pc_refused = true;
    return 0;
}

void poll_load(CPUState* cpu)
{
    const int32_t slot = s_load_pending;
    // Taken off the queue first, so a load that fails is not repeated at every poll.
    s_load_pending = -1;
    const double t0 = boot_state_mono_ms();
    const bool blob = s_load_blob != nullptr;
    int ok = 0;
    // Restore into a copy: a refused state or an unusable pc leaves the running context alone.
    CPUState restored = *cpu;
    s_pc_refused = false;
    if (blob) {
        ok = boot_state_load_checked(s_load_blob, s_load_blob_len, s_bios_checksum, s_entry_pc, &restored, load_pc_ok);
        if (!ok && !s_pc_refused)
            std::printf("savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", s_load_blob_len, s_entry_pc);
        // A blob serves one attempt, whether it worked or not; clearing the pointer sends the next
        // load back to the slot file.
        std::free(s_load_blob);
        s_load_blob = nullptr;
        s_load_blob_len = 0;
    } else {
        char path[600];
        if (slot_file(slot, "pst", path, sizeof path)) {
            ok = boot_state_load_file_checked(path, s_bios_checksum, s_entry_pc, &restored, load_pc_ok);
            if (!ok && !s_pc_refused) std::printf("savestate: LOAD FAILED slot %d %s\n", slot, path);
        } else {
            std::printf("savestate: LOAD FAILED slot %d (no path)\n", slot);
        }
    }
    if (!ok && s_pc_refused)
        std::printf("savestate: LOAD FAILED slot %d — resume pc=0x%08X (null/undispatchable)%s\n", slot,
                    s_refused_pc, blob ? " [blob]" : "");
    if (ok) {
        const double t1 = boot_state_mono_ms();
        *cpu = restored;
        // These follow the copy into *cpu because the cycle resync works from the restored
        // context, and they come before the front end is told, so it sees settled timing and
        // interrupts.
        psx_cycles_resync_after_restore(cpu);
        interrupts_resync_after_restore();
        cdrom_accelerate_after_savestate();
        s_load_completed = 1;
        finish_status(1);
        const double t2 = boot_state_mono_ms();
        psx_frontend_on_savestate_loaded();
        const double t3 = boot_state_mono_ms();
        std::printf("savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n", slot,
                    cpu->pc, t1 - t0, t3 - t2, t3 - t0, blob ? " [blob]" : "");
        psx_frontend_on_savestate_notify(1, slot, 1);
        std::fflush(stdout);
        // Resuming comes last: flags, status and notifications are settled and the output is
        // flushed before the scheduler is given the restored pc.
        psx_scheduler_resume_at(cpu->pc);
        return;
    }
    s_load_failed = 1;
    psx_frontend_on_savestate_notify(1, slot, 0);
    finish_status(0);
}

}  // namespace

extern "C" {

// Shared by saving and loading, so a save does not choose a pc that the same rules would refuse on
// load. The low two bits must be 0 because MIPS instructions are 4 bytes wide: 0x80010002 is
// refused.
int savestate_resume_pc_ok(uint32_t pc) { return pc != 0 && (pc & 3) == 0 && !vector_pc(pc) && psx_is_dispatchable(pc); }

// Returns the first candidate that can be resumed, or 0 when none can. The order is the
// preference: the interrupt snapshot if one exists, the caller's hint, the current pc, then
// remembered pcs, and the return address register last.
uint32_t savestate_pick_resume_pc(const CPUState* cpu, uint32_t hint)
{
    // Room for the optional snapshot plus the six candidates that are always added.
    uint32_t cand[7];
    int n = 0;
    if (psx_irq_resume_context_snapshot_site()) cand[n++] = psx_irq_resume_context_snapshot_pc();
    cand[n++] = hint;
    cand[n++] = cpu->pc;
    cand[n++] = psx_compiled_irq_resume_pc();
    cand[n++] = psx_last_irq_check_pc();
    cand[n++] = psx_netplay_rb_sticky_bb_pc();
    cand[n++] = cpu->gpr[31];
    for (int i = 0; i < n; ++i)
        if (savestate_resume_pc_ok(cand[i])) return cand[i];
    return 0;
}

// Sets the disc part of slot names; 0 or a negative number removes it. The longest token,
// "_disc2147483647", is 15 characters and just fits with its terminator. Call it before
// savestate_configure if old files without a disc name are to be counted.
void savestate_set_disc_scope(int32_t disc)
{
    if (disc > 0)
        std::snprintf(s_disc_token, sizeof s_disc_token, "_disc%d", disc);
    else
        s_disc_token[0] = 0;
}

// Sets the identity and folder used by all slot names. A null or empty root still counts as
// configured, with names relative to the working directory. Without a token the files live in the
// root itself and nothing is migrated.
void savestate_configure(const char* root, uint32_t bios, uint32_t entry, const char* token, uint32_t wordsum)
{
    s_bios_checksum = bios;
    s_entry_pc = entry;
    s_configured = true;
    s_dir[0] = 0;
    if (!root || !*root) return;
    if (std::strlen(root) > sizeof s_root - 1) {
        // A cut folder name would be another folder (a sibling made and written): refused whole,
        // and savestates stay off for the run.
        s_configured = false;
        s_root[0] = 0;
        std::fprintf(stderr, "psxvarnok: savestates: the savestate folder's path is longer than %zu characters; "
                             "savestates are off\n", sizeof s_root - 1);
        return;
    }
    std::snprintf(s_root, sizeof s_root, "%s", root);
    // Trailing separators are trimmed so that joined paths hold a single one: "saves//" becomes
    // "saves". The loop stops at one character, so a root of "/" survives.
    size_t n = std::strlen(s_root);
    while (n > 1 && (s_root[n - 1] == '/' || s_root[n - 1] == '\\')) s_root[--n] = 0;
    if (!token || !*token) {
        std::snprintf(s_dir, sizeof s_dir, "%s", s_root);
        ensure_dir(s_dir);
        remove_stale_slot_temporaries(s_dir);
        return;
    }
    std::snprintf(s_bios_token, sizeof s_bios_token, "%.31s", token);
    // Must be stored before migrate_once, which compares it with the headers of old files.
    s_openbios_wordsum = wordsum;
    migrate_once();
    // Uses the root when root, slash and token pass 511 characters: a root of 500 takes a token of
    // 10, but 11 makes 512. This again avoids writing to a cut folder name.
    if (std::strlen(s_root) + 1 + std::strlen(s_bios_token) > 511)
        std::snprintf(s_dir, sizeof s_dir, "%s", s_root);
    else
        std::snprintf(s_dir, sizeof s_dir, "%.*s/%s", static_cast<int>(std::strlen(s_root)), s_root, s_bios_token);
    ensure_dir(s_dir);
    remove_stale_slot_temporaries(s_dir);
    if (s_disc_token[0]) count_undiscted_states();
}

const char* savestate_dir(void) { return s_dir; }
const char* savestate_root_dir(void) { return s_root; }
const char* savestate_bios_token(void) { return s_bios_token; }
uint32_t savestate_openbios_wordsum(void) { return s_openbios_wordsum; }
void savestate_get_integrity(uint32_t* checksum, uint32_t* entry_pc)
{
    if (checksum) *checksum = s_bios_checksum;
    if (entry_pc) *entry_pc = s_entry_pc;
}

int savestate_slot_path(int32_t slot, char* buffer, size_t size) { return slot_file(slot, "pst", buffer, size) ? 1 : 0; }

int savestate_slot_exists(int32_t slot)
{
    int64_t t;
    return savestate_slot_mtime(slot, &t);
}

// Also decides whether a slot exists: an empty file counts as no state. The output is 0 on every
// failure.
int savestate_slot_mtime(int32_t slot, int64_t* out_time)
{
    if (out_time) *out_time = 0;
    char path[600];
    if (!slot_file(slot, "pst", path, sizeof path)) return 0;
    std::error_code ec;
    const auto size = fs::file_size(psx_path(path), ec);
    if (ec || size == 0) return 0;
    const auto t = fs::last_write_time(psx_path(path), ec);
    if (ec) return 0;
    // The file clock's epoch depends on the standard library, so the time is converted to the
    // system clock, which counts from 1970 as the menu's time_t needs.
    const auto sys = std::chrono::file_clock::to_sys(t);
    if (out_time) *out_time = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    return 1;
}

// Shrinks the display by taking one source pixel per thumbnail pixel, without blending. At 320 x
// 240, x 64 reads column 160 and y 95 reads row 237. Zero sizes are treated as 320 x 240. Alpha is
// forced on for sampled pixels, while disabled_fill is stored as given.
void savestate_sample_display(uint32_t* px, uint32_t disabled_fill)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int w = info.width ? info.width : 320, h = info.visible_height ? info.visible_height : 240;
    for (int y = 0; y < SAVESTATE_THUMB_H; ++y)
        for (int x = 0; x < SAVESTATE_THUMB_W; ++x)
            px[y * SAVESTATE_THUMB_W + x] = info.display_disabled
                                                ? disabled_fill
                                                : gpu_display_pixel_argb(&info, x * w / 128, h * y / 96) | 0xFF000000u;
}

// Replaces just the thumbnail; the slot's state file is not touched.
int savestate_capture_thumb(int32_t slot)
{
    char path[600];
    if (!slot_file(slot, "thumb", path, sizeof path)) return 0;
    return psx_file_replace_atomic(path, thumb_file(), SAVESTATE_THUMB_BYTES) ? 1 : 0;
}

int savestate_read_thumb(int32_t slot, uint32_t* pixels, int width, int height)
{
    if (!pixels || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H) return 0;
    char path[600];
    if (!slot_file(slot, "thumb", path, sizeof path)) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    uint8_t h[12];
    bool ok = std::fread(h, 1, 12, f) == 12 && get32(h) == SAVESTATE_THUMB_MAGIC && get32(h + 4) == 128 && get32(h + 8) == 96;
    // A short file returns 0 but may already have overwritten part of pixels, so callers must use
    // the buffer only on 1.
    if (ok) ok = std::fread(pixels, 4, 128 * 96, f) == 128 * 96;
    std::fclose(f);
    return ok ? 1 : 0;
}

// Reads a whole state into a malloc buffer that the caller must free. Both outputs are required,
// and they stay null and 0 on failure. Empty files and files above 8 MiB are refused before
// anything is allocated.
int savestate_read_slot(int32_t slot, uint8_t** out_data, size_t* out_len)
{
    if (out_data) *out_data = nullptr;
    if (out_len) *out_len = 0;
    char path[600];
    if (!out_data || !out_len || !slot_file(slot, "pst", path, sizeof path)) return 0;
    std::error_code ec;
    const auto size = fs::file_size(psx_path(path), ec);
    if (ec || size < 1 || size > 8388608) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    auto* buf = static_cast<uint8_t*>(std::malloc(size));
    const bool ok = buf && std::fread(buf, 1, size, f) == size;
    std::fclose(f);
    if (!ok) {
        std::free(buf);
        return 0;
    }
    *out_data = buf;
    *out_len = size;
    return 1;
}

int savestate_slot_compatible(int32_t slot, char* reason, size_t reason_size)
{
    if (reason && reason_size) reason[0] = 0;
    if (!s_configured) {
        if (reason && reason_size) std::snprintf(reason, reason_size, "not_configured");
        return 0;
    }
    uint8_t* data = nullptr;
    size_t len = 0;
    if (!savestate_read_slot(slot, &data, &len)) {
        // Covers whatever savestate_read_slot refuses, so an empty, oversized or unreadable file
        // is also reported as missing.
        if (reason && reason_size) std::snprintf(reason, reason_size, "missing");
        return 0;
    }
    const int r = boot_state_check_buffer(data, len, s_bios_checksum, s_entry_pc, reason, reason_size);
    std::free(data);
    return r;
}

// Stores the given bytes as a slot's state without checking their contents. It runs at once and
// does not go through the pending requests.
int savestate_write_slot(int32_t slot, const uint8_t* data, size_t len)
{
    char path[600];
    if (!slot_file(slot, "pst", path, sizeof path)) {
        std::printf("savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot, s_dir,
                    s_configured ? 1 : 0);
        return 0;
    }
    ensure_dir(s_dir);
    // Written beside the slot and renamed over it, so a failed write keeps the old state.
    char tmp[608];
    std::snprintf(tmp, sizeof tmp, "%s.tmp", path);
    std::FILE* f = std::fopen(tmp, "wb");
    if (!f) {
        std::printf("savestate: write_slot fopen('%s') failed: %s\n", path, std::strerror(errno));
        return 0;
    }
    // With len 0 the data is not touched and an empty file results, which savestate_slot_mtime
    // treats as no state.
    const size_t put = len ? std::fwrite(data, 1, len, f) : 0;
    if (put != len) {
        std::printf("savestate: write_slot fwrite('%s') %zu/%zu failed: %s\n", path, put, len, std::strerror(errno));
        std::fclose(f);
        std::remove(tmp);
        return 0;
    }
    const bool synced = psx_file_sync(f);
    // Kept because fclose can change errno before the message is printed.
    const int sync_errno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!synced || !closed) {
        std::printf("savestate: write_slot flush/close('%s') failed: %s\n", path,
                    std::strerror(synced ? errno : sync_errno));
        std::remove(tmp);
        return 0;
    }
    if (std::rename(tmp, path) != 0) {
        std::printf("savestate: write_slot rename('%s') failed: %s\n", path, std::strerror(errno));
        std::remove(tmp);
        return 0;
    }
    // The rename is a change to the folder, so the folder is synced as well to make it last
    // through a crash. The sync's result does not affect the return value.
    psx_sync_parent_dir(path);
    return 1;
}

int savestate_request_save(int32_t slot) { return request_common(slot, false, true); }
int savestate_request_load(int32_t slot) { return request_common(slot, true, true); }
// The protocol variants skip the netplay check, so they are accepted while a netplay session
// refuses the plain requests.
int savestate_request_save_protocol(int32_t slot) { return request_common(slot, false, false); }
int savestate_request_load_protocol(int32_t slot)
{
    // An earlier blob would take precedence in poll_load, so it is dropped to make the slot file
    // the source.
    std::free(s_load_blob);
    s_load_blob = nullptr;
    s_load_blob_len = 0;
    return request_common(slot, true, false);
}

int savestate_request_load_blob_protocol(const uint8_t* data, size_t len)
{
    if (!s_configured) {
        std::printf("savestate: load_blob — not configured\n");
        return 0;
    }
    if (!data || len < 1 || len > BOOT_STATE_MAX_BYTES) return 0;
    if (!psx_hle_scheduler_enabled()) {
        std::printf("savestate: load_blob requires the HLE scheduler\n");
        return 0;
    }
    // The caller keeps its own buffer, since the load runs at a later poll. The old blob is freed
    // only after this allocation succeeds, so running out of memory leaves an earlier request
    // intact.
    auto* copy = static_cast<uint8_t*>(std::malloc(len));
    if (!copy) {
        std::printf("savestate: load_blob malloc(%zu) failed\n", len);
        return 0;
    }
    std::memcpy(copy, data, len);
    std::free(s_load_blob);
    s_load_blob = copy;
    s_load_blob_len = len;
    s_load_failed = 0;
    s_load_completed = 0;
    // Any slot number would do to mark the load as pending; poll_load sees the blob and does not
    // open slot 0's file.
    s_load_pending = 0;
    return 1;
}

int savestate_pending(void) { return s_save_pending >= 0 || s_load_pending >= 0; }

// Writes members without the surrounding braces, ready to be placed inside a larger JSON object.
// Text beyond size is cut.
void savestate_status_json(char* buffer, size_t size)
{
    if (!buffer || !size) return;
    std::snprintf(buffer, size, "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d",
                  s_status_generation, s_status_pending, s_status_last_ok, s_status_last_load ? "load" : "save",
                  s_status_last_slot);
}

// Reading clears the flag, so each completed load is reported to one caller.
int savestate_take_load_completed(void)
{
    const int v = s_load_completed;
    s_load_completed = 0;
    return v;
}
int savestate_take_load_failed(void)
{
    const int v = s_load_failed;
    s_load_failed = 0;
    return v;
}
int savestate_take_save_failed(void)
{
    const int v = s_save_failed;
    s_save_failed = 0;
    return v;
}
// The pc stored by the last save that worked; it is 0 again once a new save is requested or a save
// fails.
uint32_t savestate_last_save_pc(void) { return s_last_save_pc; }

// Carries out waiting requests, the save before the load. A null cpu leaves them waiting, and a
// deferred save ends the poll before the load is looked at.
void savestate_poll(CPUState* cpu, uint32_t hint)
{
    if (s_save_pending < 0 && s_load_pending < 0) return;
    if (!cpu) return;
    if (s_save_pending >= 0 && poll_save(cpu, hint)) return;
    if (s_load_pending >= 0) poll_load(cpu);
}

}  // extern "C"
