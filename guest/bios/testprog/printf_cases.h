/* printf cases the console program prints and the host test checks: the guest prints each
 * case, then " n=<printf's result>" and a newline. Included by guest C and host C++. */
#ifndef OB_PRINTF_CASES_H
#define OB_PRINTF_CASES_H

/* Cases where C's printf and the kernel's agree: the host's snprintf gives the expected text. */
#define OB_PRINTF_INT_CASES(X)                                                                    \
    X("[%d]", 0) X("[%d]", -1) X("[%d]", 2147483647) X("[%d]", -2147483647 - 1) X("[%i]", 123)    \
    X("[%5d]", 42) X("[%-5d]", 42) X("[%05d]", 42) X("[%05d]", -42) X("[%+d]", 42)              \
    X("[%+d]", -42) X("[% d]", 42) X("[% d]", -42) X("[%+ d]", 7) X("[%-+6d]", 7)              \
    X("[%.3d]", 7) X("[%.0d]", 0) X("[%5.3d]", -7) X("[%05.3d]", 7) X("[%-05d]", 3)            \
    X("[%u]", (int)4000000000u) X("[%x]", 0xBEEF) X("[%X]", 0xBEEF) X("[%#x]", 255)            \
    X("[%#X]", 255) X("[%#x]", 0) X("[%08x]", 0xBEEF) X("[%#010x]", 0xBEEF) X("[%-#8x]", 0x1F) \
    X("[%+u]", 5) X("[% x]", 5) X("[%o]", 8) X("[%#o]", 8) X("[%#o]", 0) X("[%#.3o]", 8)       \
    X("[%.0x]", 0) X("[%#.0o]", 0) X("[%hd]", 65535) X("[%hu]", 0x12345) X("[%hx]", 0xABCDE)   \
    X("[%d%%]", 5) X("[%c]", 'A') X("[%3c]", 'B')            \
    X("[%-3c]", 'C')
#define OB_PRINTF_STAR_CASES(X)                                                                   \
    X("[%*d]", 6, 42) X("[%-*d]", 6, 42) X("[%*d]", -6, 42) X("[%.*d]", 4, 7) X("[%.*d]", -1, 7)
#define OB_PRINTF_STR_CASES(X)                                                                    \
    X("[%s]", "hello") X("[%8s]", "hi") X("[%-8s]", "hi") X("[%.2s]", "hello")                  \
    X("[%5.1s]", "xyz") X("[%-5.3s]", "abcdef") X("[%s]", "")

/* Orders C leaves open that console programs write anyway (a flag after the width is still a
 * flag), and the l size, which is 32 bits on the console. Expected text by hand. */
#define OB_PRINTF_CONSOLE_CASES(X)                                                                \
    X("[%2-d]", 5, "[5 ]") X("[%6-x]", 0xAB, "[ab    ]") X("[%3+d]", 7, "[ +7]")               \
    X("[%4 d]", 7, "[   7]") X("[%.2-4d]", 7, "[07  ]") X("[%ld]", -5, "[-5]")                 \
    X("[%lx]", 0xDEAD, "[dead]")

/* The long report at the end: lines of 34 characters. */
#define OB_LONG_REPORT_LINES 200
#define OB_LONG_REPORT_LINE "report line %03d of a long report\n"

#endif
