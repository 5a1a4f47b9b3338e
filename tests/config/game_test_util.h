// Helpers for the game TOML tests: a throw-away project folder with its own root marker.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "config/game_config.h"

namespace game_test {

namespace fs = std::filesystem;

class TempProject {
public:
    TempProject() {
        std::random_device rd;
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path p = fs::temp_directory_path() / ("cfg_game_" + std::to_string(rd()) + std::to_string(rd()));
            std::error_code ec;
            if (fs::create_directory(p, ec)) {
                root_ = fs::canonical(p);
                break;
            }
        }
        if (root_.empty()) throw std::runtime_error("cannot create a temporary folder");
        write(".gitignore", "");
    }
    ~TempProject() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    TempProject(const TempProject&) = delete;
    TempProject& operator=(const TempProject&) = delete;

    const fs::path& root() const { return root_; }

    fs::path write(const std::string& rel, const std::string& text) const {
        fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

private:
    fs::path root_;
};

// A [game] and [recompiler] pair that loads on its own; extra lines go inside each table,
// `rest` after both.
inline std::string game_toml(const std::string& game_extra, const std::string& recompiler_extra = "",
                             const std::string& rest = "") {
    return "[game]\nname = \"Test\"\nexe = \"images/GAME.EXE\"\nload_address = \"80010000\"\n"
           "entry_pc = \"80010000\"\ntext_size = \"1000\"\nstack_base = \"801FFFF0\"\n" +
           game_extra + "\n[recompiler]\nseeds = \"seeds.txt\"\n" + recompiler_extra + "\n" + rest + "\n";
}

inline std::string base_with(const std::string& rest) { return game_toml("", "", rest); }

// Loads text written as config/game.toml of a fresh project.
inline PSXVarnokV4::GameConfig load_text(const std::string& text, fs::path* path_out = nullptr) {
    TempProject project;
    fs::path path = project.write("config/game.toml", text);
    if (path_out) *path_out = path;
    return PSXVarnokV4::load_game_config(path);
}

// The message of the exception the load raises, or "<loaded>".
inline std::string load_error(const std::string& text, std::string* path_text = nullptr) {
    TempProject project;
    fs::path path = project.write("config/game.toml", text);
    if (path_text) *path_text = path.string();
    try {
        PSXVarnokV4::load_game_config(path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<loaded>";
}

// Like load_error, with every occurrence of the file's path written as "@".
inline std::string load_error_at(const std::string& text) {
    std::string path;
    std::string msg = load_error(text, &path);
    for (size_t pos = msg.find(path); !path.empty() && pos != std::string::npos; pos = msg.find(path, pos + 1)) {
        msg.replace(pos, path.size(), "@");
    }
    return msg;
}

}  // namespace game_test
