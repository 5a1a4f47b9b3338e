// libFuzzer target: mod resolution over package trees and selection files made from the input:
// up to four packages (two versions of one id among them) with features, integer options,
// dependencies, conflicts and patches of every kind, and a selection file that enables, picks
// versions and sets values. A plan must come out the same twice and after the selections are
// saved and read back, and every write of an ok plan must stay inside its guard and the guest
// address space.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "mods/mod_packages.h"
#include "mods/resolve/mod_resolution.h"

namespace fs = std::filesystem;
using namespace PSXVarnokV4;

namespace {

// Ids, versions and features come from tiny pools so that dependencies, conflicts and selection
// entries often name something that exists. Free text would almost never match.
const char* const kIds[] = {"a", "b", "c"};
const char* const kVersions[] = {"1.0.0", "1.2.0", "2.0.0-rc.1", "0.9.1"};
const char* const kRanges[] = {"*", ">=1.0.0", "^1.0.0", "<2.0.0", "=1.2.0", "nonsense"};
const char* const kFeatures[] = {"f", "g"};
const char* const kEncodings[] = {"u8", "u16le", "u32le", "mips_lui_ori_u32", "bogus"};
// Has the length of a SHA-256 in hex. The same string goes into the manifests and into resolve, so
// a target that names a disc matches it.
const std::string kDisc(64, 'd');

// Uses one input byte for each output byte and writes the high digit first: 0x3f becomes "3f", so
// n bytes give 2n digits.
std::string hex(FuzzedDataProvider& in, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = in.ConsumeIntegral<uint8_t>();
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A linked LUI/ORI pair on one register, as typed MIPS fields need.
std::string lui_ori(FuzzedDataProvider& in)
{
    // Register 1 to 31, never register 0, which ignores writes and could not carry the upper half
    // from LUI to ORI.
    const uint32_t r = 1 + in.ConsumeIntegralInRange<uint32_t>(0, 30);
    const uint32_t lui = 15u << 26 | r << 16 | in.ConsumeIntegral<uint16_t>();
    // ORI reads and writes the register LUI loaded, which is what links the two.
    const uint32_t ori = 13u << 26 | r << 21 | r << 16 | in.ConsumeIntegral<uint16_t>();
    char out[17];
    // Both words are printed lowest byte first, as they lie in guest memory. With r = 2 and
    // immediate 0x8001, LUI is 0x3C028001 and prints as "0180023c". The buffer holds 16 digits and
    // the terminator.
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x%02x%02x%02x%02x", lui & 255, lui >> 8 & 255, lui >> 16 & 255,
                  lui >> 24, ori & 255, ori >> 8 & 255, ori >> 16 & 255, ori >> 24);
    return out;
}

// Mixes four kinds of number: small ones around zero, any 64-bit value, word-aligned addresses
// from 0x80010000 to 0x80010020, and values at the edges. Near INT64_MAX an added length can
// overflow, and at 2^32 - 4 a four-byte guard just fits the 32-bit space while a fifth byte leaves
// it.
int64_t some_int(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return in.ConsumeIntegralInRange<int64_t>(-2, 300);
    case 1: return in.ConsumeIntegral<int64_t>();
    case 2: return 0x80010000 + 4 * in.ConsumeIntegralInRange<int64_t>(0, 8);
    default: return in.ConsumeBool() ? INT64_MAX - in.ConsumeIntegralInRange<int64_t>(0, 8) : (1ll << 32) - 4;
    }
}

