// Hunk decompressors: raw deflate, raw LZMA1, zstd, FLAC, and the CD codecs that split every
// frame into its sector area and its sub-channel data.
// A build with PSX_CHD_ZLIB_ONLY (the Windows one, which has no LZMA, zstd or FLAC library) reads
// zlib and huff hunks and refuses the others with a message.
#ifndef PSX_CHD_ZLIB_ONLY
#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zstd.h>
#endif
#include <zlib.h>

#include <cstring>

#include "cdrom/cd_sector.h"
#include "cdrom/chd/chd_internal.h"

namespace chd_impl {

namespace {

// Raw deflate decoder. The zlib state is set up once and reset for each hunk, which saves
// allocating the window anew every time.
class Inflate final : public Decompressor {
public:
    // Negative window bits tell zlib that the data has neither a zlib header nor a checksum
    // trailer.
    Inflate() { ok_ = inflateInit2(&zs_, -MAX_WBITS) == Z_OK; }
    ~Inflate() override {
        if (ok_) inflateEnd(&zs_);
    }
    bool decode(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t dst_len) override {
        if (!ok_ || inflateReset(&zs_) != Z_OK) return false;
        // The cast only satisfies zlib's pointer type; inflate does not write to its input.
        zs_.next_in = const_cast<Bytef*>(src);
        zs_.avail_in = src_len;
        zs_.next_out = dst;
        zs_.avail_out = dst_len;
        int r = inflate(&zs_, Z_FINISH);
        // The stream must end and fill the output exactly. A stream that would produce more than
        // dst_len never reaches its end here, and a shorter one fails the count.
        return r == Z_STREAM_END && zs_.total_out == dst_len;
    }

private:
    z_stream zs_{};
    bool ok_ = false;
};

#ifndef PSX_CHD_ZLIB_ONLY
// LZMA decoder. Each decode call initialises the same lzma_stream again, which liblzma allows
// without an lzma_end in between; the destructor frees it once.
class Lzma final : public Decompressor {
public:
    ~Lzma() override { lzma_end(&strm_); }
    bool decode(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t dst_len) override {
        // Raw LZMA1 without a properties header: lc 3, lp 0, pb 2. Any dictionary at least as
        // large as the output decodes it.
        lzma_options_lzma opt{};
        // A 19584-byte hunk gets a 19584-byte dictionary; very small outputs are raised to the
        // library's minimum, below which the decoder would refuse the options.
        opt.dict_size = dst_len < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : dst_len;
        opt.lc = 3;
        opt.lp = 0;
        opt.pb = 2;
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_raw_decoder(&strm_, filters) != LZMA_OK) return false;
        strm_.next_in = src;
        strm_.avail_in = src_len;
        strm_.next_out = dst;
        strm_.avail_out = dst_len;
        // The loop ends on a full output buffer and does not rely on an end marker in the data.
        while (strm_.avail_out > 0) {
            size_t before_in = strm_.avail_in, before_out = strm_.avail_out;
            lzma_ret r = lzma_code(&strm_, LZMA_RUN);
            if (r == LZMA_STREAM_END) break;
            if (r != LZMA_OK) return false;
            // Without this test, truncated input would call the decoder again although it can
            // neither read nor write anything more.
            if (strm_.avail_in == before_in && strm_.avail_out == before_out) return false;
        }
        return strm_.avail_out == 0;
    }

private:
    // This initial value makes lzma_end valid even when decode was never called.
    lzma_stream strm_ = LZMA_STREAM_INIT;
};

// Zstandard decoder that keeps one context for all hunks. If the context could not be created,
// each decode fails, and freeing the null pointer is harmless.
class Zstd final : public Decompressor {
public:
    Zstd() : ctx_(ZSTD_createDCtx()) {}
    ~Zstd() override { ZSTD_freeDCtx(ctx_); }
    bool decode(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t dst_len) override {
        if (!ctx_) return false;
        size_t r = ZSTD_decompressDCtx(ctx_, dst, dst_len, src, src_len);
        // The result is either a byte count or an error code in the same type, so the error test
        // has to accompany the size comparison.
        return !ZSTD_isError(r) && r == dst_len;
    }

private:
    ZSTD_DCtx* ctx_;
};

// Headerless FLAC frames of 16-bit stereo at 44.1 kHz, decoded into interleaved samples of
// either byte order; consumed tells where the FLAC data ended within the input.
class FlacFrames {
public:
    FlacFrames() : dec_(FLAC__stream_decoder_new()) {}
    ~FlacFrames() {
        if (dec_) FLAC__stream_decoder_delete(dec_);
    }
    // libFLAC expects a complete stream, so a made-up header is served in front of src through
    // read_cb, and write_cb stores the samples. samples counts stereo pairs, so dst needs four
    // bytes for each. Success means exactly that many pairs were written without an error report.
    bool decode(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t samples, uint32_t block_size, uint32_t* consumed,
                bool big_endian = true) {
        if (!dec_) return false;
        big_endian_ = big_endian;
        make_header(block_size);
        src_ = src;
        src_len_ = src_len;
        served_ = 0;
        out_ = dst;
        wanted_ = samples;
        got_ = 0;
        failed_ = false;
        // tell_cb is needed although nothing seeks: without it libFLAC cannot report the decode
        // position used below.
        if (FLAC__stream_decoder_init_stream(dec_, &read_cb, nullptr, &tell_cb, nullptr, nullptr, &write_cb, nullptr,
                                             &error_cb, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        // Gets the made-up header out of the way, so that the loop below deals with audio frames.
        bool ok = FLAC__stream_decoder_process_until_end_of_metadata(dec_);
        while (ok && !failed_ && got_ < wanted_) {
            if (!FLAC__stream_decoder_process_single(dec_)) ok = false;
            // At the end of the input the process call can still succeed, so the state has to be
            // checked or the loop would never end on short data.
            FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(dec_);
            if (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED) break;
        }
        FLAC__uint64 pos = 0;
        if (ok && consumed) {
            // The position includes the made-up header: 1042 means that 1000 bytes of src were
            // used. It must be asked for before finish, which resets the decoder.
            if (!FLAC__stream_decoder_get_decode_position(dec_, &pos) || pos < sizeof header_ || pos - sizeof header_ > src_len)
                ok = false;
            else
                *consumed = static_cast<uint32_t>(pos - sizeof header_);
        }
        // Returns the decoder to its uninitialised state, which the next init_stream call
        // requires.
        FLAC__stream_decoder_finish(dec_);
        return ok && !failed_ && got_ == wanted_;
    }

private:
    // Bytes 8 to 11 hold the smallest and the largest block size, high byte first. Both get the
    // same value, so 2048 is stored as 08 00 08 00.
    void make_header(uint32_t b) {
        static const uint8_t base[42] = {0x66, 0x4C, 0x61, 0x43, 0x80, 0x00, 0x00, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0x0A, 0xC4, 0x42, 0xF0};
        std::memcpy(header_, base, sizeof header_);
        header_[8] = header_[10] = static_cast<uint8_t>(b >> 8);
        header_[9] = header_[11] = static_cast<uint8_t>(b);
    }
    // Presents header_ and src_ as one continuous stream, with served_ as the position across
    // both. It may return fewer bytes than asked; only an empty read reports the end.
    static FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* ctx) {
        auto* self = static_cast<FlacFrames*>(ctx);
        size_t total = sizeof self->header_ + self->src_len_;
        size_t n = 0;
        while (n < *bytes && self->served_ < total) {
            buffer[n++] = self->served_ < sizeof self->header_ ? self->header_[self->served_]
                                                               : self->src_[self->served_ - sizeof self->header_];
            ++self->served_;
        }
        *bytes = n;
        return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    // Reports the bytes handed out so far; libFLAC itself subtracts what it has buffered but not
    // yet decoded.
    static FLAC__StreamDecoderTellStatus tell_cb(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* ctx) {
        *offset = static_cast<FlacFrames*>(ctx)->served_;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                   const FLAC__int32* const buffer[], void* ctx) {
        auto* self = static_cast<FlacFrames*>(ctx);
        // The loop below reads two channels and writes 16 bits for each, so any other frame format
        // must stop the decode before it.
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
            self->failed_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // The second condition keeps writes inside out_ when the last block holds more samples
        // than were asked for; the surplus is dropped.
        for (uint32_t i = 0; i < frame->header.blocksize && self->got_ < self->wanted_; ++i, ++self->got_) {
            uint8_t* p = self->out_ + static_cast<size_t>(self->got_) * 4;
            uint16_t l = static_cast<uint16_t>(buffer[0][i]), r = static_cast<uint16_t>(buffer[1][i]);
            // The bytes are written low half first, so swapping beforehand gives big-endian
            // output: 0x1234 becomes 0x3412 and is stored as 12 34, whatever the host's byte
            // order.
            if (self->big_endian_) {
                l = static_cast<uint16_t>((l >> 8) | (l << 8));
                r = static_cast<uint16_t>((r >> 8) | (r << 8));
            }
            p[0] = static_cast<uint8_t>(l);
            p[1] = static_cast<uint8_t>(l >> 8);
            p[2] = static_cast<uint8_t>(r);
            p[3] = static_cast<uint8_t>(r >> 8);
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    // libFLAC can resynchronise and carry on after an error, which would leave wrong samples
    // behind; the flag makes the whole hunk fail instead.
    static void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* ctx) {
        static_cast<FlacFrames*>(ctx)->failed_ = true;
    }

    FLAC__StreamDecoder* dec_;
    uint8_t header_[42] = {};
    const uint8_t* src_ = nullptr;
    size_t src_len_ = 0;
    // Counts header bytes as well as source bytes.
    size_t served_ = 0;
    uint8_t* out_ = nullptr;
    // Like got_, counted in stereo pairs, not in bytes.
    uint32_t wanted_ = 0;
    uint32_t got_ = 0;
    bool failed_ = false;
    bool big_endian_ = true;
};

// flac: a byte-order mark ('L' or 'B'), then FLAC frames of the whole hunk as stereo samples.
class Flac final : public Decompressor {
public:
    bool decode(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t dst_len) override {
        if (src_len < 1 || dst_len % 4 != 0 || (src[0] != 'L' && src[0] != 'B')) return false;
        // The block size is halved until it is at most 2048: a 65536-byte hunk has 16384 pairs and
        // ends at 2048, while a 4096-byte hunk keeps its 1024.
        uint32_t block = dst_len / 4;
        while (block > 2048) block /= 2;
        return flac_.decode(src + 1, src_len - 1, dst, dst_len / 4, block, nullptr, src[0] == 'B');
    }

private:
    FlacFrames flac_;
};
#endif

// huff: code lengths through a small helper tree, then one byte per code.
class Huff final : public Decompressor {
public:
    bool decode(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t dst_len) override {
        BitReader br(src, src_len);
        Huffman tree(256, 16);
        // The code lengths come from the same bit reader as the data, so the first data code
        // starts right where the import stopped.
        if (!tree.import_with_helper(br)) return false;
        for (uint32_t i = 0; i < dst_len; ++i) {
            int v = tree.decode(br);
            if (v < 0) return false;
            dst[i] = static_cast<uint8_t>(v);
        }
        // Running past the input is checked once at the end, so dst may already hold meaningless
        // bytes when this returns false.
        return !br.overflowed();
    }
};

// Splits assembled sector areas and sub-channel data back into 2448-byte frames.
void assemble_frames(const uint8_t* base, const uint8_t* sub, uint32_t frames, uint8_t* dst) {
    // For frame 2 the sector goes from base + 4704 to dst + 4896, and its sub-channel bytes from
    // sub + 192 to dst + 7248.
    for (uint32_t f = 0; f < frames; ++f) {
        std::memcpy(dst + static_cast<size_t>(f) * CHD_CD_FRAME_BYTES, base + static_cast<size_t>(f) * CHD_CD_SECTOR_BYTES,
                    CHD_CD_SECTOR_BYTES);
        std::memcpy(dst + static_cast<size_t>(f) * CHD_CD_FRAME_BYTES + CHD_CD_SECTOR_BYTES,
                    sub + static_cast<size_t>(f) * CHD_CD_SUBCODE_BYTES, CHD_CD_SUBCODE_BYTES);
    }
}

// cdzl, cdlz, cdzs: an ECC bitmap, the base stream's length, the base stream, the sub-channel stream.
class CdContainer final : public Decompressor {
public:
    // Two length bytes reach only up to 65535, so hunks of 65536 bytes or more use three. The
    // frame count is a plain division; make_decompressor has already made sure that it leaves no
    // remainder.
    CdContainer(std::unique_ptr<Decompressor> base, std::unique_ptr<Decompressor> sub, uint32_t hunk_bytes)
        : base_codec_(std::move(base)), sub_codec_(std::move(sub)), frames_(hunk_bytes / CHD_CD_FRAME_BYTES),
          base_(frames_ * CHD_CD_SECTOR_BYTES), sub_(frames_ * CHD_CD_SUBCODE_BYTES),
          length_bytes_(hunk_bytes >= 65536 ? 3 : 2) {}
    // Decodes both streams into the member buffers, interleaves them into dst and then repairs the
    // marked sectors there. With 8 frames the bitmap takes 1 byte and the length 2, so the base
    // stream starts at offset 3.
    bool decode(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t dst_len) override {
        if (dst_len != frames_ * CHD_CD_FRAME_BYTES) return false;
        const uint32_t ecc_bytes = (frames_ + 7) / 8;
        const uint32_t head = ecc_bytes + length_bytes_;
        if (src_len < head) return false;
        uint32_t base_len = 0;
        for (uint32_t i = 0; i < length_bytes_; ++i) base_len = (base_len << 8) | src[ecc_bytes + i];
        // The check of head above keeps this subtraction from wrapping, and this one in turn
        // protects the sub-channel length below.
        if (base_len > src_len - head) return false;
        if (!base_codec_->decode(src + head, base_len, base_.data(), static_cast<uint32_t>(base_.size()))) return false;
        if (!sub_codec_->decode(src + head + base_len, src_len - head - base_len, sub_.data(), static_cast<uint32_t>(sub_.size())))
            return false;
        assemble_frames(base_.data(), sub_.data(), frames_, dst);
        for (uint32_t f = 0; f < frames_; ++f) {
            // One bit per frame, lowest bit first: frame 10 is bit 2 of byte 1. A set bit means
            // that the sync pattern and the ECC must be regenerated.
            if (!(src[f >> 3] & (1u << (f & 7)))) continue;
            uint8_t* sector = dst + static_cast<size_t>(f) * CHD_CD_FRAME_BYTES;
            std::memcpy(sector, cd_sector::kSync, 12);
            cd_sector::generate_ecc(sector);
            ++restored_;
        }
        return true;
    }
    uint64_t ecc_restored_frames() const override { return restored_; }

private:
    std::unique_ptr<Decompressor> base_codec_, sub_codec_;
    // Must stay declared before the buffers: members are initialised in declaration order, and the
    // buffer sizes are computed from this count.
    uint32_t frames_;
    std::vector<uint8_t> base_, sub_;
    uint32_t length_bytes_;
    // Grows over the life of the decoder, so reading the same hunk twice counts its frames twice.
    uint64_t restored_ = 0;
};

#ifndef PSX_CHD_ZLIB_ONLY
// cdfl: FLAC frames of the sector areas as big-endian stereo samples, then deflated sub-channel data.
class CdFlac final : public Decompressor {
public:
    explicit CdFlac(uint32_t hunk_bytes)
        : frames_(hunk_bytes / CHD_CD_FRAME_BYTES), base_(frames_ * CHD_CD_SECTOR_BYTES), sub_(frames_ * CHD_CD_SUBCODE_BYTES) {}
    bool decode(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t dst_len) override {
        if (dst_len != frames_ * CHD_CD_FRAME_BYTES) return false;
        // A sector area is 588 stereo pairs. Eight frames give 4704, which is halved once to 2352,
        // the largest size allowed here.
        uint32_t block = frames_ * CHD_CD_SECTOR_BYTES / 4;
        while (block > CHD_CD_SECTOR_BYTES) block /= 2;
        uint32_t used = 0;
        // The decoder checks that used does not exceed src_len, so the remaining length passed to
        // inflate below cannot wrap.
        if (!flac_.decode(src, src_len, base_.data(), frames_ * (CHD_CD_SECTOR_BYTES / 4), block, &used)) return false;
        if (!sub_.empty() && !inflate_.decode(src + used, src_len - used, sub_.data(), static_cast<uint32_t>(sub_.size())))
            return false;
        assemble_frames(base_.data(), sub_.data(), frames_, dst);
        return true;
    }

private:
    // Declared ahead of the buffers because their sizes are computed from it.
    uint32_t frames_;
    std::vector<uint8_t> base_, sub_;
    FlacFrames flac_;
    Inflate inflate_;
};
#endif

}  // namespace

// Builds the decoder for one codec slot. On failure it returns null and puts the reason into
// detail, which finish_open turns into the error of the open call.
std::unique_ptr<Decompressor> make_decompressor(uint32_t tag, uint32_t hunk_bytes, std::string& detail) {
    const bool cd = tag == CHD_CODEC_CD_ZLIB || tag == CHD_CODEC_CD_LZMA || tag == CHD_CODEC_CD_FLAC || tag == CHD_CODEC_CD_ZSTD;
    // The CD decoders divide the hunk size by 2448 and size their buffers from the result, so a
    // remainder or zero must be refused here.
    if (cd && (hunk_bytes == 0 || hunk_bytes % CHD_CD_FRAME_BYTES != 0)) {
        detail = "CHD codec '" + tag_text(tag) + "' needs a hunk size that is a multiple of 2448";
        return nullptr;
    }
#ifdef PSX_CHD_ZLIB_ONLY
    // Caught before the switch so that a valid codec this build lacks gets its own message instead
    // of being called unsupported.
    if (tag == CHD_CODEC_LZMA || tag == CHD_CODEC_ZSTD || tag == CHD_CODEC_FLAC || tag == CHD_CODEC_CD_LZMA ||
        tag == CHD_CODEC_CD_ZSTD || tag == CHD_CODEC_CD_FLAC) {
        detail = "CHD codec '" + tag_text(tag) + "' is not available in this build (it reads zlib and huff hunks only)";
        return nullptr;
    }
#endif
    switch (tag) {
        case CHD_CODEC_ZLIB: return std::make_unique<Inflate>();
#ifndef PSX_CHD_ZLIB_ONLY
        case CHD_CODEC_LZMA: return std::make_unique<Lzma>();
        case CHD_CODEC_ZSTD: return std::make_unique<Zstd>();
        case CHD_CODEC_FLAC: return std::make_unique<Flac>();
#endif
        case CHD_CODEC_HUFF: return std::make_unique<Huff>();
        // The sub-channel stream has its own decoder object: deflate for both cdzl and cdlz, zstd
        // for cdzs.
        case CHD_CODEC_CD_ZLIB:
            return std::make_unique<CdContainer>(std::make_unique<Inflate>(), std::make_unique<Inflate>(), hunk_bytes);
#ifndef PSX_CHD_ZLIB_ONLY
        case CHD_CODEC_CD_LZMA:
            return std::make_unique<CdContainer>(std::make_unique<Lzma>(), std::make_unique<Inflate>(), hunk_bytes);
        case CHD_CODEC_CD_ZSTD:
            return std::make_unique<CdContainer>(std::make_unique<Zstd>(), std::make_unique<Zstd>(), hunk_bytes);
        case CHD_CODEC_CD_FLAC: return std::make_unique<CdFlac>(hunk_bytes);
#endif
        default:
            detail = "CHD codec '" + tag_text(tag) + "' is not supported";
            return nullptr;
    }
}

// Sums over the codec slots in use. These are frames repaired during reads so far, not the number
// marked in the image.
uint64_t ecc_restored_frames(const chd_file* chd) {
    uint64_t n = 0;
    for (const auto& c : chd->codecs)
        if (c) n += c->ecc_restored_frames();
    return n;
}

}  // namespace chd_impl
