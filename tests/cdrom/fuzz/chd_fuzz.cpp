// libFuzzer target: CHD header, metadata chain, hunk map and hunk decoding on arbitrary bytes,
// then the disc image reader's track walk on anything that opens.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cdrom/chd/chd.h"
#include "cdrom/iso_reader.h"

// The input is opened as a CHD in memory, where up to 64 hunks and four metadata entries are read,
// and is then written to a file for ISOReader. Bytes that the in-memory open rejects never reach
// the reader. Results of the reads are ignored, since the target looks for crashes and not for
// right answers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    chd_file* chd = nullptr;
    if (chd_open_memory(data, size, &chd) != CHDERR_NONE) return 0;
    const chd_header* h = chd_get_header(chd);
    std::vector<uint8_t> hunk(h->hunkbytes);
    uint32_t n = h->totalhunks < 64 ? h->totalhunks : 64;
    for (uint32_t i = 0; i < n; ++i) chd_read(chd, i, hunk.data());
    char meta[256];
    uint32_t len = 0;
    for (uint32_t i = 0; i < 4; ++i) chd_get_metadata(chd, CHD_METADATA_ANY_TAG, i, meta, sizeof meta, &len, nullptr, nullptr);
    chd_close(chd);

    // The name is made once per process with a random part, so parallel runs in one folder are
    // unlikely to overwrite each other's file.
    static const std::string path = "chd_work_" + std::to_string(std::random_device{}()) + ".chd";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    PS1::ISOReader r;
    if (r.Open(path)) {
        uint8_t raw[2352], q[12];
        bool valid = false;
        uint32_t count = r.GetSectorCount() < 64 ? r.GetSectorCount() : 64;
        for (uint32_t lba = 0; lba < count; ++lba) {
            r.ReadRawSector(lba, raw);
            r.ReadSector(lba, raw);
            r.ReadSubChannelQ(lba, q, &valid);
        }
        r.ListFiles("");
    }
    std::remove(path.c_str());
    return 0;
}
