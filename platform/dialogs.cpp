// Dialogs through zenity or kdialog, each started with an argument vector and waited for.
#include "platform/dialogs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

bool on_path(const char* program)
{
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string all(path);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string dir = all.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Runs argv; when out is given, the child's first output line lands there. -1 when it could
// not start, else the exit status.
int run(const std::vector<std::string>& args, std::string* out)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipefd[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out) {
        if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
        posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    }
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (out) close(pipefd[1]);
    if (rc != 0) {
        if (out) close(pipefd[0]);
        return -1;
    }
    if (out) {
        char buf[4096];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
        close(pipefd[0]);
        const size_t nl = out->find('\n');
        if (nl != std::string::npos) out->resize(nl);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

extern "C" int psx_platform_message_box(int kind, const char* caption, const char* text)
{
    const std::string c = caption ? caption : "", t = text ? text : "";
    if (on_path("zenity"))
        return run({"zenity", kind ? "--warning" : "--info", "--no-markup", "--title", c, "--text", t}, nullptr) >= 0;
    if (on_path("kdialog")) return run({"kdialog", "--title", c, kind ? "--sorry" : "--msgbox", t}, nullptr) >= 0;
    return 0;
}

extern "C" int psx_platform_open_file(const char* title, const char* filter_name, const char* patterns, char* out,
                                      size_t out_size)
{
    if (!out || out_size == 0) return 0;
    std::string chosen;
    int rc = -1;
    const std::string t = title ? title : "", name = filter_name ? filter_name : "", pats = patterns ? patterns : "*";
    if (on_path("zenity"))
        rc = run({"zenity", "--file-selection", "--title", t, "--file-filter", name + " | " + pats,
                  "--file-filter", "All Files | *"},
                 &chosen);
    else if (on_path("kdialog"))
        rc = run({"kdialog", "--title", t, "--getopenfilename", ".", pats + "|" + name}, &chosen);
    if (rc != 0 || chosen.empty() || chosen.size() >= out_size) return 0;
    std::memcpy(out, chosen.c_str(), chosen.size() + 1);
    return 1;
}
