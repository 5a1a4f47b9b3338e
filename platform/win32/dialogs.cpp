// Native dialogs on Windows: MessageBoxA, and the common open, save and folder dialogs.
#include "platform/dialogs.h"

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <cstring>
#include <string>

namespace {

// "Name\0*.bin;*.rom\0All Files\0*.*\0\0" from a space-separated pattern list.
std::string filter_text(const char* filter_name, const char* patterns)
{
    std::string pats = patterns && *patterns ? patterns : "*.*";
    for (char& c : pats)
        if (c == ' ') c = ';';
    std::string f = filter_name && *filter_name ? filter_name : pats;
    f.push_back('\0');
    f += pats;
    f.push_back('\0');
    f += "All Files";
    f.push_back('\0');
    f += "*.*";
    f.push_back('\0');
    f.push_back('\0');
    return f;
}

int file_dialog(bool save, const char* title, const char* filter_name, const char* patterns, char* out,
                size_t out_size)
{
    if (!out || out_size == 0) return 0;
    out[0] = 0;
    const std::string filter = filter_text(filter_name, patterns);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = out;
    ofn.nMaxFile = out_size > 0xFFFF ? 0xFFFF : DWORD(out_size);
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_NOCHANGEDIR | OFN_EXPLORER | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    const BOOL ok = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    if (!ok) out[0] = 0;
    return ok && out[0] ? 1 : 0;
}

}  // namespace

extern "C" int psx_platform_message_box(int kind, const char* caption, const char* text)
{
    const UINT icon = kind ? MB_ICONWARNING : MB_ICONINFORMATION;
    return MessageBoxA(nullptr, text ? text : "", caption ? caption : "", MB_OK | icon | MB_SETFOREGROUND) != 0;
}

extern "C" int psx_platform_open_file(const char* title, const char* filter_name, const char* patterns, char* out,
                                      size_t out_size)
{
    return file_dialog(false, title, filter_name, patterns, out, out_size);
}

extern "C" int psx_platform_save_file(const char* title, const char* filter_name, const char* patterns, char* out,
                                      size_t out_size)
{
    return file_dialog(true, title, filter_name, patterns, out, out_size);
}

extern "C" int psx_platform_pick_folder(const char* title, char* out, size_t out_size)
{
    if (!out || out_size == 0) return 0;
    out[0] = 0;
    char path[MAX_PATH] = {};
    BROWSEINFOA bi{};
    bi.lpszTitle = title;
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolderA(&bi);
    if (!pidl) return 0;
    const BOOL ok = SHGetPathFromIDListA(pidl, path);
    CoTaskMemFree(pidl);
    if (!ok || std::strlen(path) + 1 > out_size) return 0;
    std::memcpy(out, path, std::strlen(path) + 1);
    return out[0] != 0;
}

// A window station with a visible desktop can show the dialogs (not a service or a job without one).
extern "C" int psx_platform_dialogs_available(void)
{
    HWINSTA ws = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    DWORD n = 0;
    if (!ws || !GetUserObjectInformationA(ws, UOI_FLAGS, &flags, sizeof flags, &n)) return 0;
    return (flags.dwFlags & WSF_VISIBLE) ? 1 : 0;
}
