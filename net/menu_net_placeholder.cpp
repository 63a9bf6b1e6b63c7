#include "net/net.h"

// Waiting for the network sessions and lobbies: the menus' calls of the
// legacy stack and of the modern session answer as a machine without a
// network game. The real ones replace this file.

uint32_t net_seed = 0;
int32_t net_track_mismatch = 0;
int32_t net_track_unavailable = 0;
int32_t legacy_comms_started = 0;
int32_t legacy_link_mode = 0;
int32_t keep_net_cars = 0;

static int32_t legacy_comms_type = 0;

int network_broadcast_wait_active() { return 0; }
void remove_messages(int) {}
void reset_network(int) {}
void network_initialise_begin(int) {}
int network_initialise_active() { return 0; }
int network_initialise_update() { return 1; }
void ZANTORCommsSetType(int type) { legacy_comms_type = type; }
int ZANTORCommsGetType() { return legacy_comms_type; }
void ZANTORCommsUnInitSystem() { legacy_comms_started = 0; }
void net_update_local_selection() {}
void net_check_settings_conflict() {}
