/* The "bu" device: files on the memory cards "bu00:" (port 1) and "bu10:" (port 2). A card
 * has a header frame, 15 directory frames (one per 8 KiB block: state 0x51 first block of a
 * file, 0x52 middle, 0x53 last, 0xAx free; size in bytes, next block, name at 0x0A, an XOR
 * check byte at 127), 20 replacement frames, a copy of the header at frame 63, and block b
 * at frames 64b..64b+63. open (mode bit 9 creates, bits 16-31 the block count), read and
 * write in 128-byte units, lseek, close, firstfile/nextfile, erase and format; each call
 * finishes its card transfers before it returns and delivers the event 0xF4000001 (0x0004
 * done, 0x8000 error). The cdrom and TTY calls keep their own file numbers. */
#include "padcard.h"

#define BU_CLASS 0xF4000001u
/* Numbers 16 to 19 belong to this device; the wrappers pass any other number to the saved
   handlers. */
#define BU_FD_BASE 16
#define BU_FDS 4
#define BLOCK_BYTES 0x2000u

typedef struct BuFile {
    int used, slot;
    uint32_t size, pos, nblocks;
    /* Zero-based directory indexes in file order; the block on the card is the index plus one. */
    uint8_t blocks[15];
} BuFile;

typedef struct DirEntry {
    char name[20];
    uint32_t attr, size;
    struct DirEntry* next;
    uint32_t head;
    char system[4];
} DirEntry;

typedef int (*open_fn)(const char*, uint32_t);
typedef int (*lseek_fn)(int, int, int);
typedef int (*rw_fn)(int, void*, int);
typedef int (*close_fn)(int);

/* The handlers that were in the B table before bu_install, used for names and file numbers that
   are not ours. */
static open_fn s_open;
static lseek_fn s_lseek;
static rw_fn s_read, s_write;
static close_fn s_close;
static BuFile s_files[BU_FDS];
/* One directory for both slots: find_file, chain and next_file see whichever card read_dir loaded
   last. */
static uint8_t s_dir[15][128];
static uint8_t s_frame[128];
static int s_ff_slot, s_ff_next;
static char s_ff_pat[21];

/* "buXY:" -> slot X, the rest in *rest; -1 for any other name. */
static int bu_slot(const char* name, const char** rest) {
    /* The tests run left to right and stop at the first mismatch, so a short name is not read past
       its terminator. */
    if (!name || name[0] != 'b' || name[1] != 'u' || (name[2] != '0' && name[2] != '1') || !name[3] ||
        name[4] != ':')
        return -1;
    if (rest) *rest = name + 5;
    return name[2] - '0';
}

static uint8_t check_byte(const uint8_t* f) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= f[i];
    return x;
}

static int read_dir(int slot) {
    for (int b = 0; b < 15; ++b)
        if (card_sector_io(slot, (uint32_t)b + 1, s_dir[b], 0) != 1) return 0;
    return 1;
}

/* The check byte is recomputed here, so callers may change an entry freely before writing it. */
static int write_dir(int slot, int b) {
    s_dir[b][127] = check_byte(s_dir[b]);
    return card_sector_io(slot, (uint32_t)b + 1, s_dir[b], 1) == 1;
}

static uint32_t dir_word(int b, int off) {
    const uint8_t* p = &s_dir[b][off];
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* The name field holds up to 20 bytes and has no terminator when full, so after 20 equal
   characters the wanted name must end as well. */
static int name_is(int b, const char* name) {
    const char* n = (const char*)&s_dir[b][10];
    for (int i = 0; i < 20; ++i) {
        if (n[i] != name[i]) return 0;
        if (!name[i]) return 1;
    }
    return name[20] == 0;
}

static int find_file(const char* name) {
    for (int b = 0; b < 15; ++b)
        if (s_dir[b][0] == 0x51 && name_is(b, name)) return b;
    return -1;
}

/* Hands its argument back so a caller can signal the event and return in one step. Callers that
   report failure as 0 use done(-1) + 1. */
static int done(int result) {
    svc_deliver_event(BU_CLASS, result < 0 ? 0x8000u : 0x0004u);
    return result;
}

static BuFile* bu_file(int fd) {
    const int i = fd - BU_FD_BASE;
    return (i >= 0 && i < BU_FDS && s_files[i].used) ? &s_files[i] : 0;
}

/* The blocks of the file starting at directory entry b, in order. */
static uint32_t chain(int b, uint8_t* out) {
    uint32_t n = 0;
    /* The limit of 15 entries also ends a chain that links back to itself and keeps out[] within
       bounds. */
    while (b >= 0 && b < 15 && n < 15) {
        out[n++] = (uint8_t)b;
        const uint32_t next = s_dir[b][8] | (s_dir[b][9] << 8);
        if (next == 0xFFFFu) break;
        b = (int)next;
    }
    return n;
}

/* Expects at least one block, which bu_open ensures by turning 0 into 1. Returns the directory
   index of the first block, or -1 for a duplicate name, too little room or a failed write. */
static int bu_create(int slot, const char* name, uint32_t blocks) {
    if (find_file(name) >= 0) return -1;
    uint8_t free[15];
    uint32_t n = 0;
    for (int b = 0; b < 15 && n < blocks; ++b)
        if ((s_dir[b][0] & 0xF0u) == 0xA0u) free[n++] = (uint8_t)b;
    /* Nothing has been written yet, so a card with too few free blocks stays unchanged. */
    if (n < blocks) return -1;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* f = s_dir[free[i]];
        svc_memset(f, 0, 128);
        /* Three blocks get 0x51, 0x52, 0x53; a single block is 0x51, since the first-block test
           comes first. */
        f[0] = i == 0 ? 0x51 : (i == n - 1 ? 0x53 : 0x52);
        if (i == 0) {
            const uint32_t size = blocks * BLOCK_BYTES;
            /* Three bytes are enough, as 15 blocks make 0x1E000; the fourth stays 0 from the
               memset. */
            f[4] = (uint8_t)size;
            f[5] = (uint8_t)(size >> 8);
            f[6] = (uint8_t)(size >> 16);
            for (int c = 0; c < 20 && name[c]; ++c) f[10 + c] = (uint8_t)name[c];
        }
        const uint32_t next = i + 1 < n ? free[i + 1] : 0xFFFFu;
        f[8] = (uint8_t)next;
        f[9] = (uint8_t)(next >> 8);
        if (!write_dir(slot, free[i])) return -1;
    }
    return free[0];
}

