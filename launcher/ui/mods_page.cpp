// The Mods view: the ROM patch box of cartridge profiles, package load errors, the features page
// (grouped list, detail with options, required files and diagnostics) and the installed-packages
// page (versions, removal, package options). Every list is read again from the mod provider each
// frame; every change is a provider call whose failure text lands in the page's status line.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/ui.h"

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }
ImVec4 colv(const LauncherTheme& th, int i) { return ImVec4(th.colors[i][0], th.colors[i][1], th.colors[i][2], th.colors[i][3]); }

const char* kFailed = "The mod operation failed.";

// Working state of one integer option field. value is the number the widget edits across frames,
// and source is the provider text it was last parsed from or committed as. When source and the
// provider's current text differ, value is stale and gets parsed again.
struct ModIntegerEditState {
    int64_t value = 0;
    std::string source;
};

// The text option being edited and the integer fields' working values (by ImGui id).
char s_edit[128];
// Id of the text field that owns s_edit, or 0 when no field is being edited. While a field owns
// the buffer, its text is not reloaded from the provider's value.
ImGuiID s_owner = 0;
// Working values keyed by widget id, because an integer being typed has to survive from frame to
// frame while the option structs are rebuilt each time. References into an unordered_map stay
// valid when other entries are added.
std::unordered_map<ImGuiID, ModIntegerEditState>& integer_edits()
{
    static std::unordered_map<ImGuiID, ModIntegerEditState> edits;
    return edits;
}

// Null text is stored as an empty string, which also hides the status line, since both pages draw
// it only when its first character is set.
void set_status(LauncherModel* m, const char* text) { lm_copy_text(m->mods_status, sizeof m->mods_status, text ? text : ""); }

// The provider's error text, or the generic failure text.
const char* provider_error_text(const VarnokLauncherCModProvider* p)
{
    // The result may point into storage the provider owns, so copy it before making another
    // provider call that could replace the text. A null provider, a missing callback and an empty
    // message all fall back to kFailed.
    const char* e = p && p->error ? p->error(p->user) : nullptr;
    return e && e[0] ? e : kFailed;
}

std::string lower(const std::string& s)
{
    std::string out = s;
    // Only ASCII letters are folded. Bytes of multi-byte UTF-8 characters fall outside 'A' to 'Z'
    // and pass through unchanged, so accented letters match only in the same case.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return out;
}

// Gate for the features page: the page and its detail pane call these five callbacks without
// testing them again. The resource and diagnostic callbacks are optional and are tested where they
// are used.
bool has_feature_interface(const VarnokLauncherCModProvider* p)
{
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable && p->feature_set_option;
}

const char* extension_of(const VarnokLauncherCModProvider* p)
{
    return p && p->archive_extension && p->archive_extension[0] ? p->archive_extension : ".zezaze";
}

const char* filter_name_of(const VarnokLauncherCModProvider* p)
{
    return p && p->archive_description && p->archive_description[0] ? p->archive_description : "PSXVarnok mod package (.zezaze)";
}

void wrapped(const LauncherTheme& th, int colour, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, colv(th, colour));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void coloured(const LauncherTheme& th, int colour, const char* text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, colv(th, colour));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void install_package(LauncherModel* m, const char* title)
{
    const VarnokLauncherCModProvider* p = m->mod_provider;
    // The extension includes its dot, so the default gives the pattern "*.zezaze".
    const std::string pattern = std::string("*") + extension_of(p);
    const char* patterns[] = {pattern.c_str()};
    // The callback captures the provider pointer itself, so the provider has to live until the
    // picker has delivered its path. A provider without an install callback takes the same error
    // path as a failed install.
    request_file_picker(m, title, patterns, 1, filter_name_of(p), [p](LauncherModel* model, const char* path) {
        if (p->install && p->install(p->user, path))
            set_status(model, tr("Package installed. Changes apply when you press PLAY."));
        else
            mod_note_error(model);
    });
}

void draw_project_link(const char* label, const char* url)
{
    // The URL serves as the id scope, so two links with the same label, such as the default
    // "Project page", still count as separate widgets.
    ImGui::PushID(url);
    if (launcher_text_link(label && label[0] ? label : tr("Project page"))) launcher_open_url(url);
    ImGui::PopID();
}

// Only channels 1 and 2 have a word and a text. Other values give an empty string, so callers test
// the channel first to avoid drawing an empty badge.
const char* channel_word(int channel) { return channel == 1 ? tr("EXPERIMENTAL") : channel == 2 ? tr("DEVELOPER") : ""; }
const char* channel_text(int channel)
{
    return channel == 1 ? tr("Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.")
           : channel == 2 ? tr("A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are seeing it because this is a local build.")
                          : "";
}

// ---- features page ----

bool feature_matches(const std::string& needle, const VarnokLauncherCModFeature& f)
{
    if (needle.empty()) return true;
    // The fields are joined with spaces into one string and searched as a whole, so a needle can
    // also match across the gap between two neighbouring fields.
    std::string hay = std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " + f.description + " " +
                      f.package_name + " " + f.package_id + " " + f.diagnostic;
    // Adding the badge word makes the channel searchable: in an English UI, typing "experimental"
    // finds the channel 1 features. The word is the translated one, so the search follows the UI
    // language.
    if (f.channel == 1 || f.channel == 2) hay += std::string(" ") + channel_word(f.channel);
    return lower(hay).find(lower(needle)) != std::string::npos;
}

}  // namespace

