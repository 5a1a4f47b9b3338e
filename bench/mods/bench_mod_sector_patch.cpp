// Disc sector patching on the drive's road: a raw Mode 2 Form 1 sector read through the disc
// reader's C face with a committed plan of 8 writes (4 raw, 4 user data) and one overlay in that
// sector, beside the same read with no plan committed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/cd_sector.h"
#include "cdrom/checksum.h"
#include "cdrom/iso_api.h"
#include "mods/runtime/mod_runtime_api.h"

namespace fs = std::filesystem;
using namespace PSXVarnokV4;
using Clock = std::chrono::steady_clock;

namespace {

// The image has to reach past kLba, the one sector that is patched and read; the others are filled
// with the same formula.
constexpr int kSectors = 200;
constexpr int kLba = 100;

// Gives two lower-case digits per byte; b has room for exactly those and the terminator.
std::string hex(const uint8_t* p, size_t n)
{
    std::string out;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        out += b;
    }
    return out;
}

std::string sha_hex(const std::string& s)
{
    uint8_t d[32];
    psx_sha256_compute(s.data(), s.size(), d);
    return hex(d, 32);
}

// ns per read of the sector, median of 9 rounds.
double time_reads(void* reader)
{
    std::vector<uint8_t> buf(2352);
    std::vector<double> rounds;
    constexpr int kReads = 20000;
    for (int r = 0; r < 9; ++r) {
        const auto t = Clock::now();
        // Reads the same sector into the same buffer, so the figure is for a repeated read and not
        // for a seek across the image.
        for (int i = 0; i < kReads; ++i) iso_read_raw_sector(reader, kLba, buf.data(), 2352);
        rounds.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t).count() / kReads);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

// ns per call of the patch hook alone on a fresh copy of the stock sector, median of 9 rounds.
double time_hook(const uint8_t* stock)
{
    uint8_t buf[2352];
    std::vector<double> rounds;
    constexpr int kCalls = 200000;
    for (int r = 0; r < 9; ++r) {
        const auto t = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            // The plan's patches name the stock bytes as expected and a patched buffer no longer
            // holds them, so the sector is restored before each call. The copy therefore counts in
            // the time.
            std::memcpy(buf, stock, sizeof buf);
            mod_runtime_patch_disc_sector(kLba, 1, buf, sizeof buf);
            // Tells the compiler that the buffer's contents are used here, so it cannot drop the
            // copy or the patching as dead work.
            asm volatile("" : : "r"(buf) : "memory");
        }
        rounds.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t).count() / kCalls);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

}  // namespace

