/* Open BIOS kernel: memory and string calls, character conversion, the TTY and printf. */
#include "kernel.h"

/* Zero until k_srand sets it. From a zero seed the first k_rand gives 0, since 0x3039 has no bits
   above bit 15. */
static uint32_t s_rand_seed;
/* Cells since the last CR or LF; k_putchar uses it only modulo 8, to find the next tab stop. */
static uint32_t s_tty_column;

/* Copies upwards byte by byte, so an overlapping destination above the source would read bytes
   already overwritten; k_memmove handles that case. A count of 0 still returns d. */
void* k_memcpy(void* d, const void* s, int n) {
    if (!d || n < 0) return 0;
    uint8_t* dp = d;
    const uint8_t* sp = s;
    while (n-- > 0) *dp++ = *sp++;
    return d;
}

/* Unlike k_memcpy, a count of 0 returns null here, and k_bzero passes that result on. */
void* k_memset(void* d, int c, int n) {
    if (!d || n <= 0) return 0;
    uint8_t* dp = d;
    while (n-- > 0) *dp++ = (uint8_t)c;
    return d;
}

static void* k_memmove(void* d, const void* s, int n) {
    if (!d || n < 0) return 0;
    uint8_t* dp = d;
    const uint8_t* sp = s;
    /* The copy runs away from the overlap: upwards when the destination is lower, otherwise from
       the last byte down, so each source byte is read before it is overwritten. */
    if (dp < sp) {
        while (n-- > 0) *dp++ = *sp++;
    } else {
        while (n-- > 0) dp[n] = sp[n];
    }
    return d;
}

static int k_memcmp(const void* a, const void* b, int n) {
    const uint8_t* x = a;
    const uint8_t* y = b;
    for (int i = 0; i < n; ++i)
        if (x[i] != y[i]) return (int)x[i] - (int)y[i];
    return 0;
}

static void* k_memchr(const void* s, int c, int n) {
    const uint8_t* p = s;
    if (!p) return 0;
    for (int i = 0; i < n; ++i)
        if (p[i] == (uint8_t)c) return (void*)(p + i);
    return 0;
}

/* Takes the source first and returns it, even when k_memmove rejects the arguments. */
static const void* k_bcopy(const void* s, void* d, int n) {
    k_memmove(d, s, n);
    return s;
}

static void* k_bzero(void* d, int n) { return k_memset(d, 0, n); }

int k_strlen(const char* s) {
    int n = 0;
    if (!s) return 0;
    while (s[n]) ++n;
    return n;
}

static char* k_strcpy(char* d, const char* s) {
    if (!d || !s) return 0;
    char* r = d;
    while ((*d++ = *s++) != 0) {}
    return r;
}

/* Pads with zeros up to n, but a source of n or more characters leaves no terminator: with n = 3,
   "a" gives 'a', 0, 0 and "abcd" gives just "abc". */
static char* k_strncpy(char* d, const char* s, int n) {
    if (!d || !s) return 0;
    int i = 0;
    for (; i < n && s[i]; ++i) d[i] = s[i];
    for (; i < n; ++i) d[i] = 0;
    return d;
}

static char* k_strcat(char* d, const char* s) {
    if (!d || !s) return 0;
    k_strcpy(d + k_strlen(d), s);
    return d;
}

/* The terminator comes on top of the n characters, so up to n + 1 bytes are written after the old
   text. */
static char* k_strncat(char* d, const char* s, int n) {
    if (!d || !s) return 0;
    char* e = d + k_strlen(d);
    while (n-- > 0 && *s) *e++ = *s++;
    *e = 0;
    return d;
}

/* Two nulls are equal and a null sorts before any string. Bytes compare as unsigned, so 0x80 and
   above sort after ASCII. */
