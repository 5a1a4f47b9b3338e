// libFuzzer target: the PS-X EXE reader on arbitrary files — header rules, image length, the
// BSS rule, the analysis guard and the configured code extent — and the loader that copies an
// accepted image into guest RAM.
#include <cstdint>
#include <span>
#include <string>

#include "core/exec/interp_harness.h"
#include "core/exec/psx_exe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto exe = PSXVarnok::PS1ExeParser::parse_buffer(std::span<const uint8_t>(data, size), error);
    if (!exe) return 0;
    (void)exe->validate(error);
    (void)PSXVarnok::decode_analysis_guard_bytes(exe->header, exe->header.image_size());
    // A code extent taken from the file itself: inside, at and past the image.
    const uint32_t extent = size >= 4 ? (uint32_t(data[size - 1]) << 8 | data[size - 2]) * 4 : 0;
    PSXVarnok::PS1Executable cut = *exe;
    (void)PSXVarnok::apply_static_analysis_bound(cut, extent, error);
    static CPUState ctx;
    (void)psx_harness_load_exe(&ctx, data, size);
    return 0;
}
