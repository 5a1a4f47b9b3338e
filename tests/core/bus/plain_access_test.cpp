// The plain store and load tests that generated code and the interpreter make inline answer
// exactly what their full forms answer: the slow-path word's bits, the address range, the
// store-guard byte of the page, the attached CPU's SR and the context's own callbacks. Each step
// below is one way the state behind those tests changes (a switch, a code-guard page, the SR,
// the attached CPU or its callbacks); after it the inline tests are compared with the full
// expressions, written out here, over addresses at the edges of every segment, mirror and
// region, every guard-changed page in every mirror, and a spread of others.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bus/bus_master.h"
#include "core/bus/memory.h"
#include "core/bus/slow_paths.h"
#include "core/cpu/interp.h"
#include "core/exec/code_guard.h"
#include "core/exec/lockstep.h"
#include "core/exec/parity.h"
#include "core/sched/scheduler.h"
#include "core/timing/cycles.h"
#include "diagnostics/debug_server.h"
#include "diagnostics/rings.h"
#include "overlay/overlay.h"
#include "support/core_bus_bios.h"
#include "support/interp_asm.h"

namespace {

// ---- the full tests ----

uint32_t align_mask(uint32_t size) { return size == 4 ? 0x1FFFFCu : size == 2 ? 0x1FFFFEu : 0x1FFFFFu; }

// value_test: a word store's value 0x2000 is refused (its store pc is not known to be another
// than the card handler's).
bool full_store_ok(const CPUState& c, uint32_t size, uint32_t address, uint32_t value, bool value_test = true)
{
    const uint32_t d = address & align_mask(size);
    const bool own = size == 4 ? c.write32 == psx_write_word : size == 2 ? c.write16 == psx_write_half : c.write8 == psx_write_byte;
    if (!own || (size == 4 && ((value_test && value == 0x2000u) || d == 0x79D44u))) return false;
    return (g_psx_slow_paths & PSX_SLOW_STORE) == 0 && address < 0xC0000000u && (address & 0x1F800000u) == 0 &&
           !(*g_psx_bus_sr & 0x10000u) && !g_store_guard_page[d >> 12];
}

bool full_store_address_ok(uint32_t address)
{
    const uint32_t d = address & 0x1FFFFFu;
    return (g_psx_slow_paths & PSX_SLOW_STORE) == 0 && address < 0xC0000000u && (address & 0x1F800000u) == 0 &&
           !(*g_psx_bus_sr & 0x10000u) && !g_store_guard_page[d >> 12];
}

bool full_load_plain(uint32_t a, uint32_t last)
{
    return (g_psx_slow_paths & PSX_SLOW_LOAD) == 0 && (a & 0x1F800000u) == 0 && (a & 0x1FFFFFu) <= last;
}
bool full_byte_load_plain(uint32_t a)
{
    return (g_psx_slow_paths & PSX_SLOW_BYTE_LOAD) == 0 && a < 0xC0000000u && (a & 0x1FFFFFFFu) < 0x800000u;
}
bool full_load_inline(uint32_t a, uint32_t last)
{
    return (g_psx_slow_paths & PSX_SLOW_INLINE_LOAD) == 0 && (a & 0x1F800000u) == 0 && (a & 0x1FFFFFu) <= last;
}
bool full_byte_load_inline(uint32_t a)
{
    return (g_psx_slow_paths & PSX_SLOW_INLINE_BYTE_LOAD) == 0 && a < 0xC0000000u && (a & 0x1F800000u) == 0;
}

// ---- the addresses ----

// Pages whose guard byte the steps change, and neighbours.
constexpr uint32_t kGuardPages[] = {0x00, 0x0F, 0x10, 0x20, 0x21, 0x22, 0x30, 0x40, 0x41, 0x79, 0x100, 0x101, 0x1FF};

std::vector<uint32_t> addresses()
{
    std::vector<uint32_t> v;
    const uint32_t mids[] = {0, 1u << 21, 2u << 21, 3u << 21, 1u << 23, 1u << 24, 1u << 28, 0x1F800000u, 0x1FC00000u};
    const uint32_t lows[] = {0, 0xF, 0x10, 0xFFF, 0x1000, 0x3FFC, 0xFFFF, 0x10000, 0x40120, 0x79D44, 0x79D45, 0x79D47,
                             0x100000, 0x100010, 0x1FF000, 0x1FFFFB, 0x1FFFFC, 0x1FFFFD, 0x1FFFFE, 0x1FFFFF, 0x1070};
    for (uint32_t seg = 0; seg < 8; ++seg)
        for (uint32_t m : mids)
            for (uint32_t l : lows) v.push_back((seg << 29) | m | l);
    // Every guard-changed page in every RAM mirror of every segment (and the two past KSEG1).
    for (uint32_t seg = 0; seg < 8; ++seg)
        for (uint32_t mirror = 0; mirror < 4; ++mirror)
            for (uint32_t pg : kGuardPages) v.push_back((seg << 29) | (mirror << 21) | (pg << 12) | 0x804u);
    // Every RAM page in KSEG0 and in the last KUSEG mirror.
    for (uint32_t pg = 0; pg < PSX_RAM_PAGES; ++pg) {
        v.push_back(0x80000000u | (pg << 12) | 0x7F0u);
        v.push_back(0x00600000u | (pg << 12) | 0xFFEu);
    }
    uint32_t x = 0x2545F491u; // a fixed spread
    for (int i = 0; i < 1024; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v.push_back(x);
    }
    return v;
}

const std::vector<uint32_t>& address_list()
{
    static const std::vector<uint32_t> v = addresses();
    return v;
}

// size 5: the word store of generated code, whose store pc is known (and not the card handler's).
int plain_store(CPUState& c, uint32_t size, uint32_t a, uint32_t v)
{
    if (size == 5) return psx_store_word_plain_at(&c, a, v, 0x80010040u);
    return size == 4 ? psx_store_word_plain(&c, a, v) : size == 2 ? psx_store_half_plain(&c, a, v) : psx_store_byte_plain(&c, a, v);
}

// Compares every inline test with its full form for the contexts given; returns the first
// disagreement ("" when none). A store the inline test makes must count and land.
std::string disagreement(const std::vector<CPUState*>& contexts)
{
    char buf[160];
    const uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t a : address_list()) {
        for (CPUState* c : contexts) {
            for (uint32_t size : {4u, 2u, 1u, 5u}) {
                for (uint32_t value : {0x2000u, 0xA5C3E17Bu}) {
                    const uint32_t bytes = size == 5 ? 4u : size;
                    // (A context other than the attached CPU keeps the value test.)
                    const bool want = full_store_ok(*c, bytes, a, value, size != 5 || c != g_psx_store_cpu);
                    const uint64_t n = g_guest_store_count;
                    const bool got = plain_store(*c, size, a, value) != 0;
                    bool landed = g_guest_store_count == n + (got ? 1 : 0);
                    if (got) {
                        const uint32_t d = a & align_mask(bytes);
                        landed = landed && std::memcmp(ram + d, &value, bytes) == 0;
                    }
                    if (got != want || !landed) {
                        std::snprintf(buf, sizeof buf, "store%u ctx %p address %08X value %08X: inline %d, full %d%s", size,
                                      static_cast<void*>(c), a, value, got, want, landed ? "" : " (not counted or not written)");
                        return buf;
                    }
                }
            }
        }
        if ((psx_ram_store_plain_ok(a) != 0) != full_store_address_ok(a)) {
            std::snprintf(buf, sizeof buf, "psx_ram_store_plain_ok %08X", a);
            return buf;
        }
        for (uint32_t last : {0u, 0xFFFu, 0x79D44u, 0x1FFFFCu, 0x1FFFFEu, 0x1FFFFFu}) {
            // Generated code's form: the masked address with the switch word's block bit.
            const bool one_compare = ((a & 0x1F9FFFFFu) | g_psx_inline_load_block) <= last;
            if ((psx_ram_load_inline_ok(a, last) != 0) != full_load_inline(a, last) || one_compare != full_load_inline(a, last) ||
                (psx_ram_load_plain_ok(a, last) != 0) != full_load_plain(a, last)) {
                std::snprintf(buf, sizeof buf, "load %08X last %06X", a, last);
                return buf;
            }
        }
        if ((psx_ram_byte_load_inline_ok(a) != 0) != full_byte_load_inline(a) ||
            (psx_ram_byte_load_plain_ok(a) != 0) != full_byte_load_plain(a)) {
            std::snprintf(buf, sizeof buf, "byte load %08X", a);
            return buf;
        }
    }
    return "";
}

