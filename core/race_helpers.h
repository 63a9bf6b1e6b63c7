// Small operations of the race that several parts of the simulation call:
// the view-mode setter, car damage with its consequences, team orders to the
// partner car, the HUD's time gaps, the computer drivers' planning groups,
// the repair-bay list, the ground height across a chunk, the lane-change and
// drop-off edge tests, the chase camera's height target, the closing race's
// fireworks and the pixel width of a text. Main thread only.
#pragma once
#include <cstdint>

struct tCar;
struct tTrackChunk;

constexpr int MAX_REPAIR_BAYS = 500;

extern int32_t camera_lane_follow[2]; // chase preset of each view row
extern int32_t repair_bays[MAX_REPAIR_BAYS];
extern int32_t repair_bay_count;
extern int32_t ai_groups[4][4];       // car slots planning together, -1 none
// The view mode each local player had before a wreck switched the view to
// the chase view; -1 when none is kept (given back by restore_wreck_view).
extern int32_t wreck_saved_view[2];

// The current front-end font that text_width measures with: a block sheet
// and its character map (null: every character counts as a space).
extern const uint8_t* text_font;
extern const uint8_t* text_font_map;

// Camera type and inset of view row `row` from its view mode.
void apply_view_mode(int row);
// Damage `amount` (times the design's damage factor): smoke puffs for a
// heavy hit; a car below 1 health is wrecked and loses a life, with its last
// one it leaves the race and drops to the last place of the cars still in.
void apply_car_damage(tCar* car, float amount);
// A local player's view that a wreck switched to the chase view goes back to
// the mode it had (the car is back on the road).
void restore_wreck_view(int car);
// The player in slot `car` gives order 0..3 to its partner car (car XOR 1).
void team_order(int car, int order);
// Time gaps in seconds to the car one place ahead and one behind (-1 when
// there is none); a lap or more comes out as 1e7 x laps.
void car_time_gaps(int car, float* ahead, float* behind);
// Splits the computer cars into the four planning groups.
void group_ai_cars();
// The repair bays of the loaded track (road words with the repair-bay bit).
void collect_flagged_chunks();
// The height of the chunk's upper profile at lateral position y, in the
// frame of `record` (the chunk's own record when null).
double chunk_profile_height(float y, int chunk, const tTrackChunk* record);
// Wall types 5, 6 and 9 put a barrier at the road edge.
inline bool road_edge_barrier(int wall_type) { return wall_type == 5 || wall_type == 6 || wall_type == 9; }
// 1 when a car may move across the chunk from lateral position `from` to
// `to`, 0 when a barrier or a hole lies between.
int chunk_edge_test(int chunk, float from, float to);
// A car at a drop-off edge is pushed over it and gets the roll it tips with.
void wall_side_test(tCar* car);
// Moves view row `row`'s chase height `steps` ticks toward its target for the car.
void update_lane_target(tCar* car, int steps, int row);
// One tick of the closing race's finish effect, in place of the control tick.
void step_finish_effect();
// Every firework back to waiting (the effect's start).
void clear_finish_effect();
// The fireworks as single pixels into a window of width x height (rows of
// width bytes): a climbing rocket with its trail, a burst's live particles
// flickering (one game random number each).
void draw_finish_emitters(uint8_t* frame, int width, int height);
// Width in pixels of `text` in the current front-end font.
int text_width(const char* text);

// The finish effect's fireworks live in the 18 effect records of
// car_effects, one firework per record. Particle 0's state holds the
// firework's phase (FIREWORK_WAITING, _CLIMBING, _BURST). While waiting,
// particle 0's delay counts the ticks to the launch (0 = not armed yet).
// While climbing, particle 0 is the rocket (position, velocity, life = the
// climb ticks left) and particles 1..4 its last four positions; every
// particle's sprite holds its colour. In the burst all 32 particles fly,
// each with its life and its colour in sprite.
constexpr int32_t FIREWORK_WAITING = 0;
constexpr int32_t FIREWORK_CLIMBING = 1;
constexpr int32_t FIREWORK_BURST = 2;