static int k_strncmp(const char* a, const char* b, int n) {
    if (!a && !b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    for (int i = 0; i < n; ++i) {
        const int d = (int)(uint8_t)a[i] - (int)(uint8_t)b[i];
        /* With d at 0 both characters are equal, so a zero in a means both strings end here. */
        if (d || !a[i]) return d;
    }
    return 0;
}

static int k_strcmp(const char* a, const char* b) { return k_strncmp(a, b, 0x7FFFFFFF); }

static char* k_strchr(const char* s, int c) {
    if (!s) return 0;
    for (;; ++s) {
        /* The match is tested before the end, so searching for 0 returns the address of the
           terminator. */
        if (*s == (char)c) return (char*)s;
        if (!*s) return 0;
    }
}

static char* k_strrchr(const char* s, int c) {
    char* last = 0;
    if (!s) return 0;
    for (;; ++s) {
        if (*s == (char)c) last = (char*)s;
        if (!*s) return last;
    }
}

static int in_set(char c, const char* set) {
    for (; *set; ++set)
        if (*set == c) return 1;
    return 0;
}

static char* k_strpbrk(const char* s, const char* set) {
    if (!s || !set) return 0;
    for (; *s; ++s)
        if (in_set(*s, set)) return (char*)s;
    return 0;
}

static int k_strspn(const char* s, const char* set) {
    int n = 0;
    while (s[n] && in_set(s[n], set)) ++n;
    return n;
}

static int k_strcspn(const char* s, const char* set) {
    int n = 0;
    while (s[n] && !in_set(s[n], set)) ++n;
    return n;
}

static char* k_strstr(const char* s, const char* sub) {
    if (!s || !sub) return 0;
    const int n = k_strlen(sub);
    for (; *s; ++s)
        if (k_strncmp(s, sub, n) == 0) return (char*)s;
    /* Here s stands at its terminator, so an empty sub is found even in an empty string. */
    return n == 0 ? (char*)s : 0;
}

static int k_toupper(int c) {
    c &= 0xFF;
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

static int k_tolower(int c) {
    c &= 0xFF;
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

/* Letters count on from 10 in either case, so 'f' gives 15. Anything else gives a value above
   every base, which is what ends the digit loop in k_strtol. */
static int k_todigit(int c) {
    c &= 0xFF;
    if (c >= '0' && c <= '9') return c - '0';
    c = k_toupper(c);
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 9999999;
}

static int k_abs(int v) { return v < 0 ? -v : v; }

/* Accumulates in 32 unsigned bits, so a value that is too large wraps instead of being clamped.
   That lets k_strtoul share the code: "0xFFFFFFFF" in base 16 keeps all its bits and reads as -1
   here. */
static long k_strtol(const char* s, char** endp, int base) {
    const char* p = s;
    int neg = 0;
    uint32_t v = 0;
    if (!p) return 0;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    if (*p == '-' || *p == '+') neg = *p++ == '-';
    /* Base 0 takes the base from a 0x, 0b or 0o prefix. A bare leading zero does not mean octal:
       "010" is ten. */
    if (base == 0) {
        base = 10;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) { base = 16; p += 2; }
        else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) { base = 2; p += 2; }
        else if (p[0] == '0' && (p[1] == 'o' || p[1] == 'O')) { base = 8; p += 2; }
    } else if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
    }
    if (base < 2 || base > 36) base = 10;
    for (;; ++p) {
        const int d = k_todigit(*p);
        if (d >= base) break;
        v = v * (uint32_t)base + (uint32_t)d;
    }
    /* Points at the first character not taken as a digit: for "12ab" in base 10, the 'a'. */
    if (endp) *endp = (char*)p;
    return neg ? -(long)v : (long)v;
}

static unsigned long k_strtoul(const char* s, char** endp, int base) {
    return (unsigned long)k_strtol(s, endp, base);
}

static int k_atoi(const char* s) { return (int)k_strtol(s, 0, 10); }

static char* k_atob(const char* s, int* out) {
    char* end;
    *out = (int)k_strtol(s, &end, 10);
    return end;
}

static int k_rand(void) {
    s_rand_seed = s_rand_seed * 0x41C64E6Du + 0x3039u;
    /* Returns bits 16 to 30 of the state, so results run from 0 to 0x7FFF. */
    return (int)((s_rand_seed >> 16) & 0x7FFFu);
}

static void k_srand(uint32_t seed) { s_rand_seed = seed; }

/* TTY: every byte goes into the kernel's ring, where hosts and debuggers read it. */
static void tty_out(uint8_t c) {
    volatile uint32_t* ring = (volatile uint32_t*)OB_TTY_RING;
    /* The ring lies above the area kernel_boot clears, so the first byte sent finds no magic and
       sets up the header. */
    if (ring[0] != OB_TTY_RING_MAGIC) {
        ring[0] = OB_TTY_RING_MAGIC;
        ring[1] = 0;
    }
    const uint32_t n = ring[1];
    ((volatile uint8_t*)(ring + 2))[n % OB_TTY_RING_BYTES] = c;
    /* The count goes up after the byte is stored, so a reader never sees a count that includes a
       byte not yet written. */
    ring[1] = n + 1;
}

