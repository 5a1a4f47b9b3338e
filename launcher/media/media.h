/* Launcher media tools: CRC-32, SHA-256, SHA-1, IPS/IPS32/BPS cartridge patches, the blank memory-card writer.
 * May call only the C library. */
#ifndef PSX_LAUNCHER_MEDIA_MEDIA_H
#define PSX_LAUNCHER_MEDIA_MEDIA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Largest cartridge image any launcher profile accepts (512 MiB): no patch may make an image
 * larger, and the cap is checked before anything is allocated. */
#define LAUNCHER_ROM_MAX_BYTES (512u * 1024u * 1024u)

uint32_t varnokui_crc32_compute(const void* data, size_t length);
void varnokui_sha256_compute(const void* data, size_t length, uint8_t digest[32]);
void varnokui_sha1_compute(const void* data, size_t length, uint8_t digest[20]);
/* 40 lower-case hexadecimal digits and a terminator into text[41]. */
void varnokui_sha1_hex(const uint8_t digest[20], char text[41]);

/* 0 unknown, 1 IPS, 2 IPS32, 3 BPS. */
int ips_detect_format(const uint8_t* patch, size_t length);
/* 1 patched (*out a malloc'd buffer of *out_length bytes, released with free), 0 refused (out
 * arguments untouched, nothing leaked). */
int ips_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
              uint8_t** out, size_t* out_length);
int bps_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
              uint8_t** out, size_t* out_length);
int rom_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                    uint8_t** out, size_t* out_length);
/* As rom_patch_apply; on refusal writes the reason into message (when given). */
int rom_patch_apply_explained(const uint8_t* source, size_t source_length, const uint8_t* patch,
                              size_t patch_length, uint8_t** out, size_t* out_length, char* message,
                              size_t message_size);

/* Writes a freshly formatted 131072-byte memory-card image: 0 when all of it was written, else -1
 * (errno says why). */
int varnokui_memcard_format_file(const char* path);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* One BPS number at *cursor (advanced), never reading at or past limit; false when it runs past
 * the limit or does not fit in 64 bits. */
bool bps_read_number(const uint8_t* data, size_t* cursor, size_t limit, uint64_t* value);
#endif

#endif
