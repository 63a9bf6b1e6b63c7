/*
 * Plays effects, speech and the menus' name sample on mixer channels, and runs the announcement
 * queue. start_once keeps one running copy of a sample and records it in two tables, sample to
 * channel and channel to sample, which claim_channel keeps in step; both must be set to -1 by
 * resetsamplemaps before the first sound, since 0 names a real channel. Announcements enter a ring
 * through queueannouncement; process_announcements counts down, takes the oldest when it is due,
 * shows its text and speaks it. The name sample stays out of the tables and is tracked by channel
 * generation instead.
 */
#include "sound/sound_effects.h"

#include <SDL3/SDL_log.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "base/buffers.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/race_state.h"
#include "base/settings.h"
#include "sound/car_sounds.h"
#include "sound/sample_loading.h"
#include "sound/sound.h"
#include "track/language.h"
#include "track/lap_records.h"
#include "track/race_messages.h"

// Channel that plays a sample, by sample and map slot, -1 for none; the one-shots here use slot 0.
int32_t g_sample_channels[SAMPLE_SLOTS][SAMPLE_MAP_SLOTS];
int32_t g_channel_sample[SAMPLE_CHANNELS];
int32_t g_channel_slot[SAMPLE_CHANNELS];

tAnnounceQueue g_announce_queue = {};
// Ticks of the last speech still to run; below zero, the ticks of quiet since. -1000 stands for a
// long quiet.
int32_t g_announce_countdown = -1000;
int32_t& announce_speech_ticks = g_announce_countdown;
// -1 once a type 30 announcement has closed the queue to later ones.
int32_t announce_closed = 0;
int32_t& race_over_announced = announce_closed;
int32_t finish_announce_count = 0;

namespace {

// The effects' and speech descriptor: centred, at the sample's own speed.
tSampleDesc effect_desc = {nullptr, 0, SAMPLE_FULL_VOLUME, 0, SAMPLE_FLAGS_EFFECT, 0, SAMPLE_PAN_CENTRE};

bool loaded(int sample) { return sample >= 0 && sample < SAMPLE_SLOTS && g_sample_data[sample]; }

int32_t cut_volume(int volume) { return volume > SAMPLE_FULL_VOLUME ? SAMPLE_FULL_VOLUME : volume < 0 ? 0 : volume; }

// Restarts rather than overlaps: a copy of the sample that still plays is stopped first. A missing
// sample is logged before the sound switch and pause are looked at, so the log line appears even
// when sound is off.
int start_once(int sample, int volume, int32_t setting, const char* who) {
  if (net_resimulating) return -1;
  if (!loaded(sample)) {
    SDL_Log("%s: Sample pointer is NULL for sample index %d", who, sample);
    return -1;
  }
  if (!soundon || paused) return -1;
  int32_t& entry = g_sample_channels[sample][0];
  if (entry >= 0 && !DIGISampleDone(entry)) {
    DIGIStopSample(entry);
    if (entry < SAMPLE_CHANNELS) g_channel_sample[entry] = -1;
    entry = -1;
  }
  effect_desc.iSample = sample;
  // A setting of 127 is full volume: volume 32767 at setting 64 gives 16512. The cut to 0..32767
  // comes first, which keeps the product within 32 bits for such settings.
  effect_desc.iVolume = cut_volume(volume) * setting / 127;
  effect_desc.pData = g_sample_data[sample];
  effect_desc.iLength = g_sample_length[sample];
  const int channel = sample_play(&effect_desc);
  entry = channel;
  if (channel >= 0) claim_channel(channel, sample, 0);
  return channel;
}

// The channel's owner entry loses it, when it still names it.
void release_owner(int channel) {
  const int32_t sample = g_channel_sample[channel], slot = g_channel_slot[channel];
  if (sample >= 0 && sample < SAMPLE_SLOTS && slot >= 0 && slot < SAMPLE_MAP_SLOTS &&
      g_sample_channels[sample][slot] == channel)
    g_sample_channels[sample][slot] = -1;
}

void clear_maps() {
  for (auto& row : g_sample_channels)
    for (int32_t& entry : row) entry = -1;
  for (int c = 0; c < SAMPLE_CHANNELS; ++c) g_channel_sample[c] = g_channel_slot[c] = -1;
}

// 36 ticks a second: 22050 bytes are two seconds, 72 ticks.
int32_t speech_ticks(int32_t length) { return static_cast<int32_t>(static_cast<int64_t>(length) * 36 / SAMPLE_RATE_HZ); }

const char* ingame(int line) { return line >= 0 && line < LANGUAGE_TEXT_SLOTS ? front_texts[line] : ""; }
const char* config(int line) { return line >= 0 && line < LANGUAGE_TEXT_SLOTS ? game_texts[line] : ""; }

void set_text(char* out, const char* text) { std::snprintf(out, 160, "%s", text); }

// "<ingame 34> <name of the car that last hit it>" while its hit timer runs.
void hit_by_line(const tCar& car, tAnnounceMessage* m) {
  if (!car.last_hit_timer) return;
  m->bSecond = true;
  std::snprintf(m->szSecond, sizeof m->szSecond, "%s %s", ingame(34), driver_names[car.last_hit_by & 15]);
}

// 89..96 and 97..113: the count of race-end announcements that chose the
// type; 17 and above read as 17.
void count_message(int32_t count, int one, int before, int after, tAnnounceMessage* m) {
  if (count > 17) count = 17;
  if (count == 1)
    set_text(m->szText, config(one));
  else
    std::snprintf(m->szText, sizeof m->szText, "%s %i %s", config(before), count, config(after));
}

}  // namespace

