// libFuzzer target: the translator run as its command line runs it, on arbitrary PS-X EXEs, in
// reachable or whole-image discovery (bit 0 of header byte 4 picks). Its main is built here
// under another name; it must end with status 0 (its summary) or 1 (its error line), never
// with anything else or a signal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int psx_recomp_main(int argc, char** argv);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string stem = "recomp_work_" + std::to_string(std::random_device{}());
    static const std::string exe = stem + ".exe", out = stem + ".c";
    FILE* f = std::fopen(exe.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const bool whole = size > 4 && (data[4] & 1);
    std::string args[] = {"psx_recomp", "game", "--exe", exe, "--out", out, "--discovery",
                          whole ? "whole-image" : "reachable"};
    char* argv[8];
    for (int i = 0; i < 8; ++i) argv[i] = args[i].data();
    const int status = psx_recomp_main(8, argv);
    if (status != 0 && status != 1) std::abort();
    std::remove(out.c_str());
    return 0;
}
