/*
 * Answers which tracks can be raced and keeps the list of community tracks. Built-in files are
 * looked up once and remembered as a bit mask, while the community folder is read again by each
 * scan. Selecting by name rescans, finds the slot, builds the path from it and checks the file's
 * CRC. These steps share community_tracks, so a slot index holds only until the next scan.
 */
#include "track/track_catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "base/checksums.h"
#include "base/settings.h"
#include "platform/files.h"

tCommunityTracks community_tracks = {{}, 0, -1, "../TRACKS", 0, 0, 0};

// Bit n is set when TRACKn.TRK exists; builtin_present counts the set bits.
static uint32_t builtin_mask = 0;
static int32_t builtin_present = 0;
static bool builtin_built = false;

// A listed track may be at most as large as a track the staging accepts.
constexpr long long MAX_LISTED_TRACK_BYTES = 67108864;

void reset_track_catalogue() {
  builtin_mask = 0;
  builtin_present = 0;
  builtin_built = false;
  std::memset(&community_tracks, 0, sizeof community_tracks);
  // Zero would mean the first slot, so "none" has to be set after the clearing.
  community_tracks.iSelected = -1;
  std::strcpy(community_tracks.szFolder, "../TRACKS");
}

// Runs its search once; built-in files added or removed later go unnoticed until
// reset_track_catalogue clears builtin_built.
static void build_builtin_mask() {
  if (builtin_built) return;
  for (int n = 0; n < BUILTIN_TRACK_COUNT; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "TRACK%d.TRK", n);
    if (file_exists_nocase(name)) {
      builtin_mask |= 1u << n;
      ++builtin_present;
    }
  }
  builtin_built = true;
}

int32_t track_file_present(int32_t n) {
  build_builtin_mask();
  // The range check also keeps the shift below the 32 bits of the mask.
  if (n < 0 || n >= BUILTIN_TRACK_COUNT) return 0;
  return (builtin_mask >> n & 1) ? -1 : 0;
}

int32_t only_track5_present() {
  build_builtin_mask();
  return (builtin_present == 1 && builtin_mask == 1u << 5) ? -1 : 0;
}

static bool selection_valid() {
  return community_tracks.iSelected >= 0 && community_tracks.iSelected < community_tracks.iCount;
}

int32_t current_track_present() {
  build_builtin_mask();
  if (track_number == COMMUNITY_TRACK_NUMBER) {
    // The file is opened on every call rather than remembered, so a community track deleted since
    // the scan counts as absent.
    const char* path = community_track_path();
    FILE* f = path ? fopen_nocase(path, "rb") : nullptr;
    if (!f) return 0;
    std::fclose(f);
    return -1;
  }
  return track_file_present(track_number);
}

// Upper case sorts before lower case, so "Zebra.TRK" comes before "alpha.TRK", whatever the
// locale.
int compare_track_names(const char* a, const char* b) {
  return std::strcmp(a, b);  // strcmp compares as unsigned bytes
}

static int compare_slots(const void* a, const void* b) {
  return compare_track_names(static_cast<const char*>(a), static_cast<const char*>(b));
}

static bool has_track_extension(const char* name) {
  // Only the last dot counts: "my.track.trk" is accepted, "a.trk.bak" is not.
  const char* dot = std::strrchr(name, '.');
  return dot && strcasecmp(dot, ".TRK") == 0;
}

// Appends from *count on without resetting it, so the caller sets the start. Names arrive in
// directory order and the search stops when the slots are full; sorting is left to the scan.
bool find_track_files(const char* folder, int32_t* count) {
  char pattern[32];
  // The pattern serves only as a length limit: a folder of more than 29 characters is refused, so
  // folder, slash and a name of 243 characters always fit in path.
  if (std::snprintf(pattern, sizeof pattern, "%s/*", folder) >= static_cast<int>(sizeof pattern)) return false;
  DIR* dir = opendir(folder);
  if (!dir) return false;
  while (*count < COMMUNITY_TRACK_SLOTS) {
    const dirent* entry = readdir(dir);
    if (!entry) break;
    const size_t length = std::strlen(entry->d_name);
    if (length < 1 || length >= COMMUNITY_NAME_SIZE || !has_track_extension(entry->d_name)) continue;
    // Regular files only: a device or a pipe named X.TRK must not be read
    // (the selection reads the whole file for its CRC).
    char path[300];
    std::snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MAX_LISTED_TRACK_BYTES) continue;
    std::memcpy(community_tracks.szNames[*count], entry->d_name, length + 1);
    ++*count;
  }
  closedir(dir);
  return true;
}

