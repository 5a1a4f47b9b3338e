// The plan's guarded writes into the game's executable at its first entry dispatch, their
// re-application after a savestate load, the VBLANK plugins and the function-entry registry.
#include <cstdio>
#include <map>
#include <vector>

#include "core/bus/memory.h"
#include "core/exec/code_guard.h"
#include "core/exec/dispatch_gates.h"
#include "mods/plugins/mod_plugins.h"
#include "mods/mod_runtime.h"
#include "mods/runtime/mod_runtime_api.h"
#include "mods/runtime/runtime_state.h"

namespace PSXVarnokV4 {

namespace {

// Writes the plan's main-executable bytes into guest RAM when dispatch first reaches the entry
// address, and keeps a registry of callbacks keyed by guest address. The dispatch hook and the
// savestate hook check the guards before the first byte is written, so a rejected plan leaves
// memory as it was. They share two flags in the runtime state: one says the decision has been
// made, the other which way it went. The entry watch derives from the first flag, so
// note_boot_entry_watch must run after that flag is set. The VBLANK hook names the plugin it is
// calling in the same state, for the services that plugin uses.
struct FunctionEntryPlugin {
    std::string name;
    uint32_t address = 0;
    PsxModFunctionEntryFn fn = nullptr;
};

// The list is built on first use, so a registration made during another source's static
// initialisation finds it ready.
std::vector<FunctionEntryPlugin>& function_entry_plugins()
{
    static std::vector<FunctionEntryPlugin> list;
    return list;
}

void apply_main_write(const ModResolution::Write& w)
{
    const uint32_t base = static_cast<uint32_t>(w.address);
    // Without fields the whole byte run is written; with fields just their bytes are, and the gaps
    // between them keep what the game has there.
    if (w.fields.empty()) {
        for (size_t i = 0; i < w.bytes.size(); ++i) psx_write_byte(base + static_cast<uint32_t>(i), w.bytes[i]);
        // The mask drops the segment bits, so a write at 0x80010000 is marked as 0x00010000.
        dirty_ram_mark_executable_range(base & 0x1FFFFFFFu, static_cast<uint32_t>(w.bytes.size()));
        return;
    }
    for (const ModResolution::Write::Field& f : w.fields) {
        const uint32_t at = base + static_cast<uint32_t>(f.offset);
        for (size_t i = 0; i < f.bytes.size(); ++i) psx_write_byte(at + static_cast<uint32_t>(i), f.bytes[i]);
        dirty_ram_mark_executable_range(at & 0x1FFFFFFFu, static_cast<uint32_t>(f.bytes.size()));
    }
}

// Applies every main-executable write; the number applied.
size_t apply_all(const ModResolution& plan)
{
    size_t n = 0;
    for (const ModResolution::Write& w : plan.writes)
        if (w.target == ModPatchTarget::main_exe) {
            apply_main_write(w);
            ++n;
        }
    return n;
}

}  // namespace

}  // namespace PSXVarnokV4

namespace PSXVarnokV4 {

void note_boot_entry_watch(const RuntimeMods& s)
{
    // 0xFFFFFFFF stands for no watch. A program counter masked to 29 bits can never equal it.
    g_mod_boot_entry_watch = s.initialized && !s.boot_writes_handled ? s.entry_pc : 0xFFFFFFFFu;
    psx_dispatch_gate_note(PSX_DISPATCH_GATE_MOD_BOOT, g_mod_boot_entry_watch != 0xFFFFFFFFu);
}

}  // namespace PSXVarnokV4

using namespace PSXVarnokV4;

