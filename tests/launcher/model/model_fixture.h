// Test helpers for the launcher model: a descriptor as this host fills it, a heap model, and a
// working folder the test process moves into (sidecars are written to the current folder).
#ifndef PSX_TESTS_LAUNCHER_MODEL_MODEL_FIXTURE_H
#define PSX_TESTS_LAUNCHER_MODEL_MODEL_FIXTURE_H

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "support/test_files.h"

namespace launcher_test {

inline VarnokLauncherCDescriptor psx_descriptor()
{
    VarnokLauncherCDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.title = "Demo";
    d.region = "(USA)";
    d.system_name = "PLAYSTATION";
    d.system_id = "psx";
    d.port_count = 2;
    d.pad_modes_offered = 1;
    d.pad_mode_selectable = 1;
    d.window_size_offered = d.renderer_offered = d.supersampling_offered = d.antialiasing_offered = 1;
    d.texture_filter_offered = d.screen_kind_offered = d.audio_offered = d.deadzone_offered = 1;
    d.perspective_offered = d.rewind_offered = d.vsync_offered = d.fmv_filter_offered = 1;
    d.assist_supported = 1;
    d.assist_count = 4;
    d.media_noun = "Disc";
    return d;
}

// A cartridge system's profile whose dashboard lists every panel (the PlayStation one lists three),
// for drawing the panels this host never offers.
inline const LauncherSystemProfile* all_panels_profile()
{
    static const char* const kDash[] = {"game", "controller", "identity", "save", "tpak", nullptr};
    static const char* const kSettings[] = {"video", "audio", "input", "system", "solar", "hotkeys", nullptr};
    static const char* const kController[] = {"controller_config", nullptr};
    static const LauncherSystemProfile p = [] {
        LauncherSystemProfile q = *launcher_profile_by_id("snes");
        q.panels_dashboard = kDash;
        q.panels_settings = kSettings;
        q.panels_controller = kController;
        return q;
    }();
    return &p;
}

// The accessory check of a test host: cartridges named "red" are recognised (kind 1, "POCKET RED"),
// "odd" ones report a kind beyond the pictures (5), others are not recognised; a save names the trainer ASH, with the id 25519 unless the save's name has "noid".
inline int test_accessory_verify(const char* rom, const char* save, void* out)
{
    VarnokLauncherCAccessoryInfo info;
    std::memset(&info, 0, sizeof info);
    if (std::strstr(rom, "red")) {
        info.kind = 1;
        std::snprintf(info.title, sizeof info.title, "%s", "POCKET RED");
    } else if (std::strstr(rom, "odd")) {
        info.kind = 5;  // a kind with no picture: not recognised
        std::snprintf(info.title, sizeof info.title, "%s", "ODD KIND");
    }
    if (save) {
        info.trainer_known = 1;
        std::snprintf(info.trainer_name, sizeof info.trainer_name, "%s", "ASH");
        std::snprintf(info.trainer_id, sizeof info.trainer_id, "%s", std::strstr(save, "noid") ? "" : "25519");
    }
    std::memcpy(out, &info, sizeof info);
    return 1;
}

inline std::unique_ptr<LauncherModel> new_model() { return std::make_unique<LauncherModel>(); }

inline VarnokLauncherCSettings blank_settings()
{
    VarnokLauncherCSettings s;
    std::memset(&s, 0, sizeof s);
    return s;
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// A fresh folder that is the current folder while the object lives.
class WorkDir {
public:
    explicit WorkDir(const char* name) : dir_(test_files::fresh_temp_dir("launcher_model_", name))
    {
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~WorkDir()
    {
        lm_persist_setup_sidecars(nullptr);  // also clears the ones beside the test program
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path operator/(const std::string& s) const { return dir_ / s; }

private:
    std::filesystem::path dir_, old_;
};

}  // namespace launcher_test

#endif
