// Manifest patches, overlays, plugins and derived discs. The checks make sure every write a plan
// can produce stays inside its guard bytes, inside one disc sector or the 32-bit guest address
// space, and that every value an option can take fits the encoding that writes it.
#include <algorithm>
#include <initializer_list>

#include "mods/mod_packages_internal.h"
#include "platform/path_text.h"

namespace PSXVarnokV4 {

namespace {

// A raw CD sector is 2352 bytes, of which 2048 are user data in a plain data sector. The patch
// target picks which of the two sizes splits a byte offset into a sector index and a position
// inside the sector.
constexpr uint64_t kRawSector = 2352;
constexpr uint64_t kUserSector = 2048;
// Exclusive upper bound, used twice: for main_exe addresses and for the sector index of a disc
// patch. It needs 64 bits, as the value itself does not fit in 32.
constexpr uint64_t kAddressSpace = 1ull << 32;

// Bytes of guard that an encoding covers, and the largest value it can hold. The smallest value is
// zero for every encoding.
struct EncodingInfo {
    int64_t width;
    int64_t largest;
};

// The LUI/ORI pair has width 8 because it spans two whole instructions, although its value is
// still 32 bits. The return after the switch gives a defined result for a value that matches no
// enumerator.
EncodingInfo encoding_info(ModValueEncoding e)
{
    switch (e) {
    case ModValueEncoding::u8: return {1, 0xFF};
    case ModValueEncoding::u16le: return {2, 0xFFFF};
    case ModValueEncoding::u32le: return {4, 0xFFFFFFFFll};
    case ModValueEncoding::mips_lui_ori_u32: return {8, 0xFFFFFFFFll};
    }
    return {1, 0xFF};
}

// Checks only the two ends of the option's range, which covers every value in between because the
// addend shifts them all equally. With min 0, max 250 and addend 10, u8 is refused because 260
// exceeds 255, while u16le is accepted.
bool encodable(const ModOption& option, int64_t addend, ModValueEncoding encoding)
{
    int64_t lo = 0, hi = 0;
    // The addend comes straight from the manifest, so the sums are made with overflow detection; a
    // plain signed overflow would be undefined behaviour. An overflow counts as not encodable.
    if (__builtin_add_overflow(option.min, addend, &lo) || __builtin_add_overflow(option.max, addend, &hi)) return false;
    return lo >= 0 && hi <= encoding_info(encoding).largest;
}

// The top byte is cast before its shift because a promoted int would overflow into the sign bit
// from 0x80 upwards. Bytes 01 00 02 3C give 0x3C020001.
uint32_t le32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }

// Tests whether eight guard bytes are a LUI followed by an ORI that reads and writes the same
// register, so that together they load one 32-bit constant. The caller must guarantee that eight
// bytes are readable. The words 0x3C020001 and 0x34420000 pass: opcodes 15 and 13, with register 2
// in all three places.
bool linked_lui_ori(const uint8_t* b)
{
    const uint32_t lui = le32(b), ori = le32(b + 4);
    // This is the LUI destination. Register 0 is refused below because MIPS hardwires it to zero,
    // so a constant loaded there would be lost.
    const uint32_t r = (lui >> 16) & 31;
    return (lui >> 26) == 15 && ((lui >> 21) & 31) == 0 && r != 0 && (ori >> 26) == 13 && ((ori >> 21) & 31) == r &&
           ((ori >> 16) & 31) == r;
}

// Turns a misspelled or unsupported key into an error instead of silently ignoring it. The
// offending key is appended to the message, which is why callers pass text ending in a colon and a
// space.
void check_keys(const ModToml& table, std::initializer_list<const char*> allowed, const std::string& message)
{
    for (const auto& [key, value] : table.as_table()) {
        (void)value;
        bool known = false;
        for (const char* k : allowed) known |= key == k;
        if (!known) mod_fail(message + key);
    }
}

// Gives null both for an option that is not found and for one of another type, so callers need one
// check and one message for the two cases.
const ModOption* same_feature_integer(const ModPackage& p, const std::string& feature, const std::string& option)
{
    const ModOption* o = find_option(p, feature, option);
    return o && o->type == ModOptionType::integer ? o : nullptr;
}

// Mirrors one condition into a single option/value pair, while the full set stays in the
// conditions container. With several conditions the pair holds just the first in iteration order,
// so it does not stand for the whole set. With none, the outputs are left untouched.
void copy_first_condition(const ModConditions& conditions, std::string& option, std::string& value)
{
    if (conditions.empty()) return;
    option = conditions.begin()->first;
    value = conditions.begin()->second;
}

// Half-open range of offsets into the guard: end is the first byte not covered.
struct ByteRange {
    int64_t begin, end;
};

// Reads one entry of a patch's field list. The feature, target, location and expected bytes of the
// patch must already be set, since the checks here read them. The taken list is shared by all
// fields of one patch and carries the bytes claimed so far.
void read_sparse_field(const ModToml& entry, const ModPackage& p, ModPatch& patch, std::vector<ByteRange>& taken)
{
    check_keys(entry, {"offset", "replace", "option", "encoding", "addend"}, "sparse patch field has unknown field: ");
    ModPatchField field;
    field.offset = toml_lenient_int(entry, "offset", 0);
    if (field.offset < 0) mod_fail("sparse patch field offset must not be negative");
    const bool literal = toml_has(entry, "replace");
    const bool dynamic_keys = toml_has(entry, "option") || toml_has(entry, "encoding") || toml_has(entry, "addend");
    // Equality catches both mistakes at once: neither form given, or both mixed. A lone addend
    // already counts as the option form and then fails below for lack of option and encoding.
    if (literal == dynamic_keys) mod_fail("sparse patch field requires exactly one of literal replace or option encoding");
    int64_t width = 0;
    std::vector<ByteRange> ranges;
    if (literal) {
        if (!parse_hex_bytes(toml::find<std::string>(entry, "replace"), field.replace) || field.replace.empty())
            mod_fail("sparse patch literal field must be non-empty hex");
        width = static_cast<int64_t>(field.replace.size());
    } else {
        if (!toml_has(entry, "option") || !toml_has(entry, "encoding"))
            mod_fail("sparse dynamic field requires option and encoding");
        field.option = toml::find<std::string>(entry, "option");
        if (!parse_value_encoding(toml::find<std::string>(entry, "encoding"), field.encoding))
            mod_fail("sparse dynamic field encoding is unsupported");
        field.addend = toml_lenient_int(entry, "addend", 0);
        const ModOption* o = same_feature_integer(p, patch.feature, field.option);
        // The code below dereferences the option, so it relies on mod_fail not returning.
        if (!o) mod_fail("sparse dynamic field must reference a same-feature integer option");
        if (!encodable(*o, field.addend, field.encoding))
            mod_fail("sparse dynamic field option range/addend does not fit encoding");
        width = encoding_info(field.encoding).width;
        if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
            const int64_t guard = static_cast<int64_t>(patch.expected.size());
            // The order of these tests matters: the two guard checks must come before
            // linked_lui_ori, which reads eight bytes from the offset. Alignment is tested on
            // address plus offset, since the pair may sit anywhere in a longer guard. The sum is
            // unsigned because the address has so far only been checked for being non-negative.
            if (field.addend != 0 || patch.target != ModPatchTarget::main_exe ||
                (static_cast<uint64_t>(patch.location) + static_cast<uint64_t>(field.offset)) % 4 != 0 || field.offset > guard || guard - field.offset < 8 ||
                !linked_lui_ori(patch.expected.data() + field.offset))
                mod_fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
        }
    }
    const int64_t guard = static_cast<int64_t>(patch.expected.size());
    // Testing the offset first keeps the subtraction non-negative, and subtracting avoids an
    // offset plus width that could overflow. With an 8-byte guard, offset 6 and width 4 fail
    // because only 2 bytes remain.
    if (field.offset > guard || width > guard - field.offset) mod_fail("sparse patch field exceeds expected guard");
    // Only the 16-bit immediates are claimed. In little-endian code they are the low two bytes of
    // each word, so a pair at offset 8 claims 8 to 9 and 12 to 13. The opcode and register bytes
    // stay free for another field.
    if (!literal && field.encoding == ModValueEncoding::mips_lui_ori_u32) {
        ranges.push_back({field.offset, field.offset + 2});
        ranges.push_back({field.offset + 4, field.offset + 6});
    } else {
        ranges.push_back({field.offset, field.offset + width});
    }
    // Half-open ranges overlap only if each begins before the other ends, so 0 to 2 and 2 to 4 may
    // touch. Without this check the result would depend on the order in which fields are written.
    for (const ByteRange& r : ranges)
        for (const ByteRange& t : taken)
            if (r.begin < t.end && t.begin < r.end) mod_fail("sparse patch fields overlap");
    taken.insert(taken.end(), ranges.begin(), ranges.end());
    patch.fields.push_back(std::move(field));
}

