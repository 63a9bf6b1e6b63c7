// The legacy LAN stack as the rest of the game reaches it: the named entry
// points of the lock-step LAN game (start-up, discovery and the race
// exchange) and of its datagram layer, the counters that prove the modern
// stack never touches them, and the legacy game tables that the game tick
// and the menus share with the stack.
//
// Every entry point counts its call and stops the program when the modern
// stack is selected (a programming error). All of them run under one lock,
// so the game tick, the menus and any other caller never use the node table,
// the receive buffer or the game tables at the same time.
#pragma once
#include <cstdint>

#include "base/net_state.h"  // the legacy game tables

// ---- the facade ----

// Calls of legacy entry points since the last reset, and of those the
// calls made while the modern stack was selected.
void net_legacy_reset_counters();
int net_legacy_call_count();
int net_legacy_violation_count();
// The modern stack's entry points call this first: a call while the legacy
// stack is selected stops the program.
void net_modern_entry(const char* name);

// ---- the datagram layer ----

// A node's address: IPv4 in network byte order, port in host order, the
// rest zero. Two addresses are equal only when all 16 bytes are.
struct tCommsNetAddr {
  uint32_t uiAddress;
  uint16_t usPort;
  uint16_t usZero;
  uint8_t aZero[8];
};
static_assert(sizeof(tCommsNetAddr) == 16);

// One local address as ZANTORCommsEnumLocalAddrs lists it.
struct tCommsLocalAddr {
  char szAddress[16];  // dotted IPv4
  char szName[48];     // the interface's name
};

constexpr int COMMS_MAX_NODES = 16;
constexpr int COMMS_ALL_NODES = 21;       // every active node but this one
constexpr int COMMS_MAX_DATAGRAM = 2048;  // header and block together
constexpr int COMMS_DEFAULT_PORT = 7777;  // also the discovery port
constexpr int COMMS_QUEUE_PACKETS = 64;   // per node

void ZANTORCommsSetLocalPort(int port);
void ZANTORCommsSetPeer(const char* ip, int port);
void ZANTORCommsSetLocalIP(const char* ip);
// 1 when the layer is (or already was) up, 0 on failure.
int ZANTORCommsInitSystem(int type);
void ZANTORCommsUnInitSystem();
void ZANTORCommsSetType(int type);
int ZANTORCommsGetType();
void ZANTORCommsUpdateLocalAddrForPeer(const tCommsNetAddr* peer);
int ZANTORCommsGetActiveNodes();
int ZANTORCommsGetConsoleNode();
// 0 added, 1 already present, 2 refused.
int ZANTORCommsAddNode(const tCommsNetAddr* address);
void ZANTORCommsUpdateNodeTransportAddr(const tCommsNetAddr* address, const tCommsNetAddr* via);
// 0 done, 1 no such node.
int ZANTORCommsDeleteNode(int index);
void ZANTORCommsSortNodes();
int ZANTORCommsNetAddrToNode(const tCommsNetAddr* address);
void ZANTORCommsGetNetworkAddr(tCommsNetAddr* out);
void ZANTORCommsGetLastPacketAddr(tCommsNetAddr* out);
void ZANTORCommsGetNodeAddrStr(int index, char* buffer, int size);
void ZANTORCommsFormatAddr(const tCommsNetAddr* address, char* buffer, int size);
int ZANTORCommsEnumLocalAddrs(tCommsLocalAddr* entries, int count);
// Sends header then block now (1 sent whole, 0 not); node 21 = all others.
int ZANTORCommsSendData(const void* header, int header_len, const void* block, int block_len, int node);
// The same through the node's send queue, which the pump drains.
int ZANTORCommsQueueSend(const void* header, int header_len, const void* block, int block_len, int node);
void ZANTORCommsPumpSendQueue();
int ZANTORCommsSendQueueDepth(int node);
// 1 when at least one broadcast datagram went out.
int ZANTORCommsBroadcastData(const void* header, int header_len, const void* block, int block_len, int port);
int ZANTORCommsSendDataToAddr(const void* header, int header_len, const void* block, int block_len,
                              const tCommsNetAddr* address);
