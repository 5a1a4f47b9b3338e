// The debug server's OpenGL rows over real loopback connections, against a GL 3.3 context on
// llvmpipe: each reply compared with the text built here from the renderer's and the front
// end's own getters (read while the server waits, so nothing moves in between), then the
// pipeline errors once the context is gone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/debug_server.h"
#include "diagnostics/server/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/widescreen.h"
#include "host/frontend/frontend.h"
#include "host/frontend/internal.h"
#include "host/startup/startup.h"
#include "renderers/gl/gl_renderer.h"
#include "support/own_process.h"

namespace {

unsigned s_port = 0;

// One request line on a fresh connection while this thread serves; the reply bytes ("" when
// the server closed without answering).
std::string ask(const std::string& line)
{
    std::string reply;
    std::atomic<bool> done{false};
    std::thread t([&] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(s_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            const std::string out = line + "\n";
            if (send(fd, out.data(), out.size(), 0) == static_cast<ssize_t>(out.size())) {
                char buf[65536];
                for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
            }
        }
        if (fd >= 0) close(fd);
        done = true;
    });
    while (!done) {
        debug_server_poll();
        usleep(100);
    }
    t.join();
    return reply;
}

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...)
{
    char b[8192];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(b, sizeof b, f, ap);
    va_end(ap);
    return b;
}

uint16_t card(int x, int y) { return static_cast<uint16_t>((x * 37 + y * 11) & 0x7FFF) | ((x + y) % 3 == 0 ? 0x8000 : 0); }

void upload_card()
{
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0);
    gpu_write_gp0(64u | 32u << 16);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; x += 2) gpu_write_gp0(uint32_t{card(x, y)} | uint32_t{card(x + 1, y)} << 16);
}

// The window with its OpenGL pipeline and the debug server on a free port.
void start_window_and_server()
{
    PSXVarnokV4::g_headless = false;
    g_video_renderer = 1;
    g_video_win_w = 640;
    g_video_win_w_explicit = true;
    g_video_scale = 1;
    g_fullscreen = 0;
    g_video_vsync = 0;
    gr_set_backend(1);
    gpu_init();
    gr_set_scale(1);
    const char* error = nullptr;
    ASSERT_EQ(frontend_windowed_startup("gl debug rows test", nullptr, 640, &error), 1) << (error ? error : "");
    for (unsigned attempt = 0; attempt < 50 && !debug_server_running(); ++attempt)
        debug_server_init(static_cast<int>(20000 + (getpid() * 7 + attempt * 131) % 30000));
    s_port = debug_server_bound_port();
}

class GlDebugRows : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_window_and_server(); }
    static void TearDownTestSuite()
    {
        frontend_windowed_shutdown();
        debug_server_shutdown();
    }
    void SetUp() override
    {
        ASSERT_NE(s_port, 0u);
        ASSERT_TRUE(g_gl_active);
    }
};

