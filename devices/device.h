/* What every device module shares: the scheduling constants of the deadline/advance pair and
 * the packed little-endian snapshot helpers (fixed layouts and two-pass emitters alike).
 * Plain C, header-only. */
#ifndef PSX_DEVICES_DEVICE_H
#define PSX_DEVICES_DEVICE_H

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Deadline answers: cycles until the device's next event, 0 = due now, this = none. */
#define PSX_DEVICE_NO_EVENT 0xFFFFFFFFu
/* Mask argument that asks for every interrupt line (the catch-up passes it). */
#define PSX_DEVICE_ALL_LINES 0xFFFFFFFFu

/* Fixed-offset little-endian fields, for devices whose snapshot layout is a constant. */
static inline void psx_le_put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); p[2] = (uint8_t)(v >> 16); p[3] = (uint8_t)(v >> 24);
}
static inline uint32_t psx_le_get32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline uint64_t psx_le_get64(const uint8_t* p) {
    return (uint64_t)psx_le_get32(p) | ((uint64_t)psx_le_get32(p + 4) << 32);
}

/* Snapshot writer cursor. With w == NULL only count grows (the sizing pass). Otherwise each
 * field is checked against end before it is written; the first field that does not fit clears
 * ok and nothing further is written. */
typedef struct PsxSnapWriter {
    uint8_t* w;
    uint8_t* end;
    uint32_t count;
    int ok;
} PsxSnapWriter;

static inline void psx_snap_writer_init(PsxSnapWriter* s, uint8_t* buf, uint32_t len) {
    s->w = buf;
    s->end = buf ? buf + len : (uint8_t*)0;
    s->count = 0;
    s->ok = 1;
}

static inline void psx_snap_put_bytes(PsxSnapWriter* s, const void* src, uint32_t n) {
    if (!s->ok) return;
    if (s->w) {
        if ((uint32_t)(s->end - s->w) < n) { s->ok = 0; return; }
        memcpy(s->w, src, n);
        s->w += n;
    }
    s->count += n;
}

static inline void psx_snap_put_u8(PsxSnapWriter* s, uint8_t v) { psx_snap_put_bytes(s, &v, 1); }
static inline void psx_snap_put_u16(PsxSnapWriter* s, uint16_t v) {
    uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    psx_snap_put_bytes(s, b, 2);
}
static inline void psx_snap_put_u32(PsxSnapWriter* s, uint32_t v) {
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    psx_snap_put_bytes(s, b, 4);
}
static inline void psx_snap_put_u64(PsxSnapWriter* s, uint64_t v) {
    psx_snap_put_u32(s, (uint32_t)v);
    psx_snap_put_u32(s, (uint32_t)(v >> 32));
}

/* Snapshot reader cursor: reads past the end clear ok and yield zeros. */
typedef struct PsxSnapReader {
    const uint8_t* r;
    const uint8_t* end;
    int ok;
} PsxSnapReader;

static inline void psx_snap_reader_init(PsxSnapReader* s, const uint8_t* buf, uint32_t len) {
    s->r = buf;
    s->end = buf ? buf + len : (const uint8_t*)0;
    s->ok = buf != (const uint8_t*)0;
}

static inline void psx_snap_get_bytes(PsxSnapReader* s, void* dst, uint32_t n) {
    if (!s->ok || (uint32_t)(s->end - s->r) < n) { s->ok = 0; memset(dst, 0, n); return; }
    memcpy(dst, s->r, n);
    s->r += n;
}

static inline uint8_t psx_snap_get_u8(PsxSnapReader* s) {
    uint8_t v;
    psx_snap_get_bytes(s, &v, 1);
    return v;
}
static inline uint16_t psx_snap_get_u16(PsxSnapReader* s) {
    uint8_t b[2];
    psx_snap_get_bytes(s, b, 2);
    return (uint16_t)(b[0] | (b[1] << 8));
}
static inline uint32_t psx_snap_get_u32(PsxSnapReader* s) {
    uint8_t b[4];
    psx_snap_get_bytes(s, b, 4);
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}
static inline uint64_t psx_snap_get_u64(PsxSnapReader* s) {
    uint64_t lo = psx_snap_get_u32(s);
    return lo | ((uint64_t)psx_snap_get_u32(s) << 32);
}

#ifdef __cplusplus
}
#endif

#endif