// Records the new owner of a channel the mixer handed out again. The previous owner's entry is
// cleared, or it could later stop a sound that is not its own. The caller writes g_sample_channels
// itself.
void claim_channel(int channel, int sample, int slot) {
  if (channel < 0 || channel >= SAMPLE_CHANNELS) return;
  // With the same sample and slot the entry may already name this channel and must survive.
  if (g_channel_sample[channel] != sample || g_channel_slot[channel] != slot) release_owner(channel);
  g_channel_sample[channel] = sample;
  g_channel_slot[channel] = slot;
}

int sfxsample(int sample, int volume) { return start_once(sample, volume, sfxvolume, "sfxsample"); }

int dospeechsample(int sample, int volume) { return start_once(sample, volume, speechvolume, "dospeechsample"); }

// -1 while the sample plays, 0 once it has stopped; a finished channel is taken out of both tables
// on the way. A number outside the table counts as stopped.
int samplestopped(int sample) {
  if (sample < 0 || sample >= SAMPLE_SLOTS) return 0;
  int32_t& entry = g_sample_channels[sample][0];
  if (entry >= 0 && entry < SAMPLE_CHANNELS && !DIGISampleDone(entry)) return -1;
  if (entry >= 0 && entry < SAMPLE_CHANNELS && g_channel_sample[entry] == sample) g_channel_sample[entry] = -1;
  entry = -1;
  return 0;
}

int isviewcar(int car) { return car >= 0 && (car == player1_car || car == player2_car) ? -1 : 0; }

// Stops only channels found in the table, so the name sample, which is not in it, plays on. The
// maps are cleared after the loop that reads them. Waiting announcements stay queued.
void stopallsounds() {
  const int samples = g_sample_count < SAMPLE_SLOTS ? g_sample_count : SAMPLE_SLOTS;
  for (int s = 0; s < samples; ++s)
    for (int32_t entry : g_sample_channels[s])
      if (entry >= 0) DIGIStopSample(entry);
  clear_maps();
  clear_car_sound_ring();
  g_announce_countdown = -1000;
}

void resetsamplemaps() {
  clear_car_sound_ring();
  clear_maps();
}

void queueannouncement(int type, int volume, int gap, int value) {
  if (announce_closed) return;
  if (type == 30) {
    const int32_t before = finish_announce_count++;
    // With player_mode 2 the first type 30 leaves the queue open and the second closes it;
    // otherwise the first does. The closing one itself still goes on, as the test above has
    // already passed.
    if (player_mode != 2 || before == 1) announce_closed = -1;
  }
  if ((show_race && type <= 88) || net_resimulating) return;
  tAnnounceQueue& q = g_announce_queue;
  const int32_t next = (q.iWrite + 1) % ANNOUNCE_RING_SIZE;
  if (next == q.iRead) return;  // full: one more would make the ring look empty
  q.aEntries[q.iWrite] = tAnnouncement{type, volume, gap, value};
  q.iWrite = next;
}

