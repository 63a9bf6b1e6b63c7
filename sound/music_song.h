// What the music selection hands to a MIDI source: a whole song file in
// memory (a standard MIDI file or an HMP file), and the file's name for the
// log (null when it has none). The source reads it while the call lasts and
// keeps nothing of it.
#pragma once
#include <cstdint>

struct tMusicSong {
  uint8_t* pData;
  uint32_t uiLength;  // bytes
  const char* szName = nullptr;
};

// A music volume as the DOS game kept it, a signed byte: 1..127 stay, 0 or
// less and anything from 128 up give 0.
inline int music_volume_byte(int volume) { return volume <= 0 || volume >= 128 ? 0 : volume; }