extern "C" {

uint32_t g_mod_function_entry_hooks = 0;
uint32_t g_mod_boot_entry_watch = 0xFFFFFFFFu;

void mod_runtime_on_dispatch(uint32_t pc)
{
    RuntimeMods& s = state();
    // The segment bits are stripped from pc alone, so entry_pc has to be held without them:
    // 0x80010000 and 0xA0010000 both match 0x00010000.
    if (!s.initialized || s.boot_writes_handled || (pc & 0x1FFFFFFFu) != s.entry_pc) return;
    const ModResolution& plan = s.active;
    for (const ModResolution::Write& w : plan.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        const uint32_t base = static_cast<uint32_t>(w.address);
        for (size_t i = 0; i < w.guard.size(); ++i) {
            const uint32_t at = base + static_cast<uint32_t>(i);
            if ((psx_read_byte(at) & 0xFFu) != w.guard[i]) {
                std::fprintf(stderr,
                             "psxvarnok: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                             plan.fingerprint.c_str(), at);
                // Handled without applied makes the refusal final: later dispatches return at the
                // top, and a savestate load returns before it writes.
                s.boot_writes_handled = true;
                note_boot_entry_watch(s);
                s.boot_writes_applied = false;
                return;
            }
        }
    }
    apply_all(plan);
    s.boot_writes_applied = true;
    s.boot_writes_handled = true;
    note_boot_entry_watch(s);
    if (!plan.writes.empty()) {
        std::printf("psxvarnok: applied mod plan %s\n", plan.fingerprint.c_str());
        std::fflush(stdout);
    }
}

void mod_runtime_on_savestate_loaded(void)
{
    RuntimeMods& s = state();
    if (!s.initialized || !s.active.ok) return;
    const ModResolution& plan = s.active;
    // A plan refused at boot is not tried again on restored memory.
    if (s.boot_writes_handled && !s.boot_writes_applied) return;
    // The state was loaded before the entry dispatch, so the guards are still to be checked, now
    // against the restored RAM.
    if (!s.boot_writes_handled) {
        // The byte each address ends up with; a later write replaces an earlier one, in the same
        // order as apply_all.
        std::map<uint32_t, uint8_t> planned;
        for (const ModResolution::Write& w : plan.writes) {
            if (w.target != ModPatchTarget::main_exe) continue;
            const uint32_t base = static_cast<uint32_t>(w.address);
            if (w.fields.empty()) {
                for (size_t i = 0; i < w.bytes.size(); ++i) planned[base + static_cast<uint32_t>(i)] = w.bytes[i];
            } else {
                for (const ModResolution::Write::Field& f : w.fields)
                    for (size_t j = 0; j < f.bytes.size(); ++j)
                        planned[base + static_cast<uint32_t>(f.offset) + static_cast<uint32_t>(j)] = f.bytes[j];
            }
        }
        for (const ModResolution::Write& w : plan.writes) {
            if (w.target != ModPatchTarget::main_exe) continue;
            const uint32_t base = static_cast<uint32_t>(w.address);
            for (size_t i = 0; i < w.guard.size(); ++i) {
                const uint32_t at = base + static_cast<uint32_t>(i);
                const uint8_t b = static_cast<uint8_t>(psx_read_byte(at));
                if (b == w.guard[i]) continue;
                const auto it = planned.find(at);
                // The state may have been saved with the plan already in place. With guard 10 20
                // and planned bytes 10 99, a restored 99 in the second place is accepted.
                if (it != planned.end() && it->second == b) continue;
                std::fprintf(stderr,
                             "psxvarnok: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                             plan.fingerprint.c_str(), at);
                // Neither flag changes here, so a later dispatch of the entry address still makes
                // its own check.
                return;
            }
        }
    }
    const size_t applied = apply_all(plan);
    s.boot_writes_handled = true;
    note_boot_entry_watch(s);
    s.boot_writes_applied = true;
    if (applied) {
        std::printf("psxvarnok: reapplied mod plan %s after savestate restore\n", plan.fingerprint.c_str());
        std::fflush(stdout);
    }
}

void mod_runtime_on_vblank(void)
{
    RuntimeMods& s = state();
    if (!s.initialized || !s.active.ok || s.active.plugins.empty()) return;
    for (const ModResolution::Plugin& p : s.active.plugins) {
        // psx_mod_current_resource_path picks the package and feature from this pointer; once it
        // is null again, that call returns 0.
        s.current_plugin = &p;
        mod_invoke_vblank_plugin(p.id);
        s.current_plugin = nullptr;
    }
}

int psx_mod_register_function_entry_plugin(const char* name, uint32_t address, PsxModFunctionEntryFn fn)
{
    if (!name || !name[0] || !fn || address == 0) return 0;
    auto& list = function_entry_plugins();
    // Name and address together form the key: one name may sit at several addresses, and several
    // names at one.
    for (const FunctionEntryPlugin& e : list)
        if (e.name == name && e.address == address) return 0;
    list.push_back({name, address, fn});
    g_mod_function_entry_hooks = static_cast<uint32_t>(list.size());
    return 1;
}

void psx_mod_function_entry(CPUState* ctx, uint32_t pc)
{
    if (!ctx) return;
    const auto& list = function_entry_plugins();
    // The index and size are read afresh each round, so a callback that registers another entry
    // may grow the list without breaking the loop. The address is compared whole, segment bits
    // included.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].address == pc) list[i].fn(ctx, pc);
}

}
