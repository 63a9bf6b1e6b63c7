// ZANTOR.INI: the file a first run writes, the read-and-write round trip,
// the edge values of the key table, and a writer that never leaves a
// broken file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "base/settings.h"
#include "net/net.h"
#include "platform/binding_lines.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "tests/platform/input_test_support.h"
#include "tests/support/run_program.h"
#include "tests/track/fake_gpu.h"
#include "track/frontend_renderer.h"
#include "track/lap_records.h"
#include "track/scrambler.h"
#include "track/track_catalogue.h"

namespace {

// What a first run without ZANTOR.INI writes (MIDI music, no CD-audio WAV
// files, keyboard only).
const char* const first_run_file =
    "InputVersion=2\n"
    "[Settings]\n"
    "MusicSource=MIDI\n"
    "InfiniteDrawDistance=1.00\n"
    "NoCollisionLimit=1\n"
    "ServerType=Public\n"
    "RendezvousServer=localhost:7778\n"
    "AirborneCollisions=0\n"
    "AIAutomaticGears=0\n"
    "FixCarMenuBug=1\n"
    "ImprovedJumpLanding=1\n"
    "HardwareRendering=0\n"
    "TextureFilter=Nearest\n"
    "AnisotropyLevel=16x\n"
    "Trilinear=Off\n"
    "LodBias=0.00\n"
    "RenderScale=1.00\n"
    "RenderNative=Off\n"
    "AntiAliasing=Off\n"
    "Vsync=On\n"
    "EmulateSoftwareTrackBorders=On\n"
    "ShowCarOnExplosion=Off\n"
    "BrazilianVeska=Off\n"
    "CRTFilter=Off\n"
    "SignsOnTop=Off\n"
    "ShiftFreeze=Off\n"
    "KeepWindowSize=0\n"
    "FogDensity=0.000000\n"
    "FogColor=b3bfcc\n"
    "Gamma=1.00\n"
    "FogStart=0.0\n"
    "Saturation=1.00\n"
    "Contrast=1.00\n"
    "VigStrength=0.00\n"
    "Brightness=0.00\n"
    "FovMultiplier=1.00\n"
    "MirrorFov=0.75\n"
    "FpsDisplay=Off\n"
    "FpsBackground=0\n"
    "WindowsInputBackend=SDLDirectInput\n"
    "EngineStartFailure=0\n"
    "[CommunityTracks]\n"
    "SelectedTrackType=Stock\n"
    "SelectedTrack=\n"
    "SelectedTrackCRC=0\n"
    "[Input]\n"
    "P1left=keyboard;scancode=44\n"
    "P1right=keyboard;scancode=45\n"
    "P1up=keyboard;scancode=20\n"
    "P1down=keyboard;scancode=33\n"
    "P1upgear=keyboard;scancode=19\n"
    "P1downgear=keyboard;scancode=32\n"
    "P2left=keyboard;scancode=79\n"
    "P2right=keyboard;scancode=80\n"
    "P2up=keyboard;scancode=73\n"
    "P2down=keyboard;scancode=77\n"
    "P2upgear=keyboard;scancode=72\n"
    "P2downgear=keyboard;scancode=76\n"
    "P1cheat=keyboard;scancode=21\n"
    "P2cheat=keyboard;scancode=71\n";

ino_t inode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(SettingsProgram, FirstRunWritesTheDefaultsAndASecondRunKeepsThem) {
  // The desktop start-up opens the game window, which needs a display.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/check runs the tests under xvfb-run)";
  // The demo data without its settings file: the logo and the title need
  // their pictures.
  std::string root = make_demo_data_root("settings-first-run");
  ASSERT_FALSE(root.empty());
  const std::string file = root + "/DIDUDAR/ZANTOR.INI";
  std::remove(file.c_str());
  // The run goes from the logo through the attract demo to the main menu,
  // where it is asked to end.
  tProgramResult r = run_zantor_watched({"--quindlet-root", root, "--no-crash-handler"}, 90,
                                        stop_when_logged("main menu: set up"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(file), first_run_file);
  // MORVA.INI of a first run holds the start values: sound effects and music
  // on, the volumes 32, 56, 127 (written as 128) and 108. Every car's engine
  // is heard unless the machine measured slow (3799 or less), as it can on a
  // loaded machine: the line follows the speed the run logged.
  std::smatch speed;
  ASSERT_TRUE(std::regex_search(r.err, speed, std::regex("machine speed (-?[0-9]+): detail defaults settled")))
      << r.err;
  const bool all_engines = std::stoi(speed[1]) > 3799;
  std::string morva = read_file(root + "/DIDUDAR/MORVA.INI");
  ASSERT_FALSE(morva.empty());
  scramble_buffer(reinterpret_cast<uint8_t*>(morva.data()), static_cast<int32_t>(morva.size()), SETTINGS_SEEDS);
  const std::string start_values = std::string("EngineVolume=32\r\nSFXVolume=56\r\nSpeechVolume=128\r\n") +
                                   "MusicVolume=108\r\nCarE=" + (all_engines ? "1" : "0") + "\r\nSfxO=1\r\nMusO=1\r\n";
  EXPECT_EQ(morva.compare(0, start_values.size(), start_values), 0) << speed[0] << "\n" << morva.substr(0, 120);

  // Reading the file back and saving it at exit gives the same bytes, so
  // the file is not even rewritten.
  ino_t before = inode_of(file);
  r = run_zantor_watched({"--quindlet-root", root, "--no-crash-handler"}, 90, stop_when_logged("main menu: set up"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(file), first_run_file);
  EXPECT_EQ(inode_of(file), before);
}

TEST(SettingsProgram, APipeInTheFilesPlaceIsNotReadAndTheExitSaveEndsTheRun) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/check runs the tests under xvfb-run)";
  std::string root = make_demo_data_root("settings-pipe");
  ASSERT_FALSE(root.empty());
  const std::string file = root + "/DIDUDAR/ZANTOR.INI";
  std::remove(file.c_str());
  ASSERT_EQ(mkfifo(file.c_str(), 0666), 0);
  // Asked to end at the main menu, the run saves its settings and ends: the
  // pipe gives way to the settings of a first run.
  tProgramResult r = run_zantor_watched({"--quindlet-root", root, "--no-crash-handler"}, 90,
                                        stop_when_logged("main menu: set up"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("'ZANTOR.INI' is not a regular file; it is not read"), std::string::npos) << r.err;
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(file), first_run_file);
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_reset_defaults();
    MusicCD = MusicOS = MusicOPL = 0;
    MusicCard = -1;
    driving_extra_option = 0;
    for (int i = 0; i < INPUT_ACTION_COUNT; ++i) key_bindings[i] = input_action_table[i].default_code;
  }
  void TearDown() override { settings_reset_defaults(); }