std::string patch(FuzzedDataProvider& in, const std::string& feature)
{
    std::string t = "[[patch]]\nfeature = \"" + feature + "\"\n";
    const int target = in.ConsumeIntegralInRange<int>(0, 2);
    t += target == 0 ? "target = \"main_exe\"\naddress = " : target == 1 ? "target = \"disc_user\"\noffset = " : "target = \"disc_raw\"\noffset = ";
    t += std::to_string(some_int(in)) + "\n";
    const int kind = in.ConsumeIntegralInRange<int>(0, 2);
    // A typed patch guards a real eight-byte LUI/ORI pair and puts its fields at offset 0, so the
    // MIPS encoding gets past the instruction checks. Random guard bytes would hardly ever form
    // such a pair.
    const bool typed = kind == 2 && in.ConsumeBool();
    const size_t n = typed ? 8 : in.ConsumeIntegralInRange<size_t>(1, 8);
    t += "expected = \"" + (typed ? lui_ori(in) : hex(in, n)) + "\"\n";
    if (kind == 0) {
        // The longer form is one byte more than the guard, to exercise the length mismatch.
        t += "replace = \"" + hex(in, in.ConsumeBool() ? n : n + 1) + "\"\n";
    } else if (kind == 1) {
        // Offsets -1 to 8 reach from before the guard to past its end. The option "n" belongs to
        // feature "f", so a patch of "g" names an option its own feature does not declare.
        t += "replace_from = { option = \"n\", encoding = \"" + std::string(in.PickValueInArray(kEncodings)) +
             "\", offset = " + std::to_string(in.ConsumeIntegralInRange<int>(-1, 8)) + ", addend = " +
             std::to_string(some_int(in)) + (in.ConsumeBool() ? ", omit_when_default = true" : "") + " }\n";
    } else {
        t += "fields = [";
        const int fields = in.ConsumeIntegralInRange<int>(1, 3);
        for (int i = 0; i < fields; ++i) {
            if (i) t += ", ";
            // The remainder keeps the sign, so untyped offsets run from -8 to 8 and may be
            // negative, overlap or lie past a short guard.
            t += "{ offset = " + std::to_string(typed ? 0 : some_int(in) % 9);
            if (in.ConsumeBool()) t += ", replace = \"" + hex(in, in.ConsumeIntegralInRange<size_t>(1, 4)) + "\" }";
            else t += ", option = \"n\", encoding = \"" + std::string(typed ? "mips_lui_ori_u32" : in.PickValueInArray(kEncodings)) + "\" }";
        }
        t += "]\n";
    }
    if (in.ConsumeBool()) t += "order = " + std::to_string(in.ConsumeIntegralInRange<int>(-3, 3)) + "\n";
    if (in.ConsumeBool()) t += "when = { b = \"" + std::string(in.ConsumeBool() ? "true" : "false") + "\" }\n";
    if (in.ConsumeBool())
        t += "when_integer = { option = \"n\", op = \"" + std::string(in.PickValueInArray({"eq", "ne", "lt", "le", "gt", "ge"})) +
             "\", value = " + std::to_string(some_int(in)) + " }\n";
    return t;
}

std::string manifest(FuzzedDataProvider& in, const std::string& id, const std::string& version)
{
    // These keys, and conflicts below, must come before the first [[...]] header: in TOML a later
    // key would belong to that table instead of the package.
    std::string t = "format_version = " + std::to_string(in.ConsumeIntegralInRange<int>(5, 6)) + "\nid = \"" + id +
                    "\"\nversion = \"" + version + "\"\nname = \"" + id + "\"\n";
    if (in.ConsumeBool()) t += "conflicts = [\"" + std::string(in.PickValueInArray(kIds)) + "\"]\n";
    // Only the value 0 of eight gives "other", so most packages target the game that resolve is
    // asked for.
    t += "[[target]]\ngame_id = \"" + std::string(in.ConsumeIntegralInRange<int>(0, 7) ? "game" : "other") + "\"\n";
    if (in.ConsumeBool()) t += "disc_sha256 = \"" + kDisc + "\"\n";
    if (in.ConsumeBool())
        t += "[[dependency]]\nid = \"" + std::string(in.PickValueInArray(kIds)) + "\"\nversion = \"" +
             in.PickValueInArray(kRanges) + "\"\n";
    // Feature "f" is always declared, because both options below are attached to it; "g" is there
    // only when the count is 2.
    const int features = in.ConsumeIntegralInRange<int>(1, 2);
    for (int f = 0; f < features; ++f) {
        t += "[[feature]]\nid = \"" + std::string(kFeatures[f]) + "\"\nname = \"F\"\ndefault_enabled = " +
             (in.ConsumeBool() ? "true" : "false") + "\n";
        if (in.ConsumeIntegralInRange<int>(0, 5) == 0) t += "channel = \"developer\"\n";
    }
    // hi is never below lo and the default is lo, so the range itself is always consistent. lo =
    // -5 with an added 0 gives the one-value range -5 to -5.
    const int64_t lo = in.ConsumeIntegralInRange<int64_t>(-5, 5), hi = lo + in.ConsumeIntegralInRange<int64_t>(0, 300);
    t += "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = " + std::to_string(lo) +
         "\nmax = " + std::to_string(hi) + "\nstep = " + std::to_string(in.ConsumeIntegralInRange<int>(1, 3)) +
         "\ndefault = " + std::to_string(lo) + "\n";
    t += "[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\ndefault = \"true\"\n";
    const int patches = in.ConsumeIntegralInRange<int>(0, 4);
    // Draws only from the features declared above; with one feature the index is always 0.
    for (int p = 0; p < patches; ++p) t += patch(in, kFeatures[in.ConsumeIntegralInRange<int>(0, features - 1)]);
    return t;
}

