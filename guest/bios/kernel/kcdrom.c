/* Open BIOS kernel: the CD-ROM drive (polled commands, sectors by DMA channel 3), the ISO9660
 * look-up of "cdrom:" paths, the cdrom file calls and the boot of a disc's SYSTEM.CNF. */
#include "kernel.h"

/* The four byte registers share banks: what the last three mean depends on the number last written
   to CD_INDEX, so the bank has to be right before each access. */
#define CD_INDEX (*(volatile uint8_t*)0xBF801800)
#define CD_CMD (*(volatile uint8_t*)0xBF801801)
#define CD_PARAM (*(volatile uint8_t*)0xBF801802)
#define CD_REQ (*(volatile uint8_t*)0xBF801803)
#define D3_MADR REG32(0xBF8010B0)
#define D3_BCR REG32(0xBF8010B4)
#define D3_CHCR REG32(0xBF8010B8)
#define DPCR REG32(0xBF8010F0)

#define SECTOR 2048u
#define MAX_FDS 16

/* Shared one-sector buffer for the volume descriptor, directories, SYSTEM.CNF, EXE headers and
   unaligned reads. Each cd_read into it destroys the previous contents, so callers copy out what
   they need first. DMA needs the word alignment. */
static uint8_t s_sector[SECTOR] __attribute__((aligned(4)));

typedef struct CdFile {
    /* lba is the file's first sector; size and pos are in bytes. */
    uint32_t used, lba, size, pos;
} CdFile;
static CdFile s_fds[MAX_FDS];

/* Polls the drive's response code in bank 1 and returns it, or 0 once 4000000 polls have passed.
   It leaves bank 1 selected; ack() goes back to bank 0. */
static uint32_t wait_irq(void) {
    uint32_t f, n = 0;
    do {
        CD_INDEX = 1;
        f = CD_REQ & 7u;
    } while (f == 0 && ++n < 4000000u);
    return f;
}

/* Clears the drive's own flags first, then the CD-ROM line (bit 2) in I_STAT. Ending in bank 0
   matters: command() parameters and the CD_REQ writes in cd_read go to that bank. */
static void ack(void) {
    CD_INDEX = 1;
    CD_REQ = 0x1F;
    CD_INDEX = 0;
    I_STAT = ~4u;
}

/* Two decimal digits packed into one byte, for n up to 99: 59 becomes 0x59. */
static uint32_t bcd(uint32_t n) { return ((n / 10u) << 4) | (n % 10u); }

/* Parameters go in before the command byte, because writing CD_CMD starts the command. The result
   is the first response code: 3 means accepted, 0 a timeout. */
static uint32_t command(uint32_t cmd, const uint8_t* params, uint32_t count) {
    CD_INDEX = 0;
    for (uint32_t i = 0; i < count; ++i) CD_PARAM = params[i];
    CD_CMD = (uint8_t)cmd;
    const uint32_t f = wait_irq();
    ack();
    return f;
}

/* Reads count 2048-byte sectors from lba to dst (word aligned). 0 on success. */
static int cd_read(uint32_t lba, uint32_t count, void* dst) {
    uint8_t p[3];
    int errors = 0;
    /* Bit 15 enables DMA channel 3; the other channels keep their settings. */
    DPCR |= 0x8000u;
    p[0] = 0x80;
    if (command(0x0E, p, 1) != 3) ++errors; /* double speed, 2048-byte sectors */
    /* Disc time starts two seconds (150 sectors) before sector 0. For lba 16, a is 166, which
       gives minute 0, second 2, frame 16, sent as 0x00 0x02 0x16. */
    const uint32_t a = lba + 150u;
    p[0] = (uint8_t)bcd(a / 4500u);
    p[1] = (uint8_t)bcd((a / 75u) % 60u);
    p[2] = (uint8_t)bcd(a % 75u);
    /* Sets the target position; the read command after it starts from there. */
    if (command(0x02, p, 3) != 3) ++errors;
    if (command(0x06, p, 0) != 3) ++errors;
    uint8_t* out = dst;
    for (uint32_t i = 0; i < count && !errors; ++i) {
        /* The drive reports 1 for each sector that is ready. Any other code, or a timeout, ends
           the read as failed. */
        if (wait_irq() != 1) {
            ++errors;
            break;
        }
        /* Must come before the CD_REQ write: it selects bank 0, where 0x80 asks for the sector
           data to be made available to the DMA. */
        ack();
        CD_REQ = 0x80;
        D3_MADR = (uint32_t)(out + i * SECTOR);
        /* One block of 512 words, a whole sector. */
        D3_BCR = (1u << 16) | (SECTOR / 4u);
        D3_CHCR = 0x11000000u;
        /* The start bit stays set until the transfer is over; dst is not complete before that. */
        while (D3_CHCR & 0x01000000u) {}
        CD_REQ = 0;
    }
    /* Reading would run on past count, so it is paused, after errors too. Pause answers twice,
       once when accepted and once when done, hence the second wait. */
    if (command(0x09, p, 0) == 3) {
        wait_irq();
        ack();
    }
    return errors;
}

