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
#include <string>
#include <thread>

#include "diagnostics/debug_server.h"
#include "diagnostics/server/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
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
