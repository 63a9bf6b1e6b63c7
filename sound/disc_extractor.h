// The disc-image extractor: copies the data folder DIDUDAR out of an image
// of the game's CD and turns its audio tracks into the WAV files that CD
// audio plays ("audio/trackNN.wav"). Images are ISO 9660 files (".iso"),
// CUE sheets (".cue") with one or more BIN files, and the other image files
// libcdio reads (cdrdao TOC, Nero); never a drive.
//
// Everything is written into a fresh temporary folder inside the output
// folder first (".zantor-extract-<pid>-XXXXXX"; one whose process is gone,
// left by a run that was killed, is removed at the next start). The data
// folder is moved into place only when every entry of it was copied whole,
// so that a failed or interrupted extraction never leaves a half-written
// DIDUDAR that the start-up check would take for a good one; WAV files are
// moved beside it without replacing any that exist.
//
// Every file that a sheet or TOC names is read only when it is a regular
// file (opened through the platform's open that never waits) in the
// image's own folder tree; a tree whose files add up to more than the image
// holds is not copied at all (files on a disc never share their sectors).
//
// ExtractDIDUDAR and ExtractSaveSettings, which the platform layer calls, are
// declared with the sound layer's other entry points in sound/sound.h.
#pragma once
#include <cdio/cdio.h>
#include <cdio/iso9660.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sound/cue_sheet.h"
#include "sound/sound.h"

constexpr uint32_t CD_AUDIO_SECTOR_SIZE = 2352;  // 16-bit stereo at 44100 Hz: 1/75 s
constexpr uint32_t WAV_HEADER_SIZE = 44;

// Copies the folder `image_folder` ("/DIDUDAR") of an opened disc into
// `output_folder`. The number of entries that were refused or not copied
// whole (0: the tree is complete).
int ExtractDir(CdIo_t* disc, const char* image_folder, const char* output_folder);
// The same for an ISO image opened with iso9660_open; `image_size` is the
// image file's size in bytes.
int ExtractDirFromIso(iso9660_t* iso, uint64_t image_size, const char* image_folder, const char* output_folder);
// Writes the audio tracks (2 to last) of an opened disc into
// "<output_folder>/audio/trackNN.wav". The number of WAV files written.
int ExtractAudioTracks(CdIo_t* disc, const char* output_folder);
// Writes the audio tracks of the BIN files that the sheet at `cue_path`
// names the same way. A track's file is read only when it is a regular file
// in the sheet's own folder tree (or the sheet itself).
int ExtractAudioTracksFromCue(const char* cue_path, const tCueSheet& sheet, const char* output_folder);
// Takes the data track of a sheet whose tracks lie in several files (or
// that libcdio cannot open whole) and copies its DIDUDAR, then the audio
// tracks. The number of problems in the data folder, -1 when it could not
// be read at all.
int ExtractDIDUDARFromMultiFileCue(const char* cue_path, const tCueSheet& sheet, const char* output_folder);

// The first unused "<folder>/zantor_data_track_NN.cue" (00..99) into `out`.
// False (logged) when the path does not fit or all 100 names are taken.
bool BuildTempCuePath(const char* folder, char* out, size_t size);
// Writes a one-track sheet for `track` whose FILE is the absolute
// `bin_path`, and beside the sheet the BIN name that libcdio reads for it
// (a link to `bin_path`, or a copy where links cannot be made). False
// (logged) when either cannot be made.
bool WriteSingleTrackCue(const char* cue_path, const tCueTrack& track, const char* bin_path);

// The 44-byte RIFF/WAVE header of 16-bit stereo PCM at 44100 Hz for
// `data_length` bytes of samples. False when it cannot be written.
bool write_wav_header(FILE* file, uint32_t data_length);
