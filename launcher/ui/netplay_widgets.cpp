// Widgets of the netplay screens: host text made drawable (invalid UTF-8 replaced, emoji conversion), the
// country flag, the copyable read-only field and the chat panel shared by the lobby and the server chat.
// Names and chat lines are drawn as "%s" arguments or unformatted, never as formats.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/ui.h"

namespace {

// Each hook may be null and is tested where it is used, so any one of them can be left out without
// affecting the others.
NpEmojiDisplayFn s_display = nullptr;
NpEmojiRestoreFn s_restore = nullptr;
NpEmojiInputFn s_input = nullptr;
NetplayFrameFacts s_facts;

ImVec4 colv(const LauncherTheme& th, int i) { return ImVec4(th.colors[i][0], th.colors[i][1], th.colors[i][2], th.colors[i][3]); }

}  // namespace

// Hands out the live record, not a copy. draw_chat_panel raises flags and adds to chat_lines
// without clearing them, so per-frame numbers need a reset through this pointer.
NetplayFrameFacts* np_frame_facts(void) { return &s_facts; }

void np_set_emoji_hooks(NpEmojiDisplayFn display, NpEmojiRestoreFn restore, NpEmojiInputFn input)
{
    s_display = display;
    s_restore = restore;
    s_input = input;
}

void np_display_text(const char* text, char* out, size_t capacity)
{
    if (!out || capacity == 0) return;
    if (!s_display) {
        np_clean_utf8(text, out, capacity);
        return;
    }
    char clean[1024];
    // Cleaning comes first so that the hook receives valid UTF-8 instead of raw host bytes.
    np_clean_utf8(text, clean, sizeof clean);
    s_display(clean, out, capacity);
    // Whatever the conversion wrote, the result ends within the buffer and on a character boundary.
    out[capacity - 1] = 0;
    char fixed[1024];
    if (capacity <= sizeof fixed) {
        // The scratch result is limited to the caller's capacity, so the copy back fits together
        // with its terminator.
        np_clean_utf8(out, fixed, capacity);
        std::memcpy(out, fixed, std::strlen(fixed) + 1);
    }
}

