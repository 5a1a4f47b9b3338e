// libFuzzer target: the TOML readers on arbitrary file text — the game TOML (with the
// code-generation hash of what it reads), the BIOS profile, the game options list and
// settings.toml. A settings file that reads is saved, read again and saved again: both saves
// must be the same bytes.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "config/bios_profile.h"
#include "config/codegen_hash.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/settings_writer.h"
#include "config/user_settings.h"

namespace fs = std::filesystem;

namespace {

fs::path work_dir() {
    // In memory where there is such a folder (the settings writer syncs every file it
    // writes), else inside the run's working folder; the marker makes it the project root of
    // the files below it. The script clears the run folder; the memory one goes at exit.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::current_path();
    static fs::path d = base / ("psx_toml_fuzz_" + std::to_string(std::random_device{}()));
    std::atexit([] {
        std::error_code e;
        fs::remove_all(d, e);
    });
    fs::create_directories(d);
    std::ofstream(d / ".gitignore") << "";
    return d;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = work_dir();
    const fs::path file = dir / "input.toml";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const PSXVarnokV4::GameConfig g = PSXVarnokV4::load_game_config(file);
        (void)PSXVarnokV4::overlay_codegen_config_hash(g);
    } catch (const std::exception&) {
    }
    try {
        (void)PSXVarnokV4::load_bios_config(file);
    } catch (const std::exception&) {
    }
    try {
        (void)PSXVarnokV4::load_game_options(file);
    } catch (const std::exception&) {
    }
    const PSXVarnokV4::UserSettings first = PSXVarnokV4::load_user_settings(file);
    if (first.syntax_error) return 0;
    const fs::path a = dir / "a.toml", b = dir / "b.toml";
    if (!PSXVarnokV4::save_user_settings(a, first)) std::abort();
    const PSXVarnokV4::UserSettings again = PSXVarnokV4::load_user_settings(a);
    if (again.syntax_error) std::abort();  // our own output must read
    if (!PSXVarnokV4::save_user_settings(b, again)) std::abort();
    if (slurp(a) != slurp(b)) std::abort();
    return 0;
}
