// The parts of the overlay system that are not built yet: overlay capture, the compile job and
// the data shards. Their start-up settings are kept; nothing is captured, compiled or recorded.
#include <cstdio>
#include <string>

#include "overlay/overlay.h"
#include "platform/env.h"

extern "C" {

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

}

namespace {

std::string s_capture_path;
std::string s_autocompile_cmd;
int s_gcc_available = -1;

}  // namespace

extern "C" {

int overlay_capture_set_path(const char* path)
{
    const std::string p = path && path[0] ? path : "overlay_captures.json";
    if (p.size() >= 768) {
        std::fprintf(stderr, "psxvarnok: overlay capture path is too long (%zu bytes)\n", p.size());
        return 0;
    }
    s_capture_path = p;
    return 1;
}

void overlay_capture_set_enabled(int) {}
void overlay_capture_configure_history(int, const char*, const char*) {}
void overlay_autocapture_set_enabled(int) {}

int autocompile_toolchain_available(void)
{
    if (s_gcc_available >= 0) return s_gcc_available;
    s_gcc_available = 0;
    const char* path = psx_env_get("PATH");
    const std::string all = path ? path : "";
    size_t start = 0;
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

void autocompile_set_cache_paths(const char*, const char*) {}
void autocompile_configure(const char* command, const char*) { s_autocompile_cmd = command ? command : ""; }
const char* autocompile_command(void) { return s_autocompile_cmd.c_str(); }
void code_provider_init(const char* name, int gcc_ok) { (void)overlay_backend_resolve(name, gcc_ok); }
void autocompile_shutdown(void) {}
void overlay_autocapture_shutdown(void) {}
void overlay_capture_wait_pending(void) {}
void overlay_capture_write_json(void) {}

}