TEST_F(GlDebugRows, PeekAndDiffCompareTheTwoCopies)
{
    upload_card();
    gl_renderer_present_vram(0, 0, 64, 32, 0, 0);
    gl_renderer_sync_cpu();

    const std::string peek = ask("{\"cmd\":\"gl_fbo_peek\",\"id\":3,\"x\":10,\"y\":4,\"w\":3,\"h\":2}");
    int dirty = -1;
    GlUploadDiag up{};
    GlPackDiag pack{};
    gl_renderer_diag(&dirty, &up, &pack);
    std::string hex;
    for (int y = 4; y < 6; ++y)
        for (int x = 10; x < 13; ++x) hex += fmt("%04x", card(x, y));
    EXPECT_EQ(peek, fmt("{\"id\":3,\"ok\":true,\"x\":10,\"y\":4,\"w\":3,\"h\":2,\"gpu_dirty\":%d,\"pending\":[%d,%d,%d,%d,%d],"
                        "\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"%s\"}\n",
                        dirty, up.count, up.x0, up.y0, up.x1, up.y1, pack.valid, pack.x0, pack.y0, pack.x1, pack.y1,
                        hex.c_str()));
    // Sizes clamp to 1..128; a rectangle past the VRAM's edge is refused.
    EXPECT_NE(ask("{\"cmd\":\"gl_fbo_peek\",\"id\":4,\"w\":0,\"h\":500}").find("\"w\":1,\"h\":128,"), std::string::npos);
    EXPECT_EQ(ask("{\"cmd\":\"gl_fbo_peek\",\"id\":5,\"x\":1000,\"w\":100}"),
              "{\"id\":5,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");

    const uint64_t coh_before = gl_renderer_coh_total();
    std::string same = ask("{\"cmd\":\"gl_vram_diff\",\"id\":6}");
    gl_renderer_diag(&dirty, nullptr, nullptr);
    EXPECT_EQ(same, fmt("{\"id\":6,\"ok\":true,\"mismatches\":0,\"bbox\":[1024,512,-1,-1],\"gpu_dirty\":%d,"
                        "\"samples_xy_fbo_cpu\":[]}\n",
                        dirty));
    GlCohEvent e{};
    const uint64_t coh_after = gl_renderer_coh_total();
    ASSERT_GT(coh_after, coh_before);
    ASSERT_EQ(gl_renderer_coh_get(coh_after - 1, &e), 1);
    EXPECT_EQ(e.kind, 11) << "the comparison ends with its own event";
    EXPECT_EQ(e.x1, 1023);
    EXPECT_EQ(e.y1, 511);

    // Two CPU pixels changed behind the renderer's back: the first is sampled.
    uint16_t* vram = gpu_get_vram_ptr();
    const uint16_t a = vram[7 * 1024 + 900], b = vram[300 * 1024 + 5];
    vram[7 * 1024 + 900] = 0x1234;
    vram[300 * 1024 + 5] = 0x8001;
    const std::string diff = ask("{\"cmd\":\"gl_vram_diff\",\"id\":7}");
    gl_renderer_diag(&dirty, nullptr, nullptr);
    EXPECT_EQ(diff, fmt("{\"id\":7,\"ok\":true,\"mismatches\":2,\"bbox\":[5,7,900,300],\"gpu_dirty\":%d,"
                        "\"samples_xy_fbo_cpu\":[[900,7,\"0x%04X\",\"0x1234\"]]}\n",
                        dirty, a));
    vram[7 * 1024 + 900] = a;
    vram[300 * 1024 + 5] = b;
}

const char* coh_name(uint8_t k)
{
    switch (k) {
    case 1: return "flush";
    case 2: return "fill";
    case 3: return "copy_src";
    case 4: return "copy";
    case 5: return "draw";
    case 6: return "pack";
    case 7: return "ensure";
    case 8: return "present";
    case 9: return "upload";
    case 10: return "peek";
    case 11: return "diff";
    }
    return "?";
}

