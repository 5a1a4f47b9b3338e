/* Kernel-call test program: exercises the kernel's string, memory, conversion, heap, jump and
 * printf calls and prints the results for the host to compare. */
#include <stdint.h>

/* Calls kernel routines with fixed inputs and prints what they return as numbers, characters or
   short strings. The groups run in sequence and depend on each other only where a local buffer is
   reused. Unequal comparisons are reduced to 0 or 1, because only the sign of such a result is
   defined. */
int k_printf(const char* fmt, ...);
char* kc_strcpy(char* d, const char* s);
char* kc_strcat(char* d, const char* s);
char* kc_strncpy(char* d, const char* s, int n);
int kc_strncmp(const char* a, const char* b, int n);
int k_strcmp(const char* a, const char* b);
char* kc_strchr(const char* s, int c);
char* kc_strrchr(const char* s, int c);
char* kc_strstr(const char* s, const char* sub);
int kc_strspn(const char* s, const char* set);
int kc_strcspn(const char* s, const char* set);
char* kc_strpbrk(const char* s, const char* set);
int kc_memcmp(const void* a, const void* b, int n);
void* kc_memmove(void* d, const void* s, int n);
void* kc_memchr(const void* s, int c, int n);
int kc_toupper(int c);
int kc_tolower(int c);
int kc_todigit(int c);
long kc_strtol(const char* s, char** end, int base);
int kc_atoi(const char* s);
int kc_abs(int v);
int kc_setjmp(uint32_t* buf);
void kc_longjmp(uint32_t* buf, int v);
int k_strlen(const char* s);

/* Twelve words hold what setjmp saves: ra, sp, fp, s0 to s7 and gp. */
static uint32_t s_jb[12];
static volatile int s_jumps;

int main(void) {
    char b[32];
    kc_strcpy(b, "open");
    kc_strcat(b, "bios");
    k_printf("cat %s %d\n", b, k_strlen(b));
    /* The 'x' fill makes the padding visible: with n = 5, strncpy writes 'a', 'b' and three zeros
       and must leave z[5] alone, so the line reads 98 0 0 x. */
    char z[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    kc_strncpy(z, "ab", 5);
    k_printf("ncpy %d %d %d %c\n", z[1], z[2], z[4], z[5]);
    k_printf("ncmp %d %d %d\n", kc_strncmp("abcX", "abcY", 3), kc_strncmp("abc", "abd", 3) < 0,
             k_strcmp("b", "a") > 0);
    const char* s = "a/b/c";
    k_printf("chr %d %d %d\n", (int)(kc_strchr(s, '/') - s), (int)(kc_strrchr(s, '/') - s),
             kc_strchr(s, 'q') == 0);
    k_printf("str %d %d\n", (int)(kc_strstr("aababc", "abc") - "aababc"), kc_strstr("abc", "abd") == 0);
    k_printf("spn %d %d %d\n", kc_strspn("aabbc", "ab"), kc_strcspn("hello", "lo"), kc_strpbrk("xyz", "q") == 0);
    k_printf("mem %d %d\n", kc_memcmp("abc", "abd", 3) < 0, kc_memcmp("abc", "abc", 3));
    char m[8] = {'1', '2', '3', '4', '5', '6', 0, 0};
    /* The destination overlaps the source from above, so the bytes must survive until they are
       copied: 123456 becomes 121234, where a plain forward byte copy would give 121212. The second
       move overlaps the other way and gives 123434. */
    kc_memmove(m + 2, m, 4);
    k_printf("move %s\n", m);
    kc_memmove(m, m + 2, 4);
    k_printf("move %s\n", m);
    k_printf("memchr %d\n", (int)((char*)kc_memchr("abcdef", 'd', 6) - "abcdef"));
    k_printf("case %c %c %d %d %d\n", kc_toupper('q'), kc_tolower('Q'), kc_todigit('7'), kc_todigit('z'),
             kc_todigit('!'));
    char* end;
    const long v = kc_strtol(" -123abc", &end, 10);
    k_printf("strtol %d %s %d %d %d\n", (int)v, end, (int)kc_strtol("0x1F", 0, 0), (int)kc_strtol("ff", 0, 16),
             kc_atoi("010"));
    k_printf("abs %d\n", kc_abs(-5));
    /* The direct call returns 0 and enters the block; longjmp then makes setjmp return 9, which
       skips it, so s_jumps ends at 1. */
    if (kc_setjmp(s_jb) == 0) {
        ++s_jumps;
        kc_longjmp(s_jb, 9);
    }
    k_printf("jump %d\n", s_jumps);
    int count = 0;
    /* %n stores the number of characters produced before it, so count leaves out the newline. */
    k_printf("fmt [%08x] [%+d] [% d] [%#o] [%#x] [%.3d] [%-6s] [%.2s] [%*d] [%hd] [%p] [%u]%n\n", 0xBEEF, 5, 7,
             8, 255, 4, "ab", "xyz", 4, 9, 65535, 0x1234, 4000000000u, &count);
    k_printf("count %d\n", count);
    k_printf("tab\tx\n");
    return 3;
}