// Reads the form in which one option value is written into the guard. As with sparse fields, the
// patch's feature, target, location and expected bytes must be filled in first. Offset and addend
// default to zero.
void read_replace_from(const ModToml& table, const ModPackage& p, ModPatch& patch, int64_t format_version)
{
    check_keys(table, {"option", "encoding", "offset", "addend", "omit_when_default"}, "replace_from has unknown field: ");
    patch.replace_from_option = toml::find<std::string>(table, "option");
    const std::string encoding = toml::find<std::string>(table, "encoding");
    patch.replace_from_offset = toml_lenient_int(table, "offset", 0);
    patch.replace_from_addend = toml_lenient_int(table, "addend", 0);
    patch.omit_when_default = toml_lenient_bool(table, "omit_when_default", false);
    if (patch.replace_from_offset < 0) mod_fail("replace_from offset must not be negative");
    if (!parse_value_encoding(encoding, patch.replace_from_encoding)) mod_fail("replace_from encoding is unsupported");
    const bool mips = patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
    // Both features need a newer manifest than replace_from itself, which the caller admits from
    // version 2.
    if ((mips || patch.omit_when_default) && format_version < 3)
        mod_fail("typed MIPS encodings and omit_when_default require format_version 3");
    const ModOption* o = same_feature_integer(p, patch.feature, patch.replace_from_option);
    if (!o) mod_fail("replace_from must reference a same-feature integer option");
    const int64_t guard = static_cast<int64_t>(patch.expected.size());
    // Same subtraction form as for sparse fields. It also ensures that a typed MIPS encoding has
    // at least eight guard bytes.
    if (patch.replace_from_offset > guard ||
        encoding_info(patch.replace_from_encoding).width > guard - patch.replace_from_offset)
        mod_fail("replace_from value exceeds expected byte range");
    if (!encodable(*o, patch.replace_from_addend, patch.replace_from_encoding))
        mod_fail("replace_from option range/addend does not fit encoding");
    if (mips) {
        // Stricter than the sparse form: the guard must be exactly the eight bytes of the pair, so
        // the location alone decides alignment. The size test also has to precede linked_lui_ori,
        // which reads all eight.
        if (patch.target != ModPatchTarget::main_exe || guard != 8 || patch.replace_from_offset != 0 ||
            patch.replace_from_addend != 0 || patch.location % 4 != 0)
            mod_fail("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset "
                     "zero without an addend");
        if (!linked_lui_ori(patch.expected.data())) mod_fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
    }
}

