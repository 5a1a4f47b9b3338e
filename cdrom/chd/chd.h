/* Reader for CHD v5 compressed disc images (the CD codecs cdzl, cdlz, cdfl and cdzs, the plain
 * zlib, lzma, zstd, flac and huff codecs, stored and self-referenced hunks). Parent (delta)
 * images and other versions are refused. Read-only; one handle is used by one thread at a time. */
#ifndef PSX_CDROM_CHD_CHD_H
#define PSX_CDROM_CHD_CHD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct chd_file chd_file;

typedef enum chd_error {
    CHDERR_NONE = 0,
    CHDERR_OUT_OF_MEMORY = 2,
    CHDERR_INVALID_FILE = 3,
    CHDERR_INVALID_PARAMETER = 4,
    CHDERR_INVALID_DATA = 5,
    CHDERR_FILE_NOT_FOUND = 6,
    CHDERR_REQUIRES_PARENT = 7,
    CHDERR_READ_ERROR = 9,
    CHDERR_CODEC_ERROR = 11,
    CHDERR_HUNK_OUT_OF_RANGE = 13,
    CHDERR_DECOMPRESSION_ERROR = 14,
    CHDERR_NOT_SUPPORTED = 18,
    CHDERR_METADATA_NOT_FOUND = 19,
    CHDERR_UNSUPPORTED_VERSION = 21
} chd_error;

#define CHD_OPEN_READ 1

#define CHD_MAKE_TAG(a, b, c, d) \
    (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))
#define CHD_METADATA_ANY_TAG 0u
#define CDROM_TRACK_METADATA_TAG CHD_MAKE_TAG('C', 'H', 'T', 'R')
#define CDROM_TRACK_METADATA2_TAG CHD_MAKE_TAG('C', 'H', 'T', '2')

#define CHD_CODEC_NONE 0u
#define CHD_CODEC_ZLIB CHD_MAKE_TAG('z', 'l', 'i', 'b')
#define CHD_CODEC_LZMA CHD_MAKE_TAG('l', 'z', 'm', 'a')
#define CHD_CODEC_ZSTD CHD_MAKE_TAG('z', 's', 't', 'd')
#define CHD_CODEC_FLAC CHD_MAKE_TAG('f', 'l', 'a', 'c')
#define CHD_CODEC_HUFF CHD_MAKE_TAG('h', 'u', 'f', 'f')
#define CHD_CODEC_CD_ZLIB CHD_MAKE_TAG('c', 'd', 'z', 'l')
#define CHD_CODEC_CD_LZMA CHD_MAKE_TAG('c', 'd', 'l', 'z')
#define CHD_CODEC_CD_FLAC CHD_MAKE_TAG('c', 'd', 'f', 'l')
#define CHD_CODEC_CD_ZSTD CHD_MAKE_TAG('c', 'd', 'z', 's')

/* CD frames: 2352 sector bytes followed by 96 sub-channel bytes. */
#define CHD_CD_FRAME_BYTES 2448u
#define CHD_CD_SECTOR_BYTES 2352u
#define CHD_CD_SUBCODE_BYTES 96u

typedef struct chd_header {
    uint32_t length;
    uint32_t version;
    uint32_t compression[4];
    uint64_t logicalbytes;
    uint64_t mapoffset;
    uint64_t metaoffset;
    uint32_t hunkbytes;
    uint32_t unitbytes;
    uint32_t totalhunks;
    uint8_t rawsha1[20];
    uint8_t sha1[20];
    uint8_t parentsha1[20];
} chd_header;

/* mode must be CHD_OPEN_READ and parent NULL. */
chd_error chd_open(const char* filename, int mode, chd_file* parent, chd_file** chd);
/* Opens an image held in memory; the bytes must outlive the handle. */
chd_error chd_open_memory(const void* data, size_t size, chd_file** chd);
void chd_close(chd_file* chd);
const chd_header* chd_get_header(chd_file* chd);

/* Copies entry searchindex among the entries tagged searchtag (CHD_METADATA_ANY_TAG: any tag)
 * into output, at most outputlen bytes. resultlen receives the entry's full length. */
chd_error chd_get_metadata(chd_file* chd, uint32_t searchtag, uint32_t searchindex, void* output,
                           uint32_t outputlen, uint32_t* resultlen, uint32_t* resulttag,
                           uint8_t* resultflags);

/* Decodes hunk hunknum into buffer (hunkbytes bytes), checking its CRC-16. */
chd_error chd_read(chd_file* chd, uint32_t hunknum, void* buffer);

const char* chd_error_string(chd_error err);
/* Why the last failing call on this thread failed, in words ("" when nothing failed yet). */
const char* chd_last_error_detail(void);

#ifdef __cplusplus
}
#endif

#endif
