// The ZANTOR.INI values that belong to other layers: the network server,
// the front-end renderer's requested mode, the selected community track and
// the CD-audio test of the music source. Until those layers offer them, the
// values are kept here with their defaults, so the settings file keeps them
// from one run to the next.
#pragma once
#include <cstdint>

constexpr int SERVER_TYPE_PUBLIC = 0;
constexpr int SERVER_TYPE_LAN = 1;
constexpr int RENDEZVOUS_TEXT_SIZE = 320;
constexpr int SELECTED_TRACK_TYPE_SIZE = 32;
constexpr int SELECTED_TRACK_NAME_SIZE = 244;

int settings_server_type();
// 0 (Public) or 1 (LAN); other values are refused (false).
bool settings_set_server_type(int type);
const char* settings_rendezvous_server();
// A host name, optionally with ":port"; a text of 320 characters or more,
// or one with a line break, is ignored.
void settings_set_rendezvous_server(const char* text);

// Whether the front-end renderer is asked to draw on the GPU.
bool settings_renderer_gpu_requested();
void settings_request_renderer_gpu(bool gpu);

// The community track to select: a name and its file's CRC-32 (0 = no
// check). False when nothing could be selected.
bool settings_select_community_track(const char* name, uint32_t crc);
// The selected community track for the writer; false when none is selected.
bool settings_selected_community_track(const char** name, uint32_t* crc);
void settings_clear_community_track();

// Whether CD audio can play: track 2 exists as a WAV file.
bool settings_cd_audio_available();

// The values above back to their defaults.
void settings_owners_reset();
