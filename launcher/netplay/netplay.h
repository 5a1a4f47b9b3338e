/* Netplay model: the host's netplay operations table and the records it exchanges, the launcher's netplay
 * state, the lobby actions built on the table, the lobby snapshot and match rules, and the network settings file.
 * May call launcher/launcher.h, launcher/model/launcher_model.h, launcher/net/udp_ports.h, mods/provider/mod_provider.h
 * (the netplay commit) and the C library; no drawing. */
#ifndef PSX_LAUNCHER_NETPLAY_NETPLAY_H
#define PSX_LAUNCHER_NETPLAY_NETPLAY_H

#include <stddef.h>
#include <stdint.h>

#include "launcher/launcher.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherModel LauncherModel;

/* ---- records exchanged through the table (the launcher zeroes each one before a call fills it) ---- */

/* One lobby of the browser. A "lan:" address prefix marks a LAN or direct-IP lobby ("lan:host:port"). */
typedef struct VarnokLauncherCLobbyRow {
    char address[128];
    int32_t capacity;          /* players */
    int32_t password_required;
    char name[96];
    int32_t players;
    int32_t kind;              /* 1: a PSX-Link lobby (two linked consoles) */
    int32_t spectators_allowed;
    int32_t spectator_count;
    int32_t spectator_capacity;
    int32_t latency_ms;        /* below 0: unknown */
    char country[4];
    uint8_t host_data[64];     /* the host's own */
} VarnokLauncherCLobbyRow;

/* One address of this machine the host can advertise (128 bytes). */
typedef struct VarnokLauncherCHostAddress {
    char address[64];
    char label[64];
} VarnokLauncherCHostAddress;

/* One lobby member (116 bytes). */
typedef struct VarnokLauncherCLobbyMember {
    int32_t slot; /* players 0..7, spectators from the first spectator slot on */
    char name[64];
    int32_t ready, host, latency_ms, is_you, bios_known, has_scph1001, uses_openbios, spectator, card_capable,
        has_card, card_offered;
    char country[4];
} VarnokLauncherCLobbyMember;

/* One chat line (332 bytes). */
typedef struct VarnokLauncherCChatLine {
    char name[64];
    char text[256];
    int32_t own;
    int32_t system;
    int32_t id;
} VarnokLauncherCChatLine;

/* One mod of the lobby's plan (492 bytes). */
typedef struct VarnokLauncherCLobbyMod {
    char package_id[64];
    char version[32];
    char name[128];
    int32_t installed;
    int32_t builtin;
    char note[96];
    char host_runs[164]; /* lines separated by "\n" */
} VarnokLauncherCLobbyMod;

/* One player on the lobby server. */
typedef struct VarnokLauncherCOnlinePlayer {
    char name[64];
    char country[4];
    char lobby_name[96];
    int32_t in_lobby;
    int32_t hosting;
    int32_t is_you;
} VarnokLauncherCOnlinePlayer;

/* The launch record (the settings block's netplay record, 236 bytes): the first field is non-zero when valid. */
typedef struct VarnokLauncherCNetplayLaunch {
    int32_t valid;
    uint8_t host_data[232];
} VarnokLauncherCNetplayLaunch;

