// Front-end pieces without a window: the PNG writer, the shot request, the 2 % rule, 60 fps
// smoothing, the frame blend, the OSD images and the icon search.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/frontend/frontend.h"
#include "host/frontend/internal.h"
#include "host/startup/startup.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> png_bytes(const std::vector<uint8_t>& rgb, int w, int h, int* ok)
{
    std::FILE* f = std::tmpfile();
    const int wrote = png_write_rgb(f, rgb.data(), w, h);
    if (ok) *ok = wrote;
    std::fflush(f);
    std::vector<uint8_t> out((size_t)std::ftell(f));
    std::rewind(f);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
}

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// The zlib stream of the IDAT chunk (the writer puts one IDAT after the 33 bytes of signature
// and IHDR).
std::vector<uint8_t> idat_of(const std::vector<uint8_t>& png)
{
    const uint8_t* p = png.data() + 33;
    EXPECT_EQ(std::memcmp(p + 4, "IDAT", 4), 0);
    return std::vector<uint8_t>(p + 8, p + 8 + be32(p));
}

TEST(FrontendPng, OnePixelAndBlockBoundaries)
{
    int ok = 0;
    std::vector<uint8_t> png = png_bytes({10, 20, 30}, 1, 1, &ok);
    ASSERT_EQ(ok, 1);
    std::vector<uint8_t> z = idat_of(png);
    // header, one final stored block of 4 bytes (filter byte + RGB), Adler-32.
    ASSERT_EQ(z.size(), 2u + 5u + 4u + 4u);
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[2], 1);  // final block
    EXPECT_EQ(z[3] | z[4] << 8, 4);
    EXPECT_EQ((z[5] | z[6] << 8) ^ 0xFFFF, 4);
    // Adler-32 of 00 0A 14 1E: a runs 1, 11, 31, 61; b sums those: 104.
    EXPECT_EQ(be32(&z[11]), (104u << 16) | 61u);

    // 65535 filtered bytes: 771 rows of 1 + 3 * 28 bytes -> one final block.
    std::vector<uint8_t> rgb(28 * 3 * 771, 7);
    z = idat_of(png_bytes(rgb, 28, 771, &ok));
    ASSERT_EQ(z.size(), 2u + 5u + 65535u + 4u);
    EXPECT_EQ(z[2], 1);
    // 65536 bytes: rows of 1 + 3 * 5 = 16 bytes, 4096 rows -> 65535 + final block of 1.
    rgb.assign(5 * 3 * 4096, 9);
    z = idat_of(png_bytes(rgb, 5, 4096, &ok));
    ASSERT_EQ(z.size(), 2u + 5u + 65535u + 5u + 1u + 4u);
    EXPECT_EQ(z[2], 0);
    EXPECT_EQ(z[3] | z[4] << 8, 65535);
    EXPECT_EQ(z[2 + 5 + 65535], 1);
    EXPECT_EQ(z[2 + 5 + 65535 + 1] | z[2 + 5 + 65535 + 2] << 8, 1);
}

TEST(FrontendPng, FullDeviceIsReportedAsFailure)
{
    std::FILE* f = std::fopen("/dev/full", "wb");
    if (!f) GTEST_SKIP() << "no /dev/full";
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::vector<uint8_t> rgb(64 * 64 * 3, 1);
    EXPECT_EQ(png_write_rgb(f, rgb.data(), 64, 64), 0);
    std::fclose(f);
}

TEST(FrontendShots, RequestsQueueOnePathAndRefuseHeadless)
{
    char buf[512];
    PSXVarnokV4::g_headless = true;
    EXPECT_EQ(present_shot_request("a.png"), 0);
    PSXVarnokV4::g_headless = false;
    EXPECT_EQ(present_shot_request(""), 0);
    EXPECT_EQ(present_shot_request(nullptr), 0);
    EXPECT_EQ(present_shot_request("first.png"), 1);
    EXPECT_EQ(present_shot_request("second.png"), 1);
    EXPECT_EQ(present_shot_take(buf, 4), 1);  // cut to size - 1
    EXPECT_STREQ(buf, "sec");
    EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);  // one shot per request
    const unsigned seq = present_shot_seq();
    present_shot_done(0);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 0);
}

