#include "platform/settings_owners.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/platform_hooks.h"

// The file's renderer choice, kept for a run without a front-end renderer
// (which starts in software).
static bool renderer_gpu = false;

// The network settings belong to the session glue: the file reads them into
// it and writes what it holds (the command line's server when one was given).
int settings_server_type() { return platform_hooks->net_get_server_type(); }

bool settings_set_server_type(int type) { return platform_hooks->net_set_server_type(type); }

const char* settings_rendezvous_server() { return platform_hooks->net_get_rendezvous(); }

void settings_set_rendezvous_server(const char* text) {
  if (!text || std::strpbrk(text, "\r\n")) return;
  platform_hooks->net_set_rendezvous_config(text);
}

bool settings_renderer_gpu_requested() { return renderer_gpu; }
void settings_request_renderer_gpu(bool gpu) { renderer_gpu = gpu; }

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
  platform_hooks->net_settings_reset();
  renderer_gpu = false;
}