// Takes one pending datagram: 1 when it held at least header_len bytes; the
// payload that follows stays readable through ZANTORCommsGetBlock.
int ZANTORCommsGetHeader(void* header_out, int header_len, const uint8_t** payload_out);
// Copies size bytes of the current payload from `from`; 0 (and a zero-filled
// result) when they are not all there.
int ZANTORCommsGetBlock(const uint8_t* from, void* to, int size);
int ZANTORCommsPostListen();
void ZANTORCommsSetCommandBase(uint32_t base);
void ZANTORCommsSetComPort(int value);
void ZANTORclrrx();
void ZANTORclrtx();

// ---- the game: start-up and discovery ----

void network_initialise_begin(int browse);
int network_initialise_update();  // 0 while the start-up runs, -1 when it ended
int network_initialise_active();  // -1 while the start-up runs, else 0
int network_broadcast_wait_start(int code, int repeats);
int network_broadcast_wait_update();  // 0 while waiting, -1 when done
int network_broadcast_wait_active();  // 1 while news or repeats remain
void CheckNewNodes();
void BroadcastNews();
int TransmitInit();  // -1 without a game, 1 sent, 0 not
int send_broadcast(int code);
void FoundNodes();
void SendPlayerInfo();
void SendAMessage();
void send_ready();
void send_seed(uint32_t seed);
void send_record_to_master(int track);
void send_record_to_slaves(int track);
void send_slot();
void remove_messages(int flag);
void clear_network_game();
void reset_net_wait();
void reset_network(int announce);
void close_network();

// ---- the game: the race exchange ----

void send_single(uint32_t word);
void receive_all_singles();
void send_multiple();
int receive_multiple();  // ticks stored
void do_sync_stuff();
void send_pause();
void transmitpausetoslaves();
void send_mes(int message, int target);
void send_quit();
void send_net_error();
void send_network_sync_error();
void send_resync(int tick);

// ---- the race's bookkeeping (not entry points: safe in either mode) ----

// Every race set-up: the tick stream starts again at 0 and no resend, pause
// or count of the last race is left, nor its end.
void net_legacy_race_reset();
// After every game tick of a legacy network race: every 180 ticks each
// machine logs the hash of the race and where the human cars are, so that
// the machines can be compared.
void net_legacy_tick_done();

// ---- the legacy game tables the game tick and the menus share ----


// The slot browser of the players menu: for the network slots 1..5 the
// players found (0 or less empty, 1..15 joinable, 16 full, -2 the slot's
// game is under way), their addresses and names. The menu shows slots 1..4.
constexpr int LEGACY_GAME_SLOTS = 5;
extern int32_t legacy_game_counts[LEGACY_GAME_SLOTS];
extern tCommsNetAddr legacy_game_nodes[LEGACY_GAME_SLOTS][16];
extern char legacy_game_names[LEGACY_GAME_SLOTS][16][9];
extern int32_t legacy_link_mode;       // the two-machine link game
extern int32_t lobby_ready_flags[16];  // per player: started (in the lobby with a good track)
extern int32_t lobby_ready_count;      // how many are
extern int32_t keep_net_cars;
extern int32_t net_seed_received;     // -1 once the master's seed arrived
extern int32_t net_records_received;  // lap records the start-up received (itself counted)
extern int32_t net_comms_started;     // -1 once the datagram layer was started outside link mode (it stays up between games)
extern int32_t net_detail_changed;    // bit 16 of detail_flags changed by a peer
extern int32_t net_peer_cd_audio;     // a ready peer has CD audio

// Values of the menus that the legacy start-up reads and writes (declared
// here as the menus define them).
extern int32_t car_request;  // a requested car + 1; its complement once granted; 0 none
extern int32_t kept_car;     // the single player's car, name and flags, kept for after the game
extern char kept_name[9];
extern int32_t kept_player_flags[2];  // gearbox, no damage
extern int32_t cd_tracks_present;     // the race preparation found CD-audio tracks
extern int32_t cheat_name_result;     // what the cheat check of the local name gave
