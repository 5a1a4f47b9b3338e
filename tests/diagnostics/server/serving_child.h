// A test program that serves the debug server from a child of itself: the child is this program
// again, running one case (its gtest filter) with KEY=DIR in its environment in place of any KEY
// it had; it writes the port it bound to DIR/port, which the parent waits for.
#ifndef PSX_TESTS_DIAGNOSTICS_SERVER_SERVING_CHILD_H
#define PSX_TESTS_DIAGNOSTICS_SERVER_SERVING_CHILD_H

#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace dbg_test {

// The child's pid (0 when it could not start) and the port it wrote (empty when none came
// within 60 s).
inline pid_t spawn_serving_child(const std::string& filter_case, const std::string& key,
                                 const std::filesystem::path& dir, std::string& port)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string assign = key + "=";
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, assign.c_str(), assign.size()) != 0) env_s.push_back(*e);
    env_s.push_back(assign + dir.string());
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=" + filter_case;
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return 0;
    port.clear();
    for (int k = 0; k < 1200 && port.empty(); ++k) {
        std::ifstream f(dir / "port");
        if (f) std::getline(f, port);
        if (port.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pid;
}

}  // namespace dbg_test

#endif