  // Reads a file of these lines and returns what the writer makes of it.
  std::string load_and_write(const std::string& lines) {
    write_text_file(SETTINGS_FILE_NAME, lines);
    EXPECT_EQ(load_settings_file(), 1);
    return settings_file_text();
  }

  InTempDir dir{"settings"};
};

TEST_F(SettingsFile, EdgeValuesOfTheKeyTable) {
  struct tCase {
    const char* lines;
    const char* written;  // a line the writer must then write
  };
  const tCase cases[] = {
      {"Vsync=maybe", "Vsync=On"},
      {"Vsync=FALSE", "Vsync=Off"},
      {"Trilinear=yes", "Trilinear=Off"},
      {"Trilinear=true", "Trilinear=On"},
      {"NoCollisionLimit=0\nNoCollisionLimit=maybe", "NoCollisionLimit=0"},
      {"NoCollisionLimit=off\nNoCollisionLimit=0x10", "NoCollisionLimit=1"},
      {"RenderScale=0.2", "RenderScale=1.00"},
      {"RenderScale=0.25", "RenderScale=0.25"},
      {"MirrorFov=0.1", "MirrorFov=0.75"},
      {"FovMultiplier=0.1", "FovMultiplier=1.00"},
      {"Gamma=0", "Gamma=1.00"},
      {"FogDensity=-1", "FogDensity=0.000000"},
      {"FogStart=-0.5", "FogStart=0.0"},
      {"Saturation=-2\nContrast=-1", "Saturation=1.00\nContrast=1.00"},
      {"InfiniteDrawDistance=3", "InfiniteDrawDistance=1.00"},
      {"ForceMaxDraw=-1", "InfiniteDrawDistance=0.00"},
      {"LodBias=nan\nLodBias=inf", "LodBias=0.00"},
      {"Brightness=-0.25", "Brightness=-0.25"},
      {"FpsBackground=45", "FpsBackground=0"},
      {"FpsBackground=30", "FpsBackground=30"},
      {"KeepWindowSize=1\nWindowWidth=0x400\nWindowHeight=600", "WindowWidth=1024"},
      {"KeepWindowSize=1\nWindowWidth=800\nWindowHeight=600\nWindowWidth=300", "WindowWidth=800"},
      {"KeepWindowSize=1\nWindowWidth=800\nWindowHeight=600\nWindowWidth=100000\nWindowHeight=0x7fffffff",
       "WindowWidth=800\nWindowHeight=600\n"},
      {"KeepWindowSize=1\nWindowWidth=800\nWindowHeight=199", "KeepWindowSize=1\nFogDensity=0.000000"},
      {"FogColor=1234567", "FogColor=123456"},
      {"FogColor=zz", "FogColor=b3bfcc"},
      {"AnisotropyLevel=4", "AnisotropyLevel=4x"},
      {"AnisotropyLevel=32x", "AnisotropyLevel=16x"},
      {"MSAA=8x", "AntiAliasing=8x"},
      {"TextureFilter=anisotropic", "TextureFilter=Anisotropic"},
      {"CRTFilter=true", "CRTFilter=Hyllian"},
      {"CRTFilter=vga", "CRTFilter=VGA"},
      {"FpsDisplay=bottomright", "FpsDisplay=BottomRight"},
      {"HardwareRendering=gpu", "HardwareRendering=1"},
      {"HardwareRendering=1\nMenuRenderer=software", "HardwareRendering=0"},
      {"FixCarSelectBug=no\nAINoCheatStart=on\nFixJumpLanding=0",
       "AIAutomaticGears=1\nFixCarMenuBug=0\nImprovedJumpLanding=0"},
      {"EmulateSoftwareTrackDarkenBorder=off", "EmulateSoftwareTrackBorders=Off"},
      {"ServerType=LAN\nServerType=Internet", "ServerType=LAN"},
      {"RendezvousServer=race.example.org:9000", "RendezvousServer=race.example.org:9000"},
      {"EngineStartFailure=yes", "EngineStartFailure=1"},
      // Any section, any case, blanks around the '=' and in front.
      {"[Whatever]\n   shiftfreeze   =   ON  \n# Vsync=Off\n; Vsync=Off\nVsync",
       "Vsync=On\nEmulateSoftwareTrackBorders=On\nShowCarOnExplosion=Off\nBrazilianVeska=Off\nCRTFilter=Off\n"
       "SignsOnTop=Off\nShiftFreeze=On"},
      {"SelectedTrackType=Stock\nSelectedTrack=A.TRK\nSelectedTrackCRC=7", "SelectedTrackType=Stock\nSelectedTrack=\n"},
      // A community track whose file is not there selects nothing.
      {"SelectedTrackType=Community\nSelectedTrack=Gone.TRK\nSelectedTrackCRC=0", "SelectedTrackType=Stock\n"},
      // An invalid server is ignored (the default stays).
      {"RendezvousServer=not a host!!", "RendezvousServer=localhost:7778\n"},
      {"RendezvousServer=host:99999", "RendezvousServer=localhost:7778\n"},
  };
  for (const tCase& c : cases) {
    SetUp();
    std::string text = load_and_write(c.lines);
    EXPECT_NE(text.find(std::string("\n") + c.written), std::string::npos) << c.lines << "\n---\n" << text;
  }
  // The floats come back to their written precision.
  SetUp();
  load_and_write("Gamma=1.234\nFogDensity=0.0000004\nFogStart=12.345");
  EXPECT_FLOAT_EQ(g_gamma, 1.234f);
  std::string text = settings_file_text();
  EXPECT_NE(text.find("\nGamma=1.23\nFogStart=12.3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nFogDensity=0.000000\n"), std::string::npos) << text;
}

