// Values of the car selection, the main menu's race start and the configure
// screen that the legacy network start-up reads and writes (declared in
// net/net_legacy.h). Waiting for the menus and the configure screen, which
// define them with these first values: this file goes when they land.
#include "net/net_legacy.h"

int32_t car_request = 0;
int32_t kept_car = 0;
char kept_name[9] = "";
int32_t kept_player_flags[2] = {1, 0};
int32_t cd_tracks_present = -1;
int32_t cheat_name_result = 0;
