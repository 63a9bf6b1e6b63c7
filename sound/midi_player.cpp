/*
 * Plays a parsed song on a background thread by turning tick distances into deadlines on SDL's
 * clock and sending each event when its deadline passes. Loading joins any old thread before it
 * replaces the event list, so the thread can read the list without a lock. Starting creates the
 * thread, which makes its own output client, opens port 0, and runs passes until a stop or the end
 * of a song that does not repeat. While it runs, the two sides talk through three atomics: the
 * stop flag, the volume and the alive flag.
 */
#include "sound/midi_player.h"

#include <SDL3/SDL_atomic.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_thread.h>
#include <SDL3/SDL_timer.h>

#include <cstring>

#include "sound/midi_out.h"

namespace {

constexpr uint64_t LONGEST_SLEEP_NS = 20000000;  // a stop is seen within one sleep
constexpr int CHANNELS = 16;

tMidiEventList events;
int repeat_song = 0;
// Stays non-null after the thread has ended on its own, until reap_thread or midi_player_stop
// joins it.
SDL_Thread* player_thread = nullptr;
SDL_AtomicInt stop_flag;
SDL_AtomicInt volume = {127};
// Set to 1 before the thread is created and to 0 as the thread's last act, so a join after reading
// 0 hardly waits.
SDL_AtomicInt thread_alive;
// The ports are listed once per process, by the first player thread.
bool ports_listed = false;

void send_control(tMidiOut* out, int channel, uint8_t control, uint8_t value) {
  const uint8_t message[3] = {static_cast<uint8_t>(0xB0 | channel), control, value};
  midi_out_send(out, message, 3);
}

// The order matters: the reset messages need the port still open, and closing gives the output
// time to deliver them.
void close_output(tMidiOut* out) {
  midi_player_reset_channels(out);
  midi_out_close_port(out);
  midi_out_free(out);
}

bool stop_requested() { return SDL_GetAtomicInt(&stop_flag) != 0; }

// Sleeps until SDL's clock reaches `due`, in steps of at most 20 ms; false
// when a stop was asked for meanwhile.
bool wait_until(uint64_t due) {
  for (;;) {
    if (stop_requested()) return false;
    const uint64_t now = SDL_GetTicksNS();
    if (now >= due) return true;
    const uint64_t left = due - now;
    SDL_DelayNS(left < LONGEST_SLEEP_NS ? left : LONGEST_SLEEP_NS);
  }
}

// One pass over the list; false when it ended on a stop request. The
// song's length in ns goes to `length`.
bool play_pass(tMidiOut* out, bool (&sounding)[CHANNELS][128], int& last_volume, uint64_t& length) {
  // Deadlines count from this one start time, so a sleep that overruns delays one event but does
  // not add up over the song.
  const uint64_t start = SDL_GetTicksNS();
  uint32_t tempo = MIDI_DEFAULT_TEMPO_US;
  int64_t previous_tick = 0;
  uint64_t due = 0;
  for (int32_t i = 0; i < events.iCount; ++i) {
    const tMidiEvent& e = events.pEvents[i];
    if (stop_requested()) return false;
    const int wanted = SDL_GetAtomicInt(&volume);
    if (wanted != last_volume) {
      for (int c = 0; c < CHANNELS; ++c) send_control(out, c, 7, static_cast<uint8_t>(wanted));
      last_volume = wanted;
    }
    // Example: 240 ticks at 480 ticks per quarter note and 500000 microseconds per quarter note
    // last 250000000 ns, a quarter of a second.
    const uint64_t step = midi_ticks_to_ns(e.iTick - previous_tick, tempo, events.uiPpqn);
    due = step > UINT64_MAX - due ? UINT64_MAX : due + step;
    if (!wait_until(due > UINT64_MAX - start ? UINT64_MAX : start + due)) return false;
    if (e.pLong) {
      midi_out_send(out, e.pLong, e.uiLongLength);
    } else if (midi_event_is_tempo(e)) {
      // The new tempo applies from this tick on; the step leading here was already measured with
      // the old one.
      tempo = e.uiTempo;
    } else if (e.uiShortLength == 3) {
      // A status byte of 0x93 splits into kind 0x90 (note on) and channel 3; masking the note
      // keeps the index below 128.
      const uint8_t kind = e.aShort[0] & 0xF0, channel = e.aShort[0] & 0x0F, note = e.aShort[1] & 0x7F;
      if (kind == 0x90 && e.aShort[2] != 0) {
        // A note struck again while it still sounds gets a note-off first, so strikes do not pile
        // up on the device.
        if (sounding[channel][note]) {
          const uint8_t off[3] = {static_cast<uint8_t>(0x80 | channel), note, 0};
          midi_out_send(out, off, 3);
        }
        sounding[channel][note] = true;
      } else if (kind == 0x80 || kind == 0x90) {
        // A note-on with velocity 0 counts as a note-off, as MIDI defines it.
        sounding[channel][note] = false;
      }
      midi_out_send(out, e.aShort, 3);
    } else {
      midi_out_send(out, e.aShort, e.uiShortLength);
    }
    previous_tick = e.iTick;
  }
  // This is the last event's deadline, so it stays 0 when every event sits at tick 0.
  length = due;
  return true;
}

int SDLCALL player_main(void*) {
  char why[512] = "";
  tMidiOut* out = midi_out_create("ZANTOR", why, sizeof why);
  if (!out) {
    SDL_Log("midi_player: rtmidi_out_create failed: %s", why[0] ? why : "?");
    SDL_SetAtomicInt(&thread_alive, 0);
    return 0;
  }
  const unsigned ports = midi_out_port_count(out);
  char name[256];
  if (!ports_listed) {
    ports_listed = true;
    SDL_Log("midi_player: %u MIDI output port(s) found", ports);
    for (unsigned p = 0; p < ports; ++p) {
      midi_out_port_name(out, p, name, sizeof name);
      SDL_Log("midi_player:   port %u: %s", p, name);
    }
  }
  if (ports == 0) {
    SDL_Log("midi_player: no MIDI output ports available");
    midi_out_free(out);
    SDL_SetAtomicInt(&thread_alive, 0);
    return 0;
  }
  midi_out_port_name(out, 0, name, sizeof name);
  SDL_Log("midi_player: opening port 0 (%s)", name);
  if (!midi_out_open_port(out, 0, "ZANTOR", why, sizeof why)) {
    SDL_Log("midi_player: open port failed: %s", why);
    midi_out_free(out);
    SDL_SetAtomicInt(&thread_alive, 0);
    return 0;
  }
  SDL_Log("midi_player: port opened, ppqn=%u, events=%d", events.uiPpqn, events.iCount);
  midi_player_reset_channels(out);
  // Static storage outlives the thread, so marks left by an earlier song must be cleared here.
  static bool sounding[CHANNELS][128];
  std::memset(sounding, 0, sizeof sounding);
  // No valid volume is -1, so the first event always sends the volume to all channels.
  int last_volume = -1;
  for (;;) {
    uint64_t length = 0;
    if (!play_pass(out, sounding, last_volume, length)) break;
    // A song without events, or one whose events all come at once, is not
    // repeated: it would only send the same messages over and over.
    if (repeat_song != 1 || stop_requested() || events.iCount == 0 || length == 0) break;
    // The reset silences the notes, so the table is emptied with it; stale marks would cause
    // needless note-offs in the next pass.
    std::memset(sounding, 0, sizeof sounding);
    midi_player_reset_channels(out);
  }
  close_output(out);
  SDL_SetAtomicInt(&thread_alive, 0);
  return 0;
}

// A thread that ended on its own is waited for before the next one starts.
void reap_thread() {
  if (player_thread && !SDL_GetAtomicInt(&thread_alive)) {
    SDL_WaitThread(player_thread, nullptr);
    player_thread = nullptr;
  }
}

}  // namespace

