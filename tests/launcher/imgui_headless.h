// An ImGui context for drawing launcher screens in a test without a window: no ini file, and the
// default font built with a stand-in texture id, so frames can be drawn and their items read.
#pragma once

#include <cstdint>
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
