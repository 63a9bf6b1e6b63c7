/*
 * Writes the language files, the scrambled cheat list and two plain settings files through a
 * tDataWriter. The known texts sit in sparse maps keyed by slot. known_texts picks the map and the
 * slot count for a file, language_texts fills the gaps with placeholders, and eng_file_text turns
 * the result into quoted lines. A text is found by its position alone, so a slot may be reworded
 * but not moved.
 */
#include "tools/mkdata/text_files.h"

#include <map>

#include "track/scrambler.h"

// Entries 0..25 by effect: 0..4 cars 8..12, 5 grid, 6 no damage, 7 undo all,
// 8 the alternative samples, 9 the extra tracks, 10..25 the rest.
const char* const CHEAT_WORDS[26] = {
    "ZEPHYR", "QUASAR",   "NEBULA", "PULSAR",  "COMET",    "GRIDLOCK", "ARMOUR",   "RESET",    "DISCO",
    "ALLROADS", "SOFA",   "TROPHY", "FLOODLIT", "ROLLCALL", "OLDTIMER", "BONUS",   "GOBLIN",   "TYPEWRIT",
    "ICEPICK", "HASTE",   "WARPDRIV", "GIANTS", "NOTHING",  "TINY",     "MIGRAINE", "BRUSHES",
};