// Reads a comparison between an integer option of the patch's own feature and a constant. The flag
// is set last, after every check has passed.
void read_when_integer(const ModToml& table, const ModPackage& p, ModPatch& patch)
{
    check_keys(table, {"option", "op", "value"}, "when_integer has unknown field: ");
    patch.when_integer_option = toml::find<std::string>(table, "option");
    const std::string op = toml::find<std::string>(table, "op");
    patch.when_integer_value = toml::find<int64_t>(table, "value");
    if (!parse_integer_predicate_op(op, patch.when_integer_op)) mod_fail("when_integer op must be eq, ne, lt, le, gt, or ge");
    const ModOption* o = same_feature_integer(p, patch.feature, patch.when_integer_option);
    if (!o) mod_fail("when_integer must reference a same-feature integer option");
    const int64_t v = patch.when_integer_value;
    if (v < o->min || v > o->max) mod_fail("when_integer value is outside option bounds");
    // An equality test against a value the option can never take would have a fixed outcome, so
    // the value must lie on the step grid. With min -10 and step 5, 0 passes (10 % 5 is 0) and 3
    // fails (13 % 5 is 3). Ordering operators may use a threshold between steps. The subtraction
    // is unsigned because a wide range can exceed the signed maximum; the step must not be zero.
    if ((patch.when_integer_op == ModIntegerPredicateOp::eq || patch.when_integer_op == ModIntegerPredicateOp::ne) &&
        (static_cast<uint64_t>(v) - static_cast<uint64_t>(o->min)) % static_cast<uint64_t>(o->step) != 0)
        mod_fail("when_integer equality value is not selectable");
    patch.has_when_integer = true;
}

