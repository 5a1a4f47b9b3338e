// The trace hooks with an effect (call entry, the movie quiet flag) and the PC-probe table with
// its list parser and preset lists.
#include <cstdlib>
#include <cstring>

#include "diagnostics/server/debug_server.h"
#include "platform/env.h"

namespace {

uint32_t s_pc_probe[PC_PROBE_SLOTS];
int s_pc_probe_n = 0;
int s_pc_probe_armed = 0;
int s_pc_probe_sample_max = 0;
int s_fmv_quiet = 0;
int s_fmv_quiet_switch = -1;

void probe_add(uint32_t pc)
{
    pc &= 0x1FFFFFFFu;
    if (pc == 0) return;
    for (int i = 0; i < s_pc_probe_n; ++i)
        if (s_pc_probe[i] == pc) return;
    if (s_pc_probe_n < PC_PROBE_SLOTS) s_pc_probe[s_pc_probe_n++] = pc;
}

template <size_t N>
void add_all(const uint32_t (&pcs)[N])
{
    for (uint32_t pc : pcs) probe_add(pc);
}

}  // namespace

extern "C" {

uint32_t g_psx_last_fn_entry = 0;

void debug_server_log_call_entry_fn(uint32_t fn) { g_psx_last_fn_entry = fn; }

int debug_server_set_fmv_quiet(int on)
{
    if (s_fmv_quiet_switch < 0) {
        const char* v = psx_env_get("PSX_DEBUG_FMV_QUIET");
        s_fmv_quiet_switch = (v && v[0] == '0') ? 0 : 1;
    }
    s_fmv_quiet = (on && s_fmv_quiet_switch) ? 1 : 0;
    return s_fmv_quiet;
}

int debug_server_fmv_quiet(void) { return s_fmv_quiet; }
int debug_server_check_watchpoints(void) { return s_fmv_quiet; }

void pc_probe_clear(void)
{
    std::memset(s_pc_probe, 0, sizeof s_pc_probe);
    s_pc_probe_n = 0;
    s_pc_probe_armed = 0;
    s_pc_probe_sample_max = 48;
}

void pc_probe_parse_list(const char* list)
{
    if (!list || !*list) return;
    char t[512];
    std::strncpy(t, list, sizeof t - 1);
    t[sizeof t - 1] = 0;
    char* save = nullptr;
    for (char* tok = strtok_r(t, ", \t\n", &save); tok; tok = strtok_r(nullptr, ", \t\n", &save))
        probe_add(static_cast<uint32_t>(std::strtoul(tok, nullptr, 0)));
}

void pc_probe_arm_zr_intro_defaults(void)
{
    add_all({0x44580u, 0x44C80u, 0x44CB0u, 0x44CDCu, 0x44D10u, 0x44D18u, 0x44DA4u, 0x44E58u, 0x44EC8u});
}
void pc_probe_arm_zr_intro_ot_defaults(void)
{
    add_all({0x44580u, 0x440A0u, 0x44120u, 0x44154u, 0x441A8u, 0x441C0u, 0x44268u, 0x44DA4u});
}
void pc_probe_arm_zr_intro_wood_defaults(void)
{
    add_all({0x6A52Cu, 0x6A564u, 0x6A57Cu, 0x6A590u, 0x6A5B4u, 0x6A610u, 0x6A69Cu, 0x6A6B8u});
}
void pc_probe_arm_zr_intro_depth_defaults(void)
{
    add_all({0x6A608u, 0x23094u, 0x53E10u, 0x440A0u, 0x44580u, 0x441A8u, 0x52F98u, 0x444ECu, 0x44DA4u});
}
void pc_probe_arm_zr_intro_wood_dl_defaults(void)
{
    add_all({0x6AAF0u, 0x6AB58u, 0x6ACE0u, 0x6A52Cu, 0x6A608u, 0x6AE90u, 0x6AD20u, 0x44580u});
}

int pc_probe_count(void) { return s_pc_probe_n; }
uint32_t pc_probe_pc(int slot) { return slot >= 0 && slot < s_pc_probe_n ? s_pc_probe[slot] : 0; }
int pc_probe_armed(void) { return s_pc_probe_armed; }
void pc_probe_set_armed(int on) { s_pc_probe_armed = on ? 1 : 0; }

}