/* Goes byte by byte because directory fields need not be word aligned, and an unaligned word load
   faults on this CPU. */
static uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

static int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

/* Compares a path component with a directory-record name, ignoring case and ";1". */
static int name_matches(const char* want, uint32_t want_len, const uint8_t* name, uint32_t len) {
    /* Shortening len also ends the loop: "MAIN.EXE;1" is cut to its first 8 characters. */
    for (uint32_t i = 0; i < len; ++i)
        if (name[i] == ';') len = i;
    while (want_len && want[want_len - 1] == '.') --want_len;
    /* A file without an extension is recorded as "README.;1"; with version and dot gone, "README"
       finds it. */
    if (len && name[len - 1] == '.') --len;
    if (len != want_len) return 0;
    for (uint32_t i = 0; i < len; ++i)
        if (upper(want[i]) != upper(name[i])) return 0;
    return 1;
}

/* Finds a record in the directory (lba, size). Returns 1 with *lba_out, *size_out, *is_dir. */
static int find_in_dir(uint32_t lba, uint32_t size, const char* want, uint32_t want_len,
                       uint32_t* lba_out, uint32_t* size_out, int* is_dir) {
    /* Rounds up, so 2049 bytes take 2 sectors. The loop stops at 16 sectors (32 KB); records
       beyond that are not found. */
    const uint32_t sectors = (size + SECTOR - 1) / SECTOR;
    for (uint32_t s = 0; s < sectors && s < 16; ++s) {
        if (cd_read(lba + s, 1, s_sector)) return 0;
        uint32_t off = 0;
        while (off < SECTOR) {
            const uint32_t len = s_sector[off];
            if (len == 0) break; /* the rest of the sector is padding */
            /* 33 fixed bytes and at least one name byte make 34, and a record does not cross a
               sector. This keeps the field reads below inside s_sector; a bad length only gives up
               the current sector. */
            if (len < 34 || off + len > SECTOR) break;
            /* The name length comes from the disc, so it is checked against the record before the
               name is read. */
            const uint32_t nlen = s_sector[off + 32];
            if (33 + nlen <= len &&
                name_matches(want, want_len, &s_sector[off + 33], nlen)) {
                *lba_out = le32(&s_sector[off + 2]);
                *size_out = le32(&s_sector[off + 10]);
                *is_dir = (s_sector[off + 25] & 2u) != 0;
                return 1;
            }
            off += len;
        }
    }
    return 0;
}

/* Resolves "cdrom:\DIR\FILE.EXT;1" (leading "\" and ";1" optional). */
static int cd_lookup(const char* path, uint32_t* lba, uint32_t* size) {
    if (!path) return 0;
    const char* p = path;
    const char* colon = path;
    while (*colon && *colon != ':') ++colon;
    /* Without a colon the whole string is the path; the device name is not checked here but in
       is_cdrom(). */
    if (*colon == ':') p = colon + 1;
    /* Sector 16 holds the ISO9660 primary volume descriptor, known by type 1 and "CD001". */
    if (cd_read(16, 1, s_sector)) return 0;
    if (s_sector[0] != 1 || s_sector[1] != 'C' || s_sector[2] != 'D' || s_sector[3] != '0' ||
        s_sector[4] != '0' || s_sector[5] != '1')
        return 0;
    /* The root directory's record lies at 0x9C, with the same field offsets as in find_in_dir().
       Both values are copied out now since the search overwrites s_sector. */
    uint32_t dir_lba = le32(&s_sector[0x9C + 2]);
    uint32_t dir_size = le32(&s_sector[0x9C + 10]);
    /* One path component per pass. "\DIR\FILE.EXT;1" first looks up "DIR", which must be a
       directory, then "FILE.EXT" inside it, where the ";" ends the walk. */
    for (;;) {
        while (*p == '\\' || *p == '/') ++p;
        const char* end = p;
        while (*end && *end != '\\' && *end != '/' && *end != ';') ++end;
        const uint32_t n = (uint32_t)(end - p);
        /* An empty path, or one that ends in a separator, names no file. */
        if (n == 0) return 0;
        int is_dir = 0;
        uint32_t l, s;
        if (!find_in_dir(dir_lba, dir_size, p, n, &l, &s, &is_dir)) return 0;
        if (*end == '\\' || *end == '/') {
            if (!is_dir) return 0;
            dir_lba = l;
            dir_size = s;
            p = end;
            continue;
        }
        if (is_dir) return 0;
        *lba = l;
        *size = s;
        return 1;
    }
}