TEST_F(SettingsFile, MusicSourceNeedsTheCdAudioTracks) {
  EXPECT_NE(load_and_write("MusicSource=MIDI_OS").find("\nMusicSource=MIDI\n"), std::string::npos);
  EXPECT_EQ(MusicCard, -1);
  ASSERT_EQ(mkdir("audio", 0777), 0);
  write_text_file("audio/track02.wav", "RIFF");
  const char* const cases[][2] = {
      {"MusicSource=midi_os", "MIDI_OS"}, {"DebugMusicSource=opl3", "MIDI_OPL"},
      {"MusicSource=audio-cd", "CD"},     {"MusicSource=1", "CD"},
      {"MusicSource=no", "MIDI"},         {"MusicSource=cd\nMusicSource=x", "CD"},
  };
  for (const auto& c : cases) {
    std::string text = load_and_write(c[0]);
    EXPECT_NE(text.find(std::string("\nMusicSource=") + c[1] + "\n"), std::string::npos) << c[0];
  }
}

TEST_F(SettingsFile, WriteReadWriteGivesTheSameBytes) {
  // Every option off its default, a device binding of each kind, a legacy
  // code and a community track.
  const std::string changed =
      "HardwareRendering=1\nTextureFilter=Bilinear\nAnisotropyLevel=2x\nTrilinear=On\nLodBias=-1.5\n"
      "RenderScale=2\nRenderNative=On\nAntiAliasing=4x\nVsync=Off\nEmulateSoftwareTrackBorders=Off\n"
      "ShowCarOnExplosion=On\nBrazilianVeska=On\nCRTFilter=VGA\nSignsOnTop=On\nShiftFreeze=On\n"
      "KeepWindowSize=1\nWindowWidth=1280\nWindowHeight=800\nFogDensity=0.0125\nFogColor=0a0b0c\nGamma=1.8\n"
      "FogStart=250.5\nSaturation=0.5\nContrast=1.25\nVigStrength=0.3\nBrightness=0.1\nFovMultiplier=1.5\n"
      "MirrorFov=0.9\nFpsDisplay=TopRight\nFpsBackground=15\nInfiniteDrawDistance=0.5\nNoCollisionLimit=0\n"
      "AirborneCollisions=1\nAIAutomaticGears=1\nFixCarMenuBug=0\nImprovedJumpLanding=0\nServerType=LAN\n"
      "RendezvousServer=\nEngineStartFailure=1\n"
      "P1left=axis;guid=0300c9b2de2800000113000000000000;name=Pad;X;vendor=1;product=2;version=3;ordinal=1;"
      "index=0;dir=-1;mode=centered;deadzone=9000;threshold=11000;rest=0;invert=1;standard=1;scancode=30\n"
      "P1up=button;guid=00000000000000000000000000000000;path=/dev/x;vendor=0;product=0;version=0;ordinal=-1;"
      "index=7;standard=0;scancode=31\n"
      "P2cheat=hat;guid=00000000000000000000000000000000;name=Stick;vendor=5;product=6;version=0;ordinal=2;"
      "index=1;dir=12;scancode=200\n";
  std::string first = load_and_write(changed);
  EXPECT_EQ(key_bindings[0], 30);
  EXPECT_EQ(key_bindings[13], 71) << "200 is no key";
  save_settings_file();
  EXPECT_EQ(read_text_file(SETTINGS_FILE_NAME), first);

  settings_reset_defaults();
  EXPECT_EQ(load_settings_file(), 1);
  EXPECT_EQ(settings_file_text(), first);
  EXPECT_NE(first.find("\nWindowWidth=1280\nWindowHeight=800\n"), std::string::npos);
  EXPECT_NE(first.find("\nP1left=axis;guid=0300c9b2de2800000113000000000000;name=Pad;vendor=1;"), std::string::npos)
      << "the raw ';' of the file ended the name";
}

