// The operating system's MIDI output, behind RtMidi: an output client, its
// ports, one opened port and the messages sent to it. On Linux the client
// is made on ALSA's sequencer and, where that fails or offers no port, on
// JACK; each is asked for by name, because RtMidi's own search gives up at
// the first interface that fails (no ALSA sequencer device), JACK never
// tried.
#pragma once
#include <cstddef>
#include <cstdint>

struct tMidiOut;

// A new output client named `client_name`; null, with the reason in `why`,
// when no MIDI interface gives one.
tMidiOut* midi_out_create(const char* client_name, char* why, size_t why_size);
void midi_out_free(tMidiOut* out);
// The interface the client lives on ("alsa", "jack").
const char* midi_out_api_name(const tMidiOut* out);
unsigned midi_out_port_count(tMidiOut* out);
// The port's name into `name`; false (and "?") when it has none.
bool midi_out_port_name(tMidiOut* out, unsigned port, char* name, size_t size);
// Connects the client to `port` through a port of its own named
// `port_name`; false with the reason in `why`.
bool midi_out_open_port(tMidiOut* out, unsigned port, const char* port_name, char* why, size_t why_size);
void midi_out_close_port(tMidiOut* out);
// Sends one complete message (a channel message of 1 to 3 bytes, or a
// system-exclusive message); false when the interface refused it.
bool midi_out_send(tMidiOut* out, const uint8_t* message, size_t length);
