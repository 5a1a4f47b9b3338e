/*
 * Turns the settings TOML into a UserSettings whose has_ flags tell a value the file gave from one
 * it left out. load_user_settings checks the path, reads the bytes under a size limit, parses
 * them, then wraps each known table in a Section and hands it to the reader for that table. A key
 * that is absent, of another TOML type or not accepted is passed over without stopping the rest,
 * though some numbers are clamped or snapped instead. A file that cannot be read or parsed yields
 * syntax_error and no settings.
 */
#include "config/user_settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <toml.hpp>

#include "config/config_values.h"
#include "config/toml_input.h"
#include "platform/file_open.h"
#include "platform/path_text.h"

namespace fs = std::filesystem;

namespace PSXVarnokV4 {

// Index p holds the key of player p + 1. The four key tables run in step with pad_device, pad_mode
// and pad_deadzone, and read_controller indexes them all with one loop, so their order and length
// must stay the same.
const char* const kDevKeys[5] = {"p1_device", "p2_device", "p3_device", "p4_device", "p5_device"};
const char* const kAnalogKeys[5] = {"p1_analog", "p2_analog", "p3_analog", "p4_analog",
                                    "p5_analog"};
const char* const kModeKeys[5] = {"p1_mode", "p2_mode", "p3_mode", "p4_mode", "p5_mode"};
const char* const kDzKeys[5] = {"p1_deadzone", "p2_deadzone", "p3_deadzone", "p4_deadzone",
                                "p5_deadzone"};

namespace {

// One section of the file. A section whose value is not a table reads as absent, so the
// other sections still count.
class Section {
public:
    Section(const toml::value& root, const char* name) {
        if (root.is_table() && root.contains(name)) {
            const toml::value& v = root.at(name);
            if (v.is_table()) table_ = &v;
        }
    }
    // Test this before calling a getter: find uses table_ without a null check. The if (Section
    // s{...}) form in load_user_settings does so.
    explicit operator bool() const { return table_ != nullptr; }

