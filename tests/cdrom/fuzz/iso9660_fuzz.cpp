// libFuzzer target: the ISO9660 walk on arbitrary cooked images — the volume descriptor, the
// root and one level of directories, file lookup and reads.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cdrom/iso_reader.h"

// The input is written to a file, because ISOReader opens paths, and names found in the root
// listing then drive the directory and file reads. Each run rewrites the same path and removes it
// at the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "iso_work_" + std::to_string(std::random_device{}()) + ".iso";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    PS1::ISOReader r;
    if (r.Open(path)) {
        static std::vector<uint8_t> buf(64 * 1024);
        const std::vector<PS1::ISOFileEntry> root = r.ListFiles("");
        int dirs = 0, files = 0;
        for (const PS1::ISOFileEntry& e : root) {
            // The counters bound the work on hostile listings: at most four directories are
            // entered, and the four file reads are shared between the root and those directories.
            if (e.is_dir && dirs++ < 4) {
                for (const PS1::ISOFileEntry& sub : r.ListFiles(e.name))
                    if (!sub.is_dir && files++ < 4)
                        (void)r.ReadFile(e.name + "/" + sub.name, buf.data(), uint32_t(buf.size()));
            } else if (!e.is_dir && files++ < 4) {
                (void)r.ReadFile(e.name, buf.data(), uint32_t(buf.size()));
                (void)r.GetFileSize(e.name);
            }
        }
        PS1::ISOFileEntry e;
        (void)r.FindFile("SYSTEM.CNF", e);
    }
    std::remove(path.c_str());
    return 0;
}
