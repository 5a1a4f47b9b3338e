// IPS, IPS32 and BPS cartridge patches. Every size a patch asks for is checked against the
// largest image a profile accepts before any buffer is made; a refused patch frees what it made
// and leaves the caller's out arguments alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/media/media.h"

namespace {

// A null message or zero size drops the text, which lets the plain and the explained entry points
// share one implementation. A text too long for the buffer is cut but still terminated.
void say(char* message, size_t size, const char* text)
{
    if (message && size) std::snprintf(message, size, "%s", text);
}

// Used for the BPS footer, which is little-endian, unlike the big-endian offsets and sizes in IPS
// records.
uint32_t load_le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Works on a malloc'd copy of the source: each record overwrites part of it or extends it, so the
// result is never shorter than the source. On success the buffer passes to the caller, and every
// refusal after its allocation goes through fail.
int ips_apply_impl(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                   uint8_t** out, size_t* out_length, char* message, size_t message_size)
{
    if (!out || !out_length || !patch || (!source && source_length) || patch_length <= 4) {
        say(message, message_size, "Not an IPS patch.");
        return 0;
    }
    size_t field = 0;
    const char* terminator = nullptr;
    // The minimum lengths are the five-byte header plus the end marker: 5 + 3 = 8 here, 5 + 4 = 9
    // for IPS32. field is the width of a record's offset in bytes.
    if (patch_length >= 8 && std::memcmp(patch, "PATCH", 5) == 0) {
        field = 3;
        terminator = "EOF";
    } else if (patch_length >= 9 && std::memcmp(patch, "IPS32", 5) == 0) {
        field = 4;
        terminator = "EEOF";
    } else {
        say(message, message_size, "Not an IPS patch.");
        return 0;
    }
    if (source_length > LAUNCHER_ROM_MAX_BYTES) {
        say(message, message_size, "The ROM is larger than any supported system accepts.");
        return 0;
    }
    const size_t term_len = std::strlen(terminator);
    // Capacity must not be zero, because the growth loop below doubles it and would never finish.
    size_t capacity = source_length ? source_length : 4096;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(capacity));
    if (!buf) {
        say(message, message_size, "Out of memory while patching.");
        return 0;
    }
    if (source_length) std::memcpy(buf, source, source_length);
    size_t length = source_length;
    size_t pos = 5;
    // buf is captured by reference, so this frees the current block even after realloc has moved
    // it.
    auto fail = [&](const char* why) {
        std::free(buf);
        say(message, message_size, why);
        return 0;
    };
    while (pos < patch_length) {
        // The marker has the same width as an offset and would otherwise be read as one ("EOF" is
        // 0x454F46), so it is tested first. Whatever follows it is ignored.
        if (patch_length - pos >= term_len && std::memcmp(patch + pos, terminator, term_len) == 0) break;
        if (patch_length - pos < field + 2) return fail("The IPS patch is truncated.");
        size_t offset = 0;
        for (size_t i = 0; i < field; ++i) offset = (offset << 8) | patch[pos + i];
        pos += field;
        const size_t size = (size_t(patch[pos]) << 8) | patch[pos + 1];
        pos += 2;
        size_t count = size;
        const uint8_t* data = nullptr;
        uint8_t fill = 0;
        if (size) {
            if (patch_length - pos < size) return fail("The IPS patch is truncated.");
            data = patch + pos;
            pos += size;
        } else {
            // A size of zero marks a run: a two-byte count, then one fill byte. For example, 00 00
            // 10, 00 00, 00 08, FF writes eight 0xFF bytes at offset 0x10.
            if (patch_length - pos < 3) return fail("The IPS patch is truncated.");
            count = (size_t(patch[pos]) << 8) | patch[pos + 1];
            fill = patch[pos + 2];
            pos += 3;
        }
        const size_t end = offset + count;
        if (end > LAUNCHER_ROM_MAX_BYTES) return fail("The patch would grow the ROM past the largest supported size.");
        if (end > capacity) {
            size_t grown = capacity;
            while (grown < end) grown *= 2;
            // Clipping still leaves room for the record, because end was checked against the same
            // limit above. Below the limit, a capacity of 4096 and an end of 10000 give 16384.
            if (grown > LAUNCHER_ROM_MAX_BYTES) grown = LAUNCHER_ROM_MAX_BYTES;
            // The result goes to a separate pointer because a failed realloc leaves the old block
            // allocated, and fail must still free it.
            uint8_t* nb = static_cast<uint8_t*>(std::realloc(buf, grown));
            if (!nb) return fail("Out of memory while patching.");
            buf = nb;
            capacity = grown;
        }
        // A record may start beyond the current end. The gap is zeroed because malloc and realloc
        // leave new bytes undefined. A run with count 0 past the end writes no fill but still
        // extends the image this way.
        if (end > length) {
            std::memset(buf + length, 0, end - length);
            length = end;
        }
        if (data) std::memcpy(buf + offset, data, count);
        else if (count) std::memset(buf + offset, fill, count);
        // Too few bytes remain for another offset, so the patch ends here without an error; an end
        // marker is not required.
        if (patch_length - pos < field) break;
    }
    *out = buf;
    *out_length = length;
    return 1;
}

