/* Linux mipsel build of the same cases: prints the count, then one word per line. */
#include <stdio.h>

#include "isa_cases.h"

static isa_u32 results[ISA_MAX_RESULTS];

int main(void) {
    const int n = isa_run_common(results);
    int i;
    printf("%d\n", n);
    for (i = 0; i < n; ++i) printf("%08x\n", results[i]);
    return 0;
}