static int bu_open(int slot, const char* name, uint32_t mode) {
    if (!read_dir(slot)) return -1;
    int b;
    if (mode & 0x200u) {
        /* Mode 0x00020200 creates a file of two blocks. */
        uint32_t blocks = mode >> 16;
        if (blocks == 0) blocks = 1;
        if (blocks > 15) return -1;
        b = bu_create(slot, name, blocks);
    } else {
        b = find_file(name);
    }
    if (b < 0) return -1;
    for (int i = 0; i < BU_FDS; ++i) {
        BuFile* f = &s_files[i];
        if (f->used) continue;
        f->used = 1;
        f->slot = slot;
        f->pos = 0;
        f->size = dir_word(b, 4);
        f->nblocks = chain(b, f->blocks);
        /* Keeps the size within the chain found, so bu_rw cannot index blocks[] past nblocks. */
        if (f->size > f->nblocks * BLOCK_BYTES) f->size = f->nblocks * BLOCK_BYTES;
        return BU_FD_BASE + i;
    }
    return -1;
}

/* Moves whole frames only and stops at the file size, so the count may be short, or 0 at the end.
   An error after some frames returns the bytes already moved; -1 means none were. */
static int bu_rw(BuFile* f, uint8_t* buf, int n, int write) {
    if (n < 0 || (n & 127) || (f->pos & 127u)) return -1;
    int moved = 0;
    while (moved < n && f->pos < f->size) {
        /* Position 0x2080 with blocks[1] = 4 gives block 5 and frame 5 * 64 + 1 = 321. */
        const uint32_t block = f->blocks[f->pos / BLOCK_BYTES] + 1u;
        const uint32_t frame = block * 64u + (f->pos % BLOCK_BYTES) / 128u;
        if (card_sector_io(f->slot, frame, buf + moved, write) != 1) return moved ? moved : -1;
        moved += 128;
        f->pos += 128;
    }
    return moved;
}

static int w_open(const char* name, uint32_t mode) {
    const char* rest;
    const int slot = bu_slot(name, &rest);
    if (slot < 0) return s_open(name, mode);
    return done(bu_open(slot, rest, mode));
}

/* Only whence 0 and 1 are handled, and no event is delivered. A position equal to the size is
   allowed. */
static int w_lseek(int fd, int off, int whence) {
    BuFile* f = bu_file(fd);
    if (!f) return s_lseek(fd, off, whence);
    const int to = whence == 0 ? off : (whence == 1 ? (int)f->pos + off : -1);
    if (to < 0 || (uint32_t)to > f->size) return -1;
    f->pos = (uint32_t)to;
    return (int)f->pos;
}

static int w_read(int fd, void* buf, int n) {
    BuFile* f = bu_file(fd);
    if (!f) return s_read(fd, buf, n);
    return done(bu_rw(f, (uint8_t*)buf, n, 0));
}

static int w_write(int fd, void* buf, int n) {
    BuFile* f = bu_file(fd);
    if (!f) return s_write(fd, buf, n);
    return done(bu_rw(f, (uint8_t*)buf, n, 1));
}

/* Has nothing to flush, because each write has already reached the card. */
static int w_close(int fd) {
    BuFile* f = bu_file(fd);
    if (!f) return s_close(fd);
    f->used = 0;
    return fd;
}

