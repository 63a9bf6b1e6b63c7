#include <cstring>

#include "core/car_records.h"
#include "core/track_contact.h"
#include "core/view_transform.h"
#include "net/net_race.h"
#include "track/track_data.h"

// The modern network race is not built yet: there are no puppets, nothing
// is sent and nothing arrives. (The legacy race is net_legacy's.)

int32_t net_error_code = 0;
int32_t net_modern_host = 0;
int32_t race_net_failed = 0;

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
