// The song parser that the OS MIDI player and the OPL3 synthesizer share,
// on standard MIDI files and HMP files made here: what it refuses and why,
// both HMP header variants, the order of events at one tick, what an HMP
// file keeps out, and files whose lengths lie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/midi_events.h"
#include "sound/midi_player.h"
#include "tests/sound/music_test_support.h"
#include "tests/sound/sound_test_support.h"

namespace {

// The list as "tick:bytes" lines, tempo changes as "tick:tempo N".
std::vector<std::string> listed(const tMidiEventList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.iCount; ++i) {
    const tMidiEvent& e = list.pEvents[i];
    std::string s = std::to_string(e.iTick) + ":";
    char hex[8];
    if (midi_event_is_tempo(e)) {
      s += "tempo " + std::to_string(e.uiTempo);
    } else if (e.pLong) {
      s += "sysex";
      for (uint32_t k = 0; k < e.uiLongLength; ++k) {
        std::snprintf(hex, sizeof hex, " %02X", e.pLong[k]);
        s += hex;
      }
    } else {
      for (int k = 0; k < e.uiShortLength; ++k) {
        std::snprintf(hex, sizeof hex, k ? " %02X" : "%02X", e.aShort[k]);
        s += hex;
      }
    }
    out.push_back(s);
  }
  return out;
}

using tLines = std::vector<std::string>;

TEST(MidiEvents, RefusedFilesSayWhy) {
  tEventWriter track(false);
  track.at(0, {0x90, 60, 100}).end(10);
  tBytes short_hmp = hmp_file(1, 120, {});
  short_hmp.resize(700);
  tBytes short_variant2 = hmp_file(2, 120, {});
  short_variant2.resize(800);  // long enough for variant 1, not for its own header
  tBytes no_chunks = hmp_file(1, 120, {});
  no_chunks.resize(900);
  const tBytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  struct tCase {
    const char* what;
    tBytes file;
    const char* line;
  } cases[] = {
      {"format 2", smf_file(2, 480, {track.bytes}), "midi_player: load failed - format 2 not supported"},
      {"SMPTE division", smf_file(0, 0xE728, {track.bytes}), "midi_player: load failed - SMPTE timecode not supported"},
      {"neither MIDI nor HMP", riff, "midi_player: load failed - unknown format (len=12)"},
      {"HMP of 700 bytes", short_hmp, "midi_player: HMP parse failed"},
      {"variant 2 shorter than its header", short_variant2, "midi_player: HMP parse failed"},
      {"HMP without chunks", no_chunks, "midi_player: HMP parse failed"},
  };
  for (const tCase& c : cases) {
    tLogCapture log;
    EXPECT_FALSE(midi_player_load(c.file.data(), static_cast<int>(c.file.size()), 1)) << c.what;
    EXPECT_EQ(log.count(c.line), 1) << c.what;
    EXPECT_EQ(midi_player_events()->iCount, 0) << c.what;
  }
  midi_player_shutdown();
}

TEST(MidiEvents, BothHmpHeaderVariantsGiveTheSameSong) {
  for (int variant : {1, 2}) {
    tLogCapture log;
    const tBytes song = one_note_hmp(variant, 33, 45);
    ASSERT_TRUE(midi_player_load(song.data(), static_cast<int>(song.size()), 1)) << variant;
    EXPECT_EQ(log.count("midi_player: HMP" + std::to_string(variant) + " bpm=120 tempo_us=500000 chunks=1"), 1);
    EXPECT_EQ(log.count("midi_player: load done - 6 total events, ppqn=60"), 1) << variant;
    EXPECT_EQ(listed(*midi_player_events()),
              (tLines{"0:tempo 500000", "0:C0 21", "0:B0 07 7F", "0:90 2D 6E", "60:80 2D 00", "120:B0 07 7F"}))
        << "variant " << variant;
  }
  // The header's beats per minute set the first tempo (0 means 120); a tempo
  // event of 0 in a chunk means 500000 us.
  for (auto [bpm, tempo] : {std::pair{0u, 500000u}, {60u, 1000000u}, {150u, 400000u}}) {
    tEventWriter c(true);
    c.tempo(30, 0).end();
    const tBytes song = hmp_file(1, bpm, {c.bytes});
    ASSERT_TRUE(midi_player_load(song.data(), static_cast<int>(song.size()), 1));
    EXPECT_EQ(listed(*midi_player_events()), (tLines{"0:tempo " + std::to_string(tempo), "30:tempo 500000"})) << bpm;
  }
  midi_player_shutdown();
}

