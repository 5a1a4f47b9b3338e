// Stand-ins for the desktop's dialog programs (zenity, kdialog) in a folder that becomes the whole PATH,
// so that no real dialog program can start. Each stand-in logs its name and its arguments, one a line
// ("--" ends a call), then does what it was set to do: answer the path in the answer file (cancel when
// there is none), cancel, fail with status 255, be killed, or not start at all (a missing interpreter).
#ifndef PSX_TESTS_LAUNCHER_STAND_IN_DIALOGS_H
#define PSX_TESTS_LAUNCHER_STAND_IN_DIALOGS_H

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace launcher_test {

class StandInDialogs {
public:
    enum Does { kAnswers, kCancels, kFails, kIsKilled, kCannotStart };

    explicit StandInDialogs(const char* name = "dialogs")
        : dir_(test_files::fresh_temp_dir("launcher_stand_in_", name)), log_(dir_ / "log.txt"), answer_(dir_ / "answer.txt")
    {
        for (const char* v : {"PATH", "DISPLAY", "WAYLAND_DISPLAY", "PSX_TEST_NO_DIALOGS"}) {
            const char* old = std::getenv(v);
            saved_.push_back({v, old ? std::string(old) : std::string(), old != nullptr});
        }
        setenv("PATH", dir_.c_str(), 1);
        setenv("DISPLAY", ":99", 1);  // the stand-ins need no display, but the pickers look for one
        unsetenv("PSX_TEST_NO_DIALOGS");
    }
    ~StandInDialogs()
    {
        for (const Saved& s : saved_)
            if (s.set) setenv(s.name, s.value.c_str(), 1);
            else unsetenv(s.name);
        std::filesystem::remove_all(dir_);
    }
    StandInDialogs(const StandInDialogs&) = delete;
    StandInDialogs& operator=(const StandInDialogs&) = delete;

    // Puts the program there, doing what.
    void install(const char* program, Does what)
    {
        std::string body = what == kCannotStart ? "#!/nonexistent/interpreter\n" : "#!/bin/sh\n";
        body += "printf '%s\\n' \"${0##*/}\" >> '" + log_.string() + "'\n";
        body += "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log_.string() + "'; done\n";
        body += "printf -- '--\\n' >> '" + log_.string() + "'\n";
        if (what == kCancels) body += "exit 1\n";
        if (what == kFails) body += "exit 255\n";
        if (what == kIsKilled) body += "kill -9 $$\n";
        body += "case \"$1\" in --warning|--info|--sorry|--msgbox) exit 0;; esac\n"
                "if [ -f '" + answer_.string() + "' ]; then read -r line < '" + answer_.string() +
                "'; printf '%s\\n' \"$line\"; exit 0; fi\n"
                "exit 1\n";
        const std::filesystem::path p = dir_ / program;
        write(p, body);
        chmod(p.c_str(), 0755);
    }
    void remove(const char* program) { std::filesystem::remove(dir_ / program); }
    void answer_with(const std::string& path) { write(answer_, path + "\n"); }
    void no_answer() { std::filesystem::remove(answer_); }
    // Everything logged since the last take.
    std::string take_log()
    {
        const std::string t = test_files::read_whole_file(log_);
        std::filesystem::remove(log_);
        return t;
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    static void write(const std::filesystem::path& p, const std::string& text)
    {
        if (FILE* f = std::fopen(p.c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    std::filesystem::path dir_, log_, answer_;
    std::vector<Saved> saved_;
};

}  // namespace launcher_test

#endif
