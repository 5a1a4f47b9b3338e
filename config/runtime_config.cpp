// The runtime block of the game TOML: [localization], [runtime], [quillo_timing], [video], [audio],
// [controller]. Messages carry no file path; the caller adds it when reporting.
#include "config/runtime_config.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "config/config_values.h"
#include "config/game_config_internal.h"

namespace PSXVarnokV4 {

namespace {

using game_detail::fail;
using game_detail::get_bool;
using game_detail::get_int;
using game_detail::get_string;
using game_detail::has_key;
using game_detail::required;

// A thin view of one TOML table. It holds a reference, so the document must outlive it. The opt_
// methods write to out only when the key is present and return whether it was. A config field can
// therefore be passed in directly and keeps its default when the key is missing, and the result
// can drive a has_ flag.
struct Table {
    const toml::value& t;
    bool has(const char* key) const { return has_key(t, key); }
    const toml::value& at(const char* key) const { return required(t, key); }
    bool opt_bool(const char* key, bool& out) const {
        if (!has(key)) return false;
        out = get_bool(at(key));
        return true;
    }
    bool opt_string(const char* key, std::string& out) const {
        if (!has(key)) return false;
        out = get_string(at(key));
        return true;
    }
    bool opt_int(const char* key, int64_t& out) const {
        if (!has(key)) return false;
        out = get_int(at(key));
        return true;
    }
};

// Builds the route in a local and appends it only after the checks have passed. The label names
// the source table in messages, since the single-table form and the array form both come through
// here.
void parse_route(const toml::value& route, const std::string& label, std::vector<RuntimeConfig::WarmCdRoute>& routes) {
    if (!has_key(route, "arm_lba") || !has_key(route, "lbas")) fail(label + " arm_lba and lbas are required");
    RuntimeConfig::WarmCdRoute r;
    const int64_t arm = get_int(required(route, "arm_lba"));
    // Checked in 64 bits before the cast, so the narrowing to uint32_t cannot change the value.
    if (arm < 0 || arm > 0x7FFFFFFF) fail(fmt::format("{} arm_lba out of range: {}", label, arm));
    r.arm_lba = static_cast<uint32_t>(arm);
    const auto& lbas = required(route, "lbas").as_array();
    // The lower limit matters further down: the duplicate test calls front() on this list and on
    // the lists already stored, which is undefined for an empty vector.
    if (lbas.empty() || lbas.size() > 64) fail(label + " lbas must contain 1..64 entries");
    for (const auto& e : lbas) {
        const int64_t lba = get_int(e);
        if (lba < 0 || lba > 0x7FFFFFFF) fail(fmt::format("{} LBA out of range: {}", label, lba));
        r.lbas.push_back(static_cast<uint32_t>(lba));
    }
    // Without this key the route keeps the default of 32 from WarmCdRoute.
    if (has_key(route, "instant_max_per_frame")) {
        const int64_t m = get_int(required(route, "instant_max_per_frame"));
        if (m < 1 || m > 4096) fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", label, m));
        r.instant_max_per_frame = static_cast<uint32_t>(m);
    }
    // Two routes clash when both the arming LBA and the first list entry match. With arm 100, the
    // lists {200, 201} and {200, 300} clash, while {200} and {300} do not. The vector also holds
    // the route from the deprecated single table, so a copy of it in the array is caught too.
    for (const auto& other : routes) {
        if (other.arm_lba == r.arm_lba && other.lbas.front() == r.lbas.front()) {
            fail(fmt::format("{} duplicates route arm {} / first LBA {}", label, r.arm_lba, r.lbas.front()));
        }
    }
    routes.push_back(std::move(r));
}

// Judges the form of the text only and does not look at the disk. Both separators and drive
// letters are tested on every platform, so a config gets the same verdict wherever it is loaded.
// An empty string passes.
void check_persist_dir(const std::string& text) {
    const char* key = "runtime.overlay_capture_persist_dir";
    if (text.find('\0') != std::string::npos) fail(fmt::format("{} must not contain a NUL byte", key));
    if (!text.empty()) {
        const char c0 = text[0];
        const bool letter = (c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z');
        // A drive prefix is refused even without a slash, as in "C:captures", because Windows
        // resolves that against the drive's current folder and not against the project.
        const bool drive = text.size() >= 2 && text[1] == ':' && (letter || c0 == '/' || c0 == '\\');
        if (c0 == '/' || c0 == '\\' || drive) fail(fmt::format("{} must be project-relative", key));
    }
    size_t start = 0;
    // Walks the components between separators. "a/../b" is cut into "a", ".." and "b" and fails,
    // while "a..b" is a single component and passes. The <= admits the empty component after a
    // trailing separator; start then moves past the end and the loop stops.
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, end - start, "..") == 0 && end - start == 2) {
            fail(fmt::format("{} must stay inside the project", key));
        }
        start = end + 1;
    }
}

