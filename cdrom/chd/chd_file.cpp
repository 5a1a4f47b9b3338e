// CHD container: header, metadata chain and hunk reads.
#include <cstring>
#include <new>

#include "cdrom/chd/chd_internal.h"

using namespace chd_impl;

namespace chd_impl {

namespace {
// One text per thread, so a failure on one thread does not replace the message another thread is
// about to read.
thread_local std::string g_detail;
}

void set_detail(const std::string& text) { g_detail = text; }

std::string tag_text(uint32_t tag) {
    std::string s;
    for (int i = 3; i >= 0; --i) {
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        s.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return s;
}

// CRC-16 with polynomial 0x1021, highest bit first, starting at 0xFFFF and without a final
// inversion. Empty input therefore gives 0xFFFF.
uint16_t crc16(const uint8_t* data, size_t length) {
    // Eight bytes per step: table k gives the effect of a byte followed by k zero bytes.
    static const auto tables = [] {
        std::vector<uint16_t> t(8 * 256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i << 8);
            for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? static_cast<uint16_t>((c << 1) ^ 0x1021) : static_cast<uint16_t>(c << 1);
            t[i] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i) {
                // Appending one more zero byte to the result of table k - 1 gives table k.
                uint16_t prev = t[(k - 1) * 256 + i];
                t[k * 256 + i] = static_cast<uint16_t>((prev << 8) ^ t[prev >> 8]);
            }
        return t;
    }();
    const uint16_t* t = tables.data();
    uint16_t crc = 0xFFFF;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint8_t* p = data + i;
        // The 16-bit CRC so far affects only the first two bytes of the group. p[0] is followed by
        // seven more bytes and so uses table 7, while p[7] is last and uses table 0.
        crc = static_cast<uint16_t>(t[7 * 256 + ((crc >> 8) ^ p[0])] ^ t[6 * 256 + ((crc & 0xFF) ^ p[1])] ^ t[5 * 256 + p[2]] ^
                                    t[4 * 256 + p[3]] ^ t[3 * 256 + p[4]] ^ t[2 * 256 + p[5]] ^ t[256 + p[6]] ^ t[p[7]]);
    }
    // Handles the last 0 to 7 bytes: a length of 20 takes two steps of eight and then four single
    // ones.
    for (; i < length; ++i) crc = static_cast<uint16_t>((crc << 8) ^ t[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

}  // namespace chd_impl

namespace {

uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint64_t be64(const uint8_t* p) { return (static_cast<uint64_t>(be32(p)) << 32) | be32(p + 4); }

// Stores the message and hands the code back, so that callers can report and return in one
// statement.
chd_error fail(chd_error err, const std::string& detail) {
    set_detail(detail);
    return err;
}

// Accepts each codec the format reader knows, even one this build cannot decode; make_decompressor
// refuses that one later with a more exact message.
bool known_codec(uint32_t tag) {
    switch (tag) {
        case CHD_CODEC_ZLIB: case CHD_CODEC_LZMA: case CHD_CODEC_ZSTD: case CHD_CODEC_FLAC: case CHD_CODEC_HUFF:
        case CHD_CODEC_CD_ZLIB:
        case CHD_CODEC_CD_LZMA: case CHD_CODEC_CD_FLAC: case CHD_CODEC_CD_ZSTD:
            return true;
        default:
            return false;
    }
}

// Checks and fills chd->header. The later open steps and chd_read rely on the limits set here,
// such as a nonzero hunk size.
chd_error parse_header(chd_file* chd) {
    uint8_t raw[124];
    if (chd->file_size < 16 || !chd->read_at(0, raw, 16)) return fail(CHDERR_INVALID_FILE, "file too short for a CHD header");
    if (std::memcmp(raw, "MComprHD", 8) != 0) return fail(CHDERR_INVALID_FILE, "not a CHD file (no MComprHD signature)");
    uint32_t length = be32(raw + 8);
    uint32_t version = be32(raw + 12);
    // The version is tested before the length and before the full read, so that an image of
    // another version is reported as such and not as damaged.
    if (version != 5)
        return fail(CHDERR_UNSUPPORTED_VERSION, "CHD version " + std::to_string(version) + " is not supported (only version 5)");
    if (length != 124) return fail(CHDERR_INVALID_FILE, "CHD v5 header length is " + std::to_string(length) + ", not 124");
    if (!chd->read_at(0, raw, 124)) return fail(CHDERR_INVALID_FILE, "truncated CHD header");

    chd_header& h = chd->header;
    h.length = length;
    h.version = version;
    for (int i = 0; i < 4; ++i) h.compression[i] = be32(raw + 16 + 4 * i);
    h.logicalbytes = be64(raw + 32);
    h.mapoffset = be64(raw + 40);
    h.metaoffset = be64(raw + 48);
    h.hunkbytes = be32(raw + 56);
    h.unitbytes = be32(raw + 60);
    std::memcpy(h.rawsha1, raw + 64, 20);
    std::memcpy(h.sha1, raw + 84, 20);
    std::memcpy(h.parentsha1, raw + 104, 20);

    static const uint8_t zero[20] = {};
    if (std::memcmp(h.parentsha1, zero, 20) != 0)
        return fail(CHDERR_REQUIRES_PARENT, "CHD needs a parent image; parent (delta) CHDs are not supported");
    // Must come before the division below, and it bounds the buffers that are later sized by the
    // hunk.
    if (h.hunkbytes == 0 || h.hunkbytes > kMaxHunkBytes)
        return fail(CHDERR_INVALID_FILE, "CHD hunk size " + std::to_string(h.hunkbytes) + " is out of range");
    if (h.unitbytes == 0 || h.unitbytes > h.hunkbytes)
        return fail(CHDERR_INVALID_FILE, "CHD unit size " + std::to_string(h.unitbytes) + " is out of range");
    if (h.logicalbytes == 0) return fail(CHDERR_INVALID_FILE, "CHD holds no data");
    // Rounds up, so a partly filled last hunk counts: 50000 bytes in hunks of 19584 make 3. The
    // limit is checked in 64 bits before the value is narrowed.
    uint64_t hunks = (h.logicalbytes + h.hunkbytes - 1) / h.hunkbytes;
    if (hunks > kMaxHunks) return fail(CHDERR_INVALID_FILE, "CHD hunk count " + std::to_string(hunks) + " is too large");
    h.totalhunks = static_cast<uint32_t>(hunks);
    if (h.mapoffset == 0) return fail(CHDERR_INVALID_FILE, "CHD map was never written (incomplete file)");
    if (h.mapoffset >= chd->file_size) return fail(CHDERR_INVALID_FILE, "CHD map lies beyond the end of the file (truncated?)");

    for (int i = 0; i < 4; ++i) {
        uint32_t tag = h.compression[i];
        if (tag == 0) {
            // Codecs must fill the slots from the first one on, because finish_open stops at the
            // first empty slot and would leave a later codec without a decoder. Four empty slots
            // are accepted.
            for (int j = i + 1; j < 4; ++j)
                if (h.compression[j] != 0) return fail(CHDERR_INVALID_FILE, "CHD codec slots have a gap");
            break;
        }
        if (!known_codec(tag)) return fail(CHDERR_NOT_SUPPORTED, "CHD codec '" + tag_text(tag) + "' is not supported");
    }
    return CHDERR_NONE;
}

// Walks the linked list of entries from metaoffset until a next offset of 0. Only positions and
// lengths are kept; chd_get_metadata reads the contents on demand.
chd_error read_metadata(chd_file* chd) {
    uint64_t off = chd->header.metaoffset;
    while (off != 0) {
        // A chain that points back to itself would otherwise never end.
        if (chd->metadata.size() >= kMaxMetadataEntries) return fail(CHDERR_INVALID_FILE, "CHD metadata chain is too long (loop?)");
        uint8_t raw[16];
        // The first comparison must stay in front, since the unsigned subtraction would wrap for
        // an offset beyond the file.
        if (off > chd->file_size || chd->file_size - off < 16 || !chd->read_at(off, raw, 16))
            return fail(CHDERR_INVALID_FILE, "CHD metadata entry lies beyond the end of the file");
        MetaEntry e;
        e.tag = be32(raw);
        e.flags = raw[4];
        // The length has 24 bits and shares its four bytes with the flags: 01 02 00 00 means flags
        // 1 and length 131072.
        e.length = (static_cast<uint32_t>(raw[5]) << 16) | (static_cast<uint32_t>(raw[6]) << 8) | raw[7];
        e.data_offset = off + 16;
        if (chd->file_size - e.data_offset < e.length) return fail(CHDERR_INVALID_FILE, "CHD metadata entry is truncated");
        chd->metadata.push_back(e);
        off = be64(raw + 8);
    }
    return CHDERR_NONE;
}

// Takes ownership of chd: it either passes the handle to the caller or deletes it, so callers must
// not touch it after a failure. The steps run in this order because the metadata offset and the
// hunk size come from the checked header.
chd_error finish_open(chd_file* chd, chd_file** out) {
    chd_error err = parse_header(chd);
    if (err == CHDERR_NONE) err = read_metadata(chd);
    if (err == CHDERR_NONE) err = read_map(chd);
    if (err == CHDERR_NONE) {
        for (int i = 0; i < 4 && chd->header.compression[i] != 0; ++i) {
            std::string detail;
            chd->codecs[i] = make_decompressor(chd->header.compression[i], chd->header.hunkbytes, detail);
            if (!chd->codecs[i]) {
                err = fail(CHDERR_NOT_SUPPORTED, detail);
                break;
            }
        }
    }
    if (err != CHDERR_NONE) {
        // The failure text is kept outside the handle and so outlives it.
        delete chd;
        return err;
    }
    // Removes the text of an earlier failure on this thread.
    set_detail("");
    *out = chd;
    return CHDERR_NONE;
}

}  // namespace

// Reads all of length or reports failure, in which case buffer may be partly written. File reads
// move the shared stream position, one reason why a handle serves a single thread at a time.
bool chd_file::read_at(uint64_t offset, void* buffer, size_t length) {
    // Written without offset + length, which could overflow. With a size of 120, offset 100 and
    // length 30, only 20 bytes remain and the read is refused.
    if (offset > file_size || file_size - offset < length) return false;
    if (memory) {
        std::memcpy(buffer, memory + offset, length);
        return true;
    }
    // An error or end-of-file state left on the stream would make the seek and the read fail.
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(offset));
    if (!stream) {
        stream.clear();
        return false;
    }
    stream.read(static_cast<char*>(buffer), static_cast<std::streamsize>(length));
    bool ok = stream.gcount() == static_cast<std::streamsize>(length);
    stream.clear();
    return ok;
}

extern "C" {

chd_error chd_open(const char* filename, int mode, chd_file* parent, chd_file** chd) {
    if (!chd) return fail(CHDERR_INVALID_PARAMETER, "no result pointer");
    *chd = nullptr;
    if (!filename || mode != CHD_OPEN_READ) return fail(CHDERR_INVALID_PARAMETER, "CHD images are opened read-only");
    if (parent) return fail(CHDERR_INVALID_PARAMETER, "parent (delta) CHDs are not supported");
    // Gives a null pointer instead of an exception, so that this failure reaches C callers as an
    // error code.
    auto* f = new (std::nothrow) chd_file();
    if (!f) return fail(CHDERR_OUT_OF_MEMORY, "out of memory");
    f->stream.open(filename, std::ios::binary);
    if (!f->stream) {
        delete f;
        return fail(CHDERR_FILE_NOT_FOUND, std::string("cannot open ") + filename);
    }
    f->stream.seekg(0, std::ios::end);
    std::streamoff size = f->stream.tellg();
    f->stream.clear();
    // tellg gives -1 when seeking to the end failed; cast to unsigned, that would look like an
    // enormous file.
    if (size < 0) {
        delete f;
        return fail(CHDERR_READ_ERROR, std::string("cannot determine the size of ") + filename);
    }
    f->file_size = static_cast<uint64_t>(size);
    return finish_open(f, chd);
}

chd_error chd_open_memory(const void* data, size_t size, chd_file** chd) {
    if (!chd) return fail(CHDERR_INVALID_PARAMETER, "no result pointer");
    *chd = nullptr;
    if (!data && size) return fail(CHDERR_INVALID_PARAMETER, "no data");
    auto* f = new (std::nothrow) chd_file();
    if (!f) return fail(CHDERR_OUT_OF_MEMORY, "out of memory");
    static const uint8_t empty = 0;
    // A non-null memory pointer is what makes read_at use memory and not the stream. An empty
    // image therefore points at a dummy byte, and parse_header then refuses it as too short.
    f->memory = data ? static_cast<const uint8_t*>(data) : &empty;
    f->file_size = size;
    return finish_open(f, chd);
}

void chd_close(chd_file* chd) { delete chd; }

// The result points into the handle and becomes invalid with chd_close.
const chd_header* chd_get_header(chd_file* chd) { return chd ? &chd->header : nullptr; }

chd_error chd_get_metadata(chd_file* chd, uint32_t searchtag, uint32_t searchindex, void* output, uint32_t outputlen,
                           uint32_t* resultlen, uint32_t* resulttag, uint8_t* resultflags) {
    if (!chd) return fail(CHDERR_INVALID_PARAMETER, "no CHD handle");
    uint32_t seen = 0;
    for (const MetaEntry& e : chd->metadata) {
        if (searchtag != CHD_METADATA_ANY_TAG && e.tag != searchtag) continue;
        // Only entries with a matching tag are counted. With tags A, B, A, a search for A with
        // index 1 finds the third entry.
        if (seen++ != searchindex) continue;
        uint32_t n = e.length < outputlen ? e.length : outputlen;
        if (n && output && !chd->read_at(e.data_offset, output, n)) return fail(CHDERR_READ_ERROR, "cannot read CHD metadata");
        // The full length is reported even if less was copied, so a caller can notice the cut and
        // ask again with a larger buffer.
        if (resultlen) *resultlen = e.length;
        if (resulttag) *resulttag = e.tag;
        if (resultflags) *resultflags = e.flags;
        return CHDERR_NONE;
    }
    // Does not go through fail, so running off the end while listing entries leaves the last error
    // text as it was.
    return CHDERR_METADATA_NOT_FOUND;
}

// Follows self references to the entry that holds the data, then fills, copies or decodes, and
// finally checks the CRC. On failure buffer may hold partial or wrong data.
chd_error chd_read(chd_file* chd, uint32_t hunknum, void* buffer) {
    if (!chd || !buffer) return fail(CHDERR_INVALID_PARAMETER, "no CHD handle or buffer");
    if (hunknum >= chd->header.totalhunks) return fail(CHDERR_HUNK_OUT_OF_RANGE, "hunk " + std::to_string(hunknum) + " is out of range");
    const uint32_t hb = chd->header.hunkbytes;
    const MapEntry* e = &chd->map[hunknum];
    // Self references always point to earlier hunks (checked when the map was read), so this ends.
    while (e->kind == HunkKind::Self) e = &chd->map[static_cast<size_t>(e->offset)];
    uint8_t* out = static_cast<uint8_t*>(buffer);
    switch (e->kind) {
        case HunkKind::Zero:
            std::memset(out, 0, hb);
            return CHDERR_NONE;
        case HunkKind::Stored:
            if (!chd->read_at(e->offset, out, hb)) return fail(CHDERR_READ_ERROR, "cannot read stored hunk " + std::to_string(hunknum));
            break;
        default: {
            // The remaining kinds serve directly as the index of the codec slot.
            Decompressor* codec = chd->codecs[static_cast<int>(e->kind)].get();
            if (!codec) return fail(CHDERR_INVALID_DATA, "hunk uses an empty codec slot");
            // The scratch buffer only grows, so it settles at the largest compressed hunk read so
            // far.
            if (chd->compressed.size() < e->length) chd->compressed.resize(e->length);
            if (!chd->read_at(e->offset, chd->compressed.data(), e->length))
                return fail(CHDERR_READ_ERROR, "cannot read compressed hunk " + std::to_string(hunknum));
            if (!codec->decode(chd->compressed.data(), e->length, out, hb))
                return fail(CHDERR_DECOMPRESSION_ERROR, "hunk " + std::to_string(hunknum) + " does not decompress");
            break;
        }
    }
    // Uses the CRC of the resolved entry, not of the self reference that led to it. Zero hunks
    // have already returned without a check.
    if (e->check_crc && crc16(out, hb) != e->crc)
        return fail(CHDERR_DECOMPRESSION_ERROR, "hunk " + std::to_string(hunknum) + " fails its CRC-16 check");
    return CHDERR_NONE;
}

const char* chd_error_string(chd_error err) {
    switch (err) {
        case CHDERR_NONE: return "no error";
        case CHDERR_OUT_OF_MEMORY: return "out of memory";
        case CHDERR_INVALID_FILE: return "invalid CHD file";
        case CHDERR_INVALID_PARAMETER: return "invalid parameter";
        case CHDERR_INVALID_DATA: return "invalid data";
        case CHDERR_FILE_NOT_FOUND: return "file not found";
        case CHDERR_REQUIRES_PARENT: return "requires a parent CHD";
        case CHDERR_READ_ERROR: return "read error";
        case CHDERR_CODEC_ERROR: return "codec error";
        case CHDERR_HUNK_OUT_OF_RANGE: return "hunk out of range";
        case CHDERR_DECOMPRESSION_ERROR: return "decompression error";
        case CHDERR_NOT_SUPPORTED: return "not supported";
        case CHDERR_METADATA_NOT_FOUND: return "can't find metadata";
        case CHDERR_UNSUPPORTED_VERSION: return "unsupported CHD version";
    }
    // Reached for values outside the enumeration, which C callers can pass.
    return "unknown error";
}

// The pointer belongs to this thread's text, and the next call that sets a message on the thread
// can invalidate it.
const char* chd_last_error_detail(void) { return g_detail.c_str(); }

}  // extern "C"
