/*
 * Condenses the GameConfig settings listed here into one 32-bit value. Each group feeds a name
 * tag, then usually a count and its values, into a running FNV-1a state, so a change in a hashed
 * setting is meant to show up in the result. Lists are sorted as copies first, which leaves the
 * config untouched and makes their file order irrelevant except where noted. The sequence of calls
 * and the tag texts are part of the value: moving or renaming one changes the hash of an unchanged
 * config.
 */
#include "config/codegen_hash.h"

#include <algorithm>
#include <tuple>

namespace PSXVarnokV4 {

namespace {

// 32-bit FNV-1a steps from a seed of our own, so the value differs from a plain FNV of the same bytes.
class ConfigHash {
public:
    // The product wraps modulo 2^32, as FNV-1a requires; unsigned arithmetic makes that well
    // defined.
    void byte(uint8_t b) { state_ = (state_ ^ b) * 16777619u; }
    void tag(const char* name) {
        for (const char* c = name; *c; ++c) byte(static_cast<uint8_t>(*c));
        // The zero byte ends the name, so tag "ab" followed by a byte 'c' does not feed the same
        // bytes as tag "abc".
        byte(0);
    }
    // Bytes go in lowest first by shifting, so the result does not depend on the host's byte
    // order: 0x11223344 feeds 44 33 22 11.
    void word(uint32_t w) {
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(w >> (8 * i)));
    }
    void word(int32_t w) { word(static_cast<uint32_t>(w)); }
    void flag(bool b) { word(b ? 1u : 0u); }
    // Feeding the length before the values marks where a list ends, so a value cannot slide
    // unnoticed from one list into the next.
    void count(size_t n) { word(static_cast<uint32_t>(n)); }

    // Order and repeats of the list don't matter.
    void words(const char* name, std::vector<uint32_t> list) {
        tag(name);
        // unique removes only neighbouring repeats, so the sort must come first, and the count is
        // taken after both. The list 5, 3, 5 feeds count 2, then 3 and 5.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        count(list.size());
        for (uint32_t v : list) word(v);
    }

    uint32_t value() const { return state_; }

private:
    uint32_t state_ = 0x8FA669A6u;
};

}  // namespace