CPUState s_cpu, s_other;
uint32_t s_sr_word;
uint8_t s_text_image[0x2000];
void no_flush() {}
void foreign_write(uint32_t, uint32_t) {}

// The attached context's SR as the guest's MTC0 writes it, through the interpreter.
void interpreted_sr(uint32_t v)
{
    s_cpu.gpr[8] = v;
    uint32_t next = 0;
    exec_one_fetched(&s_cpu, 0x80010000u, interp_asm::mtc0(8, PSX_COP0_SR), &next);
}
// A thread's context put back with SR v (its block at 0x80180000, in a page no step guards).
void thread_sr(uint32_t v)
{
    for (uint32_t k = 0; k < 0xA0u; k += 4) psx_write_word(0x80180000u + k, 0);
    psx_write_word(0x80180088u, 0x80010000u);
    psx_write_word(0x80180094u, v);
    psx_restore_context_from_tcb(&s_cpu, 0x80180000u);
}

class PlainAccess : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static const core_bus_test::ProcessTempDir dir("plainaccess");
        bios_ = core_bus_test::write_counting_bios(dir.path(), PSX_BIOS_BYTES);
    }
    void SetUp() override
    {
        psx_cycles_reset_for_boot();
        memory_init(bios_.c_str());
        memory_attach_cpu(&s_cpu);
        // The first slow RAM load reads PSX_POLL_PROOF (unset: no poll-proof cycles); timing on.
        unsetenv("PSX_POLL_PROOF");
        psx_cyc_lwc2_read(&s_cpu, 0x80100000u);
        psx_load_delay_set(1);
    }
    void TearDown() override { memory_set_sr_ptr(nullptr); }
    // A copy of the attached context (the bus's callbacks, its own SR), one of it with the SR's
    // isolate bit the other way, and one with no callbacks.
    std::vector<CPUState*> contexts()
    {
        copy_ = s_cpu;
        flipped_ = s_cpu;
        flipped_.cop0[PSX_COP0_SR] ^= 0x10000u;
        std::memset(&bare_, 0, sizeof bare_);
        return {&s_cpu, &copy_, &flipped_, &bare_};
    }
    CPUState copy_{}, flipped_{}, bare_{};
    static std::string bios_;
};
std::string PlainAccess::bios_;