/* '?' matches any one character, '*' the rest of the name. */
static int matches(const char* pat, const char* name) {
    for (int i = 0; i < 20; ++i) {
        if (pat[i] == '*') return 1;
        if (pat[i] == 0) return name[i] == 0;
        if (pat[i] != '?' && pat[i] != name[i]) return 0;
        /* Reached with a '?' against the end of the name: "A?" does not match "A". */
        if (name[i] == 0) return 0;
    }
    return 1;
}

static DirEntry* next_file(DirEntry* de) {
    if (!de) return 0;
    for (int b = s_ff_next; b < 15; ++b) {
        if (s_dir[b][0] != 0x51) continue;
        /* One byte longer than the card's field, which may fill all 20 bytes without a terminator. */
        char name[21];
        svc_memcpy(name, &s_dir[b][10], 20);
        name[20] = 0;
        if (!matches(s_ff_pat, name)) continue;
        svc_memset(de, 0, sizeof *de);
        svc_memcpy(de->name, name, 20);
        de->attr = 0x50;
        de->size = dir_word(b, 4);
        de->head = (uint32_t)b + 1;
        /* The next call resumes after this entry, using the pattern and directory that first_file
           left behind. */
        s_ff_next = b + 1;
        return de;
    }
    s_ff_next = 15;
    return 0;
}

static DirEntry* first_file(const char* pattern, DirEntry* de) {
    const char* rest;
    /* Set to the end first, so that after a failure here next_file finds nothing. */
    s_ff_next = 15;
    s_ff_slot = bu_slot(pattern, &rest);
    if (s_ff_slot < 0 || !de || !read_dir(s_ff_slot)) return 0;
    int i = 0;
    for (; i < 20 && rest[i]; ++i) s_ff_pat[i] = rest[i];
    s_ff_pat[i] = 0;
    /* A bare "bu00:" lists every file. */
    if (i == 0) s_ff_pat[0] = '*';
    s_ff_next = 0;
    return next_file(de);
}

static int erase(const char* name) {
    const char* rest;
    const int slot = bu_slot(name, &rest);
    if (slot < 0 || !read_dir(slot)) return done(-1) + 1;
    const int b = find_file(rest);
    if (b < 0) return done(-1) + 1;
    uint8_t blocks[15];
    const uint32_t n = chain(b, blocks);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* f = s_dir[blocks[i]];
        /* The low digit survives, so 0x51 becomes 0xA1, which bu_create accepts as free. Name and
           links stay in the entry. */
        f[0] = (uint8_t)(0xA0u | (f[0] & 0x0Fu));
        if (!write_dir(slot, blocks[i])) return done(-1) + 1;
    }
    done(0);
    return 1;
}

static int format(const char* dev) {
    const int slot = bu_slot(dev, 0);
    if (slot < 0) return done(-1) + 1;
    /* Writes only the 64 frames of block 0; file data in the other blocks is not touched. */
    for (uint32_t fr = 0; fr < 64; ++fr) {
        uint8_t* f = s_frame;
        svc_memset(f, 0, 128);
        if (fr == 0 || fr == 63) {
            f[0] = 'M';
            f[1] = 'C';
        } else if (fr <= 15) {
            f[0] = 0xA0;
            /* A next link of 0xFFFF means that no block follows. */
            f[8] = f[9] = 0xFF;
        } else if (fr <= 35) {
            f[0] = f[1] = f[2] = f[3] = 0xFF;
            f[8] = f[9] = 0xFF;
        }
        f[127] = check_byte(f);
        if (card_sector_io(slot, fr, f, 1) != 1) return done(-1) + 1;
    }
    done(0);
    return 1;
}

/* Drops all open files without touching a card. */
static int bu_init(void) {
    svc_memset(s_files, 0, sizeof s_files);
    return 0;
}

/* Must run once, after the earlier handlers are in the B table. They are saved before the entries
   are replaced; in the other order, or on a second run, the wrappers would call themselves. */
void bu_install(uint32_t* a, uint32_t* b) {
    s_open = (open_fn)b[0x32];
    s_lseek = (lseek_fn)b[0x33];
    s_read = (rw_fn)b[0x34];
    s_write = (rw_fn)b[0x35];
    s_close = (close_fn)b[0x36];
    SET(a, 0x00, w_open);
    SET(a, 0x01, w_lseek);
    SET(a, 0x02, w_read);
    SET(a, 0x03, w_write);
    SET(a, 0x04, w_close);
    SET(a, 0x55, bu_init);
    SET(a, 0x70, bu_init);
    SET(b, 0x32, w_open);
    SET(b, 0x33, w_lseek);
    SET(b, 0x34, w_read);
    SET(b, 0x35, w_write);
    SET(b, 0x36, w_close);
    SET(b, 0x41, format);
    SET(b, 0x42, first_file);
    SET(b, 0x43, next_file);
    SET(b, 0x45, erase);
}