void queueannouncementidle(int type, int volume, int gap, int value) {
  if (!announcements_pending() && g_announce_countdown < -gap) queueannouncement(type, volume, gap, value);
}

bool announcements_pending() { return g_announce_queue.iRead != g_announce_queue.iWrite; }

// Leaves announce_closed and finish_announce_count alone, so a closed queue stays closed.
void clear_announcements(int32_t countdown) {
  g_announce_queue.iRead = g_announce_queue.iWrite = 0;
  g_announce_countdown = countdown;
}

void announcement_message(const tAnnouncement& a, tAnnounceMessage* m) {
  *m = tAnnounceMessage{};
  // The low byte is the car and the rest an extra number: 0x4503 is car 3 with extra 69.
  const int car = a.iValue & 0xFF;
  const tCar& c = Car[car & 15];
  const int extra = a.iValue >> 8;
  const int type = a.iType;
  m->iKind = ANNOUNCE_PLAYER_MESSAGE;
  // In player_mode 2, view 1 takes messages for a car other than player1_car; types 89 to 117 go
  // to view 0 whichever car they name.
  m->iView = player_mode == 2 && car != player1_car && !(type >= 89 && type <= 117) ? 1 : 0;
  char laps_text[160];
  switch (type) {
    case 14:
      set_text(m->szText, ingame(30));
      hit_by_line(c, m);
      break;
    case 15:
      if (race_laps - c.laps_done != 0) {
        std::snprintf(laps_text, sizeof laps_text, "%i %s", race_laps - c.laps_done + 1, ingame(58));
        set_text(m->szText, laps_text);
      } else {
        set_text(m->szText, ingame(35));
      }
      break;
    case 16: case 17: case 18: set_text(m->szText, ingame(35)); break;
    case 21: {
      const tCar& named = Car[car & 15];
      set_text(m->szText, ingame(named.lives <= 0 ? 31 : 30));
      m->bSecond = true;
      std::snprintf(m->szSecond, sizeof m->szSecond, "%s %s", ingame(32), driver_names[car & 15]);
      break;
    }
    case 22: set_text(m->szText, ingame(40)); break;
    case 23: case 24: case 25: set_text(m->szText, ingame(6 + c.race_position)); break;
    case 26: set_text(m->szText, ingame(41)); break;
    case 30: set_text(m->szText, ingame(33)); break;
    case 37: case 38: case 39: case 40: {
      set_text(m->szText, ingame(type == 40 ? 45 : type == 39 ? 44 : 43));
      char time[16];
      format_race_time(time, c.best_lap);
      m->bSecond = true;
      set_text(m->szSecond, time);
      break;
    }
    case 43: set_text(m->szText, ingame(46)); break;
    case 44: set_text(m->szText, ingame(47)); break;
    case 45:
      set_text(m->szText, ingame(31));
      hit_by_line(c, m);
      break;
    case 46: set_text(m->szText, ingame(42)); break;
    case 51: set_text(m->szText, ingame(95)); break;
    case 52: set_text(m->szText, ingame(96)); break;
    case 53: case 54: case 55: case 56: set_text(m->szText, ingame(39 - (type - 53))); break;
    case 57: case 58: case 59: case 60:
      m->iKind = ANNOUNCE_BIG_MESSAGE;
      set_text(m->szText, ingame(78));
      m->bSecond = true;
      set_text(m->szSecond, ingame(type + 22));
      break;
    case 65: case 66:
      m->iKind = ANNOUNCE_BIG_MESSAGE;
      set_text(m->szText, ingame(77));
      m->bSecond = true;
      set_text(m->szSecond, ingame(extra + 18));
      break;
    case 71: case 72: case 73: case 74: case 75: case 76: case 77: case 78: {
      m->iKind = ANNOUNCE_BIG_MESSAGE;
      set_text(m->szText, ingame(type + 12));
      int line = -1;
      if (extra >= 61 && extra <= 64) line = extra + 18;
      else if (extra == 67) line = 93;
      else if (extra == 68) line = 94;
      else if (extra == 69) line = 92;
      else if (extra == 70) line = 91;
      if (line >= 0) {
        m->bSecond = true;
        set_text(m->szSecond, ingame(line));
      }
      break;
    }
    // Type 115 without a record to report, and whatever else matches nothing, gets no text and is
    // at most spoken.
    default:
      if (type >= 89 && type <= 96) {
        count_message(race_end_counts[0], 106, 104, 105, m);
      } else if (type >= 97 && type <= 113) {
        count_message(closing_race ? race_end_counts[1] : race_end_record_count, 101, 102, 103, m);
      } else if (type == 115 && (race_end_record_count > 0 || race_end_record_compared)) {
        set_text(m->szText, config(95));
      } else if (type == 116 || type == 117) {
        set_text(m->szText, config(type == 116 ? 96 : 97));
      } else {
        m->iKind = ANNOUNCE_SPEECH_ONLY;
      }
      break;
  }
}