// Checks the patch and source checksums first, then builds the target from front to back by a list
// of actions, and hands it over only if its own checksum matches. The out arguments stay untouched
// until then.
int bps_apply_impl(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                   uint8_t** out, size_t* out_length, char* message, size_t message_size)
{
    // The smallest patch accepted is 19 bytes: 4 for the magic, one for each of the three header
    // numbers and 12 for the footer. This also keeps the footer subtraction below from wrapping.
    if (!out || !out_length || !patch || patch_length <= 18 || (!source && source_length) ||
        std::memcmp(patch, "BPS1", 4) != 0) {
        say(message, message_size, "Not a BPS patch.");
        return 0;
    }
    // The footer holds the CRC-32 of source, target and patch. Its start is also the limit for all
    // reads of numbers and literal bytes, so no action can consume checksum bytes.
    const size_t footer = patch_length - 12;
    const uint32_t want_source = load_le32(patch + footer);
    const uint32_t want_target = load_le32(patch + footer + 4);
    const uint32_t want_patch = load_le32(patch + footer + 8);
    // Covers everything except its own four bytes, so the other two checksums are protected as
    // well.
    if (varnokui_crc32_compute(patch, patch_length - 4) != want_patch) {
        say(message, message_size, "The BPS patch is damaged (patch checksum mismatch).");
        return 0;
    }
    if (varnokui_crc32_compute(source, source_length) != want_source) {
        say(message, message_size, "The BPS patch is for another ROM (source checksum mismatch).");
        return 0;
    }
    size_t pos = 4;
    uint64_t src_size = 0, dst_size = 0, meta_size = 0;
    if (!bps_read_number(patch, &pos, footer, &src_size) || !bps_read_number(patch, &pos, footer, &dst_size) ||
        !bps_read_number(patch, &pos, footer, &meta_size)) {
        say(message, message_size, "The BPS patch is truncated.");
        return 0;
    }
    if (src_size != source_length) {
        say(message, message_size, "The BPS patch is for a ROM of another size.");
        return 0;
    }
    // Compared by subtraction, since pos + meta_size could wrap with a huge 64-bit value. pos
    // cannot exceed footer after the successful reads. The metadata itself is skipped.
    if (meta_size > footer - pos) {
        say(message, message_size, "The BPS patch is truncated.");
        return 0;
    }
    pos += size_t(meta_size);
    if (dst_size > LAUNCHER_ROM_MAX_BYTES) {
        say(message, message_size, "The patch would grow the ROM past the largest supported size.");
        return 0;
    }
    const size_t target_size = size_t(dst_size);
    // malloc(0) may return null, which would be mistaken for running out of memory when the target
    // is empty.
    uint8_t* dst = static_cast<uint8_t*>(std::malloc(target_size ? target_size : 1));
    if (!dst) {
        say(message, message_size, "Out of memory while patching.");
        return 0;
    }
    auto fail = [&](const char* why) {
        std::free(dst);
        say(message, message_size, why);
        return 0;
    };
    // The two cursors belong to the copy actions and keep their place from one action to the next;
    // source reads and target reads do not move them.
    size_t written = 0, src_cursor = 0, dst_cursor = 0;
    while (written < target_size) {
        uint64_t action = 0;
        if (!bps_read_number(patch, &pos, footer, &action)) return fail("The BPS patch is truncated.");
        // The low two bits select the action and the rest is the length minus one. An action of 13
        // gives kind 1 and length (13 >> 2) + 1 = 4, so four literal bytes are taken from the
        // patch.
        const uint64_t length64 = (action >> 2) + 1;
        // This one check keeps every kind of write below inside dst.
        if (length64 > target_size - written) return fail("The BPS patch writes past its target.");
        const size_t length = size_t(length64);
        switch (action & 3) {
        case 0:  // source read
            // A source read uses the same offset as the output, which can lie past the source's
            // end when the target is the larger image.
            if (written > source_length || length > source_length - written)
                return fail("The BPS patch reads past its source.");
            std::memcpy(dst + written, source + written, length);
            break;
        case 1:  // target read
            if (length > footer - pos) return fail("The BPS patch is truncated.");
            std::memcpy(dst + written, patch + pos, length);
            pos += length;
            break;
        // Source copy (2) and target copy (3): both first move their own cursor by a signed
        // distance, then copy from there.
        case 2:
        case 3: {
            uint64_t rel = 0;
            if (!bps_read_number(patch, &pos, footer, &rel)) return fail("The BPS patch is truncated.");
            // The lowest bit is the sign and the rest the distance: 6 moves forward by 3, 7 moves
            // back by 3.
            const bool negative = rel & 1;
            const uint64_t magnitude = rel >> 1;
            size_t& cursor = (action & 3) == 2 ? src_cursor : dst_cursor;
            if (negative) {
                if (magnitude > cursor) return fail("The BPS patch moves a cursor out of range.");
                cursor -= size_t(magnitude);
            } else {
                // Bounds the step before it is narrowed to size_t; whether the new position is
                // usable is checked separately for each kind of copy.
                if (magnitude > LAUNCHER_ROM_MAX_BYTES) return fail("The BPS patch moves a cursor out of range.");
                cursor += size_t(magnitude);
            }
            if ((action & 3) == 2) {
                if (cursor > source_length || length > source_length - cursor)
                    return fail("The BPS patch reads past its source.");
                std::memcpy(dst + written, source + cursor, length);
                cursor += length;
            } else {
                // This must go byte by byte, because the range may overlap what it is writing.
                // With written 1, cursor 0 and length 5, the first byte is repeated five times;
                // memcpy does not allow such an overlap.
                for (size_t i = 0; i < length; ++i) {
                    if (cursor >= written + i) return fail("The BPS patch copies target bytes not yet written.");
                    dst[written + i] = dst[cursor++];
                }
            }
            break;
        }
        }
        written += length;
    }
    // The actions must end exactly at the footer once the target is full.
    if (pos != footer) return fail("The BPS patch has bytes left over.");
    if (varnokui_crc32_compute(dst, target_size) != want_target)
        return fail("The patched ROM does not match the patch's target checksum.");
    *out = dst;
    *out_length = target_size;
    return 1;
}

}  // namespace

