// The whole-plan checks: repeated plugins, invalid, duplicate, colliding and guard-mismatched
// writes, and overlays that collide with writes or with each other. Earlier contributions win.
#include <algorithm>
#include <cstdio>

#include "mods/resolve/mod_resolution.h"

namespace PSXVarnokV4 {

// These names appear in conflict keys and in the canonical text, so renaming one also changes
// fingerprints.
const char* mod_target_name(ModPatchTarget target)
{
    switch (target) {
    case ModPatchTarget::main_exe: return "main_exe";
    case ModPatchTarget::disc_raw: return "disc_raw";
    default: return "disc_user";
    }
}

// Names a single byte as a half-open range: position 26 on disc_raw gives "disc_raw:0x1a-0x1b".
// Two full 64-bit positions need 38 characters, well within the buffer.
std::string byte_resource(ModPatchTarget target, uint64_t position)
{
    char text[64];
    std::snprintf(text, sizeof text, ":0x%llx-0x%llx", static_cast<unsigned long long>(position),
                  static_cast<unsigned long long>(position + 1));
    return mod_target_name(target) + std::string(text);
}

namespace {

// Reports the later contribution first and the accepted one as the other party. The message also
// goes into the errors, which makes resolve() fail the plan, while the diagnostic keeps the same
// facts in separate fields.
void conflict(ModResolution& plan, const char* kind, const std::string& key, const std::string& pkg,
              const std::string& feature, const std::string& other_pkg, const std::string& other_feature)
{
    ModResolution::Diagnostic d;
    d.message = pkg + "/" + feature + kind + key + " with " + other_pkg + "/" + other_feature;
    d.resource = key;
    d.package_id = pkg;
    d.feature_id = feature;
    d.other_package_id = other_pkg;
    d.other_feature_id = other_feature;
    plan.errors.push_back(d.message);
    plan.diagnostics.push_back(std::move(d));
}

// Both texts carry their own spaces because conflict() joins them directly between the feature and
// the key.
constexpr const char* kCollides = " collides at ";
constexpr const char* kGuardMismatch = " has an incompatible guard at ";

// One written range of a write: where it starts and its bytes (with the guard offset they sit at).
struct Span {
    uint64_t start;
    // Points into the write's own storage, so a span must not be used after that write is moved or
    // changed.
    const uint8_t* bytes;
    uint64_t length;
    uint64_t guard_offset;
};

// Gives dense and sparse writes one shape for the collision checks. A dense write becomes one span
// at guard offset 0; a sparse one gives a span per field, shifted by the write's address.
std::vector<Span> written_spans(const ModResolution::Write& w)
{
    std::vector<Span> out;
    if (w.fields.empty()) {
        out.push_back({w.address, w.bytes.data(), w.bytes.size(), 0});
    } else {
        for (const auto& f : w.fields) out.push_back({w.address + f.offset, f.bytes.data(), f.bytes.size(), f.offset});
    }
    return out;
}

// The later checks index guards and payloads without testing bounds, so they rely on this having
// passed. A dense write must be as long as its guard; a sparse one must have no dense bytes and
// keep its fields inside the guard.
bool write_valid(const ModResolution::Write& w)
{
    if (w.guard.empty()) return false;
    if (w.fields.empty()) return w.bytes.size() == w.guard.size();
    if (!w.bytes.empty()) return false;
    uint64_t end = 0;
    for (const auto& f : w.fields) {
        // The end of the previous field is the lowest offset allowed next. After a field at 0 with
        // 2 bytes, offset 2 passes and offset 1 fails, which rules out both overlap and wrong
        // order. Testing the offset against the guard size first keeps the subtraction from
        // wrapping.
        if (f.bytes.empty() || f.offset < end || f.offset > w.guard.size() || f.bytes.size() > w.guard.size() - f.offset)
            return false;
        end = f.offset + f.bytes.size();
    }
    return true;
}

// Leaves out the owner, so two packages may ask for the same write. The target is not compared
// either; the caller has already matched it.
bool same_write(const ModResolution::Write& a, const ModResolution::Write& b)
{
    if (a.address != b.address || a.guard != b.guard || a.bytes != b.bytes || a.fields.size() != b.fields.size())
        return false;
    for (size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes) return false;
    return true;
}

// The lowest position where the two guards overlap and differ.
bool guard_mismatch(const ModResolution::Write& o, const ModResolution::Write& w, uint64_t& at)
{
    const uint64_t lo = std::max(o.address, w.address);
    const uint64_t hi = std::min(o.address + o.guard.size(), w.address + w.guard.size());
    for (uint64_t pos = lo; pos < hi; ++pos)
        if (o.guard[pos - o.address] != w.guard[pos - w.address]) {
            at = pos;
            return true;
        }
    return false;
}

// The first position where a written range of w meets one of o with another guard or written byte.
bool write_collision(const ModResolution::Write& o, const ModResolution::Write& w, uint64_t& at)
{
    const std::vector<Span> os = written_spans(o), ws = written_spans(w);
    for (const Span& a : os)
        for (const Span& b : ws) {
            const uint64_t lo = std::max(a.start, b.start), hi = std::min(a.start + a.length, b.start + b.length);
            for (uint64_t pos = lo; pos < hi; ++pos) {
                const uint64_t ia = pos - a.start, ib = pos - b.start;
                // Overlap alone is no collision: two writes may cover the same byte if they agree
                // on its guard and its new value.
                if (a.bytes[ia] != b.bytes[ib] || o.guard[a.guard_offset + ia] != w.guard[b.guard_offset + ib]) {
                    at = pos;
                    return true;
                }
            }
        }
    return false;
}

}  // namespace

void check_plan_plugins(ModResolution& plan)
{
    // Collecting survivors in a new list keeps their order and lets the check go on after a
    // conflict, so one pass can report several.
    std::vector<ModResolution::Plugin> accepted;
    for (ModResolution::Plugin& p : plan.plugins) {
        auto q = std::find_if(accepted.begin(), accepted.end(), [&](const auto& a) { return a.id == p.id; });
        if (q == accepted.end()) {
            // An entry is moved out only when accepted; a repeat from the same package and feature
            // is dropped silently, while one from another owner is a conflict.
            accepted.push_back(std::move(p));
        } else if (q->package_id != p.package_id || q->feature_id != p.feature_id) {
            conflict(plan, kCollides, "plugin:" + p.id, p.package_id, p.feature_id, q->package_id, q->feature_id);
        }
    }
    plan.plugins = std::move(accepted);
}

void check_plan_writes(ModResolution& plan)
{
    std::vector<ModResolution::Write> accepted;
    for (ModResolution::Write& w : plan.writes) {
        if (!write_valid(w)) {
            plan.errors.push_back(w.package_id + "/" + w.feature_id + ": resolver emitted invalid write");
            continue;
        }
        bool dropped = false;
        // Taken from the guard, not from the written bytes, because even writes to different bytes
        // must agree on what the guards expect where they overlap.
        const uint64_t w_end = w.address + w.guard.size();
        for (const ModResolution::Write& o : accepted) {
            // A valid write writes only inside its guard, so writes whose guards are apart cannot meet.
            if (o.target != w.target || o.address >= w_end || w.address >= o.address + o.guard.size()) continue;
            // An exact repeat is dropped without an error, since the accepted write already does
            // the work. This has to come before the conflict checks, which would find nothing to
            // report and let the duplicate through.
            if (same_write(o, w)) {
                dropped = true;
                break;
            }
            uint64_t at = 0;
            if (guard_mismatch(o, w, at)) {
                conflict(plan, kGuardMismatch, byte_resource(w.target, at), w.package_id, w.feature_id, o.package_id,
                         o.feature_id);
                dropped = true;
                break;
            }
            // The overlapping guards are known to agree here, so a hit means that the two writes
            // store different values in the same byte.
            if (write_collision(o, w, at)) {
                conflict(plan, kCollides, byte_resource(w.target, at), w.package_id, w.feature_id, o.package_id,
                         o.feature_id);
                dropped = true;
                break;
            }
        }
        if (!dropped) accepted.push_back(std::move(w));
    }
    plan.writes = std::move(accepted);
}

// Must run after check_plan_writes(), because it compares overlays with the writes that check
// accepted and reads their spans without validating them again.
void check_plan_overlays(ModResolution& plan)
{
    std::vector<ModResolution::Overlay> accepted;
    for (ModResolution::Overlay& v : plan.overlays) {
        const uint64_t v_end = v.offset + v.payload.size();
        bool dropped = false;
        for (const ModResolution::Write& w : plan.writes) {
            if (w.target != v.target) continue;
            for (const Span& s : written_spans(w)) {
                const uint64_t lo = std::max(s.start, v.offset), hi = std::min(s.start + s.length, v_end);
                // Stops at the first differing byte, so an overlay produces at most one conflict.
                // Bytes on which write and overlay agree are allowed.
                for (uint64_t pos = lo; pos < hi && !dropped; ++pos)
                    if (v.payload[pos - v.offset] != s.bytes[pos - s.start]) {
                        conflict(plan, kCollides, byte_resource(v.target, pos), v.package_id, v.feature_id,
                                 w.package_id, w.feature_id);
                        dropped = true;
                    }
                if (dropped) break;
            }
            if (dropped) break;
        }
        for (size_t i = 0; i < accepted.size() && !dropped; ++i) {
            const ModResolution::Overlay& o = accepted[i];
            if (o.target != v.target) continue;
            const uint64_t lo = std::max(o.offset, v.offset), hi = std::min(o.offset + o.payload.size(), v_end);
            if (lo >= hi) continue;
            // The same payload at the same offset with the same expected hash is a plain repeat
            // and is dropped silently. Overlays that overlap but are not identical both stay,
            // provided that their shared bytes are equal.
            if (o.offset == v.offset && o.payload == v.payload && o.expected_sha256 == v.expected_sha256) {
                dropped = true;
                break;
            }
            for (uint64_t pos = lo; pos < hi; ++pos)
                if (o.payload[pos - o.offset] != v.payload[pos - v.offset]) {
                    conflict(plan, kCollides, byte_resource(v.target, pos), v.package_id, v.feature_id, o.package_id,
                             o.feature_id);
                    dropped = true;
                    break;
                }
        }
        if (!dropped) accepted.push_back(std::move(v));
    }
    plan.overlays = std::move(accepted);
}

}  // namespace PSXVarnokV4