TEST_F(PlainAccess, InlineTestsAnswerAsTheFullOnesAfterEveryWriter)
{
    struct Step {
        const char* name;
        void (*arm)();
        void (*disarm)();
    };
    static const Step steps[] = {
        // The slow-path word's switches (the store and byte-load page pointers follow them).
        {"overlay flush", [] { overlay_set_flush_pending(no_flush); }, [] { overlay_set_flush_pending(nullptr); }},
        {"lockstep mode", [] { ls_set_mode(1); }, [] { ls_set_mode(0); }},
        {"data-shard recording", [] { ds_set_recording(1); }, [] { ds_set_recording(0); }},
        {"debug server", [] { debug_server_set_active(1); }, [] { debug_server_set_active(0); }},
        {"parity trace", [] { parity_trace_arm(1); }, [] { parity_trace_arm(0); }},
        {"card data writes", [] { card_data_writes_arm(0x5A, 1, 2, 0); }, [] { card_data_writes_reset(); }},
        {"RAM read watch", [] { debug_server_arm_ram_read_watch(0x1000, 0x2000, 0); },
         [] { debug_server_arm_ram_read_watch(0, 0, 0); }},
        {"DMA running", [] { dma_exec_enter(); }, [] { dma_exec_leave(); }},
        {"poll-proof cycles", [] { PSX_SLOW_SWITCH_SET(g_psx_poll_proof, PSX_SLOW_POLL_PROOF, 4); },
         [] { PSX_SLOW_SWITCH_SET(g_psx_poll_proof, PSX_SLOW_POLL_PROOF, 0); }},
        {"load timing off", [] { psx_load_delay_set(0); }, [] { psx_load_delay_set(1); }},
        {"load timing not read", [] { psx_load_delay_set(-1); }, [] { psx_load_delay_set(1); }},
        {"conservative stepping", [] { psx_cyc_set_conservative(1); }, [] { psx_cyc_set_conservative(0); }},
        {"lockstep replay", [] { ls_set_replay_active(1); }, [] { ls_set_replay_active(0); }},
        {"two store switches, one cleared",
         [] {
             debug_server_set_active(1);
             parity_trace_arm(1);
             debug_server_set_active(0);
         },
         [] { parity_trace_arm(0); }},
        // The code guard's page bytes.
        {"executed page", [] { dirty_ram_note_exec_page(0x40); }, [] { code_guard_reset(); }},
        {"overlay watch", [] { overlay_watch_set_range(0x100000u, 0x2000u); },
         [] { overlay_watch_clear_range(0x100000u, 0x2000u); }},
        {"verified text range, dropped by a store into it", [] { dirty_ram_text_note_verified(0x30010u, 0x20u); },
         [] { psx_write_word(0x80030010u, 0x11111111u); }},
        {"text image, cleared by the restore resync",
         [] { dirty_ram_register_text_image(0x20000u, s_text_image, sizeof s_text_image); },
         [] { dirty_ram_text_guard_resync_after_restore(); }},
        {"exec-page bit cleared, then the refresh",
         [] {
             dirty_ram_note_exec_page(0x21);
             dirty_ram_note_exec_page(0x22);
         },
         [] {
             g_dirty_ram_exec_page_bitmap[1] &= ~((1u << (0x21 - 32)) | (1u << (0x22 - 32)));
             code_guard_store_guard_refresh(0x20, 0x22);
         }},
        {"code guard reset", [] { dirty_ram_note_exec_page(0x1FF); }, [] { memory_init(bios_.c_str()); }},
        // The SR: the attached context's isolate bit, and the SR word the bus reads.
        {"cache isolated by MTC0", [] { interpreted_sr(0x10000u); }, [] { interpreted_sr(0); }},
        {"a thread comes back with its cache isolated", [] { thread_sr(0x10000u); }, [] { thread_sr(0); }},
        {"an overlay shard isolated the cache, at its block end",
         [] {
             s_cpu.cop0[PSX_COP0_SR] = 0x10000u;  // the shard's own MTC0
             overlay_ci_at_wrapper(&s_cpu, 0x80100000u);
         },
         [] {
             s_cpu.cop0[PSX_COP0_SR] = 0;
             overlay_ci_at_wrapper(&s_cpu, 0x80100000u);
         }},
        {"the bus reads another SR word, isolated",
         [] {
             s_sr_word = 0x10000u;
             memory_set_sr_ptr(&s_sr_word);
         },
         [] { memory_set_sr_ptr(&s_cpu.cop0[PSX_COP0_SR]); }},
        {"the bus reads another SR word, not isolated, with the attached one isolated",
         [] {
             s_sr_word = 0;
             memory_set_sr_ptr(&s_sr_word);
             s_cpu.cop0[PSX_COP0_SR] |= 0x10000u;
         },
         [] {
             s_cpu.cop0[PSX_COP0_SR] &= ~0x10000u;
             memory_set_sr_ptr(&s_cpu.cop0[PSX_COP0_SR]);
         }},
        {"no SR word", [] { memory_set_sr_ptr(nullptr); }, [] { memory_set_sr_ptr(&s_cpu.cop0[PSX_COP0_SR]); }},
        // The attached context's callbacks, and another context attached.
        {"own byte callback",
         [] {
             s_cpu.write8 = foreign_write;
             memory_note_cpu_callbacks();
         },
         [] {
             s_cpu.write8 = psx_write_byte;
             memory_note_cpu_callbacks();
         }},
        {"own word and half callbacks",
         [] {
             s_cpu.write32 = foreign_write;
             s_cpu.write16 = foreign_write;
             memory_note_cpu_callbacks();
         },
         [] {
             s_cpu.write32 = psx_write_word;
             s_cpu.write16 = psx_write_half;
             memory_note_cpu_callbacks();
         }},
        {"another context attached",
         [] { memory_attach_cpu(&s_other); }, // the first context keeps the bus's callbacks
         [] {
             const CPUState keep = s_cpu;
             memory_attach_cpu(&s_cpu);
             s_cpu = keep;
         }},
    };
    ASSERT_EQ(disagreement(contexts()), "") << "before any step";
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.arm();
        std::vector<CPUState*> cs = contexts();
        cs.push_back(&s_other);
        EXPECT_EQ(disagreement(cs), "") << "armed";
        s.disarm();
        EXPECT_EQ(disagreement(contexts()), "") << "disarmed";
    }
}

// The plain paths are taken where they may be: without that the comparison above would also
// hold for inline tests that always say no.
TEST_F(PlainAccess, ThePlainPathsAreTaken)
{
    EXPECT_TRUE(psx_store_word_plain(&s_cpu, 0x80100010u, 1));
    EXPECT_TRUE(psx_store_half_plain(&s_cpu, 0xA0100012u, 2));
    EXPECT_TRUE(psx_store_byte_plain(&s_cpu, 0x00700013u, 3));
    CPUState copy = s_cpu;
    EXPECT_TRUE(psx_store_byte_plain(&copy, 0x80100014u, 4)) << "a copy with the bus's callbacks";
    EXPECT_TRUE(psx_ram_load_inline_ok(0x801FFFFCu, 0x1FFFFCu));
    EXPECT_TRUE(psx_ram_byte_load_inline_ok(0x807FFFFFu));
    EXPECT_EQ(memory_get_ram_ptr()[0x100014], 4u);
}

} // namespace