// An empty list still feeds its tag and a zero count, so adding a new list here changes the hash
// for configs that do not use it.
uint32_t overlay_codegen_config_hash(const GameConfig& c) {
    ConfigHash h;
    h.words("sprite_tag_funcs", c.widescreen_sprite_tag_funcs);
    h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);
    h.words("cull_bias", c.cull_bias_sites);
    h.words("cull_range", c.cull_range_sites);
    h.words("cull_a1", c.cull_a1_sites);
    h.words("cull_screen_x", c.cull_screen_x_sites);
    h.words("cull_slti", c.cull_slti_sites);
    h.words("cull_slti_lower", c.cull_slti_lower_sites);
    h.words("cull_bltz", c.cull_bltz_sites);
    h.words("cull_negsub", c.cull_negsub_sites);
    h.words("cull_vxrange", c.cull_vxrange_sites);
    h.words("cull_depth", c.cull_depth_sites);
    h.words("cull_plane_nx", c.cull_plane_nx_sites);
    h.words("cull_xclip_load", c.cull_xclip_load_sites);
    h.words("cull_nclip_keep", c.cull_nclip_keep_sites);
    h.words("cull_nclip_exact", c.cull_nclip_exact_sites);
    h.words("cull_branch_keep", c.cull_branch_keep_sites);
    h.words("cull_w_imms", c.cull_screen_w_imms);
    h.words("cull_h_imms", c.cull_screen_h_imms);
    h.words("backdrop_x", c.backdrop_x_sites);
    h.words("backdrop_unsquash", c.backdrop_unsquash_funcs);

    // These values carry no names of their own; only their position after the tag tells them
    // apart.
    h.tag("flags");
    h.flag(c.cull_auto_screen_x);
    h.flag(c.cull_auto_backdrop);
    h.word(c.bg2d_init_func);
    h.word(c.cull_guard_pixels);
    h.word(c.cull_activation_guard_pixels);

    {
        // The sort compares exactly the two fields that are hashed, so tied entries feed equal
        // bytes and need no stable sort. Repeats are kept and counted here, unlike in words().
        auto v = c.widescreen_signed_x_bounds;
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
            return std::tie(a.address, a.expected) < std::tie(b.address, b.expected);
        });
        h.tag("signed_x_bounds");
        h.count(v.size());
        for (const auto& s : v) {
            h.word(s.address);
            h.word(s.expected);
        }
    }
    {
        // The result takes part in the comparison because it is hashed too; otherwise the order of
        // tied sites could leak into the value. The cast sorts a negative result after the
        // positive ones.
        auto v = c.cull_keep_sites;
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
            return std::make_tuple(a.address, a.expected, static_cast<uint32_t>(a.result)) <
                   std::make_tuple(b.address, b.expected, static_cast<uint32_t>(b.result));
        });
        h.tag("cull_keep");
        h.count(v.size());
        for (const auto& s : v) {
            h.word(s.address);
            h.word(s.expected);
            h.word(s.result);
        }
    }
    {
        auto v = c.cull_angle_sites;
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
            return std::tie(a.address, a.expected) < std::tie(b.address, b.expected);
        });
        h.tag("cull_angle");
        h.count(v.size());
        for (const auto& s : v) {
            h.word(s.address);
            h.word(s.expected);
        }
    }
    {
        auto v = c.aspect_cone_sites;
        // Stable: sites equal on (address, expected) keep their file order.
        std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
            return std::tie(a.address, a.expected) < std::tie(b.address, b.expected);
        });
        h.tag("aspect_cone");
        h.count(v.size());
        for (const auto& s : v) {
            h.word(s.address);
            h.word(s.expected);
            h.word(s.cosine_threshold);
            h.word(s.object_reg);
            h.word(s.x_reg);
            h.word(s.z_reg);
            h.word(s.y_reg);
            h.flag(s.queue_guard);
        }
        // These settings and the three queue lists are fed as stored, without sorting, so the
        // position of each queue value counts.
        h.word(c.aspect_cone_forward_addr);
        h.word(c.aspect_cone_object_type_offset);
        h.word(c.aspect_cone_object_reg);
        h.word(c.aspect_cone_x_reg);
        h.word(c.aspect_cone_z_reg);
        h.word(c.aspect_cone_y_reg);
        h.word(c.aspect_cone_hysteresis_pixels);
        h.word(c.aspect_cone_queue_reserve);
        for (uint32_t a : c.aspect_cone_queue_count_addrs) h.word(a);
        for (int32_t q : c.aspect_cone_queue_capacities) h.word(q);
        for (uint32_t m : c.aspect_cone_queue_type_masks) h.word(m);
    }
    {
        // Addresses are compared without their top three bits, so 0x80010000 and 0x00010000 sort
        // as equal, but the full address is hashed. Patches that differ only in those bits keep
        // their file order, which the stable sort makes repeatable.
        auto v = c.recompiler_patches;
        std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
            return std::make_tuple(a.address & 0x1FFFFFFFu, a.expected, a.replacement) <
                   std::make_tuple(b.address & 0x1FFFFFFFu, b.expected, b.replacement);
        });
        h.tag("instruction_patches");
        h.count(v.size());
        for (const auto& p : v) {
            h.word(p.address);
            h.word(p.expected);
            h.word(p.replacement);
        }
    }
    {
        auto v = c.load_charge_batch_funcs;
        std::sort(v.begin(), v.end());
        h.tag("load_charge_batch");
        // The switch is hashed along with the list, so turning it on changes the value even when
        // no functions are named.
        h.flag(c.load_charge_batch);
        h.count(v.size());
        for (uint32_t f : v) h.word(f);
    }
    return h.value();
}

}  // namespace PSXVarnokV4
