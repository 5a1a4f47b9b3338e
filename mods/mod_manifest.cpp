// Package manifest reader: header, author links, targets, dependencies, conflicts, features,
// options, resources and constraints; the patch, overlay, plugin and derived-disc tables follow
// in mod_manifest_patches.cpp. The first failing check rejects the whole package.
#include "config/toml_input.h"
#include "mods/mod_packages_internal.h"
#include "platform/path_text.h"

namespace PSXVarnokV4 {

namespace {

// Matches the prefix at position 0 only and in lower case; the rest of the text is not examined.
bool web_url(const std::string& url)
{
    return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

// Null means the key is absent, which lets callers skip an optional table. The pointer leads into
// root and is valid only as long as root is.
const ModToml::array_type* optional_array(const ModToml& root, const char* key)
{
    if (!toml_has(root, key)) return nullptr;
    return &toml::find(root, key).as_array();
}

// Fills the header fields; most of the rules on them are applied afterwards by check_header. The
// version is also handed back in 64 bits because the package field is narrower: 4294967297 would
// be stored there as 1, and the range check has to see the full number.
void read_header(const ModToml& root, ModPackage& p, int64_t& format_version)
{
    format_version = toml::find<int64_t>(root, "format_version");
    p.format_version = static_cast<int32_t>(format_version);
    p.id = toml::find<std::string>(root, "id");
    p.version = toml::find<std::string>(root, "version");
    p.name = toml::find<std::string>(root, "name");
    p.author = toml_optional_string(root, "author", "");
    if (const auto* links = optional_array(root, "author_link")) {
        for (const ModToml& entry : *links) {
            ModAuthorLink link;
            link.name = toml::find<std::string>(entry, "name");
            link.url = toml::find<std::string>(entry, "url");
            // Compared with the links already accepted, so the first use of a name stands and the
            // second one rejects the package.
            bool duplicate = false;
            for (const ModAuthorLink& earlier : p.author_links) duplicate |= earlier.name == link.name;
            if (link.name.empty() || duplicate) mod_fail("empty or duplicate author link name");
            if (!web_url(link.url)) mod_fail("author link URL must use http or https");
            p.author_links.push_back(std::move(link));
        }
    }
    p.description = toml_optional_string(root, "description", "");
    p.license = toml_optional_string(root, "license", "");
    p.source_name = toml_optional_string(root, "source_name", "");
    p.source_url = toml_optional_string(root, "source_url", "");
    p.resolver = toml_optional_string(root, "resolver", "declarative");
    p.save_compatibility = toml_optional_string(root, "save_compatibility", "shared");
    // Without this key the channel keeps the value a new ModPackage starts with.
    if (toml_has(root, "channel")) {
        if (!mod_channel_from_name(toml::find<std::string>(root, "channel"), p.channel))
            mod_fail("channel must be stable, experimental or developer");
    }
    // The address is checked and the fallback name supplied only when there is an address; a
    // source name without one is kept as written.
    if (!p.source_url.empty()) {
        if (!web_url(p.source_url)) mod_fail("source URL must use http or https");
        if (p.source_name.empty()) p.source_name = "Project page";
    }
}

// Takes the wide format_version as a separate argument so that the range test runs on the number
// as it was read. The later readers can then compare against 3, 4, 5 or 6 knowing that the value
// lies between 1 and 6.
void check_header(const ModPackage& p, int64_t format_version)
{
    if (format_version < 1 || format_version > 6) mod_fail("unsupported format_version");
    if (!valid_mod_id(p.id)) mod_fail("invalid package id");
    if (!parse_semver(p.version).valid) mod_fail("invalid semantic version");
    if (p.name.empty()) mod_fail("package name is empty");
    if (p.resolver != "declarative" && p.resolver.rfind("builtin:", 0) != 0)
        mod_fail("resolver must be declarative or builtin:<id>");
    if (p.save_compatibility != "shared" && p.save_compatibility != "isolated")
        mod_fail("save_compatibility must be shared or isolated");
}

// At least one target is mandatory, while dependencies and conflicts may be missing. The two
// target hashes are optional and stay empty when not given, and a dependency without a version
// gets "*".
void read_targets_and_links(const ModToml& root, ModPackage& p)
{
    if (const auto* targets = optional_array(root, "target")) {
        for (const ModToml& entry : *targets) {
            ModTarget t;
            t.game_id = toml::find<std::string>(entry, "game_id");
            t.exe_sha256 = toml_optional_string(entry, "exe_sha256", "");
            t.disc_sha256 = toml_optional_string(entry, "disc_sha256", "");
            if (t.game_id.empty()) mod_fail("target game_id is empty");
            p.targets.push_back(std::move(t));
        }
    }
    if (p.targets.empty()) mod_fail("package has no [[target]] entries");
    if (const auto* deps = optional_array(root, "dependency")) {
        for (const ModToml& entry : *deps) {
            ModRequirement r;
            r.id = toml::find<std::string>(entry, "id");
            r.version = toml_optional_string(entry, "version", "*");
            if (!valid_mod_id(r.id)) mod_fail("invalid dependency id");
            p.dependencies.push_back(std::move(r));
        }
    }
    if (toml_has(root, "conflicts")) {
        for (const std::string& id : toml::find<std::vector<std::string>>(root, "conflicts")) {
            if (!valid_mod_id(id)) mod_fail("invalid conflict id");
            p.conflicts.push_back(id);
        }
    }
}

void read_features(const ModToml& root, ModPackage& p, int64_t format_version)
{
    if (!toml_has(root, "feature")) {
        ModFeature legacy;
        legacy.id = "legacy";
        legacy.name = p.name;
        legacy.author = p.author;
        legacy.description = p.description;
        legacy.channel = p.channel;
        legacy.legacy = true;
        p.features.push_back(std::move(legacy));
        return;
    }
    for (const ModToml& entry : toml::find(root, "feature").as_array()) {
        ModFeature f;
        f.id = toml::find<std::string>(entry, "id");
        f.name = toml::find<std::string>(entry, "name");
        f.author = toml_optional_string(entry, "author", "");
        f.description = toml_optional_string(entry, "description", "");
        f.group = toml_optional_string(entry, "group", "General");
        f.default_enabled = toml_lenient_bool(entry, "default_enabled", false);
        f.hidden = toml_lenient_bool(entry, "hidden", false);
        // The package's channel is inherited first, so read_header must have run; a feature's own
        // channel then replaces it.
        f.channel = p.channel;
        if (toml_has(entry, "channel")) {
            const std::string channel = toml::find<std::string>(entry, "channel");
            if (format_version < 6) mod_fail("per-feature channel requires format_version 6");
            if (!mod_channel_from_name(channel, f.channel)) mod_fail("channel must be stable, experimental or developer");
        }
        // The new feature is not in p yet, so a hit in find_feature means that an earlier entry
        // has the same id.
        if (!valid_mod_id(f.id) || find_feature(p, f.id)) mod_fail("invalid or duplicate feature id");
        if (f.name.empty()) mod_fail("feature name is empty");
        p.features.push_back(std::move(f));
    }
    // Reached when the key exists but its array is empty; such a package is refused rather than
    // treated as legacy.
    if (p.features.empty()) mod_fail("package has no [[feature]] entries");
}

// Works in two passes. The first reads and checks each option by itself; the second resolves
// disabled_by, which may name an option declared further down. Option ids need to be unique only
// within their feature.
void read_options(const ModToml& root, ModPackage& p)
{
    if (const auto* options = optional_array(root, "option")) {
        for (const ModToml& entry : *options) {
            ModOption o;
            o.feature = manifest_entry_feature(entry, p);
            o.id = toml::find<std::string>(entry, "id");
            o.label = toml::find<std::string>(entry, "label");
            o.description = toml_optional_string(entry, "description", "");
            o.group = toml_optional_string(entry, "group", "General");
            o.disabled_by = toml_optional_string(entry, "disabled_by", "");
            const std::string type = toml::find<std::string>(entry, "type");
            if (!find_feature(p, o.feature)) mod_fail("option references unknown feature");
            if (!valid_mod_id(o.id) || find_option(p, o.feature, o.id)) mod_fail("invalid or duplicate option id");
            if (type == "integer") {
                o.type = ModOptionType::integer;
                o.min = toml::find<int64_t>(entry, "min");
                o.max = toml::find<int64_t>(entry, "max");
                o.step = toml_lenient_int(entry, "step", 1);
                const int64_t def = toml::find<int64_t>(entry, "default");
                // The default must lie on a step counted from min. With min 10, max 50 and step
                // 15, 40 passes (30 % 15 = 0) and 45 fails (35 % 15 = 5); max itself need not lie
                // on a step. The earlier tests ensure a positive step and def >= min before the
                // remainder is taken, and the unsigned subtraction avoids signed overflow when min
                // is very low and def very high.
                if (o.min > o.max || o.step <= 0 || def < o.min || def > o.max ||
                    (static_cast<uint64_t>(def) - static_cast<uint64_t>(o.min)) % static_cast<uint64_t>(o.step) != 0)
                    mod_fail("invalid integer bounds/default");
                // Defaults of all three types are kept as text; constraint_satisfied parses this
                // one back into a number.
                o.default_value = std::to_string(def);
            } else if (type == "choice") {
                o.type = ModOptionType::choice;
                o.default_value = toml::find<std::string>(entry, "default");
                for (const ModToml& c : toml::find(entry, "choice").as_array())
                    o.choices.push_back({toml::find<std::string>(c, "value"), toml::find<std::string>(c, "label")});
                // The choices must be filled in before this call, since the default is checked
                // against them.
                if (!valid_option_value(o, o.default_value)) mod_fail("choice default is not declared");
            } else if (type == "boolean") {
                o.type = ModOptionType::boolean;
                o.default_value = toml_lenient_string(entry, "default", "false");
                if (o.default_value != "true" && o.default_value != "false")
                    mod_fail("boolean default must be true or false");
            } else {
                mod_fail("unknown option type");
            }
            p.options.push_back(std::move(o));
        }
    }
    for (const ModOption& o : p.options) {
        if (o.disabled_by.empty()) continue;
        // A boolean option naming itself would pass the type test below, so it needs a test of its
        // own.
        if (o.disabled_by == o.id) mod_fail("option disabled_by references itself");
        const ModOption* by = find_option(p, o.feature, o.disabled_by);
        if (!by || by->type != ModOptionType::boolean)
            mod_fail("option disabled_by must name a boolean option in the same feature");
    }
}

// Resources need format 5 or later, and an older manifest that has the key is rejected instead of
// having it ignored. Uniqueness covers feature and id together, so two features may use the same
// resource id.
void read_resources(const ModToml& root, ModPackage& p, int64_t format_version)
{
    if (!toml_has(root, "resource")) return;
    if (format_version < 5) mod_fail("resources require format_version 5");
    for (const ModToml& entry : toml::find(root, "resource").as_array()) {
        ModResource r;
        r.feature = manifest_entry_feature(entry, p);
        r.id = toml::find<std::string>(entry, "id");
        r.label = toml::find<std::string>(entry, "label");
        r.description = toml_lenient_string(entry, "description", "");
        r.file_patterns = toml_lenient_string(entry, "file_patterns", "");
        r.file_description = toml_lenient_string(entry, "file_description", "");
        r.format = toml_lenient_string(entry, "format", "file");
        r.required = toml_lenient_bool(entry, "required", false);
        if (!find_feature(p, r.feature)) mod_fail("resource references unknown feature");
        bool duplicate = false;
        for (const ModResource& earlier : p.resources) duplicate |= earlier.feature == r.feature && earlier.id == r.id;
        if (!valid_mod_id(r.id) || duplicate) mod_fail("invalid or duplicate resource id");
        if (r.label.empty()) mod_fail("resource label is empty");
        // The word is stored as written and "folder" is not turned into "directory", so code that
        // reads the format has to handle both.
        if (r.format != "file" && r.format != "directory" && r.format != "folder")
            mod_fail("resource format must be file or directory");
        p.resources.push_back(std::move(r));
    }
}

// Runs after features and options, since it looks both up. The kinds have different minimum
// versions: 3 for constraints as such and 4 for requires_feature. The feature key is read directly
// here, so it is mandatory even in a legacy package, where the only id that matches is "legacy".
void read_constraints(const ModToml& root, ModPackage& p, int64_t format_version)
{
    if (!toml_has(root, "constraint")) return;
    if (format_version < 3) mod_fail("constraints require format_version 3");
    for (const ModToml& entry : toml::find(root, "constraint").as_array()) {
        ModConstraint c;
        c.feature = toml::find<std::string>(entry, "feature");
        const std::string kind = toml::find<std::string>(entry, "kind");
        if (!find_feature(p, c.feature)) mod_fail("constraint references unknown feature");
        if (kind == "ordered_integer") {
            c.kind = ModConstraintKind::ordered_integer;
            const std::string direction = toml::find<std::string>(entry, "direction");
            c.options = toml::find<std::vector<std::string>>(entry, "options");
            if (direction == "nondecreasing") c.direction = ModOrderDirection::nondecreasing;
            else if (direction == "nonincreasing") c.direction = ModOrderDirection::nonincreasing;
            else mod_fail("ordered_integer direction must be nondecreasing or nonincreasing");
            // constraint_satisfied compares neighbours and would accept a shorter list without
            // testing anything.
            if (c.options.size() < 2) mod_fail("ordered_integer requires at least two options");
            for (size_t i = 0; i < c.options.size(); ++i) {
                const ModOption* o = find_option(p, c.feature, c.options[i]);
                // Looks the ids up under the constraint's own feature, so an order cannot span two
                // features.
                if (!o || o->type != ModOptionType::integer)
                    mod_fail("ordered_integer must reference same-feature integer options");
                for (size_t j = 0; j < i; ++j)
                    if (c.options[j] == c.options[i]) mod_fail("ordered_integer contains a duplicate option");
            }
            std::string reason;
            // Feeds the manifest defaults to the check that is later used on selections, so a
            // package whose untouched settings break its own rule is refused. A nondecreasing pair
            // with defaults 30 and 20 fails here, and the reason names both labels.
            const ModValueSource defaults = [&](const std::string& option_id) {
                const ModOption* o = find_option(p, c.feature, option_id);
                return o ? o->default_value : std::string();
            };
            if (!constraint_satisfied(p, c, defaults, &reason)) mod_fail("constraint defaults are invalid: " + reason);
        } else if (kind == "requires_feature") {
            if (format_version < 4) mod_fail("requires_feature constraints require format_version 4");
            c.kind = ModConstraintKind::requires_feature;
            c.requires_feature = toml::find<std::string>(entry, "requires_feature");
            if (!find_feature(p, c.requires_feature)) mod_fail("requires_feature references unknown feature");
            c.requires_option = toml_lenient_string(entry, "requires_option", "");
            c.requires_value = toml_lenient_string(entry, "requires_value", "");
            // Both or neither: without an option the constraint asks just for the other feature to
            // be enabled, with one it also asks for that exact value.
            if (c.requires_option.empty() != c.requires_value.empty())
                mod_fail("requires_feature option constraint requires both requires_option and requires_value");
            if (!c.requires_option.empty()) {
                const ModOption* o = find_option(p, c.requires_feature, c.requires_option);
                if (!o) mod_fail("requires_feature references unknown option");
                if (!valid_option_value(*o, c.requires_value)) mod_fail("requires_feature references invalid option value");
            }
        } else {
            mod_fail("unknown constraint kind");
        }
        p.constraints.push_back(std::move(c));
    }
}

}  // namespace

std::string manifest_entry_feature(const ModToml& entry, const ModPackage& package)
{
    return package_is_legacy(package) ? std::string("legacy") : toml::find<std::string>(entry, "feature");
}

// Runs the readers in dependency order and turns an exception from any of them into a false
// return, with the manifest path put before the message. The package is reset on entry, but after
// a failure it holds whatever was read up to that point, so callers must go by the return value.
bool ModPackageManager::read_manifest(const std::filesystem::path& path, ModPackage& package, std::string* error)
{
    package = ModPackage();
    try {
        const ModToml root = parse_toml_file_as<toml::discard_comments, std::map, std::vector>(psx_path_text(path));
        int64_t format_version = 0;
        read_header(root, package, format_version);
        package.directory = path.parent_path();
        // Comes before the remaining readers because they choose what to accept by the format
        // version.
        check_header(package, format_version);
        read_targets_and_links(root, package);
        read_features(root, package, format_version);
        read_options(root, package);
        read_resources(root, package, format_version);
        read_constraints(root, package, format_version);
        // Called last, when the features, options, resources and constraints are already in the
        // package.
        read_manifest_content(root, package, format_version);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = psx_path_text(path) + ": " + e.what();
        return false;
    }
}

}  // namespace PSXVarnokV4
