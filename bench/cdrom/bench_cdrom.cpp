// CD-ROM controller costs on the emulation thread: host time per XA-ADPCM sector streamed
// (decode, resample, volume, hand-off), per data sector streamed and taken through the data
// port, and per scheduler query.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cdrom/cd_sector.h"
#include "cdrom/cdrom.h"
#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"

namespace fs = std::filesystem;

namespace {

// Divides evenly into halves of 1500: sectors 0 to 1499 hold data, 1500 to 2999 hold audio.
constexpr int kSectors = 3000;

// Packs two decimal digits into nibbles, so 22 becomes 0x22. Valid for 0 to 99 only.
uint8_t bcd(int n) { return static_cast<uint8_t>(((n / 10) << 4) | (n % 10)); }

// Raw Mode 2 disc: the first half data sectors, the second half stereo XA audio of file 1.
fs::path write_disc(const fs::path& dir)
{
    std::ofstream bin(dir / "cd.bin", std::ios::binary);
    // The fixed seed gives every run the same disc contents.
    std::mt19937 rng(99);
    std::vector<uint8_t> user(2048), raw(2352);
    for (int lba = 0; lba < kSectors; ++lba) {
        if (lba < kSectors / 2) {
            for (auto& b : user) b = static_cast<uint8_t>(rng());
            cd_sector::build_mode2_form1(raw.data(), static_cast<uint32_t>(lba), user.data(), 0x08);
        } else {
            std::fill(raw.begin(), raw.end(), 0);
            for (int i = 1; i <= 10; ++i) raw[i] = 0xFF;
            // Disc addresses start two seconds (150 sectors) in, at 75 sectors a second. The first
            // audio sector, 1500, gives 1650, which is 00:22:00.
            const int a = lba + 150;
            raw[12] = bcd(a / 4500);
            raw[13] = bcd((a % 4500) / 75);
            raw[14] = bcd(a % 75);
            raw[15] = 2;
            // The XA subheader is stored twice in a row. Its first two bytes, file 1 and channel
            // 0, must match the filter set in main.
            const uint8_t sub[4] = {1, 0, 0x64, 0x01};
            for (int i = 0; i < 4; ++i) raw[16 + i] = raw[20 + i] = sub[i];
            // 18 sound groups of 128 bytes fill 2304 bytes from offset 24; the tail stays zero.
            for (int g = 0; g < 18; ++g) {
                uint8_t* grp = &raw[24 + g * 128];
                // Keeps the shift within 0 to 12 and the filter within 0 to 3; the sample bytes
                // can be arbitrary.
                for (int i = 0; i < 16; ++i) grp[i] = static_cast<uint8_t>(rng() % 13 | (rng() % 4) << 4);
                for (int i = 16; i < 128; ++i) grp[i] = static_cast<uint8_t>(rng());
            }
        }
        bin.write(reinterpret_cast<const char*>(raw.data()), 2352);
    }
    std::ofstream(dir / "cd.cue") << "FILE \"cd.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    return dir / "cd.cue";
}

void step(uint32_t n)
{
    psx_cycle_count += n;
    cdrom_advance(n);
}

void port(uint32_t reg, uint32_t v) { cdrom_write(0x1F801800u + reg, v); }

// Clears the interrupt flags through index 1, then selects index 0 again, which command() and the
// data request rely on.
void ack()
{
    port(0, 1);
    port(3, 0x1F);
    port(0, 0);
}

void command(uint8_t cmd, std::initializer_list<uint8_t> params)
{
    for (uint8_t p : params) port(2, p);
    port(1, cmd);
    ack();
}

double now_s()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main()
{
    const fs::path dir = fs::temp_directory_path() / ("psx_bench_cdrom_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const std::string cue = write_disc(dir).string();
    psx_cycles_reset_for_boot();
    interrupts_init();
    cdrom_init(cue.c_str());

    // Data: every sector taken through the data port, 2048 reads each.
    command(0x0E, {0x80});
    command(0x02, {0x00, 0x02, 0x00});
    command(0x06, {});
    // Stops ten sectors short of the audio half: 1490 sectors.
    const int data_sectors = kSectors / 2 - 10;
    uint64_t sink = 0;
    double t0 = now_s();
    for (int s = 0; s < data_sectors;) {
        step(0x4000);
        port(0, 1);
        // Interrupt 1 means a data sector is ready; otherwise the loop only restores index 0 and
        // steps on.
        if ((cdrom_read(0x1F801803) & 7) == 1) {
            ack();
            port(3, 0x80);
            for (int i = 0; i < 2048; ++i) sink += cdrom_read(0x1F801802);
            port(3, 0x00);
            ++s;
        }
        port(0, 0);
    }
    const double data_ns = (now_s() - t0) * 1e9 / data_sectors;

    // XA: stream the audio half with playback on.
    command(0x09, {});
    step(4000000);
    ack();
    command(0x0D, {0x01, 0x00});
    // Double speed, XA playback and the file/channel filter together.
    command(0x0E, {0xC8});
    const int a = kSectors / 2 + 150;
    command(0x02, {bcd(a / 4500), bcd((a % 4500) / 75), bcd(a % 75)});
    command(0x06, {});
    const int xa_sectors = kSectors / 2 - 10;
    t0 = now_s();
    // A sector at double speed lasts 33868800 / 150 = 225792 cycles. The first is allowed two such
    // periods, the other 1489 one each.
    const uint64_t cycles = 451584ull + static_cast<uint64_t>(xa_sectors - 1) * 225792ull;
    for (uint64_t done = 0; done < cycles; done += 0x4000) step(0x4000);
    const double xa_ns = (now_s() - t0) * 1e9 / xa_sectors;

    const int queries = 10000000;
    t0 = now_s();
    for (int i = 0; i < queries; ++i) sink += cdrom_cycles_to_irq(0xFFFFFFFFu);
    const double query_ns = (now_s() - t0) * 1e9 / queries;

    fs::remove_all(dir);
    std::printf("bench: cdrom_data_sector_via_port: %.0f ns\n", data_ns);
    std::printf("bench: cdrom_xa_sector_stream: %.0f ns\n", xa_ns);
    std::printf("bench: cdrom_cycles_to_irq: %.2f ns\n", query_ns);
    // Using the sum in the exit code keeps the compiler from dropping the timed reads.
    return sink == 42 ? 1 : 0;
}
