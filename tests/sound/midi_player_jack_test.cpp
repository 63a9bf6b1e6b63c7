// The OS MIDI player for real, without MIDI hardware: a JACK server of the
// test's own on its dummy driver, a MIDI reader of the test's own on it, and
// the player sending through RtMidi's JACK output into the reader. The
// reader stamps every message with the JACK frame it arrived in, so the
// test sees the notes, their timing, the note tracking, the volume and the
// channel resets as a synthesizer would get them.
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <SDL3/SDL_timer.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sound/midi_player.h"
#include "tests/sound/music_test_support.h"
#include "tests/sound/sound_test_support.h"
#include "tests/support/run_program.h"

extern char** environ;

namespace {

struct tHeard {
  uint64_t ulFrame;
  std::vector<uint8_t> bytes;
};

// A JACK client with one MIDI input port that keeps what arrives.
class tMidiReader {
 public:
  bool open(const std::string& server) {
    jack_status_t status;
    client = jack_client_open("zantor-reader", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                              server.c_str());
    if (!client) return false;
    port = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, process, this);
    return port && jack_activate(client) == 0;
  }
  ~tMidiReader() {
    if (client) jack_client_close(client);
  }
  std::vector<tHeard> heard() {
    std::lock_guard<std::mutex> lock(mutex);
    return messages;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return messages.size();
  }
  double rate() const { return client ? jack_get_sample_rate(client) : 48000; }
  // JACK's estimate of the frame now.
  uint64_t now() const { return client ? jack_frame_time(client) : 0; }
  jack_nframes_t period() const { return client ? jack_get_buffer_size(client) : 512; }

 private:
  static int process(jack_nframes_t frames, void* self) {
    tMidiReader* r = static_cast<tMidiReader*>(self);
    void* buffer = jack_port_get_buffer(r->port, frames);
    const uint64_t start = jack_last_frame_time(r->client);
    const uint32_t n = jack_midi_get_event_count(buffer);
    std::lock_guard<std::mutex> lock(r->mutex);
    for (uint32_t i = 0; i < n; ++i) {
      jack_midi_event_t e;
      if (jack_midi_event_get(&e, buffer, i) == 0)
        r->messages.push_back({start + e.time, std::vector<uint8_t>(e.buffer, e.buffer + e.size)});
    }
    return 0;
  }
  jack_client_t* client = nullptr;
  jack_port_t* port = nullptr;
  std::mutex mutex;
  std::vector<tHeard> messages;
};

// jackd on the dummy driver, under a name of its own (the test's process and
// a random part, so that runs at once never meet), ended by its PID.
class tJackServer {
 public:
  tJackServer() {
    std::random_device random;
    char name[64];
    std::snprintf(name, sizeof name, "zantor-test-%d-%08x", static_cast<int>(getpid()), random());
    server = name;
    log = make_temp_dir("jackd") + "/jackd.log";
  }
  ~tJackServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status;
      waitpid(pid, &status, 0);
    }
  }
  bool start() {
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    // A period of 2048 frames: a JACK MIDI port holds one period's worth of
    // bytes a cycle (about 1000 short messages here), and what the player
    // sent meanwhile all goes out in the next cycle. The player sends the 96
    // messages of a channel reset at once, and on a loaded machine a cycle
    // can come a second or more late: with 512 frames (about 250 messages)
    // such a cycle dropped part of the first reset.
    std::vector<std::string> args = {"jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "2048"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid, "jackd", &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) pid = -1;
    return pid > 0;
  }
  bool running() {
    int status;
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) pid = -1;
    return pid > 0;
  }
  std::string server, log;
  pid_t pid = -1;
};

bool is_control(const tHeard& h, int channel, int control, int value) {
  return h.bytes == std::vector<uint8_t>{static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(control),
                                         static_cast<uint8_t>(value)};
}

// True when the 96 messages from `at` are the channel reset: on each of the
// 16 channels 121, 64, 66, 127, 120 and 123 with value 0.
bool is_reset(const std::vector<tHeard>& h, size_t at) {
  static const int CONTROLS[6] = {121, 64, 66, 127, 120, 123};
  if (at + 96 > h.size()) return false;
  for (int c = 0; c < 16; ++c)
    for (int k = 0; k < 6; ++k)
      if (!is_control(h[at + static_cast<size_t>(c * 6 + k)], c, CONTROLS[k], 0)) return false;
  return true;
}

