// Sound and music as the rest of the game sees them: start-up and shutdown,
// the game timer, the sound and language lists, and the sound switches.
#pragma once
#include <SDL3/SDL_events.h>

#include <cstdint>

extern int32_t soundon, musicon, allengines;
extern int32_t enginevolume, sfxvolume, speechvolume, musicvolume;
extern int32_t SoundCard, MusicCard, MusicCD, MusicOS, MusicOPL;
extern char g_language[32];   // language name from LANGUAGE.INI
extern int32_t language_index;
// Text-file extension of each language (up to three letters), LANGUAGE.INI.
constexpr int LANGUAGE_MAX = 16;
extern char g_language_text_ext[LANGUAGE_MAX][4];
extern int32_t carsound_play_frame, carsound_write_frame;

void cdaudio_init();
void cdaudio_prepare();
void cdaudio_close();
void cdaudio_stop();
void find_cd_drives();
void init_volume_tables();
// Opens the sound devices and starts the 36 Hz game timer.
void sound_start();
void sound_shutdown();
void freesamples();
void load_language_table();
void load_sound_table();
void read_install_config();
// (Re)starts the game timer at `rate` Hz.
void game_timer_start(int rate);
void game_timer_stop();

// Length of one game tick in ns (1e9 / rate); the frame pacer reads it.
extern uint64_t g_game_timer_period_ns;

// What the platform layer calls: the per-event hook of both event pumps, the
// sample channels' stop, the three MIDI back ends, the CD-audio poll and the
// disc-image extractor.
void DIGIHandleEvent(SDL_Event event);
void DIGIShutdown();
bool MIDI_Init(const char* config_path);
bool MIDI_OS_Init();
bool MIDI_OPL_Init();
void MIDI_Shutdown();
void MIDI_OS_Shutdown();
void MIDI_OPL_Shutdown();
void cdaudio_poll();
// Extracts DIDUDAR and the CD-audio tracks from an ISO or BIN/CUE image.
void ExtractDIDUDAR(const char* image_path, const char* output_folder);
// Writes the legacy settings after an extraction.
void ExtractSaveSettings(const char* output_folder);

// Samples as the screens use them: the loaded samples by number, speech,
// and whether a channel is idle.
constexpr int SAMPLE_SLOTS = 120;
constexpr int SPEECH_CHANNELS = 16;
extern uint8_t* g_sample_data[SAMPLE_SLOTS];
void loadlanguagesamples();
void freelanguagesamples();
void dospeechsample(int sample, int volume);
// Nonzero while `channel` plays nothing.
int DIGISampleDone(int channel);

// The text after "=" that follows the first occurrence of `key` in `text`
// (blanks may stand before the "="); null when that occurrence is part of a
// longer word (a letter, digit or underscore before it) or no "=" follows.
const char* ini_find_key(const char* text, const char* key);

// Volumes and song stops that the palette fades drive.
void DIGISetMasterVolume(int volume);  // 0..32767
int DIGIGetMasterVolume();
void MIDISetVolume(int volume);        // 0..127 each
void MIDI_OS_SetVolume(int volume);
void MIDI_OPL_SetVolume(int volume);
void cdaudio_volume(int volume);
void MIDIStopSong();
void MIDI_OS_StopSong();
void MIDI_OPL_StopSong();
extern int32_t cd_playing;      // nonzero while a CD track plays
extern void* g_wildmidi_song;   // the song loaded in the software synthesizer, or null

// What the race calls of the sound layer. Nothing starts while sound is
// off, the game is paused or a network client re-simulates.
// Effect sample `sample` at volume 0..0x7FFF (0x8000 counts as full).
void sfxsample(int sample, int volume);
// Puts {type, volume, delay, value} into the announcement ring; type 30
// (race over) sets race_over_announced.
void queueannouncement(int type, int volume, int delay, int value);
// The same, only when the ring is empty and no announcement was spoken for
// `delay` ticks.
void queueannouncementidle(int type, int volume, int delay, int value);
// One step of the announcements: counts announce_speech_ticks down.
void process_announcements();
// True while announcements wait in the ring.
bool announcements_pending();
extern int32_t announce_speech_ticks;  // ticks left of the spoken announcement; negative when none
extern int32_t race_over_announced;    // -1 once the race-over announcement was queued
extern int32_t alternative_samples;    // -1: samples from the alternative set
// Car sounds of this tick; the replay recorder keeps the sound and volume.
void queuecarsound(int sound, int car, int volume);
void updatecarsounds(int watched_car);
void resetcarsoundpair(int watched_car_1, int watched_car_2);
void playrecordedcarsounds();
void stopallsounds();
// -1 when the car is one of the two watched cars, else 0.
int isviewcar(int car);
void loadsamples();
void initcarsounds();
// True while the front end's speech samples are still loaded.
bool frontend_speech_loaded();
extern int32_t g_song_count;   // songs of the song table
extern int32_t g_song_replay;  // the special song played while a replay is watched
void startmusic(int song);
// The song the music player plays (or was last asked for); startmusic sets it.
extern int32_t g_current_song;
void stopmusic();
bool musicenabled();

// What the menus call beside the above: the one car or track name sample
// (loaded, played, freed), whether effect sample `sample` is still
// playing (-1) or done (0), and
// whether CD audio found tracks (-1). Until the sound layer is built these
// play nothing (sound/menu_sounds_placeholder.cpp).
void loadtracksample(const char* name);
void playtracksample(int volume);
void freetracksample();
int samplestopped(int sample);
int cdaudio_has_tracks();
// The menus' song (a special song number, below the track songs).
extern int32_t g_song_menu;
