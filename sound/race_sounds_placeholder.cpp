#include <cstdint>

#include "core/game_globals.h"
#include "core/race.h"
#include "core/replay.h"
#include "core/track_consumers.h"
#include "sound/sound.h"

// The race's sounds are not built yet: nothing plays. The announcement ring
// only keeps the race-over flag and the silence count that the end of a
// race waits for, and car sounds reach the replay recorder.

int32_t announce_speech_ticks = -1000;
int32_t race_over_announced = 0;
int32_t alternative_samples = 0;

void sfxsample(int, int) {}

void queueannouncement(int type, int, int, int) {
  if (race_over_announced) return;
  if (type == 30) race_over_announced = -1;
}

void queueannouncementidle(int type, int volume, int delay, int value) {
  if (announce_speech_ticks < -delay) queueannouncement(type, volume, delay, value);
}

void process_announcements() {
  if (announce_speech_ticks > -1000000) --announce_speech_ticks;
}

bool announcements_pending() { return false; }

void queuecarsound(int sound, int car, int volume) {
  if (replay_mode == 2 || car < 0 || car >= 16) return;
  replay_sound_event[car] = static_cast<uint8_t>(sound);
  replay_sound_volume[car] = static_cast<uint8_t>((volume > 0x7FFF ? 0x7FFF : volume) >> 8);
}

void updatecarsounds(int) {}
void resetcarsoundpair(int, int) {}
void playrecordedcarsounds() {}
void stopallsounds() {}
int isviewcar(int car) { return car == watched_car[0] || car == watched_car[1] ? -1 : 0; }
void loadsamples() { race_over_announced = 0; }
void initcarsounds() {}
bool frontend_speech_loaded() { return false; }
void startmusic(int) {}
void stopmusic() {}
bool musicenabled() { return false; }

// The finale races' flag and spoken counts (core/race.h) come with the
// sound layer, which reads them; the championship screens set the counts.
int32_t closing_race = 0;
int32_t race_end_counts[2] = {0, 0};
int32_t race_end_record_count = 0;
int32_t race_end_record_compared = 0;