// A community track chosen in the file is selected in the catalogue (its
// file must be there, and with a CRC be that file) with its lap record, and
// the writer writes the catalogue's choice back.
TEST_F(SettingsFile, TheCommunityTrackGoesThroughTheCatalogue) {
  // The data folder and the community tracks beside it, in this test's folder.
  ASSERT_EQ(mkdir("DIDUDAR", 0777), 0);
  ASSERT_EQ(mkdir("TRACKS", 0777), 0);
  write_text_file("TRACKS/Loop.TRK", "a community track\n");
  write_text_file("TRACKS/Other.TRK", "another\n");
  ASSERT_EQ(chdir("DIDUDAR"), 0);
  reset_track_catalogue();
  const uint32_t crc = file_crc32("../TRACKS/Loop.TRK");
  ASSERT_NE(crc, 0u);
  // Its record in RECORDS.REC: 61.27 s in design 3 by "ACE", 2 wrecks.
  std::string records = "CRC1";
  const int32_t entry[4] = {static_cast<int32_t>(crc), 6127, 3, 2};
  records.append(reinterpret_cast<const char*>(entry), sizeof entry);
  records.append("ACE\0\0\0\0\0\0", 9);
  write_text_file("../TRACKS/RECORDS.REC", records);

  struct tCase {
    std::string crc_line;
    bool selected;
  };
  for (const tCase& c : {tCase{"SelectedTrackCRC=" + std::to_string(crc), true}, tCase{"SelectedTrackCRC=0", true},
                         tCase{"SelectedTrackCRC=" + std::to_string(crc ^ 1), false}}) {
    SCOPED_TRACE(c.crc_line);
    track_number = 1;
    reset_track_catalogue();
    reset_crc_record();
    std::string text = load_and_write("SelectedTrackType=Community\nSelectedTrack=loop.trk\n" + c.crc_line);
    EXPECT_EQ(track_number, c.selected ? 25 : 1);
    if (c.selected) {
      EXPECT_STREQ(community_track_path(), "../TRACKS/Loop.TRK");
      EXPECT_EQ(crc_record.crc, crc);
      EXPECT_STREQ(crc_record.name, "ACE");
      EXPECT_EQ(crc_record.count, 2);
      EXPECT_NE(text.find("\nSelectedTrackType=Community\nSelectedTrack=Loop.TRK\nSelectedTrackCRC=" +
                          std::to_string(crc) + "\n"),
                std::string::npos)
          << text;
    } else {
      EXPECT_NE(text.find("\nSelectedTrackType=Stock\nSelectedTrack=\nSelectedTrackCRC=0\n"), std::string::npos);
    }
  }
  // A track chosen in the catalogue (as the track menu does) is written;
  // once its file is gone, Stock is.
  ASSERT_TRUE(select_community_track("Other.TRK", 0, 0));
  EXPECT_NE(settings_file_text().find("\nSelectedTrack=Other.TRK\nSelectedTrackCRC=" +
                                      std::to_string(file_crc32("../TRACKS/Other.TRK")) + "\n"),
            std::string::npos);
  ASSERT_EQ(std::remove("../TRACKS/Other.TRK"), 0);
  EXPECT_NE(settings_file_text().find("\nSelectedTrackType=Stock\n"), std::string::npos);
  track_number = 1;
  reset_track_catalogue();
  reset_crc_record();
  ASSERT_EQ(chdir(".."), 0);
}

