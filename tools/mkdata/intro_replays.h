// The attract-mode replays INTRO1.GSS, INTRO2.GSS of the data folder: short
// races of computer cars on our own tracks, run without a window through
// the game's headless race driver and recorded as every race is.
#pragma once
#include <string>

// `data_folder` is ROOT/DIDUDAR with its tracks written; false with `error`
// set when a race could not be run or its replay not be kept.
bool write_intro_replays(const std::string& data_folder, std::string* error);