namespace {

// Slots whose role the screens fix; the others hold a numbered placeholder.
// Line 47 is the second line under two headings: the players menu's (46)
// and the racers list's (61).
const std::map<int, const char*> SELECT_TEXTS = {
    {0, "SAVE / LOAD"}, {1, "PLAYERS"}, {2, "STANDINGS"}, {3, "SELECT CAR"}, {4, "TRACK"}, {5, "PLAYERS"},
    {6, "RACE TYPE"}, {7, "WATCH REPLAY"}, {8, "RESULTS"}, {9, "SAVE"}, {10, "LOAD"}, {11, "CHAMPIONSHIP"},
    {12, "CUP"}, {13, "FIRST CUP"}, {14, "SECOND CUP"}, {15, "NEXT RACE"}, {16, "RACERS"}, {17, "2"}, {18, "8"},
    {19, "16"}, {20, "LEVEL"}, {21, "DAMAGE"}, {22, "PLAYERS"}, {23, "NOVICE"}, {24, "AMATEUR"},
    {25, "SEMI PRO"}, {26, "PRO"}, {27, "EXPERT"}, {28, "MASTER"}, {29, "NONE"}, {30, "LOW"}, {31, "HIGH"},
    {32, "CHEAT"}, {33, "ONE PLAYER"}, {34, "NETWORK"}, {35, "TWO PLAYERS"}, {36, "LINKED"}, {38, "SLOT"},
    {39, "EMPTY"}, {40, "LOAD FAILED"}, {41, "CHAMPIONSHIP LOADED"}, {42, "CHAMPIONSHIP SAVED"}, {43, "THE SLOT IS EMPTY"},
    {44, "PLAYER 1"}, {45, "PLAYER 2"}, {46, "PLAYER MODE"}, {47, "CHOOSE ONE"}, {49, "CHAMPIONSHIP"},
    {50, "LEVEL"}, {51, "RACERS"}, {52, "DAMAGE"}, {53, "CHAMPIONSHIP RUNNING"}, {54, "QUIT? Y/N"},
    {55, "CHAMPIONSHIP"}, {56, "CHOOSE ONE"}, {57, "SINGLE RACE"}, {58, "TIME TRIAL"}, {59, "OPPONENTS"}, {60, "CHOOSE ONE"},
    {61, "NUMBER OF RACERS"}, {62, "ONE"}, {63, "CAR DAMAGE"}, {64, "NETWORK PLAYERS"},
    {65, "NO CAR SELECTED"}, {66, "LEAVE THE NETWORK GAME"}, {67, "CAR SET"}, {68, "STANDARD"},
    {69, "ALTERNATIVE"}, {70, "CHOOSE ONE"}, {71, "LAPS"}, {72, "LAP RECORD"}, {73, "DRIVERS:"}, {74, "FREE"},
    {75, "START THE RACE"}, {76, "NETWORK GAME"}, {77, "BONUS CUP"}, {78, "NO NETWORK FOUND"}, {97, "THE NETWORK GAME HAS ENDED"},
    {99, "A PLAYER HAS LEFT"}, {102, "GAME SLOTS"}, {103, "CHOOSE A GAME"}, {111, "SEND A MESSAGE"},
    {112, "TO"}, {113, "MESSAGE"}, {114, "SEND"}, {115, "EVERYBODY"}, {116, "WHO GETS IT?"},
    {117, "TYPE YOUR MESSAGE"}, {119, "MESSAGE SENT"}, {120, "MESSAGE NOT SENT"}, {121, "MESSAGE FROM"},
    {122, "GAME "}, {123, "EMPTY"}, {124, "FULL"}, {125, "BUSY"},
};

// The configure screen and the pause menu: titles, rows and values.
const std::map<int, const char*> CONFIG_TEXTS = {
    {0, "OPTIONS"}, {1, "RESUME RACE"}, {2, "ABANDON RACE"}, {3, "LEAVE REPLAY"}, {4, "SOUND"}, {6, "CONTROLS"},
    {7, "320 X 200 VIEW"}, {8, "640 X 400 VIEW"}, {9, "GRAPHICS"}, {10, "QUIT"}, {11, "PLAYER 2 KEYS"},
    {12, "PLAYER 1 KEYS"}, {13, "BACK"}, {14, "LEFT"}, {15, "RIGHT"}, {16, "ACCELERATE"}, {17, "BRAKE"},
    {18, "GEAR UP"}, {19, "GEAR DOWN"}, {20, "LEFT"}, {21, "RIGHT"}, {22, "ACCELERATE"}, {23, "BRAKE"},
    {24, "GEAR UP"}, {25, "GEAR DOWN"}, {35, "SOUND"}, {36, "ENGINES"}, {37, "EFFECTS"}, {38, "SPEECH"},
    {39, "MUSIC"}, {40, "ENGINE SOUNDS"}, {41, "ON"}, {42, "OFF"}, {43, "ALL CARS"}, {44, "PLAYERS ONLY"},
    {45, "SOUND EFFECTS"}, {46, "MUSIC"}, {47, "BUILDINGS"}, {48, "SHADOWS"}, {49, "CAR TEXTURES"},
    {50, "HORIZON"}, {51, "ROAD TEXTURES"}, {52, "SMOKE"}, {53, "BUILDING TEXTURES"}, {54, "SPARKS"},
    {55, "CAR SHADOWS"}, {56, "CLOUDS"}, {57, "DASHBOARD"}, {58, "VIEW DISTANCE"}, {59, "REDUCED"}, {60, "FULL"},
    {61, "VIEW SIZE"}, {62, "NAMES"}, {63, "CONTROLS"}, {64, "GRAPHICS"}, {65, "GAME OPTIONS"},
    {66, "PLAYER 1:"}, {67, "PLAYER 2:"}, {69, "PLAYER 1"}, {70, "PLAYER 2"}, {71, "MANUAL"},
    {72, "AUTOMATIC"}, {73, "TEXTURES"}, {74, "HALF SIZE"}, {75, "FULL SIZE"}, {76, "START VIEW"},
    {77, "COCKPIT"}, {78, "BONNET"}, {79, "CHASE"}, {80, "HIGH CHASE"}, {81, "TRACKSIDE"}, {82, "BIRD"},
    {83, "REAR"}, {84, "TEAM"}, {85, "SPEED IN"}, {86, "RECORD REPLAYS"}, {87, "CHAT TAUNTS"},
    {88, "TAUNT 1:"}, {89, "TAUNT 2:"}, {90, "TAUNT 3:"}, {91, "TAUNT 4:"}, {92, "ENGINE FAILURES"},
    {95, "NEW LAP RECORD"}, {96, "NEW RECORD"}, {97, "RECORD BROKEN"}, {101, "ONE WIN"}, {102, "YOU HAVE"},
    {103, "WINS"}, {104, "YOU HAVE"}, {105, "TITLES"}, {106, "FIRST TITLE"}, {107, "NO DEVICE"},
    {108, "SIMPLE TEXTURES"},
};

// Slots missing here, such as 25..29, come out as numbered placeholders like "INGAME TEXT 25".
const std::map<int, const char*> INGAME_TEXTS = {
    {0, "LAP"}, {1, "BEST"}, {2, "AHEAD"}, {3, "BEHIND"}, {4, "LAP"}, {5, "LAPS"}, {6, "1ST"}, {7, "2ND"},
    {8, "3RD"}, {9, "4TH"}, {10, "5TH"}, {11, "6TH"}, {12, "7TH"}, {13, "8TH"}, {14, "9TH"}, {15, "10TH"},
    {16, "11TH"}, {17, "12TH"}, {18, "13TH"}, {19, "14TH"}, {20, "15TH"}, {21, "LAST"}, {22, "POS"},
    {23, "LIVES"}, {24, "GEAR"}, {30, "WRECKED"}, {31, "OUT OF LIVES"}, {32, "WRECKED BY"}, {33, "FINISHED"},
    {34, "HIT BY"}, {35, "LAST LAP"}, {36, "GO"}, {37, "ONE"}, {38, "TWO"}, {39, "THREE"}, {40, "WINNER"},
    {41, "WRONG WAY"}, {42, "PIT STOP"}, {43, "LAP RECORD"}, {44, "BEST LAP"}, {45, "FASTEST LAP"},
    {46, "YOU WIN"}, {47, "YOU LOSE"}, {58, "LAPS TO GO"}, {60, "TO"}, {61, "EVERYBODY"},
    {62, "WRECKS"}, {63, "MOST WRECKS"}, {64, "YOU ARE THE CHAMPION"}, {65, "RUNNER UP"},
    {66, "YOU FINISHED"}, {67, "WELL DRIVEN"}, {68, "THE CHAMPION IS"}, {69, "NEW TRACKS OPEN"},
    {70, "THE LEVEL RISES"}, {71, "NEW OPTIONS OPEN"}, {73, "PLAYER 1"}, {74, "PLAYER 2"}, {77, "TEAM ORDER"}, {78, "PARTNER"}, {79, "WRONG WAY"},
    {80, "DEMONSTRATION"}, {81, "PRESS ANY KEY"}, {82, "PAUSED BY"}, {83, "MESSAGE"}, {84, "THE WINNER"},
    {85, "WELL DRIVEN"}, {86, "THE CHAMPION"}, {87, "THE SEASON IS OVER"}, {88, "THANK YOU"},
    {89, "SEE YOU NEXT SEASON"}, {100, "MESSAGE FROM"}, {103, "QUIT THE GAME? Y/N"},
};

// Returns a reference to one of the constant maps, which live as long as the program, and puts the
// number of slots in *count. That number must stay above the highest key, as 126 is above 125 for
// "select"; an entry at or past it would be dropped without notice. `count` is written through
// unchecked and must not be null.
const std::map<int, const char*>& known_texts(const std::string& file, int* count) {
  if (file == "select") {
    *count = 126;
    return SELECT_TEXTS;
  }
  if (file == "config") {
    *count = 109;
    return CONFIG_TEXTS;
  }
  *count = 104;
  // Any name other than "select" and "config" ends up here, not just "ingame".
  return INGAME_TEXTS;
}

// Each text becomes one quoted line, and END closes the list. Nothing is escaped, so a text must
// hold neither a double quote nor a line break. An empty list gives just the END line.
std::string eng_file_text(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += "\"" + t + "\"\n";
  return out + "END\n";
}

}  // namespace

