// Lap records: per track the best lap time, the car and the driver's name
// that set it, and a count of the wrecks seen there. Slots 1..24 are the
// built-in tracks, kept in "rcdtb.rec" in the data folder (24 entries of 21
// bytes); slot 25 is the community track selected now, whose record lives in
// RECORDS.REC of the community-track folder, one entry per track file keyed by
// its CRC-32. Slot 0 belongs to no track. The race sets and counts records
// through the accessors; the file is written after each race and at exit.
// Main thread only.
#pragma once
#include <cstdint>

constexpr int LAP_RECORD_SLOTS = 26;
constexpr int LAP_RECORD_COMMUNITY_SLOT = 25;
constexpr int LAP_RECORD_BUILTIN_TRACKS = 24;
constexpr float LAP_RECORD_EMPTY_TIME = 128.0f;       // a built-in slot without record
constexpr float CRC_RECORD_EMPTY_TIME = 5999.99f;     // a community track without record
constexpr const char* LAP_RECORD_FILE_NAME = "rcdtb.rec";
constexpr int LAP_RECORD_ENTRY_BYTES = 21;            // time, car, count, 9-byte name
constexpr int CRC_RECORD_ENTRY_BYTES = 25;            // CRC, then as above
constexpr int CRC_RECORD_MAX_ENTRIES = 4096;          // the most RECORDS.REC may hold

struct tLapRecords {
  float time[LAP_RECORD_SLOTS];  // seconds
  int32_t car[LAP_RECORD_SLOTS]; // design, +16 for the alternative set; -1 none
  int32_t count[LAP_RECORD_SLOTS];
  char name[LAP_RECORD_SLOTS][9];
};
extern tLapRecords lap_records;

// The record of the selected community track.
struct tCrcRecord {
  float time;
  int32_t car;
  char name[9];
  int32_t count;
  uint32_t crc;     // the track it was loaded for, 0 = none
  uint8_t unsaved;  // 1 while it differs from the file
};
extern tCrcRecord crc_record;

// Slots 0..24 get their empty values: "-----", 128.0 s, car -1, count 0.
void reset_lap_record_slots();
// Reads rcdtb.rec into slots 1..24 (or 1..16 from the 16-track file) and
// forgets the community record.
void load_lap_records();
// Writes slots 1..24 to rcdtb.rec, then the community record.
void save_lap_records();

// Slot 25 answers for the community track selected now (loading its record
// first); a slot above 25 holds no record.
float lap_record_time(int slot);
int32_t lap_record_car(int slot);
int32_t lap_record_count(int slot);
const char* lap_record_name(int slot);
// Stores a record (the count stays); slot 25 is written to RECORDS.REC at once.
void set_lap_record(int slot, float time, int32_t car, const char* name);
// One more wreck on the slot's track.
void count_lap_record(int slot);

void reset_crc_record();
// Makes crc_record the record of community_track_crc, writing the previous
// track's record first when it is unsaved.
void load_crc_record();
void save_crc_record();
// The whole RECORDS.REC when it is valid ("CRC1", then whole entries, at
// most 4096): -1 with a tracked buffer and its size, else 0 with null and 0.
int read_crc_records(uint8_t** buffer, int32_t* size);
// The CRC-32 of the selected community track's file (0 = none).
uint32_t community_track_crc();

// Race times are formatted by format_race_time (track/race_messages.h).