TEST_F(GlDebugRows, RingsListTheNewestRecords)
{
    upload_card();
    gl_renderer_invalidate_present();
    for (int i = 0; i < 3; ++i) gl_renderer_present_vram(0, 0, 64, 32, 0, 0);
    uint16_t px[4];
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 2, 2, px), 1);

    // The newest four coherence events; peeks carry their corners, the others position and size.
    const uint64_t total = gl_renderer_coh_total();
    ASSERT_GE(total, 4u);
    std::string events;
    bool peek_seen = false;
    for (uint64_t s = total - 4; s < total; ++s) {
        GlCohEvent e{};
        ASSERT_EQ(gl_renderer_coh_get(s, &e), 1);
        const bool corners = e.kind == 10 || e.kind == 11;
        peek_seen |= e.kind == 10;
        events += fmt("%s[%" PRIu64 ",%u,\"%s\",%d,%d,%d,%d]", s == total - 4 ? "" : ",", s, e.frame, coh_name(e.kind),
                      e.x0, e.y0, corners ? e.x1 : e.x1 - e.x0 + 1, corners ? e.y1 : e.y1 - e.y0 + 1);
    }
    EXPECT_TRUE(peek_seen);
    EXPECT_EQ(ask("{\"cmd\":\"gl_coh_ring\",\"id\":8,\"n\":4}"),
              fmt("{\"id\":8,\"ok\":true,\"total\":%" PRIu64 ",\"events\":[%s]}\n", total, events.c_str()));
    // The frame filter applies within the newest n: a frame past every event leaves none.
    EXPECT_EQ(ask("{\"cmd\":\"gl_coh_ring\",\"id\":9,\"n\":10,\"frame_min\":" + std::to_string(s_frame_count + 1) + "}"),
              fmt("{\"id\":9,\"ok\":true,\"total\":%" PRIu64 ",\"events\":[]}\n", total));

    const uint64_t ptotal = gl_renderer_pres_total();
    ASSERT_GE(ptotal, 2u);
    std::string pres;
    for (uint64_t s = ptotal - 2; s < ptotal; ++s) {
        GlPresRecord r{};
        ASSERT_EQ(gl_renderer_pres_get(s, &r), 1);
        pres += fmt("%s[%" PRIu64 ",%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]",
                    s == ptotal - 2 ? "" : ",", s, r.frame, r.path == 0 ? "vram" : "?", r.ticks, r.src_x, r.src_y,
                    r.src_w, r.src_h, r.dst_x, r.dst_y, r.dst_w, r.dst_h, r.win_r, r.win_g, r.win_b, r.error, r.tgt_r,
                    r.tgt_g, r.tgt_b, r.tgt_probed);
    }
    const std::string got = ask("{\"cmd\":\"gl_present_ring\",\"id\":10,\"n\":2}");
    const std::string head = fmt("{\"id\":10,\"ok\":true,\"total\":%" PRIu64 ",\"now_ms\":", ptotal);
    ASSERT_EQ(got.substr(0, head.size()), head) << got;
    const size_t ev = got.find(",\"events\":[");
    ASSERT_NE(ev, std::string::npos);
    EXPECT_EQ(got.substr(ev), ",\"events\":[" + pres + "]}\n");
    EXPECT_GT(std::stoull(got.substr(head.size())), 0u);

    const uint64_t ftotal = present_ring_total();
    std::string fe;
    for (uint64_t s = ftotal > 3 ? ftotal - 3 : 0; s < ftotal; ++s) {
        PresentRecord r{};
        ASSERT_EQ(present_ring_get(s, &r), 1);
        static const char* const kPaths[] = {"blank", "native43", "wide", "canonical"};
        fe += fmt("%s[%" PRIu64 ",%u,\"%s\",%u,%u,%u,%u,%u,0,%d,%u,%u,%u]", fe.empty() ? "" : ",", s, r.frame,
                  r.kind < 4 ? kPaths[r.kind] : "?", r.width, r.height, r.present_width, r.ws_game_mode, r.native43,
                  r.frames_since_tag, r.nw_offset, r.ws_vertices, r.ws_overhead);
    }
    EXPECT_EQ(ask("{\"cmd\":\"present_ring\",\"id\":11,\"n\":3}"),
              fmt("{\"id\":11,\"ok\":true,\"total\":%" PRIu64 ",\"events\":[%s]}\n", ftotal, fe.c_str()));
}

// The widescreen layer's view of each presented frame reaches the present ring: a sprite tag and
// GTE vertices in one frame, polygons beyond the display's left edge in it and the next; the
// frames after it present through the front end and the ring's reply shows the frames since the
// tag, the previous frame's vertex and overhang counts (saturated) and the game mode.
uint32_t anchor_word(uint32_t) { return 0x00000010u; }

// A 320 x 240 15-bit display at (0, 0) with the drawing area over it and no offset.
void display_320x240()
{
    gpu_write_gp1(0x00000000u);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x06000000u | 0x260u | 0xC60u << 12);
    gpu_write_gp1(0x07000000u | 0x10u | (0x10u + 240u) << 10);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x03000000u);
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 319u | 239u << 10);
    gpu_write_gp0(0xE5000000u);
}

