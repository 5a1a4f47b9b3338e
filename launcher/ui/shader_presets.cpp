// The shader presets the display panel offers: GLSL files found under assets/shaders.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "launcher/ui/ui.h"
#include "platform/path_text.h"

// Walks a shader folder, turns each matching file into a display name and a path, and keeps the
// sorted result in a shared list. The scan fills a local vector and touches no global; the refresh
// then replaces the list whole.
std::vector<ShaderPresetEntry> g_shader_presets;

namespace fs = std::filesystem;

namespace {
// ASCII only, whatever the locale, so the bytes of multi-byte UTF-8 characters pass through
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }
std::string slashes(std::string s)
{
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}
}  // namespace

std::vector<ShaderPresetEntry> launcher_shader_presets_scan(const char* root_text)
{
    std::vector<ShaderPresetEntry> out;
    std::error_code ec;
    const fs::path root(root_text ? root_text : "");
    if (!fs::exists(root, ec) || ec) return out;
    fs::recursive_directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, which the loop condition tests: a file that cannot be checked is
        // skipped without ending the walk.
        std::error_code se;
        if (!fs::is_regular_file(it->path(), se) || se) continue;
        std::string ext = psx_path_text(it->path().extension());
        for (char& c : ext) c = lower(c);
        if (ext != ".glsl" && ext != ".glslp") continue;
        const fs::path rel = it->path().lexically_relative(root);
        if (rel.empty()) continue;
        bool hidden = false;
        for (const fs::path& part : rel) {
            const std::string s = psx_path_text(part);
            if (!s.empty() && (s[0] == '.' || s[0] == '_')) hidden = true;
        }
        if (hidden) continue;
        std::string name = slashes(rel.parent_path().empty() ? psx_path_text(rel.stem())
                                                             : psx_path_text(rel.parent_path() / rel.stem()));
        // Separators become spaces first because capitals are placed after spaces:
        // crt/scan-lines_v2.glslp ends as "Crt Scan Lines V2".
        for (char& c : name)
            if (c == '-' || c == '/' || c == '_') c = ' ';
        for (size_t i = 0; i < name.size(); ++i)
            if (i == 0 || name[i - 1] == ' ' || name[i - 1] == '\t') name[i] = upper(name[i]);
        out.push_back({name, slashes(psx_path_text(it->path()))});
    }
    std::sort(out.begin(), out.end(), [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.name < b.name; });
    return out;
}

// References and iterators into the old list do not survive this; a missing folder leaves the list
// empty.
void refresh_shader_presets(void) { g_shader_presets = launcher_shader_presets_scan("assets/shaders"); }
