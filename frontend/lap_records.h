// Lap records of the built-in tracks (slots 1..24) and of the selected
// community track (slot 25).
#pragma once
#include <cstdint>

constexpr int LAP_RECORD_SLOTS = 26;
struct tLapRecords {
  float time[LAP_RECORD_SLOTS];  // seconds
  int32_t car[LAP_RECORD_SLOTS]; // design, +16 for the alternative set; -1 none
  int32_t count[LAP_RECORD_SLOTS];
  char name[LAP_RECORD_SLOTS][9];
};
extern tLapRecords lap_records;

// Slots 0..24 get their empty values: "-----", 128.0 s, car -1, count 0.
void reset_lap_record_slots();
void load_lap_records();
void save_lap_records();
// Loads the community-track record of the current track's CRC into slot 25.
void load_crc_record();
