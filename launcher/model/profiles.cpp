// The system profiles and the choice of one by the descriptor's system name.
#include "launcher/model/launcher_model.h"

namespace {

// In each of these button tables the second value equals the entry's position, from 0 upward
// without gaps. An entry inserted in the middle therefore means renumbering those behind it. The
// tables are held by pointer and carry no end mark, so the length passed on as button_count must
// be changed together with the table; here that is 24.
const LauncherButton kPsxButtons[24] = {
    {"Up", 0},          {"Down", 1},          {"Left", 2},          {"Right", 3},          {"Triangle", 4},
    {"Circle", 5},      {"Cross", 6},         {"Square", 7},        {"L1", 8},             {"L2", 9},
    {"R1", 10},         {"R2", 11},           {"L3", 12},           {"R3", 13},            {"Start", 14},
    {"Select", 15},     {"L-Stick Up", 16},   {"L-Stick Down", 17}, {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20}, {"R-Stick Down", 21}, {"R-Stick Left", 22}, {"R-Stick Right", 23},
};
const LauncherButton kSnesButtons[12] = {{"Up", 0}, {"Down", 1}, {"Left", 2},   {"Right", 3},
                                         {"B", 4},  {"A", 5},    {"Y", 6},      {"X", 7},
                                         {"L", 8},  {"R", 9},    {"Start", 10}, {"Select", 11}};
const LauncherButton kN64Buttons[18] = {
    {"Up", 0},          {"Down", 1},          {"Left", 2},          {"Right", 3},          {"A", 4},
    {"B", 5},           {"Z", 6},             {"L", 7},             {"R", 8},              {"Start", 9},
    {"C-Up", 10},       {"C-Down", 11},       {"C-Left", 12},       {"C-Right", 13},       {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16},   {"Stick Right", 17},
};
const LauncherButton kGenesisButtons[12] = {{"Up", 0}, {"Down", 1}, {"Left", 2},   {"Right", 3},
                                            {"A", 4},  {"B", 5},    {"C", 6},      {"X", 7},
                                            {"Y", 8},  {"Z", 9},    {"Start", 10}, {"Mode", 11}};
const LauncherButton kGbaButtons[10] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
                                        {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9}};
// Shared by three profiles, kNes, kGbc and kGb, so a changed name or order here reaches all of
// them.
const LauncherButton kEightButtons[8] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                         {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};
const LauncherButton kNdsButtons[12] = {{"Up", 0}, {"Down", 1}, {"Left", 2},   {"Right", 3},
                                        {"A", 4},  {"B", 5},    {"X", 6},      {"Y", 7},
                                        {"L", 8},  {"R", 9},    {"Start", 10}, {"Select", 11}};
const LauncherButton kSmsButtons[12] = {{"Up", 0},  {"Down", 1},  {"Left", 2},    {"Right", 3},
                                        {"1", 4},   {"2", 5},     {"Start", 6},   {"Pause", 7},
                                        {"Up 2", 8}, {"Down 2", 9}, {"Left 2", 10}, {"Right 2", 11}};