// Fills each patch in dependency order: feature, target, location and guard come first, because
// the readers for replacements and predicates check against them. A patch joins the package only
// once it has passed everything.
void read_patches(const ModToml& root, ModPackage& p, int64_t format_version)
{
    if (!toml_has(root, "patch")) return;
    int64_t index = 0;
    for (const ModToml& entry : toml::find(root, "patch").as_array()) {
        ModPatch patch;
        patch.feature = manifest_entry_feature(entry, p);
        if (!find_feature(p, patch.feature)) mod_fail("patch references unknown feature");
        const std::string target = toml::find<std::string>(entry, "target");
        // Patches also accept the short name "disc" for raw sectors; overlays do not.
        if (target == "main_exe") patch.target = ModPatchTarget::main_exe;
        else if (target == "disc_raw" || target == "disc") patch.target = ModPatchTarget::disc_raw;
        else if (target == "disc_user") patch.target = ModPatchTarget::disc_user;
        else mod_fail("patch target must be main_exe, disc_raw, or disc_user");
        if (patch.target == ModPatchTarget::main_exe) {
            patch.location = toml::find<int64_t>(entry, "address");
            if (patch.location < 0) mod_fail("patch address is negative");
        } else {
            patch.location = toml::find<int64_t>(entry, "offset");
            if (patch.location < 0) mod_fail("patch offset is negative");
        }
        if (!parse_hex_bytes(toml::find<std::string>(entry, "expected"), patch.expected) || patch.expected.empty())
            mod_fail("patch expected must be non-empty hex");
        // Counts the replacement forms present, so that giving none is refused just like giving
        // two.
        const int kinds = toml_has(entry, "replace") + toml_has(entry, "replace_from") + toml_has(entry, "fields");
        if (kinds != 1) mod_fail("patch requires exactly one of replace, replace_from, or fields");
        if (toml_has(entry, "replace")) {
            if (!parse_hex_bytes(toml::find<std::string>(entry, "replace"), patch.replace) || patch.replace.empty() ||
                patch.replace.size() != patch.expected.size())
                mod_fail("patch expected/replace must be equal-length non-empty hex");
        } else if (toml_has(entry, "replace_from")) {
            if (format_version < 2) mod_fail("replace_from requires format_version 2");
            // In toml11, as_table throws when the value is not a table, so the call is made for
            // its type check and its result is dropped.
            const ModToml& table = toml::find(entry, "replace_from");
            (void)table.as_table();
            read_replace_from(table, p, patch, format_version);
        } else {
            if (format_version < 4) mod_fail("sparse patch fields require format_version 4");
            const auto& fields = toml::find(entry, "fields").as_array();
            if (fields.empty()) mod_fail("sparse patch fields must not be empty");
            // Created anew for each patch, because field offsets are relative to that patch's own
            // guard.
            std::vector<ByteRange> taken;
            for (const ModToml& f : fields) {
                (void)f.as_table();
                read_sparse_field(f, p, patch, taken);
            }
        }
        const uint64_t location = static_cast<uint64_t>(patch.location);
        const uint64_t length = patch.expected.size();
        if (patch.target == ModPatchTarget::main_exe) {
            // The first test keeps the sum in the second from wrapping. The end may equal the
            // limit: four bytes at 0xFFFFFFFC are accepted, five are not.
            if (location >= kAddressSpace || location + length > kAddressSpace)
                mod_fail("main_exe patch exceeds 32-bit guest address space");
        } else {
            const uint64_t sector = patch.target == ModPatchTarget::disc_raw ? kRawSector : kUserSector;
            // Compares the position inside the sector plus the length with the sector size. At raw
            // offset 4700 the position is 2348, so 4 bytes fit exactly and 8 do not.
            if (location % sector + length > sector) mod_fail("disc patch may not cross a sector boundary");
            if (location / sector >= kAddressSpace) mod_fail("disc patch LBA exceeds runtime index range");
        }
        // Without an explicit order a patch takes its zero-based position in the manifest.
        // Explicit and default values share one scale and are not checked for duplicates.
        patch.order = toml_lenient_int(entry, "order", index);
        read_conditions(entry, p, patch.feature, patch.conditions, "patch");
        copy_first_condition(patch.conditions, patch.when_option, patch.when_value);
        if (toml_has(entry, "when_integer")) {
            if (format_version < 4) mod_fail("when_integer requires format_version 4");
            const ModToml& table = toml::find(entry, "when_integer");
            (void)table.as_table();
            read_when_integer(table, p, patch);
        }
        p.patches.push_back(std::move(patch));
        ++index;
    }
}

