// What the race simulation calls of network play: the legacy lock-step
// game's node tables and entry points, the modern race's hooks, and the
// bridge between network poses and cars.
#pragma once
#include <cstdint>

#include "base/net_state.h"  // the race's network values
#include "net/net_sim.h"

struct tCar;


// Modern network race (the race half of the session glue).
bool net_race_start();       // every frame of the race state until it reports true
int net_client_frames_due();  // ticks a client runs this frame
bool net_race_paused();
bool net_host_pause(bool paused);
int NetRaceRunNextFrame(int* frame);
int net_local_player_count();
int net_submit_local_input(int frame, const uint32_t* words, int count);
void NetRaceRunOnGameFrame(int frame);
void net_send_strategy(int order);
// The player slot of the host's player (who pauses a modern race), -1 none.
int net_host_player_slot();
// The race phase (3 before the race starts) and its final counts.
int net_race_phase();
bool net_race_results(int* cars_out, int* player_cars_out);
// The host decides when a modern race ends: true once the host stepped the
// race's last frame (its game's rules ended the race there) and this node
// stands on it with the host's state of it (a client takes that state in
// whole, so every node shows the host's results). The race state ends the
// race then.
bool net_race_ended();

// The modern race's run state: 0 idle, 1 armed, 2 running, 3 released.
int NetRaceRunGetState();
// The modern race's status line ("" when there is nothing to say).
const char* net_race_status_text();
// The host's ping line of player slot `player` into the buffer; nonzero
// when there was a line to make.
int net_ping_text(int player, char* buffer, int size);

// A network pose of a car (the puppet flags and the prediction state are
// base/net_state.h's).
int NetSimLegacyToWorld(const tCar* car, tNetSimPose* pose);