void np_draw_country_flag(const LauncherTheme& th, const char* code)
{
    // A one-letter code stops at its terminator. This return and the one below come before the
    // final SameLine, so an unusable code leaves no gap in the row.
    if (!code || !code[0] || !code[1]) return;
    char a = code[0], b = code[1];
    if (a >= 'a' && a <= 'z') a = (char)(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = (char)(b - 'a' + 'A');
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
    if (s_display) {
        // Two regional-indicator symbols (U+1F1E6 + letter), four UTF-8 bytes each.
        char pair[9];
        // For 'D' the offset is 3, giving U+1F1E9, which the loop encodes as F0 9F 87 A9.
        const int ca = 0x1F1E6 + (a - 'A'), cb = 0x1F1E6 + (b - 'A');
        const int cps[2] = {ca, cb};
        for (int i = 0; i < 2; ++i) {
            pair[i * 4 + 0] = (char)(0xF0 | (cps[i] >> 18));
            pair[i * 4 + 1] = (char)(0x80 | ((cps[i] >> 12) & 0x3F));
            pair[i * 4 + 2] = (char)(0x80 | ((cps[i] >> 6) & 0x3F));
            pair[i * 4 + 3] = (char)(0x80 | (cps[i] & 0x3F));
        }
        pair[8] = 0;
        char shown[32];
        s_display(pair, shown, sizeof shown);
        shown[sizeof shown - 1] = 0;
        ImGui::TextUnformatted(shown);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
    } else {
        ImGui::TextColored(colv(th, 12), "[%c%c]", a, b);
    }
    ImGui::SameLine(0, 6);
}

void np_copyable_readonly_input(const char* id, char* text, size_t size, const LauncherTheme& th)
{
    const float* f = th.colors[4];
    // The theme's frame colour at 65 percent brightness with its alpha kept. It serves idle,
    // hovered and active alike, so the field does not react to the mouse.
    const ImVec4 frame(f[0] * 0.65f, f[1] * 0.65f, f[2] * 0.65f, f[3]);
    ImGui::PushStyleColor(ImGuiCol_Text, colv(th, 12));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
    ImGui::InputText(id, text, size, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}

// The caller keeps input, last_seen and refocus between frames. The last two must not be null, and
// input needs room for 256 bytes. The callbacks in io may be null.
void draw_chat_panel(LauncherModel* m, const LauncherTheme& th, const ChatPanelIo& io, const char* id, const char* title,
                     const char* empty_text, const char* hint, const char* send_failed, char* input, uint32_t* last_seen,
                     uint8_t* refocus)
{
    s_facts.chat_shown = 1;
    // The scope keeps "##chat_log" and "##chat_edit" distinct when several chats use this panel.
    ImGui::PushID(id);
    ImGui::TextColored(colv(th, 10), "%s", title);
    ImGui::Spacing();
    // Leaves the edit row its frame height plus 10: with 400 available and a frame of 24 the log
    // gets 366, and it never gets less than 80.
    const float log_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10));
    const int count = io.count ? io.count(io.user) : 0;
    ImGui::BeginChild("##chat_log", ImVec2(0, log_h), true);
    ImGui::PushTextWrapPos(0.0f);
    uint32_t last_id = 0;
    if (count <= 0) {
        ImGui::TextColored(colv(th, 12), "%s", empty_text);
    } else {
        for (int i = 0; i < count; ++i) {
            VarnokLauncherCChatLine line;
            // Fields the host leaves unset read as zero.
            std::memset(&line, 0, sizeof line);
            if (!io.get_line || !io.get_line(io.user, i, &line)) continue;
            line.name[sizeof line.name - 1] = 0;
            line.text[sizeof line.text - 1] = 0;
            last_id = (uint32_t)line.id;
            char text[640];
            np_display_text(line.text, text, sizeof text);
            if (line.system) {
                ImGui::TextColored(colv(th, 12), "%s", text);
            } else {
                char name[128];
                np_display_text(line.name[0] ? line.name : "?", name, sizeof name);
                ImGui::TextColored(colv(th, line.own ? 13 : 7), "%s", name);
                ImGui::SameLine(0, 6);
                ImGui::TextUnformatted(text);
            }
            ++s_facts.chat_lines;
        }
    }
    // Scrolls only when the newest id has changed, so a reader who scrolled up stays there until
    // another line arrives. It must run before EndChild, because it acts on the current window.
    if (last_id != *last_seen) {
        ImGui::SetScrollHereY(1.0f);
        *last_seen = last_id;
        s_facts.chat_scrolled = 1;
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();

    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72 - 8);
    // Enter takes the focus away, so the flag set below brings it back on the next frame. The call
    // applies to the next widget and has to stay directly before it.
    if (*refocus) {
        ImGui::SetKeyboardFocusHere();
        *refocus = 0;
    }
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue;
    // ImGui requires a callback whenever a callback flag is set.
    if (s_input) flags |= ImGuiInputTextFlags_CallbackEdit;
    const bool enter = ImGui::InputTextWithHint("##chat_edit", hint, input, 256, flags, s_input);
    if (enter) *refocus = 1;
    ImGui::SameLine(0, 8);
    const bool send = ImGui::Button(launcher_i18n_text("Send"), ImVec2(72, 0));
    if (enter || send) {
        char trimmed[256];
        if (np_chat_trim(input, trimmed, sizeof trimmed)) {
            char stored[1024];
            if (s_restore) {
                s_restore(trimmed, stored);
                stored[sizeof stored - 1] = 0;
            } else {
                std::memcpy(stored, trimmed, std::strlen(trimmed) + 1);
            }
            // Zero means the host accepted the line. Otherwise, or without a send callback, the
            // typed text stays for another try and the status shows the failure.
            if (io.send && io.send(io.user, stored) == 0) input[0] = 0;
            else np_clean_utf8(send_failed, m->np.status, sizeof m->np.status);
        }
    }
    ImGui::PopID();
}
