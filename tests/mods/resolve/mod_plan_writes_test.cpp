// Patches turned into guarded writes (literal, option-encoded and sparse), and the whole-plan
// checks over handmade contributions: duplicates, collisions, guard mismatches and overlays.
#include <gtest/gtest.h>

#include "mods/resolve/mod_resolution.h"

using namespace PSXVarnokV4;

namespace {

// Takes ints so that tables can list plain numbers; each is cut to its low eight bits.
ModBytes B(std::initializer_list<int> v)
{
    ModBytes out;
    for (int b : v) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// Builds package "p" with one enabled feature "f" and one integer option "n". The range of n is
// wide enough to hold 300, -1 and 305419896, so in the table it is the encoding that rejects a
// value and not the option's limits.
ModPackage package_with_option(const std::string& default_value)
{
    ModPackage p;
    p.id = "p";
    p.version = "1.0.0";
    ModFeature f;
    f.id = "f";
    f.default_enabled = true;
    p.features.push_back(f);
    ModOption o;
    o.feature = "f";
    o.id = "n";
    o.type = ModOptionType::integer;
    o.min = -100;
    o.max = 1000000000000;
    o.default_value = default_value;
    p.options.push_back(o);
    return p;
}

// An empty text stores nothing, which leaves the option at its default.
ModSelection with_value(const std::string& value)
{
    ModSelection s;
    if (!value.empty()) s.features["f"].values["n"] = value;
    return s;
}

// Writes each entry as guard>bytes, then " +offset=bytes" for each sparse field, and ends it with
// ";". A sparse write has nothing directly after ">": "01020304> +3=07;" guards four bytes and
// changes only the last.
std::string render(const std::vector<ModResolution::Write>& writes)
{
    std::string out;
    for (const auto& w : writes) {
        out += hex_bytes(w.guard) + ">" + hex_bytes(w.bytes);
        for (const auto& f : w.fields) out += " +" + std::to_string(f.offset) + "=" + hex_bytes(f.bytes);
        out += ";";
    }
    return out;
}

// One patch and its outcome. writes is in the form made by render, and an empty text there means
// that no write comes out, whether because none is needed or because of the error.
struct WriteCase {
    const char* name;
    std::string value;  // stored option value ("" = default "7")
    ModPatch patch;
    std::string writes;
    std::string error;
};

// The base of the other patch builders: expected is the guard, the bytes that must already be in
// place, and replace is what goes over them.
ModPatch literal(ModBytes expected, ModBytes replace)
{
    ModPatch p;
    p.feature = "f";
    p.location = 0x80010000;
    p.expected = std::move(expected);
    p.replace = std::move(replace);
    return p;
}

// Leaves replace empty, so the new bytes come from option "n": its value plus addend is encoded
// and laid over the guard at offset.
ModPatch from_option(ModBytes expected, ModValueEncoding enc, int64_t offset = 0, int64_t addend = 0, bool omit = false)
{
    ModPatch p = literal(std::move(expected), {});
    p.replace_from_option = "n";
    p.replace_from_encoding = enc;
    p.replace_from_offset = offset;
    p.replace_from_addend = addend;
    p.omit_when_default = omit;
    return p;
}

// Changes only the listed fields within the guarded range, and leaves replace empty.
ModPatch sparse(ModBytes expected, std::vector<ModPatchField> fields)
{
    ModPatch p = literal(std::move(expected), {});
    p.fields = std::move(fields);
    return p;
}

// The empty option name makes this a literal field, so the encoding given here is only a filler.
ModPatchField lit_field(int64_t offset, ModBytes bytes) { return {offset, std::move(bytes), "", ModValueEncoding::u8, 0}; }
// The reverse: no bytes of its own, and the value is taken from option "n".
ModPatchField opt_field(int64_t offset, ModValueEncoding enc, int64_t addend = 0) { return {offset, {}, "n", enc, addend}; }

// Both words are little-endian, so the immediates are bytes 0-1 and 4-5, and the instruction bits
// in 2-3 and 6-7 must survive.
const ModBytes kLuiOri = B({0x01, 0x80, 0x08, 0x3c, 0x00, 0x00, 0x08, 0x35});  // lui t0,0x8001 ; ori t0,t0,0

// A literal patch is written even when it changes nothing, while option-driven and sparse patches
// drop bytes that already match the guard. A value that cannot be encoded gives an error and no
// write at all, even if an earlier field was fine.
TEST(ModPatchWrites, Table)
{
    const std::string enc_err = "p/f: could not encode replace_from option n";
    const std::string field_err = "p/f: could not encode sparse field option n";
    // Worked values: 4660 is 0x1234, stored as 34 12 from byte 1 on, with the outer 09 bytes kept.
    // 1 + 0xFFFFFFFE is 0xFFFFFFFF, the largest value u32le holds. 9 + (INT64_MAX - 3) passes the
    // signed limit by 6 and must be caught before the sum is used. 305419896 is 0x12345678: 0x1234
    // goes into the LUI as 34 12 and 0x5678 into the ORI as 78 56.
    const std::vector<WriteCase> cases = {
        {"literal equal to its guard still writes", "", literal(B({1, 2}), B({1, 2})), "0102>0102;", ""},
        {"u8 of 300 does not fit", "300", from_option(B({0, 0}), ModValueEncoding::u8), "", enc_err},
        {"u16le of -1 does not fit", "-1", from_option(B({0, 0}), ModValueEncoding::u16le), "", enc_err},
        {"007 is not canonical", "007", from_option(B({0, 0}), ModValueEncoding::u8), "", enc_err},
        {"u16le at offset 1", "4660", from_option(B({9, 9, 9, 9}), ModValueEncoding::u16le, 1), "09090909>09341209;", ""},
        {"u32le with an addend", "1", from_option(B({0, 0, 0, 0}), ModValueEncoding::u32le, 0, 0xFFFFFFFE),
         "00000000>ffffffff;", ""},
        {"addend past the signed 64-bit top fails", "9",
         from_option(B({0, 0, 0, 0}), ModValueEncoding::u32le, 0, INT64_MAX - 3), "", enc_err},
        {"omitted at its default even when the encoding would differ", "",
         from_option(B({0}), ModValueEncoding::u8, 0, 0, true), "", ""},
        {"omit-when-default writes a non-default value", "9", from_option(B({0}), ModValueEncoding::u8, 0, 0, true),
         "00>09;", ""},
        {"a value that encodes to the guard gives no write", "5", from_option(B({5}), ModValueEncoding::u8), "", ""},
        {"LUI/ORI immediates of 0x12345678", "305419896", from_option(kLuiOri, ModValueEncoding::mips_lui_ori_u32),
         "0180083c00000835>3412083c78560835;", ""},
        {"sparse fields equal to the guard give no write", "",
         sparse(B({1, 2, 3, 7}), {lit_field(0, B({1, 2})), opt_field(3, ModValueEncoding::u8)}), "", ""},
        {"sparse: only the changed field is kept", "",
         sparse(B({1, 2, 3, 4}), {lit_field(0, B({1, 2})), opt_field(3, ModValueEncoding::u8)}), "01020304> +3=07;", ""},
        {"sparse fields declared at 8, 0, 4 come out at 0, 4, 8", "",
         sparse(B({0, 0, 0, 0, 0, 0, 0, 0, 0}), {lit_field(8, B({8})), lit_field(0, B({1})), lit_field(4, B({4}))}),
         "000000000000000000> +0=01 +4=04 +8=08;", ""},
        {"sparse LUI/ORI halves", "305419896", sparse(kLuiOri, {opt_field(0, ModValueEncoding::mips_lui_ori_u32)}),
         "0180083c00000835> +0=3412 +4=7856;", ""},
        {"a failing sparse field stops the patch", "-5",
         sparse(B({0, 0}), {lit_field(0, B({1})), opt_field(1, ModValueEncoding::u8)}), "", field_err},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ModPackage p = package_with_option("7");
        // append_patch_write adds to both lists, so each case starts with new ones.
        std::vector<ModResolution::Write> writes;
        std::vector<std::string> errors;
        append_patch_write(p, with_value(c.value), c.patch, writes, errors);
        EXPECT_EQ(render(writes), c.writes);
        // Compares the whole list, so a case without an expected error also fails on a stray one.
        EXPECT_EQ(errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        for (const auto& w : writes) EXPECT_EQ(w.package_id + "/" + w.feature_id, "p/f");
    }
}

// A write by feature "f" of pkg. It is either whole, with bytes as long as the guard, or sparse,
// with bytes empty and fields holding offsets from address. The target keeps its default, which
// the messages below name main_exe.
ModResolution::Write W(uint64_t address, ModBytes guard, ModBytes bytes, const std::string& pkg,
                       std::vector<ModResolution::Write::Field> fields = {})
{
    ModResolution::Write w;
    w.address = address;
    w.guard = std::move(guard);
    w.bytes = std::move(bytes);
    w.fields = std::move(fields);
    w.package_id = pkg;
    w.feature_id = "f";
    return w;
}

// expected is only compared with the hash of another overlay here, so short texts such as "x" will
// do.
ModResolution::Overlay O(uint64_t offset, ModBytes payload, const std::string& pkg, const std::string& expected = "")
{
    ModResolution::Overlay o;
    o.target = ModPatchTarget::main_exe;  // same space as the writes below
    o.offset = offset;
    o.payload = std::move(payload);
    o.expected_sha256 = expected;
    o.package_id = pkg;
    o.feature_id = "f";
    return o;
}

// The three counts are what remains in the plan after all checks, not what went in. An empty
// resource means that no diagnostic is expected.
struct CheckCase {
    const char* name;
    ModResolution plan;
    size_t writes, overlays, plugins;
    std::vector<std::string> errors;
    std::string resource;  // of the first diagnostic
};

ModResolution plan_of(std::vector<ModResolution::Write> w, std::vector<ModResolution::Overlay> o = {},
                      std::vector<ModResolution::Plugin> g = {})
{
    ModResolution p;
    p.writes = std::move(w);
    p.overlays = std::move(o);
    p.plugins = std::move(g);
    return p;
}

// The first contribution wins: a repeat is dropped silently, and a conflicting later one is
// dropped with an error that names both sides.
TEST(ModPlanChecks, Table)
{
    // Ranges name one byte with an exclusive end. The writes at 0x1f0 first differ in their third
    // byte, giving 0x1f2-0x1f3. In the guard case a expects 5 at 0x21 and b expects 6, which
    // clashes although a writes only 0x20 and b only 0x22. The overlay at 0xff holds 7, 1, 3: its
    // 1 matches the write at 0x100, and its 3 meets a 2 at 0x101, so the report is 0x101-0x102.
    // Overlays with different expected hashes are both kept, even with equal payloads.
    const std::vector<CheckCase> cases = {
        {"one plugin twice from one feature", plan_of({}, {}, {{"x.y", "a", "f"}, {"x.y", "a", "f"}}), 0, 0, 1, {}, ""},
        {"one plugin from two packages", plan_of({}, {}, {{"x.y", "a", "f"}, {"x.y", "b", "g"}}), 0, 0, 1,
         {"b/g collides at plugin:x.y with a/f"}, "plugin:x.y"},
        {"identical writes of two packages", plan_of({W(0x10, B({0, 0}), B({1, 1}), "a"), W(0x10, B({0, 0}), B({1, 1}), "b")}),
         1, 0, 0, {}, ""},
        {"same guard, other bytes: collision at the first differing byte",
         plan_of({W(0x1f0, B({0, 0, 0}), B({1, 2, 3}), "a"), W(0x1f0, B({0, 0, 0}), B({1, 2, 4}), "b")}), 1, 0, 0,
         {"b/f collides at main_exe:0x1f2-0x1f3 with a/f"}, "main_exe:0x1f2-0x1f3"},
        {"guards overlapping by one byte that disagree, neither writing it",
         plan_of({W(0x20, B({0, 5}), {}, "a", {{0, B({1})}}), W(0x21, B({6, 0}), {}, "b", {{1, B({1})}})}), 1, 0, 0,
         {"b/f has an incompatible guard at main_exe:0x21-0x22 with a/f"}, "main_exe:0x21-0x22"},
        {"sparse writes over one guard touching different bytes",
         plan_of({W(0x40, B({0, 0, 0, 0}), {}, "a", {{0, B({1})}}), W(0x40, B({0, 0, 0, 0}), {}, "b", {{2, B({2})}})}), 2, 0,
         0, {}, ""},
        {"a write guarding bytes another writes, guards agreeing",
         plan_of({W(0x50, B({0, 0}), B({1, 1}), "a"), W(0x50, B({0, 0, 0, 0}), {}, "b", {{2, B({9})}})}), 2, 0, 0, {}, ""},
        {"bytes shorter than the guard", plan_of({W(0x60, B({0, 0}), B({1}), "a")}), 0, 0, 0,
         {"a/f: resolver emitted invalid write"}, ""},
        {"overlapping sparse fields", plan_of({W(0x60, B({0, 0, 0}), {}, "a", {{0, B({1, 1})}, {1, B({2})}})}), 0, 0, 0,
         {"a/f: resolver emitted invalid write"}, ""},
        {"an overlay over bytes a write changes",
         plan_of({W(0x100, B({0, 0}), B({1, 2}), "a")}, {O(0xff, B({7, 1, 3}), "b")}), 1, 0, 0,
         {"b/f collides at main_exe:0x101-0x102 with a/f"}, "main_exe:0x101-0x102"},
        {"an overlay over bytes a write only guards", plan_of({W(0x100, B({0, 0, 0}), {}, "a", {{0, B({1})}})},
                                                            {O(0x101, B({7, 7}), "b")}),
         1, 1, 0, {}, ""},
        {"two overlays with one payload and different expected hashes",
         plan_of({}, {O(0x10, B({1, 2}), "a", "x"), O(0x10, B({1, 2}), "b", "y")}), 0, 2, 0, {}, ""},
        {"a repeated overlay", plan_of({}, {O(0x10, B({1, 2}), "a", "x"), O(0x10, B({1, 2}), "b", "x")}), 0, 1, 0, {}, ""},
        {"overlays disagreeing where they overlap", plan_of({}, {O(0x10, B({1, 2}), "a"), O(0x11, B({3}), "b")}), 0, 1, 0,
         {"b/f collides at main_exe:0x11-0x12 with a/f"}, "main_exe:0x11-0x12"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the checks remove entries from the plan and add errors to it in place.
        ModResolution plan = c.plan;
        check_plan_plugins(plan);
        check_plan_writes(plan);
        // Runs after the write check because overlays are compared with the plan's writes, which
        // by then no longer include the refused ones.
        check_plan_overlays(plan);
        EXPECT_EQ(plan.writes.size(), c.writes);
        EXPECT_EQ(plan.overlays.size(), c.overlays);
        EXPECT_EQ(plan.plugins.size(), c.plugins);
        EXPECT_EQ(plan.errors, c.errors);
        // A malformed write is reported as an error only. A conflict also gets a diagnostic with
        // the same message, filed under the later package "b" with the earlier "a" as the other
        // side.
        if (!c.resource.empty()) {
            ASSERT_EQ(plan.diagnostics.size(), 1u);
            EXPECT_EQ(plan.diagnostics[0].resource, c.resource);
            EXPECT_EQ(plan.diagnostics[0].message, c.errors[0]);
            EXPECT_EQ(plan.diagnostics[0].package_id, "b");
            EXPECT_EQ(plan.diagnostics[0].other_package_id, "a");
        } else {
            EXPECT_TRUE(plan.diagnostics.empty());
        }
    }
}

TEST(ModPlanPieces, HexAndKeys)
{
    EXPECT_EQ(hex_bytes(B({0, 10, 255})), "000aff");
    EXPECT_EQ(hex_bytes({}), "");
    // A single byte at offset 0 gives 0x0-0x1; the numbers are lower-case hex without padding.
    EXPECT_EQ(byte_resource(ModPatchTarget::disc_raw, 0), "disc_raw:0x0-0x1");
    // A target value of 7 still gets a name, disc_user, instead of failing.
    EXPECT_EQ(byte_resource(static_cast<ModPatchTarget>(7), 0xABCull), "disc_user:0xabc-0xabd");
    // sha256("abc"), FIPS 180-2 example.
    EXPECT_EQ(fingerprint_text(std::string("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
