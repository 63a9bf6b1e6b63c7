// Songs as one list of timed MIDI events: a standard MIDI file (format 0 or
// 1) or an HMP file (the DOS game's music, both of its header variants) is
// parsed into events with absolute times in ticks of the file, sorted by
// time. The OS MIDI player sends these events; the OPL3 synthesizer plays
// them. Every length in a file is checked against the bytes that remain, so
// a corrupt file gives fewer events, never a read outside the data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t MIDI_EVENTS_FIRST_CAPACITY = 512;
constexpr uint32_t MIDI_DEFAULT_PPQN = 480;
constexpr uint32_t MIDI_DEFAULT_TEMPO_US = 500000;  // microseconds per quarter note
constexpr int32_t HMP_PPQN = 60;

// One event. An event with no short message and no long data is a tempo
// change.
struct tMidiEvent {
  int64_t iTick;      // absolute time in ticks of the file
  int32_t iSequence;  // index in parsing order
  uint8_t aShort[3];  // status and data bytes
  uint8_t uiShortLength;  // 0..3; 0 = no short message
  uint32_t uiTempo;   // microseconds per quarter note (tempo events)
  uint8_t* pLong;     // system-exclusive message starting with 0xF0, owned by the list
  uint32_t uiLongLength;
};

struct tMidiEventList {
  tMidiEvent* pEvents = nullptr;
  int32_t iCount = 0;
  int32_t iCapacity = 0;
  uint32_t uiPpqn = MIDI_DEFAULT_PPQN;  // ticks per quarter note
  // The file did not hold what it says: a track or chunk it announces is
  // missing or cut short, an event breaks off or has no meaning (a number
  // longer than its limit, a status byte where a data byte belongs), or a
  // tempo is no tempo (0, or not three bytes). What could be read is in the
  // list all the same.
  bool bDamaged = false;
};

// Parses a whole song into `list` (which must be empty) and sorts it. Log
// lines start with `log_prefix` ("midi_player: " for the OS MIDI player).
// True when the file was understood and gave at least one event; on a
// failure the events parsed before it stay in the list.
bool midi_events_parse(tMidiEventList* list, const uint8_t* data, size_t length, const char* log_prefix);
// The shortest and the longest song there are: a looping synthesizer would
// go round one in which less time passes without ever giving out a sound,
// and counts a song's output frames in 32 bits (27 hours at 44100 Hz).
constexpr uint64_t MIDI_SHORTEST_SONG_NS = 1000000;             // 1 ms, some 44 output frames
constexpr uint64_t MIDI_LONGEST_SONG_NS = 3600ull * 1000000000;  // an hour

// Parses a whole song into `list` (which must be empty) as
// midi_events_parse does; true only when the file reads whole as a song:
// understood, not damaged, and lasting from MIDI_SHORTEST_SONG_NS to
// MIDI_LONGEST_SONG_NS. The list keeps what was read either way.
bool midi_events_parse_whole(tMidiEventList* list, const uint8_t* data, size_t length, const char* log_prefix);
// The time from the start to the last channel message or tempo change of a
// sorted list (what a song file for a synthesizer keeps), with its tempo
// changes (saturated).
uint64_t midi_events_duration_ns(const tMidiEventList& list);
// A sorted list written out as a standard MIDI file of format 0 with the
// list's ppqn: its channel messages and tempo changes (a tempo above the
// 24 bits a file holds is cut to them), every byte in its plain form, and
// nothing else (no system-exclusive or system messages). The events after
// a gap of more than 0x0FFFFFFF ticks, which no delta time holds, are left
// out.
std::vector<uint8_t> midi_events_to_smf(const tMidiEventList& list);
// Frees every event's long data and the list, and empties it.
void midi_events_free(tMidiEventList* list);
// The list's order (for qsort): tick ascending; at equal ticks tempo events
// before all others; then parsing order.
int midi_player_event_compare(const void* a, const void* b);
// True for a tempo change.
inline bool midi_event_is_tempo(const tMidiEvent& e) { return e.uiShortLength == 0 && !e.pLong; }
// Nanoseconds that `ticks` last at `tempo` microseconds per quarter note and
// `ppqn` ticks per quarter note, saturated at the largest value; 0 for a
// ppqn of 0.
uint64_t midi_ticks_to_ns(int64_t ticks, uint32_t tempo, uint32_t ppqn);
