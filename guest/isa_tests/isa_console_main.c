/* Console build: results stay in RAM for the host to read. */
#include "isa_cases.h"

isa_u32 isa_results[ISA_MAX_RESULTS];
isa_u32 isa_result_count;
isa_u32 isa_console_results[64];
isa_u32 isa_console_count;

int main(void) {
    isa_result_count = (isa_u32)isa_run_common(isa_results);
    isa_console_count = (isa_u32)isa_run_console_only(isa_console_results);
    return 0;
}