void overhanging_triangles(int n)
{
    for (int i = 0; i < n; ++i) {
        gpu_write_gp0(0x20000080u);
        gpu_write_gp0(static_cast<uint32_t>(-40 & 0x7FF) | 100u << 16);
        gpu_write_gp0(20u | 100u << 16);
        gpu_write_gp0(0u | 140u << 16);
    }
}

TEST_F(GlDebugRows, PresentRingCarriesTheWidescreenFrame)
{
    display_320x240();
    gpu_ws_set_full_2d(0);
    gpu_ws_set_gte_game_mode(0);
    gpu_ws_configure(16, 9, 0x80002000u, 0, 2);

    const uint64_t f = 7000;
    CPUState cpu{};
    cpu.read32 = anchor_word;
    cpu.gpr[4] = 0x80004000u;
    // Two frames in a row with four or more overhanging polygons: a sustained overhang, so the
    // gameplay frames that follow present wide rather than 4:3.
    s_frame_count = f - 1;
    overhanging_triangles(4);
    s_frame_count = f;
    psx_ws_sprite_tag(&cpu);
    psx_ws_note_gte_project(40);
    overhanging_triangles(5);
    struct Step {
        uint64_t frame;
        int32_t verts, tris;  // drawn in this frame before it is presented
        int32_t since, game_mode, native43;
        uint32_t prev_verts, prev_overhang;
    } steps[] = {
        {f + 1, 70000, 1, 1, 1, 0, 40, 5},  // the tagged frame's counts
        {f + 2, 3, 1, 2, 1, 0, 65535, 1},   // 70,000 vertices saturate
        {f + 3, 0, 0, 3, 0, 1, 65535, 1},   // three frames on, the tag no longer holds the game mode
        {f + 0x90000000ull, 0, 0, 0x7FFFFFFF, 0, 1, 65535, 1},  // too far back for the field
    };
    const uint64_t first = present_ring_total();
    for (const Step& st : steps) {
        s_frame_count = st.frame;
        if (st.verts) psx_ws_note_gte_project(st.verts);
        overhanging_triangles(st.tris);
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        frontend_present_frame(info);
    }
    ASSERT_EQ(present_ring_total(), first + 4);
    for (size_t i = 0; i < 4; ++i) {
        PresentRecord r{};
        ASSERT_EQ(present_ring_get(first + i, &r), 1);
        EXPECT_EQ(r.frame, static_cast<uint32_t>(steps[i].frame)) << i;
        EXPECT_EQ(r.frames_since_tag, steps[i].since) << i;
        EXPECT_EQ(r.ws_vertices, steps[i].prev_verts) << i;
        EXPECT_EQ(r.ws_overhead, steps[i].prev_overhang) << i;
        EXPECT_EQ(r.ws_game_mode, steps[i].game_mode) << i;
        EXPECT_EQ(r.native43, steps[i].native43) << i;
    }
    const std::string got = ask("{\"cmd\":\"present_ring\",\"id\":12,\"n\":4}");
    for (size_t i = 0; i < 4; ++i) {
        const std::string tail = fmt(",%d,%d,0,%d,", steps[i].game_mode, steps[i].native43, steps[i].since);
        const std::string head = fmt("[%" PRIu64 ",%u,", first + i, static_cast<uint32_t>(steps[i].frame));
        const size_t at = got.find(head);
        ASSERT_NE(at, std::string::npos) << got;
        const std::string rec = got.substr(at, got.find(']', at) - at);
        EXPECT_NE(rec.find(tail), std::string::npos) << rec;
        EXPECT_EQ(rec.substr(rec.rfind(',', rec.rfind(',') - 1)), fmt(",%u,%u", steps[i].prev_verts, steps[i].prev_overhang))
            << rec;
    }
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(1);
    s_frame_count = f + 0x90000001ull;
}

