// Scripted stand-ins for the devices the cycle catch-up steps. Each fake device has an event
// countdown (0xFFFFFFFF = none) and logs every advance with the guest counter at that moment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/timing/cycles.h"
#include "core/timing/cycles_test_hooks.h"

namespace core_time_test {

struct AdvanceRecord {
    std::string device;
    uint32_t n;
    uint64_t counter; // psx_cycle_count when the device was advanced
};

struct FakeDevice {
    uint32_t event_in = 0xFFFFFFFFu; // cycles to the next event, counts down on advance
    uint32_t line = 0;               // interrupt line the masked queries look at
    uint32_t reload = 0xFFFFFFFFu;   // next countdown after the event passed (none by default)
    uint32_t charge_on_advance = 0;  // cycles this device charges from inside its advance
    uint32_t events = 0;

    uint32_t query(uint32_t mask) const {
        if (!((mask >> line) & 1u)) return 0xFFFFFFFFu;
        return event_in;
    }
    void advance(uint32_t n) {
        if (event_in == 0xFFFFFFFFu) return;
        if (n >= event_in) {
            events++;
            event_in = reload;
        } else {
            event_in -= n;
        }
    }
};

struct FakeDevices {
    FakeDevice vblank{0xFFFFFFFFu, 0}, timers{0xFFFFFFFFu, 4}, cdrom{0xFFFFFFFFu, 2},
        dma{0xFFFFFFFFu, 3}, sio{0xFFFFFFFFu, 7}, spu{0xFFFFFFFFu, 9};
    std::vector<AdvanceRecord> log;
    uint32_t vblank_services = 0;
};

inline FakeDevices* g_fake = nullptr;

inline void log_advance(const char* name, FakeDevice& d, uint32_t n) {
    g_fake->log.push_back({name, n, psx_cycle_count});
    d.advance(n);
    if (d.charge_on_advance) psx_advance_cycles(d.charge_on_advance);
}

inline const PsxCatchupDevices kFakeTable = {
    [] { return g_fake->vblank.event_in; },
    [](uint32_t n) { log_advance("vblank", g_fake->vblank, n); },
    [] { g_fake->vblank_services++; },
    [](uint32_t m) { return g_fake->timers.query(m); },
    [](uint32_t n) { log_advance("timers", g_fake->timers, n); },
    [](uint32_t m) { return g_fake->cdrom.query(m); },
    [](uint32_t n) { log_advance("cdrom", g_fake->cdrom, n); },
    [] { return g_fake->dma.event_in; },
    [](uint32_t m) { return g_fake->dma.query(m); },
    [](uint32_t m) { return g_fake->dma.query(m); },
    [](uint32_t n) { log_advance("dma", g_fake->dma, n); },
    [](uint32_t m) { return g_fake->sio.query(m); },
    [](uint32_t n) { log_advance("sio", g_fake->sio, n); },
    [] { return g_fake->spu.event_in; },
    [] { g_fake->log.push_back({"spu", 0, psx_cycle_count}); },
};

// Installs fresh fake devices and resets guest time; uninstalls on destruction.
struct FakeDeviceScope {
    FakeDevices devices;
    FakeDeviceScope() {
        g_fake = &devices;
        psx_cycles_set_test_devices(&kFakeTable);
        psx_cycles_reset_for_boot();
        psx_cyc_set_conservative(0);
    }
    ~FakeDeviceScope() {
        psx_cycles_reset_for_boot();
        psx_cycles_set_test_devices(nullptr);
        g_fake = nullptr;
    }
    // Sizes of the steps of one device, in order.
    std::vector<uint32_t> steps_of(const std::string& name) const {
        std::vector<uint32_t> out;
        for (const auto& r : devices.log)
            if (r.device == name) out.push_back(r.n);
        return out;
    }
};

} // namespace core_time_test
