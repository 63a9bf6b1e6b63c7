#include "sound/disc_extractor.h"

#include <SDL3/SDL_log.h>
#include <cdio/logging.h>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/files.h"
#include "sound/iso_directory.h"
#include "track/settings_ini.h"

namespace {

constexpr uint32_t CUE_COPY_BLOCK = 32 * CD_AUDIO_SECTOR_SIZE;  // 75264 bytes
constexpr int AUDIO_READ_SECTORS = 32;
constexpr uint32_t PUMP_EVERY_SECTORS = 512;  // keep the window alive inside large files
// The temporary folder of an extraction: ".zantor-extract-<pid>-XXXXXX".
constexpr const char* TEMP_FOLDER_PREFIX = ".zantor-extract-";

bool is_directory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

void remove_tree(const std::string& path) {
  if (!path.empty()) nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// The temporary folder of the extraction under way, removed at exit too:
// closing the window during an extraction ends the program from the pump.
char g_temp_folder[PATH_MAX];
void remove_temp_folder_at_exit() {
  if (g_temp_folder[0]) remove_tree(g_temp_folder);
}

// Moves `from` to `to` unless `to` exists; false with errno set otherwise.
bool rename_no_replace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a link cannot replace a file; a folder
  // is checked first.
  if (!is_directory(from)) {
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
  }
  if (exists(to)) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string last_four_lower(const std::string& path) {
  std::string tail = path.size() >= 4 ? path.substr(path.size() - 4) : path;
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail;
}

void cdio_log_to_sdl(cdio_log_level_t level, const char message[]) {
  if (level >= CDIO_LOG_WARN) SDL_Log("ExtractDIDUDAR: libcdio: %s", message ? message : "");
}

// libcdio's messages go to the game's log while an extraction runs.
struct tCdioLogScope {
  cdio_log_handler_t previous;
  tCdioLogScope() : previous(cdio_log_set_handler(cdio_log_to_sdl)) {}
  ~tCdioLogScope() { cdio_log_set_handler(previous); }
};

// Opens an image file with libcdio's image drivers only (never a drive).
CdIo_t* open_disc_image(const std::string& path) {
  for (driver_id_t driver : {DRIVER_NRG, DRIVER_CDRDAO, DRIVER_BINCUE}) {
    if (!cdio_have_driver(driver)) continue;
    if (CdIo_t* disc = cdio_open_am(path.c_str(), driver, nullptr)) return disc;
  }
  return nullptr;
}

// Sector readers over libcdio's two kinds of handle.
bool read_disc_sector(void* user, uint32_t lsn, uint8_t* out) {
  return cdio_read_data_sectors(static_cast<CdIo_t*>(user), out, static_cast<lsn_t>(lsn), ISO_SECTOR_SIZE, 1) ==
         DRIVER_OP_SUCCESS;
}
bool read_iso_sector(void* user, uint32_t lsn, uint8_t* out) {
  return iso9660_iso_seek_read(static_cast<iso9660_t*>(user), out, static_cast<lsn_t>(lsn), 1) ==
         static_cast<long>(ISO_SECTOR_SIZE);
}

struct tTreeLogs {
  const char* szReadFailed;  // "... readdir failed for '%s'"
  const char* szReading;     // "... reading '%s' -> '%s'"
  const char* szPrefix;      // "ExtractDir" or "ExtractDirFromIso"
  bool bIso;                 // an ISO read error ends the file; a disc's writes a zeroed block
};

// Copies the planned tree into `output_folder`; the number of problems.
int copy_tree(const tIsoSectorReader& reader, const char* image_folder, const char* output_folder,
              const tTreeLogs& logs) {
  pump_events_modal();
  tIsoVolume volume{};
  std::string error;
  tIsoTreePlan plan;
  if (!iso_read_volume(reader, &volume, &error)) {
    mkdir(output_folder, 0777);
    SDL_Log(logs.szReadFailed, image_folder);
    SDL_Log("%s: %s", logs.szPrefix, error.c_str());
    return 1;
  }
  iso_plan_tree(reader, volume, image_folder, &plan);
  // Files on a disc never share their sectors, so a tree whose files add up
  // to more than the image holds points many files at the same data (a few
  // megabytes of image could fill the disk).
  uint64_t planned = 0;
  for (const tIsoStep& step : plan.aSteps)
    if (step.eKind == ISO_STEP_FILE) planned += step.uiSize;
  const uint64_t image_bytes = static_cast<uint64_t>(reader.uiSectorCount) * ISO_SECTOR_SIZE;
  if (planned > image_bytes) {
    mkdir(output_folder, 0777);
    SDL_Log("%s: the files of '%s' add up to %llu bytes, more than the image holds (%llu bytes); nothing is copied",
            logs.szPrefix, image_folder, static_cast<unsigned long long>(planned),
            static_cast<unsigned long long>(image_bytes));
    return 1;
  }

  int problems = 0;
  uint8_t sector[ISO_SECTOR_SIZE];
  for (const tIsoStep& step : plan.aSteps) {
    const std::string out =
        step.sRelPath.empty() ? std::string(output_folder) : std::string(output_folder) + "/" + step.sRelPath;
    if (step.eKind == ISO_STEP_PROBLEM) {
      SDL_Log("%s: refused '%s': %s", logs.szPrefix, step.sImagePath.c_str(), step.sProblem.c_str());
      ++problems;
      continue;
    }
    if (step.eKind == ISO_STEP_DIR) {
      pump_events_modal();
      if (mkdir(out.c_str(), 0777) != 0) {
        SDL_Log("%s: cannot create '%s': %s", logs.szPrefix, out.c_str(), std::strerror(errno));
        ++problems;
        continue;
      }
      if (!step.bListed) {
        SDL_Log(logs.szReadFailed, iso_printable(step.sImagePath).c_str());
        SDL_Log("%s: %s", logs.szPrefix, step.sProblem.c_str());
        ++problems;
        continue;
      }
      SDL_Log(logs.szReading, step.sImagePath.c_str(), out.c_str());
      continue;
    }

    FILE* f = std::fopen(out.c_str(), "wbx");
    if (!f) {
      SDL_Log("  -> FAILED to open '%s' for writing: %s", out.c_str(), std::strerror(errno));
      ++problems;
      continue;
    }
    uint32_t written = 0;
    bool whole = true;
    const uint32_t sectors =
        static_cast<uint32_t>((static_cast<uint64_t>(step.uiSize) + ISO_SECTOR_SIZE - 1) / ISO_SECTOR_SIZE);
    for (uint32_t i = 0; i < sectors; ++i) {
      std::memset(sector, 0, sizeof sector);
      const uint32_t lsn = step.uiLsn + i;
      if (!reader.pfnRead(reader.pUser, lsn, sector)) {
        whole = false;
        SDL_Log("%s: read error at LSN %d for '%s'", logs.szPrefix, static_cast<int>(lsn), step.sImagePath.c_str());
        if (logs.bIso) break;
      }
      const uint32_t part = std::min<uint32_t>(ISO_SECTOR_SIZE, step.uiSize - written);
      if (std::fwrite(sector, 1, part, f) != part) {
        SDL_Log("  -> FAILED to write '%s': %s", out.c_str(), std::strerror(errno));
        whole = false;
        break;
      }
      written += part;
      if ((i + 1) % PUMP_EVERY_SECTORS == 0) pump_events_modal();
    }
    if (std::fclose(f) != 0 && whole) {
      SDL_Log("  -> FAILED to write '%s': %s", out.c_str(), std::strerror(errno));
      whole = false;
    }
    if (!whole) ++problems;
    SDL_Log("  -> wrote '%s' (%u bytes)", out.c_str(), written);
    pump_events_modal();
  }
  return problems;
}

// Copies `length` bytes of `in` from its current position into `out` in
// blocks; the number of bytes copied.
uint64_t copy_bytes(FILE* in, FILE* out, uint64_t length) {
  std::vector<uint8_t> block(CUE_COPY_BLOCK);
  uint64_t copied = 0;
  while (copied < length) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), length - copied));
    size_t got = std::fread(block.data(), 1, want, in);
    if (got == 0 || std::fwrite(block.data(), 1, got, out) != got) break;
    copied += got;
    if (got < want) break;
    pump_events_modal();
  }
  return copied;
}