void k_putchar(int c) {
    c &= 0xFF;
    if (c == '\t') {
        /* A tab is sent as one to eight spaces: from column 3 five go out, from column 8 a full
           eight. */
        do {
            tty_out(' ');
            ++s_tty_column;
        } while (s_tty_column & 7u);
        return;
    }
    if (c == '\n') {
        /* The CR goes out first; the LF itself is sent by the common call at the end. */
        tty_out('\r');
        s_tty_column = 0;
    } else if (c == '\r') {
        s_tty_column = 0;
    } else {
        ++s_tty_column;
    }
    tty_out((uint8_t)c);
}

/* puts and printf send every byte through putchar's entry in the B table (by the call
 * vector, as a program's call goes), so a program that replaced putchar gets all TTY output. */
void k_puts(const char* s) {
    if (!s) s = "<NULL>";
    while (*s) tty_putchar(*s++);
}

static int k_getchar(void) { return 0; } /* the TTY has no input */

static char* k_gets(char* buf) {
    if (buf) buf[0] = 0;
    return buf;
}

/* A negative n prints nothing and returns 0, so k_vprintf can pass a pad that came out below zero
   and add the result to its count. */
static int put_run(char c, int n) {
    for (int i = 0; i < n; ++i) tty_putchar(c);
    return n > 0 ? n : 0;
}

/* printf: %c %s %d %i %u %o %x %X %p %n %% (and D U O for d u o), flags - 0 + space #, width,
 * precision, '*' for either, h and l. Flags are taken wherever they stand before the
 * conversion letter, so "%2-d" is a left-justified width of 2, as console programs expect. */
