// libFuzzer target: the ZIP central directory reader and entry decoding on arbitrary archive
// bytes, and the DEFLATE decoder on the raw input. No files are written.
#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_packages_internal.h"

using namespace PSXVarnokV4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> archive(data, data + size);
    std::vector<ZipEntry> entries;
    std::string error;
    if (zip_read_directory(archive, entries, error)) {
        std::vector<uint8_t> out;
        for (const ZipEntry& e : entries)
            if (!e.is_directory && e.uncompressed_size <= (4u << 20)) (void)zip_entry_data(archive, e, out, error);
    }
    std::vector<uint8_t> out(1 << 16);
    size_t produced = 0;
    (void)deflate_decode(data, size, out.data(), out.size(), &produced);
    return 0;
}
