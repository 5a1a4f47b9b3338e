// Test helpers for the launcher model: a descriptor as this host fills it, a heap model, and a
// working folder the test process moves into (sidecars are written to the current folder).
#ifndef PSX_TESTS_LAUNCHER_MODEL_MODEL_FIXTURE_H
#define PSX_TESTS_LAUNCHER_MODEL_MODEL_FIXTURE_H

#include <unistd.h>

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