/* ---- the table: slot 0 the host's user word, then operations at fixed slots; a null slot is not offered ---- */
typedef struct VarnokLauncherCNetplayCallbacks {
    void* user;                                                                  /* 0 */
    const char* (*lobby_server_name)(void* user);                                /* 1 */
    void (*set_lobby_url)(void* user, const char* url);                          /* 2 */
    void (*connect)(void* user);                                                 /* 3 */
    int (*is_connected)(void* user);                                             /* 4 */
    void (*pump)(void* user);                                                    /* 5 */
    void (*set_player_name)(void* user, const char* name);                       /* 6 */
    void* slot7;                                                                 /* 7 */
    void (*request_lobby_list)(void* user);                                      /* 8 */
    int (*lobby_count)(void* user);                                              /* 9 */
    int (*lobby_get)(void* user, int index, VarnokLauncherCLobbyRow* row);       /* 10 */
    int (*local_address)(void* user, char* buf, int size);                       /* 11 */
    int (*public_address)(void* user, char* buf, int size);                      /* 12 */
    int (*create_lobby)(void* user, const char* name, const char* endpoint, const char* password, void* record,
                        int lan_only, int seats);                                /* 13: 0, -4 port in use, other */
    int (*join_lobby)(void* user, const VarnokLauncherCLobbyRow* row, const char* password,
                      const char* bind);                                         /* 14 */
    void (*leave_lobby)(void* user);                                             /* 15 */
    int (*in_lobby)(void* user);                                                 /* 16 */
    int (*is_host)(void* user);                                                  /* 17 */
    int (*member_count)(void* user);                                             /* 18 */
    int (*member_get)(void* user, int index, VarnokLauncherCLobbyMember* member); /* 19 */
    int (*move_member)(void* user, int from_slot, int to_slot);                  /* 20 */
    void* slot21;                                                                /* 21 */
    void* slot22;                                                                /* 22 */
    void (*set_ready)(void* user, int ready);                                    /* 23 */
    int (*start_match)(void* user, void* record);                                /* 24 */
    int (*launch_pending)(void* user);                                           /* 25 */
    void (*launch_started)(void* user);                                          /* 26 */
    int (*take_launch)(void* user, VarnokLauncherCNetplayLaunch* record);        /* 27 */
    int (*host_address_get)(void* user, int index, VarnokLauncherCHostAddress* entry); /* 28 */
    void (*kick_member)(void* user, int slot);                                   /* 29 */
    const char* (*last_error)(void* user);                                       /* 30 */
    void (*clear_error)(void* user);                                             /* 31 */
    int (*input_delay)(void* user);                                              /* 32 */
    void (*set_input_delay)(void* user, int frames);                             /* 33 */
    void* slot34;                                                                /* 34 */
    void* slot35;                                                                /* 35 */
    int (*seat_count)(void* user);                                               /* 36 */
    void* slot37;                                                                /* 37 */
    void* slot38;                                                                /* 38 */
    int (*rollback_enabled)(void* user);                                         /* 39 */
    void (*set_rollback)(void* user, int on);                                    /* 40 */
    int (*input_prediction)(void* user);                                         /* 41 */
    void (*set_input_prediction)(void* user, int frames);                        /* 42 */
    int (*multitap_analog)(void* user);                                          /* 43 */
    void (*set_multitap_analog)(void* user, int on);                             /* 44 */
    int (*is_connecting)(void* user);                                            /* 45 */
    void* slot46;                                                                /* 46 */
    void* slot47;                                                                /* 47 */
    void* slot48;                                                                /* 48 */
    void* slot49;                                                                /* 49 */
    void (*cancel_mod_download)(void* user);                                     /* 50 */
    int (*mod_download_progress)(void* user);                                    /* 51 */
    int (*mod_transfer_error)(void* user, char* buf, int size);                  /* 52 */
    int (*lobby_types_available)(void* user);                                    /* 53 */
    int (*lobby_type)(void* user);                                               /* 54 */
    void (*set_lobby_type)(void* user, int type);                                /* 55 */
    void (*lobby_mods_changed)(void* user);                                      /* 56 */
    int (*lobby_mod_count)(void* user);                                          /* 57 */
    int (*lobby_mod_get)(void* user, int index, VarnokLauncherCLobbyMod* row);   /* 58 */
    int (*lobby_mods_missing)(void* user);                                       /* 59 */
    int (*download_all_mods)(void* user);                                        /* 60 */
    int (*mods_downloadable)(void* user);                                        /* 61 */
    int (*download_mod)(void* user, int index);                                  /* 62 */
    int (*mod_download_state)(void* user, int index);                            /* 63 */
    int (*request_seat)(void* user, int to_slot);                                /* 64 */
    int (*request_swap)(void* user, int slot);                                   /* 65 */
    int (*pending_swap_request)(void* user, char* name, int size, int* slot);    /* 66 */
    void (*answer_swap)(void* user, int accept);                                 /* 67 */
    int (*swap_result)(void* user);                                              /* 68 */
    void (*clear_swap_result)(void* user);                                       /* 69 */
    int (*spectators_allowed)(void* user);                                       /* 70 */
    void (*set_spectators_allowed)(void* user, int on);                          /* 71 */
    int (*spectators_enabled)(void* user);                                       /* 72 */
    int (*spectator_seat_count)(void* user);                                     /* 73 */
    void* slot74;                                                                /* 74 */
    void* slot75;                                                                /* 75 */
    int (*first_spectator_slot)(void* user, int zero);                           /* 76 */
    void (*offer_memory_card)(void* user, int has_card, int offer);              /* 77 */
    int (*guest_cards_allowed)(void* user);                                      /* 78 */
    void (*set_guest_cards_allowed)(void* user, int on);                         /* 79 */
    int (*chat_send)(void* user, const char* text);                              /* 80 */
    int (*chat_count)(void* user);                                               /* 81 */
    int (*chat_get)(void* user, int index, VarnokLauncherCChatLine* line);       /* 82 */
    int (*host_may_spectate)(void* user);                                        /* 83 */
    int (*online_player_count)(void* user);                                      /* 84 */
    int (*online_player_get)(void* user, int index, VarnokLauncherCOnlinePlayer* player); /* 85 */
    int (*server_chat_send)(void* user, const char* text);                       /* 86 */
    int (*server_chat_count)(void* user);                                        /* 87 */
    int (*server_chat_get)(void* user, int index, VarnokLauncherCChatLine* line); /* 88 */
    int (*check_player_name)(void* user, const char* name);                      /* 89: non-zero refused */
} VarnokLauncherCNetplayCallbacks;