// Seven bits per byte, lowest group first, with the high bit set on the last byte. *cursor and
// *value change only on success, so a failed read leaves the caller's position as it was.
bool bps_read_number(const uint8_t* data, size_t* cursor, size_t limit, uint64_t* value)
{
    if (!data || !cursor || !value) return false;
    uint64_t result = 0, shift = 1;
    size_t pos = *cursor;
    for (int i = 0; i < 10; ++i) {
        if (pos >= limit) return false;
        const uint8_t b = data[pos++];
        if (i == 9) {
            // The tenth byte may only finish the number with nothing added (0x80), and the
            // value must still fit in 64 bits.
            if (b != 0x80) return false;
            *cursor = pos;
            *value = result;
            return true;
        }
        const uint64_t part = uint64_t(b & 0x7F) * shift;
        // Both additions are tested before they are made, because unsigned overflow would wrap
        // silently to a small number.
        if (result > UINT64_MAX - part) return false;
        result += part;
        if (b & 0x80) {
            *cursor = pos;
            *value = result;
            return true;
        }
        // Each continued byte also adds the next group's weight, so longer forms start where
        // shorter ones stop: 0x80 is 0, 0xFF is 127, and 0x00 0x80 is 128, not a second form of 0.
        shift <<= 7;
        if (result > UINT64_MAX - shift) return false;
        result += shift;
    }
    return false;
}

// Looks only at the leading magic, so a recognised patch can still be refused when applied. Four
// bytes are enough for BPS, while both IPS forms need five.
extern "C" int ips_detect_format(const uint8_t* patch, size_t length)
{
    if (!patch || length < 4) return 0;
    if (length > 4 && std::memcmp(patch, "PATCH", 5) == 0) return 1;
    if (length > 4 && std::memcmp(patch, "IPS32", 5) == 0) return 2;
    if (std::memcmp(patch, "BPS1", 4) == 0) return 3;
    return 0;
}

extern "C" int ips_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                         uint8_t** out, size_t* out_length)
{
    return ips_apply_impl(source, source_length, patch, patch_length, out, out_length, nullptr, 0);
}

extern "C" int bps_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                         uint8_t** out, size_t* out_length)
{
    return bps_apply_impl(source, source_length, patch, patch_length, out, out_length, nullptr, 0);
}

extern "C" int rom_patch_apply_explained(const uint8_t* source, size_t source_length, const uint8_t* patch,
                                         size_t patch_length, uint8_t** out, size_t* out_length, char* message,
                                         size_t message_size)
{
    // Cleared first, so the message is empty after success and holds text only after a refusal.
    if (message && message_size) message[0] = 0;
    if (ips_detect_format(patch, patch_length) == 3)
        return bps_apply_impl(source, source_length, patch, patch_length, out, out_length, message, message_size);
    // Unknown formats come here too; the header check there refuses them with "Not an IPS patch."
    return ips_apply_impl(source, source_length, patch, patch_length, out, out_length, message, message_size);
}

extern "C" int rom_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch,
                               size_t patch_length, uint8_t** out, size_t* out_length)
{
    return rom_patch_apply_explained(source, source_length, patch, patch_length, out, out_length, nullptr, 0);
}
