// First phase of start-up: the command line and the switches read before any file.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/startup/startup.h"
#include "platform/env.h"
#include "platform/path_text.h"

namespace PSXVarnokV4 {

// Set by --headless or PSX_HEADLESS; launcher_warning reads it to leave out the message box, which
// nobody could dismiss.
bool g_headless = false;

// Text of only white space gives an empty string. For "  ab " the first kept index is 2 and the
// last is 3, so 3 - 2 + 1 = 2 characters are copied.
std::string trim_copy(const std::string& text)
{
    const char* ws = " \t\n\v\f\r";
    const size_t b = text.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return text.substr(b, text.find_last_not_of(ws) - b + 1);
}

std::string normalize_launcher_device(const std::string& text)
{
    std::string t = trim_copy(text);
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

// Base 0 lets the prefix choose the radix: "16", "0x10" and "020" all give 16. The fallback serves
// only an unset or empty variable; text without a leading number gives 0.
uint64_t env_uint_or(const char* name, uint64_t fallback)
{
    const char* v = psx_env_get(name);
    if (!v || !v[0]) return fallback;
    return std::strtoull(v, nullptr, 0);
}

namespace {

bool starts_with_two_hyphens(const char* a) { return a[0] == '-' && a[1] == '-'; }

// The value of the option at i: the longest run of arguments that, joined with single
// spaces, names an existing entry; else the next argument alone. i ends on the last one used.
const char* read_path_value(int argc, char** argv, int& i, StartupOptions& o)
{
    std::string candidate = argv[i + 1];
    std::string best;
    int best_j = -1;
    if (path_entry_exists(psx_path(candidate))) {
        best = candidate;
        best_j = i + 1;
    }
    for (int j = i + 2; j < argc; ++j) {
        // Only a double hyphen ends the run, so a path containing a word such as "-" can still be
        // joined.
        if (starts_with_two_hyphens(argv[j])) break;
        if (!candidate.empty()) candidate += ' ';
        candidate += argv[j];
        // The search goes on after a hit, so a longer existing path replaces a shorter one.
        if (path_entry_exists(psx_path(candidate))) {
            best = candidate;
            best_j = j;
        }
    }
    // A value that names nothing is still passed on, so later phases can report it or create the
    // folder.
    if (best_j < 0) {
        best = argv[i + 1];
        best_j = i + 1;
    }
    i = best_j;
    // The returned pointer refers to this stored string. It relies on the space reserved in
    // startup_parse_command_line, since a reallocation could move the text of short strings.
    o.owned_values.push_back(best);
    return o.owned_values.back().c_str();
}

// Writes at most 63 characters and a terminator, so out must hold 64 bytes; longer text is cut.
void copy_address(char* out, const char* text) { std::snprintf(out, 64, "%.63s", text); }

}  // namespace

int startup_parse_command_line(int argc, char** argv, StartupOptions& o)
{
    // Each stored value uses up at least one argument, so argc slots are enough and the vector
    // never reallocates while pointers into it are in use.
    o.owned_values.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
    // Defaults come first, then the environment, then the options below, so the command line has
    // the last word on netplay.
    psx_netplay_config_defaults(&o.netplay);
    psx_netplay_apply_env(&o.netplay);
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool has_next = i + 1 < argc;
        // Matches only when a value follows. An option given last without its value therefore
        // falls through to the branch that ignores hyphens.
        auto is = [&](const char* name) { return has_next && std::strcmp(a, name) == 0; };
        if (is("--bios")) {
            o.bios_path = read_path_value(argc, argv, i, o);
            o.bios_explicit = o.bios_from_command_line = true;
        } else if (is("--game")) {
            o.game_config_arg = read_path_value(argc, argv, i, o);
        } else if (is("--disc")) {
            o.disc_arg = read_path_value(argc, argv, i, o);
        } else if (is("--debug-port")) {
            // The value is stepped over; otherwise it would reach the positional branch and be
            // taken as the BIOS path.
            ++i;
        } else if (is("--memcard-dir")) {
            o.memcard_dir_arg = read_path_value(argc, argv, i, o);
        } else if (is("--renderer")) {
            const std::string v = argv[++i];
            // A name other than these three leaves renderer_choice as it was.
            if (v == "software") o.renderer_choice = 0;
            if (v == "opengl") o.renderer_choice = 1;
            if (v == "vulkan") o.renderer_choice = 2;
        } else if (is("--window-title")) {
            o.window_title_arg = argv[++i];
        } else if (std::strcmp(a, "--launcher") == 0) {
            o.force_launcher = true;
        } else if (std::strcmp(a, "--no-launcher") == 0) {
            o.no_launcher = true;
        } else if (std::strcmp(a, "--headless") == 0) {
            g_headless = true;
            o.no_launcher = true;
        } else if (std::strcmp(a, "--netplay") == 0) {
            o.netplay.enabled = 1;
        } else if (is("--net-slot")) {
            // Options that describe the session also switch netplay on, so --netplay need not be
            // given as well.
            o.netplay.slot = std::atoi(argv[++i]);
            o.netplay.enabled = 1;
        } else if (is("--net-input-player")) {
            o.netplay.input_player = std::atoi(argv[++i]);
            o.netplay.enabled = 1;
        } else if (is("--net-bind")) {
            copy_address(o.netplay.bind, argv[++i]);
            o.netplay.enabled = 1;
        } else if (is("--net-peer")) {
            copy_address(o.netplay.peer, argv[++i]);
            o.netplay.enabled = 1;
        } else if (is("--net-delay")) {
            o.netplay.input_delay = std::atoi(argv[++i]);
            o.netplay.enabled = 1;
        } else if (is("--net-session-id")) {
            o.netplay.session_id = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
            o.netplay.enabled = 1;
        } else if (a[0] == '-') {
            // Unrecognised options (and options missing their value) are ignored.
        } else if (o.bios_from_command_line) {
            std::fprintf(stderr, "psxvarnok: ignoring unexpected positional argument after BIOS selection: %s\n", a);
        } else {
            // The first bare argument is the BIOS path. It is taken without joining words, unlike
            // --bios, and later bare arguments are reported and dropped.
            o.bios_path = a;
            o.bios_explicit = o.bios_from_command_line = true;
        }
    }
    const char* h = psx_env_get("PSX_HEADLESS");
    // Only the first character is tested: "0" leaves the mode alone, while "1" or "yes" turns it
    // on. The variable cannot undo --headless.
    if (h && h[0] && h[0] != '0') {
        g_headless = true;
        o.no_launcher = true;
    }
    return kContinue;
}

}  // namespace PSXVarnokV4