const LauncherButton kVbButtons[12] = {
    {"Left Up", 0},  {"Left Down", 1},  {"Left Left", 2},  {"Left Right", 3}, {"A", 4},      {"B", 5},
    {"L", 6},        {"R", 7},          {"Start", 8},      {"Select", 9},     {"Right Up", 10}, {"Right Down", 11},
};
const LauncherPadMode kGenesisPadModes[2] = {{0, "3-Button", 8}, {1, "6-Button", 12}};
const char* const kPsxPatterns[3] = {"*.cue", "*.bin", "*.car"};
const char* const kCartPatterns[1] = {"*.*"};
const char* const kGbaScreens[2] = {"Raw", "LCD"};
const char* const kGbScreens[3] = {"Raw", "LCD", "DMG Green"};
// The first entry is null, so code that shows these labels has to test each one before using it as
// text.
const char* const kNesRenderers[2] = {nullptr, "Hardware"};
// The three panel lists end with a null pointer because no length is stored beside them in
// make_psx. A new panel goes in front of that null; without it a reader would run past the array.
const char* const kPsxDashboard[] = {"game", "controller", "save", nullptr};
const char* const kPsxSettings[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kPsxController[] = {"controller_config", nullptr};

// Builds the common base of the ten profiles other than the PlayStation one: one key slot, one
// card slot and a file filter that takes any name. The caller must pass the true length of b as n,
// since nothing here can check it. The make_ functions below take the result and switch on what
// their system has in addition. Being constexpr, it can also be used directly as the initialiser
// of a constant.
constexpr LauncherSystemProfile cart(const char* id, const char* name, const LauncherButton* b, int32_t n,
                                     int32_t max_players, int32_t save_kind)
{
    // The empty braces set every field to zero or null. A profile thus starts with no pad modes,
    // screen kinds, panels or images, and with is_disc at 0, which is what lets
    // launcher_model_set_rom compute checksums for its files.
    LauncherSystemProfile p{};
    p.id = id;
    p.name = name;
    p.buttons = b;
    p.button_count = n;
    p.max_players = max_players;
    p.key_slots = 1;
    p.save_kind = save_kind;
    p.card_slots = 1;
    p.file_patterns = kCartPatterns;
    p.file_pattern_count = 1;
    p.file_filter_name = "Game images";
    return p;
}

LauncherSystemProfile make_snes()
{
    LauncherSystemProfile p = cart("snes", "SUPER NINTENDO", kSnesButtons, 12, 2, 1);
    p.pad_binds_offered = 1;
    return p;
}
LauncherSystemProfile make_n64()
{
    LauncherSystemProfile p = cart("n64", "NINTENDO 64", kN64Buttons, 18, 4, 1);
    p.pad_binds_offered = 1;
    return p;
}
LauncherSystemProfile make_genesis()
{
    LauncherSystemProfile p = cart("genesis", "SEGA GENESIS", kGenesisButtons, 12, 2, 1);
    p.pad_binds_offered = 1;
    // The pointer and the count below belong together: the table has two entries, and the count
    // has to follow any change to it.
    p.pad_modes = kGenesisPadModes;
    p.pad_mode_count = 2;
    p.ws_cells_offered = 1;
    return p;
}
LauncherSystemProfile make_gba()
{
    LauncherSystemProfile p = cart("gba", "GAME BOY ADVANCE", kGbaButtons, 10, 1, 1);
    p.screen_kinds = kGbaScreens;
    p.screen_kind_count = 2;
    return p;
}
LauncherSystemProfile make_nes()
{
    LauncherSystemProfile p = cart("nes", "NINTENDO ENTERTAINMENT SYSTEM", kEightButtons, 8, 2, 1);
    p.renderer_labels = kNesRenderers;
    return p;
}
// One builder for two profiles that differ in nothing but id and name. Both texts are kept as
// pointers, so they must outlive the profile, as the string literals passed below do.
LauncherSystemProfile make_gb(const char* id, const char* name)
{
    LauncherSystemProfile p = cart(id, name, kEightButtons, 8, 1, 1);
    p.screen_kinds = kGbScreens;
    p.screen_kind_count = 3;
    return p;
}

// The lookups at the end hand out the addresses of these objects, so there is one shared, constant
// instance of each profile and callers have nothing to free. Those set through a make_ function
// may be filled in during start-up, so an initialiser in another source file should not count on
// their contents.
const LauncherSystemProfile kSnes = make_snes();
const LauncherSystemProfile kN64 = make_n64();
const LauncherSystemProfile kGenesis = make_genesis();
const LauncherSystemProfile kGba = make_gba();
const LauncherSystemProfile kNes = make_nes();
const LauncherSystemProfile kGbc = make_gb("gbc", "GAME BOY COLOR");
const LauncherSystemProfile kGb = make_gb("gb", "GAME BOY");
const LauncherSystemProfile kNds = cart("nds", "NINTENDO DS", kNdsButtons, 12, 1, 0);
const LauncherSystemProfile kSms = cart("smsgg", "MASTER SYSTEM", kSmsButtons, 12, 2, 0);
const LauncherSystemProfile kVb = cart("vb", "VIRTUAL BOY", kVbButtons, 12, 2, 0);

// Starts from an empty profile instead of cart, because nearly everything differs: two key slots,
// two card slots, its own panels and images, and is_disc set. That last flag makes
// launcher_model_set_rom run the disc check and leave out the checksums.
LauncherSystemProfile make_psx()
{
    LauncherSystemProfile p{};
    p.id = "psx";
    p.name = "PLAYSTATION";
    p.buttons = kPsxButtons;
    p.button_count = 24;
    p.pad_image = "pad.tga";
    p.pad_image_analog = "pad_analog.tga";
    p.pad_image_digital = "pad_digital.tga";
    p.max_players = 8;
    p.key_slots = 2;
    p.save_kind = 2;
    p.card_slots = 2;
    p.is_disc = 1;
    p.hotkey_mask = 0xC391;
    p.panels_dashboard = kPsxDashboard;
    p.panels_settings = kPsxSettings;
    p.panels_controller = kPsxController;
    p.file_patterns = kPsxPatterns;
    p.file_pattern_count = 3;
    p.file_filter_name = "PlayStation disc images (*.cue, *.bin, *.car)";
    p.brand_image = "brand_psx.tga";
    return p;
}

}  // namespace

