#include "sound/sound.h"

#include <SDL3/SDL_log.h>

#include <cctype>
#include <cstring>

#include "editor/snapshot.h"
#include "platform/timers.h"

// The sound layer is not built yet: no device is opened and no file is read.
// The game timer, which the game needs with or without sound, runs here.

int32_t soundon = 0, musicon = 0, allengines = -1;
int32_t enginevolume = 127, sfxvolume = 127, speechvolume = 127, musicvolume = 127;
int32_t SoundCard = 0, MusicCard = 0, MusicCD = 0, MusicOS = 0, MusicOPL = 0;
char g_language[32] = "English";
int32_t language_index = 0;
char g_language_text_ext[LANGUAGE_MAX][4] = {"eng"};
int32_t cd_playing = 0;
void* g_wildmidi_song = nullptr;
static int master_volume = 32767;
int32_t carsound_play_frame = 0, carsound_write_frame = 6;

uint64_t g_game_timer_period_ns = 0;

static SDL_TimerID game_timer_id = 0;

uint8_t* g_sample_data[SAMPLE_SLOTS];
void loadlanguagesamples() {}
void freelanguagesamples() {}
void dospeechsample(int, int) {}
int DIGISampleDone(int) { return 1; }

const char* ini_find_key(const char* text, const char* key) {
  if (!text || !key || !*key) return nullptr;
  const char* at = std::strstr(text, key);
  if (!at) return nullptr;
  if (at > text) {
    const unsigned char before = static_cast<unsigned char>(at[-1]);
    if (std::isalnum(before) || before == '_') return nullptr;
  }
  const char* p = at + std::strlen(key);
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '=' ? p + 1 : nullptr;
}

void cdaudio_init() {}
void cdaudio_prepare() {}
void cdaudio_close() {}
void cdaudio_stop() { cd_playing = 0; }
void find_cd_drives() {}
void init_volume_tables() {}

void sound_start() { game_timer_start(36); }

void sound_shutdown() { game_timer_stop(); }

void freesamples() {}
void load_language_table() {}
void load_sound_table() {}
void read_install_config() {}

void game_timer_start(int rate) {
  game_timer_stop();
  if (g_snapshot_mode) return;  // headless runs step the game tick themselves
  g_game_timer_period_ns = rate > 0 ? 1000000000ull / static_cast<uint32_t>(rate) : 0;
  game_timer_id = timer_start(static_cast<uint32_t>(rate), game_timer_callback, nullptr);
}

void game_timer_stop() {
  if (game_timer_id) timer_stop(game_timer_id);
  game_timer_id = 0;
}

// Nothing of the sound layer runs yet, so nothing can fail to start.
void DIGIHandleEvent(SDL_Event) {}
void DIGIShutdown() {}
bool MIDI_Init(const char*) { return true; }
bool MIDI_OS_Init() { return true; }
bool MIDI_OPL_Init() { return true; }
void MIDI_Shutdown() {}
void MIDI_OS_Shutdown() {}
void MIDI_OPL_Shutdown() {}
void cdaudio_poll() {}

void DIGISetMasterVolume(int volume) { master_volume = volume < 0 ? 0 : volume > 32767 ? 32767 : volume; }
int DIGIGetMasterVolume() { return master_volume; }
void MIDISetVolume(int) {}
void MIDI_OS_SetVolume(int) {}
void MIDI_OPL_SetVolume(int) {}
void cdaudio_volume(int) {}
void MIDIStopSong() {}
void MIDI_OS_StopSong() {}
void MIDI_OPL_StopSong() {}