    // Each getter answers false for an absent key or a value of another TOML type.
    bool get_string(const char* key, std::string& out) const {
        const toml::value* v = find(key);
        if (!v || !v->is_string()) return false;
        out = v->as_string().str;
        return true;
    }
    // On failure out is left as it was, which read_bool relies on. Only a TOML boolean counts; 1
    // or "true" does not.
    bool get_bool(const char* key, bool& out) const {
        const toml::value* v = find(key);
        if (!v || !v->is_boolean()) return false;
        out = v->as_boolean();
        return true;
    }
    bool get_int64(const char* key, int64_t& out) const {
        const toml::value* v = find(key);
        if (!v || !v->is_integer()) return false;
        out = v->as_integer();
        return true;
    }
    // Low 32 bits of the TOML integer.
    bool get_int32(const char* key, int32_t& out) const {
        // The upper half is dropped before the caller tests a range, so 4294967297 (2^32 + 1)
        // arrives as 1. read_int64_range compares the full value instead.
        int64_t wide = 0;
        if (!get_int64(key, wide)) return false;
        out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
        return true;
    }
    // A TOML integer is not converted: scanline_strength = 1 reads as absent, while 1.0 is taken.
    bool get_float(const char* key, double& out) const {
        const toml::value* v = find(key);
        if (!v || !v->is_floating()) return false;
        out = v->as_floating();
        return true;
    }

private:
    const toml::value* find(const char* key) const {
        // at throws for a missing key, so presence is asked first.
        if (!table_->contains(key)) return nullptr;
        return &table_->at(key);
    }
    // Points into the caller's parsed tree and owns nothing, so root must outlive the Section and
    // stay unchanged meanwhile.
    const toml::value* table_ = nullptr;
};

// Exact match against a list of words; index of the word or -1.
template <size_t N>
int word_index(const std::string& text, const char* const (&words)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (text == words[i]) return static_cast<int>(i);
    return -1;
}

// Gives the candidate closest to v. The strict comparison lets the earlier one win a tie: 125
// against {50, 100, 150, 200} is 25 away from both 100 and 150 and gives 100. Values beyond the
// ends land on the end, so 1000 gives 200.
template <size_t N>
int32_t snap_to_nearest(int32_t v, const int32_t (&candidates)[N]) {
    int32_t best = candidates[0];
    // Widened to 64 bits because subtracting from a v near the 32-bit minimum would overflow.
    int64_t best_dist = std::llabs(static_cast<int64_t>(v) - candidates[0]);
    for (size_t i = 1; i < N; ++i) {
        const int64_t d = std::llabs(static_cast<int64_t>(v) - candidates[i]);
        if (d < best_dist) {
            best_dist = d;
            best = candidates[i];
        }
    }
    return best;
}

// A string setting taken when not empty.
void read_nonempty_string(const Section& s, const char* key, bool& has, std::string& out) {
    // Read into a local first, so an empty string in the file does not wipe the value already in
    // out.
    std::string text;
    if (s.get_string(key, text) && !text.empty()) {
        out = std::move(text);
        has = true;
    }
}

void read_nonempty_path(const Section& s, const char* key, bool& has, fs::path& out) {
    std::string text;
    if (s.get_string(key, text) && !text.empty()) {
        out = psx_path(text);
        has = true;
    }
}

// The flag is only ever raised here, so a missing key leaves both the flag and the value as they
// were.
void read_bool(const Section& s, const char* key, bool& has, bool& out) {
    if (s.get_bool(key, out)) has = true;
}

// Compares in 64 bits before narrowing, so 4294967297 is refused and does not wrap to 1. An
// outside value is dropped, not clamped: supersampling = 5 leaves its flag unset. Both bounds must
// fit in int32_t for the cast to keep the value.
void read_int64_range(const Section& s, const char* key, int64_t lo, int64_t hi, bool& has,
                      int32_t& out) {
    int64_t v = 0;
    if (s.get_int64(key, v) && v >= lo && v <= hi) {
        out = static_cast<int32_t>(v);
        has = true;
    }
}

void read_video(const Section& s, UserSettings& u) {
    std::string text;
    int32_t narrow = 0;

    // The position in the list is the stored value ("opengl" gives 1), so reordering any of these
    // word lists changes what a saved setting means. Matching is case-sensitive.
    static const char* const kRenderers[] = {"software", "opengl", "vulkan"};
    if (s.get_string("renderer", text)) {
        const int i = word_index(text, kRenderers);
        if (i >= 0) {
            u.renderer = i;
            u.has_renderer = true;
        }
    }
    read_int64_range(s, "supersampling", 1, 4, u.has_supersampling, u.supersampling);
    read_int64_range(s, "window_width", 640, 3840, u.has_window_width, u.window_width);
    read_bool(s, "antialiasing", u.has_antialiasing, u.antialiasing);
    static const char* const kTexFilters[] = {"nearest", "bilinear"};
    if (s.get_string("texture_filtering", text)) {
        const int i = word_index(text, kTexFilters);
        if (i >= 0) {
            u.texture_filtering = i;
            u.has_texture_filtering = true;
        }
    }
    static const char* const kFmvFilters[] = {"nearest", "bilinear", "sharp", "bicubic"};
    if (s.get_string("fmv_filter", text)) {
        const int i = word_index(text, kFmvFilters);
        if (i >= 0) {
            u.fmv_filter = i;
            u.has_fmv_filter = true;
        }
    }
    read_bool(s, "geometry_correction", u.has_geometry_correction, u.geometry_correction);
    read_bool(s, "perspective_texturing", u.has_perspective_texturing, u.perspective_texturing);
    static const char* const kCrtFilters[] = {"raw", "crt", "composite", "trinitron"};
    if (s.get_string("crt_filter", text)) {
        const int i = word_index(text, kCrtFilters);
        if (i >= 0) {
            u.crt_filter = i;
            u.has_crt_filter = true;
        }
    }
    read_bool(s, "scanlines", u.has_scanlines, u.scanlines);
    double strength = 0.0;
    if (s.get_float("scanline_strength", strength)) {
        // NaN compares false both ways and would survive a plain clamp.
        if (!(strength >= 0.0)) strength = 0.0;
        // Out-of-range strengths are kept at the nearest end and still flagged: 1.7 and infinity
        // both become 1.0.
        if (strength > 1.0) strength = 1.0;
        u.scanline_strength = strength;
        u.has_scanline_strength = true;
    }
    read_bool(s, "auto_skip_fmv", u.has_auto_skip_fmv, u.auto_skip_fmv);
    read_bool(s, "turbo_loads", u.has_turbo_loads, u.turbo_loads);
    read_bool(s, "fast_boot", u.has_fast_boot, u.fast_boot);
    read_bool(s, "bios_hle", u.has_bios_hle, u.bios_hle);
    if (s.get_int32("fullscreen", narrow)) {
        // The unsigned cast checks both ends at once: -1 becomes 4294967295, fails the test and
        // gives 0. Unlike the ranged settings, a bad number here still sets the flag.
        u.fullscreen = static_cast<uint32_t>(narrow) <= 2u ? narrow : 0;
        u.has_fullscreen = true;
    }
    read_bool(s, "low_latency_input", u.has_low_latency_input, u.low_latency_input);
    if (s.get_string("vsync", text)) {
        // The marker for an unknown word is 2 because -1, the usual "not found", is the value for
        // adaptive.
        int32_t mode = 2;  // not a word we know
        if (text == "on" || text == "vsync") mode = 1;
        else if (text == "off" || text == "immediate") mode = 0;
        else if (text == "adaptive") mode = -1;
        if (mode != 2) {
            u.vsync = mode;
            u.has_vsync = true;
        }
    }
    read_bool(s, "frame_interpolation", u.has_frame_interpolation, u.frame_interpolation);
    // Zero or at least 90 is accepted; 60 leaves the setting unset.
    if (s.get_int32("frame_interpolation_fps", narrow) && (narrow == 0 || narrow >= 90)) {
        u.frame_interpolation_fps = narrow;
        u.has_frame_interpolation_fps = true;
    }
    if (s.get_string("aspect_ratio", text)) {
        int w = 0, h = 0;
        // Parsed into locals so that numerator and denominator change together or not at all.
        if (parse_aspect_ratio(text, w, h)) {
            u.aspect_num = w;
            u.aspect_den = h;
            u.has_aspect_ratio = true;
        }
    }
    read_bool(s, "adaptive_view", u.has_adaptive_view, u.adaptive_view);
    read_bool(s, "rewind", u.has_rewind, u.rewind);
    static const int32_t kDepths[] = {50, 100, 150, 200};
    if (s.get_int32("rewind_depth", narrow)) {
        u.rewind_depth = snap_to_nearest(narrow, kDepths);
        u.has_rewind_depth = true;
    }
    // With these steps an interval of 6 is 2 away from both 4 and 8 and becomes 4.
    static const int32_t kIntervals[] = {1, 4, 8, 12, 15};
    if (s.get_int32("rewind_interval", narrow)) {
        u.rewind_interval = snap_to_nearest(narrow, kIntervals);
        u.has_rewind_interval = true;
    }
}

void read_audio(const Section& s, UserSettings& u) {
    int64_t wide = 0;
    if (s.get_int64("frequency", wide)) {
        // Keeps the low 32 bits as get_int32 does. The result must then equal one of the listed
        // rates; 22050 is ignored, not rounded.
        const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
        if (low == 32000 || low == 32040 || low == 44100 || low == 48000) {
            u.frequency = low;
            u.has_frequency = true;
        }
    }
    read_bool(s, "spu_hq", u.has_spu_hq, u.spu_hq);
}

constexpr int64_t kMaxPadCode = 2098151;  // 1000 + 2^21 - 1: chords over buttons 0..20

// Codes outside 0 to kMaxPadCode are dropped one by one, so a bad binding does not affect the
// others.
void read_hotkeys(const Section& s, UserSettings& u) {
    read_int64_range(s, "rewind_pad", 0, kMaxPadCode, u.has_rewind_pad, u.rewind_pad);
    read_int64_range(s, "save_state_menu_pad", 0, kMaxPadCode, u.has_save_state_menu_pad,
                     u.save_state_menu_pad);
    read_int64_range(s, "fast_forward_pad", 0, kMaxPadCode, u.has_fast_forward_pad,
                     u.fast_forward_pad);
    read_int64_range(s, "fast_forward_toggle_pad", 0, kMaxPadCode,
                     u.has_fast_forward_toggle_pad, u.fast_forward_toggle_pad);
}

void read_quillo(const Section& s, UserSettings& u) {
    std::string text;
    if (s.get_string("mode", text)) {
        // Lowered before matching, so "Stock" is accepted and stored as "stock". The unsigned char
        // cast is needed because tolower is undefined for negative values, which bytes above 0x7F
        // can be where char is signed.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        static const char* const kModes[] = {"off",    "easy",   "stock",
                                             "medium", "custom", "permissive"};
        // The index serves only as a membership test; the word itself is what is stored.
        if (word_index(text, kModes) >= 0) {
            u.quillo_mode = text;
            u.has_quillo_mode = true;
        }
    }
    read_int64_range(s, "extra_early", 0, 60, u.has_extra_early, u.extra_early);
    read_int64_range(s, "extra_late", 0, 60, u.has_extra_late, u.extra_late);
}

void read_controller(const Section& s, UserSettings& u) {
    for (int p = 0; p < 5; ++p) {
        std::string text;
        if (s.get_string(kDevKeys[p], text) && !text.empty()) {
            u.pad_device[p] = text;
            u.has_pad_device[p] = true;
        }
        // The boolean key is read before the mode string, so when a player has both, the string
        // decides. Swapping the two blocks would reverse that.
        bool analog = false;
        if (s.get_bool(kAnalogKeys[p], analog)) {
            u.pad_mode[p] = analog ? kPadModeAnalog : kPadModeDigital;
            u.has_pad_mode[p] = true;
        }
        if (s.get_string(kModeKeys[p], text)) {
            u.pad_mode[p] = pad_mode_from_settings_string(text, kPadModeAnalog);
            u.has_pad_mode[p] = true;
        }
        read_int64_range(s, kDzKeys[p], 0, 32767, u.has_pad_deadzone[p], u.pad_deadzone[p]);
    }
    read_bool(s, "multitap", u.has_multitap, u.multitap);
    read_bool(s, "multitap_analog", u.has_multitap_analog, u.multitap_analog);
    read_int64_range(s, "deadzone", 0, 32767, u.has_deadzone, u.deadzone);
    // Must follow the loop, since it fills only players without an accepted deadzone of their own.
    // With deadzone = 8000 and p2_deadzone = 0, player 2 keeps 0 and the rest get 8000; a
    // p3_deadzone of 40000 is out of range, so player 3 gets 8000 too. Afterwards the per-player
    // flags no longer tell which source was used.
    if (u.has_deadzone) {
        for (int p = 0; p < 5; ++p) {
            if (u.has_pad_deadzone[p]) continue;
            u.pad_deadzone[p] = u.deadzone;
            u.has_pad_deadzone[p] = true;
        }
    }
}

}  // namespace

