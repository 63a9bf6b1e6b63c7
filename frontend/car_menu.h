// The car selection (game state 4): the eight selectable makers, the chosen
// car turning on the turntable with its seven rating bars and its spoken
// name. A change drives the old car away, spins the bars and brings the new
// one back. In network games a design may be held by at most two players
// (one in a modern network game of fewer than 16 racers); a legacy network
// game asks the master for each car. In a cup after its first race the
// chosen car is given back when the screen is left. Main thread only.
#pragma once
#include <cstdint>

constexpr int CAR_MENU_EXIT_ROW = 8;
constexpr int CAR_RATINGS = 7;
constexpr float CAR_ZOOM_FAR = 40000.0f;  // the car is exchanged beyond this distance

extern const char* const car_row_names[8];
extern const char* const car_name_samples[8];
extern const int32_t car_ratings[14][CAR_RATINGS];

extern int32_t shown_car;
extern int32_t target_car;
extern int32_t car_menu_item;
extern int32_t car_stat_bars[CAR_RATINGS];
extern float car_zoom;
extern float car_zoom_speed;
extern int32_t car_settled;
extern int32_t locked_car;
extern int32_t editing_player2;
extern int32_t car_name_pending;
extern int32_t first_pick_pending;
extern int32_t car_change_skip;
extern int32_t car_menu_finished, car_menu_leaving;

// How many players may hold one design: 1 in a modern network game of
// fewer than 16 racers, else 2.
int32_t car_limit();
// Design d may be taken now (a design of no car always may).
bool car_within_limit(int32_t design);

void car_menu_enter();
void car_menu_update();
void car_menu_leave();
void car_menu_send_choice(int value);
void car_menu_done();
void snapshot_menu_select_car();
// The scripted check of the network car limit: 1 when it passed.
int snapshot_menu_network_car_change();
