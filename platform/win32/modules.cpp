// Shard libraries on Windows: the file is opened first without write or delete sharing (so no
// other process can write, replace or rename it until it is loaded), checked (a regular file, no
// reparse point, owned by the user running the program or by the Administrators group the user
// belongs to), its export directory read through that handle, then LoadLibraryW; the loaded
// image must be the same file (volume and file index) as the checked one.
#include "platform/modules.h"

#include "platform/win32/win32_internal.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct PsxModule {
    HMODULE handle = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;  // held until the module is closed
    std::vector<std::string> exports;
    bool has_table = false;
};

namespace {

void (*s_check_hook)(const char*) = nullptr;

void say(char* why, size_t n, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void say(char* why, size_t n, const char* fmt, ...)
{
    if (!why || n == 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(why, n, fmt, ap);
    va_end(ap);
}

bool read_at(HANDLE h, uint64_t off, void* dst, size_t len, uint64_t size)
{
    if (off > size || len > size - off || len > 0x7FFFFFFF) return false;
    OVERLAPPED ov{};
    ov.Offset = DWORD(off);
    ov.OffsetHigh = DWORD(off >> 32);
    DWORD got = 0;
    return ReadFile(h, dst, DWORD(len), &got, &ov) && got == len;
}

// Names of the export directory, in table order, read from the file through its section table.
bool read_exports(HANDLE h, uint64_t size, std::vector<std::string>& out)
{
    IMAGE_DOS_HEADER dos;
    if (!read_at(h, 0, &dos, sizeof dos, size) || dos.e_magic != IMAGE_DOS_SIGNATURE) return false;
    IMAGE_NT_HEADERS64 nt;
    if (!read_at(h, uint64_t(dos.e_lfanew), &nt, sizeof nt, size) || nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return false;
    const IMAGE_DATA_DIRECTORY dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!dir.VirtualAddress) return false;
    std::vector<IMAGE_SECTION_HEADER> sec(nt.FileHeader.NumberOfSections);
    const uint64_t sec_off = uint64_t(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                             nt.FileHeader.SizeOfOptionalHeader;
    if (!read_at(h, sec_off, sec.data(), sec.size() * sizeof(IMAGE_SECTION_HEADER), size)) return false;
    auto file_off = [&](uint32_t rva, uint64_t& off) {
        for (const auto& s : sec)
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + (s.Misc.VirtualSize ? s.Misc.VirtualSize : s.SizeOfRawData)) {
                off = uint64_t(s.PointerToRawData) + (rva - s.VirtualAddress);
                return true;
            }
        return false;
    };
    uint64_t off = 0;
    IMAGE_EXPORT_DIRECTORY ed;
    if (!file_off(dir.VirtualAddress, off) || !read_at(h, off, &ed, sizeof ed, size)) return false;
    if (ed.NumberOfNames > 1000000) return false;
    std::vector<DWORD> names(ed.NumberOfNames);
    if (ed.NumberOfNames && (!file_off(ed.AddressOfNames, off) || !read_at(h, off, names.data(), names.size() * 4, size)))
        return false;
    for (DWORD rva : names) {
        if (!file_off(rva, off)) return false;
        char buf[512];
        const size_t want = size - off < sizeof buf ? size_t(size - off) : sizeof buf;
        if (!read_at(h, off, buf, want, size)) return false;
        const void* nul = std::memchr(buf, 0, want);
        if (!nul) return false;
        out.emplace_back(buf);
    }
    return true;
}

// The owner of the open file is the user of this process, or the Administrators group when the
// process's token holds it (files that an elevated user creates belong to the group).
bool owned_by_us(HANDLE h, std::string& who)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
            ERROR_SUCCESS ||
        !owner) {
        who = "unknown";
        return false;
    }
    bool ok = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        char buf[256];
        DWORD n = 0;
        if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &n))
            ok = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buf)->User.Sid) != FALSE;
        CloseHandle(token);
    }
    if (!ok && IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) {
        BOOL member = FALSE;
        ok = CheckTokenMembership(nullptr, owner, &member) && member;
    }
    if (!ok) {
        char* text = nullptr;
        who = ConvertSidToStringSidA(owner, &text) && text ? text : "another user";
        if (text) LocalFree(text);
    }
    LocalFree(sd);
    return ok;
}

bool same_file(HANDLE a, const wchar_t* path)
{
    HANDLE b = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (b == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    const bool same = GetFileInformationByHandle(a, &ia) && GetFileInformationByHandle(b, &ib) &&
                      ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
                      ia.nFileIndexLow == ib.nFileIndexLow;
    CloseHandle(b);
    return same;
}

}  // namespace

extern "C" {

void psx_module_set_check_hook(void (*hook)(const char*)) { s_check_hook = hook; }

PsxModule* psx_module_open(const char* path, char* why, size_t why_size)
{
    say(why, why_size, "%s", "");
    if (!path || !path[0]) {
        say(why, why_size, "no path");
        return nullptr;
    }
    const std::wstring wpath = psx_win32::widen(path);
    if (wpath.empty()) {
        say(why, why_size, "is not a valid UTF-8 path");
        return nullptr;
    }
    // Read sharing only: a writer that has the file open makes this fail, and while we hold it
    // nobody can open it for writing, delete or rename it.
    HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_SHARING_VIOLATION)
            say(why, why_size, "is held open for writing by another process");
        else
            say(why, why_size, "cannot be opened (error %lu)", static_cast<unsigned long>(e));
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        say(why, why_size, "is not a regular file");
        return nullptr;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        CloseHandle(h);
        say(why, why_size, "is a reparse point (link)");
        return nullptr;
    }
    std::string who;
    if (!owned_by_us(h, who)) {
        CloseHandle(h);
        say(why, why_size, "is owned by another user (%s)", who.c_str());
        return nullptr;
    }
    auto* m = new PsxModule;
    const uint64_t size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    m->has_table = read_exports(h, size, m->exports);
    if (s_check_hook) s_check_hook(path);
    m->handle = LoadLibraryExW(wpath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m->handle) {
        say(why, why_size, "does not load (error %lu)", static_cast<unsigned long>(GetLastError()));
        CloseHandle(h);
        delete m;
        return nullptr;
    }
    wchar_t loaded[32768];
    const DWORD n = GetModuleFileNameW(m->handle, loaded, 32768);
    if (n == 0 || n >= 32768 || !same_file(h, loaded)) {
        say(why, why_size, "was replaced while it was being loaded");
        FreeLibrary(m->handle);
        CloseHandle(h);
        delete m;
        return nullptr;
    }
    m->file = h;
    return m;
}

void* psx_module_symbol(PsxModule* module, const char* name)
{
    if (!module || !module->handle || !name) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(module->handle, name));
}

int psx_module_export_count(const PsxModule* module)
{
    if (!module || !module->has_table) return -1;
    return static_cast<int>(module->exports.size());
}

const char* psx_module_export_name(const PsxModule* module, int index)
{
    if (!module || index < 0 || static_cast<size_t>(index) >= module->exports.size()) return nullptr;
    return module->exports[static_cast<size_t>(index)].c_str();
}

void psx_module_close(PsxModule* module)
{
    if (!module) return;
    if (module->handle) FreeLibrary(module->handle);
    if (module->file != INVALID_HANDLE_VALUE) CloseHandle(module->file);
    delete module;
}

}