int k_vprintf(const char* fmt, va_list ap) {
    int out = 0;
    if (!fmt) return 0;
    while (*fmt) {
        if (*fmt != '%') {
            tty_putchar(*fmt++);
            ++out;
            continue;
        }
        ++fmt;
        /* A precision of -1 means none was given, which differs from 0: "%.0d" prints no digits
           for the value 0. */
        int left = 0, zero = 0, plus = 0, space = 0, alt = 0, half = 0, width = 0, prec = -1;
        int field = 0; /* digits go to: 0 nothing yet (a '0' is the flag), 1 width, 2 precision */
        char conv;
        for (;; ++fmt) {
            conv = *fmt;
            if (conv >= '0' && conv <= '9') {
                /* In "%05d" the 0 comes with no field open and is the flag, then 5 opens the
                   width. In "%10d" the 1 opens the width, so the 0 is its second digit. */
                if (field == 2) prec = prec * 10 + (conv - '0');
                else if (field == 1) width = width * 10 + (conv - '0');
                else if (conv == '0') zero = 1;
                else { width = conv - '0'; field = 1; }
                continue;
            }
            /* Reading one character back is valid because at least the '%' stands before fmt. */
            const int after_dot = fmt[-1] == '.'; /* a "*" here is the precision */
            field = 0;
            if (conv == '-') left = 1;
            else if (conv == '+') plus = 1;
            else if (conv == ' ') space = 1;
            else if (conv == '#') alt = 1;
            else if (conv == 'h') half = 1;
            else if (conv == 'l') {}
            else if (conv == '.') { prec = 0; field = 2; }
            else if (conv == '*') {
                const int v = va_arg(ap, int);
                if (after_dot) prec = v < 0 ? -1 : v;
                else if (v < 0) { left = 1; width = -v; }
                else width = v;
            } else break;
        }
        /* The format ended inside a conversion; stepping on would run past its terminator. */
        if (!conv) break;
        ++fmt;
        if (conv == 'D' || conv == 'U' || conv == 'O') conv = (char)(conv + 32);
        /* The longest number is a 32-bit value in octal, 11 digits. Zeros from precision or width
           are only counted in zeros and never stored here. */
        char buf[12];
        const char* body = buf;
        char prefix[2];
        int plen = 0, len = 0, zeros = 0;
        if (conv == 'c') {
            buf[0] = (char)va_arg(ap, int);
            len = 1;
        } else if (conv == 's') {
            body = va_arg(ap, const char*);
            if (!body) body = "<NULL>";
            len = k_strlen(body);
            if (prec >= 0 && prec < len) len = prec;
        } else if (conv == 'n') {
            *va_arg(ap, int*) = out;
            continue;
        } else if (conv == 'd' || conv == 'i' || conv == 'u' || conv == 'o' || conv == 'x' ||
                   conv == 'X' || conv == 'p') {
            uint32_t v = va_arg(ap, uint32_t);
            const int is_signed = conv == 'd' || conv == 'i';
            const uint32_t base = conv == 'o' ? 8u : (conv == 'd' || conv == 'i' || conv == 'u') ? 10u : 16u;
            if (half) v = is_signed ? (uint32_t)(int32_t)(int16_t)v : (v & 0xFFFFu);
            /* Negating as unsigned also gives the right magnitude for 0x80000000, which has no
               positive int. */
            if (is_signed && (int32_t)v < 0) { prefix[plen++] = '-'; v = 0u - v; }
            else if (is_signed && plus) prefix[plen++] = '+';
            else if (is_signed && space) prefix[plen++] = ' ';
            const char* digits = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            char* p = buf + sizeof buf;
            /* Digits are written backwards from the end of buf. The second condition makes the
               value 0 print one digit unless the precision is 0. */
            for (uint32_t w = v; w || (prec != 0 && p == buf + sizeof buf); w /= base) *--p = digits[w % base];
            body = p;
            len = (int)(buf + sizeof buf - p);
            zeros = prec > len ? prec - len : 0;
            if (alt && base == 16 && v) { prefix[plen++] = '0'; prefix[plen++] = conv == 'X' ? 'X' : 'x'; }
            /* The octal form needs a leading 0, so one is added only if neither the precision nor
               the digits supply it. */
            if (alt && base == 8 && !zeros && (len == 0 || body[0] != '0')) zeros = 1;
            /* '0' pads with zeros after the sign or prefix, unless '-' or a precision rules it out. */
            if (zero && !left && prec < 0 && width > plen + len) zeros = width - plen - len;
        } else {
            /* "%%" and any letter we do not know print themselves. */
            buf[0] = conv;
            len = 1;
            width = 0;
        }
        /* For "%+06d" with 42, plen is 1, len 2 and zeros 3, so pad is 0 and "+00042" comes out. */
        const int pad = width - plen - zeros - len;
        if (!left) out += put_run(' ', pad);
        for (int i = 0; i < plen; ++i) tty_putchar(prefix[i]);
        out += plen + put_run('0', zeros);
        for (int i = 0; i < len; ++i) tty_putchar(body[i]);
        out += len;
        if (left) out += put_run(' ', pad);
    }
    return out;
}

int k_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = k_vprintf(fmt, ap);
    va_end(ap);
    return n;
}

/* Kernel heap for malloc: a first-fit list of blocks, each with a size word whose bit 0
 * marks it free. */
static uint32_t* s_heap_lo;
/* First address past the heap. Both bounds are null when there is no usable heap, and k_malloc
   tests s_heap_lo for that. */
static uint32_t* s_heap_hi;

static void k_initheap(uint32_t* addr, uint32_t size) {
    s_heap_lo = (uint32_t*)(((uint32_t)addr + 3u) & ~3u);
    size &= ~3u;
    if (size < 8) { s_heap_lo = s_heap_hi = 0; return; }
    s_heap_hi = (uint32_t*)((uint32_t)s_heap_lo + size);
    /* The size word counts the bytes after itself: a heap of 0x100 bytes starts as one free block
       of 0xFC. Sizes are multiples of 4, which keeps bit 0 spare for the mark. */
    s_heap_lo[0] = (size - 4) | 1u;
}

/* Walks the blocks by their size words and takes the first free one that fits. A caller writing
   past its block destroys the next size word and with it the walk. */