static int is_cdrom(const char* name) {
    static const char dev[] = "cdrom";
    if (!name) return 0;
    /* Stops at the first difference, so a shorter string is not read past its terminator. */
    for (int i = 0; i < 5; ++i)
        if (upper(name[i]) != upper(dev[i])) return 0;
    return name[5] == ':';
}

static int k_open(const char* name, uint32_t mode) {
    (void)mode;
    if (!is_cdrom(name)) return -1;
    /* Takes the lowest free slot from 2 up, since 0 and 1 are not disc files. The slot is marked
       used only after the look-up succeeds, so a failed open leaves nothing behind. */
    for (int fd = 2; fd < MAX_FDS; ++fd) {
        if (s_fds[fd].used) continue;
        uint32_t lba, size;
        if (!cd_lookup(name, &lba, &size)) return -1;
        s_fds[fd].used = 1;
        s_fds[fd].lba = lba;
        s_fds[fd].size = size;
        s_fds[fd].pos = 0;
        return fd;
    }
    return -1;
}

static CdFile* fd_file(int fd) {
    return (fd >= 2 && fd < MAX_FDS && s_fds[fd].used) ? &s_fds[fd] : 0;
}

static int k_lseek(int fd, int off, int whence) {
    CdFile* f = fd_file(fd);
    if (!f) return -1;
    /* Only absolute (0) and relative (1) seeks exist; other modes turn into -1 and fail. A
       position past the end is accepted, and k_read() then returns 0. */
    int32_t pos = whence == 0 ? off : whence == 1 ? (int32_t)f->pos + off : -1;
    if (pos < 0) return -1;
    f->pos = (uint32_t)pos;
    return pos;
}

/* Reads whole sectors from the file position (which is taken as sector aligned). */
static int k_read(int fd, void* buf, int n) {
    CdFile* f = fd_file(fd);
    if (!f || n < 0 || !buf) return -1;
    if (f->pos >= f->size) return 0;
    /* n is rounded down to whole sectors, the rest of the file up. At position 4096 of a 5000-byte
       file 904 bytes remain, yet 2048 are stored and returned, so the buffer must have room for n
       rather than for the file size. */
    uint32_t want = (uint32_t)n & ~(SECTOR - 1u);
    if (want > ((f->size - f->pos + SECTOR - 1u) & ~(SECTOR - 1u)))
        want = (f->size - f->pos + SECTOR - 1u) & ~(SECTOR - 1u);
    if (want == 0) return 0;
    const uint32_t lba = f->lba + f->pos / SECTOR;
    /* DMA can only write to word addresses, so an unaligned buffer is filled sector by sector
       through s_sector. */
    if ((uint32_t)buf & 3u) {
        for (uint32_t k = 0; k < want / SECTOR; ++k) {
            if (cd_read(lba + k, 1, s_sector)) return -1;
            k_memcpy((uint8_t*)buf + k * SECTOR, s_sector, SECTOR);
        }
    } else if (cd_read(lba, want / SECTOR, buf)) {
        return -1;
    }
    /* Moves only on success; a failed read can be repeated from the same place. */
    f->pos += want;
    return (int)want;
}

static int k_write(int fd, const void* buf, int n) {
    /* Descriptor 1 is the console. An open disc file accepts the call but takes 0 bytes. */
    if (fd == 1) {
        const char* s = buf;
        for (int i = 0; i < n; ++i) k_putchar(s[i]);
        return n;
    }
    return fd_file(fd) ? 0 : -1;
}

static int k_close(int fd) {
    CdFile* f = fd_file(fd);
    if (!f) return -1;
    f->used = 0;
    return fd;
}

/* SYSTEM.CNF values, parsed leniently: any case, spacing, LF or CR LF. */
typedef struct BootConf {
    char boot[0x80];
    uint32_t tcb, event, stack;
} BootConf;

/* Stops at the first character that is not a hex digit, so an empty value gives 0. Digits are hex
   even without "0x": "10" gives 16. */
