// CUE sheets as the disc-image extractor reads them: any text gives at most
// 100 tracks with terminated fields, and every track's start in its file
// can be worked out.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sound/cue_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tCueSheet sheet;
  if (!cue_parse_text(reinterpret_cast<const char*>(data), size, "/discs/", &sheet)) return 0;
  if (sheet.iTrackCount < 0 || sheet.iTrackCount > CUE_MAX_TRACKS) std::abort();
  for (int i = 0; i < sheet.iTrackCount; ++i) {
    const tCueTrack& t = sheet.aTracks[i];
    if (strnlen(t.szMode, sizeof t.szMode) == sizeof t.szMode) std::abort();
    if (strnlen(t.szFile, sizeof t.szFile) == sizeof t.szFile) std::abort();
    if (t.bHasFile != (t.szFile[0] != '\0')) std::abort();
    (void)cue_track_start_byte(sheet, i);
  }
  return 0;
}