int main()
{
    const fs::path dir = fs::temp_directory_path() / ("bench_mod_sector_" + std::to_string(getpid()));
    // Clears whatever an earlier process with the same id may have left, so that stale packages
    // cannot join the scan.
    fs::remove_all(dir);
    fs::create_directories(dir / "mods");
    std::vector<uint8_t> disc(static_cast<size_t>(kSectors) * 2352), user(2048);
    for (int lba = 0; lba < kSectors; ++lba) {
        // Makes the content depend on both sector and position. Byte 64 of sector 100 is 3548 cut
        // to 220 (0xDC), which differs from the patch value 0xA5, so a patched byte can be told
        // from a stock one.
        for (size_t i = 0; i < user.size(); ++i) user[i] = static_cast<uint8_t>(lba * 31 + i * 7);
        cd_sector::build_mode2_form1(&disc[static_cast<size_t>(lba) * 2352], static_cast<uint32_t>(lba), user.data(), 0x08);
    }
    const fs::path bin = dir / "disc.bin";
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(disc.data()), static_cast<std::streamsize>(disc.size()));
    std::ofstream(dir / "disc.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    std::string disc_sha, error;
    // Hashes the finished image file, since the manifest below names this digest as its target
    // disc.
    sha256_file(bin, disc_sha, &error);

    // Points into the disc vector, which must not be resized while the stock bytes are still
    // needed by the patches and by time_hook.
    const uint8_t* sector = &disc[static_cast<size_t>(kLba) * 2352];
    std::string m = "format_version = 6\nid = \"bench\"\nversion = \"1.0.0\"\nname = \"bench\"\n[[target]]\ngame_id = \"game\"\n"
                    "disc_sha256 = \"" + disc_sha + "\"\n[[feature]]\nid = \"f\"\nname = \"f\"\ndefault_enabled = true\n";
    // Appends one 4-byte patch to the manifest. The offset and the stock pointer have to name the
    // same bytes, because the expected value is read from the pointer.
    auto patch = [&](const char* target, uint64_t offset, const uint8_t* stock) {
        m += std::string("[[patch]]\nfeature = \"f\"\ntarget = \"") + target + "\"\noffset = " + std::to_string(offset) +
             "\nexpected = \"" + hex(stock, 4) + "\"\nreplace = \"a5a5a5a5\"\n";
    };
    // Raw offsets count 2352 bytes per sector, so the first is 235200 + 2100 = 237300. Byte 2100
    // lies behind the user data, which ends at 2072.
    for (int i = 0; i < 4; ++i) patch("disc_raw", kLba * 2352ull + 2100 + i * 16, sector + 2100 + i * 16);
    // User offsets count 2048 bytes per sector, so the first is 204800 + 64 = 204864. In the raw
    // sector the same byte sits at 24 + 64 = 88, after the sync, header and subheader.
    for (int i = 0; i < 4; ++i) patch("disc_user", kLba * 2048ull + 64 + i * 16, sector + 24 + 64 + i * 16);
    const std::string payload(512, 'O');
    // The overlay covers user bytes 1024 to 1535, clear of the patches, which end at 116. Its
    // digest is taken from the same string that is written to o.bin.
    m += "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(kLba * 2048 + 1024) +
         "\nfile = \"o.bin\"\nsha256 = \"" + sha_hex(payload) + "\"\n";
    // The last two directory names repeat the id and version given in the manifest.
    const fs::path pkg = dir / "mods/installed/bench/1.0.0";
    fs::create_directories(pkg);
    std::ofstream(pkg / "manifest.toml") << m;
    std::ofstream(pkg / "o.bin", std::ios::binary) << payload;

    void* reader = iso_open((dir / "disc.cue").string().c_str());
    int status = 0;
    // The conditions run in order and stop at the first failure, so a commit is tried only after
    // the reader is open and the runtime is initialised.
    if (!reader || !mod_runtime_initialize(dir / "mods", "game", 0x80010000u, "", error) ||
        !mod_runtime_commit((dir / "disc.cue").string(), &error)) {
        std::fprintf(stderr, "bench_mod_sector_patch: set-up failed: %s\n", error.c_str());
        status = 1;
    } else {
        mod_runtime_enable_disc_patches();
        std::vector<uint8_t> check(2352);
        iso_read_raw_sector(reader, kLba, check.data(), 2352);
        // Probes one byte of each kind, a user patch, a raw patch and the overlay, so the timings
        // below are not taken on an unpatched sector.
        if (check[24 + 64] != 0xA5 || check[2100] != 0xA5 || check[24 + 1024] != 'O') {
            std::fprintf(stderr, "bench_mod_sector_patch: the plan did not patch the sector\n");
            status = 1;
        }
        // The two patched timings come first because the plan is then cleared and not committed
        // again; moving them below the clear would measure the plain case twice.
        const double hook = time_hook(sector);
        const double patched = time_reads(reader);
        mod_runtime_clear_for_netplay(&error);
        const double hook_plain = time_hook(sector);
        const double plain = time_reads(reader);
        // The hook's own cost per raw sector (the copy of the stock sector it patches included).
        std::printf("bench: mod_sector_patch_ns: %.0f ns\n", hook);
        std::printf("bench: mod_sector_patch_no_plan_ns: %.0f ns\n", hook_plain);
        // The whole read through the disc reader, with and without the plan.
        std::printf("bench: mod_sector_read_patched_ns: %.0f ns\n", patched);
        std::printf("bench: mod_sector_read_no_plan_ns: %.0f ns\n", plain);
    }
    // Reached after a failed set-up too, hence the null test. The reader is closed before its
    // image is deleted.
    if (reader) iso_close(reader);
    fs::remove_all(dir);
    return status;
}
