/* R3000A instruction cases shared by the console build and the Linux mipsel
 * build of the same source. Results go into a table of words. */
#ifndef ISA_CASES_H
#define ISA_CASES_H

typedef unsigned int isa_u32;

#define ISA_MAX_RESULTS 8192

/* Cases whose results a MIPS32 Linux machine computes the same way.
 * Returns the number of words written. */
int isa_run_common(isa_u32* out);

/* Cases where the console's interpreter has its own rules (no overflow
 * traps, division by zero, load delay in the kernel area). */
int isa_run_console_only(isa_u32* out);

#endif