bool track_number_fits(uint32_t number) { return number >= 1 && number <= 99; }

// The extraction under way: the caller's output folder and ours inside it.
struct tExtraction {
  std::string sOutput;
  std::string sTemp;
  int iDataProblems = -1;  // -1 until the data folder was read
};

// While an image is read the working folder is the image's own: libcdio
// opens the data files that a TOC names from there.
class tImageFolderScope {
 public:
  explicit tImageFolderScope(const std::string& image) {
    const std::string folder = image.substr(0, image.find_last_of('/') + 1);
    entered_ = getcwd(previous_, sizeof previous_) && !folder.empty() && chdir(folder.c_str()) == 0;
  }
  ~tImageFolderScope() {
    if (entered_ && chdir(previous_) != 0)
      SDL_Log("ExtractDIDUDAR: failed to restore directory '%s': %s", previous_, std::strerror(errno));
  }

 private:
  char previous_[PATH_MAX];
  bool entered_ = false;
};

bool begin_extraction(const char* output_folder, tExtraction* run) {
  char absolute[PATH_MAX];
  if (!realpath(output_folder[0] ? output_folder : ".", absolute)) {
    SDL_Log("ExtractDIDUDAR: cannot find the output folder '%s': %s", output_folder, std::strerror(errno));
    return false;
  }
  run->sOutput = absolute;
  ExtractRemoveStaleFolders(run->sOutput.c_str());
  std::string pattern = run->sOutput + "/" + TEMP_FOLDER_PREFIX + std::to_string(getpid()) + "-XXXXXX";
  if (pattern.size() >= sizeof g_temp_folder) {
    SDL_Log("ExtractDIDUDAR: the output folder's path is too long: '%s'", run->sOutput.c_str());
    return false;
  }
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    SDL_Log("ExtractDIDUDAR: cannot create a temporary folder in '%s': %s", run->sOutput.c_str(), std::strerror(errno));
    return false;
  }
  run->sTemp = name.data();
  static bool registered = false;
  if (!registered) registered = std::atexit(remove_temp_folder_at_exit) == 0;
  std::snprintf(g_temp_folder, sizeof g_temp_folder, "%s", run->sTemp.c_str());
  return true;
}

