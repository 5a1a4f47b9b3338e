// Mod packages: the scan of a mods root holding 200 packages (manifests with features, options,
// constraints, patches and an overlay payload each), and archive entry decoding (inflate plus the
// CRC-32 check) against zlib's inflate on the same DEFLATE streams.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cdrom/checksum.h"
#include "mods/mod_packages_internal.h"

namespace fs = std::filesystem;
using namespace PSXVarnokV4;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void write_package(const fs::path& tree, int n)
{
    // Spreads the versions over seven values: package 10 becomes 1.3.0. Directory and manifest are
    // built from the same two strings and so agree.
    const std::string id = "pkg-" + std::to_string(n), version = "1." + std::to_string(n % 7) + ".0";
    const fs::path dir = tree / id / version;
    fs::create_directories(dir);
    std::string payload(65536, '\0');
    // Seeding with the package number makes payloads differ between packages yet stay the same
    // from run to run.
    std::mt19937 rng(n);
    for (char& c : payload) c = static_cast<char>(rng() % 17);
    std::ofstream(dir / "payload.bin", std::ios::binary) << payload;
    std::string m = "format_version = 6\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Package " + std::to_string(n) +
                    "\"\nauthor = \"someone\"\ndescription = \"a package of the benchmark\"\n"
                    "[[target]]\ngame_id = \"game\"\ndisc_sha256 = \"" + std::string(64, 'a') + "\"\n";
    for (const char* f : {"look", "speed", "extra"})
        m += std::string("[[feature]]\nid = \"") + f + "\"\nname = \"" + f + "\"\ndefault_enabled = true\n";
    // The defaults are 0, 10, ... 50, all within the range and on the step of 2. The constraints
    // and conditions below rely on these values.
    for (int o = 0; o < 6; ++o)
        m += "[[option]]\nfeature = \"speed\"\nid = \"o" + std::to_string(o) + "\"\nlabel = \"Option " + std::to_string(o) +
             "\"\ntype = \"integer\"\nmin = 0\nmax = 200\nstep = 2\ndefault = " + std::to_string(o * 10) + "\n";
    m += "[[option]]\nfeature = \"look\"\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\ndefault = \"true\"\n";
    // The defaults of o0, o1 and o2 are 0, 10 and 20, so the ordering already holds.
    m += "[[constraint]]\nfeature = \"speed\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"o0\", \"o1\", \"o2\"]\n";
    // Met by default as well: the look feature is enabled and its option starts as true.
    m += "[[constraint]]\nfeature = \"extra\"\nkind = \"requires_feature\"\nrequires_feature = \"look\"\nrequires_option = \"on\"\nrequires_value = \"true\"\n";
    // Four patches 16 bytes apart, fed by o0 to o3; p = 3 lands at 0x80010030. Their condition
    // holds by default, since o5 is 50 and the bound is 10.
    for (int p = 0; p < 4; ++p)
        m += "[[patch]]\nfeature = \"speed\"\ntarget = \"main_exe\"\naddress = " + std::to_string(0x80010000 + p * 16) +
             "\nexpected = \"00000000\"\nreplace_from = { option = \"o" + std::to_string(p) + "\", encoding = \"u16le\" }\nwhen_integer = { option = \"o5\", op = \"ge\", value = 10 }\n";
    m += "[[patch]]\nfeature = \"look\"\ntarget = \"disc_user\"\noffset = 40960\nexpected = \"0011\"\nreplace = \"2233\"\nwhen = { on = \"true\" }\n";
    // The digest comes from the string in memory; it matches the file because the payload was
    // written in binary mode, without newline translation.
    m += "[[overlay]]\nfeature = \"look\"\ntarget = \"disc_user\"\noffset = 2048000\nfile = \"payload.bin\"\nsha256 = \"" +
         sha256_lower_hex(payload.data(), payload.size()) + "\"\n";
    std::ofstream(dir / "manifest.toml") << m;
}

void bench_scan()
{
    const fs::path root = fs::temp_directory_path() / ("psx_bench_mods_" + std::to_string(std::random_device{}()));
    // Half of the packages go to each of the two trees, so a scan has to walk both to reach 200.
    for (int n = 0; n < 200; ++n) write_package(root / (n < 100 ? "bundled" : "installed"), n);
    // One manager serves all nine scans. The exact count of 200 after each one also shows that a
    // scan replaces the earlier list and does not add to it.
    ModPackageManager m(root);
    std::string error;
    std::vector<double> times;
    for (int run = 0; run < 9; ++run) {
        const auto t = Clock::now();
        // The checks run inside the timed span but are only a few comparisons. A failure ends the
        // loop, and if no scan had succeeded the function prints no figure.
        if (!m.scan(&error) || m.packages.size() != 200 || !m.warnings.empty()) {
            std::fprintf(stderr, "scan failed: %s %s\n", error.c_str(), m.warnings.empty() ? "" : m.warnings[0].c_str());
            break;
        }
        times.push_back(ms_since(t));
    }
    // Stands before the early return so that the tree is removed in either case.
    fs::remove_all(root);
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    std::printf("bench: mod_scan_ms: %.2f ms\n", times[times.size() / 2]);
}