UserSettings load_user_settings(const fs::path& path) {
    UserSettings u;
    if (path.empty()) return u;
    // The error_code form reports failure without throwing. A missing file is an ordinary case and
    // returns without setting syntax_error. The same status answers the directory test below.
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return u;

    toml::value root;
    try {
        // A file that cannot be opened or read is as broken as one that does not parse: either
        // way none of it applies, and start-up sets it aside.
        if (fs::is_directory(st)) {
            u.syntax_error = true;
            return u;
        }
        const std::string name = psx_path_text(path);
        // A FIFO, a socket or a device is not opened to wait on, and no more than a TOML file
        // may hold is read: either is said, and the file is left as it is.
        std::string bytes;
        const char* kind = nullptr;
        const PsxReadStatus read = psx_read_file_bounded(name.c_str(), kTomlFileLimit, bytes, &kind);
        if (read == PSX_READ_NOT_REGULAR || read == PSX_READ_TOO_LARGE) {
            std::fprintf(stderr, "psxvarnok: settings file %s; its settings are not used\n",
                         psx_read_refusal_text(name.c_str(), read, kind, kTomlFileLimit).c_str());
            // Returns without raising syntax_error, which sets this refusal apart from the failed
            // read below.
            return u;
        }
        if (read != PSX_READ_OK) {
            u.syntax_error = true;
            return u;
        }
        // Throws for ill-formed UTF-8 as well as for bad TOML; both end in the catch below.
        root = parse_toml_text(bytes, name);
    } catch (...) {
        UserSettings broken;
        broken.syntax_error = true;
        return broken;
    }

    // Kept apart from the parsing try: an exception here does not raise syntax_error, and sections
    // already read stay in u.
    try {
        if (Section s{root, "video"}) read_video(s, u);
        if (Section s{root, "audio"}) read_audio(s, u);
        if (Section s{root, "hotkeys"}) read_hotkeys(s, u);
        if (Section s{root, "launcher"}) read_bool(s, "skip_launcher", u.has_skip_launcher, u.skip_launcher);
        if (Section s{root, "netplay"}) {
            read_nonempty_string(s, "player_name", u.has_player_name, u.player_name);
            read_nonempty_string(s, "lobby_url", u.has_lobby_url, u.lobby_url);
        }
        if (Section s{root, "bios"}) read_nonempty_path(s, "path", u.has_bios_path, u.bios_path);
        if (Section s{root, "disc"}) {
            read_nonempty_path(s, "path", u.has_disc_path, u.disc_path);
            int32_t selected = 0;
            if (s.get_int32("selected", selected)) {
                // Numbers below 1 are raised to 1 and still flagged, so 0 and -3 both select 1.
                u.disc_selected = selected < 1 ? 1 : selected;
                u.has_disc_selected = true;
            }
        }
        if (Section s{root, "memcard"}) {
            read_nonempty_path(s, "dir", u.has_memcard_dir, u.memcard_dir);
            read_nonempty_path(s, "card1", u.has_card1, u.card1);
            read_nonempty_path(s, "card2", u.has_card2, u.card2);
            read_bool(s, "enable1", u.has_enable1, u.enable1);
            read_bool(s, "enable2", u.has_enable2, u.enable2);
        }
        if (Section s{root, "localization"}) read_nonempty_string(s, "language", u.has_language, u.language);
        if (Section s{root, "quillo_timing"}) read_quillo(s, u);
        if (Section s{root, "controller"}) read_controller(s, u);
    } catch (...) {
        // Reads check every type first; anything else here (out of memory) keeps what was read.
    }
    return u;
}

}  // namespace PSXVarnokV4