TEST(MidiEvents, EventsOfOneTickPlayTempoFirstThenInTrackOrder) {
  tEventWriter first(false), second(false);
  first.at(480, {0x90, 60, 100}).end();
  second.at(480, {0x90, 64, 100}).tempo(0, 250000).at(0, {0x91, 67, 100}).end();
  const tBytes song = smf_file(1, 480, {first.bytes, second.bytes});
  tLogCapture log;
  ASSERT_TRUE(midi_player_load(song.data(), static_cast<int>(song.size()), 1));
  EXPECT_EQ(listed(*midi_player_events()), (tLines{"480:tempo 250000", "480:90 3C 64", "480:90 40 64", "480:91 43 64"}));
  EXPECT_EQ(log.count("midi_player: format=1 ntracks=2 division=480"), 1);
  EXPECT_EQ(log.count("midi_player: track 0 parsed 1 events"), 1);
  EXPECT_EQ(log.count("midi_player: track 1 parsed 3 events"), 1);
  midi_player_shutdown();
}

TEST(MidiEvents, HmpLoopControllersNeverReachTheList) {
  tEventWriter c(true);
  c.at(0, {0xB3, 110, 1}).at(0, {0xB3, 7, 90}).at(0, {0xB3, 111, 0}).at(0, {0xB3, 112, 5}).end();
  const tBytes song = hmp_file(2, 120, {c.bytes});
  tMidiEventList list;
  ASSERT_TRUE(midi_events_parse(&list, song.data(), song.size(), "test: "));
  EXPECT_EQ(listed(list), (tLines{"0:tempo 500000", "0:B3 07 5A", "0:B3 70 05"}));
  midi_events_free(&list);
}

TEST(MidiEvents, RunningStatusSysexAndSkippedEvents) {
  tEventWriter t(false);
  t.at(0, {0x40})                         // a data byte with no status before it: skipped
      .at(0, {0x90, 60, 100})
      .at(10, {62, 100})                  // running status
      .at(0, {0xFF, 0x01, 0x02, 'h', 'i'})  // a text event, skipped
      .at(0, {64})                        // no running status after a meta event: skipped...
      .at(0, {0xF0, 0x03, 0x7E, 0x7F, 0xF7})
      .at(0, {0xF7, 0x01, 0x00})          // an escape: skipped
      .at(5, {0xC2, 7})
      .at(0, {9})                         // ...running status again after a channel message
      .at(0, {0xF8})
      .end();
  const tBytes song = smf_file(0, 96, {t.bytes});
  tMidiEventList list;
  ASSERT_TRUE(midi_events_parse(&list, song.data(), song.size(), "test: "));
  EXPECT_EQ(listed(list), (tLines{"0:90 3C 64", "10:90 3E 64", "10:sysex F0 7E 7F F7", "15:C2 07", "15:C2 09", "15:F8"}));
  EXPECT_EQ(list.uiPpqn, 96u);
  midi_events_free(&list);
}

