// Sequential raw sector reads per host second: a raw .bin and CHDs of each codec chdman writes.
// The disc is made here: Mode 2 Form 1 data sectors and a CD-DA track, converted by chdman.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cdrom/cd_sector.h"
#include "cdrom/iso_reader.h"

namespace fs = std::filesystem;

namespace {

// A multiple of 75, so the audio track starts on a whole second.
constexpr uint32_t kDataSectors = 6000;
constexpr uint32_t kAudioSectors = 2000;

// Both streams are flushed when they go out of scope on return, so the files are complete before
// the reader or chdman opens them.
void write_disc(const fs::path& dir) {
    std::ofstream bin(dir / "bench.bin", std::ios::binary);
    std::mt19937 rng(1234);
    std::vector<uint8_t> user(2048), raw(2352);
    for (uint32_t lba = 0; lba < kDataSectors; ++lba) {
        // Game-like data: runs of zeros, repetitive tables and incompressible stretches.
        uint32_t kind = lba % 7;
        for (uint32_t i = 0; i < 2048; ++i) {
            // In every seven sectors two are zeros, three are tables and two are random. Sector 16
            // is kind 2, so byte 5 is (5 * 3) ^ 2 = 13.
            if (kind < 2)
                user[i] = 0;
            else if (kind < 5)
                user[i] = static_cast<uint8_t>((i * (kind + 1)) ^ (lba >> 3));
            else
                user[i] = static_cast<uint8_t>(rng());
        }
        cd_sector::build_mode2_form1(raw.data(), lba, user.data(), 0x08);
        bin.write(reinterpret_cast<const char*>(raw.data()), 2352);
    }
    for (uint32_t s = 0; s < kAudioSectors; ++s) {
        // 588 stereo samples of 4 bytes fill the 2352-byte sector exactly.
        for (uint32_t i = 0; i < 588; ++i) {
            uint32_t t = s * 588 + i;
            // A triangle wave with a period of 200 samples plus a little noise. It runs from
            // -15000 to 15063, so it fits 16 bits; the unsigned arithmetic wraps below zero and
            // the cast restores the sign.
            int16_t l = static_cast<int16_t>(((t % 200) < 100 ? (t % 100) : 100 - (t % 100)) * 300 - 15000 + (rng() & 63));
            // Half the level and inverted: the channels are related but not identical.
            int16_t r = static_cast<int16_t>(-l / 2);
            uint8_t* p = &raw[i * 4];
            p[0] = static_cast<uint8_t>(l);
            p[1] = static_cast<uint8_t>(static_cast<uint16_t>(l) >> 8);
            p[2] = static_cast<uint8_t>(r);
            p[3] = static_cast<uint8_t>(static_cast<uint16_t>(r) >> 8);
        }
        bin.write(reinterpret_cast<const char*>(raw.data()), 2352);
    }
    std::ofstream cue(dir / "bench.cue");
    char idx[32];
    // Cue times count from the start of the file, so no 150-sector offset is added: 6000 gives
    // 01:20:00.
    std::snprintf(idx, sizeof idx, "%02u:%02u:%02u", kDataSectors / 4500, (kDataSectors / 75) % 60, kDataSectors % 75);
    cue << "FILE \"bench.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
        << "  TRACK 02 AUDIO\n    INDEX 01 " << idx << "\n";
}

// Opening the image is not timed. A failed open or read returns -1, which main prints as the
// figure.
double sectors_per_second(const fs::path& image) {
    PS1::ISOReader r;
    if (!r.Open(image.string())) return -1;
    uint32_t n = r.GetSectorCount();
    std::vector<uint8_t> raw(2352);
    uint64_t done = 0;
    auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    // Reads whole passes, at least one, so each track weighs the same however fast the image is.
    // The clock is read only between passes.
    do {
        for (uint32_t lba = 0; lba < n; ++lba) {
            if (!r.ReadRawSector(lba, raw.data())) return -1;
        }
        done += n;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < 0.5);
    return static_cast<double>(done) / elapsed;
}

}  // namespace

// An optional argument names a folder that keeps the images (for profiling).
int main(int argc, char** argv) {
    const bool keep = argc > 1;
    // The random suffix keeps concurrent runs out of each other's folder.
    fs::path dir = keep ? fs::path(argv[1]) : fs::temp_directory_path() / ("psx_bench_disc_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    write_disc(dir);
    double bin = sectors_per_second(dir / "bench.cue");
    std::printf("bench: disc_read_bin: %.0f sectors/s\n", bin);
    // "default" is chdman's own choice per hunk among cdlz, cdzl and cdfl, what most CHDs hold.
    for (const char* codec : {"cdzl", "cdlz", "cdfl", "default"}) {
        fs::path chd = dir / (std::string("bench_") + codec + ".chd");
        // -f overwrites images left in a kept folder, and the quotes let paths contain spaces.
        // "default" passes no -c.
        std::string cmd = "chdman createcd -f -i '" + (dir / "bench.cue").string() + "' -o '" + chd.string() + "'" +
                          (std::strcmp(codec, "default") == 0 ? std::string() : std::string(" -c ") + codec) + " >/dev/null 2>&1";
        // A missing chdman also lands here; the codec is skipped and the exit code stays 0.
        if (std::system(cmd.c_str()) != 0) {
            std::printf("bench: disc_read_chd_%s: skipped (chdman failed)\n", codec);
            continue;
        }
        std::printf("bench: disc_read_chd_%s: %.0f sectors/s\n", codec, sectors_per_second(chd));
    }
    std::error_code ec;
    // With an error code passed, a failed cleanup does not throw after the figures are printed.
    if (!keep) fs::remove_all(dir, ec);
    return 0;
}