// Builds the entries once, compresses them with zlib, then runs both decoders over the same
// streams and prints their throughput. The fixed seed keeps the data equal between runs.
void bench_inflate()
{
    // Entries as a package holds them: text, tables, incompressible payloads.
    std::mt19937 rng(5);
    std::vector<std::vector<uint8_t>> plain(12), packed(12);
    size_t total = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        std::vector<uint8_t>& d = plain[i];
        d.resize(2u << 20);
        for (size_t k = 0; k < d.size(); ++k) {
            switch (i % 3) {
            // The phrase is 28 characters long. Adding k / 97 shifts it by one place every 97
            // bytes, so the text is not one exact repeat: k = 97 picks character 14 where a plain
            // repeat would pick 13.
            case 0: d[k] = static_cast<uint8_t>("lorem ipsum dolor sit amet, "[(k + k / 97) % 28]); break;
            // A slow ramp with about one byte in eight disturbed by noise. For i = 1 the ramp is k
            // * 4 >> 4, so a value lasts four bytes before it steps.
            case 1: d[k] = static_cast<uint8_t>((k * (i + 3)) >> 4 ^ (rng() % 8 == 0 ? rng() : 0)); break;
            // Each 4096-byte block holds 3000 random bytes followed by 1096 zeros, which mixes
            // stretches that do not compress with long runs.
            default: d[k] = static_cast<uint8_t>(k % 4096 < 3000 ? rng() : 0); break;
            }
        }
        // The stream is written by a single deflate call, so the buffer must hold the worst case
        // up front; it is cut to the real size afterwards.
        uLongf size = compressBound(d.size());
        packed[i].resize(size + 64);
        z_stream z{};
        // Negative window bits select raw DEFLATE, without zlib's header and checksum, as zip
        // entries store it. The inflate side has to use the same -15.
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        z.next_in = d.data();
        z.avail_in = static_cast<uInt>(d.size());
        z.next_out = packed[i].data();
        z.avail_out = static_cast<uInt>(packed[i].size());
        deflate(&z, Z_FINISH);
        packed[i].resize(z.total_out);
        deflateEnd(&z);
        total += d.size();
    }
    std::vector<uint32_t> crcs;
    // Checksums of the plain data, computed outside the timing. Both decoders are verified with
    // the same CRC function, so its cost weighs equally on the two figures.
    for (const auto& d : plain) crcs.push_back(crc32_compute(d.data(), d.size()));
    // Shared by both decoders and exactly as large as one entry; a bigger entry size above needs a
    // bigger buffer here.
    std::vector<uint8_t> out(2u << 20);
    // Runs a decoder over all twelve entries five times and turns the fastest pass into megabytes
    // per second. A failed entry gives 0.0, written as a double so that both returns deduce the
    // same type.
    auto best = [&](auto decode) {
        double fastest = 1e30;
        for (int run = 0; run < 5; ++run) {
            const auto t = Clock::now();
            for (size_t i = 0; i < packed.size(); ++i)
                if (!decode(packed[i], plain[i].size(), crcs[i])) {
                    std::fprintf(stderr, "inflate failed on entry %zu\n", i);
                    return 0.0;
                }
            fastest = std::min(fastest, ms_since(t));
        }
        // Counts decompressed bytes, in units of a million: 25,165,824 bytes in 100 ms is about
        // 251.7 MB/s.
        return (static_cast<double>(total) / 1e6) / (fastest / 1e3);
    };
    // The expected size also serves as the output limit. The length is compared before the CRC, so
    // a short result is rejected without checksumming it.
    const double ours = best([&](const std::vector<uint8_t>& in, size_t want, uint32_t crc) {
        size_t produced = 0;
        return deflate_decode(in.data(), in.size(), out.data(), want, &produced) && produced == want &&
               crc32_compute(out.data(), produced) == crc;
    });
    const double theirs = best([&](const std::vector<uint8_t>& in, size_t want, uint32_t crc) {
        z_stream z{};
        inflateInit2(&z, -15);
        // zlib declares next_in without const by default, but inflate does not write to its input,
        // so the cast does not alter the packed data.
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(want);
        // The output room is exactly the expected size, and Z_STREAM_END is returned only once the
        // end of the stream has been reached, so a cut or longer stream fails.
        const int rc = inflate(&z, Z_FINISH);
        // The count is saved before the checks, so inflateEnd frees the state whether or not the
        // entry passes.
        const size_t produced = z.total_out;
        inflateEnd(&z);
        return rc == Z_STREAM_END && produced == want && crc32_compute(out.data(), produced) == crc;
    });
    std::printf("bench: zip_inflate_mb_s: %.1f MB/s\n", ours);
    std::printf("bench: zip_inflate_zlib_mb_s: %.1f MB/s\n", theirs);
}

}  // namespace

int main()
{
    bench_scan();
    bench_inflate();
    return 0;
}