/* ---- the launcher's netplay state (kept in the model; the lobby_* fields there hold the rest:
 *      lobby_server the server URL, lobby_host_port, lobby_status the current host address, lobby_title
 *      the lobby name, lobby_name the name-edit buffer, lobby_host / lobby_join_port the direct-join
 *      target, lobby_seats the seat count, lobby_auto_open the connected-once flag) ---- */
typedef struct LauncherNetplayState {
    char preferred_host[64];
    VarnokLauncherCHostAddress addresses[8];
    int32_t address_count;
    int32_t selected_lobby; /* -1 none */
    uint8_t lan_lobby;
    char lan_address[96];
    uint8_t lan_only;
    uint8_t in_lobby;
    uint8_t list_requested;
    char status[160];
    uint8_t name_prompt_open, name_prompt_forced;
    char name_error[128];
    char lobby_name_error[128];
    uint8_t lobby_name_rejected;
    uint8_t password_prompt;
    char join_password[64];
    char host_password[64];
    char direct_password[64];
    uint8_t network_settings_open, host_open, join_direct_open, lobby_settings_open, lobby_mods_open;
    char host_dialog_status[160];
    int32_t input_delay, input_prediction;
    uint8_t manual_delay, manual_prediction, rollback;
    char public_address[64];
    uint8_t public_fetched;
    char chat_input[256];
    uint32_t chat_last_id;
    uint8_t chat_refocus;
    char server_chat_input[256];
    uint32_t server_chat_last_id;
    uint8_t server_chat_refocus;
    char mod_error[256];
} LauncherNetplayState;

/* ---- lobby snapshot, rebuilt every lobby frame ---- */
typedef struct LobbySnapshot {
    VarnokLauncherCLobbyMember players[8];
    VarnokLauncherCLobbyMember spectators[4];
    uint8_t player_present[8];
    uint8_t spectator_present[4];
    int32_t seat_count;      /* 2..8 */
    int32_t spectator_seats; /* 0..4 */
    int32_t first_spectator_slot;
    int32_t seated;
    int32_t not_ready;
    char not_ready_names[160];
    uint8_t is_host;
    uint8_t link_lobby;
} LobbySnapshot;

/* Netplay defaults of a fresh model (called by the model's init): selection, match settings, the server URL. */
void np_model_init(LauncherModel* model);
/* The table when the model offers netplay (its flag set and a table present), else null. */
const VarnokLauncherCNetplayCallbacks* np_table(const LauncherModel* model);

