// Generated game data for the race tests and benchmarks: the demo-data
// generator writes a data root once per process, and the race runs with the
// data folder as its working folder, as the game does.
#pragma once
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
