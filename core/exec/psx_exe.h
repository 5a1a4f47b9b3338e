// PS-X EXE reader: the 2048-byte header and the image the console's kernel copies to RAM.
// Errors and warnings come back as text; nothing is thrown for a bad file.
#ifndef PSX_CORE_PSX_EXE_H
#define PSX_CORE_PSX_EXE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace PSXVarnok {

inline constexpr std::size_t kPS1ExeHeaderSize = 2048;

// Header offsets the reader uses.
inline constexpr std::size_t kPS1ExeEntryPc = 0x010;
inline constexpr std::size_t kPS1ExeInitialGp = 0x014;
inline constexpr std::size_t kPS1ExeLoadAddress = 0x018;
inline constexpr std::size_t kPS1ExeImageSize = 0x01C;
inline constexpr std::size_t kPS1ExeBssStart = 0x028;
inline constexpr std::size_t kPS1ExeBssSize = 0x02C;
inline constexpr std::size_t kPS1ExeGuardMagic = 0x7E0; // "PSXVGRD1"
inline constexpr std::size_t kPS1ExeGuardLength = 0x7E8;

// The header, byte for byte; words are little-endian.
struct PS1ExeHeader {
    std::array<std::uint8_t, kPS1ExeHeaderSize> bytes{};

    std::uint32_t word(std::size_t offset) const {
        return std::uint32_t(bytes[offset]) | (std::uint32_t(bytes[offset + 1]) << 8) |
               (std::uint32_t(bytes[offset + 2]) << 16) | (std::uint32_t(bytes[offset + 3]) << 24);
    }
    void set_word(std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = std::uint8_t(value >> (8 * i));
    }
    std::uint32_t entry_pc() const { return word(kPS1ExeEntryPc); }
    std::uint32_t initial_gp() const { return word(kPS1ExeInitialGp); }
    std::uint32_t load_address() const { return word(kPS1ExeLoadAddress); }
    std::uint32_t image_size() const { return word(kPS1ExeImageSize); }
    std::uint32_t bss_start() const { return word(kPS1ExeBssStart); }
    std::uint32_t bss_size() const { return word(kPS1ExeBssSize); }
};

struct PS1Executable {
    PS1ExeHeader header;
    std::vector<std::uint8_t> image; // exactly header.image_size() bytes once parsed
    std::uint32_t analysis_guard_bytes = 0;

    // Header rules, image length and the BSS rule; false with the reason in error.
    bool validate(std::string& error) const;
};

class PS1ExeParser {
public:
    // Reads and parses a whole file. The words at 0x10, 0x14, 0x18, 0x28, 0x30, 0x34 and 0x38
    // holding 1..0x1FFFFF come back with bit 31 set. On success error may hold a warning.
    static std::optional<PS1Executable> parse_file(const std::filesystem::path& path, std::string& error);
    static std::optional<PS1Executable> parse_buffer(std::span<const std::uint8_t> bytes, std::string& error);
    // True when the header can be loaded; a warning may still be left in error.
    static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

// Length of the analysis guard marked at 0x7E0, or 0 when absent or malformed.
std::uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, std::uint32_t image_size);

// Cuts the executable to a configured code extent (game.text_size); false with the reason.
bool apply_static_analysis_bound(PS1Executable& executable, std::uint32_t text_size, std::string& error);

} // namespace PSXVarnok

#endif
