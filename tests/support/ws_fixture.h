// Shared set-up of the widescreen tests: a 320 x 240 15-bit display drawn by the software
// renderer, widescreen state back to off, and a few packet helpers.
#ifndef PSX_TESTS_GPU_WS_FIXTURE_H
#define PSX_TESTS_GPU_WS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/bus/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/renderer.h"
#include "gpu/widescreen.h"
#include "host/frontend/frontend.h"
#include "support/core_bus_bios.h"

namespace ws_test {

// Packs y above x, 11 bits each. The masks keep negative coordinates in two's complement, so
// vtx(-1, 2) gives 0x000207FF.
inline uint32_t vtx(int x, int y) { return ((uint32_t)y & 0x7FF) << 16 | ((uint32_t)x & 0x7FF); }

// The GP1 reset goes first because it would undo the settings after it; it also blanks the
// display, which 0x03000000 turns back on.
inline void display_320x240(int lines = 240) {
    gpu_write_gp1(0x00000000u);
    gpu_write_gp1(0x08000001u);
    // 0xC60 - 0x260 is 2560 GPU clocks, which is 320 pixels at 8 clocks each.
    gpu_write_gp1(0x06000000u | 0x260u | 0xC60u << 12);
    gpu_write_gp1(0x07000000u | 0x10u | (uint32_t)(0x10 + lines) << 10);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x03000000u);
    gpu_write_gp0(0xE3000000u);
    // The corner is inclusive, so 319 and 239 cover 320 x 240 pixels. Only the display range above
    // follows lines.
    gpu_write_gp0(0xE4000000u | 319u | 239u << 10);
    gpu_write_gp0(0xE5000000u);
}

// WsTest calls this before and after each case, so a setting made in one does not reach the next.
inline void reset_widescreen() {
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_cull_guard_pixels(0);
    gpu_ws_set_activation_guard_pixels(0);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_gte_game_mode(0);
    gpu_ws_set_auto_ui_squash(0);
    gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
    gpu_ws_set_netplay_local_viewport(0, 0);
    gpu_ws_set_nw_hud_corners(0);
    gpu_ws_set_nw_hud_tag_rects(0);
    gpu_ws_set_nw_backdrop(0);
    gpu_ws_set_nw_left_hud_packet_range(0, 0);
    gpu_ws_configure(4, 3, 0, 0, 0);
}

// The mask folds KSEG0 and KSEG1 addresses onto the 2 MiB of RAM: 0x80010000 writes at offset
// 0x10000.
inline void set_ram32(uint32_t a, uint32_t v) { std::memcpy(g_psx_ram + (a & 0x1FFFFF), &v, 4); }

// Puts a collected command in front of the decoder's lookups as if DMA had delivered it.
inline void as_current_command(uint32_t source, const uint32_t* words, uint32_t n) {
    for (uint32_t i = 0; i < n && i < 16; ++i) gpu_core::gp0_cmd_buf[i] = words[i];
    gpu_core::gp0_words_needed = n;
    gpu_core::gp0_cmd_source_addr = source;
}

class WsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = core_bus_test::make_temp_dir("ws");
        bios_ = core_bus_test::write_counting_bios(dir_, PSX_BIOS_BYTES);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    void SetUp() override {
        // The BIOS file is written once per suite, but memory and GPU are set up again for each
        // case. The display writes must follow gpu_init, as they go to the GPU it prepares.
        memory_init(bios_.c_str());
        gr_set_backend(0);
        sw_renderer_set_scale(1);
        gpu_init();
        s_frame_count = 100;
        display_320x240();
        reset_widescreen();
    }
    void TearDown() override { reset_widescreen(); }
    static inline std::filesystem::path dir_;
    static inline std::string bios_;
};

}  // namespace ws_test

#endif
