// One selected patch becomes at most one guarded write: literal bytes, an option value encoded
// into a copy of the guard, or sparse fields that differ from the guard.
#include <algorithm>

#include "mods/resolve/mod_resolution.h"

namespace PSXVarnokV4 {

namespace {

// v + addend without wrapping.
bool add_checked(int64_t v, int64_t addend, int64_t& out) { return !__builtin_add_overflow(v, addend, &out); }

// Works on the signed 64-bit sum, so negative and oversized results are refused instead of being
// cut down: for u8, 255 plus an addend of 1 is 256 and fails rather than being stored as 0.
bool in_range(ModValueEncoding encoding, int64_t v)
{
    switch (encoding) {
    case ModValueEncoding::u8: return v >= 0 && v <= 0xFF;
    case ModValueEncoding::u16le: return v >= 0 && v <= 0xFFFF;
    case ModValueEncoding::u32le:
    case ModValueEncoding::mips_lui_ori_u32: return v >= 0 && v <= 0xFFFFFFFFll;
    }
    return false;
}

// Width of the value itself. The lui/ori pair also carries four value bytes, but they are spread
// over eight bytes of code, so callers handle that encoding separately.
size_t encoding_width(ModValueEncoding encoding)
{
    switch (encoding) {
    case ModValueEncoding::u8: return 1;
    case ModValueEncoding::u16le: return 2;
    default: return 4;
    }
}

// Lowest byte first: 0x1234 with width 2 is stored as 34 12. There is no bounds check here, so the
// caller must have made sure that width bytes fit.
void put_le(uint8_t* at, uint64_t v, size_t width)
{
    for (size_t i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The option's value plus the addend, canonical and inside the encoding's range.
bool option_number(const ModPackage& p, const ModSelection& s, const std::string& feature, const std::string& option,
                   int64_t addend, ModValueEncoding encoding, int64_t& v)
{
    // The chain stops at the first failure, so v may be used only when the result is true.
    int64_t value = 0;
    return parse_canonical_int64(effective_option_value(p, s, feature, option), value) &&
           add_checked(value, addend, v) && in_range(encoding, v);
}

}  // namespace

void append_patch_write(const ModPackage& p, const ModSelection& s, const ModPatch& patch,
                        std::vector<ModResolution::Write>& writes, std::vector<std::string>& errors)
{
    ModResolution::Write w;
    w.target = patch.target;
    w.address = static_cast<uint64_t>(patch.location);
    w.guard = patch.expected;
    const std::string& f = patch.feature;

    if (patch.fields.empty()) {
        if (patch.replace_from_option.empty()) {
            w.bytes = patch.replace;
        } else {
            const std::string value = effective_option_value(p, s, f, patch.replace_from_option);
            const ModOption* option = find_option(p, f, patch.replace_from_option);
            // Compared as text before any encoding, so a value left at its default adds neither a
            // write nor an error.
            if (option && patch.omit_when_default && value == option->default_value) return;
            int64_t v = 0;
            const size_t width = encoding_width(patch.replace_from_encoding);
            const bool lui_ori = patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
            const uint64_t at = lui_ori ? 0 : static_cast<uint64_t>(patch.replace_from_offset);
            // A lui/ori pair is two four-byte instructions, so all eight bytes must lie in the
            // guard, counted from its start.
            const size_t need = lui_ori ? 8 : width;
            // Starting from the guard keeps the bytes around the value unchanged and gives the
            // write the guard's length, which write_valid() demands.
            w.bytes = w.guard;
            // The start is compared with the size before subtracting, so the unsigned difference
            // cannot wrap. With an 8-byte guard, a u16le value fits at offset 6 (2 bytes left) but
            // not at 7.
            if (!option_number(p, s, f, patch.replace_from_option, patch.replace_from_addend,
                               patch.replace_from_encoding, v) ||
                patch.replace_from_offset < 0 || at > w.bytes.size() || w.bytes.size() - at < need) {
                errors.push_back(p.id + "/" + f + ": could not encode replace_from option " + patch.replace_from_option);
                return;
            }
            // The immediate is the low half of each little-endian instruction word. 0x80123456
            // puts 12 80 at bytes 0-1 for lui and 56 34 at bytes 4-5 for ori; ori zero-extends, so
            // the upper half needs no carry correction.
            if (lui_ori) {
                put_le(&w.bytes[0], static_cast<uint64_t>(v) >> 16, 2);
                put_le(&w.bytes[4], static_cast<uint64_t>(v) & 0xFFFF, 2);
            } else {
                put_le(&w.bytes[at], static_cast<uint64_t>(v), width);
            }
            // A write that changes nothing is dropped here. With omit_when_default set it is kept
            // and still takes part in the plan checks.
            if (w.bytes == w.guard && !patch.omit_when_default) return;
        }
    } else {
        std::vector<ModResolution::Write::Field> kept;
        // Drops a range that equals the guard, so the patch does not claim bytes it leaves alone.
        // A range outside the guard is kept on purpose of the later check: write_valid() then
        // rejects the whole write with an error.
        auto keep = [&](uint64_t offset, ModBytes bytes) {
            const bool inside = offset <= w.guard.size() && w.guard.size() - offset >= bytes.size();
            if (inside && std::equal(bytes.begin(), bytes.end(), w.guard.begin() + static_cast<ptrdiff_t>(offset)))
                return;
            kept.push_back({offset, std::move(bytes)});
        };
        for (const ModPatchField& field : patch.fields) {
            const uint64_t offset = static_cast<uint64_t>(field.offset);
            if (!field.replace.empty()) {
                keep(offset, field.replace);
                continue;
            }
            int64_t v = 0;
            if (!option_number(p, s, f, field.option, field.addend, field.encoding, v)) {
                errors.push_back(p.id + "/" + f + ": could not encode sparse field option " + field.option);
                // One field that cannot be encoded abandons the whole patch, including fields
                // already kept.
                return;
            }
            const uint64_t u = static_cast<uint64_t>(v);
            if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
                // The two halves are kept or dropped separately: if the guard already holds the
                // upper half, just the ori immediate remains.
                keep(offset, {static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)});
                keep(offset + 4, {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)});
            } else {
                ModBytes bytes(encoding_width(field.encoding));
                put_le(bytes.data(), u, bytes.size());
                keep(offset, std::move(bytes));
            }
        }
        if (kept.empty()) return;
        // write_valid() walks the fields in ascending order to find overlaps, so they must be
        // sorted here. The dense bytes stay empty, as it requires of a sparse write.
        std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
        w.fields = std::move(kept);
    }
    w.package_id = p.id;
    w.feature_id = f;
    writes.push_back(std::move(w));
}

}  // namespace PSXVarnokV4
