// Inside the legacy LAN stack: the bodies behind the facade's entry points
// (each under the entry point's own name in namespace legacy) and the
// stack's own state. The stack's modules call one another's bodies
// directly; everything outside goes through the facade (net_legacy.h).
// Tests read and set the state through this header.
#pragma once
#include <cstdint>

#include "net/legacy_protocol.h"
#include "net/net_legacy.h"

// ---- the game state of the stack ----

extern tCommsNetAddr net_player_addrs[16];  // announced address of each player slot
extern int32_t net_quit;                    // -1 after the master's quit
extern int32_t net_frame;                   // the next tick of the tick-controls stream
extern int32_t net_init_code;               // the code of this machine's init records
extern int32_t net_init_seq;
extern int32_t net_left;          // -1 after this machine announced that it leaves
extern int32_t net_message_sent;  // index 0..3 of the last preset sent, 4 when it was empty
extern int32_t net_missed_frames, net_unknown_commands, net_resync_requests;

extern uint8_t net_startup_running;
extern int32_t net_news;           // the news the next BroadcastNews acts on, 0 none
extern int32_t net_wait_code, net_wait_repeats;
extern int32_t net_heartbeat_tick;

extern int32_t net_resync_node, net_resync_frame, net_resync_slot, net_resync_reset_tags;
extern int32_t net_resync_due;      // slave: timer tick before which no further resend is asked
extern int32_t net_pause_changed;   // slave: the master switched the pause on
extern int32_t net_node_ticks[16];  // the tick each node last reported
extern int32_t net_ticks_received;  // tick-controls datagrams since the last game tick

// News codes of BroadcastNews besides the init codes.
enum : int32_t {
  LEGACY_NEWS_CAR_REQUEST = -9999,
  LEGACY_NEWS_RECORD_TO_MASTER = -3567,
  LEGACY_NEWS_SEED = -2718,
  LEGACY_NEWS_START = -671,
  LEGACY_NEWS_LEFT_LOBBY = -670,
  LEGACY_NEWS_NAME_CHANGED = -669,
  LEGACY_NEWS_ARRIVED = -668,
  LEGACY_NEWS_RACE_START = -314,
};

namespace legacy {

// The bodies of the entry points, under the facade's names.
#include "net/legacy_entry_points.h"

// ---- the datagram layer's own ----
// The active node whose address or transport address sent the last
// datagram, or -1: the sender check of the game's commands.
int comms_source_node();
// Whether the layer is up (tests and the game's own checks).
bool comms_initialised();
// Equal addresses (all 16 bytes).
bool comms_addr_equal(const tCommsNetAddr* a, const tCommsNetAddr* b);

// ---- start-up and discovery: what its modules share ----
// The shared checks of received records.
int validate_car(int32_t car, const char* place, int node);
void check_track_sync(int32_t track, const char* name, uint32_t community_crc, uint32_t track_crc,
                      const char* place = "track-sync");
// Stores a received player-information record for the sender's slot;
// `recount` in the race loops.
void take_player_info(int sender, const tLegacyPlayerInfo* info, const char* place, bool recount);
// Files a received lap record under the current track.
void take_lap_record(int sender, const tLegacyLapRecord* record);
void take_chat(int sender, const tLegacyChatRecord* chat);
// Builds this machine's init record (the header's sender byte and the
// record).
void build_init_record(tLegacyNetHeader* header, tLegacyInitRecord* record);

// ---- the race exchange ----
// Clears the race exchange's own state (a new game).
void reset_race_exchange();

}  // namespace legacy
