// The ZANTOR.INI values that belong to other layers: the network server
// type and rendezvous server, the front-end renderer's requested mode kept
// for runs without that renderer, and the CD-audio test of the music source.
#pragma once
#include <cstdint>

constexpr int SERVER_TYPE_PUBLIC = 0;
constexpr int SERVER_TYPE_LAN = 1;
constexpr int SELECTED_TRACK_TYPE_SIZE = 32;
constexpr int SELECTED_TRACK_NAME_SIZE = 244;

int settings_server_type();
// 0 (Public) or 1 (LAN); other values are refused (false).
bool settings_set_server_type(int type);
const char* settings_rendezvous_server();
// The network layer's server, from the file: a host name, optionally with
// ":port"; a text of 320 characters or more, one that is not a valid
// address, or one named after the command line named a server, is ignored.
void settings_set_rendezvous_server(const char* text);

// Whether the file asked the front-end renderer to draw on the GPU.
bool settings_renderer_gpu_requested();
void settings_request_renderer_gpu(bool gpu);

// Whether CD audio can play: track 2 exists as a WAV file.
bool settings_cd_audio_available();

// The values above back to their defaults.
void settings_owners_reset();
