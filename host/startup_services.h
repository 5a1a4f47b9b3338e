// Services start-up calls whose own headers belong to devices still being built (the SIO port
// and the memory cards); their definitions live with those devices.
#pragma once

#include <cstdint>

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

void memcard_init_slots(const char* card_dir, const MemcardSlots* slots);
void memcard_flush_all(void);
int memcard_summary_path(const char* path, MemcardSummary* out);

void sio_set_multitap_port(int on_port_2);
int sio_set_multitap_analog(int on);
int sio_get_multitap_analog(void);
int sio_pad_on_multitap(int port);
void sio_set_legacy_cfg(int on);
void sio_set_pad_connected(int port, int connected);
void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_config_capable(int port, int capable);
void sio_netplay_canonicalize_session_pads(int count);
}
