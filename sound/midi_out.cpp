#include "sound/midi_out.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_timer.h>

#include <RtMidi.h>
#include <jack/jack.h>

#include <memory>

// RtMidi's C interface keeps only a pointer to the text of the exception it
// caught, which is gone when the call returns; its C++ classes give the text
// itself, so this layer uses them.
struct tMidiOut {
  std::unique_ptr<RtMidiOut> pOut;
  const char* szApi;
  // JACK takes the messages in its next process cycles; a port closed
  // before then loses them (the channel reset of a stop). Three periods.
  uint64_t ulDrainNs;
};

namespace {

// Later warnings of an output (a dropped message, a lost server) go to the
// game's log instead of the error stream.
void log_warning(RtMidiError::Type, const std::string& text, void*) { SDL_Log("midi_out: %s", text.c_str()); }

// An output on one interface, or null with the reason.
std::unique_ptr<RtMidiOut> try_api(RtMidi::Api api, const char* client_name, char* why, size_t why_size) {
  try {
    auto out = std::make_unique<RtMidiOut>(api, client_name);
    if (out->getCurrentApi() != api) {
      SDL_snprintf(why, why_size, "%s is not built into RtMidi", RtMidi::getApiName(api).c_str());
      return nullptr;
    }
    out->setErrorCallback(log_warning, nullptr);
    return out;
  } catch (const RtMidiError& e) {
    SDL_snprintf(why, why_size, "%s", e.getMessage().c_str());
  } catch (const std::exception& e) {
    SDL_snprintf(why, why_size, "%s", e.what());
  }
  return nullptr;
}

unsigned port_count(RtMidiOut* out) {
  try {
    return out->getPortCount();
  } catch (const std::exception&) {
    return 0;
  }
}

// JACK's client library tells of every failed connection on the error
// stream; on a machine without a JACK server that is every start-up.
void jack_note(const char* text) { SDL_LogDebug(SDL_LOG_CATEGORY_AUDIO, "midi_out: JACK: %s", text); }

// RtMidi's JACK output without a server makes a new ring buffer each time
// it is asked for its ports and frees only the last one, so it is made only
// where a server answers. The server's period goes to `period_ns`.
bool jack_server_answers(uint64_t* period_ns) {
  jack_status_t status;
  jack_client_t* client = jack_client_open("ZANTOR-check", JackNoStartServer, &status);
  if (!client) return false;
  const jack_nframes_t rate = jack_get_sample_rate(client), frames = jack_get_buffer_size(client);
  *period_ns = rate ? static_cast<uint64_t>(frames) * 1000000000ull / rate : 0;
  jack_client_close(client);
  return true;
}

}  // namespace

tMidiOut* midi_out_create(const char* client_name, char* why, size_t why_size) {
  static const bool jack_quiet = [] {
    jack_set_error_function(jack_note);
    jack_set_info_function(jack_note);
    return true;
  }();
  (void)jack_quiet;
  char alsa_why[256] = "", jack_why[256] = "";
  std::unique_ptr<RtMidiOut> alsa = try_api(RtMidi::LINUX_ALSA, client_name, alsa_why, sizeof alsa_why);
  if (alsa && port_count(alsa.get()) > 0) return new tMidiOut{std::move(alsa), "alsa", 0};
  std::unique_ptr<RtMidiOut> jack;
  uint64_t period_ns = 0;
  if (jack_server_answers(&period_ns))
    jack = try_api(RtMidi::UNIX_JACK, client_name, jack_why, sizeof jack_why);
  else
    SDL_snprintf(jack_why, sizeof jack_why, "no JACK server is running");
  const uint64_t drain_ns = period_ns > 100000000 ? 300000000 : 3 * period_ns;
  if (jack && (port_count(jack.get()) > 0 || !alsa)) return new tMidiOut{std::move(jack), "jack", drain_ns};
  if (alsa) return new tMidiOut{std::move(alsa), "alsa", 0};
  SDL_snprintf(why, why_size, "ALSA: %s; JACK: %s", alsa_why, jack_why);
  return nullptr;
}

void midi_out_free(tMidiOut* out) { delete out; }

const char* midi_out_api_name(const tMidiOut* out) { return out ? out->szApi : "none"; }

unsigned midi_out_port_count(tMidiOut* out) { return out ? port_count(out->pOut.get()) : 0; }

bool midi_out_port_name(tMidiOut* out, unsigned port, char* name, size_t size) {
  SDL_snprintf(name, size, "?");
  if (!out) return false;
  try {
    const std::string text = out->pOut->getPortName(port);
    if (text.empty()) return false;
    SDL_snprintf(name, size, "%s", text.c_str());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool midi_out_open_port(tMidiOut* out, unsigned port, const char* port_name, char* why, size_t why_size) {
  if (!out) {
    SDL_snprintf(why, why_size, "no output");
    return false;
  }
  try {
    out->pOut->openPort(port, port_name);
  } catch (const RtMidiError& e) {
    SDL_snprintf(why, why_size, "%s", e.getMessage().c_str());
    return false;
  }
  if (!out->pOut->isPortOpen()) {
    SDL_snprintf(why, why_size, "port %u did not open", port);
    return false;
  }
  return true;
}

void midi_out_close_port(tMidiOut* out) {
  if (!out) return;
  if (out->ulDrainNs && out->pOut->isPortOpen()) SDL_DelayNS(out->ulDrainNs);
  out->pOut->closePort();
}

bool midi_out_send(tMidiOut* out, const uint8_t* message, size_t length) {
  if (!out || !message || length == 0) return false;
  try {
    out->pOut->sendMessage(message, length);
    return true;
  } catch (const RtMidiError&) {
    return false;
  }
}