// Lengths that claim more than the file holds end the track or chunk there;
// what came before stays, and nothing is read beyond the data. Such a file
// is damaged, and the synthesizer that reads files itself is never given it.
TEST(MidiEvents, LengthsAreBoundedByTheBytesThatRemain) {
  struct tCase {
    const char* what;
    tBytes file;
    tLines events;
    const char* line;
    bool damaged = true;
  };
  std::vector<tCase> cases;
  {
    tEventWriter t(false);
    t.at(0, {0x90, 60, 100}).end();
    tBytes song = smf_file(0, 480, {t.bytes});
    song[18 + 3] = 200;  // the track claims 200 bytes
    cases.push_back({"track beyond the file", song, {}, "test: track 0 truncated (claims 200 bytes, only 8 remain)"});
  }
  {
    tEventWriter t(false);
    t.at(0, {0x90, 60, 100}).at(0, {0xF0, 0x7F, 1, 2});
    cases.push_back({"sysex beyond the track", smf_file(0, 480, {t.bytes}), {"0:90 3C 64"}, nullptr});
  }
  {
    tEventWriter t(false);
    t.at(0, {0x90, 60, 100}).at(0, {0xFF, 0x03, 0x8F, 0xFF, 0xFF, 0x7F, 'x'});
    cases.push_back({"meta beyond the track", smf_file(0, 480, {t.bytes}), {"0:90 3C 64"}, nullptr});
  }
  {
    tEventWriter t(false);
    t.at(0, {0x90, 60, 100}).at(0, {0x90, 61});
    cases.push_back({"channel message cut short", smf_file(0, 480, {t.bytes}), {"0:90 3C 64"}, nullptr});
  }
  {
    tEventWriter empty(false), next(false);
    next.at(7, {0x80, 60, 0}).end();
    cases.push_back({"an empty track, then another", smf_file(1, 480, {empty.bytes, next.bytes}), {"7:80 3C 00"},
                     "test: track 0 parsed 0 events", false});
  }
  {
    tEventWriter t(false);
    t.at(0, {0x90, 60, 100}).end();
    tBytes song = smf_file(0, 480, {t.bytes});
    song[11] = 3;  // the header counts three tracks
    cases.push_back({"tracks the header counts are missing", song, {"0:90 3C 64"}, "test: track 1 missing MTrk marker"});
  }
  {
    tEventWriter c(true);
    c.at(0, {0x90, 60, 100}).at(4, {0x80, 60, 0}).end();
    tBytes song = hmp_file(2, 120, {c.bytes});
    song[48] = 0xF0;  // the header counts 0xFFFFFFF0 chunks
    song[49] = song[50] = song[51] = 0xFF;
    cases.push_back({"chunks the header counts are missing", song, {"0:tempo 500000", "0:90 3C 64", "4:80 3C 00"},
                     nullptr});
    cases.push_back({"a whole HMP file", hmp_file(2, 120, {c.bytes}), {"0:tempo 500000", "0:90 3C 64", "4:80 3C 00"},
                     nullptr, false});
  }
  {
    tEventWriter t(false);
    t.at(0, {0x90, 60, 100});
    t.bytes.insert(t.bytes.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xBF, 0x07, 0x10});  // a delta of five bytes
    cases.push_back({"a delta longer than four bytes", smf_file(0, 480, {t.bytes}), {"0:90 3C 64", "268435455:BF 07 10"},
                     nullptr});
  }
  {
    tEventWriter t(false);
    t.at(0, {0x90, 60, 100}).at(10, {0xB0, 0xF0, 0xF0}).end();
    cases.push_back({"a status byte where a data byte belongs", smf_file(0, 480, {t.bytes}),
                     {"0:90 3C 64", "10:B0 F0 F0"}, nullptr});
  }
  {
    tEventWriter c(true);
    c.at(0, {0x90, 60, 100}).at(0, {0xFF, 0x51, 0x04, 0x84, 1, 2, 3}).at(4, {0x80, 60, 0}).end();
    cases.push_back({"a tempo of four bytes", hmp_file(1, 120, {c.bytes}),
                     {"0:tempo 500000", "0:90 3C 64", "4:80 3C 00"}, nullptr});
  }
  {
    tEventWriter c(true);
    c.at(0, {0x90, 60, 100}).at(4, {0x80, 60, 0});
    tBytes song = hmp_file(1, 120, {c.bytes});
    song[776 + 4] = 0xFF;  // the chunk claims far more than the file holds
    song[776 + 5] = 0xFF;
    cases.push_back({"HMP chunk beyond the file", song, {"0:tempo 500000", "0:90 3C 64", "4:80 3C 00"},
                     "test: HMP chunk 0 truncated (claims 65535 bytes, only 20 remain)"});
  }
  {
    tEventWriter c(true);
    c.at(0, {0x90, 60, 100}).at(0, {0xF0});
    c.number(1000);
    c.bytes.push_back(1);
    cases.push_back({"HMP sysex beyond the chunk", hmp_file(1, 120, {c.bytes}), {"0:tempo 500000", "0:90 3C 64"}, nullptr});
  }
  {
    tEventWriter c(true);
    c.at(3, {0x90, 60, 100}).at(0, {0x60, 1, 2}).at(0, {0x80, 60, 0});
    cases.push_back({"HMP byte with no status ends the chunk", hmp_file(1, 120, {c.bytes}), {"0:tempo 500000", "3:90 3C 64"},
                     nullptr});
  }
  for (const tCase& c : cases) {
    tLogCapture log;
    tMidiEventList list;
    midi_events_parse(&list, c.file.data(), c.file.size(), "test: ");
    EXPECT_EQ(listed(list), c.events) << c.what;
    EXPECT_EQ(list.bDamaged, c.damaged) << c.what;
    if (c.line) {
      EXPECT_EQ(log.count(c.line), 1) << c.what;
    }
    midi_events_free(&list);
    EXPECT_EQ(midi_events_parse_whole(&list, c.file.data(), c.file.size(), "test: "), !c.damaged) << c.what;
    midi_events_free(&list);
  }
}

