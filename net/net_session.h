// The network session glue: the one place where the game meets the modern
// network stack. It keeps the network configuration, opens and resets a
// session for the front end's network screens, runs everything per frame
// from the event pump, lists the joinable games, joins a selected game,
// keeps the one-line network status, and holds the session's objects:
// transports, endpoints, host or client session and lobby, rendezvous
// client. The host plays through a client session too: it joins its own
// game over the loopback address through a second transport, exactly like
// a remote client. Active only while net_mode is modern. Main thread only.
//
// The lobby-facing half of the race glue lives here as well: the local car
// claim and the host's settings follow the menus, the lobby table becomes
// the game's players, the host starts loading, every node arms the race,
// and chat lines travel between the composer and the lobby.
#pragma once
#include <cstdint>

#include "net/net_address.h"
#include "net/race_settings.h"
#include "net/rendezvous_codec.h"

// The menus' chat and the network layer: the composer leaves a message to
// send here and learns whether it went; received messages wait here for the
// pop-up.
constexpr int CHAT_TEXT_SIZE = 32;
constexpr int CHAT_SENDER_SIZE = 12;
constexpr int CHAT_SEND_NOTICE_FRAMES = 18;
extern int32_t chat_out_recipient;  // recipient row of a message to send, -1 none
extern char chat_out_text[CHAT_TEXT_SIZE];
extern int32_t chat_send_result;  // 18 sent, -18 not sent; counted down by the composer
extern int32_t chat_in_pending;   // nonzero while a received message waits
extern char chat_in_text[CHAT_TEXT_SIZE];
extern char chat_in_sender[CHAT_SENDER_SIZE];

constexpr int NET_SERVER_TYPE_PUBLIC = 0;
constexpr int NET_SERVER_TYPE_LAN = 1;
constexpr int NET_STATUS_SIZE = 96;
constexpr int NET_RENDEZVOUS_TEXT_SIZE = 320;

// Configuration (kept across sessions).
extern char player1_name_arg[9];  // --player1name after filtering; empty = none
bool net_set_server_type(int type);
int net_get_server_type();
// Ignored once the command line named a server; stored when shorter than
// 320 characters and empty or a valid host[:port].
void net_set_rendezvous_config(const char* text);
const char* net_get_rendezvous();
// The server type and the settings file's rendezvous server back to their
// defaults (the command line's server stays).
void net_settings_reset();
// (net_set_listen_port, net_set_direct_peer, net_set_rendezvous_arg and
// net_set_local_players are in net/net.h: main calls them.)

// Session.
bool net_session_open();
bool net_session_is_open();
bool net_session_is_open_host();
int net_lobby_game_count();
bool net_lobby_game_entry(int n, tNetGameInfo* out);
bool net_lobby_select_game(uint32_t id);
bool net_session_begin();
bool net_local_host_join(const tNetAddress* address);
bool net_session_rejoin();
void net_request_rejoin();
void net_status_set(const char* text);
const char* net_status_get();
void net_join_failed(const char* text);
void net_lobby_fill_game_info(tNetGameInfo* out, const tRaceSettings* settings);
bool net_client_joined();

// The lobby-facing half of the race glue.
void net_update_local_selection();
void net_check_settings_conflict();
uint32_t net_race_track_crc(const tRaceSettings* settings);
void net_apply_lobby_to_game();
bool net_host_all_ready();
bool net_host_start_loading(uint32_t start_value);
bool net_client_arm_race(uint32_t* start_value);
// The n-th other player (n >= 1) as a car slot, -1 when out of range.
int net_other_player_slot(int n);

// Every received and sent datagram while the race has not started (the
// diagnostics of the session's log).
struct tNetLoggedOps;
int net_logged_send(void* record, const tNetAddress* address, const uint8_t* bytes, int length);
int net_logged_recv(void* record, tNetAddress* address, uint8_t* buffer, int capacity);
uint64_t net_logged_clock(void* record);
