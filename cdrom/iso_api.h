/* Plain C face of the disc image reader, used by the CD-ROM controller. A handle is an opaque
 * pointer owned by the caller between iso_open and iso_close. Every successful sector read is
 * passed through the mod runtime's disc patch hook before the caller sees it. */
#ifndef PSX_CDROM_ISO_API_H
#define PSX_CDROM_ISO_API_H

#ifdef __cplusplus
extern "C" {
#endif

/* NULL when the image cannot be opened. */
void* iso_open(const char* path);
void iso_close(void* reader);

/* 2048 user-data bytes; length is not consulted, the buffer must hold 2048 bytes. 1 or 0. */
int iso_read_sector(void* reader, int lba, void* buffer, int length);
/* 2352 raw bytes; 0 when length < 2352 or the image has no raw form of the sector. */
int iso_read_raw_sector(void* reader, int lba, void* buffer, int length);
/* 12-byte synthesised sub-channel Q; *out receives the valid flag (0 or 1). */
int iso_read_subq(void* reader, int lba, void* buffer, int length, int* out);

int iso_sector_count(void* reader);
int iso_track_count(void* reader);
int iso_track_start_lba(void* reader, int number);
int iso_track_pregap_lba(void* reader, int number);
int iso_track_is_audio(void* reader, int number);

#ifdef __cplusplus
}
#endif

#endif