static uint32_t parse_hex(const char* s) {
    uint32_t v = 0;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
    for (;; ++s) {
        const int c = upper(*s);
        if (c >= '0' && c <= '9') v = v * 16u + (uint32_t)(c - '0');
        else if (c >= 'A' && c <= 'F') v = v * 16u + (uint32_t)(c - 'A' + 10);
        else return v;
    }
}

/* Takes one "KEY = value" line per pass. Fields whose key does not appear keep the caller's
   defaults; a repeated key overrides the earlier one. */
static void parse_conf(const char* text, uint32_t len, BootConf* c) {
    uint32_t i = 0;
    while (i < len) {
        while (i < len && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
        const uint32_t key = i;
        while (i < len && text[i] != '=' && text[i] != '\n' && text[i] != ' ' && text[i] != '\t') ++i;
        const uint32_t key_len = i - key;
        while (i < len && (text[i] == ' ' || text[i] == '\t')) ++i;
        /* No "=" after the first word: the line is skipped. */
        if (i >= len || text[i] != '=') {
            while (i < len && text[i] != '\n') ++i;
            continue;
        }
        ++i;
        while (i < len && (text[i] == ' ' || text[i] == '\t')) ++i;
        char value[0x80];
        uint32_t n = 0;
        while (i < len && text[i] != '\r' && text[i] != '\n' && text[i] != 0) {
            /* Characters past 127 are dropped but still consumed, so the next pass does not take
               them for a key. */
            if (n < sizeof value - 1) value[n++] = text[i];
            ++i;
        }
        while (n && (value[n - 1] == ' ' || value[n - 1] == '\t')) --n;
        value[n] = 0;
        char k[6] = {0, 0, 0, 0, 0, 0};
        /* Only five letters are kept; the key_len tests below stop a longer word such as "BOOTS"
           from passing as "BOOT". */
        for (uint32_t j = 0; j < key_len && j < 5; ++j) k[j] = (char)upper(text[key + j]);
        if (key_len == 4 && k[0] == 'B' && k[1] == 'O' && k[2] == 'O' && k[3] == 'T') {
            k_memcpy(c->boot, value, (int)(n + 1));
        } else if (key_len == 3 && k[0] == 'T' && k[1] == 'C' && k[2] == 'B') {
            c->tcb = parse_hex(value);
        } else if (key_len == 5 && k[0] == 'E' && k[1] == 'V' && k[2] == 'E' && k[3] == 'N' && k[4] == 'T') {
            c->event = parse_hex(value);
        } else if (key_len == 5 && k[0] == 'S' && k[1] == 'T' && k[2] == 'A' && k[3] == 'C' && k[4] == 'K') {
            c->stack = parse_hex(value);
        }
    }
}

/* Accepts a range in cached or user-segment RAM between 64 KB and 2 MB. Comparing size with the
   space left, rather than adding it to the address, avoids wrap-around. */
static int ram_ok(uint32_t addr, uint32_t size) {
    const uint32_t p = addr & 0x1FFFFFFFu;
    return ((addr >> 29) == 4 || (addr >> 29) == 0) && p >= 0x10000u && p < 0x200000u &&
           size <= 0x200000u - p;
}

/* Load(name, hdr): header and image of a PS-X EXE on the disc. Returns the entry pc, 0 on
 * failure. */
static uint32_t k_load(const char* name, uint32_t* hdr) {
    uint32_t lba, size;
    /* The file must hold at least the header sector, or size - SECTOR below would wrap. */
    if (!cd_lookup(name, &lba, &size) || size < SECTOR) return 0;
    if (cd_read(lba, 1, s_sector)) return 0;
    static const char id[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
    for (int i = 0; i < 8; ++i)
        if (s_sector[i] != (uint8_t)id[i]) return 0;
    /* Fills all 15 words before the checks, so hdr changes even when the load then fails. Word 0
       is the entry pc, 2 and 3 the image's address and size, 8 and 9 the stack. */
    for (int i = 0; i < 15; ++i) hdr[i] = le32(&s_sector[0x10 + 4 * i]);
    const uint32_t t_addr = hdr[2], t_size = hdr[3];
    /* The image must lie within the file and in program RAM. Its address must be word aligned for
       the DMA, the entry pc for the CPU. */
    if (t_size > size - SECTOR || !ram_ok(t_addr, t_size) || (t_addr & 3u) || (hdr[0] & 3u)) return 0;
    if (hdr[7] && !ram_ok(hdr[6], hdr[7])) return 0;
    const uint32_t whole = t_size / SECTOR;
    if (whole && cd_read(lba + 1, whole, (void*)t_addr)) return 0;
    /* The tail goes through s_sector so that nothing beyond the image is overwritten. With t_size
       5000, two sectors go straight to RAM and 904 bytes are copied from the third. */
    if (t_size % SECTOR) {
        if (cd_read(lba + 1 + whole, 1, s_sector)) return 0;
        k_memcpy((uint8_t*)t_addr + whole * SECTOR, s_sector, (int)(t_size % SECTOR));
    }
    /* The instruction cache may still hold old code for these addresses. */
    flush_cache();
    return hdr[0];
}

static uint32_t s_load_hdr[15];

/* Returns quietly if the load fails. The stack words are set after k_load(), which fills them from
   the file. */
static void k_load_exec(const char* name, uint32_t stack_base, uint32_t stack_off) {
    if (!k_load(name, s_load_hdr)) return;
    s_load_hdr[8] = stack_base;
    s_load_hdr[9] = stack_off;
    k_exec(s_load_hdr, 1, 0);
}

void cd_boot(uint32_t* hdr) {
    static BootConf conf;
    k_memset(&conf, 0, sizeof conf);
    /* 15 characters and the terminator. These defaults stand when SYSTEM.CNF is absent or lacks a
       key. */
    k_memcpy(conf.boot, "cdrom:PSX.EXE;1", 16);
    conf.tcb = OB_DEFAULT_TCBS;
    conf.event = OB_DEFAULT_EVENTS;
    conf.stack = OB_DEFAULT_STACK;
    uint32_t lba, size;
    if (cd_lookup("cdrom:\\SYSTEM.CNF;1", &lba, &size)) {
        if (cd_read(lba, 1, s_sector) == 0)
            parse_conf((const char*)s_sector, size < SECTOR ? size : SECTOR, &conf);
    }
    /* BOOT = path [argument]: the argument goes to 0x180. */
    char* arg = conf.boot;
    while (*arg && *arg != ' ' && *arg != '\t') ++arg;
    char* argp = (char*)0x80000180u;
    /* All 0x80 bytes are cleared and at most 0x7F copied, so the argument stays terminated. */
    k_memset(argp, 0, 0x80);
    if (*arg) {
        *arg++ = 0;
        while (*arg == ' ' || *arg == '\t') ++arg;
        const int n = k_strlen(arg);
        k_memcpy(argp, arg, n < 0x7F ? n : 0x7F);
    }
    /* Also catches the 0 that parse_hex() gives for an unreadable value. */
    if (conf.tcb < 1 || conf.tcb > 16) conf.tcb = OB_DEFAULT_TCBS;
    if (conf.event < 1 || conf.event > 64) conf.event = OB_DEFAULT_EVENTS;
    /* Tests the word below the stack top, the first one a push uses, so the very end of RAM
       (0x80200000) is a valid top. */
    if ((conf.stack & 3u) || !ram_ok(conf.stack - 4u, 4)) conf.stack = OB_DEFAULT_STACK;
    events_init(conf.event, conf.tcb);
    if (!k_load(conf.boot, hdr)) {
        k_printf("openbios: cannot load %s\n", conf.boot);
        call_system_error('D', 0x38C);
    }
    /* Replaces the stack from the EXE header, so it has to follow k_load(). */
    hdr[8] = conf.stack;
    hdr[9] = 0;
}

#define SET(t, i, f) (t)[i] = (uint32_t)(f)

/* The kernel's CD-ROM set-up at boot: the drive's bus timing and the common delays change
 * from the reset code's values to the ones every booted program starts with
 * (guest/bios/bus-setup-facts.md). */
void cd_init(void) {
    REG32(0xBF801018) = 0x00020943u; /* CD-ROM delay/size */
    REG32(0xBF801020) = 0x0000132Cu; /* common delay */
}

void install_cd_calls(uint32_t* a, uint32_t* b) {
    /* Every open file is forgotten when the calls are installed. */
    k_memset(s_fds, 0, sizeof s_fds);
    s_fds[0].used = s_fds[1].used = 0;
    SET(a, 0x00, k_open);
    SET(a, 0x01, k_lseek);
    SET(a, 0x02, k_read);
    SET(a, 0x03, k_write);
    SET(a, 0x04, k_close);
    SET(a, 0x42, k_load);
    SET(a, 0x51, k_load_exec);
    /* The same functions again under their B numbers; both tables share s_fds. */
    SET(b, 0x32, k_open);
    SET(b, 0x33, k_lseek);
    SET(b, 0x34, k_read);
    SET(b, 0x35, k_write);
    SET(b, 0x36, k_close);
}
