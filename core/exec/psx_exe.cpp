/*
 * Turns a PS-X EXE, given as a buffer or a file, into a header and image, and can later cut the
 * result down to an analysis bound. Both parse routes meet in parse_parts, which normalises
 * addresses, checks the header, compares the total size, copies the image and then validates the
 * whole. Failure returns no value and puts the reason in error. Success may also leave a warning
 * there, so callers must test the result and not the string.
 */
#include "core/exec/psx_exe.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <cstdio>

#include <fmt/format.h>
#include "platform/file_open.h"
#include "platform/path_text.h"

namespace PSXVarnok {
namespace {

constexpr std::uint32_t kRamStart = 0x80000000u;
constexpr std::uint32_t kKseg0Last = 0x9FFFFFFFu;
// 64 bits wide, like the end addresses compared with it; it is exclusive, so an image may end
// exactly here.
constexpr std::uint64_t kRamEnd = 0x80200000u;
constexpr std::uint32_t kMaxImage = 0x200000u;
// The 2048-byte header plus one 4-byte instruction.
constexpr std::size_t kMinFile = kPS1ExeHeaderSize + 4;

// Address words that a file may give as physical RAM addresses.
constexpr std::size_t kAddressWords[] = {0x10, 0x14, 0x18, 0x28, 0x30, 0x34, 0x38};

bool in_kseg0(std::uint32_t a) { return a >= kRamStart && a <= kKseg0Last; }

// Steps 2 to 6 of parse_buffer, shared with parse_file so that a file too large to be valid is
// refused from its header alone. total_size is the whole input's length; image may be empty
// when the input was not read past the header.
std::optional<PS1Executable> parse_parts(std::span<const std::uint8_t> header_bytes,
                                         std::span<const std::uint8_t> image, std::uint64_t total_size,
                                         std::string& error) {
    PS1Executable exe;
    std::memcpy(exe.header.bytes.data(), header_bytes.data(), kPS1ExeHeaderSize);
    for (std::size_t off : kAddressWords) {
        std::uint32_t w = exe.header.word(off);
        // For example 0x10000 becomes 0x80010000. Zero is left alone, and addresses already in
        // KSEG0 are above the range. The returned header can therefore differ from the input's
        // bytes.
        if (w >= 1 && w <= 0x1FFFFFu) exe.header.set_word(off, w | 0x80000000u);
    }
    if (!PS1ExeParser::validate_header(exe.header, error)) return std::nullopt;
    // A header can pass and still leave a warning; it is kept here and handed back once the later
    // checks succeed.
    std::string warning = error;

    std::uint32_t size = exe.header.image_size();
    std::uint64_t want = kPS1ExeHeaderSize + std::uint64_t(size);
    // The match must be exact, so trailing padding is refused. This comes before the copy because
    // image may be empty for an oversized file: the largest total a valid header can ask for is
    // 2048 + 2097152 bytes, and anything longer stops here.
    if (total_size != want) {
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}", want, size,
                            total_size);
        return std::nullopt;
    }
    exe.image.assign(image.begin(), image.end());
    exe.analysis_guard_bytes = decode_analysis_guard_bytes(exe.header, size);
    if (!exe.validate(error)) return std::nullopt;
    error = warning;
    return exe;
}

} // namespace

// Clears error, then returns false at the first broken rule. True with a non-empty error means the
// header is usable but has a warning.
bool PS1ExeParser::validate_header(const PS1ExeHeader& h, std::string& error) {
    error.clear();
    if (std::memcmp(h.bytes.data(), "PS-X EXE", 8) != 0) {
        // Like a C string of at most 8 characters: stop at the first NUL.
        const char* m = reinterpret_cast<const char*>(h.bytes.data());
        std::string got(m, std::find(m, m + 8, '\0'));
        error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{:.8s}'", got);
        return false;
    }
    std::uint32_t load = h.load_address();
    std::uint32_t size = h.image_size();
    std::uint32_t entry = h.entry_pc();
    if (!in_kseg0(load)) {
        error = fmt::format("Invalid load address 0x{:08X}. Must be in KSEG0 (0x80000000-0x9FFFFFFF)", load);
        return false;
    }
    if (size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (size > kMaxImage) {
        error = fmt::format("Suspicious file size: {} bytes (> 2MB). PS1 only has 2MB RAM", size);
        return false;
    }
    // One past the last loaded byte. Load 0x801FF000 with size 0x1000 ends at 0x80200000 and
    // passes; one byte more fails.
    std::uint64_t end = std::uint64_t(load) + size;
    if (end > kRamEnd) {
        error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x80200000)", load, end);
        return false;
    }
    if (!in_kseg0(entry)) {
        error = fmt::format("Invalid entry point 0x{:08X}. Must be in KSEG0", entry);
        return false;
    }
    // Only a warning, because overlay code may be loaded later. An entry equal to end already
    // counts as outside.
    if (entry < load || entry >= end) {
        error = fmt::format("Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). This may "
                            "indicate overlay-based loading.",
                            entry, load, end);
    }
    return true;
}

