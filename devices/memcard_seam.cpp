// Memory cards and the pad settings of the SIO port as start-up calls them, until the SIO and
// memory-card devices land: no card is opened, nothing is written, every pad setting is kept.
#include <cstdint>
#include <cstring>

extern "C" {

typedef struct MemcardSlots {
    const char* card1_path;
    int32_t card1_enabled;
    const char* card2_path;
    int32_t card2_enabled;
} MemcardSlots;

typedef struct MemcardSummary {
    int32_t formatted;
    int32_t used_blocks;
    uint8_t used[15];
} MemcardSummary;

void memcard_init_slots(const char*, const MemcardSlots*) {}
void memcard_flush_all(void) {}

int memcard_summary_path(const char* path, MemcardSummary* out)
{
    if (!path || !out) return 0;
    std::memset(out, 0, sizeof *out);
    return 1;
}

static int s_multitap_analog = 1;
static int s_multitap_port = 0;

void sio_set_multitap_port(int on_port_2) { s_multitap_port = on_port_2 ? 2 : 1; }
void sio_set_multitap_analog(int on) { s_multitap_analog = on ? 1 : 0; }
int sio_get_multitap_analog(void) { return s_multitap_analog; }
int sio_pad_on_multitap(int) { return 0; }
void sio_set_legacy_cfg(int) {}
void sio_set_pad_connected(int, int) {}
void sio_set_pad_analog(int, int, int, int, int, int) {}
void sio_set_pad_config_capable(int, int) {}
void sio_netplay_canonicalize_session_pads(int) {}

}
