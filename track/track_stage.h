// Track staging: a track file from outside the data folder (a path on the
// command line, an editor's document, a community track) is read into
// memory, decoded when packed, fingerprinted and checked line by line before
// the loader sees it, so that no such file can make the loader write outside
// an array or hang. The staged loader then resolves the texture packs and
// the palette against a document root and a fallback root and loads the
// track. Every failure returns a code and one message, and leaves the track
// arrays and the palette as they were.
#pragma once
#include <cstddef>
#include <cstdint>

// A staged track file.
struct tTrackStage {
  uint8_t* pData;     // decoded bytes, then 0x1A and 0x00 (then the chunk numbers); owned by the stage
  uint64_t uiSize;    // decoded bytes without the two behind them
  uint32_t uiChunkCount;  // from the header; 0 after a bare read
  uint64_t uiHash;    // FNV-1a 64 of the decoded bytes
  char szTrackTexture[13];     // from the "T" declaration, upper case
  char szBuildingTexture[13];  // from "BLD", "BUILDING.DRH" without one
  // What the structure check read, so that a load reads no number twice:
  // the numbers of the chunk records (CHUNK_RECORD_NUMBERS a chunk, each as
  // its record letter reads it: the decimal value, or the integer at the
  // start of its token), kept in the data block behind the text, and the
  // offset of the first line behind the chunk records. Null and 0 after a
  // bare read.
  const double* pChunkNumbers;
  uint64_t uiListsOffset;
  uint64_t uiBlockBytes;  // the data block as the counters count it
};

// A stage kept across reloads (soak checks, editors).
struct tTrackReload {
  tTrackStage sStage;
  uint32_t uiReloads;  // successful reloads
};

enum tTrackStageResult : int32_t {
  TRACK_STAGE_OK = 0,
  TRACK_STAGE_INVALID_ARGUMENT = 1,
  TRACK_STAGE_IO_FAILED = 2,
  TRACK_STAGE_TRUNCATED = 3,
  TRACK_STAGE_INVALID_SIZE = 4,
  TRACK_STAGE_INVALID_BACK_REFERENCE = 5,
  TRACK_STAGE_OUTPUT_OVERFLOW = 6,
  TRACK_STAGE_MALFORMED_TEXT = 7,
  TRACK_STAGE_OUT_OF_MEMORY = 8,
};

// Largest track file (and decoded track) the staging accepts.
constexpr uint64_t MAX_STAGED_TRACK_BYTES = 67108864;

void track_stage_init(tTrackStage* stage);
void track_stage_free(tTrackStage* stage);
void track_reload_init(tTrackReload* reload);
void track_reload_free(tTrackReload* reload);

// Whether a track file's first four bytes mark plain text: two blanks, and,
// read as a packed file's size, more than any packed track may declare (so a
// packed track whose size starts with two blanks stays packed).
bool track_bytes_are_plain_text(const uint8_t first[4]);

// Reads and decodes a file (opened exactly as named) into the stage. On
// failure the stage is unchanged. The message buffer gets "" on success.
int32_t read_track_file(const char* path, tTrackStage* stage, char* message, size_t message_size);
// read_track_file, then the structure check; the stage takes the new data
// only on success.
int32_t stage_track_file(const char* path, tTrackStage* stage, char* message, size_t message_size);
// The same over the bytes of a track file in memory.
int32_t stage_track_memory(const uint8_t* data, size_t size, tTrackStage* stage, char* message,
                           size_t message_size);
// Stages `path` into the record; on failure the record keeps its old stage.
int32_t reload_track_file(tTrackReload* reload, const char* path, char* message, size_t message_size);
const char* track_stage_result_name(int32_t code);
// The track loader's result for a staging code.
int32_t track_stage_load_result(int32_t code);
// Live staging allocations (the stages' data and the temporary file buffers).
uint32_t track_stage_alloc_count();
uint64_t track_stage_alloc_bytes();

// A path the direct load accepts: "/...", "\\...", or a drive letter, ":"
// and a separator.
bool track_path_is_absolute(const char* path);

// Stages an absolute path and loads it (game mode). Race set-up and the
// network harness's headless start call it.
int32_t load_track_direct(const char* path, const char* document_root, const char* fallback_root, int32_t preview,
                          char* error, size_t error_size);
int32_t load_track_direct_default(const char* path, int32_t preview, char* error, size_t error_size);
// load_track_direct without roots; on failure prints "Direct track load
// rejected '%s': %s" to standard error.
int32_t try_load_track_direct(const char* path, int32_t preview);

// Loads a staged track: resolves and stages its texture packs (and with
// roots the palette), then loads it as track 25 from `path`.
int32_t load_track_staged(const char* path, const tTrackStage* stage, const char* document_root,
                          const char* fallback_root, int32_t preview, int32_t mode, char* error, size_t error_size);
int32_t load_track_staged_editor(const char* path, const tTrackStage* stage, const char* document_root,
                                 const char* fallback_root, int32_t preview, char* error, size_t error_size);
// load_track_staged with the asset roots the last staged load was given.
int32_t load_track_staged_keep_roots(const char* path, const tTrackStage* stage, int32_t preview, char* error,
                                     size_t error_size);

// Finds an asset file: without roots the name itself (ignoring case); with
// roots "root/name" in the document root, then the fallback root (exact
// names, since the staged assets are opened exactly). result holds 260 bytes.
int32_t resolve_track_asset(const char* name, const char* document_root, const char* fallback_root, char* result,
                            char* error, size_t error_size);
// The editor's lookup: the module's document root, fallback root, then the
// name as given. result holds 260 bytes.
bool resolve_asset_path(const char* name, char* result);
// The palette file must be exactly 768 bytes.
int32_t check_palette_asset(const char* path, char* error, size_t error_size);
// FNV-1a 64 of the community-track selection state.
uint64_t track_selection_hash();

// The asset roots of the last staged load that named them ("" none).
extern char track_document_root[260];
extern char track_fallback_root[260];