// The per-frame recorder keeps what the OpenGL renderer drew: a rectangle exists only in the
// renderer's VRAM until a sync, and the recorded picture and VRAM copy hold it. Recording that
// begins at a late frame is found by the frame-history commands under that frame's number.
TEST_F(GlDebugRows, RecorderKeepsTheRenderersPictureUnderTheFrameNumber)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("psx_gl_rec_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    display_320x240();
    upload_card();
    gl_renderer_sync_cpu();
    gpu_write_gp0(0x600000FFu);  // a red rectangle (16, 8) to (31, 15): drawn by the renderer only
    gpu_write_gp0(16u | 8u << 16);
    gpu_write_gp0(16u | 8u << 16);
    auto want = [](int x, int y) -> uint16_t { return x >= 16 && x < 32 && y >= 8 && y < 16 ? 0x001F : card(x, y); };

    static CPUState cpu{};
    cpu.cop0[12] = 0x40000401u;
    debug_server_set_cpu(&cpu);
    const uint64_t f = 90000;
    s_frame_count = f;
    const uint64_t coh0 = gl_renderer_coh_total();
    debug_server_record_frame();
    debug_server_set_cpu(nullptr);
    // The recorder reads the renderer's VRAM by its peek (the picture, then the whole VRAM; each
    // peek packs what it reads first), with no read-back into the CPU copy.
    std::string reads;
    for (uint64_t s = coh0; s < gl_renderer_coh_total(); ++s) {
        GlCohEvent e{};
        ASSERT_EQ(gl_renderer_coh_get(s, &e), 1);
        if (e.kind != 5 && e.kind != 6) reads += fmt("[%s,%d,%d,%d,%d]", coh_name(e.kind), e.x0, e.y0, e.x1, e.y1);
    }
    EXPECT_EQ(reads, "[peek,0,0,319,239][peek,0,0,1023,511]");

    EXPECT_EQ(ask("{\"cmd\":\"history\",\"id\":20}"), "{\"id\":20,\"ok\":true,\"count\":90001,\"oldest\":54001,\"newest\":90000}\n");
    const std::string frame = ask("{\"cmd\":\"get_frame\",\"id\":21,\"frame\":90000}");
    EXPECT_EQ(frame.rfind("{\"id\":21,\"ok\":true,\"frame\":90000,", 0), 0u) << frame;
    EXPECT_NE(frame.find("\"cop0_sr\":\"0x40000401\""), std::string::npos) << frame;
    EXPECT_NE(ask("{\"cmd\":\"frame_range\",\"id\":22,\"start\":89999,\"end\":90000}")
                  .find("\"frames\":[{\"frame\":89999,\"available\":false},{\"frame\":90000,\"verify\":-1,"),
              std::string::npos);

    const dbgsrv::DisplaySlot* ring = dbgsrv::display_ring();
    ASSERT_NE(ring, nullptr);
    const dbgsrv::DisplaySlot& slot = ring[f % dbgsrv::kDisplaySlots];
    ASSERT_EQ(slot.valid, 1);
    ASSERT_EQ(slot.width, 320);
    int bad = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) bad += slot.picture[y * 320 + x] != want(x, y);
    EXPECT_EQ(bad, 0) << "picture words that differ from the renderer's VRAM";
    EXPECT_EQ(ask("{\"cmd\":\"display_ring_aux\",\"id\":23,\"frame\":90000,\"path\":\"vram.raw\"}"),
              "{\"id\":23,\"ok\":true,\"frame\":90000,\"path\":\"vram.raw\",\"vram_words\":524288}\n");
    std::vector<uint16_t> vram(1024 * 512);
    if (FILE* in = std::fopen("vram.raw", "rb")) {
        EXPECT_EQ(std::fread(vram.data(), 2, vram.size(), in), vram.size());
        std::fclose(in);
    }
    bad = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) bad += vram[y * 1024 + x] != want(x, y);
    EXPECT_EQ(bad, 0) << "VRAM copy words that differ from the renderer's VRAM";

    // Quiet frames are counted under their number too, with no record of their own.
    ASSERT_EQ(debug_server_set_fmv_quiet(1), 1);
    s_frame_count = f + 5;
    debug_server_record_frame();
    debug_server_set_fmv_quiet(0);
    EXPECT_EQ(ask("{\"cmd\":\"history\",\"id\":24}"), "{\"id\":24,\"ok\":true,\"count\":90006,\"oldest\":54006,\"newest\":90005}\n");
    EXPECT_NE(ask("{\"cmd\":\"get_frame\",\"id\":25,\"frame\":90005}").find("frame record mismatch"), std::string::npos);
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
}

