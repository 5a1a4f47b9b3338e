// libFuzzer target: the manifest reader on arbitrary text (with payload files beside it), the
// constraint and condition checks on what it accepts, and the selection-file reader on the same text.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "mods/mod_packages.h"

namespace fs = std::filesystem;
using namespace PSXVarnokV4;

namespace {
// The random suffix gives parallel fuzz processes in one current directory separate folders, so
// none overwrites another's manifest between write and read.
fs::path work_dir()
{
    fs::path d = fs::current_path() / ("manifest_work_" + std::to_string(std::random_device{}()));
    fs::create_directories(d);
    // Payloads a manifest can name: hello.bin is five bytes long, and d.vcdiff holds three letters
    // with no patch data behind them.
    std::ofstream(d / "hello.bin", std::ios::binary) << "hello";
    std::ofstream(d / "d.vcdiff", std::ios::binary) << "VCD";
    return d;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made on the first input and reused by the whole process; each run truncates and rewrites the
    // two TOML files.
    static const fs::path dir = work_dir();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::ofstream(dir / "manifest.toml", std::ios::binary | std::ios::trunc) << text;
    ModPackage p;
    std::string error;
    if (ModPackageManager::read_manifest(dir / "manifest.toml", p, &error)) {
        ModSelection s;
        s.enabled = true;
        for (const ModFeature& f : p.features) s.features[f.id] = {true, true, {}, {}};
        std::string feature, reason;
        (void)package_constraints_satisfied(p, s, &feature, &reason);
        for (const ModPatch& patch : p.patches) (void)conditions_match(p, s, patch.feature, patch.conditions);
        for (const ModFeature& f : p.features) {
            std::set<std::string> applying;
            // Each feature starts from the same selection with an empty applying set, so
            // requirements switched on for one do not carry over to the next.
            ModSelection copy = s;
            (void)apply_feature_requirements(p, copy, f.id, applying, &error);
        }
        cascade_unsatisfied_feature_requirements(p, s);
        (void)ModPackageManager::strip_developer_features(p);
    }
    // Runs even when the manifest was refused, so the selection reader sees every input.
    std::ofstream(dir / "state.toml", std::ios::binary | std::ios::trunc) << text;
    ModPackageManager m(dir);
    (void)m.load_state(&error);
    return 0;
}
