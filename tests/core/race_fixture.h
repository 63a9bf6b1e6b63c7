// Generated game data for the race tests and benchmarks: the demo-data
// generator writes a data root once per process, and the race runs with the
// data folder as its working folder, as the game does.
#pragma once
#include <cstdint>
#include <string>

// The data folder (ROOT/DIDUDAR) of this process's generated data.
const std::string& generated_data_folder();

// Enters the generated data folder for the lifetime of the object.
class tInDataFolder {
 public:
  tInDataFolder();
  ~tInDataFolder();
  tInDataFolder(const tInDataFolder&) = delete;
  tInDataFolder& operator=(const tInDataFolder&) = delete;

 private:
  std::string sOld;
};

// A code-built closed ring of chunks in the track arrays (no file), with
// its chunk frames computed: for tests of the simulation on a road of
// known shape. Lengths in world units.
struct tTestTrack {
  int iChunks = 100;
  float fChunkLength = 2000;
  float fHalfWidth = 1500;  // road half-width
  float fVerge = 1000;      // verge width on both sides
  int32_t iWallWord = 0x105;  // surface words 3 and 4: >0 a wall at the verge's outer edge, 0 none
  int iWallType = 7;        // wall type of both sides
};
void build_test_track(const tTestTrack& track = tTestTrack());

// The simulation's start-up once (angle tables, scaled designs), then a
// race of `cars` cars in slots 0..cars-1 on the loaded track: all
// computer-driven, every other global of the race at its set-up value.
void setup_test_race(int cars);