TEST_F(GlDebugRows, SwitchesAndReadOuts)
{
    EXPECT_EQ(ask("{\"cmd\":\"gl_ws_ablate\",\"id\":1,\"mode\":2}"), "{\"id\":1,\"ok\":true,\"mode\":2}\n");
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 2u);
    EXPECT_EQ(ask("{\"cmd\":\"gl_ws_ablate\",\"id\":2}"), "{\"id\":2,\"ok\":true,\"mode\":2}\n");
    EXPECT_EQ(ask("{\"cmd\":\"gl_ws_ablate\",\"id\":3,\"mode\":-1}"), "{\"id\":3,\"ok\":true,\"mode\":2}\n");
    EXPECT_EQ(ask("{\"cmd\":\"gl_ws_ablate\",\"id\":4,\"mode\":7}"), "{\"id\":4,\"ok\":true,\"mode\":0}\n");
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 0u);

    ASSERT_EQ(gl_renderer_get_wide_fast(), 1) << "wide-fast starts on";
    EXPECT_EQ(ask("{\"cmd\":\"gl_wide_fast\",\"id\":5,\"on\":0}"), "{\"id\":5,\"ok\":true,\"on\":0}\n");
    EXPECT_EQ(gl_renderer_get_wide_fast(), 0);
    EXPECT_EQ(ask("{\"cmd\":\"gl_wide_fast\",\"id\":6}"), "{\"id\":6,\"ok\":true,\"on\":0}\n");
    EXPECT_EQ(ask("{\"cmd\":\"gl_wide_fast\",\"id\":7,\"on\":1}"), "{\"id\":7,\"ok\":true,\"on\":1}\n");

    gl_renderer_set_interpolation(1, 120.0, 0.0, 59.94, 0);
    int en = 0, sus = 0, hist = 0;
    double host = 0, target = 0;
    uint64_t swaps = 0;
    gl_renderer_interpolation_diag(&en, &sus, &hist, &host, &target, &swaps);
    EXPECT_EQ(ask("{\"cmd\":\"gl_interp\",\"id\":8}"),
              fmt("{\"id\":8,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
                  "\"target_hz\":%.3f,\"swaps\":%" PRIu64 "}\n",
                  en, sus, hist, host, target, swaps));
    EXPECT_EQ(en, 1);
    gl_renderer_set_interpolation(0, 60.0, 0.0, 59.94, 0);

    // No frame timings are aggregated; the recursion probe never answers.
    EXPECT_EQ(ask("{\"cmd\":\"frame_perf\",\"id\":9}"),
              "{\"id\":9,\"ok\":false,\"error\":\"no frame_perf samples (GL timer queries unavailable, or no GL "
              "frames yet)\"}\n");
    EXPECT_EQ(ask("{\"cmd\":\"synth_recurse\",\"id\":10}"), "");
    EXPECT_EQ(ask("{\"cmd\":\"gl_ws_ablate\",\"id\":11}"), "{\"id\":11,\"ok\":true,\"mode\":0}\n") << "still serving";
}

// Without a context the two comparisons answer their pipeline errors: the window is started and
// shut down in a fresh process, so the other cases keep theirs in any order.
TEST(GlDebugRowsAfterShutdown, PipelineErrors)
{
    test_files::run_in_fresh_process([] {
        start_window_and_server();
        ASSERT_NE(s_port, 0u);
        frontend_windowed_shutdown();
        ASSERT_FALSE(gl_renderer_pipeline_ready());
        EXPECT_EQ(ask("{\"cmd\":\"gl_fbo_peek\",\"id\":1}"),
                  "{\"id\":1,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");
        EXPECT_EQ(ask("{\"cmd\":\"gl_vram_diff\",\"id\":2}"),
                  "{\"id\":2,\"ok\":false,\"error\":\"GL pipeline inactive\"}\n");
        debug_server_shutdown();
    });
}

}  // namespace
