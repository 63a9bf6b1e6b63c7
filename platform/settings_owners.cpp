#include "platform/settings_owners.h"

#include <SDL3/SDL_stdinc.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "net/net.h"
#include "platform/files.h"

static int server_type = SERVER_TYPE_PUBLIC;
static std::string rendezvous_server;
static bool rendezvous_set = false;
static bool renderer_gpu = false;  // the front-end renderer starts in software
static bool community_selected = false;
static char community_name[SELECTED_TRACK_NAME_SIZE];
static uint32_t community_crc = 0;

int settings_server_type() { return server_type; }

bool settings_set_server_type(int type) {
  if (type != SERVER_TYPE_PUBLIC && type != SERVER_TYPE_LAN) return false;
  server_type = type;
  return true;
}

const char* settings_rendezvous_server() {
  if (!rendezvous_set) {
    rendezvous_server = std::string(net_default_rendezvous_host) + ":" + std::to_string(NET_DEFAULT_RENDEZVOUS_PORT);
    rendezvous_set = true;
  }
  return rendezvous_server.c_str();
}

void settings_set_rendezvous_server(const char* text) {
  if (!text || std::strlen(text) >= RENDEZVOUS_TEXT_SIZE || std::strpbrk(text, "\r\n")) return;
  rendezvous_server = text;
  rendezvous_set = true;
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
  server_type = SERVER_TYPE_PUBLIC;
  rendezvous_set = false;
  renderer_gpu = false;
  settings_clear_community_track();
}
