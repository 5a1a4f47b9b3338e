// libFuzzer target: every device snapshot reader on arbitrary records. The first byte picks the
// device, the next bytes are its record (the boot-state size; a device whose record grows with
// its pending data takes two more bytes first, the length beyond that size) and the rest drive
// a few port accesses after an accepted restore, so that a record the reader takes is shown to
// be one the device can go on from. A refused record must change nothing. A device joins with
// one line in kDevices.
//   PSX_FUZZ_WRITE_SEEDS=DIR ./snapshot_fuzz   writes one seed per device (its state after
//   some activity) and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gpu.h"

namespace {

// Reads a little-endian word of the access bytes, zero past their end.
struct Tail {
    const uint8_t* p;
    size_t n;
    uint32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4 && n; ++i, ++p, --n) v |= uint32_t(*p) << (8 * i);
        return v;
    }
    bool more() const { return n != 0; }
};

void reset_machine() {
    psx_cycles_reset_for_boot();
    interrupts_init();
    dma_init();
    gpu_init();
    mdec_init();
    cdrom_init(nullptr);
    spu_init();
    sio_init();
}

// GP0 words with the command byte cleared: parameters for a restored packet, pixels for a
// restored transfer, vertices for a restored polyline, no-ops once idle.
void use_gpu(Tail& t) {
    for (int i = 0; i < 64 && t.more(); ++i) {
        const uint32_t w = t.word();
        if (w & 0x80000000u) gpu_write_gp0(w & 0x00FFFFFFu);
        else if (w & 0x40000000u) gpu_write_gp0(0x50005000u);  // polyline end
        else if (w & 0x20000000u) gpu_write_gp1(0x10000000u | (w & 7u));
        else (void)gpu_read_gpuread();
        (void)gpu_read_gpustat();
    }
}

void use_dma(Tail& t) {
    for (int i = 0; i < 16 && t.more(); ++i) {
        const uint32_t w = t.word();
        (void)dma_read(0x1F801080u + (w & 0x7Cu));
        dma_advance(w >> 20);
        (void)dma_get_dicr();
    }
}

void use_mdec(Tail& t) {
    for (int i = 0; i < 32 && t.more(); ++i) {
        const uint32_t w = t.word();
        (void)mdec_read(0x1F801824);
        if (mdec_dma_read_ready()) (void)mdec_dma_read_word();
        if (w & 1u) (void)mdec_read(0x1F801820);
    }
}

void use_cdrom(Tail& t) {
    for (int i = 0; i < 32 && t.more(); ++i) {
        const uint32_t w = t.word();
        cdrom_write(0x1F801800u, w & 3u);
        (void)cdrom_read(0x1F801800u + ((w >> 2) & 3u));
        cdrom_advance(w >> 16);
        if (cdrom_dma_ready()) (void)cdrom_dma_read();
    }
}

// SPU register writes (voices, key on/off, control, reverb) between short renders: a restored
// voice, envelope, noise generator, reverb or capture position goes on from where it was.
void use_spu(Tail& t) {
    SpuFrame frames[64];
    for (int i = 0; i < 24 && t.more(); ++i) {
        const uint32_t w = t.word();
        if (w & 1u) spu_write(0x1F801C00u + (w & 0x1FEu), static_cast<uint16_t>(w >> 16));
        else (void)spu_read(0x1F801C00u + (w & 0x1FEu));
        spu_render(frames, static_cast<int>((w >> 10) & 63u));
    }
}

// Bytes through the serial port with selects, deselects and time between them: a restored
// exchange with a pad or a card goes on, byte by byte.
void use_sio(Tail& t) {
    for (int i = 0; i < 32 && t.more(); ++i) {
        const uint32_t w = t.word();
        switch (w & 3u) {
        case 0: sio_write(0x1F801040u, (w >> 8) & 0xFFu); break;
        case 1: sio_write(0x1F80104Au, (w >> 8) & 0xFFFFu); break;
        case 2: (void)sio_read(0x1F801040u + ((w >> 2) & 0xEu)); break;
        default: break;
        }
        sio_advance(w >> 20);
    }
}

struct Device {
    const char* name;
    uint32_t (*bytes)();
    void (*write)(uint8_t*);
    int (*read)(const uint8_t*, uint32_t);
    void (*use)(Tail&);
    bool grows;  // the record is longer while data is pending
};

