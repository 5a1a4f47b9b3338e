// The network settings file "saves/netplay/network settings": one "key=value" line per setting (the lobby
// server URL, the preferred host address and the host port). Reading never changes the file; a file that
// cannot be read, or lines that are not settings, leave the defaults.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/model/launcher_model.h"
#include "launcher/netplay/netplay.h"

namespace {

const char kFolder[] = "saves";
const char kSubFolder[] = "saves/netplay";
const char kFile[] = "saves/netplay/network settings";
bool s_loaded = false;

}  // namespace

extern "C" {

void np_save_network_settings(const LauncherModel* m)
{
    if (!m) return;
    std::error_code ec;  // errors ignored: a folder that cannot be made fails the open below
    std::filesystem::create_directory(kFolder, ec);
    std::filesystem::create_directory(kSubFolder, ec);
    std::FILE* f = std::fopen(kFile, "w");
    if (!f) return;
    const char* ip = m->np.preferred_host[0] ? m->np.preferred_host : m->lobby_status;
    std::fprintf(f, "lobby_url=%s\npreferred_ip=%s\npreferred_port=%s\n", m->lobby_server, ip, m->lobby_host_port);
    std::fclose(f);
}

int np_load_network_settings(LauncherModel* m)
{
    if (!m) return 0;
    std::FILE* f = std::fopen(kFile, "r");
    if (!f) return 0;
    char line[320];
    while (std::fgets(line, sizeof line, f)) {
        const size_t n = std::strlen(line);
        // A line longer than 319 characters: its rest is not a line of its own.
        if (n == sizeof line - 1 && line[n - 1] != '\n') {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        }
        line[std::strcspn(line, "\n")] = 0;
        line[std::strcspn(line, "\r")] = 0;
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        const char* key = line;
        const char* value = eq + 1;
        if (!value[0]) continue;
        if (!std::strcmp(key, "lobby_url")) {
            np_clean_utf8(value, m->lobby_server, sizeof m->lobby_server);
        } else if (!std::strcmp(key, "preferred_ip")) {
            np_clean_utf8(value, m->lobby_status, sizeof m->lobby_status);
            np_clean_utf8(value, m->np.preferred_host, sizeof m->np.preferred_host);
        } else if (!std::strcmp(key, "preferred_port")) {
            np_clean_utf8(value, m->lobby_host_port, sizeof m->lobby_host_port);
        }
    }
    std::fclose(f);
    return 1;
}

void np_network_settings_once(LauncherModel* m)
{
    const VarnokLauncherCNetplayCallbacks* t = np_table(m);
    if (!t || s_loaded) return;
    s_loaded = true;
    np_load_network_settings(m);
    if (m->lobby_server[0] && t->set_lobby_url) t->set_lobby_url(t->user, m->lobby_server);
    np_refresh_host_ip(m);
}

void np_network_settings_reset_once(void) { s_loaded = false; }

}  // extern "C"