// The renderer choice goes to the front-end renderer and is written from
// it; a front-end renderer without a GPU path stays in software, and the
// wish is kept for the race view, which draws on the GPU without it.
TEST_F(SettingsFile, HardwareRenderingFollowsTheFrontEndRenderer) {
  install_fake_gpu();
  g_frontend_renderer = frontend_render_create(fake_device(1), fake_window());
  std::string text = load_and_write("HardwareRendering=1");
  EXPECT_EQ(frontend_render_wants_software(g_frontend_renderer), 0);
  EXPECT_NE(text.find("\nHardwareRendering=1\n"), std::string::npos);
  frontend_render_set_software(g_frontend_renderer, 1);  // what Tab does
  EXPECT_NE(settings_file_text().find("\nHardwareRendering=0\n"), std::string::npos);
  frontend_render_destroy(g_frontend_renderer);

  g_frontend_renderer = frontend_render_create(nullptr, nullptr);  // no menu renderer
  text = load_and_write("HardwareRendering=gpu");
  EXPECT_EQ(frontend_render_wants_software(g_frontend_renderer), 1);
  EXPECT_NE(text.find("\nHardwareRendering=1\n"), std::string::npos);
  text = load_and_write("HardwareRendering=software");
  EXPECT_NE(text.find("\nHardwareRendering=0\n"), std::string::npos);
  frontend_render_destroy(g_frontend_renderer);
  g_frontend_renderer = nullptr;
  uninstall_fake_gpu();
}