static void* k_malloc(uint32_t n) {
    if (!s_heap_lo) return 0;
    n = (n + 3u) & ~3u;
    for (uint32_t* b = s_heap_lo; b < s_heap_hi; b = (uint32_t*)((uint32_t)b + 4 + (b[0] & ~3u))) {
        if (!(b[0] & 1u)) continue;
        /* Merge the free blocks that follow before judging the size. */
        for (;;) {
            uint32_t* nx = (uint32_t*)((uint32_t)b + 4 + (b[0] & ~3u));
            if (nx >= s_heap_hi || !(nx[0] & 1u)) break;
            /* The absorbed block's own size word becomes usable space, hence the extra 4. */
            b[0] = ((b[0] & ~3u) + 4 + (nx[0] & ~3u)) | 1u;
        }
        const uint32_t have = b[0] & ~3u;
        if (have < n) continue;
        /* Splits only if the rest can hold a size word and at least 4 bytes. Taking 0x10 from 0xFC
           leaves a free block of 0xE8; a smaller remainder stays with the caller. */
        if (have >= n + 8) {
            uint32_t* rest = (uint32_t*)((uint32_t)b + 4 + n);
            rest[0] = (have - n - 4) | 1u;
            b[0] = n;
        } else {
            b[0] = have;
        }
        return b + 1;
    }
    return 0;
}

/* Only sets the free mark in the size word before p; neighbouring free blocks are joined later,
   when k_malloc walks over them. */
static void k_free(void* p) {
    if (p) ((uint32_t*)p)[-1] |= 1u;
}

static void* k_calloc(uint32_t n, uint32_t m) {
    const uint32_t bytes = n * m;
    /* Dividing back detects a product that wrapped past 32 bits; m is tested first to avoid
       dividing by zero. */
    if (m && bytes / m != n) return 0;
    void* p = k_malloc(bytes);
    if (p) k_memset(p, 0, (int)bytes);
    return p;
}

/* A block that is already large enough is returned unchanged, so shrinking gives no memory back.
   If no new block is found, the old one stays allocated with its contents. */
static void* k_realloc(void* p, uint32_t n) {
    if (!p) return k_malloc(n);
    const uint32_t have = ((uint32_t*)p)[-1] & ~3u;
    if (have >= n) return p;
    void* q = k_malloc(n);
    if (q) {
        k_memcpy(q, p, (int)have);
        k_free(p);
    }
    return q;
}

/* A-table entries 0x0A..0x3F (0 = none), kept as data: smaller than code that stores them. */
static const void* const k_a_calls[] = {
    (const void*)k_todigit,
    0,
    (const void*)k_strtoul,
    (const void*)k_strtol,
    (const void*)k_abs,
    (const void*)k_abs,
    (const void*)k_atoi,
    (const void*)k_atoi,
    (const void*)k_atob,
    (const void*)k_setjmp,
    (const void*)k_longjmp,
    (const void*)k_strcat,
    (const void*)k_strncat,
    (const void*)k_strcmp,
    (const void*)k_strncmp,
    (const void*)k_strcpy,
    (const void*)k_strncpy,
    (const void*)k_strlen,
    (const void*)k_strchr,
    (const void*)k_strrchr,
    (const void*)k_strchr,
    (const void*)k_strrchr,
    (const void*)k_strpbrk,
    (const void*)k_strspn,
    (const void*)k_strcspn,
    0,
    (const void*)k_strstr,
    (const void*)k_toupper,
    (const void*)k_tolower,
    (const void*)k_bcopy,
    (const void*)k_bzero,
    (const void*)k_memcmp,
    (const void*)k_memcpy,
    (const void*)k_memset,
    (const void*)k_memmove,
    (const void*)k_memcmp,
    (const void*)k_memchr,
    (const void*)k_rand,
    (const void*)k_srand,
    0,
    0,
    (const void*)k_malloc,
    (const void*)k_free,
    0,
    0,
    (const void*)k_calloc,
    (const void*)k_realloc,
    (const void*)k_initheap,
    0,
    (const void*)k_getchar,
    (const void*)k_putchar,
    (const void*)k_gets,
    (const void*)k_puts,
    (const void*)k_printf};

/* Entry i goes to call number 0x0A + i, so the order of k_a_calls is fixed by the call numbers.
   Empty entries leave the slot as it was; kernel_boot zeroes the table first and runs the other
   installers afterwards. */
void install_string_calls(uint32_t* a) {
    for (uint32_t i = 0; i < sizeof k_a_calls / sizeof k_a_calls[0]; ++i)
        if (k_a_calls[i]) a[0x0A + i] = (uint32_t)k_a_calls[i];
}
