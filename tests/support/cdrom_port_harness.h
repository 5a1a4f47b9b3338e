// Drives the CD-ROM controller as a guest does: byte ports reached after the bus's device sync,
// guest time advanced through the real catch-up, and the interrupt controller's CD-ROM line.
#pragma once

#include <cstdint>
#include <vector>

namespace cdrom_test {

class PortHarness {
public:
    // Boot-time reset of guest time, interrupts, DMA and the controller (disc may be NULL).
    explicit PortHarness(const char* disc);
    ~PortHarness();

    uint8_t rd(int port);
    void wr(int port, uint8_t v);
    void index(uint8_t i) { wr(0, i); }
    void command(uint8_t cmd, std::vector<uint8_t> params = {});
    std::vector<uint8_t> response(); // drains the response FIFO
    uint8_t flag();                   // interrupt flag bits 0-2
    void ack(uint8_t bits = 0x1F);    // acknowledge at the controller and the interrupt controller
    bool line();                      // I_STAT bit 2, after the device sync a guest read causes
    uint64_t now() const;
    void run(uint64_t cycles);        // guest time passes
    void run_to(uint64_t cycle);
    // Runs until the CD-ROM line rises (at most limit cycles); returns the cycle or 0.
    uint64_t run_until_line(uint64_t limit);

    // Frames the controller handed to the SPU since the last reset of the CD audio input.
    static std::vector<uint32_t>& audio();
    static int audio_resets();
};

} // namespace cdrom_test
