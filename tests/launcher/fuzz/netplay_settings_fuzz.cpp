// libFuzzer target: the netplay settings file ("saves/netplay/network settings") on arbitrary
// bytes. What is read is written back and must read back the same; the text kept is clean UTF-8
// that fits its field.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/netplay/netplay.h"
#include "tests/launcher/fuzz/fuzz_dir.h"

namespace {

bool settled(const LauncherModel& a, const LauncherModel& b)
{
    return std::strcmp(a.lobby_server, b.lobby_server) == 0 && std::strcmp(a.np.preferred_host, b.np.preferred_host) == 0 &&
           std::strcmp(a.lobby_host_port, b.lobby_host_port) == 0;
}

template <size_t N>
void check_text(const char (&field)[N])
{
    const size_t n = strnlen(field, N);
    if (n == N) __builtin_trap();
    char clean[N];
    if (np_clean_utf8(field, clean, N) != n || std::memcmp(clean, field, n) != 0) __builtin_trap();
    if (std::memchr(field, '\n', n) || std::memchr(field, '\r', n)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The file's place is fixed below the current folder (the fuzz runner's own).
    static const bool made = std::filesystem::create_directories("saves/netplay");
    (void)made;
    static std::unique_ptr<LauncherModel> first = std::make_unique<LauncherModel>();
    static std::unique_ptr<LauncherModel> second = std::make_unique<LauncherModel>();
    std::memset(first.get(), 0, sizeof *first);
    std::memset(second.get(), 0, sizeof *second);
    launcher_fuzz::put("saves/netplay/network settings", data, size);
    if (!np_load_network_settings(first.get())) __builtin_trap();
    check_text(first->lobby_server);
    check_text(first->np.preferred_host);
    check_text(first->lobby_status);
    check_text(first->lobby_host_port);
    np_save_network_settings(first.get());
    if (!np_load_network_settings(second.get()) || !settled(*first, *second)) __builtin_trap();
    return 0;
}
