/*
 * Keeps the best laps in memory and moves them to and from two files. The built-in tracks are read
 * and written as one table, while the community track has a single cached record that belongs to
 * one CRC at a time. Accessors for the community slot first compare that CRC with the selected
 * track; on a change the old record is written if unsaved and the new one is looked up. Saving it
 * reads the whole community file again and replaces or appends one entry, so the entries of other
 * tracks survive. Both files hold little-endian integers, with times in hundredths of a second.
 */
#include "track/lap_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/buffers.h"
#include "base/settings.h"
#include "platform/files.h"
#include "track/race_messages.h"
#include "track/track_catalogue.h"

tLapRecords lap_records;
tCrcRecord crc_record;

namespace {

constexpr const char* EMPTY_NAME = "-----";
constexpr const char* OTHER_SIZE_NAME = "----";  // what a record file of another size leaves
constexpr float SHORTEST_LAP = 0.4f;             // a stored time below it is no record
constexpr uint8_t CRC_MAGIC[4] = {'C', 'R', 'C', '1'};
constexpr int CRC_HEADER_BYTES = 4;
// 4 + 25 * 4096 = 102404 bytes.
constexpr long CRC_RECORDS_MAX_BYTES = CRC_HEADER_BYTES + CRC_RECORD_ENTRY_BYTES * CRC_RECORD_MAX_ENTRIES;
// A well-formed file that somebody else let grow past the limit is still
// read when a record is saved, so that its newest entries survive.
constexpr long CRC_RECORDS_SALVAGE_BYTES = 64L << 20;

// Low byte first whatever the host's byte order. The shifts work on the unsigned value, so a car
// of -1 is stored as four 0xFF bytes.
void put_int32(uint8_t* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each byte is widened to unsigned before its shift, which keeps a high bit in p[3] from
// overflowing a signed int.
int32_t get_int32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Times are stored in whole hundredths, cut as every race time on screen
// is; a time that is no number stores 0.
int32_t hundredths(float seconds) { return seconds == seconds ? race_time_hundredths(seconds) : 0; }

// One rounding only (the nearest float), so that the time is within the
// float's precision of its hundredths and reads back as the same hundredths.
float seconds_of(int32_t stored) { return static_cast<float>(static_cast<double>(stored) / 100.0); }

// Nine name bytes from a file, always terminated.
void read_name(char* name, const uint8_t* bytes) {
  // The ninth byte in the file is ignored, so a name without a terminator still ends within the
  // array.
  std::memcpy(name, bytes, 8);
  name[8] = '\0';
}

void set_slot(int slot, float time, int32_t car, int32_t count, const char* name) {
  lap_records.time[slot] = time;
  lap_records.car[slot] = car;
  lap_records.count[slot] = count;
  copy_name(lap_records.name[slot], name);
}

// Both ends are inclusive; a first slot above the last changes nothing.
void empty_slots(int first, int last, const char* name) {
  for (int slot = first; slot <= last; ++slot) set_slot(slot, LAP_RECORD_EMPTY_TIME, -1, 0, name);
}

// Fills the 21 bytes both files share: time at 0, car at 4, count at 8, name at 12. Clearing all
// nine name bytes before copying at most eight leaves a terminator and no stale bytes. Community
// entries pass a pointer four bytes into the entry, behind the CRC.
void write_entry(uint8_t* p, int32_t time, int32_t car, int32_t count, const char* name) {
  put_int32(p, time);
  put_int32(p + 4, car);
  put_int32(p + 8, count);
  std::memset(p + 12, 0, 9);
  std::memcpy(p + 12, name, strnlen(name, 8));
}

// The whole community record file when it is well formed and no longer than
// `max_bytes`.
bool read_crc_file(std::vector<uint8_t>& data, long max_bytes) {
  // Every failure leaves the vector empty. A length of 29 is accepted, as 29 - 4 is one entry of
  // 25 bytes; 30 is refused before the file is opened.
  data.clear();
  const char* path = community_records_path();
  const int32_t length = file_length(path);
  if (length < CRC_HEADER_BYTES || length > max_bytes || (length - CRC_HEADER_BYTES) % CRC_RECORD_ENTRY_BYTES != 0)
    return false;
  FILE* f = fopen_nocase(path, "rb");
  if (!f) return false;
  data.resize(static_cast<size_t>(length));
  const bool whole = std::fread(data.data(), 1, data.size(), f) == data.size();
  std::fclose(f);
  if (!whole || std::memcmp(data.data(), CRC_MAGIC, 4) != 0) {
    data.clear();
    return false;
  }
  return true;
}

// Offset of the first entry for `crc`, or 0 when there is none.
size_t find_crc_entry(const std::vector<uint8_t>& data, uint32_t crc) {
  // Offset 0 can stand for "not found" because the first entry begins at 4, behind the magic
  // bytes.
  for (size_t at = CRC_HEADER_BYTES; at + CRC_RECORD_ENTRY_BYTES <= data.size(); at += CRC_RECORD_ENTRY_BYTES)
    if (static_cast<uint32_t>(get_int32(data.data() + at)) == crc) return at;
  return 0;
}

}  // namespace

uint32_t community_track_crc() { return community_tracks.uiSelectedCrc; }

void reset_lap_record_slots() { empty_slots(0, LAP_RECORD_BUILTIN_TRACKS, EMPTY_NAME); }

void load_lap_records() {
  // Clearing the cached CRC makes the next use of the community slot read its file again.
  reset_crc_record();
  FILE* f = fopen_nocase(LAP_RECORD_FILE_NAME, "rb");
  if (!f) {
    empty_slots(0, LAP_RECORD_BUILTIN_TRACKS, EMPTY_NAME);
    return;
  }
  constexpr size_t FULL = LAP_RECORD_ENTRY_BYTES * LAP_RECORD_BUILTIN_TRACKS;  // 504
  constexpr size_t SHORT = LAP_RECORD_ENTRY_BYTES * 16;                        // 336, tracks 1..16
  // The spare byte exposes a longer file: it reads as 505 bytes and fails the size test instead of
  // passing for a full table.
  uint8_t data[FULL + 1];
  const size_t length = std::fread(data, 1, sizeof data, f);
  std::fclose(f);
  if (length != FULL && length != SHORT) {
    empty_slots(0, LAP_RECORD_BUILTIN_TRACKS, OTHER_SIZE_NAME);
    return;
  }
  const int entries = static_cast<int>(length / LAP_RECORD_ENTRY_BYTES);
  for (int k = 0; k < entries; ++k) {
    const uint8_t* e = data + LAP_RECORD_ENTRY_BYTES * k;
    const float time = seconds_of(get_int32(e));
    // Also catches zero and negative times. A stored 39 becomes 0.39 s and empties the slot; 40
    // becomes 0.4 s and is kept.
    if (time < SHORTEST_LAP) {
      set_slot(k + 1, LAP_RECORD_EMPTY_TIME, -1, 0, OTHER_SIZE_NAME);
      continue;
    }
    lap_records.time[k + 1] = time;
    lap_records.car[k + 1] = get_int32(e + 4);
    lap_records.count[k + 1] = get_int32(e + 8);
    read_name(lap_records.name[k + 1], e + 12);
  }
  // The tracks the 16-track file does not know have no record yet.
  if (entries < LAP_RECORD_BUILTIN_TRACKS) empty_slots(entries + 1, LAP_RECORD_BUILTIN_TRACKS, EMPTY_NAME);
}

// Writes all 24 entries even after a 16-track file was loaded, so the file then has the full 504
// bytes. Entry k holds slot k + 1; slot 0 is not stored.
void save_lap_records() {
  uint8_t data[LAP_RECORD_ENTRY_BYTES * LAP_RECORD_BUILTIN_TRACKS];
  for (int k = 0; k < LAP_RECORD_BUILTIN_TRACKS; ++k)
    write_entry(data + LAP_RECORD_ENTRY_BYTES * k, hundredths(lap_records.time[k + 1]), lap_records.car[k + 1],
                lap_records.count[k + 1], lap_records.name[k + 1]);
  // A failed write is silent and leaves the old file.
  replace_file_nocase(LAP_RECORD_FILE_NAME, data, sizeof data);
  save_crc_record();
  file_written_hook();
}

float lap_record_time(int slot) {
  if (slot >= 0 && slot < LAP_RECORD_COMMUNITY_SLOT) return lap_records.time[slot];
  if (slot != LAP_RECORD_COMMUNITY_SLOT) return LAP_RECORD_EMPTY_TIME;
  // Returns at once while the cached record already belongs to the selected track. With no track
  // selected the record is reset, so the answer is the community empty time and not 128.
  load_crc_record();
  return crc_record.time;
}

int32_t lap_record_car(int slot) {
  if (slot >= 0 && slot < LAP_RECORD_COMMUNITY_SLOT) return lap_records.car[slot];
  if (slot != LAP_RECORD_COMMUNITY_SLOT) return -1;
  load_crc_record();
  return crc_record.car;
}

int32_t lap_record_count(int slot) {
  if (slot >= 0 && slot < LAP_RECORD_COMMUNITY_SLOT) return lap_records.count[slot];
  if (slot != LAP_RECORD_COMMUNITY_SLOT) return 0;
  load_crc_record();
  return crc_record.count;
}

// The pointer leads into the shared record storage, not to a copy. For the community slot a later
// track switch overwrites the text behind it.
const char* lap_record_name(int slot) {
  if (slot >= 0 && slot < LAP_RECORD_COMMUNITY_SLOT) return lap_records.name[slot];
  if (slot != LAP_RECORD_COMMUNITY_SLOT) return EMPTY_NAME;
  load_crc_record();
  return crc_record.name;
}

void set_lap_record(int slot, float time, int32_t car, const char* name) {
  if (!name || !*name) name = EMPTY_NAME;
  if (slot >= 0 && slot < LAP_RECORD_COMMUNITY_SLOT) {
    lap_records.car[slot] = car;
    lap_records.time[slot] = time;
    copy_name(lap_records.name[slot], name);
    return;
  }
  if (slot != LAP_RECORD_COMMUNITY_SLOT || community_track_crc() == 0) return;
  // Loading first brings in this track's wreck count, which the save below would otherwise replace
  // with another track's, and writes out the previous track's pending changes.
  if (crc_record.crc != community_track_crc()) load_crc_record();
  crc_record.time = time;
  crc_record.car = car;
  copy_name(crc_record.name, name);
  // Set before saving, so that a failed write leaves the record marked and the next track switch
  // tries again.
  crc_record.unsaved = 1;
  save_crc_record();
}

void count_lap_record(int slot) {
  if (slot >= 0 && slot < LAP_RECORD_COMMUNITY_SLOT) {
    ++lap_records.count[slot];
    return;
  }
  if (slot != LAP_RECORD_COMMUNITY_SLOT || community_track_crc() == 0) return;
  if (crc_record.crc != community_track_crc()) load_crc_record();
  ++crc_record.count;
  crc_record.unsaved = 1;  // written with the next switch or save
}

// Discards the record without writing it; a caller that needs pending changes kept must save
// first.
void reset_crc_record() {
  crc_record.time = CRC_RECORD_EMPTY_TIME;
  crc_record.car = -1;
  crc_record.count = 0;
  copy_name(crc_record.name, EMPTY_NAME);
  crc_record.crc = 0;
  crc_record.unsaved = 0;
}

void load_crc_record() {
  const uint32_t crc = community_track_crc();
  // CRC 0 never takes this shortcut, since it means that no track is loaded.
  if (crc != 0 && crc == crc_record.crc) return;
  // Must come before the reset, which wipes the record. The save files it under the CRC it was
  // loaded for, not under the newly selected one.
  if (crc_record.unsaved) save_crc_record();
  reset_crc_record();
  if (crc == 0) return;
  // Set before the file is read, so a track without an entry still counts as loaded: later
  // accessor calls do not read the file again, and a new record can be saved under this CRC.
  crc_record.crc = crc;
  std::vector<uint8_t> data;
  if (!read_crc_file(data, CRC_RECORDS_MAX_BYTES)) return;
  const size_t at = find_crc_entry(data, crc);
  if (!at) return;
  const uint8_t* e = data.data() + at;
  // Offsets are four higher than in the built-in file because the CRC comes first.
  const float time = seconds_of(get_int32(e + 4));
  if (time < SHORTEST_LAP) return;  // no record; the track stays loaded
  crc_record.time = time;
  crc_record.car = get_int32(e + 8);
  crc_record.count = get_int32(e + 12);
  if (crc_record.count < 0) crc_record.count = 0;
  read_name(crc_record.name, e + 16);
  if (!crc_record.name[0]) copy_name(crc_record.name, EMPTY_NAME);
}

void save_crc_record() {
  if (crc_record.crc == 0) {
    crc_record.unsaved = 0;
    return;
  }
  // All three must be empty: a track with wrecks counted but no lap time is still written.
  if (crc_record.car < 0 && crc_record.count == 0 && crc_record.time >= CRC_RECORD_EMPTY_TIME) {
    crc_record.unsaved = 0;  // nothing worth a line
    return;
  }
  std::vector<uint8_t> data;
  // Without a readable file the new one starts from the magic bytes alone, and the entry below
  // lands at offset 4.
  if (!read_crc_file(data, CRC_RECORDS_SALVAGE_BYTES)) data.assign(CRC_MAGIC, CRC_MAGIC + 4);
  size_t at = find_crc_entry(data, crc_record.crc);
  if (!at) {
    at = data.size();
    data.resize(data.size() + CRC_RECORD_ENTRY_BYTES);
  }
  put_int32(data.data() + at, static_cast<int32_t>(crc_record.crc));
  write_entry(data.data() + at + 4, hundredths(crc_record.time), crc_record.car, crc_record.count, crc_record.name);
  // The file must stay readable: beyond the limit the oldest entries (the
  // first, as new ones are appended) give way, never the one just saved.
  const size_t entries = (data.size() - CRC_HEADER_BYTES) / CRC_RECORD_ENTRY_BYTES;
  // With 4097 entries the excess is 1: the first entry other than the saved one is dropped, 4095
  // others are kept and the saved one goes last, which makes 4096 again.
  if (entries > CRC_RECORD_MAX_ENTRIES) {
    const size_t excess = entries - CRC_RECORD_MAX_ENTRIES;
    std::vector<uint8_t> kept(data.begin(), data.begin() + CRC_HEADER_BYTES);
    const std::vector<uint8_t> saved(data.begin() + static_cast<long>(at),
                                     data.begin() + static_cast<long>(at) + CRC_RECORD_ENTRY_BYTES);
    size_t dropped = 0;
    for (size_t e = CRC_HEADER_BYTES; e < data.size(); e += CRC_RECORD_ENTRY_BYTES) {
      if (e == at) continue;
      if (dropped < excess) {
        ++dropped;
        continue;
      }
      kept.insert(kept.end(), data.begin() + static_cast<long>(e),
                  data.begin() + static_cast<long>(e) + CRC_RECORD_ENTRY_BYTES);
    }
    kept.insert(kept.end(), saved.begin(), saved.end());
    data.swap(kept);
  }
  // On failure the unsaved mark stays as it was, so a pending change remains pending.
  if (replace_file_nocase(community_records_path(), data.data(), data.size())) {
    crc_record.unsaved = 0;
    file_written_hook();
  }
}

int read_crc_records(uint8_t** buffer, int32_t* size) {
  *buffer = nullptr;
  *size = 0;
  std::vector<uint8_t> data;
  if (!read_crc_file(data, CRC_RECORDS_MAX_BYTES)) return 0;
  *buffer = static_cast<uint8_t*>(getbuffer(static_cast<uint32_t>(data.size())));
  // The size is still 0 here, so a failed allocation reports the same null and 0 as an unreadable
  // file.
  if (!*buffer) return 0;
  std::memcpy(*buffer, data.data(), data.size());
  *size = static_cast<int32_t>(data.size());
  return -1;
}
