// An ImGui context for drawing launcher screens in a test without a window: no ini file, and the
// default font built with a stand-in texture id, so frames can be drawn and their items read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <imgui.h>

inline ImGuiIO& imgui_headless_context()
{
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.Fonts->AddFontDefault();
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    io.Fonts->SetTexID((ImTextureID)(intptr_t)1);
    return io;
}

// The text a drawing logs, also when it ends windows of its own: ImGui stops a log at the end of
// any window that is not a child, and hands a clipboard log over at that moment.
inline std::string imgui_logged_text(const std::function<void()>& draw)
{
    static std::string s_clip;
    s_clip.clear();
    ImGui::GetIO().SetClipboardTextFn = [](void*, const char* text) { s_clip += text; };
    ImGui::LogToClipboard();
    draw();
    ImGui::LogFinish();
    return s_clip;
}

// Starts a frame of the given size with one fixed, undecorated page window filling it (close it
// with ImGui::End, then draw what goes over it and ImGui::Render).
inline void imgui_headless_page_begin(const char* name, float width, float height)
{
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
}
