#include "frontend/lap_records.h"

#include "frontend/frontend_globals.h"

tLapRecords lap_records;

void reset_lap_record_slots() {
  for (int i = 0; i <= 24; ++i) {
    copy_name(lap_records.name[i], "-----");
    lap_records.time[i] = 128.0f;
    lap_records.car[i] = -1;
    lap_records.count[i] = 0;
  }
}

// The record files are not read or written yet; the empty slots stand.
void load_lap_records() {}
void save_lap_records() {}