// Moves the WAV files into the output's audio folder, keeping any that are
// there already.
void install_audio(const tExtraction& run) {
  const std::string from = run.sTemp + "/audio", to = run.sOutput + "/audio";
  std::vector<std::string> names;
  if (DIR* d = opendir(from.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  if (names.empty()) return;  // no track was written: no audio folder either
  if (!exists(to) && rename_no_replace(from, to)) {
    SDL_Log("ExtractDIDUDAR: installed '%s'", to.c_str());
    return;
  }
  if (mkdir(to.c_str(), 0777) != 0 && errno != EEXIST) {
    SDL_Log("ExtractDIDUDAR: cannot create '%s': %s", to.c_str(), std::strerror(errno));
    return;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string target = to + "/" + name;
    if (rename_no_replace(from + "/" + name, target)) continue;
    if (errno == EEXIST)
      SDL_Log("ExtractDIDUDAR: kept the existing '%s'", target.c_str());
    else
      SDL_Log("ExtractDIDUDAR: cannot install '%s': %s", target.c_str(), std::strerror(errno));
  }
}

void finish_extraction(const tExtraction& run) {
  if (run.iDataProblems != 0) {
    if (run.iDataProblems > 0)
      SDL_Log("ExtractDIDUDAR: %d %s of the data folder %s refused or not copied whole; nothing was installed in '%s'",
              run.iDataProblems, run.iDataProblems == 1 ? "entry" : "entries", run.iDataProblems == 1 ? "was" : "were",
              run.sOutput.c_str());
    else
      SDL_Log("ExtractDIDUDAR: no data folder was read; nothing was installed in '%s'", run.sOutput.c_str());
  } else {
    install_audio(run);
    const std::string target = run.sOutput + "/DIDUDAR";
    if (rename_no_replace(run.sTemp + "/DIDUDAR", target))
      SDL_Log("ExtractDIDUDAR: installed '%s'", target.c_str());
    else
      SDL_Log("ExtractDIDUDAR: cannot install '%s': %s", target.c_str(), std::strerror(errno));
  }
  remove_tree(run.sTemp);
  g_temp_folder[0] = '\0';
}

// Why the extraction may not read `path`, a file that the sheet or TOC
// `image` names; empty when it may. It is a regular file (a named pipe
// would stop the game in open() and a device never ends), found through the
// platform's open that never waits, and lies in the image's own folder tree
// (a sheet out of an archive could name any file the player may read),
// unless it is the image file itself.
std::string named_file_refusal(const std::string& path, const std::string& image) {
  FILE* f = fopen_regular(path.c_str(), "rb");
  if (!f) {
    if (errno == ENOENT) return "it does not exist";
    return errno == EINVAL ? "it is not a regular file" : std::strerror(errno);
  }
  std::fclose(f);
  char real[PATH_MAX], image_real[PATH_MAX];
  if (!realpath(path.c_str(), real) || !realpath(image.c_str(), image_real)) return std::strerror(errno);
  if (std::strcmp(real, image_real) == 0) return "";
  const char* slash = std::strrchr(image_real, '/');
  const size_t folder = slash ? static_cast<size_t>(slash - image_real) + 1 : 0;
  if (std::strncmp(real, image_real, folder) != 0) return "it lies outside the image's folder";
  return "";
}

// libcdio opens the files that a sheet or TOC names (and the BIN named
// after a sheet) itself: each that exists must be one the extraction may
// read. False (logged) when one is not.
bool libcdio_may_open(const std::string& image, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    const std::string why = named_file_refusal(file, image);
    if (why.empty() || why == "it does not exist") continue;
    SDL_Log("ExtractDIDUDAR: '%s', which '%s' names, is not read: %s", file.c_str(), image.c_str(), why.c_str());
    return false;
  }
  return true;
}

// The files of a sheet, and the BIN named after it, for libcdio_may_open.
std::vector<std::string> sheet_files(const std::string& image, const tCueSheet& sheet) {
  const std::string base = image.substr(0, image.size() - 4);
  std::vector<std::string> files = {base + ".bin", base + ".BIN"};
  for (int i = 0; i < sheet.iTrackCount; ++i)
    if (sheet.aTracks[i].bHasFile) files.push_back(sheet.aTracks[i].szFile);
  return files;
}

// The files a cdrdao TOC names (DATAFILE "..." and FILE "..."), each with
// the TOC's folder before a relative name.
std::vector<std::string> toc_files(const std::string& image) {
  std::vector<std::string> files;
  FILE* f = fopen_regular(image.c_str(), "rb");
  if (!f) return files;
  const std::string folder = image.substr(0, image.rfind('/') + 1);
  char line[4096];
  for (int lines = 0; lines < 100000 && std::fgets(line, sizeof line, f); ++lines) {
    for (const char* word : {"DATAFILE \"", "FILE \""}) {
      const char* at = std::strstr(line, word);
      if (!at) continue;
      at += std::strlen(word);
      const char* end = std::strchr(at, '"');
      if (!end) continue;
      const std::string name(at, static_cast<size_t>(end - at));
      files.push_back(!name.empty() && name[0] == '/' ? name : folder + name);
      break;
    }
  }
  std::fclose(f);
  return files;
}

// The data track must come first and every track start after the one
// before it: libcdio gives every track of a TOC whose tracks lie in files of
// their own without lengths the sector 0, where no data folder is found.
bool tracks_follow_each_other(CdIo_t* disc) {
  const track_t first = cdio_get_first_track_num(disc), last = cdio_get_last_track_num(disc);
  if (first == CDIO_INVALID_TRACK || last == CDIO_INVALID_TRACK) return true;
  for (unsigned t = static_cast<unsigned>(first) + 1; t <= last && t <= 99; ++t) {
    const lsn_t before = cdio_get_track_lsn(disc, static_cast<track_t>(t - 1));
    const lsn_t at = cdio_get_track_lsn(disc, static_cast<track_t>(t));
    if (before == CDIO_INVALID_LSN || at == CDIO_INVALID_LSN || at > before) continue;
    SDL_Log(
        "ExtractDIDUDAR: track %u of the image starts at sector %d, not after track %u (sector %d): the tracks do "
        "not follow each other (a TOC whose tracks lie in files of their own must give each FILE its length)",
        t, static_cast<int>(at), t - 1, static_cast<int>(before));
    return false;
  }
  return true;
}

// The libcdio handling: a single-file sheet, a TOC, a Nero image.
int extract_with_libcdio(CdIo_t* disc, const std::string& output) {
  SDL_Log("ExtractDIDUDAR: image opened successfully");
  pump_events_modal();
  if (!tracks_follow_each_other(disc)) {
    cdio_destroy(disc);
    return -1;
  }
  int problems = ExtractDir(disc, "/DIDUDAR", (output + "/DIDUDAR").c_str());
  if (problems == 0) ExtractAudioTracks(disc, output.c_str());
  cdio_destroy(disc);
  return problems;
}

int extract_from_iso_file(const std::string& image, const std::string& output) {
  iso9660_t* iso = iso9660_open(image.c_str());
  if (!iso) {
    SDL_Log("ExtractDIDUDAR: iso9660_open failed for '%s'", image.c_str());
    return -1;
  }
  struct stat st;
  uint64_t size = stat(image.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  int problems = ExtractDirFromIso(iso, size, "/DIDUDAR", (output + "/DIDUDAR").c_str());
  iso9660_close(iso);
  return problems;
}

int extract_cue(const std::string& image, const std::string& output) {
  static tCueSheet sheet;  // about 30 KB
  if (!ParseCueFile(image.c_str(), &sheet)) {
    // Not a sheet we can use: perhaps libcdio can.
    if (!libcdio_may_open(image, sheet_files(image, sheet))) return -1;
    CdIo_t* disc = open_disc_image(image);
    if (!disc) {
      SDL_Log("ExtractDIDUDAR: cdio_open_am failed for '%s'", image.c_str());
      return -1;
    }
    return extract_with_libcdio(disc, output);
  }
  bool per_track = sheet.bMultiFile && sheet.iTrackCount > 0;
  if (per_track) SDL_Log("ExtractDIDUDAR: detected multi-file CUE with %d tracks", sheet.iTrackCount);
  // libcdio reads 2048-byte data sectors as if they had 2352.
  for (int i = 0; i < sheet.iTrackCount && !per_track; ++i)
    if (sheet.aTracks[i].iKind == CUE_TRACK_DATA && cue_sector_size(sheet.aTracks[i].szMode) == ISO_SECTOR_SIZE)
      per_track = true;
  if (!per_track && sheet.bByteOrderMark && sheet.iTrackCount > 0) {
    // libcdio does not read a sheet that starts with one; ours is handed
    // a sheet of our own making for the data track.
    SDL_Log("ExtractDIDUDAR: '%s' starts with a byte-order mark, which libcdio does not read", image.c_str());
    per_track = true;
  }
  if (!per_track) {
    if (!libcdio_may_open(image, sheet_files(image, sheet))) return -1;
    if (CdIo_t* disc = open_disc_image(image)) return extract_with_libcdio(disc, output);
    SDL_Log("ExtractDIDUDAR: cdio_open_am failed for '%s'", image.c_str());
    if (sheet.iTrackCount == 0) return -1;
    // libcdio reads only the BIN named after its sheet; read the tracks
    // from the files the sheet names instead.
    SDL_Log("ExtractDIDUDAR: reading the tracks from the files '%s' names", image.c_str());
  }
  return ExtractDIDUDARFromMultiFileCue(image.c_str(), sheet, output.c_str());
}

}  // namespace

bool write_wav_header(FILE* file, uint32_t data_length) {
  if (!file) return false;
  uint8_t h[WAV_HEADER_SIZE];
  auto put32 = [&h](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [&h](int at, uint16_t v) {
    h[at] = static_cast<uint8_t>(v);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  std::memcpy(h, "RIFF", 4);
  put32(4, data_length + 36);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  put32(16, 16);
  put16(20, 1);
  put16(22, 2);
  put32(24, 44100);
  put32(28, 176400);
  put16(32, 4);
  put16(34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(40, data_length);
  return std::fwrite(h, 1, sizeof h, file) == sizeof h;
}

int ExtractDir(CdIo_t* disc, const char* image_folder, const char* output_folder) {
  if (!disc || !image_folder || !output_folder) return 1;
  lsn_t last = cdio_get_disc_last_lsn(disc);
  tIsoSectorReader reader{read_disc_sector, disc,
                          last == CDIO_INVALID_LSN || last < 0 ? 0u : static_cast<uint32_t>(last) + 1};
  const tTreeLogs logs{"ExtractDir: iso9660_fs_readdir failed for '%s'", "ExtractDir: reading '%s' -> '%s'",
                       "ExtractDir", false};
  return copy_tree(reader, image_folder, output_folder, logs);
}

int ExtractDirFromIso(iso9660_t* iso, uint64_t image_size, const char* image_folder, const char* output_folder) {
  if (!iso || !image_folder || !output_folder) return 1;
  uint64_t sectors = (image_size + ISO_SECTOR_SIZE - 1) / ISO_SECTOR_SIZE;
  tIsoSectorReader reader{read_iso_sector, iso, sectors > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sectors)};
  const tTreeLogs logs{"ExtractDirFromIso: iso9660_ifs_readdir failed for '%s'",
                       "ExtractDirFromIso: reading '%s' -> '%s'", "ExtractDirFromIso", true};
  return copy_tree(reader, image_folder, output_folder, logs);
}

int ExtractAudioTracks(CdIo_t* disc, const char* output_folder) {
  if (!disc || !output_folder) return 0;
  const std::string audio = std::string(output_folder) + "/audio";
  mkdir(audio.c_str(), 0777);
  const track_t first = cdio_get_first_track_num(disc), last = cdio_get_last_track_num(disc);
  SDL_Log("ExtractAudioTracks: tracks %u-%u", static_cast<unsigned>(first), static_cast<unsigned>(last));
  if (last == CDIO_INVALID_TRACK || last < 2) return 0;
  int written_files = 0;
  std::vector<uint8_t> buffer(static_cast<size_t>(AUDIO_READ_SECTORS) * CD_AUDIO_SECTOR_SIZE);
  for (unsigned t = 2; t <= last && t <= 99; ++t) {
    const track_t track = static_cast<track_t>(t);
    if (cdio_get_track_format(disc, track) != TRACK_FORMAT_AUDIO) {
      SDL_Log("ExtractAudioTracks: track %u is not audio, skipping", t);
      continue;
    }
    const lsn_t from = cdio_get_track_lsn(disc, track), to = cdio_get_track_last_lsn(disc, track);
    if (from == CDIO_INVALID_LSN || to == CDIO_INVALID_LSN || from < 0 || to < from) {
      SDL_Log("ExtractAudioTracks: track %u has invalid LSN, skipping", t);
      continue;
    }
    const uint64_t sectors = static_cast<uint64_t>(to - from) + 1;
    const uint64_t length = sectors * CD_AUDIO_SECTOR_SIZE;
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/track%02u.wav", audio.c_str(), t);
    if (length > UINT32_MAX - 36) {
      SDL_Log("ExtractAudioTracks: track %u is too large for a WAV file, skipping", t);
      continue;
    }
    SDL_Log("ExtractAudioTracks: track %u, LSN %d-%d (%u sectors) -> '%s'", t, static_cast<int>(from),
            static_cast<int>(to), static_cast<unsigned>(sectors), path);
    FILE* f = std::fopen(path, "wbx");
    if (!f) {
      SDL_Log("ExtractAudioTracks: failed to open '%s': %s", path, std::strerror(errno));
      continue;
    }
    bool ok = write_wav_header(f, static_cast<uint32_t>(length));
    for (lsn_t lsn = from; ok && lsn <= to; lsn += AUDIO_READ_SECTORS) {
      const uint32_t n = static_cast<uint32_t>(std::min<lsn_t>(AUDIO_READ_SECTORS, to - lsn + 1));
      const size_t bytes = static_cast<size_t>(n) * CD_AUDIO_SECTOR_SIZE;
      if (cdio_read_audio_sectors(disc, buffer.data(), lsn, n) != DRIVER_OP_SUCCESS) {
        SDL_Log("ExtractAudioTracks: read error at LSN %d", static_cast<int>(lsn));
        std::memset(buffer.data(), 0, bytes);
      }
      ok = std::fwrite(buffer.data(), 1, bytes, f) == bytes;
      pump_events_modal();
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
      // A WAV cut short by a failed write is not left to be played.
      SDL_Log("ExtractAudioTracks: failed to write '%s': %s", path, std::strerror(errno));
      std::remove(path);
      continue;
    }
    SDL_Log("ExtractAudioTracks: wrote '%s' (%u bytes)", path, static_cast<unsigned>(length + WAV_HEADER_SIZE));
    ++written_files;
  }
  return written_files;
}

int ExtractAudioTracksFromCue(const char* cue_path, const tCueSheet& sheet, const char* output_folder) {
  if (!cue_path || !output_folder) return 0;
  const std::string audio = std::string(output_folder) + "/audio";
  int written_files = 0;
  for (int i = 0; i < sheet.iTrackCount; ++i) {
    const tCueTrack& track = sheet.aTracks[i];
    if (track.iKind != CUE_TRACK_AUDIO || !track.bHasFile) continue;
    const unsigned number = track.uiNumber;
    if (!track.bBinary) {
      SDL_Log("ExtractAudioTracksFromCue: track %u is not a binary file, skipping", number);
      continue;
    }
    if (!track_number_fits(number)) {
      SDL_Log("ExtractAudioTracksFromCue: track %u has no CD track number (1-99), skipping", number);
      continue;
    }
    const std::string why = named_file_refusal(track.szFile, cue_path);
    FILE* in = why.empty() ? fopen_regular(track.szFile, "rb") : nullptr;
    if (!in) {
      SDL_Log("ExtractAudioTracksFromCue: failed to open '%s': %s", track.szFile,
              why.empty() ? std::strerror(errno) : why.c_str());
      continue;
    }
    struct stat st;
    if (fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
      SDL_Log("ExtractAudioTracksFromCue: failed to determine size of '%s'", track.szFile);
      std::fclose(in);
      continue;
    }
    const uint64_t file_size = static_cast<uint64_t>(st.st_size);
    const uint64_t start = cue_track_start_byte(sheet, i);
    uint64_t end = file_size;
    for (int j = i + 1; j < sheet.iTrackCount; ++j) {
      const tCueTrack& later = sheet.aTracks[j];
      if (!later.bHasFile || !later.bHasIndex01 || strcasecmp(later.szFile, track.szFile) != 0) continue;
      const uint64_t at = cue_track_start_byte(sheet, j);
      if (later.uiIndex01 > track.uiIndex01 && at <= file_size) {
        end = at;
        break;
      }
    }
    if (start >= file_size || start >= end) {
      SDL_Log("ExtractAudioTracksFromCue: track %u has invalid byte range, skipping", number);
      std::fclose(in);
      continue;
    }
    const uint64_t length = end - start;
    if (length > UINT32_MAX - 36) {
      SDL_Log("ExtractAudioTracksFromCue: track %u is too large for a WAV file, skipping", number);
      std::fclose(in);
      continue;
    }
    if (fseeko(in, static_cast<off_t>(start), SEEK_SET) != 0) {
      SDL_Log("ExtractAudioTracksFromCue: failed to seek '%s'", track.szFile);
      std::fclose(in);
      continue;
    }
    if (mkdir(audio.c_str(), 0777) != 0 && errno != EEXIST) {
      SDL_Log("ExtractAudioTracksFromCue: failed to open '%s': %s", audio.c_str(), std::strerror(errno));
      std::fclose(in);
      continue;
    }
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/track%02u.wav", audio.c_str(), number);
    FILE* out = std::fopen(path, "wbx");
    if (!out) {
      SDL_Log("ExtractAudioTracksFromCue: failed to open '%s': %s", path, std::strerror(errno));
      std::fclose(in);
      continue;
    }
    bool ok = write_wav_header(out, static_cast<uint32_t>(length));
    const uint64_t copied = ok ? copy_bytes(in, out, length) : 0;
    ok = ok && !std::ferror(out);
    if (ok && copied < length) {
      ok = std::fseek(out, 0, SEEK_SET) == 0 && write_wav_header(out, static_cast<uint32_t>(copied));
    }
    std::fclose(in);
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
      SDL_Log("ExtractAudioTracksFromCue: failed to write '%s': %s", path, std::strerror(errno));
      std::remove(path);
      continue;
    }
    SDL_Log("ExtractAudioTracksFromCue: wrote '%s' (%llu bytes)", path,
            static_cast<unsigned long long>(copied + WAV_HEADER_SIZE));
    ++written_files;
  }
  return written_files;
}

bool BuildTempCuePath(const char* folder, char* out, size_t size) {
  if (!folder || !out || size == 0) return false;
  out[0] = '\0';
  for (int n = 0; n < 100; ++n) {
    int length = std::snprintf(out, size, "%s/zantor_data_track_%02d.cue", folder, n);
    if (length < 0 || static_cast<size_t>(length) >= size) {
      out[0] = '\0';
      SDL_Log("WriteSingleTrackCue: generated cue path is too long or unavailable");
      return false;
    }
    if (!exists(out)) return true;
  }
  out[0] = '\0';
  SDL_Log("BuildTempCuePath: could not find an unused temporary cue filename");
  SDL_Log("WriteSingleTrackCue: generated cue path is too long or unavailable");
  return false;
}

bool WriteSingleTrackCue(const char* cue_path, const tCueTrack& track, const char* bin_path) {
  if (!cue_path || !bin_path) return false;
  if (std::strpbrk(bin_path, "\"\r\n")) {
    SDL_Log("WriteSingleTrackCue: the data track's path cannot stand in a sheet: '%s'", bin_path);
    return false;
  }
  FILE* f = std::fopen(cue_path, "wx");
  if (!f) {
    SDL_Log("WriteSingleTrackCue: failed to open '%s': %s", cue_path, std::strerror(errno));
    return false;
  }
  bool ok = std::fprintf(f, "FILE \"%s\" BINARY\n", bin_path) > 0 &&
            std::fprintf(f, "  TRACK 01 %s\n", track.szMode[0] ? track.szMode : "MODE2/2352") > 0 &&
            std::fprintf(f, "    INDEX 01 00:00:00\n") > 0;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    SDL_Log("WriteSingleTrackCue: failed to open '%s': %s", cue_path, std::strerror(errno));
    std::remove(cue_path);
    return false;
  }
  if (track.bHasIndex01 && track.uiIndex01 != 0)
    SDL_Log("WriteSingleTrackCue: data track INDEX 01 is not 00:00:00; reading from the file start");

  // libcdio reads the BIN named after the sheet, whatever its FILE line says.
  std::string bin = cue_path;
  bin.replace(bin.size() - 4, 4, ".bin");
  if (symlink(bin_path, bin.c_str()) == 0) return true;
  SDL_Log("WriteSingleTrackCue: cannot link '%s' (%s); copying the data track", bin.c_str(), std::strerror(errno));
  FILE* in = fopen_regular(bin_path, "rb");
  FILE* out = in ? std::fopen(bin.c_str(), "wbx") : nullptr;
  bool copied = false;
  if (in && out) {
    struct stat st;
    copied = fstat(fileno(in), &st) == 0 &&
             copy_bytes(in, out, static_cast<uint64_t>(st.st_size)) == static_cast<uint64_t>(st.st_size);
  }
  if (in) std::fclose(in);
  if (out) copied = std::fclose(out) == 0 && copied;
  if (!copied) {
    SDL_Log("WriteSingleTrackCue: failed to open '%s': %s", bin.c_str(), std::strerror(errno));
    std::remove(bin.c_str());
    std::remove(cue_path);
  }
  return copied;
}

int ExtractDIDUDARFromMultiFileCue(const char* cue_path, const tCueSheet& sheet, const char* output_folder) {
  if (!cue_path || !output_folder) return -1;
  const tCueTrack* data = nullptr;
  for (int i = 0; i < sheet.iTrackCount && !data; ++i)
    if (sheet.aTracks[i].iKind == CUE_TRACK_DATA && sheet.aTracks[i].bHasFile) data = &sheet.aTracks[i];
  if (!data) {
    SDL_Log("ExtractDIDUDARFromMultiFileCue: no data track found in '%s'", cue_path);
    return -1;
  }
  const std::string why = named_file_refusal(data->szFile, cue_path);
  char bin_path[PATH_MAX];
  if (!why.empty() || !realpath(data->szFile, bin_path)) {
    SDL_Log("ExtractDIDUDARFromMultiFileCue: failed to open '%s': %s", data->szFile,
            why.empty() ? std::strerror(errno) : why.c_str());
    return -1;
  }
  const std::string output = output_folder;
  int problems;
  if (cue_sector_size(data->szMode) == ISO_SECTOR_SIZE) {
    // A data track of bare 2048-byte sectors is an ISO image of its own.
    SDL_Log("ExtractDIDUDARFromMultiFileCue: using track %u '%s' for DIDUDAR", data->uiNumber, bin_path);
    pump_events_modal();
    problems = extract_from_iso_file(bin_path, output);
  } else {
    // The temporary sheet goes with the rest of our output, never beside
    // the player's files.
    char cue[PATH_MAX];
    if (!BuildTempCuePath(output_folder, cue, sizeof cue) || !WriteSingleTrackCue(cue, *data, bin_path)) return -1;
    std::string linked_bin = cue;
    linked_bin.replace(linked_bin.size() - 4, 4, ".bin");
    SDL_Log("ExtractDIDUDARFromMultiFileCue: using track %u '%s' for DIDUDAR", data->uiNumber, bin_path);
    pump_events_modal();
    CdIo_t* disc = cdio_open_am(cue, DRIVER_BINCUE, nullptr);
    if (!disc) {
      SDL_Log("ExtractDIDUDARFromMultiFileCue: cdio_open_am failed for '%s'", cue);
      std::remove(cue);
      std::remove(linked_bin.c_str());
      return -1;
    }
    problems = ExtractDir(disc, "/DIDUDAR", (output + "/DIDUDAR").c_str());
    cdio_destroy(disc);
    std::remove(cue);
    std::remove(linked_bin.c_str());
  }
  if (problems != 0) return problems;
  ExtractAudioTracksFromCue(cue_path, sheet, output_folder);
  return 0;
}

void ExtractDIDUDAR(const char* image_path, const char* output_folder) {
  SDL_Log("ExtractDIDUDAR: opening '%s', output dir '%s'", image_path ? image_path : "",
          output_folder ? output_folder : "");
  pump_events_modal();
  if (!image_path || !image_path[0] || !output_folder) return;
  std::string image = image_path;
  std::replace(image.begin(), image.end(), '\\', '/');

  // Image files only: never a drive, a pipe or a folder.
  struct stat st;
  char absolute[PATH_MAX];
  if (stat(image.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !realpath(image.c_str(), absolute)) {
    SDL_Log("ExtractDIDUDAR: '%s' is not an image file", image.c_str());
    return;
  }
  image = absolute;
  const std::string output = output_folder[0] ? output_folder : ".";
  if (exists(output + "/DIDUDAR") || exists(output + "/didudar")) {
    SDL_Log("ExtractDIDUDAR: '%s' already holds a data folder; nothing extracted", output.c_str());
    return;
  }
  tExtraction run;
  if (!begin_extraction(output_folder, &run)) return;
  {
    tCdioLogScope cdio_log;
    tImageFolderScope image_folder(image);
    const std::string kind = last_four_lower(image);
    if (kind == ".cue") {
      run.iDataProblems = extract_cue(image, run.sTemp);
    } else if (kind == ".iso") {
      run.iDataProblems = extract_from_iso_file(image, run.sTemp);
    } else if (kind == ".toc" && !libcdio_may_open(image, toc_files(image))) {
      run.iDataProblems = -1;
    } else if (CdIo_t* disc = open_disc_image(image)) {
      run.iDataProblems = extract_with_libcdio(disc, run.sTemp);
    } else {
      SDL_Log("ExtractDIDUDAR: cdio_open_am failed for '%s'", image.c_str());
      // An ISO image under another name.
      run.iDataProblems = extract_from_iso_file(image, run.sTemp);
    }
  }
  finish_extraction(run);
}

void ExtractRemoveStaleFolders(const char* output_folder) {
  if (!output_folder) return;
  const std::string output = output_folder[0] ? output_folder : ".";
  DIR* d = opendir(output.c_str());
  if (!d) return;
  const size_t prefix = std::strlen(TEMP_FOLDER_PREFIX);
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, TEMP_FOLDER_PREFIX, prefix) != 0) continue;
    // The extraction that made it is over when its process is gone (or the
    // name carries no process at all).
    char* end = nullptr;
    const long pid = std::strtol(e->d_name + prefix, &end, 10);
    const bool running = end != e->d_name + prefix && *end == '-' && pid > 0 && pid <= INT_MAX &&
                         (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
    if (!running) stale.push_back(output + "/" + e->d_name);
  }
  closedir(d);
  for (const std::string& folder : stale) {
    if (!is_directory(folder)) continue;
    SDL_Log("ExtractDIDUDAR: removing '%s', left by an extraction that did not finish", folder.c_str());
    remove_tree(folder);
  }
}

void ExtractSaveSettings(const char* output_folder) {
  if (!output_folder) return;
  const std::string output = output_folder[0] ? output_folder : ".";
  // Without a data folder the settings would land in the output folder.
  if (!is_directory(output + "/DIDUDAR") && !is_directory(output + "/didudar")) return;
  char previous[PATH_MAX];
  if (!getcwd(previous, sizeof previous)) {
    SDL_Log("ExtractDIDUDAR: failed to capture current directory before saving MORVA.INI: %s", std::strerror(errno));
    return;
  }
  enter_data_folder(output.c_str());
  // The settings written now are the ones the next start reads: with the
  // audio tracks just installed beside the data folder they name CD audio.
  set_music_source_defaults();
  save_settings_ini();
  // Drive letters do not exist here; only the folder is put back.
  if (chdir(previous) != 0)
    SDL_Log("ExtractDIDUDAR: failed to restore directory '%s': %s", previous, std::strerror(errno));
  file_written_hook();
}