// A server named on the command line wins over the file's and is the one
// written.
TEST_F(SettingsFile, TheCommandLineServerWinsOverTheFile) {
  ASSERT_TRUE(net_set_rendezvous_arg("cmdline-host:9000", 7778));
  std::string text = load_and_write("RendezvousServer=other.example.org");
  EXPECT_NE(text.find("\nRendezvousServer=cmdline-host:9000\n"), std::string::npos) << text;
}

TEST_F(SettingsFile, TheFileDecidesTheKeys) {
  // A file without binding lines: the keys of MORVA.INI give way to the
  // defaults, and a binding line counts in any section.
  for (int i = 0; i < INPUT_ACTION_COUNT; ++i) key_bindings[i] = 2 + i;
  load_and_write("[Settings]\nP1LEFT=keyboard;scancode=57\n[Input]\n");
  EXPECT_EQ(key_bindings[0], 57);
  for (int i = 1; i < INPUT_ACTION_COUNT; ++i) EXPECT_EQ(key_bindings[i], input_action_table[i].default_code) << i;
  // A binding line for a device that is not there reads as released.
  load_and_write("p1Left=BuTtOn;index=3");
  EXPECT_EQ(g_input_bindings[0].type, BINDING_BUTTON);
  EXPECT_EQ(g_input_bindings[0].device_index, -1);
  EXPECT_EQ(binding_pressed(0), 0);
}

TEST_F(SettingsFile, WithoutAFileLegacyJoystickCodesBecomeKeys) {
  LogCapture log;
  key_bindings[12] = 130;
  key_bindings[3] = 128;
  key_bindings[0] = 30;
  EXPECT_EQ(load_settings_file(), 0);
  EXPECT_EQ(key_bindings[12], 21);
  EXPECT_EQ(key_bindings[3], 33);
  EXPECT_EQ(key_bindings[0], 30) << "a key of MORVA.INI stays";
  EXPECT_EQ(log.count("Ignoring legacy joystick bindings from MORVA.INI; using keyboard defaults for those actions."),
            1);
  EXPECT_EQ(load_settings_file(), 0);
  EXPECT_EQ(log.count("Ignoring legacy joystick bindings"), 1) << "nothing left to replace";
}

