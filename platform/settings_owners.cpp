#include "platform/settings_owners.h"

#include <SDL3/SDL_stdinc.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "net/net.h"
#include "net/net_session.h"
#include "platform/files.h"

static bool renderer_gpu = false;  // the front-end renderer starts in software
static bool community_selected = false;
static char community_name[SELECTED_TRACK_NAME_SIZE];
static uint32_t community_crc = 0;

// The network settings belong to the session glue: the file reads them into
// it and writes what it holds (the command line's server when one was given).
int settings_server_type() { return net_get_server_type(); }

bool settings_set_server_type(int type) { return net_set_server_type(type); }

const char* settings_rendezvous_server() { return net_get_rendezvous(); }

void settings_set_rendezvous_server(const char* text) {
  if (!text || std::strpbrk(text, "\r\n")) return;
  net_set_rendezvous_config(text);
}

bool settings_renderer_gpu_requested() { return renderer_gpu; }
void settings_request_renderer_gpu(bool gpu) { renderer_gpu = gpu; }

bool settings_select_community_track(const char* name, uint32_t crc) {
  community_selected = false;
  community_crc = 0;
  if (!name || !name[0]) return false;
  SDL_strlcpy(community_name, name, sizeof community_name);
  community_crc = crc;
  community_selected = true;
  return true;
}

bool settings_selected_community_track(const char** name, uint32_t* crc) {
  if (!community_selected) return false;
  *name = community_name;
  *crc = community_crc;
  return true;
}

void settings_clear_community_track() {
  community_selected = false;
  community_name[0] = '\0';
  community_crc = 0;
}

bool settings_cd_audio_available() {
  for (const char* path : {"./audio/track02.wav", "../audio/track02.wav"}) {
    if (FILE* f = fopen_nocase(path, "rb")) {
      std::fclose(f);
      return true;
    }
  }
  return false;
}

void settings_owners_reset() {
  net_settings_reset();
  renderer_gpu = false;
  settings_clear_community_track();
}