// First slot whose name equals `name` ignoring case, or -1.
static int find_name(const char* name) {
  for (int i = 0; i < community_tracks.iCount; ++i)
    if (strcasecmp(community_tracks.szNames[i], name) == 0) return i;
  return -1;
}

// The selection is remembered by name because refilling and sorting move the slots. "./TRACKS" is
// tried only when "../TRACKS" cannot be opened; an empty "../TRACKS" still counts as found.
void scan_community_tracks() {
  char remembered[COMMUNITY_NAME_SIZE] = "";
  const bool had_selection = selection_valid();
  if (had_selection) std::strcpy(remembered, community_tracks.szNames[community_tracks.iSelected]);

  int32_t count = 0;
  if (find_track_files("../TRACKS", &count)) {
    std::strcpy(community_tracks.szFolder, "../TRACKS");
  } else {
    count = 0;
    if (find_track_files("./TRACKS", &count))
      std::strcpy(community_tracks.szFolder, "./TRACKS");
    else
      count = 0;
  }
  community_tracks.iCount = count;
  if (count == 0) {
    community_tracks.iSelected = -1;
    community_tracks.iFirstRow = 0;
    community_tracks.uiSelectedCrc = 0;
    return;
  }
  std::qsort(community_tracks.szNames, static_cast<size_t>(count), COMMUNITY_NAME_SIZE, compare_slots);
  if (had_selection) {
    int i = find_name(remembered);
    // A selected track that has disappeared is replaced by the first in the list.
    community_tracks.iSelected = i >= 0 ? i : 0;
  } else if (community_tracks.iSelected < 0) {
    community_tracks.iSelected = 0;
  }
  // The list may scroll only until its last row is filled: 20 names with 8 rows give 12 as the
  // highest first row.
  const int32_t last_first = count > COMMUNITY_LIST_ROWS ? count - COMMUNITY_LIST_ROWS : 0;
  if (community_tracks.iFirstRow < 0) community_tracks.iFirstRow = 0;
  if (community_tracks.iFirstRow > last_first) community_tracks.iFirstRow = last_first;
}

bool select_community_track(const char* name, uint32_t crc, int check_crc) {
  if (!name || !name[0]) return false;
  scan_community_tracks();
  const int i = find_name(name);
  if (i < 0) return false;
  // Set before the CRC check because community_track_path builds the path from the selection. A
  // mismatch clears it again, and track_number changes only on success.
  community_tracks.iSelected = i;
  const uint32_t file_crc = file_crc32(community_track_path());
  if (check_crc == 0 || file_crc == crc) {
    community_tracks.uiSelectedCrc = file_crc;
    track_number = COMMUNITY_TRACK_NUMBER;
    return true;
  }
  community_tracks.iSelected = -1;
  community_tracks.uiSelectedCrc = 0;
  return false;
}

// Two buffers, so that a track path and a records path can be held together. The longest track
// path fills its buffer exactly: 15 for the folder, 1 slash, 243 for the name and the terminator
// make 260.
static char track_path_buffer[260];
static char records_path_buffer[260];

const char* community_track_path() {
  if (!selection_valid()) return nullptr;
  std::snprintf(track_path_buffer, sizeof track_path_buffer, "%s/%s", community_tracks.szFolder,
                community_tracks.szNames[community_tracks.iSelected]);
  return track_path_buffer;
}

const char* community_records_path() {
  std::snprintf(records_path_buffer, sizeof records_path_buffer, "%s/RECORDS.REC", community_tracks.szFolder);
  return records_path_buffer;
}

uint32_t file_crc32(const char* path) {
  if (!path) return 0;
  FILE* f = fopen_nocase(path, "rb");
  if (!f) return 0;
  struct stat st;
  // Checked on the open file, so the test applies to the very file that is read.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return 0;
  }
  uint8_t block[4096];
  // Starting from all ones and inverting at the end is the usual CRC-32 form; an empty file
  // therefore gives 0, as a failure does.
  uint32_t crc = 0xFFFFFFFFu;
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) crc = crc32_update(crc, block, n);
  std::fclose(f);
  return ~crc;
}

// *name is always set, to an empty string when no community track is in use; *crc is written only
// when the result is true.
bool community_track_for_settings(const char** name, uint32_t* crc) {
  const bool community = track_number == COMMUNITY_TRACK_NUMBER && community_tracks.iSelected >= 0 &&
                         community_tracks.iSelected < community_tracks.iCount && current_track_present();
  *name = community ? community_tracks.szNames[community_tracks.iSelected] : "";
  // A name with a line break cannot be written as one line: Stock then.
  if (!community || std::strpbrk(*name, "\r\n")) return false;
  *crc = community_tracks.uiSelectedCrc ? community_tracks.uiSelectedCrc : file_crc32(community_track_path());
  return true;
}