// Reads file-backed disc replacements. Unlike patches they may span many sectors, and their
// content is checked by hash at load time.
void read_overlays(const ModToml& root, ModPackage& p, int64_t format_version)
{
    if (!toml_has(root, "overlay")) return;
    if (package_is_legacy(p)) mod_fail("disc overlays require explicit [[feature]] ownership");
    int64_t index = 0;
    for (const ModToml& entry : toml::find(root, "overlay").as_array()) {
        ModOverlay o;
        o.feature = toml::find<std::string>(entry, "feature");
        if (!find_feature(p, o.feature)) mod_fail("overlay references unknown feature");
        const std::string target = toml::find<std::string>(entry, "target");
        if (target == "disc_raw") o.target = ModPatchTarget::disc_raw;
        else if (target == "disc_user") o.target = ModPatchTarget::disc_user;
        else mod_fail("overlay target must be disc_raw or disc_user");
        o.offset = toml::find<int64_t>(entry, "offset");
        if (o.offset < 0) mod_fail("overlay offset is negative");
        const std::string file = toml::find<std::string>(entry, "file");
        // The name must pass this check before it is joined to the package directory, since the
        // file is opened further down.
        if (!safe_archive_name(file)) mod_fail("overlay file path is unsafe");
        o.file = p.directory / psx_path(file);
        o.sha256 = toml::find<std::string>(entry, "sha256");
        o.expected_sha256 = toml_optional_string(entry, "expected_sha256", "");
        if (!is_lowercase_sha256(o.sha256) || (!o.expected_sha256.empty() && !is_lowercase_sha256(o.expected_sha256)))
            mod_fail("overlay hashes must be lowercase SHA-256");
        // The payload is loaded whole to verify its hash and take its size, then dropped at the
        // end of the iteration. The overlay keeps only path, hash and size.
        std::vector<uint8_t> payload;
        std::string read_error;
        if (!read_file(o.file, payload, &read_error)) mod_fail(read_error);
        if (payload.empty()) mod_fail("overlay payload is empty");
        if (sha256_lower_hex(payload.data(), payload.size()) != o.sha256) mod_fail("overlay payload checksum failed");
        o.size = payload.size();
        // An unsigned sum smaller than one of its operands has wrapped around.
        if (static_cast<uint64_t>(o.offset) + o.size < o.size) mod_fail("overlay range overflows");
        o.order = toml_lenient_int(entry, "order", index);
        read_conditions(entry, p, o.feature, o.conditions, "overlay");
        // Optional dependency on the state of a feature named by package and id. Only the form of
        // the ids is checked here, not whether such a package or feature exists.
        if (toml_has(entry, "when_feature")) {
            if (format_version < 4) mod_fail("overlay when_feature requires format_version 4");
            const ModToml& wf = toml::find(entry, "when_feature");
            (void)wf.as_table();
            check_keys(wf, {"package", "feature", "enabled"}, "overlay when_feature has unknown field: ");
            o.when_feature_package = toml::find<std::string>(wf, "package");
            o.when_feature_feature = toml::find<std::string>(wf, "feature");
            o.when_feature_enabled = toml::find<bool>(wf, "enabled");
            if (!valid_mod_id(o.when_feature_package) || !valid_mod_id(o.when_feature_feature))
                mod_fail("overlay when_feature references an invalid id");
            o.has_when_feature = true;
        }
        p.overlays.push_back(std::move(o));
        ++index;
    }
    // Runs after the loop because the rule concerns the package as a whole: one overlay is enough
    // to demand an exact disc hash on every target. Packages without overlays may leave it out.
    // The targets must have been read before this point.
    if (!p.overlays.empty())
        for (const ModTarget& t : p.targets)
            if (!is_lowercase_sha256(t.disc_sha256))
                mod_fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

// Records plugin ids with their feature, order and conditions; nothing is loaded here. The legacy
// and version checks apply only when the manifest has a plugin key.
void read_plugins(const ModToml& root, ModPackage& p, int64_t format_version)
{
    if (!toml_has(root, "plugin")) return;
    if (package_is_legacy(p)) mod_fail("plugins require explicit [[feature]] ownership");
    if (format_version < 5) mod_fail("plugins require format_version 5");
    int64_t index = 0;
    for (const ModToml& entry : toml::find(root, "plugin").as_array()) {
        ModPlugin plugin;
        plugin.feature = toml::find<std::string>(entry, "feature");
        if (!find_feature(p, plugin.feature)) mod_fail("plugin references unknown feature");
        plugin.id = toml::find<std::string>(entry, "id");
        if (!valid_mod_id(plugin.id)) mod_fail("invalid plugin id");
        plugin.order = toml_lenient_int(entry, "order", index);
        read_conditions(entry, p, plugin.feature, plugin.conditions, "plugin");
        p.plugins.push_back(std::move(plugin));
        ++index;
    }
}

// The reverse of the overlay and plugin rule: only legacy packages may use these entries, so their
// conditions are resolved against the fixed feature name "legacy".
void read_derived_discs(const ModToml& root, ModPackage& p)
{
    if (!toml_has(root, "derived_disc")) return;
    if (!package_is_legacy(p))
        mod_fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (const ModToml& entry : toml::find(root, "derived_disc").as_array()) {
        ModDerivedDisc d;
        d.kind = toml_lenient_string(entry, "kind", "vcdiff");
        const std::string patch = toml::find<std::string>(entry, "patch");
        d.patch_sha256 = toml::find<std::string>(entry, "patch_sha256");
        d.output_size = toml::find<int64_t>(entry, "output_size");
        d.output_sha256 = toml::find<std::string>(entry, "output_sha256");
        if (d.kind != "vcdiff") mod_fail("derived_disc kind must be vcdiff");
        if (!safe_archive_name(patch)) mod_fail("derived_disc patch path is unsafe");
        // Only the form of the two hashes is checked. Neither the patch file nor the output is
        // hashed in this function.
        if (!is_lowercase_sha256(d.patch_sha256) || !is_lowercase_sha256(d.output_sha256))
            mod_fail("derived_disc hashes must be lowercase SHA-256");
        if (d.output_size <= 0) mod_fail("derived_disc output_size must be positive");
        read_conditions(entry, p, "legacy", d.conditions, "derived_disc");
        copy_first_condition(d.conditions, d.when_option, d.when_value);
        d.patch = p.directory / psx_path(patch);
        std::error_code ec;
        // The error_code overload returns false instead of throwing, so a path that cannot be
        // queried is reported as missing too. A directory also fails.
        if (!std::filesystem::is_regular_file(d.patch, ec)) mod_fail("derived_disc patch asset is missing: " + patch);
        p.derived_discs.push_back(std::move(d));
    }
}

}  // namespace

// Entry point for the content sections. The package's directory, features, options and targets
// must already be filled in, because the readers look them up. Each reader does nothing when its
// key is absent. A failure part-way leaves earlier entries in the package, so the caller should
// not use it after an error.
void read_manifest_content(const ModToml& root, ModPackage& package, int64_t format_version)
{
    read_patches(root, package, format_version);
    read_overlays(root, package, format_version);
    read_plugins(root, package, format_version);
    read_derived_discs(root, package);
}

}  // namespace PSXVarnokV4