constexpr const char* kFloorMessage =
    "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix allowed): ";

// Takes either a TOML integer or a string that goes through parse_hex; both forms then meet the
// same physical range test.
void read_region_floor(const toml::value& v, RuntimeConfig& rc) {
    uint32_t floor = 0;
    if (v.is_integer()) {
        const int64_t i = v.as_integer();
        // TOML integers are signed 64-bit. Without this test 0x100010000 would be cut to 0x10000
        // by the cast and pass the check below.
        if (i < 0 || i > 0xFFFFFFFFll) fail(fmt::format("{}{}", kFloorMessage, i));
        floor = static_cast<uint32_t>(i);
    } else {
        floor = parse_hex(toml::get<std::string>(v), "runtime.overlay_region_floor");
    }
    // The mask drops the segment bits and the low 16 bits for the test only. 0x80018000 gives
    // 0x10000 and passes, 0x8000FFFF gives 0 and fails, and 0x80200000 gives 0x200000 and fails.
    const uint32_t phys = floor & 0x1FFF0000u;
    if (phys < 0x10000u || phys > 0x1FFFFFu) fail(fmt::format("{}0x{:08X}", kFloorMessage, floor));
    // Stored unmasked, so the field may carry a segment prefix and low bits.
    rc.overlay_region_floor = floor;
    rc.has_overlay_region_floor = true;
}

void read_localization(const Table& t, RuntimeConfig& rc) {
    // Both keys write the same field, so "default" wins when both are given. A language key in
    // [runtime] is read later and replaces either.
    t.opt_string("language", rc.language);
    t.opt_string("default", rc.language);
    if (t.has("languages")) {
        const toml::value& langs = t.at("languages");
        // A value of another type is passed over without an error, which leaves the language list
        // empty.
        if (!langs.is_array()) return;
        for (const auto& e : langs.as_array()) {
            // An entry with no code, or with an empty one, is dropped and not reported. A missing
            // label falls back to the code.
            if (!has_key(e, "code")) continue;
            RuntimeConfig::LanguageOption opt;
            opt.code = get_string(required(e, "code"));
            opt.label = has_key(e, "label") ? get_string(required(e, "label")) : opt.code;
            if (!opt.code.empty()) rc.languages.push_back(std::move(opt));
        }
    }
}

