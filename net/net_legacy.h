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

// ---- the entry points: the datagram layer, the game's start-up and
// discovery, the race exchange ----

#include "net/legacy_entry_points.h"

// Two entry points without a body: a call is counted and checked, and
// changes nothing.
void ZANTORCommsSetCommandBase(uint32_t base);
void ZANTORCommsSetComPort(int value);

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

// Values the menus and the legacy start-up share.
// The car menu's request to the legacy master: row + 1 while in flight; the
// master's answer is the complement of the design when granted, 0 when
// refused.
extern int32_t car_request;
// The single player's car, name and flags (gearbox, no damage), kept by the
// race start for after a network game.
extern int32_t kept_car;
extern char kept_name[9];
extern int32_t kept_player_flags[2];
extern int32_t cd_tracks_present;  // the race preparation found CD-audio tracks
extern int32_t cheat_name_result;  // what the cheat-name check of the local name gave
