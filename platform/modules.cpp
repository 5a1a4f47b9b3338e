// Shared libraries through dlopen, loaded from a checked descriptor (/proc/self/fd/N).
#include "platform/modules.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// A loaded library with the names read from its file. has_table tells a library with an empty
// table (count 0) from one whose table could not be read (count -1).
struct PsxModule {
    void* handle = nullptr;
    // The descriptor the library was loaded through stays open while it is loaded: the loader
    // knows libraries by name, and "/proc/self/fd/N" must not name an earlier library again.
    int fd = -1;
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

// Reads exactly len bytes or fails. The range test subtracts because off + len could wrap: in a
// file of 100 bytes, off 90 with len 20 fails as 20 > 10. pread leaves the descriptor's own
// position alone.
bool read_at(int fd, uint64_t off, void* dst, size_t len, uint64_t file_size)
{
    if (off > file_size || len > file_size - off) return false;
    return pread(fd, dst, len, static_cast<off_t>(off)) == static_cast<ssize_t>(len);
}

// Defined global symbols of the dynamic symbol table, in table order.
bool read_exports(int fd, uint64_t size, std::vector<std::string>& out)
{
    Elf64_Ehdr eh;
    if (!read_at(fd, 0, &eh, sizeof eh, size) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0)
        return false;
    std::vector<Elf64_Shdr> sh(eh.e_shnum);
    if (!read_at(fd, eh.e_shoff, sh.data(), sh.size() * sizeof(Elf64_Shdr), size)) return false;
    for (const Elf64_Shdr& s : sh) {
        if (s.sh_type != SHT_DYNSYM || s.sh_entsize != sizeof(Elf64_Sym) || s.sh_link >= sh.size()) continue;
        const Elf64_Shdr& st = sh[s.sh_link];
        // The sizes come from the file, so they are capped at 64 MiB before memory is reserved for
        // them.
        if (st.sh_size > (64u << 20) || s.sh_size > (64u << 20)) return false;
        // The extra zero byte ends the last name even when the table itself does not.
        std::vector<char> strtab(st.sh_size + 1, '\0');
        std::vector<Elf64_Sym> syms(s.sh_size / sizeof(Elf64_Sym));
        if (!read_at(fd, st.sh_offset, strtab.data(), st.sh_size, size) ||
            !read_at(fd, s.sh_offset, syms.data(), syms.size() * sizeof(Elf64_Sym), size))
            return false;
        for (const Elf64_Sym& y : syms) {
            const unsigned bind = ELF64_ST_BIND(y.st_info);
            // Undefined entries are names the library imports; local ones are not offered to
            // others.
            if (y.st_shndx == SHN_UNDEF || y.st_name >= st.sh_size || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            out.emplace_back(strtab.data() + y.st_name);
        }
        return true;
    }
    return false;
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
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        say(why, why_size, errno == ELOOP ? "is a symbolic link" : "cannot be opened: %s", std::strerror(errno));
        return nullptr;
    }
    struct stat st;
    // The checks ask the descriptor, not the path, so they describe the very file that is loaded
    // below.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        say(why, why_size, "is not a regular file");
        return nullptr;
    }
    if (st.st_uid != geteuid()) {
        close(fd);
        say(why, why_size, "is owned by another user (uid %u)", static_cast<unsigned>(st.st_uid));
        return nullptr;
    }
    // Mode 0664 shares the bit 0020 with this mask and is refused; 0755 shares none and passes.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        close(fd);
        say(why, why_size, "is writable by group or others (mode %03o)", static_cast<unsigned>(st.st_mode & 0777));
        return nullptr;
    }
    auto* m = new PsxModule;
    // An unreadable table does not refuse the library; it only makes psx_module_export_count
    // answer -1.
    m->has_table = read_exports(fd, static_cast<uint64_t>(st.st_size), m->exports);
    if (s_check_hook) s_check_hook(path);
    char fdpath[64];
    std::snprintf(fdpath, sizeof fdpath, "/proc/self/fd/%d", fd);
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the library's names out of the lookups of libraries loaded later.
    m->handle = dlopen(fdpath, RTLD_NOW | RTLD_LOCAL);
    if (!m->handle) {
        const char* e = dlerror();
        say(why, why_size, "does not load: %s", e ? e : "unknown error");
        close(fd);
        delete m;
        return nullptr;
    }
    // lstat does not follow a link, so a link now standing at path counts as a replacement even
    // when it leads to the same file.
    struct stat now;
    const bool same = lstat(path, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
    if (!same) {
        say(why, why_size, "was replaced while it was being loaded");
        dlclose(m->handle);
        close(fd);
        delete m;
        return nullptr;
    }
    // The module owns the descriptor from here on; the failure paths above close it themselves.
    m->fd = fd;
    return m;
}

void* psx_module_symbol(PsxModule* module, const char* name)
{
    return module && module->handle && name ? dlsym(module->handle, name) : nullptr;
}

int psx_module_export_count(const PsxModule* module)
{
    if (!module || !module->has_table) return -1;
    return static_cast<int>(module->exports.size());
}

// The text belongs to the module and is valid until psx_module_close.
const char* psx_module_export_name(const PsxModule* module, int index)
{
    if (!module || index < 0 || static_cast<size_t>(index) >= module->exports.size()) return nullptr;
    return module->exports[static_cast<size_t>(index)].c_str();
}

void psx_module_close(PsxModule* module)
{
    if (!module) return;
    // Unload first, then close: a freed descriptor number could be handed out again while the
    // loader still knows this library by it.
    if (module->handle) dlclose(module->handle);
    if (module->fd >= 0) close(module->fd);
    delete module;
}

}