// Draws one option of a feature and sends a changed value to the provider. The widgets write into
// a local copy and raise commit; nothing is stored here, so a value the provider refuses is
// replaced by its own value when the option is next read.
void draw_mod_feature_option(LauncherModel* m, const VarnokLauncherCModFeature& f, const VarnokLauncherCModOption& o)
{
    const VarnokLauncherCModProvider* p = m->mod_provider;
    // The option id scopes the fixed widget names below ("##choice", "##text", "##integer").
    // Without it, options in the same window would share ids, and the integer fields would also
    // share one entry in integer_edits.
    ImGui::PushID(o.id);
    char value[128];
    lm_copy_text(value, sizeof value, o.value);
    bool commit = false;
    if (o.disabled) ImGui::BeginDisabled();
    switch (o.type) {
    case 3: commit = draw_mod_text_option(o, value, sizeof value); break;
    case 1: {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(o.label);
        ImGui::SameLine(260);
        ImGui::SetNextItemWidth(230);
        std::vector<VarnokLauncherCModChoice> choices;
        // A provider without feature_choice_get gives an empty list, and choices it fails to
        // return are left out.
        for (int i = 0; i < o.choice_count && p->feature_choice_get; ++i) {
            VarnokLauncherCModChoice c;
            std::memset(&c, 0, sizeof c);
            if (p->feature_choice_get(p->user, f.package_id, f.id, o.id, i, &c)) choices.push_back(c);
        }
        // The stored value is shown as it is when no choice matches it, so a setting that is no
        // longer on offer stays visible. A choice without a label shows its value.
        const char* preview = o.value;
        for (const VarnokLauncherCModChoice& c : choices)
            if (std::strcmp(c.value, o.value) == 0) preview = c.label[0] ? c.label : c.value;
        if (ImGui::BeginCombo("##choice", preview)) {
            for (size_t i = 0; i < choices.size(); ++i) {
                const VarnokLauncherCModChoice& c = choices[i];
                const bool selected = std::strcmp(c.value, o.value) == 0;
                ImGui::PushID((int)i);
                if (ImGui::Selectable(c.label[0] ? c.label : c.value, selected)) {
                    lm_copy_text(value, sizeof value, c.value);
                    commit = true;
                }
                if (selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        break;
    }
    case 2: commit = draw_mod_integer_option(o, value, sizeof value); break;
    // Types other than 1, 2 and 3 are treated as a boolean. Only the exact text "true" counts as
    // on; "1" or "True" shows as off.
    default: {
        bool on = std::strcmp(o.value, "true") == 0;
        if (ImGui::Checkbox(o.label, &on)) {
            lm_copy_text(value, sizeof value, on ? "true" : "false");
            commit = true;
        }
        break;
    }
    }
    // IsItemHovered refers to the last item drawn, so this has to come straight after the widget,
    // before another item is submitted.
    if (o.description[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", o.description);
    if (o.disabled) ImGui::EndDisabled();
    // A disabled option is not sent even if a widget reported a commit.
    if (commit && !o.disabled) {
        if (!p->feature_set_option(p->user, f.package_id, f.id, o.id, value)) set_status(m, provider_error_text(p));
    }
    ImGui::PopID();
}

namespace {

// Lists the files or folders a feature needs from the user, with status, current path and a button
// to choose one. Providers that lack one of the three resource callbacks get no section at all.
void draw_feature_resources(LauncherModel* m, const LauncherTheme& th, const VarnokLauncherCModFeature& f)
{
    const VarnokLauncherCModProvider* p = m->mod_provider;
    if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
    const int n = p->feature_resource_count(p->user, f.package_id, f.id);
    if (n <= 0) return;
    ImGui::Separator();
    coloured(th, 7, tr("Required owner files"));
    for (int i = 0; i < n; ++i) {
        VarnokLauncherCModResource r;
        std::memset(&r, 0, sizeof r);
        // Skipping happens before PushID, so the id stack stays balanced. The other provider loops
        // in the file keep the same order.
        if (!p->feature_resource_get(p->user, f.package_id, f.id, i, &r)) continue;
        ImGui::PushID(r.id);
        ImGui::TextUnformatted(r.label);
        if (r.description[0]) wrapped(th, 12, r.description);
        coloured(th, r.present ? 10 : 14, r.status[0] ? r.status : tr("Not selected"));
        if (r.path[0]) {
            // base ends up just after the last separator of either kind: "C:\games/disc.bin" is
            // shown as "disc.bin", and a path with no separator is shown whole. The tooltip
            // carries the full path.
            const char* base = r.path;
            for (const char* c = r.path; *c; ++c)
                if (*c == '/' || *c == '\\') base = c + 1;
            coloured(th, 12, base);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
        }
        const bool folder = std::strcmp(r.format, "directory") == 0 || std::strcmp(r.format, "folder") == 0;
        const char* button = folder ? (r.path[0] ? "Change folder" : "Select folder") : (r.path[0] ? "Change file" : "Select file");
        if (ImGui::Button(tr(button))) {
            // The chosen path goes to the provider, which checks it; the status line says how that went.
            const std::string package = f.package_id, feature = f.id, resource = r.id, label = r.label;
            const auto deliver = [p, package, feature, resource, label](LauncherModel* model, const char* path) {
                if (p->feature_resource_set_path(p->user, package.c_str(), feature.c_str(), resource.c_str(), path)) {
                    char msg[256];
                    std::snprintf(msg, sizeof msg, tr("%s verified. Changes apply on PLAY."), label.c_str());
                    set_status(model, msg);
                } else {
                    mod_note_error(model);
                }
            };
            if (folder) {
                char path[sizeof r.path] = {0};
                // A folder is delivered right here when the picker returns true; a cancelled pick
                // changes nothing. The file branch hands the same callback to the picker instead.
                if (launcher_ui_pick_folder(m, r.label, path, sizeof path)) deliver(m, path);
            } else {
                std::vector<std::string> pats;
                std::string cur;
                // Splits a comma-separated list. The terminating NUL is handled as a separator
                // before the loop ends, so the last pattern is kept: "*.bin,*.cue" gives two
                // entries. Empty pieces are dropped, so "*.bin,," gives one.
                for (const char* c = r.file_patterns;; ++c) {
                    if (*c == ',' || *c == '\0') {
                        if (!cur.empty()) pats.push_back(cur);
                        cur.clear();
                        if (!*c) break;
                    } else {
                        cur += *c;
                    }
                }
                // The pointers are collected only after pats is complete. Growing that vector
                // moves its strings, which would leave earlier c_str() pointers dangling.
                std::vector<const char*> ptrs;
                for (const std::string& s : pats) ptrs.push_back(s.c_str());
                request_file_picker(m, r.label, ptrs.empty() ? nullptr : ptrs.data(), (int)ptrs.size(),
                                    r.file_description[0] ? r.file_description : nullptr, deliver, false, sizeof r.path);
            }
        }
        ImGui::PopID();
    }
}

// Fills the right-hand pane for the selected feature. It reads the feature again by provider index
// instead of using the filtered list, so the detail stays in view when a search hides the feature
// on the left.
void draw_feature_detail(LauncherModel* m, const LauncherTheme& th, int count)
{
    const VarnokLauncherCModProvider* p = m->mod_provider;
    VarnokLauncherCModFeature f;
    std::memset(&f, 0, sizeof f);
    if (count <= 0 || !p->feature_get(p->user, m->mods_selected_feature, &f)) {
        coloured(th, 12, tr("Install or select a feature to configure it."));
        return;
    }
    coloured(th, 10, f.name);
    if (f.channel == 1 || f.channel == 2) {
        ImGui::SameLine();
        coloured(th, f.channel == 1 ? 14 : 10, channel_word(f.channel));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        coloured(th, 12, f.group);
    }
    {
        char line[320];
        // The package id stands in for a missing name, and the space before the version is printed
        // only when there is one: "From Pack 1.2" or just "From Pack".
        std::snprintf(line, sizeof line, "%s %s%s%s", tr("From"), f.package_name[0] ? f.package_name : f.package_id,
                      f.package_version[0] ? " " : "", f.package_version);
        coloured(th, 12, line);
    }
    if (f.author[0]) draw_linkified_mod_author(th, f.author, f.author_links, f.author_link_count);
    if (f.source_url[0]) {
        coloured(th, 12, tr("Source: "));
        ImGui::SameLine(0, 0);
        draw_project_link(f.source_name, f.source_url);
    }
    if (f.channel == 1 || f.channel == 2) wrapped(th, f.channel == 1 ? 14 : 10, channel_text(f.channel));
    if (f.description[0]) wrapped(th, 11, f.description);
    if (f.reserved) {
        ImGui::Separator();
        coloured(th, 7, tr("3D camera controls"));
        wrapped(th, 11, f.enabled ? tr("This mod adds live camera input. Review the current right-stick and keyboard bindings before playing.")
                                  : tr("Enable this feature to expose its camera bindings on the Controller page."));
        // The button exists only while the feature is enabled, because the && skips drawing it
        // otherwise.
        if (f.enabled && ImGui::Button(tr("Review Camera Bindings"))) launcher_model_open_config(m, 0);
    }
    draw_feature_resources(m, th, f);
    draw_mod_feature_diagnostics(p, th, f);
    if (f.option_count > 0) {
        ImGui::Separator();
        std::string group;
        for (int i = 0;; ++i) {
            VarnokLauncherCModOption o;
            std::memset(&o, 0, sizeof o);
            // option_count only decides whether the section appears. The loop itself runs until
            // the provider refuses an index, so feature_option_get must return false past the last
            // option.
            if (!p->feature_option_get(p->user, f.package_id, f.id, i, &o)) break;
            // A heading is drawn when the group differs from that of the option before it. The
            // provider therefore has to list the options of a group next to each other, or the
            // heading repeats.
            if (group != o.group) {
                group = o.group;
                ImGui::Spacing();
                coloured(th, 7, group.empty() ? tr("Configuration") : group.c_str());
                ImGui::Separator();
            }
            draw_mod_feature_option(m, f, o);
        }
    }
}

void features_page(LauncherModel* m, const LauncherTheme& th)
{
    const VarnokLauncherCModProvider* p = m->mod_provider;
    char install[64];
    std::snprintf(install, sizeof install, "%s %s", tr("Install"), extension_of(p));
    // The install and enable buttons come before the list is read, so what they change through the
    // provider already shows in the list drawn this frame.
    if (ImGui::Button(install)) install_package(m, tr("Install Mod Package"));
    ImGui::SameLine();
    if (ImGui::Button(tr("Enable all"))) set_all_mod_features(m, true);
    launcher_item_tooltip("%s", tr("Enable every installed mod feature"));
    ImGui::SameLine();
    if (ImGui::Button(tr("Disable all"))) set_all_mod_features(m, false);
    launcher_item_tooltip("%s", tr("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    // The search text lives in the model and is shared with the packages page, so switching pages
    // keeps the filter.
    ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."), m->mods_search, sizeof m->mods_search);
    if (m->mods_status[0]) wrapped(th, 14, m->mods_status);

    const int count = std::max(0, p->feature_count(p->user));
    // The feature count can shrink between frames, for example after a removal, so the stored
    // index is pulled back into range: 5 with three features left becomes 2. With no features it
    // rests at 0.
    m->mods_selected_feature = count > 0 ? std::clamp(m->mods_selected_feature, 0, count - 1) : 0;
    std::vector<ModFeatureListItem> items;
    for (int i = 0; i < count; ++i) {
        ModFeatureListItem it;
        // The provider index is kept with each item because filtering and sorting change
        // positions. The selection is stored as this index, so typing in the search box does not
        // move it to another feature.
        it.provider_index = i;
        std::memset(&it.feature, 0, sizeof it.feature);
        if (!p->feature_get(p->user, i, &it.feature)) continue;
        // A hidden feature is listed only while it is enabled, which leaves the user a way to
        // switch it off.
        if (it.feature.hidden && !it.feature.enabled) continue;
        if (!feature_matches(m->mods_search, it.feature)) continue;
        items.push_back(it);
    }
    // Sorting puts the members of a group side by side, which the header test in the loop below
    // relies on.
    std::stable_sort(items.begin(), items.end(), mod_feature_less);

    const float h = ImGui::GetContentRegionAvail().y;
    ImGui::BeginChild("##mod_feature_list", ImVec2(330, h), true);
    const bool searching = m->mods_search[0] != '\0';
    // Holds the state of the current group's header and is carried over to the items after it, so
    // one collapsed header hides its whole group.
    bool open = true;
    for (size_t i = 0; i < items.size(); ++i) {
        VarnokLauncherCModFeature& f = items[i].feature;
        // A new header starts at the first item and wherever the group differs from the previous
        // item's. The unsorted provider order would produce the same header several times.
        if (i == 0 || std::strcmp(items[i - 1].feature.group, f.group) != 0) {
            ImGui::PushID(f.group[0] ? f.group : "##general");
            // Groups are forced open during a search, since a match inside a collapsed group would
            // otherwise stay out of sight.
            if (searching) ImGui::SetNextItemOpen(true);
            open = ImGui::CollapsingHeader(f.group[0] ? f.group : tr("General"), ImGuiTreeNodeFlags_DefaultOpen);
            ImGui::PopID();
        }
        if (!open) continue;
        // Both ids are pushed because two packages may contain features with the same id; the
        // checkbox and the row need the pair to be unique.
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        bool on = f.enabled != 0;
        if (ImGui::Checkbox("##enabled", &on)) {
            // on is only a local copy. If the provider refuses, the next frame reads the old state
            // back and the box returns to it.
            if (!p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) set_status(m, provider_error_text(p));
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s %s", on ? tr("Disable") : tr("Enable"), f.name);
        if (f.has_diagnostic) {
            ImGui::SameLine();
            coloured(th, 14, "!");
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
        }
        if (f.channel == 1 || f.channel == 2) {
            ImGui::SameLine();
            coloured(th, f.channel == 1 ? 14 : 10, f.channel == 1 ? tr("EXP") : tr("DEV"));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s\n%s", channel_word(f.channel), channel_text(f.channel));
        }
        ImGui::SameLine();
        char label[320];
        std::snprintf(label, sizeof label, "%s\n%s%s%s", f.name, f.package_name[0] ? f.package_name : f.package_id,
                      f.package_version[0] ? "  " : "", f.package_version);
        if (ImGui::Selectable(label, items[i].provider_index == m->mods_selected_feature, 0, ImVec2(0, 44)))
            m->mods_selected_feature = items[i].provider_index;
        ImGui::PopID();
        ImGui::PopID();
    }
    if (items.empty()) coloured(th, 12, count > 0 ? tr("No matching features.") : tr("No mod features installed."));
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0, h), true);
    draw_feature_detail(m, th, count);
    ImGui::EndChild();
}

// ---- installed packages page ----

void package_options(LauncherModel* m, const LauncherTheme& th, const VarnokLauncherCModPackage& pkg)
{
    const VarnokLauncherCModProvider* p = m->mod_provider;
    // set_option is tested only at commit time, so a provider that can list options but not change
    // them still shows them, and an edit ends in the error text.
    if (!p->option_get) return;
    std::string group;
    bool first = true;
    for (int i = 0;; ++i) {
        VarnokLauncherCModOption o;
        std::memset(&o, 0, sizeof o);
        if (!p->option_get(p->user, pkg.id, i, &o)) break;
        if (m->mods_search[0]) {
            // The probe borrows the package matcher for one option: its name and description are
            // replaced by the option's label, description and group, while id and author stay the
            // package's own. A search that matches the package id or author therefore keeps all
            // its options visible.
            VarnokLauncherCModPackage probe = pkg;
            lm_copy_text(probe.name, sizeof probe.name, o.label);
            const std::string desc = std::string(o.description) + " " + o.group;
            lm_copy_text(probe.description, sizeof probe.description, desc.c_str());
            if (!mod_text_matches(m->mods_search, probe)) continue;
        }
        // first forces a heading for the first option shown, even when its group is empty and so
        // equal to the initial value of group.
        if (first || group != o.group) {
            group = o.group;
            first = false;
            ImGui::Spacing();
            coloured(th, 7, group.empty() ? "General" : group.c_str());
            ImGui::Separator();
        }
        ImGui::PushID(o.id);
        char value[128];
        lm_copy_text(value, sizeof value, o.value);
        bool commit = false;
        if (o.type == 3) {
            commit = draw_mod_text_option(o, value, sizeof value);
        } else if (o.type == 1) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(o.label);
            ImGui::SameLine(260);
            ImGui::SetNextItemWidth(230);
            std::vector<VarnokLauncherCModChoice> choices;
            for (int c = 0; c < o.choice_count && p->choice_get; ++c) {
                VarnokLauncherCModChoice ch;
                std::memset(&ch, 0, sizeof ch);
                if (p->choice_get(p->user, pkg.id, o.id, c, &ch)) choices.push_back(ch);
            }
            const char* preview = o.value;
            for (const VarnokLauncherCModChoice& ch : choices)
                if (std::strcmp(ch.value, o.value) == 0) preview = ch.label[0] ? ch.label : ch.value;
            if (ImGui::BeginCombo("##choice", preview)) {
                for (size_t c = 0; c < choices.size(); ++c) {
                    const bool selected = std::strcmp(choices[c].value, o.value) == 0;
                    ImGui::PushID((int)c);
                    if (ImGui::Selectable(choices[c].label[0] ? choices[c].label : choices[c].value, selected)) {
                        lm_copy_text(value, sizeof value, choices[c].value);
                        commit = true;
                    }
                    if (selected) ImGui::SetItemDefaultFocus();
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        } else if (o.type == 0) {
            bool on = std::strcmp(o.value, "true") == 0;
            if (ImGui::Checkbox(o.label, &on)) {
                lm_copy_text(value, sizeof value, on ? "true" : "false");
                commit = true;
            }
        } else {
            // Type 2 and unknown types both end up in the integer editor here, whereas the feature
            // version draws unknown types as a checkbox.
            commit = draw_mod_integer_option(o, value, sizeof value);
        }
        if (o.description[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", o.description);
        if (commit && !(p->set_option && p->set_option(p->user, pkg.id, o.id, value))) set_status(m, provider_error_text(p));
        ImGui::PopID();
    }
}

// Master and detail view of the installed packages. With a feature interface it covers versions,
// links and removal; without one it also takes over the enabled checkbox and the package options,
// which have no other page then.
void packages_page(LauncherModel* m, const LauncherTheme& th)
{
    const VarnokLauncherCModProvider* p = m->mod_provider;
    if (!p->package_count || !p->package_get) return;
    const bool features = has_feature_interface(p);
    char install[64];
    std::snprintf(install, sizeof install, "%s %s", tr("Install"), extension_of(p));
    if (ImGui::Button(install)) install_package(m, tr("Install Mod Package"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", "Search mods and options...", m->mods_search, sizeof m->mods_search);
    if (m->mods_status[0]) {
        ImGui::SameLine();
        coloured(th, 14, m->mods_status);
    }
    const float h = ImGui::GetContentRegionAvail().y;
    ImGui::BeginChild("##mod_list", ImVec2(300, h), true);
    const int count = p->package_count(p->user);
    int shown = 0;
    for (int i = 0; i < count; ++i) {
        VarnokLauncherCModPackage pkg;
        std::memset(&pkg, 0, sizeof pkg);
        // Filtered packages keep their provider index i, which serves both as the selection and as
        // the widget id. The selection therefore stays on the same package while the user types.
        if (!p->package_get(p->user, i, &pkg) || !mod_text_matches(m->mods_search, pkg)) continue;
        ++shown;
        ImGui::PushID(i);
        char label[196];
        if (features)
            std::snprintf(label, sizeof label, "%s\n%s", pkg.name, pkg.version);
        else
            std::snprintf(label, sizeof label, "%s\n%s  %s", pkg.name, pkg.version, pkg.has_enabled_feature ? "[enabled]" : "[disabled]");
        if (ImGui::Selectable(label, i == m->mods_selected_package, 0, ImVec2(0, 52))) m->mods_selected_package = i;
        if (pkg.has_notice) coloured(th, 14, pkg.notice);
        ImGui::PopID();
    }
    if (shown == 0) coloured(th, 12, "No matching packages.");
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##mod_detail", ImVec2(0, h), true);
    VarnokLauncherCModPackage pkg;
    std::memset(&pkg, 0, sizeof pkg);
    // The index is not clamped on this page. A stale or empty selection shows up as a failed
    // package_get and leads to the hint text.
    if (!p->package_get(p->user, m->mods_selected_package, &pkg)) {
        coloured(th, 12, "Install or select a package to configure it.");
        // The child window must be closed on this early exit too, as ImGui requires an EndChild
        // for each BeginChild.
        ImGui::EndChild();
        return;
    }
    coloured(th, 10, pkg.name);
    ImGui::SameLine();
    coloured(th, 12, pkg.version);
    if (pkg.author[0]) draw_linkified_mod_author(th, pkg.author, pkg.author_links, pkg.author_link_count);
    if (pkg.description[0]) wrapped(th, 11, pkg.description);
    if (pkg.source_url[0]) {
        coloured(th, 12, "Source: ");
        ImGui::SameLine(0, 0);
        draw_project_link(pkg.source_name, pkg.source_url);
    }
    if (pkg.license[0]) {
        char lic[96];
        std::snprintf(lic, sizeof lic, "License: %s", pkg.license);
        coloured(th, 12, lic);
    }
    if (!features) {
        bool on = pkg.has_enabled_feature != 0;
        // The provider is called only when the box was clicked, because && stops at the first
        // false operand. A missing enable callback counts as a failure and puts the error text in
        // the status line.
        if (ImGui::Checkbox(tr("Enabled"), &on) && !(p->enable && p->enable(p->user, pkg.id, on ? 1 : 0))) mod_note_error(m);
    }
    // The version combo is offered only when there is a real choice, that is, with at least two
    // installed versions and all three callbacks present.
    if (p->version_count && p->version_get && p->select && p->version_count(p->user, pkg.id) > 1) {
        const int nv = p->version_count(p->user, pkg.id);
        ImGui::SetNextItemWidth(170);
        if (ImGui::BeginCombo("##mod_version", pkg.version)) {
            for (int v = 0; v < nv; ++v) {
                VarnokLauncherCModVersion ver;
                std::memset(&ver, 0, sizeof ver);
                if (!p->version_get(p->user, pkg.id, v, &ver)) continue;
                ImGui::PushID(v);
                if (ImGui::Selectable(ver.version, ver.selected != 0) && !p->select(p->user, pkg.id, ver.version)) mod_note_error(m);
                if (ver.selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select an installed version (rollback)");
    }
    if (pkg.removable) {
        // OpenPopup and BeginPopupModal must use the same name at the same id level, or the dialog
        // would not open. BeginPopupModal is called each frame and returns true only while the
        // dialog is open.
        if (ImGui::Button("Remove")) ImGui::OpenPopup("Remove mod package?");
        if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            char q[320];
            std::snprintf(q, sizeof q, "Remove %s %s from this installation?", pkg.name, pkg.version);
            ImGui::PushTextWrapPos(480);
            ImGui::TextUnformatted(q);
            ImGui::PopTextWrapPos();
            if (ImGui::Button(tr("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
            ImGui::SameLine();
            if (ImGui::Button("Remove", ImVec2(110, 0))) {
                // The version is passed along with the id, so the request names exactly what the
                // question above shows.
                if (p->remove && p->remove(p->user, pkg.id, pkg.version)) {
                    // Removal shortens the list, so the selection moves up one row: 3 becomes 2,
                    // and 0 stays at 0. pkg is a local copy and remains usable for the rest of
                    // this frame.
                    if (m->mods_selected_package > 0) --m->mods_selected_package;
                } else {
                    mod_note_error(m);
                }
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }
    ImGui::Separator();
    if (!features) package_options(m, th, pkg);
    ImGui::EndChild();
}

void rom_patch_box(LauncherModel* m, const LauncherTheme& th)
{
    ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
    eyebrow("ROM PATCH");
    bool on = m->settings.rom_patch_enabled != 0;
    // on only feeds the widget. The model flips its own setting, and the next frame reads the
    // result back from it.
    if (ImGui::Checkbox(tr("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
    // Leaves room for the two buttons and their gap: 95 for Browse, 70 for Clear and 8 between
    // them, so a free width of 600 gives an offset of 427. In a narrow window the offset becomes
    // 0, which makes SameLine place the button directly after the checkbox.
    ImGui::SameLine(std::max(0.0f, ImGui::GetContentRegionAvail().x - 95 - 70 - 8));
    if (ImGui::Button(tr("Browse..."), ImVec2(95, 28))) {
        const char* patterns[] = {"*.ips", "*.ips32", "*.bps"};
        request_file_picker(m, "Select ROM patch", patterns, 3, "ROM patches",
                            [](LauncherModel* model, const char* path) { launcher_model_set_rom_patch(model, path); }, false,
                            sizeof m->settings.rom_patch_path);
    }
    ImGui::SameLine(0, 8);
    // Read once, because Clear can empty the path between BeginDisabled and EndDisabled. Testing
    // the path again at the second place could then call EndDisabled without its partner.
    const bool has = m->settings.rom_patch_path[0] != '\0';
    if (!has) ImGui::BeginDisabled();
    if (ImGui::Button(tr("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
    if (!has) ImGui::EndDisabled();
    // The path is shortened from the left to fit the row, which keeps the file name readable;
    // hovering shows it in full.
    const std::string shown = has ? elide_left(m->settings.rom_patch_path, ImGui::GetContentRegionAvail().x) : tr("No patch selected");
    coloured(th, 12, shown.c_str());
    if (has && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->settings.rom_patch_path);
    if (m->rom_patch_status[0]) coloured(th, 7, m->rom_patch_status);
    ImGui::EndChild();
}

}  // namespace

// Copies the provider's last error into the status line. Call it right after the failed provider
// call, before another one can replace the error text. A null provider is fine and gives the
// generic message.
void mod_note_error(LauncherModel* m)
{
    if (!m) return;
    set_status(m, provider_error_text(m->mod_provider));
}

// Case-insensitive substring search over name, id, author and description. An empty search matches
// everything, so callers need no separate case for an unfiltered list.
bool mod_text_matches(const char* search, const VarnokLauncherCModPackage& pkg)
{
    if (!search || !search[0]) return true;
    const std::string hay = std::string(pkg.name) + " " + pkg.id + " " + pkg.author + " " + pkg.description;
    return lower(hay).find(lower(search)) != std::string::npos;
}

// Orders by group, name, package id and feature id. Group has to come first because the features
// page starts a header wherever the group changes. strcmp compares bytes, so the empty group sorts
// to the top and capitals come before lower-case letters.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b)
{
    int c = std::strcmp(a.feature.group, b.feature.group);
    if (c == 0) c = std::strcmp(a.feature.name, b.feature.name);
    if (c == 0) c = std::strcmp(a.feature.package_id, b.feature.package_id);
    if (c == 0) c = std::strcmp(a.feature.id, b.feature.id);
    return c < 0;
}

// Clamps the value and rounds it down to the step grid that starts at minimum, not at zero. With
// minimum 5, maximum 50 and step 5, 17 has offset 12, the remainder is 2, and the result is 15.
// The maximum is reached only if it lies on the grid: 0 to 10 with step 4 turns 10 into 8.
int64_t mod_integer_commit_value(int64_t value, int64_t minimum, int64_t maximum, int64_t step)
{
    // std::clamp requires the lower bound not to exceed the upper one. A reversed range shrinks to
    // the minimum, which is then the result for any input.
    if (maximum < minimum) maximum = minimum;
    value = std::clamp(value, minimum, maximum);
    // A step of zero would divide by zero below, and a negative one would turn into a huge
    // unsigned number, so both count as 1.
    const int64_t s = step < 1 ? 1 : step;
    // value - minimum lies in 0..maximum - minimum; computed unsigned so wide ranges cannot overflow.
    const uint64_t offset = (uint64_t)value - (uint64_t)minimum;
    return (int64_t)((uint64_t)value - offset % (uint64_t)s);
}

// Draws a labelled text field on the shared s_edit buffer. It returns true in the frame where an
// edit ends, with the new text in value; in other frames value is left alone.
bool draw_mod_text_option(const VarnokLauncherCModOption& o, char* value, size_t size)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(260);
    ImGui::SetNextItemWidth(230);
    // The id is worked out before the field is drawn, because the decision to reload the buffer
    // has to come first. It equals the field's own id as both use the same name in the same id
    // scope.
    const ImGuiID id = ImGui::GetCurrentWindow()->GetIDNoKeepAlive("##text");
    // A field that is not being edited takes the provider's text on each draw. After an edit ends,
    // this also puts the old text back if the provider refused the new one.
    if (id != s_owner) lm_copy_text(s_edit, sizeof s_edit, o.value);
    ImGui::InputText("##text", s_edit, sizeof s_edit);
    if (ImGui::IsItemActivated()) s_owner = id;
    bool committed = false;
    // This is true only when the field loses focus after a change, so the provider gets one call
    // per edit instead of one per keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        lm_copy_text(value, size < 128 ? size : 128, s_edit);
        committed = true;
    }
    // Ownership is given up only if this field still has it. A click can move focus straight to
    // another field, and if that one is drawn earlier in the frame it has already put its own id
    // here.
    if (ImGui::IsItemDeactivated() && s_owner == id) s_owner = 0;
    return committed;
}

// Draws a labelled integer field with step buttons. It returns true when a value is ready for the
// provider, with the decimal text in value. Until then the number under edit lives in
// integer_edits, outside the limits and the step grid if the user typed it so.
bool draw_mod_integer_option(const VarnokLauncherCModOption& o, char* value, size_t size)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(260);
    ImGui::SetNextItemWidth(230);
    // Not GetID: that keeps the id alive and would hide the field's activity from its step-button group.
    const ImGuiID id = ImGui::GetCurrentWindow()->GetIDNoKeepAlive("##integer");
    auto [entry, created] = integer_edits().try_emplace(id);
    ModIntegerEditState& st = entry->second;
    const int64_t lo = o.minimum, hi = o.maximum < o.minimum ? o.minimum : o.maximum;
    // Parsing runs for a new field or when the provider's text has changed. Doing it each frame
    // would overwrite the number while the user is typing.
    if (created || st.source != o.value) {
        errno = 0;
        char* end = nullptr;
        long long parsed = std::strtoll(o.value, &end, 10);
        // Empty text, trailing characters as in "12px" and numbers beyond 64 bits count as
        // unreadable and start at the minimum. A readable value is only clamped: 250 in a range of
        // 0 to 100 becomes 100.
        if (end == o.value || *end != '\0' || errno == ERANGE) parsed = lo;
        st.value = std::clamp<int64_t>(parsed, lo, hi);
        st.source = o.value;
    }
    const int64_t step = o.step < 1 ? 1 : o.step;
    const bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &st.value, &step, nullptr, "%" PRId64);
    // Typed input commits when the field is left after an edit. A change reported while the item
    // is not active commits at once. Half-typed numbers are held back, since rounding them would
    // change the text under the cursor.
    const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive());
    if (!commit) return false;
    st.value = mod_integer_commit_value(st.value, lo, hi, step);
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, st.value);
    lm_copy_text(value, size < 128 ? size : 128, text);
    // Recording the committed text avoids a new parse once the provider reports the same string.
    // If it refuses, its old text differs from source: with "10" stored and 15 refused, the next
    // frame parses "10" and the field goes back.
    st.source = text;
    return true;
}

// Shows the feature's own summary line first and then the provider's detailed entries. The summary
// needs no provider, so it appears even when p is null or the diagnostic callbacks are missing.
void draw_mod_feature_diagnostics(const VarnokLauncherCModProvider* p, const LauncherTheme& th, const VarnokLauncherCModFeature& f)
{
    if (f.diagnostic[0]) {
        ImGui::Spacing();
        // A text without the has_diagnostic flag is still printed, only in the quieter colour; in
        // the feature list it gets no "!" mark.
        wrapped(th, f.has_diagnostic ? 14 : 12, f.diagnostic);
    }
    if (!p || !p->diagnostic_count || !p->diagnostic_get) return;
    const int n = p->diagnostic_count(p->user, f.package_id, f.id);
    if (n <= 0) return;
    ImGui::Spacing();
    coloured(th, 7, "Validation");
    ImGui::Separator();
    for (int i = 0; i < n; ++i) {
        VarnokLauncherCModDiagnostic d;
        std::memset(&d, 0, sizeof d);
        if (!p->diagnostic_get(p->user, f.package_id, f.id, i, &d)) continue;
        ImGui::PushID(i);
        wrapped(th, d.severity == 2 ? 14 : 12, d.message);
        if (d.subject[0]) {
            char line[256];
            std::snprintf(line, sizeof line, "Resource: %s", d.subject);
            coloured(th, 12, line);
        }
        if (d.other_feature_id[0]) {
            char line[256];
            // The separator depends on the package id: "pack / feature" when both are known, just
            // the feature id otherwise.
            std::snprintf(line, sizeof line, "Also involved: %s%s%s", d.other_package_id, d.other_package_id[0] ? " / " : "",
                          d.other_feature_id);
            coloured(th, 12, line);
        }
        ImGui::PopID();
    }
}

// Prints the author line and turns the names found in links into clickable text. It cuts the
// string from left to right at the earliest known name: for "Alpha & Beta" with both linked, it
// draws link, plain " & ", link.
void draw_linkified_mod_author(const LauncherTheme& th, const char* author, const VarnokLauncherCModAuthorLink* links, int link_count)
{
    if (!author || !author[0]) return;
    coloured(th, 12, "by: ");
    const std::string text = author;
    size_t pos = 0;
    int piece = 0;
    // At most eight links are read, and a negative count means none.
    const int n = std::clamp(link_count, 0, 8);
    while (pos < text.size()) {
        size_t best = std::string::npos;
        int which = -1;
        for (int i = 0; i < n; ++i) {
            // An empty name must be skipped: find would match it at pos with length zero, pos
            // would not advance, and the loop would not end.
            if (!links[i].name[0] || !links[i].url[0]) continue;
            const size_t at = text.find(links[i].name, pos);
            // The strict comparison lets the earlier entry win when two names start at the same
            // place, so with "Al" listed before "Alpha" only "Al" becomes the link.
            if (at != std::string::npos && (best == std::string::npos || at < best)) {
                best = at;
                which = i;
            }
        }
        // Without a further match this takes the rest of the string, and the loop ends after
        // drawing it.
        const std::string before = text.substr(pos, which < 0 ? std::string::npos : best - pos);
        if (!before.empty()) {
            ImGui::SameLine(0, 0);
            coloured(th, 12, before.c_str());
            ++piece;
        }
        if (which < 0) break;
        ImGui::SameLine(0, 0);
        // Numbering the pieces keeps link ids distinct when the same name occurs twice in the
        // author text.
        ImGui::PushID(piece++);
        if (launcher_text_link(links[which].name)) launcher_open_url(links[which].url);
        ImGui::PopID();
        pos = best + std::strlen(links[which].name);
    }
}

// Switches all features to one state, or tries to restore the old state if one refuses. Filters do
// not apply: features hidden by the search or by their hidden flag are switched too. The result
// points to the model's status text and is null only for a null model.
const char* set_all_mod_features(LauncherModel* m, bool enable)
{
    if (!m) return nullptr;
    const VarnokLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) {
        set_status(m, kFailed);
        return m->mods_status;
    }
    const int count = p->feature_count(p->user);
    // The whole list is read before the first change, so a failed read leaves everything as it
    // was. The vector does not grow afterwards, which keeps the pointers stored in changed valid.
    std::vector<VarnokLauncherCModFeature> all((size_t)std::max(0, count));
    for (int i = 0; i < count; ++i) {
        std::memset(&all[(size_t)i], 0, sizeof all[(size_t)i]);
        if (!p->feature_get(p->user, i, &all[(size_t)i])) {
            set_status(m, provider_error_text(p));
            return m->mods_status;
        }
    }
    std::vector<const VarnokLauncherCModFeature*> changed;
    for (const VarnokLauncherCModFeature& f : all) {
        // Features already in the wanted state are skipped and so never enter changed. A rollback
        // therefore leaves them alone.
        if ((f.enabled != 0) == enable) continue;
        if (p->feature_enable(p->user, f.package_id, f.id, enable ? 1 : 0)) {
            changed.push_back(&f);
            continue;
        }
        // The reason is copied before the rollback, since the enable calls below may replace the
        // provider's error text with a later one.
        char kept[256] = {0};
        const char* e = p->error ? p->error(p->user) : nullptr;
        if (e && e[0]) lm_copy_text(kept, sizeof kept, e);
        // Switch back what this pass changed, newest first; whatever refuses to go back is named.
        std::string stuck;
        // If A and B were switched and C refused, B is switched back first and then A, so a
        // dependency between them is undone in reverse order. c.enabled still holds the state read
        // before the first change.
        for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
            const VarnokLauncherCModFeature& c = **it;
            if (p->feature_enable(p->user, c.package_id, c.id, c.enabled)) continue;
            if (!stuck.empty()) stuck += ", ";
            stuck += std::string(c.package_id) + "/" + c.id;
        }
        const std::string reason = kept[0] ? kept : provider_error_text(p);
        if (stuck.empty()) {
            set_status(m, reason.c_str());
        } else {
            // Both facts are reported: why the operation stopped, and which features, written as
            // package/feature, are still in the new state.
            const std::string text = reason + " " + tr("Rollback failed; still changed:") + " " + stuck;
            set_status(m, text.c_str());
        }
        return m->mods_status;
    }
    set_status(m, enable ? tr("All mod features enabled. Changes apply on PLAY.") : tr("All mod features disabled. Changes apply on PLAY."));
    return m->mods_status;
}

// Entry point of the view, called per frame. The ROM patch box depends on rom_patch_offered alone
// and appears even without a mod provider; everything after it needs one.
void draw_mods(LauncherModel* m, const LauncherTheme& th)
{
    if (!m) return;
    const VarnokLauncherCModProvider* p = m->mod_provider;
    if (!p && !m->rom_patch_offered) return;
    if (m->rom_patch_offered) {
        rom_patch_box(m, th);
        if (!p) return;
        ImGui::Dummy(ImVec2(0, 8));
    }
    // Rejected packages are listed above both pages, because they failed to load and the provider
    // reports them through separate callbacks.
    if (p->rejected_count && p->rejected_get) {
        const int n = p->rejected_count(p->user);
        if (n > 0) {
            char title[128];
            std::snprintf(title, sizeof title, n == 1 ? tr("%d mod package could not be loaded") : tr("%d mod packages could not be loaded"), n);
            if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
                coloured(th, 12, tr("These are not installed. Fix the manifest and restart, or run: zezaze validate <path>"));
                for (int i = 0; i < n; ++i) {
                    VarnokLauncherCModDiagnostic d;
                    std::memset(&d, 0, sizeof d);
                    if (!p->rejected_get(p->user, i, &d)) continue;
                    ImGui::PushID(i);
                    coloured(th, 14, d.message);
                    if (d.subject[0]) wrapped(th, 12, d.subject);
                    ImGui::PopID();
                }
            }
            ImGui::Separator();
        }
    }
    // Without the full feature interface the mode is forced to the packages page. A stored mode of
    // 0 would otherwise lead to features_page, which calls those callbacks unchecked.
    if (has_feature_interface(p)) {
        if (ImGui::RadioButton(tr("Features"), m->mods_page_mode == 0)) m->mods_page_mode = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton(tr("Installed packages"), m->mods_page_mode == 1)) m->mods_page_mode = 1;
    } else {
        m->mods_page_mode = 1;
    }
    if (m->mods_page_mode == 0)
        features_page(m, th);
    else
        packages_page(m, th);
}