/* Shared lobby actions (each returns at once without a netplay model, except where noted). */
void np_refresh_host_ip(LauncherModel* model);
/* Needs only a model and the table given. */
void np_ingest_last_error(LauncherModel* model, const VarnokLauncherCNetplayCallbacks* table);
void np_try_launch(LauncherModel* model);
void np_join_selected(LauncherModel* model);
void np_connect_and_list(LauncherModel* model);
/* The Netplay page's reconnect: connect and list, set the connected-once flag. */
void np_reconnect(LauncherModel* model);
/* The status text of a host error key; null for the keys that reopen the name prompts ("name_rejected",
 * "lobby_name_rejected") and for an empty key; any other key gives "Lobby error: <key>" in buf. */
const char* np_error_text(const char* key, char* buf, size_t size);

/* Network settings file "saves/netplay/network settings" under the working folder. */
void np_save_network_settings(const LauncherModel* model);
/* Reads it into the model; 1 when the file was read, 0 when it could not be opened. */
int np_load_network_settings(LauncherModel* model);
/* Once per process on the first Netplay page frame: the file, set_lobby_url, the host addresses. */
void np_network_settings_once(LauncherModel* model);
/* Lets the next np_network_settings_once read the file again (tests). */
void np_network_settings_reset_once(void);

/* Rules. */
/* A port text of digits only with a value 1..65535. */
int np_port_text_valid(const char* text);
/* The seat limit of a controller-port count: 2..8, 2 when the count is 0 or less. */
int np_seat_limit(int port_count);
/* Input delay at match start from the highest peer latency. */
int np_auto_input_delay(int latency_ms, int rollback);
int np_auto_input_prediction(int delay);
/* The browser's suffix of a lobby by kind and password flag. */
const char* np_lobby_suffix(int kind, int locked);

/* Host dialog's Create Lobby: 1 when it is enabled (port valid, an address, the disc fits). */
int np_can_create_lobby(const LauncherModel* model);
/* Create Lobby clicked: 1 when the lobby was created (the dialog closes). */
int np_create_lobby(LauncherModel* model);
/* The footer's host action: checks, reconnect, opens the host dialog. */
void np_host_action(LauncherModel* model);
/* The player-name dialog's Save: 1 when the name was taken. */
int np_save_player_name(LauncherModel* model);
/* Join Lobby dialog's Join (the selected row with the typed password): 1 joined. */
int np_join_with_password(LauncherModel* model);
/* Join Direct dialog: enabled, and the click (1 joined). */
int np_can_join_direct(const LauncherModel* model);
int np_join_direct(LauncherModel* model);
/* Leave Lobby: back to the Netplay page. */
void np_leave_lobby(LauncherModel* model);

/* The lobby snapshot (zeroed first). */
void np_lobby_snapshot(LauncherModel* model, const VarnokLauncherCNetplayCallbacks* table, LobbySnapshot* snapshot);
/* PLAY enabled: 2 or more seated and no player missing mods. */
int np_can_start_match(const LauncherModel* model, const LobbySnapshot* snapshot);
/* PLAY clicked: settings sent, ready, start; the status says what happened. */
void np_start_match(LauncherModel* model, const LobbySnapshot* snapshot);
/* A member row of slot `from` dropped on the row of slot `to` by the viewer. */
void np_move_member(LauncherModel* model, const LobbySnapshot* snapshot, int from_slot, int to_slot);
/* Whether the viewer has a slot-1 memory card to bring. */
int np_has_card(const LauncherModel* model);

/* Text. */
/* Copies text into out (capacity >= 1) with every invalid UTF-8 byte replaced by U+FFFD, never cutting a
 * character; always NUL-ended. Returns the length written. */
size_t np_clean_utf8(const char* text, char* out, size_t capacity);
/* A chat input made ready to send: leading spaces skipped, trailing ones cut, into out; 0 when empty. */
int np_chat_trim(const char* input, char* out, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