// Repeats the header checks, then ties the header to the bytes held. The size match must come
// first, since the BSS scan below indexes the image by header addresses.
bool PS1Executable::validate(std::string& error) const {
    if (!PS1ExeParser::validate_header(header, error)) return false;
    std::uint32_t size = header.image_size();
    if (image.size() != size) {
        error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}", size, image.size());
        return false;
    }
    std::uint32_t load = header.load_address();
    std::uint64_t end = std::uint64_t(load) + size;
    std::uint32_t bss = header.bss_start();
    // Summed in 64 bits because no earlier check limits the BSS fields, and a 32-bit sum could
    // wrap.
    std::uint64_t bss_end = std::uint64_t(bss) + header.bss_size();
    // An empty BSS, or one starting at or after the image's end, cannot cover loaded bytes.
    if (header.bss_size() == 0 || bss >= end) return true;
    if (bss < load) {
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})", bss, bss_end,
                            load, end);
        return false;
    }
    // Here load <= bss < end, so the offset lies inside the image: load 0x80010000 and bss
    // 0x80010800 give 0x800. Overlap is accepted when the bytes scanned are zero, as clearing them
    // would change nothing.
    auto first = image.begin() + (bss - load);
    if (std::any_of(first, image.end(), [](std::uint8_t b) { return b != 0; })) {
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})", bss,
                            bss_end, load, end);
        return false;
    }
    return true;
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(std::span<const std::uint8_t> bytes, std::string& error) {
    error.clear();
    // Also guarantees that the header can be split off below.
    if (bytes.size() < kMinFile) {
        error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", bytes.size());
        return std::nullopt;
    }
    return parse_parts(bytes.first(kPS1ExeHeaderSize), bytes.subspan(kPS1ExeHeaderSize), bytes.size(), error);
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path, std::string& error) {
    error.clear();
    const std::string text = psx_path_text(path);
    const char* kind = nullptr;
    std::FILE* f = psx_fopen_regular(text.c_str(), "rb", &kind);
    if (!f) {
        error = kind ? fmt::format("{} is {}, not a regular file", text, kind)
                     : errno == EISDIR ? std::string("Failed to read file") : fmt::format("Failed to open file: {}", text);
        return std::nullopt;
    }
    // No valid file is larger than the header plus 2 MiB: such a file is judged by its header
    // alone rather than held whole (it may be a disc image chosen by mistake), and its size is
    // the one its folder entry gives.
    std::vector<std::uint8_t> bytes(kPS1ExeHeaderSize + kMaxImage + 1);
    // The buffer is one byte longer than the largest valid file. A short count is thus the file's
    // real length, and a full buffer means the file is too large.
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    // Read before the close, after which the stream can no longer be asked.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    std::error_code ec;
    // The folder entry is consulted only for a full buffer; otherwise ec stays clear.
    const std::uint64_t total = got < bytes.size() ? got : std::uint64_t(std::filesystem::file_size(path, ec));
    if (failed || ec) {
        error = "Failed to read file";
        return std::nullopt;
    }
    if (total < kMinFile) {
        error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", total);
        return std::nullopt;
    }
    // An oversized file keeps just its header, which leaves an empty image span for parse_parts.
    bytes.resize(got < bytes.size() ? got : kPS1ExeHeaderSize);
    std::span<const std::uint8_t> all(bytes);
    return parse_parts(all.first(kPS1ExeHeaderSize), all.subspan(kPS1ExeHeaderSize), total, error);
}

// Returns 0 when the marker is absent or the length is unusable, so a bad guard never fails the
// parse. The length must be a multiple of 4 up to 4096 and leave at least 4 image bytes over: an
// image of 0x800 bytes allows 0x7FC but not 0x800.
std::uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, std::uint32_t image_size) {
    if (std::memcmp(header.bytes.data() + kPS1ExeGuardMagic, "PSXVGRD1", 8) != 0) return 0;
    std::uint32_t len = header.word(kPS1ExeGuardLength);
    if (len < 1 || len > 4096 || len % 4 != 0) return 0;
    return std::uint64_t(image_size) >= std::uint64_t(len) + 4 ? len : 0;
}

// Applies a configured text size t. A t equal to the image size, or to that size rounded up to a
// page, changes nothing; a smaller one truncates. All checks come before the first change, so a
// failure leaves exe as it was. error is written only on failure.
bool apply_static_analysis_bound(PS1Executable& exe, std::uint32_t t, std::string& error) {
    std::uint32_t load = exe.header.load_address();
    std::uint32_t entry = exe.header.entry_pc();
    std::uint32_t size = exe.header.image_size();
    if (t == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (t % 4 != 0) {
        error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", t);
        return false;
    }
    if (std::uint64_t(load) + t > kRamEnd) {
        error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", t);
        return false;
    }
    // The entry must fall within both the bound and the bytes present, so it stays inside the
    // image after truncation.
    if (entry < load || std::uint64_t(entry) >= std::uint64_t(load) + std::min(t, size)) {
        error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", t, entry);
        return false;
    }
    if (t > size) {
        // Size 0x1800 rounds to 0x2000, the only larger t accepted for it. The extra range is not
        // added to the image.
        std::uint64_t page_rounded = (std::uint64_t(size) + 0xFFF) & ~std::uint64_t(0xFFF);
        if (t == page_rounded) return true;
        error = fmt::format(
            "game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical page-rounded reservation", t,
            size);
        return false;
    }
    // An exact match needs no page alignment; only real truncation does.
    if (t == size) return true;
    if (t % 0x1000 != 0) {
        error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", t);
        return false;
    }
    if (exe.image.size() != size) {
        error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}", exe.image.size(), size);
        return false;
    }
    // Header size and image shrink together, because validate requires them to agree. The guard
    // length was decoded against the old size, so it is dropped.
    exe.header.set_word(kPS1ExeImageSize, t);
    exe.image.resize(t);
    exe.analysis_guard_bytes = 0;
    return true;
}

} // namespace PSXVarnok
