// Which tracks can be raced: the built-in track files present in the data
// folder, and the community tracks (.TRK files that players drop into a
// TRACKS folder), kept sorted, selected by name and identified between peers
// and in settings by the CRC-32 of their file.
#pragma once
#include <cstdint>

constexpr int BUILTIN_TRACK_COUNT = 25;  // TRACK0.TRK .. TRACK24.TRK
constexpr int COMMUNITY_TRACK_SLOTS = 500;
constexpr int COMMUNITY_NAME_SIZE = 244;  // file names of at most 243 characters
constexpr int COMMUNITY_LIST_ROWS = 8;    // rows the track menu's list shows
constexpr int COMMUNITY_TRACK_NUMBER = 25;  // track_number of the selected community track

struct tCommunityTracks {
  char szNames[COMMUNITY_TRACK_SLOTS][COMMUNITY_NAME_SIZE];  // sorted
  int32_t iCount;
  int32_t iSelected;    // -1 none
  char szFolder[16];    // "../TRACKS", or "./TRACKS" when only that one can be listed
  int32_t iFirstRow;    // first visible row of the track menu's list
  int32_t iMissing;     // set by the network layer: a peer's track is not here
  uint32_t uiSelectedCrc;  // CRC-32 of the selected track's file, 0 none
};
extern tCommunityTracks community_tracks;

// Whether built-in track file n (0..24) exists (-1 true, 0 false). The
// first call of this or the two below looks once at the data folder.
int32_t track_file_present(int32_t n);
// Exactly one built-in file exists and it is TRACK5.TRK (the demo data set).
int32_t only_track5_present();
// The track of track_number: the selected community track's file opens
// (25), or its built-in file exists (0..24).
int32_t current_track_present();

// Rescans the tracks folder, keeping the selection by name.
void scan_community_tracks();
// Appends the folder's .TRK files (regular files of a sane size) to the name
// slots; *count is the number of slots in use. False when the folder cannot
// be listed.
bool find_track_files(const char* folder, int32_t* count);
// Byte-wise order of two names.
int compare_track_names(const char* a, const char* b);
// Selects a community track by name (ignoring case) after a rescan; with
// check_crc the file's CRC-32 must equal crc, else nothing stays selected.
bool select_community_track(const char* name, uint32_t crc, int check_crc);
// "folder/name" of the selected track, or null; valid until the next call.
const char* community_track_path();
// "folder/RECORDS.REC", the lap records of the community tracks.
const char* community_records_path();
// CRC-32 of a whole regular file; 0 for a null path or a file that does not open.
uint32_t file_crc32(const char* path);

// Back to the start-up state: no built-in mask, an empty list (tests).
void reset_track_catalogue();

// What ZANTOR.INI keeps of the community track: true when it is the track
// chosen, its file is there and its name fits one line; then its name and CRC
// (the selected file's, else the file's own).
bool community_track_for_settings(const char** name, uint32_t* crc);