bool midi_player_probe() {
  SDL_SetAtomicInt(&stop_flag, 0);
  SDL_SetAtomicInt(&volume, 127);
  char why[512] = "";
  tMidiOut* out = midi_out_create("ZANTOR-probe", why, sizeof why);
  if (!out) {
    SDL_Log("midi_player: rtmidi not available");
    return false;
  }
  const unsigned ports = midi_out_port_count(out);
  midi_out_free(out);
  if (ports == 0) {
    SDL_Log("midi_player: no MIDI output ports found");
    return false;
  }
  return true;
}

bool midi_player_load(const uint8_t* data, int length, int repeat) {
  midi_player_stop();
  midi_events_free(&events);
  repeat_song = repeat;
  // Null data or a length of zero or less becomes size 0, and the log line then shows a header of
  // zeros.
  const size_t size = data && length > 0 ? static_cast<size_t>(length) : 0;
  uint8_t head[8] = {};
  if (size) std::memcpy(head, data, size < 8 ? size : 8);
  SDL_Log("midi_player: load len=%d header=[%02X %02X %02X %02X %02X %02X %02X %02X]", length, head[0], head[1],
          head[2], head[3], head[4], head[5], head[6], head[7]);
  return midi_events_parse(&events, data, size, "midi_player: ");
}

