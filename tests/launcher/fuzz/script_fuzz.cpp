// libFuzzer target: the launcher's automation script (LQT_SCRIPT) on arbitrary text. The commands
// read must be the text's ";"-separated pieces (at most 64, leading spaces dropped, empty ones left
// out, the text cut at 2047 bytes), and running them without a window must end in the quit result.
// The model's files go to the current folder (the fuzz runner's own).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <SDL2/SDL.h>

#include "launcher/shell/shell.h"

static_assert(std::is_trivially_copyable_v<LauncherModel>);

namespace {

std::vector<std::string> expected_commands(std::string text)
{
    if (text.size() > 2047) text.resize(2047);
    std::vector<std::string> out;
    size_t start = 0;
    while (out.size() < LAUNCHER_SCRIPT_MAX_COMMANDS) {
        const size_t end = text.find(';', start);
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        piece.erase(0, piece.find_first_not_of(' ') == std::string::npos ? piece.size() : piece.find_first_not_of(' '));
        if (!piece.empty()) out.push_back(piece);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

const LauncherModel& pristine()
{
    static std::unique_ptr<LauncherModel> m = [] {
        SDL_Init(SDL_INIT_EVENTS);
        static VarnokLauncherCDescriptor d;
        std::memset(&d, 0, sizeof d);
        d.title = "Demo";
        d.system_name = "PLAYSTATION";
        d.system_id = "psx";
        d.port_count = 2;
        d.media_noun = "Disc";
        static VarnokLauncherCSettings s;
        std::memset(&s, 0, sizeof s);
        auto model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), &s, &d, nullptr);
        return model;
    }();
    return *m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    std::memcpy(m.get(), &pristine(), sizeof *m);
    // The environment holds text up to its first zero byte.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    setenv("LQT_SCRIPT", text.c_str(), 1);
    launcher_debug_init();
    unsetenv("LQT_SCRIPT");
    const std::vector<std::string> want = expected_commands(text);
    if (launcher_debug_command_count() != (int)want.size() || launcher_debug_active() != !want.empty()) __builtin_trap();
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != launcher_debug_command((int)i)) __builtin_trap();
    if (launcher_debug_command((int)want.size()) || launcher_debug_command(-1)) __builtin_trap();
    // Long waits are cut short: each frame is a step, and a script ends after its commands.
    long frames = 0;
    while (m->result == 0 && frames < 4096) {
        launcher_debug_step(nullptr, m.get());
        ++frames;
    }
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (!want.empty() && m->result == 0) {
        bool waits = false;
        for (const std::string& c : want) waits = waits || c.compare(0, 5, "wait:") == 0;
        if (!waits) __builtin_trap();
    }
    if (m->result != 0 && m->result != 2) __builtin_trap();
    if (m->config_player < 0 || m->config_player > 7 || m->view < 0 || m->view > 7) __builtin_trap();
    return 0;
}