TEST_F(SettingsFile, HostileLinesCannotBreakTheFile) {
  // A line too long for any of ours is skipped whole: its tail must not
  // read as a line of its own.
  std::string long_line = "Comment=" + std::string(5000, 'x') + "P1cheat=keyboard;scancode=30";
  load_and_write(long_line + "\nP2cheat=keyboard;scancode=31\n");
  EXPECT_EQ(key_bindings[12], 21);
  EXPECT_EQ(key_bindings[13], 31);
  // A line break in a device name (from a driver) stays inside its line.
  std::strcpy(g_input_bindings[4].name, "Pad\nVsync=Off");
  g_input_bindings[4].type = BINDING_BUTTON;
  save_settings_file();
  settings_reset_defaults();
  load_settings_file();
  EXPECT_EQ(g_vsync, 1);
  EXPECT_STREQ(g_input_bindings[4].name, "Pad\nVsync=Off");
}

TEST_F(SettingsFile, SavingReplacesTheFileWholeOrNotAtAll) {
  save_settings_file();
  ino_t first = inode_of(SETTINGS_FILE_NAME);
  ASSERT_NE(first, 0u);
  save_settings_file();
  EXPECT_EQ(inode_of(SETTINGS_FILE_NAME), first) << "nothing changed: no rewrite";
  g_vsync = 0;
  save_settings_file();
  EXPECT_NE(inode_of(SETTINGS_FILE_NAME), first);
  EXPECT_NE(read_text_file(SETTINGS_FILE_NAME).find("\nVsync=Off\n"), std::string::npos);
  struct stat st;
  EXPECT_NE(stat("ZANTOR.INI.tmp", &st), 0) << "no temporary is left";

  // When the new text cannot be written, the old file stands.
  std::string before = read_text_file(SETTINGS_FILE_NAME);
  ASSERT_EQ(mkdir("ZANTOR.INI.tmp", 0777), 0);
  g_vsync = 1;
  save_settings_file();
  EXPECT_EQ(read_text_file(SETTINGS_FILE_NAME), before);

  // A file spelt in lower case is the one read and the one replaced.
  rmdir("ZANTOR.INI.tmp");
  ASSERT_EQ(rename(SETTINGS_FILE_NAME, "zantor.ini"), 0);
  g_vsync = 0;
  EXPECT_EQ(load_settings_file(), 1);
  g_shift_freeze = 1;
  save_settings_file();
  EXPECT_NE(stat(SETTINGS_FILE_NAME, &st), 0);
  EXPECT_NE(read_text_file("zantor.ini").find("\nShiftFreeze=On\n"), std::string::npos);
}

TEST_F(SettingsFile, EarlyPassTakesTheBackEndAndPlainKeys) {
  write_text_file(SETTINGS_FILE_NAME,
                  "WheelInputBackend=winmm\nVsync=off\nServerType=LAN\nP1left=keyboard;scancode=30\n"
                  "SelectedTrackType=Community\nSelectedTrack=A.TRK\n");
  load_input_backend_settings();
  EXPECT_EQ(input_get_windows_backend(), INPUT_BACKEND_WINMM);
  EXPECT_EQ(g_vsync, 0);
  std::string text = settings_file_text();
  EXPECT_NE(text.find("\nServerType=Public\n"), std::string::npos);
  EXPECT_NE(text.find("\nSelectedTrackType=Stock\n"), std::string::npos);
  EXPECT_EQ(key_bindings[0], 44);

  const char* const backends[][2] = {{"sdl-directinput", "SDLDirectInput"},
                                     {"Windows_Multimedia", "WinMM"},
                                     {"dinput", "SDLDirectInput"},
                                     {"0", "WinMM"},
                                     {"yes", "SDLDirectInput"},
                                     {"joystick", "SDLDirectInput"}};
  for (const auto& b : backends) {
    write_text_file(SETTINGS_FILE_NAME, std::string("UseSDLDirectInput=") + b[0] + "\n");
    load_input_backend_settings();
    EXPECT_NE(settings_file_text().find(std::string("\nWindowsInputBackend=") + b[1] + "\n"), std::string::npos)
        << b[0];
  }
}

}  // namespace
