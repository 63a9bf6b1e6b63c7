// Car and engine sounds: every game tick each car's engine, second engine
// loop (on flagged stretches of track) and skid are worked out for the
// listener (the viewed car, a tower camera or the fixed camera) with
// distance, Doppler and pan, written into a per-car ring of sound states and
// played from that ring six ticks later; replays feed the same ring. The
// race code queues each car's one-shot sounds of the tick. Each car's loops
// live in its own slot of the sample maps. Main thread only.
#pragma once
#include <cstdint>

// One tick's sound state of a car: engine pitch and volume, second loop
// pitch and volume, skid pitch and volume, pan. A volume of -1 leaves its
// loop as it is. Pitches 16.16, volumes 0..32767, pan 0..65535.
enum tCarSoundValue : int {
  CAR_SOUND_ENGINE_PITCH = 0,
  CAR_SOUND_ENGINE_VOLUME,
  CAR_SOUND_SECOND_PITCH,
  CAR_SOUND_SECOND_VOLUME,
  CAR_SOUND_SKID_PITCH,
  CAR_SOUND_SKID_VOLUME,
  CAR_SOUND_PAN,
  CAR_SOUND_VALUES
};
constexpr int CAR_SOUND_RING = 32;
constexpr int CAR_SOUND_DELAY = 6;  // ticks between working a sound out and playing it
constexpr int CAR_SOUND_EVENTS = 5;
constexpr float CAR_SOUND_SILENT_DISTANCE = 1048576.0f;

extern int32_t g_car_sound_ring[16][CAR_SOUND_RING][CAR_SOUND_VALUES];
// Ticks written and the tick played (entries are taken mod 32); the race
// core calls them carsound_write_frame and carsound_play_frame.
extern int32_t g_car_sound_write, g_car_sound_read;
extern int32_t& carsound_write_frame;
extern int32_t& carsound_play_frame;
extern int32_t g_car_sound_slot;  // the entry written this tick

// One-shots queued this tick per car.
struct tCarSoundEvent {
  int32_t iSample;
  int32_t iVolume;
};
extern tCarSoundEvent g_car_sound_events[16][CAR_SOUND_EVENTS];
extern int32_t g_car_sound_event_count[16];

// The race set-up's flags of the ring's 32 entries, set to 1 for every race.
extern int32_t g_car_sound_slot_flags[CAR_SOUND_RING];
// The car view 1 watched when the race began.
// Per car slot: the sound started this tick and its volume >> 8; the engine
// sounds write them, the replay records and plays them back.
extern uint8_t replay_sound_event[16];
extern uint8_t replay_sound_volume[16];
extern int32_t g_sound_view_car;
// The race set-up's notes for the sound layer.
void set_car_sound_slot_flags();
void note_sound_view_car(int car);

// Race set-up: the maps and owners to -1, no queued one-shots.
void initcarsounds();
// Every entry's three volumes to -1.
void clear_car_sound_ring();
// Queues a one-shot for this tick and records it for the replay.
void queuecarsound(int sample, int car, int volume);
// One tick of sound states for all cars, heard from `viewed_car`'s view;
// without a mixer or with sound off the entry only loses its volumes
// (nobody hears it).
void updatecarsounds(int viewed_car);
// The split screen's form: the two watched cars only.
void resetcarsoundpair(int car_a, int car_b);
// Writes the car's entry of this tick and plays its queued one-shots.
void updatecarengine(int car, float listener_speed, float source_speed, float distance, int32_t pan);
// Plays the entry due this tick.
void playrecordedcarsounds();
// Starts, retunes or stops the car's loop of `sample`.
void playcarsound(int car, int sample, int32_t volume, int32_t pitch, int32_t pan);
// A one-shot on the effect slot; the volume is used as it is.
void playcarsample(int sample, int32_t volume, int32_t pan);
// Starts a loop in a free slot (nothing calls it).
void startcarloop(int slot, int sample, int32_t volume, int32_t pitch, int32_t pan, int loop_count);

// Replays at normal speed: fills the `skipped` entries before the one just
// written (at `written`, mod 32) by interpolating from the entry before
// them; a loop without a volume at either end gets none in between.
void fill_skipped_car_sounds(int32_t written, int32_t skipped);
// The replay's reset of the history: entries 0..5 without volumes.
void reset_car_sound_history();