void read_runtime(const Table& t, const std::filesystem::path& root, RuntimeConfig& rc) {
    // These two are scratch values shared by the keys below. Read them only inside the branch
    // whose opt_ call has just succeeded: a missing key leaves the previous key's value in them.
    int64_t i = 0;
    std::string s;
    t.opt_string("language", rc.language);
    if (t.opt_int("debug_port", i)) {
        if (i < 0 || i > 65535) fail(fmt::format("[runtime] debug_port out of range (0..65535): {}", i));
        // Port 0 is in range and is also the default, so only the flag shows that it was asked
        // for.
        rc.has_debug_port = true;
        rc.debug_port = static_cast<uint16_t>(i);
    }
    if (t.opt_string("window_title", rc.window_title)) rc.has_window_title = true;
    if (t.opt_string("controller", s)) {
        // Lowered before the test, so "DualShock" is accepted and the stored value is in lower
        // case.
        s = game_detail::ascii_lower(s);
        if (s != "digital" && s != "dualshock") {
            fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'", s));
        }
        rc.controller = s;
        rc.has_controller = true;
    }
    if (t.opt_string("memcard_dir", s)) {
        rc.memcard_dir = game_detail::project_path(root, s);
        rc.has_memcard_dir = true;
    }
    if (t.opt_string("disc_speed", rc.disc_speed)) rc.has_disc_speed = true;
    if (t.opt_int("instant_max_per_frame", i)) {
        if (i < 1 || i > 4096) fail(fmt::format("[runtime] instant_max_per_frame out of range (1..4096): {}", i));
        rc.instant_max_per_frame = static_cast<uint32_t>(i);
        rc.has_instant_max_per_frame = true;
    }
    if (t.has("warm_cd_route")) {
        std::fputs("psxvarnok: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n",
                   stderr);
        // The deprecated form still works: its route goes into the same list, ahead of those from
        // the array.
        parse_route(t.at("warm_cd_route"), "[runtime.warm_cd_route]", rc.warm_cd_routes);
    }
    if (t.has("warm_cd_routes")) {
        const toml::value& routes = t.at("warm_cd_routes");
        // The order of the tests matters, as as_array() throws on a value that is not an array.
        if (!routes.is_array() || routes.as_array().empty() || routes.as_array().size() > 16) {
            fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
        }
        const auto& arr = routes.as_array();
        for (size_t idx = 0; idx < arr.size(); ++idx) {
            if (!arr[idx].is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
            parse_route(arr[idx], fmt::format("[[runtime.warm_cd_routes]] entry {}", idx), rc.warm_cd_routes);
        }
    }
    t.opt_bool("fast_boot", rc.fast_boot);
    t.opt_bool("openbios", rc.openbios);
    t.opt_bool("bios_hle", rc.bios_hle);
    t.opt_bool("bios_hle_keep_intro", rc.bios_hle_keep_intro);
    t.opt_bool("hle_scheduler", rc.hle_scheduler);
    t.opt_bool("overlay_cache", rc.overlay_cache);
    t.opt_bool("overlay_capture_history", rc.overlay_capture_history);
    // The text is checked but stays a string; unlike memcard_dir it is not joined to the project
    // root here.
    if (t.opt_string("overlay_capture_persist_dir", rc.overlay_capture_persist_dir)) {
        check_persist_dir(rc.overlay_capture_persist_dir);
    }
    if (t.opt_bool("turbo_loads", rc.turbo_loads)) rc.has_turbo_loads = true;
    if (t.opt_bool("offer_turbo_loads", rc.offer_turbo_loads)) rc.has_offer_turbo_loads = true;
    t.opt_bool("turbo_audio_sink", rc.turbo_audio_sink);
    t.opt_bool("idle_skip", rc.idle_skip);
    if (t.opt_string("overlay_autocompile_cmd", rc.overlay_autocompile_cmd)) {
        // An empty command counts as none, so the flag follows the content and not the mere
        // presence of the key.
        rc.has_overlay_autocompile_cmd = !rc.overlay_autocompile_cmd.empty();
    }
    if (t.opt_string("overlay_autocompile_cmd_tcc", rc.overlay_autocompile_cmd_tcc)) {
        rc.has_overlay_autocompile_cmd_tcc = !rc.overlay_autocompile_cmd_tcc.empty();
    }
    t.opt_string("overlay_backend", rc.overlay_backend);
    if (t.has("overlay_region_floor")) read_region_floor(t.at("overlay_region_floor"), rc);
    if (t.has("overlay_native_block")) {
        for (const auto& e : t.at("overlay_native_block").as_array()) {
            rc.overlay_native_block.push_back(parse_hex(get_string(e), "runtime.overlay_native_block"));
        }
    }
}

void read_quillo(const Table& t, RuntimeConfig& rc) {
    // The table's presence alone sets this. An empty [quillo_timing] raises the flag and leaves
    // the mode at "stock" and both extras at 0.
    rc.has_quillo_timing = true;
    std::string mode;
    // Only the case is normalised; the word itself is not compared with a list here.
    if (t.opt_string("mode", mode)) rc.quillo_mode = game_detail::ascii_lower(mode);
    int64_t i = 0;
    if (t.opt_int("extra_early", i)) {
        if (i < 0 || i > 60) fail(fmt::format("[quillo_timing] {} out of range (0..60): {}", "extra_early", i));
        rc.quillo_extra_early = static_cast<int32_t>(i);
    }
    if (t.opt_int("extra_late", i)) {
        if (i < 0 || i > 60) fail(fmt::format("[quillo_timing] {} out of range (0..60): {}", "extra_late", i));
        rc.quillo_extra_late = static_cast<int32_t>(i);
    }
}

// Index of text in a fixed word list, or -1.
int word_index(const std::string& text, std::initializer_list<const char*> words) {
    // The position is the stored code, so the order of each caller's list is bound to the codes
    // noted in runtime_config.h: with {"nearest", "bilinear", "sharp", "bicubic"}, "sharp" gives
    // 2. Adding a word anywhere but at the end renumbers the ones after it. The match is
    // case-sensitive.
    int idx = 0;
    for (const char* w : words) {
        if (text == w) return idx;
        ++idx;
    }
    return -1;
}

void read_video(const Table& t, RuntimeConfig& rc) {
    int64_t i = 0;
    std::string s;
    if (t.opt_int("supersampling", i)) {
        if (i < 1 || i > 4) fail(fmt::format("[video] supersampling out of range (1..4): {}", i));
        rc.supersampling = static_cast<int32_t>(i);
    }
    if (t.opt_int("window_width", i)) {
        if (i < 640 || i > 7680) fail(fmt::format("[video] window_width out of range (640..7680): {}", i));
        rc.window_width = static_cast<int32_t>(i);
    }
    t.opt_bool("antialiasing", rc.antialiasing);
    if (t.opt_string("texture_filtering", s)) {
        const int code = word_index(s, {"nearest", "bilinear"});
        if (code < 0) fail(fmt::format("[video] texture_filtering must be \"nearest\" or \"bilinear\": {}", s));
        rc.texture_filtering = code;
    }
    if (t.opt_string("fmv_filter", s)) {
        const int code = word_index(s, {"nearest", "bilinear", "sharp", "bicubic"});
        if (code < 0) {
            fail(fmt::format("[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}", s));
        }
        rc.fmv_filter = code;
    }
    if (t.opt_string("renderer", s)) {
        // The order gives software 0, opengl 1 and vulkan 2, the same codes settings_text turns
        // back into words.
        const int code = word_index(s, {"software", "opengl", "vulkan"});
        if (code < 0) fail(fmt::format("[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}", s));
        rc.renderer = code;
    }
    t.opt_bool("offer_vulkan", rc.offer_vulkan);
    t.opt_bool("geometry_correction", rc.geometry_correction);
    t.opt_bool("perspective_texturing", rc.perspective_texturing);
    t.opt_bool("pgxp_cpu_mode", rc.pgxp_cpu_mode);
    if (t.has("pgxp_tolerance")) rc.pgxp_tolerance = t.at("pgxp_tolerance").as_floating();
    if (t.opt_string("crt_filter", s)) {
        const int code = word_index(s, {"raw", "crt", "composite", "trinitron"});
        if (code < 0) {
            fail(fmt::format("[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}", s));
        }
        rc.crt_filter = code;
    }
    t.opt_bool("scanlines", rc.scanlines);
    if (t.has("scanline_strength")) {
        // Not a number compares false both ways and would pass std::clamp unchanged.
        const double v = t.at("scanline_strength").as_floating();
        // An out-of-range strength is pulled to the nearest limit and not rejected: 1.7 becomes
        // 1.0 and -0.2 becomes 0.0. NaN fails the first comparison and ends as 0.0.
        rc.scanline_strength = v >= 0.0 ? (v <= 1.0 ? v : 1.0) : 0.0;
    }
    t.opt_bool("auto_skip_fmv", rc.auto_skip_fmv);
    t.opt_bool("offer_skip_fmv", rc.offer_skip_fmv);
    if (t.opt_int("fmv_skip_total_table", i)) rc.fmv_skip_total_table = static_cast<int32_t>(i);
    if (t.opt_int("fmv_skip_movie_id", i)) rc.fmv_skip_movie_id = static_cast<int32_t>(i);
    if (t.opt_int("fmv_skip_end_total", i)) rc.fmv_skip_end_total = static_cast<int32_t>(i);
    t.opt_bool("fmv_skip_no_xa", rc.fmv_skip_no_xa);
    if (t.opt_int("fmv_skip_no_xa_hold", i)) {
        const int32_t hold = static_cast<int32_t>(i);
        if (hold < 4 || hold > 3600) fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
        rc.fmv_skip_no_xa_hold = hold;
    }
    t.opt_bool("low_latency_input", rc.low_latency_input);
    if (t.opt_string("vsync", s)) {
        // On and off have two spellings each. Adaptive is -1, so code that uses the field must not
        // take every nonzero value for plain on.
        if (s == "on" || s == "vsync") {
            rc.vsync = 1;
        } else if (s == "off" || s == "immediate") {
            rc.vsync = 0;
        } else if (s == "adaptive") {
            rc.vsync = -1;
        } else {
            fail(fmt::format("[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": {}", s));
        }
    }
    t.opt_bool("frame_interpolation", rc.frame_interpolation);
    if (t.opt_int("frame_interpolation_fps", i)) {
        const int32_t fps = static_cast<int32_t>(i);
        if (fps != 0 && fps < 90) fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        rc.frame_interpolation_fps = fps;
    }
    t.opt_bool("offer_frame_interpolation", rc.offer_frame_interpolation);
    if (t.opt_string("aspect_ratio", s)) {
        // Parsed into locals, so aspect_w and aspect_h change together and only once the text has
        // been accepted.
        int w = 0, h = 0;
        if (!parse_aspect_ratio(s, w, h)) {
            fail(fmt::format("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 "
                             "(e.g. \"4:3\", \"16:9\"): {}",
                             s));
        }
        rc.aspect_w = w;
        rc.aspect_h = h;
    }
}

void read_audio(const Table& t, RuntimeConfig& rc) {
    int64_t i = 0;
    if (t.opt_int("buffer_ms", i)) {
        if (i < 30 || i > 500) fail(fmt::format("[audio] buffer_ms out of range (30..500): {}", i));
        rc.buffer_ms = static_cast<int32_t>(i);
    }
    t.opt_bool("spu_hq", rc.spu_hq);
}

void read_controller(const Table& t, RuntimeConfig& rc) {
    bool b = false;
    std::string s;
    int64_t i = 0;
    auto mode_of = [](bool analog) { return analog ? kPadModeAnalog : kPadModeDigital; };
    // The order of these six reads is their precedence, since later ones overwrite earlier ones.
    // default_analog sets both pads and p1_analog and p2_analog refine it; default_mode then sets
    // both again, and p1_mode and p2_mode have the last word. With default_analog = false and
    // p1_analog = true, p1_mode ends as analog and p2_mode as digital; adding default_mode
    // replaces both results.
    if (t.opt_bool("default_analog", b)) {
        rc.p1_mode = rc.p2_mode = mode_of(b);
        rc.has_pad_modes = true;
    }
    if (t.opt_bool("p1_analog", b)) {
        rc.p1_mode = mode_of(b);
        rc.has_pad_modes = true;
    }
    if (t.opt_bool("p2_analog", b)) {
        rc.p2_mode = mode_of(b);
        rc.has_pad_modes = true;
    }
    if (t.opt_string("default_mode", s)) {
        rc.p1_mode = rc.p2_mode = pad_mode_from_string(s, kPadModeAnalog);
        rc.has_pad_modes = true;
    }
    if (t.opt_string("p1_mode", s)) {
        rc.p1_mode = pad_mode_from_string(s, kPadModeAnalog);
        rc.has_pad_modes = true;
    }
    if (t.opt_string("p2_mode", s)) {
        rc.p2_mode = pad_mode_from_string(s, kPadModeAnalog);
        rc.has_pad_modes = true;
    }
    // An empty device name is stored but counts as not given.
    if (t.opt_string("p1_device", rc.p1_device)) rc.has_p1_device = !rc.p1_device.empty();
    if (t.opt_string("p2_device", rc.p2_device)) rc.has_p2_device = !rc.p2_device.empty();
    t.opt_bool("lock_mode", rc.lock_mode);
    t.opt_bool("lock_device", rc.lock_device);
    if (t.opt_int("deadzone", i)) {
        if (i < 0 || i > 32767) fail(fmt::format("[controller] deadzone out of range (0..32767): {}", i));
        rc.deadzone = static_cast<int32_t>(i);
        // Lets an explicit 0 be told from a missing key, as the default is 0 too.
        rc.has_deadzone = true;
    }
    if (t.opt_int("multitap_port", i)) {
        if (i != 1 && i != 2) fail(fmt::format("[controller] multitap_port must be 1 or 2, got {}", i));
        rc.multitap_port = static_cast<int32_t>(i);
        // The default is already port 1, so this flag is the only sign that the port was
        // configured.
        rc.has_multitap_port = true;
    }
    if (t.opt_bool("multitap_analog", rc.multitap_analog)) rc.has_multitap_analog = true;
    t.opt_bool("legacy_pad_config", rc.legacy_pad_config);
    if (t.opt_int("anti_deadzone", i)) {
        if (i < 0 || i > 32767) fail(fmt::format("[controller] anti_deadzone out of range (0..32767): {}", i));
        rc.anti_deadzone = static_cast<int32_t>(i);
        rc.has_anti_deadzone = true;
    }
}

}  // namespace

// Starts from the defaults in RuntimeConfig and lets each table that is present overwrite its own
// fields, so a document with none of them gives a default object. [localization] has to come
// before [runtime], because both can set the language and the later one wins.
RuntimeConfig parse_runtime_block(const toml::value& doc, const std::filesystem::path& project_root) {
    RuntimeConfig rc;
    if (has_key(doc, "localization")) read_localization(Table{required(doc, "localization")}, rc);
    if (has_key(doc, "runtime")) read_runtime(Table{required(doc, "runtime")}, project_root, rc);
    if (has_key(doc, "quillo_timing")) read_quillo(Table{required(doc, "quillo_timing")}, rc);
    if (has_key(doc, "video")) read_video(Table{required(doc, "video")}, rc);
    if (has_key(doc, "audio")) read_audio(Table{required(doc, "audio")}, rc);
    if (has_key(doc, "controller")) read_controller(Table{required(doc, "controller")}, rc);
    return rc;
}

}  // namespace PSXVarnokV4