extern "C" {

// Stands outside the unnamed namespace that keeps the other ten profiles local to this source
// file.
const LauncherSystemProfile kLauncherProfilePsx = make_psx();

// Gives null for a null or unknown id, so the caller must test the result, unlike that of
// launcher_profile_for, which falls back to a profile.
const LauncherSystemProfile* launcher_profile_by_id(const char* id)
{
    // A new profile has to be entered here to be found by id, and in kNames below to be found by a
    // descriptor's system name; neither list is derived from the other.
    static const LauncherSystemProfile* const kAll[] = {&kLauncherProfilePsx, &kSnes, &kN64, &kGenesis,
                                                        &kGba,                &kNes,  &kGbc, &kGb,
                                                        &kNds,                &kSms,  &kVb};
    if (!id) return nullptr;
    for (const LauncherSystemProfile* p : kAll)
        if (lps_streq_ci(p->id, id)) return p;
    return nullptr;
}

// Decides in steps: a known system name wins, then the offered features, then the SNES profile. A
// null descriptor goes straight to the SNES one. The result is therefore never null.
const LauncherSystemProfile* launcher_profile_for(const VarnokLauncherCDescriptor* d)
{
    if (!d) return &kSnes;
    // Holds each profile's own name and two shorter spellings, "GENESIS" and "NINTENDO". The short
    // ids such as "gba" are not in it; those belong to launcher_profile_by_id.
    static const struct {
        const char* name;
        const LauncherSystemProfile* profile;
    } kNames[] = {
        {"GENESIS", &kGenesis},
        {"SEGA GENESIS", &kGenesis},
        {"GAME BOY ADVANCE", &kGba},
        {"NINTENDO 64", &kN64},
        {"PLAYSTATION", &kLauncherProfilePsx},
        {"SUPER NINTENDO", &kSnes},
        {"NINTENDO ENTERTAINMENT SYSTEM", &kNes},
        {"NINTENDO", &kNes},
        {"GAME BOY COLOR", &kGbc},
        {"GAME BOY", &kGb},
        {"NINTENDO DS", &kNds},
        {"MASTER SYSTEM", &kSms},
        {"VIRTUAL BOY", &kVb},
    };
    // A name that is given but not in the table does not end the search; it goes on to the feature
    // test. With the name "ARCADE", a descriptor that offers a BIOS gets the PlayStation profile,
    // and one that offers none of the five features gets the SNES profile.
    if (d->system_name && d->system_name[0])
        for (const auto& n : kNames)
            if (lps_streq_ci(n.name, d->system_name)) return n.profile;
    // One offered feature out of the five is enough.
    if (d->pad_modes_offered || d->window_size_offered || d->renderer_offered || d->bios_offered ||
        d->supersampling_offered)
        return &kLauncherProfilePsx;
    return &kSnes;
}

}  // extern "C"
