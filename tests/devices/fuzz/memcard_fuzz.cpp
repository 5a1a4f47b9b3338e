// libFuzzer target: the memory-card image reader and the card protocol. The input is a card
// file (of any length: only an image of exactly 128 KiB is a card) and the bytes a game sends
// through the serial port. A file the reader refuses is never written; a card that is taken
// reads, writes and flushes, and its file is then the card's image whole.
//   input: mode (1 byte: bit 0 makes the file exactly a card's length), protocol length
//   (2 bytes), protocol bytes (pairs: control, byte; control bit 0 deselects and selects again
//   before the byte, bit 1 flushes after it), then the file's bytes.
//   PSX_FUZZ_WRITE_SEEDS=DIR ./memcard_fuzz   writes seeds and exits.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/sched/interrupts.h"
#include "core/timing/cycles.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "tests/support/sio_exchange.h"

namespace {

namespace fs = std::filesystem;

std::string g_dir, g_card;

void remove_dir() {
    std::error_code ec;
    if (!g_dir.empty()) fs::remove_all(g_dir, ec);
}

void make_dir() {
    if (!g_dir.empty()) return;
    std::string base = (fs::temp_directory_path() / "psx_memcard_fuzz_XXXXXX").string();
    std::vector<char> t(base.begin(), base.end());
    t.push_back(0);
    if (!mkdtemp(t.data())) std::abort();
    g_dir = t.data();
    g_card = g_dir + "/card1.mcd";
    std::atexit(remove_dir);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

void write_file(const std::string& path, const uint8_t* p, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (n && std::fwrite(p, 1, n, f) != n)) std::abort();
    std::fclose(f);
}

void put_seed(const char* dir, const char* name, uint8_t mode, const std::vector<uint8_t>& protocol,
              const std::vector<uint8_t>& file) {
    std::vector<uint8_t> s{mode, static_cast<uint8_t>(protocol.size()), static_cast<uint8_t>(protocol.size() >> 8)};
    s.insert(s.end(), protocol.begin(), protocol.end());
    s.insert(s.end(), file.begin(), file.end());
    write_file(std::string(dir) + "/" + name, s.data(), s.size());
}

void write_seeds(const char* dir) {
    std::vector<uint8_t> card(MEMCARD_BYTES);
    memcard_format(card.data());
    auto pairs = [](const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> p;
        for (size_t i = 0; i < bytes.size(); ++i) {
            p.push_back(i == 0 ? 1 : 0);
            p.push_back(bytes[i]);
        }
        if (!p.empty()) p[p.size() - 2] |= 2;
        return p;
    };
    std::vector<uint8_t> read = {0x81, 0x52, 0x00, 0x00, 0x00, 0x01};
    read.resize(140, 0x00);
    std::vector<uint8_t> write = {0x81, 0x57, 0x00, 0x00, 0x00, 0x05};
    uint8_t x = 0x05;
    for (int i = 0; i < 128; ++i) {
        write.push_back(static_cast<uint8_t>(i * 7));
        x ^= static_cast<uint8_t>(i * 7);
    }
    write.push_back(x);
    write.insert(write.end(), {0x00, 0x00, 0x00});
    const std::vector<uint8_t> id = {0x81, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    put_seed(dir, "read", 1, pairs(read), card);
    put_seed(dir, "write", 1, pairs(write), card);
    put_seed(dir, "id", 1, pairs(id), card);
    put_seed(dir, "short", 0, pairs(write), std::vector<uint8_t>(card.begin(), card.begin() + 65536));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("PSX_FUZZ_WRITE_SEEDS")) {
        write_seeds(dir);
        std::exit(0);
    }
    make_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t mode = data[0];
    size_t plen = size_t(data[1]) | size_t(data[2]) << 8;
    if (plen > size - 3) plen = size - 3;
    const uint8_t* protocol = data + 3;
    const uint8_t* file = protocol + plen;
    size_t flen = size - 3 - plen;
    std::vector<uint8_t> image(file, file + flen);
    if (mode & 1) image.resize(MEMCARD_BYTES, 0x00);
    write_file(g_card, image.data(), image.size());

    MemcardSummary summary;
    if (memcard_summary_path(g_card.c_str(), &summary) != 0) std::abort();
    if (summary.valid && image.size() != MEMCARD_BYTES) std::abort();

    psx_cycles_reset_for_boot();
    interrupts_init();
    sio_init();
    const MemcardSlotPaths paths = {g_card.c_str(), 1, nullptr, 0};
    memcard_init_slots(g_dir.c_str(), &paths);
    const bool present = memcard_is_present(0) != 0;
    if (present != (image.size() == MEMCARD_BYTES)) std::abort();

    sio_test::select(0);
    for (size_t i = 0; i + 1 < plen; i += 2) {
        if (protocol[i] & 1) {
            sio_test::deselect();
            sio_test::select(0);
        }
        (void)sio_test::exchange(protocol[i + 1]);
        if (protocol[i] & 2) memcard_flush_all();
    }
    sio_test::deselect();
    memcard_flush_all();

    const std::vector<uint8_t> after = read_file(g_card);
    if (!present) {
        if (after != image) std::abort();  // a file that is no card is never written
        return 0;
    }
    std::vector<uint8_t> now(MEMCARD_BYTES);
    if (memcard_export_raw(0, now.data()) != 0 || after != now) std::abort();
    return 0;
}
