// libFuzzer target: the cue sheet parser, path resolution and the reader's segment set-up on
// arbitrary sheet text. Track files beside the sheet exist, so references can resolve.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "cdrom/cue_sheet.h"
#include "cdrom/disc_identity.h"
#include "cdrom/disc_path.h"
#include "cdrom/iso_reader.h"

namespace fs = std::filesystem;

namespace {
fs::path work_dir() {
    // Inside the run's working folder, which the script owns and clears.
    fs::path d = fs::current_path() / ("cue_work_" + std::to_string(std::random_device{}()));
    fs::create_directories(d);
    std::ofstream(d / "a.bin", std::ios::binary) << std::string(2352 * 20, '\x01');
    std::ofstream(d / "B.BIN", std::ios::binary) << std::string(2048 * 20, '\x02');
    return d;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = work_dir();
    const fs::path cue = dir / "disc.cue";
    {
        std::ofstream out(cue, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    PSXVarnokV4::CueSheet sheet = PSXVarnokV4::parse_cue_sheet(cue);
    (void)sheet.usable();
    (void)sheet.data_file_index();
    PSXVarnokV4::DiscPathResolution res = PSXVarnokV4::resolve_disc_path(cue);
    (void)res;
    PS1::ISOReader r;
    if (r.Open(cue.string())) {
        uint8_t buf[2352], q[12];
        bool valid = false;
        for (uint32_t lba = 0; lba < 40; ++lba) {
            r.ReadSector(lba, buf);
            r.ReadRawSector(lba, buf);
            r.ReadSubChannelQ(lba, q, &valid);
        }
    }
    PSXVarnokV4::NetplayDiscExpect e;
    e.require_cue = true;
    (void)PSXVarnokV4::identify_disc(cue, "SLES-00001", 0, false, false, &e);
    return 0;
}