void process_announcements() {
  if (g_announce_countdown > INT_MIN) --g_announce_countdown;
  tAnnounceQueue& q = g_announce_queue;
  if (q.iRead == q.iWrite) return;
  const tAnnouncement head = q.aEntries[q.iRead];
  // After a speech of 72 ticks, a head with gap 10 waits until the countdown is -11, on the 83rd
  // call.
  if (g_announce_countdown >= -head.iGap) return;
  tAnnounceMessage m;
  announcement_message(head, &m);
  if (m.iKind == ANNOUNCE_PLAYER_MESSAGE)
    set_player_message(m.szText, m.iView);
  else if (m.iKind == ANNOUNCE_BIG_MESSAGE)
    set_big_message(m.szText);
  if (m.iKind != ANNOUNCE_SPEECH_ONLY && m.bSecond) set_sub_message(m.szSecond);
  // Without sound or sample the speech lasts 0 ticks and the next entry waits for its gap alone.
  int32_t duration = 0;
  // The type doubles as the sample number.
  if (soundon && loaded(head.iType)) {
    dospeechsample(head.iType, head.iVolume);
    duration = speech_ticks(g_sample_length[head.iType]);
  }
  q.iRead = (q.iRead + 1) % ANNOUNCE_RING_SIZE;
  g_announce_countdown = duration;
}

// Every start or stop changes the generation, so a mismatch means the channel was stopped or given
// to another sound, which must not be cut off.
void track_sample_stop() {
  tTrackSample& t = g_track_sample;
  if (t.iChannel >= 0 && DIGISampleGeneration(t.iChannel) == t.iGeneration) DIGIStopSample(t.iChannel);
}

int tracksamplestopped() {
  const tTrackSample& t = g_track_sample;
  if (t.iChannel < 0 || DIGISampleGeneration(t.iChannel) != t.iGeneration || DIGISampleDone(t.iChannel)) return 0;
  return -1;
}

int playtracksample(int volume) {
  tTrackSample& t = g_track_sample;
  if (SoundCard == 0 || !soundon || paused || !t.pData) {
    t.iChannel = t.iGeneration = -1;
    return -1;
  }
  track_sample_stop();
  effect_desc.iSample = 0;
  effect_desc.iVolume = cut_volume(volume) * speechvolume / 127;
  effect_desc.pData = t.pData;
  effect_desc.iLength = t.iLength;
  const int channel = sample_play(&effect_desc);
  t.iChannel = channel;
  // Read after the start, which itself counts; channel -1 gives -1.
  t.iGeneration = DIGISampleGeneration(channel);
  if (channel >= 0) {
    // The former owner's entry must go, or restarting that sample would stop the name sample.
    release_owner(channel);
    g_channel_sample[channel] = g_channel_slot[channel] = -1;
  }
  return channel;
}

void freetracksample() {
  tTrackSample& t = g_track_sample;
  track_sample_stop();
  t.iChannel = t.iGeneration = -1;
  sample_channels_forget_data(t.pData);
  release_buffer(&t.pData);
  t.iLength = 0;
}
