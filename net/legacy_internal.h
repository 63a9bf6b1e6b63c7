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

// ---- the datagram layer ----
void ZANTORCommsSetLocalPort(int port);
void ZANTORCommsSetPeer(const char* ip, int port);
void ZANTORCommsSetLocalIP(const char* ip);
int ZANTORCommsInitSystem(int type);
void ZANTORCommsUnInitSystem();
void ZANTORCommsSetType(int type);
int ZANTORCommsGetType();
void ZANTORCommsUpdateLocalAddrForPeer(const tCommsNetAddr* peer);
int ZANTORCommsGetActiveNodes();
int ZANTORCommsGetConsoleNode();
int ZANTORCommsAddNode(const tCommsNetAddr* address);
void ZANTORCommsUpdateNodeTransportAddr(const tCommsNetAddr* address, const tCommsNetAddr* via);
int ZANTORCommsDeleteNode(int index);
void ZANTORCommsSortNodes();
int ZANTORCommsNetAddrToNode(const tCommsNetAddr* address);
void ZANTORCommsGetNetworkAddr(tCommsNetAddr* out);
void ZANTORCommsGetLastPacketAddr(tCommsNetAddr* out);
void ZANTORCommsGetNodeAddrStr(int index, char* buffer, int size);
void ZANTORCommsFormatAddr(const tCommsNetAddr* address, char* buffer, int size);
int ZANTORCommsEnumLocalAddrs(tCommsLocalAddr* entries, int count);
int ZANTORCommsSendData(const void* header, int header_len, const void* block, int block_len, int node);
int ZANTORCommsQueueSend(const void* header, int header_len, const void* block, int block_len, int node);
void ZANTORCommsPumpSendQueue();
int ZANTORCommsSendQueueDepth(int node);
int ZANTORCommsBroadcastData(const void* header, int header_len, const void* block, int block_len, int port);
int ZANTORCommsSendDataToAddr(const void* header, int header_len, const void* block, int block_len,
                              const tCommsNetAddr* address);
int ZANTORCommsGetHeader(void* header_out, int header_len, const uint8_t** payload_out);
int ZANTORCommsGetBlock(const uint8_t* from, void* to, int size);
int ZANTORCommsPostListen();
void ZANTORclrrx();
void ZANTORclrtx();
// The active node whose address or transport address sent the last
// datagram, or -1: the sender check of the game's commands.
int comms_source_node();
// Whether the layer is up (tests and the game's own checks).
bool comms_initialised();
// Equal addresses (all 16 bytes).
bool comms_addr_equal(const tCommsNetAddr* a, const tCommsNetAddr* b);

// ---- start-up and discovery ----
void network_initialise_begin(int browse);
int network_initialise_update();
int network_initialise_active();
int network_broadcast_wait_start(int code, int repeats);
int network_broadcast_wait_update();
int network_broadcast_wait_active();
void CheckNewNodes();
void BroadcastNews();
int TransmitInit();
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
void send_single(uint32_t word);
void receive_all_singles();
void send_multiple();
int receive_multiple();
void do_sync_stuff();
void send_pause();
void transmitpausetoslaves();
void send_mes(int message, int target);
void send_quit();
void send_net_error();
void send_network_sync_error();
void send_resync(int tick);

// Clears the race exchange's own state (a new game).
void reset_race_exchange();

}  // namespace legacy
