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