const Device kDevices[] = {
    {"gpu", gpu_snapshot_bytes, gpu_snapshot_write, gpu_snapshot_read, use_gpu, false},
    {"dma", dma_snapshot_bytes, dma_snapshot_write, dma_snapshot_read, use_dma, false},
    {"mdec", mdec_snapshot_bytes, mdec_snapshot_write, mdec_snapshot_read, use_mdec, true},
    {"cdrom", cdrom_snapshot_bytes, cdrom_snapshot_write, cdrom_snapshot_read, use_cdrom, false},
    {"spu", spu_snapshot_bytes, spu_snapshot_write, spu_snapshot_read, use_spu, false},
    {"sio", sio_snapshot_bytes, sio_snapshot_write, sio_snapshot_read, use_sio, false},
};
constexpr size_t kCount = sizeof kDevices / sizeof kDevices[0];

// The boot-time state of one device, put back through its own reader: the full reset (the MDEC
// runs its self-test) happens once.
void reset_device(const Device& d) {
    static std::vector<uint8_t> fresh[kCount];
    if (fresh[0].empty()) {
        reset_machine();
        for (size_t i = 0; i < kCount; ++i) {
            fresh[i].resize(kDevices[i].bytes());
            kDevices[i].write(fresh[i].data());
        }
    }
    psx_cycles_reset_for_boot();
    interrupts_init();
    const std::vector<uint8_t>& f = fresh[&d - kDevices];
    if (!d.read(f.data(), uint32_t(f.size()))) std::abort();  // the boot state must read back
}

void write_seeds(const char* dir) {
    // Activity that leaves each device somewhere other than its reset state.
    const uint8_t activity[] = {0x00, 0x00, 0x00, 0xE3, 0x05, 0x00, 0x00, 0xA0, 0x10, 0x00, 0x20, 0x00,
                                0x02, 0x00, 0x01, 0x00, 0x44, 0x33, 0x22, 0x11, 0x01, 0x00, 0x10, 0x00};
    // Words of the SPU's and the serial port's accesses: the SPU on with a voice keyed on, a
    // card selected and its first bytes sent.
    const uint32_t spu_words[] = {0xC00001ABu | (40u << 10), 0x3FFF0001u, 0x3FFF0003u, 0x10000005u,
                                  0x8F0F0011u, 0x00010189u | (63u << 10), 0x00000000u | (50u << 10)};
    const uint32_t sio_words[] = {0x00100301u, 0x44008100u, 0x04000002u, 0x44005200u, 0x44000000u};
    uint8_t spu_activity[sizeof spu_words], sio_activity[sizeof sio_words];
    for (size_t i = 0; i < sizeof spu_activity; ++i) spu_activity[i] = uint8_t(spu_words[i / 4] >> (8 * (i % 4)));
    for (size_t i = 0; i < sizeof sio_activity; ++i) sio_activity[i] = uint8_t(sio_words[i / 4] >> (8 * (i % 4)));
    for (size_t d = 0; d < kCount; ++d) {
        const Device& dev = kDevices[d];
        reset_device(dev);
        const uint32_t base = dev.bytes();
        const bool spu = dev.use == use_spu, sio = dev.use == use_sio;
        const uint8_t* act = spu ? spu_activity : (sio ? sio_activity : activity);
        const size_t act_n = spu ? sizeof spu_activity : (sio ? sizeof sio_activity : sizeof activity);
        Tail t{act, act_n};
        dev.use(t);
        const uint32_t len = dev.bytes();
        std::vector<uint8_t> seed{static_cast<uint8_t>(d)};
        if (dev.grows) {
            seed.push_back(static_cast<uint8_t>(len - base));
            seed.push_back(static_cast<uint8_t>((len - base) >> 8));
        }
        // The state after the activity, then the activity again for the accesses.
        const size_t at = seed.size();
        seed.resize(at + len);
        dev.write(seed.data() + at);
        seed.insert(seed.end(), act, act + act_n);
        const std::string path = std::string(dir) + "/" + kDevices[d].name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(seed.data(), 1, seed.size(), f) != seed.size()) std::abort();
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("PSX_FUZZ_WRITE_SEEDS")) {
        write_seeds(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Device& dev = kDevices[data[0] % kCount];
    reset_device(dev);
    size_t at = 1;
    uint32_t len = dev.bytes();
    if (dev.grows) {
        const uint32_t extra = size >= 3 ? uint32_t(data[1] | data[2] << 8) : 0;
        len += extra;
        at = 3;
    }
    std::vector<uint8_t> record(len, 0);
    const size_t have = size > at ? (size - at < len ? size - at : len) : 0;
    if (have) std::memcpy(record.data(), data + at, have);
    std::vector<uint8_t> before(dev.bytes());
    dev.write(before.data());
    if (!dev.read(record.data(), len)) {
        // A refused record changes nothing.
        std::vector<uint8_t> after(dev.bytes());
        dev.write(after.data());
        if (after != before) std::abort();
        return 0;
    }
    Tail t{data + at + have, size > at + have ? size - at - have : 0};
    dev.use(t);
    return 0;
}
