// The sound layer that the game logic calls: effect and speech samples by
// sample number, the maps from sample numbers to mixer channels, the queue
// of race announcements (a speech sample and a message in the player's
// view), and the menus' track or car name sample. Nothing starts while the
// network client re-simulates ticks, so a rollback is silent. Main thread
// only; the channels the maps name are guarded by the mixer.
#pragma once
#include <cstdint>

#include "sound/sample_channels.h"
#include "sound/sound_tables.h"

constexpr int SAMPLE_MAP_SLOTS = 16;  // slot 0 effects and speech; slot n car n's loop of the sample
constexpr int SPEECH_CHANNELS = 16;   // the channels a screen polls for the end of its speech

// Channel of each sample's slot, and each channel's owner; -1 free. A map
// entry may name a channel that has drained since: it is cleared when the
// sample starts again, when the channel is taken by another sound, or by
// samplestopped.
extern int32_t g_sample_channels[SAMPLE_SLOTS][SAMPLE_MAP_SLOTS];
extern int32_t g_channel_sample[SAMPLE_CHANNELS];
extern int32_t g_channel_slot[SAMPLE_CHANNELS];

// Plays a loaded sample once, its volume (0..32767, larger counts as 32767)
// scaled by sfxvolume or speechvolume / 127: the channel, or -1. A sample
// that is not loaded logs and gives -1; with sound off or while paused
// nothing starts. A sound effect never overlaps itself.
int sfxsample(int sample, int volume);
int dospeechsample(int sample, int volume);
// 0 once the sample's effect channel is free or finished, -1 while it plays.
int samplestopped(int sample);
// -1 when the car is player 1's or player 2's, else 0.
int isviewcar(int car);
// Stops every channel the maps name, empties the maps and the car-sound
// ring, and lets the next announcement speak at once.
void stopallsounds();
// The maps, the owners and the car-sound ring's volumes to -1 (start-up).
void resetsamplemaps();
// The rule after every start on a channel: the channel's previous owner
// loses it, then (sample, slot) owns it.
void claim_channel(int channel, int sample, int slot);

// The race announcements: a ring of 16 {type (the speech sample), volume,
// gap in ticks, value (the car in the low 8 bits, an extra number above)}.
struct tAnnouncement {
  int32_t iType;
  int32_t iVolume;
  int32_t iGap;
  int32_t iValue;
};
constexpr int ANNOUNCE_RING_SIZE = 16;
struct tAnnounceQueue {
  tAnnouncement aEntries[ANNOUNCE_RING_SIZE];
  int32_t iWrite;
  int32_t iRead;  // equal to iWrite: empty
};
extern tAnnounceQueue g_announce_queue;
// Ticks of the speech that plays (counted down every tick; negative once it
// ended); the race core calls it announce_speech_ticks.
extern int32_t g_announce_countdown;
extern int32_t& announce_speech_ticks;
// -1 once the race-over announcement (type 30) closed the queue: after the
// one player's, or on a split screen the second player's. The race core
// calls it race_over_announced; both reset at race set-up.
extern int32_t announce_closed;
extern int32_t& race_over_announced;
extern int32_t finish_announce_count;

// Queues an announcement (a full ring drops it). The idle form only when the
// ring is empty and no speech ended less than `gap` ticks ago.
void queueannouncement(int type, int volume, int gap, int value);
void queueannouncementidle(int type, int volume, int gap, int value);
// Once per game tick: the ring's head, when its gap has passed since the
// last speech ended, shows its message and speaks.
void process_announcements();
// True while announcements wait in the ring.
bool announcements_pending();
// Empties the ring and sets the countdown.
void clear_announcements(int32_t countdown);

// What an announcement shows: nothing (speech only), a player message in a
// view, or the big message; an optional second line.
enum tAnnounceMessageKind : int32_t { ANNOUNCE_SPEECH_ONLY = 0, ANNOUNCE_PLAYER_MESSAGE = 1, ANNOUNCE_BIG_MESSAGE = 2 };
struct tAnnounceMessage {
  int32_t iKind;
  int32_t iView;
  char szText[160];
  bool bSecond;
  char szSecond[160];
};
// The message of an announcement, from the race's text tables (ingame.eng
// in front_texts, config.eng in game_texts) and the cars.
void announcement_message(const tAnnouncement& announcement, tAnnounceMessage* message);

// The track or car name sample at the speech volume: the channel, or -1.
int playtracksample(int volume);
// Stops it (when its channel still carries it) and releases it.
void freetracksample();
// Stops the name sample's channel when it still carries it.
void track_sample_stop();
// 0 once the name sample has finished (or was never started, or its channel
// went to another sound), -1 while it still plays.
int tracksamplestopped();
