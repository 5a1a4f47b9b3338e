// Colour emoji in the launcher: one 32 px emoji through the FreeType back end (the first render of
// that sequence: glyph load, colour bitmap decode, scaling), and the launcher dashboard frame with 50
// emoji in player names drawn through the sprite cache once it is warm (ImGui build and GL draw on
// llvmpipe, swap excluded), beside the same dashboard without them, and the display-form conversion
// of those names alone.
// Without a display it runs itself again under xvfb-run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <imgui.h>

#include "launcher/emoji/emoji.h"
#include "launcher/launcher.h"
#include "launcher/shell/shell.h"
#include "launcher/ui/ui.h"

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

std::string utf8(unsigned cp)
{
    return std::string{(char)(0xF0 | (cp >> 18)), (char)(0x80 | ((cp >> 12) & 0x3F)), (char)(0x80 | ((cp >> 6) & 0x3F)),
                       (char)(0x80 | (cp & 0x3F))};
}

std::vector<std::string> s_names;

// Ten player names of five emoji each (flags, hearts, faces, hands with skin tones, a family).
void draw_names(void*)
{
    ImGui::SetNextWindowPos(ImVec2(260, 160));
    ImGui::Begin("##names", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
    char shown[256];
    for (const std::string& n : s_names) {
        emoji_display(n.c_str(), shown, sizeof shown);
        ImGui::TextUnformatted(shown);
    }
    ImGui::End();
}

// One launcher run of 240 frames; the median frame time after the first 10.
double run_launcher(const std::filesystem::path& dir)
{
    setenv("LQT_SMOKE_FRAMES", "240", 1);
    const std::string cfg = (dir / "config.ini").string(), kb = (dir / "keybinds.ini").string();
    VarnokLauncherCDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.title = "Demo";
    d.system_id = "psx";
    d.system_name = "PLAYSTATION";
    d.port_count = 2;
    d.pad_modes_offered = d.pad_mode_selectable = 1;
    d.media_noun = "Disc";
    d.config_ini_path = cfg.c_str();
    d.keybinds_path = kb.c_str();
    VarnokLauncherCSettings s;
    std::memset(&s, 0, sizeof s);
    char out[1024] = {};
    varnok_launcher_run_window("Launcher", &s, &d, nullptr, "", out, sizeof out);
    const double *frame = nullptr, *swap = nullptr, *build = nullptr;
    const int n = launcher_ui_frame_times(&frame, &swap, &build);
    if (n < 100) return -1.0;
    return median(std::vector<double>(frame + 10, frame + n));
}

}  // namespace

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if ((!display || !display[0]) && !(argc > 1 && std::strcmp(argv[1], "--inner") == 0)) {
        const std::string cmd = std::string("xvfb-run -a -s '-screen 0 1280x1024x24' '") + argv[0] + "' --inner";
        return std::system(cmd.c_str()) == 0 ? 0 : 1;
    }
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);

    // The back end opens the font once; then each of 64 different emoji renders for the first time.
    varnok_emoji_set_font_path(PSX_BINARY_DIR "/launcher_assets/assets/fonts/NotoColorEmoji.ttf");
    const auto t0 = std::chrono::steady_clock::now();
    if (!varnok_emoji_backend_available()) {
        std::fprintf(stderr, "no colour emoji back end\n");
        return 1;
    }
    const double open_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::vector<double> us;
    for (unsigned i = 0; i < 64; ++i) {
        const std::string e = utf8(0x1F600 + i);
        varnok_emoji_image img{};
        const auto a = std::chrono::steady_clock::now();
        const int ok = varnok_emoji_render(e.data(), e.size(), 32, &img);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
        varnok_emoji_free(&img);
        if (!ok) {
            std::fprintf(stderr, "U+%X did not render\n", 0x1F600 + i);
            return 1;
        }
    }

    const std::string flags[] = {"\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
                                 "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", "\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7"};
    for (int i = 0; i < 10; ++i) {
        std::string n = "Player " + std::to_string(i + 1) + " " + flags[i % 5] + " \xE2\x9D\xA4\xEF\xB8\x8F ";
        n += utf8(0x1F600 + (unsigned)i) + utf8(0x1F44D) + utf8(0x1F3FB + (unsigned)(i % 5));
        n += (i % 2) ? utf8(0x1F680 + (unsigned)i) : "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
        s_names.push_back(n);
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench_launcher_emoji_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const double base = run_launcher(dir);
    launcher_ui_set_frame_extra(draw_names, nullptr);
    const double with = run_launcher(dir);
    launcher_ui_set_frame_extra(nullptr, nullptr);
    std::filesystem::remove_all(dir);
    if (base < 0 || with < 0) {
        std::fprintf(stderr, "launcher drew too few frames\n");
        return 1;
    }
    int emoji = 0;
    for (const std::string& n : s_names) {
        size_t at = 0, s = 0, len = 0;
        while (varnok_emoji_scan(n.data(), n.size(), at, &s, &len)) ++emoji, at = s + len;
    }
    if (emoji != 50) {
        std::fprintf(stderr, "the names hold %d emoji, not 50\n", emoji);
        return 1;
    }
    // The text side alone: the ten names to display form with the cache warm, per frame.
    char shown[256];
    std::vector<double> conv;
    for (int r = 0; r < 200; ++r) {
        const auto a = std::chrono::steady_clock::now();
        for (const std::string& n : s_names) emoji_display(n.c_str(), shown, sizeof shown);
        conv.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
    }
    std::printf("bench: emoji_backend_open_ms: %.3f ms\n", open_ms);
    std::printf("bench: emoji_render_us: %.1f us\n", median(us));
    std::printf("bench: launcher_emoji_frame_ms: %.3f ms\n", with);
    std::printf("bench: launcher_emoji_frame_base_ms: %.3f ms\n", base);
    std::printf("bench: emoji_display_50_us: %.2f us\n", median(conv));
    return 0;
}
