// A mod plan's guarded write into the demo's main function, applied at the demo's entry
// dispatch, changes what main does in the compiled run and in the interpreted run alike: the
// "second part loaded" status bit becomes two bits.
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/bus/memory.h"
#include "core/exec/code_guard.h"
#include "core/sched/scheduler.h"
#include "mods/runtime/runtime_fixture.h"
#include "support/open_bios_boot.h"
#include "support/toolchain_guest_map.h"

using namespace PSXVarnokV4;
using namespace modrt_test;

namespace {

uint32_t ram_word(uint32_t address)
{
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return w;
}

uint32_t s_frame_addr = 0;
bool s_force_interp = false;

void stop_early(uint64_t)
{
    if (s_force_interp) dirty_ram_set_force_interp(1);
    if (ram_word(s_frame_addr) >= 3) psx_request_return_to_lobby();
}

class ModEntryWritesDemo : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        const auto map = psx_test_read_guest_map(DEMO_MAP);
        s_frame_addr = psx_test_guest_symbol(map, "demo_frame");
        status_addr_ = psx_test_guest_symbol(map, "demo_status");
        const std::string exe = test_files::read_whole_file(DEMO_EXE);
        ASSERT_GT(exe.size(), 0x800u);
        std::memcpy(&entry_, exe.data() + 0x10, 4);
        // main's "demo_status |= 2": the objdump of the program names the instruction.
        const std::string dis = run_text("mipsel-linux-gnu-objdump -d '" + std::string(DEMO_ELF) +
                                         "' | awk '/<main>:/,/^$/' | grep -m1 'ori.v0,v0,0x2$'");
        ASSERT_FALSE(dis.empty());
        site_ = static_cast<uint32_t>(std::stoul(dis.substr(0, dis.find(':')), nullptr, 16));
        install("p", head("p") + kFeature + exe_patch(site_, "02004234", "06004234"));
        ASSERT_TRUE(init(entry_, DEMO_EXE));
        std::string e;
        ASSERT_TRUE(mod_runtime_commit("", &e)) << e;
    }
    uint32_t run(bool interpreted)
    {
        s_force_interp = interpreted;
        static CPUState ctx;
        BootHarnessOptions o = open_bios_boot_options(DEMO_DISC_CUE);
        o.cycle_limit = 400'000'000ull;
        o.on_vblank = stop_early;
        ::testing::internal::CaptureStdout();
        const BootHarnessResult r = boot_harness_run(&ctx, o);
        out_ = ::testing::internal::GetCapturedStdout();
        dirty_ram_set_force_interp(0);
        EXPECT_FALSE(r.cycle_limit_hit) << r.tty;
        const uint32_t status = ram_word(status_addr_);
        cdrom_init("/nonexistent/mods-no-disc.iso");
        return status;
    }
    uint32_t entry_ = 0, site_ = 0, status_addr_ = 0;
    std::string out_;
};

TEST_F(ModEntryWritesDemo, CompiledAndInterpretedRunsSeeThePatch)
{
    for (bool interpreted : {false, true}) {
        SCOPED_TRACE(interpreted ? "interpreted" : "compiled");
        state().boot_writes_handled = false;  // each boot decides again, as a new launch would
        note_boot_entry_watch(state());
        EXPECT_EQ(run(interpreted), 7u);
        EXPECT_EQ(ram_word(site_), 0x34420006u);
        EXPECT_NE(out_.find("psxvarnok: applied mod plan "), std::string::npos);
    }
    // Without a plan the same boot keeps the stock bit.
    std::string e;
    ::testing::internal::CaptureStdout();
    mod_runtime_clear_for_netplay(&e);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(run(false), 3u);
}

}  // namespace