void midi_player_start() {
  reap_thread();
  if (player_thread) return;
  SDL_Log("midi_player: start (%d events)", events.iCount);
  // Both flags are set before the thread exists. A thread that fails at once may clear
  // thread_alive before SDL_CreateThread returns, and setting it afterwards would mark a dead
  // thread as alive.
  SDL_SetAtomicInt(&stop_flag, 0);
  SDL_SetAtomicInt(&thread_alive, 1);
  player_thread = SDL_CreateThread(player_main, "midi_player", nullptr);
  if (!player_thread) {
    SDL_SetAtomicInt(&thread_alive, 0);
    SDL_Log("midi_player: SDL_CreateThread failed: %s", SDL_GetError());
  }
}

void midi_player_stop() {
  if (!player_thread) return;
  SDL_Log("midi_player: stop");
  SDL_SetAtomicInt(&stop_flag, 1);
  // Also joins a thread that has already ended by itself; the wait then returns at once.
  SDL_WaitThread(player_thread, nullptr);
  player_thread = nullptr;
}

void midi_player_shutdown() {
  midi_player_stop();
  midi_events_free(&events);
}

// The clamp keeps the value a valid MIDI data byte, since a byte of 128 or more would read as a
// status byte.
void midi_player_set_volume(int v) { SDL_SetAtomicInt(&volume, v < 0 ? 0 : v > 127 ? 127 : v); }

void midi_player_reset_channels(tMidiOut* out) {
  static const uint8_t RESET_CONTROLS[6] = {121, 64, 66, 127, 120, 123};
  for (int c = 0; c < CHANNELS; ++c)
    for (uint8_t control : RESET_CONTROLS) send_control(out, c, control, 0);
}

const tMidiEventList* midi_player_events() { return &events; }

bool midi_player_running() { return player_thread && SDL_GetAtomicInt(&thread_alive); }

bool MIDI_OS_Init() { return midi_player_probe(); }

void MIDI_OS_InitSong(const tMusicSong* song) {
  if (!song) return;
  // Lengths beyond the int range are cut to INT32_MAX, because a plain cast could turn negative
  // and load nothing.
  midi_player_load(song->pData, song->uiLength > INT32_MAX ? INT32_MAX : static_cast<int>(song->uiLength), 1);
}

void MIDI_OS_StartSong() { midi_player_start(); }
void MIDI_OS_StopSong() { midi_player_stop(); }
void MIDI_OS_SetVolume(int v) { midi_player_set_volume(music_volume_byte(v)); }
void MIDI_OS_Shutdown() { midi_player_shutdown(); }
