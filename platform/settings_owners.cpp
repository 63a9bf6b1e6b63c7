#include "platform/settings_owners.h"

#include <cstdio>
#include <cstring>

#include "net/net.h"
#include "platform/files.h"

static int server_type = SERVER_TYPE_PUBLIC;
// The file's renderer choice, kept for a run without a front-end renderer
// (which starts in software).
static bool renderer_gpu = false;

int settings_server_type() { return server_type; }

bool settings_set_server_type(int type) {
  if (type != SERVER_TYPE_PUBLIC && type != SERVER_TYPE_LAN) return false;
  server_type = type;
  return true;
}

const char* settings_rendezvous_server() { return net_get_rendezvous(); }

void settings_set_rendezvous_server(const char* text) {
  if (!text || std::strpbrk(text, "\r\n")) return;
  net_set_rendezvous_config(text);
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
  server_type = SERVER_TYPE_PUBLIC;
  net_reset_rendezvous();
  renderer_gpu = false;
}