std::string tail_of(const std::vector<tHeard>& h) {
  std::string out = std::to_string(h.size()) + " messages; the last:";
  char text[32];
  for (size_t i = h.size() > 110 ? h.size() - 110 : 0; i < h.size(); ++i) {
    std::snprintf(text, sizeof text, " [%llu", static_cast<unsigned long long>(h[i].ulFrame));
    out += text;
    for (uint8_t b : h[i].bytes) {
      std::snprintf(text, sizeof text, " %02X", b);
      out += text;
    }
    out += "]";
  }
  return out;
}

TEST(MidiPlayerJack, NotesArriveOnTimeAndTheChannelsAreResetOnStop) {
  tJackServer jack;
  if (!jack.start()) GTEST_SKIP() << "jackd could not be started: " << read_file(jack.log);
  tMidiReader reader;
  // However long a busy machine takes to start it: as long as it runs.
  bool opened = false;
  while (!(opened = reader.open(jack.server)) && jack.running()) SDL_Delay(50);
  if (!opened) GTEST_SKIP() << "no JACK client could connect to jackd '" << jack.server << "': " << read_file(jack.log);

  tLogCapture log;
  ASSERT_TRUE(MIDI_OS_Init()) << "the probe found no port; log: " << read_file(jack.log);
  // 480 ticks a quarter note, 500000 us a quarter: a note every half second;
  // the second note-on of 60 comes while 60 still sounds.
  tEventWriter t(false);
  t.tempo(0, 500000)
      .at(0, {0x90, 60, 100})
      .at(480, {0x90, 64, 100})
      .at(480, {0x90, 60, 90})
      .at(480, {0x80, 60, 0})
      .at(0, {0x80, 64, 0})
      .end();
  tBytes file = smf_file(0, 480, {t.bytes});
  const tMusicSong song{file.data(), static_cast<uint32_t>(file.size())};
  MIDI_OS_SetVolume(100);
  MIDI_OS_InitSong(&song);
  const uint64_t started = reader.now();
  MIDI_OS_StartSong();
  // One pass and the repeat's reset (the song repeats), then the stop's
  // reset: waited for as they arrive, however late the machine lets the
  // player's thread and jackd run.
  while (reader.count() < 96u + 16u + 6u + 96u) SDL_Delay(50);
  const size_t before_stop = reader.count();
  MIDI_OS_StopSong();
  while (reader.count() < before_stop + 96u) SDL_Delay(50);
  SDL_Delay(100);  // nothing more may follow the stop's reset
  MIDI_OS_Shutdown();
  EXPECT_EQ(log.count("midi_player: opening port 0 (zantor-reader:in)"), 1);
  EXPECT_EQ(log.count("midi_player: port opened, ppqn=480, events=6"), 1);

  const std::vector<tHeard> h = reader.heard();
  ASSERT_GE(h.size(), 96u + 16u + 6u + 96u) << "messages heard: " << h.size();
  // The thread resets the channels, then sends the volume on all 16.
  EXPECT_TRUE(is_reset(h, 0));
  for (int c = 0; c < 16; ++c) EXPECT_TRUE(is_control(h[96 + static_cast<size_t>(c)], c, 7, 100)) << c;

  // The notes of the first pass, in order; a note-on of a sounding note
  // first turns it off.
  const std::vector<std::vector<uint8_t>> notes = {
      {0x90, 60, 100}, {0x90, 64, 100}, {0x80, 60, 0}, {0x90, 60, 90}, {0x80, 60, 0}, {0x80, 64, 0}};
  const size_t first = 112;
  for (size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(h[first + i].bytes, notes[i]) << "note message " << i;
  // No step comes before its time: each is at least its offset from the
  // song's start (a second at 480 ticks a quarter and half a second a
  // quarter), less the period in which JACK stamps what arrived during it.
  // How late a busy machine lets the player's thread and jackd run bounds
  // nothing here.
  const double rate = reader.rate();
  const double period = reader.period();
  auto since_start = [&](size_t i) { return double(static_cast<int64_t>(h[i].ulFrame - started)) / rate; };
  EXPECT_GE(since_start(first), -period / rate);
  EXPECT_GE(since_start(first + 1), 0.5 - period / rate);
  EXPECT_GE(since_start(first + 3), 1.0 - period / rate);
  EXPECT_GE(since_start(first + 4), 1.5 - period / rate);
  for (size_t i = first; i + 1 < first + notes.size(); ++i) EXPECT_LE(h[i].ulFrame, h[i + 1].ulFrame) << i;
  // The repeat resets the channels and starts again; the stop ends on a
  // reset too, the last thing the player sent.
  EXPECT_TRUE(is_reset(h, first + notes.size()));
  EXPECT_TRUE(is_reset(h, h.size() - 96)) << tail_of(h);
}

}  // namespace