// What the software synthesizer is handed: the song's notes and tempos as a
// plain standard MIDI file, which reads back as the same list without the
// system-exclusive and system messages.
TEST(MidiEvents, TheSynthesizersFileOfASongHoldsItsNotesAndTempos) {
  tEventWriter c(true);
  c.at(0, {0xC1, 19})
      .at(0, {0x91, 60, 100})
      .at(30, {0xF0})
      .number(2);
  c.bytes.insert(c.bytes.end(), {0x7E, 0xF7});
  c.tempo(0, 250000).at(0, {0xE1, 0x00, 0x50}).at(30, {0x81, 60, 0}).end();
  tEventWriter t(false);
  t.at(0, {0xF8}).at(200, {0x90, 62, 1});
  for (const tBytes& song : {hmp_file(2, 40, {c.bytes}), smf_file(0, 96, {t.bytes})}) {
    tMidiEventList list, again;
    ASSERT_TRUE(midi_events_parse(&list, song.data(), song.size(), "test: "));
    const tBytes file = midi_events_to_smf(list);
    ASSERT_TRUE(midi_events_parse_whole(&again, file.data(), file.size(), "test: "));
    tLines kept;
    for (const std::string& line : listed(list))
      if (line.find("sysex") == std::string::npos && line.find(":F8") == std::string::npos) kept.push_back(line);
    EXPECT_EQ(listed(again), kept);
    EXPECT_EQ(again.uiPpqn, list.uiPpqn);
    midi_events_free(&list);
    midi_events_free(&again);
  }
}

// Times in ticks and in nanoseconds never wrap: deltas add up beyond 32 bits,
// and 480 ticks at 500000 us a quarter note of 480 ticks are half a second.
TEST(MidiEvents, TimesAreCountedIn64Bits) {
  tEventWriter t(false);
  for (int i = 0; i < 20; ++i) t.at(0x0FFFFFFF, {0x90, 60, 1});
  t.end();
  const tBytes song = smf_file(0, 480, {t.bytes});
  tMidiEventList list;
  ASSERT_TRUE(midi_events_parse(&list, song.data(), song.size(), "test: "));
  ASSERT_EQ(list.iCount, 20);
  EXPECT_EQ(list.pEvents[19].iTick, 20ll * 0x0FFFFFFF);
  midi_events_free(&list);

  struct {
    int64_t ticks;
    uint32_t tempo, ppqn;
    uint64_t ns;
  } times[] = {
      {480, 500000, 480, 500000000ull},
      {60, 500000, 60, 500000000ull},
      {0x0FFFFFFF, 0xFFFFFF, 1, 268435455ull * 16777215ull * 1000ull},
      {INT64_MAX, 0xFFFFFF, 1, UINT64_MAX},
      {-5, 500000, 480, 0},
      {480, 500000, 0, 0},
  };
  for (const auto& c : times) EXPECT_EQ(midi_ticks_to_ns(c.ticks, c.tempo, c.ppqn), c.ns) << c.ticks;
}

}  // namespace
