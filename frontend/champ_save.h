// Championship save files "champ1.sav" to "champ4.sav" in the data folder:
// one 795-byte record of the cup in progress (tracks and race options, the
// player slots' cars, the drivers' and makers' tables, the names and the
// legacy link settings) ending in an 8-bit checksum of the bytes before it.
// The writer replaces a slot's file whole; the reader checks size and sum,
// then holds every field to the range the game can use before applying it,
// and rebuilds the car assignment and the standings order. In a legacy
// network game a load is first announced to the peers and applied once the
// broadcast has gone out. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int CHAMP_SAVE_SLOTS = 4;
constexpr int CHAMP_SAVE_SIZE = 795;
constexpr int CHAMP_SAVE_BUFFER = 2048;  // the working buffer the record is built in

// Offsets of the record's fields.
enum tChampSaveOffset : int {
  CHAMP_SAVE_TRACK = 0,
  CHAMP_SAVE_RACERS = 1,  // bits 0..4 racers, 5 alternative car set, 6 and 7 cheat bits 0x2 and 0x200
  CHAMP_SAVE_HUMANS = 2,
  CHAMP_SAVE_DIFFICULTY = 3,
  CHAMP_SAVE_DAMAGE = 4,
  CHAMP_SAVE_PLAYER_MODE = 5,
  CHAMP_SAVE_SPARE = 6,
  CHAMP_SAVE_PLAYER_CARS = 7,  // 16 pairs {design | 0x40 no damage, gearbox}
  CHAMP_SAVE_ABSENT_MASK = 39,
  CHAMP_SAVE_CHAMP_ID = 43,
  CHAMP_SAVE_NET_SLOT = 47,
  CHAMP_SAVE_LINK_MODE = 51,
  CHAMP_SAVE_CAR_TABLE = 55,    // 16 x {points, kills, fastest laps, wins}
  CHAMP_SAVE_TEAM_TABLE = 311,  // 8 x the same
  CHAMP_SAVE_NAMES = 439,       // computer and player names interleaved byte by byte
  CHAMP_SAVE_COM_PORT = 727,
  CHAMP_SAVE_MODEM_PORT = 731,
  CHAMP_SAVE_MODEM_CALL = 735,
  CHAMP_SAVE_MODEM_BAUD = 739,
  CHAMP_SAVE_MODEM_PHONE = 743,
  CHAMP_SAVE_CHECKSUM = 794,
};

extern const char champ_save_names[CHAMP_SAVE_SLOTS][13];

// What the disk menu shows of each slot.
struct tChampSlotInfo {
  int32_t iValid;       // -1: a file of the record's size is there
  int32_t iTrack;       // byte 0
  int32_t iDifficulty;  // byte 3
  int32_t iPlayerMode;  // byte 5
  int32_t aMenu[2];     // the disk menu's own
};
extern tChampSlotInfo champ_slot_info[CHAMP_SAVE_SLOTS];

// The legacy network load: 0 none, 1 announced and waiting for the
// broadcast, 2 the loaded network game's start-up runs.
extern int32_t champ_load_pending;
extern int32_t champ_load_slot;
extern uint8_t champ_load_rerun;

// The 795 bytes of the current championship, checksum included.
void build_championship_record(uint8_t* record);
// The record's checksum: the sum of bytes 0..793 modulo 256.
uint8_t championship_record_sum(const uint8_t* record);
// Checks a record (size and sum): true when it may be applied.
bool championship_record_valid(const uint8_t* record, size_t size);
// False when the record marks every car slot absent: no race can follow.
bool championship_record_has_cars(const uint8_t* record);
// Applies a checked record: every field held to what the game can use
// first, then the car assignment and the standings order rebuilt.
void apply_championship_record(const uint8_t* record);

// Slot 1..4; the file is replaced whole or left as it was.
void save_championship(int slot);
// Slot 1..4: -1 when the record was applied or its load announced to the
// legacy peers, 0 for a missing file, another size, a bad checksum or a
// record without a car in the race.
int load_championship(int slot);
void scan_championship_slots();
// Every frame while champ_net_load_pending: 0 while waiting, -1 when done.
int champ_net_load_step();
int champ_net_load_pending();
void champ_net_start();
// Stores a little-endian 32-bit value at the cursor; the cursor after it.
uint8_t* append_int32(uint8_t* cursor, int32_t value);
