// Overlay system placeholder: no shard cache and no capture, so nothing ever runs natively.
#include "overlay/overlay.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/env.h"

extern "C" {

// Satisfies the overlay interface with stubs: the dispatch entry points answer 0 for "nothing ran
// natively", and the recording, capture and shutdown hooks do nothing. The exceptions are the
// pending-cycle flush, the register snapshot and the start-up settings, which are checked and
// stored. Backend choice goes from a name, which the environment may override, to a tier number,
// helped by a PATH search whose answer is kept.
psx_overlay_flush_fn g_overlay_flush_pending_cycles = nullptr;
int32_t g_ds_recording = 0;
int32_t g_call_unit_depth = 0;
uint64_t g_shadow_mmio_watch = 0;

void ds_note_read(uint32_t, uint32_t) {}
void ds_note_write(uint32_t, uint32_t) {}
void ds_note_dma_write(void) {}
void ds_note_thread_switch(void) {}
void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t*) {}
int overlay_loader_dispatch(CPUState*, uint32_t) { return 0; }
int overlay_loader_call_native(CPUState*, uint32_t) { return 0; }
int overlay_loader_is_candidate(uint32_t) { return 0; }
void overlay_loader_note_code_write(void) {}
uint32_t overlay_loader_active_write_check(uint32_t, uint32_t) { return 0; }
void overlay_loader_resync_validation_after_restore(void) {}

void overlay_loader_shadow_escape_fixup(uint64_t)
{
    // The hook is cleared before it is called, so a nested fix-up finds null and the same flush
    // cannot run twice.
    if (g_overlay_flush_pending_cycles) {
        psx_overlay_flush_fn fn = g_overlay_flush_pending_cycles;
        g_overlay_flush_pending_cycles = nullptr;
        fn();
    }
}

int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
void overlay_loader_shadow_scheduler_escape_fixup(void) { overlay_loader_shadow_escape_fixup(0); }
void overlay_dispatch_call_probed(CPUState*, uint32_t, uint32_t) {}

uint32_t psx_overlay_resident_crc_at(uint32_t, uint32_t* flag)
{
    if (flag) *flag = 0;
    return 0;
}

void shadow_escape_cleanup(void) {}
int overlay_fp_enabled(void) { return 0; }

void overlay_regs_snap(OverlayRegsSnap* snap, const CPUState* ctx)
{
    // With either pointer null the snapshot keeps its old contents.
    if (!snap || !ctx) return;
    std::memcpy(snap->gpr, ctx->gpr, sizeof snap->gpr);
    snap->hi = ctx->hi;
    snap->lo = ctx->lo;
    snap->pc = ctx->pc;
}

void overlay_fp_log(uint32_t, const OverlayRegsSnap*, const CPUState*, int) {}

}

// ---- start-up configuration: kept, nothing started ----
namespace {

std::string s_capture_path;
std::string s_autocompile_cmd;
uint32_t s_native_block[64];
int s_native_block_count = 0;
// -1 until the first PATH search, then 0 or 1 for the rest of the run.
int s_gcc_available = -1;

int tier_of(const char* name, int gcc_ok)
{
    const std::string n = name ? name : "";
    // Only an explicit "gcc" ignores gcc_ok. "auto", null and unknown names reach the last line:
    // tier 1 with a compiler, 3 without.
    if (n == "gcc") return 1;
    if (n == "tcc" || n == "auto-no-gcc") return 3;
    return gcc_ok ? 1 : 3;
}

}  // namespace

extern "C" {

int overlay_capture_set_path(const char* path)
{
    const std::string p = path && path[0] ? path : "overlay_captures.json";
    // A refused path leaves the previously stored one in place. The longest accepted is 767
    // characters, which with its terminator fills 768 bytes.
    if (p.size() >= 768) {
        std::fprintf(stderr, "psxvarnok: overlay capture path is too long (%zu bytes)\n", p.size());
        return 0;
    }
    s_capture_path = p;
    return 1;
}

void overlay_capture_set_enabled(int) {}
void overlay_capture_configure_history(int, const char*, const char*) {}
void overlay_loader_init(const char*, const char*, uint32_t) {}

int overlay_loader_native_block_add(uint32_t address)
{
    // Masking folds the address mirrors together: 0x80012340 and 0xA0012340 both become 0x00012340
    // and take one slot.
    const uint32_t p = address & 0x1FFFFFFFu;
    for (int i = 0; i < s_native_block_count; ++i)
        if (s_native_block[i] == p) return s_native_block_count;
    // Tested after the duplicate search, so an address already listed still succeeds when the
    // table is full.
    if (s_native_block_count >= 64) return -1;
    s_native_block[s_native_block_count++] = p;
    return s_native_block_count;
}

void overlay_autocapture_set_enabled(int) {}

int autocompile_toolchain_available(void)
{
    if (s_gcc_available >= 0) return s_gcc_available;
    // Set before the search so that a failed one is remembered too.
    s_gcc_available = 0;
    const char* path = psx_env_get("PATH");
    const std::string all = path ? path : "";
    size_t start = 0;
    // For "/usr/bin:/bin" (13 characters) start goes 0, 9, 14, and 14 ends the loop. Empty
    // elements are skipped.
    while (!s_gcc_available && start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string dir = all.substr(start, end - start);
        for (const char* cc : {"gcc", "cc", "clang"}) {
            if (dir.empty() || dir.size() > 479) break;
            if (FILE* f = std::fopen((dir + "/" + cc).c_str(), "rb")) {
                std::fclose(f);
                s_gcc_available = 1;
                break;
            }
        }
        start = end + 1;
    }
    return s_gcc_available;
}

int overlay_backend_resolve(const char* name, int gcc_ok)
{
    const char* env = psx_env_get("PSX_OVERLAY_BACKEND");
    if (env && env[0]) {
        const std::string e = env;
        // The variable wins only when it is exactly one of these names. Any other value falls back
        // to the configured name.
        if (e == "gcc" || e == "tcc" || e == "auto-no-gcc" || e == "auto") return tier_of(env, gcc_ok);
    }
    return tier_of(name, gcc_ok);
}

const char* overlay_backend_name(int tier)
{
    switch (tier) {
    case 1: return "gcc";
    case 3: return "tcc";
    case 4: return "auto-no-gcc";
    default: return "auto";
    }
}

void autocompile_set_cache_paths(const char*, const char*) {}
void autocompile_configure(const char* command, const char*) { s_autocompile_cmd = command ? command : ""; }
// The pointer refers to the stored string, so it holds only until the next autocompile_configure.
const char* autocompile_command(void) { return s_autocompile_cmd.c_str(); }
void code_provider_init(const char* name, int gcc_ok) { (void)overlay_backend_resolve(name, gcc_ok); }
void autocompile_shutdown(void) {}
void overlay_autocapture_shutdown(void) {}
void overlay_capture_wait_pending(void) {}
void overlay_capture_write_json(void) {}

}
