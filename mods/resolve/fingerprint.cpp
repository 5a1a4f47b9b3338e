// The plan fingerprint: SHA-256 over a canonical text listing the source disc, every active
// package with its feature states and option values, and every write, overlay, derived disc,
// plugin and resource of the plan, one line each.
#include "cdrom/checksum.h"
#include "mods/resolve/mod_resolution.h"
#include "platform/path_text.h"

namespace PSXVarnokV4 {

namespace {

// Digits are lower case for numbers, digests and byte strings alike. Changing the case would
// change plan fingerprints and the overlay hash comparison in contribute().
const char kHex[] = "0123456789abcdef";

// Fills the buffer from the end, lowest digit first, so no leading zeros appear: 0x1a0 gives
// "1a0". Sixteen digits and the terminator are enough for any 64-bit value.
std::string hex_number(uint64_t v)
{
    char text[17];
    int n = 16;
    text[n] = 0;
    // The test comes after the first digit, so zero yields "0" and not an empty string.
    do {
        text[--n] = kHex[v & 15];
        v >>= 4;
    } while (v);
    return std::string(text + n);
}

std::string digest_hex(const void* data, size_t length)
{
    uint8_t digest[32];
    psx_sha256_compute(data, length, digest);
    std::string out(64, '0');
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace

std::string hex_bytes(const ModBytes& bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::string fingerprint_text(const std::string& text) { return digest_hex(text.data(), text.size()); }
std::string fingerprint_text(const ModBytes& bytes) { return digest_hex(bytes.data(), bytes.size()); }

// Equal plans must give equal text, so wording, separators and item order are part of the
// fingerprint. Packages are listed in the dependency order that resolve() built, and contributions
// in the order the plan checks left them.
std::string plan_canonical_text(const ModResolution& plan, const std::map<std::string, ModSelection>& selections,
                                const std::string& disc_sha256)
{
    static const ModSelection kNoSelection;
    std::string t = "source_disc=" + disc_sha256 + "\n";
    for (const ModPackage* p : plan.packages) {
        auto it = selections.find(p->id);
        const ModSelection& s = it == selections.end() ? kNoSelection : it->second;
        t += p->id + "@" + p->version + "\n";
        for (const ModFeature& f : p->features) {
            t += "feature:" + f.id + "=" + (feature_effectively_enabled(*p, s, f.id) ? "enabled" : "disabled") + "\n";
            const ModFeatureSelection* fs = nullptr;
            if (!f.legacy) {
                auto fit = s.features.find(f.id);
                if (fit != s.features.end()) fs = &fit->second;
            }
            // A legacy feature keeps its values on the selection itself, any other feature in its
            // own entry. Null means nothing is stored, and each option then falls back to its
            // default.
            const std::map<std::string, std::string>* values = f.legacy ? &s.values : fs ? &fs->values : nullptr;
            for (const ModOption& o : p->options) {
                if (o.feature != f.id) continue;
                const std::string* value = &o.default_value;
                if (values) {
                    auto vit = values->find(o.id);
                    if (vit != values->end()) value = &vit->second;
                }
                // Written for disabled features too, so changing a stored value changes the
                // fingerprint even while its feature is off.
                t += "feature:" + f.id + ":" + o.id + "=" + *value + "\n";
            }
        }
    }
    for (const ModResolution::Write& w : plan.writes) {
        const std::string target = mod_target_name(w.target);
        // No fields means a dense write, such as "main_exe@1f0:0102>0304:pkg:feat". A sparse one
        // lists the ranges it owns, such as
        // "sparse_main_exe@1f0:guard=01020304:owned=2=0a0b,:pkg:feat", with field offsets relative
        // to the address.
        if (w.fields.empty()) {
            t += target + "@" + hex_number(w.address) + ":" + hex_bytes(w.guard) + ">" + hex_bytes(w.bytes) + ":" +
                 w.package_id + ":" + w.feature_id + "\n";
        } else {
            t += "sparse_" + target + "@" + hex_number(w.address) + ":guard=" + hex_bytes(w.guard) + ":owned=";
            for (const auto& f : w.fields) t += hex_number(f.offset) + "=" + hex_bytes(f.bytes) + ",";
            t += ":" + w.package_id + ":" + w.feature_id + "\n";
        }
    }
    // The payload is represented by its SHA-256, which contribute() has already matched against
    // the bytes it read.
    for (const ModResolution::Overlay& o : plan.overlays)
        t += std::string(o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay") + "@" +
             hex_number(o.offset) + ":" + o.sha256 + ":" + o.expected_sha256 + ":" + o.package_id + ":" +
             o.feature_id + "\n";
    for (const ModResolution::DerivedDisc& d : plan.derived_discs)
        t += "derived_disc:" + d.kind + ":" + d.patch_sha256 + ":" + std::to_string(d.output_size) + ":" +
             d.output_sha256 + ":" + d.package_id + "\n";
    for (const ModResolution::Plugin& g : plan.plugins)
        t += "plugin:" + g.id + ":" + g.package_id + ":" + g.feature_id + "\n";
    for (const ModResolution::Resource& r : plan.resources)
        t += "resource:" + r.package_id + ":" + r.feature_id + ":" + r.resource_id + "=" + psx_path_text(r.path) + "\n";
    return t;
}

}  // namespace PSXVarnokV4