std::string selections(FuzzedDataProvider& in)
{
    std::string t = "format_version = 2\n";
    for (const char* id : kIds) {
        if (!in.ConsumeBool()) continue;
        t += "[[package]]\nid = \"" + std::string(id) + "\"\nenabled = " + (in.ConsumeBool() ? "true" : "false") + "\n";
        if (in.ConsumeBool()) t += "version = \"" + std::string(in.PickValueInArray(kVersions)) + "\"\n";
    }
    // Independent of the package loop, so a feature may be selected for a package that has no
    // entry of its own or is not installed.
    for (const char* id : kIds)
        for (const char* f : kFeatures) {
            if (!in.ConsumeBool()) continue;
            t += "[[feature]]\npackage_id = \"" + std::string(id) + "\"\nid = \"" + f + "\"\nenabled = " +
                 (in.ConsumeBool() ? "true" : "false") + "\n";
            // [feature.values] attaches to the [[feature]] entry just written, so it has to follow
            // it directly. Values of n run from -399 to 399 and often fall outside the option's
            // range.
            if (in.ConsumeBool())
                t += "[feature.values]\nn = \"" + std::to_string(some_int(in) % 400) + "\"\nb = \"" +
                     (in.ConsumeBool() ? "true" : "false") + "\"\n";
        }
    return t;
}

// Creates the parent folders each time, since every run starts by deleting the whole tree.
void write(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Flattens a plan to text so that two plans compare as strings. Packages, writes and errors keep
// their order, so the same content in a different order counts as a difference.
std::string summary(const ModResolution& plan)
{
    std::string s = plan.ok ? "ok " + plan.fingerprint + "\n" : "failed\n";
    for (const ModPackage* p : plan.packages) s += "pkg " + p->id + " " + p->version + "\n";
    for (const ModResolution::Write& w : plan.writes) {
        s += "w " + std::to_string(static_cast<int>(w.target)) + " " + std::to_string(w.address) + " " +
             hex_bytes(w.guard) + ">" + hex_bytes(w.bytes);
        for (const auto& f : w.fields) s += " +" + std::to_string(f.offset) + "=" + hex_bytes(f.bytes);
        s += " " + w.package_id + "/" + w.feature_id + "\n";
    }
    for (const std::string& e : plan.errors) s += "e " + e + "\n";
    return s;
}

void check_writes(const ModResolution& plan)
{
    // The bounds are demanded of ok plans only.
    if (!plan.ok) return;
    for (const ModResolution::Write& w : plan.writes) {
        if (w.guard.empty()) __builtin_trap();
        // A write without fields replaces exactly the bytes it guards; one with fields is checked
        // field by field below.
        if (w.fields.empty() && w.bytes.size() != w.guard.size()) __builtin_trap();
        // The offset is compared first so that the subtraction cannot wrap. With an eight-byte
        // guard, offset 6 takes two bytes and traps on three.
        for (const auto& f : w.fields)
            if (f.bytes.empty() || f.offset > w.guard.size() || f.bytes.size() > w.guard.size() - f.offset) __builtin_trap();
        // The same order keeps this subtraction from wrapping: at 0xFFFFFFFC a guard of four bytes
        // passes and one of five traps. Disc targets have no such limit here.
        if (w.target == ModPatchTarget::main_exe && (w.address >= (1ull << 32) || w.guard.size() > (1ull << 32) - w.address))
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fs::path root = fs::current_path() / ("resolution_work_" + std::to_string(std::random_device{}()));
    FuzzedDataProvider in(data, size);
    std::error_code ec;
    // Packages left by the previous input would change this plan and make a finding impossible to
    // reproduce from its input alone.
    fs::remove_all(root, ec);
    const int packages = in.ConsumeIntegralInRange<int>(1, 4);
    for (int i = 0; i < packages; ++i) {
        // The fourth package is a second version of the first one's id.
        const std::string id = i == 3 ? kIds[0] : kIds[i];
        // When the fourth package draws the first one's version, both have the same path and the
        // later manifest replaces the earlier.
        const std::string version = in.PickValueInArray(kVersions);
        write(root / "installed" / id / version / "manifest.toml", manifest(in, id, version));
    }
    // Either a well-formed selection file or the rest of the input as raw text. The raw form has
    // to come last because it uses up the provider.
    const std::string state = in.ConsumeBool() ? selections(in) : in.ConsumeRemainingBytesAsString();
    write(root / "state.toml", state);

    ModPackageManager m(root);
    std::string error;
    (void)m.scan(&error);
    (void)m.load_state(&error);
    // Scan and load results are ignored, so resolve also runs on a partly read tree or refused
    // selections.
    const ModResolution plan = m.resolve("game", "exe0", kDisc);
    check_writes(plan);
    const std::string first = summary(plan);
    // Catches a resolve that changes the manager's state or depends on an unstable order.
    if (summary(m.resolve("game", "exe0", kDisc)) != first) __builtin_trap();

    // The selections saved and read back by another manager give the same plan.
    if (!m.save_state(&error)) return 0;
    // Shares only the folder with the first manager, so anything that was not saved shows up as a
    // different plan.
    ModPackageManager again(root);
    (void)again.scan(&error);
    // A file the manager has just saved must load, even if the input's own selection file was
    // refused.
    if (!again.load_state(&error)) __builtin_trap();
    if (summary(again.resolve("game", "exe0", kDisc)) != first) __builtin_trap();
    return 0;
}