// Walks every slot from 0 to the count rather than the map's entries, so the result has no holes
// and its index is the slot number. This is what keeps later texts in place when an entry is
// missing from the map.
std::vector<std::string> language_texts(const std::string& file) {
  int count = 0;
  const std::map<int, const char*>& known = known_texts(file, &count);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    // The map is constant, so the lookup uses find; a missing slot gives end() and adds nothing.
    auto it = known.find(i);
    std::string upper = file;
    // Moves each letter by the distance between the cases, which is right for a..z only. A file
    // name with a digit, a dot or a capital would come out garbled.
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    // Slot 37 of "select" has no entry and becomes "SELECT TEXT 37", so a screen that shows it
    // tells which slot to fill.
    texts.push_back(it != known.end() ? it->second : upper + " TEXT " + std::to_string(i));
  }
  return texts;
}

void write_text_files(tDataWriter& writer) {
  // These names serve twice, as the key for known_texts and as the base of the file name, so they
  // must stay in lower case.
  for (const char* file : {"select", "config", "ingame"}) {
    std::string text = eng_file_text(language_texts(file));
    put_text_file(writer, std::string("DIDUDAR/") + file + ".eng", text);
    // The same text under the second extension; a change to the maps reaches both languages.
    put_text_file(writer, std::string("DIDUDAR/") + file + ".USA", text);
  }

  std::string words;
  // One word to a line in table order, because the position of a word decides its effect.
  // Inserting a word in the middle would shift the effects of those after it.
  for (const char* w : CHEAT_WORDS) words += std::string(w) + "\r\n";
  // The line with "#" follows the last word and is scrambled together with the words.
  words += "#\r\n";
  // Copied into bytes because the scrambler changes its buffer in place.
  tBytes cheats(words.begin(), words.end());
  scramble_buffer(cheats.data(), static_cast<int32_t>(cheats.size()), CHEAT_LIST_SEEDS);
  // The contents are no longer text after scrambling, so they go out through put_file instead of
  // put_text_file.
  put_file(writer, "DIDUDAR/PASSWORD.INI", cheats);

  // The 2 is the number of language lines below it and must change with them. The extensions eng
  // and USA are those of the files written above, with the same letter case.
  put_text_file(writer, "DIDUDAR/LANGUAGE.INI",
                "; languages: name, text file extension, speech sample extension\r\n"
                "2\r\n"
                "English eng RAW\r\n"
                "American USA RAW\r\n");
  // Goes beside the DIDUDAR folder, not into it. The doubled backslashes are C++ escapes, so
  // SourcePath ends in a single one. The port numbers are decimal: 544 is 0x220 and 816 is 0x330.
  put_text_file(writer, "config.ini",
                "[Setup]\r\n"
                "SourcePath=D:\\\r\n"
                "DestinationPath=C:\\DIDUDAR\r\n"
                "Language=English\r\n"
                "SoundCard=40961\r\n"
                "SoundPort=544\r\n"
                "SoundIRQ=7\r\n"
                "SoundDMA=1\r\n"
                "MusicCard=40961\r\n"
                "MusicPort=816\r\n");
}
