// SIO0 figures: host time of one frame's pad reading (both ports polled byte by byte through
// the registers, each byte's exchange and ACK stepped as the device catch-up steps them), and
// the time from a memory-card write command's last data byte until the sector is on disk.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"

namespace {

constexpr uint32_t kData = 0x1F801040u, kStat = 0x1F801044u, kCtrl = 0x1F80104Au;

// One byte as a driver sends it: write, wait for the reply, read it, acknowledge the ACK.
inline uint8_t exchange(uint8_t b) {
    sio_write(kData, b);
    sio_advance(sio_cycles_to_irq(0xFFFFFFFFu));
    (void)sio_read(kStat);
    const uint8_t r = static_cast<uint8_t>(sio_read(kData));
    const uint32_t ack = sio_cycles_to_irq(0xFFFFFFFFu);
    if (ack != 0xFFFFFFFFu) {
        sio_advance(ack);
        i_stat &= ~(1u << PSX_IRQ_SIO);
        sio_write(kCtrl, static_cast<uint16_t>(sio_peek_ctrl() | 0x10));
    }
    return r;
}

uint32_t poll_frame() {
    static const uint8_t poll[9] = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
    uint32_t sum = 0;
    for (int port = 0; port < 2; ++port) {
        sio_write(kCtrl, static_cast<uint16_t>(0x1003 | (port ? 0x2000 : 0)));
        for (uint8_t b : poll) sum += exchange(b);
        sio_write(kCtrl, 0);
    }
    return sum;
}

double pad_poll_us() {
    sio_init();
    sio_set_pad_connected(0, 1);
    sio_set_pad_connected(1, 1);
    sio_set_pad_analog(1, 1, 0x80, 0x80, 0x80, 0x80);
    uint32_t sink = 0;
    for (int i = 0; i < 1000; ++i) sink += poll_frame();
    constexpr int kFrames = 200000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) sink += poll_frame();
    const auto t1 = std::chrono::steady_clock::now();
    if (sink == 0) std::printf("no reply\n");
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / kFrames;
}

double write_back_ms() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_sio_cards";
    std::filesystem::remove_all(dir);
    memcard_init_slots(dir.string().c_str(), nullptr);
    sio_init();
    constexpr int kWrites = 40;
    double total = 0;
    for (int n = 0; n < kWrites; ++n) {
        uint8_t data[128];
        for (int i = 0; i < 128; ++i) data[i] = static_cast<uint8_t>(n + i);
        const uint8_t msb = 0, lsb = static_cast<uint8_t>(64 + n);
        sio_write(kCtrl, 0x1003);
        const uint8_t head[6] = {0x81, 0x57, 0x00, 0x00, msb, lsb};
        for (uint8_t b : head) exchange(b);
        uint8_t sum = msb ^ lsb;
        for (uint8_t b : data) {
            exchange(b);
            sum ^= b;
        }
        const auto t0 = std::chrono::steady_clock::now();
        exchange(sum);  // the checksum byte: the card writes the sector back here
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i) exchange(0);
        sio_write(kCtrl, 0);
        total += std::chrono::duration<double, std::milli>(t1 - t0).count();
    }
    std::filesystem::remove_all(dir);
    return total / kWrites;
}

}  // namespace

int main() {
    std::printf("bench: sio_pad_poll_frame: %.3f us\n", pad_poll_us());
    std::printf("bench: memcard_write_back: %.3f ms\n", write_back_ms());
    return 0;
}
