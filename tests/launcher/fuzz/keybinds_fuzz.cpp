// libFuzzer target: keybinds.ini with player sections, as the console's five-player store and the
// two-player store read it. Whatever a file holds, what the store saves must read back to the same
// bindings and save to the same text again.
#include <cstdint>
#include <cstring>
#include <string>

#include "launcher/binds/binds.h"
#include "tests/launcher/fuzz/fuzz_dir.h"

namespace fs = std::filesystem;
using launcher_fuzz::get;
using launcher_fuzz::put;

namespace {

struct PsxTable {
    int32_t code[VUI_PSX_KB_PLAYERS][VUI_PSX_KB_ACTIONS][2];
    bool operator==(const PsxTable& o) const { return std::memcmp(code, o.code, sizeof code) == 0; }
};

PsxTable psx_table(const char* path)
{
    PsxTable t;
    for (int p = 0; p < VUI_PSX_KB_PLAYERS; ++p)
        for (int a = 0; a < VUI_PSX_KB_ACTIONS; ++a)
            for (int s = 0; s < 2; ++s) t.code[p][a][s] = vui_psx_binds_get_slot(path, p, a, s);
    return t;
}

struct PairTable {
    int32_t code[2][16];
    bool operator==(const PairTable& o) const { return std::memcmp(code, o.code, sizeof code) == 0; }
};

PairTable pair_table()
{
    PairTable t;
    std::memcpy(t.code, varnokui_keybinds_get(), sizeof t.code);
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path& dir = launcher_fuzz::work_dir("keybinds");
    const std::string path = (dir / "keybinds.ini").string();

    // The console's store: read, save, read the save, save again.
    put(path, data, size);
    vui_psx_binds_init(path.c_str());
    const PsxTable loaded = psx_table(path.c_str());
    if (!vui_psx_binds_save(path.c_str())) __builtin_trap();
    const std::string saved = get(path);
    vui_psx_binds_init(path.c_str());
    if (!(psx_table(path.c_str()) == loaded)) __builtin_trap();
    if (!vui_psx_binds_save(path.c_str()) || get(path) != saved) __builtin_trap();

    // The two-player store keeps what a file leaves out, so it starts from its defaults.
    for (int p = 1; p <= 2; ++p) varnokui_keybinds_reset_player(p);
    put(path, data, size);
    varnokui_keybinds_init(path.c_str());
    const PairTable pair = pair_table();
    if (!varnokui_keybinds_save()) __builtin_trap();
    const std::string pair_saved = get(path);
    for (int p = 1; p <= 2; ++p) varnokui_keybinds_reset_player(p);
    varnokui_keybinds_init(path.c_str());
    if (!(pair_table() == pair)) __builtin_trap();
    if (!varnokui_keybinds_save() || get(path) != pair_saved) __builtin_trap();
    return 0;
}
