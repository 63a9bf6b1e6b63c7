// Moving track sections: stretches of road that fold up and down like a
// two-leaf bridge. Each section is a run of chunks split into two halves;
// the first half turns about a hinge at its start, the second about a hinge
// at its end, by the same angle the other way, step by step between its two
// end positions with a pause at each end. Every tick rewrites the chunk
// geometry the section spans. Main thread only.
#pragma once
#include <cstdint>

struct tMovingSection {
  int32_t centre_chunk;  // a: the last chunk of the first half
  int32_t half_span;     // b: chunks per half; point rows a-b+1 .. a+b move
  int32_t step_count;    // steps run 0 .. step_count-1
  int32_t start_step;
  int32_t start_direction;  // 1 rising, -1 falling
  int32_t step_angle;       // tilt per step (14-bit)
  int32_t top_pause;        // ticks to wait at the top step
  int32_t bottom_pause;     // ticks to wait at step 0
  int32_t end_scale;        // length factor at the far end, in 1/1024
  int32_t point_mask;       // bits 0..5: the points of each row that move
  int32_t step;
  int32_t direction;  // 1 rising, anything else falling
  int32_t pause;      // ticks left to wait
  float pivot_start[3];
  float pivot_end[3];
  int32_t hinge_heading;
  float* base;  // 2 x half_span records of MOVING_BASE_FLOATS, first half first
};

// Per spanned chunk: six points, the chunk offset and its half length, about
// the half's hinge and turned by -hinge_heading.
constexpr int MOVING_BASE_FLOATS = 22;
constexpr int MAX_MOVING_SECTION_SLOTS = 50;

extern tMovingSection* moving_sections[MAX_MOVING_SECTION_SLOTS];
extern int32_t moving_section_count;

// A section of the loaded track from the track file's values; null when the
// values do not fit the track (the span must lie within the chunks, the step
// count be at least 1) or an allocation fails (nothing is leaked then).
tMovingSection* create_moving_section(int32_t centre_chunk, int32_t half_span, int32_t step_count, int32_t start_step,
                                      int32_t start_direction, int32_t step_angle, int32_t top_pause,
                                      int32_t bottom_pause, int32_t end_scale, int32_t point_mask);
// Hinges, heading and base records from the track, then one step.
void moving_section_setup(tMovingSection* section);
// One tick of every section.
void update_moving_sections();
// One tick of one section.
void step_moving_section(tMovingSection* section);
// One tick of the counters alone; nothing is applied.
void step_moving_counters(int32_t* step, int32_t* direction, int32_t* pause, const tMovingSection* section);
// Rewrites the spanned geometry for the current step.
void apply_moving_section(tMovingSection* section);
// Releases every section and clears the table.
void free_moving_sections();
// A track load's hand-over: frees the old sections and makes one from each of
// the file's records (ten integers each, the step angle before the start
// direction), in order; records that make no section are skipped.
void create_track_moving_sections(const int32_t (*records)[10], int32_t count);
