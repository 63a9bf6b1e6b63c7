#include <cstring>

#include "core/car_records.h"
#include "core/track_contact.h"
#include "core/view_transform.h"
#include "net/net_race.h"
#include "track/track_data.h"

// The network race is not built yet: there are no nodes and no puppets,
// nothing is sent and nothing arrives.

int32_t master_node = 0;
int32_t wConsoleNode = 0;
int32_t node_active[16];
int32_t node_last_heard[16];
int32_t node_frame_state[16];
int32_t node_car[16];
int32_t car_node[16];
int32_t nodes_reported = 0;
int32_t multiple_send_cursor = 0;
int32_t net_resend_frames = 0;
uint16_t net_frame_table[512][16];
int32_t sync_read = 0, sync_write = 0;
int32_t net_master_heard = 0;
int32_t net_stall_ticks = 4320;
int32_t net_error_code = 0;
int32_t net_broadcast_wait = 0;
int32_t net_race_over = 0;
int32_t net_modern_host = 0;
int32_t race_net_failed = 0;
int32_t net_message_target = -1;
tNetNodeRecord net_node_records[16];
int32_t net_legacy_start_value = 0;

void send_single(uint32_t) {}
void send_multiple() {}
int receive_multiple() { return 0; }
void receive_all_singles() {}
void do_sync_stuff() {}
void send_net_error() {}
void send_mes(int, int) {}
void CheckNewNodes() {}
void SendAMessage() {}
void BroadcastNews() {}
void ZANTORCommsPumpSendQueue() {}
void reset_net_wait() {}

int net_race_ended() { return 0; }
int NetRaceRunNextFrame(int*) { return 0; }
int net_local_player_count() { return 1; }
int net_submit_local_input(int, const uint32_t*, int) { return 0; }
void NetRaceRunOnGameFrame(int) {}
void net_send_strategy(int) {}
void (*net_tick_hook)() = nullptr;

int32_t net_chat_from = -1;
char net_chat_text[32] = "";
int32_t net_taunt_received = -1;
int32_t net_pausing_player = -1;
int NetRaceRunGetState() { return 0; }
const char* net_race_status_text() { return ""; }
int net_ping_text(int, char*, int) { return 0; }

uint8_t net_puppet_flags[16];
int32_t net_sim_authority = 0;
int32_t net_resimulating = 0;

int NetSimIsPuppet(const tCar* car) {
  return car && car->car_index >= 0 && car->car_index < 16 && net_puppet_flags[car->car_index];
}

int NetSimLegacyToWorld(const tCar* car, tNetSimPose* pose) {
  if (!car || !pose || car->cur_chunk < -1 || car->cur_chunk >= chunk_count) return 0;
  float world[3];
  chunk_point_to_world(car->cur_chunk, car->pos, world);
  int yaw, travel, pitch, roll, unused_pitch, unused_roll;
  chunk_to_world_angles(car->rel_yaw, car->pitch, car->roll, car->cur_chunk, &yaw, &pitch, &roll);
  chunk_to_world_angles(car->travel_yaw, 0, 0, car->cur_chunk, &travel, &unused_pitch, &unused_roll);
  std::memset(pose, 0, sizeof *pose);
  pose->fWorldPosX = world[0];
  pose->fWorldPosY = world[1];
  pose->fWorldPosZ = world[2];
  pose->nWorldYaw = static_cast<uint16_t>(yaw);
  pose->nWorldTravelYaw = static_cast<uint16_t>(travel);
  pose->nWorldPitch = static_cast<uint16_t>(pitch);
  pose->nWorldRoll = static_cast<uint16_t>(roll);
  return 1;
}