// A present shot replaces its target through a temporary file: a link or hard link there is
// replaced, never written through (the user's file keeps its bytes and inode); a FIFO or a
// folder there is refused and left as it is (opening a FIFO would wait for a reader); a write
// that fails (a file-size limit in a child, standing in for a full disk) leaves the old file
// whole and no temporary behind.
TEST(FrontendShots, ShotsReplaceTheirTargetAndRefuseWhatIsNoFile)
{
    const fs::path root = fs::temp_directory_path() / ("psx_shot_targets_" + std::to_string(getpid()));
    fs::remove_all(root);
    const std::vector<uint8_t> rgb(4 * 3 * 3, 0x55);
    struct Case {
        const char* what;
        void (*plant)(const fs::path& shot, const fs::path& victim);
        int ok;
    };
    const Case cases[] = {
        {"nothing there", [](const fs::path&, const fs::path&) {}, 1},
        {"a link to the user's file", [](const fs::path& s, const fs::path& v) { fs::create_symlink(v, s); }, 1},
        {"a hard link to the user's file", [](const fs::path& s, const fs::path& v) { fs::create_hard_link(v, s); }, 1},
        {"a FIFO", [](const fs::path& s, const fs::path&) { ASSERT_EQ(mkfifo(s.c_str(), 0644), 0); }, 0},
        {"a folder", [](const fs::path& s, const fs::path&) { fs::create_directory(s); }, 0},
        {"a link to a FIFO", [](const fs::path& s, const fs::path&) {
             ASSERT_EQ(mkfifo((s.string() + ".fifo").c_str(), 0644), 0);
             fs::create_symlink(s.string() + ".fifo", s);
         }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = root / std::to_string(&c - cases);
        fs::create_directories(dir);
        const fs::path shot = dir / "shot.png", victim = dir / "settings.toml";
        std::ofstream(victim) << "the user's settings";
        struct stat before{};
        ASSERT_EQ(stat(victim.c_str(), &before), 0);
        c.plant(shot, victim);
        const fs::file_type kind = fs::symlink_status(shot).type();
        EXPECT_EQ(present_shot_target_refused(shot.c_str()), c.ok ? 0 : 1);
        EXPECT_EQ(present_shot_write(shot.c_str(), rgb.data(), 4, 3), c.ok);
        std::ifstream in(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's settings");
        struct stat after{};
        ASSERT_EQ(stat(victim.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (c.ok) {
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(shot)));
            EXPECT_EQ(fs::file_size(shot), png_bytes(rgb, 4, 3, nullptr).size());
        } else {
            EXPECT_EQ(fs::symlink_status(shot).type(), kind);
        }
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_NE(e.path().extension(), ".part") << e.path();  // no temporary left behind
    }
    // A full disk: the old shot stays whole.
    const fs::path dir = root / "full";
    fs::create_directories(dir);
    const fs::path shot = dir / "shot.png";
    std::ofstream(shot) << "the old shot";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
        _exit(present_shot_write(shot.c_str(), rgb.data(), 4, 3) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(shot);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old shot");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(root);
}

TEST(FrontendPacing, TwoPercentRule)
{
    const double ntsc = 1000.0 / 59.94, pal = 20.0;
    struct Case {
        double hz, period;
        bool match;
    } cases[] = {{60.0, ntsc, true}, {50.0, ntsc, false}, {50.0, pal, true}, {60.0, pal, false},
                 {61.1, ntsc, true}, {61.3, ntsc, false}, {0.0, ntsc, false}, {60.0, 0.0, false}};
    for (const Case& c : cases) EXPECT_EQ(panel_matches_guest(c.hz, c.period), c.match) << c.hz << " " << c.period;

    // The whole vsync rule: a matching panel with vsync on gives the user's interval.
    g_host_refresh_hz = 60.0;
    g_guest_frame_period_ms = ntsc;
    g_frame_period_ms = 1000.0 / 60.0;
    g_video_vsync = 1;
    EXPECT_EQ(present_effective_swap_interval(), 1);
    g_frame_interpolation = 1;
    EXPECT_EQ(present_effective_swap_interval(), 0);
    g_frame_interpolation = 0;
    g_frame_period_ms = 0;  // uncapped: no vsync and no pacing
    EXPECT_EQ(present_effective_swap_interval(), 0);
    EXPECT_EQ(present_should_wall_pace(), 0);
    g_frame_period_ms = ntsc;
    EXPECT_EQ(present_should_wall_pace(), 1);
}

std::vector<uint32_t> frame(uint32_t colour, size_t n = 64 * 48) { return std::vector<uint32_t>(n, colour); }

TEST(FrontendSmooth60, RepeatThenNewFrameIsBlendedCutsStaySharp)
{
    g_smooth_60fps = true;
    smooth_60_reset();
    std::vector<uint32_t> a = frame(0xFF102030), b = frame(0xFF305071);
    std::vector<uint32_t> x = a;
    smooth_60_present(x.data(), 64, 48, true);  // first frame: stored
    EXPECT_EQ(x, a);
    x = a;
    smooth_60_present(x.data(), 64, 48, true);  // exact repeat
    EXPECT_EQ(x, a);
    x = b;
    smooth_60_present(x.data(), 64, 48, true);  // new after repeat: (a>>1 & 7F) + (b>>1 & 7F)
    EXPECT_EQ(x[0], 0xFF000000u | ((0x08u + 0x18u) << 16) | ((0x10u + 0x28u) << 8) | (0x18u + 0x38u));
    x = b;
    smooth_60_present(x.data(), 64, 48, true);  // stored is the unblended b: a repeat
    EXPECT_EQ(x, b);

    // Two different frames in a row without a repeat: both unchanged.
    std::vector<uint32_t> black = frame(0xFF000000), white = frame(0xFFFFFFFF);
    smooth_60_reset();
    x = black;
    smooth_60_present(x.data(), 64, 48, true);
    x = a;
    smooth_60_present(x.data(), 64, 48, true);
    EXPECT_EQ(x, a);

    // A repeat followed by a far picture (every channel 255 apart: d = 765 > 320, mean > 360): a cut.
    smooth_60_reset();
    for (int i = 0; i < 2; ++i) {
        x = black;
        smooth_60_present(x.data(), 64, 48, true);
    }
    x = white;
    smooth_60_present(x.data(), 64, 48, true);
    EXPECT_EQ(x, white);

    // Every sample far (d = 3 x 110 = 330) but a mean of 360 or less: blended.
    smooth_60_reset();
    std::vector<uint32_t> q = frame(0xFF6E6E6E);
    for (int i = 0; i < 2; ++i) {
        x = black;
        smooth_60_present(x.data(), 64, 48, true);
    }
    x = q;
    smooth_60_present(x.data(), 64, 48, true);
    EXPECT_EQ(x[0], 0xFF373737u);

    // A size change is never blended; switching the feature off resets.
    x = frame(0xFF0000FF, 32 * 48);
    smooth_60_present(x.data(), 32, 48, true);
    EXPECT_EQ(x[0], 0xFF0000FFu);
    g_smooth_60fps = false;
}

TEST(FrontendSmooth60, LargeFramesAreSampledButBlendedWhole)
{
    g_smooth_60fps = true;
    smooth_60_reset();
    const uint32_t w = 640, h = 480;
    std::vector<uint32_t> a = frame(0xFF000000, w * h), b = a;
    b[1] = 0xFF020202;  // between samples (stride 75): the hash still matches, the full compare does not
    std::vector<uint32_t> x = a;
    smooth_60_present(x.data(), w, h, true);
    x = a;
    smooth_60_present(x.data(), w, h, true);
    x = b;
    smooth_60_present(x.data(), w, h, true);
    EXPECT_EQ(x[1], 0xFF010101u);
    g_smooth_60fps = false;
    smooth_60_reset();
}

TEST(FrontendBlend, HalvesBothFramesOnceTheSizeRepeats)
{
    std::vector<uint32_t> a = frame(0xFF808080, 16), b = frame(0xFF020406, 16);
    frame_blend_apply(a.data(), a.size());  // first at this size: kept, not blended
    EXPECT_EQ(a[0], 0xFF808080u);
    frame_blend_apply(b.data(), b.size());
    EXPECT_EQ(b[0], 0xFF000000u | (0x40u + 1) << 16 | (0x40u + 2) << 8 | (0x40u + 3));
}

TEST(FrontendOsd, TextImageAndVolumeBar)
{
    std::string text(100, 'A');
    host_osd_push(text.c_str(), 0);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(host_osd_image(&px, &w, &h));
    EXPECT_EQ(w, 16 * 63 + 8);
    EXPECT_EQ(h, 24);
    // 'A' row 0 is 0x0C: bits 2 and 3 -> pixels x = 4 + 4..7, y = 4..5.
    EXPECT_EQ(px[4 * w + 8], 0xFFFFFFFFu);
    EXPECT_EQ(px[5 * w + 11], 0xFFFFFFFFu);
    EXPECT_EQ(px[4 * w + 7], 0xFF202020u);
    EXPECT_EQ(px[0], 0xFF202020u);
    EXPECT_TRUE(host_osd_needs_present());

    host_volume_set(100);
    EXPECT_EQ(host_volume_adjust(+5), 100);
    ASSERT_TRUE(host_osd_volume_image(&px, &w, &h));
    host_volume_set(3);
    EXPECT_EQ(host_volume_adjust(-5), 0);
    struct Case {
        int pct, rows;
    } cases[] = {{50, 116}, {1, 2}, {0, 0}, {100, 232}};
    for (const Case& c : cases) {
        host_osd_show_volume(c.pct, 1000);
        ASSERT_TRUE(host_osd_volume_image(&px, &w, &h));
        ASSERT_EQ(w, 32);
        ASSERT_EQ(h, 240);
        int filled = 0;
        for (int y = 4; y < 236; ++y) filled += px[y * 32 + 16] == 0xFFFFFFFFu;
        EXPECT_EQ(filled, c.rows) << c.pct;
        EXPECT_EQ(px[0], 0xFFE0E0E0u);
        EXPECT_EQ(px[235 * 32 + 3], 0xFFE0E0E0u);
    }
}

void touch(const fs::path& p, const std::string& bytes = "x")
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(FrontendIcon, CandidatesInOrderAndBadFilesIgnored)
{
    const fs::path root = fs::temp_directory_path() / ("psx_icon_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path base = root / "bin";
    fs::create_directories(base);
    EXPECT_EQ(window_icon_search(base.string()), "");
    touch(root / "assets" / "psxvarnok.png");
    EXPECT_EQ(fs::path(window_icon_search(base.string())), base / ".." / "assets" / "psxvarnok.png");
    touch(base / "psxvarnok.png");
    EXPECT_EQ(fs::path(window_icon_search(base.string())), base / "psxvarnok.png");
    touch(base / "assets" / "psxvarnok.png");
    EXPECT_EQ(fs::path(window_icon_search(base.string())), base / "assets" / "psxvarnok.png");
    const fs::path other = root / "other" / "bin";
    fs::create_directories(other / "assets" / "psxvarnok.png");  // a folder is no candidate
    EXPECT_EQ(window_icon_search(other.string()), "");

    int w = 0, h = 0;
    touch(root / "empty.png", "");
    EXPECT_FALSE(window_icon_probe((root / "empty.png").c_str(), &w, &h));
    touch(root / "corrupt.png", "\x89PNG\r\n\x1a\nnot really");
    EXPECT_FALSE(window_icon_probe((root / "corrupt.png").c_str(), &w, &h));
    // A real 3 x 2 PNG from our own writer decodes.
    std::vector<uint8_t> rgb(3 * 2 * 3, 200);
    std::FILE* f = std::fopen((root / "ok.png").c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(png_write_rgb(f, rgb.data(), 3, 2), 1);
    std::fclose(f);
    ASSERT_TRUE(window_icon_probe((root / "ok.png").c_str(), &w, &h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    fs::remove_all(root);
}

}  // namespace
