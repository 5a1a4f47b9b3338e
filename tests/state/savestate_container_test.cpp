// The container's load of sections that claim more than the section can hold: refused before
// any buffer is sized from the claim, and a refused load gives back what it grew.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "devices/mdec/mdec.h"
#include "state/state.h"
#include "state/state_internal.h"

namespace {

constexpr uint32_t kBios = 0x1234u, kEntry = 0x80010000u;

void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A container of one compressed section: its id, the raw length it claims and the bytes its
// stream really holds.
std::vector<uint8_t> one_section(uint32_t id, uint32_t claimed, const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> b;
    for (uint32_t v : {BOOT_STATE_MAGIC, BOOT_STATE_VERSION, kBios, kEntry, BOOT_STATE_CODEGEN_TAG, BOOT_STATE_ABI_TAG,
                       BOOT_STATE_CODEGEN_VERSION, 1u, 0u})
        put32(b, v);
    uLongf n = compressBound(raw.size());
    std::vector<uint8_t> z(n);
    EXPECT_EQ(compress(z.data(), &n, raw.data(), raw.size()), Z_OK);
    put32(b, id);
    put32(b, 1);
    const uint64_t stored = 4 + n;
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(stored >> (8 * i)));
    put32(b, claimed);
    b.insert(b.end(), z.begin(), z.begin() + static_cast<long>(n));
    return b;
}

TEST(SavestateContainer, SectionsClaimingMoreThanTheyCanHoldGrowNothing) {
    CPUState cpu{};
    const std::vector<uint8_t> small(64, 0);
    struct Case {
        const char* what;
        uint32_t id, claimed;
        const char* reason;
    } cases[] = {
        {"SPU record of 64 MiB", 9, 64u << 20, "section=9(spu) length=67108864"},
        {"RAM of 64 MiB", 2, 64u << 20, "section=2(ram) length=67108864"},
        {"dirty bitmap of 65 bytes", 14, 68, "section=14(dirty) length=68"},
        {"MDEC record past its largest", 15, mdec_snapshot_max_bytes() + 1, "section=15(mdec) length="},
        // Within the section's limit the buffer grows, but the refused load gives it back.
        {"MDEC record whose stream is shorter", 15, mdec_snapshot_max_bytes(), "section=15(mdec) inflate_failed"},
        {"RAM whose stream is shorter", 2, 2u << 20, "section=2(ram) inflate_failed"},
    };
    for (const Case& c : cases) {
        const size_t held = boot_state_inflate_bytes_held();
        const std::vector<uint8_t> state = one_section(c.id, c.claimed, small);
        EXPECT_EQ(boot_state_load_buffer(state.data(), state.size(), kBios, kEntry, &cpu), 0) << c.what;
        EXPECT_NE(std::string(boot_state_last_error()).find(c.reason), std::string::npos)
            << c.what << ": " << boot_state_last_error();
        EXPECT_EQ(boot_state_inflate_bytes_held(), held) << c.what;
    }
}

}  // namespace
