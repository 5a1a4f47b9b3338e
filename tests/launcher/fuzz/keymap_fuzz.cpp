// libFuzzer target: config.ini's [KeyMap] as the launcher writes one hotkey into whatever the file
// holds and reads the labels back: the hotkey written reads back as written, every other hotkey
// keeps its label, and the lines outside [KeyMap] stay.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/binds/binds.h"
#include "launcher/model/launcher_model.h"
#include "tests/launcher/fuzz/fuzz_dir.h"

namespace fs = std::filesystem;
using launcher_fuzz::get;
using launcher_fuzz::put;

namespace {

// The lines of the text outside every [KeyMap] section, as the writer leaves them.
std::string outside_keymap(const std::string& text)
{
    std::string out;
    bool inside = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && line.back() == '\r') line.pop_back();  // the writer drops one per save
        size_t b = line.find_first_not_of(" \t");
        if (b != std::string::npos && line[b] == '[') {
            const size_t close = line.find(']', b + 1);
            std::string name = line.substr(b + 1, close == std::string::npos ? std::string::npos : close - b - 1);
            name.resize(strnlen(name.c_str(), name.size()));  // section names are compared as C text
            for (char& c : name) c = (char)std::tolower((unsigned char)c);
            inside = name == "keymap";
        }
        if (!inside && b != std::string::npos) out += line + "\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6) return 0;
    const fs::path& dir = launcher_fuzz::work_dir("keymap");
    static const std::string path = (dir / "config.ini").string();
    static std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    g_launcher_config_path = path.c_str();

    const int hotkey = data[0] % LAUNCHER_HOTKEY_COUNT;
    const uint32_t keycode = data[1] | (uint32_t)(data[2] & 0x7F) << 8 | (data[2] & 0x80 ? 0x40000000u : 0u);
    const uint16_t modifiers = (uint16_t)(data[3] | data[4] << 8);
    const std::string before(reinterpret_cast<const char*>(data + 5), size - 5);
    put(path, data + 5, size - 5);
    launcher_binds_read_hotkey_labels(model.get());
    char labels[LAUNCHER_HOTKEY_COUNT][32];
    std::memcpy(labels, model->hotkey_labels, sizeof labels);

    char value[64];
    launcher_hotkey_value(keycode, modifiers, value, sizeof value);
    if (!value[0]) return 0;
    launcher_binds_set_hotkey(model.get(), hotkey, keycode, modifiers);
    launcher_binds_read_hotkey_labels(model.get());
    std::string expect(value);
    if (expect.size() > 31) expect.resize(31);
    for (int h = 0; h < LAUNCHER_HOTKEY_COUNT; ++h) {
        if (h == hotkey) {
            if (expect != model->hotkey_labels[h]) __builtin_trap();
        } else if (std::strcmp(labels[h], model->hotkey_labels[h]) != 0) {
            __builtin_trap();
        }
    }
    if (outside_keymap(get(path)) != outside_keymap(before)) __builtin_trap();
    return 0;
}
